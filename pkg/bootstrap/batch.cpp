/*
 * Runs the modes that generate or refresh a graph and then end. CheckFolderOfRepos comes before
 * them, because it may swap the engine and configuration in the StartState that they go on to use.
 * RunExplain and RunGenerate pass the configured paths through GenerateAll, whereas RunRefresh
 * restores an earlier union and re-reads a single path into it. Artifacts and the receipt are
 * written only once generation has succeeded and the context is found not cancelled, and the
 * summary follows those writes. Failures are logged and give 1; success ends in Finish, which
 * reports on memory and gives 0.
 */
#include "pkg/bootstrap/batch.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "internal/base/io.h"
#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/engine/cache.h"
#include "internal/engine/pending_git.h"
#include "internal/workspace/workspace.h"
#include "internal/clientspec/notice.h"
#include "pkg/bootstrap/config_resolve.h"
#include "pkg/cli/hint.h"
#include "pkg/explain/model.h"
#include "pkg/command/update.h"

namespace tarvo::bootstrap {
namespace {

// The command name used in the commands that hints and remedies tell the user to type.
constexpr std::string_view kProgram = "tarvo";

template <class... A>
void Print(std::FILE* f, fmt::format_string<A...> format, A&&... args) {
  const std::string text = fmt::format(format, std::forward<A>(args)...);
  std::fwrite(text.data(), 1, text.size(), f);
}

// Ends a mode on a failure: the message through the standard logger.
template <class... A>
int Fail(fmt::format_string<A...> format, A&&... args) {
  base::log_line(fmt::format(format, std::forward<A>(args)...));
  return 1;
}

// The shared last step of a successful mode: the memory report goes to err after all other text,
// and the result serves directly as the exit code.
int Finish(MemWatch& watch, std::FILE* err, int64_t fact_count) {
  base::StdioSink sink(err);
  watch.Report(sink, fact_count);
  return 0;
}

// The served graph as the explain report reads it.
class ServedGraph : public explain::Source {
 public:
  explicit ServedGraph(const Engine& engine) : engine_(engine) {}
  std::shared_ptr<const facts::Snapshot> Snapshot() const override { return engine_.Snapshot(); }
  std::shared_ptr<const facts::Store> Store() const override { return engine_.Store(); }

 private:
  // Borrowed, so the engine must outlive this adapter. RenderExplainReport keeps to that by making
  // the adapter a temporary that lives until its one expression, Render included, is done.
  const Engine& engine_;
};

std::string RenderExplainReport(const Engine& engine) { return explain::Compute(ServedGraph(engine)).Render(); }

// Generates each path in order into one union: linking waits for the last
// path, and every path after the first joins the facts already served.
// Nothing is written. The snapshot of the last path; a failure is logged
// before it is returned.
base::Result<std::shared_ptr<const facts::Snapshot>> GenerateAll(const base::Context& ctx, Engine& engine,
                                                                 const std::vector<std::string>& paths,
                                                                 std::FILE* progress) {
  std::shared_ptr<const facts::Snapshot> last;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (progress != nullptr) Print(progress, "Analyzing {} …\n", paths[i]);
    // True for every path but the last: with three paths the calls pass true, true, false, so the
    // links are made once, when the facts of all three are present.
    engine.SetDeferLinking(i + 1 < paths.size());
    // The last argument is false only for the first path, which starts the union instead of
    // joining what the engine served before.
    auto snap = engine.GenerateSnapshot(ctx, paths[i], i > 0);
    if (!snap) {
      base::logf("snapshot generation failed for {}: {}", paths[i], snap.error());
      // The first failure ends the loop, and the paths after it are not attempted.
      return snap.error();
    }
    last = std::move(*snap);
  }
  return last;
}

// A receipt that cannot be written is only a warning: by this time the artifacts are on disk, and
// the exit code stays as it was.
void WriteGlobalReceiptOrWarn(Engine& engine, const engine::PendingGitStates* git_ahead) {
  if (base::Status st = engine.WriteGlobalReceipt(git_ahead); !st) {
    base::logf("warning: failed to write global receipt: {}", st.error());
  }
}

// RunGenerate asks for the artifact line and RunRefresh leaves it out. A snapshot without an
// artifact list counts as 0.
void PrintSnapshotCounts(std::FILE* err, const facts::Snapshot& snap, bool with_artifacts) {
  Print(err, "  Facts:       {}\n", snap.meta.fact_count);
  Print(err, "  Insights:    {}\n", snap.meta.insight_count);
  if (with_artifacts) Print(err, "  Artifacts:   {}\n", snap.artifacts ? snap.artifacts->size() : 0);
  Print(err, "  Duration:    {}\n", snap.meta.duration);
}

}  // namespace

