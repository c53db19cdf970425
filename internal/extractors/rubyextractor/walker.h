// The state of one Ruby file's walk and every function that one file of the
// package calls in another: the declarations walker (declarations.cpp), the
// call walk (calls.cpp), the body metrics (metrics.cpp), the class-body
// macros and argument readers (macros.cpp), the route DSL option readers
// (route_options.cpp) and the Rails helpers (rails.cpp).
//
// Nodes are read through the one Ruby kind table (rubyKinds) and their
// texts are byte ranges of the walker's source. No walk here recurses on the
// tree: each keeps an explicit stack or a cursor.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/tsutil/kinds.h"
#include "internal/extractors/tsutil/syntax_errors.h"
#include "internal/facts/fact.h"

namespace tarvo::rubyextractor {

using FactVec = std::vector<facts::Fact>;
using StringSet = std::set<std::string, std::less<>>;
using StringList = std::vector<std::string>;
// Unresolved cause name to count, ordered so any walk over it is stable.
using CauseCounts = std::map<std::string, int64_t, std::less<>>;

// The Ruby grammar's kind table, built once and shared by every task.
const tsutil::KindTable& rubyKinds();
// The Ruby grammar (never null).
const TSLanguage* rubyLanguage();
// The node's child under the field (the field's id resolved once), or an
// absent node.
TSNode rubyField(TSNode node, std::string_view field);
// The node's source text; empty for an absent node.
std::string_view nodeText(TSNode node, std::string_view src);
// The node's kind name; empty for an absent node.
inline std::string_view kindOf(TSNode node) { return rubyKinds().Of(node); }
// Sets the 1-based position of the node on the fact.
void setPosition(facts::Fact& fact, TSNode node);

// One enclosing loop of a method body.
struct rubyLoop {
  StringList vars;     // the loop's variable names
  bool batch = false;  // the loop processes its collection in slices
};

// The metrics of one method body, gathered by the call walk.
struct rubyBodyMetrics {
  int64_t loopDepth = 0;
  int64_t loopCount = 0;
  int64_t decisions = 0;
  StringList callsInLoop;
  StringSet inLoopSeen;
  int64_t scalingLoopDepth = 0;
  StringList callsInScalingLoop;
  std::map<std::string, int64_t, std::less<>> scalingCallDepth;
  bool recursive = false;
  StringList fieldsRead;
  StringList fieldsWritten;
  StringSet fieldSeen;
  StringList blockBindings;
  StringSet blockSeen;
  std::map<std::string, StringList, std::less<>> localChains;
  bool batchLoader = false;
  StringList params;
  StringList localTypes;
  StringSet localSeen;
  StringList unpersistedLocals;
  StringSet unpersistedSeen;
  StringList preloads;
  StringSet preloadSeen;

  void recordFieldAccess(std::string_view name, bool write);
  void recordLocalChain(std::string_view name, StringList chain);
  void recordBlockBinding(std::string_view binding);
  void recordLocalType(std::string_view entry);
  void recordUnpersistedLocal(std::string_view name);
  void recordPreload(std::string_view name);
};

// Writes the metric props of a finished method body onto its symbol fact.
void writeMetricProps(facts::Fact& fact, const rubyBodyMetrics& metrics);

// One open declaration of the walk.
struct rubyScope {
  std::string name;               // as written; empty for a singleton class
  std::string kind;               // "module", "class" or "eigenclass"
  std::string visibility = "public";
  bool moduleFunc = false;
  bool isModel = false;
  bool isSerializer = false;
  bool hasInstanceMethod = false;
  int symFactIdx = -1;            // -1 for a singleton class
  int storageFactIdx = -1;        // the model storage fact of this scope; -1 when none
};

// The state of one file's walk; one per extractFileAST call, never shared.
struct rubyWalker {
  std::string_view src;
  std::string file;
  std::string dir;
  bool rails = false;
  bool publicAPI = false;
  FactVec facts;
  std::vector<rubyScope> scopes;
  int fileFactIdx = -1;
  StringSet dynamicPrefixes;
  StringSet scopePrefixes;
  // The same for the literal ends of names ("#{name}_from_params").
  StringSet dynamicSuffixes;
  StringSet scopeSuffixes;
  bool sawDispatch = false;
  std::optional<rubyBodyMetrics> methodMetrics;
  int64_t loopNesting = 0;
  std::vector<rubyLoop> loops;
  std::vector<bool> scalingFlags;
  int64_t scalingNesting = 0;
  std::string methodSymbol;
  std::string methodName;
  // Set while declaring the method of `private def x` (false) or
  // `public def x` (true): it decides exported in place of the scope.
  std::optional<bool> visibilityOverride;

