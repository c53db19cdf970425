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

// Past the annotations (`@Input`, `@get:JvmName("x")`) and the modifier
// words from `at` to `end`, white space skipped; the word that follows is
// the code's.
bool isDeclarationModifier(std::string_view word) {
  static constexpr std::string_view kModifiers[] = {
      "public",   "private", "protected", "internal", "abstract", "final",   "open",   "override",
      "lateinit", "const",   "inline",    "external", "actual",   "expect",  "static", "suspend"};
  for (const std::string_view m : kModifiers) {
    if (word == m) return true;
  }
  return false;
}

size_t pastAnnotationsAndModifiers(std::string_view src, size_t at, size_t end) {
  for (int words = 0; words < 16 && at < end; ++words) {
    while (at < end && std::isspace(static_cast<unsigned char>(src[at])) != 0) ++at;
    if (at < end && src[at] == '@') {
      for (++at; at < end && (kotlinWordChar(src[at]) || src[at] == '.' || src[at] == ':'); ++at) {
      }
      if (at < end && src[at] == '(') {
        for (int depth = 0; at < end; ++at) {
          if (src[at] == '(') ++depth;
          if (src[at] == ')' && --depth == 0) break;
        }
        ++at;
      }
      continue;
    }
    size_t e = at;
    while (e < end && kotlinWordChar(src[e])) ++e;
    if (!isDeclarationModifier(src.substr(at, e - at))) return at;
    at = e;
  }
  return at;
}

// Whether the word at `at` is `word`, with no word character after it.
bool wordAt(std::string_view src, size_t at, std::string_view word) {
  return src.substr(at).starts_with(word) && (at + word.size() == src.size() || !kotlinWordChar(src[at + word.size()]));
}

// Whether the text at `at` is a primary constructor's annotations and
// modifiers, then `constructor` (`@PublishedApi\ninternal constructor(`).
bool beginsAConstructor(std::string_view src, size_t at) {
  return wordAt(src, pastAnnotationsAndModifiers(src, at, src.size()), "constructor");
}

// Where the line break before `at` is read away after a class's name, the
// end of what goes with it: the lexer reads on across a range left out, so
// a name and a word that begins the next line would lex as one identifier
// (`class Bytes\ninternal actual constructor(` as `Bytes\ninternal`). A
// word there goes too: the constructor's modifiers up to an annotation
// (which no word runs into), else with `constructor` itself, so the name
// meets `@` or `(`; the modifiers give no fact.
uint32_t gluedWordsEnd(std::string_view src, size_t at) {
  size_t cut = at;
  while (cut < src.size() && kotlinWordChar(src[cut])) {
    size_t e = cut;
    while (e < src.size() && kotlinWordChar(src[e])) ++e;
    const std::string_view word = src.substr(cut, e - cut);
    if (word == "constructor") return static_cast<uint32_t>(e);
    if (!isDeclarationModifier(word)) return static_cast<uint32_t>(at);
    while (e < src.size() && std::isspace(static_cast<unsigned char>(src[e])) != 0) ++e;
    cut = e;
  }
  return static_cast<uint32_t>(cut);
}

// A class whose primary constructor's parameters open on the next line
// (`abstract class Config\n(\n    val project: Project, …) : Base() {`)
// does not parse, nor one whose constructor's annotations or modifiers
// begin the next line (`class Regex\n@PublishedApi\ninternal constructor(…)`,
// `internal actual class S<in T>\ninternal actual constructor(…)`): the
// grammar ends the declaration at the line break. Where
// the tree holds an error, the line break is read away, so the parameters
// follow the name as they may.
void classHeadLineBreaks(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
  for (size_t nl = src.find('\n'); nl != std::string_view::npos; nl = src.find('\n', nl + 1)) {
    size_t at = nl + 1;
    while (at < src.size() && (src[at] == ' ' || src[at] == '\t' || src[at] == '\r')) ++at;
    if (at >= src.size() || (src[at] != '(' && !beginsAConstructor(src, at))) continue;
    size_t end = nl;  // one past the last character of the line before
    while (end > 0 && std::isspace(static_cast<unsigned char>(src[end - 1])) != 0) --end;
    const size_t lineStart = src.rfind('\n', end == 0 ? 0 : end - 1);
    std::string_view line = src.substr(lineStart == std::string_view::npos ? 0 : lineStart + 1);
    line = line.substr(0, end - (lineStart == std::string_view::npos ? 0 : lineStart + 1));
    // The line's last two words: a declaring keyword and the name (its
    // type parameters, blanks and all, set aside: `class S<in T>`), or
    // `constructor` alone.
    if (line.ends_with('>')) {
      int depth = 0;
      for (size_t p = line.size(); p > 0; --p) {
        if (line[p - 1] == '>') ++depth;
        if (line[p - 1] == '<' && --depth == 0) {
          line = line.substr(0, p - 1);
          break;
        }
      }
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    }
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
    if (named || last == "constructor") bytes.emplace_back(static_cast<uint32_t>(end), gluedWordsEnd(src, at));
  }
}


