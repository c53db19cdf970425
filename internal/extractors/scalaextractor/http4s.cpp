// Server routes of http4s: the case patterns of HttpRoutes.of,
// HttpRoutes.strict and AuthedRoutes.of, such as
// case GET -> Root / "users" / IntVar(id), become one route each. The walk
// runs on every file, so it is one cursor pass that tests kind bits and
// allocates nothing until a route table is found.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/utf8.h"
#include "internal/extractors/scalaextractor/dsl.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::scalaextractor {

namespace {

constexpr std::array<std::string_view, 9> http4sMethods = {"GET",   "PUT",    "HEAD",    "POST",   "PATCH",
                                                           "TRACE", "DELETE", "CONNECT", "OPTIONS"};

constexpr std::array<std::string_view, 3> http4sConstructors = {"HttpRoutes.of", "HttpRoutes.strict",
                                                                "AuthedRoutes.of"};

// The text, blanks (" ") left out, ends with the suffix.
bool http4sEndsWithoutBlanks(std::string_view text, std::string_view suffix) {
  size_t i = text.size();
  for (size_t j = suffix.size(); j > 0; --j) {
    while (i > 0 && text[i - 1] == ' ') --i;
    if (i == 0 || text[i - 1] != suffix[j - 1]) return false;
    --i;
  }
  return true;
}

// Whether the text holds the word, blanks (" ") between its letters left
// out as http4sEndsWithoutBlanks leaves them: every route table's
// constructor ends with "Routes." and a name, so a file without the word
// has none and is not walked.
bool http4sHoldsWithoutBlanks(std::string_view text, std::string_view word) {
  for (size_t at = text.find(word.front()); at != std::string_view::npos; at = text.find(word.front(), at + 1)) {
    size_t i = at + 1, j = 1;
    while (j < word.size() && i < text.size()) {
      if (text[i] == ' ') {
        ++i;
      } else if (text[i] == word[j]) {
        ++i;
        ++j;
      } else {
        break;
      }
    }
    if (j == word.size()) return true;
  }
  return false;
}

std::string_view http4sMethod(std::string_view text) {
  const std::string upper = base::ascii_upper(text);
  for (const std::string_view m : http4sMethods) {
    if (m == upper) return m;
  }
  return {};
}

}  // namespace

FactVec extractHTTP4sRoutes(TSNode root, std::string_view src, std::string_view relFile, std::string_view dir) {
  if (ts_node_is_null(root) || !http4sHoldsWithoutBlanks(src, "Routes")) return {};
  const scalaKindSets& K = scalaK();
  dslWalker w(src, relFile, dir);
  tsutil::Preorder(root, [&](TSNode n) {
    if (K.call_expression.Has(n) && w.isHTTP4sOf(n)) {
      // A call has at most three children.
      for (const TSNode child : tsutil::Children(n)) {
        if (K.case_block.Has(child)) w.emitHTTP4sCases(child);
      }
    }
    return tsutil::Visit::kDescend;
  });
  return std::move(w.out);
}

bool dslWalker::isHTTP4sOf(TSNode call) const {
  const scalaKindSets& K = scalaK();
  TSNode fn = firstNamedChild(call);
  if (K.generic_function.Has(fn)) fn = firstNamedChild(fn);
  if (!K.field_expression.Has(fn)) return false;
  const std::string_view t = text(fn);
  for (const std::string_view suffix : http4sConstructors) {
    if (http4sEndsWithoutBlanks(t, suffix)) return true;
  }
  return false;
}

void dslWalker::emitHTTP4sCases(TSNode caseBlock) {
  const scalaKindSets& K = scalaK();
  const scalaTexts& T = scalaT();
  const dslTexts& D = dslT();
  for (const TSNode clause : tsutil::Children(caseBlock)) {
    if (!K.case_clause.Has(clause)) continue;
    TSNode pattern{};
    for (const TSNode child : tsutil::NamedChildren(clause)) {
      if (K.infix_pattern.Has(child)) {
        pattern = child;
        break;
      }
    }
    if (ts_node_is_null(pattern)) continue;
    const http4sRoute route = parseHTTP4sPattern(pattern);
    if (!route.ok) continue;
    facts::Fact& f = emit(T.route, route.path, scalaLine(clause));
    scalaSetProp(f, T.language, T.scala);
    scalaSetProp(f, D.framework, D.http4s);
    scalaSetProp(f, T.source, D.http4s);
    scalaSetProp(f, D.role, D.server);
    scalaSetProp(f, D.method, route.method);
    scalaSetProp(f, D.path, f.name);
  }
}

dslWalker::http4sRoute dslWalker::parseHTTP4sPattern(TSNode pattern) const {
  const scalaKindSets& K = scalaK();
  http4sRoute route;
  // The leaves in source order, however the grammar nests the operators.
  std::vector<TSNode> leaves;
  bool arrow = false;
  std::vector<TSNode> stack{pattern};
  std::vector<TSNode> kids;
  while (!stack.empty()) {
    const TSNode n = stack.back();
    stack.pop_back();
    if (!K.infix_pattern.Has(n)) {
      leaves.push_back(n);
      continue;
    }
    // Operators are no leaves; any other operand is visited in turn.
    dslChildren(n, true, kids);
    for (size_t i = kids.size(); i > 0; --i) {
      const TSNode child = kids[i - 1];
      if (!K.operator_identifier.Has(child)) {
        stack.push_back(child);
      } else if (text(child) == "->") {
        arrow = true;
      }
    }
  }
  if (!arrow || leaves.size() < 2) return route;
  route.method = http4sMethod(text(leaves[0]));
  if (route.method.empty()) return route;
  route.path = "/";
  bool first = true;
  for (size_t i = 1; i < leaves.size(); ++i) {
    const TSNode leaf = leaves[i];
    std::string segment;
    if (K.string.Has(leaf)) {
      segment = dslTrimQuotes(text(leaf));
    } else if (K.identifier.Has(leaf)) {
      if (text(leaf) == "Root") continue;
      segment = ":" + std::string(text(leaf));
    } else if (K.case_class_pattern.Has(leaf)) {
      segment = ":" + extractorBinding(leaf);
    } else {
      segment = ":" + base::ascii_lower(lastIdentifier(leaf));
    }
    if (!first) route.path += '/';
    route.path += segment;
    first = false;
  }
  route.ok = true;
  return route;
}

std::string dslWalker::extractorBinding(TSNode pattern) const {
  const scalaKindSets& K = scalaK();
  TSNode bound{};
  TSTreeCursor& cur = tsutil::ThreadCursorAt(pattern);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      const TSNode child = ts_tree_cursor_current_node(&cur);
      if (ts_node_is_named(child) && K.identifier.Has(child)) bound = child;
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  return ts_node_is_null(bound) ? base::ascii_lower(lastIdentifier(pattern)) : std::string(text(bound));
}

}  // namespace tarvo::scalaextractor
