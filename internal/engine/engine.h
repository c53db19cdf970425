// The engine: the configuration, the five plug-in registries, the working
// store of the current run and the published state that readers load.
//
// Readers (tool handlers, the dashboard, reports) never take a lock: they
// load the published bundle once and read it. A bundle never changes after
// it is published; every change publishes a new one with a single atomic
// store. Snapshot runs are serialised by the generation lock, which nothing
// else takes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/damaged_files.h"
#include "internal/base/error.h"
#include "internal/config/config.h"
#include "internal/engine/census.h"
#include "internal/engine/facts_text.h"
#include "internal/explainers/registry.h"
#include "internal/extractors/registry.h"
#include "internal/facts/fact.h"
#include "internal/facts/snapshot.h"
#include "internal/facts/store.h"
#include "internal/intent/intent.h"
#include "internal/linkers/binders/registry.h"
#include "internal/linkers/crossrepo/signals/registry.h"
#include "internal/providers/providers.h"
#include "internal/renderers/registry.h"

namespace tarvo::plugin {
struct WalkedSources;
}

namespace tarvo::engine {

class ExtractorCache;  // cache.h
class GeneratedVerdicts;  // generated.h
struct Drift;          // drift.h
struct Staleness;      // drift.h
struct DashboardState; // receipts.h
class PendingGitStates;  // pending_git.h
struct SnapshotRun;    // run.h

using RepoPathMap = std::map<std::string, std::string>;  // label -> absolute path

// The published state. Every field is shared and immutable once published.
struct SnapshotBundle {
  std::shared_ptr<facts::Store> store;               // frozen; the empty store after New
  std::shared_ptr<const facts::Snapshot> snapshot;   // null until the first run or restore
  std::shared_ptr<const RepoPathMap> repo_paths;     // a union's members; null for one repository
  std::shared_ptr<const std::map<std::string, intent::Declaration>> intent;  // by label
  std::shared_ptr<const std::map<std::string, facts::SnapshotMeta>> members;  // by absolute path
  // The inputs key of the run that made it (reuse.h), recorded with what
  // the artifact writer writes of it; empty when its files cannot be reused.
  std::string inputs_key;
};

// The last facts.jsonl the artifact writer serialised, so that writing the
// same store into another repository copies the file instead.
struct LastFactsWrite {
  std::weak_ptr<const facts::Store> store;
  std::string path;
  std::string digest;  // "sha256:" + hex of the bytes written
};

// What the extractor stage hands back to the run.
struct ExtractorStageResult {
  std::vector<std::string> used;      // extractors whose facts entered the store
  std::vector<std::string> shadowed;  // detected but left out of an explicit list
  std::vector<facts::ParseError> parse_errors;
};

// Which of the extractors at the registration indexes runs may run beside
// the others, given the walked files each owns: every one whose files are
// at most an eighth of the largest one's (the first of the largest leads,
// never beside), so that only a small one holds its trees while the large
// one works. Nothing runs beside when fewer than two run.
std::vector<bool> ExtractorsBeside(const std::vector<size_t>& owned, const std::vector<size_t>& runs);

// One extractor's test-reference facts, or its error, not yet in the store.
struct TestRefOutput {
  std::string extractor;
  size_t files = 0;  // the test files it was given
  base::Result<std::vector<facts::Fact>> facts;
  bool cached = false;  // served by the extractor cache
};

// The test-reference outputs the extractor cache serves, by extractor, and
// the keys under which the others are to be kept once extracted.
struct TestRefPlan {
  std::map<std::string, TestRefOutput> served;
  std::map<std::string, std::string> keys;
};

class Engine {
 public:
  // Normalises cfg in place (its error is returned unchanged) and builds an
  // engine with empty registries whose published bundle holds an empty store.
  static base::Result<std::unique_ptr<Engine>> New(std::shared_ptr<config::Config> cfg);

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // ---- Registration (start-up only, before any run or reader) ----

