// The records every file of the Kotlin extractor shares, and every function
// one file of the package calls in another: grammar access and the work
// stack (grammar.cpp, walk.cpp), the declaration walk (decls.cpp), the body
// walk (body.cpp), loop classes, element reach and reactive contexts
// (loops.cpp), receiver typing (receivers.cpp), Android and Room
// (android.cpp) and the line scans for Retrofit and servlet routes
// (clients.cpp). The driver, its probes and the cross-file pass are
// declared in pipeline.h.
//
// Nodes are compared through one set of kind bits per grammar kind
// (kotlinK()) and fields through ids read once (kotlinF()). No walk
// recurses on the tree: the walker drives one explicit stack of work items
// (astWalker::drain), and the helpers that follow an expression loop along
// it or keep a stack of their own.
#pragma once

#include <tree_sitter/api.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/base/str.h"
#include "internal/extractors/jvmsrc/jvmsrc.h"
#include "internal/extractors/tsutil/kinds.h"
#include "internal/extractors/tsutil/parse.h"
#include "internal/facts/fact.h"
#include "internal/extractors/tsutil/syntax_errors.h"

namespace tarvo::kotlinextractor {

using FactVec = std::vector<facts::Fact>;
using StringList = std::vector<std::string>;
// Hashed, searched by string_view; only looked up, never walked, so their
// order cannot reach the output.
using HashSet = std::unordered_set<std::string, base::StrHash, base::StrEq>;
using HashMap = std::unordered_map<std::string, std::string, base::StrHash, base::StrEq>;

// ---------------------------------------------------------------------------
// Grammar access (grammar.cpp).

// Every node kind the package compares against; the kinds table test checks
// each against the pinned grammar.
#define TARVO_KOTLIN_KINDS(X)                                                                          \
  X(source_file) X(import) X(qualified_identifier) X(type_alias) X(class_declaration)                 \
  X(object_declaration) X(function_declaration) X(property_declaration) X(modifiers) X(annotation)    \
  X(user_type) X(nullable_type) X(non_nullable_type) X(constructor_invocation) X(function_type)       \
  X(parenthesized_type) X(explicit_delegation) X(delegation_specifiers) X(delegation_specifier)       \
  X(class_body) X(enum_class_body) X(primary_constructor) X(class_parameters) X(class_parameter)      \
  X(variable_declaration) X(multi_variable_declaration) X(identifier) X(function_value_parameters)    \
  X(parameter) X(function_body) X(lambda_literal) X(lambda_parameters) X(when_entry) X(catch_block)   \
  X(if_expression) X(binary_expression) X(for_statement) X(while_statement) X(do_while_statement)     \
  X(call_expression) X(value_arguments) X(value_argument) X(navigation_expression)                   \
  X(callable_reference) X(annotated_lambda) X(secondary_constructor) X(anonymous_function) X(getter)  \
  X(setter) X(anonymous_initializer) X(block) X(parenthesized_expression) X(infix_expression)         \
  X(range_expression) X(number_literal) X(unary_expression) X(index_expression) X(type_parameters)    \
  X(type_constraints) X(annotated_expression) X(line_comment) X(block_comment)

// Every field the package reads.
#define TARVO_KOTLIN_FIELDS(X) X(name) X(type) X(argument) X(left)

struct kotlinKindSets {
#define TARVO_KOTLIN_KIND_MEMBER(k) tsutil::KindSet k;
  TARVO_KOTLIN_KINDS(TARVO_KOTLIN_KIND_MEMBER)
#undef TARVO_KOTLIN_KIND_MEMBER
  tsutil::KindSet typeNode;  // user, function, nullable, non-null and parenthesized types
  tsutil::KindSet loop;      // for, while, do-while
  tsutil::KindSet functionScope;  // the scopes a client call site is attributed to
};

struct kotlinFieldIds {
#define TARVO_KOTLIN_FIELD_MEMBER(f) TSFieldId f = 0;
  TARVO_KOTLIN_FIELDS(TARVO_KOTLIN_FIELD_MEMBER)
#undef TARVO_KOTLIN_FIELD_MEMBER
};

// The Kotlin grammar (never null) and its tables, built once and shared by
// every thread.
const TSLanguage* kotlinLanguage();
const tsutil::KindTable& kotlinKinds();
const kotlinKindSets& kotlinK();
const kotlinFieldIds& kotlinF();
std::vector<std::string_view> kotlinKindNames();
std::vector<std::string_view> kotlinFieldNames();

inline std::string_view kindOf(TSNode node) { return kotlinKinds().Of(node); }
std::string_view kotlinText(TSNode node, std::string_view src);
// A name as declared or used: a quoted name's backticks are quoting, never
// part of it (``fun `reads a value`()`` declares `reads a value`); one
// holding a dot keeps them, as without them it would read as qualified.
std::string_view kotlinName(TSNode node, std::string_view src);
// A dotted name with each quoted part read as kotlinName (``a.`when`.b``).
std::string kotlinQualifiedName(TSNode node, std::string_view src);
TSNode kotlinField(TSNode node, TSFieldId field);
std::vector<TSNode> kotlinChildren(TSNode node);
std::vector<TSNode> kotlinNamedChildren(TSNode node);
// The first child (named or not) of the kind, or an absent node.
TSNode findChildByKind(TSNode node, const tsutil::KindSet& kind);
TSNode firstNamedChild(TSNode node);
TSNode lastNamedChild(TSNode node);
// The first direct child that is an identifier.
TSNode firstIdentifierChild(TSNode node);
// The first identifier at or below the node, depth first.
TSNode findFirstIdentifier(TSNode node);
// A character of a word (letters, digits, `_`), and a blank within a line.
inline bool kotlinWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }
inline bool kotlinBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
// An unnamed child whose kind (its text) is the word.
bool hasToken(TSNode node, std::string_view token);
// outer's byte range holds inner's.
bool byteContains(TSNode outer, TSNode inner);
bool sameRange(TSNode a, TSNode b);
inline int kotlinLine(TSNode node) { return static_cast<int>(ts_node_start_point(node).row) + 1; }
std::string kotlinJoinDots(const StringList& parts);
std::string_view lastDotted(std::string_view name);
// The first character is an upper-case letter (Unicode).
bool isCapitalized(std::string_view text);
// Only A-Z, 0-9 and "_", with at least one letter.

