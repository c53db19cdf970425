// Loop classes (scaling, constant-bounded, neither) and the test whether an
// expression reaches into an element of a collection an enclosing loop
// walks, so that a loop over a sub-collection is no further scaling level.
#include <cctype>

#include "internal/base/utf8.h"
#include "internal/extractors/phpextractor/php_ast.h"
#include "internal/extractors/tsutil/arguments.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::phpextractor {

namespace {

// Calls to these methods still lead to the collection when they take arguments. The match is
// exact, including case.
const HashSet& phpCollectionMethods() {
  static const HashSet t = {"filter", "map", "values", "keys", "all", "toArray", "sortBy", "sort"};
  return t;
}

// Functions whose first argument is followed as the collection. The text must match exactly, so
// "\array_keys" with its leading backslash is not found.
const HashSet& phpElementFunctions() {
  static const HashSet t = {"array_keys",    "array_values",  "array_filter",
                            "array_unique",  "array_reverse", "iterator_to_array"};
  return t;
}

// Scopes that do not amortize are passed over even when they bind the name. Names keep the form of
// the variable's source text, the same form phpBindVariables stores.
bool phpInAmortizingScope(std::string_view name, const std::vector<phpLoopScope>& scopes) {
  for (const phpLoopScope& s : scopes) {
    if (s.amortizes && s.vars.contains(name)) return true;
  }
  return false;
}

// No named child, or no arguments node at all.
bool phpNoArguments(TSNode arguments) { return ts_node_is_null(tsutil::FirstArgument(arguments)); }

}  // namespace


TSNode phpForeachIterable(TSNode foreachNode) { return phpFirstNamed(foreachNode); }

// The start is an integer literal or a constant in capitals, as in "$i = 0" or "$i = FIRST". A
// missing initializer, or one that is not a single assignment, gives false.
bool phpForStartsAtConstant(TSNode forNode, std::string_view src) {
  const phpKindSets& k = phpK();
  const TSNode init = phpField(forNode, phpF().initialize);
  if (!k.assignment_expression.Has(init)) return false;
  const TSNode right = phpField(init, phpF().right);
  return k.integer.Has(right) || (k.name.Has(right) && base::is_screaming_snake(phpText(right, src)));
}

// One side must be an integer literal. "$i < 10" qualifies, but "$i < LIMIT" does not, although a
// named constant is accepted as the start value.
bool phpConstantForCondition(TSNode condition, std::string_view src) {
  const phpKindSets& k = phpK();
  if (!k.binary_expression.Has(condition)) return false;
  const std::string_view op = phpText(phpField(condition, phpF().operator_), src);
  if (op != "<" && op != ">" && op != "<=" && op != ">=" && op != "!=" && op != "<>") return false;
  return k.integer.Has(phpField(condition, phpF().left)) || k.integer.Has(phpField(condition, phpF().right));
}

// An array literal is judged by its kind alone, so [$a, $b] counts as constant even though its
// elements are variables.
bool phpConstantIterable(TSNode expression, std::string_view src) {
  const phpKindSets& k = phpK();
  return k.array_creation_expression.Has(expression) ||
         (k.name.Has(expression) && base::is_screaming_snake(phpText(expression, src)));
}

// Parentheses and blanks are peeled off in turn, so "( (TRUE) )" becomes "TRUE" and matches in any
// case. Other endless conditions such as "1" are not recognised.
bool phpIsTrueCondition(TSNode condition, std::string_view src) {
  if (ts_node_is_null(condition)) return false;
  std::string_view t = phpTrim(phpText(condition, src));
  while (t.size() >= 2 && t.front() == '(' && t.back() == ')') t = phpTrim(t.substr(1, t.size() - 2));
  // The length test also keeps the indexing below within the text.
  if (t.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    if (std::tolower(static_cast<unsigned char>(t[i])) != "true"[i]) return false;
  }
  return true;
}

// "for ($i = 0; $i < 10; $i++)" is constant, since both its start and its bound are fixed. With
// "$i < $n", or starting at "$n", it is scaling. A for without a condition and a while (true) are
// neither. An unrecognised loop kind falls back to scaling.
int phpSyntacticLoopClass(TSNode loop, std::string_view src) {
  const phpKindSets& k = phpK();
  if (k.for_statement.Has(loop)) {
    const TSNode cond = phpField(loop, phpF().condition);
    if (ts_node_is_null(cond)) return kLoopNeither;
    if (phpConstantForCondition(cond, src) && phpForStartsAtConstant(loop, src)) return kLoopConstant;
    return kLoopScaling;
  }
  if (k.while_statement.Has(loop) || k.do_statement.Has(loop)) {
    return phpIsTrueCondition(phpField(loop, phpF().condition), src) ? kLoopNeither : kLoopScaling;
  }
  if (k.foreach_statement.Has(loop)) {
    return phpConstantIterable(phpForeachIterable(loop), src) ? kLoopConstant : kLoopScaling;
  }
  return kLoopScaling;
}

