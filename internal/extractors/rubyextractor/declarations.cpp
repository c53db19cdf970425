// The declarations walker: modules, classes, singleton classes, methods,
// upper-case constants and model tables of one Ruby file.
//
// The walk keeps its own stack of steps instead of recursing, so a file
// nested thousands of levels deep cannot overflow the thread's stack. A
// module, class or singleton class pushes its scope when entered and leaves
// a step behind its body's statements that runs the scope's call walk and
// pops the scope once they are done.
#include <tree_sitter/api.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/value.h"
#include "internal/extractors/rubyextractor/walker.h"
#include "internal/extractors/tsutil/childindex.h"
#include "internal/extractors/tsutil/contain.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/factpath/factpath.h"
#include "internal/grammars/grammars.h"
#include "internal/extractors/tsutil/fields.h"
#include "internal/railsnames/railsnames.h"

namespace tarvo::rubyextractor {

const TSLanguage* rubyLanguage() { return grammars::ruby(); }

// The table is looked up on the first call and the reference kept, so later calls cost no lookup.
const tsutil::KindTable& rubyKinds() {
  static const tsutil::KindTable& kinds = tsutil::KindsFor(grammars::ruby());
  return kinds;
}

std::string_view nodeText(TSNode node, std::string_view src) { return tsutil::TextView(node, src); }

// Looks the field up by name through a table kept after the first call. Callers test the result
// with ts_node_is_null, since optional parts such as a receiver or a superclass may be absent.
TSNode rubyField(TSNode node, std::string_view field) {
  static const tsutil::FieldTable& fields = tsutil::FieldsFor(grammars::ruby());
  return fields.Child(node, field);
}

void setPosition(facts::Fact& fact, TSNode node) {
  TSPoint s = ts_node_start_point(node);
  TSPoint e = ts_node_end_point(node);
  fact.line = static_cast<int32_t>(s.row) + 1;
  fact.end_line = static_cast<int32_t>(e.row) + 1;
  fact.column = static_cast<int32_t>(s.column) + 1;
  fact.end_column = static_cast<int32_t>(e.column) + 1;
}

namespace {

TSNode declField(TSNode node, std::string_view field) { return rubyField(node, field); }

// One step of the declaration walk: a statement to dispatch, or the end of
// a scope's body.
struct declStep {
  TSNode node;
  bool leave = false;  // node is then the body of the scope to close
};

// Pushes the children of node so that they are taken in source order.
void declPushChildren(std::vector<declStep>& stack, TSNode node) {
  // A class or method with nothing in it can lack a body node, so null simply adds no steps.
  if (ts_node_is_null(node)) return;
  tsutil::PushChildren(stack, node, [](TSNode c) { return declStep{c, false}; });
}

// A text of at least one capital, and only capitals, digits and "_".
bool declIsConstantName(std::string_view text) {
  // Remembers whether a capital was seen: "MAX_2" passes, "_1" has none and fails, and "Foo" is
  // refused at its first small letter. The empty text fails too.
  bool capital = false;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') {
      capital = true;
    } else if (!((c >= '0' && c <= '9') || c == '_')) {
      return false;
    }
  }
  return capital;
}

// The result is a view into s, so it lives only as long as the text behind it.
std::string_view declTrim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// The kinds the local-name readers test at every node of a method.
struct declLocalKindSets {
  tsutil::KindSet identifier, assignment, leftList, block;
};
const declLocalKindSets& declLocalKinds() {
  static const declLocalKindSets k = [] {
    const tsutil::KindTable& t = rubyKinds();
    declLocalKindSets s;
    s.identifier = t.Set({"identifier"});
    s.assignment = t.Set({"assignment", "operator_assignment"});
    s.leftList = t.Set({"left_assignment_list"});
    s.block = t.Set({"block", "do_block"});
    return s;
  }();
  return k;
}

// Every identifier at or below node, in tree order.
void declCollectIdentifiers(TSNode node, std::string_view src, StringSet& out) {
  if (ts_node_is_null(node)) return;
  std::vector<TSNode> stack{node};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    // Default values are below the node as well: for the parameters `(a = b)` both a and b are
    // collected.
    if (declLocalKinds().identifier.Has(n)) out.emplace(nodeText(n, src));
    tsutil::PushNamedChildren(stack, n);
  }
}

