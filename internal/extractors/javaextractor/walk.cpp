// The walker's work stack: every walk of a file runs through push and
// drain, so a deep tree costs heap, never call stack.
#include <algorithm>
#include <cstddef>

#include "internal/extractors/javaextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::javaextractor {

void astWalker::push(javaStep step, TSNode node, TSNode other, javaLoopClass cls) {
  work.push_back(javaWork{step, cls, node, other});
}

void astWalker::pushChildren(javaStep step, TSNode node) {
  if (ts_node_is_null(node)) return;
  // Straight from a cursor in source order, then reversed in place, so no
  // list of children is built per node.
  const size_t first = work.size();
  TSTreeCursor& cur = tsutil::ThreadCursorAt(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      const TSNode c = ts_tree_cursor_current_node(&cur);
      // The class and the absent second node are fillers: drain reads them only for lambda
      // subtrees and loop steps, so those steps cannot be queued through here.
      if (ts_node_is_named(c)) work.push_back(javaWork{step, javaLoopClass::loopScales, c, TSNode{}});
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  // Only the tail added here is turned round; entries below first belong to walks still open. With
  // x waiting and children a, b, c, the stack becomes x, c, b, a, and a is popped first.
  std::reverse(work.begin() + static_cast<std::ptrdiff_t>(first), work.end());
}

void astWalker::pushAroundLambda(TSNode node, TSNode lambda, javaLoopClass cls) {
  const std::vector<TSNode> children = javaNamedChildren(node);
  // The size serves as "not found": if no child's range holds the lambda, no index matches below
  // and every child is walked as plain calls.
  size_t holder = children.size();
  for (size_t i = 0; i < children.size(); ++i) {
    if (javaByteContains(children[i], lambda)) {
      holder = i;
      break;
    }
  }
  for (size_t i = children.size(); i-- > 0;) {
    if (i == holder) {
      push(javaStep::lambdaSubtree, children[i], lambda, cls);
    } else {
      push(javaStep::calls, children[i]);
    }
  }
}

void astWalker::drain() {
  while (!work.empty()) {
    // Copied before the pop, since the step may push more work and reallocate the vector.
    const javaWork w = work.back();
    work.pop_back();
    switch (w.step) {
      case javaStep::topLevel: walkTopLevel(w.node); break;
      case javaStep::classMember: walkClassMember(w.node); break;
      case javaStep::calls: visitCalls(w.node); break;
      case javaStep::lambdaSubtree: visitLambdaSubtree(w.node, w.other, w.cls); break;
      // These stacks must shrink together, one entry each per class left, or later members would
      // be read against mismatched scopes.
      case javaStep::endClass:
        routeScopes.pop_back();
        fieldTypes.pop_back();
        classStack.pop_back();
        methodSets.pop_back();
        owners.pop_back();
        break;
      case javaStep::endMethod: finishMethod(); break;
      case javaStep::endPlainLambda: {
        // A reference into lambdaFrames, so the scopes have to be moved out before the pop
        // destroys the frame.
        lambdaFrame& f = lambdaFrames.back();
        loopNesting = f.loopNesting;
        scalingNesting = f.scalingNesting;
        repeatNesting = f.repeatNesting;
        loopScopes = std::move(f.loopScopes);
        lambdaFrames.pop_back();
        break;
      }
      case javaStep::enterLoopBody: enterLoopBody(w.cls); break;
      // The class must be the one given to enterLoopBody, so that the counters raised there are
      // lowered again.
      case javaStep::endLoop:
      case javaStep::endLambdaScope: leaveLoop(w.cls); break;
    }
  }
}

}  // namespace tarvo::javaextractor