// The answer of an expression is that of one sub-expression, combined on
// the way back with what each level adds: a subscript ORs in its index, a
// method call ANDs in its name test. The chain is followed down in a loop
// and folded back over the levels it kept.
bool phpReachedThroughElement(TSNode expression, std::string_view src, const std::vector<phpLoopScope>& scopes) {
  // Without enclosing scopes no variable can match, neither as the base nor as an index, so the
  // answer would be false anyway.
  if (scopes.empty()) return false;
  const phpKindSets& k = phpK();
  const phpFieldIds& F = phpF();
  struct level {
    bool isOr;
    bool value;
  };
  std::vector<level> levels;
  bool answer = false;
  TSNode e = expression;
  for (;;) {
    if (ts_node_is_null(e)) break;
    if (k.variable_name.Has(e)) {
      answer = phpInAmortizingScope(phpText(e, src), scopes);
      break;
    }
    if (k.binary_expression.Has(e)) {
      if (phpText(phpField(e, F.operator_), src) != "??") break;
      e = phpField(e, F.left);
    } else if (k.subscript_expression.Has(e)) {
      if (ts_node_named_child_count(e) == 0) break;
      bool byIndex = false;
      // "$a[]" has a single named child and therefore no index to test.
      if (ts_node_named_child_count(e) >= 2) {
        const TSNode index = ts_node_named_child(e, 1);
        byIndex = k.variable_name.Has(index) && phpInAmortizingScope(phpText(index, src), scopes);
      }
      levels.push_back(level{true, byIndex});
      e = ts_node_named_child(e, 0);
    } else if (k.member_access_expression.Has(e) || k.nullsafe_member_access_expression.Has(e)) {
      e = phpField(e, F.object);
    } else if (k.member_call_expression.Has(e) || k.nullsafe_member_call_expression.Has(e)) {
      // A call with arguments outside the collection methods forces false, whatever its object
      // reaches. "$order->lines()" and "$order->lines->filter($f)" pass the answer through, while
      // "$repo->find($order)" does not.
      levels.push_back(level{false, phpNoArguments(phpField(e, F.arguments)) ||
                                        phpCollectionMethods().contains(phpText(phpField(e, F.name), src))});
      e = phpField(e, F.object);
    } else if (k.function_call_expression.Has(e)) {
      const TSNode args = phpField(e, F.arguments);
      if (!phpElementFunctions().contains(phpText(phpField(e, F.function), src)) || phpNoArguments(args)) break;
      TSNode first = tsutil::FirstArgument(args);
      // The first argument may be wrapped in an argument node. The expression inside is what the
      // next round can recognise.
      if (k.argument.Has(first) && ts_node_named_child_count(first) > 0) first = ts_node_named_child(first, 0);
      e = first;
    } else if (k.parenthesized_expression.Has(e)) {
      if (ts_node_named_child_count(e) == 0) break;
      e = ts_node_named_child(e, 0);
    } else {
      break;
    }
  }
  // Folding runs from the innermost level outwards. Take "$groups[$g]->find($id)" with only $g
  // bound by an amortizing scope: the base $groups is false, the subscript makes it true, and find
  // with an argument makes it false again. With filter in place of find it would stay true. A
  // chain that broke off early starts from false but can still become true through an index.
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) answer = it->isOr ? (answer || it->value) : (answer && it->value);
  return answer;
}

// Collects the variables a foreach binds for use in the tests above. "foreach ($orders as $id =>
// $order)" yields $id and $order. The caller decides whether the scope amortizes.
phpLoopScope phpForeachScope(TSNode foreachNode, std::string_view src, bool amortizes) {
  phpLoopScope scope;
  scope.amortizes = amortizes;
  const TSNode body = phpField(foreachNode, phpF().body);
  const std::vector<TSNode> named = phpNamedChildren(foreachNode);
  // Starting at 1 skips the iterable, which is the first named child. Binding it as well would
  // make the collection look like one of its own elements.
  for (size_t i = 1; i < named.size(); ++i) {
    // The body is recognised by its start byte. Stopping there keeps variables used inside the
    // loop out of the scope.
    if (!ts_node_is_null(body) && ts_node_start_byte(named[i]) == ts_node_start_byte(body)) break;
    phpBindVariables(named[i], src, scope.vars);
  }
  return scope;
}

// Adds to the set without clearing it, so repeated calls accumulate names. Nested patterns are
// searched too: "[$a, [$b]]" adds both $a and $b.
void phpBindVariables(TSNode node, std::string_view src, HashSet& into) {
  const phpKindSets& k = phpK();
  tsutil::Preorder(node, [&](TSNode n) {
    if (!ts_node_is_named(n)) return tsutil::Visit::kSkipChildren;
    if (k.variable_name.Has(n)) {
      if (const std::string_view t = phpText(n, src); !t.empty()) into.emplace(t);
      return tsutil::Visit::kSkipChildren;
    }
    return tsutil::Visit::kDescend;
  });
}

}  // namespace tarvo::phpextractor
