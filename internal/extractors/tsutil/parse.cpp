/*
 * Parses a source with some byte ranges left out, while every node keeps its position in the whole
 * source. The parse functions all go through SourceParses, whose constructor finds the code nested
 * too deep; those ranges are merged with the caller's, and parseIncluded turns them into the
 * complementary ranges a tree-sitter parser takes. A parse that reuses an earlier tree first
 * marks, in a copy of it, the bytes on which the two exclusion sets disagree. Failure travels as a
 * null tree, which ok() reports.
 */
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
  // Tree-sitter counts bytes in 32 bits, so a longer source is refused before the casts to
  // uint32_t could cut its length.
  if (language == nullptr || src.size() > UINT32_MAX) return nullptr;
  OwnedParser parser(ts_parser_new());
  if (!ts_parser_set_language(parser.get(), language)) return nullptr;
  return parser;
}

// The bytes that one of the two sets of ranges (each ascending, not
// overlapping) leaves out and the other does not, as edits that change
// nothing: an edit marks the subtrees it touches, so that a parse given the
// edited tree builds them again.
std::vector<TSInputEdit> excludedDifferences(std::span<const TSRange> a, std::span<const TSRange> b) {
  // A sweep over the bounds of both sets: a count above zero means that set excludes the bytes
  // from here on. With a = [10,20) and b = [10,15), the sets agree at 10, differ from 15 and agree
  // again at 20, which gives one edit over [15,20).
  struct bound {
    uint32_t byte;
    TSPoint point;
    int a, b;  // how the count of open ranges of each set moves here
  };
  std::vector<bound> bounds;
  bounds.reserve(2 * (a.size() + b.size()));
  for (const TSRange& r : a) {
    bounds.push_back({r.start_byte, r.start_point, 1, 0});
    bounds.push_back({r.end_byte, r.end_point, -1, 0});
  }
  for (const TSRange& r : b) {
    bounds.push_back({r.start_byte, r.start_point, 0, 1});
    bounds.push_back({r.end_byte, r.end_point, 0, -1});
  }
  std::stable_sort(bounds.begin(), bounds.end(), [](const bound& x, const bound& y) { return x.byte < y.byte; });
  std::vector<TSInputEdit> out;
  int inA = 0, inB = 0;
  bool differs = false;
  uint32_t from = 0;
  TSPoint fromPoint{0, 0};
  for (size_t i = 0; i < bounds.size();) {
    const uint32_t at = bounds[i].byte;
    const TSPoint atPoint = bounds[i].point;
    // All bounds at one byte are applied before the sets are compared, so touching ranges such as
    // [0,5) and [5,9) show no gap at 5.
    for (; i < bounds.size() && bounds[i].byte == at; ++i) {
      inA += bounds[i].a;
      inB += bounds[i].b;
    }
    const bool now = (inA > 0) != (inB > 0);
    if (now && !differs) {
      from = at;
      fromPoint = atPoint;
    } else if (!now && differs && at > from) {
      out.push_back({from, at, at, fromPoint, atPoint, atPoint});
    }
    differs = now;
  }
  return out;
}

// The tree of the source without the excluded ranges (ascending, not
// overlapping; none: the whole source), or null. Given an earlier tree of
// the source and the edits that mark where it no longer holds, the parser
// reuses the rest of it.
TSTree* parseIncluded(const TSLanguage* language, std::string_view src, std::span<const TSRange> excluded,
                      const TSTree* before = nullptr, std::span<const TSInputEdit> changed = {}) {
  const OwnedParser parser = NewParser(language, src);
  if (!parser) return nullptr;
  if (!excluded.empty()) {
    std::vector<TSRange> included;
    included.reserve(excluded.size() + 1);
    TSPoint from_point{0, 0};
    uint32_t from_byte = 0;
    for (const TSRange& gap : excluded) {
      // Without this check an overlap would let excluded bytes back in: after [0,10), a gap [5,8)
      // would move from_byte back to 8.
      if (gap.start_byte < from_byte || gap.end_byte < gap.start_byte) return nullptr;
      // Gaps [0,4) and [10,12) give the included ranges [4,10) and [12,UINT32_MAX); a gap at byte
      // 0 adds no empty range before it.
      if (gap.start_byte > from_byte) included.push_back({from_point, gap.start_point, from_byte, gap.start_byte});
      from_point = gap.end_point;
      from_byte = gap.end_byte;
    }
    included.push_back({from_point, {UINT32_MAX, UINT32_MAX}, from_byte, UINT32_MAX});
    if (!ts_parser_set_included_ranges(parser.get(), included.data(), static_cast<uint32_t>(included.size()))) {
      return nullptr;
    }
  }
  TSTree* base = nullptr;
  if (before != nullptr) {
    // ts_tree_edit changes the tree it is given, so the edits go to a copy and the caller's tree
    // stays as it was.
    base = ts_tree_copy(before);
    for (const TSInputEdit& edit : changed) ts_tree_edit(base, &edit);
  }
  TSTree* tree = ts_parser_parse_string(parser.get(), base, src.data(), static_cast<uint32_t>(src.size()));
  if (base != nullptr) ts_tree_delete(base);
  return tree;
}

