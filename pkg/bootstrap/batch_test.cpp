/*
 * Drives the modes end to end on scratch directories with a fake extractor and in-memory streams.
 * A test builds a StartState, calls a mode or the folder check, then compares the exit code, the
 * text on the streams, the logged lines and the files left behind. Failure messages go to the
 * process's standard error and have to be captured there, while summaries and warnings arrive in
 * the streams handed in. The cases that refuse or cancel matter as much for what must not be on
 * disk as for what is said.
 */
#include "pkg/bootstrap/batch.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/cancel.h"
#include "internal/base/fs.h"
#include "internal/config/config.h"
#include "internal/engine/testfakes.h"
#include "internal/engine/testutil.h"
#include "internal/workspace/workspace.h"
#include "pkg/bootstrap/testutil.h"
#include "pkg/cli/hint.h"

namespace tarvo::bootstrap {
namespace {

namespace fs = std::filesystem;
using engine::testing::FakeExtractor;
using engine::testing::Git;
using engine::testing::LogLines;
using engine::testing::Slurp;
using engine::testing::TempDir;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Gives each test its own directory tree, home directory and streams, so the files and the receipt
// written by one test cannot reach another.
class BatchModes : public ::testing::Test {
 protected:
  // A start state over cfg, as the entry point has it after assembly, with
  // an extractor of the ".ts" files.
  StartState State(config::Config cfg) {
    StartState s;
    s.config = std::make_shared<config::Config>(std::move(cfg));
    auto e = NewEngineFromConfig(s.config);
    EXPECT_TRUE(e.ok()) << e.error().message();
    s.engine = std::move(*e);
    // Registered before any mode runs, because the engine needs an extractor that owns the ".ts"
    // files to find facts in them.
    AddExtractor(s);
    return s;
  }
  // Separate from State because CheckFolderOfRepos can put a new engine into the state, and that
  // one has to be given the extractor again.
  static void AddExtractor(StartState& s) {
    auto ts = std::make_shared<FakeExtractor>("typescript");
    ts->owns = [](std::string_view p) { return p.ends_with(".ts"); };
    s.engine->RegisterExtractor(ts);
  }
  // The cluster of the given repositories, as its file in the scratch
  // directory configures it.
  config::Config ClusterOf(std::vector<std::string> repos) {
    config::Config cfg = config::Default();
    cfg.repos = std::move(repos);
    // Only names the file and does not create it; the messages of a refresh quote this path.
    cfg.source_path = t_.path() + "/cluster.yaml";
    return cfg;
  }
  static config::Config RepoConfig(const std::string& repo) {
    config::Config cfg = config::Default();
    // Sets the single repository and not the list, which is the form of configuration that the
    // folder check looks into.
    cfg.repo = repo;
    return cfg;
  }
  // A directory with one TypeScript file, a git repository when asked.
  std::string Repo(const std::string& rel, bool git = false) {
    const std::string dir = t_.Mkdir(rel);
    // The file is named after the last part of the path, so "team/a" gets team/a/src/a.ts and each
    // repository holds a file name of its own.
    t_.Write(rel + "/src/" + fs::path(rel).filename().string() + ".ts", "export const x = 1;\n");
    if (git) Git(dir, {"init", "-q", "-b", "main"});
    return dir;
  }
  // Hands out pointers that the fixture's two streams own, so they are good only while the fixture
  // lives.
  BatchStreams Streams() { return {out_.get(), err_.get()}; }