// An empty list of names is the one signal that there is nothing to decide. It stands for a
// configuration that already lists its repositories, for a path that cannot be made absolute, and
// for a folder without child repositories; the folder is filled in only when there are names.
FoldedRepos FoldedReposOf(const config::Config& cfg) {
  if (!cfg.repos.empty()) return {};
  auto folder = base::path::abs(cfg.repo);
  if (!folder) return {};
  FoldedRepos out;
  out.names = workspace::Folded(*folder, cfg.source_path);
  if (!out.names.empty()) out.folder = std::move(*folder);
  return out;
}

// Takes the configuration by value, so the caller's stays untouched and every setting other than
// the list carries over. Folder "/w" with names "a" and "b" gives "/w/a" and "/w/b".
config::Config WithRepos(config::Config cfg, const std::string& folder, const std::vector<std::string>& names) {
  cfg.repos.clear();
  for (const std::string& name : names) cfg.repos.push_back(base::path::join(folder, name));
  return cfg;
}

base::Result<ClusterSetup> ClusterConfig(std::FILE* err, std::string_view program, const config::Config& cfg,
                                         const std::string& folder, const std::vector<std::string>& names) {
  Print(err, "\nDetected {} git repositories in {}: {}\n", names.size(), folder, workspace::Names(names));
  Print(err, "Indexing them as a cluster, so each one becomes a service and the calls between them are linked.\n");

  auto ensured = workspace::EnsureClusterConfig(folder, names);
  // Starts from the fallback, the caller's settings over the child repositories with no cluster
  // file. The branches below replace it or fill in the path as the attempt to ensure the file
  // turned out.
  ClusterSetup setup{WithRepos(cfg, folder, names), ""};
  if (ensured && ensured->existed) {
    auto loaded = config::LoadFound(ensured->path);
    // A cluster file that exists but does not load ends the run. Falling back here would silently
    // index under settings other than those in the file.
    if (!loaded) return loaded.error();
    // The leave the user gave on the command line holds for the file that
    // takes over.
    if (cfg.provider_commands_allowed) loaded->provider_commands_allowed = true;
    Print(err, "  Using the cluster config already there: {}\n", ensured->path);
    // Only a run that had a configuration file of its own needs to hear that its settings lose; an
    // empty source_path means there was none to name.
    if (!cfg.source_path.empty()) {
      Print(err, "  Settings from {} are not applied; that cluster config governs this run.\n", cfg.source_path);
    }
    if (const std::string notice = clientspec::UnsupportedNotice(loaded->clients); !notice.empty()) {
      Print(err, "warning: {}", notice);
    }
    setup = ClusterSetup{std::move(*loaded), ensured->path};
  } else if (!ensured) {
    // Failing to write the file is not fatal. The cluster_path stays empty, which tells
    // CheckFolderOfRepos to leave the configuration argument alone.
    Print(err, "  Could not write a cluster config ({}); indexing them as a cluster for this run only.\n",
          ensured.error());
  } else {
    Print(err, "  Wrote {}; pass it to --generate to index the same cluster directly.\n", ensured->path);
    if (!cfg.source_path.empty()) {
      Print(err, "  Settings from {} apply to this run; {} lists only the repositories.\n", cfg.source_path,
            base::path::base(ensured->path));
    }
    setup.cluster_path = ensured->path;
  }
  Print(err, "  To index {} as one repository instead: {} --generate --no-cluster {}\n\n", folder, program, folder);
  return setup;
}

// Has three outcomes: nothing to do, a switch to a cluster, or a warning with the count kept in
// the state. Only a failure while switching gives an exit code.
std::optional<int> CheckFolderOfRepos(StartState& state, bool generate, bool no_cluster, std::FILE* err) {
  FoldedRepos folded = FoldedReposOf(*state.config);
  if (folded.names.empty()) return std::nullopt;
  if (no_cluster) {
    state.folded_count = 0;
    return std::nullopt;
  }
  // Clustering needs both conditions: a mode that generates, and a folder that is not itself a
  // repository. Otherwise the children stay folded into one and the user is warned.
  if (generate && !workspace::IsRepo(folded.folder)) {
    auto setup = ClusterConfig(err, kProgram, *state.config, folded.folder, folded.names);
    if (!setup) return Fail("failed to read cluster config: {}", setup.error());
    // Held by a shared pointer so that the new engine and the state refer to one and the same
    // configuration.
    auto cfg = std::make_shared<config::Config>(std::move(setup->config));
    auto built = NewEngineFromConfig(cfg);
    // The error already reads "failed to create engine: <cause>".
    if (!built) return Fail("{}", built.error());
    // The state changes only from here on, after the last step that can fail, so an error above
    // leaves the earlier engine and configuration paired.
    state.engine = std::move(*built);
    state.config = std::move(cfg);
    if (!setup->cluster_path.empty()) state.config_arg = setup->cluster_path;
    // Emptied because the folder is no longer what is served as one repository; PrintDashboardHint
    // then falls through to the configuration argument, now the cluster file if there is one.
    state.repo_arg.clear();
    state.folded_count = 0;
    return std::nullopt;
  }
  Print(err, "{}", workspace::FoldWarning(kProgram, folded.folder, folded.names));
  // RunGenerate reads these two after its summary counts to repeat the warning with its remedy.
  state.folded_count = static_cast<int64_t>(folded.names.size());
  state.folded_folder = folded.folder;
  return std::nullopt;
}

