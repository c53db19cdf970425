// The records every C# file of the .NET extractor shares, and every function
// one file of the package calls in another: the declaration walk (decls.cpp),
// the body walk (body.cpp), loop-element reach (reach.cpp), the syntax
// helpers, name tables and loop classes (syntax.cpp, loopclass.cpp) and the
// receiver typing of member bodies (receivers.cpp). The repository-wide
// steps are declared in crossfile.h, the project files in msbuild.h, the
// service recognisers in hooks.h.
//
// Nodes are read through the one C# kind table (csKinds) and their texts are
// byte ranges of the file's source. No walk recurses on the tree: the walker
// drives one explicit stack of work items (see astWalker::drain), and the
// helpers that follow a chain of an expression loop along it.
#pragma once

#include <tree_sitter/api.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/extractors/dotnetextractor/scaffold.h"
#include "internal/extractors/tsutil/kinds.h"
#include "internal/extractors/tsutil/syntax_errors.h"
#include "internal/facts/fact.h"

namespace tarvo::dotnetextractor {

using FactVec = std::vector<facts::Fact>;
using StringSet = std::set<std::string, std::less<>>;
using StringList = std::vector<std::string>;
// Ordered, so every walk over one of them is stable.
using StringMap = std::map<std::string, std::string, std::less<>>;

// ---------------------------------------------------------------------------
// Grammar access.

// The C# grammar (never null).
const TSLanguage* csLanguage();
// The C# grammar's kind table, built once and shared by every thread.
const tsutil::KindTable& csKinds();
// The node's kind name; empty for an absent node.
inline std::string_view csKind(TSNode node) { return csKinds().Of(node); }
// The node's source text; empty for an absent node.
std::string_view csText(TSNode node, std::string_view src);
// The child under the field, or an absent node. Field ids are looked up once
// from the grammar's field table.
TSNode csField(TSNode node, std::string_view field);
// The grammar's id of a field name; 0 when the grammar has no such field.
TSFieldId csFieldId(std::string_view field);
// Every direct child (named and anonymous) in order, and the named ones:
// one cursor pass each (indexed child access walks from the first child
// every time, which is quadratic on long lists).
std::vector<TSNode> csChildren(TSNode node);
std::vector<TSNode> csNamedChildren(TSNode node);
// Whether the text holds any of the words. A scan that only reacts to a
// call of one of a few method names reads a method's name from the source, so
// a file that never mentions one needs no walk at all.
template <typename Words>
bool csMentionsAny(std::string_view src, const Words& words) {
  for (const auto& w : words) {
    if (src.find(std::string_view(w)) != std::string_view::npos) return true;
  }
  return false;
}
// Lower-case words (a keyword table), asked about a word in any letter case
// without copying it: the line scanners ask for every name a body mentions.
// The words must outlive the set (the tables are built once, for good).
class csLowerWordSet {
 public:
  explicit csLowerWordSet(const StringSet& words) {
    for (const std::string& w : words) {
      words_.insert(w);
      longest_ = std::max(longest_, w.size());
    }
  }
  bool Has(std::string_view word) const {
    if (word.size() > longest_ || word.size() > kBuffer) return false;
    char buf[kBuffer];
    for (size_t i = 0; i < word.size(); ++i) {
      const char c = word[i];
      buf[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return words_.count(std::string_view(buf, word.size())) > 0;
  }

 private:
  static constexpr size_t kBuffer = 64;
  std::unordered_set<std::string_view> words_;
  size_t longest_ = 0;
};

// 1-based line of the node's start.
inline int csLine(TSNode node) { return static_cast<int>(ts_node_start_point(node).row) + 1; }
// The directory part of a slash path; "." at the root.
std::string csDirOf(std::string_view rel);

// ---------------------------------------------------------------------------
// Name tables (syntax.cpp), built once, exact and case-sensitive.

const StringSet& csBuiltinTypes();        // 20
const StringSet& csIteratorMethods();     // 33
const StringSet& csIOMethodNames();       // 43
const StringSet& csIOStaticTypes();       // 4
const StringSet& csIOConstructedTypes();  // 9
const StringSet& csTrivialCalls();        // 29
const StringSet& csDIRegistrationMethods();  // 21 (body.cpp)
const StringSet& csElementFilterMethods();   // 5 (reach.cpp)

// ---------------------------------------------------------------------------
// Syntax helpers (syntax.cpp). Each accepts an absent node where its rule
// says what one gives.

TSNode findChildByKind(TSNode node, std::string_view kind);
bool sameNode(TSNode a, TSNode b);
bool contains(TSNode a, TSNode b);
TSNode firstNamedChild(TSNode node);
std::string operatorText(TSNode node, std::string_view src);
int argCount(TSNode invocation);
int paramCount(TSNode declaration);

// A parameter as written: its name and its type as one simple name ("var"
// and dynamic give none; String is string).
struct writtenParam {
  std::string name;
  std::string type;
};
std::vector<writtenParam> writtenParams(TSNode parameterList, std::string_view src);
// "name/arity" of each method name a type body declares twice or more with
// one number of parameters (overloads.cpp).
StringSet sameArityOverloads(TSNode body, std::string_view src);
StringSet modifierSet(TSNode declaration, std::string_view src);
bool isTypeNameShaped(TSNode node, std::string_view text);
std::string simpleTypeName(std::string_view name);
std::string typeFullName(TSNode typeNode, std::string_view src);
bool isIdentifierPath(std::string_view name);
// (simple type name of the first parameter's type, found)
std::pair<std::string, bool> extensionReceiver(TSNode method, std::string_view src);
StringSet collectMemberNames(TSNode body, std::string_view src);
bool isDataHolderBody(TSNode body);
int countConstructors(TSNode body);

// ---------------------------------------------------------------------------
// Loop classes (loopclass.cpp).

enum class csLoopClass { scaling, constant, unbounded };

bool isConstantShapedName(std::string_view text);
bool isConstantOperand(TSNode node, std::string_view src);
bool constantCondition(TSNode condition, std::string_view src);
bool forStartsAtConstant(TSNode forStatement, std::string_view src);
bool constantIterable(TSNode expression, std::string_view src);
csLoopClass syntacticLoopClass(TSNode loop, std::string_view src);
// The lambda or anonymous method argument of an iterator call; absent when
// the call is none or passes no function literal.
TSNode iteratorLambda(TSNode invocation, std::string_view src);
bool iteratorReceiverBounded(TSNode invocation, std::string_view src);

// ---------------------------------------------------------------------------
// Body metrics and loop scopes (body.cpp fills them).

// One call remembered for the cross-file resolution of typed calls.
struct typedCall {
  std::string written;  // receiver text "." method; "base." method for a base call
  std::string typ;      // the receiver's type target; empty for a base call
  std::string method;
  bool base = false;
};

struct bodyMetrics {
  std::vector<typedCall> typedCalls;
  int loopDepth = 0;
  int loopCount = 0;
  int decisions = 0;
  StringList callsInLoop;
  std::unordered_set<std::string> inLoopSeen;
  int scalingLoopDepth = 0;
  StringList callsInScalingLoop;
  std::unordered_set<std::string> inScalingSeen;
  std::map<std::string, int, std::less<>> scalingCallDepth;
  bool recursive = false;
  bool ioDirect = false;
};

// One open loop statement of the current body.
struct csLoopScope {
  StringSet vars;  // names bound to the loop's element
  bool amortizes = false;
  // Puts a name into vars; "" and "_" are never added.
  void add(std::string_view name);
};

// Loop-element reach (reach.cpp).
bool csReachedThroughElement(TSNode expr, std::string_view src, const std::vector<csLoopScope>& scopes);
void csBindIdentifiers(TSNode pattern, std::string_view src, csLoopScope& scope);

// The transient prop that carries a member's typed calls from the walk to
// the cross-file pass, and its reader (crossfile code removes the prop).
inline constexpr std::string_view kTypedCallsProp = "typed_calls";
base::Value typedCallsValue(const std::vector<typedCall>& calls);
std::vector<typedCall> typedCallsOf(const base::Value& value);

// The transient props that carry generic arity from the walk to the
// cross-file pass (generics.cpp; resolveCSharpTargets removes them): on a
// generic type its number of type parameters, on a symbol the types it names
// with type arguments, each as "List`1".
inline constexpr std::string_view kTypeArityProp = "type_arity";
inline constexpr std::string_view kGenericRefsProp = "generic_refs";
// The number of type arguments of a type node that names a generic type: 1
// for List<Order>, 2 for Dictionary<string, List<int>>, 0 for Order or
// Outer<T>.Inner (syntax.cpp).
int typeArgumentCount(TSNode typeNode);
// The number of type parameters a type declaration takes.
int typeParameterCount(TSNode typeDecl);
// Adds target`arity to the owner's generic refs; nothing for arity 0.
void noteGenericRef(facts::Fact& owner, std::string_view target, int arity);
// The number of type arguments the refs hold for target, 0 when none.
int genericRefArity(const base::StringList* refs, std::string_view target);

// ---------------------------------------------------------------------------
// The walker of one file. Never shared between tasks.

// What the walker's stack holds: a node to visit in one of the walk's modes,
// or an action to run when it comes off the stack (the code a recursive walk
// would run after its children: pops of the per-type stacks, restores of
// saved state, the end of a loop). Work is pushed in reverse so that it runs
// in source order, exactly as a recursive descent would.
enum class csVisit : uint8_t {
  topLevel,       // walkTopLevel of the node
  members,        // walkMembers of the node (one member of a type body)
  calls,          // walkForCalls of the node
  childrenExcept, // walkChildrenExcept (node, other)
  run,            // run the action
};

struct csWork {
  csVisit visit = csVisit::run;
  TSNode node{};
  TSNode other{};
  std::function<void()> action;
};

struct astWalker {
  std::string_view src;
  std::string file;
  std::string dir;
  StringList namespaces;
  FactVec facts;
  StringMap aliases;
  StringList usingNamespaces;  // plain using directives (no alias, not static), in order
  StringList typeStack;
  std::vector<StringSet> memberNames;
  // Per open type, "name/arity" of each method name declared twice with one
  // number of parameters.
  std::vector<StringSet> overloadStack;
  std::vector<bool> interfaceStack;
  std::vector<int> ctorCounts;
  std::vector<bool> partialStack;
  std::vector<int> symbolStack;
  aspnetScaffold scaffold;
  int fileRefIndex = -1;
  std::optional<bodyMetrics> memberMetrics;
  int loopNesting = 0;
  int scalingNesting = 0;
  int nonConstantNesting = 0;
  std::vector<csLoopScope> loopScopes;
  std::vector<StringMap> memberTypes;
  std::optional<StringMap> localTypes;
  std::string currentSymbol;
  std::string currentMember;
  int currentParams = 0;
  // The current member's parameters with the simple type names they are
  // written with, in order.
  std::vector<writtenParam> currentParamTypes;

  // Per owner fact index, the relations it already holds, so addEdge stays
  // constant time however many calls one member makes.
  std::map<int, std::unordered_set<std::string>> edgeSeen;

  // The work stack and its driver (walk.cpp). Every walk operation below
  // pushes its work; drain runs until the stack is empty. Operations called
  // while draining just push more.
  std::vector<csWork> work;
  void push(csVisit visit, TSNode node, TSNode other = TSNode{});
  void pushRun(std::function<void()> action);
  // Pushes the node's children (all, or the named ones) so they run in order.
  void pushChildren(csVisit visit, TSNode node);
  void drain();

  std::string_view text(TSNode node) const { return csText(node, src); }

  // --- the declaration walk (decls.cpp)
  void walkTopLevelChildren(TSNode node);
  void walkTopLevel(TSNode node);    // visits one node (called by drain)
  void handleUsing(TSNode node);
  // The dotted namespace the walk is in; empty at the top level.
  std::string namespacePath() const;
  void handleTypeDecl(TSNode node, std::string_view symbolKind);
  void handleEnum(TSNode node);
  void handleDelegate(TSNode node);
  void walkMembers(TSNode body);     // pushes every child of a type body
  void walkMember(TSNode node);      // visits one member (called by drain)
  void handleMethod(TSNode node);
  void handleProperty(TSNode node);
  void handleField(TSNode node);
  void recordPositionalProperties(TSNode parameterList);
  void injectParams(TSNode parameterList, int factIndex);
  // The single entry for every relation of the walk: to the top of
  // symbolStack, or to the file's file_ref fact when no symbol is open.
  // arity: the number of type arguments the target was written with.
  void addEdge(std::string_view kind, std::string_view target, int arity = 0);

  // --- syntax helpers that read the walker (syntax.cpp)
  // arity, when given, is set to the number of type arguments written.
  std::string targetForType(TSNode typeNode, int* arity = nullptr) const;
  // arities, when given, gets each base's number of type arguments.
  StringList baseTypes(TSNode typeDecl, std::vector<int>* arities = nullptr) const;
  std::string memberName(TSNode member) const;

  // --- the body walk (body.cpp)
  void walkBodyWithMetrics(TSNode member, int factIndex, std::string_view name, int paramCount);
  // Whether an argument of the call has a type that its parameter of the
  // current member cannot take: the call reaches another overload.
  bool argumentsMissOwnParams(TSNode invocation) const;
  // Whether every argument is shown to be of the type its parameter of the
  // current member is written with (overloads.cpp).
  bool argumentsFitOwnParams(TSNode invocation) const;
  // Whether the current type declares another overload of the current
  // member with as many parameters.
  bool ownNameHasSameArityOverload() const;
  // An argument's simple type where the syntax shows it; "" when unknown.
  std::string argumentType(TSNode arg) const;
  void walkForCalls(TSNode node);   // pushes the node
  void visitCalls(TSNode node);     // visits one node (called by drain)
  void walkChildren(TSNode node);
  void walkChildrenExcept(TSNode node, TSNode excluded);
  void visitChildrenExcept(TSNode node, TSNode excluded);  // called by drain
  void enterLoop(csLoopClass cls);
  void handleInvocation(TSNode invocation);
  std::pair<std::string, bool> resolveOwnMember(std::string_view name) const;
  void addQualifiedRef(std::string_view qualifier, std::string_view member);
  void recordCallMetrics(std::string_view key, std::string_view method, int argCount);
  void recordInLoop(std::string_view receiverText, std::string_view method);
  void noteInLoop(std::string_view key);
  void noteDIRegistration(TSNode invocation);

  // --- receiver types (receivers.cpp)
  StringMap collectMemberTypes(TSNode typeDecl, TSNode body) const;
  std::string receiverTypeOf(TSNode typeNode) const;
  void bindParameterList(StringMap& types, TSNode parameterList) const;
  void bindVariableDeclaration(StringMap& types, TSNode declaration) const;
  TSNode findCreation(TSNode declarator) const;
  void noteDeclaration(TSNode node, std::string_view kind);
  std::string receiverType(TSNode receiver) const;

  // --- the service recognisers' notes (hooks.cpp until they are built)
  void noteController(TSNode cls, std::string_view factName, std::string_view simpleName);
  void noteAction(TSNode method, std::string_view controllerFact, std::string_view methodFact,
                  std::string_view methodName);
  // The class node: its text, less its comments, is what the patterns read.
  void noteStorage(TSNode cls, std::string_view name, const StringList& bases, int line);
  void noteRefit(TSNode method, int line);
};

// "struct" when a child of the record declaration is the word struct.
std::string recordSymbolKind(TSNode record, std::string_view src);

// The facts and the scaffold of one C# file (decls.cpp). Never fails: a file
// the parser gives no tree yields nothing. The file is noted in
// syntaxErrors when its tree holds an error.
std::pair<FactVec, aspnetScaffold> extractFileASTFull(std::string_view content, std::string_view path,
                                                      tsutil::SyntaxErrorFiles* syntaxErrors = nullptr);

}  // namespace tarvo::dotnetextractor