// Texts nearly every fact repeats, made once per thread so that a fact
// shares them instead of holding copies of its own.
struct kotlinTexts {
  base::Str symbol{"symbol"}, dependency{"dependency"}, module{"module"}, route{"route"}, storage{"storage"};
  base::Str declares{"declares"}, calls{"calls"}, implements{"implements"}, injects{"injects"},
      instantiates{"instantiates"}, imports{"imports"};
  base::Str language{"language"}, kotlin{"kotlin"}, symbolKind{"symbol_kind"}, exported{"exported"},
      source{"source"}, internal{"internal"}, external{"external"}, receiver{"receiver"}, method{"method"},
      function{"function"}, classKind{"class"}, moduleRole{"module_role"};
  base::Str cyclomatic{"cyclomatic"}, loopDepth{"loop_depth"}, scalingLoopDepth{"scaling_loop_depth"},
      loopCount{"loop_count"}, callsInLoop{"calls_in_loop"}, callsInScalingLoop{"calls_in_scaling_loop"},
      callsInScalingLoopDepth{"calls_in_scaling_loop_depth"}, recursiveSelf{"recursive_self"};
};
const kotlinTexts& kotlinT();

inline void kotlinSetProp(facts::Fact& f, const base::Str& key, base::Value value) {
  f.props.mut().set(key, std::move(value));
}

// ---------------------------------------------------------------------------
// Name tables (body.cpp, loops.cpp), built once, exact and case-sensitive.

const std::unordered_set<std::string_view>& kotlinCollectionOps();   // 36
const std::unordered_set<std::string_view>& kotlinReactiveOps();     // 8
const std::unordered_set<std::string_view>& kotlinTrivialMethods();  // 34
const std::unordered_set<std::string_view>& kotlinBuiltinFunctions();  // 61
const std::unordered_set<std::string_view>& kotlinCollectionBuilders();  // 25
const std::unordered_set<std::string_view>& kotlinOrderPreservingViews();  // 13
const std::unordered_set<std::string_view>& kotlinElementLookups();   // 4
const std::unordered_set<std::string_view>& kotlinElementOrderings(); // 3
const std::vector<std::string_view>& kotlinReactivePrefixes();        // 8
const std::vector<std::string_view>& kotlinReactiveBodyMarkers();     // 26
// Annotations that make a function IO: the Retrofit verbs and Room's
// queries (13), and "Delete".
const std::unordered_set<std::string_view>& kotlinIOAnnotations();

// ---------------------------------------------------------------------------
// Annotated declarations the grammar misreads (readback.cpp).

