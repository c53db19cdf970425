// Packwerk packages: packwerk.yml and each package's package.yml.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "internal/base/format.h"
#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/extractors/rubyextractor/passes.h"
#include "internal/factpath/factpath.h"
#include "internal/yamlnode/reader.h"
#include "internal/yamlnode/scalars.h"

namespace tarvo::rubyextractor {
namespace {

using yamlnode::Key;

struct packwerkConfig {
  StringList packagePaths;
};

struct packageConfig {
  bool enforceDependencies = false;
  bool enforcePrivacy = false;
  StringList dependencies;
  // The value of metadata.no_circular_dependencies, when the key is there.
  std::optional<base::Value> noCircularDependencies;
};

// A value of any type as the YAML core schema reads it: null, true and false
// (no other spellings), integers, floats and texts (quoted scalars always),
// lists and maps. Each level is entered through the reader, whose depth
// bound keeps this recursion short and whose value bound stops a document
// whose aliases multiply.
base::Value packwerkAnyValue(yamlnode::Reader& reader, const YAML::Node& n, const Key& key) {
  if (n.IsNull()) return base::Value();
  if (n.IsSequence()) {
    base::ValueList items;
    reader.ForEachItem(n, key, [&](const YAML::Node& item, const Key& at) {
      items.push_back(packwerkAnyValue(reader, item, at));
    });
    return base::Value(std::move(items));
  }
  if (n.IsMap()) {
    base::ValueMap entries;
    reader.ForEachEntry(n, key, [&](std::string_view name, const YAML::Node& value, const Key& at) {
      entries.set(name, packwerkAnyValue(reader, value, at));
    });
    return base::Value(std::move(entries));
  }
  const std::string& text = n.Scalar();
  if (yamlnode::Resolvable(n, "bool") && (text == "true" || text == "false")) return base::Value(text == "true");
  if (yamlnode::Resolvable(n, "int") && yamlnode::IsIntLiteral(text)) {
    if (const auto v = yamlnode::ParseInt(text)) return base::Value(*v);
  }
  if (yamlnode::Resolvable(n, "float") && yamlnode::IsFloatLiteral(text)) {
    if (const auto v = yamlnode::ParseFloat(text); v && std::isfinite(*v)) return base::Value(*v);
  }
  return base::Value(text);
}

class packwerkDecoder : public yamlnode::Decoder<packwerkDecoder> {
 public:
  using Decoder::Decoder;
  using Decoder::Read;

  void Read(const YAML::Node& n, const Key& key, packwerkConfig& out) {
    ReadFields(n, key, {F("package_paths", out.packagePaths)});
  }

  void Read(const YAML::Node& n, const Key& key, packageConfig& out) {
    const Field metadata{"metadata", &out, [](packwerkDecoder& d, const YAML::Node& v, const Key& at, void* t) {
                           d.ReadMetadata(v, at, *static_cast<packageConfig*>(t));
                         }};
    ReadFields(n, key,
               {F("enforce_dependencies", out.enforceDependencies), F("enforce_privacy", out.enforcePrivacy),
                F("dependencies", out.dependencies), metadata});
  }

