// What a tool call is worth: an estimate of the tokens the agent did not
// have to read from the repository to get the same answer, and of the
// reading time that saves. The usage tracker prices each call as it is
// recorded; the status reports and the dashboard turn a repository's count
// and token maps into value rows. Every figure is an estimate and is shown
// as approximate.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/server/usage.h"

namespace tarvo::status {

using server::SnapshotValue;
using server::ToolCall;

// Tool name -> an integer (calls, or tokens saved).
using ToolCounts = std::map<std::string, int64_t, std::less<>>;

// A snapshot whose corpus and prior corpus together pass this many tokens
// is beyond one context window.
inline constexpr int64_t kContextWindowTokens = 1'000'000;

// The price weight of a query tool; 5 for a tool the table does not name.
int64_t WeightFor(std::string_view tool);

// 1 up to 1,800,000 corpus tokens, then 1 + log2(t / 1,800,000), at most 8.
double QueryCorpusScale(int64_t corpus_tokens);

// What a snapshot run is worth in tokens.
int64_t SnapshotTokens(const SnapshotValue& v);

// The tokens a call saved: 0 for a failed call, else the snapshot or query
// price less a quarter of the response's bytes, never below 0.
int64_t TokensSaved(const ToolCall& call);

// Whether the call's snapshot covered more than one context window.
bool BeyondContext(const ToolCall& call);

// The reading time of n tokens: 1.5 seconds per 2,500 tokens, truncated to
// whole nanoseconds.
std::chrono::nanoseconds TimeSaved(int64_t tokens);

struct ToolValue {
  std::string tool;
  int64_t calls = 0;
  std::chrono::nanoseconds time_saved{0};
  int64_t tokens_saved = 0;
};

struct ValueEstimate {
  std::vector<ToolValue> tools;  // by tool name, ascending bytes
  int64_t calls = 0;
  std::chrono::nanoseconds time_saved{0};  // of the total tokens, not a sum of the rows
  int64_t tokens_saved = 0;
};

// One row per tool of counts. A tool without an entry in tokens (a usage
// record written before tokens were kept) is priced from its count alone;
// tools only in tokens are not listed.
ValueEstimate ComputeValue(const ToolCounts& counts, const ToolCounts& tokens);

}  // namespace tarvo::status
