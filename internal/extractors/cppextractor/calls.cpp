// Calls, lambdas and body metrics: the walk of executable code. Calls
// become relations on the innermost owner, and the body's metrics record
// gathers decisions, loops, calls in loops, recursion and direct I/O.
#include "internal/extractors/cppextractor/calls.h"

#include <algorithm>
#include <utility>

#include "internal/extractors/cppextractor/texts.h"
#include "internal/extractors/cppextractor/walker.h"
#include "internal/extractors/tsutil/arguments.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::cppextractor {

namespace {

using nameTable = std::unordered_set<std::string_view>;

// Names that set ioDirect when called plainly or qualified; handleCall leaves out member calls, as
// a method named fread is some class's own.
const nameTable& cppIOPrimitives() {
  static const nameTable t = {"fopen", "freopen", "fread", "fwrite", "socket", "recvfrom", "sendto"};
  return t;
}

// Member names too common to tell anything when the receiver's type is unknown. handleCall looks
// here after the known receiver types, so get on a variable declared as Foo is still recorded as
// Foo::get.
const nameTable& cppContainerMembers() {
  static const nameTable t = {"begin",   "end",     "cbegin",    "cend",         "rbegin",   "rend",     "size",
                              "length",  "empty",   "clear",     "data",         "c_str",    "at",       "front",
                              "back",    "top",     "push_back", "emplace_back", "pop_back", "push",     "pop",
                              "emplace", "reserve", "first",     "second",       "count",    "capacity", "str",
                              "get",     "set",     "key",       "value"};
  return t;
}

// Algorithms that run a callable over elements, so a lambda among their arguments counts as a loop
// body. The name is compared without its scope: std::sort and sort both match.
const nameTable& cppStlAlgorithms() {
  static const nameTable t = {
      "for_each",    "transform",   "accumulate", "reduce",           "count_if",
      "find_if",     "find_if_not", "copy_if",    "remove_if",        "remove_copy_if",
      "replace_if",  "erase_if",    "sort",       "stable_sort",      "partial_sort",
      "nth_element", "generate",    "generate_n", "transform_reduce", "transform_exclusive_scan",
      "all_of",      "any_of",      "none_of",    "partition",        "stable_partition",
      "min_element", "max_element", "sort_heap",  "inner_product"};
  return t;
}

// Plain names that resolveGlobalCall gives no target, so that printf does not become a function of
// this directory. A class method of the same name, such as move, is found earlier by resolveCall.
const nameTable& cppCommonLibraryCalls() {
  static const nameTable t = {"printf",     "fprintf",   "sprintf",     "snprintf",     "scanf",
                              "malloc",     "calloc",    "realloc",     "free",         "memcpy",
                              "memmove",    "memset",    "memcmp",      "strlen",       "strcmp",
                              "strncmp",    "strcpy",    "strncpy",     "strcat",       "strstr",
                              "strchr",     "atoi",      "atof",        "abs",          "fabs",
                              "min",        "max",       "sqrt",        "pow",          "sin",
                              "cos",        "tan",       "exp",         "log",          "floor",
                              "ceil",       "assert",    "exit",        "abort",        "move",
                              "forward",    "sizeof",    "static_cast", "dynamic_cast", "reinterpret_cast",
                              "const_cast", "make_pair", "make_shared", "make_unique"};
  return t;
}

bool isLoopKind(std::string_view k) {
  return k == "for_statement" || k == "for_range_loop" || k == "while_statement" || k == "do_statement";
}

// A number, or a name of at least two characters in upper case, digits
// and "_" with one letter at least.
bool isConstantOperand(const nodeReader& r, TSNode n) {
  const std::string_view k = r.kind(n);
  if (k == "number_literal") return true;
  if (k != "identifier") return false;
  const std::string_view t = r.text(n);
  if (t.size() < 2) return false;
  bool letter = false;
  for (char c : t) {
    if (c >= 'A' && c <= 'Z') {
      letter = true;
    } else if (!(c >= '0' && c <= '9') && c != '_') {
      return false;
    }
  }
  // Names such as _1 or __ get through the loop but hold no letter, and are no constants.
  return letter;
}

}  // namespace

