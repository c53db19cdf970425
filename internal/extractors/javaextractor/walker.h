// The records every file of the Java extractor shares, and every function
// one file of the package calls in another: grammar access and the work
// stack (grammar.cpp, walk.cpp), the declaration walk (decls.cpp), the body
// walk (body.cpp), loop classes (loopclass.cpp), batch loops and element
// reach (reach.cpp), receiver typing (receivers.cpp), annotations and
// component roles (annotations.cpp), routes and clients (routes.cpp) and
// the IO classification (iolib.cpp). The repository-wide passes are
// declared in crossfile.h.
//
// Nodes are compared through one set of kind bits per grammar kind
// (javaK()) and fields through ids read once (javaF()); texts are byte
// ranges of the file's source. No walk recurses on the tree: the walker
// drives one explicit stack of work items (see astWalker::drain), and the
// helpers that follow an expression loop along it or keep a stack of their
// own.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/base/str.h"
#include "internal/extractors/tsutil/kinds.h"
#include "internal/facts/fact.h"
#include "internal/extractors/tsutil/syntax_errors.h"

namespace tarvo::javaextractor {

using FactVec = std::vector<facts::Fact>;
using StringList = std::vector<std::string>;
// Hashed, searched by string_view; only looked up, never walked, so their
// order cannot reach the output.
using HashSet = std::unordered_set<std::string, base::StrHash, base::StrEq>;
using HashMap = std::unordered_map<std::string, std::string, base::StrHash, base::StrEq>;

// ---------------------------------------------------------------------------
// Grammar access (grammar.cpp).

// Every node kind the package compares against. The kinds table test checks
// each against the pinned grammar.
#define TARVO_JAVA_KINDS(X)                                                                          \
  X(program) X(package_declaration) X(import_declaration) X(identifier) X(scoped_identifier)         \
  X(asterisk) X(class_declaration) X(record_declaration) X(interface_declaration)                    \
  X(annotation_type_declaration) X(enum_declaration) X(enum_body_declarations) X(modifiers)          \
  X(annotation) X(marker_annotation) X(annotation_argument_list) X(element_value_pair)               \
  X(element_value_array_initializer)                                                                 \
  X(array_initializer) X(field_access) X(string_literal) X(field_declaration)                        \
  X(method_declaration) X(constructor_declaration) X(variable_declarator) X(formal_parameter)        \
  X(spread_parameter) X(formal_parameters) X(type_list) X(extends_interfaces) X(array_type)          \
  X(generic_type) X(annotated_type) X(type_identifier) X(scoped_type_identifier)                     \
  X(local_variable_declaration) X(enhanced_for_statement) X(for_statement) X(while_statement)       \
  X(do_statement) X(lambda_expression) X(if_statement) X(catch_clause) X(switch_label)              \
  X(ternary_expression) X(binary_expression) X(method_invocation) X(object_creation_expression)     \
  X(assignment_expression) X(decimal_integer_literal) X(hex_integer_literal)                         \
  X(octal_integer_literal) X(binary_integer_literal) X(array_creation_expression)                    \
  X(parenthesized_expression) X(array_access) X(expression_statement) X(return_statement)           \
  X(break_statement) X(block)

// Every field the package reads.
#define TARVO_JAVA_FIELDS(X)                                                                         \
  X(name) X(body) X(type) X(value) X(object) X(arguments) X(parameters) X(superclass) X(interfaces)  \
  X(condition) X(init) X(left) X(right) X(key) X(field) X(array) X(index) X(consequence) X(element)

struct javaKindSets {
#define TARVO_JAVA_KIND_MEMBER(k) tsutil::KindSet k;
  TARVO_JAVA_KINDS(TARVO_JAVA_KIND_MEMBER)
#undef TARVO_JAVA_KIND_MEMBER
  tsutil::KindSet this_;          // "this" and "super", whose names C++ keeps
  tsutil::KindSet super_;
  tsutil::KindSet integerLiteral; // the four integer literal kinds
  tsutil::KindSet loop;           // the four loop statements
};

struct javaFieldIds {
#define TARVO_JAVA_FIELD_MEMBER(f) TSFieldId f = 0;
  TARVO_JAVA_FIELDS(TARVO_JAVA_FIELD_MEMBER)
#undef TARVO_JAVA_FIELD_MEMBER
};

// The Java grammar (never null) and its tables, built once and shared by
// every thread.
const TSLanguage* javaLanguage();
const tsutil::KindTable& javaKinds();
const javaKindSets& javaK();
const javaFieldIds& javaF();
// The names behind the two tables, for the kinds test.
std::vector<std::string_view> javaKindNames();
std::vector<std::string_view> javaFieldNames();

inline std::string_view javaKind(TSNode node) { return javaKinds().Of(node); }
// The node's source text; empty for an absent node.
std::string_view javaText(TSNode node, std::string_view src);
// The child under the field, or an absent node (also for an absent node).
TSNode javaField(TSNode node, TSFieldId field);
// Every direct child (named and anonymous) in order, and the named ones,
// each from one cursor pass.
std::vector<TSNode> javaChildren(TSNode node);
std::vector<TSNode> javaNamedChildren(TSNode node);
// The first direct child of the kind, or an absent node.
TSNode findChildByKind(TSNode node, const tsutil::KindSet& kind);
TSNode firstNamedChild(TSNode node);
bool sameNode(TSNode a, TSNode b);
// Whether outer's byte range holds inner's.
bool javaByteContains(TSNode outer, TSNode inner);
// 1-based line of the node's start.
inline int javaLine(TSNode node) { return static_cast<int>(ts_node_start_point(node).row) + 1; }
// The slash directory of a repository-relative path; "." at the root.
std::string javaDirOf(std::string_view rel);
// The text after the last ".", the whole text without one.
std::string_view lastTypeComponent(std::string_view name);
// The parts joined with ".".
std::string javaJoinDots(const StringList& parts);
// The symbol_kind a class-like declaration of this kind takes ("class",
// "interface", "enum"), or "" for any other node. Annotation types count
// only where the declaration walk dispatches them.
std::string_view javaClassLikeKind(TSSymbol symbol, bool annotationTypes);

// ---------------------------------------------------------------------------
// Texts nearly every fact repeats: kinds, relation kinds, prop keys and the
// common values. Made once per thread, so that a fact shares them instead
// of holding copies of its own and no thread counts references to another
// thread's texts.

struct javaTexts {
  base::Str symbol{"symbol"}, dependency{"dependency"}, module{"module"};
  base::Str declares{"declares"}, calls{"calls"}, implements{"implements"}, injects{"injects"},
      instantiates{"instantiates"}, imports{"imports"};
  base::Str language{"language"}, java{"java"}, symbolKind{"symbol_kind"}, exported{"exported"}, fqn{"fqn"},
      receiver{"receiver"}, isStatic{"static"}, method{"method"}, classKind{"class"}, constant{"constant"},
      variable{"variable"}, importKey{"import"}, source{"source"}, external{"external"}, wildcard{"wildcard"},
      moduleRole{"module_role"};
  base::Str cyclomatic{"cyclomatic"}, loopDepth{"loop_depth"}, scalingLoopDepth{"scaling_loop_depth"},
      loopCount{"loop_count"}, callsInLoop{"calls_in_loop"}, callsInScalingLoop{"calls_in_scaling_loop"},
      callsInScalingLoopDepth{"calls_in_scaling_loop_depth"}, recursiveSelf{"recursive_self"};
};
const javaTexts& javaT();

// Sets the prop under a key that the fact then shares.
inline void javaSetProp(facts::Fact& f, const base::Str& key, base::Value value) {
  f.props.mut().set(key, std::move(value));
}

// ---------------------------------------------------------------------------
// Name tables, built once, exact and case-sensitive.

const std::unordered_set<std::string_view>& javaLangTypes();     // 39 (decls.cpp)
const std::unordered_set<std::string_view>& javaStreamOps();     // 20 (body.cpp)
const std::unordered_set<std::string_view>& javaCommonMethods(); // 30 (body.cpp)

bool isPrimitiveType(std::string_view name);
// Only A-Z, 0-9 and "_", with at least one letter.

// ---------------------------------------------------------------------------
// Annotations (annotations.cpp).

struct javaAnnotation {
  std::string name;                    // simple name
  StringList positional;               // values given without a key
  std::optional<std::map<std::string, std::string, std::less<>>> named;  // none for a marker
  // The named value, or "" (also for a marker annotation).
  std::string_view get(std::string_view key) const;
};
using Annotations = std::vector<javaAnnotation>;

Annotations parseAnnotations(TSNode modifiers, std::string_view src);
std::string annotationSimpleName(TSNode annotation, std::string_view src);
void parseAnnotationArgs(TSNode argumentList, std::string_view src, javaAnnotation& into);
std::string annotationValue(TSNode value, std::string_view src);
bool hasAnnotation(const Annotations& annotations, std::initializer_list<std::string_view> names);
const javaAnnotation* findAnnotation(const Annotations& annotations, std::string_view name);
// Repository, JpaRepository, CrudRepository, MongoRepository,
// ReactiveCrudRepository, PagingAndSortingRepository.
bool isSpringDataRepository(std::string_view simpleName);
bool anySpringDataRepository(const StringList& simpleNames);
void classifyComponent(facts::Fact& symbol, const Annotations& annotations, const StringList& supertypeSimpleNames);
// Whether an annotation hands the method to a framework that calls it: a
// bean factory, a lifecycle hook, a scheduled job, a message or event
// listener, a GraphQL data fetcher.
bool frameworkInvokedMethod(const Annotations& annotations);
// Records the declaration's annotation names, in source order, as
// `annotations` (absent when there are none).
void setAnnotationNames(facts::Fact& symbol, const Annotations& annotations);
std::optional<facts::Fact> detectJpaStorage(std::string_view simpleName, const Annotations& annotations,
                                            std::string_view file, int line, std::string_view dir);

// ---------------------------------------------------------------------------
// Routes and clients (routes.cpp).

// Annotation simple name to verb: GetMapping GET ... PatchMapping PATCH.
const std::map<std::string_view, std::string_view>& javaMappingVerbs();  // 5
// Method name to verb; "" where the verb is an argument.
const std::map<std::string_view, std::string_view>& restTemplateVerbs();  // 12

std::string requestMappingPath(const Annotations& annotations);
std::string mappingPath(const javaAnnotation& annotation);
std::string firstPath(std::string_view value);
StringList requestMappingVerbs(const javaAnnotation& annotation);
std::string feignServiceHint(const Annotations& annotations);
std::string feignURLHost(std::string_view url);
std::string cleanJavaClientPath(std::string_view path);
std::string javaAPIHint(std::string_view file);
std::string firstPathLiteral(TSNode arguments, std::string_view src);
std::string httpMethodArg(TSNode arguments, std::string_view src);
FactVec springRouteFacts(std::string_view basePath, const Annotations& annotations, std::string_view file, int line,
                         std::string_view dir, std::string_view handler);
FactVec feignClientFacts(std::string_view basePath, std::string_view hint, const Annotations& annotations,
                         std::string_view file, int line, std::string_view dir, std::string_view caller);

// ---------------------------------------------------------------------------
// Loop classes (loopclass.cpp).

enum class javaLoopClass : uint8_t { loopScales = 0, loopConstant = 1, loopRepeats = 2 };
inline bool scales(javaLoopClass c) { return c == javaLoopClass::loopScales; }
inline bool repeats(javaLoopClass c) { return c != javaLoopClass::loopConstant; }

javaLoopClass javaSyntacticLoopClass(TSNode loop, std::string_view src);
bool javaConstantForCondition(TSNode condition, std::string_view src);
bool javaForStartsAtConstant(TSNode forStatement, std::string_view src);
bool javaConstantIterable(TSNode expression, std::string_view src);
bool javaIsTrueCondition(TSNode condition, std::string_view src);
bool javaStreamReceiverBounded(TSNode invocation, std::string_view src);
bool javaTypeName(std::string_view name);
bool javaBooleanOp(TSNode node);
// The first lambda argument of a stream operation; absent otherwise.
TSNode javaStreamLambda(TSNode invocation, std::string_view src);
int javaArgCount(TSNode invocation);
int javaParamCount(TSNode declaration);

// ---------------------------------------------------------------------------
// Loop scopes, batch loops and element reach (reach.cpp).

struct javaLoopScope {
  StringList vars;  // names that stand for the loop's current element
  bool amortizes = false;
  bool batch = false;
  void add(std::string_view name);
  bool has(std::string_view name) const;
};

std::string_view javaRoot(TSNode expression, std::string_view src);
bool javaMentions(TSNode node, std::string_view src, const HashSet& names);
bool javaLeavesLoop(TSNode statement);
StringList javaBatchLoop(TSNode loop, std::string_view src);
bool javaReachedThroughElement(TSNode expression, std::string_view src, const std::vector<javaLoopScope>& scopes);

// ---------------------------------------------------------------------------
// Body metrics and typed calls.

// One call on a typed receiver, resolved across files later.
struct typedCall {
  std::string written;  // the call as written: receiver "." method, or the bare name
  std::string typ;      // the receiver's qualified type
  std::string method;
};

struct javaBodyMetrics {
  std::vector<typedCall> typedCalls;
  int loopDepth = 0;
  int loopCount = 0;
  int decisions = 0;
  StringList callsInLoop;
  HashSet inLoopSeen;
  int scalingLoopDepth = 0;
  StringList callsInScalingLoop;
  HashSet inScalingSeen;
  std::unordered_map<std::string, int, base::StrHash, base::StrEq> scalingCallDepth;
  bool recursive = false;
  bool sawSuperSelf = false;
};

// The typed calls of one method symbol, by the symbol's position in the
// file's (later the run's) fact list. Carried beside the facts instead of
// in a prop, so it can never reach the output.
struct typedCallsOf {
  size_t fact = 0;
  std::vector<typedCall> calls;
};
using TypedCallTable = std::vector<typedCallsOf>;

// The facts of one file and the typed calls of its methods.
struct javaFileFacts {
  FactVec facts;
  TypedCallTable typed;
  // The names of the methods the file declares returning an Optional, and
  // of those it declares returning anything else.
  HashSet optionalReturns;
  HashSet otherReturns;
  // The methods whose calls took a stream-named operation while their
  // return type was unknown: the file is walked again if the repository
  // declares one of them returning an Optional.
  HashSet pendingOptional;
  // The tree held an error or a missing node: what the grammar could not
  // place may be missing from facts.
  tsutil::Damage syntaxErrors;
};

// ---------------------------------------------------------------------------
// The walker of one file. Never shared between tasks.

// One enclosing class-like declaration, for the route and IO rules.
struct routeScope {
  bool isController = false;
  bool isFeignClient = false;
  std::string feignHint;
  std::string basePath;
  bool isRepository = false;
  bool isDao = false;
};

// What the walker's stack holds: a node to visit in one of the walk's
// modes, or a step that a recursive walk would run after a sub-walk (the
// pops after a class body, the end of a method, a lambda, a loop). Work is
// pushed in reverse so that it runs in source order.
enum class javaStep : uint8_t {
  topLevel,        // walkTopLevel(node)
  classMember,     // one child of a class body
  calls,           // walkForCalls(node)
  lambdaSubtree,   // walkJavaLambdaSubtree(node, other = the lambda, cls)
  endClass,        // pop the per-class stacks
  endMethod,       // finish the method on top of methodFrames
  endPlainLambda,  // restore the counters saved for a lambda
  enterLoopBody,   // raise the nesting counters for cls
  endLoop,         // lower them again and pop the loop scope
  endLambdaScope,  // the same for a stream lambda
};

struct javaWork {
  javaStep step = javaStep::calls;
  javaLoopClass cls = javaLoopClass::loopScales;
  TSNode node{};
  TSNode other{};
};

// What a method or constructor saves of the walk around it.
struct methodFrame {
  size_t fact = 0;
  Annotations annotations;
  std::unique_ptr<javaBodyMetrics> metrics;
  int loopNesting = 0, scalingNesting = 0, repeatNesting = 0;
  std::vector<javaLoopScope> loopScopes;
  std::optional<HashMap> locals;
  std::string selfName, selfSimple;
  int selfParams = 0;
};

// What a plain lambda saves.
struct lambdaFrame {
  int loopNesting = 0, scalingNesting = 0, repeatNesting = 0;
  std::vector<javaLoopScope> loopScopes;
};

struct astWalker {
  std::string_view src;
  std::string file;
  std::string dir;
  std::string pkg;
  // file and dir as the texts every fact of the file shares.
  base::Str fileText;
  base::Str dirText;
  FactVec facts;
  HashMap imports;
  StringList classStack;
  std::vector<HashSet> methodSets;
  std::vector<size_t> owners;  // positions in facts
  std::vector<routeScope> routeScopes;
  std::unique_ptr<javaBodyMetrics> metrics;
  int loopNesting = 0;
  int scalingNesting = 0;
  int repeatNesting = 0;
  std::vector<javaLoopScope> loopScopes;
  std::vector<HashMap> fieldTypes;
  std::optional<HashMap> locals;
  std::string selfName;
  std::string selfSimple;
  int selfParams = 0;
  TypedCallTable typed;
  // The methods the repository declares only returning an Optional; null on
  // the first walk, which notes the calls it could not judge instead.
  const HashSet* optionalMethods = nullptr;
  HashSet pendingOptional;