int64_t FactCount(const Engine& engine) {
  const auto store = engine.Store();
  return store ? static_cast<int64_t>(store->Count()) : 0;
}

void PrintDashboardHint(std::FILE* err, std::string_view repo_arg, std::string_view config_arg) {
  std::string_view target = repo_arg;
  // The default name counts as no target, since it tells the user nothing beyond what a plain
  // command would do.
  if (target.empty() && config_arg != kDefaultConfigName) target = config_arg;
  Print(err, "{}", cli::DashboardHint(kProgram, target));
}

int RunExplain(const base::Context& ctx, StartState& state, MemWatch& watch, BatchStreams io) {
  auto paths = state.config->RepoPaths();
  if (!paths) return Fail("failed to resolve repo path: {}", paths.error());
  Engine& engine = *state.engine;
  // Set before the first path is generated, as the setting has to be in force during the runs.
  engine.SetPersistCache(false);
  // Progress goes to err, so that out carries the report and nothing else and can be piped.
  if (!GenerateAll(ctx, engine, *paths, io.err)) return 1;
  const std::string report = RenderExplainReport(engine);
  std::fwrite(report.data(), 1, report.size(), io.out);
  // Flushed before Finish writes its own text to the other stream.
  std::fflush(io.out);
  return Finish(watch, io.err, FactCount(engine));
}

// The artifacts of every path, written at once; the first failure in path
// order is the run's (1), 0 when all are written.
int WriteAllArtifacts(Engine& engine, const std::vector<std::string>& paths, const engine::PendingGitStates* git_ahead) {
  // The statuses are matched to the paths by index, so the two lists must have the same length and
  // order. One failed path does not mean the others were left unwritten.
  const std::vector<base::Status> written = engine.WriteArtifactsOf(paths, git_ahead);
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!written[i]) return Fail("failed to write artifacts for {}: {}", paths[i], written[i].error());
  }
  return 0;
}

// The order is generate, check for cancellation, write artifacts, write the receipt, print the
// summary. Each failure returns before the next step, so a summary on err means that all artifacts
// were written.
int RunGenerate(const base::Context& ctx, StartState& state, MemWatch& watch, BatchStreams io) {
  auto paths = state.config->RepoPaths();
  if (!paths) return Fail("failed to resolve repo path: {}", paths.error());
  command::SpawnUpdateRefresh();
  Engine& engine = *state.engine;
  engine.SetBatchRun(true);
  auto generated = GenerateAll(ctx, engine, *paths, nullptr);
  if (!generated) return 1;
  // Refers into the snapshot that the generated result keeps alive, so that result must stay in
  // scope until the summary is done.
  const facts::Snapshot& last = **generated;
  // Called before the cancellation check so that a cancel made inside it is seen by that check.
  if (state.after_runs) state.after_runs();
  // Cancelled once the runs were done: nothing is written either, so the
  // output directories keep the snapshot they had.
  if (auto cancelled = ctx.err()) return Fail("snapshot cancelled, nothing published: {}", *cancelled);

  // Read once after the runs and handed to both writers, so the artifacts and the receipt rest on
  // the same git states.
  const auto git_ahead = engine.ReadRepoGitAhead();
  if (int failed = WriteAllArtifacts(engine, *paths, git_ahead.get())) return failed;
  WriteGlobalReceiptOrWarn(engine, git_ahead.get());

  std::FILE* err = io.err;
  Print(err, "\nSnapshot complete:\n");
  if (paths->size() == 1) {
    Print(err, "  Repository:  {}\n", last.meta.repo_path);
  } else {
    Print(err, "  Repositories: {}\n", paths->size());
    for (const std::string& path : *paths) Print(err, "    - {}\n", path);
  }
  PrintSnapshotCounts(err, last, true);
  // Names the directory of the last path only: paths "/w/a" and "/w/b" with output ".tarvo" print
  // "/w/b/.tarvo".
  Print(err, "  Output:      {}\n", base::path::join(paths->back(), state.config->output.dir));
  if (state.folded_count > 0) {
    Print(err, "  Warning:     {} git repositories indexed as one; to link them: {}\n", state.folded_count,
          workspace::Remedy(kProgram, state.folded_folder));
  }
  if (cli::ShowDashboardHint(err)) PrintDashboardHint(err, state.repo_arg, state.config_arg);
  base::StdioSink notice(err);
  command::FprintUpdateNotice(notice, engine::kExtractorVersion);
  return Finish(watch, err, last.meta.fact_count);
}