// Compared with the innermost scope of a qualified call, so std::sort gives no relation.
const std::unordered_set<std::string_view>& cppStdNamespaces() {
  static const std::unordered_set<std::string_view> t = {"std", "__gnu_cxx", "detail"};
  return t;
}

// T() constructs whatever the parameter stands for, so handleCall records no instantiation of a
// type named T.
const std::unordered_set<std::string_view>& cppTemplateParamNames() {
  static const std::unordered_set<std::string_view> t = {"T", "U", "K", "V"};
  return t;
}

// Equal ranges count as containing, which lets the walk towards a lambda accept the lambda itself
// and any node that spans exactly the same bytes.
bool cppByteContains(TSNode outer, TSNode inner) {
  return ts_node_start_byte(outer) <= ts_node_start_byte(inner) && ts_node_end_byte(inner) <= ts_node_end_byte(outer);
}

// Operators are unnamed children, and just the direct ones are examined. In a && b || c each
// operator has its own binary_expression, so walkForCalls counts two decisions, one per node.
bool cppBooleanOp(const nodeReader& r, TSNode n) {
  for (TSNode c : tsutil::Children(n)) {
    if (ts_node_is_named(c)) continue;
    const std::string_view k = r.kind(c);
    if (k == "&&" || k == "||") return true;
  }
  return false;
}

// Parentheses are peeled pair by pair, so ((1)) ends as 1. A text like (a) || (b) loses its outer
// characters too, but what remains equals neither accepted word.
bool cppIsTrueCondition(TSNode n, std::string_view src) {
  std::string_view t = trimmedText(nodeText(n, src));
  while (t.size() >= 2 && t.front() == '(' && t.back() == ')') t = trimmedText(t.substr(1, t.size() - 2));
  return t == "true" || t == "1";
}

// Needs a comparison and a literal among the direct children: i < 10 qualifies, i < n and i < MAX
// do not, nor does i == 3, as == is not among the operators.
bool cppConstantForCondition(const nodeReader& r, TSNode cond) {
  if (r.kind(cond) != "binary_expression") return false;
  bool op = false, number = false;
  for (TSNode c : tsutil::Children(cond)) {
    const std::string_view k = r.kind(c);
    if (!ts_node_is_named(c) && (k == "<" || k == ">" || k == "!=" || k == "<=" || k == ">=")) op = true;
    if (k == "number_literal") number = true;
  }
  return op && number;
}

// With the condition test this decides whether a for loop has a fixed count. Every initialised
// variable must start at a constant: int i = 0 passes, int i = 0, j = n fails because of j, and a
// declaration that initialises nothing fails too.
bool cppForStartsAtConstant(const nodeReader& r, TSNode forNode) {
  const cppFieldIds& f = r.fields();
  const TSNode init = r.field(forNode, f.initializer);
  const std::string_view k = r.kind(init);
  if (k == "declaration") {
    bool any = false;
    for (TSNode c : tsutil::NamedChildren(init)) {
      if (r.kind(c) != "init_declarator") continue;
      any = true;
      if (!isConstantOperand(r, r.field(c, f.value))) return false;
    }
    return any;
  }
  if (k == "assignment_expression") return isConstantOperand(r, r.field(init, f.right));
  return false;
}

// Classes a loop by its text: 0 may grow with the input, 1 has a fixed count, 2 has no end of its
// own. So i = 0; i < 8 gives 1, i = 0; i < n gives 0, and for (;;) or while (true) gives 2. A
// range loop is 1 when it runs over a braced list. Doubtful loops fall into 0.
int cppSyntacticLoopClass(const nodeReader& r, TSNode loop) {
  const cppFieldIds& f = r.fields();
  const std::string_view k = r.kind(loop);
  if (k == "for_statement") {
    const TSNode cond = r.field(loop, f.condition);
    if (ts_node_is_null(cond)) return 2;
    return cppConstantForCondition(r, cond) && cppForStartsAtConstant(r, loop) ? 1 : 0;
  }
  if (k == "for_range_loop") return r.kind(r.field(loop, f.right)) == "initializer_list" ? 1 : 0;
  if (k == "while_statement" || k == "do_statement")
    return cppIsTrueCondition(r.field(loop, f.condition), r.src) ? 2 : 0;
  return 0;
}