  // A client-specification consumer first receives the configured
  // specifications of its language (possibly none).
  void RegisterExtractor(std::shared_ptr<plugin::Extractor> extractor);
  void RegisterExplainer(std::shared_ptr<plugin::Explainer> explainer);
  void RegisterRenderer(std::shared_ptr<plugin::Renderer> renderer);
  void RegisterBinder(std::shared_ptr<plugin::Binder> binder);
  void RegisterCrossRepoSignal(std::shared_ptr<plugin::CrossRepoSignal> signal);

  const std::vector<std::shared_ptr<plugin::Extractor>>& Extractors() const { return extractors_.All(); }
  const extractors::Registry& ExtractorRegistry() const { return extractors_; }
  const explainers::Registry& ExplainerRegistry() const { return explainers_; }
  const renderers::Registry& RendererRegistry() const { return renderers_; }
  const binders::Registry& BinderRegistry() const { return binders_; }
  const signals::Registry& SignalRegistry() const { return signals_; }

  // Cluster drivers defer linking for every member but the last; one-shot
  // commands switch the cache write-back off.
  void SetDeferLinking(bool on) { defer_linking_ = on; }
  void SetPersistCache(bool on) { persist_cache_ = on; }
  // For a process that writes the artifacts of every run and then ends (the
  // batch modes): a run writes its facts.jsonl into a temporary file of the
  // output directory while it encodes the text for the snapshot id, and
  // WriteArtifacts renames that file into place, so the store is encoded
  // once and its text is never held in memory.
  void SetBatchRun(bool on) { batch_run_ = on; }
  bool DeferLinking() const { return defer_linking_; }
  bool PersistCache() const { return persist_cache_; }

  // ---- The published state (lock-free; each call loads the bundle once) ----

  std::shared_ptr<const SnapshotBundle> Current() const { return current_.load(); }
  std::shared_ptr<facts::Store> Store() const { return Current()->store; }
  std::shared_ptr<const facts::Snapshot> Snapshot() const { return Current()->snapshot; }
  // The declaration recorded for the label, or nullopt.
  std::optional<intent::Declaration> Intent(std::string_view label) const;
  config::Config& Config() const { return *cfg_; }
  // A copy of the union's label -> path map; nullopt for one repository.
  std::optional<RepoPathMap> RepoPaths() const;
  // Publish a new bundle with one field replaced; the member metadata is
  // not carried over. Not to be called while a run may publish.
  void SetRepoPaths(RepoPathMap paths);
  void SetSnapshot(std::shared_ptr<const facts::Snapshot> snapshot);
  // The absolute path of a fact's file.
  std::string ResolveFactFile(const facts::Fact& fact) const;
  // Publishes the bundle as it is; for tests that need a served state.
  void PublishForTest(std::shared_ptr<const SnapshotBundle> b) { Publish(std::move(b)); }

  // ---- The snapshot run (run.cpp) ----

  // Turns a repository (the configured repo when path is empty) into a
  // published snapshot, alone or, in append mode, added to the union.
  base::Result<std::shared_ptr<const facts::Snapshot>> GenerateSnapshot(const base::Context& ctx,
                                                                        std::string_view repo_path,
                                                                        bool append);

  // ---- Stages of a run, on the working store (extract_stage.cpp,
  // link_stages.cpp, explain_stages.cpp). Public for the run and its tests;
  // only a run calls them, under the generation lock. ----