  // Declared before the home directory below, whose initializer already creates a folder in it.
  // Members are destroyed in reverse, so the home override ends while this directory still exists.
  TempDir t_;
  testing::ScopedHome home_{t_.Mkdir("home")};
  base::Context ctx_;
  MemWatch watch_;
  testing::MemFile out_;
  testing::MemFile err_;
};

TEST_F(BatchModes, GenerateWritesTheOutputAndPrintsTheSummary) {
  const std::string repo = Repo("app");
  StartState s = State(RepoConfig(repo));
  ASSERT_EQ(RunGenerate(ctx_, s, watch_, Streams()), 0);

  const auto snap = s.engine->Snapshot();
  ASSERT_NE(snap, nullptr);
  EXPECT_GT(snap->meta.fact_count, 0);
  // The whole text is compared, so an extra hint, warning or memory line would fail the test as
  // well. The fact count and the duration are taken from the served snapshot, since they vary.
  EXPECT_EQ(err_.text(), "\nSnapshot complete:\n"
                         "  Repository:  " + repo + "\n"
                         "  Facts:       " + std::to_string(snap->meta.fact_count) + "\n"
                         "  Insights:    0\n"
                         "  Artifacts:   1\n"  // llm_context.md
                         "  Duration:    " + snap->meta.duration + "\n"
                         "  Output:      " + repo + "/.tarvo\n");
  EXPECT_EQ(out_.text(), "");
  EXPECT_TRUE(fs::is_regular_file(repo + "/.tarvo/facts.jsonl"));
  // The receipt belongs to the machine, not the repository, so it lands under the scoped home.
  EXPECT_TRUE(fs::is_regular_file(t_.path() + "/home/.tarvo/receipt.json"));
}

TEST_F(BatchModes, GenerateStopsAtTheFirstFailingRepositoryAndWritesNothing) {
  const std::string a = Repo("a");
  config::Config cfg = config::Default();
  // The good repository stands first on purpose: its generation succeeds before the missing one
  // fails, which shows that a finished path is not written on its own.
  cfg.repos = {a, t_.path() + "/missing"};
  StartState s = State(cfg);

  ::testing::internal::CaptureStderr();
  const int code = RunGenerate(ctx_, s, watch_, Streams());
  const std::vector<std::string> log = LogLines(::testing::internal::GetCapturedStderr());
  EXPECT_EQ(code, 1);
  EXPECT_THAT(log, Contains(HasSubstr("snapshot generation failed for " + t_.path() + "/missing: ")));
  // The extractor cache a run keeps may be there; no snapshot file is.
  EXPECT_FALSE(fs::exists(a + "/.tarvo/facts.jsonl"));
  EXPECT_FALSE(fs::exists(a + "/.tarvo/snapshot.meta.json"));
  // The summary is printed after the writes, so a failed run must leave this stream empty.
  EXPECT_EQ(err_.text(), "");
}

TEST_F(BatchModes, ExplainGeneratesInMemoryOnly) {
  const std::string a = Repo("a");
  const std::string b = Repo("b");
  config::Config cfg = config::Default();
  cfg.repos = {a, b};
  StartState s = State(cfg);
  ASSERT_EQ(RunExplain(ctx_, s, watch_, Streams()), 0);

  // One progress line for each path, in the configured order, on the error stream and not in the
  // report.
  EXPECT_EQ(err_.text(), "Analyzing " + a + " …\nAnalyzing " + b + " …\n");
  // The report of the union on standard output, named after its last path.
  EXPECT_THAT(out_.text(), HasSubstr("\n Repository explanation: " + b + "\n"));
  EXPECT_THAT(out_.text(), HasSubstr("\nArchitectural kinds\n"));
  // Neither repository may gain a facts file, although both were generated.
  EXPECT_FALSE(fs::exists(a + "/.tarvo/facts.jsonl"));
  EXPECT_FALSE(fs::exists(b + "/.tarvo/facts.jsonl"));
  ASSERT_TRUE(s.engine->RepoPaths().has_value());
  // Both members are still served after the last path, so the second run joined the first and did
  // not replace it.
  EXPECT_EQ(s.engine->RepoPaths()->size(), 2u);
  EXPECT_GT(FactCount(*s.engine), 0);
}

TEST_F(BatchModes, GenerateOnAFolderOfRepositoriesIndexesThemAsACluster) {
  const std::string folder = t_.Mkdir("team");
  const std::string a = Repo("team/a", true);
  const std::string b = Repo("team/b", true);
  StartState s = State(RepoConfig(folder));
  // Filled in so that the check below can show it being cleared when the cluster takes over.
  s.repo_arg = folder;

  // An empty optional means that the program goes on; an exit code here would mean the cluster
  // could not be set up.
  ASSERT_EQ(CheckFolderOfRepos(s, /*generate=*/true, /*no_cluster=*/false, err_.get()), std::nullopt);
  const std::string cluster = folder + "/cluster.yaml";
  EXPECT_EQ(err_.text(), "\nDetected 2 git repositories in " + folder + ": a, b\n"
                         "Indexing them as a cluster, so each one becomes a service and the calls between them "
                         "are linked.\n"
                         "  Wrote " + cluster + "; pass it to --generate to index the same cluster directly.\n"
                         "  To index " + folder + " as one repository instead: tarvo --generate --no-cluster " +
                         folder + "\n\n");
  auto written = base::read_file(cluster);
  ASSERT_TRUE(written.ok());
  // Compared with what the workspace code produces for the same names, so the format of the file
  // is not spelled out a second time here.
  EXPECT_EQ(*written, *workspace::ClusterConfig({"a", "b"}));
  EXPECT_EQ(s.config_arg, cluster);
  EXPECT_EQ(s.repo_arg, "");
  EXPECT_EQ(s.folded_count, 0);
  // The names found in the folder have become absolute paths, in the same order as in the message.
  EXPECT_EQ(s.config->repos, (std::vector<std::string>{a, b}));

  AddExtractor(s);  // the cluster has an engine of its own
  // The stream already holds the text of the folder check, so its length is kept and only what
  // RunGenerate adds is examined.
  const size_t before = err_.text().size();
  ASSERT_EQ(RunGenerate(ctx_, s, watch_, Streams()), 0);
  const std::string summary = err_.text().substr(before);
  EXPECT_THAT(summary, HasSubstr("  Repositories: 2\n    - " + a + "\n    - " + b + "\n"));
  EXPECT_THAT(summary, HasSubstr("  Output:      " + b + "/.tarvo\n"));
  // The children were clustered and the folded count went back to 0, so no remedy may be offered.
  EXPECT_THAT(summary, Not(HasSubstr("Warning:")));
  EXPECT_TRUE(fs::is_regular_file(a + "/.tarvo/facts.jsonl"));
  EXPECT_TRUE(fs::is_regular_file(b + "/.tarvo/facts.jsonl"));

  // The next run finds the file there and runs under it.
  StartState again = State(RepoConfig(folder));
  // Gives this run a configuration file of its own; without one, the line saying that its settings
  // are not applied would not be printed.
  again.config->source_path = t_.Write("elsewhere/skelda.yaml", "");
  testing::MemFile err2;
  ASSERT_EQ(CheckFolderOfRepos(again, true, false, err2.get()), std::nullopt);
  EXPECT_THAT(err2.text(), HasSubstr("  Using the cluster config already there: " + cluster + "\n"
                                     "  Settings from " + t_.path() + "/elsewhere/skelda.yaml are not applied; "
                                     "that cluster config governs this run.\n"));
  // The configuration now comes from the cluster file itself, not from a copy of the settings the
  // run started with.
  EXPECT_EQ(again.config->source_path, cluster);
  EXPECT_EQ(again.config_arg, cluster);
}

// Covers the three ways in which children stay folded into one: by request, in a mode that does
// not generate, and because the folder is a repository too. Only the first is silent, as the user
// asked for it.
TEST_F(BatchModes, FolderOfRepositoriesIndexedAsOne) {
  const std::string plain = t_.Mkdir("plain");
  Repo("plain/a", true);
  Repo("plain/b", true);
  const std::string nested = t_.Mkdir("nested");
  // Making the parent a repository is what keeps the generate case from turning it into a cluster.
  Git(nested, {"init", "-q", "-b", "main"});
  Repo("nested/a", true);
  Repo("nested/b", true);

  struct Case {
    std::string name;
    std::string folder;
    bool generate;
    bool no_cluster;
    bool warned;
  };
  const Case cases[] = {
      {"--no-cluster", plain, true, true, false},
      {"server mode", plain, false, false, true},
      {"the folder is a repository itself", nested, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartState s = State(RepoConfig(c.folder));
    testing::MemFile err;
    ASSERT_EQ(CheckFolderOfRepos(s, c.generate, c.no_cluster, err.get()), std::nullopt);
    EXPECT_EQ(err.text(), c.warned ? workspace::FoldWarning("tarvo", c.folder, {"a", "b"}) : "");
    // The count goes with the warning: 2 when it was printed, and 0 when the user had already
    // chosen.
    EXPECT_EQ(s.folded_count, c.warned ? 2 : 0);
    // Holds for every case, as leaving the folder as one must not write a cluster file into it.
    EXPECT_FALSE(fs::exists(c.folder + "/cluster.yaml"));
    // The server case ends with the folder check, since there is no summary to look at.
    if (!c.generate) continue;

    testing::MemFile summary;
    ASSERT_EQ(RunGenerate(ctx_, s, watch_, {out_.get(), summary.get()}), 0);
    const std::string warning = "  Warning:     2 git repositories indexed as one; to link them: tarvo cluster init " +
                                c.folder + "\n";
    if (c.warned) {
      // Matched at the very end of the summary, so nothing may follow the remedy in this run.
      EXPECT_THAT(summary.text(), ::testing::EndsWith(warning));
    } else {
      EXPECT_THAT(summary.text(), Not(HasSubstr("Warning:")));
    }
  }
}

TEST_F(BatchModes, ClusterEngineFailureNamesItsContextOnce) {
  const std::string folder = t_.Mkdir("team");
  Repo("team/a", true);
  Repo("team/b", true);
  StartState s = State(RepoConfig(folder));
  s.config->output.dir = "/abs";  // kept by the cluster's configuration, refused by its engine

  ::testing::internal::CaptureStderr();
  const std::optional<int> code = CheckFolderOfRepos(s, /*generate=*/true, /*no_cluster=*/false, err_.get());
  const std::vector<std::string> log = LogLines(::testing::internal::GetCapturedStderr());
  EXPECT_EQ(code, 1);
  ASSERT_FALSE(log.empty());
  // Only the last line is examined, since earlier steps may log as well.
  EXPECT_THAT(log.back(), ::testing::StartsWith("failed to create engine: output.dir \"/abs\" must be a path"));
  // Searching from position 1 skips the expected words at the start, so a hit could only be a
  // second copy, added by wrapping an error that already carries its context.
  EXPECT_EQ(log.back().find("failed to create engine", 1), std::string::npos) << log.back();
}

// A restore that brings back the union of a and b, built by this engine.
GraphRestorer RestoreUnionOf(std::vector<std::string> paths) {
  // The paths are captured by value because the returned function is called after this one has
  // ended.
  return [paths](Engine& e, const config::Config&) {
    for (size_t i = 0; i < paths.size(); ++i) {
      // Defers linking for all but the last path, as GenerateAll does, so the union is complete
      // when the refresh begins.
      e.SetDeferLinking(i + 1 < paths.size());
      EXPECT_TRUE(e.GenerateSnapshot(base::Context(), paths[i], i > 0).ok());
    }
    // One entry is enough, because RunRefresh asks only whether the sizes are empty; the number
    // itself is not looked at.
    return AutoLoadResult{SizeMap{{paths[0], 10}}, ""};
  };
}

TEST_F(BatchModes, RefreshReReadsOneMemberIntoTheRestoredUnion) {
  const std::string a = Repo("a");
  const std::string b = Repo("b");
  StartState s = State(ClusterOf({a, b}));
  s.repo_arg = a;

  ASSERT_EQ(RunRefresh(ctx_, s, watch_, Streams(), RestoreUnionOf({a, b})), 0);
  const auto snap = s.engine->Snapshot();
  ASSERT_NE(snap, nullptr);
  // The first repository is the one re-read, yet the output line names the second, which is last
  // in the configuration. There is no artifact line in this summary.
  EXPECT_EQ(err_.text(), "\nRefresh complete:\n"
                         "  Repository:  " + a + " (re-read into a union of 2)\n"
                         "  Facts:       " + std::to_string(snap->meta.fact_count) + "\n"
                         "  Insights:    0\n"
                         "  Duration:    " + snap->meta.duration + "\n"
                         "  Output:      " + b + "/.tarvo\n");
  EXPECT_TRUE(fs::is_regular_file(a + "/.tarvo/facts.jsonl"));
  // Written although it was not re-read, because the refresh also writes the last configured
  // repository.
  EXPECT_TRUE(fs::is_regular_file(b + "/.tarvo/facts.jsonl"));
}

// A signal that lands once the runs are done, before the writes, publishes
// nothing: the output directories keep the snapshot of the run before and
// no previous/ is rotated.
TEST_F(BatchModes, ACancellationAfterTheRunsWritesNothing) {
  const std::string a = Repo("a");
  const std::string b = Repo("b");
  const config::Config cfg = ClusterOf({a, b});
  {
    // The first run lives in a scope of its own, so its engine is gone before the cases start and
    // only its files remain for comparison.
    StartState first = State(cfg);
    ASSERT_EQ(RunGenerate(ctx_, first, watch_, Streams()), 0);
  }
  const std::string before = Slurp(b + "/.tarvo/facts.jsonl");
  // New sources make the difference visible: had a cancelled run published anything, "more.ts"
  // would turn up in the facts.
  t_.Write("a/src/more.ts", "export const y = 2;\n");
  t_.Write("b/src/more.ts", "export const y = 2;\n");

  struct Case {
    std::string name;
    std::function<int(const base::Context&, StartState&, BatchStreams)> run;
    std::string says;
  } cases[] = {
      {"generate",
       [&](const base::Context& c, StartState& s, BatchStreams io) { return RunGenerate(c, s, watch_, io); },
       "snapshot cancelled, nothing published: context canceled"},
      {"refresh",
       [&](const base::Context& c, StartState& s, BatchStreams io) {
         // The refresh needs its repository argument, while generate takes its paths from the
         // configuration alone.
         s.repo_arg = a;
         return RunRefresh(c, s, watch_, io, RestoreUnionOf({a, b}));
       },
       "refresh cancelled, nothing published: context canceled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new child for each case, so cancelling the first does not reach the second.
    const base::Context ctx = base::Context::background().child();
    StartState s = State(cfg);
    // Cancels through a captured copy, so the test rests on copies of a context sharing their
    // cancellation. The hook runs after generation and before the check that precedes the writes.
    s.after_runs = [ctx] { ctx.cancel(); };
    testing::MemFile summary;
    ::testing::internal::CaptureStderr();
    const int code = c.run(ctx, s, {out_.get(), summary.get()});
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(code, 0);
    EXPECT_THAT(log, HasSubstr(c.says));
    for (const std::string& repo : {a, b}) {
      // The earlier run had nothing to rotate, so this directory would appear only if a cancelled
      // run had written again.
      EXPECT_FALSE(fs::exists(repo + "/.tarvo/previous")) << repo;
      EXPECT_EQ(Slurp(repo + "/.tarvo/facts.jsonl").find("more.ts"), std::string::npos) << repo;
    }
    // Byte for byte the same as before, a stronger check than the search for the new file name.
    EXPECT_EQ(Slurp(b + "/.tarvo/facts.jsonl"), before);
    // A cancelled run ends before its summary, so the only text about it is in the log.
    EXPECT_EQ(summary.text(), "");
  }
}

TEST_F(BatchModes, RefreshRefusesWhatItCannotReReadInto) {
  const std::string a = Repo("a");
  const std::string b = Repo("b");
  const std::string c = Repo("c");
  const std::string src = t_.path() + "/cluster.yaml";

  // A union restored from files a different build wrote.
  const GraphRestorer old_build = [](Engine& e, const config::Config&) {
    auto snap = std::make_shared<facts::Snapshot>();
    // Differs from the version of this engine, which is all the refusal depends on.
    snap->meta.extractor_version = "v1";
    e.SetSnapshot(snap);
    // The sizes must not be empty, or the refresh would stop at the earlier check and never
    // compare versions.
    return AutoLoadResult{SizeMap{{"x", 1}}, ""};
  };
  struct Case {
    std::string name;
    std::string repo_arg;
    std::vector<std::string> repos;
    GraphRestorer restore;
    std::string want;
  };
  // The rows follow the order of the checks in RunRefresh, and each passes all the checks before
  // its own. The first three are refused before the restorer is called. The row on extractor
  // versions spells out the current version in its text, so it has to change together with
  // kExtractorVersion.
  const Case cases[] = {
      {"no repository", "", {a, b}, AutoLoad,
       "--refresh needs the repository to re-read: tarvo --generate --refresh <repo_path> [config]"},
      {"one configured repository", a, {a}, AutoLoad,
       "--refresh re-reads one repository of a configured cluster; " + src + " configures 1"},
      {"not a member", c, {a, b}, AutoLoad,
       c + " is not a repository of the cluster configured by " + src +
           "; add it to repos: and run a full --generate"},
      {"nothing restored", a, {a, b}, AutoLoad,
       "no union to refresh into: nothing restored for this workspace. Run a full --generate once; refresh "
       "replaces one repository inside an existing union"},
      {"another extractor version", a, {a, b}, old_build,
       "the restored union was built by extractor version v1 and this tarvo is v332; a refresh cannot mix them. "
       "Run a full --generate once with this build"},
      {"union without the repository", a, {a, b}, RestoreUnionOf({b, c}),
       "the restored union does not hold " + a + "; run a full --generate so every configured repository is in it"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    config::Config cfg = config::Default();
    cfg.repos = k.repos;
    // Set for every row, because the messages about the configuration quote it; the file itself
    // need not exist.
    cfg.source_path = src;
    StartState s = State(cfg);
    s.repo_arg = k.repo_arg;
    ::testing::internal::CaptureStderr();
    const int code = RunRefresh(ctx_, s, watch_, Streams(), k.restore);
    const std::vector<std::string> log = LogLines(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(code, 1);
    ASSERT_FALSE(log.empty());
    // The last logged line must equal the whole message, not merely contain it, as these texts
    // tell the user what to do next.
    EXPECT_EQ(log.back(), k.want);
  }
  // Checked once after the loop, since the stream is shared by all rows and any output would still
  // be in it.
  EXPECT_EQ(err_.text(), "");
  EXPECT_FALSE(fs::exists(a + "/.tarvo/facts.jsonl"));
}

// Needs no engine or directories, so it stands outside the fixture. The repository wins when both
// arguments are given, and the default file name gives the same hint as no argument at all.
TEST(PrintDashboardHint, NamesTheRepositoryElseAConfigurationOtherThanTheDefault) {
  struct Case {
    std::string repo_arg;
    std::string config_arg;
    std::string target;
  };
  const Case cases[] = {
      {"/r", "/c/cluster.yaml", "/r"},
      {"", "/c/cluster.yaml", "/c/cluster.yaml"},
      {"", "skelda.yaml", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    testing::MemFile f;
    PrintDashboardHint(f.get(), c.repo_arg, c.config_arg);
    // The expected text is built by the hint function itself, so the test pins which target is
    // chosen and not the wording.
    EXPECT_EQ(f.text(), cli::DashboardHint("tarvo", c.target)) << c.repo_arg << "|" << c.config_arg;
  }
}

}  // namespace
}  // namespace tarvo::bootstrap