// Annotations that belong to the declaration after them, with the line of
// the first.
struct carriedAnnotations {
  StringList names;
  int line = 0;
};
using CarriedByStart = std::unordered_map<uint32_t, carriedAnnotations>;

// A top-level chain of annotated expressions: the annotation names in
// order, and the first code in it that is neither an annotation nor the
// argument list of one (absent when the chain holds annotations only).
struct annotationChain {
  StringList names;
  TSNode code{};
};
annotationChain readAnnotationChain(TSNode node, std::string_view src);

// A file's tree, parsed again without the annotations of every top-level
// chain that swallowed code, so that the declarations in them parse as
// such; the annotations left out are carried by the start byte of the
// declaration they stand before.
struct kotlinParse {
  tsutil::ParsedSource tree;
  CarriedByStart carried;
};
kotlinParse parseKotlinFile(std::string_view src);
// Where the first parse is still damaged, the tree that `parse` gives for
// a copy of the source whose soft keywords used as names inside the damage
// are spelled as identifiers, when it is less damaged (softwords).
kotlinParse parseRespelled(std::string_view src, kotlinParse first,
                           const std::function<kotlinParse(std::string_view text)>& parse);

// ---------------------------------------------------------------------------
// Declaration helpers (decls.cpp).

StringList annotationNames(TSNode modifiers, std::string_view src);
StringList supertypeNamesFromDelegationSpecifiers(TSNode declaration, std::string_view src);
TSNode firstTypeChild(TSNode node);
std::string lastTypeIdentifier(TSNode typeNode, std::string_view src);
HashSet collectMethodNames(TSNode body, std::string_view src);
std::string symbolNameFromResolvedPath(std::string_view path);
// The modifiers text names "private" or "internal" as a whole word.
bool kotlinHidden(std::string_view modifiersText);

// ---------------------------------------------------------------------------
// Android and Room (android.cpp).

bool supertypeMatches(std::string_view supertypes, std::initializer_list<std::string_view> names);
StringList parseSupertypes(std::string_view supertypes);
std::string extractTypeName(std::string_view entry);
void addAndroidProps(facts::Fact& fact, std::string_view simpleName, const StringList& annotations,
                     std::string_view supertypes);
std::optional<facts::Fact> detectRoomStorage(std::string_view simpleName, const StringList& annotations,
                                             const base::Str& file, int line, const base::Str& dir);

// ---------------------------------------------------------------------------
// Loop classes, element reach, reactive contexts (loops.cpp).

enum class kotlinLoopClass : uint8_t { loopScales = 0, loopConstant = 1, loopRepeats = 2 };
inline bool scales(kotlinLoopClass c) { return c == kotlinLoopClass::loopScales; }
inline bool repeats(kotlinLoopClass c) { return c != kotlinLoopClass::loopConstant; }

struct kotlinLoopScope {
  StringList vars;
  bool amortizes = false;
  void add(std::string_view name);
  bool has(std::string_view name) const;
};

kotlinLoopClass kotlinSyntacticLoopClass(TSNode loop, std::string_view src);
TSNode kotlinForCollection(TSNode forStatement);
bool kotlinIsTrueCondition(TSNode node, std::string_view src);
bool kotlinConstantIterable(TSNode node, std::string_view src);
bool kotlinConstantBoundReceiver(TSNode node, std::string_view src);
bool kotlinCollectionLiteralCall(TSNode call, TSNode callee, std::string_view src);
bool kotlinIsIntLiteral(TSNode node);
bool kotlinAllIntLiterals(TSNode node);
bool kotlinReachedThroughElement(TSNode node, std::string_view src, const std::vector<kotlinLoopScope>& scopes);
void kotlinBindDeclared(TSNode node, std::string_view src, kotlinLoopScope& scope);
kotlinLoopScope kotlinForScope(TSNode forStatement, std::string_view src, bool amortizes);
kotlinLoopScope kotlinLambdaScope(TSNode lambda, std::string_view src, bool amortizes);
bool detectReactiveContext(std::string_view returnType, std::string_view body);
std::string kotlinReturnType(TSNode function, std::string_view src);

// ---------------------------------------------------------------------------
// Call helpers (body.cpp).

// (name, qualified) of a callee; empty name when it is neither an
// identifier nor a navigation expression.
std::pair<std::string_view, bool> calleeName(TSNode callee, std::string_view src);
bool navReceiverIsThis(TSNode callee, std::string_view src);
bool navReceiverIsSuper(TSNode callee, std::string_view src);
int kotlinCallArgCount(TSNode call);
bool kotlinCallNamesForeignParam(TSNode call, const HashSet& paramNames, std::string_view src);
int kotlinParamCount(TSNode function);
HashSet kotlinParamNames(TSNode function, std::string_view src);
bool kotlinBooleanOp(TSNode node);