  std::vector<methodFrame> methodFrames;
  std::vector<lambdaFrame> lambdaFrames;

  std::string_view text(TSNode node) const { return javaText(node, src); }

  // --- the work stack (walk.cpp): every walk operation pushes its work;
  // drain runs until the stack is empty.
  std::vector<javaWork> work;
  void push(javaStep step, TSNode node = TSNode{}, TSNode other = TSNode{},
            javaLoopClass cls = javaLoopClass::loopScales);
  // Pushes the node's named children so that they run in order. Tokens are
  // never pushed: no rule of the walk looks at one on its own.
  void pushChildren(javaStep step, TSNode node);
  // Pushes the named children of node except the one holding the stream
  // lambda, which becomes a lambda subtree of the class cls.
  void pushAroundLambda(TSNode node, TSNode lambda, javaLoopClass cls);
  void drain();

  // --- the declaration walk (decls.cpp)
  void walkProgram(TSNode root);
  void walkTopLevel(TSNode node);
  void handleImport(TSNode node);
  void handleClassLike(TSNode node, std::string_view symbolKind);
  void walkBody(TSNode body);
  void walkClassMember(TSNode node);
  void handleMethod(TSNode node);
  void finishMethod();
  void handleField(TSNode node, std::optional<size_t> owner);
  void handleConstructorInjection(TSNode node, TSNode body, std::optional<size_t> owner,
                                  const Annotations& annotations);
  void injectParams(TSNode parameters, std::optional<size_t> owner);
  std::string targetForType(TSNode typeNode) const;
  std::vector<TSNode> supertypeNodes(TSNode node) const;
  StringList supertypeTargets(TSNode node) const;
  StringList supertypeSimpleNames(TSNode node) const;
  std::string classPath(std::string_view name) const;
  std::optional<size_t> currentOwner() const;
  const routeScope* currentRoute() const;
  void addRelation(size_t owner, const base::Str& kind, std::string_view target);

