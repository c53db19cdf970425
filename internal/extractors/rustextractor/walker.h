// The records the files of the Rust extractor share (the crate index, a
// file's result, Axum builders, loop scopes) and the functions they call in
// each other. Facts are built by the item walk (rust_ast), classified by the
// crate index (resolve), and composed across files by the driver (rust).
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/base/str.h"
#include "internal/facts/fact.h"
#include "internal/extractors/tsutil/syntax_errors.h"

namespace tarvo::rustextractor {

using FactVec = std::vector<facts::Fact>;
using Segments = std::vector<std::string>;
// Only looked up, never walked, so its order cannot reach the output.
using NameSet = std::unordered_set<std::string, base::StrHash, base::StrEq>;

// One Cargo package: its name as Rust code spells it (hyphens made
// underscores) and the directory of its manifest ("." at the root).
struct crateInfo {
  std::string name;
  std::string dir;
  std::string libPath;  // the manifest's `[lib] path`, relative to dir; "" when it names none
};
using CrateIndex = std::vector<crateInfo>;

// One `impl Trait for Type`: the type's full symbol name, the trait's
// simple name.
struct implPair {
  std::string typeName;
  std::string traitName;
};

// One `nest(prefix, f())` call of an Axum router.
struct axumNest {
  std::string prefix;
  std::string fnName;
  std::string modStem;
  bool sameFile = false;
};

// One named function item of a file, a candidate router builder.
struct axumBuilder {
  std::string relFile;
  std::string fnName;
  uint32_t startRow = 0;
  uint32_t endRow = 0;
  std::vector<axumNest> nests;
  std::string key() const { return relFile + '\0' + fnName; }
};

// A name a use declaration brings into a module: the module's prefix, the
// name and the symbol it stands for; for a glob, no name and the prefix of
// the module whose items it brings.
struct moduleImport {
  std::string module;
  std::string name;
  std::string symbol;
  bool glob = false;
};

struct fileResult {
  FactVec facts;
  std::vector<implPair> impls;
  std::vector<moduleImport> imports;
  // Every impl's self type as its members are named.
  std::vector<std::string> implTypes;
  // The call targets written for path calls (`Session::open`): one that
  // names no symbol once resolved keeps the call's name alone.
  NameSet pathCalls;
  std::vector<axumBuilder> builders;
  // False when the file's builders were left for the driver to collect.
  bool buildersCollected = false;
  // The tree held an error or a missing node: what the grammar could not
  // place may be missing from facts.
  tsutil::Damage syntaxErrors;
  // The files that may hold a test module this file declares without a
  // body; the driver walks those that exist as test code.
  std::vector<std::string> testModules;
};

// The crate index and the directories that hold Rust code, read-only once
// built and shared by every worker.
struct rustIndex {
  CrateIndex crates;
  NameSet rustDirs;
  NameSet rustFiles;
};

// resolve.cpp: the crate index and the classification of use paths.
std::string parseCargoPackageName(std::string_view content);
// The `path` of the manifest's `[lib]` table, or "".
std::string parseCargoLibPath(std::string_view content);
CrateIndex buildCrateIndex(std::string_view root, const std::vector<std::string>& manifests);
// The dir of the crate that holds the directory; "" when none does.
std::string crateDirFor(std::string_view dir, const CrateIndex& crates);
// The name of the first crate whose dir is exactly the given one; "" when none.
std::string crateNameFor(std::string_view crateDir, const CrateIndex& crates);
// A module as the walker names it.
struct rustModule {
  std::string prefix;    // what its items' symbol names begin with: "src/infra.cookies", "src"
  std::string childDir;  // where the files of its child modules lie: "src/infra/cookies"
  std::string fileDir;   // the directory of the file that holds it: "src/infra"
};
// modules.cpp: the module tree.
// mod.rs, lib.rs or main.rs: a file whose module is named after its directory.
bool isDirModuleFile(std::string_view relFile);
// A crate's root file: lib.rs, main.rs, a build script beside the manifest,
// a file of src/bin, tests, examples or benches, the manifest's [lib] path.
bool isCrateRootFile(std::string_view relFile, const rustIndex& index);
rustModule fileModule(std::string_view relFile, const rustIndex& index);
// The module whose child modules lie in the directory: its mod.rs (lib.rs,
// main.rs), else the file named like the directory beside it.
rustModule moduleOwning(std::string_view childDir, const rustIndex& index);
rustModule parentModule(const rustModule& m, const rustIndex& index);
// A child module of m with a file or a directory of its own; none for one
// that can only be inline (or an item).
std::optional<rustModule> childFileModule(const rustModule& m, std::string_view name, const rustIndex& index);
rustModule inlineModule(const rustModule& m, std::string_view name);

// Where a use path is written: the file's module, then each enclosing inline
// module.
struct useScope {
  std::string relFile;
  std::string crateDir;
  std::vector<rustModule> modules;
};
struct useTarget {
  std::string target;  // the directory an internal path leads to; the path as written otherwise
  std::string source;
  // An internal path's symbol: the item's full name, or the module's prefix
  // when the path names a module (a glob's included).
  std::string symbol;
  bool module = false;
};
// The first segment is a module declared in scope (`mod x;`): the path
// starts at the innermost module of the scope.
useTarget classifyUsePath(const Segments& segs, const useScope& scope, const rustIndex& index,
                          bool fromSubmodule = false);
std::string parentRustDir(std::string_view dir);
void applyImplements(FactVec& facts, const std::vector<implPair>& impls);

// names.cpp: what the modules' use declarations bring in, across files.
class importedNames {
 public:
  importedNames(const FactVec& facts, const std::vector<moduleImport>& imports);
  // The symbol a name the walk wrote stands for: itself when it is one,
  // else what the module before its last part imports under that part
  // (through re-exports, or the one glob that has it), else what a type the
  // module imports has as that member; "" when nothing decides it.
  std::string Resolve(std::string_view name);

