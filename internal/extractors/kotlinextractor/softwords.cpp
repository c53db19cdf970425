// Soft keywords used as names. Kotlin lets a modifier word name a function,
// a variable or a call (`fun inline(…)`, `inline()` on a line of its own,
// `external.forEach { … }`, `fun <T> suspend(block: …)`), and `set` or
// `get` name a variable after a property; the grammar lexes the word as the
// keyword in those places, and the error that follows often takes the
// declaration around it and everything after it. Where a contained parse
// still holds an error, the file is parsed again from a copy in which each
// such word inside the damage is spelled as a plain identifier (its last
// letter in capitals, so the length, the lines and every position stay);
// the tree is read against the original source, so every name is the
// source's own. The copy's tree is kept only when it is less damaged.
#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/kotlinextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::kotlinextractor {

namespace {

// The modifier words the grammar takes for keywords where a name stands.
bool isModifierWord(std::string_view w) {
  static constexpr std::string_view kWords[] = {
      "public",   "private", "protected", "internal",  "abstract",    "final",   "open",
      "override", "sealed",  "lateinit",  "external",  "inline",      "infix",   "tailrec",
      "vararg",   "noinline", "crossinline", "suspend", "dynamic", "where", "by"};
  for (const std::string_view k : kWords) {
    if (w == k) return true;
  }
  return false;
}

// The byte ranges of the damage: the lines of the outermost error nodes
// and of the nodes a missing node should have completed (the word that
// misled the grammar may stand before the error on its line), and the
// lines the containment cut.
std::vector<std::pair<uint32_t, uint32_t>> damagedRanges(const tsutil::ParsedSource& tree, std::string_view src) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  const auto wholeLines = [&](uint32_t from, uint32_t to) {
    while (from > 0 && src[from - 1] != '\n') --from;
    while (to < src.size() && src[to] != '\n') ++to;
    out.emplace_back(from, to);
  };
  tsutil::PreorderWithParent(tree.root(), [&](TSNode n, TSNode parent) {
    if (ts_node_is_error(n)) {
      wholeLines(ts_node_start_byte(n), ts_node_end_byte(n));
      return tsutil::Visit::kSkipChildren;
    }
    if (ts_node_is_missing(n)) {
      const TSNode of = ts_node_is_null(parent) ? n : parent;
      wholeLines(ts_node_start_byte(of), ts_node_end_byte(of));
    }
    return ts_node_has_error(n) ? tsutil::Visit::kDescend : tsutil::Visit::kSkipChildren;
  });
  if (!tree.cut().empty()) {
    std::vector<uint32_t> lineStarts{0};
    for (size_t i = 0; i < src.size(); ++i) {
      if (src[i] == '\n') lineStarts.push_back(static_cast<uint32_t>(i + 1));
    }
    const auto lineEnd = [&](uint32_t line) {
      return line + 1 < lineStarts.size() ? lineStarts[line + 1] : static_cast<uint32_t>(src.size());
    };
    for (const tsutil::ParsedSource::CutLines& c : tree.cut()) {
      if (c.first < lineStarts.size()) out.emplace_back(lineStarts[c.first], lineEnd(c.last));
    }
  }
  return out;
}

// Whether the `(` at `open` and what follows read as an accessor's head
// (`set(value) {`, `get() = x`, `get(): T`): at most one parameter, then a
// body, a return type or the end of the line; else a call (`set(i, v)`).
bool readsAsAccessor(std::string_view src, size_t open) {
  size_t close = open + 1;
  while (close < src.size() && src[close] != ')') {
    if (src[close] == ',' || src[close] == '(' || src[close] == '"' || src[close] == '\n') return false;
    ++close;
  }
  size_t next = close + 1;
  while (next < src.size() && kotlinBlank(src[next])) ++next;
  return next >= src.size() || std::string_view("{=:\n/").find(src[next]) != std::string_view::npos;
}

// Whether the word at [at, end), first on its line, begins with a word the
// grammar's scanner reads a statement on at (it reads letters only, so
// `set1`, `set_value` and `else2` read as `set` and `else`), then a digit
// or `_`.
bool scannerReadsOn(std::string_view src, size_t at, size_t end) {
  static constexpr std::string_view kWords[] = {"else", "in", "get", "set", "constructor", "by", "as", "where"};
  size_t prev = at;
  while (prev > 0 && kotlinBlank(src[prev - 1])) --prev;
  if (prev > 0 && src[prev - 1] != '\n') return false;
  size_t letters = at;
  while (letters < end && std::isalpha(static_cast<unsigned char>(src[letters])) != 0) ++letters;
  if (letters == end) return false;
  const std::string_view head = src.substr(at, letters - at);
  for (const std::string_view w : kWords) {
    if (head == w) return true;
  }
  return false;
}