// Works through its preconditions from cheap to costly: the argument and the configuration are
// checked before anything is restored, and the restored union is checked before the repository is
// read again.
int RunRefresh(const base::Context& ctx, StartState& state, MemWatch& watch, BatchStreams io,
               const GraphRestorer& restore) {
  if (state.repo_arg.empty()) {
    return Fail("--refresh needs the repository to re-read: tarvo --generate --refresh <repo_path> [config]");
  }
  auto repo = base::path::abs(state.repo_arg);
  if (!repo) return Fail("failed to resolve repo path: {}", repo.error());
  const config::Config& cfg = *state.config;
  auto paths = cfg.RepoPaths();
  if (!paths) return Fail("failed to resolve repo path: {}", paths.error());
  if (paths->size() < 2) {
    return Fail("--refresh re-reads one repository of a configured cluster; {} configures {}", cfg.source_path,
                paths->size());
  }
  // Compared as text, which is why the argument was made absolute first.
  if (std::find(paths->begin(), paths->end(), *repo) == paths->end()) {
    return Fail("{} is not a repository of the cluster configured by {}; add it to repos: and run a full --generate",
                *repo, cfg.source_path);
  }

  Engine& engine = *state.engine;
  const AutoLoadResult restored = restore(engine, cfg);
  // No sizes and an empty set of sizes both mean that no graph came back.
  if (!restored.sizes || restored.sizes->empty()) {
    return Fail(
        "no union to refresh into: nothing restored for this workspace. Run a full --generate once; refresh "
        "replaces one repository inside an existing union");
  }
  const auto served = engine.Snapshot();
  // A missing snapshot is refused along with a foreign version, and the message then names its
  // version as "none".
  if (!served || served->meta.extractor_version != engine::kExtractorVersion) {
    return Fail(
        "the restored union was built by extractor version {} and this tarvo is {}; a refresh cannot mix them. Run "
        "a full --generate once with this build",
        served ? served->meta.extractor_version : "none", engine::kExtractorVersion);
  }
  // Being configured is not enough: a repository added to the list after the last full run passes
  // the check above but is absent from the restored union. Members are matched by path, not by
  // label.
  const auto members = engine.RepoPaths();
  bool held = false;
  if (members) {
    for (const auto& [label, path] : *members) held = held || path == *repo;
  }
  if (!held) {
    return Fail("the restored union does not hold {}; run a full --generate so every configured repository is in it",
                *repo);
  }

  // The re-read replaces the member's facts and links the whole union again.
  engine.SetDeferLinking(false);
  engine.SetBatchRun(true);
  // Joins the facts already served; passing false here would start a new union with this one
  // repository.
  auto snap = engine.GenerateSnapshot(ctx, *repo, true);
  if (!snap) return Fail("refresh failed for {}: {}", *repo, snap.error());
  const facts::Snapshot& refreshed = **snap;
  if (state.after_runs) state.after_runs();
  if (auto cancelled = ctx.err()) return Fail("refresh cancelled, nothing published: {}", *cancelled);

  // The last configured repository is written too, because the summary names its directory as the
  // output. With paths a and b, refreshing a writes a and b, while refreshing b writes b once.
  std::vector<std::string> to_write{*repo};
  if (paths->back() != *repo) to_write.push_back(paths->back());
  const auto git_ahead = engine.ReadRepoGitAhead();
  if (int failed = WriteAllArtifacts(engine, to_write, git_ahead.get())) return failed;
  WriteGlobalReceiptOrWarn(engine, git_ahead.get());

  std::FILE* err = io.err;
  Print(err, "\nRefresh complete:\n");
  Print(err, "  Repository:  {} (re-read into a union of {})\n", *repo, paths->size());
  PrintSnapshotCounts(err, refreshed, false);
  Print(err, "  Output:      {}\n", base::path::join(paths->back(), cfg.output.dir));
  if (cli::ShowDashboardHint(err)) PrintDashboardHint(err, state.repo_arg, cfg.source_path);
  return Finish(watch, err, refreshed.meta.fact_count);
}

}  // namespace tarvo::bootstrap
