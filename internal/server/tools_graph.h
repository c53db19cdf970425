// The graph tools: traverse (a multi-hop walk from one node), find_path (the
// shortest relation chain between two nodes, trying candidates when a name
// is ambiguous), impact_analysis (the blast radius of changing a node or a
// file) and endpoint_impact (what an HTTP endpoint reaches, from its routes
// to its tables and callers). They answer from the served store and its
// graph index, and never run the engine.
//
// The Markdown pieces below are shared by the traverse and impact renderers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/facts/graph.h"
#include "internal/facts/store.h"
#include "internal/impact/impact.h"
#include "internal/mcp/mcp.h"
#include "internal/resolve/resolver.h"

namespace tarvo::server {

class Server;

mcp::Tool TraverseTool(Server& s);
mcp::Tool FindPathTool(Server& s);
mcp::Tool ImpactAnalysisTool(Server& s);
mcp::Tool EndpointImpactTool(Server& s);

// A resolution counts as matched when there is none or it picked a name,
// as ambiguous when it is present without a pick.
bool IsAmbiguous(const std::optional<resolve::NameResolution>& res);

// traverse's answer: the resolution, then the walk's members at the same
// level. For an ambiguous start both lists are written as [].
struct TraverseResponse {
  std::optional<resolve::NameResolution> resolution;
  facts::TraversalResult result;
  bool empty_lists_as_arrays = false;
};
void WriteJSON(base::JsonWriter& w, const TraverseResponse& r);

// find_path's answer: both resolutions, a note when nothing was found, the
// names tried for each end, then the path's members at the same level.
struct FindPathResponse {
  std::optional<resolve::NameResolution> from_resolution;
  std::optional<resolve::NameResolution> to_resolution;
  std::string note;
  std::vector<std::string> from_tried;
  std::vector<std::string> to_tried;
  facts::PathResult path;
};
void WriteJSON(base::JsonWriter& w, const FindPathResponse& r);

// ---- Markdown pieces ----

// "> Resolved ..." for a pick, the ambiguity warning with its candidates
// for a choice left to the agent, nothing without a resolution.
void WriteResolutionNote(std::string& out, const std::optional<resolve::NameResolution>& res);
// "> - name (kind) — file" per candidate, else "> - name" per alternative.
void WriteCandidateList(std::string& out, const resolve::NameResolution& res);
// "- name (kind) [unresolved] [also: ...] — file:line"
std::string CompactNodeLine(const facts::TraversalNode& node);
// The nodes of depth 1 and up grouped by depth, at most 40 lines per depth.
void WriteNodesByDepth(std::string& out, const std::vector<facts::TraversalNode>& nodes);

std::string RenderTraverseCompact(std::string_view start, std::string_view direction,
                                  const TraverseResponse& resp);
std::string RenderTraverseSummary(const facts::Store& store, std::string_view start,
                                  std::string_view direction, const TraverseResponse& resp);

// ---- find_path ----

// At most 8 distinct names for one end: the resolved name, the
// resolution's candidates, then the ranked candidates of the query.
std::vector<std::string> PathCandidates(const Server& s, const facts::Store* store,
                                        std::string_view query, std::string_view resolved,
                                        const std::optional<resolve::NameResolution>& res);
// The shortest path over the candidate pairs (each to-name expanded to its
// impact seeds), at most 40 searches, stopping at a direct edge.
facts::PathResult BestPath(const facts::Graph& g, const std::vector<std::string>& from,
                           const std::vector<std::string>& to, int max_depth,
                           const std::vector<std::string>& rel_kinds);

// ---- impact_analysis ----

// The file note for a file target, else the resolution note.
void WriteImpactResolution(std::string& out, const impact::Report& rep);
std::string RenderImpactCompact(const impact::Report& rep);
std::string RenderImpactSummary(const Server& s, const impact::Report& rep);

}  // namespace tarvo::server