// The ranges with the too-deep ones, as ParseWithout hands them on.
std::vector<TSRange> withDeep(std::span<const TSRange> excluded, const std::vector<TSRange>& deep) {
  std::vector<TSRange> out(excluded.begin(), excluded.end());
  out.insert(out.end(), deep.begin(), deep.end());
  // The two sets may overlap, which parseIncluded refuses.
  MergeRanges(out);
  return out;
}

}  // namespace

ParsedSource Parse(const TSLanguage* language, std::string_view src) {
  return ParseWithout(language, src, {});
}

ParsedSource ParseWithout(const TSLanguage* language, std::string_view src, std::span<const TSRange> excluded) {
  return SourceParses(language, src).Without(excluded);
}

ParsedSource ParseWithoutReusing(const TSLanguage* language, std::string_view src, std::span<const TSRange> excluded,
                                 const ParsedSource& before, std::span<const TSRange> before_excluded) {
  return SourceParses(language, src).WithoutReusing(excluded, before, before_excluded);
}

SourceParses::SourceParses(const TSLanguage* language, std::string_view src)
    : language_(language), src_(src), deep_(TooDeepRanges(src)) {}

ParsedSource SourceParses::Without(std::span<const TSRange> excluded) const {
  ParsedSource out;
  if (deep_.empty()) {
    out.tree_.reset(parseIncluded(language_, src_, excluded));
    return out;
  }
  // Set before the parse, so the result counts as damaged even when no tree comes back. Taking the
  // first range relies on TooDeepRanges giving them in ascending order.
  out.too_deep_ = deep_.front().start_point.row;
  out.tree_.reset(parseIncluded(language_, src_, withDeep(excluded, deep_)));
  return out;
}

ParsedSource SourceParses::WithoutReusing(std::span<const TSRange> excluded, const ParsedSource& before,
                                          std::span<const TSRange> before_excluded) const {
  if (!before.ok()) return Without(excluded);
  ParsedSource out;
  if (deep_.empty()) {
    out.tree_.reset(parseIncluded(language_, src_, excluded, before.tree_.get(),
                                  excludedDifferences(excluded, before_excluded)));
    return out;
  }
  out.too_deep_ = deep_.front().start_point.row;
  const std::vector<TSRange> now = withDeep(excluded, deep_);
  // The deep ranges go into both sets because the earlier tree left them out too: they cancel, and
  // only the caller's own changes become edits.
  out.tree_.reset(parseIncluded(language_, src_, now, before.tree_.get(),
                                excludedDifferences(now, withDeep(before_excluded, deep_))));
  return out;
}

void MergeRanges(std::vector<TSRange>& ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const TSRange& a, const TSRange& b) { return a.start_byte < b.start_byte; });
  // Compacts in place: kept never passes the range being read, so no unread range is overwritten.
  // [5,9), [0,3), [3,6) are sorted by start and end as the single [0,9).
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
  // Only moves forward, so bytes must be asked for in ascending order. Columns count bytes: in
  // "ab\ncd", byte 4 is row 1, column 1. A byte past the end gets the point of the end.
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
  // Ends need a sorted walk of their own: ranges ordered by start can end out of order, as [0,10)
  // and [2,5) do, and pointAt cannot go back.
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
    // Sizes are compared before merging, so a finder that adds a range already excluded still
    // causes another parse; rounds then bounds the loop.
    if (excluded.size() == before) break;
    MergeRanges(excluded);
    ParsedSource again = ParseWithout(language, src, excluded);
    if (!again.ok()) break;
    // This frees the old tree, so nodes that find kept from it are no longer valid.
    tree = std::move(again);
  }
  return tree;
}

}  // namespace tarvo::tsutil
