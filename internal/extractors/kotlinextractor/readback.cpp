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

// Whether the text at `at` is a primary constructor's annotations and
// modifiers, then `constructor` (`@PublishedApi\ninternal constructor(`).
bool beginsAConstructor(std::string_view src, size_t at) {
  auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
  for (int words = 0; words < 8 && at < src.size(); ++words) {
    while (at < src.size() && std::isspace(static_cast<unsigned char>(src[at])) != 0) ++at;
    if (at < src.size() && src[at] == '@') {
      for (++at; at < src.size() && (isWord(src[at]) || src[at] == '.'); ++at) {
      }
      if (at < src.size() && src[at] == '(') {
        for (int depth = 0; at < src.size(); ++at) {
          if (src[at] == '(') ++depth;
          if (src[at] == ')' && --depth == 0) break;
        }
        ++at;
      }
      continue;
    }
    const size_t start = at;
    while (at < src.size() && isWord(src[at])) ++at;
    const std::string_view word = src.substr(start, at - start);
    if (word == "constructor") return true;
    if (word != "public" && word != "private" && word != "protected" && word != "internal") return false;
  }
  return false;
}

// A class whose primary constructor's parameters open on the next line
// (`abstract class Config\n(\n    val project: Project, …) : Base() {`)
// does not parse, nor one whose constructor's annotations begin the next
// line (`class Regex\n@PublishedApi\ninternal constructor(…)`): the
// grammar ends the declaration at the line break. Where
// the tree holds an error, the line break is read away, so the parameters
// follow the name as they may.
void classHeadLineBreaks(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
  for (size_t nl = src.find('\n'); nl != std::string_view::npos; nl = src.find('\n', nl + 1)) {
    size_t at = nl + 1;
    while (at < src.size() && (src[at] == ' ' || src[at] == '\t' || src[at] == '\r')) ++at;
    if (at >= src.size() || (src[at] != '(' && !(src[at] == '@' && beginsAConstructor(src, at)))) continue;
    size_t end = nl;  // one past the last character of the line before
    while (end > 0 && std::isspace(static_cast<unsigned char>(src[end - 1])) != 0) --end;
    const size_t lineStart = src.rfind('\n', end == 0 ? 0 : end - 1);
    std::string_view line = src.substr(lineStart == std::string_view::npos ? 0 : lineStart + 1);
    line = line.substr(0, end - (lineStart == std::string_view::npos ? 0 : lineStart + 1));
    // The line's last two words: a declaring keyword and the name (type
    // parameters and all), or `constructor` alone.
    size_t i = line.size();
    while (i > 0 && line[i - 1] != ' ' && line[i - 1] != '\t') --i;
    const std::string_view last = line.substr(i);
    size_t j = i;
    while (j > 0 && (line[j - 1] == ' ' || line[j - 1] == '\t')) --j;
    size_t k = j;
    while (k > 0 && line[k - 1] != ' ' && line[k - 1] != '\t') --k;
    const std::string_view keyword = line.substr(k, j - k);
    const bool named = !last.empty() && isWord(last.front()) &&
                       (keyword == "class" || keyword == "object" || keyword == "interface");
    if (named || last == "constructor") bytes.emplace_back(static_cast<uint32_t>(end), static_cast<uint32_t>(at));
  }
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
    std::vector<std::pair<uint32_t, uint32_t>> breaks;
    classHeadLineBreaks(root, src, breaks);
    if (!breaks.empty()) {
      const std::vector<TSRange> more = tsutil::RangesOfBytes(src, std::move(breaks));
      ranges.insert(ranges.end(), more.begin(), more.end());
    }
  });
  return out;
}

}  // namespace tarvo::kotlinextractor
