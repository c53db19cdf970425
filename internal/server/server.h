// The MCP server: what an AI coding agent talks to when it starts the
// program without a subcommand. It serves the engine's published graph
// through the tools, wraps every tool call in four layers (restore wait,
// accounting, freshness, update line) and owns the little state that lives
// beside the engine: the corpus estimate, the notice queue, the banner cache
// and the reload check's memory.
//
// Tool calls may overlap. A handler takes no server lock: it reads the
// engine's bundle with one atomic load. Only the start-up restore,
// generate_snapshot and the reload check take the generation lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/error.h"
#include "internal/config/config.h"
#include "internal/engine/drift.h"
#include "internal/engine/engine.h"
#include "internal/engine/output.h"
#include "internal/facts/snapshot.h"
#include "internal/mcp/mcp.h"
#include "internal/resolve/resolver.h"
#include "internal/server/usage.h"
#include "pkg/history/history.h"

namespace tarvo::server {

// Repository path -> estimated corpus tokens (source bytes / 4).
using CorpusMap = std::map<std::string, int64_t>;

// Restores the latest graph; the per-repository corpus estimate of what it
// restored, nothing when nothing was. Also the shape of the reload.
using RestoreFunc = std::function<std::optional<CorpusMap>()>;

// Builds a separate engine with every plug-in registered and the extractor
// cache not persisted (for plan_check's counterfactual).
using PlanFactory = std::function<base::Result<std::unique_ptr<engine::Engine>>()>;

// The update check: the background refresh of its cached state, and the
// line that tells the agent about a newer release (empty when none is known).
using UpdateRefreshFunc = std::function<void(const base::Context&)>;
using UpdateLineFunc = std::function<std::string(std::string_view extractor_version)>;

// One tools/call in flight, carried in the request's context: a tool that
// generated a snapshot fills it, the accounting layer reads it afterwards.
struct CallRecord {
  std::mutex mu;
  std::string repo;
  std::optional<SnapshotValue> snapshot;
};

// The three outputs of a multi-repository generation, for its summary.
struct IndexedSet {
  std::vector<std::string> paths;                                  // in order
  std::vector<std::shared_ptr<const facts::Snapshot>> snapshots;  // the same order
  std::chrono::nanoseconds elapsed{0};
};

// The paragraph the agent reads at initialisation.
extern const std::string_view kInstructions;

// A lock that one thread may take and another release: the start-up
// restore takes it in the caller and releases it on its own thread.
class GenerationLock {
 public:
  void lock() { sem_.acquire(); }
  bool try_lock() { return sem_.try_acquire(); }
  void unlock() { sem_.release(); }

 private:
  std::binary_semaphore sem_{1};
};

// A one-shot signal that tool calls wait for, each giving up when its own
// request is cancelled.
class Completion {
 public:
  void Signal();
  // True once signalled; false when ctx was cancelled first.
  bool Wait(const base::Context& ctx);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
};

class Server {
 public:
  using Clock = std::chrono::system_clock;

  // Announces the server as "tarvo" with the product version and the
  // instructions, registers the tools and the four layers. Either pointer
  // may be null (tests); a server without an engine serves nothing.
  static std::unique_ptr<Server> New(std::shared_ptr<engine::Engine> eng,
                                     std::shared_ptr<config::Config> cfg);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Serves the protocol over standard input and output until ctx ends or
  // the input closes; the update-check refresh runs beside it.
  base::Status Run(const base::Context& ctx);

  // Restores the last graph on a thread of its own. The generation lock is
  // taken here, before this returns, so that every tool call waits for the
  // restore; call once, before Run.
  void RestoreInBackground(RestoreFunc restore);

  // Queues a notice for the next successful tool result.
  void AddNotice(std::string text);

  // ---- Start-up wiring ----

  mcp::Server& MCP() { return *mcp_; }
  void SetToolCallback(ToolCallbackFunc fn);
  void SetReload(RestoreFunc reload) { reload_ = std::move(reload); }
  void SetPlanFactory(PlanFactory factory) { plan_factory_ = std::move(factory); }
  void SetUpdateCheck(UpdateRefreshFunc refresh, UpdateLineFunc line);
  // Replaces the clock of the banner cache and the staleness question.
  void SetClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }

  // ---- Corpus estimate ----

  // Takes the entries above 0; a map without any leaves the estimate as it is.
  void SeedCorpus(const CorpusMap& corpus);
  // Only under the generation lock, like every writer of the estimate.
  void RememberCorpus(const std::string& path, int64_t tokens);
  void ResetCorpus();
  // The total over entries with a non-empty key.
  int64_t LoadedCorpusTokens() const;
  // The current estimate; null when there is none.
  std::shared_ptr<const CorpusMap> Corpus() const { return corpus_by_repo_.load(); }

  // ---- Shared by the tools ----

  engine::Engine* Eng() const { return eng_.get(); }
  const config::Config* Cfg() const { return cfg_.get(); }
  GenerationLock& GenMu() { return gen_mu_; }
  // Both only under the generation lock.
  bool SnapshotsGenerated() const { return snapshots_generated_; }
  void MarkSnapshotGenerated() { snapshots_generated_ = true; }
  const PlanFactory& PlanFactoryFn() const { return plan_factory_; }

  // The served snapshot's repository path, else the configured repo.
  std::string ActiveRepo() const;

