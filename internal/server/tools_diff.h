// set_baseline, diff_snapshot, snapshot_receipt and compare_receipts: the
// tools that close an agent's edit loop, and the pieces of their answers
// that need no server.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/value.h"
#include "internal/conformance/conformance.h"
#include "internal/facts/snapshot.h"
#include "internal/mcp/mcp.h"

namespace tarvo::server {

// What diff_snapshot was asked to check the change against: the target the
// agent meant to change and the packages it expected to touch, with the
// radius bounds clamped to their ranges (depth 1-10, default 3; nodes
// 1-500, default 200).
struct ConformanceRequest {
  std::string target;
  std::vector<std::string> expected_packages;
  int max_depth = 3;
  int max_nodes = 200;

  // Whether the call asks for a conformance report at all.
  bool Asked() const { return !target.empty() || !expected_packages.empty(); }
};

ConformanceRequest ConformanceRequestOf(const mcp::Arguments& args);

// The conformance verdict on a change as the diff answer carries it: its
// Markdown (empty when it declares no scope and found no spillover) and the
// report itself, written under "conformance".
struct ConformanceReport {
  std::string markdown;
  conformance::Report report;
};

// The text alone without a report or with an empty rendering; otherwise
// the rendering without its leading line breaks, one line feed, the text.
std::string conformanceFirst(const std::optional<ConformanceReport>& report, std::string_view text);

// The Markdown receipt: provenance, then extraction quality.
std::string renderReceipt(const facts::Receipt& receipt);

}  // namespace tarvo::server
