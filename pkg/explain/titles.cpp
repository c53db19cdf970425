// Numbers and names read back out of the explainers' titles and details.

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "internal/base/utf8.h"
#include "pkg/explain/parts.h"

namespace tarvo::explain {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digits of text from pos on as a number, pos moved past them. A run
// too long for 64 bits stops growing at the largest value.
int64_t digitsAt(std::string_view text, size_t& pos) {
  int64_t n = 0;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  for (; pos < text.size() && isDigit(text[pos]); ++pos) {
    const int64_t d = text[pos] - '0';
    n = n > (kMax - d) / 10 ? kMax : n * 10 + d;
  }
  return n;
}

int64_t intAt(const std::vector<int64_t>& ints, size_t i) { return i < ints.size() ? ints[i] : 0; }

}  // namespace

int64_t firstParenInt(std::string_view text) {
  size_t pos = text.find('(');
  if (pos == std::string_view::npos) return 0;
  while (pos < text.size() && !isDigit(text[pos])) ++pos;
  return digitsAt(text, pos);
}

std::string nameBetween(std::string_view text, std::string_view prefix, std::string_view stop) {
  if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  if (const size_t at = text.find(stop); at != std::string_view::npos) text = text.substr(0, at);
  return std::string(base::trim_space(text));
}

std::vector<int64_t> allInts(std::string_view text) {
  std::vector<int64_t> out;
  size_t pos = 0;
  while (pos < text.size()) {
    if (isDigit(text[pos])) {
      out.push_back(digitsAt(text, pos));
    } else {
      ++pos;
    }
  }
  return out;
}

std::vector<int64_t> metricInts(std::string_view text, std::string_view marker) {
  if (const size_t at = text.find(marker); at != std::string_view::npos) text.remove_prefix(at);
  return allInts(text);
}

int64_t leadingInt(std::string_view text) {
  size_t pos = 0;
  return digitsAt(text, pos);
}

std::string fanDetail(const std::vector<int64_t>& ints) {
  return fmt::format("fan-in {} / out {}", intAt(ints, 0), intAt(ints, 1));
}

std::string surfaceDetail(const std::vector<int64_t>& ints) {
  return fmt::format("{}/{} ({}%)", intAt(ints, 0), intAt(ints, 1), intAt(ints, 2));
}

std::vector<LabelCount> sortedCounts(const std::map<std::string, int64_t, std::less<>>& counts) {
  std::vector<LabelCount> out;
  out.reserve(counts.size());
  for (const auto& [label, count] : counts) out.push_back({label, count});
  // The map is in label order already: a stable sort by count keeps it
  // within equal counts.
  std::stable_sort(out.begin(), out.end(), [](const LabelCount& a, const LabelCount& b) { return a.Count > b.Count; });
  return out;
}

void addFinding(FindingGroup& group, std::string name, std::string detail) {
  ++group.Count;
  if (group.Top.size() < 5) group.Top.push_back({std::move(name), std::move(detail)});
}

}  // namespace tarvo::explain
