/*
 * Estimates the tokens and time that tool calls save an agent. TokensSaved prices a single call, a
 * snapshot by the share of the corpus it covers and other calls by tool weight and corpus size,
 * then takes off the size of the answer. ComputeValue works on accumulated counts and tokens, and
 * prices by count where no tokens were kept. The functions keep no state between calls.
 */
#include "pkg/status/value.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace tarvo::status {
namespace {

// Tokens of one unit of weight.
constexpr int64_t kTokensPerWeight = 800;
constexpr double kScaleFloorTokens = 1'800'000.0;
constexpr double kMaxScale = 8.0;
// What the agent would read of the corpus to answer by itself.
constexpr double kReadShare = 0.6;
constexpr double kAppendShare = 0.05;
constexpr int64_t kUnchangedSnapshotTokens = 2'000;
constexpr int64_t kPartialSnapshotOverhead = 2'000;
// A repository's count of snapshots, recorded before tokens were kept.
constexpr int64_t kLegacySnapshotTokens = 1'068'000;

// The array size must match the rows: with fewer rows the rest would be entries with an empty name
// and weight 0. Tools not listed get kDefaultWeight.
constexpr std::array<std::pair<std::string_view, int64_t>, 15> kWeights{{
    {"show_symbol", 3},
    {"snapshot_receipt", 3},
    {"set_baseline", 4},
    {"query_facts", 8},
    {"compare_receipts", 10},
    {"traverse", 10},
    {"find_path", 12},
    {"explore", 15},
    {"diff_snapshot", 15},
    {"coverage_report", 20},
    {"package_metrics", 20},
    {"impact_analysis", 25},
    {"query_insights", 30},
    {"find_orphans", 40},
    {"analyze_performance", 50},
}};
constexpr int64_t kDefaultWeight = 5;

// An explore call is worth 15 * 800 = 12,000 tokens, but on a corpus of 10,000 the cap makes it
// 6,000. A corpus size of 0 skips the cap, which would otherwise make the call worth nothing.
int64_t queryTokens(const ToolCall& call) {
  const double b =
      static_cast<double>(WeightFor(call.tool) * kTokensPerWeight) * QueryCorpusScale(call.corpus_tokens);
  const double cap = kReadShare * static_cast<double>(call.corpus_tokens);
  if (call.corpus_tokens > 0 && b > cap) return static_cast<int64_t>(cap);
  return static_cast<int64_t>(b);
}

// Any number of snapshots gets one flat amount; other tools are priced per call, without corpus
// scaling.
int64_t legacyTokens(std::string_view tool, int64_t count) {
  if (tool == "generate_snapshot") return count != 0 ? kLegacySnapshotTokens : 0;
  return count * WeightFor(tool) * kTokensPerWeight;
}

}  // namespace

int64_t WeightFor(std::string_view tool) {
  for (const auto& [name, weight] : kWeights) {
    if (name == tool) return weight;
  }
  return kDefaultWeight;
}

// Adds 1 for each doubling above the floor: 3,600,000 tokens give 2, and the limit of 8 is reached
// at 230,400,000. The early return also keeps zero away from the logarithm.
double QueryCorpusScale(int64_t corpus_tokens) {
  if (static_cast<double>(corpus_tokens) <= kScaleFloorTokens) return 1.0;
  return std::min(kMaxScale, 1.0 + std::log2(static_cast<double>(corpus_tokens) / kScaleFloorTokens));
}

// A quarter of a 100,000-token corpus changed gives 0.6 * 25,000 + 2,000 = 17,000 tokens.
int64_t SnapshotTokens(const SnapshotValue& v) {
  if (v.unchanged || v.changed_fraction == 0) return kUnchangedSnapshotTokens;
  // -1 (nothing to compare with), 1 and anything outside (0, 1) read the
  // whole corpus.
  const bool partial = v.changed_fraction > 0 && v.changed_fraction < 1;
  const double f = partial ? v.changed_fraction : 1.0;
  double e = kReadShare * (f * static_cast<double>(v.corpus_tokens));
  if (v.append) e += kAppendShare * static_cast<double>(v.prior_corpus_tokens);
  if (partial) e += static_cast<double>(kPartialSnapshotOverhead);
  // An append to a large prior corpus can exceed the new one: 10,000 tokens on top of 1,000,000
  // give 6,000 + 50,000, cut to 10,000.
  if (v.corpus_tokens > 0 && e > static_cast<double>(v.corpus_tokens)) return v.corpus_tokens;
  return static_cast<int64_t>(e);
}

int64_t TokensSaved(const ToolCall& call) {
  if (!call.ok) return 0;
  int64_t saved = call.snapshot ? SnapshotTokens(*call.snapshot) : queryTokens(call);
  // What the agent read of the answer anyway.
  saved -= call.response_bytes / 4;
  // An answer larger than the estimate counts as zero, so a call never lowers the totals.
  return std::max<int64_t>(saved, 0);
}

bool BeyondContext(const ToolCall& call) {
  return call.snapshot && call.snapshot->corpus_tokens + call.snapshot->prior_corpus_tokens > kContextWindowTokens;
}

// Counts 1.5 seconds per 2,500 tokens, so 1,000,000 tokens make ten minutes.
std::chrono::nanoseconds TimeSaved(int64_t tokens) {
  const double seconds = (static_cast<double>(tokens) / 2500.0) * 1.5;
  return std::chrono::nanoseconds(static_cast<int64_t>(seconds * 1e9));
}

ValueEstimate ComputeValue(const ToolCounts& counts, const ToolCounts& tokens) {
  ValueEstimate est;
  est.tools.reserve(counts.size());
  for (const auto& [tool, calls] : counts) {
    ToolValue row;
    row.tool = tool;
    row.calls = calls;
    const auto saved = tokens.find(tool);
    // A stored zero is kept as zero; only a missing entry is priced by count.
    row.tokens_saved = saved != tokens.end() ? saved->second : legacyTokens(tool, calls);
    row.time_saved = TimeSaved(row.tokens_saved);
    est.calls += row.calls;
    est.tokens_saved += row.tokens_saved;
    est.tools.push_back(std::move(row));
  }
  // Taken from the token sum, so the rounding of the single rows does not add up.
  est.time_saved = TimeSaved(est.tokens_saved);
  return est;
}

}  // namespace tarvo::status
