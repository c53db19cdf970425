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
// s.receive() {`) makes the loop's body a trailing closure of the call, and
// the braces no longer match: in a long file the error recovery can then
// wrap every declaration after it, up to the end of the file, in one error.
// Without the "try" the loop reads as it should; no fact depends on it.
#include <cstdint>
#include <string_view>
#include <vector>

#include "internal/extractors/swiftextractor/grammar.h"
#include "internal/extractors/tsutil/contain.h"
#include "internal/extractors/tsutil/nodes.h"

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

// `in try await ...`: the try operator of a sequence after "in". The tokens
// are read in source order, since the error recovery nests them anyhow.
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
    if (k.try_operator.Has(tokens[i]) && is(tokens[i - 1], "in") && is(tokens[i + 1], "await")) {
      ranges.push_back(rangeOf(tokens[i]));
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
  });
}

}  // namespace tarvo::swiftextractor