// A shift by a number (cs<<1) is read by the grammar as the start of a
// heredoc whose text then runs to the end of the file. No heredoc's tag
// begins with a digit, so such a start is read again without it; only the
// shift's operand is lost.
void misreadHeredocStarts(TSNode root, std::string_view src, std::vector<TSRange>& ranges) {
  // A misread heredoc swallows the rest of the file and leaves an error in the tree, so trees
  // without errors skip the full traversal.
  if (!ts_node_has_error(root)) return;
  tsutil::Preorder(root, [&](TSNode n) {
    if (kindOf(n) != "heredoc_beginning") return tsutil::Visit::kDescend;
    const std::string_view text = nodeText(n, src);
    // Index 2 is the first byte after "<<", and a "~" or "-" moves it one further. For `cs<<1` the
    // node's text begins "<<1", so the byte tested is '1' and the range is recorded; `<<~SQL`
    // tests 'S' and is left alone.
    size_t tag = 2;
    if (tag < text.size() && (text[tag] == '~' || text[tag] == '-')) ++tag;
    if (text.starts_with("<<") && tag < text.size() && text[tag] >= '0' && text[tag] <= '9') {
      ranges.push_back({ts_node_start_point(n), ts_node_end_point(n), ts_node_start_byte(n), ts_node_end_byte(n)});
    }
    return tsutil::Visit::kSkipChildren;
  });
}

// The method being declared by a call's argument: `private def x`,
// `memoize def y`, `private_class_method def self.z`.
struct declArgMethod {
  TSNode node;
  bool singletonDef = false;
};

}  // namespace

// The walk over a file's or body's statements, run with an explicit stack.
// Statements below the start are taken in source order; the end of a scope
// runs after everything in its body.
class rubyDeclWalk {
 public:
  // Takes steps from the back of the vector until none are left. With childrenOnly the start node
  // itself is never dispatched, which suits a root or a body; otherwise start is the first
  // statement.
  static void run(rubyWalker& w, TSNode start, bool childrenOnly) {
    std::vector<declStep> stack;
    if (childrenOnly) {
      declPushChildren(stack, start);
    } else {
      stack.push_back({start, false});
    }
    while (!stack.empty()) {
      declStep step = stack.back();
      stack.pop_back();
      if (step.leave) {
        // Reached only after the steps pushed above it are used up, which includes whatever nested
        // scopes pushed in turn. The scope to close is therefore at the back of w.scopes again.
        leaveScope(w, step.node);
        continue;
      }
      dispatch(w, step.node, stack);
    }
  }

 private:
  // Chooses by node kind what a statement declares, and whether its children join the stack.
  // Methods are handed over whole and push nothing here, while kinds without a branch of their own
  // are descended into.
  static void dispatch(rubyWalker& w, TSNode node, std::vector<declStep>& stack) {
    // Keywords and punctuation are unnamed nodes and declare nothing.
    if (ts_node_is_null(node) || !ts_node_is_named(node)) return;
    std::string_view kind = kindOf(node);
    if (kind == "call") {
      w.handleBodyCall(node);
      declareArgumentMethods(w, node);
      // def x ... end.freeze: the method is declared before its value is used.
      if (const TSNode receiver = declField(node, "receiver"); kindOf(receiver) == "method") {
        w.handleMethod(receiver, methodIsSingleton(w));
      } else if (kindOf(receiver) == "singleton_method") {
        w.handleMethod(receiver, true);
      }
      // A call's block opens no scope here, so what it declares belongs to the enclosing one: a
      // def inside `included do ... end` is named after the surrounding module.
      TSNode body = declField(declField(node, "block"), "body");
      if (!ts_node_is_null(body)) declPushChildren(stack, body);
    } else if (kind == "class" || kind == "module" || kind == "singleton_class") {
      TSNode body = declField(node, "body");
      bool entered = kind == "class" ? w.enterClass(node) : kind == "module" ? w.enterModule(node)
                                                                             : w.enterSingletonClass(node);
      // Nothing was pushed onto w.scopes in this case, so there must be no leave step either. The
      // body's declarations are skipped along with the unnamed class or module.
      if (!entered) return;
      // The leave step goes in before the children, so it comes out after them. It is pushed even
      // for a null body, because the scope just opened has to be popped in any case.
      stack.push_back({body, true});
      declPushChildren(stack, body);
    } else if (kind == "method") {
      w.handleMethod(node, methodIsSingleton(w));
    } else if (kind == "singleton_method") {
      w.handleMethod(node, true);
    } else if (kind == "assignment") {
      // `Point = Struct.new(:x) do ... end` is walked like a class, with the block's body in place
      // of a class body. A null result means no scope was opened and the assignment is an ordinary
      // one.
      if (const TSNode body = w.enterBlockClass(node); !ts_node_is_null(body)) {
        stack.push_back({body, true});
        declPushChildren(stack, body);
        return;
      }
      w.handleAssignment(node);
    } else if (kind == "comment") {
      return;
    } else if (kind == "identifier") {
      // A bare `private` parses as an identifier and affects the statements after it, which works
      // because they are taken in source order. At the top level there is no scope to change.
      rubyScope* scope = w.innermost();
      if (scope == nullptr) return;
      std::string_view text = nodeText(node, w.src);
      if (text == "public" || text == "private" || text == "protected") {
        scope->visibility = std::string(text);
      } else if (text == "module_function") {
        // Methods declared after this point in the scope are treated as singleton methods, through
        // methodIsSingleton.
        scope->moduleFunc = true;
      }
    } else {
      // Keeps declarations inside wrappers such as `if` or `begin` reachable; they belong to the
      // scope that surrounds the wrapper.
      declPushChildren(stack, node);
    }
  }