  // Whether the extractor applies to the repository; decided from the
  // walked names when it can be and they are given.
  static base::Result<bool> Detect(plugin::Extractor& extractor, std::string_view root,
                                   const std::vector<std::string>* all_names);
  // Detect's answer for each registered extractor, in registration order:
  // the enabled ones, and with an explicit list the others too (to name
  // those it shadows); the rest are left unasked.
  struct DetectAnswer {
    base::Result<bool> answer = false;
  };
  std::vector<DetectAnswer> DetectAll(std::string_view root, const std::vector<std::string>* all_names);
  // What the extractor stage is to do: every detection answer and, when
  // keyed, the cache key of each extractor that has one (each file owner's;
  // each detected, enabled InputKeyed one's whose inputs could be read).
  struct ExtractorOutput {
    base::Result<plugin::FactList> facts = plugin::FactList{};
    std::vector<base::DamagedFile> damaged;  // the files it read with syntax errors
    std::chrono::nanoseconds took{0};
  };
  struct ExtractorPlan {
    std::vector<DetectAnswer> answers;     // by registration index
    std::map<std::string, std::string> keys;  // by extractor name
    // Detected extractors without a key that already ran, by name: a run
    // that may serve its last snapshot again runs them first, so that
    // their output enters its inputs key; the stage takes it from here.
    std::map<std::string, ExtractorOutput> ran;
  };
  // detected, when given, holds the answers DetectAll gave for these names.
  ExtractorPlan PlanExtractors(std::string_view root, const std::vector<std::string>& files,
                               const std::map<std::string, std::string>& hashes,
                               const std::vector<std::string>* all_names, bool keyed,
                               std::optional<std::vector<DetectAnswer>> detected = std::nullopt);
  // Runs the enabled, detected extractors, from the cache when it has their
  // output (those ExtractorsBeside names on a thread of their own beside
  // the others), and adds their facts in registration order; fails only on
  // a fatal extractor error. Without a plan it makes its own, keyed when
  // there is a cache.
  base::Result<ExtractorStageResult> RunExtractors(const base::Context& ctx, std::string_view root,
                                                   const std::vector<std::string>& files,
                                                   const std::map<std::string, std::string>& hashes,
                                                   const std::vector<std::string>* all_names,
                                                   ExtractorCache* cache, ExtractorPlan* plan = nullptr,
                                                   GeneratedVerdicts* verdicts = nullptr);
  // One extractor's Extract, timed, with the files it read with syntax
  // errors collected on this thread.
  static ExtractorOutput RunExtractor(const base::Context& ctx, plugin::Extractor& extractor, std::string_view root,
                                      const std::vector<std::string>& files);
  // Sorts shadowed in place and logs the warning when it is not empty.
  void ReportShadowed(std::string_view root, std::vector<std::string>& shadowed) const;
  // AddTestRefs of ExtractTestRefs.
  void RunTestRefExtractors(const base::Context& ctx, std::string_view root,
                            const std::vector<std::string>& test_files,
                            const std::vector<std::string>& files,
                            const std::vector<std::string>* all_names);
  // The test-reference pass of every enabled, detected extractor that has
  // one, in registration order, but for those served (by name). It reads
  // the walked files only, never the store, so a run lets it work beside
  // RunExtractors.
  std::vector<TestRefOutput> ExtractTestRefs(const base::Context& ctx, std::string_view root,
                                             const std::vector<std::string>& test_files,
                                             const std::vector<std::string>& files,
                                             const std::vector<std::string>* all_names,
                                             const std::map<std::string, TestRefOutput>* served = nullptr) const;
  // Which test-reference outputs cache serves (nothing without a cache).
  TestRefPlan PlanTestRefs(const std::vector<std::string>& test_files, const std::vector<std::string>& files,
                           const std::map<std::string, std::string>& hashes,
                           const std::map<std::string, std::string>& test_hashes,
                           const std::vector<std::string>* all_names, ExtractorCache* cache) const;
  // The served outputs and the extracted ones in registration order; the
  // extracted ones that succeeded are kept in cache under their keys.
  std::vector<TestRefOutput> JoinTestRefs(TestRefPlan plan, std::vector<TestRefOutput> extracted,
                                          ExtractorCache* cache) const;
  // Logs each output and adds its facts to the store, in order.
  void AddTestRefs(std::vector<TestRefOutput> outputs);
  // input carries files, hashes and cache; the stage fills the rest.
  std::vector<facts::ProviderRecord> RunProviders(const base::Context& ctx, std::string_view root,
                                                  size_t pre_count, providers::Input input);
  void RunBinders(const base::Context& ctx, plugin::BindStage stage);
  void LinkCrossRepo(const RepoPathMap& repo_paths);
  // sources: the run's walk, for the annotators that read it; null when
  // there is none at hand. beside, when given, runs once on the store as
  // linked, at the same time as the first analyses and before any edit.
  void RunAnnotators(const base::Context& ctx, const plugin::WalkedSources* sources,
                     const std::function<void()>& beside = {});
  // The insights in run order and the names of the explainers that succeeded.
  // build_graph, when given, builds the store's graph beside the annotators'
  // analyses, before any explainer runs.
  std::pair<std::vector<facts::Insight>, std::vector<std::string>> RunExplainers(
      const base::Context& ctx, const std::vector<std::string>& all_names,
      const plugin::WalkedSources* sources = nullptr, const std::function<void()>& build_graph = {});
  static void PositionInsights(std::vector<facts::Insight>& insights, const facts::Store& store);
  // Appends the artifacts to the snapshot; the names of the renderers that succeeded.
  std::vector<std::string> RunRenderers(const base::Context& ctx, facts::Snapshot& snapshot);
  // The working store of the current or last run.
  const std::shared_ptr<facts::Store>& WorkingStore() const { return store_; }