  // --- declarations.cpp ---
  void walkBody(TSNode node);
  void walkStatement(TSNode node);
  // A module, class or singleton class statement: make its facts and push
  // its scope; false (nothing pushed, body not to be walked) for a module
  // or class without a constant name. The walk closes the scope after the
  // body (its call walk, then the pop).
  bool enterModule(TSNode node);
  bool enterClass(TSNode node);
  // `Executor = Struct.new(:url) do … end`, `Worker = Class.new(Base) do …
  // end`: the block is the body of a class named by the constant. The body
  // when the scope was entered, else an absent node.
  TSNode enterBlockClass(TSNode assignment);
  bool openClassScope(TSNode node, std::string c, const std::string& raw);
  bool enterSingletonClass(TSNode node);
  void handleMethod(TSNode node, bool singleton);
  void handleAssignment(TSNode node);
  // The qualified scope name: the names of the open scopes, singleton
  // classes and unnamed ones left out, joined by "::".
  std::string scopeQual() const;
  // The innermost scope, or null at the top level.
  rubyScope* innermost();
  const rubyScope* innermost() const;
  // Whether a class, method, attribute or constant declared now is exported.
  bool exportedHere() const;
  // The index of the file fact, made on first need.
  int ensureFileFact();
  // A symbol fact of the file at the node with its language, kind and
  // declares relation.
  facts::Fact newSymbolFact(std::string_view name, TSNode node, std::string_view symbolKind) const;
  void setModelTable(std::string_view table);
  void setModuleTableNamePrefix(TSNode method);

  // --- macros.cpp ---
  // A call statement of a class or module body, a block of such a call or
  // the file's top level.
  void handleBodyCall(TSNode call);
  // Appends a calls relation to the owner (the innermost scope's fact)
  // unless the target is empty or already called from it.
  void addOwnerCall(std::string_view target);

  // --- calls.cpp ---
  void walkScopeForCalls(TSNode node, int factIdx, StringSet& seen, const StringSet* locals);
  // A scope's dispatch state: cleared as a scope's walk starts, and its
  // name pieces kept at its end when it dispatched.
  void clearScopeDispatch();
  void keepScopeDispatch();
  void walkForCalls(TSNode node, int factIdx, StringSet& seen, const StringSet* locals);
  // The target of a call with a receiver, or empty.
  std::string callTarget(TSNode call) const;
  void addInstantiation(int factIdx, std::string_view className, std::string_view oneShotMethod);

