// The for-loop tests: constant bounds, cursors and batch fetching loops.
//
// A for loop's iteration count decides whether the calls in it multiply with
// the input. These tests read the loop's clause and the statements directly in
// its body; none looks further than one small walk of an expression.
#include <tree_sitter/api.h>

#include "internal/extractors/goextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::goextractor {
namespace {

// The anonymous operator token of an assignment statement ("=", "+=" …).
std::string_view batchOperator(TSNode assign, std::string_view src) {
  // Unary and binary expressions are read through this too, as they keep their token in the same
  // field.
  return goText(goField(assign, "operator"), src);
}

// Drops at most one unary + or -.
TSNode batchDropSign(TSNode expr, std::string_view src) {
  // "-10" gives the literal 10, but "- -10" gives "-10", still a unary expression, so the constant
  // tests turn it down.
  if (goKind(expr) != "unary_expression") return expr;
  std::string_view op = batchOperator(expr, src);
  if (op == "+" || op == "-") return goField(expr, "operand");
  return expr;
}

bool batchIsIdent(TSNode n, std::string_view name, std::string_view src) {
  return goKind(n) == "identifier" && goText(n, src) == name;
}

// Whether the post statement increments or decrements the identifier v.
bool batchIncDecOf(TSNode post, std::string_view v, std::string_view src) {
  std::string_view k = goKind(post);
  if (k != "inc_statement" && k != "dec_statement") return false;
  std::vector<TSNode> kids = goNamedChildren(post);
  // In "i++" the only named child is the identifier; "x.i++" or "a[i]++" has a child of another
  // kind and fails.
  return kids.size() == 1 && batchIsIdent(kids[0], v, src);
}

// The single identifier on the left of a short variable declaration; empty
// when the init is no such declaration or declares several names.
std::string_view batchSingleDeclared(TSNode init, std::string_view src, TSNode* value) {
  if (goKind(init) != "short_var_declaration") return {};
  std::vector<TSNode> left = goNamedChildren(goField(init, "left"));
  if (left.size() != 1 || goKind(left[0]) != "identifier") return {};
  // A right side without exactly one expression leaves a null node here, which the caller has to
  // test before using it. Nothing is written when the left side was refused above.
  if (value != nullptr) {
    std::vector<TSNode> right = goNamedChildren(goField(init, "right"));
    *value = right.size() == 1 ? right[0] : TSNode{};
  }
  return goText(left[0], src);
}

// Calls and slices give their callee or sliced value; then index,
// parenthesised, star and selector expressions give their base. The name of
// the identifier reached, or nothing.
std::optional<std::string> batchBaseName(TSNode expr, std::string_view src) {
  // The two loops run one after the other and never go back. "rows.Next()" loses its call here and
  // its selector below, giving "rows"; "q.pop().x" stops at the inner call and gives nothing.
  for (;;) {
    std::string_view k = goKind(expr);
    if (k == "call_expression") {
      expr = goField(expr, "function");
    } else if (k == "slice_expression") {
      expr = goField(expr, "operand");
    } else {
      break;
    }
  }
  for (;;) {
    std::string_view k = goKind(expr);
    if (k == "index_expression" || k == "selector_expression") {
      expr = goField(expr, "operand");
    } else if (k == "parenthesized_expression") {
      std::vector<TSNode> kids = goNamedChildren(expr);
      if (kids.size() != 1) return std::nullopt;
      expr = kids[0];
    } else if (k == "unary_expression" && batchOperator(expr, src) == "*") {
      expr = goField(expr, "operand");
    } else {
      break;
    }
  }
  if (goKind(expr) != "identifier") return std::nullopt;
  return std::string(goText(expr, src));
}

bool batchIsAssignment(TSNode n) {
  std::string_view k = goKind(n);
  return k == "short_var_declaration" || k == "assignment_statement";
}

}  // namespace

// goBatchLoop compares these by name alone, whatever the type of the receiver.
const StringSet& goBatchIterMethods() {
  static const StringSet methods = {"Next", "Scan", "HasNext", "More"};
  return methods;
}

