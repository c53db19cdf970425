// The records that the parts of the TypeScript extractor hand each other:
// path aliases, import bindings and the per-file context that the node walk,
// the body walker and the per-file recognisers read.
//
// Every map here is ordered by key so that any walk over it is deterministic.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace tarvo::tsextractor {

// One path alias of a tsconfig "paths" entry. An exact alias applies when
// the whole specifier equals its key and then becomes `replacement`; a
// prefix alias applies when its key is a prefix of the specifier, which
// becomes `replacement` + the rest after the key + `suffix`.
struct tsAlias {
  std::string replacement;
  std::string suffix;
  bool exact = false;
  friend bool operator==(const tsAlias&, const tsAlias&) = default;
};

// Alias key to alias. An absent table (a null pointer) means no aliases.
using AliasTable = std::map<std::string, tsAlias, std::less<>>;

// The alias table of one tsconfig file; `dir` is its directory relative to
// the repository root, empty for the root itself.
struct tsAliasRoot {
  std::string dir;
  AliasTable aliases;
};

// The repository's TypeScript-family files indexed for bare-specifier
// look-ups; built once per run (imports.h).
class tsFileIndex;

// A local name to the symbol name (or path) it denotes.
using NameMap = std::map<std::string, std::string, std::less<>>;
using NameSet = std::set<std::string, std::less<>>;

// What a file's imports bind: `all` holds every named import and the
// default imports that resolve inside the repository, `local` only the
// imports that resolve inside the repository.
// A file reference to the symbol a file is named by (its PascalCase name,
// which its default export bears only when that export is anonymous), and
// the file whose symbols can confirm it.
struct FileSymbolRef {
  std::string name;
  std::string file;
};

struct ImportBindings {
  NameMap all;
  NameMap local;
  // The symbol name each default import is bound to (the module's
  // directory, ".", the local name) and the file it resolved to, whose
  // default export may bear another name.
  std::vector<std::pair<std::string, std::string>> default_imports;
};

// The three maps of a file's import bindings, each keyed by the local name
// an import is bound under (ember.cpp). `importTargets`: for an import that
// resolves inside the repository, the symbol it names (the module's
// directory, ".", the local name); `importSources`: for a bare package
// specifier, the specifier; `importPaths`: for every import, the resolved
// module path (the specifier itself for a package), which also serves the
// superclass-module look-up.
struct EmberBindings {
  NameMap importTargets;
  NameMap importSources;
  NameMap importPaths;
};

// The per-file record the node walk and the per-file recognisers read and
// never write. It lives for one file's extraction; the pointers it holds
// outlive it.
struct tsFileContext {
  std::string_view source;  // as parsed (Ember template blocks blanked)
  std::string file;         // repository-relative, the `file` of every fact
  std::string dir;          // up to the last "/", "." at the top
  bool tsx = false;         // the file name ends in ".tsx" or ".jsx"
  bool nextjs = false;
  bool vue = false;
  bool nuxt = false;
  bool sveltekit = false;
  bool typeorm = false;
  bool drizzle = false;
  NameMap all_bindings;   // ImportBindings::all
  NameMap member_roots;   // member-call roots of the file
  NameMap return_types;   // function name to the type it returns
  EmberBindings ember;
  NameSet io_bindings;    // local names bound to a network module
  const NameSet* ts_files = nullptr;      // every TS-family file of the run; null in the test pass
  const AliasTable* aliases = nullptr;    // of the file's directory; null when none applies
};

}  // namespace tarvo::tsextractor