// ---------------------------------------------------------------------------
// Body metrics and the side tables that carry the walk's transient data to
// the cross-file pass without ever touching a prop.

struct typedCall {
  std::string written;  // receiver text "." method
  std::string typ;      // the receiver's type symbol
  std::string method;
};

struct kotlinBodyMetrics {
  std::vector<typedCall> typedCalls;
  int loopDepth = 0;
  int scalingLoopDepth = 0;
  int loopCount = 0;
  int decisions = 0;
  StringList callsInLoop;
  HashSet inLoopSeen;
  StringList callsInScalingLoop;
  HashSet inScalingSeen;
  std::unordered_map<std::string, int, base::StrHash, base::StrEq> scalingCallDepth;
  bool recursive = false;
  bool sawSuperSelf = false;
};

// The typed calls of one function symbol and the super candidates of one
// class or object symbol, by the symbol's position in the file's (later the
// run's) fact list.
struct typedCallsOf {
  size_t fact = 0;
  std::vector<typedCall> calls;
};
struct superCandidatesOf {
  size_t fact = 0;
  StringList candidates;
};
// An internal import as written, by its dependency fact's position: the
// cross-file pass grounds it on the directory that declares the name.
struct importOf {
  size_t fact = 0;
  std::string written;
};

struct kotlinFileFacts {
  FactVec facts;
  std::vector<typedCallsOf> typed;
  std::vector<superCandidatesOf> supers;
  std::vector<importOf> internalImports;
  // The tree held an error or a missing node: what the grammar could not
  // place may be missing from facts.
  tsutil::Damage syntaxErrors;
};

// What every file's walk reads of the project.
struct kotlinProbes {
  bool android = false;
  std::string sourceRoot;
  std::string basePackage;
  const jvmsrc::PackageIndex* pkgIndex = nullptr;
  // Every directory of each package: with it an import resolves to the
  // directory its file compiles against (a multiplatform source set's own or
  // commonMain's), without it to the index's.
  const jvmsrc::PackageLayout* pkgLayout = nullptr;
};

// ---------------------------------------------------------------------------
// The walker of one file. Never shared between tasks.

enum class kotlinStep : uint8_t {
  topLevel,        // walkSourceFile's dispatch of one node
  child,           // walkChild(node)
  calls,           // walkForCalls(node)
  lambdaSubtree,   // walkLambdaSubtree(node, other = the lambda, cls)
  endClass,        // pop the per-class stacks and the owner
  endFunction,     // finish the function on top of functionFrames
  endOwner,        // pop the owner (a top-level property)
  endPlainLambda,  // restore what a lambda literal saved
  enterLoop,       // raise the counters for cls and push the pending scope
  endLoop,         // lower them again and pop the scope
};

struct kotlinWork {
  kotlinStep step = kotlinStep::calls;
  kotlinLoopClass cls = kotlinLoopClass::loopScales;
  TSNode node{};
  TSNode other{};
};

struct functionFrame {
  size_t fact = 0;
  std::unique_ptr<kotlinBodyMetrics> metrics;
  int loopNesting = 0, scalingNesting = 0, repeatNesting = 0;
  std::string selfName, selfSimple;
  int selfParams = 0;
  HashSet paramNames;
  bool reactive = false;
  std::vector<kotlinLoopScope> loopScopes;
  std::optional<HashMap> locals;
};

struct lambdaFrame {
  int loopNesting = 0, scalingNesting = 0, repeatNesting = 0;
  std::vector<kotlinLoopScope> loopScopes;
};

struct astWalker {
  std::string_view src;
  std::string file;
  std::string dir;
  base::Str fileText;
  base::Str dirText;
  kotlinProbes probes;
  FactVec facts;
  std::vector<size_t> owners;
  HashMap imports;
  StringList classStack;
  std::vector<HashSet> methodSets;
  std::vector<HashMap> fieldTypes;
  std::unique_ptr<kotlinBodyMetrics> metrics;
  int loopNesting = 0;
  int scalingNesting = 0;
  int repeatNesting = 0;
  std::string selfName;
  std::string selfSimple;
  int selfParams = 0;
  HashSet paramNames;
  std::vector<kotlinLoopScope> loopScopes;
  bool reactive = false;
  std::optional<HashMap> locals;
  std::vector<typedCallsOf> typed;
  std::vector<superCandidatesOf> supers;
  std::vector<importOf> internalImports;

