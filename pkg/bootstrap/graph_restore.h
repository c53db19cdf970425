// The restore of the last graph the user worked with: the receipts of the
// agent session, the workspace and the machine, then the repository's own
// output directory. The MCP server runs it at start and on reloads; the
// batch refresh runs it to find the union it re-reads a member into.
//
// The restore never fails as a whole: a receipt that does not load is
// skipped silently, one that loads but cannot be restored is logged, and
// the next source is tried.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/config/config.h"
#include "internal/facts/snapshot.h"
#include "pkg/bootstrap/engine.h"

namespace tarvo::bootstrap {

// Repository path -> estimated size in tokens (source bytes / 4).
using SizeMap = std::map<std::string, int64_t>;

struct AutoLoadResult {
  std::optional<SizeMap> sizes;  // nullopt: nothing restored, or no sizes known
  std::string notice;            // for the agent; may be empty
};

// Restores the last graph into the engine, trying the session receipt of
// the engine's agent client (when one is set), the workspace receipt, the
// machine-wide receipt when it lists the configured repository, and the
// repository's own output directory. Receipts of ended agent sessions of
// the workspace are deleted first.
AutoLoadResult AutoLoad(Engine& engine, const config::Config& cfg);

// Loads the snapshots in the repositories' output directories into the
// engine as one union served by the first repository's directory, each
// member labelled as its own metadata records (else by its base name).
// Fails with "no repository to restore", "reading insights from <dir>:
// <cause>", "<a> and <b> are both labelled <label>" (nothing is restored
// then) or the engine's own restore error.
base::Status RestoreSnapshot(engine::Engine& engine, const std::vector<std::string>& repo_paths);

// ---- The steps of AutoLoad, for their tests ----

// The receipt's entries with a path and a positive source size, each as
// its size in tokens; nullopt when none has both.
std::optional<SizeMap> SizeMapOf(const facts::GraphReceipt& receipt);

// Restores every repository the receipt lists from the newest of their
// output directories; false when it lists none or the restore failed.
bool RestoreFromGlobalReceipt(Engine& engine, const config::Config& cfg, const facts::GraphReceipt& receipt);

// Of the entries' output directories, the one whose snapshot was generated
// last (the earliest entry among equal times); nullopt when none tells.
std::optional<std::string> NewestSnapshotDir(const std::vector<facts::GraphRepoEntry>& entries,
                                             const std::string& output_dir_name);

// generated_at of dir's snapshot.meta.json, else of its receipt.json.
std::optional<std::chrono::system_clock::time_point> SnapshotGeneratedAt(const std::string& dir);

// Whether an entry of the receipt names the repository, both with their
// symbolic links resolved.
bool ReceiptCovers(const facts::GraphReceipt& receipt, const std::string& repo);

// The repo_label of the output directory's snapshot.meta.json, else the
// repository's base name.
std::string RestoredLabel(const std::string& output_dir, const std::string& repo_path);

// The notice for a receipt written by another live agent session; "" for
// one written by this session, an ended one or none known.
std::string SiblingNotice(const facts::GraphReceipt& receipt, int64_t own_client);

// Deletes the session receipts of the repository's workspace whose agent
// session ended (other than own_client's).
void PruneEndedSessions(const std::string& repo, int64_t own_client);

}  // namespace tarvo::bootstrap
