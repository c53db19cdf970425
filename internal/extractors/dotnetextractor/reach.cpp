// Whether an expression of a loop body reaches the element of an enclosing
// loop (order.Lines while looping over orders): such an inner loop spreads
// its work over the elements instead of multiplying the outer loop's.
#include <string_view>
#include <vector>

#include "internal/extractors/dotnetextractor/walker.h"
#include "internal/extractors/tsutil/arguments.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::dotnetextractor {

const StringSet& csElementFilterMethods() {
  static const StringSet s{"Where", "Select", "OrderBy", "OrderByDescending", "OfType"};
  return s;
}

namespace {

struct reachKinds {
  tsutil::KindSet identifier, firstChildWrapper, binary, memberAccess, conditionalAccess, elementAccess, invocation,
      argument;
};

const reachKinds& reachK() {
  static const reachKinds k = [] {
    const tsutil::KindTable& t = csKinds();
    reachKinds s;
    s.identifier = t.Set({"identifier"});
    s.firstChildWrapper = t.Set({"await_expression", "parenthesized_expression", "postfix_unary_expression"});
    s.binary = t.Set({"binary_expression"});
    s.memberAccess = t.Set({"member_access_expression"});
    s.conditionalAccess = t.Set({"conditional_access_expression"});
    s.elementAccess = t.Set({"element_access_expression"});
    s.invocation = t.Set({"invocation_expression"});
    s.argument = t.Set({"argument"});
    return s;
  }();
  return k;
}

struct reachFields {
  TSFieldId operatorField, left, expression, condition, subscript, function, arguments, name;
};

const reachFields& reachF() {
  static const reachFields f{csFieldId("operator"),  csFieldId("left"),     csFieldId("expression"),
                             csFieldId("condition"), csFieldId("subscript"), csFieldId("function"),
                             csFieldId("arguments"), csFieldId("name")};
  return f;
}

TSNode reachField(TSNode node, TSFieldId id) {
  if (ts_node_is_null(node) || id == 0) return TSNode{};
  return ts_node_child_by_field_id(node, id);
}

bool reachBound(std::string_view name, const std::vector<csLoopScope>& scopes) {
  for (const csLoopScope& s : scopes) {
    if (s.amortizes && s.vars.find(name) != s.vars.end()) return true;
  }
  return false;
}

// An element access is reached through its subscript when that holds one
// name bound to an element (byId[order]).
bool reachSubscriptBound(TSNode access, std::string_view src, const std::vector<csLoopScope>& scopes) {
  TSNode sub = reachField(access, reachF().subscript);
  const std::vector<TSNode> items = tsutil::Arguments(sub);
  if (items.size() != 1) return false;
  TSNode one = items[0];
  if (reachK().argument.Has(one) && ts_node_named_child_count(one) == 1) one = ts_node_named_child(one, 0);
  return reachK().identifier.Has(one) && reachBound(csText(one, src), scopes);
}

}  // namespace

// Walks down the one chain of the expression (receivers, left operands,
// first children). An element access ORs its subscript test into the result
// of its receiver, a call ANDs its argument test into it: those steps are
// remembered on the way down and applied from the innermost out.
bool csReachedThroughElement(TSNode expr, std::string_view src, const std::vector<csLoopScope>& scopes) {
  if (ts_node_is_null(expr) || scopes.empty()) return false;
  const reachKinds& k = reachK();
  const reachFields& f = reachF();
  struct step {
    bool orStep;  // true: result || value; false: result && value
    bool value;
  };
  std::vector<step> steps;
  bool result = false;
  TSNode node = expr;
  for (;;) {
    if (ts_node_is_null(node)) break;
    if (k.identifier.Has(node)) {
      result = reachBound(csText(node, src), scopes);
      break;
    }
    if (k.firstChildWrapper.Has(node)) {
      node = firstNamedChild(node);
      continue;
    }
    if (k.binary.Has(node)) {
      if (csText(reachField(node, f.operatorField), src) != "??") break;
      node = reachField(node, f.left);
      continue;
    }
    if (k.memberAccess.Has(node)) {
      node = reachField(node, f.expression);
      continue;
    }
    if (k.conditionalAccess.Has(node)) {
      node = reachField(node, f.condition);
      continue;
    }
    if (k.elementAccess.Has(node)) {
      // Reached when the receiver is, or else through the subscript: a true
      // subscript decides at once when nothing outside ANDs it away.
      steps.push_back(step{true, reachSubscriptBound(node, src, scopes)});
      node = reachField(node, f.expression);
      continue;
    }
    if (k.invocation.Has(node)) {
      TSNode fn = reachField(node, f.function);
      if (!k.memberAccess.Has(fn)) break;
      TSNode args = reachField(node, f.arguments);
      bool ok = ts_node_is_null(tsutil::FirstArgument(args)) ||
                csElementFilterMethods().count(csText(reachField(fn, f.name), src)) != 0;
      steps.push_back(step{false, ok});
      node = reachField(fn, f.expression);
      continue;
    }
    break;
  }
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) result = it->orStep ? (result || it->value) : (result && it->value);
  return result;
}

void csBindIdentifiers(TSNode pattern, std::string_view src, csLoopScope& scope) {
  if (ts_node_is_null(pattern)) return;
  const tsutil::KindSet& identifier = reachK().identifier;
  std::vector<TSNode> stack{pattern};
  while (!stack.empty()) {
    TSNode node = stack.back();
    stack.pop_back();
    if (identifier.Has(node)) {
      scope.add(csText(node, src));
      continue;
    }
    std::vector<TSNode> kids = csNamedChildren(node);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
}

}  // namespace tarvo::dotnetextractor
