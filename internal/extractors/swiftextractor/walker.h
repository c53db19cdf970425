// The one definition of a Swift file's walk state (`astWalker`, the body
// metrics record) and of the functions the per-file files call in each
// other: the declaration walk (decls), the call walk (calls), the body
// metrics (metrics) and dependency injection (injection).
#pragma once

#include <tree_sitter/api.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/extractors/swiftextractor/grammar.h"

namespace tarvo::tsutil {
class SyntaxErrorFiles;
}

namespace tarvo::swiftextractor {

// The metrics of one walked body.
struct swiftBodyMetrics {
  int loopDepth = 0;
  int loopCount = 0;
  int decisions = 0;
  StringList callsInLoop;
  HashSet inLoopSeen;
  bool recursive = false;
  bool ioDirect = false;
};

// The names a body's calls may be made on whose type is known: the
// properties, parameters and locals declared with a type or bound to a
// construction, to that type; "" for a name met with two types (calls.cpp).
using TypedNames = std::unordered_map<std::string, std::string>;
void collectTypedNames(std::string_view text, TypedNames& into);
// The typed names of a type body's property declarations.
TypedNames propertyTypes(TSNode body, std::string_view src);

// The compilation directives of a file, blanked before parsing: the grammar
// closes a type body early at a directive inside it. Blanked lines keep
// their length and line feeds, so rows and offsets stay those of the file.
struct blankedSource {
  std::string text;
  // One flag per line (0-based): the line lies inside an open "#if".
  std::vector<bool> conditionalLines;
};
blankedSource blankDirectives(std::string_view src);

class astWalker {
 public:
  astWalker(std::string_view src, std::string_view path, std::string_view dir, bool iosProject,
            const std::vector<bool>* conditionalLines);

  void walkSourceFile(TSNode root);
  FactVec& facts() { return facts_; }

  // The call walk (calls.cpp).
  void walkForCalls(TSNode node);
  void walkFileScopeCalls(TSNode root);

 private:
  // Declarations (decls.cpp).
  struct pendingType;
  void walkDeclarations(TSNode root);
  void handleImport(TSNode decl);
  // The type's own fact; its body is pushed on work to be walked next.
  void handleClassDeclaration(TSNode decl, std::vector<pendingType>& work);
  void handleExtension(TSNode decl, std::vector<pendingType>& work);
  // The type an extension names, nested types kept (Repository.API) and a
  // leading module the file imports dropped (Foundation.URL is URL).
  std::string extendedTypeName(TSNode decl) const;
  void handleProtocol(TSNode decl);
  void handleFunction(TSNode decl);
  void handleProperty(TSNode decl);
  void handleTypeAlias(TSNode decl);
  facts::Fact newSymbol(TSNode decl, std::string name, std::string_view symbolKind, bool exported);
  size_t appendFact(facts::Fact f);
  std::string qualified(std::string_view own) const;
  std::string joinedTypes() const;

  // Injection (injection.cpp).
  void handlePropertyInjection(TSNode decl, std::string_view component);
  void handlePropertyTypeNames(TSNode decl);
  void handleInit(TSNode decl);
  bool usableTypeName(std::string_view name) const;

  // Calls (calls.cpp).
  struct calleeDesc {
    std::string name;
    bool member = false;
    std::string receiver;      // the source text of the chain's root
    std::string receiverType;  // the type the root names, if it names one
    bool onSelf = false;
    bool onRoot = false;       // called on the root itself (`Type.m()`, `x.m()`)
    std::string targetType;    // the known type of what it is called on
    // The type the whole chain starts from, when it starts from no value of
    // unknown type: a type named at its start (`Text("a").font(…)`), a
    // literal's type, the declared type of the name it starts at, or "?"
    // for a name declared with more than one type.
    std::string chainType;
  };
  std::string typeOfTarget(TSNode target) const;
  std::string chainRootType(TSNode callee) const;
  // The type the walked body gives a name: its own notes over its type's
  // property types, as if both were noted in one set (a name noted with two
  // types has none, empty); nullopt for a name neither notes.
  std::optional<std::string_view> walkedType(const std::string& name) const;
  calleeDesc calleeInfo(TSNode callee) const;
  TSNode navigationRoot(TSNode node) const;
  std::string resolveCall(std::string_view name) const;
  void addTentativeMethodCall(std::string_view name);
  // A call of name on a value of the type: resolved across files to the
  // type's method or one it inherits from the repository, never to another
  // type's method of that name.
  void addTypedMethodCall(std::string_view type, std::string_view name);
  // A call of name on a value that a chain from the type reached: the
  // cross-file pass may take a repository method of that name for it only
  // when the chain starts at a type of the repository.
  void addChainedMethodCall(std::string_view type, std::string_view name);
  std::string_view customOperatorToken(TSNode node) const;
  TSNode trailingClosure(TSNode call) const;
  bool isSubscriptCall(TSNode call) const;
  void recordCall(TSNode call, const calleeDesc& c);

  // Metrics (metrics.cpp).
  void startMetrics(std::string funcName, std::string simpleName, StringList labels);
  void finishMetrics(facts::Fact& fact);
  void recordCallMetrics(std::string_view target, TSNode call);
  bool callArgsMatchSelf(TSNode call) const;
  bool isIOPrimitiveCall(std::string_view name, std::string_view receiver, bool member, TSNode call) const;
  bool swiftBoundedForCollection(TSNode collection) const;
  bool swiftConstantBoundReceiver(TSNode node) const;

 public:
  StringList parameterLabels(TSNode decl) const;
  StringList callArgumentLabels(TSNode call) const;
  bool strideBoundsAreLiteral(TSNode call) const;

 private:
  // Adds the relation to the current owner, once.
  void addToOwner(const base::Str& kind, std::string_view target);

  std::string_view src_;
  base::Str path_;
  std::string dir_;
  base::Str dirStr_;
  bool iosProject_;
  const std::vector<bool>* conditionalLines_;
  FactVec facts_;
  std::vector<long> ownerStack_;
  StringList typeStack_;
  std::vector<HashSet> methodSets_;
  std::vector<TypedNames> typeTyped_;  // the property types of each open type
  TypedNames walkTyped_;               // the names the walked body itself notes
  // The property types of the type around the walked body (in typeTyped_,
  // which no walk of a body pushes or pops); null outside every type.
  const TypedNames* walkTypeTyped_ = nullptr;
  // The node each chain's link starts from (chainRootType), so that every
  // call of a chain of thousands does not walk it to its start again.
  mutable std::unordered_map<const void*, TSNode> chainRoots_;
  HashSet importedModules_;
  std::optional<swiftBodyMetrics> metrics_;
  int loopNesting_ = 0;
  std::string funcName_;
  std::string funcSimpleName_;
  StringList funcLabels_;
  long fileRefIndex_ = -1;
};

// The facts of one file: the walker's facts, or nothing when no tree comes
// back. fn is called with the tree and the facts while the tree lives.
void withTree(std::string_view src, std::string_view path, bool iosProject, std::string_view modulePrefix,
              const std::function<void(const tsutil::ParsedSource& tree, FactVec& facts)>& fn);

// The walker's facts followed by the client facts, the client routes
// attributed to their calling symbols. The file is noted in syntaxErrors
// when its tree holds an error.
FactVec extractFileWithClients(std::string_view src, std::string_view path, bool iosProject,
                               std::string_view modulePrefix, FactVec clientFacts,
                               tsutil::SyntaxErrorFiles* syntaxErrors = nullptr);

}  // namespace tarvo::swiftextractor
