#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/perf/findings.h"
#include "internal/perf/perf.h"

namespace tarvo::perf {
namespace {

constexpr int kSummaryNoRank = 1000;
constexpr size_t kSummaryTop = 8;

// The integer that text holds at its start (an optional sign, then digits),
// as a scan of "%d" reads it; nullopt when none is there.
// used tells how many bytes the number took.
std::optional<int> summaryLeadingInt(std::string_view text, size_t* used = nullptr) {
  int n = 0;
  const char* begin = text.data();
  if (!text.empty() && text.front() == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, text.data() + text.size(), n);
  if (ec != std::errc() || end == begin) return std::nullopt;
  if (used != nullptr) *used = static_cast<size_t>(end - text.data());
  return n;
}

// The number of a depth label ("depth 3", "depth 4+"), 0 for any other text.
int summaryDepthOf(std::string_view label) {
  constexpr std::string_view prefix = "depth ";
  if (!label.starts_with(prefix)) return 0;
  return summaryLeadingInt(label.substr(prefix.size())).value_or(0);
}

std::vector<Bucket> summaryBuckets(const std::map<std::string, int, std::less<>>& counts) {
  std::vector<Bucket> out;
  for (const auto& [label, n] : counts) out.push_back(Bucket{label, n});
  return out;
}

}  // namespace

int bigORank(std::string_view bigO) {
  if (bigO == "O(1)") return 0;
  if (bigO == "O(n)") return 1;
  if (bigO == "O(n²)") return 2;
  if (bigO == "O(n³)") return 3;
  if (bigO == "O(n³+)") return 4;
  constexpr std::string_view power = "O(n^";
  if (bigO.starts_with(power)) {
    const std::string_view rest = bigO.substr(power.size());
    size_t used = 0;
    if (auto n = summaryLeadingInt(rest, &used); n && rest.substr(used).starts_with(')')) return *n;
  }
  return kSummaryNoRank;
}

Summary Summarize(const facts::Store& store) {
  Collected input = collectForFindings(store);
  const std::vector<Finding> findings = analyze(input);
  Summary s;
  s.FunctionsAnalyzed = static_cast<int>(input.records.size());
  s.Total = static_cast<int>(findings.size());
  std::map<std::string, int, std::less<>> kinds, complexity, depth;
  int unranked = 0;
  for (const Finding& f : findings) {
    if (f.Severity == "high") {
      ++s.High;
    } else if (f.Severity == "medium") {
      ++s.Medium;
    } else {
      ++s.Low;
    }
    ++kinds[f.Kind];
    if (f.BigO.empty()) {
      ++depth[f.Label()];
    } else if (bigORank(f.BigO) == kSummaryNoRank) {
      ++unranked;
    } else {
      ++complexity[f.BigO];
    }
  }
  for (std::string_view kind : {"nested-loop", "compounded", "call-in-loop", "recursion"}) {
    auto it = kinds.find(kind);
    if (it != kinds.end() && it->second > 0) s.ByKind.push_back(Bucket{std::string(kind), it->second});
  }
  // Labels of equal rank stay in label order: the map hands them over so and
  // the sort is stable.
  s.ByComplexity = summaryBuckets(complexity);
  std::stable_sort(s.ByComplexity.begin(), s.ByComplexity.end(),
                   [](const Bucket& a, const Bucket& b) { return bigORank(a.Label) < bigORank(b.Label); });
  if (unranked > 0) s.ByComplexity.push_back(Bucket{"recursive", unranked});
  s.ByDepth = summaryBuckets(depth);
  std::stable_sort(s.ByDepth.begin(), s.ByDepth.end(),
                   [](const Bucket& a, const Bucket& b) { return summaryDepthOf(a.Label) < summaryDepthOf(b.Label); });
  s.Top.assign(findings.begin(), findings.begin() + std::min(kSummaryTop, findings.size()));
  return s;
}

}  // namespace tarvo::perf
