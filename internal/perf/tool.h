// The steps of the analyze_performance tool, each a pure function of its
// inputs: kind filters, filtering, paging, the counts and the three
// renderings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/mcp/mcp.h"
#include "internal/perf/analysis.h"

namespace tarvo::facts {
class Store;
}

namespace tarvo::perf {

// The tool's arguments; every one optional.
struct PerfToolArgs {
  std::string Package;
  std::string Repo;
  std::string Symbol;
  std::string MinSeverity;
  std::string Kind;
  int64_t Limit = 0;
  int64_t Offset = 0;
  std::string OutputMode;
  int64_t MaxTokens = 0;
};

using PerfCounts = std::map<std::string, int, std::less<>>;

// The counts of a result; JSON "summary".
struct PerfToolSummary {
  int FunctionsAnalyzed = 0;  // distinct symbols among the filtered findings
  int TotalFindings = 0;
  PerfCounts BySeverity;
  PerfCounts ByBigO;
  PerfCounts ByDepth;  // by label, over findings without big-O
  int RepoWideFindings = 0;  // before filtering
};

// The full answer.
struct PerfToolResponse {
  std::vector<Finding> Findings;
  PerfToolSummary Summary;
  int Returned = 0;
  int Offset = 0;
  int NextOffset = 0;
  std::string Note;
};

struct PerfPage {
  int Offset = 0;  // the effective offset
  std::vector<Finding> Findings;
};

struct KindRow {
  std::string_view Name;
  std::string_view Legend;
};

// What the full answer's note always says, before the legend.
inline constexpr std::string_view kPerfNote =
    "big_o (recursion, and a call-in-loop whose call sits in one loop) is a deterministic estimate of worst case "
    "from parser facts, not a proof. depth (nested-loop, compounded, and a call-in-loop whose call sits in a "
    "nest) is a count of nested loops and NOT a complexity: nested loops multiply only when each walks an "
    "independent collection. Supports Go, Python, Ruby, Swift, Kotlin, Scala, Dart, TypeScript, Java, C++, and "
    "C#. SCALA: a `for … yield` comprehension and flatMap/fold are monadic binds as often as iteration, so they "
    "raise loop_depth but NOT scaling depth — a finding over one is downgraded rather than claimed; a "
    "combinator applied to an Option is discounted the same way. ";

void WriteJSON(base::JsonWriter& w, const CallEvidence& c);
void WriteJSON(base::JsonWriter& w, const Finding& f);
void WriteJSON(base::JsonWriter& w, const PerfToolSummary& s);
void WriteJSON(base::JsonWriter& w, const PerfToolResponse& r);

// The five kinds with their legends, in listing order.
const std::vector<KindRow>& kindTable();
std::vector<std::string> kindNames();
// The trimmed, non-empty comma-separated parts; empty means no kind filter.
std::set<std::string, std::less<>> kindSet(std::string_view kind);
// The parts of kind that name no kind, ascending.
std::vector<std::string> unknownKinds(std::string_view kind);

std::vector<Finding> filterFindings(const std::vector<Finding>& findings, const PerfToolArgs& args);
PerfToolSummary summarize(const std::vector<Finding>& all, const std::vector<Finding>& filtered);
PerfPage page(const std::vector<Finding>& filtered, int64_t limit, int64_t offset);
std::string describeFilter(const PerfToolArgs& args);

std::string renderPerfSummary(const PerfToolSummary& s, const std::vector<Finding>& filtered,
                              const PerfToolArgs& args);
std::string renderPerfCompact(const std::vector<Finding>& page);
std::string pageLine(int offset, int returned, int total);
std::string kindLegend(const std::vector<Finding>& findings);
std::string withLegend(std::string text, const std::vector<Finding>& findings);

// Every finding the tool reports (the four record kinds and the query-loop
// findings), in ranking order.
std::vector<Finding> allFindings(const facts::Store& store);

// One call of the tool over a store (null when none is published).
mcp::ToolResult analyzePerformance(const facts::Store* store, const PerfToolArgs& args);
// The same over the findings of a store with facts.
mcp::ToolResult analyzePerformance(const std::vector<Finding>& all, const PerfToolArgs& args);

// allFindings of the published store, kept for the next call while that
// very store stays published and frozen (a frozen store no longer changes).
// The store is held weakly and compared by owner, so a store freed and
// another made at its address never meets the old answer; a store that is
// not frozen is analysed on every call. Safe to call from several threads.
class FindingsMemo {
 public:
  std::shared_ptr<const std::vector<Finding>> Get(const std::shared_ptr<facts::Store>& store);

 private:
  std::mutex mu_;
  std::weak_ptr<facts::Store> store_;
  const facts::Store* address_ = nullptr;
  size_t count_ = 0;
  std::shared_ptr<const std::vector<Finding>> findings_;
};

}  // namespace tarvo::perf
