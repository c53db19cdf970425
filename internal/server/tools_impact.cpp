// impact_analysis: the blast radius of changing a node, rendered from the
// report of internal/impact.
#include <map>
#include <memory>

#include <fmt/format.h>

#include "internal/server/resolve.h"
#include "internal/server/results.h"
#include "internal/server/server.h"
#include "internal/server/tools_graph.h"
#include "internal/server/tools_insights.h"
#include "internal/server/tools_intent.h"
#include "pkg/mcputil/mcputil.h"

namespace tarvo::server {

namespace {

const char* const kImpactDescription =
    "Blast radius of changing a node: everything that transitively depends on it, grouped by hop "
    "depth. For refactoring plans and change risk. include_forward=true adds what the target "
    "itself depends on. When knowledge pages declare anchors (tarvo_intent), it also lists the "
    "pages anchored to the target's file: the decisions governing the code you are about to "
    "change. Output grows fast: start with output_mode=summary and keep max_depth and max_nodes "
    "bounded.";

// Copies the per-depth groups into one flat list, in the order by_depth iterates.
// RenderImpactCompact needs this because WriteNodesByDepth takes a flat node list, the same shape
// as r.forward->nodes; nothing is lost, since a TraversalNode carries its own depth.
std::vector<facts::TraversalNode> AllDependents(const facts::ImpactResult& r) {
  std::vector<facts::TraversalNode> nodes;
  for (const auto& [depth, list] : r.by_depth) nodes.insert(nodes.end(), list.begin(), list.end());
  return nodes;
}

// What the walk counted but did not list, and what lies past its depth,
// each with the argument that reaches it.
void WriteImpactCuts(std::string& out, const facts::ImpactResult& r) {
  // With nothing cut the section is left out entirely, heading included.
  if (r.cut.empty()) return;
  out += "## Cut\n\n";
  for (const facts::ImpactCut& c : r.cut) {
    // Just "node_limit" is told apart; a cut with another reason is worded as lying past
    // max_depth, so a new reason needs a branch of its own. The limits quoted in both texts, 500
    // nodes and 10 hops, repeat the argument ranges in ImpactAnalysisTool and have to change
    // together with them.
    if (c.reason == "node_limit") {
      out += fmt::format("- {} not listed: {} (max_nodes lists up to 500)\n", c.dependents, c.detail);
    } else {
      out += fmt::format("- {} one hop past max_depth: {} (max_depth walks up to 10 hops)\n", c.dependents,
                         c.detail);
    }
  }
  out += '\n';
}

}  // namespace

// Writes at most one kind of note. Seeds are present when the target named a file and the walk
// started from the symbols declared there; that case returns early so the ordinary resolution note
// is not added as well.
void WriteImpactResolution(std::string& out, const impact::Report& rep) {
  if (!rep.seeds.empty()) {
    // The resolution can be absent even here, so the name falls back to the report's own target
    // instead of dereferencing it.
    out += fmt::format("> {} is a file, not a node: this is the impact of the {} symbols it declares.\n\n",
                       rep.resolution ? rep.resolution->matched : rep.result.target.str(),
                       rep.seeds.size());
    return;
  }
  WriteResolutionNote(out, rep.resolution);
}

// The order is fixed: heading, resolution note, summary sentence, governing intent, dependents by
// depth, cuts, forward dependencies, statistics. The caller passes the text through MarkdownResult
// together with max_tokens.
std::string RenderImpactCompact(const impact::Report& rep) {
  const facts::ImpactResult& r = rep.result;
  std::string out = fmt::format("# Impact: {}\n\n", r.target);
  WriteImpactResolution(out, rep);
  // An unresolved target has no impact to show, so the answer ends after the heading and whatever
  // the resolution note had to say.
  if (!rep.Resolved()) return out;
  out += r.summary.empty() ? std::string("No dependents found.") : r.summary;
  out += "\n\n";
  WriteGoverningIntent(out, r.governing_intent);
  WriteNodesByDepth(out, AllDependents(r));
  WriteImpactCuts(out, r);
  // The forward part may be missing or empty, so both are tested before the heading is written.
  if (r.forward && !r.forward->nodes.empty()) {
    out += fmt::format("# Forward dependencies of {} (what it depends on)\n\n", r.target);
    WriteNodesByDepth(out, r.forward->nodes);
  }
  // The italic span opened by the underscore here is closed by the "._" two lines below; the
  // truncation hint goes in between so that it stays inside the same sentence.
  out += fmt::format("_Stats: {} visited, max depth {}", r.stats.nodes_visited, r.stats.max_depth_reached);
  if (r.stats.truncated) out += ", truncated \u2014 use max_nodes to widen or output_mode=full for the raw graph";
  out += "._\n";
  return out;
}

// Counts the dependents instead of naming them, which keeps the answer short for a large radius.
// It opens like RenderImpactCompact, with the same early return for an unresolved target, then
// adds breakdowns and the insights that mention the target.
std::string RenderImpactSummary(const Server& s, const impact::Report& rep) {
  const facts::ImpactResult& r = rep.result;
  std::string out = fmt::format("# Impact summary: {}\n\n", r.target);
  WriteImpactResolution(out, rep);
  if (!rep.Resolved()) return out;
  if (!r.summary.empty()) out += r.summary + "\n\n";
  out += fmt::format("**{}** total transitive dependents within max_depth {}.\n\n", r.total_dependents,
                     r.stats.max_depth_reached);

  // Both tallies cover the nodes listed in by_depth, whereas the total above comes ready-made from
  // the report. When max_nodes left dependents unlisted, the breakdowns therefore need not add up
  // to that total.
  std::map<std::string, int64_t> by_kind;
  std::map<std::string, int64_t> by_module;
  for (const auto& [depth, nodes] : r.by_depth) {
    for (const facts::TraversalNode& n : nodes) {
      ++by_kind[n.kind.str()];
      ++by_module[ModuleOf(n)];
    }
  }
  if (!by_kind.empty()) {
    out += "## Dependents by kind\n\n";
    // Passing the map's own size as the limit asks for every kind; the module list further down
    // asks for 5 only.
    for (const std::string& k : TopCounts(by_kind, by_kind.size())) {
      out += fmt::format("- {}: {}\n", k, by_kind[k]);
    }
    out += '\n';
  }
  if (!r.by_depth.empty()) {
    out += "## By depth\n\n";
    for (const auto& [depth, nodes] : r.by_depth) out += fmt::format("- depth {}: {}\n", depth, nodes.size());
    out += '\n';
  }
  // Placed right after the depth counts, so the reader learns what those counts leave out before
  // reaching the module ranking.
  WriteImpactCuts(out, r);
  if (!by_module.empty()) {
    out += "## Hotspot modules\n\n";
    for (const std::string& m : TopCounts(by_module, 5)) {
      out += fmt::format("- {} ({} dependents)\n", m, by_module[m]);
    }
    out += '\n';
  }
  if (!r.cross_repo_impact.empty()) {
    out += "## Cross-repo impact\n\nOther repos with a dependent: ";
    for (size_t i = 0; i < r.cross_repo_impact.size(); ++i) {
      // The separator goes before each name but the first, which avoids a trailing comma.
      if (i > 0) out += ", ";
      out += r.cross_repo_impact[i];
    }
    out += "\n\n";
  }
  WriteGoverningIntent(out, r.governing_intent);
  if (r.forward && !r.forward->nodes.empty()) {
    // The heading stands even when only the target itself was listed.
    out += "## Forward dependencies (what the target depends on)\n\n";
    std::map<std::string, int64_t> fwd_kinds;
    for (const facts::TraversalNode& n : r.forward->nodes) {
      // Depth 0 is the target itself and not something it depends on. Nodes at depths 0, 1 and 1
      // therefore give a count of two.
      if (n.depth > 0) ++fwd_kinds[n.kind.str()];
    }
    for (const std::string& k : TopCounts(fwd_kinds, fwd_kinds.size())) {
      out += fmt::format("- {}: {}\n", k, fwd_kinds[k]);
    }
    out += '\n';
  }
  // Insights are looked up by the target's text as a case-sensitive substring, and the section
  // vanishes when none mention it.
  WriteInsightList(out, "Architectural insights touching this target", InsightsFor(s, r.target));
  out += "_Use output_mode=compact for the per-depth dependent list, output_mode=full for the raw graph._\n";
  return out;
}

// The handler keeps a reference to the server, so the server must outlive the returned tool.
mcp::Tool ImpactAnalysisTool(Server& s) {
  mcp::Tool t;
  t.name = "impact_analysis";
  t.description = kImpactDescription;
  // The fields are positional. The empty braces on the integer arguments fill the slot that
  // output_mode uses for its list of choices, so that the range lands in the slot after it.
  t.args = {
      {"target", mcp::ArgType::String, true,
       "The node being changed, substring match. Disambiguate with repo:, kind:, file: prefixes."},
      {"max_depth", mcp::ArgType::Integer, false, "Hops of impact (1-10). Default 3.", {}, mcp::ArgRange{1, 10}},
      {"max_nodes", mcp::ArgType::Integer, false, "Maximum impacted nodes (1-500). Default 200.", {}, mcp::ArgRange{1, 500}},
      {"include_forward", mcp::ArgType::Boolean, false,
       "Also show what the target depends on, i.e. what could break it. Default false."},
      {"output_mode", mcp::ArgType::String, false,
       "'summary' (DEFAULT, exact dependent count, breakdown by kind and depth, hotspot modules, "
       "cross-repo reach, cycle and layer insights touching the target), 'compact' (dependents by "
       "depth), or 'full' (raw JSON graph; can be VERY large). Escalate only when you need specific "
       "nodes.", {"summary", "compact", "full"}},
      {"max_tokens", mcp::ArgType::Integer, false, std::string(mcputil::kMaxTokensDescription)},
  };
  t.handler = [&s](const mcp::CallContext&, const mcp::Arguments& args) -> mcp::ToolResult {
    // The shared pointer is held for the whole call because the resolver receives just the raw
    // pointer. Without an engine the store is null and is passed on as such.
    const std::shared_ptr<facts::Store> store = s.Eng() ? s.Eng()->Store() : nullptr;
    const base::Result<impact::Report> rep =
        impact::Analyze(s.Resolver(store.get()), args.string("target"), ClampToInt(args.integer("max_depth")),
                        ClampToInt(args.integer("max_nodes")), args.boolean("include_forward"));
    // Two known failures are turned into an instruction the agent can act on; any other error
    // keeps its own message.
    if (!rep.ok()) {
      if (rep.error().is(impact::kErrNoFacts)) {
        return mcp::ErrorResult("No facts available. Run generate_snapshot first.");
      }
      if (rep.error().is(impact::kErrNoGraph)) {
        return mcp::ErrorResult("No graph available. Run generate_snapshot first.");
      }
      return mcp::ErrorResult(rep.error().message());
    }
    // An omitted mode becomes "summary". The full and summary modes are tested by name and
    // whatever remains is rendered as compact, so a further mode would need its own test before
    // the last return.
    const std::string mode = mcputil::ResolveOutputMode(args.string("output_mode"), "summary");
    const int64_t max_tokens = args.integer("max_tokens");
    if (mode == "full") return mcputil::JSONResultCapped(*rep, max_tokens);
    if (mode == "summary") return MarkdownResult(RenderImpactSummary(s, *rep), max_tokens);
    return MarkdownResult(RenderImpactCompact(*rep), max_tokens);
  };
  return t;
}

}  // namespace tarvo::server
