// requirements.txt, pyproject.toml and the Python lock files (uv.lock and
// poetry.lock share Cargo.lock's package tables).
#include "internal/extractors/manifestextractor/pypkg.h"

#include <utility>

#include "internal/extractors/manifestextractor/cargo.h"
#include "internal/facts/lower.h"

namespace tarvo::manifestextractor {
namespace {

// A null map and a missing name both give "", so callers need a single check for "no locked
// version".
std::string pyMapGet(const VersionMap* map, std::string_view name) {
  if (map == nullptr) return "";
  auto it = map->find(name);
  return it == map->end() ? "" : it->second;
}

// Whether a "]" outside quotes ends the line's part of an array: a quoted
// requirement's extras ("uvicorn[standard]") do not close it.
bool pyClosesArray(std::string_view line) {
  // Holds the quote character that is open, or 0 outside quotes. The other kind of quote inside a
  // string is plain text. Each call starts outside quotes, so a string is expected to end on its
  // own line.
  char quote = 0;
  for (char c : line) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ']') {
      return true;
    }
  }
  return false;
}

pkgDep pyEntry(std::string name, std::string spec, bool dev, std::string_view manifest, const VersionMap* map,
               std::string_view unread) {
  pkgDep d;
  d.Name = std::move(name);
  d.Ecosystem = "pypi";
  d.Constraint = std::move(spec);
  // Reads the fields of d, not the parameters, because name and spec have already been moved from.
  d.Resolved = pythonResolved(d.Name, d.Constraint, map);
  d.Dev = dev;
  d.Manifest = std::string(manifest);
  d.LockUnread = std::string(unread);
  return d;
}

enum class pyTable { kOther, kProject, kPoetryRun, kPoetryDev };

// Names must match in full: "project.optional-dependencies" is kOther, so the arrays under it give
// no entries.
pyTable pyTableOf(std::string_view name) {
  if (name == "project") return pyTable::kProject;
  if (name == "tool.poetry.dependencies") return pyTable::kPoetryRun;
  if (name == "tool.poetry.dev-dependencies" || name == "tool.poetry.group.dev.dependencies")
    return pyTable::kPoetryDev;
  return pyTable::kOther;
}

}  // namespace

// Lower-cases the name and turns each run of "-", "_" and "." into one "-". The dash is written
// when the next ordinary character arrives, so "my__pkg-.-x" gives "my-pkg-x", while leading and
// trailing separators vanish and "---" gives "".
std::string normalizePyPIName(std::string_view name) {
  std::string lower = facts::ToLower(name);
  std::string out;
  out.reserve(lower.size());
  bool sep = false;
  for (char c : lower) {
    if (c == '-' || c == '_' || c == '.') {
      sep = true;
      continue;
    }
    if (sep && !out.empty()) out.push_back('-');
    sep = false;
    out.push_back(c);
  }
  return out;
}

// Keeps each name as the lock spells it and adds its normalised form as a second key, so
// "Requests" can also be found as "requests". The additions are gathered in extra first, so the
// map does not change while it is being walked.
std::optional<VersionMap> pythonLock(std::string_view content) {
  VersionMap out = *cargoLock(content);
  std::vector<std::pair<std::string, std::string>> extra;
  for (const auto& [name, version] : out) {
    std::string norm = normalizePyPIName(name);
    if (!out.contains(norm)) extra.emplace_back(std::move(norm), version);
  }
  // Two spellings of one normalised name: the first in key order wins.
  for (auto& [name, version] : extra) out.emplace(std::move(name), std::move(version));
  return out;
}

// The first lock that is found serves the whole manifest. With both present, a package missing
// from uv.lock is not looked up in poetry.lock.
PythonResolution pythonResolution(readCtx& ctx, std::string_view manifest) {
  for (std::string_view lockName : {"uv.lock", "poetry.lock"}) {
    LockHit hit = ctx.lock(manifest, lockName, pythonLock);
    if (!hit.path.empty()) return PythonResolution{hit.map, ""};
  }
  // Reached when neither lock was found. The null map leaves exact pins as the one source of
  // versions, and the Pipfile.lock path, if there is one, ends up in LockUnread of every entry.
  return PythonResolution{nullptr, ctx.exists(manifest, "Pipfile.lock")};
}

// An empty version in the lock counts as no answer, so the search goes on to the next source.
std::string pythonResolved(std::string_view name, std::string_view spec, const VersionMap* map) {
  if (std::string v = pyMapGet(map, name); !v.empty()) return v;
  if (std::string v = pyMapGet(map, normalizePyPIName(name)); !v.empty()) return v;
  if (spec.starts_with("==")) {
    std::string_view rest = spec.substr(2);
    // A comma or a "*" means the specifier is not one exact version: "==4.2.7" resolves to
    // "4.2.7", but "==5.*" and "==1.0,!=1.0.1" do not resolve.
    if (rest.find_first_of(",*") == std::string_view::npos) return std::string(trimSpace(rest));
  }
  return "";
}

// A span ends at the same kind of quote that opened it, so "it's" in double quotes stays whole. A
// quote without a partner ends the scan, and the spans found before it are kept.
std::vector<std::string> quotedSpans(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c != '"' && c != '\'') {
      ++i;
      continue;
    }
    size_t close = line.find(c, i + 1);
    if (close == std::string_view::npos) break;
    std::string_view inner = trimSpace(line.substr(i + 1, close - i - 1));
    if (!inner.empty()) out.emplace_back(inner);
    i = close + 1;
  }
  return out;
}

