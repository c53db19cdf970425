// The loop classes of the Rust body walk: a loop is bounded (a bare loop, a
// while on true, a for over a constant), amortised (over an element of an
// enclosing loop that is not bounded) or scaling.
#include <string_view>

#include "internal/base/utf8.h"
#include "internal/extractors/rustextractor/grammar.h"
#include "internal/extractors/rustextractor/walker.h"
#include "internal/extractors/tsutil/arguments.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::rustextractor {

namespace {

// The "value" child, else the first named child.
TSNode valueOrFirst(TSNode node) {
  // A reference expression has a value field; a parenthesized one does not, and its content is the
  // first named child.
  const TSNode v = rustField(node, rustF().value);
  return ts_node_is_null(v) ? firstNamedChild(node) : v;
}

bool hasNamedArguments(TSNode call) {
  const TSNode args = findChildByKind(call, rustK().arguments);
  return !tsutil::Arguments(args).empty();
}

// Only scopes that amortize count. One without the flag does not hide the same name in another
// scope, because the search goes on.
bool isElementName(std::string_view name, const std::vector<rustLoopScope>& scopes) {
  for (const rustLoopScope& s : scopes) {
    if (s.amortizes && s.vars.count(name)) return true;
  }
  return false;
}

// Methods that may take arguments and still lead back to their receiver in
// rustReachedThroughElement.
bool isElementAccessor(std::string_view s) {
  return s == "filter" || s == "map" || s == "filter_map" || s == "drain" || s == "get";
}

}  // namespace

// The whole text is compared, so `while (true)` does not count as true.
bool rustCondIsTrue(TSNode node, std::string_view src) {
  // The grammar has no "true" node kind (a boolean_literal holds the
  // token), so the text decides.
  return rustKinds().Of(node) == "true" || rustText(node, src) == "true";
}

// Judged by spelling alone, on the last path segment: `limits::MAX_ROWS` is tested as MAX_ROWS.
bool rustConstName(TSNode node, std::string_view src) {
  std::string_view t = rustText(node, src);
  if (const size_t at = t.rfind("::"); at != std::string_view::npos) t = t.substr(at + 2);
  return base::is_screaming_snake(t);
}

// Every operand must be an integer literal or a constant's name, and there must be at least one.
// `0..10` and `0..MAX_ROWS` pass, `0..n` fails at n, and a bare `..` fails because bound is never
// set.
bool rustRangeConstBounds(TSNode node, std::string_view src) {
  const rustKindSets& K = rustK();
  bool bound = false;
  for (const TSNode c : tsutil::Children(node)) {
    if (K.range.Has(c) || K.range3.Has(c) || K.rangeEq.Has(c)) continue;
    if (K.integer_literal.Has(c) || ((K.identifier.Has(c) || K.scoped_identifier.Has(c)) && rustConstName(c, src))) {
      bound = true;
      continue;
    }
    return false;
  }
  return bound;
}

// Peels the expression down to what is iterated, one child per turn. `(0..10).rev()` goes from the
// call to its receiver, through the parentheses to the range, and is constant.
// `ITEMS.iter().take(n)` stops at once, since the outer call has an argument.
bool rustConstIterable(TSNode node, std::string_view src) {
  const rustKindSets& K = rustK();
  const rustFieldIds& F = rustF();
  for (;;) {
    if (ts_node_is_null(node)) return false;
    if (K.identifier.Has(node) || K.scoped_identifier.Has(node)) return rustConstName(node, src);
    if (K.array_expression.Has(node) || K.tuple_expression.Has(node)) return true;
    if (K.range_expression.Has(node)) return rustRangeConstBounds(node, src);
    if (K.call_expression.Has(node)) {
      const TSNode fn = rustField(node, F.function);
      // A plain call such as `items()` has no receiver to follow, so nothing is known about its
      // length.
      if (!K.field_expression.Has(fn) || hasNamedArguments(node)) return false;
      node = rustField(fn, F.value);
      continue;
    }
    if (K.reference_expression.Has(node) || K.parenthesized_expression.Has(node)) {
      node = valueOrFirst(node);
      continue;
    }
    return false;
  }
}