// The start of the line that holds `at`.
size_t lineStartOf(std::string_view src, size_t at) {
  while (at > 0 && src[at - 1] != '\n') --at;
  return at;
}

// Whether the line from `at` (its annotations and modifiers passed)
// declares a property: `val` or `var` comes next.
bool declaresAProperty(std::string_view src, size_t at, size_t end) {
  at = pastAnnotationsAndModifiers(src, at, end);
  return wordAt(src, at, "val") || wordAt(src, at, "var");
}

// Line breaks the grammar ends a construct at while Kotlin reads on,
// where the tree holds an error: before a `catch` or `finally` that
// follows the block of a `catch` (`}` ending the line before: the grammar
// takes the try for a whole statement after its first handler), and
// before an accessor whose annotations begin the line after a property's
// head (`val size\n    @Input get() = …`). Each is read with the line
// break away.
void continuedLineBreaks(std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  for (size_t nl = src.find('\n'); nl != std::string_view::npos; nl = src.find('\n', nl + 1)) {
    size_t at = nl + 1;
    while (at < src.size() && kotlinBlank(src[at])) ++at;
    if (at >= src.size()) break;
    size_t before = nl;  // one past the last character of the code before
    while (before > 0 && std::isspace(static_cast<unsigned char>(src[before - 1])) != 0) --before;
    if (before == 0) continue;
    bool joins = false;
    if (wordAt(src, at, "catch") || wordAt(src, at, "finally")) {
      joins = src[before - 1] == '}';
    } else if (src[at] == '@') {
      const size_t lineEnd = std::min(src.find('\n', at), src.size());
      const size_t code = pastAnnotationsAndModifiers(src, at, lineEnd);
      joins = code > at && (wordAt(src, code, "get") || wordAt(src, code, "set")) &&
              src.find('\n', lineStartOf(src, before)) >= before &&
              declaresAProperty(src, lineStartOf(src, before), before);
    }
    if (joins) bytes.emplace_back(static_cast<uint32_t>(before), static_cast<uint32_t>(at));
  }
}

// Text the grammar cannot read, left out where the tree holds an error:
// the ";" between a property and its accessor on the same line (`var doc:
// String? = null; private set`); the names of an anonymous function's
// untyped parameters (`visitor(fun(expression) { … })`, which the grammar
// reads only with types), so it parses as one without parameters.
void unreadableText(std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  for (size_t semi = src.find(';'); semi != std::string_view::npos; semi = src.find(';', semi + 1)) {
    const size_t lineEnd = std::min(src.find('\n', semi), src.size());
    const size_t code = pastAnnotationsAndModifiers(src, semi + 1, lineEnd);
    if ((wordAt(src, code, "set") || wordAt(src, code, "get")) &&
        declaresAProperty(src, lineStartOf(src, semi), semi)) {
      bytes.emplace_back(static_cast<uint32_t>(semi), static_cast<uint32_t>(semi + 1));
    }
  }
  for (size_t f = src.find("fun"); f != std::string_view::npos; f = src.find("fun", f + 3)) {
    if (f > 0 && (kotlinWordChar(src[f - 1]) || src[f - 1] == '.')) continue;
    size_t open = f + 3;
    while (open < src.size() && kotlinBlank(src[open])) ++open;
    if (open >= src.size() || src[open] != '(') continue;
    const size_t close = src.find(')', open);
    if (close == std::string_view::npos) continue;
    const std::string_view params = src.substr(open + 1, close - open - 1);
    bool names = false;
    bool untyped = true;
    for (const char c : params) {
      if (kotlinWordChar(c)) {
        names = true;
      } else if (c != ',' && !std::isspace(static_cast<unsigned char>(c))) {
        untyped = false;
        break;
      }
    }
    if (names && untyped) bytes.emplace_back(static_cast<uint32_t>(open + 1), static_cast<uint32_t>(close));
  }
}

