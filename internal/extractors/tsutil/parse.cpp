#include "internal/extractors/tsutil/parse.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "internal/extractors/tsutil/nesting.h"

namespace tarvo::tsutil {

namespace {

struct ParserDeleter {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
using OwnedParser = std::unique_ptr<TSParser, ParserDeleter>;

OwnedParser NewParser(const TSLanguage* language, std::string_view src) {
  if (language == nullptr || src.size() > UINT32_MAX) return nullptr;
  OwnedParser parser(ts_parser_new());
  if (!ts_parser_set_language(parser.get(), language)) return nullptr;
  return parser;
}

// The tree of the source without the excluded ranges (ascending, not
// overlapping; none: the whole source), or null.
TSTree* parseIncluded(const TSLanguage* language, std::string_view src, std::span<const TSRange> excluded) {
  const OwnedParser parser = NewParser(language, src);
  if (!parser) return nullptr;
  if (!excluded.empty()) {
    std::vector<TSRange> included;
    included.reserve(excluded.size() + 1);
    TSPoint from_point{0, 0};
    uint32_t from_byte = 0;
    for (const TSRange& gap : excluded) {
      if (gap.start_byte < from_byte || gap.end_byte < gap.start_byte) return nullptr;
      if (gap.start_byte > from_byte) included.push_back({from_point, gap.start_point, from_byte, gap.start_byte});
      from_point = gap.end_point;
      from_byte = gap.end_byte;
    }
    included.push_back({from_point, {UINT32_MAX, UINT32_MAX}, from_byte, UINT32_MAX});
    if (!ts_parser_set_included_ranges(parser.get(), included.data(), static_cast<uint32_t>(included.size()))) {
      return nullptr;
    }
  }
  return ts_parser_parse_string(parser.get(), nullptr, src.data(), static_cast<uint32_t>(src.size()));
}

}  // namespace

ParsedSource Parse(const TSLanguage* language, std::string_view src) {
  return ParseWithout(language, src, {});
}

ParsedSource ParseWithout(const TSLanguage* language, std::string_view src, std::span<const TSRange> excluded) {
  ParsedSource out;
  std::vector<TSRange> deep = TooDeepRanges(src);
  if (deep.empty()) {
    out.tree_.reset(parseIncluded(language, src, excluded));
    return out;
  }
  out.too_deep_ = deep.front().start_point.row;
  deep.insert(deep.end(), excluded.begin(), excluded.end());
  MergeRanges(deep);
  out.tree_.reset(parseIncluded(language, src, deep));
  return out;
}

void MergeRanges(std::vector<TSRange>& ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const TSRange& a, const TSRange& b) { return a.start_byte < b.start_byte; });
  size_t kept = 0;
  for (const TSRange& r : ranges) {
    if (kept > 0 && r.start_byte <= ranges[kept - 1].end_byte) {
      if (r.end_byte > ranges[kept - 1].end_byte) {
        ranges[kept - 1].end_byte = r.end_byte;
        ranges[kept - 1].end_point = r.end_point;
      }
      continue;
    }
    ranges[kept++] = r;
  }
  ranges.resize(kept);
}

std::vector<TSRange> RangesOfBytes(std::string_view src, std::vector<std::pair<uint32_t, uint32_t>> bytes) {
  std::sort(bytes.begin(), bytes.end());
  std::vector<TSRange> out;
  out.reserve(bytes.size());
  // One walk forward: the point of each byte asked for, in ascending order.
  uint32_t at = 0;
  TSPoint point{0, 0};
  auto pointAt = [&](uint32_t byte) {
    for (; at < byte && at < src.size(); ++at) {
      if (src[at] == '\n') {
        ++point.row;
        point.column = 0;
      } else {
        ++point.column;
      }
    }
    return point;
  };
  std::vector<std::pair<uint32_t, size_t>> ends;  // end byte, index in out
  for (const auto& [from, to] : bytes) {
    if (to < from) continue;
    out.push_back({pointAt(from), {}, from, to});
    ends.emplace_back(to, out.size() - 1);
  }
  std::sort(ends.begin(), ends.end());
  at = 0;
  point = {0, 0};
  for (const auto& [to, i] : ends) out[i].end_point = pointAt(to);
  return out;
}

ParsedSource ParseExcluding(const TSLanguage* language, std::string_view src, int rounds, const RangeFinder& find) {
  ParsedSource tree = Parse(language, src);
  std::vector<TSRange> excluded;
  for (int round = 0; round < rounds && tree.ok(); ++round) {
    const size_t before = excluded.size();
    find(tree.root(), excluded);
    if (excluded.size() == before) break;
    MergeRanges(excluded);
    ParsedSource again = ParseWithout(language, src, excluded);
    if (!again.ok()) break;
    tree = std::move(again);
  }
  return tree;
}

}  // namespace tarvo::tsutil
