// The two tools that read facts back: query_facts, the precision filter over
// the served store (JSON, a Markdown table, names or counts), and
// show_symbol, which goes from a symbol fact back to its source lines in the
// working tree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/facts/store.h"
#include "internal/mcp/mcp.h"

namespace tarvo::server {

class Server;

mcp::Tool QueryFactsTool(Server& s);
mcp::Tool ShowSymbolTool(Server& s);

// ---- Pieces of query_facts ----

// "Filters applied: ..." for the arguments as sent, with the whole-store
// remark when no kind, name, file or prop filter was sent.
std::string DescribeQueryFilters(const mcp::Arguments& args);

// The query without a repository label that the agent put in front of a
// fact name: set when name and names carry one label between them (and repo
// is unset or that label); repo then becomes the label.
struct RepoLabelRetry {
  std::string label;
  bool retry = false;
  facts::QueryOpts opts;
};
RepoLabelRetry WithoutRepoLabel(const std::vector<std::string>& labels, const facts::QueryOpts& opts);

// The warning that a short name substring matched a large share of what the
// other filters match; empty when there is nothing to say. Costs a counting
// pass, so only asked when total is 200 or more.
std::string BroadNameNote(const facts::Store& store, int64_t total, const facts::QueryOpts& opts);

// ---- Pieces of show_symbol ----

// The numbered lines around a declaration at line (1-based; 0 when not
// recorded): size/4 lines before it and size - size/4 after, clipped to the
// text, each "%4d│ %s\n". The text is split at every "\n", so a text ending
// in a line feed has an empty last line.
std::string SourceWindow(std::string_view text, int64_t line, int64_t size);

}  // namespace tarvo::server
