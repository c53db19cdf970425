/*
 * Turns performance findings into insights for a reader and marks the symbol facts of
 * high-severity functions with a perf_risk property. Prepare runs the analysis, keeps its findings
 * under keptMu_ and returns an edit that writes the marks. Explain takes those findings if they
 * still fit the store and otherwise runs Analyze again, so it also works without a Prepare before
 * it. Both paths end in findingsToInsights, which drops lower severities and limits the list per
 * repository.
 */
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal/facts/store.h"
#include "internal/parallel/map_files.h"
#include "internal/perf/findings.h"
#include "internal/perf/perf.h"

namespace tarvo::perf {
namespace {

// Insights listed one by one per repository; the rest go into one rollup.
constexpr int kExplainerPerRepoCap = 50;

facts::Insight explainerInsight(const Finding& f) {
  facts::Insight in;
  in.title = fmt::format("Performance risk ({}, {}): {}", f.Kind, f.Label(), f.Symbol);
  in.description = f.Why;
  if (!f.BigO.empty()) {
    in.description +=
        " Big-O is a deterministic estimate of structural worst case from parser facts, not a proof — "
        "treat as a lead to verify.";
  }
  in.confidence = f.Confidence;
  // The first entry is the only one that carries the file; the finding's own evidence lines follow
  // with just the symbol.
  std::vector<facts::Evidence> evidence;
  facts::Evidence head;
  head.file = f.File;
  head.symbol = f.Symbol;
  head.detail = f.Why;
  evidence.push_back(std::move(head));
  for (const std::string& line : f.Evidence) {
    facts::Evidence ev;
    ev.symbol = f.Symbol;
    ev.detail = line;
    evidence.push_back(std::move(ev));
  }
  in.evidence = std::move(evidence);
  in.actions = {"Confirm the hot path with a profiler or benchmark before optimizing",
                "Batch or hoist per-iteration I/O out of loops; add memoization or an iterative rewrite for recursion"};
  return in;
}

facts::Insight explainerRollup(int remainder) {
  facts::Insight in;
  in.title = fmt::format("Additional performance risks: {} more (see analyze_performance)", remainder);
  in.description = fmt::format(
      "{} further findings at medium severity or above are not listed individually. They are ranked below "
      "those above, not dismissed: call analyze_performance for the full set, with min_severity and "
      "package/repo filters.",
      remainder);
  in.confidence = 0.5;
  in.actions = {"Call analyze_performance with min_severity=high to see the worst of the remainder"};
  return in;
}

}  // namespace

// Relies on the order of the findings: the cap keeps the first ones of each repository, so they
// must come in ranked. The remainder is summed over all repositories: with 60 qualifying findings
// in one and 52 in another, 100 are listed and a single rollup reports 12 more.
std::vector<facts::Insight> findingsToInsights(const std::vector<Finding>& findings) {
  std::vector<facts::Insight> out;
  std::map<std::string, int, std::less<>> listed;  // per repository label
  int remainder = 0;
  for (const Finding& f : findings) {
    if (f.Severity != "high" && f.Severity != "medium") continue;
    int& n = listed[f.Repo];
    if (n >= kExplainerPerRepoCap) {
      ++remainder;
      continue;
    }
    ++n;
    out.push_back(explainerInsight(f));
  }
  if (remainder > 0) out.push_back(explainerRollup(remainder));
  return out;
}

base::Result<plugin::InsightList> Explainer::Explain(const base::Context&, facts::Store& store) {
  std::optional<std::vector<Finding>> kept;
  {
    // The lock covers only the hand-over, so a fresh analysis below runs without holding it.
    std::lock_guard lock(keptMu_);
    if (kept_ && keptStore_ == &store && keptCount_ == store.Count()) kept = std::move(kept_);
    // A moved-from optional still holds a value, hence the explicit reset. Findings that did not
    // match are dropped here too, and a second Explain analyzes afresh.
    kept_.reset();
    keptStore_ = nullptr;
  }
  if (kept) return findingsToInsights(*kept);
  return findingsToInsights(Analyze(store));
}

namespace {

// The least run of facts the edit's look-up gives a worker.
constexpr size_t kEditFactsPerRange = 16384;

}  // namespace

base::Result<plugin::StoreEdit> Explainer::Prepare(const base::Context&, const facts::Store& store,
                                                   const plugin::WalkedSources*) {
  // Each function keeps the kind of its first, highest-ranked high finding.
  // By name, the repositories with such a function and that kind.
  using riskMap = std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>, base::StrHash,
                                     base::StrEq>;
  // Shared because the returned edit reads the map after Prepare has returned.
  auto risk = std::make_shared<riskMap>();
  std::vector<Finding> findings = Analyze(store);
  for (const Finding& f : findings) {
    if (f.Severity != "high") continue;
    auto& repos = (*risk)[f.Symbol];
    // A later finding for the same symbol and repository leaves the first kind in place, while the
    // same symbol in another repository gets its own entry.
    const bool seen = std::any_of(repos.begin(), repos.end(),
                                  [&](const auto& r) { return r.first == f.Repo; });
    if (!seen) repos.emplace_back(f.Repo, f.Kind);
  }
  {
    std::lock_guard lock(keptMu_);
    // Moving is possible only now that the loop is done; the map holds its own copies of the
    // strings. This comes before the early return below, so Explain can reuse the findings even
    // when none is high.
    kept_ = std::move(findings);
    keptStore_ = &store;
    keptCount_ = store.Count();
  }
  if (risk->empty()) return plugin::StoreEdit();
  return plugin::StoreEdit([risk](facts::Store& target) {
    // The kind each symbol fact of a risky function in its repository
    // takes; null for any other fact.
    const auto kindOf = [&risk](const facts::Fact& fact) -> const std::string* {
      if (fact.kind != "symbol") return nullptr;
      auto it = risk->find(fact.name.view());
      if (it == risk->end()) return nullptr;
      for (const auto& [repo, kind] : it->second) {
        if (repo == fact.repo.view()) return &kind;
      }
      return nullptr;
    };
    // The facts are found on the workers (the test only reads), and edited
    // in store order.
    const facts::FactList list = target.FactsRef();
    const std::vector<size_t> at = parallel::PositionsWhere(
        list.size(), kEditFactsPerRange, [&](size_t i) { return kindOf(list[i]) != nullptr; });
    // kindOf cannot return null here, since the positions were chosen by the same test and setting
    // perf_risk leaves the kind, name and repository it reads unchanged.
    target.UpdateAt(at, [&](size_t, facts::Fact& fact) { fact.SetProp("perf_risk", base::Value(*kindOf(fact))); });
  });
}

base::Status Explainer::Annotate(const base::Context& ctx, facts::Store& store) {
  return plugin::AnnotateInTurn(*this, ctx, store, nullptr);
}

}  // namespace tarvo::perf