  // Annotations the grammar left in a top-level expression just before a
  // class, object or function declaration: they belong to that declaration.
  std::optional<carriedAnnotations> carried;
  // Annotations the parse left out, by the start byte of the declaration
  // they stand before (readback.cpp); null when there are none.
  const CarriedByStart* carriedByStart = nullptr;

  std::vector<functionFrame> functionFrames;
  std::vector<lambdaFrame> lambdaFrames;
  std::vector<kotlinLoopScope> pendingScopes;

  std::string_view text(TSNode node) const { return kotlinText(node, src); }
  std::string_view name(TSNode node) const { return kotlinName(node, src); }

  // --- the work stack (walk.cpp)
  std::vector<kotlinWork> work;
  void push(kotlinStep step, TSNode node = TSNode{}, TSNode other = TSNode{},
            kotlinLoopClass cls = kotlinLoopClass::loopScales);
  // Pushes the node's children (all, or the named ones) in one mode.
  void pushChildren(kotlinStep step, TSNode node, bool namedOnly);
  void drain();

  // --- the declaration walk (decls.cpp)
  void walkSourceFile(TSNode root);
  void dispatchTopLevel(TSNode node);
  void handleImport(TSNode node);
  void handleClassDeclaration(TSNode node);
  void handleObjectDeclaration(TSNode node);
  void handleFunctionDeclaration(TSNode node);
  void handlePropertyDeclaration(TSNode node);
  void handleTypeAlias(TSNode node);
  // The class or object symbol with the stacks pushed; the position of its
  // fact, or nothing when the declaration has no name.
  std::optional<size_t> openClassLike(TSNode node, bool object);
  // Hands a class, object or function the annotations the parse left
  // before it (`carried`, or by its start byte), first, and their line,
  // and records them all (`annotations`) for the readers of the facts.
  void takeCarriedAnnotations(TSNode node, StringList& annotations, facts::Fact& sym);
  void handleClassParameters(TSNode primaryConstructor, bool injectAll);
  void finishFunction();
  std::string classPath(std::string_view name) const;
  facts::Fact symbolFact(std::string_view name, TSNode node, std::string_view modifiersText) const;
  void addRelation(const base::Str& kind, std::string_view target);

  // --- the body walk (body.cpp)
  void walkChild(TSNode node);      // pushes the node
  void walkForCalls(TSNode node);   // pushes the node
  void visitChild(TSNode node);     // visits one node (called by drain)
  void visitCalls(TSNode node);     // visits one node (called by drain)
  void walkLoop(TSNode loop);
  bool visitCall(TSNode call);      // true when the call ends the node's walk
  void visitLambdaSubtree(TSNode node, TSNode lambda, kotlinLoopClass cls);
  void enterLoop(kotlinLoopClass cls);
  void leaveLoop(kotlinLoopClass cls);
  std::string resolveCall(std::string_view name) const;
  void recordCallMetrics(std::string_view target, int arity);
  void recordInLoopCall(std::string_view name);
  void writeMetrics(facts::Fact& fn, kotlinBodyMetrics& m);

  // --- receiver typing (receivers.cpp)
  std::string typeCandidate(std::string_view name) const;
  std::string declaredType(TSNode node) const;
  std::string constructedType(TSNode property) const;
  void bindProperty(HashMap& into, TSNode property) const;
  void bindMembers(TSNode declaration);
  void bindParameters(TSNode function);
  std::string receiverType(TSNode receiver) const;
  // The type of a parameter, local value or property by its name; empty
  // when the name is none of those or its type is not known.
  std::string boundType(std::string_view name) const;
  StringList superCandidates(const StringList& names) const;
};

// The facts of one parsed file: the walk's facts followed by the file's
// route facts, client routes attributed to their functions (clients.cpp).
kotlinFileFacts extractFileWithClients(std::string_view src, std::string_view rel, const kotlinProbes& probes,
                                       FactVec routes);

// ---------------------------------------------------------------------------
// Retrofit and servlet routes (clients.cpp).

FactVec extractRetrofitFacts(std::string_view src, std::string_view rel);
FactVec extractServletRouteFacts(std::string_view src, std::string_view rel);
std::string cleanClientPath(std::string_view text);
std::string apiHint(std::string_view file);
std::string cleanServletPath(std::string_view text);

}  // namespace tarvo::kotlinextractor
