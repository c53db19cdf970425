// Cargo.toml and Cargo.lock, read line by line: only the dependency tables
// and the package tables of the lock are looked at, and nothing in them is an
// error.
#include "internal/extractors/manifestextractor/cargo.h"

#include <utility>

#include "internal/extractors/manifestextractor/manifest.h"

namespace tarvo::manifestextractor {
namespace {

struct cargoSectionDev {
  std::string_view name;
  bool dev;
};
// Build dependencies carry the dev flag too, so entries from either of the last two tables come
// out with Dev set.
constexpr cargoSectionDev kCargoDepSections[] = {
    {"dependencies", false},
    {"dev-dependencies", true},
    {"build-dependencies", true},
};

// Returns a pointer into the static table above, or null when the part is no dependency key.
const cargoSectionDev* cargoSectionOf(std::string_view part) {
  for (const cargoSectionDev& s : kCargoDepSections) {
    if (s.name == part) return &s;
  }
  return nullptr;
}

// No lock and a package the lock does not list both give an empty string, so callers need no null
// check.
std::string cargoResolved(const VersionMap* map, std::string_view name) {
  if (map == nullptr) return "";
  auto it = map->find(name);
  return it == map->end() ? "" : it->second;
}

// Resolved stays empty here; readCargoToml fills it from the lock.
pkgDep cargoEntry(std::string name, std::string constraint, bool dev, std::string_view manifest) {
  pkgDep d;
  d.Name = std::move(name);
  d.Ecosystem = "cargo";
  d.Constraint = std::move(constraint);
  d.Dev = dev;
  d.Manifest = std::string(manifest);
  return d;
}

}  // namespace

std::vector<std::string> splitTOMLPath(std::string_view path) {
  std::vector<std::string> parts;
  char quote = 0;
  size_t start = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    // Inside quotes only the same quote character ends the run, so the double quotes in
    // 'cfg(target_os = "linux")' are plain text.
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '.') {
      parts.emplace_back(trimSpace(path.substr(start, i - start)));
      start = i + 1;
    }
  }
  // The tail is added even when empty, so the result has at least one part.
  parts.emplace_back(trimSpace(path.substr(start)));
  return parts;
}

CargoSection cargoDepSection(std::string_view header) {
  while (!header.empty() && (header.front() == '[' || header.front() == ']')) header.remove_prefix(1);
  while (!header.empty() && (header.back() == '[' || header.back() == ']')) header.remove_suffix(1);
  std::vector<std::string> parts = splitTOMLPath(header);
  CargoSection out;
  // Walks from the last part to the first. For [dependencies.serde], serde at 1 is no key, then
  // dependencies at 0 has exactly one part after it, which gives kSingle with the name serde.
  for (size_t i = parts.size(); i-- > 0;) {
    const cargoSectionDev* s = cargoSectionOf(parts[i]);
    if (s == nullptr) continue;
    if (i + 1 == parts.size()) {
      out.kind = CargoSection::kTable;
      out.dev = s->dev;
    } else if (i + 2 == parts.size()) {
      out.kind = CargoSection::kSingle;
      out.name = parts[i + 1];
      out.dev = s->dev;
    }
    // The last key settles the answer even when neither branch matched:
    // [dependencies.serde.features] has two parts after its key and keeps kNone.
    break;
  }
  return out;
}

std::string tomlStringValue(std::string_view value) {
  value = trimSpace(value);
  if (value.empty() || (value.front() != '"' && value.front() != '\'')) return unquote(value);
  const char quote = value.front();
  for (size_t i = 1; i < value.size(); ++i) {
    // Basic strings escape with a backslash; literal strings have no escapes.
    if (quote == '"' && value[i] == '\\') {
      // Steps over the escaped character so that \" does not end the string. Nothing is decoded;
      // the backslash stays in the result.
      ++i;
      continue;
    }
    // For "1.0" # note the closing quote is at index 4, so three characters from index 1 are
    // taken: 1.0.
    if (value[i] == quote) return std::string(value.substr(1, i - 1));
  }
  return unquote(value);
}

std::string tomlVersion(std::string_view value) {
  value = trimSpace(value);
  if (!value.starts_with("{")) return tomlStringValue(value);
  size_t key = value.find("version");
  if (key == std::string_view::npos) return "";
  size_t open = value.find('"', key);
  if (open == std::string_view::npos) return "";
  size_t close = value.find('"', open + 1);
  // In { version = "1.0" } the quotes are at 12 and 16, which leaves 16 - 12 - 1 = 3 characters.
  // Without a closing quote the rest of the value is taken.
  return std::string(value.substr(open + 1, close == std::string_view::npos ? std::string_view::npos
                                                                              : close - open - 1));
}

std::optional<VersionMap> cargoLock(std::string_view content) {
  VersionMap out;
  std::string current;
  for (const std::string& raw : lines(content)) {
    std::string_view line = trimSpace(raw);
    if (line == "[[package]]") {
      // Forgetting the previous name keeps a version without a name of its own from being filed
      // under the package before it.
      current.clear();
    } else if (line.starts_with("name = ")) {
      current = unquote(line.substr(7));
    } else if (line.starts_with("version = ") && !current.empty() && !out.contains(current)) {
      out.emplace(current, unquote(line.substr(10)));
    }
  }
  return out;
}

DepList readCargoToml(readCtx& ctx, std::string_view manifest) {
  // The map belongs to ctx, so the pointer is good only as long as ctx is; it is null when no lock
  // was found.
  const VersionMap* versions = ctx.lock(manifest, "Cargo.lock", cargoLock).map;
  DepList out;
  bool inTable = false;
  bool tableDev = false;
  bool pending = false;
  pkgDep single;
  // Closes a single-dependency table. The entry waits until then because its version line may come
  // after other keys; resetting it keeps values from leaking into the next one.
  auto flushSingle = [&] {
    if (!pending) return;
    single.Resolved = cargoResolved(versions, single.Name);
    out.push_back(std::move(single));
    single = pkgDep{};
    pending = false;
  };
  for (const std::string& raw : lines(ctx.read(manifest))) {
    std::string_view line = trimSpace(raw);
    if (line.starts_with("[")) {
      inTable = false;
      // Must run before single is assigned below, or the previous table's entry would be lost.
      flushSingle();
      CargoSection s = cargoDepSection(line);
      if (s.kind == CargoSection::kTable) {
        inTable = true;
        tableDev = s.dev;
      } else if (s.kind == CargoSection::kSingle) {
        pending = true;
        single = cargoEntry(std::move(s.name), "", s.dev, manifest);
      }
      continue;
    }
    if (pending) {
      if (line.starts_with("version")) {
        std::string_view rest = trimSpace(line.substr(7));
        if (rest.starts_with("=")) single.Constraint = tomlStringValue(rest.substr(1));
      }
      continue;
    }
    if (!inTable) continue;
    // The first equals sign splits the line, so in a = "=1.0" the second one stays in the
    // constraint.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = trimSpace(line.substr(0, eq));
    // A commented-out entry such as # commented = "9" has an equals sign too and gets this far.
    if (name.empty() || name.starts_with("#")) continue;
    pkgDep d = cargoEntry(std::string(name), tomlVersion(line.substr(eq + 1)), tableDev, manifest);
    d.Resolved = cargoResolved(versions, d.Name);
    out.push_back(std::move(d));
  }
  // No header follows the last table, so an entry still open at the end of the file is added here.
  flushSingle();
  return out;
}

}  // namespace tarvo::manifestextractor