  // ---- The output directory and baselines (output.cpp) ----

  std::string OutputDir(std::string_view repo_path) const;
  // The extractor cache's file in the output directory.
  std::string CachePath(std::string_view repo_path) const;
  // Whether the repository's output directory is a real directory of it (or
  // missing): a symbolic link, a file or a special file there or on the way
  // to it is refused with an error naming it, so nothing the program writes
  // or reads there can land outside the repository.
  base::Status CheckOutputDir(std::string_view repo_path) const;
  // git_ahead: the repositories' states read by ReadRepoGitAhead for this
  // write, which the history revision of a union records instead of asking
  // git again for every repository; null to ask git.
  base::Status WriteArtifacts(std::string_view repo_path, const PendingGitStates* git_ahead = nullptr);
  // WriteArtifacts into the output directories of every path at once (the
  // members of a union), each with its history revision; one status per
  // path, in order.
  std::vector<base::Status> WriteArtifactsOf(const std::vector<std::string>& repo_paths,
                                             const PendingGitStates* git_ahead = nullptr);
  base::Result<std::string> GetArtifact(std::string_view name) const;
  base::Status SetBaseline(std::string_view repo_path);
  // Writes run.json or pin.json: the session client and the time now.
  base::Status WriteSessionMark(const std::string& dir, std::string_view file_name) const;

  // ---- Loading and restoring (restore.cpp) ----

  base::Status RestoreFromDir(const std::string& dir, RepoPathMap repo_paths, std::string_view label);
  std::optional<facts::SnapshotMeta> CurrentMeta(std::string_view repo_path) const;
  // The served metadata for a repository: a union member's own provenance,
  // else the served record; the zero record when nothing is served.
  facts::SnapshotMeta MetaFor(std::string_view repo_path) const;

  // ---- Graph receipts (receipts.cpp) ----

  // The git states the global receipt records, read from now on while the
  // caller writes the artifacts (the output directory never makes a tree
  // dirty, so writing it changes no answer); pass them to the receipt
  // written next.
  std::unique_ptr<PendingGitStates> ReadRepoGitAhead() const;
  // git_ahead: states read by ReadRepoGitAhead since the run, or null to
  // read them now.
  base::Status WriteGlobalReceipt(const PendingGitStates* git_ahead = nullptr);
  std::optional<facts::GraphReceipt> GraphReceipt() const;
  engine::DashboardState DashboardState() const;
  void SetSessionClient(int64_t pid) { session_client_.exchange(pid); }
  int64_t SessionClient() const { return session_client_.load(); }
  // {serves, known}
  std::pair<bool, bool> ServesReposOf(const facts::GraphReceipt& receipt) const;

  // ---- Drift and staleness (drift.cpp) ----

  base::Result<engine::Drift> Drift(std::string_view repo_path) const;
  base::Result<engine::Drift> DriftFromMeta(std::string_view repo_path, const facts::SnapshotMeta& meta) const;
  engine::Staleness Staleness(std::chrono::nanoseconds max_age,
                              std::chrono::system_clock::time_point now) const;

  // ---- History hook ----

  void SetSnapshotRecorder(SnapshotRecorder recorder) { record_snapshot_ = std::move(recorder); }

 private:
  explicit Engine(std::shared_ptr<config::Config> cfg);