// Kotlin 2.1 and 2.2 syntax the grammar predates, left out where the tree
// holds an error: a `when` entry's guard (`is Item.Podcast if other is
// Item.Podcast ->`, `else if ready ->`) keeps its guard as the entry's
// condition, the subject's test before `if` left out, so the body and the
// guard's calls read; a multi-dollar string's `$$` prefix (`$$"price:
// $$amount"`), without which the string reads as one with a template.
void newerSyntax(std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  for (size_t line = 0; line < src.size();) {
    const size_t end = std::min(src.find('\n', line), src.size());
    size_t at = line;
    while (at < end && kotlinBlank(src[at])) ++at;
    const size_t code = at;
    if (at < end && src[at] == '!') ++at;
    if (wordAt(src, at, "is") || wordAt(src, at, "in") || (at == code && wordAt(src, at, "else"))) {
      const size_t arrow = src.substr(0, end).find("->", at);
      for (size_t p = at; arrow != std::string_view::npos && p < arrow; ++p) {
        if (src[p] == '"' || src[p] == '(' || src[p] == '{') break;
        // A brace before the arrow opens a block or a lambda (`else if
        // (x) xs.map { it -> … }`): no guard.
        if (kotlinBlank(src[p]) && wordAt(src, p + 1, "if") &&
            src.substr(p, arrow - p).find('{') == std::string_view::npos) {
          bytes.emplace_back(static_cast<uint32_t>(code), static_cast<uint32_t>(p + 3));
          break;
        }
      }
    }
    line = end + 1;
  }
  for (size_t q = src.find("$\""); q != std::string_view::npos; q = src.find("$\"", q + 1)) {
    size_t first = q;
    while (first > 0 && src[first - 1] == '$') --first;
    if (first == q || (first > 0 && kotlinWordChar(src[first - 1]))) continue;
    bytes.emplace_back(static_cast<uint32_t>(first), static_cast<uint32_t>(q + 1));
  }
}

}  // namespace

annotationChain readAnnotationChain(TSNode node, std::string_view src) {
  const kotlinKindSets& k = kotlinK();
  annotationChain chain;
  for (TSNode n = node; !ts_node_is_null(n);) {
    TSNode next{};
    for (const TSNode c : kotlinNamedChildren(n)) {
      // A comment between two annotations (`@Suppress("X") // why`) is no code.
      if (k.annotation.Has(c) || k.line_comment.Has(c) || k.block_comment.Has(c)) continue;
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

namespace {

// The text parsed (the source, or a copy of it respelled, of the same
// length and lines), its shapes read back from the source.
kotlinParse parseReadBack(std::string_view text, std::string_view src) {
  const kotlinKindSets& k = kotlinK();
  kotlinParse out;
  out.tree = tsutil::ParseContained(kotlinLanguage(), text, kReadBackRounds, [&](TSNode root, std::vector<TSRange>& ranges) {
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
    if (ts_node_has_error(root)) {
      continuedLineBreaks(src, breaks);
      unreadableText(src, breaks);
      newerSyntax(src, breaks);
    }
    if (!breaks.empty()) {
      const std::vector<TSRange> more = tsutil::RangesOfBytes(src, std::move(breaks));
      ranges.insert(ranges.end(), more.begin(), more.end());
    }
  });
  return out;
}

}  // namespace

kotlinParse parseKotlinFile(std::string_view src) {
  return parseRespelled(src, parseReadBack(src, src),
                        [&](std::string_view text) { return parseReadBack(text, src); });
}

}  // namespace tarvo::kotlinextractor
