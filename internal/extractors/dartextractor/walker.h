// The walk of one Dart file: its result record, its state, and every step
// one file of the package calls in another (directives, declarations, body
// walk, navigation, HTTP clients, storage, caller attribution), in the fixed
// order extractFile runs them.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <unordered_map>
#include <vector>

#include "internal/extractors/dartextractor/pubspec.h"
#include "internal/extractors/dartextractor/tree.h"
#include "internal/extractors/tsutil/parse.h"
#include "internal/facts/fact.h"
#include "internal/extractors/tsutil/syntax_errors.h"

namespace tarvo::dartextractor {

using FactVec = std::vector<facts::Fact>;
using ConstMap = std::map<std::string, std::string, std::less<>>;

// What the walk of one file gives; the empty record stands for a file that
// yielded nothing (unreadable, unparsable, or skipped on cancellation).
struct fileResult {
  FactVec facts;
  // The `part of` target, resolved to a repository path where it can be.
  std::string partOf;
  // The resolved `part` targets, in order.
  Names parts;
  // The inherited URIs, then those of the file's own import and export
  // directives, as written.
  Names importURIs;
  // "Type.constant" to the string literal's value.
  ConstMap stringConsts;
  // The tree held an error or a missing node: what the grammar could not
  // place may be missing from facts.
  tsutil::Damage syntaxErrors;
};

// The metrics and relations one function or method body gives.
struct bodyWalk {
  facts::RelationList relations;
  int cyclomatic = 0;
  int loopCount = 0;
  int maxLoop = 0;
  int maxScaling = 0;
  std::unordered_set<std::string> callsInLoop;
  std::unordered_set<std::string> callsInScalingLoop;
  bool recursiveSelf = false;
  bool ioDirect = false;
  std::unordered_set<std::string> seenRel;

  void addRelation(std::string_view kind, std::string_view target);
  void observeDepth(int depth, int scaling);
  // Writes the metric props, replacing values of the same keys.
  void applyTo(facts::Fact& f) const;
};

// The names a body's calls may be made on whose type is known: the
// parameters, locals and fields declared with a type or bound to a
// construction, to that type; "" for a core library value (a core type, a
// literal) or a name met with two types, whose calls keep the receiver's
// name (receivers.cpp).
using TypedNames = std::unordered_map<std::string, std::string>;
void collectTypedNames(std::string_view text, TypedNames& into);

// A Dart file's tree with the shapes the grammar misreads read back: the
// file is parsed again without the tokens that mislead it (an annotation
// before a record type, the type arguments of a call in an expression), the
// names of annotations so left out landing in carried by the start byte of
// what follows them (readback.cpp), and a syntax error kept inside the
// declaration that holds it (tsutil::ParseContained). Not ok() when no tree
// can be had.
class readBackTree {
 public:
  bool ok() const { return tree_.ok(); }
  TSNode root() const { return tree_.root(); }
  const tsutil::ParsedSource& parsed() const { return tree_; }

 private:
  friend readBackTree parseReadBack(std::string_view src, std::unordered_map<uint32_t, Names>& carried);
  tsutil::ParsedSource tree_;
};
readBackTree parseReadBack(std::string_view src, std::unordered_map<uint32_t, Names>& carried);

// The state of one file's walk.
struct walker {
  std::string_view src;
  std::string path;
  std::string dir;
  const pubPackage* pkg = nullptr;
  const packageIndex* index = nullptr;
  Names importURIs;
  FactVec facts;
  std::string partOf;
  Names parts;
  ConstMap stringConsts;
  // The names of the file's top-level functions: one passed as a value
  // (handler: _onEnter) is used where it is passed.
  std::unordered_set<std::string> topLevelFunctions;
  // Annotations the parse left out (readback.cpp), by the start byte of
  // the declaration they stand before.
  std::unordered_map<uint32_t, Names> carriedAnnotations;

  // Some import URI (inherited ones included) starts with the prefix.
  bool imports(std::string_view prefix) const;
  bool importsAny(std::span<const std::string_view> prefixes) const;
  // Q(x): the name prefixed with the file's directory.
  std::string qualified(std::string_view name) const;

  // Directives (walk.cpp).
  void walkDirectives(TSNode root);
  void importDirective(TSNode node, bool reexport);
  // (target, source); both empty when the URI yields no dependency.
  std::pair<std::string, std::string> classifyImport(std::string_view uri) const;
  std::string resolveRelativeURI(std::string_view uri) const;
  std::string uriOf(TSNode directive) const;
  void extractFrameworkSurface(TSNode root);
  void attributeCallers(TSNode root);

  // Declarations (declarations.cpp).
  void walkDeclarations(TSNode root);

  // Bodies (body.cpp).
  // typed: the names of the body's scope whose type is known.
  bodyWalk walkBody(TSNode body, std::string_view symbolName, const TypedNames& typed = {}) const;
  bool isIOCall(std::string_view name, std::string_view receiver) const;

  // The framework surface (navigation.cpp, http_clients.cpp, storage.cpp).
  void extractNavigationRoutes(TSNode root);
  void extractHTTPClients(TSNode root);
  void extractStorage(TSNode root);
};

// The facts and links of one file; the empty record for empty source or no
// tree. The inherited URIs come first in the file's importURIs.
fileResult extractFile(std::string_view src, std::string_view path, const packageIndex& index,
                       const Names& inherited);

// The callee of the call selector at index i of a sibling list: the member
// name (or the called name itself), the head of the chain, and whether that
// head looks like a type.
struct callee {
  std::string_view name;
  std::string_view receiver;
  bool typeLike = false;
};
// Where the run of selectors just before each sibling of one list begins,
// kept by a walk that steps over every sibling in order: a chain of n calls
// is read in n steps, where looking back for its head at each call cost n
// squared (20,000 chained calls took seconds).
class selectorRun {
 public:
  // The index of the first selector of the run that ends at sibling i - 1
  // (i when sibling i - 1 is no selector). Called for i = 0, 1, 2, … in turn.
  size_t Step(std::span<const TSNode> siblings, size_t i);

 private:
  size_t start_ = 0;
};
// run: selectorRun::Step at i.
callee calleeOf(std::span<const TSNode> siblings, size_t i, size_t run, std::string_view src);
// The target of the call at index i when its receiver is of a type the
// short name must not be guessed for: "current().getOrThrow" on an earlier
// call's result, "List.contains" on a literal, "items.contains" on a core
// value or on any value of unknown type (a core member's name), "Timer.cancel"
// on a name declared a Timer; empty for any other call.
std::string unguessableCallTarget(std::span<const TSNode> siblings, size_t i, size_t run, std::string_view src,
                                  const callee& ce, const TypedNames& typed);

// The slash directory of a path, "." for a file at the root.
std::string dirOf(std::string_view path);

// Texts nearly every fact repeats, made once per thread so that facts share
// them instead of holding copies of their own.
struct dartTexts {
  base::Str symbol{"symbol"}, dependency{"dependency"}, module{"module"}, route{"route"}, storage{"storage"},
      testRef{"test_ref"}, fileRef{"file_ref"};
  base::Str declares{"declares"}, calls{"calls"}, implements{"implements"}, injects{"injects"},
      imports{"imports"}, handledBy{"handled_by"};
  base::Str dart{"dart"};
};
const dartTexts& dartT();

// A fact of the kind, name, file and line with `language` "dart".
facts::Fact dartFact(const base::Str& kind, std::string name, std::string_view file, int line);

}  // namespace tarvo::dartextractor
