// The walk of one Scala file, shared by its three files: the work stack and
// the dispatcher (walk.cpp), the declarations (decls.cpp) and the bodies
// with their calls and metrics (body.cpp). The entry point, walkFileAST, is
// declared in pipeline.h.
//
// The walk never recurses on the tree: the walker drives one explicit stack
// of work items (astWalker::drain). A handler makes what it makes at once
// and pushes what comes after it (children, then an end item that pops its
// stacks or closes its loop), in reverse, so that the items run in source
// order.
#pragma once

#include <tree_sitter/api.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/base/str.h"
#include "internal/extractors/scalaextractor/grammar.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/facts/fact.h"

namespace tarvo::scalaextractor {

// ---------------------------------------------------------------------------
// The call tables (body.cpp), exact and case-sensitive. One name may stand
// in several tables.

const std::unordered_set<std::string_view>& scalaCollectionOps();      // a block per element: a scaling loop
const std::unordered_set<std::string_view>& scalaMonadicOps();         // a loop that does not scale
const std::unordered_set<std::string_view>& scalaAtMostOnceCalls();    // receivers of at most one element
const std::unordered_set<std::string_view>& scalaScopeOps();           // a block that is no loop
const std::unordered_set<std::string_view>& scalaWrapperTypes();       // effect and container types
const std::unordered_set<std::string_view>& scalaIOMethods();          // IO wherever called
const std::unordered_set<std::string_view>& scalaIOReceivers();        // receiver names
const std::unordered_set<std::string_view>& scalaIOReceiverMethods();  // IO only on those receivers

// The tables a name stands in, as bits, from one look-up.
enum scalaCallBit : uint8_t {
  kCollectionOp = 1 << 0,
  kMonadicOp = 1 << 1,
  kAtMostOnce = 1 << 2,
  kScopeOp = 1 << 3,
  kWrapperType = 1 << 4,
  kIOMethod = 1 << 5,
  kIOReceiver = 1 << 6,
  kIOReceiverMethod = 1 << 7,
};
uint8_t scalaCallBits(std::string_view name);

// ---------------------------------------------------------------------------
// The metrics of the function being walked.

struct metrics {
  bool inFunction = false;  // loops and loop calls only count inside one
  int loopDepth = 0;
  int scalingDepth = 0;
  int maxLoopDepth = 0;
  int maxScalingDepth = 0;
  int loopCount = 0;
  int decisions = 0;
  bool recursiveSelf = false;
  bool ioDirect = false;
  StringList callsInLoop;         // first occurrence order, no repeats
  StringList callsInScalingLoop;  // the same
  HashSet seenInLoop;
  HashSet seenInScalingLoop;
  std::string selfName;
};

// Writes the metrics into a function's props.
void applyTo(const metrics& m, facts::Fact& fn);

// ---------------------------------------------------------------------------
// Node readers shared by the declaration and the body walk.

// Backquotes dropped, the dot-separated parts trimmed, empty parts dropped.
std::string normalizeDotted(std::string_view text);
// The plain name of a type node; "" for a kind that names no type.
std::string baseTypeName(TSNode node, std::string_view src);
// The text of an "identifier" or "type_identifier", else "".
std::string_view simpleName(TSNode node, std::string_view src);
// The name of the member a call calls; "" when it has none.
std::string_view calleeName(TSNode call, std::string_view src);
// The receiver (absent when there is none) and member name of a field
// expression.
struct fieldParts {
  TSNode receiver{};
  std::string_view member;
};
fieldParts splitFieldExpression(TSNode node, std::string_view src);
// The receiver yields at most one element.
bool receiverIsAtMostOnce(TSNode receiver, std::string_view src);
// A block, case block or lambda is given to the call.
bool callHasBlockArg(TSNode call);
// The member names declared in a body, and whether it declares an abstract
// member.
HashSet collectMembers(TSNode body, std::string_view src);
bool declaresAbstractMember(TSNode body, std::string_view src);

// Visits the named children of root in order and, in place of each child
// that descend accepts, that child's named children, the same way, with an
// explicit stack; stops at the first visit that returns true and says
// whether one did. visit may move the thread's cursor.
template <class Descend, class Visit>
bool scalaVisitNamed(TSNode root, Descend descend, Visit visit) {
  if (ts_node_is_null(root)) return false;
  std::vector<TSNode> stack;
  const auto expand = [&stack](TSNode n) {
    const size_t first = stack.size();
    TSTreeCursor& cur = tsutil::ThreadCursorAt(n);
    if (ts_tree_cursor_goto_first_child(&cur)) {
      do {
        const TSNode c = ts_tree_cursor_current_node(&cur);
        if (ts_node_is_named(c)) stack.push_back(c);
      } while (ts_tree_cursor_goto_next_sibling(&cur));
    }
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
  };
  expand(root);
  while (!stack.empty()) {
    const TSNode n = stack.back();
    stack.pop_back();
    if (descend(n)) {
      expand(n);
    } else if (visit(n)) {
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// The walker of one file. Never shared between tasks.

// A leaf that no handler takes: walking it would do nothing, so it is
// never pushed.
bool scalaInert(TSNode node);

enum class scalaStep : uint8_t {
  visit,         // dispatch the node
  endType,       // pop the owner, the parameter scope, the member set and the type
  endGiven,      // pop the owner, the member set and the type
  endFunction,   // pop the owner and the scope, write the metrics, restore the saved ones
  endOwner,      // pop the owner (a value)
  endExtension,  // restore inExtension (flag: its former value)
  openLoop,      // flag: scaling
  closeLoop,     // flag: scaling
  procedure,     // the name of a declaration in procedure syntax
};

struct scalaWork {
  TSNode node{};
  scalaStep step = scalaStep::visit;
  bool flag = false;
};

struct astWalker {
  std::string_view src;
  std::string relFile;
  std::string dir;
  std::string pkg;
  HashMap imports;  // local name -> full dotted name, file-wide
  FactVec out;
  StringList typeStack;                // outermost first
  std::vector<HashSet> memberStack;    // one per typeStack entry
  std::vector<HashMap> localTypes;     // parameter name -> type name, innermost last
  std::vector<size_t> ownerStack;      // positions in out
  bool inExtension = false;
  metrics m;

  astWalker(std::string_view source, std::string_view rel);

  std::string_view text(TSNode node) const { return scalaText(node, src); }
  std::string_view name(TSNode node) const { return scalaName(node, src); }

  // --- the work stack and the dispatcher (walk.cpp)
  void walkRoot(TSNode root);
  void walk(TSNode node);
  void push(scalaStep step, TSNode node = TSNode{}, bool flag = false) { work.push_back(scalaWork{node, step, flag}); }
  // Pushes every child (or every named child) to be walked in order.
  void walkChildren(TSNode node);
  void walkNamedChildren(TSNode node);
  // Pushes, in order, what pick(child, field) gives for each named child:
  // the node to walk, or an absent node to skip it.
  template <class Pick>
  void walkNamedChildrenPicked(TSNode node, Pick pick);
  void drain();
  void dispatch(TSNode node);

  // --- the declarations (decls.cpp)
  void handlePackage(TSNode node);
  void handleImport(TSNode node);
  void handleTypeLike(TSNode node, const base::Str& symbolKind);
  void handleEnumCase(TSNode node);
  void appendSwallowedDeclaration(TSNode node);
  void handleTemplateBody(TSNode node);
  void appendProcedure(TSNode name);
  void handleFunction(TSNode node);
  void handleValue(TSNode node, const base::Str& symbolKind);
  void handleTypeAlias(TSNode node);
  void handleGiven(TSNode node);
  void handleExtension(TSNode node);
  void emitDependency(std::string_view target, TSNode node, bool wildcard);
  void emitEnumCase(std::string_view name, TSNode node, TSNode extend);
  void addSupertypes(size_t pos, TSNode extend);
  // A new symbol fact with its declares relation and common props.
  facts::Fact symbolFact(std::string_view name, TSNode node, const base::Str& symbolKind);
  size_t append(facts::Fact fact);
  std::string qualify(std::string_view name) const;
  std::string fqnFor(std::string_view name) const;
  std::string resolveTypeName(std::string_view name) const;
  std::string_view modifierText(TSNode node) const;
  // The names of the annotations written before the declaration's name
  // (`@deprecated`, `@main`), without qualifier or type arguments.
  std::vector<std::string> annotationNames(TSNode node) const;
  bool isExported(TSNode node) const;

  // --- the bodies (body.cpp)
  void handleCall(TSNode node);
  void handleFieldExpression(TSNode node);
  void handleInstanceExpression(TSNode node);
  void handleFor(TSNode node);
  void handleLoopExpression(TSNode node);  // while and do-while
  void handleInfix(TSNode node);
  void emitCallEdge(TSNode receiver, std::string_view receiverName, std::string_view member);
  std::string memberTarget(TSNode receiver, std::string_view receiverName, std::string_view member) const;
  void pushScope(TSNode declaration);
  void enterLoop(bool scaling);
  void exitLoop(bool scaling);
  // Adds the relation to the owner unless it already has it; dropped
  // without an owner.
  void addToOwner(const base::Str& kind, std::string_view target);
  void popOwner();

 private:
  base::Str fileText_;
  base::Str dirText_;
  std::vector<scalaWork> work;
  std::vector<metrics> savedMetrics_;
  // Owners with many relations get an index of them, so that the
  // duplicate test stays cheap in a very long body.
  std::unordered_map<size_t, HashSet> relationIndex_;
};

template <class Pick>
void astWalker::walkNamedChildrenPicked(TSNode node, Pick pick) {
  if (ts_node_is_null(node)) return;
  const size_t first = work.size();
  TSTreeCursor& cur = tsutil::ThreadCursorAt(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      const TSNode c = ts_tree_cursor_current_node(&cur);
      if (!ts_node_is_named(c)) continue;
      const TSNode picked = pick(c, ts_tree_cursor_current_field_id(&cur));
      if (!ts_node_is_null(picked) && !scalaInert(picked)) work.push_back(scalaWork{picked, scalaStep::visit, false});
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  std::reverse(work.begin() + static_cast<std::ptrdiff_t>(first), work.end());
}

}  // namespace tarvo::scalaextractor
