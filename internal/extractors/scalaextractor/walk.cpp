// The walker's work stack and dispatcher: every node of a file is visited
// through push and drain, so a deep tree costs heap, never call stack, and
// each visit reads the node's kind once, as an index into a table of
// handlers built from the kind bits.
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/scalaextractor/pipeline.h"
#include "internal/extractors/scalaextractor/walker.h"

namespace tarvo::scalaextractor {

namespace {

// Turns one Scala syntax tree into a list of facts and a package name. walkFileAST builds a walker
// for the file, pushes the root and drains the stack; each popped visit goes through dispatch to a
// handler, which may push more items onto the same stack. End items undo the owner, type, scope,
// metrics or loop state set up before them, so they must lie beneath the children they close. The
// table from kind to action also decides which leaves are dropped before they reach the stack.
enum class walkAction : uint8_t {
  children,  // no handler: walk every child
  packageClause,
  importDecl,
  classLike,
  traitDef,
  enumDef,
  enumCase,
  function,
  constantValue,
  variableValue,
  typeAlias,
  given,
  extension,
  call,
  fieldAccess,
  instance,
  forLoop,
  whileLoop,
  decision,
  infix,
  templateBody,
};

// The handler of every symbol of the grammar; symbols past the table (error
// nodes) have none.
const std::vector<walkAction>& walkActions() {
  // Built on the first call and only read afterwards; C++ makes the initialisation of a
  // function-local static safe when several threads arrive together.
  static const std::vector<walkAction> table = [] {
    const scalaKindSets& k = scalaK();
    const std::pair<const tsutil::KindSet*, walkAction> rules[] = {
        {&k.package_clause, walkAction::packageClause},
        {&k.import_declaration, walkAction::importDecl},
        {&k.class_definition, walkAction::classLike},
        {&k.object_definition, walkAction::classLike},
        {&k.package_object, walkAction::classLike},
        {&k.trait_definition, walkAction::traitDef},
        {&k.enum_definition, walkAction::enumDef},
        {&k.full_enum_case, walkAction::enumCase},
        {&k.simple_enum_case, walkAction::enumCase},
        {&k.function_definition, walkAction::function},
        {&k.function_declaration, walkAction::function},
        {&k.val_definition, walkAction::constantValue},
        {&k.val_declaration, walkAction::constantValue},
        {&k.var_definition, walkAction::variableValue},
        {&k.var_declaration, walkAction::variableValue},
        {&k.type_definition, walkAction::typeAlias},
        {&k.given_definition, walkAction::given},
        {&k.extension_definition, walkAction::extension},
        {&k.call_expression, walkAction::call},
        {&k.field_expression, walkAction::fieldAccess},
        {&k.instance_expression, walkAction::instance},
        {&k.for_expression, walkAction::forLoop},
        {&k.while_expression, walkAction::whileLoop},
        {&k.do_while_expression, walkAction::whileLoop},
        {&k.if_expression, walkAction::decision},
        {&k.guard, walkAction::decision},
        {&k.case_clause, walkAction::decision},
        {&k.infix_expression, walkAction::infix},
        {&k.template_body, walkAction::templateBody},
    };
    std::vector<walkAction> t(scalaKinds().names.size(), walkAction::children);
    for (size_t sym = 0; sym < t.size(); ++sym) {
      // The first rule whose set holds the symbol wins, so order would matter if two sets
      // overlapped. The scan runs once per symbol here, which leaves a single index for each
      // visit.
      for (const auto& [set, action] : rules) {
        if (set->Has(static_cast<TSSymbol>(sym))) {
          t[sym] = action;
          break;
        }
      }
    }
    return t;
  }();
  return table;
}

walkAction walkActionOf(TSNode node) {
  const std::vector<walkAction>& t = walkActions();
  const TSSymbol sym = ts_node_symbol(node);
  // An error node's symbol is far beyond the table, so it falls back to walking its children, and
  // declarations inside a broken stretch are still reached.
  return sym < t.size() ? t[sym] : walkAction::children;
}

}  // namespace

// The child count includes unnamed tokens, so a node holding just a keyword is not inert. A leaf
// whose kind has a handler is kept as well.
bool scalaInert(TSNode node) {
  return ts_node_child_count(node) == 0 && walkActionOf(node) == walkAction::children;
}

// src is a view, so the source buffer must outlive the walker. dirText_ reads dir, which works
// because dir is declared, and so initialised, first.
astWalker::astWalker(std::string_view source, std::string_view rel)
    : src(source), relFile(rel), dir(scalaDir(rel)), fileText_(rel), dirText_(dir) {}

void astWalker::walkRoot(TSNode root) {
  walk(root);
  drain();
}

// Pushes without visiting: of two calls in a row, the second node is walked first.
void astWalker::walk(TSNode node) {
  if (!ts_node_is_null(node) && !scalaInert(node)) push(scalaStep::visit, node);
}

void astWalker::walkChildren(TSNode node) {
  if (ts_node_is_null(node)) return;
  const size_t first = work.size();
  // The cursor belongs to the thread, not to this call, so nothing in the loop may ask for it
  // again. Handlers can, since they run later, from drain.
  TSTreeCursor& cur = tsutil::ThreadCursorAt(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      const TSNode c = ts_tree_cursor_current_node(&cur);
      if (!scalaInert(c)) work.push_back(scalaWork{c, scalaStep::visit, false});
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  // Reverses just this node's items. With an end item already on the stack, children a, b, c give
  // [end, a, b, c], then [end, c, b, a], which pops as a, b, c, end.
  std::reverse(work.begin() + static_cast<std::ptrdiff_t>(first), work.end());
}

// A type body's statements, and among them the names of declarations in
// procedure syntax, which no handler takes.
void astWalker::handleTemplateBody(TSNode node) {
  const size_t first = work.size();
  TSTreeCursor& cur = tsutil::ThreadCursorAt(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      const TSNode c = ts_tree_cursor_current_node(&cur);
      // A soft keyword as a name (`open`, `using`) is an identifier with
      // the keyword's token inside.
      if (scalaK().identifier.Has(c) && isProcedureName(c, src)) {
        // Tested before inertness, because a plain identifier is a leaf without a handler and
        // would be dropped. The separate step takes it to appendProcedure, past dispatch.
        work.push_back(scalaWork{c, scalaStep::procedure, false});
      } else if (!scalaInert(c)) {
        work.push_back(scalaWork{c, scalaStep::visit, false});
      }
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  std::reverse(work.begin() + static_cast<std::ptrdiff_t>(first), work.end());
}

void astWalker::walkNamedChildren(TSNode node) {
  walkNamedChildrenPicked(node, [](TSNode c, TSFieldId) { return c; });
}

void astWalker::drain() {
  while (!work.empty()) {
    // Copied, not referenced: a handler's push may reallocate the stack.
    const scalaWork w = work.back();
    work.pop_back();
    switch (w.step) {
      case scalaStep::visit: dispatch(w.node); break;
      case scalaStep::endType:
        popOwner();
        localTypes.pop_back();
        memberStack.pop_back();
        typeStack.pop_back();
        break;
      // No parameter scope is popped here, unlike endType; doing so would remove the enclosing
      // declaration's scope.
      case scalaStep::endGiven:
        popOwner();
        memberStack.pop_back();
        typeStack.pop_back();
        break;
      case scalaStep::endFunction: {
        // Read before popOwner removes it. An index stays valid when out grows, where a pointer to
        // the fact might not.
        const size_t pos = ownerStack.back();
        popOwner();
        localTypes.pop_back();
        // Must precede the restore, while m still holds this function's numbers. If an outer
        // function had counted 2 decisions before a nested one counts 1, the nested fact gets 1
        // and the outer count resumes at 2.
        applyTo(m, out[pos]);
        m = std::move(savedMetrics_.back());
        savedMetrics_.pop_back();
        break;
      }
      case scalaStep::endOwner: popOwner(); break;
      case scalaStep::endExtension: inExtension = w.flag; break;
      // Since opening a loop is itself an item, whatever is popped before it still runs at the
      // outer depth.
      case scalaStep::openLoop: enterLoop(w.flag); break;
      case scalaStep::closeLoop: exitLoop(w.flag); break;
      case scalaStep::procedure: appendProcedure(w.node); break;
    }
  }
}

void astWalker::dispatch(TSNode node) {
  const scalaTexts& T = scalaT();
  switch (walkActionOf(node)) {
    case walkAction::children: walkChildren(node); break;
    case walkAction::packageClause: handlePackage(node); break;
    case walkAction::importDecl: handleImport(node); break;
    case walkAction::classLike: handleTypeLike(node, T.classKind); break;
    case walkAction::traitDef: handleTypeLike(node, T.interfaceKind); break;
    case walkAction::enumDef: handleTypeLike(node, T.enumKind); break;
    case walkAction::enumCase: handleEnumCase(node); break;
    case walkAction::function: handleFunction(node); break;
    case walkAction::constantValue: handleValue(node, T.constant); break;
    case walkAction::variableValue: handleValue(node, T.variable); break;
    case walkAction::typeAlias: handleTypeAlias(node); break;
    case walkAction::given: handleGiven(node); break;
    case walkAction::extension: handleExtension(node); break;
    case walkAction::call: handleCall(node); break;
    case walkAction::fieldAccess: handleFieldExpression(node); break;
    case walkAction::instance: handleInstanceExpression(node); break;
    case walkAction::forLoop: handleFor(node); break;
    case walkAction::whileLoop: handleLoopExpression(node); break;
    case walkAction::decision:
      // Counts the node, then walks on, so nested decisions add up: a match with two cases, one of
      // them guarded, adds 3.
      ++m.decisions;
      walkChildren(node);
      break;
    case walkAction::infix: handleInfix(node); break;
    case walkAction::templateBody: handleTemplateBody(node); break;
  }
}

fileWalk walkFileAST(TSNode root, std::string_view src, std::string_view rel) {
  astWalker w(src, rel);
  w.walkRoot(root);
  // The stack is empty by now and the walker is about to go, so its results are moved out, not
  // copied.
  return fileWalk{std::move(w.out), std::move(w.pkg)};
}

}  // namespace tarvo::scalaextractor