  // --- the body walk (body.cpp)
  void walkForCalls(TSNode node);   // pushes the node
  void visitCalls(TSNode node);     // visits one node (called by drain)
  void walkLoop(TSNode loop);
  void walkStreamPseudoLoop(TSNode invocation, TSNode lambda);
  void visitLambdaSubtree(TSNode node, TSNode lambda, javaLoopClass cls);
  void enterLoopBody(javaLoopClass cls);
  void leaveLoop(javaLoopClass cls);
  void handleInvocation(TSNode invocation);
  void recordCallMetrics(std::string_view target, int argCount);
  void recordInLoop(std::string_view name);
  void writeMetrics(facts::Fact& method, javaBodyMetrics& m);

  // --- Optional receivers (optional.cpp)
  // Whether a stream-named operation runs on an Optional: no loop then.
  bool optionalReceiver(TSNode invocation);

  // --- receiver typing (receivers.cpp)
  std::string receiverTypeOf(TSNode typeNode) const;
  void bindDeclared(HashMap& into, TSNode typeNode, TSNode declaration) const;
  HashMap collectFieldTypes(TSNode body) const;
  void bindParameters(TSNode method);
  void noteDeclaration(TSNode node, TSSymbol symbol);
  std::string receiverType(TSNode receiver) const;
  std::string fqnForSimple(std::string_view name) const;

