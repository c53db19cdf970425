// Shapes the pinned Swift grammar misreads so badly that the rest of a type
// or of the whole file is lost, read back by parsing the file again without
// the tokens that mislead it. Every node keeps its position in the real
// source, so texts and lines are those of the file.
//
// A macro written as a bare expression (`= #_sourceLocation` as a default
// value) is taken for the start of a macro call or a compiler directive;
// without its "#" it is a name.
//
// A for-in sequence that is tried and awaited (`for await r in try await
// s.receive() {`), and so a condition's value (`if let x: T = try? await
// f() {`), makes the body a trailing closure of the call, and the braces no
// longer match: in a long file the error recovery can then wrap every
// declaration after it, up to the end of the file, in one error. Without
// the "try" the loop or condition reads as it should; no fact depends on
// it.
//
// A type alias continued on lines that begin with "&" (`typealias Deps =
// HasA\n    & HasB`) ends at the line break, and inside a type the "&"
// lines throw the rest of the body into an error; without the line breaks
// before them the alias reads whole.
//
// A modifier with an argument the grammar does not know
// (`nonisolated(unsafe) var x`) leaves the declaration in an error; without
// the argument the modifier is one it knows.
//
// A raw identifier with blanks in it (a test named ``func `reads a value`()``)
// is read without the blanks.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/swiftextractor/grammar.h"
#include "internal/extractors/tsutil/contain.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/extractors/tsutil/parse.h"