  // A plain `def x` counts as singleton inside `class << self` or after module_function, though
  // its node kind is the same as an instance method's.
  static bool methodIsSingleton(const rubyWalker& w) {
    const rubyScope* scope = w.innermost();
    return scope != nullptr && (scope->kind == "eigenclass" || scope->moduleFunc);
  }

  // A method defined as the argument of a receiver-less call statement is
  // declared in the scope like any other. Under `private` or `protected` it
  // is not exported; `public` exports it; any other call leaves the scope's
  // visibility to decide. The scope's own visibility stays as it was.
  static void declareArgumentMethods(rubyWalker& w, TSNode call) {
    if (!ts_node_is_null(declField(call, "receiver"))) return;
    TSNode args = declField(call, "arguments");
    if (ts_node_is_null(args)) return;
    std::string_view name = nodeText(declField(call, "method"), w.src);
    // Three states: unset lets the scope decide, false hides and true exports. `memoize def y`
    // stays unset, `private def x` sets false.
    std::optional<bool> exported;
    if (name == "private" || name == "protected") exported = false;
    if (name == "public") exported = true;
    for (TSNode arg : tsutil::NamedChildren(args)) {
      std::string_view kind = kindOf(arg);
      if (kind != "method" && kind != "singleton_method") continue;
      // Set around each single method and cleared straight after, so that the next statement is
      // again judged by the scope's visibility.
      w.visibilityOverride = exported;
      w.handleMethod(arg, kind == "singleton_method" || methodIsSingleton(w));
      w.visibilityOverride.reset();
    }
  }

  // Expects the scope being closed at the back of w.scopes, and pops exactly that one on either
  // path.
  static void leaveScope(rubyWalker& w, TSNode body) {
    rubyScope& scope = w.scopes.back();
    if (scope.kind == "eigenclass") {
      // A singleton class has no fact of its own: its body's calls land on
      // the file fact.
      StringSet seen;
      // ensureFileFact may append to w.facts, which is why the call walk is given an index and not
      // a reference. No set of locals is passed, since a scope body is not a method.
      w.walkScopeForCalls(body, w.ensureFileFact(), seen, nullptr);
      w.scopes.pop_back();
      return;
    }
    StringSet seen;
    w.walkScopeForCalls(body, scope.symFactIdx, seen, nullptr);
    // The call walk may have pushed nothing, but the scope reference must be
    // taken again in case it grew the stack.
    rubyScope& done = w.scopes.back();
    // Known only now, after every method of the body has been handled. A module whose abstract
    // property began as false, because it is no concern, becomes true if it declared an instance
    // method.
    if (done.kind == "module" && done.hasInstanceMethod && done.symFactIdx >= 0) {
      w.facts[static_cast<size_t>(done.symFactIdx)].SetProp("abstract", true);
    }
    w.scopes.pop_back();
  }
};

void rubyWalker::walkBody(TSNode node) { rubyDeclWalk::run(*this, node, true); }

void rubyWalker::walkStatement(TSNode node) { rubyDeclWalk::run(*this, node, false); }

// Joins the named scopes from the outside in. Module A holding `class B::C` holding `class <<
// self` gives "A::B::C": the singleton class adds nothing, so its methods are named after the
// class itself. Outside any scope the result is empty.
std::string rubyWalker::scopeQual() const {
  std::string out;
  for (const rubyScope& s : scopes) {
    if (s.kind == "eigenclass" || s.name.empty()) continue;
    if (!out.empty()) out += "::";
    out += s.name;
  }
  return out;
}

