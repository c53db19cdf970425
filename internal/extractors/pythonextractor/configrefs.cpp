// Configured references: deployment and tool configuration that names Python
// objects by dotted path (a worker entry point in YAML, a handler in an INI
// file, a single-entry ENTRYPOINT in a Dockerfile), so that the symbols it
// names count as used.
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/base/json_reader.h"
#include "internal/extractors/pythonextractor/python.h"
#include "internal/extractors/pythonextractor/walker.h"
#include "internal/factpath/factpath.h"
#include "internal/parallel/map_files.h"
#include "internal/yamlnode/reader.h"
#include "internal/yamlnode/scalars.h"

namespace tarvo::pythonextractor {
namespace {

// The result is a view into s and lives no longer than that text. Stripping "\r" lets the line
// scanners below read files with CRLF endings.
std::string_view cfgTrim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(kSpace);
  return s.substr(b, e - b + 1);
}

std::string cfgLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view cfgBaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The lower-cased text from the last "." of the base name; empty without one.
std::string cfgExtension(std::string_view path) {
  // Only the base name is searched, so a dot in a directory does not count: "conf.d/Dockerfile"
  // has no extension, while "deploy/App.YML" gives ".yml".
  const std::string_view base = cfgBaseName(path);
  const size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return {};
  return cfgLower(base.substr(dot));
}

bool cfgIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool cfgIdentChar(char c) { return cfgIdentStart(c) || (c >= '0' && c <= '9'); }

// Identifiers joined by single dots: "app.tasks", "run".
bool cfgDottedIdent(std::string_view s) {
  if (s.empty()) return false;
  // True while the next character must open a segment. A dot met in that state is a leading or
  // doubled one, as in ".a" or "a..b", and ending in it means a trailing dot, as in "a.".
  bool segStart = true;
  for (char c : s) {
    if (c == '.') {
      if (segStart) return false;
      segStart = true;
      continue;
    }
    if (segStart ? !cfgIdentStart(c) : !cfgIdentChar(c)) return false;
    segStart = false;
  }
  return !segStart;
}

// Whether a scalar is a text by the core schema: quoted or tagged as one, or
// plain and spelled as no null, boolean, integer or float.
bool cfgStringScalar(const YAML::Node& n) {
  const std::string& tag = n.Tag();
  // yaml-cpp gives a quoted scalar the tag "!" and a plain untagged one "?". Any other tag, such
  // as an explicit integer, is no text.
  if (tag == "!" || tag == "tag:yaml.org,2002:str") return true;
  if (tag != "?") return false;
  const std::string& s = n.Scalar();
  static const std::vector<std::string_view> kPlainNonText = {"",     "~",    "null", "Null",  "NULL",  "true",
                                                              "True", "TRUE", "false", "False", "FALSE"};
  if (std::find(kPlainNonText.begin(), kPlainNonText.end(), s) != kPlainNonText.end()) return false;
  return !yamlnode::IsIntLiteral(s) && !yamlnode::IsFloatLiteral(s);
}

// Every node of one loaded document exactly once. yaml-cpp hands an alias
// its anchor's node, so a node met again is passed over: an alias adds
// nothing and a file of nested aliases costs no more than its own size.
class cfgSeenNodes {
 public:
  // True the first time the node is offered.
  bool Add(const YAML::Node& n) {
    // An alias has the position of its anchor's node, so the position picks a small bucket to
    // search. It does not identify a node by itself, so is() makes the decision.
    const YAML::Mark m = n.Mark();
    auto& bucket = byPos_[m.pos];
    for (const YAML::Node& seen : bucket) {
      if (seen.is(n)) return false;
    }
    bucket.push_back(n);
    return true;
  }