  void Publish(std::shared_ptr<const SnapshotBundle> bundle) { current_.store(std::move(bundle)); }

  // The artifact writer's steps (output.cpp): one write's plan, the checks
  // before a directory is written, and the files of one directory.
  struct OutputPlan;
  struct OutputTarget;
  base::Status EnterOutputDir(std::string_view repo_path, OutputTarget& target) const;
  base::Status WriteOutputDir(const OutputPlan& plan, size_t target, const PendingGitStates* git_ahead,
                              bool& facts_placed);
  // Installs next only while expected is still published.
  bool PublishIfCurrent(std::shared_ptr<const SnapshotBundle> expected,
                        std::shared_ptr<const SnapshotBundle> next);

  // Steps of GenerateSnapshot (run.cpp).
  base::Result<SnapshotRun> BeginRun(const base::Context& ctx, std::string_view repo_path, bool append);
  void PrepareStore(SnapshotRun& run);
  // The run's context error, as the error of a run that publishes nothing;
  // success while the run is not cancelled.
  base::Status NotCancelled(SnapshotRun& run);
  // The walk, then the hashes of the walked files; every extractor's
  // detection, which reads the walked names and not the hashes, is asked
  // beside the hashing.
  base::Status Walk(SnapshotRun& run, std::vector<DetectAnswer>& detected);
  // The extractor stage's plan, and the run's inputs key when it has one
  // (reuse.cpp).
  ExtractorPlan PlanRun(SnapshotRun& run, std::vector<DetectAnswer> detected);
  // Starts reading the facts.jsonl of the last write while the run walks
  // and plans, when a run of this kind may serve it (reuse.cpp).
  void ReadAhead(SnapshotRun& run);
  // The snapshot in the output directory when the record of its write
  // names this run's inputs and the files there are the ones written; the
  // run's store is then the one read back (reuse.cpp).
  std::shared_ptr<facts::Snapshot> ReuseUnchanged(SnapshotRun& run);
  // The indexes the IndexBinders derive, which facts.jsonl does not hold,
  // built again for a store read back (restore.cpp).
  void RebuildIndexes(facts::Store& store);
  base::Status Extract(SnapshotRun& run, ExtractorPlan& plan);
  std::shared_ptr<const facts::Snapshot> PublishDeferred(SnapshotRun& run);
  void Link(SnapshotRun& run);
  std::pair<std::vector<facts::Insight>, std::vector<std::string>> Explain(SnapshotRun& run);
  // The snapshot of the run, rendered: beside the id's hash when no enabled
  // renderer shows the id, else once it is known.
  base::Result<std::shared_ptr<facts::Snapshot>> BuildSnapshot(SnapshotRun& run,
                                                              std::vector<facts::Insight> insights,
                                                              std::vector<std::string> explainers);
  void Render(SnapshotRun& run, facts::Snapshot& snapshot);
  bool RenderersShowNoSnapshotID() const;
  // The run's snapshot id; its facts.jsonl text kept for the artifact
  // writer, or written into the staged file when the engine stages one.
  base::Result<IdentifiedFacts> IdentifyFacts(const SnapshotRun& run, std::string_view config_hash);
  std::shared_ptr<const facts::Snapshot> PublishRun(SnapshotRun& run,
                                                    std::shared_ptr<facts::Snapshot> snapshot);

  std::mutex mu_;  // the generation lock
  std::shared_ptr<config::Config> cfg_;
  extractors::Registry extractors_;
  explainers::Registry explainers_;
  renderers::Registry renderers_;
  binders::Registry binders_;
  signals::Registry signals_;
  std::shared_ptr<facts::Store> store_;
  std::atomic<std::shared_ptr<const SnapshotBundle>> current_;
  bool persist_cache_ = true;
  bool defer_linking_ = false;
  LastFactsWrite last_facts_;
  KeptFactsText kept_facts_text_;  // the last run's facts.jsonl, until written
  bool batch_run_ = false;
  StagedFacts staged_facts_;  // the last run's facts.jsonl file, until put in place
  SnapshotRecorder record_snapshot_;
  std::atomic<int64_t> session_client_{0};
};

}  // namespace tarvo::engine