rubyScope* rubyWalker::innermost() { return scopes.empty() ? nullptr : &scopes.back(); }
const rubyScope* rubyWalker::innermost() const { return scopes.empty() ? nullptr : &scopes.back(); }

// The tests run from strongest to weakest: without publicAPI nothing is exported, then an override
// wins, then the innermost scope's visibility. An empty visibility means that no keyword has been
// seen and counts as public.
bool rubyWalker::exportedHere() const {
  if (!publicAPI) return false;
  if (visibilityOverride) return *visibilityOverride;
  const rubyScope* scope = innermost();
  return scope == nullptr || scope->visibility.empty() || scope->visibility == "public";
}

// Creates the file's fact on first need and returns its index afterwards. An index stays valid
// while facts are appended, whereas a reference could dangle when the vector grows.
int rubyWalker::ensureFileFact() {
  if (fileFactIdx >= 0) return fileFactIdx;
  facts::Fact f;
  f.kind = "file_ref";
  f.name = file;
  f.file = file;
  f.SetProp("language", "ruby");
  facts.push_back(std::move(f));
  fileFactIdx = static_cast<int>(facts.size()) - 1;
  return fileFactIdx;
}

// Builds the fact without storing it: callers add their own properties, push it, and take its
// index from the new size.
facts::Fact rubyWalker::newSymbolFact(std::string_view name, TSNode node, std::string_view symbolKind) const {
  facts::Fact f;
  f.kind = "symbol";
  f.name = name;
  f.file = file;
  setPosition(f, node);
  f.SetProp("symbol_kind", symbolKind);
  f.SetProp("language", "ruby");
  f.AddRelation("declares", dir);
  return f;
}

// The qualified name is read before the module's own scope is pushed; reading it later would
// repeat the name. Returns false, with nothing pushed, when no constant name is found.
bool rubyWalker::enterModule(TSNode node) {
  std::string m = constName(declField(node, "name"), src);
  if (m.empty()) return false;
  std::string qual = scopeQual();
  facts::Fact f = newSymbolFact(qual.empty() ? m : qual + "::" + m, node, "interface");
  // Unlike classes, methods and constants, a module takes publicAPI directly and ignores the
  // surrounding scope's visibility.
  f.SetProp("exported", publicAPI);
  bool concern = bodyHasConcern(declField(node, "body"), src);
  f.SetProp("abstract", concern);
  if (concern) f.SetProp("concern", true);
  if (rails) f.SetProp("framework", "rails");
  facts.push_back(std::move(f));
  rubyScope scope;
  scope.name = std::move(m);
  scope.kind = "module";
  // The module's fact was the last one pushed. leaveScope and setModuleTableNamePrefix come back
  // to it through this index.
  scope.symFactIdx = static_cast<int>(facts.size()) - 1;
  scopes.push_back(std::move(scope));
  return true;
}

bool rubyWalker::enterClass(TSNode node) {
  std::string c = constName(declField(node, "name"), src);
  if (c.empty()) return false;
  return openClassScope(node, std::move(c), superclassName(declField(node, "superclass"), src));
}

// Returns the block's body once a scope has been opened, and a null node otherwise, in which case
// nothing was changed. Without a block body there is nothing to walk, so `Foo = Class.new(Base)`
// alone opens no scope.
TSNode rubyWalker::enterBlockClass(TSNode assignment) {
  const TSNode left = declField(assignment, "left");
  const TSNode call = declField(assignment, "right");
  if ((kindOf(left) != "constant" && kindOf(left) != "scope_resolution") || kindOf(call) != "call") return TSNode{};
  const TSNode body = declField(declField(call, "block"), "body");
  if (ts_node_is_null(body)) return TSNode{};
  const TSNode receiver = declField(call, "receiver");
  if (kindOf(receiver) != "constant") return TSNode{};
  const std::string_view builder = nodeText(receiver, src);
  const std::string_view method = nodeText(declField(call, "method"), src);
  std::string raw;
  if (builder == "Class" && method == "new") {
    // Class.new(Base): the first argument is the superclass.
    const TSNode args = declField(call, "arguments");
    const TSNode first = ts_node_is_null(args) ? TSNode{} : ts_node_named_child(args, 0);
    // Stays empty when the first argument is missing or not a constant, which leaves the class
    // without a superclass.
    raw = constName(first, src);
  } else if ((builder == "Struct" && method == "new") || (builder == "Data" && method == "define")) {
    // The builder stands in as the superclass, so a Struct class is recorded with "Struct.new" and
    // a Data class with "Data.define".
    raw = std::string(builder) + "." + std::string(method);
  } else {
    return TSNode{};
  }
  if (!openClassScope(assignment, std::string(nodeText(left, src)), raw)) return TSNode{};
  return body;
}

