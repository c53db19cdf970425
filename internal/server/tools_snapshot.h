// generate_snapshot: the tool that indexes one repository, several named
// in one call, or a folder of repositories (a cluster); and the pieces of
// its answer that need no server.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/engine/drift.h"
#include "internal/facts/snapshot.h"
#include "internal/mcp/mcp.h"

namespace tarvo::server {

class Server;

mcp::Tool GenerateSnapshotTool(Server& s);

// The repo_paths argument checked: absolute, distinct, existing
// directories whose labels (last path elements) differ, in the given order.
// The error is the text the agent reads.
base::Result<std::vector<std::string>> ResolveRepoPaths(std::string_view repo_path,
                                                        const std::vector<std::string>& repo_paths, bool fresh);

// A compact JSON array of folder joined with each name, in order.
std::string QuotedPaths(const std::string& folder, const std::vector<std::string>& names);

// The share of files that changed: entries whose hash differs from (or is
// missing in) the previous map, plus previous paths gone from the new list,
// over the number of new entries, capped at 1; -1 when either side is empty.
double ChangedFraction(const std::map<std::string, std::string>& previous,
                       const std::vector<facts::FileHash>& current);

// What a repository's .tarvo/snapshot.meta.json said before a run: its
// snapshot id and file hashes; empty when it is missing or unreadable.
struct PreviousSnapshot {
  std::string id;
  std::map<std::string, std::string> hashes;  // path -> hash
};
PreviousSnapshot ReadPreviousSnapshot(const std::string& repo_path);

// How the working tree of a repository differs from the served snapshot.
using DriftSource = std::function<base::Result<engine::Drift>(std::string_view repo_path)>;

// The warning a diff gets when the working tree moved since the snapshot:
// "" when there is nothing to say (no source, no path, no drift, or a drift
// that could not be determined, which is logged). tool is the one to re-run.
std::string DriftWarning(const DriftSource& source, std::string_view repo_path, std::string_view tool);

// The graph coverage warning of a snapshot (possibly null): a likely
// unresolved path alias; empty when there is nothing to warn about.
std::string UnresolvedImportWarning(const facts::Snapshot* snapshot);

// "850ms", "1.234s", "2m3.5s", "1h0m5s": a span rounded to the millisecond.
std::string CompactDuration(std::chrono::nanoseconds d);

}  // namespace tarvo::server
