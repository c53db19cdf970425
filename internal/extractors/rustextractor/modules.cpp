// Rust's module tree as the extractor names it. A file other than mod.rs,
// lib.rs and main.rs is a module of its own: its items are named after the
// file (src/de.rs's Parameters is "src.de.Parameters", apart from
// src/ser.rs's), and its child modules lie in the directory of its name. A
// use path walks this tree: `super` climbs one module, an inline `mod`
// taking one `super` and a file module another, never a directory.
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/path.h"
#include "internal/extractors/rustextractor/grammar.h"
#include "internal/extractors/rustextractor/walker.h"

namespace tarvo::rustextractor {

namespace {

std::string joinDir(std::string_view dir, std::string_view name) {
  if (dir.empty() || dir == ".") return std::string(name);
  std::string out(dir);
  out += '/';
  out += name;
  return out;
}

bool holdsFileNamed(const NameSet& rustFiles, std::string_view dir, std::string_view name) {
  return rustFiles.find(joinDir(dir, name)) != rustFiles.end();
}

// The directory holds the file of a module whose items are named after the
// directory itself.
bool holdsDirModuleFile(const NameSet& rustFiles, std::string_view dir) {
  return holdsFileNamed(rustFiles, dir, "mod.rs") || holdsFileNamed(rustFiles, dir, "lib.rs") ||
         holdsFileNamed(rustFiles, dir, "main.rs");
}

rustModule dirModule(std::string_view dir) { return {std::string(dir), std::string(dir), std::string(dir)}; }

std::string_view lastPathSegment(std::string_view dir) {
  const size_t slash = dir.rfind('/');
  return slash == std::string_view::npos ? dir : dir.substr(slash + 1);
}

}  // namespace

bool isDirModuleFile(std::string_view relFile) {
  const std::string stem = fileStem(relFile);
  return stem == "mod" || stem == "lib" || stem == "main";
}

bool isCrateRootFile(std::string_view relFile, const rustIndex& index) {
  const std::string stem = fileStem(relFile);
  if (stem == "lib" || stem == "main") return true;
  const std::string dir = rustDir(relFile);
  const std::string crateDir = crateDirFor(dir, index.crates);
  if (crateDir.empty()) return false;
  if (stem == "build" && dir == crateDir) return true;
  for (std::string_view target : {"src/bin", "tests", "examples", "benches"}) {
    if (dir == joinDir(crateDir, target)) return true;
  }
  for (const crateInfo& c : index.crates) {
    if (c.dir != crateDir || c.libPath.empty()) continue;
    if (base::path::clean(base::path::join(crateDir, c.libPath)) == relFile) return true;
  }
  return false;
}

rustModule fileModule(std::string_view relFile, const rustIndex& index) {
  const std::string dir = rustDir(relFile);
  if (isDirModuleFile(relFile)) return dirModule(dir);
  const std::string stem = fileStem(relFile);
  rustModule m{dir + "." + stem, joinDir(dir, stem), dir};
  // A crate root of its own (a binary of src/bin, an integration test, the
  // manifest's [lib] path) keeps its child modules beside it.
  if (isCrateRootFile(relFile, index)) m.childDir = dir;
  return m;
}

rustModule moduleOwning(std::string_view childDir, const rustIndex& index) {
  if (childDir.empty() || childDir == "." || holdsDirModuleFile(index.rustFiles, childDir)) return dirModule(childDir);
  const std::string parent = parentRustDir(childDir);
  const std::string_view name = lastPathSegment(childDir);
  if (holdsFileNamed(index.rustFiles, parent, std::string(name) + ".rs")) {
    return {parent + "." + std::string(name), std::string(childDir), parent};
  }
  return dirModule(childDir);
}

rustModule parentModule(const rustModule& m, const rustIndex& index) {
  // A file module's parent keeps its children in the file's directory; a
  // directory's module's parent in the directory above.
  if (m.childDir != m.fileDir) return moduleOwning(m.fileDir, index);
  return moduleOwning(parentRustDir(m.fileDir), index);
}

std::optional<rustModule> childFileModule(const rustModule& m, std::string_view name, const rustIndex& index) {
  if (holdsFileNamed(index.rustFiles, m.childDir, std::string(name) + ".rs")) {
    return rustModule{m.childDir + "." + std::string(name), joinDir(m.childDir, name), m.childDir};
  }
  const std::string dir = joinDir(m.childDir, name);
  if (holdsDirModuleFile(index.rustFiles, dir) || index.rustDirs.count(dir) > 0) return dirModule(dir);
  return std::nullopt;
}

rustModule inlineModule(const rustModule& m, std::string_view name) {
  return {m.prefix + "." + std::string(name), joinDir(m.childDir, name), m.fileDir};
}

}  // namespace tarvo::rustextractor