// Records the class fact, adds a storage fact if the class is a model, then pushes the scope
// holding both indexes. raw is the superclass text with any arguments, and c is the name as
// written, which may itself contain "::".
bool rubyWalker::openClassScope(TSNode node, std::string c, const std::string& raw) {
  std::string qual = scopeQual();
  std::string full = qual.empty() ? c : qual + "::" + c;
  std::string_view super = raw;
  // Drops the arguments for the recorded name: `Struct.new(:a, :b)` becomes "Struct.new". raw
  // stays whole, because sequelModelBase reads the full text below.
  if (size_t paren = super.find('('); paren != std::string_view::npos) super = super.substr(0, paren);
  super = declTrim(super);

  facts::Fact f = newSymbolFact(full, node, "class");
  // The class's scope is not pushed yet, so this asks the enclosing scope: a class after `private`
  // is not exported.
  f.SetProp("exported", exportedHere());
  if (rails) f.SetProp("framework", "rails");
  if (!super.empty()) {
    f.SetProp("superclass", super);
    f.AddRelation("implements", super);
  }
  if (rails) {
    std::string component = railsComponent(full, super, {}, file);
    if (!component.empty()) f.SetProp("rails_component", component);
  }
  facts.push_back(std::move(f));
  int classIdx = static_cast<int>(facts.size()) - 1;

  // A base is taken for a model by its exact name or by ending in "Model", so "BaseModel" counts.
  // A class that declares itself abstract has no table and gets no storage fact.
  bool activeRecord = (super == "ApplicationRecord" || super == "ActiveRecord::Base" || super.ends_with("Model")) &&
                      !declaresAbstractClass(node, src);
  auto [sequelTable, sequel] = sequelModelBase(raw);
  int storageIdx = -1;
  if (activeRecord || sequel) {
    facts::Fact s;
    s.kind = "storage";
    s.name = full;
    s.file = file;
    setPosition(s, node);
    s.SetProp("storage_kind", "model");
    // A table named in the Sequel base wins over one inferred from the qualified class name.
    // Either is marked as derived, and setModelTable replaces it if the body declares a table.
    s.SetProp("table", sequel && !sequelTable.empty() ? sequelTable : railsnames::inferTableName(full));
    s.SetProp("table_source", "derived");
    s.SetProp("language", "ruby");
    s.SetProp("framework", sequel ? "sequel" : "rails");
    s.AddRelation("declares", dir);
    facts.push_back(std::move(s));
    storageIdx = static_cast<int>(facts.size()) - 1;
  }

  rubyScope scope;
  // c is moved from only here, after the full name has been built from it.
  scope.name = std::move(c);
  scope.kind = "class";
  scope.isModel = storageIdx >= 0;
  scope.isSerializer = std::string_view(raw).ends_with("Serializer") || std::string_view(raw).ends_with("Resource");
  scope.symFactIdx = classIdx;
  // Remains -1 for a class that is no model, and isModel says the same, so setModelTable can
  // refuse such scopes.
  scope.storageFactIdx = storageIdx;
  scopes.push_back(std::move(scope));
  return true;
}

// The scope has neither a name nor a fact. It exists so that visibility keywords inside `class <<
// self` do not leak into the class and so that its methods count as singleton.
bool rubyWalker::enterSingletonClass(TSNode) {
  rubyScope scope;
  scope.kind = "eigenclass";
  scopes.push_back(std::move(scope));
  return true;
}

