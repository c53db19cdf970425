// The walker's work stack: every walk of a file runs through push and
// drain, so a deep tree costs heap, never call stack.
#include <algorithm>
#include <cstddef>
#include <utility>

#include "internal/extractors/kotlinextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::kotlinextractor {

// Items run last in, first out, so a step that closes a scope has to be pushed before the items
// that run inside it.
void astWalker::push(kotlinStep step, TSNode node, TSNode other, kotlinLoopClass cls) {
  work.push_back(kotlinWork{step, cls, node, other});
}

void astWalker::pushChildren(kotlinStep step, TSNode node, bool namedOnly) {
  if (ts_node_is_null(node)) return;
  const size_t first = work.size();
  TSTreeCursor& cur = tsutil::ThreadCursorAt(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      const TSNode c = ts_tree_cursor_current_node(&cur);
      if (!namedOnly || ts_node_is_named(c)) work.push_back(kotlinWork{step, kotlinLoopClass::loopScales, c, TSNode{}});
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  // Only the items added here are turned round: children a, b, c end up as c, b, a above the older
  // work, so a is popped first and its whole subtree is done before b.
  std::reverse(work.begin() + static_cast<std::ptrdiff_t>(first), work.end());
}

void astWalker::drain() {
  while (!work.empty()) {
    // A copy, not a reference: the visit below may push, and a growing vector would move the item.
    const kotlinWork w = work.back();
    work.pop_back();
    switch (w.step) {
      case kotlinStep::topLevel: dispatchTopLevel(w.node); break;
      case kotlinStep::child: visitChild(w.node); break;
      case kotlinStep::calls: visitCalls(w.node); break;
      case kotlinStep::lambdaSubtree: visitLambdaSubtree(w.node, w.other, w.cls); break;
      case kotlinStep::endClass:
        classStack.pop_back();
        methodSets.pop_back();
        fieldTypes.pop_back();
        owners.pop_back();
        break;
      case kotlinStep::endFunction: finishFunction(); break;
      case kotlinStep::endOwner: owners.pop_back(); break;
      // The counters are put back from the saved frame, not counted down; the scopes are moved out
      // before the pop destroys it.
      case kotlinStep::endPlainLambda: {
        lambdaFrame& f = lambdaFrames.back();
        loopNesting = f.loopNesting;
        scalingNesting = f.scalingNesting;
        repeatNesting = f.repeatNesting;
        loopScopes = std::move(f.loopScopes);
        lambdaFrames.pop_back();
        break;
      }
      // Takes the newest pending scope, so each such item needs exactly one waiting when it runs.
      case kotlinStep::enterLoop:
        enterLoop(w.cls);
        loopScopes.push_back(std::move(pendingScopes.back()));
        pendingScopes.pop_back();
        break;
      case kotlinStep::endLoop: leaveLoop(w.cls); break;
    }
  }
}

}  // namespace tarvo::kotlinextractor
