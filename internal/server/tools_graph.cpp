/*
 * Builds the traverse and find_path tools and the text and JSON they answer with. Each factory
 * returns a tool whose handler checks the store and the graph, then the arguments, resolves names,
 * queries the graph and renders the result. Traverse runs one walk and shapes it as a summary, a
 * list by depth or raw JSON. find_path widens each end to a short list of names and keeps the
 * shortest path among the searched pairs. An ambiguous name ends a traverse early with its
 * candidates, while find_path goes on and tries them.
 */
#include "internal/server/tools_graph.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/server/resolve.h"
#include "internal/server/results.h"
#include "internal/server/server.h"
#include "internal/server/vocabulary.h"
#include "pkg/mcputil/mcputil.h"

namespace tarvo::server {

namespace {

constexpr std::string_view kNoGraph = "No graph available. Run generate_snapshot first.";
// Limits the printed lines only. The depth heading still counts the whole list, so 45 nodes give
// 40 lines and a closing "... and 5 more".
constexpr size_t kNodesPerDepth = 40;
constexpr size_t kPathNamesPerEnd = 8;
// One budget for a whole BestPath call, spent per target seed and not per target name. Eight
// sources against eight single-seed targets would make 64 searches, so the fifth source uses up
// the last of the 40.
constexpr int kMaxPathSearches = 40;

// An empty list leaves the key out altogether, so a reader of the JSON has to treat a missing key
// as an empty list.
void WriteStrings(base::JsonWriter& w, std::string_view key, const std::vector<std::string>& items) {
  if (items.empty()) return;
  w.key(key);
  w.begin_array();
  for (const std::string& s : items) w.string(s);
  w.end_array();
}

// The reverse behaviour described here rests on the RollupSeeds call in the handler, and the
// advice on output modes on its default. Change the text together with them.
const char* const kTraverseDescription =
    "Multi-hop walk of the dependency and call graph from one node: forward answers \"what does X "
    "depend on?\", reverse answers \"what depends on X?\". Use it instead of repeated explore calls. "
    "From a struct or interface, forward follows its methods and their calls; reverse also starts "
    "from its methods and constructor, so callers that reach the type only through a method "
    "(cross-repo too) appear, as in impact_analysis. Interface method calls cannot be bound to an "
    "implementation statically, so those edges may be missing or show as unresolved nodes. Output "
    "grows fast: start with output_mode=summary and keep max_depth and max_nodes bounded.";

// The promise that a type's methods are tried too is kept for the target end only through
// RollupSeeds in BestPath; the names tried for both ends come from PathCandidates.
const char* const kFindPathDescription =
    "Shortest path, by hop count, between two nodes: \"how does X reach Y?\", \"what is the call "
    "chain from A to B?\". An ambiguous endpoint is not an error: the top candidates are tried (for "
    "a type, its methods and constructor too) and the first path found is returned, with the ranked "
    "candidates. With no path, found=false and a note says whether the endpoints were ambiguous "
    "(listing the candidates tried) or resolved but unreachable within max_depth.";

}  // namespace

// The empty pick decides. The resolution's own ambiguous flag is not consulted, so a caller that
// builds a resolution by hand must leave matched empty to get the ambiguous treatment.
bool IsAmbiguous(const std::optional<resolve::NameResolution>& res) {
  return res && res->matched.empty();
}

void WriteJSON(base::JsonWriter& w, const TraverseResponse& r) {
  w.begin_object();
  if (r.resolution) {
    w.key("resolution");
    resolve::WriteJSON(w, *r.resolution);
  }
  w.key("nodes");
  // Without the flag an empty list comes out as null. The handler sets the flag for an ambiguous
  // start, where no walk took place.
  base::write_list(w, r.result.nodes, r.empty_lists_as_arrays);
  w.key("edges");
  // Edges have a second reason to be written as []: the walk can report that its edges were
  // filtered. A plain walk that recorded no edge still writes null.
  base::write_list(w, r.result.edges, r.empty_lists_as_arrays || r.result.edges_filtered);
  w.key("stats");
  facts::WriteJSON(w, r.result.stats);
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const FindPathResponse& r) {
  w.begin_object();
  if (r.from_resolution) {
    w.key("from_resolution");
    resolve::WriteJSON(w, *r.from_resolution);
  }
  if (r.to_resolution) {
    w.key("to_resolution");
    resolve::WriteJSON(w, *r.to_resolution);
  }
  // The note and the two tried lists vanish when empty, whereas from, to and found are written on
  // every answer, so found is the member to test first.
  w.field_omitempty("note", r.note);
  WriteStrings(w, "from_tried", r.from_tried);
  WriteStrings(w, "to_tried", r.to_tried);
  w.field("from", r.path.from);
  w.field("to", r.path.to);
  w.field("found", r.path.found);
  // Path and edges are checked separately because a path can have nodes without edges, as when
  // both ends are the same node.
  if (!r.path.path.empty()) {
    w.key("path");
    base::write_list(w, r.path.path, true);
  }
  if (!r.path.edges.empty()) {
    w.key("edges");
    base::write_list(w, r.path.edges, true);
  }
  w.end_object();
}

// ---- Markdown pieces ----

void WriteResolutionNote(std::string& out, const std::optional<resolve::NameResolution>& res) {
  if (!res) return;
  if (!res->matched.empty()) {
    out += "> Resolved " + base::quote(res->query) + " \u2192 " + res->matched;
    // A confidence of zero counts as not known and is left out instead of being printed as 0.00.
    // Two decimals are kept, so 0.875 reads 0.88.
    if (res->confidence > 0) out += fmt::format(" (confidence {:.2f})", res->confidence);
    out += '\n';
    if (!res->alternatives.empty()) {
      out += "> alternatives: ";
      for (size_t i = 0; i < res->alternatives.size(); ++i) {
        if (i > 0) out += ", ";
        out += res->alternatives[i];
      }
      out += '\n';
    }
    // The blank line closes the Markdown quote; without it the text that follows would be drawn
    // into the quoted block.
    out += '\n';
    return;
  }
  out += "> \u26a0 Ambiguous " + base::quote(res->query) +
         " \u2014 refine with an exact name or a repo:/kind:/file: scope. Candidates:\n";
  WriteCandidateList(out, *res);
  out += '\n';
}

void WriteCandidateList(std::string& out, const resolve::NameResolution& res) {
  // Scored candidates win because they carry kind and file. The bare alternatives serve only when
  // there are none, and the two lists are not mixed.
  if (!res.candidates.empty()) {
    for (const resolve::ScoredCandidate& c : res.candidates) {
      out += "> - " + c.name;
      if (!c.kind.empty()) out += " (" + c.kind + ")";
      if (!c.file.empty()) out += " \u2014 " + c.file;
      out += '\n';
    }
    return;
  }
  for (const std::string& alt : res.alternatives) out += "> - " + alt + "\n";
}

std::string CompactNodeLine(const facts::TraversalNode& node) {
  std::string line = "- " + node.name.str();
  if (!node.kind.empty()) line += " (" + node.kind.str() + ")";
  if (node.unresolved) line += " [unresolved]";
  // A single entry has nothing to add to the kind already printed, so the suffix needs at least
  // two.
  if (node.conflated.size() > 1) {
    std::string others;
    for (const base::Str& k : node.conflated) {
      // The node's own kind stands in the parentheses already. A symbol node with the kinds module
      // and symbol therefore reads "(symbol) [also: module]".
      if (k == node.kind) continue;
      if (!others.empty()) others += ", ";
      others += k;
    }
    line += " [also: " + others + "]";
  }
  if (!node.file.empty()) {
    line += " \u2014 " + node.file.str();
    // A line of zero means none is known, and the file then stands alone without a colon.
    if (node.line > 0) line += ":" + std::to_string(node.line);
  }
  return line;
}

void WriteNodesByDepth(std::string& out, const std::vector<facts::TraversalNode>& nodes) {
  // The ordered map puts the depths in ascending order, and within a depth the nodes keep the
  // order of the walk. The pointers refer to the caller's vector, which must stay unchanged until
  // the loop below is done.
  std::map<int, std::vector<const facts::TraversalNode*>> by_depth;
  for (const facts::TraversalNode& n : nodes) {
    // Depth 0 holds where the walk began, which the title already names.
    if (n.depth != 0) by_depth[n.depth].push_back(&n);
  }
  for (const auto& [depth, list] : by_depth) {
    out += fmt::format("## Depth {} ({})\n\n", depth, list.size());
    for (size_t i = 0; i < list.size() && i < kNodesPerDepth; ++i) {
      out += CompactNodeLine(*list[i]);
      out += '\n';
    }
    if (list.size() > kNodesPerDepth) {
      out += fmt::format("... and {} more at depth {}\n", list.size() - kNodesPerDepth, depth);
    }
    out += '\n';
  }
}

std::string RenderTraverseCompact(std::string_view start, std::string_view direction,
                                  const TraverseResponse& resp) {
  std::string out =
      fmt::format("# Traverse: {} ({})\n\n", start, direction.empty() ? "forward" : direction);
  WriteResolutionNote(out, resp.resolution);
  // Nothing was walked for an ambiguous start, so counts and statistics would only be zeros; the
  // title and the candidates are the whole answer.
  if (IsAmbiguous(resp.resolution)) return out;
  const facts::TraversalResult& r = resp.result;
  // The start takes up one place in the node list but is not counted as reached. With max_nodes 3
  // the list holds three nodes and this line says 2.
  const auto reached = std::count_if(r.nodes.begin(), r.nodes.end(),
                                     [](const facts::TraversalNode& n) { return n.depth > 0; });
  out += fmt::format("Reached **{}** nodes", reached);
  if (r.stats.truncated) out += " (truncated \u2014 more exist beyond the cap)";
  out += "\n\n";
  WriteNodesByDepth(out, r.nodes);
  // Visited comes from the walk's statistics and can exceed the number of listed nodes, because
  // the walk goes on after the list is full.
  out += fmt::format(
      "_Edges: {} (use output_mode=full for the raw node/edge graph). Stats: {} visited, max depth "
      "{}._\n",
      r.edges.size(), r.stats.nodes_visited, r.stats.max_depth_reached);
  return out;
}

std::string RenderTraverseSummary(const facts::Store& store, std::string_view start,
                                  std::string_view direction, const TraverseResponse& resp) {
  if (direction.empty()) direction = "forward";
  std::string out = fmt::format("# Traverse summary: {} ({})\n\n", start, direction);
  WriteResolutionNote(out, resp.resolution);
  if (IsAmbiguous(resp.resolution)) return out;
  const facts::TraversalResult& r = resp.result;

  // Counted here instead of taken from the list's size, since the list also holds the start at
  // depth 0. The tallies by kind and by module cover the same nodes, so each of them adds up to
  // this number.
  int64_t matched = 0;
  std::map<std::string, int64_t> by_kind;
  std::map<std::string, int64_t> by_module;
  std::map<std::string, int64_t> by_rel;
  int64_t sources[4] = {0, 0, 0, 0};
  // The position of a name is its index in sources, and the output further down reads the counters
  // by that index. Reorder all three together.
  static constexpr std::string_view kSources[4] = {"internal", "external", "stdlib", "framework"};
  for (const facts::TraversalNode& n : r.nodes) {
    if (n.depth == 0) continue;
    ++matched;
    ++by_kind[n.kind.str()];
    ++by_module[ModuleOf(n)];
    if (n.kind == "dependency") {
      // The origin is read from the store, from the first fact with exactly this name. A
      // dependency without a fact, or with a source outside the four names, still counts by kind
      // and module but not in the source table.
      const std::vector<facts::Fact> named = store.LookupByExactName(n.name);
      // This leaves the rest of the loop body for the node, so any new tally meant for all nodes
      // belongs above the dependency branch.
      if (named.empty()) continue;
      const std::string_view source = named.front().PropString("source");
      for (size_t i = 0; i < 4; ++i) {
        if (source == kSources[i]) ++sources[i];
      }
    }
  }
  for (const facts::TraversalEdge& e : r.edges) ++by_rel[e.kind.str()];

  // The wording tests for "reverse" exactly; anything else reads as "depends on". The handler has
  // turned down other directions before it gets here.
  out += fmt::format("{} **{}** {} nodes across {} modules", start,
                     direction == "reverse" ? "is used by" : "depends on", matched, by_module.size());
  if (r.stats.truncated) {
    out += " (truncated \u2014 more exist beyond the cap; raise max_nodes or narrow relation_kinds)";
  }
  out += "\n\n";

  if (!by_kind.empty()) {
    out += "## By node kind\n\n";
    // Asking for as many entries as the map holds lists every kind, with the most frequent first.
    for (const std::string& k : TopCounts(by_kind, by_kind.size())) {
      out += fmt::format("- {}: {}\n", k, by_kind[k]);
    }
    out += '\n';
  }
  if (!by_rel.empty()) {
    out += "## By relation kind\n\n";
    // Never zero here: by_rel has an entry only if at least one edge was counted, which keeps the
    // division below valid.
    const int64_t total = static_cast<int64_t>(r.edges.size());
    for (const std::string& k : TopCounts(by_rel, by_rel.size())) {
      // Integer division cuts the fraction off, so shares need not add up to 100. Of three edges,
      // two give 66% and one gives 33%.
      out += fmt::format("- {}: {} ({}%)\n", k, by_rel[k], by_rel[k] * 100 / total);
    }
    out += '\n';
  }
  // A walk that met no dependency with a known source drops the section instead of showing four
  // zeros.
  if (sources[0] + sources[1] + sources[2] + sources[3] > 0) {
    out += fmt::format(
        "## Dependency sources\n\n- internal: {}\n- external: {}\n- stdlib: {}\n- framework: {}\n\n",
        sources[0], sources[1], sources[2], sources[3]);
  }
  if (!by_module.empty()) {
    out += "## Hottest modules\n\n";
    // Only the five largest modules are named; the opening sentence still gives the number of all
    // of them.
    for (const std::string& m : TopCounts(by_module, 5)) {
      out += fmt::format("- {} ({} nodes)\n", m, by_module[m]);
    }
    out += '\n';
  }
  out += fmt::format(
      "_Stats: {} nodes matched, {} walked, {} edges, max depth {}. Use output_mode=compact for the "
      "per-depth node list, output_mode=full for the raw graph._\n",
      matched, r.stats.nodes_visited, r.edges.size(), r.stats.max_depth_reached);
  return out;
}

// ---- traverse ----

mcp::Tool TraverseTool(Server& s) {
  mcp::Tool t;
  t.name = "traverse";
  t.description = kTraverseDescription;
  // The ranges are enforced while the arguments are decoded, before the handler runs. A max_depth
  // of 50 is therefore an error and is not lowered to 20.
  t.args = {
      {"start", mcp::ArgType::String, true,
       "Starting node (fact, module or symbol name), substring match. Disambiguate with repo:, "
       "kind:, file: prefixes or a package-qualified name, e.g. 'repo:go-auth kind:struct "
       "AuthHandler' or 'domain/cart.CartService'. An ambiguous name returns ranked candidates "
       "with confidence."},
      {"direction", mcp::ArgType::String, false,
       "'forward' (default) follows outgoing relations, 'reverse' incoming ones."},
      {"relation_kinds", mcp::ArgType::StringArray, false,
       "Relations to follow: imports, calls, declares, implements, depends_on, has_method. "
       "Default: all."},
      {"max_depth", mcp::ArgType::Integer, false, "Maximum depth (1-20). Default 5.", {}, mcp::ArgRange{1, 20}},
      {"max_nodes", mcp::ArgType::Integer, false,
       "Maximum nodes (1-500); the walk stops there. Default 100.", {}, mcp::ArgRange{1, 500}},
      {"node_kinds", mcp::ArgType::StringArray, false,
       "Filters the output, not the walk: module, symbol, dependency, route, storage. Default: "
       "all."},
      {"output_mode", mcp::ArgType::String, false,
       "'summary' (DEFAULT, counts by node and relation kind, internal/external split, hottest "
       "modules), 'compact' (nodes grouped by depth), or 'full' (raw JSON node/edge graph; can be "
       "VERY large). Escalate only when you need specific nodes.", {"summary", "compact", "full"}},
      {"max_tokens", mcp::ArgType::Integer, false, std::string(mcputil::kMaxTokensDescription)},
  };
  // The handler keeps a reference to the server and not a copy, so the server has to outlive the
  // tool.
  t.handler = [&s](const mcp::CallContext&, const mcp::Arguments& args) -> mcp::ToolResult {
    // The local shared pointer keeps this store alive for the whole call, even if a new snapshot
    // is published in the meantime. All later steps must use it and not ask the engine again, or
    // names and graph could come from different snapshots.
    const std::shared_ptr<facts::Store> store = s.Eng() ? s.Eng()->Store() : nullptr;
    // The state of the store is checked ahead of the arguments: a call with an empty start on an
    // empty store reports the missing facts and not the missing name.
    if (!store || store->Count() == 0) return mcp::ErrorResult(std::string(kNoFacts));
    const std::shared_ptr<const facts::Graph> graph = store->GetGraph();
    if (!graph) return mcp::ErrorResult(std::string(kNoGraph));
    const std::string start = args.string("start");
    if (start.empty()) return mcp::ErrorResult("start is required");
    std::vector<std::string> relation_kinds = args.strings("relation_kinds"), node_kinds = args.strings("node_kinds");
    // Both lists are checked before the loop starts, and if both are wrong the relation_kinds
    // message is returned. The loop variable is a copy because elements of an initializer list are
    // const and could not be moved from.
    for (std::string err : {CheckVocabulary("relation_kinds", relation_kinds, true, *store, Vocabulary::RelationKinds),
                            CheckVocabulary("node_kinds", node_kinds, true, *store, Vocabulary::FactKinds)}) {
      if (!err.empty()) return mcp::ErrorResult(std::move(err));
    }

    base::Result<resolve::Resolved> resolved = s.ResolveNodeName(store.get(), start);
    if (!resolved.ok()) return mcp::ErrorResult(resolved.error().message());
    // The mode is normalised before it is compared, so " Compact " works; left empty, it becomes
    // summary.
    const std::string mode = mcputil::ResolveOutputMode(args.string("output_mode"), "summary");
    const int64_t max_tokens = args.integer("max_tokens");

    TraverseResponse resp;
    resp.resolution = std::move(resolved->resolution);
    // Leaves before the direction is looked at, so an ambiguous start with a bad direction gets
    // its candidates and not a direction error. The renderers receive an empty direction and title
    // the answer as forward.
    if (IsAmbiguous(resp.resolution)) {
      // No walk fills the result here; the flag makes its empty lists appear as [] so that clients
      // can iterate over them.
      resp.empty_lists_as_arrays = true;
      if (mode == "full") return mcputil::JSONResultCapped(resp, max_tokens);
      if (mode == "summary") return MarkdownResult(RenderTraverseSummary(*store, start, "", resp), max_tokens);
      return MarkdownResult(RenderTraverseCompact(start, "", resp), max_tokens);
    }

    std::string direction = args.string("direction");
    if (direction.empty()) direction = "forward";
    // The comparison is exact, unlike that of the output mode: "Reverse" is turned down.
    if (direction != "forward" && direction != "reverse") {
      return mcp::ErrorResult("direction must be 'forward' or 'reverse'");
    }
    const std::string& name = resolved->name;
    // In reverse a type also stands for its methods and constructor, so that
    // callers reaching it only through a method are found.
    const std::vector<std::string> seeds =
        direction == "reverse" ? graph->RollupSeeds(name) : std::vector<std::string>{name};
    // The node_kinds filter goes into the walk's call because it narrows what is listed, not what
    // is followed; filtering relation_kinds does change what can be reached.
    resp.result = graph->TraverseFrom(seeds, direction, relation_kinds, node_kinds,
                                      ClampToInt(args.integer("max_depth")), ClampToInt(args.integer("max_nodes")));
    if (mode == "full") return mcputil::JSONResultCapped(resp, max_tokens);
    if (mode == "summary") {
      // The title carries the resolved name, so the reader sees which node was walked and not the
      // text that was typed.
      return MarkdownResult(RenderTraverseSummary(*store, name, direction, resp), max_tokens);
    }
    return MarkdownResult(RenderTraverseCompact(name, direction, resp), max_tokens);
  };
  return t;
}

// ---- find_path ----

std::vector<std::string> PathCandidates(const Server& s, const facts::Store* store,
                                        std::string_view query, std::string_view resolved,
                                        const std::optional<resolve::NameResolution>& res) {
  // The order of this list is the order of the searches in BestPath, so the most likely names must
  // go in first to get their share of the budget.
  std::vector<std::string> names;
  // The transparent comparator lets the set be searched with a string_view without building a
  // string for each lookup.
  std::set<std::string, std::less<>> seen;
  auto take = [&](std::string_view name) {
    if (names.size() >= kPathNamesPerEnd || name.empty() || seen.contains(name)) return;
    seen.emplace(name);
    names.emplace_back(name);
  };
  // Goes first so that an exact pick is searched ahead of mere lookalikes. An empty name is
  // skipped by take.
  take(resolved);
  if (res) {
    for (const resolve::ScoredCandidate& c : res->candidates) take(c.name);
  }
  // The ranking is asked for only while places are left. It runs for a resolved name too, which
  // can therefore end up with more than one name to try.
  if (names.size() < kPathNamesPerEnd) {
    for (const resolve::ScoredCandidate& c : s.RankedCandidatesFor(store, query)) {
      take(c.name);
      if (names.size() >= kPathNamesPerEnd) break;
    }
  }
  return names;
}

facts::PathResult BestPath(const facts::Graph& g, const std::vector<std::string>& from,
                           const std::vector<std::string>& to, int max_depth,
                           const std::vector<std::string>& rel_kinds) {
  // The answer for a failed search. It carries the first name of each end, so the reply still says
  // what was asked when nothing is found or one list is empty.
  facts::PathResult none;
  if (!from.empty()) none.from = from.front();
  if (!to.empty()) none.to = to.front();
  if (from.empty() || to.empty()) return none;

  // Expanded once per target and reused for each source. Only targets are expanded; sources are
  // searched under their own names.
  std::vector<std::vector<std::string>> seeds;
  seeds.reserve(to.size());
  for (const std::string& t : to) seeds.push_back(g.RollupSeeds(t));

  // Pairs are tried source by source, targets and their seeds in order, at
  // most kMaxPathSearches of them; the searches from one source share a walk.
  std::optional<facts::PathResult> best;
  int tries = 0;
  std::vector<std::string> batch;
  for (const std::string& f : from) {
    batch.clear();
    for (const std::vector<std::string>& ss : seeds) {
      for (const std::string& seed : ss) {
        // Counts searches already made plus those queued for this source. The break leaves only
        // the inner loop, but each later target meets the same test at once, so nothing more is
        // queued.
        if (tries + int(batch.size()) >= kMaxPathSearches) break;
        batch.push_back(seed);
      }
    }
    // Once the budget is spent the remaining sources arrive here with nothing to search and fall
    // through.
    if (batch.empty()) continue;
    tries += int(batch.size());
    for (facts::PathResult& p : g.FindPaths(f, batch, rel_kinds, max_depth)) {
      if (!p.found) continue;
      // Strictly shorter, so on a tie the earlier pair stays and the ranking of the candidates
      // decides.
      if (!best || p.path.size() < best->path.size()) best = std::move(p);
      // The size counts nodes: two are a direct edge, one is a source that is itself the target.
      // Either is short enough to give up the remaining budget.
      if (best->path.size() <= 2) return std::move(*best);
    }
  }
  return best ? std::move(*best) : none;
}

mcp::Tool FindPathTool(Server& s) {
  mcp::Tool t;
  t.name = "find_path";
  t.description = kFindPathDescription;
  t.args = {
      {"from", mcp::ArgType::String, true,
       "Source node, substring match. Disambiguate with repo:, kind:, file: prefixes or a "
       "package-qualified name, e.g. 'repo:go-auth Login' or 'ticket.Repository'."},
      {"to", mcp::ArgType::String, true,
       "Target node, matched like from, e.g. 'kind:struct AuthMiddleware' or 'repo:golf "
       "domain/cart.CartService'."},
      {"relation_kinds", mcp::ArgType::StringArray, false, "Relations to follow. Default: all."},
      {"max_depth", mcp::ArgType::Integer, false, "Maximum path length (1-20). Default 10.", {}, mcp::ArgRange{1, 20}},
  };
  t.handler = [&s](const mcp::CallContext&, const mcp::Arguments& args) -> mcp::ToolResult {
    const std::shared_ptr<facts::Store> store = s.Eng() ? s.Eng()->Store() : nullptr;
    if (!store || store->Count() == 0) return mcp::ErrorResult(std::string(kNoFacts));
    const std::shared_ptr<const facts::Graph> graph = store->GetGraph();
    if (!graph) return mcp::ErrorResult(std::string(kNoGraph));
    const std::string from = args.string("from");
    const std::string to = args.string("to");
    if (from.empty() || to.empty()) return mcp::ErrorResult("both 'from' and 'to' are required");
    std::vector<std::string> relation_kinds = args.strings("relation_kinds");
    if (std::string err = CheckVocabulary("relation_kinds", relation_kinds, true, *store, Vocabulary::RelationKinds);
        !err.empty()) {
      return mcp::ErrorResult(std::move(err));
    }

    // The ends are resolved one after the other, and the prefix tells the caller which of them
    // failed. If both are unknown only the from error is reported.
    base::Result<resolve::Resolved> rf = s.ResolveNodeName(store.get(), from);
    if (!rf.ok()) return mcp::ErrorResult("from: " + rf.error().message());
    base::Result<resolve::Resolved> rt = s.ResolveNodeName(store.get(), to);
    if (!rt.ok()) return mcp::ErrorResult("to: " + rt.error().message());

    FindPathResponse resp;
    // Copied and not moved, because PathCandidates below still reads the resolution inside rf and
    // rt.
    resp.from_resolution = rf->resolution;
    resp.to_resolution = rt->resolution;
    resp.from_tried = PathCandidates(s, store.get(), from, rf->name, rf->resolution);
    resp.to_tried = PathCandidates(s, store.get(), to, rt->name, rt->resolution);
    // With no name on one side there is nothing to search. The reply names the ends as resolved
    // and carries no note.
    if (resp.from_tried.empty() || resp.to_tried.empty()) {
      resp.path.from = rf->name;
      resp.path.to = rt->name;
      return mcputil::JSONResult(resp);
    }
    const int max_depth = ClampToInt(args.integer("max_depth"));
    resp.path = BestPath(*graph, resp.from_tried, resp.to_tried, max_depth, relation_kinds);
    if (!resp.path.found) {
      // Only for the wording of the note; BestPath receives max_depth as it is. A value below 1
      // reads as the documented default of 10, so 0 gives 10 and 3 stays 3.
      const int hops = max_depth < 1 ? 10 : std::min(max_depth, 20);
      // The lists decide, not the resolutions: an exactly matched name that was topped up with
      // ranked candidates gets the wording about candidate pairs.
      if (resp.from_tried.size() > 1 || resp.to_tried.size() > 1) {
        resp.note = fmt::format(
            "no path within {} hops between any candidate pair (from: {} candidate(s), to: {} "
            "candidate(s)). Narrow with a package-qualified name (e.g. \"repo:<label> pkg.Type\") "
            "\u2014 see from_tried/to_tried.",
            hops, resp.from_tried.size(), resp.to_tried.size());
      } else {
        resp.note = fmt::format(
            "both endpoints resolved uniquely, but no path connects them within {} hops", hops);
      }
    }
    // Sent without a token cap, since find_path has no max_tokens argument.
    return mcputil::JSONResult(resp);
  };
  return t;
}

}  // namespace tarvo::server
