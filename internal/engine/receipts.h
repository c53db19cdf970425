// Graph receipts: small JSON files under ~/.tarvo that say which
// repositories the last generated graph holds, since when, and at which
// commit. Three copies of one receipt are written after a generation: the
// machine-wide one (~/.tarvo/receipt.json), one per workspace
// (~/.tarvo/graphs/KEY.json) and one per workspace and agent client process
// (~/.tarvo/graphs/sessions/KEY.PID.json), so that several workspaces and
// restarted servers each find their own.
//
// Repository paths given to these functions may be relative; they are
// canonicalised first.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/config/config.h"
#include "internal/facts/snapshot.h"
#include "internal/facts/store.h"

namespace tarvo::engine {

// The store, snapshot and receipt of one publication, for the dashboard.
struct DashboardState {
  std::shared_ptr<facts::Store> store;
  std::shared_ptr<const facts::Snapshot> snapshot;  // null when nothing is served
  std::optional<facts::GraphReceipt> receipt;       // absent when nothing is served
};

// Errors: "reading graph receipt: ..." when the file cannot be read,
// "parsing graph receipt <path>: ..." when it does not decode.
base::Result<facts::GraphReceipt> LoadGlobalReceipt();
base::Result<facts::GraphReceipt> LoadWorkspaceReceipt(std::string_view repo_path);
base::Result<facts::GraphReceipt> LoadSessionReceipt(std::string_view repo_path, int64_t client_pid);

// Where the receipt lives, whether or not it exists; "resolving home dir:
// ..." when there is no home directory.
base::Result<std::string> GlobalReceiptPath();
base::Result<std::string> WorkspaceReceiptPath(std::string_view repo_path);
base::Result<std::string> SessionReceiptPath(std::string_view repo_path, int64_t client_pid);

// The session receipts of one workspace: client process id → file path.
// Whether those processes still live is the caller's question. A missing
// sessions directory is an error.
base::Result<std::map<int64_t, std::string>> SessionReceipts(std::string_view repo_path);

// Absolute and cleaned, symbolic links resolved when that succeeds; the
// empty path is the working directory.
std::string CanonicalRepoPath(std::string_view path);

// The path that keys a configuration's workspace and session receipts: the
// configuration file of one that lists its repositories (a cluster), so
// that two clusters run from one directory each keep their own graph;
// otherwise its repository.
std::string WorkspacePath(const config::Config& cfg);

// Whether the receipt describes the graph of cfg: for a configuration that
// lists its repositories, the receipt lists exactly those (in any order);
// for any other, anything (its own workspace key says it).
bool ReceiptDescribes(const facts::GraphReceipt& receipt, const config::Config& cfg);

// "<last element, sanitised>-<first 8 hex digits of SHA-256 of the path>":
// only ASCII letters, digits, ".", "_" and "-" survive; any other character
// (one per multi-byte character or invalid byte) becomes "_"; an empty
// result becomes "repo".
std::string WorkspaceKey(std::string_view canonical_path);

// How long since added_at, rounded to whole seconds ("0s", "2m5s",
// "49h30m0s"); "0s" when added_at does not parse or lies in the future.
std::string InGraphFor(std::string_view added_at, std::chrono::system_clock::time_point now);

// The entries of a prior receipt file by label (a later duplicate wins);
// empty when the file cannot be read, and, with a warning, when it does not
// decode.
std::map<std::string, facts::GraphRepoEntry> ReadPriorGraphReceipt(const std::string& path);

// Carries over from the prior entry of the same label the first-seen time,
// the commit-change time (set to now_text when the commit changed) and a
// source size the new entry lacks; then sets in_graph_for. Prior labels not
// among entries are dropped.
void MergeRepoEntries(std::vector<facts::GraphRepoEntry>& entries,
                      const std::map<std::string, facts::GraphRepoEntry>& prior,
                      std::chrono::system_clock::time_point now);

// The receipt file's bytes: indented by two blanks, no trailing newline.
base::Result<std::string> EncodeGraphReceipt(const facts::GraphReceipt& receipt);

}  // namespace tarvo::engine