// Sorts a callee into shape 1 (plain name), 2 (qualified) or 3 (member of an object). a::B::f
// gives f with qualifier B, and p->q.run() gives run with qualifier p->q. Whatever it cannot read
// yields an empty name, which callers test before using the shape.
calleeShape calleeInfo(const nodeReader& r, TSNode callee) {
  const cppFieldIds& f = r.fields();
  const std::string_view k = r.kind(callee);
  calleeShape out;
  if (k == "identifier") {
    out.name = std::string(r.text(callee));
    out.shape = 1;
  } else if (k == "template_function") {
    const TSNode name = r.field(callee, f.name);
    if (ts_node_is_null(name)) return {};
    out.name = r.identifierLeaf(name);
    out.shape = 1;
  } else if (k == "qualified_identifier") {
    nodeReader::qualifiedName q = r.splitQualified(callee);
    if (q.leaf.empty()) return {};
    // A qualified name without scopes is ::f, which is kept as a plain name but marked global, so
    // that neither class methods nor local variables are considered for it.
    if (q.scopes.empty()) {
      out.name = std::move(q.leaf);
      out.shape = 1;
      out.global = true;
      return out;
    }
    out.name = std::move(q.leaf);
    out.shape = 2;
    out.qualifier = std::move(q.scopes.back());
  } else if (k == "field_expression") {
    const TSNode field = r.field(callee, f.field);
    if (ts_node_is_null(field)) return {};
    // `this->Base::start()`, `obj.ns::C::f()`: the member of the class
    // written, whatever the object.
    if (r.kind(field) == "qualified_identifier") {
      nodeReader::qualifiedName q = r.splitQualified(field);
      if (q.leaf.empty() || q.scopes.empty()) return {};
      out.name = std::move(q.leaf);
      out.shape = 2;
      out.qualifier = std::move(q.scopes.back());
      return out;
    }
    out.name = r.identifierLeaf(field);
    out.shape = 3;
    const TSNode arg = r.field(callee, f.argument);
    if (r.kind(arg) == "this") {
      out.qualifier = "this";
    } else {
      // The object's text as written; handleCall uses it as the key into receiverTypes, so a plain
      // variable finds its declared type there.
      out.qualifier = std::string(r.text(arg));
    }
  }
  if (out.name.empty()) return {};
  return out;
}

// Gives the first lambda written directly as an argument of a listed algorithm, else a null node.
// A lambda inside another call's arguments is not a direct child and is not found.
TSNode cppStlLambda(const nodeReader& r, TSNode call) {
  const cppFieldIds& f = r.fields();
  const calleeShape callee = calleeInfo(r, r.field(call, f.function));
  if (!cppStlAlgorithms().contains(callee.name)) return TSNode{};
  for (TSNode c : tsutil::Children(r.field(call, f.arguments))) {
    if (r.kind(c) == "lambda_expression") return c;
  }
  return TSNode{};
}

