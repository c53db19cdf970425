// The records the files of the Rust extractor share (the crate index, a
// file's result, Axum builders, loop scopes) and the functions they call in
// each other. Facts are built by the item walk (rust_ast), classified by the
// crate index (resolve), and composed across files by the driver (rust).
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <string>
#include <string_view>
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

struct fileResult {
  FactVec facts;
  std::vector<implPair> impls;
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
struct useTarget {
  std::string target;
  std::string source;
};
useTarget classifyUsePath(const Segments& segs, std::string_view fileDir, std::string_view crateDir,
                          const rustIndex& index);
// The deepest directory holding Rust code that a prefix of segs[from..]
// names below base; base itself when none does.
std::string joinRustPath(std::string_view base, const Segments& segs, size_t from, const NameSet& rustDirs);
std::string parentRustDir(std::string_view dir);
void applyImplements(FactVec& facts, const std::vector<implPair>& impls);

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
void bindRouteHandlers(FactVec& facts, const CrateIndex& crates);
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