// Whether the word at [at, end) stands where only a name can: a modifier
// word first on its line or after `{` or `;` with neither a word, an
// annotation nor the end of the line after it (`inline()`, `external.x`,
// `open = true`), before `:`, `)` or `,`, the name after `fun` (type
// parameters and a receiver allowed) or `val`/`var`, a member after `.`;
// `set`, `get` or `constructor` at a statement's start followed by an
// operator (`set += x`, `constructor?.x`; the grammar reads `set` as the
// accessor of the property before), or `set`/`get` by a call's arguments
// (`set(i, v)`); `suspend` where no function type or declaration can follow
// it; `dynamic` everywhere, since as a type it reads as a type of that
// name.
bool standsForAName(std::string_view src, size_t at, size_t end) {
  const std::string_view word = src.substr(at, end - at);
  const bool accessor = word == "set" || word == "get" || word == "constructor";
  if (!accessor && !isModifierWord(word)) return false;
  if (word == "dynamic") return true;
  size_t next = end;
  while (next < src.size() && kotlinBlank(src[next])) ++next;
  const char after = next < src.size() ? src[next] : '\n';
  size_t prev = at;
  while (prev > 0 && kotlinBlank(src[prev - 1])) --prev;
  const char before = prev > 0 ? src[prev - 1] : '\n';
  const bool statementStart = before == '\n' || before == '{' || before == ';';
  const bool wordFollows = kotlinWordChar(after) || after == '@' || after == '`';
  if (accessor) {
    if (!statementStart) return false;
    if (std::string_view("=+-*/%.[!?<>|&").find(after) != std::string_view::npos) return true;
    return after == '(' && word != "constructor" && !readsAsAccessor(src, next);
  }
  if (before == '.') return true;
  // A modifier never stands before `:`, `)` or `,`: a parameter's or a
  // property's name, or an argument (`constructor(internal: Boolean)`,
  // `if (internal)`).
  if ((after == ':' && src.substr(next, 2) != "::") || after == ')' || after == ',') return true;
  // The name of a function (`fun <T> suspend(`) or a variable.
  size_t p = prev;
  if (before == '>') {
    int depth = 0;
    for (; p > 0; --p) {
      if (src[p - 1] == '>') ++depth;
      if (src[p - 1] == '<' && --depth == 0) break;
    }
    if (p > 0) --p;
    while (p > 0 && kotlinBlank(src[p - 1])) --p;
  }
  size_t w = p;
  while (w > 0 && kotlinWordChar(src[w - 1])) --w;
  const std::string_view declaring = src.substr(w, p - w);
  if ((declaring == "fun" || ((declaring == "val" || declaring == "var") && p == prev)) && !wordFollows) return true;
  if (word == "suspend") return std::string_view("{),.}=;").find(after) != std::string_view::npos;
  return statementStart && !wordFollows && after != '\n' && after != '/';
}

// The source with every soft keyword that stands for a name inside the
// ranges spelled as an identifier, and every empty collection literal
// (`val kinds: IntArray = []`, which the grammar does not read) as an
// empty lambda of the same length; empty when nothing was respelled.
std::string respelled(std::string_view src, const std::vector<std::pair<uint32_t, uint32_t>>& ranges) {
  std::string out;
  auto change = [&](size_t at, char c) {
    if (out.empty()) out.assign(src);
    out[at] = c;
  };
  for (const auto& [from, to] : ranges) {
    for (size_t i = from; i < to && i < src.size();) {
      if (src[i] == '[') {
        size_t j = i + 1;
        while (j < to && kotlinBlank(src[j])) ++j;
        size_t b = i;
        while (b > 0 && kotlinBlank(src[b - 1])) --b;
        if (j < to && src[j] == ']' && b > 0 && (src[b - 1] == '=' || src[b - 1] == '(' || src[b - 1] == ',')) {
          change(i, '{');
          change(j, '}');
        }
        ++i;
        continue;
      }
      if (!std::islower(static_cast<unsigned char>(src[i])) || (i > 0 && kotlinWordChar(src[i - 1]))) {
        ++i;
        continue;
      }
      size_t e = i;
      while (e < src.size() && kotlinWordChar(src[e])) ++e;
      if (standsForAName(src, i, e)) {
        change(e - 1, static_cast<char>(std::toupper(static_cast<unsigned char>(src[e - 1]))));
      } else if (scannerReadsOn(src, i, e)) {
        change(i, static_cast<char>(std::toupper(static_cast<unsigned char>(src[i]))));
      }
      i = e;
    }
  }
  return out;
}

// The bytes of the damage, a missing node counting the node it should
// have completed.
size_t damageOf(const tsutil::ParsedSource& tree, std::string_view src) {
  size_t bytes = 0;
  for (const auto& [from, to] : damagedRanges(tree, src)) bytes += to - from;
  return bytes;
}

}  // namespace

kotlinParse parseRespelled(std::string_view src, kotlinParse first,
                           const std::function<kotlinParse(std::string_view text)>& parse) {
  if (!first.tree.ok() || !first.tree.damaged()) return first;
  const std::string text = respelled(src, damagedRanges(first.tree, src));
  if (text.empty()) return first;
  kotlinParse again = parse(text);
  if (!again.tree.ok() || damageOf(again.tree, src) >= damageOf(first.tree, src)) return first;
  return again;
}

}  // namespace tarvo::kotlinextractor