namespace {

// Peels the initialiser before the reference, because in Foo& x = y the reference sits inside the
// init_declarator. The name under a reference has no field of its own in that case, so the first
// named child is taken.
TSNode referencedDeclarator(const nodeReader& r, TSNode d) {
  const cppFieldIds& f = r.fields();
  if (r.kind(d) == "init_declarator") d = r.field(d, f.declarator);
  if (r.kind(d) == "reference_declarator" && ts_node_is_null(r.field(d, f.declarator))) d = firstNamedChild(d);
  return d;
}

// The declarations of the body but those inside a lambda or a function
// definition nested in it (one that spans such a node exactly is not
// inside it), in one cursor pass: a declaration's test needs no walk up its
// parents, which costs the tree's depth at every step. By symbol, as a
// query matches a node name.
std::vector<TSNode> ownDeclarations(const nodeReader& r, TSNode body) {
  // Each grammar numbers its symbols itself, so C and C++ need separate ids. They are looked up
  // once; 11 is the length of the word and true asks for the named symbol.
  static const TSSymbol kC = ts_language_symbol_for_name(grammarFor("c").language, "declaration", 11, true);
  static const TSSymbol kCpp = ts_language_symbol_for_name(grammarFor("cpp").language, "declaration", 11, true);
  const TSSymbol declaration = r.lang == "c" ? kC : kCpp;
  std::vector<TSNode> out;
  tsutil::Preorder(body, [&](TSNode n) {
    if (ts_node_symbol(n) == declaration) out.push_back(n);
    if (ts_node_eq(n, body)) return tsutil::Visit::kDescend;
    const std::string_view k = r.kind(n);
    if (k != "lambda_expression" && k != "function_definition") return tsutil::Visit::kDescend;
    const uint32_t start = ts_node_start_byte(n), end = ts_node_end_byte(n);
    // Follows just the nodes with the same extent as n; a narrower child lies inside and is
    // skipped with all below it. The outer pass has already tested n, so it is left out here to
    // avoid a duplicate.
    tsutil::Preorder(n, [&](TSNode c) {
      if (ts_node_start_byte(c) != start || ts_node_end_byte(c) != end) return tsutil::Visit::kSkipChildren;
      if (!ts_node_eq(c, n) && ts_node_symbol(c) == declaration) out.push_back(c);
      return tsutil::Visit::kDescend;
    });
    return tsutil::Visit::kSkipChildren;
  });
  return out;
}

void recordReceiverType(const nodeReader& r, TSNode node, receiverTypeMap& out) {
  const cppFieldIds& f = r.fields();
  const TSNode type = r.field(node, f.type);
  const std::string t = simpleTypeName(r.text(type));
  // Template types are left out, as the simple name would drop their arguments.
  if (t.empty() || !isTypeName(t) || r.text(type).find('<') != std::string_view::npos) return;
  const std::vector<TSNode> declarators = r.fieldChildren(node, f.declarator);
  for (TSNode d : declarators) {
    const std::string v = r.declaratorLeafName(referencedDeclarator(r, d));
    if (v.empty()) continue;
    auto [it, inserted] = out.try_emplace(v, t);
    // Two declarations with different types make the name ambiguous. Foo a followed by Bar a
    // leaves an empty type, and the entry stays, so a third declaration Foo a differs from the
    // empty text and cannot bring the type back.
    if (!inserted && it->second != t) it->second.clear();
  }
}

}  // namespace

// One flat map for the whole function: blocks are not told apart, which is why recordReceiverType
// blanks a name declared with two types. Lambdas and nested functions do not contribute
// declarations.
receiverTypeMap collectExplicitReceiverTypes(const nodeReader& r, TSNode fd, TSNode body) {
  const cppFieldIds& f = r.fields();
  receiverTypeMap out;
  for (TSNode p : tsutil::Children(r.field(fd, f.parameters))) {
    if (r.kind(p) == "parameter_declaration") recordReceiverType(r, p, out);
  }
  for (TSNode d : ownDeclarations(r, body)) recordReceiverType(r, d, out);
  return out;
}

// ---- the walk ----

void astWalker::scheduleChildCalls(TSNode node) {
  scheduleChildren(tsutil::Children(node), [&](TSNode c) { scheduleCalls(c); });
}

