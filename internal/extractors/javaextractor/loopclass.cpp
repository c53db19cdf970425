// Loop classes from syntax alone: whether a loop's trip count scales with
// data, repeats without scaling, or is bounded by constants; and the small
// readers of calls and declarations the body walk counts with.
#include <string>
#include <string_view>

#include "internal/base/utf8.h"
#include "internal/extractors/javaextractor/walker.h"
#include "internal/extractors/tsutil/arguments.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::javaextractor {

namespace {

// A screaming-snake identifier, a field access to one, or (when allowed) an
// integer literal.
bool loopConstantOperand(TSNode node, std::string_view src, bool literals) {
  // Identifiers are tested whole, but a field access is tested by its last name alone, so
  // Limits.FIRST passes through FIRST while cfg.max fails through max.
  const javaKindSets& k = javaK();
  if (k.identifier.Has(node)) return base::is_screaming_snake(javaText(node, src));
  if (k.field_access.Has(node)) return base::is_screaming_snake(javaText(javaField(node, javaF().field), src));
  return literals && k.integerLiteral.Has(node);
}

}  // namespace

// The loop's node kind picks the rule, and whatever no rule proves bounded or endless is taken to
// scale. With "int i = 0; i < n" the start is constant, but n is neither a screaming-snake name
// nor a literal, so the loop scales.
javaLoopClass javaSyntacticLoopClass(TSNode loop, std::string_view src) {
  const javaKindSets& k = javaK();
  const javaFieldIds& F = javaF();
  if (k.for_statement.Has(loop)) {
    const TSNode condition = javaField(loop, F.condition);
    // This must come before the start is looked at: "for (int i = 0; ; i++)" has a constant start
    // and still no bound.
    if (ts_node_is_null(condition)) return javaLoopClass::loopRepeats;
    if (javaConstantForCondition(condition, src) && javaForStartsAtConstant(loop, src)) {
      return javaLoopClass::loopConstant;
    }
    return javaLoopClass::loopScales;
  }
  if (k.enhanced_for_statement.Has(loop)) {
    return javaConstantIterable(javaField(loop, F.value), src) ? javaLoopClass::loopConstant
                                                               : javaLoopClass::loopScales;
  }
  if (k.while_statement.Has(loop) || k.do_statement.Has(loop)) {
    return javaIsTrueCondition(javaField(loop, F.condition), src) ? javaLoopClass::loopRepeats
                                                                   : javaLoopClass::loopScales;
  }
  return javaLoopClass::loopScales;
}

// Only the direct children of one binary expression are read. In "i < 10 && j < 10" the sole
// operator seen is "&&", so the result is false. The constant may stand on either side, as in "10
// > i".
bool javaConstantForCondition(TSNode condition, std::string_view src) {
  if (!javaK().binary_expression.Has(condition)) return false;
  bool comparison = false;
  bool constant = false;
  for (TSNode c : javaChildren(condition)) {
    const std::string_view kind = javaKind(c);
    // The operator is an anonymous token, whose kind is its own text; the operands are named
    // nodes.
    if (!ts_node_is_named(c)) {
      if (kind == "<" || kind == ">" || kind == "!=" || kind == "<=" || kind == ">=") comparison = true;
      continue;
    }
    if (loopConstantOperand(c, src, true)) constant = true;
  }
  return comparison && constant;
}

// Complements javaConstantForCondition: a constant limit bounds the trip count only if the counter
// also starts at a constant. With no initialiser at all, neither branch matches and the answer is
// false.
bool javaForStartsAtConstant(TSNode forStatement, std::string_view src) {
  const javaKindSets& k = javaK();
  const javaFieldIds& F = javaF();
  const TSNode init = javaField(forStatement, F.init);
  TSNode start{};
  if (k.assignment_expression.Has(init)) {
    start = javaField(init, F.right);
  } else if (k.local_variable_declaration.Has(init)) {
    // A further declarator after one with a value (i = 0, j = 0) is no
    // constant start.
    for (TSNode c : javaNamedChildren(init)) {
      if (!k.variable_declarator.Has(c)) continue;
      if (!ts_node_is_null(start)) return false;
      start = javaField(c, F.value);
    }
  } else {
    return false;
  }
  // Still null after a declaration that gives no value, such as "int i".
  if (ts_node_is_null(start)) return false;
  return loopConstantOperand(start, src, true);
}

