// Imports and module resolution: "dependency" facts for every import form of
// a file, the resolution of a specifier to a repository path or a package,
// and the per-file import bindings that call resolution reads.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/tsextractor/context.h"
#include "internal/extractors/tsutil/kinds.h"
#include "internal/facts/fact.h"

namespace tarvo::tsextractor {

// The repository's TypeScript-family files indexed for bare-specifier
// look-ups. Built once per run, then only read (from any thread).
class tsFileIndex {
 public:
  // Base name to candidate paths with that base name (a file's stem, or the
  // directory of a file whose stem is "index" or ends in "/index").
  std::map<std::string, std::vector<std::string>, std::less<>> byBase;
  // Stem to the file path that has it.
  std::map<std::string, std::string, std::less<>> stems;

  // A path that names both a directory holding files of the run and a file
  // (the path with a module extension) to that file.
  NameMap file_over_dir;

  // The file a bare specifier names, seen from the importing file.
  std::optional<std::string> resolve(std::string_view specifier, std::string_view importing_file) const;
  // What an import of a repository path names: a file of that name with an
  // extension wins over the directory of that name, as TypeScript resolves
  // it ("../core" beside core.ts and core/ is core.ts), so such an import
  // names the file; any other path as it is.
  std::string importTarget(std::string_view module_path) const;
};

tsFileIndex newTSFileIndex(const NameSet& ts_files);

// The local name a module's default export bears (`export default name`,
// `export default function name`, `export { name as default }`), or "".
std::string defaultExportName(const tsutil::KindTable& kinds, TSNode root, std::string_view source);

// A default import is bound under the importing file's local name; once the
// imported file's default export is known (default_exports: file to its
// name), each relation and scope entry naming the import's symbol names the
// exported one instead.
void renameDefaultImports(const std::vector<std::pair<std::string, std::string>>& default_imports,
                          const NameMap& default_exports, std::vector<facts::Fact>& facts, NameMap& scope);

struct ResolvedImport {
  std::string path;
  bool external = false;  // neither aliased nor relative: path is the specifier
};

// aliases may be null (no aliases).
ResolvedImport resolveImportPath(std::string_view specifier, std::string_view dir, const AliasTable* aliases);

struct ModuleFile {
  std::string file;
  std::string dir;  // where the symbols of the found file live
};
std::optional<ModuleFile> resolveModuleFile(std::string_view module_path, const NameSet& files);

// The file's "dependency" facts: static forms first in statement order, then
// dynamic forms (require, import()) in pre-order. index, when given, names
// the file an import means where a directory shares its name.
std::vector<facts::Fact> extractImports(const tsutil::KindTable& kinds, TSNode root, std::string_view source,
                                        std::string_view file, const AliasTable* aliases, bool sveltekit,
                                        const tsFileIndex* index = nullptr);

// The names an import binds live where the symbols of the imported file
// do: beside a file the specifier names with an extension, inside a
// directory whose index file it names. files (the TS-family files of the
// run) tells the two apart; without it, or when the file is not there, the
// names live in the directory that holds the specifier's path. index may
// be null (no file index).
ImportBindings buildImportBindings(const tsutil::KindTable& kinds, TSNode root, std::string_view source,
                                   std::string_view file, const AliasTable* aliases, const NameSet* files,
                                   const tsFileIndex* index);

int sharedDirs(std::string_view a, std::string_view b);

// A declaration file (".d.ts") that declares only ambient names yields no
// fact, so an import that names it ("./global.d.ts", or "./global") would
// name nothing measured. Each such file that some import of facts names
// gets its file-level fact, without relations, in path order.
std::vector<facts::Fact> importedDeclarationFiles(const std::vector<facts::Fact>& facts,
                                                  const NameSet& silent_declarations);

}  // namespace tarvo::tsextractor