// Handles one node and schedules its children instead of recursing, so that deep code does not use
// up the call stack. Changes to the depth counters are undone by a scheduled leave step, which is
// registered before the children and takes effect after them. Without metrics the walk still emits
// relations, but it counts nothing.
void astWalker::walkForCalls(TSNode node) {
  if (ts_node_is_null(node)) return;
  const std::string_view k = r.kind(node);
  enterLocalScopes(node, k);
  if (k == "class_specifier" || k == "struct_specifier" || k == "union_specifier") {
    ++localClassDepth;
    scheduleLeave([this] { --localClassDepth; });
  } else if (k == "function_definition") {
    // When metrics are gathered, a nested definition is put aside and its children are not
    // visited, so its calls and loops do not count for this body. Methods of a local class are
    // walked in place.
    if (metrics && localClassDepth == 0 && !isMisreadStatement(node, true)) {
      pendingFuncs.push_back(node);
      return;
    }
  } else if (k == "lambda_expression" && metrics) {
    // Calls inside a lambda never count as calls in the enclosing loops.
    scheduleLeave([this, saved = std::array<int, 3>{loopDepth, scalingDepth, nonConstDepth}] {
      loopDepth = saved[0];
      scalingDepth = saved[1];
      nonConstDepth = saved[2];
    });
    // The leave step above has already copied the old values, so the counters can be cleared. A
    // lambda written at loop depth 2 starts again at 0, and the depth of 2 returns after it.
    loopDepth = scalingDepth = nonConstDepth = 0;
    scheduleChildCalls(node);
    return;
  }
  // if (a && b) adds two decisions, one for the statement and one for the operator, which
  // writeMetrics turns into a cyclomatic value of 3.
  if (metrics && (k == "if_statement" || k == "catch_clause" || k == "case_statement" ||
                  k == "conditional_expression" || (k == "binary_expression" && cppBooleanOp(r, node)))) {
    ++metrics->decisions;
  }
  if (isLoopKind(k)) {
    const int cls = cppSyntacticLoopClass(r, node);
    if (metrics) {
      ++metrics->loopCount;
      ++metrics->decisions;
      // The counters are raised further down, so this loop's own level is added here.
      metrics->loopDepth = std::max(metrics->loopDepth, loopDepth + 1);
      if (cls == 0) metrics->scalingLoopDepth = std::max(metrics->scalingLoopDepth, scalingDepth + 1);
    }
    // Class 0 raises both counters, class 1 neither, and class 2 just nonConstDepth. Inside a
    // range loop over a container within while (true), loopDepth is 2, scalingDepth 1 and
    // nonConstDepth 2.
    const int dScaling = cls == 0 ? 1 : 0, dNonConst = cls == 1 ? 0 : 1;
    loopDepth += 1;
    scalingDepth += dScaling;
    nonConstDepth += dNonConst;
    // The increments are captured by value, so leaving takes back exactly what this loop added.
    scheduleLeave([this, dScaling, dNonConst] {
      loopDepth -= 1;
      scalingDepth -= dScaling;
      nonConstDepth -= dNonConst;
    });
    scheduleChildCalls(node);
    return;
  }
  if (k == "assignment_expression") emitAssignFuncPtrRef(node);
  if (k == "compound_literal_expression") walkInitializerRefs(node);
  if (k == "call_expression") {
    // Records the call before its arguments are walked, so in f(g()) f is noted ahead of g.
    handleCall(node);
    const TSNode lambda = metrics ? cppStlLambda(r, node) : TSNode{};
    if (!ts_node_is_null(lambda)) {
      // The loop is counted here, but the depth is raised when the walk reaches the lambda. The
      // other arguments, such as begin(v), are evaluated once and keep the current depth.
      ++metrics->loopCount;
      ++metrics->decisions;
      metrics->loopDepth = std::max(metrics->loopDepth, loopDepth + 1);
      metrics->scalingLoopDepth = std::max(metrics->scalingLoopDepth, scalingDepth + 1);
      const std::vector<TSNode> children = tsutil::Children(node);
      for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (cppByteContains(*it, lambda)) {
          scheduleLambdaSubtree(*it, lambda);
        } else {
          scheduleCalls(*it);
        }
      }
      return;
    }
  }
  scheduleChildCalls(node);
}

// Walks from an algorithm call down to its lambda and sends all side branches to the normal walk.
// The lambda must be met here: walkForCalls would clear the loop counters, while here they go up
// by one, so that a call inside also counts for the loops around the algorithm.
void astWalker::walkCppLambdaSubtree(TSNode node, TSNode lambda) {
  if (r.kind(node) == "lambda_expression" && ts_node_start_byte(node) == ts_node_start_byte(lambda) &&
      ts_node_end_byte(node) == ts_node_end_byte(lambda)) {
    // The algorithm runs the lambda once per element: a scaling loop.
    openLocalScope();
    ++loopDepth;
    ++scalingDepth;
    ++nonConstDepth;
    scheduleLeave([this] {
      --loopDepth;
      --scalingDepth;
      --nonConstDepth;
    });
    scheduleChildCalls(node);
    return;
  }
  const std::vector<TSNode> children = tsutil::Children(node);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (cppByteContains(*it, lambda)) {
      scheduleLambdaSubtree(*it, lambda);
    } else {
      scheduleCalls(*it);
    }
  }
}