  // --- annotations and IO (iolib.cpp, routes.cpp)
  bool methodPerformsIO(const Annotations& annotations) const;
  void detectRestTemplateCall(TSNode invocation, std::string_view method);
};

// Free functions on syntax nodes (decls.cpp).
std::string typeFullName(TSNode typeNode, std::string_view src);
// The names of the methods declared under root, by their return type: an
// Optional's or any other.
void collectReturnKinds(TSNode root, std::string_view src, HashSet& optional, HashSet& other);
std::vector<TSNode> typeListChildren(TSNode node);
TSNode firstTypeChild(TSNode node);
HashSet collectMethodNames(TSNode body, std::string_view src);
std::pair<std::string, bool> stringLiteralValue(TSNode node, std::string_view src);
std::string findPackage(TSNode root, std::string_view src);

// The facts of one file and its methods' typed calls; nothing when the
// file cannot be parsed. A tree with syntax errors is walked as it is.
// optionalMethods: the methods the repository declares only returning an
// Optional, once known.
javaFileFacts extractFileAST(std::string_view content, std::string_view rel,
                             const HashSet* optionalMethods = nullptr);

// ---------------------------------------------------------------------------
// IO classification (iolib.cpp).

enum class javaLibraryAnswer : uint8_t { none = 0, ioPrimitive = 1, pure = 2 };

const std::unordered_map<std::string_view, std::vector<std::string_view>>& javaIOPrimitives();  // 46 classes
const std::unordered_set<std::string_view>& javaWildcardExclusions();  // 9
const std::unordered_set<std::string_view>& javaPureTypes();           // 36
const std::vector<std::string_view>& javaPurePrefixes();               // 6

javaLibraryAnswer javaLibraryCall(std::string_view type, std::string_view method);
bool javaQueryAnnotation(const Annotations& annotations);
bool javaRoomOp(const Annotations& annotations);

}  // namespace tarvo::javaextractor