// Declares the method, then walks its parameters and body for calls that are credited to its fact.
// The per-method state on the walker is set up between the two walks and written out after the
// second.
void rubyWalker::handleMethod(TSNode node, bool singleton) {
  std::string m(nodeText(declField(node, "name"), src));
  if (m.empty()) return;
  // Runs before the method's own fact is added and concerns the enclosing module's fact, which
  // gets the prefix the method returns.
  if (singleton && m == "table_name_prefix") setModuleTableNamePrefix(node);
  rubyScope* scope = innermost();
  // Only the innermost scope is marked: a method of a class nested in the module says nothing
  // about the module.
  if (!singleton && scope != nullptr && scope->kind == "module") scope->hasInstanceMethod = true;

  std::string qual = scopeQual();
  // In scope A::B, m becomes "A::B.m" as a singleton and "A::B#m" otherwise. At the top level the
  // directory is the prefix, as in "lib.m", whichever form was used.
  std::string name = qual.empty() ? dir + "." + m : qual + (singleton ? "." : "#") + m;
  facts::Fact f = newSymbolFact(name, node, singleton ? "function" : "method");
  f.SetProp("exported", exportedHere());
  if (rails) f.SetProp("framework", "rails");
  facts.push_back(std::move(f));
  // Kept as an index because the call walks may append facts and move the vector's storage.
  int k = static_cast<int>(facts.size()) - 1;

  // The call walk below runs with no visibility override of its own.
  std::optional<bool> override = std::exchange(visibilityOverride, std::nullopt);
  StringSet locals = collectLocals(node, src);
  clearScopeDispatch();
  StringSet seen;
  TSNode params = declField(node, "parameters");
  // Left empty during the parameter walk, so calls in default values are credited to the method
  // but not measured as part of its body.
  methodMetrics.reset();
  walkForCalls(params, k, seen, &locals);

  rubyBodyMetrics metrics;
  metrics.params = parameterNames(params, src);
  // From here on the call walk has metrics to fill. The loop and scaling state is cleared with it,
  // so that nothing carries over from the previous method.
  methodMetrics = std::move(metrics);
  loopNesting = 0;
  loops.clear();
  scalingFlags.clear();
  scalingNesting = 0;
  methodSymbol = name;
  methodName = m;
  // The same seen set served the parameters, so both walks share one record of what was already
  // met.
  walkForCalls(declField(node, "body"), k, seen, &locals);
  writeMetricProps(facts[static_cast<size_t>(k)], *methodMetrics);
  methodMetrics.reset();

  keepScopeDispatch();
  // Gives back the value taken above; declareArgumentMethods, which set it, is the one to clear
  // it.
  visibilityOverride = override;
}

// Sorts assignments by their left side: instance variables feed the metrics, upper-case constants
// become facts, and `self.table_name = ...` in a model sets its table. Others leave no trace here.
void rubyWalker::handleAssignment(TSNode node) {
  TSNode left = declField(node, "left");
  if (ts_node_is_null(left)) return;
  std::string_view kind = kindOf(left);
  std::string_view text = nodeText(left, src);
  if (kind == "instance_variable") {
    // The flag true marks a write. Outside a method body there are no metrics and the assignment
    // is ignored.
    if (methodMetrics) methodMetrics->recordFieldAccess(text, true);
    return;
  }
  // `MAX = 5` in class A gives "A::MAX", and at the top level of lib "lib.MAX". A mixed-case name
  // such as `Foo = 5` gives no fact.
  if (kind == "constant" && declIsConstantName(text)) {
    std::string qual = scopeQual();
    facts::Fact f = newSymbolFact(qual.empty() ? dir + "." + std::string(text) : qual + "::" + std::string(text),
                                  node, "constant");
    f.SetProp("exported", exportedHere());
    facts.push_back(std::move(f));
    return;
  }
  const rubyScope* scope = innermost();
  // The grammar reads the left side `self.table_name` as a call, hence the test on kind and whole
  // text.
  if (scope != nullptr && scope->isModel && kind == "call" && text == "self.table_name") {
    std::string table = firstStringArg(declField(node, "right"), src);
    // If no string can be read from the right side, the derived table name stays in place.
    if (!table.empty()) setModelTable(table);
  }
}

// The table goes onto the storage fact of the innermost scope when that
// scope is a model: a nested model declared earlier in the body keeps its
// own table.
void rubyWalker::setModelTable(std::string_view table) {
  const rubyScope* scope = innermost();
  if (scope == nullptr || !scope->isModel || scope->storageFactIdx < 0) return;
  facts::Fact& f = facts[static_cast<size_t>(scope->storageFactIdx)];
  f.SetProp("table", table);
  // Replaces "derived", so a reader can tell a table stated in the source from a guessed one.
  f.SetProp("table_source", "declared");
}

// The innermost scope must be the module itself, as with `def self.table_name_prefix` directly in
// its body. A method that returns anything but one plain string leaves the property unset.
void rubyWalker::setModuleTableNamePrefix(TSNode method) {
  const rubyScope* scope = innermost();
  if (scope == nullptr || scope->kind != "module" || scope->symFactIdx < 0) return;
  std::string prefix = plainStringBody(declField(method, "body"), src);
  if (!prefix.empty()) facts[static_cast<size_t>(scope->symFactIdx)].SetProp("table_name_prefix", prefix);
}