// Adds to the innermost owner, found by its index in facts; without an owner nothing is stored.
// Calling the same target twice leaves one relation.
void astWalker::addOwnerRelation(const base::Str& kind, const std::string& target) {
  if (owners.empty()) return;
  facts::Fact& owner = facts[static_cast<size_t>(owners.back())];
  if (owner.HasRelation(kind, target)) return;
  owner.AddRelation(kind, base::Str(target));
}

// An unqualified name means the enclosing class's method when the class has one, and otherwise a
// function of this directory: with dir src, helper becomes src.helper. The entry on top of
// classMethods may be null, so it is tested first.
std::string astWalker::resolveCall(const std::string& name) const {
  if (!classMethods.empty() && classMethods.back() && classMethods.back()->contains(name)) {
    return dir + "." + scopePrefix() + name;
  }
  return resolveGlobalCall(name);
}

// An empty result means that nothing should be recorded, and callers test for it.
std::string astWalker::resolveGlobalCall(const std::string& name) const {
  if (cppCommonLibraryCalls().contains(name)) return {};
  return dir + "." + name;
}

// Turns a call into at most one relation on the owner, chosen by the callee's shape, and feeds the
// metrics. Argument references, direct I/O and macro references are dealt with before the early
// returns, so they count even when the call itself yields no relation.
void astWalker::handleCall(TSNode call) {
  const cppTexts& T = cppT();
  const calleeShape c = calleeInfo(r, r.field(call, r.fields().function));
  // A macro's arguments are what its expansion makes of them:
  // emitMacroCallRefs reads them.
  if (c.shape != 1 || c.name.empty() || isReservedWord(c.name, r.lang) || !functionMacroAt(c.name, nodeLine(call))) {
    emitArgRefs(r.field(call, r.fields().arguments));
  }
  const int arity = static_cast<int>(tsutil::Arguments(r.field(call, r.fields().arguments)).size());
  // Placed ahead of the exits below, so ::socket(...) is noticed although no relation may follow.
  if (c.shape != 3 && metrics && cppIOPrimitives().contains(c.name)) metrics->ioDirect = true;
  // Code passed to a macro (`forEach(d, e, if (x) { … })`) reads as a call
  // of its keyword.
  if (c.name.empty() || isReservedWord(c.name, r.lang)) return;
  if (c.shape == 1) emitMacroCallRefs(call, c.name, c.global);
  // A local or a file variable called (a function pointer, a lambda, a
  // functor) calls no function of its name.
  if (c.shape == 1 && !c.global && shadowedName(c.name)) return;
  if (c.shape == 2) {
    if (cppStdNamespaces().contains(c.qualifier)) return;
    const std::string target = c.qualifier + "::" + c.name;
    addOwnerRelation(T.calls, target);
    recordCallMetrics(target, arity);
  } else if (c.shape == 1) {
    // A call is also global when its start byte was marked beforehand in globalCallStarts.
    const bool global = c.global || globalCallStarts.contains(ts_node_start_byte(call));
    // A capitalised name is a type's construction unless the enclosing
    // class has a method of that name (Google style capitalises methods).
    const bool ownMethod =
        !global && !classMethods.empty() && classMethods.back() && classMethods.back()->contains(c.name);
    if (!isTypeName(c.name) || ownMethod) {
      const std::string target = global ? resolveGlobalCall(c.name) : resolveCall(c.name);
      // A common library function such as memcpy has no target and ends here.
      if (target.empty()) return;
      if (global) {
        // `::close(s)` inside a function named close is the wrapper
        // reaching the global function it shadows, not a call of itself.
        if (target == funcName) return;
        // The relation carries a mark between directory and name, while the metrics use the plain
        // target. recordInLoop is called directly, so a global call is not counted as recursion.
        addOwnerRelation(T.calls, dir + std::string(globalCallMark) + c.name);
        recordInLoop(target);
        return;
      }
      addOwnerRelation(T.calls, target);
      recordCallMetrics(target, arity);
    } else if (r.lang == "c") {
      // C has no constructors, so a capitalised name is kept as a possible function pointer call,
      // without metrics.
      const std::string target = resolveCall(c.name);
      if (!target.empty()) addOwnerRelation(T.funcPtrCandidate, target);
    } else if (!cppTemplateParamNames().contains(c.name)) {
      addOwnerRelation(T.instantiates, c.name);
    }
  } else if (c.shape == 3) {
    if (c.qualifier == "this") {
      // Just methods listed for the enclosing class are recorded; another name gives neither
      // relation nor metrics.
      if (classMethods.empty() || !classMethods.back() || !classMethods.back()->contains(c.name)) return;
      const std::string target = dir + "." + scopePrefix() + c.name;
      addOwnerRelation(T.calls, target);
      recordCallMetrics(target, arity);
      return;
    }
    // After Foo a, the call a.run() becomes the candidate Foo::run. An empty type marks
    // conflicting declarations and is treated as unknown.
    if (auto it = receiverTypes.find(c.qualifier); it != receiverTypes.end() && !it->second.empty()) {
      const std::string target = it->second + "::" + c.name;
      addOwnerRelation(T.receiverCallCandidate, target);
      recordCallMetrics(target, arity);
      return;
    }
    if (cppContainerMembers().contains(c.name)) return;
    // With an unknown type there is no relation, but a call such as conn.send inside a loop is
    // still listed under that text.
    recordInLoop(c.qualifier.empty() ? c.name : c.qualifier + "." + c.name);
  }
}