// Decides from the shape of the expression, never from a resolved type. An unrecognised shape
// returns false, which makes the caller's loop scale.
bool javaConstantIterable(TSNode expression, std::string_view src) {
  const javaKindSets& k = javaK();
  const javaFieldIds& F = javaF();
  if (ts_node_is_null(expression)) return false;
  if (k.identifier.Has(expression) || k.field_access.Has(expression)) {
    return loopConstantOperand(expression, src, false);
  }
  if (k.array_initializer.Has(expression)) return true;
  // "new int[] {1, 2}" has a value field and a length fixed in the source; "new int[n]" has none,
  // as its length comes from n.
  if (k.array_creation_expression.Has(expression)) return !ts_node_is_null(javaField(expression, F.value));
  if (k.method_invocation.Has(expression)) {
    const std::string_view name = javaText(javaField(expression, F.name), src);
    // The receiver is compared as whole text, so "java.util.List.of(a)" is not recognised.
    const std::string_view object = javaText(javaField(expression, F.object), src);
    if (name == "asList") return object == "Arrays";
    if (name == "of") return object == "List" || object == "Set" || object == "Map";
    // Meant for an enum's values(): the receiver must look like a type and the call take no
    // arguments. STATUS.values() fails, since an all-capitals name may be a constant holding a
    // map.
    if (name == "values" && javaTypeName(object)) {
      return tsutil::Arguments(javaField(expression, F.arguments)).empty();
    }
  }
  return false;
}

// The lower-case letter separates types from constants: HTTPStatus passes by its "t", while URL
// and STATUS fail.
bool javaTypeName(std::string_view name) {
  if (name.empty() || !(name[0] >= 'A' && name[0] <= 'Z')) return false;
  if (name.find('.') != std::string_view::npos) return false;
  for (char c : name) {
    if (c >= 'a' && c <= 'z') return true;
  }
  return false;
}

// One parenthesis goes from each end, so "( true )" becomes "true" but "((true))" leaves "(true)"
// and fails.
bool javaIsTrueCondition(TSNode condition, std::string_view src) {
  if (ts_node_is_null(condition)) return false;
  std::string_view t = base::trim_space(javaText(condition, src));
  if (t.starts_with('(')) t.remove_prefix(1);
  if (t.ends_with(')')) t.remove_suffix(1);
  return base::trim_space(t) == "true";
}

// Looks one call back only: in "List.of(a).stream().map(f)" the receiver is the stream() call,
// which is not a constant iterable. A call without a receiver gives false.
bool javaStreamReceiverBounded(TSNode invocation, std::string_view src) {
  return javaConstantIterable(javaField(invocation, javaF().object), src);
}

bool javaBooleanOp(TSNode node) {
  for (TSNode c : javaChildren(node)) {
    if (ts_node_is_named(c)) continue;
    const std::string_view kind = javaKind(c);
    if (kind == "&&" || kind == "||") return true;
  }
  return false;
}

// The operation is matched by method name alone, whatever the receiver. A null node means either
// another method or no lambda, as with forEach(this::handle).
TSNode javaStreamLambda(TSNode invocation, std::string_view src) {
  const javaFieldIds& F = javaF();
  if (javaStreamOps().count(javaText(javaField(invocation, F.name), src)) == 0) return TSNode{};
  const TSNode args = javaField(invocation, F.arguments);
  return findChildByKind(args, javaK().lambda_expression);
}

int javaArgCount(TSNode invocation) {
  return static_cast<int>(tsutil::Arguments(javaField(invocation, javaF().arguments)).size());
}

int javaParamCount(TSNode declaration) {
  const javaKindSets& k = javaK();
  TSNode params = javaField(declaration, javaF().parameters);
  if (ts_node_is_null(params)) params = findChildByKind(declaration, k.formal_parameters);
  if (ts_node_is_null(params)) return 0;
  int n = 0;
  for (TSNode c : javaNamedChildren(params)) {
    // Only these two kinds count, so an annotation or a receiver parameter (T this) does not raise
    // the number.
    if (k.formal_parameter.Has(c) || k.spread_parameter.Has(c)) ++n;
  }
  return n;
}

}  // namespace tarvo::javaextractor
