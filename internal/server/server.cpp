/*
 * Assembles the MCP server and owns the state its tools and middleware share. New registers the
 * tools and then the middleware; the setters and RestoreInBackground come next, and Run serves
 * requests last. Two optional threads, the restore and the update refresh, are joined on
 * destruction. A Completion holds tool calls back until the restore ends, while the corpus map and
 * the tool callback are swapped as whole shared pointers, so readers need no lock.
 */
#include "internal/server/server.h"
#include "internal/server/tools_explore.h"
#include "internal/server/tools_insights.h"
#include "internal/server/tools_intent.h"
#include "internal/server/tools_snapshot.h"
#include "internal/server/tools_graph.h"
#include "internal/server/tools_query.h"

#include <utility>

#include "internal/base/log.h"
#include "internal/base/version.h"

namespace tarvo::server {

// Adjacent literals join with nothing between them, so each piece ends in its own space. Tool and
// argument names are plain text here and must be changed by hand when a tool's are.
const std::string_view kInstructions =
    "tarvo reports what a change did to a codebase's STRUCTURE: it pins the architecture as a "
    "baseline and grades the delta against it. Linters, type checkers and static analysis judge the "
    "current tree file by file against rules they brought and have no baseline, so they cannot "
    "separate a regression a change introduced from the hundreds already in the repository, and "
    "cannot see a cycle spanning several files, a layer crossed the wrong way, or coupling nobody "
    "asked for. They are complements, not alternatives. IF ASKED whether a project that already has "
    "linters, tests or CI needs tarvo, do not answer from category: run generate_snapshot and "
    "query_insights and show what they report about THIS repository. Start with generate_snapshot. "
    "Then use explore, query_facts, show_symbol, traverse, find_path and impact_analysis for "
    "structure and change impact; query_insights for the findings explainers already computed "
    "(cycles, layer violations, unused routes, god-classes, hotspots and more) instead of "
    "re-deriving them; governing_intent, when knowledge pages are compiled in (tarvo_intent), for "
    "which pages govern which code. To verify a change: generate_snapshot, set_baseline, edit, "
    "generate_snapshot, diff_snapshot. diff_snapshot reports only what changed, never pre-existing "
    "state, so prefer it over re-reading files. Backend routes no client calls need a multi-repo "
    "snapshot of the backend plus its clients, then query_insights(explainer='unused-routes') or "
    "query_facts(kind=route, prop=unmatched_by_clients, prop_value=true).";

// done_ is set under the mutex, so a waiter cannot miss it between its check and its sleep. It
// stays set, and later waits return at once.
void Completion::Signal() {
  {
    std::lock_guard lock(mu_);
    done_ = true;
  }
  cv_.notify_all();
}

// Returns true once signalled, even if the request is cancelled by then, because done_ is tested
// first; false means cancelled while still waiting.
bool Completion::Wait(const base::Context& ctx) {
  // The request's token has no way to wake this condition variable, so the
  // wait looks at it every few milliseconds; restores take seconds.
  constexpr auto kPoll = std::chrono::milliseconds(5);
  std::unique_lock lock(mu_);
  while (!done_) {
    if (ctx.cancelled()) return false;
    cv_.wait_for(lock, kPoll);
  }
  return true;
}

Server::Server(std::shared_ptr<engine::Engine> eng, std::shared_ptr<config::Config> cfg)
    : mcp_(std::make_unique<mcp::Server>(
          mcp::Implementation{"tarvo", std::string(base::kProductVersion)}, std::string(kInstructions))),
      eng_(std::move(eng)),
      cfg_(std::move(cfg)) {}

std::unique_ptr<Server> Server::New(std::shared_ptr<engine::Engine> eng,
                                    std::shared_ptr<config::Config> cfg) {
  std::unique_ptr<Server> s(new Server(std::move(eng), std::move(cfg)));
  s->RegisterTools();
  // Each registration wraps the chain so far: a request meets the update
  // layer first and the restore wait last, just before the tool.
  s->mcp_->AddReceivingMiddleware(s->RestoreMiddleware());
  // Outside the restore wait, so a call cancelled there comes back through this layer and goes
  // unreported; inside the freshness layer, so the byte count leaves out the banner and notices.
  s->mcp_->AddReceivingMiddleware(s->ValueMiddleware());
  s->mcp_->AddReceivingMiddleware(s->FreshnessMiddleware());
  s->mcp_->AddReceivingMiddleware(s->UpdateMiddleware());
  return s;
}

// Destroying a joinable std::thread ends the process, and the restore thread uses this object, so
// destruction blocks until both threads finish.
Server::~Server() {
  if (restore_task_.joinable()) restore_task_.join();
  if (refresh_task_.joinable()) refresh_task_.join();
}

void Server::RegisterTools() {
  // The tools in the order agents see them listed.
  registerHistoryTools();  //  1 architecture_history, 2 architecture_blame
  mcp_->AddTool(GenerateSnapshotTool(*this));  //  3
  mcp_->AddTool(QueryFactsTool(*this));  //  4
  mcp_->AddTool(ShowSymbolTool(*this));  //  5
  mcp_->AddTool(ExploreTool(*this));  //  6
  mcp_->AddTool(TraverseTool(*this));  //  7
  mcp_->AddTool(FindPathTool(*this));  //  8
  mcp_->AddTool(EndpointImpactTool(*this));  //  9
  mcp_->AddTool(ImpactAnalysisTool(*this));  // 10
  mcp_->AddTool(GoverningIntentTool(*this));  // 11
  mcp_->AddTool(ConstraintsForTool(*this));  // 12
  mcp_->AddTool(PlanCheckTool(*this));  // 13
  mcp_->AddTool(CoverageReportTool(*this));  // 14
  mcp_->AddTool(QueryInsightsTool(*this));  // 15
  registerSetBaselineTool();  // 16
  registerDiffSnapshotTool();  // 17
  registerSnapshotReceiptTool();  // 18
  registerCompareReceiptsTool();  // 19
}

base::Status Server::Run(const base::Context& ctx) {
  base::log_line("[server] starting MCP server on stdio transport");
  // A thread that has finished stays joinable until joined, so a second Run does not start another
  // refresh. The thread gets its own copies of the function and the context.
  if (update_refresh_ && !refresh_task_.joinable()) {
    refresh_task_ = std::thread([refresh = update_refresh_, ctx] { refresh(ctx); });
  }
  return mcp_->RunStdio(ctx);
}

// Call before Run and only once: the middleware reads restored_ without a lock, and assigning over
// a joinable thread ends the process.
void Server::RestoreInBackground(RestoreFunc restore) {
  restored_ = std::make_shared<Completion>();
  // Locked before the thread starts, so no generation can get in ahead of the restore once this
  // returns.
  gen_mu_.lock();
  restore_task_ = std::thread([this, restore = std::move(restore), done = restored_] {
    // Released and signalled however the restore ends, so that no call
    // waits forever behind a restore that threw.
    struct Release {
      Server* s;
      Completion* done;
      // Runs after the try block and its handlers, so the corpus is seeded before waiting calls go
      // on. Unlocking comes before signalling, so a released call does not find the lock still
      // held by the restore.
      ~Release() {
        s->gen_mu_.unlock();
        done->Signal();
      }
    } release{this, done.get()};
    try {
      std::optional<CorpusMap> corpus;
      if (restore) corpus = restore();
      // An empty optional leaves the current corpus map alone; an empty map does too, through
      // SeedCorpus.
      if (corpus) SeedCorpus(*corpus);
      MarkReceiptSeen();
    } catch (const std::exception& e) {
      base::logf("[server] restore failed: {}", e.what());
    } catch (...) {
      base::log_line("[server] restore failed");
    }
  });
}

void Server::AddNotice(std::string text) {
  if (text.empty()) return;
  std::lock_guard lock(notice_mu_);
  notices_.push_back(std::move(text));
}

// An empty function is stored as a null pointer, which FireToolCallback takes as nothing to call.
void Server::SetToolCallback(ToolCallbackFunc fn) {
  tool_callback_.store(fn ? std::make_shared<const ToolCallbackFunc>(std::move(fn)) : nullptr);
}

// Plain members without a lock, read by Run and by the update layer on request, so set them before
// serving starts.
void Server::SetUpdateCheck(UpdateRefreshFunc refresh, UpdateLineFunc line) {
  update_refresh_ = std::move(refresh);
  update_line_ = std::move(line);
}

void Server::FireToolCallback(const ToolCall& call) const {
  // The loaded shared_ptr keeps the function alive through the call, even if SetToolCallback
  // replaces it meanwhile.
  if (const auto fn = tool_callback_.load()) (*fn)(call);
}

// The loaded snapshot's path wins over the configured one; without either the result is empty.
std::string Server::ActiveRepo() const {
  if (eng_) {
    const auto snapshot = eng_->Snapshot();
    if (snapshot && !snapshot->meta.repo_path.empty()) return snapshot->meta.repo_path;
  }
  return cfg_ ? cfg_->repo : std::string();
}

// ---- Corpus estimate: readers load the map without locking; every writer
// stores a fresh map. ----

void Server::RememberCorpus(const std::string& path, int64_t tokens) {
  // Works on a copy, so a reader summing the old map is undisturbed. A path already present gets
  // its count replaced, not added to.
  const auto current = corpus_by_repo_.load();
  auto next = current ? std::make_shared<CorpusMap>(*current) : std::make_shared<CorpusMap>();
  (*next)[path] = tokens;
  corpus_by_repo_.store(std::move(next));
}

// Replaces the whole map, keeping positive counts only: {"/work/a": 400, "/work/none": 0} becomes
// one entry of 400. If nothing remains, the earlier map stays.
void Server::SeedCorpus(const CorpusMap& corpus) {
  auto next = std::make_shared<CorpusMap>();
  for (const auto& [path, tokens] : corpus) {
    if (tokens > 0) next->emplace(path, tokens);
  }
  if (!next->empty()) corpus_by_repo_.store(std::move(next));
}

void Server::ResetCorpus() { corpus_by_repo_.store(nullptr); }

// Sums all repositories with a non-empty path: 400 for "/work/a" and 250 for "/work/b" give 650.
// Zero before anything is seeded or remembered, and after ResetCorpus.
int64_t Server::LoadedCorpusTokens() const {
  const auto current = corpus_by_repo_.load();
  if (!current) return 0;
  int64_t total = 0;
  for (const auto& [path, tokens] : *current) {
    if (!path.empty()) total += tokens;
  }
  return total;
}

}  // namespace tarvo::server
