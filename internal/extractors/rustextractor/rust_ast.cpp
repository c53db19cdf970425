// The item walker and the body walk of one Rust file: symbols named through
// the directory, inline modules and impl types; use dependencies; trait
// implementations; calls, instantiations, direct I/O and body metrics; and
// the calls of test code gathered into one test_ref fact.
//
// The walk never recurses on the tree: every step is a task on one explicit
// stack, and what a construct changes on the way in (a scope, an owner, the
// metric state of a function) is undone by a task left behind its body.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/base/utf8.h"
#include "internal/extractors/rustextractor/grammar.h"
#include "internal/extractors/rustextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/facts/annotations.h"

namespace tarvo::rustextractor {

namespace {

// The comparison is exact and case-sensitive, so a caller has to pass the text in the form the
// list uses, such as a path without spaces around its colons.
bool inList(std::string_view s, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// The whole path is compared, not its last segment: `tauri::command` matches while a bare
// `command` does not. A match ends up as framework_registered on the function, meaning that
// something other than the repository's own calls may reach it.
bool isRegistrationAttribute(std::string_view path) {
  return inList(path, {"pymodule", "proc_macro", "proc_macro_attribute", "proc_macro_derive", "no_mangle",
                       "export_name", "wasm_bindgen", "tauri::command", "ctor::ctor", "divan::bench"});
}

// Only the method's name is known here, not its receiver's type, so `tx.send(x)` on a channel
// marks a function as doing I/O just as `client.send(x)` does. A name added here affects every
// receiver.
bool isIOMethodName(std::string_view s) {
  return inList(s, {"execute", "fetch_one", "fetch_all", "fetch_optional", "query_as", "read_to_string",
                    "read_to_end", "write_all", "read_dir", "send"});
}

// A bare name passed to one of these methods is taken for a function even when nothing in the file
// declares or imports it. handleCallExpression marks the argument list and emitValueReference acts
// on the mark.
bool isIteratorAdaptor(std::string_view s) {
  return inList(s, {"and_then", "filter", "filter_map", "flat_map", "for_each", "inspect", "inspect_err", "map",
                    "map_err", "or_else", "sort_by", "sort_by_key", "then"});
}

// resolveCall asks this after the locals and the imports, so an imported function called `format`
// still resolves, while an unimported one is taken for the standard name and yields no edge.
bool isNonCallName(std::string_view s) {
  return inList(s, {"drop", "panic", "print", "println", "format", "assert", "matches"});
}

// For `a::b::c` this gives `c`, and text without `::` comes back whole. The result is a view into
// the argument, so it lives no longer than the text passed in.
std::string_view afterLastColons(std::string_view s) {
  const size_t at = s.rfind("::");
  return at == std::string_view::npos ? s : s.substr(at + 2);
}

// The last segment of the path decides, so `std::fs::read`, `tokio::fs::read` and `fs::read` are
// all the same row. For `tokio::fs::read` the path is `tokio::fs`, the row `fs` and the name
// `read`, which gives true.
bool rustIOScopedPrimitive(std::string_view path, std::string_view name) {
  const std::string_view row = afterLastColons(path);
  if (row == "fs") {
    return inList(name, {"copy", "read", "write", "read_dir", "create_dir", "read_to_end", "remove_file",
                         "create_dir_all", "read_to_string"});
  }
  if (row == "File") return name == "open" || name == "create";
  if (row == "reqwest") return inList(name, {"get", "put", "post", "patch", "delete"});
  return false;
}

bool rustIsIODirectCall(TSNode callee, std::string_view src) {
  const rustKindSets& K = rustK();
  const rustFieldIds& F = rustF();
  while (K.generic_function.Has(callee)) callee = rustField(callee, F.function);
  // A method call such as `pool.execute(q)` is judged by the field's name. A tuple field like
  // `self.0` is no field_identifier and so gives false.
  if (K.field_expression.Has(callee)) {
    const TSNode field = rustField(callee, F.field);
    return K.field_identifier.Has(field) && isIOMethodName(rustText(field, src));
  }
  if (K.scoped_identifier.Has(callee)) {
    const std::string_view name = rustText(rustField(callee, F.name), src);
    // The general method names are tried before the path, so `sqlx::query_as` counts whatever
    // stands in front of it. The path matters only for names such as `open` or `get`, which are
    // too common to count alone.
    if (isIOMethodName(name)) return true;
    return rustIOScopedPrimitive(rustText(rustField(callee, F.path), src), name);
  }
  return false;
}

bool hasSelfParam(TSNode params) { return !ts_node_is_null(findChildByKind(params, rustK().self_parameter)); }

// The names of the direct children of the kinds that pass the filter.
template <class Keep>
NameSet directChildNames(TSNode node, std::string_view src, Keep keep) {
  // The set covers one level of the tree: what is nested deeper belongs to another scope and is
  // collected when the walk enters that scope. A null node, such as the body an item lacks, gives
  // an empty set, so callers need not test for it.
  NameSet out;
  if (ts_node_is_null(node)) return out;
  TSTreeCursor& c = tsutil::ThreadCursorAt(node);
  if (!ts_tree_cursor_goto_first_child(&c)) return out;
  do {
    const TSNode n = ts_tree_cursor_current_node(&c);
    if (keep(n)) out.emplace(rustText(rustField(n, rustF().name), src));
  } while (ts_tree_cursor_goto_next_sibling(&c));
  return out;
}

// Signatures count as well as functions, so a trait's required methods are members of the trait
// and `self.name()` in one of its default methods finds them.
NameSet collectFnNames(TSNode node, std::string_view src) {
  const rustKindSets& K = rustK();
  return directChildNames(node, src, [&](TSNode n) {
    return K.function_item.Has(n) || K.function_signature_item.Has(n);
  });
}

// Modules with a body are left out: only `mod x;` is listed. bringIn and pathCallTarget use these
// names to tell a path that starts at a module declared here from one that starts at a crate.
NameSet collectSubmoduleNames(TSNode node, std::string_view src) {
  const rustKindSets& K = rustK();
  return directChildNames(node, src, [&](TSNode n) {
    return K.mod_item.Has(n) && ts_node_is_null(rustField(n, rustF().body));
  });
}

// Parentheses are not named nodes, so `(no_mangle)` has exactly one named child and matches.
// `(export_name = "x")` has two and does not.
bool tokenTreeSingleIdentifier(TSNode tt, std::string_view name, std::string_view src) {
  if (ts_node_is_null(tt) || ts_node_named_child_count(tt) != 1) return false;
  const TSNode only = ts_node_named_child(tt, 0);
  return rustK().identifier.Has(only) && rustText(only, src) == name;
}

// The annotation name of a cfg that holds only when testing.
constexpr std::string_view kRustCfgTest = "cfg(test)";

// The outer attributes gathered in front of one item.
struct rustItemAttrs {
  // This is the wider of the two cfg flags: `cfg(any(test, unix))` sets it and leaves cfgOnlyTest
  // false, because that item is compiled outside tests too.
  bool cfgTest = false;
  bool cfgOnlyTest = false;  // a cfg that holds only when testing
  bool test = false;
  bool runtimeEntry = false;
  bool starlarkModule = false;
  // The argument lists of instrument attributes are kept as nodes because the expressions in them
  // run as part of the function. handleFunction walks them with the function as their owner.
  std::vector<TSNode> instrumentArgs;
  // Every attribute's path, in source order (`derive`, `tokio::main`).
  std::vector<std::string> names;

  // cfgOnlyTest needs no test of its own: whatever sets it also appends to names. An item for
  // which this is false costs no entry in attrPool_.
  bool any() const {
    return cfgTest || test || runtimeEntry || starlarkModule || !instrumentArgs.empty() || !names.empty();
  }

  void add(TSNode item, std::string_view src) {
    const rustAttribute a = parseRustAttribute(item, src);
    // An attribute whose first part is neither an identifier nor a path leaves the gathered state
    // as it was.
    if (!a.ok) return;
    const bool hasTree = !ts_node_is_null(a.tokenTree);
    if (a.path == "cfg" && hasTree && containsRustIdentifier(a.tokenTree, "test", src)) cfgTest = true;
    // A cfg that holds only when testing is recorded as such: what it
    // compiles is test code, while any other cfg is inert.
    const bool onlyTest = a.path == "cfg" && hasTree && cfgRequiresTest(a.tokenTree, src);
    if (onlyTest) cfgOnlyTest = true;
    // The path is recorded as written, but a cfg that requires testing is stored as `cfg(test)` so
    // that the annotation alone tells it from other cfgs. `cfg(all(test, unix))` therefore becomes
    // `cfg(test)`, and `cfg(unix)` stays `cfg`.
    names.push_back(onlyTest ? std::string(kRustCfgTest) : a.path);
    // The suffix test takes in the runtimes' own attributes, such as `tokio::test`, without
    // listing them. The leading colons keep a name that merely ends in `test` from matching.
    if (a.path == "test" || a.path.ends_with("::test") || a.path == "wasm_bindgen_test" || a.path == "rstest" ||
        a.path.ends_with("::rstest")) {
      test = true;
    }
    // The 2024 form `#[unsafe(no_mangle)]` has `unsafe` as its path, so the attribute it wraps has
    // to be read from the token tree.
    if (isRegistrationAttribute(a.path) ||
        (a.path == "unsafe" && tokenTreeSingleIdentifier(a.tokenTree, "no_mangle", src))) {
      runtimeEntry = true;
    }
    if (a.path == "starlark_module") starlarkModule = true;
    if ((a.path == "instrument" || a.path == "tracing::instrument") && hasTree) instrumentArgs.push_back(a.tokenTree);
  }
};

// The metric state of the function being walked, saved and zeroed around
// every function so that a nested one keeps its own figures.
struct metricState {
  // The count of branch points alone. leaveFunction adds one for the straight path, so zero here
  // means a cyclomatic value of 1.
  int decisions = 0;
  int loopDepth = 0;
  // The number of open loops whose work grows with the input. A loop that is bounded, or that runs
  // over a part of an outer loop's element, raises loopDepth but not this, so it never exceeds
  // loopDepth.
  int scalingDepth = 0;
  std::vector<rustLoopScope> loopScopes;
  int maxLoopDepth = 0;
  int maxScalingDepth = 0;
  int loopCount = 0;
  // The targets in the order they were first met, each once. seenInLoop holds the same names for
  // the duplicate test, so the two must be filled together.
  std::vector<std::string> callsInLoop;
  std::vector<std::string> callsInScalingLoop;
  NameSet seenInLoop;
  NameSet seenInScalingLoop;
  // The deepest scaling depth at which each target was called. It is keyed by target because a
  // later call of the same function may sit deeper than the first.
  std::unordered_map<std::string, int> scalingCallDepth;
  bool ioDirect = false;
  bool recursiveSelf = false;
  // The full name as emitted, empty outside a function. The recursion tests check for empty first,
  // because an unresolved call also has an empty target.
  std::string fnName;
  // The names the function binds (parameters, let, for, if-let and match
  // patterns, closure parameters), each with the first byte where a binding
  // of it is in scope: there the name is a value, never a call of an item.
  std::unordered_map<std::string, uint32_t, base::StrHash, base::StrEq> locals;
};

// A plain callee is a bare name. An ownReceiver is reached through `self`, `Self` or the name of
// the enclosing type, so its members can be looked up. The rest are otherReceiver, where only a
// path can tell more than the name.
enum class calleeClass { plain, ownReceiver, otherReceiver };

// What the item walk and the body walk do with a node, by its symbol: one
// look-up per node instead of a test per kind.
enum class itemAct : uint8_t { other, mod, structItem, enumItem, trait, impl, function, signature, typeAlias,
                               constItem, staticItem, use, externCrate, foreignMod };
enum class bodyAct : uint8_t { none, argumentList, decision, binary, loop, identifier, tokenTree, call, let,
                               scopedIdentifier, structExpression, valueReference, typeCast, shorthand };

struct actTables {
  std::vector<itemAct> item;
  std::vector<bodyAct> body;
  // The bounds test is needed because not every symbol is an index into the table: tree-sitter's
  // error node has the highest id its type can hold. Such a node is walked as plain content and
  // its children are still visited.
  itemAct itemOf(TSSymbol s) const { return s < item.size() ? item[s] : itemAct::other; }
  bodyAct bodyOf(TSSymbol s) const { return s < body.size() ? body[s] : bodyAct::none; }
};

const actTables& acts() {
  // The table is built by the first caller and only read afterwards. C++ guarantees that the
  // initialisation runs once even when several workers arrive together.
  static const actTables tables = [] {
    const rustKindSets& K = rustK();
    const size_t n = rustKinds().names.size();
    actTables t;
    t.item.assign(n, itemAct::other);
    t.body.assign(n, bodyAct::none);
    const std::pair<const tsutil::KindSet*, itemAct> items[] = {
        {&K.mod_item, itemAct::mod},           {&K.struct_item, itemAct::structItem},
        {&K.enum_item, itemAct::enumItem},     {&K.trait_item, itemAct::trait},
        {&K.impl_item, itemAct::impl},         {&K.function_item, itemAct::function},
        {&K.function_signature_item, itemAct::signature}, {&K.type_item, itemAct::typeAlias},
        {&K.associated_type, itemAct::typeAlias},
        {&K.const_item, itemAct::constItem},   {&K.static_item, itemAct::staticItem},
        {&K.use_declaration, itemAct::use},    {&K.extern_crate_declaration, itemAct::externCrate},
        {&K.foreign_mod_item, itemAct::foreignMod}};
    const std::pair<const tsutil::KindSet*, bodyAct> bodies[] = {
        {&K.arguments, bodyAct::argumentList},      {&K.array_expression, bodyAct::argumentList},
        {&K.match_arm, bodyAct::decision},          {&K.if_expression, bodyAct::decision},
        {&K.try_expression, bodyAct::decision},     {&K.binary_expression, bodyAct::binary},
        {&K.for_expression, bodyAct::loop},         {&K.while_expression, bodyAct::loop},
        {&K.loop_expression, bodyAct::loop},        {&K.identifier, bodyAct::identifier},
        {&K.token_tree, bodyAct::tokenTree},        {&K.call_expression, bodyAct::call},
        {&K.let_declaration, bodyAct::let},         {&K.scoped_identifier, bodyAct::scopedIdentifier},
        {&K.struct_expression, bodyAct::structExpression}, {&K.field_initializer, bodyAct::valueReference},
        {&K.reference_expression, bodyAct::valueReference}, {&K.type_cast_expression, bodyAct::typeCast},
        {&K.shorthand_field_initializer, bodyAct::shorthand}};
    for (size_t id = 0; id < n; ++id) {
      const TSSymbol sym = static_cast<TSSymbol>(id);
      // A symbol found in two rows takes the act of the later one, so the order of the rows
      // matters as soon as two kind sets overlap.
      for (const auto& [set, act] : items) {
        if (set->Has(sym)) t.item[id] = act;
      }
      for (const auto& [set, act] : bodies) {
        if (set->Has(sym)) t.body[id] = act;
      }
    }
    return t;
  }();
  return tables;
}

// One walker serves one file and one walk, after which the take functions move its results out.
// Scopes, owners and saved metrics live on parallel stacks, and whatever a handler pushes is
// popped by the leave task it queues. A handler that returns early must do so before its first
// push, or queue the leave task all the same.
class astWalker {
 public:
  astWalker(std::string_view src, std::string_view relFile, const rustIndex& index)
      : src_(src), relFile_(relFile), dir_(rustDir(relFile)), index_(index) {
    crateDir_ = crateDirFor(dir_, index.crates);
    relFileStr_ = base::Str(relFile_);
    dirStr_ = base::Str(dir_);
    // The file's own module stays at the bottom for the whole walk, so moduleScopes_.back() and
    // scopePrefixes_.back() are valid at all times. The prefix is pushed below to keep both stacks
    // in step.
    moduleScopes_.push_back(fileModule(relFile_, index));
    // This bounds the bytes that noteMacroUses may copy: eight times the file plus one mebibyte. A
    // file of 100,000 bytes gets 800,000 + 1,048,576 = 1,848,576 bytes.
    macroCopyBudget_ = 8 * static_cast<int64_t>(src.size()) + (int64_t{1} << 20);
    scopePrefixes_.push_back(moduleScopes_.back().prefix);
  }

  void walkSourceFile(TSNode root) {
    // The names of the file's functions and submodules are gathered before any item is walked, so
    // a function can refer to one that is declared further down.
    fnScopes_.push_back(collectFnNames(root, src_));
    submoduleScopes_.push_back(collectSubmoduleNames(root, src_));
    push(op::walkItems, root);
    drain();
    fnScopes_.pop_back();
    submoduleScopes_.pop_back();
  }

  // The whole file as test code: a module that a test module declares,
  // its body in a file of its own.
  void walkSourceFileAsTest(TSNode root) {
    fnScopes_.push_back(collectFnNames(root, src_));
    submoduleScopes_.push_back(collectSubmoduleNames(root, src_));
    const size_t m = mark();
    push(op::setInTest);
    const size_t inner = mark();
    pushChildren(op::walkTestItem, root);
    // pushChildren has already turned its tasks around, and runInOrder below will turn the whole
    // stretch again, so they are first put back in source order. With children A and B the stretch
    // goes from B, A to A, B. With the test switches around it, it becomes restore, B, A, set,
    // which pops as set, A, B, restore.
    std::reverse(stack_.begin() + static_cast<long>(inner), stack_.end());
    push(op::restoreInTest);
    runInOrder(m);
    drain();
    fnScopes_.pop_back();
    submoduleScopes_.pop_back();
  }

  // These are candidate paths, two for each declared module, and neither is known to exist. The
  // driver keeps those that are among its Rust files.
  std::vector<std::string> takeTestModules() { return std::move(testModules_); }

  // Call this once, when the walk has ended: it moves the facts out. Calls met in test code have
  // no symbol of their own to hang on, so they leave here as one fact named after the file, and a
  // file without any gets none.
  FactVec takeFacts() {
    if (!testCalls_.empty()) {
      facts::Fact f;
      f.kind = rustT().testRef;
      f.name = relFileStr_;
      f.file = relFileStr_;
      setProp(f, rustT().language, rustT().rust);
      f.relations.mut() = std::move(testCalls_);
      out_.push_back(std::move(f));
    }
    return std::move(out_);
  }
  std::vector<implPair> takeImpls() { return std::move(impls_); }
  std::vector<moduleImport> takeImports() { return std::move(imports_); }
  std::vector<std::string> takeImplTypes() { return std::move(implTypes_); }
  NameSet takePathCalls() { return std::move(pathCalls_); }
  const std::string& dir() const { return dir_; }

 private:
  enum class op : uint8_t {
    walkItems,
    walkItem,
    walkChild,
    walkTestItem,
    walkForCalls,
    leaveMod,
    enterModScope,
    leaveModScope,
    leaveTrait,
    leaveImpl,
    enterFnBody,
    leaveFnBody,
    leaveFunction,
    leaveConst,
    enterLoop,
    leaveLoop,
    setInTest,
    restoreInTest,
  };
  struct task {
    op what;
    TSNode node;
    // The meaning depends on the task. For walkItem it is an index into attrPool_, or -1 for none;
    // for leaveFunction it is the function's index in out_. For the function body tasks and the
    // loop tasks it is a flag that enter and leave must both carry, or the depth they count would
    // drift.
    int32_t arg;
  };

  void push(op what, TSNode node = TSNode{}, int32_t arg = 0) { stack_.push_back({what, node, arg}); }

  // Tasks pushed after the mark in the order they should run are turned
  // around, so that they pop in that order.
  size_t mark() const { return stack_.size(); }
  // Only the tasks above the mark are reversed. Those below belong to enclosing constructs and
  // must stay where they are, or their leave tasks would run too early.
  void runInOrder(size_t from) { std::reverse(stack_.begin() + static_cast<long>(from), stack_.end()); }

  // The children are left ready to pop in source order. A caller that reverses a longer stretch
  // around them has to turn them back first, as walkSourceFileAsTest does.
  void pushChildren(op what, TSNode node) {
    const size_t m = mark();
    const actTables& a = acts();
    TSTreeCursor& c = tsutil::ThreadCursorAt(node);
    if (ts_tree_cursor_goto_first_child(&c)) {
      do {
        const TSNode child = ts_tree_cursor_current_node(&c);
        // A token or leaf that is no item and starts nothing in the body
        // walk would do nothing when its task ran.
        const TSSymbol sym = ts_node_symbol(child);
        // The filter applies to walkChild alone. It saves pushing the punctuation and keywords
        // that make up much of a body, and an act given to a leaf kind in acts() is honoured here
        // without further change.
        if (what == op::walkChild && ts_node_child_count(child) == 0 && a.bodyOf(sym) == bodyAct::none &&
            a.itemOf(sym) == itemAct::other) {
          continue;
        }
        push(what, child);
      } while (ts_tree_cursor_goto_next_sibling(&c));
    }
    runInOrder(m);
  }

  void drain() {
    while (!stack_.empty()) {
      // The task is copied before it is popped because step pushes onto the same vector, which may
      // then move its storage. Children pushed by a step run before the tasks already waiting,
      // which gives a depth-first walk.
      const task t = stack_.back();
      stack_.pop_back();
      step(t);
    }
  }

  void step(const task& t) {
    switch (t.what) {
      case op::walkItems: walkItems(t.node); break;
      case op::walkItem: walkItem(t.node, t.arg); break;
      case op::walkChild:
        // The switch is read when the task runs, not when it was queued, so children queued under
        // a test item are handled as test code until restoreInTest pops.
        if (inTest_) {
          walkTestItem(t.node);
        } else {
          // No attributes are handed over on this route: an item met inside a body is walked as
          // one that has none.
          walkItem(t.node, -1);
        }
        break;
      case op::walkTestItem: walkTestItem(t.node); break;
      case op::walkForCalls: walkForCalls(t.node); break;
      case op::leaveMod:
        // This undoes handleMod, which also pushed the module's function and submodule names.
        // leaveModScope undoes the lighter entry used for test modules, which pushed the module
        // scope alone.
        leaveModuleScope();
        fnScopes_.pop_back();
        submoduleScopes_.pop_back();
        break;
      case op::enterModScope: enterModuleScope(t.node); break;
      case op::leaveModScope: leaveModuleScope(); break;
      case op::leaveTrait:
        typeStack_.pop_back();
        scopePrefixes_.pop_back();
        memberStack_.pop_back();
        break;
      case op::leaveImpl:
        // An impl may stand in the body of a method of another impl, so the outer trait's name is
        // restored rather than cleared. Otherwise the outer methods that follow would lose their
        // override mark.
        implTrait_ = std::move(implTraitSaves_.back());
        implTraitSaves_.pop_back();
        implAttributes_.pop_back();
        typeStack_.pop_back();
        scopePrefixes_.pop_back();
        memberStack_.pop_back();
        break;
      case op::enterFnBody:
        fnScopes_.push_back(collectFnNames(t.node, src_));
        // The depth is raised with the body, so it marks the functions declared inside a
        // starlark_module function and not that function itself.
        if (t.arg) ++registeredDepth_;
        break;
      case op::leaveFnBody:
        if (t.arg) --registeredDepth_;
        fnScopes_.pop_back();
        break;
      case op::leaveFunction: leaveFunction(static_cast<size_t>(t.arg)); break;
      case op::leaveConst:
        --constDepth_;
        ownerStack_.pop_back();
        break;
      case op::enterLoop:
        ++m_.loopDepth;
        if (t.arg) ++m_.scalingDepth;
        // A task can't carry a scope, so walkLoop leaves it on pendingScopes_. Loops inside a
        // `for` value push and take their own before this runs, so the last entry is the one of
        // this loop.
        m_.loopScopes.push_back(std::move(pendingScopes_.back()));
        pendingScopes_.pop_back();
        break;
      case op::leaveLoop:
        m_.loopScopes.pop_back();
        --m_.loopDepth;
        if (t.arg) --m_.scalingDepth;
        break;
      case op::setInTest:
        // The old value is saved, not assumed false: test regions nest, and leaving an inner one
        // must not end the outer one.
        inTestSaves_.push_back(inTest_);
        inTest_ = true;
        break;
      case op::restoreInTest:
        inTest_ = inTestSaves_.back();
        inTestSaves_.pop_back();
        break;
    }
  }

  // --- items ---

  void walkItems(TSNode node) {
    const rustKindSets& K = rustK();
    const rustFieldIds& F = rustF();
    const size_t m = mark();
    // Attributes are siblings in front of their item in the tree, not its children, so they are
    // gathered until the next item and then cleared.
    rustItemAttrs attrs;
    for (const TSNode child : tsutil::Children(node)) {
      if (K.attribute_item.Has(child)) {
        attrs.add(child, src_);
        continue;
      }
      // Comments are skipped before the attributes are cleared, so a comment between `#[test]` and
      // its function does not part them.
      if (K.line_comment.Has(child) || K.block_comment.Has(child)) continue;
      // This runs at once, while the items are only queued. The names a macro's uses bring in are
      // therefore known before the first item of this list is walked, wherever the macro stands in
      // it.
      if (K.macro_invocation.Has(child) && !inTest_) noteMacroUses(child);
      if (K.mod_item.Has(child) && attrs.cfgTest) {
        const TSNode body = rustField(child, F.body);
        // The file of a module declared here is test code only when
        // nothing but a test compiles it (not #[cfg(not(test))] mod std;).
        if (ts_node_is_null(body) && attrs.cfgOnlyTest) noteTestModule(child);
        if (!ts_node_is_null(body)) {
          // The tasks are pushed in running order: switch to test code, enter the module, walk its
          // items, leave it, switch back. The inner reversal serves the same purpose as in
          // walkSourceFileAsTest.
          push(op::setInTest);
          push(op::enterModScope, child);
          const size_t inner = mark();
          pushChildren(op::walkTestItem, body);
          std::reverse(stack_.begin() + static_cast<long>(inner), stack_.end());
          push(op::leaveModScope);
          push(op::restoreInTest);
        }
      } else if (K.function_item.Has(child) && attrs.test) {
        // A test function gets no symbol; its calls go to the file's test_ref fact. The tasks its
        // body queues land above restoreInTest, so the whole body is walked before the switch goes
        // back.
        push(op::setInTest);
        push(op::walkTestItem, child);
        push(op::restoreInTest);
      } else {
        int32_t idx = -1;
        if (attrs.any()) {
          // A task has room for one number, so the attributes move to the pool and their index
          // travels with the task. The moved-from value is replaced below before it is used again.
          idx = static_cast<int32_t>(attrPool_.size());
          attrPool_.push_back(std::move(attrs));
        }
        push(op::walkItem, child, idx);
      }
      attrs = rustItemAttrs{};
    }
    runInOrder(m);
  }

  void walkItem(TSNode node, int32_t attrsIdx) {
    static const rustItemAttrs kNoAttrs;
    // The reference into the pool stays valid during the call, because the pool grows only in
    // walkItems and that runs as a task of its own. A handler that needs the attributes in a later
    // task has to copy them, as handleImpl does.
    const rustItemAttrs& attrs = attrsIdx >= 0 ? attrPool_[static_cast<size_t>(attrsIdx)] : kNoAttrs;
    const itemAct act = acts().itemOf(ts_node_symbol(node));
    // The item's own symbol, which its handler emits first, records its
    // attributes.
    const bool declaresFirst = act == itemAct::structItem || act == itemAct::enumItem || act == itemAct::trait ||
                               act == itemAct::function || act == itemAct::typeAlias;
    // Constants, statics and signatures are not given their attributes, and those of an impl
    // travel through implAttributes_ to its functions.
    itemAttributes_ = declaresFirst && !attrs.names.empty() ? &attrs.names : nullptr;
    switch (act) {
      case itemAct::mod: handleMod(node); break;
      case itemAct::structItem: handleStructOrEnum(node, "struct"); break;
      case itemAct::enumItem: handleStructOrEnum(node, "enum"); break;
      case itemAct::trait: handleTrait(node); break;
      case itemAct::impl: handleImpl(node, attrs); break;
      case itemAct::function: handleFunction(node, attrs); break;
      case itemAct::signature: handleFunctionSignature(node); break;
      // An associated type comes here too: acts() maps it to the same act as a type alias, and
      // inside a trait or impl it is named after that type.
      case itemAct::typeAlias: named(node, [&](std::string_view name) { emitSymbol(node, name, "type"); }); break;
      case itemAct::constItem: handleConstOrStatic(node, "constant"); break;
      case itemAct::staticItem: handleConstOrStatic(node, "variable"); break;
      case itemAct::use: handleUse(node); break;
      case itemAct::externCrate:
        // An extern crate is handled as a use path of one segment, so it is classified and
        // recorded like any other dependency.
        emitDependency({std::string(rustText(rustField(node, rustF().name), src_))}, rustLine(node));
        break;
      case itemAct::foreignMod: break;  // an extern block is neither named nor walked
      // Whatever is no item may still hold calls, so it is walked as an expression. This is also
      // the way the nodes inside function bodies arrive, through walkChild.
      case itemAct::other: walkForCalls(node); break;
    }
    // Cleared even when the handler emitted nothing, as for an item without a name. Otherwise the
    // next symbol would take attributes that are not its own, through a pointer that may no longer
    // be valid.
    itemAttributes_ = nullptr;
  }

  // Runs fn with the item's name; an item without one yields nothing.
  template <class F>
  void named(TSNode node, F&& fn) {
    const TSNode name = rustField(node, rustF().name);
    if (ts_node_is_null(name)) return;
    fn(rustText(name, src_));
  }

  // The full name of an item of the innermost scope (the module, trait or
  // impl type around it), and of a function of the innermost module.
  std::string qualify(std::string_view name) const { return scopePrefixes_.back() + "." + std::string(name); }
  // A bare call inside a method means a function of the module, not a member of the type. With a
  // module prefix P and an impl of Foo, qualify gives P.Foo.open for `open` where this gives
  // P.open.
  std::string qualifyMod(std::string_view name) const {
    return moduleScopes_.back().prefix + "." + std::string(name);
  }

  // An inline module: its items are named, and its paths walked, from it.
  void enterModuleScope(TSNode mod) {
    // Both stacks grow together here and shrink together in leaveModuleScope. The new module is
    // derived from the one around it, so nested inline modules build up their full path.
    moduleScopes_.push_back(inlineModule(moduleScopes_.back(), rustText(rustField(mod, rustF().name), src_)));
    scopePrefixes_.push_back(moduleScopes_.back().prefix);
  }
  void leaveModuleScope() {
    moduleScopes_.pop_back();
    scopePrefixes_.pop_back();
  }

  useTarget classify(const Segments& segs, bool fromSubmodule) const {
    return classifyUsePath(segs, useScope{relFile_, crateDir_, moduleScopes_}, index_, fromSubmodule);
  }

  // The full name of an impl's self type: the type a use imports, or one a
  // path names (`impl super::Foo`), else the scope's own.
  std::string implTypePrefix(TSNode typeNode, const std::string& typeName) const {
    const rustKindSets& K = rustK();
    // References and type arguments are peeled off first, so `impl Show for &Foo<T>` is an impl of
    // Foo.
    TSNode t = typeNode;
    while (K.generic_type.Has(t) || K.reference_type.Has(t)) t = rustField(t, rustF().type);
    if (K.scoped_type_identifier.Has(t)) {
      Segments segs;
      appendSplit(segs, withoutSpaces(rustText(t, src_)));
      const useTarget u = classify(segs, false);
      // A path that leads to another crate, or to a module and not a type, has no symbol to attach
      // the members to. They are then named after this scope.
      if (u.source == "internal" && !u.module) return u.symbol;
      return qualify(typeName);
    }
    // An empty alias marks a name imported from outside the repository. Members of such a type are
    // named under the scope that implements it.
    if (const auto it = useAliases_.find(typeName); it != useAliases_.end() && !it->second.empty()) return it->second;
    return qualify(typeName);
  }

  // The result is an index and not a reference because out_ grows while the walk goes on and may
  // move its facts.
  size_t emitSymbol(TSNode node, std::string_view name, std::string_view kind) {
    const rustTexts& T = rustT();
    facts::Fact f;
    f.kind = T.symbol;
    f.name = base::Str(qualify(name));
    f.file = relFileStr_;
    f.line = rustLine(node);
    auto& props = f.props.mut();
    props.set(T.symbolKind, base::Value(kind));
    // The presence of a visibility modifier is what counts, so `pub(crate)` is exported as much as
    // `pub`.
    props.set(T.exported, base::Value(!ts_node_is_null(findChildByKind(node, rustK().visibility_modifier))));
    props.set(T.language, base::Value(T.rust));
    if (itemAttributes_ != nullptr) {
      facts::SetAnnotations(f, *itemAttributes_);
      // The names are taken once. Symbols emitted later for members of the same item must not
      // inherit them.
      itemAttributes_ = nullptr;
    }
    f.AddRelation(T.declares, dirStr_);
    out_.push_back(std::move(f));
    return out_.size() - 1;
  }

  void handleMod(TSNode node) {
    const TSNode body = rustField(node, rustF().body);
    // `mod x;` yields nothing here: its items come from the file that holds them, and its name is
    // already in submoduleScopes_.
    if (ts_node_is_null(body)) return;
    enterModuleScope(node);
    fnScopes_.push_back(collectFnNames(body, src_));
    submoduleScopes_.push_back(collectSubmoduleNames(body, src_));
    const size_t m = mark();
    push(op::walkItems, body);
    push(op::leaveMod);
    runInOrder(m);
  }

  void handleStructOrEnum(TSNode node, std::string_view kind) {
    named(node, [&](std::string_view name) {
      // The type owns the edges while its field attributes and field types are scanned. Both scans
      // finish inside this call and queue no task, so the owner can be popped right here.
      ownerStack_.push_back(emitSymbol(node, name, kind));
      scanAttributeFnRefs(rustField(node, rustF().body));
      emitTypeNames(ownerStack_.back(), node, {rustField(node, rustF().body)});
      ownerStack_.pop_back();
    });
  }

  // The types a signature or a body of fields names (Json<UserBody<NewUser>>
  // names all three): the function or the type that names them uses them.
  // The item's own and its impl's type parameters name no type, nor do the
  // prelude's types.
  void emitTypeNames(size_t owner, TSNode item, std::initializer_list<TSNode> nodes) {
    const rustKindSets& K = rustK();
    // The set serves two ends: names to leave out from the start, and names already emitted. For
    // `fn f(a: Vec<User>, b: &User) -> Option<User>` Vec and Option are skipped and User is
    // emitted once.
    std::unordered_set<std::string_view> skip = {"Self", "String", "Vec", "Option", "Result", "Box"};
    // The climb goes from the item to the root, so the parameters of the impl or trait around a
    // method are skipped as well as the method's own.
    for (TSNode at = item; !ts_node_is_null(at); at = ts_node_parent(at)) {
      const TSNode params = rustField(at, rustF().typeParameters);
      if (ts_node_is_null(params)) continue;
      for (TSNode p : tsutil::NamedChildren(params)) {
        // A parameter with a bound, as in `T: Clone`, is a node whose first named child is the
        // name. A lifetime has no type identifier there and adds nothing.
        if (!K.type_identifier.Has(p) && ts_node_named_child_count(p) > 0) p = ts_node_named_child(p, 0);
        if (K.type_identifier.Has(p)) skip.insert(rustText(p, src_));
      }
    }
    for (const TSNode node : nodes) {
      if (ts_node_is_null(node)) continue;
      tsutil::Preorder(node, [&](TSNode n) {
        if (K.type_identifier.Has(n)) {
          const std::string_view t = rustText(n, src_);
          if (skip.insert(t).second) out_[owner].AddRelation(rustT().names, base::Str(t));
        }
        return tsutil::Visit::kDescend;
      });
    }
  }

  void handleTrait(TSNode node) {
    named(node, [&](std::string_view name) {
      emitSymbol(node, name, "interface");
      const TSNode body = rustField(node, rustF().body);
      // The prefix is taken while the outer scope is still innermost. From here the trait's
      // members are named after it, and leaveTrait, queued even when there is no body, takes it
      // off again.
      scopePrefixes_.push_back(qualify(name));
      typeStack_.emplace_back(name);
      memberStack_.push_back(collectFnNames(body, src_));
      const size_t m = mark();
      if (!ts_node_is_null(body)) push(op::walkItems, body);
      push(op::leaveTrait);
      runInOrder(m);
    });
  }

  void handleImpl(TSNode node, const rustItemAttrs& attrs) {
    const rustFieldIds& F = rustF();
    const std::string typeName = simpleTypeName(rustField(node, F.type), src_);
    // The return comes before the first push, so no leaveImpl is owed. Tuple types end here, since
    // simpleTypeName has no name for them.
    if (typeName.empty()) return;
    // An attribute of the block is one of each function in it
    // (#[pymethods], #[wasm_bindgen], #[async_trait] impl …).
    implAttributes_.push_back(attrs.names);
    const TSNode traitNode = rustField(node, F.trait);
    std::string traitName = ts_node_is_null(traitNode) ? std::string() : simpleTypeName(traitNode, src_);
    std::string prefix = implTypePrefix(rustField(node, F.type), typeName);
    if (!traitName.empty()) impls_.push_back({prefix, traitName});
    // The type of every named impl is listed, with or without a trait. The driver uses the list to
    // rename members of types that were imported through a re-export, which is settled only when
    // all files are read.
    implTypes_.push_back(prefix);
    const TSNode body = rustField(node, F.body);
    // impls_ and implTypes_ have taken their copies by now, so the prefix can be moved. From here
    // the functions in the block are named after the type.
    scopePrefixes_.push_back(std::move(prefix));
    typeStack_.push_back(typeName);
    memberStack_.push_back(collectFnNames(body, src_));
    // The trait of an enclosing impl is kept for leaveImpl. An inherent impl sets an empty name,
    // so its methods are not marked as overrides.
    implTraitSaves_.push_back(std::move(implTrait_));
    implTrait_ = std::move(traitName);
    const size_t m = mark();
    if (!ts_node_is_null(body)) push(op::walkItems, body);
    push(op::leaveImpl);
    runInOrder(m);
  }

  void handleFunction(TSNode node, const rustItemAttrs& attrs) {
    const rustFieldIds& F = rustF();
    const TSNode nameNode = rustField(node, F.name);
    if (ts_node_is_null(nameNode)) return;
    const std::string_view name = rustText(nameNode, src_);
    const bool inType = !typeStack_.empty();
    const size_t idx = emitSymbol(node, name, inType ? "method" : "function");
    auto& props = out_[idx].props.mut();
    if (inType) {
      // The receiver is the type's simple name, while the symbol's own name carries the full one.
      // A method without a self parameter is marked static.
      props.set(std::string_view("receiver"), base::Value(typeStack_.back()));
      if (!hasSelfParam(rustField(node, F.parameters))) props.set(std::string_view("static"), base::Value(true));
    }
    // A method of a trait's implementation is called through the trait.
    if (inType && !implTrait_.empty()) props.set(std::string_view("override"), base::Value(true));
    if (inType && !implAttributes_.empty() && !implAttributes_.back().empty()) {
      // The block's attributes come first and the function's own after them. emitSymbol has
      // already stored the latter in the same property, so they are read back and written again
      // with the others.
      std::vector<std::string> names = implAttributes_.back();
      if (const base::Value* own = out_[idx].Prop(facts::kAnnotationsProp); own != nullptr) {
        if (const base::StringList* list = own->as_string_list(); list != nullptr) {
          for (const base::Str& n : *list) names.emplace_back(n.view());
        }
      }
      facts::SetAnnotations(out_[idx], names);
    }
    // There are two ways in: an attribute on the function, or a place inside the body of a
    // starlark_module function.
    if (attrs.runtimeEntry || registeredDepth_ > 0) props.set(std::string_view("framework_registered"), base::Value(true));
    if (constDepth_ > 0) props.set(std::string_view("compile_time_context"), base::Value(true));
    emitTypeNames(idx, node, {rustField(node, F.parameters), rustField(node, F.returnType)});
    ownerStack_.push_back(idx);
    // The state of the function around this one is put aside and a fresh one begins, so a nested
    // function's loops and branches do not count for the outer one. leaveFunction brings the old
    // state back.
    saved_.push_back(std::move(m_));
    m_ = metricState{};
    m_.fnName = std::string(out_[idx].name);
    // The bindings must be known before the body is walked, because each identifier in it is
    // tested against them.
    collectLocals(node, m_.locals);
    const size_t m = mark();
    // These run before the body is entered but with the function as owner, so a call in `fields(id
    // = user_id())` is an edge of the function.
    for (const TSNode tt : attrs.instrumentArgs) push(op::walkForCalls, tt);
    const TSNode body = rustField(node, F.body);
    if (!ts_node_is_null(body)) {
      const int32_t starlark = attrs.starlarkModule ? 1 : 0;
      push(op::enterFnBody, body, starlark);
      push(op::walkForCalls, body);
      push(op::leaveFnBody, TSNode{}, starlark);
    }
    // Queued even for a function without a body: the owner and the saved metrics pushed above have
    // to be taken off in either case.
    push(op::leaveFunction, TSNode{}, static_cast<int32_t>(idx));
    runInOrder(m);
  }

  // The bindings of the function's parameters and body, each in scope from
  // the end of what binds it (`let app = app();` still calls app); a nested
  // function binds its own.
  void collectLocals(TSNode fn, std::unordered_map<std::string, uint32_t, base::StrHash, base::StrEq>& into) const {
    const rustKindSets& K = rustK();
    const rustFieldIds& F = rustF();
    NameSet names;
    const auto bind = [&](TSNode pattern, uint32_t from) {
      names.clear();
      rustBindPattern(pattern, src_, names);
      for (const std::string& n : names) {
        // Scoping is flat: a name bound in two blocks keeps the earlier start and counts as a
        // value from there to the end of the function. With starts of 300 and 120 the map holds
        // 120.
        auto [it, fresh] = into.try_emplace(n, from);
        if (!fresh) it->second = std::min(it->second, from);
      }
    };
    for (const TSNode part : {rustField(fn, F.parameters), rustField(fn, F.body)}) {
      if (ts_node_is_null(part)) continue;
      tsutil::Preorder(part, [&](TSNode n) {
        // Only functions nested in this one can match, since the walk starts at the parameters and
        // the body and not at the function itself.
        if (K.function_item.Has(n)) return tsutil::Visit::kSkipChildren;
        if (K.let_declaration.Has(n)) {
          // A let takes effect after the whole statement. Other patterns take effect right after
          // the pattern, because the code they guard follows it within the same node.
          bind(rustField(n, F.pattern), ts_node_end_byte(n));
        } else if (K.parameter.Has(n) || K.for_expression.Has(n) || K.let_condition.Has(n) || K.match_arm.Has(n)) {
          const TSNode pattern = rustField(n, F.pattern);
          bind(pattern, ts_node_is_null(pattern) ? ts_node_end_byte(n) : ts_node_end_byte(pattern));
        } else if (K.closure_parameters.Has(n)) {
          for (const TSNode p : tsutil::NamedChildren(n)) {
            // Closure parameters with a type are parameter nodes and are bound by the branch above
            // when the walk descends to them. Only the bare patterns are bound here, from the
            // closing bar on.
            if (!K.parameter.Has(p)) bind(p, ts_node_end_byte(n));
          }
        }
        return tsutil::Visit::kDescend;
      });
    }
  }

  void leaveFunction(size_t idx) {
    auto& props = out_[idx].props.mut();
    // A body with one `if a && b` and one `for` has three decisions and a value of 4. Each match
    // arm and each `?` counts as one too.
    props.set(std::string_view("cyclomatic"), base::Value(m_.decisions + 1));
    // A function without loops carries none of the loop properties, so their absence means zero.
    if (m_.loopCount > 0) {
      props.set(std::string_view("loop_depth"), base::Value(m_.maxLoopDepth));
      props.set(std::string_view("loop_count"), base::Value(m_.loopCount));
      props.set(std::string_view("scaling_loop_depth"), base::Value(m_.maxScalingDepth));
      base::StringList inLoop(m_.callsInLoop.begin(), m_.callsInLoop.end());
      base::StringList inScaling(m_.callsInScalingLoop.begin(), m_.callsInScalingLoop.end());
      base::ValueList depths;
      depths.reserve(m_.callsInScalingLoop.size());
      // The depths follow the order of calls_in_scaling_loop, so the two lists are read side by
      // side and must keep the same length.
      for (const std::string& c : m_.callsInScalingLoop) depths.emplace_back(m_.scalingCallDepth[c]);
      props.set(std::string_view("calls_in_loop"), base::Value(std::move(inLoop)));
      props.set(std::string_view("calls_in_scaling_loop"), base::Value(std::move(inScaling)));
      props.set(std::string_view("calls_in_scaling_loop_depth"), base::Value(std::move(depths)));
    }
    if (m_.recursiveSelf) props.set(std::string_view("recursive_self"), base::Value(true));
    if (m_.ioDirect) props.set(std::string_view("io_direct"), base::Value(true));
    // The properties are written before this line because they come from the finished function's
    // state. The order in which functions are left mirrors the order they were entered, so the
    // last saved state is the right one.
    m_ = std::move(saved_.back());
    saved_.pop_back();
    ownerStack_.pop_back();
  }

  void handleFunctionSignature(TSNode node) {
    // A signature counts only as a member of a trait or impl. It has no body, so its complexity is
    // fixed at 1 and it never becomes an owner.
    if (typeStack_.empty()) return;
    named(node, [&](std::string_view name) {
      const size_t idx = emitSymbol(node, name, "method");
      auto& props = out_[idx].props.mut();
      props.set(std::string_view("cyclomatic"), base::Value(1));
      props.set(std::string_view("receiver"), base::Value(typeStack_.back()));
    });
  }

  void handleConstOrStatic(TSNode node, std::string_view kind) {
    named(node, [&](std::string_view name) {
      const size_t idx = emitSymbol(node, name, kind);
      const TSNode value = rustField(node, rustF().value);
      // A constant declared in a trait may have no value. Its symbol stands, and nothing was
      // pushed that would need undoing.
      if (ts_node_is_null(value)) return;
      ownerStack_.push_back(idx);
      // The initialiser's calls belong to the constant, and a function declared inside it is
      // marked compile_time_context while this depth is above zero.
      ++constDepth_;
      const size_t m = mark();
      push(op::walkForCalls, value);
      push(op::leaveConst);
      runInOrder(m);
    });
  }

  void walkTestItem(TSNode node) {
    const rustKindSets& K = rustK();
    const rustFieldIds& F = rustF();
    if (K.mod_item.Has(node)) {
      const TSNode body = rustField(node, F.body);
      if (ts_node_is_null(body)) {
        // The body lies in another file. Recording its candidate paths lets the driver walk that
        // file again as test code, and the modules it declares in turn.
        noteTestModule(node);
        return;
      }
      // Run in order: enter the module, its items, leave it.
      const size_t m = mark();
      push(op::enterModScope, node);
      const size_t inner = mark();
      pushChildren(op::walkTestItem, body);
      std::reverse(stack_.begin() + static_cast<long>(inner), stack_.end());
      push(op::leaveModScope);
      runInOrder(m);
    } else if (K.struct_item.Has(node) || K.enum_item.Has(node) || K.trait_item.Has(node) || K.impl_item.Has(node) ||
               K.type_item.Has(node) || K.const_item.Has(node) || K.static_item.Has(node) ||
               K.function_signature_item.Has(node)) {
      // No symbol comes from test code.
    } else if (K.function_item.Has(node)) {
      const TSNode body = rustField(node, F.body);
      // The body's children are queued as walkChild, and since the test switch is on they come
      // back to walkTestItem. Test code at any depth is therefore handled by these same rules.
      if (!ts_node_is_null(body)) walkForCalls(body);
    } else if (K.use_declaration.Has(node)) {
      // Uses in test code still yield dependencies and imports, unlike the items around them,
      // which yield no symbols.
      handleUse(node);
    } else {
      walkForCalls(node);
    }
  }

  // --- use declarations ---

  // The names the uses inside an item-level macro bring in (tokio's
  // `cfg_rt! { pub use runtime::Runtime; }`), for the modules' import
  // tables only: the macro's tokens are parsed as items from a copy of the
  // source blank outside them, so every position is the source's and every
  // text is read from it. Macros nest a few levels at most.
  void noteMacroUses(TSNode macro) {
    const rustKindSets& K = rustK();
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    const TSNode first = findChildByKind(macro, K.token_tree);
    if (ts_node_is_null(first)) return;
    ranges.emplace_back(ts_node_start_byte(first), ts_node_end_byte(first));
    for (int level = 0; level < 4 && !ranges.empty(); ++level) {
      std::vector<std::pair<uint32_t, uint32_t>> inner;
      for (const auto& [start, end] : ranges) {
        // A range without room for both delimiters, or without the letters `use`, is dropped
        // before the costly copy and parse.
        if (end - start < 2 || src_.substr(start, end - start).find("use") == std::string_view::npos) continue;
        // Each parse copies the source up to the macro's end: past a few
        // times the file's size in all (a generated file of thousands of
        // macros), the rest of its macros are left unread.
        macroCopyBudget_ -= std::min<int64_t>(macroCopyBudget_, end);
        // The budget is lowered by at most what is left, so it reaches exactly zero and never goes
        // below. From then on the file's macros are passed over.
        if (macroCopyBudget_ == 0) return;
        std::string copy(end, ' ');
        for (uint32_t i = 0; i < start; ++i) {
          // Line breaks are kept so that rows match the source as well as byte offsets.
          if (src_[i] == '\n') copy[i] = '\n';
        }
        // The delimiters stay blank, since braces around the items would make them a block. For a
        // token tree at bytes 10 to 30 the copy is 30 long, and bytes 11 to 28 are the only ones
        // taken from the tree.
        copy.replace(start + 1, end - start - 2, src_.substr(start + 1, end - start - 2));
        const tsutil::ParsedSource tree = parseRust(copy);
        if (!tree.ok()) continue;
        // A `mod x;` inside the macro is a module of this one, as a use of
        // it beside it reads it.
        for (const std::string& name : collectSubmoduleNames(tree.root(), src_)) submoduleScopes_.back().insert(name);
        for (const TSNode item : tsutil::NamedChildren(tree.root())) {
          if (K.use_declaration.Has(item)) {
            const TSNode arg = rustField(item, rustF().argument);
            if (ts_node_is_null(arg)) continue;
            for (const Segments& path : collectUseItems(arg)) {
              // bringIn and not emitDependency: the name becomes known to the module, but no
              // dependency fact is made.
              if (!path.empty() && !path.back().empty()) bringIn(path);
            }
          } else if (K.macro_invocation.Has(item)) {
            const TSNode tt = findChildByKind(item, K.token_tree);
            // Nested macros are kept as byte ranges, which stay meaningful after this parse tree
            // is gone. They are handled in the next round.
            if (!ts_node_is_null(tt)) inner.emplace_back(ts_node_start_byte(tt), ts_node_end_byte(tt));
          }
        }
      }
      ranges = std::move(inner);
    }
  }

  // A use path brings a name into the module the walk is in: it is
  // classified, and an internal one is the module's import of its symbol
  // (a glob's of every name of the module it names).
  useTarget bringIn(const Segments& segs) {
    // The path must have at least one segment; both callers test for that first.
    const std::string& first = segs[0];
    bool submodule = false;
    if (first != "self" && first != "super" && first != "crate") {
      // The submodules of the enclosing modules are consulted too, not just those of the innermost
      // one.
      for (const NameSet& scope : submoduleScopes_) submodule = submodule || scope.count(first) > 0;
    }
    useTarget t = classify(segs, submodule);
    const bool internal = t.source == "internal";
    const std::string& module = moduleScopes_.back().prefix;
    // A glob names nothing by itself, so no alias is made. It is recorded with an empty name and
    // the module it opens, for the driver to resolve across files.
    if (segs.back() == "*") {
      if (internal) imports_.push_back({module, std::string(), t.symbol, true});
      return t;
    }
    // `use a::b::{self}` brings in b.
    const std::string& name = segs.back() == "self" && segs.size() > 1 ? segs[segs.size() - 2] : segs.back();
    // An outside import is stored as an empty string and not left out: a call of that name then
    // resolves to nothing instead of to a function of this module. A later use of the same name
    // replaces the entry.
    useAliases_[name] = internal ? t.symbol : std::string();
    if (internal) imports_.push_back({module, name, t.symbol, false});
    return t;
  }

  void handleUse(TSNode node) {
    const TSNode arg = rustField(node, rustF().argument);
    if (ts_node_is_null(arg)) return;
    const int line = rustLine(node);
    // One statement can bring in several paths: `use a::{b, c}` gives two facts, both at the
    // statement's line.
    for (Segments& path : collectUseItems(arg)) emitDependency(std::move(path), line);
  }

  // At least one segment is appended for any text: `a::b` adds `a` and `b`, `::a` adds an empty
  // one and `a`, and empty text adds a single empty one. Callers therefore test a segment for
  // being empty.
  static void appendSplit(Segments& out, std::string_view text) {
    size_t pos = 0;
    for (;;) {
      const size_t at = text.find("::", pos);
      out.emplace_back(text.substr(pos, at == std::string_view::npos ? std::string_view::npos : at - pos));
      if (at == std::string_view::npos) break;
      pos = at + 2;
    }
  }

  // Each work item carries the path read so far. `use a::{b, c::*}` takes `a` as prefix, then pops
  // `b` for the path a, b and `c::*` for the path a, c, *. The nesting of the lists costs work
  // entries and no recursion.
  std::vector<Segments> collectUseItems(TSNode root) const {
    const rustKindSets& K = rustK();
    const rustFieldIds& F = rustF();
    struct item {
      TSNode node;
      Segments prefix;
      bool star;
    };
    std::vector<Segments> out;
    std::vector<item> work;
    work.push_back({root, {}, false});
    while (!work.empty()) {
      item it = std::move(work.back());
      work.pop_back();
      const TSNode n = it.node;
      if (ts_node_is_null(n)) continue;
      auto leaf = [&](Segments path) {
        if (it.star) path.emplace_back("*");
        out.push_back(std::move(path));
      };
      if (K.identifier.Has(n) || K.self_kw.Has(n) || K.crate_kw.Has(n) || K.super_kw.Has(n) || K.metavariable.Has(n)) {
        it.prefix.emplace_back(rustText(n, src_));
        leaf(std::move(it.prefix));
      } else if (K.scoped_identifier.Has(n)) {
        appendSplit(it.prefix, rustText(n, src_));
        leaf(std::move(it.prefix));
      } else if (K.use_list.Has(n)) {
        const std::vector<TSNode> kids = tsutil::NamedChildren(n);
        // The members are pushed last first so that they pop in source order. Each gets its own
        // copy of the prefix, since each extends it.
        for (auto k = kids.rbegin(); k != kids.rend(); ++k) work.push_back({*k, it.prefix, it.star});
      } else if (K.scoped_use_list.Has(n)) {
        const TSNode list = rustField(n, F.list);
        if (ts_node_is_null(list)) continue;
        const TSNode path = rustField(n, F.path);
        if (!ts_node_is_null(path)) appendSplit(it.prefix, rustText(path, src_));
        work.push_back({list, std::move(it.prefix), it.star});
      } else if (K.use_as_clause.Has(n)) {
        work.push_back({rustField(n, F.path), std::move(it.prefix), it.star});
      } else if (K.use_wildcard.Has(n)) {
        // `super::*`, or a bare `*` inside a list (`use super::{Cursor, *}`).
        const TSNode first = firstNamedChild(n);
        if (!ts_node_is_null(first)) {
          // The star is passed on as a flag because the path under it is still to be read; leaf
          // appends the `*` once that path is complete.
          work.push_back({first, std::move(it.prefix), true});
        } else if (!it.prefix.empty()) {
          it.prefix.emplace_back("*");
          leaf(std::move(it.prefix));
        }
      }
    }
    return out;
  }

  void emitDependency(Segments segs, int line) {
    // This guards bringIn, which reads the first segment, and leaves no fact for a path that the
    // parser could not finish.
    if (segs.empty() || segs.back().empty()) return;
    const rustTexts& T = rustT();
    const useTarget t = bringIn(segs);
    std::string joined;
    for (size_t i = 0; i < segs.size(); ++i) {
      if (i > 0) joined += "::";
      joined += segs[i];
    }
    facts::Fact f;
    f.kind = T.dependency;
    // The name joins the file's directory and the path as written: `use std::fs::File` in a
    // directory src/net gives `src/net -> std::fs::File`. The classified target goes into the
    // relation instead.
    f.name = base::Str(dir_ + " -> " + joined);
    f.file = relFileStr_;
    f.line = line;
    setProp(f, T.language, T.rust);
    setProp(f, T.source, base::Value(t.source));
    f.AddRelation(T.imports, base::Str(t.target));
    out_.push_back(std::move(f));
  }

  // --- the body walk ---

  void walkForCalls(TSNode node) {
    if (ts_node_is_null(node)) return;
    const rustKindSets& K = rustK();
    const rustFieldIds& F = rustF();
    // A case that breaks has its children queued after the switch; one that returns has dealt with
    // them itself. A loop has to place its children between its own enter and leave tasks.
    switch (acts().bodyOf(ts_node_symbol(node))) {
      case bodyAct::argumentList: scanArgumentReferences(node); break;
      case bodyAct::decision: ++m_.decisions; break;
      case bodyAct::binary: {
        const TSNode o = rustField(node, F.op);
        // Both operators can skip their right side, so they are branches. Other binary operators
        // are not.
        if (K.andAnd.Has(o) || K.orOr.Has(o)) ++m_.decisions;
        break;
      }
      case bodyAct::loop:
        ++m_.decisions;
        walkLoop(node);
        return;
      case bodyAct::identifier: {
        const std::string_view text = rustText(node, src_);
        // By Rust's naming convention a capitalised name is a type, a variant or a constant, which
        // is recorded as a use of it and not as a call.
        if (isCapitalized(text)) emitEdge(rustT().instantiates, text);
        break;
      }
      case bodyAct::tokenTree: scanTokenTreeCalls(node); break;
      case bodyAct::call: handleCallExpression(node); break;
      case bodyAct::let:
        // A name bound to part of a loop's element joins that loop's variables. In `for o in
        // orders { let items = o.items; ... }` a later loop over `items` can then be seen as one
        // over a part of `o`, and not as another full pass.
        if (!m_.loopScopes.empty() && rustReachedThroughElement(rustField(node, F.value), src_, m_.loopScopes)) {
          rustBindPattern(rustField(node, F.pattern), src_, m_.loopScopes.back().vars);
        }
        break;
      // No descent here: the path's segments would be met again as bare identifiers and recorded
      // twice.
      case bodyAct::scopedIdentifier: scanScopedVariantReference(node); return;
      case bodyAct::structExpression: {
        const std::string name = simpleTypeName(rustField(node, F.name), src_);
        if (!name.empty()) emitEdge(rustT().instantiates, name);
        break;
      }
      case bodyAct::valueReference: emitValueReference(rustField(node, F.value), false); break;
      case bodyAct::typeCast: {
        TSNode v = rustField(node, F.value);
        if (ts_node_is_null(v)) v = firstNamedChild(node);
        emitValueReference(v, false);
        break;
      }
      // In `Router { handler }` the field's name is also the value, so it may refer to a function.
      case bodyAct::shorthand: emitValueReference(firstNamedChild(node), false); break;
      case bodyAct::none: break;
    }
    if (ts_node_child_count(node) > 0) pushChildren(op::walkChild, node);
  }

  void walkLoop(TSNode node) {
    const rustKindSets& K = rustK();
    const bool bounded = rustLoopBounded(node, src_);
    TSNode pattern{}, value{};
    rustLoopSource(node, &pattern, &value);
    rustLoopScope scope;
    rustBindPattern(pattern, src_, scope.vars);
    scope.amortizes = !bounded;
    // The loop is judged against the loops around it, whose scopes are in place while its own is
    // still pending. A loop over a part of an outer element visits the same data the outer one
    // already accounts for, so it does not scale by itself.
    const bool scaling = !bounded && !rustReachedThroughElement(value, src_, m_.loopScopes);
    ++m_.loopCount;
    // The depth is raised later by enterLoop, hence the added one. A bounded loop inside a scaling
    // one gives a loop depth of 2 and a scaling depth of 1.
    m_.maxLoopDepth = std::max(m_.maxLoopDepth, m_.loopDepth + 1);
    if (scaling) m_.maxScalingDepth = std::max(m_.maxScalingDepth, m_.scalingDepth + 1);
    pendingScopes_.push_back(std::move(scope));
    const bool isFor = K.for_expression.Has(node);
    const bool hasValue = isFor && !ts_node_is_null(value);
    const size_t m = mark();
    // The value of a `for` is evaluated once, before the first round, so its calls are walked
    // outside the loop. The condition of a `while` runs in each round and stays inside.
    if (hasValue) push(op::walkChild, value);
    push(op::enterLoop, TSNode{}, scaling ? 1 : 0);
    TSTreeCursor& c = tsutil::ThreadCursorAt(node);
    if (ts_tree_cursor_goto_first_child(&c)) {
      do {
        const TSNode child = ts_tree_cursor_current_node(&c);
        // The value was queued above. It is recognised by its byte range and skipped, or its calls
        // would be recorded a second time as calls in the loop.
        if (hasValue && ts_node_start_byte(child) == ts_node_start_byte(value) &&
            ts_node_end_byte(child) == ts_node_end_byte(value)) {
          continue;
        }
        push(op::walkChild, child);
      } while (ts_tree_cursor_goto_next_sibling(&c));
    }
    push(op::leaveLoop, TSNode{}, scaling ? 1 : 0);
    runInOrder(m);
  }

  bool inMembers(std::string_view name) const {
    // Only the innermost trait or impl block counts. A method from another impl block of the same
    // type is not found here, and its call keeps the bare name.
    return !memberStack_.empty() && memberStack_.back().count(name) > 0;
  }

  std::pair<std::string_view, calleeClass> calleeTrailing(TSNode callee) const {
    const rustKindSets& K = rustK();
    const rustFieldIds& F = rustF();
    while (K.generic_function.Has(callee)) callee = rustField(callee, F.function);
    if (K.identifier.Has(callee)) return {rustText(callee, src_), calleeClass::plain};
    if (K.field_expression.Has(callee)) {
      const TSNode field = rustField(callee, F.field);
      if (!K.field_identifier.Has(field)) return {{}, calleeClass::otherReceiver};
      // The receiver must be `self` itself. In `self.db.get()` the receiver is a field, whose type
      // is unknown, so the call is of another receiver.
      const bool own = K.self_kw.Has(rustField(callee, F.value));
      return {rustText(field, src_), own ? calleeClass::ownReceiver : calleeClass::otherReceiver};
    }
    if (K.scoped_identifier.Has(callee)) {
      const TSNode name = rustField(callee, F.name);
      if (ts_node_is_null(name)) return {{}, calleeClass::otherReceiver};
      const std::string_view path = rustText(rustField(callee, F.path), src_);
      // The path is compared as a whole: inside `impl Foo` both `Self::new` and `Foo::new` are
      // own, while `super::Foo::new` goes the way of path calls.
      const bool own = path == "Self" || (!typeStack_.empty() && path == typeStack_.back());
      return {rustText(name, src_), own ? calleeClass::ownReceiver : calleeClass::otherReceiver};
    }
    return {{}, calleeClass::otherReceiver};
  }

  // The symbol a path call `a::b::name` names when its first segment is
  // crate, super, self, a module declared here or an internal import; ""
  // otherwise. The driver keeps it only where it names a symbol, else the
  // call keeps its name alone.
  std::string pathCallTarget(TSNode callee, std::string_view name) {
    const rustKindSets& K = rustK();
    while (K.generic_function.Has(callee)) callee = rustField(callee, rustF().function);
    if (!K.scoped_identifier.Has(callee)) return {};
    const TSNode path = rustField(callee, rustF().path);
    if (ts_node_is_null(path)) return {};
    Segments segs;
    appendSplit(segs, withoutSpaces(rustText(path, src_)));
    // A qualified path such as `<T as Trait>::f` starts with a type expression and can't be
    // followed through modules.
    if (segs.empty() || segs[0].empty() || segs[0].find('<') != std::string::npos) return {};
    const std::string& first = segs[0];
    bool submodule = false;
    for (const NameSet& scope : submoduleScopes_) submodule = submodule || scope.count(first) > 0;
    std::string target;
    if (first == "crate" || first == "super" || first == "self" || submodule) {
      segs.emplace_back(name);
      // The function's name is added before classifying, so the whole path is resolved at once, as
      // a use of it would be.
      const useTarget t = classify(segs, submodule);
      if (t.source == "internal") target = t.symbol;
    } else if (const auto it = useAliases_.find(first); it != useAliases_.end() && !it->second.empty()) {
      // The alias already holds the full name of what was imported. With Session known as
      // P.Session, `Session::open` becomes P.Session.open.
      target = it->second;
      for (size_t i = 1; i < segs.size(); ++i) target.append(".").append(segs[i]);
      target.append(".").append(name);
    }
    // The target is built from the path alone and may name no symbol. Listing it lets the driver
    // check it once the facts of all files are there.
    if (!target.empty()) pathCalls_.insert(target);
    return target;
  }

  // A bare name never reaches a method: an associated function is named
  // through `Self::` or its type, a method through a receiver. It calls a
  // function in scope, or nothing when the function binds it as a value.
  bool isLocal(std::string_view name, TSNode at) const {
    const auto it = m_.locals.find(name);
    // The position decides: with `let app = app();` at bytes 100 to 116 the inner `app` starts at
    // 110 and is still a call, while one at 130 is the bound value.
    return it != m_.locals.end() && ts_node_start_byte(at) >= it->second;
  }

  // The order matters: a local hides an import, and an import hides the standard names and the
  // module's own functions. A name that none of these settle is taken for a function of the
  // current module, because the call syntax shows that it is one.
  std::string resolveCall(std::string_view name, TSNode at) const {
    if (isLocal(name, at)) return "";
    if (auto it = useAliases_.find(name); it != useAliases_.end()) return it->second;
    if (isNonCallName(name)) return "";
    return qualifyMod(name);
  }

  std::string resolveValueReference(std::string_view name, TSNode at) const {
    if (isLocal(name, at)) return "";
    // Unlike a call, a bare name in a value position is mostly data. It counts as a function only
    // when one of that name is declared in an open scope or the name was imported.
    for (auto s = fnScopes_.rbegin(); s != fnScopes_.rend(); ++s) {
      if (s->count(name)) return qualifyMod(name);
    }
    if (auto it = useAliases_.find(name); it != useAliases_.end()) return it->second;
    return "";
  }

  std::string scopedCalleeTypePrefix(TSNode callee) const {
    const rustKindSets& K = rustK();
    if (K.generic_function.Has(callee)) callee = rustField(callee, rustF().function);
    if (!K.scoped_identifier.Has(callee)) return "";
    std::string t = simpleTypeName(rustField(callee, rustF().path), src_);
    // `Vec::new()` gives Vec, which the caller records as a use of the type. `fs::read` gives
    // nothing, since a lower-case last segment is a module.
    if (t.empty() || t == "Self" || !isCapitalized(t)) return "";
    return t;
  }

  void markRecursion(std::string_view name, const std::string& target) {
    // A bare name that is also a member of the enclosing type is left out, because a bare call
    // can't reach a method. The test for an empty name keeps unresolved calls outside functions
    // from matching.
    if (!inMembers(name) && !m_.fnName.empty() && target == m_.fnName) m_.recursiveSelf = true;
  }

  void handleCallExpression(TSNode node) {
    const rustTexts& T = rustT();
    const TSNode callee = rustField(node, rustF().function);
    if (rustIsIODirectCall(callee, src_)) m_.ioDirect = true;
    const auto [name, cls] = calleeTrailing(callee);
    if (isIteratorAdaptor(name)) {
      const TSNode args = rustField(node, rustF().arguments);
      // The mark is set before the argument list is walked, as the children of this call are
      // queued only after it returns. A node's id is unique within its tree.
      if (!ts_node_is_null(args)) adaptorArguments_.insert(args.id);
    }
    if (name.empty()) return;
    if (isCapitalized(name)) {
      // `Some(x)` and a tuple struct's `Wrapper(x)` have the syntax of a call but build a value.
      emitEdge(T.instantiates, name);
      return;
    }
    if (const std::string prefix = scopedCalleeTypePrefix(callee); !prefix.empty()) emitEdge(T.instantiates, prefix);
    switch (cls) {
      case calleeClass::plain: {
        const std::string target = resolveCall(name, node);
        if (!target.empty()) emitEdge(T.calls, target);
        markRecursion(name, target);
        break;
      }
      // A member of this block gets its full name and can be seen to call itself. Another method
      // of the type, perhaps from a second impl block, is recorded by its bare name.
      case calleeClass::ownReceiver:
        if (inMembers(name)) {
          const std::string target = qualify(name);
          emitEdge(T.calls, target);
          if (!m_.fnName.empty() && target == m_.fnName) m_.recursiveSelf = true;
        } else {
          emitEdge(T.calls, name);
        }
        break;
      case calleeClass::otherReceiver: {
        // A path call names its path's item where a use or the module tree
        // decides the path (`Session::open` of an imported Session,
        // `crate::set_cookie`); its name alone where it does not.
        const std::string target = pathCallTarget(callee, name);
        emitEdge(T.calls, target.empty() ? std::string(name) : target);
        break;
      }
    }
  }

  void scanScopedVariantReference(TSNode node) {
    const rustFieldIds& F = rustF();
    const std::string_view name = rustText(rustField(node, F.name), src_);
    // For `Color::Red` both the variant and its type are recorded. A lower-case name, as in
    // `fs::read`, leaves only a capitalised path to record, if there is one.
    if (isCapitalized(name)) emitEdge(rustT().instantiates, name);
    const std::string t = simpleTypeName(rustField(node, F.path), src_);
    if (!t.empty() && t != "Self" && isCapitalized(t)) emitEdge(rustT().instantiates, t);
  }

  void scanArgumentReferences(TSNode node) {
    const rustKindSets& K = rustK();
    // Asking a node for its parent walks down from the root, so the call
    // marks its own arguments instead.
    const bool fallback = K.arguments.Has(node) && adaptorArguments_.erase(node.id) > 0;
    for (const TSNode child : tsutil::NamedChildren(node)) emitValueReference(child, fallback);
  }

  void emitValueReference(TSNode node, bool fallback) {
    const rustKindSets& K = rustK();
    while (K.generic_function.Has(node)) node = rustField(node, rustF().function);
    if (K.identifier.Has(node)) {
      const std::string_view text = rustText(node, src_);
      // Capitalised names are left to the identifier case of the body walk, and a local is data
      // even when a function has the same name.
      if (isCapitalized(text) || isLocal(text, node)) return;
      const std::string target = resolveValueReference(text, node);
      if (!target.empty()) {
        emitEdge(rustT().calls, target);
      } else if (fallback) {
        // With `.map(parse)` the argument is known to be something callable, so the name is kept
        // although nothing in the file tells where it comes from.
        emitEdge(rustT().calls, text);
      }
    } else if (K.scoped_identifier.Has(node)) {
      const std::string_view name = rustText(rustField(node, rustF().name), src_);
      if (!name.empty()) emitEdge(rustT().calls, name);
    }
  }

  void scanTokenTreeCalls(TSNode tt) {
    const rustKindSets& K = rustK();
    const rustTexts& T = rustT();
    // A macro's arguments are bare tokens and not expressions, so calls are recognised by an
    // identifier's neighbours. In `(a.run(x), Foo(1))` the name `run` follows a dot and precedes
    // parentheses, which makes a call, and `Foo` makes a use of a type.
    const std::vector<TSNode> kids = tsutil::Children(tt);
    for (size_t i = 0; i < kids.size(); ++i) {
      if (!K.identifier.Has(kids[i])) continue;
      const std::string_view name = rustText(kids[i], src_);
      const TSNode next = i + 1 < kids.size() ? kids[i + 1] : TSNode{};
      const bool callLike = K.token_tree.Has(next) && ts_node_child_count(next) > 0 && K.lparen.Has(ts_node_child(next, 0));
      const TSNode prev = i > 0 ? kids[i - 1] : TSNode{};
      if (callLike && isCapitalized(name)) {
        emitEdge(T.instantiates, name);
      } else if (callLike && i > 0 && K.dot.Has(prev)) {
        emitEdge(T.calls, name);
      } else if (callLike && i > 1 && K.colons.Has(prev)) {
        // A path call (`Pin::new(`): the impl's own only through `Self::`.
        const bool own = rustText(kids[i - 2], src_) == "Self" && inMembers(name);
        emitEdge(T.calls, own ? qualify(name) : std::string(name));
      } else if (callLike) {
        const std::string target = resolveCall(name, kids[i]);
        if (!target.empty()) emitEdge(T.calls, target);
        markRecursion(name, target);
      } else if ((i == 0 || (!K.dot.Has(prev) && !K.colons.Has(prev))) &&
                 (ts_node_is_null(next) || (!K.colons.Has(next) && !K.eq.Has(next)))) {
        // This is a name on its own. Names beside a dot or colons in front, or before colons or an
        // equals sign, are parts of a path, a field or the key of a named argument, and are left
        // out above.
        const std::string target = resolveValueReference(name, kids[i]);
        if (!target.empty()) emitEdge(T.calls, target);
      }
    }
  }

  // Function paths named in the attributes of struct fields and variants.
  void scanAttributeFnRefs(TSNode node) {
    const rustKindSets& K = rustK();
    tsutil::Preorder(node, [&](TSNode n) {
      if (!K.attribute.Has(n)) return tsutil::Visit::kDescend;
      scanAttribute(n);
      const TSNode tt = findChildByKind(n, K.token_tree);
      if (!ts_node_is_null(tt)) scanTokenTreeCalls(tt);
      // The attribute has been read as a whole, so descending into it would only repeat the work.
      return tsutil::Visit::kSkipChildren;
    });
  }

  void scanAttribute(TSNode attr) {
    const rustKindSets& K = rustK();
    if (!inList(rustText(firstNamedChild(attr), src_), {"serde", "arg", "merge", "schemars"})) return;
    const std::vector<TSNode> c = tsutil::Children(findChildByKind(attr, K.token_tree));
    // A match needs three tokens in a row, a key, an equals sign and a value, hence the bound of
    // two past the index.
    for (size_t i = 0; i + 2 < c.size(); ++i) {
      if (!inList(rustText(c[i], src_), {"default", "skip_serializing_if", "serialize_with", "deserialize_with", "with",
                                         "value_parser", "strategy", "schema_with"}) ||
          !K.eq.Has(c[i + 1])) {
        continue;
      }
      size_t j = i + 2;
      std::string_view value;
      if (K.identifier.Has(c[j])) {
        while (j + 2 < c.size() && K.colons.Has(c[j + 1]) && K.identifier.Has(c[j + 2])) j += 2;
        // The scan above has moved to the last segment: for `with = a::b::f` the value is `f`. For
        // a quoted path such as `"Option::is_none"` it is `is_none`, so both spellings give the
        // same bare name.
        value = rustText(c[j], src_);
      } else if (K.string_literal.Has(c[j])) {
        const TSNode content = findChildByKind(c[j], K.string_content);
        if (!ts_node_is_null(content)) value = afterLastColons(rustText(content, src_));
      } else if (K.scoped_identifier.Has(c[j])) {
        value = afterLastColons(rustText(c[j], src_));
      }
      if (!value.empty()) emitEdge(rustT().calls, value);
    }
  }

  void emitEdge(const base::Str& kind, std::string_view target) {
    const rustTexts& T = rustT();
    if (inTest_) {
      // Test code keeps one flat list without kinds: a use of a type counts as a call too, and
      // each target appears once for the file. Metrics and owners are not touched.
      if (testSeen_.emplace(target).second) testCalls_.push_back({T.calls, base::Str(target)});
      return;
    }
    // Measured before the owner is looked up, and for calls alone: building a value in a loop is
    // not a call in a loop.
    if (kind == T.calls) recordCallMetrics(target);
    if (!ownerStack_.empty()) {
      out_[ownerStack_.back()].AddRelation(kind, base::Str(target));
      return;
    }
    // Edges outside any symbol, such as those of an item-level macro, gather on one fact for the
    // file. It is made when first needed and remembered by index, because out_ may move.
    if (fileRefIdx_ < 0) {
      facts::Fact f;
      f.kind = T.fileRef;
      f.name = relFileStr_;
      f.file = relFileStr_;
      setProp(f, T.language, T.rust);
      out_.push_back(std::move(f));
      fileRefIdx_ = static_cast<int>(out_.size()) - 1;
    }
    out_[static_cast<size_t>(fileRefIdx_)].AddRelation(kind, base::Str(target));
  }

  void recordCallMetrics(std::string_view target) {
    if (m_.loopDepth > 0 && m_.seenInLoop.emplace(target).second) m_.callsInLoop.emplace_back(target);
    if (m_.scalingDepth > 0) {
      int& depth = m_.scalingCallDepth[std::string(target)];
      // A target called at scaling depth 1 and later at depth 2 is listed once, with depth 2.
      depth = std::max(depth, m_.scalingDepth);
      if (m_.seenInScalingLoop.emplace(target).second) m_.callsInScalingLoop.emplace_back(target);
    }
  }

  // A view and not a copy: the source has to outlive the walker, and the byte offsets of the tree
  // refer to this text.
  std::string_view src_;
  std::string relFile_;
  std::string dir_;
  std::string crateDir_;
  base::Str relFileStr_;
  base::Str dirStr_;
  const rustIndex& index_;
  FactVec out_;
  std::vector<implPair> impls_;
  std::vector<moduleImport> imports_;
  std::vector<std::string> implTypes_;
  NameSet pathCalls_;
  int64_t macroCopyBudget_ = 0;
  // Indexes into out_, innermost last. An edge goes to the last one.
  std::vector<size_t> ownerStack_;
  int fileRefIdx_ = -1;
  std::string implTrait_;
  std::vector<std::string> implTraitSaves_;
  // The module the walk is in: the file's, then each inline one around it.
  std::vector<rustModule> moduleScopes_;
  // What an item of the innermost scope is named after: a module's, a
  // trait's or an impl type's full name.
  std::vector<std::string> scopePrefixes_;
  // Pushed and popped together with memberStack_. It is empty outside traits and impls, and that
  // is what tells a function from a method.
  std::vector<std::string> typeStack_;
  std::vector<NameSet> memberStack_;
  std::vector<NameSet> fnScopes_;
  std::vector<NameSet> submoduleScopes_;
  // The innermost function's figures. At file level this is a default state whose values are never
  // written to a fact.
  metricState m_;
  std::vector<metricState> saved_;
  std::vector<rustLoopScope> pendingScopes_;
  // One table for the whole file: a name maps to the full name of an internal import, or to an
  // empty string for an outside one.
  std::unordered_map<std::string, std::string, base::StrHash, base::StrEq> useAliases_;
  // The files that may hold the body of a test module this file declares
  // without one (#[cfg(test)] mod tests;): name.rs or name/mod.rs in the
  // directory of this file's module.
  void noteTestModule(TSNode mod) {
    const TSNode nameNode = rustField(mod, rustF().name);
    if (ts_node_is_null(nameNode)) return;
    const std::string_view name = rustText(nameNode, src_);
    const std::string_view file = relFileStr_.view();
    const size_t slash = file.rfind('/');
    const std::string_view dir = slash == std::string_view::npos ? std::string_view() : file.substr(0, slash + 1);
    const std::string stem = fileStem(file);
    std::string base(dir);
    // For src/net.rs and `mod tests;` the candidates are src/net/tests.rs and
    // src/net/tests/mod.rs. A file named mod, lib or main stands for its own directory, so
    // src/lib.rs gives src/tests.rs and src/tests/mod.rs.
    if (stem != "mod" && stem != "lib" && stem != "main") base.append(stem).append("/");
    base.append(name);
    testModules_.push_back(base + ".rs");
    testModules_.push_back(base + "/mod.rs");
  }

  std::vector<std::string> testModules_;
  bool inTest_ = false;
  std::vector<bool> inTestSaves_;
  facts::RelationList testCalls_;
  NameSet testSeen_;
  int constDepth_ = 0;
  int registeredDepth_ = 0;
  // Entries are added and never removed during the walk, so the indexes held by waiting tasks stay
  // good.
  std::vector<rustItemAttrs> attrPool_;
  // The attribute names of each enclosing impl block, innermost last.
  std::vector<std::vector<std::string>> implAttributes_;
  // The attribute names of the item being dispatched, for the first symbol
  // its handler emits; null once taken or when it has none.
  const std::vector<std::string>* itemAttributes_ = nullptr;
  // The argument lists of iterator-adaptor calls not yet walked.
  std::unordered_set<const void*> adaptorArguments_;
  std::vector<task> stack_;
};

}  // namespace

const rustTexts& rustT() {
  static const rustTexts texts;
  return texts;
}

rustAttribute parseRustAttribute(TSNode attributeItem, std::string_view src) {
  const rustKindSets& K = rustK();
  rustAttribute out;
  const TSNode attr = findChildByKind(attributeItem, K.attribute);
  const TSNode first = firstNamedChild(attr);
  // The result keeps ok false here and callers must test it before reading the path. For
  // `#[tokio::main]` the path is `tokio::main` and the token tree is null, since the attribute has
  // no arguments.
  if (!K.identifier.Has(first) && !K.scoped_identifier.Has(first)) return out;
  out.path = withoutSpaces(rustText(first, src));
  out.tokenTree = findChildByKind(attr, K.token_tree);
  out.ok = true;
  return out;
}

// A cfg predicate list (the attribute's token tree, or all(...)'s) that
// holds only when testing: a bare test, or an all(...) with one such
// member. not(test), any(test, ...) and feature = "test" compile the item
// outside tests as well.
bool cfgRequiresTest(TSNode tokenTree, std::string_view src) {
  const rustKindSets& K = rustK();
  const std::vector<TSNode> children = tsutil::Children(tokenTree);
  const size_t n = children.size();
  for (size_t i = 0; i < n; ++i) {
    const TSNode c = children[i];
    if (!K.identifier.Has(c)) continue;
    const TSNode next = i + 1 < n ? children[i + 1] : TSNode{};
    const bool called = !ts_node_is_null(next) && K.token_tree.Has(next);
    const std::string_view word = rustText(c, src);
    if (called) {
      // Only all(...) is entered, as one member that requires testing is enough for the whole. For
      // `(all(test, unix))` the inner list holds `test` and the answer is true.
      if (word == "all" && cfgRequiresTest(next, src)) return true;
      // The argument list of the word is stepped over with it, so the `test` in `not(test)` is not
      // looked at.
      ++i;
    } else if (word == "test" && (ts_node_is_null(next) || rustText(next, src) != "=")) {
      return true;
    }
  }
  return false;
}

bool containsRustIdentifier(TSNode node, std::string_view name, std::string_view src) {
  bool found = false;
  const rustKindSets& K = rustK();
  tsutil::Preorder(node, [&](TSNode n) {
    // Any depth counts, but only identifiers: the text in `feature = "test"` is a string and does
    // not match.
    if (K.identifier.Has(n) && rustText(n, src) == name) {
      found = true;
      return tsutil::Visit::kStop;
    }
    return tsutil::Visit::kDescend;
  });
  return found;
}

std::string simpleTypeName(TSNode node, std::string_view src) {
  const rustKindSets& K = rustK();
  const rustFieldIds& F = rustF();
  // Each round removes one layer: `&foo::Bar<T>` goes from the reference to the generic type, to
  // the path and to `Bar`.
  for (;;) {
    if (ts_node_is_null(node)) return "";
    if (K.generic_type.Has(node) || K.reference_type.Has(node)) {
      node = rustField(node, F.type);
    } else if (K.scoped_type_identifier.Has(node)) {
      node = rustField(node, F.name);
    } else {
      break;
    }
  }
  if (K.type_identifier.Has(node)) return std::string(rustText(node, src));
  std::string_view t = base::trim_space(rustText(node, src));
  while (!t.empty() && (t[0] == '&' || t[0] == ' ')) t.remove_prefix(1);
  if (t.starts_with("mut ")) t.remove_prefix(4);
  // Other kinds of type are cut down as text. `(A, B)` is cut at its first character and leaves an
  // empty name, which callers treat as no name.
  if (const size_t cut = t.find_first_of("<("); cut != std::string_view::npos) t = t.substr(0, cut);
  t = afterLastColons(t);
  return std::string(base::trim_space(t));
}

fileResult extractTestFileAST(std::string_view src, std::string_view relFile, const rustIndex& index) {
  const tsutil::ParsedSource tree = parseRust(src);
  // A failed parse gives an empty result and no message of its own.
  if (!tree.ok()) return {};
  const TSNode root = tree.root();
  astWalker w(src, relFile, index);
  w.walkSourceFileAsTest(root);
  fileResult r;
  // Impls and impl types are not taken, since the test walk creates none, and routes are not
  // looked for in test code.
  r.facts = w.takeFacts();
  r.imports = w.takeImports();
  r.pathCalls = w.takePathCalls();
  r.testModules = w.takeTestModules();
  r.syntaxErrors = tsutil::DamageOf(tree);
  return r;
}

fileResult extractFileASTFull(std::string_view src, std::string_view relFile, const rustIndex& index) {
  const tsutil::ParsedSource tree = parseRust(src);
  if (!tree.ok()) return {};
  const TSNode root = tree.root();
  astWalker w(src, relFile, index);
  w.walkSourceFile(root);
  fileResult r;
  // The walker's facts come first and the route facts are added behind them. The walker itself
  // must stay alive until then, because its directory is still read.
  r.facts = w.takeFacts();
  r.impls = w.takeImpls();
  r.imports = w.takeImports();
  r.implTypes = w.takeImplTypes();
  r.pathCalls = w.takePathCalls();
  r.testModules = w.takeTestModules();
  r.syntaxErrors = tsutil::DamageOf(tree);
  // A route call names "route" and a utoipa attribute "utoipa": a file
  // without the word cannot hold one, and its tree is not walked again.
  if (src.find("route") != std::string_view::npos) {
    for (facts::Fact& f : extractAxumRoutes(root, src, relFile, w.dir())) r.facts.push_back(std::move(f));
  }
  if (src.find("utoipa") != std::string_view::npos) {
    for (facts::Fact& f : extractUtoipaRoutes(root, src, relFile, w.dir())) r.facts.push_back(std::move(f));
  }
  // A file that names neither "route" nor "nest" has no route and no nest
  // of its own: its builders only matter as nest targets, which the driver
  // collects afterwards for the files that could be one.
  r.buildersCollected = src.find("route") != std::string_view::npos || src.find("nest") != std::string_view::npos;
  if (r.buildersCollected) r.builders = collectAxumBuilders(root, src, relFile);
  return r;
}

}  // namespace tarvo::rustextractor
