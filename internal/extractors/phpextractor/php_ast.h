// The walk of one PHP file, shared by the files that make it: the work stack,
// the declarations and the call walk with its body metrics (php_ast.cpp),
// name resolution and class references (classnames.cpp), receiver typing
// (receivers.cpp) and the loop classification (hierarchy.cpp).
//
// The walk never recurses on the tree: the walker drives one explicit stack
// of work items (phpWalker::drain). A handler does what it does at once and
// pushes what comes after it (children, then a step that restores the state
// it changed), in reverse, so that the items run in source order.
#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/extractors/phpextractor/grammar.h"

namespace tarvo::phpextractor {

// ---------------------------------------------------------------------------
// Loop classification and element reach (hierarchy.cpp).

// Loop classes: scaling (the trip count follows the data), constant-bounded,
// neither (an unconditional loop, or a walk of an enclosing loop's element).
inline constexpr int kLoopScaling = 0;
inline constexpr int kLoopConstant = 1;
inline constexpr int kLoopNeither = 2;

// One open loop: the variables that carry elements of what it walks, and
// whether it amortizes (is not constant-bounded); only amortizing scopes
// count for element reach.
struct phpLoopScope {
  HashSet vars;
  bool amortizes = false;
  void add(std::string_view name) { vars.emplace(name); }
};

// Only ASCII capitals, digits and "_", with at least one capital.
int phpSyntacticLoopClass(TSNode loop, std::string_view src);
TSNode phpForeachIterable(TSNode foreachNode);
bool phpForStartsAtConstant(TSNode forNode, std::string_view src);
bool phpConstantForCondition(TSNode condition, std::string_view src);
bool phpConstantIterable(TSNode expression, std::string_view src);
bool phpIsTrueCondition(TSNode condition, std::string_view src);
bool phpReachedThroughElement(TSNode expression, std::string_view src, const std::vector<phpLoopScope>& scopes);
phpLoopScope phpForeachScope(TSNode foreachNode, std::string_view src, bool amortizes);
void phpBindVariables(TSNode node, std::string_view src, HashSet& into);

// ---------------------------------------------------------------------------
// Use imports: the one reader of a "use" statement, grouped imports
// expanded with their prefix (use A\B\{C, D as E} gives A\B\C and A\B\D).

struct phpUseClause {
  std::string alias;   // as written, else the last segment of target
  std::string target;  // no leading backslash
};
std::vector<phpUseClause> phpUseClauses(TSNode declaration, std::string_view src);

// ---------------------------------------------------------------------------
// The body metrics of the callable being walked.

struct phpBodyMetrics {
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
  bool ioDirect = false;
};

// The I/O functions and database fetch methods, exact and case-sensitive.
bool phpIOFunction(std::string_view name);
bool phpDBFetchMethod(std::string_view name);

// The variable's name without its "$" for a "variable_name" node, else "".
std::string_view variableName(TSNode node, std::string_view src);
// The property of $this->name, else "".
std::string_view thisProperty(TSNode node, std::string_view src);
// The class written in a "new" expression, or "".
std::string_view creationClass(TSNode node, std::string_view src);

// ---------------------------------------------------------------------------
// The walker of one file. Never shared between tasks.

enum class phpStep : uint8_t {
  declNode,      // dispatch a node of the declaration walk
  callNode,      // dispatch a node of the call walk
  endNamespace,  // restore the namespace saved by a braced namespace
  endClass,      // name the body's classes, restore the property types, pop the class
  openLoop,      // enter the loop (value: its class)
  closeLoop,     // leave the loop (value: its class)
  endCallable,   // write the callable's metrics
  endFileStatement,  // leave a statement of the file's own code (fileScopeCalls)
};

struct phpWork {
  TSNode node{};
  phpStep step = phpStep::declNode;
  int value = 0;
};

struct phpWalker {
  std::string_view src;
  std::string file;
  std::string dir;
  std::string ns;          // the current namespace as written
  StringList classStack;   // fully qualified, innermost last
  HashMap uses;            // alias to the imported name
  FactVec facts;
  bool inCallable = false;  // metrics are live
  phpBodyMetrics metrics;
  int loopNesting = 0;
  int scalingNesting = 0;
  int amortizingNesting = 0;
  std::vector<phpLoopScope> loopScopes;
  HashMap propertyTypes;  // for the class being walked
  HashMap paramTypes;     // for the callable being walked
  std::string currentSymbol;
  std::string currentName;
  bool inMethod = false;  // the callable walked is a method, not a function
  // Also walk the statements outside any declaration for calls, as the
  // calls of one fact of the file's own (a Pest test file holds nothing
  // else); off for source files, whose file-level code names classes only.
  bool fileScopeCalls = false;