// "Flask[async]>=2.0 ; python_version < "3.8"" is cut at ";", loses "[async]" and splits at the
// first operator character into "Flask" and ">=2.0".
PythonRequirement splitPythonRequirement(std::string_view req) {
  // The marker goes first because its own "<" or "==" would otherwise be taken for the start of
  // the specifier. Without a ";", find gives npos and substr keeps the whole text.
  std::string text(trimSpace(req.substr(0, req.find(';'))));
  // Must come before the operator search, since a URL can itself contain "=" or "~".
  if (size_t at = text.find(" @ "); at != std::string::npos) {
    return PythonRequirement{std::string(trimSpace(std::string_view(text).substr(0, at))), ""};
  }
  size_t open = text.find('[');
  size_t close = text.find(']');
  if (open != std::string::npos && close != std::string::npos && open < close) {
    text.erase(open, close - open + 1);
  }
  std::string_view t = text;
  size_t op = t.find_first_of("=<>!~");
  if (op == std::string_view::npos) return PythonRequirement{std::string(trimSpace(t)), ""};
  return PythonRequirement{std::string(trimSpace(t.substr(0, op))), std::string(trimSpace(t.substr(op)))};
}

DepList pep621Entries(std::string_view line, std::string_view manifest, const VersionMap* map,
                      std::string_view unread) {
  DepList out;
  for (const std::string& span : quotedSpans(line)) {
    PythonRequirement r = splitPythonRequirement(span);
    // A span such as ">=1.0" has no name before its operator and gives no entry.
    if (r.name.empty()) continue;
    out.push_back(pyEntry(std::move(r.name), std::move(r.spec), false, manifest, map, unread));
  }
  return out;
}

DepList readRequirements(readCtx& ctx, std::string_view manifest) {
  PythonResolution res = pythonResolution(ctx, manifest);
  // Looks at the whole manifest path, directories included, so "tests/requirements.txt" marks all
  // its entries as dev.
  const bool dev = manifest.find("dev") != std::string_view::npos ||
                   manifest.find("test") != std::string_view::npos;
  DepList out;
  for (const std::string& raw : lines(ctx.read(manifest))) {
    std::string_view line = trimSpace(raw);
    // Lines beginning with "-" are pip options such as "-r base.txt" or "-e ...". They give no
    // entry, and the file named by "-r" is not followed here.
    if (line.empty() || line.starts_with("#") || line.starts_with("-")) continue;
    PythonRequirement r = splitPythonRequirement(trimSpace(line.substr(0, line.find('#'))));
    if (r.name.empty()) continue;
    out.push_back(pyEntry(std::move(r.name), std::move(r.spec), dev, manifest, res.map, res.unread));
  }
  return out;
}

// Walks the file once with two pieces of state: the current table, and whether a [project]
// dependencies array is still open. Project entries come from quoted strings, Poetry entries from
// "key = value" lines.
DepList readPyproject(readCtx& ctx, std::string_view manifest) {
  PythonResolution res = pythonResolution(ctx, manifest);
  DepList out;
  pyTable table = pyTable::kOther;
  bool arrayOpen = false;
  auto addAll = [&out](DepList more) {
    for (pkgDep& d : more) out.push_back(std::move(d));
  };
  for (const std::string& raw : lines(ctx.read(manifest))) {
    std::string_view line = trimSpace(raw);
    if (line.starts_with("[")) {
      std::string_view name = line;
      while (!name.empty() && (name.front() == '[' || name.front() == ']')) name.remove_prefix(1);
      while (!name.empty() && (name.back() == '[' || name.back() == ']')) name.remove_suffix(1);
      table = pyTableOf(name);
      // A table header also ends an array left open, so strings in the next table are not taken
      // for dependencies.
      arrayOpen = false;
      continue;
    }
    if (table == pyTable::kProject) {
      if (line.starts_with("dependencies") && line.find('[') != std::string_view::npos) {
        // The opening line may already hold entries, or the whole array, so it is read before
        // deciding whether the array goes on.
        addAll(pep621Entries(line, manifest, res.map, res.unread));
        // The line's opening "[" is unquoted; only a later one closes it.
        arrayOpen = !pyClosesArray(line.substr(line.find('[') + 1));
      } else if (arrayOpen) {
        addAll(pep621Entries(line, manifest, res.map, res.unread));
        arrayOpen = !pyClosesArray(line);
      }
      // Other [project] keys stop here and do not reach the "key = value" reading meant for the
      // Poetry tables.
      continue;
    }
    if (table == pyTable::kOther) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = trimSpace(line.substr(0, eq));
    // "python" states the interpreter version, not a package. Comment lines are dropped here
    // because one like "# black = "23"" also contains "=".
    if (name.empty() || name == "python" || name.starts_with("#")) continue;
    out.push_back(pyEntry(std::string(name), tomlVersion(line.substr(eq + 1)), table == pyTable::kPoetryDev,
                          manifest, res.map, res.unread));
  }
  return out;
}

}  // namespace tarvo::manifestextractor