// Sorts the children of a for statement by role. A plain "for { … }" sets only the body, so
// callers test the other parts for null before relying on them.
goForParts goForPartsOf(TSNode loop) {
  goForParts parts;
  parts.body = goField(loop, "body");
  for (TSNode c : goNamedChildren(loop)) {
    std::string_view k = goKind(c);
    // The body is a named child as well and would otherwise end up as the condition in the last
    // branch.
    if (ts_node_eq(c, parts.body)) continue;
    if (k == "for_clause") {
      parts.init = goField(c, "initializer");
      parts.cond = goField(c, "condition");
      parts.post = goField(c, "update");
    } else if (k == "range_clause") {
      parts.range = c;
    } else {
      parts.cond = c;  // for cond { … }
    }
  }
  return parts;
}

// Field, type and package names count like plain identifiers: in "x.pos < n" the names tried are
// x, pos and n. The walk stops at the first one accepted.
bool goMentionsAny(TSNode expr, const std::function<bool(std::string_view)>& wanted, std::string_view src) {
  bool hit = false;
  tsutil::Preorder(expr, [&](TSNode n) {
    std::string_view k = goKind(n);
    if ((k == "identifier" || k == "field_identifier" || k == "type_identifier" || k == "package_identifier") &&
        wanted(goText(n, src))) {
      hit = true;
      return tsutil::Visit::kStop;
    }
    return tsutil::Visit::kDescend;
  });
  return hit;
}

// The statements sit one level down, in a statement_list node; a block without one gives an empty
// vector. Statements nested in inner blocks are not returned.
std::vector<TSNode> goStatementsOf(TSNode block) {
  std::vector<TSNode> out;
  for (TSNode c : goNamedChildren(block)) {
    if (goKind(c) == "statement_list") {
      for (TSNode s : goNamedChildren(c)) out.push_back(s);
    }
  }
  return out;
}

// Init, condition and post must all be about the same variable: "for i := 0; i < 10; i++" passes,
// while "i < n" fails on its right side and "10 > i" on its left.
bool goForConstBounded(TSNode loop, std::string_view src) {
  goForParts f = goForPartsOf(loop);
  if (!ts_node_is_null(f.range) || ts_node_is_null(f.init) || ts_node_is_null(f.cond) || ts_node_is_null(f.post)) {
    return false;
  }
  TSNode value{};
  std::string_view v = batchSingleDeclared(f.init, src, &value);
  if (v.empty() || ts_node_is_null(value) || goKind(batchDropSign(value, src)) != "int_literal") return false;
  if (!batchIncDecOf(f.post, v, src)) return false;
  if (goKind(f.cond) != "binary_expression") return false;
  std::string_view op = batchOperator(f.cond, src);
  if (op != "<" && op != ">" && op != "!=" && op != "<=" && op != ">=") return false;
  return batchIsIdent(goField(f.cond, "left"), v, src) &&
         goKind(batchDropSign(goField(f.cond, "right"), src)) == "int_literal";
}

// A missing post statement is accepted, so "for i := 0; i < n; { … }" still gives "i". A post that
// is anything but an increment or decrement of that variable, such as "i += 2", gives the empty
// string.
std::string forCursor(TSNode loop, std::string_view src) {
  goForParts f = goForPartsOf(loop);
  std::string_view v = batchSingleDeclared(f.init, src, nullptr);
  if (v.empty()) return {};
  if (!ts_node_is_null(f.post) && !batchIncDecOf(f.post, v, src)) return {};
  return std::string(v);
}

// Looks for a loop that goes on with a variable of the scopes passed in instead of declaring its
// own: "for i < n && s[i] == c" matches when one of them has the cursor "i". A range loop has no
// condition and gives false.
bool goForSharesOuterCursor(TSNode loop, const std::vector<loopScope>& scopes, std::string_view src) {
  goForParts f = goForPartsOf(loop);
  if (!ts_node_is_null(f.init) || ts_node_is_null(f.cond)) return false;
  StringSet cursors;
  for (const loopScope& s : scopes) {
    if (!s.cursor.empty()) cursors.insert(s.cursor);
  }
  if (cursors.empty()) return false;
  return goMentionsAny(f.cond, [&](std::string_view name) { return cursors.count(name) > 0; }, src);
}

