// The performance analysis as the rest of the program sees it: the
// explainer "performance" (also an annotator writing `perf_risk`), the MCP
// tool `analyze_performance` and the summary of the --explain report.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/error.h"
#include "internal/facts/fact.h"
#include "internal/mcp/mcp.h"
#include "internal/perf/analysis.h"
#include "pkg/mcputil/mcputil.h"
#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::facts {
class Store;
}

namespace tarvo::perf {

// Points at functions whose cost grows with their input. Explain turns the
// findings of medium severity and up into insights, at most 50 per
// repository and a closing rollup of the rest; Annotate marks every
// function with a high finding with `perf_risk`, the kind of its worst one.
class Explainer : public plugin::Explainer, public plugin::Annotator, public plugin::StagedAnnotator {
 public:
  std::string Name() override { return "performance"; }
  base::Result<plugin::InsightList> Explain(const base::Context& ctx, facts::Store& store) override;
  base::Status Annotate(const base::Context& ctx, facts::Store& store) override;
  // The analysis; the edit writes `perf_risk`.
  base::Result<plugin::StoreEdit> Prepare(const base::Context& ctx, const facts::Store& store,
                                          const plugin::WalkedSources* sources) override;

 private:
  // The findings Annotate made, kept for the Explain that follows it on the
  // same store: the explain stage runs each annotator and then each
  // explainer, and what the analysis reads (symbol, storage, route and
  // dependency facts; none of the props the annotators write) stays as it
  // was in between. Explain takes them at most once; a different store, or
  // one whose fact count changed, is analysed afresh.
  std::mutex keptMu_;
  const facts::Store* keptStore_ = nullptr;
  size_t keptCount_ = 0;
  std::optional<std::vector<Finding>> kept_;
};

// The findings as insights, in order (the explainer's step after analyze).
std::vector<facts::Insight> findingsToInsights(const std::vector<Finding>& findings);

// Adds the tool analyze_performance, which answers from the store that
// store() returns on each call.
void Register(mcp::Server& server, mcputil::StoreGetter store);

// The findings in brief, for the --explain report (no query-loop findings).
struct Summary {
  int FunctionsAnalyzed = 0;  // function records collected
  int Total = 0;
  int High = 0;
  int Medium = 0;
  int Low = 0;                           // every severity other than high and medium
  std::vector<Bucket> ByKind;            // the four record kinds with a count, in kind order
  std::vector<Bucket> ByComplexity;      // ranked big-O labels, then "recursive"
  std::vector<Bucket> ByDepth;           // depth labels of findings without big-O
  std::vector<Finding> Top;              // the first 8 in ranking order
};

Summary Summarize(const facts::Store& store);

// The rank of a big-O label, 1000 for one without a rank.
int bigORank(std::string_view bigO);

}  // namespace tarvo::perf