  // A resolver over store with the served repositories; the store alone
  // without an engine. The store must outlive it.
  resolve::Resolver Resolver(const facts::Store* store) const;
  base::Result<resolve::Resolved> ResolveNodeName(const facts::Store* store, std::string_view query) const;
  std::vector<resolve::ScoredCandidate> RankedCandidatesFor(const facts::Store* store,
                                                           std::string_view query) const;
  // The lowered names of store, built on its first use and kept while it is
  // the store asked about; null for a null store.
  std::shared_ptr<const resolve::NameIndex> NameIndexFor(const facts::Store* store) const;
  // store.Query(kind, "", name, ""): the facts of the kind (any when empty)
  // whose name holds name ignoring case, in store order.
  std::vector<facts::Fact> FactsNamedLike(const facts::Store& store, std::string_view kind,
                                          std::string_view name) const;
  // An absolute path in the form facts store it; anything else unchanged.
  std::string NormalizeToRelative(std::string_view path) const;
  // The labels of the served label-to-path map; empty without one.
  std::vector<std::string> RepoLabels() const;
  // The stored forms under which a relative path or prefix may appear.
  std::vector<std::string> ExpandFilePrefix(std::string_view prefix) const;

  // ---- generate_snapshot's texts (tools_snapshot.cpp) ----

  std::string SnapshotSummaryOf(const facts::Snapshot& snapshot, std::string_view header,
                                std::string_view duration,
                                const std::vector<std::string>& extractors) const;
  std::string SetSummary(const IndexedSet& set) const;
  // Begins with two line feeds.
  std::string MultiRepoSummary(const facts::Snapshot& snapshot, std::string_view suffix,
                               const std::vector<std::string>& labels) const;

  // ---- Baselines and drift (tools_diff.cpp) ----

  // The served snapshot's repository path, else the configured repo made
  // absolute; empty when neither gives one.
  std::string currentRepoPath() const;
  // The directory a baseline argument names for the repository: its pinned
  // baseline ("" or "pinned"), its previous run ("previous"), else the
  // argument itself as a path.
  std::string resolveBaselineDir(std::string_view repo_path, std::string_view baseline) const;
  // The session mark in dir/file_name when another agent session that is
  // still running wrote it; nullopt otherwise, and for a mark of this
  // session's own client.
  std::optional<engine::SessionMark> otherSessionMark(const std::string& dir, std::string_view file_name) const;
  // Why a diff against the baseline in dir may include another session's
  // work; empty when nothing says so.
  std::string baselineNote(const std::string& dir, std::string_view baseline) const;
  // How the repository's working tree differs from its snapshot: the served
  // one's when it is that repository's, else the one on disk.
  base::Result<engine::Drift> driftOf(std::string_view repo_path) const;

  // ---- Freshness, notices, reload (drift.cpp) ----

  // Whether it adopted a graph that another session wrote for the same
  // repositories.
  bool ReloadIfRewritten();
  // Takes the current workspace receipt as already seen.
  void MarkReceiptSeen();
  // The banner, cached for 30 seconds; empty when the graph is fresh.
  std::string FreshnessBanner();
  // All queued notices joined by line feeds; the queue is emptied.
  std::string TakeNotices();

 private:
  Server(std::shared_ptr<engine::Engine> eng, std::shared_ptr<config::Config> cfg);

  // The layers around every tool call (middleware.cpp), innermost first.
  mcp::Middleware RestoreMiddleware();
  mcp::Middleware ValueMiddleware();
  mcp::Middleware FreshnessMiddleware();
  mcp::Middleware UpdateMiddleware();

  void RegisterTools();
  // tools_history.cpp
  void registerHistoryTools();
  // The history of repo_path (the current repository when empty), oldest
  // first, and the directory it was read from.
  base::Result<std::pair<std::vector<history::Entry>, std::string>> readHistory(std::string_view repo_path) const;
  // tools_diff.cpp
  void registerSetBaselineTool();
  void registerDiffSnapshotTool();
  void registerSnapshotReceiptTool();
  void registerCompareReceiptsTool();
  // Resolver without the name index, for the path questions that never
  // search names.
  resolve::Resolver PathResolver(const facts::Store* store) const;
  void FireToolCallback(const ToolCall& call) const;
  Clock::time_point Now() const { return now_ ? now_() : Clock::now(); }
  // The banner of the staleness question, uncached.
  std::string ComputeFreshnessBanner() const;
  // What the configured HTTP clients' specifications say about languages
  // without a client reader; empty when there is nothing to say.
  std::string UnsupportedClientsNotice() const;

  std::unique_ptr<mcp::Server> mcp_;
  std::shared_ptr<engine::Engine> eng_;
  std::shared_ptr<config::Config> cfg_;
  std::atomic<std::shared_ptr<const ToolCallbackFunc>> tool_callback_;

  GenerationLock gen_mu_;
  std::shared_ptr<Completion> restored_;  // set before any call; null without a restore
  std::thread restore_task_;
  std::thread refresh_task_;
  bool snapshots_generated_ = false;  // under gen_mu_

  std::atomic<std::shared_ptr<const CorpusMap>> corpus_by_repo_;

  std::mutex fresh_mu_;
  std::string fresh_banner_;
  std::optional<Clock::time_point> fresh_at_;  // nothing cached when absent

  RestoreFunc reload_;
  std::mutex reload_mu_;
  std::optional<int64_t> reload_seen_mod_;  // receipt mtime in ns; absent: none seen
  std::string reload_tried_id_;

  std::mutex notice_mu_;
  std::vector<std::string> notices_;

  // One index, for the store served last: a publication brings a new store,
  // and the index of the old one goes with the next call that asks.
  mutable std::mutex name_index_mu_;
  mutable const facts::Store* name_index_store_ = nullptr;
  mutable std::shared_ptr<const resolve::NameIndex> name_index_;

  PlanFactory plan_factory_;
  UpdateRefreshFunc update_refresh_;
  UpdateLineFunc update_line_;
  std::atomic<bool> update_said_{false};
  std::function<Clock::time_point()> now_;
};

}  // namespace tarvo::server
