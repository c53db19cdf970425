// Declarations the grammar reads as annotated expressions. Two or more
// annotations before a top-level `class`, `interface`, `annotation class`,
// `fun`, `val` or `var` that more code follows make the grammar take the
// annotations for an expression's and the declaration for an infix
// expression (`class K {…}` as `class` infix `K` applied to a lambda,
// `private fun F() {…}` as `private` infix `fun` applied to a call), so the
// declaration, its members and the declarations it swallowed vanish
// without an error node.
// The file is parsed again without those annotations, which then parses
// every such declaration as a declaration; the annotation names are handed
// to it by the byte it starts at.
#include <cctype>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/kotlinextractor/walker.h"
#include "internal/extractors/tsutil/contain.h"

namespace tarvo::kotlinextractor {

namespace {

// A chain met in one parse may hide others inside what it swallowed; each
// parse again uncovers the next, so a few rounds are enough for real code
// and bound the work on a file made of nothing else.
constexpr int kReadBackRounds = 8;

// The code after a chain begins as a declaration does: among its leading
// words (modifiers, then the keyword) stands `class`, `interface`,
// `object`, `fun`, `val`, `var` or `typealias`. Annotations met elsewhere in an error,
// such as those of a primary constructor or of its parameters, are left
// where they are.
bool startsADeclaration(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    const size_t start = i;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) != 0 || text[i] == '_')) ++i;
    if (i == start) return false;
    const std::string_view word = text.substr(start, i - start);
    if (word == "class" || word == "interface" || word == "object" || word == "fun" || word == "val" ||
        word == "var" || word == "typealias") {
      return true;
    }
  }
  return false;
}

// Where the last annotation of a chain has arguments written right after
// its name (`@SinceKotlin("1.1") public actual typealias E = …`), the
// grammar may read them as a parenthesized expression that begins the code:
// the byte after them and the blanks that follow, else the code's start.
uint32_t afterAnnotationArguments(TSNode code, std::string_view src) {
  uint32_t at = ts_node_start_byte(code);
  if (at == 0 || at >= src.size() || src[at] != '(' || std::isspace(static_cast<unsigned char>(src[at - 1])) != 0) {
    return at;
  }
  const uint32_t end = ts_node_end_byte(code);
  int depth = 0;
  for (uint32_t i = at; i < end; ++i) {
    const char c = src[i];
    if (c == '"') {
      for (++i; i < end && src[i] != '"'; ++i) {
        if (src[i] == '\\') ++i;
      }
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) {
      for (++i; i < end && std::isspace(static_cast<unsigned char>(src[i])) != 0; ++i) {
      }
      return i;
    }
  }
  return at;
}

// Where an annotation with arguments stands alone on the line before a
// class's `constructor` (`class Foo\n@Inject(name = "x")\nconstructor(…)`),
// the grammar cannot place it and the class body is lost; without its
// arguments the annotation reads as the constructor's. The range of the
// arguments of each such annotation inside an error.
void constructorAnnotationArguments(TSNode root, std::string_view src, std::vector<TSRange>& ranges) {
  const kotlinKindSets& k = kotlinK();
  tsutil::Preorder(root, [&](TSNode n) {
    if (!k.annotation.Has(n)) return ts_node_has_error(n) ? tsutil::Visit::kDescend : tsutil::Visit::kSkipChildren;
    const TSNode invocation = findChildByKind(n, k.constructor_invocation);
    const TSNode arguments = findChildByKind(invocation, k.value_arguments);
    if (ts_node_is_null(arguments)) return tsutil::Visit::kSkipChildren;
    size_t at = ts_node_end_byte(n);
    while (at < src.size() && std::isspace(static_cast<unsigned char>(src[at])) != 0) ++at;
    const std::string_view rest = src.substr(at);
    if (rest.starts_with("constructor") &&
        (rest.size() == 11 || (std::isalnum(static_cast<unsigned char>(rest[11])) == 0 && rest[11] != '_'))) {
      ranges.push_back({ts_node_start_point(arguments), ts_node_end_point(arguments), ts_node_start_byte(arguments),
                        ts_node_end_byte(arguments)});
    }
    return tsutil::Visit::kSkipChildren;
  });
}

}  // namespace

annotationChain readAnnotationChain(TSNode node, std::string_view src) {
  const kotlinKindSets& k = kotlinK();
  annotationChain chain;
  for (TSNode n = node; !ts_node_is_null(n);) {
    TSNode next{};
    for (const TSNode c : kotlinNamedChildren(n)) {
      if (k.annotation.Has(c)) continue;
      if (k.annotated_expression.Has(c)) {
        next = c;
      } else if (!k.parenthesized_expression.Has(c) && ts_node_is_null(chain.code)) {
        chain.code = c;
      }
    }
    for (std::string& name : annotationNames(n, src)) chain.names.push_back(std::move(name));
    n = next;
  }
  return chain;
}

kotlinParse parseKotlinFile(std::string_view src) {
  const kotlinKindSets& k = kotlinK();
  kotlinParse out;
  out.tree = tsutil::ParseContained(kotlinLanguage(), src, kReadBackRounds, [&](TSNode root, std::vector<TSRange>& ranges) {
    for (const TSNode top : kotlinNamedChildren(root)) {
      const std::vector<TSNode> candidates = ts_node_is_error(top) ? kotlinNamedChildren(top) : std::vector{top};
      for (TSNode c : candidates) {
        // `@A("x") public typealias T = U` reads as an assignment to the
        // annotated expression.
        if (!k.annotated_expression.Has(c)) c = ts_node_child_by_field_name(c, "left", 4);
        if (!k.annotated_expression.Has(c)) continue;
        annotationChain chain = readAnnotationChain(c, src);
        if (ts_node_is_null(chain.code) || chain.names.empty()) continue;
        const uint32_t start = afterAnnotationArguments(chain.code, src);
        if (!startsADeclaration(src.substr(start, ts_node_end_byte(chain.code) - start))) continue;
        ranges.push_back(tsutil::RangesOfBytes(src, {{ts_node_start_byte(c), start}}).front());
        carriedAnnotations& to = out.carried[start];
        // Annotations found in a later round stand before those already
        // taken out for the same declaration.
        chain.names.insert(chain.names.end(), to.names.begin(), to.names.end());
        to = carriedAnnotations{std::move(chain.names), kotlinLine(c)};
      }
    }
    constructorAnnotationArguments(root, src, ranges);
  });
  return out;
}

}  // namespace tarvo::kotlinextractor
