/*
 * Scores symbols by how many callers and callees they have and turns the outliers into insights.
 * Explain takes one fact per name, measures the degrees on workers, derives a threshold from the
 * full set of scores, then filters, ranks and cuts the list before CandidateInsight writes the
 * text. The threshold has to come before the filters, because symbols that are left out of the
 * report still shape it. Candidates hold raw pointers into the fact list, so Explain keeps that
 * list until the insights are built.
 */
#include "internal/explainers/hotspots/hotspots.h"

#include <algorithm>
#include <functional>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/explainers/common/framework_base.h"
#include "internal/explainers/common/stats.h"
#include "internal/explainers/common/symbols.h"
#include "internal/facts/vocab.h"
#include "internal/parallel/map_files.h"

namespace tarvo::explainers::hotspots {

namespace {

constexpr int kMinDegree = 3;
constexpr size_t kMaxFindings = 20;
constexpr size_t kShownNeighbours = 5;
// The least run of names measured on one worker.
constexpr size_t kNamesPerRange = 8192;

// One measured name. The fact is borrowed from the list that Explain holds, and the score is the
// product of the two degrees, held in 64 bits.
struct candidate {
  const facts::Fact* fact;
  int in;
  int out;
  int64_t score;
};

// Evidence starts with the symbol itself, then callers, then callees, so it has at most 1 + 5 + 5
// = 11 entries. The title, description and score line carry the full degrees even when the
// neighbours are cut.
facts::Insight CandidateInsight(const candidate& c, const facts::Graph& graph) {
  const std::string& name = c.fact->name.str();
  facts::Insight in;
  in.title = fmt::format("Call-graph hotspot: {} (fan-in {}, fan-out {})", name, c.in, c.out);
  in.description = fmt::format(
      "{} is a pinch point: {} symbols call into it and it calls out to {} others, so a large share of "
      "call chains pass through it (degree-centrality proxy for betweenness). Such chokepoints are "
      "high-risk to change and high-value to test.",
      base::quote(name), c.in, c.out);
  std::vector<facts::Evidence> evidence;
  facts::Evidence self;
  self.symbol = c.fact->name;
  self.file = c.fact->file;
  self.detail = fmt::format("fan-in {} × fan-out {} = score {}", c.in, c.out, c.score);
  evidence.push_back(std::move(self));
  // Neighbours are picked in target order, so the choice does not depend on the order in which the
  // graph lists its edges.
  for (const facts::Edge& e : firstN(graph.ArchitecturalReverseEdges(name), kShownNeighbours)) {
    facts::Evidence ev;
    ev.symbol = e.target;
    ev.detail = "calls into " + name;
    evidence.push_back(std::move(ev));
  }
  for (const facts::Edge& e : firstN(graph.ArchitecturalForwardEdges(name), kShownNeighbours)) {
    facts::Evidence ev;
    ev.symbol = e.target;
    ev.detail = "called by " + name;
    evidence.push_back(std::move(ev));
  }
  in.evidence = std::move(evidence);
  in.actions = {"Add focused tests around this chokepoint before refactoring",
                "Consider decomposing it so call paths don't all funnel through one symbol",
                "Verify it isn't doing orchestration that belongs in callers"};
  in.confidence = 0.7;
  return in;
}

}  // namespace

void sortEdges(std::vector<facts::Edge>& edges) {
  std::stable_sort(edges.begin(), edges.end(),
                   [](const facts::Edge& a, const facts::Edge& b) { return a.target < b.target; });
}

std::vector<facts::Edge> firstN(const std::vector<facts::Edge>& edges, size_t n) {
  // The sort runs on a copy and leaves the caller's list as it was. It must precede the cut, so
  // that the n smallest targets remain; a shorter list is returned whole.
  std::vector<facts::Edge> out = edges;
  sortEdges(out);
  if (out.size() > n) out.resize(n);
  return out;
}

base::Result<plugin::InsightList> HotspotExplainer::Explain(const base::Context&, facts::Store& store) {
  // The view keeps the facts alive while the pointers below are used.
  const facts::FactList all = store.FactsRef();

  const std::vector<const facts::Fact*> firsts = common::FirstSymbolOfEachName(all);
  // The names are listed from the facts while the graph may still be
  // building: only the measures below wait for it.
  const std::shared_ptr<const facts::Graph> graph = store.GetGraph();
  // A missing graph or a store without symbols gives a successful empty list, not an error.
  if (!graph || firsts.empty()) return plugin::InsightList{};
  // Each name's measures go into its own slot, on the workers.
  std::vector<candidate> measured(firsts.size());
  parallel::ForEachRange(firsts.size(), kNamesPerRange, [&](size_t begin, size_t end) {
    // The vector already has its full size, so workers write to separate slots without a lock and
    // the results keep the order of firsts.
    for (size_t i = begin; i < end; ++i) {
      const facts::Fact* f = firsts[i];
      const int out = graph->ArchitecturalFanOut(f->name.view());
      // A leaf scores 0 whatever calls it, and is never a candidate: its
      // (costlier) fan-in is not needed.
      const int in = out == 0 ? 0 : graph->ArchitecturalFanIn(f->name.view());
      // One factor is widened before the multiplication: 100000 × 100000 is 10000000000, which a
      // 32-bit int cannot hold.
      measured[i] = {f, in, out, int64_t{in} * out};
    }
  });
  std::vector<double> scores;
  scores.reserve(measured.size());
  for (const candidate& c : measured) scores.push_back(static_cast<double>(c.score));
  // Every symbol enters the statistics, test code and framework bases too.
  const double threshold = common::OutlierThreshold(scores);

  std::vector<candidate> candidates;
  for (const candidate& c : measured) {
    // The product alone is not enough: degrees 2 and 50 score 100 but fail the degree check. The
    // score comparison is strict, so a graph where all scores are equal reports nothing.
    if (c.in < kMinDegree || c.out < kMinDegree || !(static_cast<double>(c.score) > threshold)) continue;
    if (common::IsRubyFrameworkBaseSymbol(c.fact->name.view(), c.fact->file.view())) continue;
    if (facts::IsTestPath(c.fact->file.view())) continue;
    candidates.push_back(c);
  }
  // Equal scores are ordered by name, which decides who survives the cut below.
  std::stable_sort(candidates.begin(), candidates.end(), [](const candidate& a, const candidate& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.fact->name < b.fact->name;
  });
  if (candidates.size() > kMaxFindings) candidates.resize(kMaxFindings);

  plugin::InsightList out;
  for (const candidate& c : candidates) out.push_back(CandidateInsight(c, *graph));
  return out;
}

}  // namespace tarvo::explainers::hotspots