// Declarations are walked first, then the whole tree for the calls that belong to the file. The
// file fact is created for the second walk at the latest and removed at the end if it gathered
// nothing.
FactVec extractFileAST(std::string_view src, std::string_view file, bool rails, bool publicAPI,
                       tsutil::SyntaxErrorFiles* syntaxErrors) {
  const tsutil::ParsedSource tree = tsutil::ParseContained(
      rubyLanguage(), src, 2, [&](TSNode root, std::vector<TSRange>& ranges) { misreadHeredocStarts(root, src, ranges); });
  // A source that could not be parsed yields no facts, and it is not noted in syntaxErrors either.
  if (!tree.ok()) return {};
  TSNode root = tree.root();
  // The declaration walk, the call walks and the recognisers each walk the
  // tree again: the children are read once.
  const tsutil::ChildIndex children(root);
  // Declared after the index it refers to, so it is destroyed first and the index outlives its
  // use.
  const tsutil::ChildIndexScope indexed(children);
  if (syntaxErrors != nullptr) syntaxErrors->Note(file, tree);

  rubyWalker w;
  w.src = src;
  w.file = std::string(file);
  // A file at the top has no slash in its path and gets "." as its directory, which also prefixes
  // top-level names: ".", "." and m give "..m".
  w.dir = file.find('/') == std::string_view::npos ? std::string(".") : factpath::Dir(file);
  w.rails = rails;
  w.publicAPI = publicAPI;
  w.walkBody(root);

  StringSet seen;
  // Runs after walkBody has closed every scope, so calls found here are credited to the file fact.
  w.walkScopeForCalls(root, w.ensureFileFact(), seen, nullptr);
  if (!w.dynamicPrefixes.empty()) {
    base::StringList prefixes(w.dynamicPrefixes.begin(), w.dynamicPrefixes.end());
    // The names are gathered on the walker throughout the walks, so they can be written only once
    // both are done.
    w.facts[static_cast<size_t>(w.ensureFileFact())].SetProp("dynamic_send_prefixes", std::move(prefixes));
  }
  if (!w.dynamicSuffixes.empty()) {
    base::StringList suffixes(w.dynamicSuffixes.begin(), w.dynamicSuffixes.end());
    w.facts[static_cast<size_t>(w.ensureFileFact())].SetProp("dynamic_send_suffixes", std::move(suffixes));
  }
  if (w.fileFactIdx >= 0) {
    const facts::Fact& ff = w.facts[static_cast<size_t>(w.fileFactIdx)];
    // With no relations and no dynamic send names, the file fact would carry only its path and
    // language.
    if (ff.Rels().empty() && ff.Prop("dynamic_send_prefixes") == nullptr &&
        ff.Prop("dynamic_send_suffixes") == nullptr) {
      // Erasing shifts every later fact down by one and so spoils stored indexes. It has to come
      // last, when no scope or method still refers to a fact by number.
      w.facts.erase(w.facts.begin() + w.fileFactIdx);
      w.fileFactIdx = -1;
    }
  }
  return std::move(w.facts);
}

// A scoped name is returned whole, as in "Billing::Invoice". Other kinds, including a null node's,
// give an empty text that callers take as having no name.
std::string constName(TSNode node, std::string_view src) {
  std::string_view kind = kindOf(node);
  if (kind == "constant" || kind == "scope_resolution") return std::string(nodeText(node, src));
  return {};
}

// Looks through the children because the superclass node also holds the "<" token. A call on a
// constant, such as `Struct.new(:a)`, is returned with its arguments, which openClassScope needs;
// an expression such as a plain variable gives an empty text.
std::string superclassName(TSNode superclass, std::string_view src) {
  if (ts_node_is_null(superclass)) return {};
  for (TSNode c : tsutil::Children(superclass)) {
    std::string_view kind = kindOf(c);
    if (kind == "constant" || kind == "scope_resolution") return std::string(nodeText(c, src));
    if (kind == "call") {
      std::string_view rk = kindOf(declField(c, "receiver"));
      if (rk == "constant" || rk == "scope_resolution") return std::string(nodeText(c, src));
    }
  }
  return {};
}

// Looks at direct statements of the body only, for a receiver-less `extend` whose first constant
// argument is ActiveSupport::Concern.
bool bodyHasConcern(TSNode body, std::string_view src) {
  if (ts_node_is_null(body)) return false;
  for (TSNode c : tsutil::Children(body)) {
    if (kindOf(c) != "call" || !ts_node_is_null(declField(c, "receiver"))) continue;
    if (nodeText(declField(c, "method"), src) != "extend") continue;
    if (firstConstArg(declField(c, "arguments"), src) == "ActiveSupport::Concern") return true;
  }
  return false;
}

