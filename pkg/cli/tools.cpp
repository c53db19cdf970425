/*
 * Holds the tool table as compile-time string views and turns it into text in two steps: the rows
 * are copied into owning entries, then a renderer measures the names and writes a line for each.
 * The renderer works on whatever list it is given, so its column rule can be tried with names the
 * table lacks; the overload without arguments feeds it the built-in rows. Row order in the table
 * is the order of the output, as nothing here sorts.
 */
#include "pkg/cli/tools.h"

#include <algorithm>
#include <string_view>

#include "pkg/cli/pad.h"

namespace tarvo::cli {
namespace {

// A floor for the name column, not a limit. The longest name in the table, architecture_history,
// has 20 characters, so the built-in list is laid out at 22.
constexpr size_t kNameWidth = 22;

struct Tool {
  std::string_view name;
  std::string_view description;
};

constexpr Tool kTools[] = {
    {"generate_snapshot", "Index a repository and extract its architecture as queryable facts."},
    {"explore", "Primary exploration tool — use this first after generate_snapshot."},
    {"query_facts", "Precision filter over extracted facts."},
    {"show_symbol", "Return the source code implementation of a named symbol."},
    {"traverse", "Walk the dependency/call graph from a starting node."},
    {"find_path", "Find the shortest path between two nodes in the architectural graph."},
    {"impact_analysis", "Compute the blast radius of changing a target node."},
    {"endpoint_impact",
     "Who calls one HTTP endpoint, and which screens sit behind them — the cross-repo question the route facts "
     "already answer."},
    {"governing_intent",
     "Which knowledge pages govern this code — and which code a page governs. The reverse query, without the "
     "blast radius."},
    {"constraints_for",
     "The pre-edit contract for a file or fact — its components, the rules binding them, and current violations "
     "naming it."},
    {"plan_check",
     "Plan an intended change: governing constraints, blast radius, and — for a patch — the counterfactual "
     "constraint verdicts, before any edit exists."},
    {"coverage_report",
     "Per-service edge coverage — tell a genuinely isolated service from one whose edges could not be resolved."},
    {"query_insights",
     "Fetch the architectural findings explainers computed during generate_snapshot (cycles, god-class, unused "
     "routes, …)."},
    {"set_baseline", "Pin the current snapshot as the baseline for diff_snapshot."},
    {"diff_snapshot", "Show what changed in the architecture between the baseline snapshot and the current one."},
    {"snapshot_receipt",
     "Show the receipt for the current snapshot — a compact manifest of what the graph was generated over and how "
     "complete extraction was."},
    {"compare_receipts",
     "Compare the current snapshot's receipt against a baseline's to check they are comparable before trusting a "
     "diff."},
    {"package_metrics",
     "Compute Robert C. Martin's package metrics (Ca, Ce, instability, abstractness, distance)."},
    {"find_orphans", "Find unreferenced symbols (dead code) in the codebase."},
    {"analyze_performance",
     "Rank performance risks per function: calls in loops (N+1) and recursion with a Big-O, nested loops with "
     "their depth."},
    {"architecture_history",
     "Show how the architecture changed over time — one entry per recorded snapshot, with what moved since the "
     "previous one."},
    {"architecture_blame",
     "Find when something entered the architecture and when it left — \"when did this module start importing "
     "that one?\"."},
};

}  // namespace

std::vector<ToolEntry> OSSTools() {
  std::vector<ToolEntry> out;
  out.reserve(std::size(kTools));
  for (const auto& t : kTools) out.push_back({std::string(t.name), std::string(t.description)});
  return out;
}

std::string RenderToolList(const std::vector<ToolEntry>& tools) {
  size_t width = kNameWidth;
  // The whole list is measured before a line is written, since a long name further down moves the
  // descriptions of the rows above it. A 25-character name puts them after 2 + 25 + 2 = 29
  // columns, against 26 at the default width. Bytes are never fewer than the characters
  // append_padded counts, so the column holds the name.
  for (const auto& t : tools) width = std::max(width, t.name.size());
  std::string out = "Available tools:\n\n";
  for (const auto& t : tools) {
    out.append("  ");
    append_padded(out, t.name, width);
    out.append("  ").append(t.description).append("\n");
  }
  return out;
}

std::string RenderToolList() { return RenderToolList(OSSTools()); }

}  // namespace tarvo::cli