  phpWalker(std::string_view source, std::string_view rel);

  std::string_view text(TSNode node) const { return phpText(node, src); }
  const std::string& innermostClass() const;

  // --- the work stack and the declarations (php_ast.cpp)
  void walkProgram(TSNode node);
  void drain();
  void walkNode(TSNode node);
  void handleNamespace(TSNode node);
  void handleUse(TSNode node);
  void handleClassLike(TSNode node, const base::Str& symbolKind);
  StringList parentRefs(TSNode node);
  void handleTraitUse(TSNode node);
  void handleConst(TSNode node);
  void handleEnumCase(TSNode node);
  void handleProperty(TSNode node);
  // Appends a symbol fact with its declares relation and common props;
  // returns its index.
  size_t emitSymbol(std::string name, TSNode node, const base::Str& symbolKind, bool exported);
  bool hasModifier(TSNode node, const tsutil::KindSet& modifier) const;
  std::string modifierVisibility(TSNode node) const;

  // --- callables, calls and metrics (php_ast.cpp)
  void handleCallable(TSNode node, bool isMethod);
  void walkAnonymousClassMethods(TSNode node);
  void walkFileStatement(TSNode node);
  void endFileStatement();
  void walkForCalls(TSNode node);
  void walkChildrenExcept(TSNode node, TSNode except);
  void loopStep(TSNode node);
  void recordRelation(const base::Str& kind, std::string_view target);
  void recordCallMetrics(std::string_view target);
  void recordInLoopCall(std::string_view target);
  void finishCallable();

  // --- names (classnames.cpp)
  std::string resolveRef(std::string_view text) const;
  std::string classRef(std::string_view text) const;
  std::string scopeRef(TSNode scope) const;
  std::string namedClass(TSNode node) const;
  StringList namedClasses(TSNode node, bool skipClassLikes, HashSet& seen) const;
  // Notes the classes a node of the declaration walk names, for the class
  // body or the file scope it lies in: the node alone, or with everything
  // below it (whole) where the walk goes no deeper.
  void noteNamedClasses(TSNode node, bool whole);
  void emitFileScopeNames();

  // --- receivers (receivers.cpp)
  std::string className(std::string_view text) const;
  std::string declaredType(TSNode type) const;
  HashMap parameterTypes(TSNode parameters, HashMap* properties) const;
  void assignedPropertyTypes(TSNode node, const HashMap& params, HashMap& properties) const;
  HashMap classPropertyTypes(TSNode body) const;
  StringList constructorTypes(TSNode body) const;
  void recordReceiverCall(TSNode call, std::ptrdiff_t owner, std::string_view method);

 private:
  struct classFrame {
    size_t index = 0;
    HashMap savedPropertyTypes;
    HashSet seen;      // the class itself and the classes its body names
    StringList names;  // named in its body outside callables, first seen first
  };
  base::Str fileText_;
  base::Str dirText_;
  std::vector<phpWork> work_;
  std::vector<std::string> savedNamespaces_;
  std::vector<classFrame> classFrames_;
  HashSet fileSeen_;      // classes named at file scope
  StringList fileNames_;
  std::vector<phpLoopScope> pendingLoops_;  // made at a loop's visit, opened after its iterable
  std::ptrdiff_t owner_ = -1;               // the callable being walked
  std::ptrdiff_t fileOwner_ = -1;           // the fact of the file's own code (fileScopeCalls)
  HashSet recorded_;                        // "kind target" of the callable's relations
  StringList receiverCalls_;                // the callable's typed calls
  HashSet receiverSeen_;

  void push(phpStep step, TSNode node = TSNode{}, int value = 0) { work_.push_back(phpWork{node, step, value}); }
  // Pushes the named children with children (leaves do nothing in either
  // walk), skipping the one with except's span, so that they run in order.
  void pushChildren(TSNode node, phpStep step, TSNode except = TSNode{});
  void dispatchDecl(TSNode node);
  void dispatchCall(TSNode node);
  void endClass();
};

// The facts of one parsed file in emission order: declarations, calls and
// metrics, dependencies and the file reference.
FactVec extractFileAST(TSNode root, std::string_view src, std::string_view rel);
// The same from the bytes, parsed here; empty when the grammar is refused.
FactVec extractFileAST(std::string_view src, std::string_view rel);

}  // namespace tarvo::phpextractor
