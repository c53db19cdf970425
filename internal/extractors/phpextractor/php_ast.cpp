// The walker's work stack, the declarations of a file, and the call walk of
// each callable with its body metrics.
#include "internal/extractors/phpextractor/php_ast.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "internal/extractors/phpextractor/hooks.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/facts/annotations.h"

namespace tarvo::phpextractor {

namespace {

const HashSet& phpIOFunctions() {
  static const HashSet t = {"file_get_contents", "file_put_contents", "fopen", "fread", "fwrite", "fgets",
                            "readfile", "curl_exec", "fsockopen", "mysqli_query", "mysqli_connect", "mysql_query",
                            "pg_query", "wp_remote_get", "wp_remote_post", "wp_remote_request", "wp_remote_head"};
  return t;
}

// Matched by the bare method name, whatever the receiver: `$x->query()` and `Foo::query()` both
// mark the calling method or function as doing IO directly.
const HashSet& phpDBFetchMethods() {
  static const HashSet t = {"get_results", "get_row", "get_var", "get_col", "fetch_all",
                            "fetchAll", "fetch_assoc", "query", "execute"};
  return t;
}

// What the declaration walk does with a node of each grammar symbol.
enum class declAction : uint8_t {
  children, nameSpace, use, classLike, anonymousClass, trait, interfaceLike, enumLike, method, function, constant,
  property, enumCase, traitUse,
};

// What the call walk does with a node of each grammar symbol.
enum class callAction : uint8_t {
  children, decision, binary, loop, stop, assignment, memberCall, scopedCall, functionCall, creation, classAccess,
};

// Builds one action per grammar symbol, so that a dispatch is an array look-up instead of a test
// against every kind set. For a symbol held by several sets the first rule in the list wins. A
// symbol without a rule gets the fallback.
template <class A>
std::vector<A> phpActionTable(std::initializer_list<std::pair<const tsutil::KindSet*, A>> rules, A fallback) {
  std::vector<A> t(phpKinds().names.size(), fallback);
  for (size_t sym = 0; sym < t.size(); ++sym) {
    for (const auto& [set, action] : rules) {
      if (set->Has(static_cast<TSSymbol>(sym))) {
        t[sym] = action;
        break;
      }
    }
  }
  return t;
}

// The table is built on the first call and only read afterwards. A kind without a rule means
// "descend", so declarations are found inside blocks and conditions too.
declAction declActionOf(TSNode node) {
  static const std::vector<declAction> table = [] {
    const phpKindSets& k = phpK();
    return phpActionTable<declAction>({{&k.namespace_definition, declAction::nameSpace},
                                       {&k.namespace_use_declaration, declAction::use},
                                       {&k.class_declaration, declAction::classLike},
                                       {&k.trait_declaration, declAction::trait},
                                       {&k.interface_declaration, declAction::interfaceLike},
                                       {&k.enum_declaration, declAction::enumLike},
                                       {&k.anonymous_class, declAction::anonymousClass},
                                       {&k.method_declaration, declAction::method},
                                       {&k.function_definition, declAction::function},
                                       {&k.const_declaration, declAction::constant},
                                       {&k.property_declaration, declAction::property},
                                       {&k.enum_case, declAction::enumCase},
                                       {&k.use_declaration, declAction::traitUse}},
                                      declAction::children);
  }();
  const TSSymbol sym = ts_node_symbol(node);
  // The bound check is needed for tree-sitter's ERROR nodes, whose symbol is 65535 and lies
  // outside the table. They are treated as plain containers, so the walk goes on through broken
  // code.
  return sym < table.size() ? table[sym] : declAction::children;
}

// Closures and arrow functions have no rule, so the walk enters them and their calls count for the
// callable around them. Named declarations and methods, also those of an anonymous class, are
// "stop" nodes, because their calls are not the enclosing callable's own.
callAction callActionOf(TSNode node) {
  static const std::vector<callAction> table = [] {
    const phpKindSets& k = phpK();
    return phpActionTable<callAction>({{&k.if_statement, callAction::decision},
                                       {&k.else_if_clause, callAction::decision},
                                       {&k.case_statement, callAction::decision},
                                       {&k.catch_clause, callAction::decision},
                                       {&k.conditional_expression, callAction::decision},
                                       {&k.match_conditional_expression, callAction::decision},
                                       {&k.binary_expression, callAction::binary},
                                       {&k.do_statement, callAction::loop},
                                       {&k.for_statement, callAction::loop},
                                       {&k.while_statement, callAction::loop},
                                       {&k.foreach_statement, callAction::loop},
                                       {&k.class_declaration, callAction::stop},
                                       {&k.trait_declaration, callAction::stop},
                                       {&k.interface_declaration, callAction::stop},
                                       {&k.enum_declaration, callAction::stop},
                                       {&k.method_declaration, callAction::stop},
                                       {&k.function_definition, callAction::stop},
                                       {&k.assignment_expression, callAction::assignment},
                                       {&k.member_call_expression, callAction::memberCall},
                                       {&k.nullsafe_member_call_expression, callAction::memberCall},
                                       {&k.scoped_call_expression, callAction::scopedCall},
                                       {&k.function_call_expression, callAction::functionCall},
                                       {&k.object_creation_expression, callAction::creation},
                                       {&k.class_constant_access_expression, callAction::classAccess},
                                       {&k.scoped_property_access_expression, callAction::classAccess}},
                                      callAction::children);
  }();
  const TSSymbol sym = ts_node_symbol(node);
  return sym < table.size() ? table[sym] : callAction::children;
}

// Operators that may skip their right side, each worth one decision: `$a && $b || $c` adds 2 to
// the cyclomatic count.
bool phpDecisionOperator(std::string_view op) {
  return op == "&&" || op == "||" || op == "??" || op == "and" || op == "or";
}

base::StringList phpStrList(const StringList& in) {
  base::StringList out;
  out.reserve(in.size());
  for (const std::string& s : in) out.emplace_back(s);
  return out;
}

}  // namespace

bool phpIOFunction(std::string_view name) { return phpIOFunctions().contains(name); }
bool phpDBFetchMethod(std::string_view name) { return phpDBFetchMethods().contains(name); }

// Flattens one use declaration into full targets with their aliases. `use App\{Models\User, Helper
// as H};` gives App\Models\User under the alias User and App\Helper under H. A leading backslash
// is dropped, and a clause without a name is skipped.
std::vector<phpUseClause> phpUseClauses(TSNode declaration, std::string_view src) {
  const phpKindSets& k = phpK();
  static const tsutil::KindSet targetKinds = phpKinds().Set({"name", "namespace_name", "qualified_name"});
  std::vector<phpUseClause> out;
  const auto add = [&](TSNode clause, std::string_view prefix) {
    // The first name child is the target. The order matters because an alias is a name as well and
    // follows it.
    std::string_view target = phpText(phpFirstChildOf(clause, targetKinds), src);
    if (target.starts_with('\\')) target.remove_prefix(1);
    if (target.empty()) return;
    phpUseClause c;
    c.target = std::string(prefix) + std::string(target);
    c.alias = std::string(phpText(phpField(clause, phpF().alias), src));
    if (c.alias.empty()) c.alias = std::string(phpShortName(c.target));
    out.push_back(std::move(c));
  };
  std::string prefix;
  for (const TSNode c : phpChildren(declaration)) {
    if (k.namespace_name.Has(c)) {
      std::string_view p = phpText(c, src);
      while (p.starts_with('\\')) p.remove_prefix(1);
      while (p.ends_with('\\')) p.remove_suffix(1);
      // In a grouped use the common namespace stands before the braces, so the prefix is set by
      // the time the group's clauses are reached. An ungrouped clause is added with an empty
      // prefix.
      prefix = std::string(p) + "\\";
    } else if (k.namespace_use_group.Has(c)) {
      for (const TSNode clause : phpChildren(c)) {
        if (k.namespace_use_clause.Has(clause)) add(clause, prefix);
      }
    } else if (k.namespace_use_clause.Has(c)) {
      add(c, "");
    }
  }
  return out;
}

phpWalker::phpWalker(std::string_view source, std::string_view rel)
    : src(source), file(rel), dir(phpDir(rel)), fileText_(rel), dirText_(dir) {}

// Returns a reference so that callers need no copy. It points at the shared empty string outside
// classes and otherwise into classStack, so it must not be kept across a push or pop of that
// stack.
const std::string& phpWalker::innermostClass() const {
  static const std::string none;
  return classStack.empty() ? none : classStack.back();
}

// ---------------------------------------------------------------------------
// The work stack.

void phpWalker::pushChildren(TSNode node, phpStep step, TSNode except) {
  if (ts_node_is_null(node)) return;
  const size_t first = work_.size();
  TSTreeCursor& cur = tsutil::ThreadCursorAt(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      const TSNode c = ts_tree_cursor_current_node(&cur);
      // Unnamed tokens and nodes without children hold no declaration or call, so they never reach
      // the stack. The excepted child is one the caller has dealt with or queues by itself.
      if (!ts_node_is_named(c) || ts_node_child_count(c) == 0 || phpSameSpan(c, except)) continue;
      work_.push_back(phpWork{c, step, 0});
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  // The work is taken from the back. Reversing just the part pushed here makes the children come
  // out in source order, on which namespaces, imports and loop variables depend.
  std::reverse(work_.begin() + static_cast<std::ptrdiff_t>(first), work_.end());
}

// The methods of an anonymous class are walked as methods; the rest of it
// (its base clause, properties and constants) only names classes.
void phpWalker::walkAnonymousClassMethods(TSNode node) {
  const TSNode body = phpField(node, phpF().body);
  std::vector<TSNode> methods;
  for (const TSNode c : tsutil::NamedChildren(body)) {
    if (phpK().method_declaration.Has(c)) methods.push_back(c);
  }
  // Pushed back to front so that they run in source order. No class frame is opened, so outside a
  // class these methods are handled with an empty classStack.
  for (auto it = methods.rbegin(); it != methods.rend(); ++it) push(phpStep::declNode, *it);
}

namespace {

bool inAnonymousClass(TSNode method) {
  // A method's parent is the class body and the parent of that is the class. The first parent is
  // tested for null before its own parent is asked for.
  const TSNode body = ts_node_parent(method);
  return !ts_node_is_null(body) && phpK().anonymous_class.Has(ts_node_parent(body));
}

}  // namespace

// The one walk call here that runs the queue. walkNode, walkForCalls and walkChildrenExcept only
// push work and return before any of it is done, so code placed after them runs too early to see
// their results.
void phpWalker::walkProgram(TSNode node) {
  pushChildren(node, phpStep::declNode);
  drain();
}

void phpWalker::walkNode(TSNode node) {
  if (!ts_node_is_null(node) && ts_node_is_named(node)) push(phpStep::declNode, node);
}

// A null node queues nothing, so callers can pass an absent body, as of an abstract method, or an
// absent iterable without a test.
void phpWalker::walkForCalls(TSNode node) {
  if (!ts_node_is_null(node) && ts_node_is_named(node)) push(phpStep::callNode, node);
}

void phpWalker::walkChildrenExcept(TSNode node, TSNode except) { pushChildren(node, phpStep::callNode, except); }

// An explicit stack instead of recursion, so deeply nested source cannot exhaust the call stack.
// The item is copied and popped first because the handlers push onto the same vector and may move
// its storage.
void phpWalker::drain() {
  while (!work_.empty()) {
    const phpWork w = work_.back();
    work_.pop_back();
    switch (w.step) {
      case phpStep::declNode: dispatchDecl(w.node); break;
      case phpStep::callNode: dispatchCall(w.node); break;
      case phpStep::endNamespace:
        ns = std::move(savedNamespaces_.back());
        savedNamespaces_.pop_back();
        break;
      case phpStep::endClass: endClass(); break;
      case phpStep::openLoop:
        // Runs after the iterable has been walked. A closure in that iterable may hold loops of
        // its own, but those have taken their scopes off pendingLoops_ by now, so the last entry
        // belongs to this loop.
        ++loopNesting;
        if (w.value == kLoopScaling) ++scalingNesting;
        // A constant loop raises loopNesting alone, a kLoopNeither loop also amortizingNesting,
        // and a scaling loop all three counters.
        if (w.value != kLoopConstant) ++amortizingNesting;
        loopScopes.push_back(std::move(pendingLoops_.back()));
        pendingLoops_.pop_back();
        break;
      case phpStep::closeLoop:
        // Mirrors openLoop. Both steps must carry the same class value, or the counters would not
        // return to their level before the loop.
        loopScopes.pop_back();
        --loopNesting;
        if (w.value == kLoopScaling) --scalingNesting;
        if (w.value != kLoopConstant) --amortizingNesting;
        break;
      case phpStep::endCallable: finishCallable(); break;
      case phpStep::endFileStatement: endFileStatement(); break;
    }
  }
}

void phpWalker::dispatchDecl(TSNode node) {
  const phpTexts& T = phpT();
  const declAction action = declActionOf(node);
  // A file-level statement goes to the call walk as a whole and is not searched for declarations.
  // The tests on owner_ and classFrames_ keep this to code outside callables and classes.
  if (fileScopeCalls && action == declAction::children && owner_ < 0 && classFrames_.empty() &&
      phpK().expression_statement.Has(node)) {
    noteNamedClasses(node, true);
    walkFileStatement(node);
    return;
  }
  // The classes named outside callables are gathered on this walk: a node
  // the walk descends into is noted alone, one it stops at with all below.
  switch (action) {
    // Nothing is noted for these two, since the classes a callable names are recorded on its own
    // fact by the call walk.
    case declAction::method:
    case declAction::function: break;
    case declAction::classLike:
    case declAction::trait:
    case declAction::interfaceLike:
    case declAction::enumLike:
      // Its body is gathered for the class itself; an enclosing class (in
      // broken code) counts all of it too.
      if (!classFrames_.empty()) noteNamedClasses(node, true);
      break;
    case declAction::children:
    case declAction::nameSpace: noteNamedClasses(node, false); break;
    default: noteNamedClasses(node, true); break;
  }
  switch (action) {
    case declAction::children: pushChildren(node, phpStep::declNode); break;
    case declAction::anonymousClass: walkAnonymousClassMethods(node); break;
    case declAction::nameSpace: handleNamespace(node); break;
    case declAction::use: handleUse(node); break;
    case declAction::classLike:
    case declAction::trait: handleClassLike(node, T.classKind); break;
    case declAction::interfaceLike: handleClassLike(node, T.interfaceKind); break;
    case declAction::enumLike: handleClassLike(node, T.enumKind); break;
    case declAction::method: handleCallable(node, true); break;
    case declAction::function: handleCallable(node, false); break;
    case declAction::constant: handleConst(node); break;
    case declAction::property: handleProperty(node); break;
    case declAction::enumCase: handleEnumCase(node); break;
    case declAction::traitUse: handleTraitUse(node); break;
  }
}

// ---------------------------------------------------------------------------
// Declarations.

size_t phpWalker::emitSymbol(std::string name, TSNode node, const base::Str& symbolKind, bool exported) {
  // Every symbol "declares" the directory of its file, whatever its kind. Callers add further
  // props and relations through the returned index, since a reference into facts would dangle as
  // soon as a later symbol makes the vector move.
  const phpTexts& T = phpT();
  facts::Fact f;
  f.kind = T.symbol;
  f.name = base::Str(name);
  f.file = fileText_;
  f.line = phpLine(node);
  base::ValueMap& props = f.props.mut();
  props.set(T.symbolKind, symbolKind);
  props.set(T.exported, exported);
  props.set(T.language, T.php);
  f.AddRelation(T.declares, dirText_);
  facts.push_back(std::move(f));
  return facts.size() - 1;
}

bool phpWalker::hasModifier(TSNode node, const tsutil::KindSet& modifier) const {
  return !ts_node_is_null(phpFirstChildOf(node, modifier));
}

// PHP keywords ignore case, so `PUBLIC function` must compare equal to "public". The result is ""
// when no modifier is written, which handleCallable reads as public.
std::string phpWalker::modifierVisibility(TSNode node) const {
  std::string v(phpTrim(text(phpFirstChildOf(node, phpK().visibility_modifier))));
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return v;
}

void phpWalker::handleNamespace(TSNode node) {
  std::string name(text(phpField(node, phpF().name)));
  const TSNode body = phpField(node, phpF().body);
  // `namespace App;` has no body and holds until the next namespace declaration, so the name is
  // simply replaced and nothing is saved.
  if (ts_node_is_null(body)) {
    ns = std::move(name);
    return;
  }
  // The braced form ends with its block. The outer name is saved, and the endNamespace step,
  // pushed below the children, restores it once the last of them is done.
  savedNamespaces_.push_back(std::exchange(ns, std::move(name)));
  push(phpStep::endNamespace);
  pushChildren(body, phpStep::declNode);
}

void phpWalker::handleUse(TSNode node) {
  const phpTexts& T = phpT();
  for (phpUseClause& c : phpUseClauses(node, src)) {
    facts::Fact f;
    f.kind = T.dependency;
    // For a file in src/Http that imports App\Models\User the fact is named "src/Http ->
    // App\Models\User".
    f.name = base::Str(dir + " -> " + c.target);
    f.file = fileText_;
    f.line = phpLine(node);
    f.props.mut().set(T.language, T.php);
    f.AddRelation(T.imports, base::Str(c.target));
    facts.push_back(std::move(f));
    // Comes last because it moves the target away, which the name and the relation above still
    // read. A later import under the same alias replaces the earlier one.
    uses[std::move(c.alias)] = std::move(c.target);
  }
}

// The parents after "extends" and after "implements" go into one list in source order, so
// handleClassLike turns both into "implements" relations.
StringList phpWalker::parentRefs(TSNode node) {
  const phpKindSets& k = phpK();
  StringList out;
  for (const TSNode clause : phpChildren(node)) {
    if (!k.base_clause.Has(clause) && !k.class_interface_clause.Has(clause)) continue;
    for (const TSNode n : phpChildren(clause)) {
      if (!k.nameOrQual.Has(n)) continue;
      if (std::string r = classRef(text(n)); !r.empty()) out.push_back(std::move(r));
    }
  }
  return out;
}

void phpWalker::handleClassLike(TSNode node, const base::Str& symbolKind) {
  const phpKindSets& k = phpK();
  const phpTexts& T = phpT();
  const std::string_view name = text(phpField(node, phpF().name));
  if (name.empty()) return;
  const std::string fqn = ns.empty() ? std::string(name) : ns + "\\" + std::string(name);
  // From here the class's fact is reached by index, also from its frame, as the members add facts
  // while the body is walked.
  const size_t index = emitSymbol(fqn, node, symbolKind, true);
  {
    facts::Fact& f = facts[index];
    facts::SetAnnotations(f, phpAttributeNames(node, src));
    if (k.trait_declaration.Has(node)) f.SetProp(T.trait, true);
    if (hasModifier(node, k.abstract_modifier)) f.SetProp(T.abstract, true);
    if (hasModifier(node, k.final_modifier)) f.SetProp(T.final, true);
    for (std::string& p : parentRefs(node)) f.AddRelation(T.implements, base::Str(p));
    recordEloquentTableAttribute(*this, node, f);
  }
  classStack.push_back(fqn);
  const TSNode body = phpField(node, phpF().body);
  // The types taken from the constructor become "injects" relations. The class itself is left out,
  // so it does not depend on itself.
  for (const std::string& t : constructorTypes(body)) {
    if (t != fqn) facts[index].AddRelation(T.injects, base::Str(t));
  }
  // The property types of an enclosing class move into the frame while this class's own take their
  // place, and endClass puts them back. Without that, receivers in the outer class would be typed
  // by the inner one.
  classFrames_.push_back(classFrame{index, std::exchange(propertyTypes, classPropertyTypes(body)), HashSet{fqn}, {}});
  // Pushed before the children and therefore run after them, when every member has been handled.
  push(phpStep::endClass);
  pushChildren(body, phpStep::declNode);
}

// The names gathered during the walk are written only now that the body is complete. The steps
// undo handleClassLike, so the frame, the property types and classStack must be restored together.
void phpWalker::endClass() {
  classFrame frame = std::move(classFrames_.back());
  classFrames_.pop_back();
  for (const std::string& n : frame.names) facts[frame.index].AddRelation(phpT().names, base::Str(n));
  propertyTypes = std::move(frame.savedPropertyTypes);
  classStack.pop_back();
}

void phpWalker::handleTraitUse(TSNode node) {
  if (classStack.empty()) return;
  const phpTexts& T = phpT();
  const std::string& cls = classStack.back();
  // Searched from the back because a file may declare the same class name twice, as in the two
  // branches of an if. The latest fact of that name is the class being walked. Its members, named
  // "Class::member", do not match.
  for (size_t i = facts.size(); i-- > 0;) {
    facts::Fact& f = facts[i];
    if (f.kind.view() != "symbol" || f.name.view() != cls) continue;
    for (const TSNode n : phpChildren(node)) {
      if (!phpK().nameOrQual.Has(n)) continue;
      // A used trait becomes an "implements" relation like a parent class or interface, so
      // look-ups through the parents reach the trait's methods as well.
      if (std::string r = classRef(text(n)); !r.empty()) f.AddRelation(T.implements, base::Str(r));
    }
    return;
  }
}

void phpWalker::handleConst(TSNode node) {
  const phpKindSets& k = phpK();
  const phpTexts& T = phpT();
  const std::string& cls = innermostClass();
  // A constant outside a class has no visibility and counts as exported. In a class the written
  // modifier decides.
  const bool exported = cls.empty() || modifierVisibility(node) == "public";
  // One declaration can hold several constants: `const A = 1, B = 2;` gives two symbols, each with
  // the line of its own element.
  for (const TSNode el : phpChildren(node)) {
    if (!k.const_element.Has(el)) continue;
    const std::string_view name = text(phpFirstChildOf(el, k.name));
    if (name.empty()) continue;
    std::string full;
    if (!cls.empty()) {
      full = cls + "::" + std::string(name);
    } else {
      full = ns.empty() ? std::string(name) : ns + "\\" + std::string(name);
    }
    emitSymbol(std::move(full), el, T.constant, exported);
  }
}

void phpWalker::handleEnumCase(TSNode node) {
  if (classStack.empty()) return;
  const std::string_view name = text(phpField(node, phpF().name));
  if (name.empty()) return;
  // Named like a class constant because it is read the same way, as `Suit::Hearts`. A case takes
  // no visibility modifier, so it is exported.
  const size_t i = emitSymbol(classStack.back() + "::" + std::string(name), node, phpT().constant, true);
  facts[i].SetProp(phpT().enumCase, true);
}

void phpWalker::handleProperty(TSNode node) {
  if (classStack.empty()) return;
  const phpKindSets& k = phpK();
  const phpTexts& T = phpT();
  const std::string visibility = modifierVisibility(node);
  const bool exported = visibility == "public";
  for (const TSNode el : phpChildren(node)) {
    if (!k.property_element.Has(el)) continue;
    const TSNode nameNode = phpField(el, phpF().name);
    if (ts_node_is_null(nameNode)) continue;
    std::string_view name = text(nameNode);
    if (name.starts_with('$')) name.remove_prefix(1);
    if (name.empty()) continue;
    // A property of this name can set the table of an Eloquent model, so its element is also
    // handed to the Eloquent recogniser.
    if (name == "table") recordEloquentTable(*this, el);
    // The "$" is cut off above and put back here, which keeps a property `$name` apart from a
    // method or constant `name` of the same class.
    const size_t i = emitSymbol(classStack.back() + "::$" + std::string(name), el, T.variable, exported);
    facts[i].SetProp(T.visibility, visibility);
  }
}

// ---------------------------------------------------------------------------
// Callables, calls and metrics.

void phpWalker::handleCallable(TSNode node, bool isMethod) {
  // Emits the symbol, resets the state of one callable and queues its body. That state exists once
  // and not as a stack, which works because the call walk stops at nested functions and methods,
  // so no second callable starts before finishCallable has run.
  const phpKindSets& k = phpK();
  const phpTexts& T = phpT();
  const std::string_view name = text(phpField(node, phpF().name));
  if (name.empty()) return;
  // A method outside any class-like is one of an anonymous class written
  // outside callables (`return new class extends Migration {…}`), which
  // has no name of its own: "::" and the method's name. One in broken code
  // is left out.
  if (isMethod && classStack.empty() && !inAnonymousClass(node)) return;
  size_t index;
  if (isMethod) {
    std::string visibility = modifierVisibility(node);
    if (visibility.empty()) visibility = "public";
    const std::string owner = classStack.empty() ? std::string() : classStack.back();
    index = emitSymbol(owner + "::" + std::string(name), node, T.method, visibility == "public");
    facts::Fact& f = facts[index];
    f.SetProp(T.visibility, visibility);
    if (hasModifier(node, k.static_modifier)) f.SetProp(T.isStatic, true);
    if (hasModifier(node, k.abstract_modifier)) f.SetProp(T.abstract, true);
  } else {
    index = emitSymbol(ns.empty() ? std::string(name) : ns + "\\" + std::string(name), node, T.function, true);
  }
  facts::SetAnnotations(facts[index], phpAttributeNames(node, src));
  // From here relations go to this callable's fact. The sets cleared below drop repeats per
  // callable, so two methods calling the same function each get their own relation.
  owner_ = static_cast<std::ptrdiff_t>(index);
  recorded_.clear();
  receiverCalls_.clear();
  receiverSeen_.clear();
  metrics = phpBodyMetrics{};
  inCallable = true;
  loopNesting = scalingNesting = amortizingNesting = 0;
  loopScopes.clear();
  currentSymbol = facts[index].name.str();
  currentName = std::string(name);
  inMethod = isMethod;
  paramTypes = parameterTypes(phpField(node, phpF().parameters), nullptr);
  // Below the body on the stack, so the metrics are stored when the body is done. A method without
  // a body goes straight to this step and gets a cyclomatic value of 1.
  push(phpStep::endCallable);
  walkForCalls(phpField(node, phpF().body));
}

// A statement of the file's own code: its calls, those of the closures and
// classes written in it too, go to the file's fact.
void phpWalker::walkFileStatement(TSNode node) {
  // The file's fact is created at the first such statement and shared by the later ones, so a file
  // with declarations only gets none.
  if (fileOwner_ < 0) {
    facts::Fact f;
    f.kind = phpT().fileRef;
    f.name = fileText_;
    f.file = fileText_;
    facts.push_back(std::move(f));
    fileOwner_ = static_cast<std::ptrdiff_t>(facts.size() - 1);
  }
  owner_ = fileOwner_;
  recorded_.clear();
  receiverCalls_.clear();
  receiverSeen_.clear();
  push(phpStep::endFileStatement);
  // inCallable is false here, so the recording of recursion and of calls in loops returns at once.
  // Decisions and loops are still counted, but handleCallable resets metrics before the next body.
  walkForCalls(node);
}

void phpWalker::endFileStatement() {
  facts::Fact& f = facts[static_cast<size_t>(fileOwner_)];
  // These targets become "calls" relations directly, whereas finishCallable leaves them in a prop
  // for bindReceiverCalls to resolve across files.
  for (const std::string& c : receiverCalls_) f.AddRelation(phpT().calls, base::Str(c));
  receiverCalls_.clear();
  // Clearing the owner lets dispatchDecl take the next file-level statement.
  owner_ = -1;
}

void phpWalker::finishCallable() {
  const phpTexts& T = phpT();
  paramTypes.clear();
  facts::Fact& f = facts[static_cast<size_t>(owner_)];
  const phpBodyMetrics& m = metrics;
  base::ValueMap& props = f.props.mut();
  // One path plus one per decision: a body with an if, one && in its condition and a foreach has 3
  // decisions and a value of 4.
  props.set(T.cyclomatic, m.decisions + 1);
  // Without a loop both depth props are absent. With one, scalingLoopDepth is stored even when it
  // is 0, which tells "only constant loops" from "no loops".
  if (m.loopDepth > 0) {
    props.set(T.loopDepth, m.loopDepth);
    props.set(T.scalingLoopDepth, m.scalingLoopDepth);
  }
  if (m.loopCount > 0) props.set(T.loopCount, m.loopCount);
  if (!m.callsInLoop.empty()) {
    props.set(T.callsInLoop, phpStrList(m.callsInLoop));
    props.set(T.callsInScalingLoop, phpStrList(m.callsInScalingLoop));
    base::ValueList depths;
    depths.reserve(m.callsInScalingLoop.size());
    // The depths run parallel to callsInScalingLoop: entry i is the deepest scaling nesting at
    // which call i was seen. It is 0 for a call that sits only in loops that amortize without
    // scaling.
    for (const std::string& c : m.callsInScalingLoop) {
      const auto it = m.scalingCallDepth.find(c);
      depths.emplace_back(it == m.scalingCallDepth.end() ? int64_t{0} : int64_t{it->second});
    }
    props.set(T.callsInScalingLoopDepth, std::move(depths));
  }
  if (m.recursive) props.set(T.recursiveSelf, true);
  if (m.ioDirect) props.set(T.ioDirect, true);
  if (!receiverCalls_.empty()) props.set(T.receiverCalls, phpStrList(receiverCalls_));
  inCallable = false;
  metrics = phpBodyMetrics{};
  owner_ = -1;
}

void phpWalker::recordRelation(const base::Str& kind, std::string_view target) {
  // With no owner there is no fact to write to. The target "::" comes from a scoped call whose
  // class and method both came out empty.
  if (owner_ < 0 || target.empty() || target == "::") return;
  std::string key;
  key.reserve(kind.view().size() + 1 + target.size());
  // The kind is part of the key, so one target can be recorded under two kinds, say as "names" and
  // as "instantiates", but only once under each.
  key.append(kind.view()).append(" ").append(target);
  if (!recorded_.insert(std::move(key)).second) return;
  facts[static_cast<size_t>(owner_)].AddRelation(kind, base::Str(target));
}

void phpWalker::recordCallMetrics(std::string_view target) {
  if (!inCallable || target.empty()) return;
  // Both spellings are compared because `$this->run()` arrives as the bare name "run" and a scoped
  // call as "Class::run". Callers that know the target cannot be the callable itself use
  // recordInLoopCall instead.
  if (target == currentName || target == currentSymbol) metrics.recursive = true;
  recordInLoopCall(target);
}

void phpWalker::recordInLoopCall(std::string_view target) {
  if (!inCallable || target.empty() || loopNesting == 0) return;
  phpBodyMetrics& m = metrics;
  if (m.inLoopSeen.emplace(target).second) m.callsInLoop.emplace_back(target);
  // Inside constant loops only, the call stays in callsInLoop and is not counted as one in a
  // scaling loop.
  if (amortizingNesting < 1) return;
  auto [it, fresh] = m.scalingCallDepth.try_emplace(std::string(target), 0);
  // Keeps the maximum over all places: a call seen at scaling depth 1 and later at depth 3 is
  // stored with 3, whatever the order.
  if (it->second < scalingNesting) it->second = scalingNesting;
  if (m.inScalingSeen.emplace(target).second) m.callsInScalingLoop.emplace_back(target);
}

void phpWalker::loopStep(TSNode node) {
  const phpKindSets& k = phpK();
  int cls = phpSyntacticLoopClass(node, src);
  TSNode iterable{};
  phpLoopScope scope;
  if (k.foreach_statement.Has(node)) {
    iterable = phpForeachIterable(node);
    // A loop over a list that belongs to an outer loop's element visits each inner item once in
    // total. With `$o->items` inside a scaling loop over `$orders` as `$o`, the inner loop becomes
    // kLoopNeither and the scaling depth stays 1 instead of 2.
    if (cls == kLoopScaling && phpReachedThroughElement(iterable, src, loopScopes)) cls = kLoopNeither;
    scope = phpForeachScope(node, src, cls != kLoopConstant);
  } else {
    scope.amortizes = cls != kLoopConstant;
  }
  ++metrics.loopCount;
  ++metrics.decisions;
  // The counters are raised only when openLoop runs, so this loop's own level is added here by
  // hand: a loop met at nesting 1 gives a depth of 2.
  metrics.loopDepth = std::max(metrics.loopDepth, loopNesting + 1);
  if (cls == kLoopScaling) metrics.scalingLoopDepth = std::max(metrics.scalingLoopDepth, scalingNesting + 1);
  pendingLoops_.push_back(std::move(scope));
  // Run order: the iterable outside the loop, the opening, the rest of the
  // loop inside it, the closing.
  push(phpStep::closeLoop, TSNode{}, cls);
  // For while, for and do loops the iterable is the null node. Nothing is left out here then and
  // the last call queues nothing, so calls in the loop's header count as calls in the loop, as
  // with `while (next($it))`.
  walkChildrenExcept(node, iterable);
  push(phpStep::openLoop, TSNode{}, cls);
  walkForCalls(iterable);
}

void phpWalker::dispatchCall(TSNode node) {
  const phpKindSets& k = phpK();
  const phpFieldIds& F = phpF();
  const phpTexts& T = phpT();
  switch (callActionOf(node)) {
    case callAction::children: pushChildren(node, phpStep::callNode); return;
    case callAction::decision:
      ++metrics.decisions;
      pushChildren(node, phpStep::callNode);
      return;
    case callAction::binary:
      // Arithmetic and comparison operators add no decision, but their operands are walked all the
      // same, since they may hold calls.
      if (phpDecisionOperator(text(phpField(node, F.operator_)))) ++metrics.decisions;
      pushChildren(node, phpStep::callNode);
      return;
    case callAction::loop: loopStep(node); return;
    case callAction::stop:
      // In a file-level statement the walk goes on into nested declarations, because their calls
      // belong to the file's fact. In a callable it ends here, so they are not charged to it.
      if (owner_ >= 0 && owner_ == fileOwner_) pushChildren(node, phpStep::callNode);
      return;
    case callAction::assignment: {
      const TSNode left = phpField(node, F.left);
      // After `$items = $order->items` in a loop over orders, `$items` is as much a part of the
      // element as the expression was. Noting the variable lets loopStep recognise a later foreach
      // over it. The note sits in the innermost scope and goes when that loop closes.
      if (loopNesting > 0 && k.variable_name.Has(left) &&
          phpReachedThroughElement(phpField(node, F.right), src, loopScopes)) {
        loopScopes.back().add(text(left));
      }
      pushChildren(node, phpStep::callNode);
      return;
    }
    case callAction::memberCall: {
      const TSNode nameNode = phpField(node, F.name);
      // A computed name, as in `$obj->$m()`, gives no target to record, but the object and the
      // arguments are still walked below.
      if (k.name.Has(nameNode)) {
        const std::string_view method = text(nameNode);
        // The relation holds the bare method name, since the receiver's class is not settled here.
        // recordReceiverCall separately handles the call by its receiver.
        recordRelation(T.calls, method);
        recordEloquentRelation(*this, node, owner_, method);
        recordReceiverCall(node, owner_, method);
        // Only a call on `$this` can be the method calling itself: `$other->run()` inside run() is
        // no recursion, though it still counts as a call in a loop.
        if (text(phpField(node, F.object)) == "$this") {
          recordCallMetrics(method);
        } else {
          recordInLoopCall(method);
        }
        if (phpDBFetchMethod(method)) metrics.ioDirect = true;
      }
      // The object stays among the walked children, so in `$a->b()->c()` the inner call to b is
      // reached from the outer call to c.
      walkChildrenExcept(node, nameNode);
      return;
    }
    case callAction::scopedCall: {
      const TSNode scope = phpField(node, F.scope);
      const TSNode nameNode = phpField(node, F.name);
      if (!ts_node_is_null(scope) && !ts_node_is_null(nameNode)) {
        const std::string target = scopeRef(scope) + "::" + std::string(text(nameNode));
        recordRelation(T.calls, target);
        // `parent::save()` inside save() runs the parent's method, so it is kept away from the
        // recursion test.
        if (text(scope) == "parent") {
          recordInLoopCall(target);
        } else {
          recordCallMetrics(target);
        }
        if (phpDBFetchMethod(text(nameNode))) metrics.ioDirect = true;
      }
      walkChildrenExcept(node, nameNode);
      return;
    }
    case callAction::functionCall: {
      const TSNode fn = phpField(node, F.function);
      if (k.nameOrQual.Has(fn)) {
        const std::string_view written = phpTrim(text(fn));
        const std::string target = resolveRef(written);
        recordRelation(T.calls, target);
        // A function call is the callable itself only in a function: a
        // method is never called by a bare name (`hash()` in a method hash
        // is the global hash), and a fully qualified name is the function
        // it names (`\count()` in a function N\count is the global count).
        const bool own = !inMethod && (target == currentSymbol ||
                                       (written.find('\\') == std::string_view::npos && target == currentName));
        if (own) {
          recordCallMetrics(target);
        } else {
          recordInLoopCall(target);
        }
        // Tested by the short name, so `\fopen()` and `fopen()` both mark the callable as doing
        // IO.
        if (phpIOFunction(phpShortName(text(fn)))) metrics.ioDirect = true;
      }
      walkChildrenExcept(node, fn);
      return;
    }
    case callAction::creation: {
      // Empty for `new $class` and for an anonymous class, which name no class to link to. Their
      // arguments are still walked.
      if (const std::string_view written = creationClass(node, src); !written.empty()) {
        const std::string cls = classRef(written);
        recordRelation(T.instantiates, cls);
        recordCallMetrics(cls);
      }
      pushChildren(node, phpStep::callNode);
      return;
    }
    case callAction::classAccess: {
      const std::string n = namedClass(node);
      // A class that reads its own constants or static properties does not name itself, so only
      // accesses to other classes are recorded.
      if (!n.empty() && n != innermostClass()) recordRelation(T.names, n);
      pushChildren(node, phpStep::callNode);
      return;
    }
  }
}

std::string_view creationClass(TSNode node, std::string_view src) {
  // The view points into src, so it is valid only as long as the source text is.
  return phpText(phpFirstChildOf(node, phpK().nameOrQual), src);
}

// ---------------------------------------------------------------------------
// One file.

FactVec extractFileAST(TSNode root, std::string_view src, std::string_view rel) {
  // A null root yields no facts. Otherwise the walk has to be complete before the file-scope names
  // are emitted, as they are gathered on the way, and the facts are then moved out of the local
  // walker.
  if (ts_node_is_null(root)) return {};
  phpWalker w(src, rel);
  w.walkProgram(root);
  w.emitFileScopeNames();
  return std::move(w.facts);
}

// For callers that hold no tree. The tree lives until the walk has returned, and source the parser
// refuses yields no facts.
FactVec extractFileAST(std::string_view src, std::string_view rel) {
  const tsutil::ParsedSource tree = parsePHP(src);
  if (!tree.ok()) return {};
  return extractFileAST(tree.root(), src, rel);
}

}  // namespace tarvo::phpextractor