 private:
  std::string resolve(std::string_view name, int hops);
  NameSet symbols_;
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> explicit_;
  std::unordered_map<std::string, std::vector<std::string>> globs_;
  std::unordered_map<std::string, std::string> memo_;
};
// Every call of a symbol, file or test reference that names no symbol takes
// the symbol its name resolves to, in its relations and loop lists.
void resolveImportedCalls(FactVec& facts, importedNames& names, const NameSet& pathCalls = {});
// The impl self types, as the walk wrote them, that name an imported type
// under another name (`impl Session` of a `use crate::Session` that lib.rs
// re-exports), each with the type's symbol.
std::unordered_map<std::string, std::string> importedImplTypes(const std::vector<std::string>& implTypes,
                                                              importedNames& names);
// The members of such impls, and the calls of them, are named after the
// type's symbol.
void renameImplMembers(FactVec& facts, const std::unordered_map<std::string, std::string>& types);

// rust_ast.cpp: one file's walk.
fileResult extractFileASTFull(std::string_view src, std::string_view relFile, const rustIndex& index);
// The same for a file that holds the body of a test module: no symbol, its
// calls gathered into one test_ref fact.
fileResult extractTestFileAST(std::string_view src, std::string_view relFile, const rustIndex& index);

// hierarchy.cpp: the loop classes of the body walk.
struct rustLoopScope {
  NameSet vars;
  bool amortizes = false;
};
bool rustLoopBounded(TSNode loop, std::string_view src);
bool rustConstIterable(TSNode node, std::string_view src);
bool rustConstName(TSNode node, std::string_view src);
bool rustRangeConstBounds(TSNode node, std::string_view src);
bool rustCondIsTrue(TSNode node, std::string_view src);
void rustLoopSource(TSNode loop, TSNode* pattern, TSNode* value);
void rustBindPattern(TSNode node, std::string_view src, NameSet& set);
bool rustReachedThroughElement(TSNode node, std::string_view src, const std::vector<rustLoopScope>& scopes);

// axum.cpp and utoipa.cpp.
// The joined contents of a string or raw string literal; found is false for
// any other node.
std::string stringLiteralValue(TSNode node, std::string_view src, bool* found);
FactVec extractAxumRoutes(TSNode root, std::string_view src, std::string_view relFile, std::string_view dir);
std::vector<axumBuilder> collectAxumBuilders(TSNode root, std::string_view src, std::string_view relFile);
// The builders of a file read and parsed afresh; none when it cannot be read.
std::vector<axumBuilder> fileAxumBuilders(std::string_view root, std::string_view relFile);
// Whether any fact is an Axum route, the only facts the composition edits.
bool hasAxumRoute(const FactVec& facts);
FactVec composeAxumPrefixes(FactVec facts, const std::vector<axumBuilder>& builders, const CrateIndex& crates);
// Gives each Axum and utoipa route whose handler is a function or method of
// the repository a handled_by relation to it: a utoipa route its annotated
// function; a plain name the function of the route's file, else the one
// function of that name (in the route's crate when several); a module path
// a function of that module's file; a type path that type's method.
// A plain name that the route's file imports binds the symbol the import
// names (imported gives it: file and name to the symbol, "" when none).
using ImportedName = std::function<std::string(std::string_view file, std::string_view name)>;
void bindRouteHandlers(FactVec& facts, const CrateIndex& crates, const ImportedName& imported = {});
std::string fileStem(std::string_view path);
FactVec extractUtoipaRoutes(TSNode root, std::string_view src, std::string_view relFile, std::string_view dir);

// Attribute reading shared by the item walk and the utoipa routes.
struct rustAttribute {
  std::string path;
  TSNode tokenTree{};
  bool ok = false;
};
rustAttribute parseRustAttribute(TSNode attributeItem, std::string_view src);
// Whether a cfg attribute's token tree holds only when testing.
bool cfgRequiresTest(TSNode tokenTree, std::string_view src);
bool containsRustIdentifier(TSNode node, std::string_view name, std::string_view src);
// A type node's simple name: generic arguments, references and paths cut off.
std::string simpleTypeName(TSNode node, std::string_view src);

// Texts every fact repeats, made once so that facts share them.
struct rustTexts {
  base::Str symbol{"symbol"}, dependency{"dependency"}, module{"module"}, route{"route"}, testRef{"test_ref"},
      fileRef{"file_ref"};
  base::Str declares{"declares"}, calls{"calls"}, implements{"implements"}, instantiates{"instantiates"},
      imports{"imports"}, names{"names"};
  base::Str language{"language"}, rust{"rust"}, symbolKind{"symbol_kind"}, exported{"exported"},
      source{"source"}, crate{"crate"}, method{"method"}, framework{"framework"}, handler{"handler"},
      handled_by{"handled_by"},
      axum{"axum"}, utoipa{"utoipa"};
};
const rustTexts& rustT();

inline void setProp(facts::Fact& f, const base::Str& key, base::Value value) {
  f.props.mut().set(key, std::move(value));
}

}  // namespace tarvo::rustextractor