  // --- metrics.cpp ---
  void recordCallMetrics(std::string_view call);
  void recordSelfAwareMetrics(std::string_view call, TSNode receiver);
  void recordInLoopCall(std::string_view call);
  bool rootedAtLoopVar(TSNode receiver) const;
};

// --- declarations.cpp ---
// One file's declarations, calls and metrics; empty when the grammar cannot
// be set on a parser. The file is noted in syntaxErrors when its tree holds
// an error.
FactVec extractFileAST(std::string_view src, std::string_view file, bool rails, bool publicAPI,
                       tsutil::SyntaxErrorFiles* syntaxErrors = nullptr);
std::string constName(TSNode node, std::string_view src);
std::string superclassName(TSNode superclass, std::string_view src);
bool bodyHasConcern(TSNode body, std::string_view src);
bool declaresAbstractClass(TSNode cls, std::string_view src);
std::string plainStringBody(TSNode body, std::string_view src);
StringList parameterNames(TSNode params, std::string_view src);
StringSet collectLocals(TSNode method, std::string_view src);

// --- calls.cpp ---
bool isClassHoldingReceiver(TSNode node, std::string_view src);
std::string dispatchSymbolArg(TSNode args, std::string_view src);
std::string stringLiteralContent(TSNode str, std::string_view src);
struct dynamicAffixes {
  std::string prefix, suffix;  // empty when the name has none
};
dynamicAffixes dynamicSymbolAffixes(TSNode node, std::string_view src);
std::string oneShotCallOn(TSNode newCall, std::string_view src);
std::string methodNamedByString(std::string_view text);

// ruby-calls: the call walk's word tables, for the other walks that read
// call targets the same way.
bool isRubyKeyword(std::string_view name);    // keywords and Kernel words that are no calls
bool isRubyCoreClass(std::string_view name);  // core and standard-library classes

// --- metrics.cpp ---
StringList receiverChain(TSNode node, std::string_view src);
StringList symbolNamesIn(TSNode node, std::string_view src);
std::string blockParamName(TSNode block, std::string_view src);
StringList blockParamNames(TSNode block, std::string_view src);
bool constantBoundReceiver(TSNode receiver, std::string_view src);

// --- macros.cpp: call-argument readers ---
StringList symbolOptionArgs(TSNode node, std::string_view src, const std::vector<std::string_view>& keys);
StringList preloadsIn(TSNode node, std::string_view src);
std::string firstStringArg(TSNode node, std::string_view src);
std::string firstConstArg(TSNode args, std::string_view src);
StringList symbolArgs(TSNode args, std::string_view src);
// The path a route call's first positional argument gives: a string's text,
// a symbol's name, or the string key of a leading pair. With partial set, a
// string that holds an interpolation gives "" and sets *partial, since its
// text cannot be read whole; without it the text before the interpolation
// is taken.
std::string firstPositionalPath(TSNode args, std::string_view src, bool* partial = nullptr);
bool firstPositionalIsSymbol(TSNode args);

// --- route_options.cpp: route DSL option readers (args may be absent) ---
TSNode findPairValue(TSNode args, std::string_view src, std::string_view key);
std::pair<std::string, bool> pairStringPresent(TSNode args, std::string_view src, std::string_view key);
std::string pairSymbol(TSNode args, std::string_view src, std::string_view key);
// The option as a symbol or a string (`path: :comments`, `module: "x"`).
std::pair<std::string, bool> pairTextPresent(TSNode args, std::string_view src, std::string_view key);
std::pair<StringSet, bool> pairSymbolsPresent(TSNode args, std::string_view src, std::string_view key);
bool pairBool(TSNode args, std::string_view src, std::string_view key);
StringList symbolValues(TSNode node, std::string_view src);
StringList positionalSymbols(TSNode args, std::string_view src);
std::pair<std::string, bool> firstPositionalStringParts(TSNode args, std::string_view src);
struct controllerOptionResult {
  std::string name;
  bool absolute = false;
  bool present = false;
};
controllerOptionResult controllerOption(TSNode args, std::string_view src);
TSNode hashRocketRouteValue(TSNode args);
std::string hashRocketHandler(TSNode args, std::string_view src);
bool routeEndpointGiven(TSNode args, std::string_view src);
StringList concernNames(TSNode args, std::string_view src);
std::string firstPositionalName(TSNode args, std::string_view src);
std::string matchShorthand(std::string_view text);

// --- rails.cpp ---
std::string railsComponent(std::string_view className, std::string_view superclass, const StringList& mixins,
                           std::string_view file);
std::string railsComponentForPath(std::string_view path);
std::string railsModuleRole(std::string_view dir);
// The table name (possibly empty) and whether the superclass makes a
// Sequel model.
std::pair<std::string, bool> sequelModelBase(std::string_view superclass);
// A visited call: the method name, its arguments (possibly absent), the
// option lists of the enclosing with_options blocks (innermost first) and
// the file's bytes.
using callOptionsVisitor =
    std::function<void(std::string_view name, TSNode args, const std::vector<TSNode>& options, std::string_view src)>;
using callVisitor = std::function<void(std::string_view name, TSNode args, std::string_view src)>;
// Reads and parses the file (an absolute path) and visits every call.
void eachCallWithOptions(const std::string& path, const callOptionsVisitor& visit);
void eachCall(const std::string& path, const callVisitor& visit);

}  // namespace tarvo::rubyextractor