 private:
  std::unordered_map<int, std::vector<YAML::Node>> byPos_;
};

StringList cfgYamlValues(std::string_view contents) {
  StringList out;
  auto doc = yamlnode::Parse(contents);
  if (!doc) return out;
  try {
    cfgSeenNodes seen;
    // An explicit stack takes the place of recursion, so the walk uses no more call stack on
    // deeply nested documents.
    std::vector<YAML::Node> stack{*doc};
    while (!stack.empty()) {
      const YAML::Node n = stack.back();
      stack.pop_back();
      if (!n.IsDefined() || !seen.Add(n)) continue;
      if (n.IsScalar()) {
        if (cfgStringScalar(n)) out.push_back(n.Scalar());
      } else if (n.IsSequence()) {
        std::vector<YAML::Node> items;
        for (auto it = n.begin(); it != n.end(); ++it) items.push_back(*it);
        // Pushed in reverse because the stack pops from the back: items a, b, c go on as c, b, a
        // and come off as a, b, c, which keeps document order.
        stack.insert(stack.end(), items.rbegin(), items.rend());
      } else if (n.IsMap()) {
        std::vector<YAML::Node> values;
        // Only the values of a map are followed, so a dotted name used as a key is not collected.
        for (auto it = n.begin(); it != n.end(); ++it) values.push_back(it->second);
        stack.insert(stack.end(), values.rbegin(), values.rend());
      }
    }
  } catch (const YAML::Exception&) {
    // Values gathered before the exception are dropped too, so a file gives either its full list
    // or nothing.
    return {};
  }
  return out;
}

StringList cfgIniValues(std::string_view contents) {
  StringList out;
  size_t start = 0;
  while (start <= contents.size()) {
    size_t end = contents.find('\n', start);
    // The last line may lack a newline. Setting end to the size then moves start past the size,
    // which ends the loop.
    if (end == std::string_view::npos) end = contents.size();
    const std::string_view line = cfgTrim(contents.substr(start, end - start));
    start = end + 1;
    if (line.starts_with('#') || line.starts_with(';')) continue;
    // Splits at the first "=", so "cmd = a=b" gives "a=b". Section headers and other lines without
    // "=" give nothing.
    const size_t eq = line.find('=');
    if (eq != std::string_view::npos) out.emplace_back(cfgTrim(line.substr(eq + 1)));
  }
  return out;
}

StringList cfgDockerValues(std::string_view contents) {
  StringList out;
  size_t start = 0;
  while (start <= contents.size()) {
    size_t end = contents.find('\n', start);
    if (end == std::string_view::npos) end = contents.size();
    const std::string_view line = cfgTrim(contents.substr(start, end - start));
    start = end + 1;
    const size_t sp = line.find(' ');
    // For a line without a space, sp is npos and the whole line becomes the instruction, with an
    // empty rest.
    const std::string_view instr = line.substr(0, sp);
    const std::string_view rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    // Dockerfile instructions may be written in any case, so the comparison is made on an
    // upper-cased copy.
    const std::string upper = [&] {
      std::string u(instr);
      for (char& c : u) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      return u;
    }();
    if (upper != "CMD" && upper != "ENTRYPOINT") continue;
    // Only the JSON array form gets through. A shell form such as CMD python app.py does not parse
    // and is skipped.
    auto parsed = base::parse_json(cfgTrim(rest));
    if (!parsed) continue;
    const base::ValueList* items = parsed->as_list();
    // ["app.main.handler"] is taken, but ["python", "-m", "app"] has three entries and is passed
    // over as a command line.
    if (items == nullptr || items->size() != 1) continue;
    const base::Str* s = (*items)[0].as_string();
    if (s == nullptr) continue;
    out.emplace_back(s->view());
  }
  return out;
}

}  // namespace

// Extensions match in any case, but the name Dockerfile must be spelled exactly; a suffix after a
// dot, as in Dockerfile.prod, is accepted.
bool isPythonConfigFile(std::string_view path) {
  const std::string ext = cfgExtension(path);
  if (ext == ".yaml" || ext == ".yml" || ext == ".cfg" || ext == ".ini") return true;
  const std::string_view base = cfgBaseName(path);
  return base == "Dockerfile" || base.starts_with("Dockerfile.");
}

// pyproject.toml counts here but not in isPythonConfigFile, so it is not among the files scanned
// for references below.
bool PythonExtractor::AffectsKey(std::string_view path) {
  return isPythonConfigFile(path) || cfgBaseName(path) == "pyproject.toml";
}

// Turns "app.main:run" into "app.main.run" and keeps "app.tasks.send" as it is. A lone "run", a
// second colon, or a part that is no identifier, as in "localhost:8080", gives an empty string.
// Any other result holds at least one dot, which the caller relies on when it splits at the last
// one.
std::string configuredPythonSymbol(std::string_view value) {
  const size_t colon = value.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view mod = value.substr(0, colon);
    const std::string_view attr = value.substr(colon + 1);
    if (attr.find(':') != std::string_view::npos) return {};
    if (!cfgDottedIdent(mod) || !cfgDottedIdent(attr)) return {};
    std::string out(mod);
    out += '.';
    out += attr;
    return out;
  }
  if (value.find('.') == std::string_view::npos || !cfgDottedIdent(value)) return {};
  return std::string(value);
}