// Only direct statements of the class body count, so a marker inside a nested class does not make
// the outer one abstract.
bool declaresAbstractClass(TSNode cls, std::string_view src) {
  TSNode body = declField(cls, "body");
  if (ts_node_is_null(body)) return false;
  for (TSNode c : tsutil::Children(body)) {
    // Rails 7 marks the application's base model with primary_abstract_class.
    if (kindOf(c) == "identifier" && nodeText(c, src) == "primary_abstract_class") return true;
    // The same marker written with parentheses parses as a call, not as an identifier.
    if (kindOf(c) == "call" && ts_node_is_null(declField(c, "receiver")) &&
        nodeText(declField(c, "method"), src) == "primary_abstract_class") {
      return true;
    }
    if (kindOf(c) != "assignment") continue;
    // The value must be the literal true; `self.abstract_class = false` leaves the class a model.
    if (nodeText(declField(c, "left"), src) == "self.abstract_class" && nodeText(declField(c, "right"), src) == "true") {
      return true;
    }
  }
  return false;
}

// Gives the text only if the body is a single string literal: a method holding just "billing_"
// returns billing_. Everything else gives an empty text, so no computed value is mistaken for a
// constant one.
std::string plainStringBody(TSNode body, std::string_view src) {
  if (ts_node_is_null(body)) return {};
  TSNode stmt = body;
  if (kindOf(body) == "body_statement") {
    stmt = TSNode{};
    for (TSNode c : tsutil::NamedChildren(body)) {
      if (kindOf(c) == "comment") continue;
      // A second statement means the string may not be the method's result. Comments were already
      // passed over and do not count.
      if (!ts_node_is_null(stmt)) return {};
      stmt = c;
    }
    if (ts_node_is_null(stmt)) return {};
  }
  if (kindOf(stmt) != "string") return {};
  for (TSNode c : tsutil::NamedChildren(stmt)) {
    // Interpolations and escapes are separate named children, so a string containing either is
    // refused whole.
    if (kindOf(c) != "string_content") return {};
  }
  return stringLiteralContent(stmt, src);
}

// Names come out in declaration order. For `(a, b = 1, (c, d))` the result is a, b, c: a is a bare
// identifier, b is found through its name field, and the destructured group adds only its first
// identifier.
StringList parameterNames(TSNode params, std::string_view src) {
  StringList out;
  if (ts_node_is_null(params)) return out;
  for (TSNode c : tsutil::NamedChildren(params)) {
    if (kindOf(c) == "identifier") {
      out.emplace_back(nodeText(c, src));
      continue;
    }
    TSNode name = declField(c, "name");
    if (!ts_node_is_null(name)) {
      out.emplace_back(nodeText(name, src));
      continue;
    }
    for (TSNode g : tsutil::NamedChildren(c)) {
      if (kindOf(g) == "identifier") {
        out.emplace_back(nodeText(g, src));
        break;
      }
    }
  }
  return out;
}

// Gathers parameters, assigned names and block parameters into one set for the entire method,
// without regard to where each is in scope. The call walks receive it from handleMethod.
StringSet collectLocals(TSNode method, std::string_view src) {
  StringSet out;
  if (ts_node_is_null(method)) return out;
  declCollectIdentifiers(declField(method, "parameters"), src, out);
  TSNode body = declField(method, "body");
  if (ts_node_is_null(body)) return out;
  std::vector<TSNode> stack{body};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    const declLocalKindSets& k = declLocalKinds();
    if (k.assignment.Has(n)) {
      TSNode left = declField(n, "left");
      // Only a bare identifier creates a local: `x = 1` and `x += 1` add x, while `@x = 1` or `a.b
      // = 1` adds nothing.
      if (k.identifier.Has(left)) {
        out.emplace(nodeText(left, src));
      } else if (k.leftList.Has(left)) {
        // In `a, b = 1, 2` both names are collected, at whatever depth of the list they stand.
        declCollectIdentifiers(left, src, out);
      }
    } else if (k.block.Has(n)) {
      declCollectIdentifiers(declField(n, "parameters"), src, out);
    }
    // Children are pushed for every node, matched or not, so `a = b = 1` yields both names and
    // assignments inside blocks are found too.
    tsutil::PushNamedChildren(stack, n);
  }
  return out;
}

}  // namespace tarvo::rubyextractor
