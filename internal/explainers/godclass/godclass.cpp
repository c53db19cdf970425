#include "internal/explainers/godclass/godclass.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/explainers/common/framework_base.h"
#include "internal/explainers/common/stats.h"
#include "internal/explainers/common/symbols.h"
#include "internal/facts/graph.h"
#include "internal/facts/vocab.h"
#include "internal/parallel/map_files.h"

namespace tarvo::explainers::godclass {

namespace {

constexpr int kMinFanIn = 8;
constexpr size_t kMaxFindings = 25;
constexpr size_t kShownDependents = 8;
// The least run of names measured on one worker.
constexpr size_t kNamesPerRange = 8192;

struct candidate {
  const facts::Fact* fact;
  int fanIn;
  std::vector<std::string> labels;
};

facts::Insight CandidateInsight(const candidate& c, double threshold) {
  const std::string& name = c.fact->name.str();
  facts::Insight in;
  in.title = fmt::format("High fan-in symbol: {} ({} dependents)", name, c.fanIn);
  in.description = fmt::format(
      "{} is depended upon by {} other symbols — well above the repo average. High fan-in concentrates "
      "change risk: edits here ripple across many call sites, and it often indicates a missing or "
      "overly broad abstraction.",
      base::quote(name), c.fanIn);
  std::vector<facts::Evidence> evidence;
  facts::Evidence self;
  self.symbol = c.fact->name;
  self.file = c.fact->file;
  self.detail = fmt::format("{} symbols depend on this", c.fanIn);
  evidence.push_back(std::move(self));
  for (size_t i = 0; i < c.labels.size() && i < kShownDependents; ++i) {
    facts::Evidence ev;
    ev.symbol = c.labels[i];
    ev.detail = "depends on " + name;
    evidence.push_back(std::move(ev));
  }
  in.evidence = std::move(evidence);
  in.confidence = confidence(c.fanIn, threshold);
  in.actions = {"Split the symbol along distinct responsibilities its callers use",
                "Introduce narrower interfaces so callers depend only on what they need",
                "Stabilize its public contract to limit churn for dependents"};
  return in;
}

}  // namespace

double confidence(int fan_in, double threshold) {
  return std::min(0.95, 0.5 + 0.5 * (fan_in / threshold - 1));
}

base::Result<plugin::InsightList> GodClassExplainer::Explain(const base::Context&, facts::Store& store) {
  // The view keeps the facts alive while the pointers below are used.
  const facts::FactList all = store.FactsRef();

  // The first fact of each name, in store order. No sort of every symbol
  // is needed: the statistics do not depend on the order, and the
  // candidates are sorted by fan-in and name below.
  const std::vector<const facts::Fact*> firsts = common::FirstSymbolOfEachName(all);
  // The names are listed from the facts while the graph may still be
  // building: only the measures below wait for it.
  const std::shared_ptr<const facts::Graph> graph = store.GetGraph();
  if (!graph || firsts.empty()) return plugin::InsightList{};

  // Each name's measure goes into its own slot, on the workers.
  std::vector<int> fan_in(firsts.size());
  std::vector<double> values(firsts.size());
  parallel::ForEachRange(firsts.size(), kNamesPerRange, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      fan_in[i] = graph->ArchitecturalFanIn(firsts[i]->name.view());
      values[i] = fan_in[i];
    }
  });
  // Every symbol enters the statistics, test code and framework bases too.
  const double threshold = common::OutlierThreshold(values);

  std::vector<candidate> candidates;
  for (size_t i = 0; i < firsts.size(); ++i) {
    const facts::Fact& f = *firsts[i];
    if (fan_in[i] < kMinFanIn || !(fan_in[i] > threshold)) continue;
    if (common::IsRubyFrameworkBaseSymbol(f.name.view(), f.file.view())) continue;
    if (facts::IsTestPath(f.file.view())) continue;
    candidates.push_back({&f, fan_in[i], {}});
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const candidate& a, const candidate& b) {
    if (a.fanIn != b.fanIn) return a.fanIn > b.fanIn;
    return a.fact->name < b.fact->name;
  });
  if (candidates.size() > kMaxFindings) candidates.resize(kMaxFindings);

  plugin::InsightList out;
  for (candidate& c : candidates) {
    for (const facts::Edge& e : graph->ArchitecturalReverseEdges(c.fact->name.view())) {
      c.labels.push_back(e.target.str());
    }
    std::sort(c.labels.begin(), c.labels.end());
    out.push_back(CandidateInsight(c, threshold));
  }
  return out;
}

}  // namespace tarvo::explainers::godclass