// Expects a path that isPythonConfigFile accepts, because whatever is neither INI nor YAML is read
// as a Dockerfile.
StringList configuredPythonValues(std::string_view path, std::string_view contents) {
  const std::string ext = cfgExtension(path);
  if (ext == ".cfg" || ext == ".ini") return cfgIniValues(contents);
  if (ext == ".yml" || ext == ".yaml") return cfgYamlValues(contents);
  return cfgDockerValues(contents);
}

FactVec extractConfiguredPythonRefs(const base::Context& ctx, std::string_view root, const plugin::FileList& files,
                                    const StringList& pyFiles, const FactVec& facts) {
  // Checked before anything else so that a tree without configuration files does not pay for
  // building the indexes.
  if (std::none_of(files.begin(), files.end(), [](const std::string& f) { return isPythonConfigFile(f); })) return {};
  StringSet modules;
  for (const std::string& f : pyFiles) modules.insert(pyModulePath(f));
  return extractConfiguredPythonRefs(ctx, root, files, pyTargetIndexes::Build(facts, modules, packageDirs(pyFiles)));
}

FactVec extractConfiguredPythonRefs(const base::Context& ctx, std::string_view root, const plugin::FileList& files,
                                    const pyTargetIndexes& targets) {
  StringList configFiles;
  for (const std::string& f : files) {
    if (isPythonConfigFile(f)) configFiles.push_back(f);
  }
  if (configFiles.empty()) return {};

  const suffixIndex& modIndex = targets.modIndex;
  const StringSet& roots = targets.roots;
  const reexportIndex& reexports = targets.reexports;
  const StringSet& known = targets.known;

  struct cfgFileResult {
    std::optional<facts::Fact> fact;
  };
  // Each call fills its own result and reaches the shared indexes only through const references,
  // so files can be processed in parallel.
  auto results = parallel::MapFiles(ctx, configFiles, [&](const std::string& path) {
    cfgFileResult res;
    auto contents = factpath::ReadInRoot(root, path);
    // A file that cannot be read gives an empty result and does not stop the others.
    if (!contents) return res;
    const std::string dir = pyDirOf(path);
    StringSet taken;
    facts::Fact fact;
    for (const std::string& value : configuredPythonValues(path, *contents)) {
      const std::string s = configuredPythonSymbol(value);
      if (s.empty()) continue;
      std::string target;
      auto [resolved, ok] = resolveDottedTarget(s, modIndex, roots, dir, reexports, known);
      // Resolving is not enough by itself: the target must also be a known symbol, or the path
      // form is tried.
      if (ok && known.contains(resolved)) {
        target = std::move(resolved);
      } else {
        // The path form: the dotted module read as a directory path under
        // the configuration file's own directory.
        const size_t dot = s.rfind('.');
        // With "app.tasks.run" in a file under deploy, modPart becomes "app/tasks" and the
        // candidate "deploy/app/tasks.run". In the root directory the prefix is left out, giving
        // "app/tasks.run".
        std::string modPart = s.substr(0, dot);
        std::replace(modPart.begin(), modPart.end(), '.', '/');
        std::string candidate = dir == "." ? modPart : dir + "/" + modPart;
        candidate += s.substr(dot);
        if (!known.contains(candidate)) continue;
        target = std::move(candidate);
      }
      // Different spellings can reach one symbol, such as "app.tasks:run" and "app.tasks.run", and
      // a file refers to each target once.
      if (!taken.insert(target).second) continue;
      fact.AddRelation(base::Str("calls"), base::Str(target));
    }
    if (fact.Rels().empty()) return res;
    fact.kind = base::Str("file_ref");
    fact.name = base::Str(path);
    fact.file = base::Str(path);
    // The collected values are bare strings without positions, so the reference points to the
    // start of the file.
    fact.line = 1;
    fact.SetProp("language", "python");
    fact.SetProp("reference_source", "configuration");
    res.fact = std::move(fact);
    return res;
  });

  FactVec out;
  for (auto& r : results) {
    if (r.fact) out.push_back(std::move(*r.fact));
  }
  return out;
}

}  // namespace tarvo::pythonextractor
