// The syntactic classes of C# loops: scaling, constant or unbounded. A loop
// scales with the input unless its own syntax bounds it by a constant, or
// it has no bound at all.
#include <string_view>

#include "internal/extractors/dotnetextractor/walker.h"

namespace tarvo::dotnetextractor {

namespace {

// Holds the grammar's kinds grouped by the question the code asks, so that one Has call covers,
// for instance, both while and do loops.
struct loopKinds {
  tsutil::KindSet integerLiteral, identifier, binary, variableDeclaration, variableDeclarator, assignment,
      literalCollection, forStatement, whileOrDo, foreachStatement, memberAccess, argument, functionLiteral;
};

// Built on the first call and then shared unchanged, so the names are resolved once and not for
// each node visited.
const loopKinds& loopK() {
  static const loopKinds k = [] {
    const tsutil::KindTable& t = csKinds();
    loopKinds s;
    s.integerLiteral = t.Set({"integer_literal"});
    s.identifier = t.Set({"identifier"});
    s.binary = t.Set({"binary_expression"});
    s.variableDeclaration = t.Set({"variable_declaration"});
    s.variableDeclarator = t.Set({"variable_declarator"});
    s.assignment = t.Set({"assignment_expression"});
    // These are the forms that spell out their elements or array. An object creation such as new
    // List<int> { 1, 2 } is a different kind and so does not count as constant.
    s.literalCollection = t.Set({"collection_expression", "initializer_expression", "array_creation_expression",
                                 "implicit_array_creation_expression"});
    s.forStatement = t.Set({"for_statement"});
    s.whileOrDo = t.Set({"while_statement", "do_statement"});
    s.foreachStatement = t.Set({"foreach_statement"});
    s.memberAccess = t.Set({"member_access_expression"});
    s.argument = t.Set({"argument"});
    s.functionLiteral = t.Set({"lambda_expression", "anonymous_method_expression"});
    return s;
  }();
  return k;
}

struct loopFields {
  TSFieldId right, initializer, condition, function, name, expression, arguments;
};

const loopFields& loopF() {
  static const loopFields f{csFieldId("right"),    csFieldId("initializer"), csFieldId("condition"),
                            csFieldId("function"), csFieldId("name"),        csFieldId("expression"),
                            csFieldId("arguments")};
  return f;
}

// A null node or an unknown field (id 0) gives a null node, so lookups can be chained without a
// check between them.
TSNode loopField(TSNode node, TSFieldId id) {
  if (ts_node_is_null(node) || id == 0) return TSNode{};
  return ts_node_child_by_field_id(node, id);
}

std::string_view loopTrim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// Accepts ASCII capitals, digits and underscores with at least one capital: PAGE_SIZE and V2 pass,
// _1 and Max do not. The test is by byte, so a letter outside ASCII makes the name fail.
bool isConstantShapedName(std::string_view text) {
  if (text.empty()) return false;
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

// A name counts by its spelling alone; its declaration is not looked up. A negative number is a
// unary expression and not a literal, so it does not count.
bool isConstantOperand(TSNode node, std::string_view src) {
  const loopKinds& k = loopK();
  if (k.integerLiteral.Has(node)) return true;
  return k.identifier.Has(node) && isConstantShapedName(csText(node, src));
}

// Only the right operand is examined, whatever the operator: i < 10 and i != N are constant, 10 >
// i is not.
bool constantCondition(TSNode condition, std::string_view src) {
  if (!loopK().binary.Has(condition)) return false;
  return isConstantOperand(loopField(condition, loopF().right), src);
}

// Each declared variable needs a constant start: int i = 0, j = 2 passes, while int i = 0, j = n
// fails at j.
bool forStartsAtConstant(TSNode forStatement, std::string_view src) {
  const loopKinds& k = loopK();
  TSNode init = loopField(forStatement, loopF().initializer);
  if (k.variableDeclaration.Has(init)) {
    bool seen = false;
    for (TSNode d : csNamedChildren(init)) {
      if (!k.variableDeclarator.Has(d)) continue;
      uint32_t n = ts_node_named_child_count(d);
      // The initial value is the declarator's last named child, after the name; fewer than two
      // children means that there is none.
      if (n < 2 || !isConstantOperand(ts_node_named_child(d, n - 1), src)) return false;
      seen = true;
    }
    return seen;
  }
  if (k.assignment.Has(init)) return isConstantOperand(loopField(init, loopF().right), src);
  return false;
}

// A bare name or a literal collection can be constant. A member access or a call is not, even
// Enumerable.Range(0, 10).
bool constantIterable(TSNode expression, std::string_view src) {
  if (ts_node_is_null(expression)) return false;
  const loopKinds& k = loopK();
  if (k.identifier.Has(expression)) return isConstantShapedName(csText(expression, src));
  return k.literalCollection.Has(expression);
}

csLoopClass syntacticLoopClass(TSNode loop, std::string_view src) {
  const loopKinds& k = loopK();
  const loopFields& f = loopF();
  if (k.forStatement.Has(loop)) {
    TSNode cond = loopField(loop, f.condition);
    if (ts_node_is_null(cond)) return csLoopClass::unbounded;
    // Both ends have to be constant, since a fixed limit says nothing about the count when the
    // start varies.
    if (constantCondition(cond, src) && forStartsAtConstant(loop, src)) return csLoopClass::constant;
    return csLoopClass::scaling;
  }
  if (k.whileOrDo.Has(loop)) {
    TSNode cond = loopField(loop, f.condition);
    // Compares the text, so only a plain true matches; (true) in parentheses of its own or 1 == 1
    // stays scaling.
    if (!ts_node_is_null(cond) && loopTrim(csText(cond, src)) == "true") return csLoopClass::unbounded;
    return csLoopClass::scaling;
  }
  if (k.foreachStatement.Has(loop)) {
    return constantIterable(loopField(loop, f.right), src) ? csLoopClass::constant : csLoopClass::scaling;
  }
  return csLoopClass::scaling;
}

// Returns the first lambda or anonymous method passed directly to an iterator method, or a null
// node. In orders.Aggregate(0, (a, o) => a) the 0 is skipped and the second argument found. A
// lambda nested deeper in an argument is not searched for.
TSNode iteratorLambda(TSNode invocation, std::string_view src) {
  const loopKinds& k = loopK();
  const loopFields& f = loopF();
  TSNode fn = loopField(invocation, f.function);
  if (!k.memberAccess.Has(fn)) return TSNode{};
  if (csIteratorMethods().count(simpleTypeName(csText(loopField(fn, f.name), src))) == 0) return TSNode{};
  TSNode args = loopField(invocation, f.arguments);
  if (ts_node_is_null(args)) return TSNode{};
  for (TSNode arg : csChildren(args)) {
    if (!k.argument.Has(arg)) continue;
    for (TSNode c : csNamedChildren(arg)) {
      if (k.functionLiteral.Has(c)) return c;
    }
  }
  return TSNode{};
}

// Judges the receiver only and does not check the method name, which is iteratorLambda's part. A
// call without a receiver has no expression field and counts as not bounded.
bool iteratorReceiverBounded(TSNode invocation, std::string_view src) {
  TSNode fn = loopField(invocation, loopF().function);
  if (ts_node_is_null(fn)) return false;
  return constantIterable(loopField(fn, loopF().expression), src);
}

}  // namespace tarvo::dotnetextractor