 private:
  // A map of anything; only no_circular_dependencies is kept.
  void ReadMetadata(const YAML::Node& n, const Key& key, packageConfig& out) {
    out.noCircularDependencies.reset();
    if (n.IsNull()) return;
    reader().ForEachEntry(n, key, [&](std::string_view name, const YAML::Node& value, const Key& at) {
      if (name == "no_circular_dependencies") out.noCircularDependencies = packwerkAnyValue(reader(), value, at);
    });
  }
};

// The top of a document must be a map of settings, or nothing at all.
template <class Record>
base::Status packwerkDecode(std::string_view text, Record& out) {
  return yamlnode::Decode(text, [&out](yamlnode::Reader& reader, const YAML::Node& root) {
    if (root.IsNull()) return;
    const Key top;
    if (!root.IsMap()) yamlnode::Fail(root, top, "expected a map, got " + yamlnode::Describe(root));
    packwerkDecoder(reader).Read(root, top, out);
  });
}

bool packwerkHasMeta(std::string_view segment) { return segment.find_first_of("*?[\\") != std::string_view::npos; }

// Whether the entry at root/rel exists and is not a symbolic link.
bool packwerkPlainEntry(const std::string& root, const std::string& rel, bool& isDir) {
  struct stat st;
  if (lstat(base::path::join(root, rel).c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  isDir = S_ISDIR(st.st_mode);
  return true;
}

// The names in root/rel, sorted bytewise; empty when it cannot be read.
std::vector<std::string> packwerkDirNames(const std::string& root, const std::string& rel) {
  std::vector<std::string> names;
  DIR* d = opendir(base::path::join(root, rel).c_str());
  if (!d) return names;
  while (const dirent* e = readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Expands a shell-style pattern relative to the root, level by level: the
// matches in the order a sorted expansion gives, as root-relative paths.
// Matches outside the root, and those reached through a symbolic link, are
// left out: the pattern comes from the repository and must not lead the
// reader elsewhere.
base::Result<StringList> packwerkGlob(const std::string& root, std::string_view pattern) {
  if (auto bad = base::path::match(pattern, ""); !bad.ok()) return bad.error();
  const std::string rel = base::path::join(".", pattern);
  if (rel == ".." || rel.starts_with("../")) return StringList{};
  if (rel == ".") return StringList{"."};
  StringList current{"."};
  size_t start = 0;
  while (start <= rel.size() && !current.empty()) {
    const size_t slash = rel.find('/', start);
    const std::string_view segment =
        std::string_view(rel).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    const bool last = slash == std::string::npos;
    StringList next;
    for (const std::string& dir : current) {
      if (!packwerkHasMeta(segment)) {
        std::string child = base::path::join(dir, segment);
        bool isDir = false;
        if (packwerkPlainEntry(root, child, isDir) && (last || isDir)) next.push_back(std::move(child));
        continue;
      }
      for (const std::string& name : packwerkDirNames(root, dir)) {
        auto m = base::path::match(segment, name);
        if (!m.ok()) return m.error();
        if (!*m) continue;
        std::string child = base::path::join(dir, name);
        bool isDir = false;
        if (packwerkPlainEntry(root, child, isDir) && (last || isDir)) next.push_back(std::move(child));
      }
    }
    current = std::move(next);
    if (last) break;
    start = slash + 1;
  }
  return current;
}

bool packwerkHasPackageYml(const std::string& root, const std::string& dir) {
  return factpath::InRoot(root, base::path::join(dir, "package.yml")).ok();
}

facts::Fact packwerkModuleFact(const std::string& path, const packageConfig& cfg) {
  facts::Fact f;
  f.kind = "module";
  f.name = path == "." ? std::string("root") : path;
  f.file = base::path::join(path, "package.yml");
  f.SetProp("language", "ruby");
  f.SetProp("framework", "rails");
  f.SetProp("packwerk", true);
  f.SetProp("module_role", "production");
  f.SetProp("enforce_dependencies", cfg.enforceDependencies);
  f.SetProp("enforce_privacy", cfg.enforcePrivacy);
  if (cfg.noCircularDependencies) f.SetProp("no_circular_dependencies", *cfg.noCircularDependencies);
  for (const std::string& dep : cfg.dependencies) f.AddRelation("depends_on", dep == "." ? std::string("root") : dep);
  return f;
}

}  // namespace

bool packwerkInfo::isPackage(std::string_view dir) const { return packages.find(dir) != packages.end(); }

std::string packwerkInfo::ownerPackage(std::string_view file) const {
  std::string_view best;
  for (const auto& [path, pkg] : packages) {
    if (path == "." || path.size() <= best.size()) continue;
    if (file.size() > path.size() && file.starts_with(path) && file[path.size()] == '/') best = path;
  }
  if (!best.empty()) return std::string(best);
  return isPackage(".") ? "." : "";
}

packwerkInfo parsePackwerk(std::string_view rootView) {
  const std::string root(rootView);
  packwerkInfo info;
  auto text = factpath::ReadInRoot(root, "packwerk.yml");
  if (!text.ok()) return info;
  info.detected = true;
  base::log_line("[ruby-extractor] packwerk.yml detected");
  packwerkConfig cfg;
  if (auto st = packwerkDecode(*text, cfg); !st.ok()) {
    base::logf("[ruby-extractor] error parsing packwerk.yml: {}", st.error().message());
    return info;
  }
  if (cfg.packagePaths.empty()) cfg.packagePaths = {".", "packages/*"};

  // A directory that two patterns match is one package: two facts of one
  // name and file would share an id.
  StringList discovered;
  std::set<std::string, std::less<>> seen;
  auto discover = [&](std::string path) {
    if (seen.insert(path).second) discovered.push_back(std::move(path));
  };
  for (const std::string& pattern : cfg.packagePaths) {
    if (pattern == ".") {
      if (packwerkHasPackageYml(root, ".")) discover(".");
      continue;
    }
    auto matches = packwerkGlob(root, pattern);
    if (!matches.ok()) {
      base::logf("[ruby-extractor] error globbing {}: {}", pattern, matches.error().message());
      continue;
    }
    for (std::string& m : *matches) {
      if (packwerkHasPackageYml(root, m)) discover(std::move(m));
    }
  }
  base::logf("[ruby-extractor] found {} packwerk packages", discovered.size());

  for (const std::string& path : discovered) {
    const std::string file = base::path::join(root, path, "package.yml");
    auto body = factpath::ReadInRoot(root, base::path::join(path, "package.yml"));
    if (!body.ok()) {
      base::logf("[ruby-extractor] error reading {}: {}", file, body.error().message());
      continue;
    }
    packageConfig pkg;
    if (auto st = packwerkDecode(*body, pkg); !st.ok()) {
      base::logf("[ruby-extractor] error parsing {}: {}", file, st.error().message());
      continue;
    }
    info.packages[path] = packwerkPackage{path, pkg.enforceDependencies, pkg.enforcePrivacy, pkg.dependencies};
    info.facts.push_back(packwerkModuleFact(path, pkg));
  }
  return info;
}

}  // namespace tarvo::rubyextractor