void astWalker::recordCallMetrics(const std::string& target, int arity) {
  if (!metrics || target.empty()) return;
  // A self call may be written with the full or the short name. Each one adds its argument count,
  // repeats included.
  if (target == funcName || target == funcShort) metrics->selfCallArities.push_back(arity);
  recordInLoop(target);
}

// Lists a name once, in order of first appearance; the sets guard against repeats. If all loops
// around the call have a fixed count, it stops after the first list. Otherwise the greatest
// scaling depth is kept: a call seen at depth 1 and later at 3 ends with 3. Directly inside while
// (true) a call joins the second list with depth 0.
void astWalker::recordInLoop(const std::string& name) {
  if (!metrics || name.empty() || loopDepth <= 0) return;
  if (metrics->inLoopSeen.insert(name).second) metrics->callsInLoop.push_back(name);
  if (nonConstDepth < 1) return;
  int& depth = metrics->scalingCallDepth[name];
  depth = std::max(depth, scalingDepth);
  if (metrics->inScalingSeen.insert(name).second) metrics->callsInScalingLoop.push_back(name);
}

// Copies the gathered counts into the fact. A body without branches has cyclomatic 1. Properties
// of absent things are left out instead of being written as zero, yet once there is a loop
// scaling_loop_depth is written even when it is 0.
void astWalker::writeMetrics(facts::Fact& f, const cppBodyMetrics& m) const {
  f.SetProp("cyclomatic", base::Value(static_cast<int64_t>(m.decisions) + 1));
  if (m.loopDepth > 0) {
    f.SetProp("loop_depth", base::Value(static_cast<int64_t>(m.loopDepth)));
    f.SetProp("scaling_loop_depth", base::Value(static_cast<int64_t>(m.scalingLoopDepth)));
  }
  if (m.loopCount > 0) f.SetProp("loop_count", base::Value(static_cast<int64_t>(m.loopCount)));
  if (!m.callsInLoop.empty()) {
    f.SetProp("calls_in_loop", base::Value(base::StringList(m.callsInLoop.begin(), m.callsInLoop.end())));
    f.SetProp("calls_in_scaling_loop",
              base::Value(base::StringList(m.callsInScalingLoop.begin(), m.callsInScalingLoop.end())));
    // Runs parallel to calls_in_scaling_loop: the depth at a position belongs to the name at the
    // same position, so both must be built in the same order.
    base::ValueList depths;
    for (const std::string& name : m.callsInScalingLoop) {
      const auto it = m.scalingCallDepth.find(name);
      depths.push_back(base::Value(static_cast<int64_t>(it == m.scalingCallDepth.end() ? 0 : it->second)));
    }
    f.SetProp("calls_in_scaling_loop_depth", base::Value(std::move(depths)));
  }
  if (m.ioDirect) f.SetProp("io_direct", true);
}

}  // namespace tarvo::cppextractor