namespace tarvo::swiftextractor {

namespace {

bool isSwiftIdentifierByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

TSRange rangeOf(TSNode n) {
  return {ts_node_start_point(n), ts_node_end_point(n), ts_node_start_byte(n), ts_node_end_byte(n)};
}

// "#", a name, then the end of an argument: the "#" of a macro used as a
// value.
bool macroAsValue(TSNode n, std::string_view src, std::vector<TSRange>& ranges) {
  const uint32_t at = ts_node_start_byte(n);
  size_t end = at + 1;
  while (end < src.size() && isSwiftIdentifierByte(src[end])) ++end;
  size_t next = end;
  while (next < src.size() && (src[next] == ' ' || src[next] == '\t')) ++next;
  if (src[at] != '#' || end == at + 1 || next >= src.size() || (src[next] != ')' && src[next] != ',')) return false;
  const TSPoint p = ts_node_start_point(n);
  ranges.push_back({p, {p.row, p.column + 1}, at, at + 1});
  return true;
}

// `in try await ...` and `= try? await ...`: the try operator of a sequence
// after "in" or of a value after "=". The tokens are read in source order,
// since the error recovery nests them anyhow.
void triedAwaitedSequences(TSNode root, std::vector<TSRange>& ranges) {
  const swiftKindSets& k = swiftK();
  std::vector<TSNode> tokens;
  tsutil::Preorder(root, [&](TSNode n) {
    if (k.try_operator.Has(n) || ts_node_child_count(n) == 0) {
      tokens.push_back(n);
      return tsutil::Visit::kSkipChildren;
    }
    return tsutil::Visit::kDescend;
  });
  const auto is = [](TSNode n, std::string_view type) { return std::string_view(ts_node_type(n)) == type; };
  for (size_t i = 1; i + 1 < tokens.size(); ++i) {
    if (k.try_operator.Has(tokens[i]) && (is(tokens[i - 1], "in") || is(tokens[i - 1], "=")) &&
        is(tokens[i + 1], "await")) {
      ranges.push_back(rangeOf(tokens[i]));
    }
  }
}

// The line breaks before the "&" lines that go on a type alias.
void typeAliasContinuations(TSNode root, std::string_view src, std::vector<TSRange>& ranges) {
  const swiftKindSets& k = swiftK();
  tsutil::Preorder(root, [&](TSNode n) {
    if (!k.typealias_declaration.Has(n)) return tsutil::Visit::kDescend;
    size_t at = ts_node_end_byte(n);
    TSPoint point = ts_node_end_point(n);
    for (;;) {
      const size_t nl = src.find('\n', at);
      if (nl == std::string_view::npos) break;
      size_t next = nl + 1;
      while (next < src.size() && (src[next] == ' ' || src[next] == '\t' || src[next] == '\r')) ++next;
      if (next >= src.size() || src[next] != '&') break;
      // The line break stands on the row of `at`, whose point is known.
      const TSPoint from{point.row, point.column + static_cast<uint32_t>(nl - at)};
      const TSPoint to{point.row + 1, static_cast<uint32_t>(next - nl - 1)};
      ranges.push_back({from, to, static_cast<uint32_t>(nl), static_cast<uint32_t>(next)});
      at = next + 1;
      point = {to.row, to.column + 1};
    }
    return tsutil::Visit::kSkipChildren;
  });
}

// `nonisolated(unsafe)`: the parenthesised word after a modifier, where
// the grammar knows the modifier alone.
void modifierArguments(TSNode root, std::string_view src, std::vector<TSRange>& ranges) {
  const swiftKindSets& k = swiftK();
  tsutil::Preorder(root, [&](TSNode n) {
    if (!k.member_modifier.Has(n)) return ts_node_has_error(n) || k.modifiers.Has(n) ? tsutil::Visit::kDescend : tsutil::Visit::kSkipChildren;
    const uint32_t at = ts_node_end_byte(n);
    size_t end = at;
    if (end < src.size() && src[end] == '(') {
      ++end;
      while (end < src.size() && isSwiftIdentifierByte(src[end])) ++end;
      if (end < src.size() && src[end] == ')' && end > at + 1) {
        const TSPoint p = ts_node_end_point(n);
        const uint32_t width = static_cast<uint32_t>(end + 1 - at);
        ranges.push_back({p, {p.row, p.column + width}, at, at + width});
      }
    }
    return tsutil::Visit::kSkipChildren;
  });
}

// A function named by a raw identifier (``func `converts a value`() {``,
// the usual name of a test): the grammar knows backquoted names but not the
// blanks in them. Without the blanks the name reads as one.
void rawIdentifierBlanks(std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  for (size_t at = src.find("func"); at != std::string_view::npos; at = src.find("func", at + 4)) {
    if (at > 0 && isSwiftIdentifierByte(src[at - 1])) continue;
    size_t open = at + 4;
    if (open >= src.size() || (src[open] != ' ' && src[open] != '\t')) continue;
    while (open < src.size() && (src[open] == ' ' || src[open] == '\t')) ++open;
    if (open >= src.size() || src[open] != '`') continue;
    const size_t close = src.find_first_of("`\n", open + 1);
    if (close == std::string_view::npos || src[close] != '`') continue;
    for (size_t i = open + 1; i < close; ++i) {
      if (src[i] == ' ' || src[i] == '\t') bytes.emplace_back(static_cast<uint32_t>(i), static_cast<uint32_t>(i + 1));
    }
  }
}

}  // namespace

tsutil::ParsedSource parseSwiftSource(std::string_view src) {
  const swiftKindSets& k = swiftK();
  return tsutil::ParseContained(swiftLanguage(), src, 4, [&](TSNode root, std::vector<TSRange>& ranges) {
    if (!ts_node_has_error(root)) return;
    // Only the subtrees that hold an error are searched; a misread node
    // itself may hold none, only the one around it.
    tsutil::Preorder(root, [&](TSNode n) {
      if (k.macro_invocation.Has(n) || k.diagnostic.Has(n)) {
        return macroAsValue(n, src, ranges) ? tsutil::Visit::kSkipChildren : tsutil::Visit::kDescend;
      }
      return ts_node_has_error(n) ? tsutil::Visit::kDescend : tsutil::Visit::kSkipChildren;
    });
    triedAwaitedSequences(root, ranges);
    modifierArguments(root, src, ranges);
    typeAliasContinuations(root, src, ranges);
    std::vector<std::pair<uint32_t, uint32_t>> blanks;
    rawIdentifierBlanks(src, blanks);
    if (!blanks.empty()) {
      const std::vector<TSRange> more = tsutil::RangesOfBytes(src, std::move(blanks));
      ranges.insert(ranges.end(), more.begin(), more.end());
    }
  });
}

}  // namespace tarvo::swiftextractor