// A `while let` is not bounded, as its condition's text is not "true"; a node that is no loop
// gives false too.
bool rustLoopBounded(TSNode loop, std::string_view src) {
  const rustKindSets& K = rustK();
  const rustFieldIds& F = rustF();
  if (K.loop_expression.Has(loop)) return true;
  if (K.while_expression.Has(loop)) return rustCondIsTrue(rustField(loop, F.condition), src);
  if (K.for_expression.Has(loop)) return rustConstIterable(rustField(loop, F.value), src);
  return false;
}

// Gives the pattern and the value it is matched against: x and xs for `for x in xs`, `Some(x)` and
// `stack.pop()` for `while let Some(x) = stack.pop()`. Both stay absent for a bare loop and a
// plain while, so callers must expect absent nodes.
void rustLoopSource(TSNode loop, TSNode* pattern, TSNode* value) {
  const rustKindSets& K = rustK();
  const rustFieldIds& F = rustF();
  *pattern = TSNode{};
  *value = TSNode{};
  TSNode source{};
  if (K.for_expression.Has(loop)) {
    source = loop;
  } else if (K.while_expression.Has(loop)) {
    const TSNode cond = rustField(loop, F.condition);
    if (K.let_condition.Has(cond)) source = cond;
  }
  if (ts_node_is_null(source)) return;
  *pattern = rustField(source, F.pattern);
  *value = rustField(source, F.value);
}

// Adds the names a pattern binds to set, keeping what it already holds. In `Some((id, None))` only
// id is added: a capitalised identifier is taken for a variant or a constant, not a new variable.
void rustBindPattern(TSNode node, std::string_view src, NameSet& set) {
  const rustKindSets& K = rustK();
  tsutil::Preorder(node, [&](TSNode n) {
    if (!ts_node_is_named(n)) return tsutil::Visit::kSkipChildren;
    if (K.identifier.Has(n)) {
      const std::string_view t = rustText(n, src);
      if (!t.empty() && t != "_" && !isCapitalized(t)) set.emplace(t);
      return tsutil::Visit::kSkipChildren;
    }
    return tsutil::Visit::kDescend;
  });
}

// Follows the expression inwards to the name it starts from. With row an element of an amortizing
// scope, `row.cells.iter()` goes from the call to `row.cells` to row and is true; a name that no
// such scope binds gives false.
bool rustReachedThroughElement(TSNode node, std::string_view src, const std::vector<rustLoopScope>& scopes) {
  const rustKindSets& K = rustK();
  const rustFieldIds& F = rustF();
  if (scopes.empty()) return false;
  for (;;) {
    if (ts_node_is_null(node)) return false;
    if (K.identifier.Has(node)) return isElementName(rustText(node, src), scopes);
    if (K.try_expression.Has(node) || K.unary_expression.Has(node) || K.await_expression.Has(node) ||
        K.parenthesized_expression.Has(node)) {
      node = firstNamedChild(node);
      continue;
    }
    if (K.field_expression.Has(node) || K.reference_expression.Has(node)) {
      node = rustField(node, F.value);
      continue;
    }
    if (K.index_expression.Has(node)) {
      // `grid[i]` is reached through the element i even when grid is not one. Only a bare
      // identifier counts as the index; with `grid[i + 1]` the walk goes on to grid alone.
      if (ts_node_named_child_count(node) == 2) {
        const TSNode second = ts_node_named_child(node, 1);
        if (K.identifier.Has(second) && isElementName(rustText(second, src), scopes)) return true;
      }
      node = firstNamedChild(node);
      continue;
    }
    if (K.call_expression.Has(node)) {
      const TSNode fn = rustField(node, F.function);
      // Reached when the receiver is, and the call takes no arguments or
      // is an element accessor; tested in that order as a loop, so a long
      // method chain costs no stack.
      if (!K.field_expression.Has(fn)) return false;
      // `row.iter()` and `row.get(k)` go on to row, while `row.join(sep)` ends here as false.
      if (hasNamedArguments(node) && !isElementAccessor(rustText(rustField(fn, F.field), src))) return false;
      node = rustField(fn, F.value);
      continue;
    }
    return false;
  }
}

}  // namespace tarvo::rustextractor
