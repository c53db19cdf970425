/*
 * Finds callables whose cyclomatic complexity stands out from the rest of the store. One pass over
 * the facts filters out tests, other symbol kinds and unmeasured symbols, and collects entries and
 * their values side by side. The threshold comes from all collected values, so selection can start
 * only after that pass; the selected entries are then sorted, cut to the maximum and turned into
 * insights. Entries point at facts in the list and do not own them.
 */
#include "internal/explainers/complexity/complexity.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/explainers/common/stats.h"
#include "internal/facts/vocab.h"

namespace tarvo::explainers::complexity {

namespace {

// An absolute floor beside the statistical one: where nearly all functions have complexity 1, the
// threshold can lie near 2.
constexpr int64_t kMinComplexity = 10;
constexpr size_t kMaxFindings = 15;

struct entry {
  const facts::Fact* fact;
  int64_t complexity;
};

// Only callables are measured; a symbol without a kind is given the benefit
// of the doubt.
bool Measurable(const facts::Fact& f) {
  const base::Value* kind = f.Prop("symbol_kind");
  if (kind == nullptr) return true;
  // A symbol_kind that is not a string is treated like a missing one.
  const base::Str* s = kind->as_string();
  if (s == nullptr) return true;
  return *s == "function" || *s == "method" || *s == "getter";
}

// An integer as it is, a float truncated toward zero (read back from
// facts.jsonl), anything else absent.
std::optional<int64_t> Cyclomatic(const facts::Fact& f) {
  const base::Value* v = f.Prop("cyclomatic");
  if (v == nullptr) return std::nullopt;
  if (const int64_t* i = v->as_int()) return *i;
  if (const double* d = v->as_float()) {
    // Converting a double outside the int64_t range is undefined behaviour. The bound lies just
    // under 2^63, about 9.22e18, and infinities and NaN are refused first.
    if (!std::isfinite(*d) || std::fabs(*d) >= 9.2e18) return std::nullopt;
    return static_cast<int64_t>(std::trunc(*d));
  }
  return std::nullopt;
}

facts::Insight EntryInsight(const entry& e) {
  facts::Insight in;
  in.title = fmt::format("High cyclomatic complexity: {} ({})", e.fact->name.view(), e.complexity);
  in.description = fmt::format(
      "{} has a cyclomatic complexity of {} — well above the repo average. Highly branched functions "
      "are hard to test fully and are frequent defect sites.",
      base::quote(e.fact->name.view()), e.complexity);
  in.confidence = 0.7;
  facts::Evidence ev;
  ev.file = e.fact->file;
  ev.symbol = e.fact->name;
  ev.detail = fmt::format("cyclomatic complexity {} at line {}", e.complexity, e.fact->line);
  in.evidence = std::vector<facts::Evidence>{std::move(ev)};
  in.actions = {"Extract guard clauses and nested branches into helper functions",
                "Replace deep conditionals with table/strategy dispatch where possible",
                "Add tests covering the distinct branches before refactoring"};
  return in;
}

}  // namespace

base::Result<plugin::InsightList> ComplexityExplainer::Explain(const base::Context&, facts::Store& store) {
  // The store's own list, read in place: no copy of every symbol.
  const facts::FactList all = store.FactsRef();

  // One declaration per conditional-compilation branch counts once.
  struct PairHash {
    size_t operator()(const std::pair<std::string_view, std::string_view>& p) const noexcept {
      return std::hash<std::string_view>()(p.first) * 31 + std::hash<std::string_view>()(p.second);
    }
  };
  // The views point into the facts' own strings, so the list must outlive this set.
  std::unordered_set<std::pair<std::string_view, std::string_view>, PairHash> conditional_seen;
  // The facts of one file come together: its test-path verdict is reused.
  base::Str last_file;
  bool last_is_test = false;
  std::vector<entry> entries;
  std::vector<double> values;
  for (const facts::Fact& f : all) {
    if (f.kind != "symbol") continue;
    // Only facts marked conditional enter the set; unmarked facts with the same name and file are
    // each counted.
    if (f.PropBool("conditional") && !conditional_seen.emplace(f.name.view(), f.file.view()).second) {
      continue;
    }
    // An empty path is checked each time, since last_file starts out empty and would otherwise
    // match before any verdict exists.
    if (f.file.empty() || f.file != last_file) {
      last_file = f.file;
      last_is_test = facts::IsTestPath(f.file.view());
    }
    if (last_is_test || !Measurable(f)) continue;
    const std::optional<int64_t> c = Cyclomatic(f);
    if (!c) continue;
    entries.push_back({&f, *c});
    values.push_back(static_cast<double>(*c));
  }
  // Nothing was measured, so there is no threshold to compute.
  if (entries.empty()) return plugin::InsightList{};

  const double threshold = common::OutlierThreshold(values);
  std::vector<entry> selected;
  for (const entry& e : entries) {
    // The comparison is strict: when all values are equal the deviation is 0, the threshold is
    // that value, and nothing is selected.
    if (e.complexity >= kMinComplexity && static_cast<double>(e.complexity) > threshold) selected.push_back(e);
  }
  // Sorting comes before the cut, so the highest values survive it. Facts equal in both complexity
  // and name stay in store order.
  std::stable_sort(selected.begin(), selected.end(), [](const entry& a, const entry& b) {
    if (a.complexity != b.complexity) return a.complexity > b.complexity;
    return a.fact->name < b.fact->name;
  });
  if (selected.size() > kMaxFindings) selected.resize(kMaxFindings);

  plugin::InsightList out;
  for (const entry& e : selected) out.push_back(EntryInsight(e));
  return out;
}

}  // namespace tarvo::explainers::complexity
