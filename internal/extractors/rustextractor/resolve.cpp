// The crate index of a Rust repository (the package names of its Cargo
// manifests) and the rules that classify a `use` path as standard library,
// internal or external and map an internal one to a directory.
#include <re2/re2.h>

#include <string>
#include <unordered_map>

#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/extractors/rustextractor/walker.h"
#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/factpath/factpath.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::rustextractor {

namespace {

const RE2& cargoSectionPattern() {
  static const RE2 re(R"(^\s*\[([^\]]+)\])", textmatch::textOptions());
  return re;
}

const RE2& cargoNamePattern() {
  static const RE2 re(R"re(^\s*name\s*=\s*"([^"]*)")re", textmatch::textOptions());
  return re;
}

const RE2& cargoPathPattern() {
  static const RE2 re(R"re(^\s*path\s*=\s*"([^"]*)")re", textmatch::textOptions());
  return re;
}

// The first value the key pattern captures inside the named table; any
// other section header ends the table.
std::string cargoTableString(std::string_view content, std::string_view table, const RE2& key) {
  bool inTable = false;
  size_t pos = 0;
  while (pos <= content.size()) {
    size_t nl = content.find('\n', pos);
    if (nl == std::string_view::npos) nl = content.size();
    const std::string_view line = content.substr(pos, nl - pos);
    pos = nl + 1;
    re2::StringPiece section;
    re2::StringPiece value;
    if (RE2::PartialMatch(line, cargoSectionPattern(), &section)) {
      inTable = base::trim_space(std::string_view(section.data(), section.size())) == table;
    } else if (inTable && RE2::PartialMatch(line, key, &value)) {
      return std::string(value.data(), value.size());
    }
    if (nl == content.size()) break;
  }
  return "";
}

bool isStdCrate(std::string_view name) {
  return name == "std" || name == "core" || name == "alloc" || name == "proc_macro" || name == "test";
}

bool holdsRust(const NameSet& rustDirs, std::string_view dir) { return rustDirs.find(dir) != rustDirs.end(); }

bool holdsFile(const NameSet& rustFiles, std::string_view dir, std::string_view name) {
  std::string path = dir == "." || dir.empty() ? std::string() : std::string(dir) + "/";
  path += name;
  return rustFiles.find(path) != rustFiles.end();
}

// Where `crate::` paths of a crate start: the directory of its crate root
// file, the `[lib] path` of its manifest or else src/lib.rs or src/main.rs,
// so a build script beside the manifest does not move the root; without
// either, the directory itself when it holds Rust code, else its "src".
std::string sourceRoot(std::string_view dir, const rustIndex& index) {
  if (dir.empty()) return "";
  for (const crateInfo& c : index.crates) {
    if (c.dir != dir || c.libPath.empty()) continue;
    const std::string lib = base::path::clean(base::path::join(std::string(dir), c.libPath));
    if (lib != ".." && !lib.starts_with("../")) return base::path::dir(lib);
    break;
  }
  const std::string src = dir == "." ? std::string("src") : std::string(dir) + "/src";
  if (holdsFile(index.rustFiles, src, "lib.rs") || holdsFile(index.rustFiles, src, "main.rs")) return src;
  if (holdsRust(index.rustDirs, dir)) return std::string(dir);
  if (holdsRust(index.rustDirs, src)) return src;
  return std::string(dir);
}

// The root of the crate a file belongs to: the nearest directory around it,
// inside its package, that holds a crate root file (an integration test's
// tests/suite/main.rs, a binary's src/bin/tool/main.rs, the library's
// src/lib.rs); a lone file under tests/, examples/ or benches/ is a crate of
// its own there; else the package's source root.
std::string crateRootOf(std::string_view fileDir, std::string_view crateDir, const rustIndex& index) {
  if (crateDir.empty()) return sourceRoot(crateDir, index);
  const std::string prefix = crateDir == "." ? std::string() : std::string(crateDir) + "/";
  const auto inside = [&](std::string_view d) { return prefix.empty() ? d != "." : d.starts_with(prefix); };
  for (std::string d(fileDir); inside(d); d = parentRustDir(d)) {
    if (holdsFile(index.rustFiles, d, "lib.rs") || holdsFile(index.rustFiles, d, "main.rs")) return d;
  }
  for (std::string_view target : {"tests", "examples", "benches"}) {
    const std::string top = prefix + std::string(target);
    if (fileDir == top || fileDir.starts_with(top + "/")) return top;
  }
  return sourceRoot(crateDir, index);
}

}  // namespace

std::string parseCargoPackageName(std::string_view content) {
  return cargoTableString(content, "package", cargoNamePattern());
}

std::string parseCargoLibPath(std::string_view content) { return cargoTableString(content, "lib", cargoPathPattern()); }

CrateIndex buildCrateIndex(std::string_view root, const std::vector<std::string>& manifests) {
  CrateIndex out;
  for (const std::string& m : manifests) {
    auto content = sourceguard::ReadSource(root, m);
    if (!content.ok()) continue;
    std::string name = parseCargoPackageName(*content);
    if (name.empty()) continue;
    for (char& c : name) {
      if (c == '-') c = '_';
    }
    out.push_back({std::move(name), base::path::dir(m), parseCargoLibPath(*content)});
  }
  return out;
}

std::string crateDirFor(std::string_view dir, const CrateIndex& crates) {
  const crateInfo* best = nullptr;
  size_t bestLen = 0;
  for (const crateInfo& c : crates) {
    if (c.dir == ".") {
      if (best == nullptr) best = &c;
      continue;
    }
    const bool under = dir == c.dir || (dir.size() > c.dir.size() && dir.starts_with(c.dir) && dir[c.dir.size()] == '/');
    if (under && (best == nullptr || c.dir.size() > bestLen)) {
      best = &c;
      bestLen = c.dir.size();
    }
  }
  return best == nullptr ? "" : best->dir;
}

std::string crateNameFor(std::string_view crateDir, const CrateIndex& crates) {
  for (const crateInfo& c : crates) {
    if (c.dir == crateDir) return c.name;
  }
  return "";
}

std::string parentRustDir(std::string_view dir) {
  if (dir.empty() || dir == ".") return ".";
  const size_t slash = dir.rfind('/');
  return slash == std::string_view::npos ? "." : std::string(dir.substr(0, slash));
}

namespace {

// The root module of the crate the scope's file belongs to: a crate root of
// its own (a binary, a lone test) is its own, the manifest's [lib] path is
// that file's, else the module of the crate root directory.
rustModule crateRootModule(const useScope& scope, const rustIndex& index) {
  if (!isDirModuleFile(scope.relFile) && isCrateRootFile(scope.relFile, index)) return scope.modules.front();
  const std::string root = crateRootOf(rustDir(scope.relFile), scope.crateDir, index);
  for (const crateInfo& c : index.crates) {
    if (c.dir != scope.crateDir || c.libPath.empty()) continue;
    const std::string lib = base::path::clean(base::path::join(c.dir, c.libPath));
    if (base::path::dir(lib) == root && !isDirModuleFile(lib)) return fileModule(lib, index);
  }
  return moduleOwning(root, index);
}

// The rest of a path from the module it starts at: each segment but the
// last a child module (of its own file or directory, else inline), the last
// a module when one of that name has a file, else an item of the module
// reached. A `*` or `self` at the end names the module itself.
useTarget walkUsePath(rustModule at, const Segments& segs, size_t from, const rustIndex& index) {
  const size_t n = segs.size();
  size_t last = n;
  if (last > from && (segs[last - 1] == "*" || segs[last - 1] == "self")) --last;
  for (size_t i = from; i < last; ++i) {
    std::optional<rustModule> child = childFileModule(at, segs[i], index);
    if (i + 1 == last && !child) {
      return {at.fileDir, "internal", at.prefix + "." + segs[i], false};
    }
    at = child ? std::move(*child) : inlineModule(at, segs[i]);
  }
  return {at.fileDir, "internal", at.prefix, true};
}

}  // namespace

useTarget classifyUsePath(const Segments& segs, const useScope& scope, const rustIndex& index, bool fromSubmodule) {
  if (segs.empty()) return {"", "external", "", false};
  const std::string& first = segs[0];
  if (fromSubmodule) return walkUsePath(scope.modules.back(), segs, 0, index);
  if (first == "self") return walkUsePath(scope.modules.back(), segs, 1, index);
  if (first == "crate") return walkUsePath(crateRootModule(scope, index), segs, 1, index);
  if (first == "super") {
    // Each `super` leaves one module: an enclosing inline one first, then
    // the file's module and those above it.
    size_t depth = scope.modules.size() - 1;
    rustModule at = scope.modules[depth];
    size_t i = 0;
    for (; i < segs.size() && segs[i] == "super"; ++i) {
      if (depth > 0) {
        at = scope.modules[--depth];
      } else {
        at = parentModule(at, index);
      }
    }
    return walkUsePath(std::move(at), segs, i, index);
  }
  for (const crateInfo& c : index.crates) {
    if (c.name == first) return walkUsePath(moduleOwning(sourceRoot(c.dir, index), index), segs, 1, index);
  }
  std::string joined;
  for (size_t i = 0; i < segs.size(); ++i) {
    if (i > 0) joined += "::";
    joined += segs[i];
  }
  return {std::move(joined), isStdCrate(first) ? "stdlib" : "external", "", false};
}

void applyImplements(FactVec& facts, const std::vector<implPair>& impls) {
  if (impls.empty()) return;
  const rustTexts& T = rustT();
  std::unordered_map<std::string_view, size_t> byName;
  for (size_t i = 0; i < facts.size(); ++i) {
    if (facts[i].kind == T.symbol) byName.emplace(std::string_view(facts[i].name), i);
  }
  for (const implPair& p : impls) {
    auto it = byName.find(p.typeName);
    if (it != byName.end()) facts[it->second].AddRelation(T.implements, base::Str(p.traitName));
  }
}

}  // namespace tarvo::rustextractor