// The condition must reduce to one name held in the vars of a scope that fetches: "for
// rows.Next()" is looked up as "rows". A comparison such as "i < len(batch)" does not reduce to a
// name and gives false.
bool drainsBatch(TSNode loop, const std::vector<loopScope>& scopes, std::string_view src) {
  goForParts f = goForPartsOf(loop);
  if (ts_node_is_null(f.cond)) return false;
  std::optional<std::string> name = batchBaseName(f.cond, src);
  if (!name) return false;
  for (const loopScope& s : scopes) {
    if (!s.fetches) continue;
    for (const std::string& v : s.vars) {
      if (v == *name) return true;
    }
  }
  return false;
}

// Three things must hold: a fitting loop header, a name assigned directly in the body from a call
// or slice, and a for statement directly in the body that runs over that name. With "for i := 0; i
// < len(ids); i += 100", "chunk := ids[i:i+100]" records chunk, and an inner "range chunk" then
// completes the match with batch set.
std::optional<goBatchFetch> goBatchLoop(TSNode loop, const resolveCtx& ctx) {
  std::string_view src = ctx.src;
  goForParts f = goForPartsOf(loop);
  if (ts_node_is_null(f.body) || !ts_node_is_null(f.range)) return std::nullopt;

  bool iterating = false;
  const bool plusPost = goKind(f.post) == "assignment_statement" && batchOperator(f.post, src) == "+=";
  // An endless loop or one with only a condition goes on to the body tests in either case; the
  // condition only decides whether it counts as iterating.
  if (ts_node_is_null(f.init) && ts_node_is_null(f.post)) {
    TSNode cond = f.cond;
    // Unary operators and parentheses are peeled off, so "!(it.Next())" is judged by its call.
    for (;;) {
      std::string_view k = goKind(cond);
      if (k == "unary_expression") {
        cond = goField(cond, "operand");
      } else if (k == "parenthesized_expression") {
        std::vector<TSNode> kids = goNamedChildren(cond);
        cond = kids.size() == 1 ? kids[0] : TSNode{};
      } else {
        break;
      }
    }
    if (goKind(cond) == "call_expression") {
      TSNode fn = goField(cond, "function");
      iterating = goKind(fn) == "selector_expression" &&
                  goBatchIterMethods().count(goText(goField(fn, "field"), src)) > 0;
    }
  } else if (!plusPost) {
    // With an init or a post present, only a "+=" step qualifies; "i++" ends the test here.
    return std::nullopt;
  }

  const std::vector<TSNode> stmts = goStatementsOf(f.body);
  StringSet fetched;
  for (TSNode s : stmts) {
    if (!batchIsAssignment(s)) continue;
    std::vector<TSNode> right = goNamedChildren(goField(s, "right"));
    // "page, err := fetch()" has one value for two names and is kept; "a, b := f(), g()" is passed
    // over.
    if (right.size() != 1) continue;
    std::string_view rk = goKind(right[0]);
    if (rk != "call_expression" && rk != "slice_expression") continue;
    for (TSNode l : goNamedChildren(goField(s, "left"))) {
      if (goKind(l) != "identifier") continue;
      std::string_view name = goText(l, src);
      if (name != "_" && name != "err") fetched.emplace(name);
    }
  }
  if (fetched.empty()) return std::nullopt;

  bool drains = false;
  for (TSNode s : stmts) {
    if (goKind(s) != "for_statement") continue;
    goForParts inner = goForPartsOf(s);
    // A range loop is judged by what it ranges over, any other loop by its condition.
    TSNode reduced = !ts_node_is_null(inner.range) ? goField(inner.range, "right") : inner.cond;
    if (ts_node_is_null(reduced)) continue;
    std::optional<std::string> name = batchBaseName(reduced, src);
    if (name && fetched.count(*name) > 0) {
      drains = true;
      break;
    }
  }
  if (!drains) return std::nullopt;

  goBatchFetch out;
  out.names.assign(fetched.begin(), fetched.end());
  // Exactly one of the two flags is set in a result.
  out.batch = !iterating;
  out.iterating = iterating;
  return out;
}

}  // namespace tarvo::goextractor
