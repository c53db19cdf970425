/*
 * Runs the restore against real output directories and receipts under a temporary home. Most tests
 * follow one path: Repo writes Go files, Generate builds a union with one engine and writes its
 * artifacts, and Load starts a fresh engine, runs AutoLoad and keeps the result, log, snapshot and
 * fact count. Because the second engine starts empty, what it serves can only come from disk.
 * Receipts are written by the engine or by hand, depending on whether a test needs a fixed time,
 * writer or list. Expected counts rest on one fact per Go file, plus one service fact per
 * repository in a union.
 */
#include "pkg/bootstrap/graph_restore.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/atomic_file.h"
#include "internal/base/format.h"
#include "internal/engine/receipts.h"
#include "internal/engine/testfakes.h"
#include "internal/engine/testutil.h"
#include "internal/facts/vocab.h"
#include "pkg/bootstrap/batch.h"
#include "pkg/bootstrap/testutil.h"

namespace tarvo::bootstrap {
namespace {

namespace fs = std::filesystem;
using engine::testing::FakeExtractor;
using engine::testing::Git;
using engine::testing::LogLines;
using engine::testing::TempDir;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

facts::GraphRepoEntry Entry(std::string label, std::string path = "") {
  facts::GraphRepoEntry e;
  e.label = std::move(label);
  e.path = std::move(path);
  return e;
}

// The id of a process that has ended (and been reaped).
int64_t EndedPid() {
  // The child leaves by _exit, so it runs none of the exit handlers and flushes none of the
  // buffers copied from the test process. It must also be reaped: until then its id stays taken
  // and could pass for a live process.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// Holds the temporary tree, the home directory inside it and the configurations of the engines
// made so far. Each engine is built by MakeEngine, so generating and loading use the same single
// extractor and their counts can be compared.
class GraphRestore : public ::testing::Test {
 protected:
  // An engine over cfg with an extractor of the ".go" files, the only one
  // enabled (so the built-in extractors add no facts of their own).
  std::unique_ptr<Engine> MakeEngine(config::Config cfg) {
    cfg.extractors = {"go-files"};
    auto shared = std::make_shared<config::Config>(std::move(cfg));
    auto e = NewEngineFromConfig(shared);
    EXPECT_TRUE(e.ok()) << e.error().message();
    auto go = std::make_shared<FakeExtractor>("go-files");
    go->owns = [](std::string_view p) { return p.ends_with(".go"); };
    (*e)->RegisterExtractor(go);
    // Kept so that a test can hand the engine's own configuration object to a StartState; back()
    // belongs to the engine made last.
    configs_.push_back(shared);
    return std::move(*e);
  }
  static config::Config RepoConfig(const std::string& repo) {
    config::Config cfg = config::Default();
    cfg.repo = repo;
    return cfg;
  }
  // A repository with n Go files.
  std::string Repo(const std::string& rel, int n = 1, bool git = false) {
    // One file is one extracted fact, so n sets the count a test later expects. The git form
    // matters only where a directory must be recognised as a repository.
    const std::string dir = t_.Mkdir(rel);
    for (int i = 0; i < n; ++i) t_.Write(rel + "/f" + std::to_string(i) + ".go", "package main\n");
    if (git) Git(dir, {"init", "-q", "-b", "main"});
    return dir;
  }
  // Generates the repositories as one union and writes their output
  // directories; the receipts too when asked.
  void Generate(const std::vector<std::string>& repos, bool receipts) {
    GenerateWith(RepoConfig(repos.front()), repos, receipts);
  }
  void GenerateWith(config::Config cfg, const std::vector<std::string>& repos, bool receipts) {
    auto e = MakeEngine(std::move(cfg));
    for (size_t i = 0; i < repos.size(); ++i) {
      // Linking waits for the last repository: with two, the first run defers it and the second
      // does not. The last argument of the run is false for the first repository, which starts the
      // graph, and true for those added to it.
      e->SetDeferLinking(i + 1 < repos.size());
      ASSERT_TRUE(e->GenerateSnapshot({}, repos[i], i > 0).ok());
    }
    // A separate loop, because artifacts written inside the first one would hold a union that is
    // still growing.
    for (const auto& r : repos) {
      ASSERT_TRUE(e->WriteArtifacts(r).ok());
    }
    if (receipts) {
      ASSERT_TRUE(e->WriteGlobalReceipt().ok());
    }
  }
  // What one load left behind. The snapshot is shared, so it can be examined after the engine that
  // served it is gone.
  struct Loaded {
    AutoLoadResult result;
    std::vector<std::string> log;
    std::shared_ptr<const facts::Snapshot> snapshot;
    size_t facts = 0;
  };
  Loaded Load(const std::string& repo, int64_t client = 0) { return LoadWith(RepoConfig(repo), client); }
  Loaded LoadWith(config::Config cfg, int64_t client = 0) {
    auto e = MakeEngine(std::move(cfg));
    // Zero leaves the engine without an agent client, and AutoLoad then skips the session receipt.
    if (client != 0) e->SetSessionClient(client);
    Loaded l;
    ::testing::internal::CaptureStderr();
    l.result = AutoLoad(*e, e->Config());
    l.log = LogLines(::testing::internal::GetCapturedStderr());
    l.snapshot = e->Snapshot();
    l.facts = e->Store()->Count();
    return l;
  }
  // A receipt listing the repositories, written where the workspace
  // receipt of repo is looked for, by the given agent client.
  void WriteWorkspaceReceipt(const std::string& repo, const std::vector<std::string>& listed, int64_t writer) {
    facts::GraphReceipt r;
    r.generated_at = "2026-03-01T10:00:00Z";
    r.snapshot_id = "s1";
    // Makes the optional list present, though empty; an absent list would be refused before any
    // entry is looked at.
    r.repos.emplace();
    for (const auto& path : listed) {
      facts::GraphRepoEntry e;
      e.label = facts::RepoDirName(path);
      e.path = path;
      // Gives each listed repository 100 tokens in the size map, whatever its files really hold.
      e.source_bytes = 400;
      r.repos->push_back(e);
    }
    // Only client_pid decides on the notice; a value of 0 stands for no known writer.
    r.writer = facts::GraphWriter{.pid = 1, .client_pid = writer};
    const auto path = engine::WorkspaceReceiptPath(repo);
    ASSERT_TRUE(path.ok());
    fs::create_directories(fs::path(*path).parent_path());
    ASSERT_TRUE(base::write_file_atomic(*path, engine::EncodeGraphReceipt(r).value(), 0644).ok());
  }

  TempDir t_;
  // Declared after t_ because it is built from it. Members are destroyed in reverse order, so the
  // home override ends before the temporary tree goes.
  testing::ScopedHome home_{t_.Mkdir("home")};
  std::vector<std::shared_ptr<config::Config>> configs_;
};

// No receipt is written, so AutoLoad reaches its last source. The two facts are the two files, as
// a single repository adds no service fact.
TEST_F(GraphRestore, WithoutReceiptsTheRepositorysOwnOutputIsRestored) {
  const std::string a = Repo("a", 2);
  Generate({a}, false);
  const Loaded l = Load(a);
  ASSERT_NE(l.snapshot, nullptr);
  EXPECT_EQ(l.snapshot->meta.repo_path, a);
  EXPECT_EQ(l.facts, 2u);
  EXPECT_THAT(l.log, Contains("[bootstrap] restored single-repo snapshot for a"));
  ASSERT_TRUE(l.result.sizes.has_value());
  EXPECT_THAT(*l.result.sizes, UnorderedElementsAre(Pair(a, l.snapshot->meta.source_bytes / 4)));
  EXPECT_EQ(l.result.notice, "");

  // Nothing written: nothing restored, nothing said.
  const Loaded none = Load(Repo("empty"));
  EXPECT_EQ(none.snapshot, nullptr);
  EXPECT_FALSE(none.result.sizes.has_value());
  EXPECT_THAT(none.log, IsEmpty());
}

TEST_F(GraphRestore, TheMachineWideReceiptOnlyWhenItListsTheRepository) {
  const std::string a = Repo("a");
  const std::string b = Repo("b", 3);
  Generate({a}, false);
  Generate({b}, true);  // the machine-wide receipt now names b alone

  // The machine-wide receipt loads but does not list a, so the load must go on to a's own output;
  // the single-repo log line proves which way it took.
  const Loaded for_a = Load(a);
  ASSERT_NE(for_a.snapshot, nullptr);
  EXPECT_EQ(for_a.snapshot->meta.repo_path, a);
  EXPECT_THAT(for_a.log, Contains("[bootstrap] restored single-repo snapshot for a"));

  // Through a symbolic link the repository is still the one listed.
  const std::string link = t_.path() + "/b-link";
  fs::create_directory_symlink(b, link);
  fs::remove(*engine::WorkspaceReceiptPath(b));  // leave the machine-wide one only
  const Loaded for_b = Load(link);
  ASSERT_NE(for_b.snapshot, nullptr);
  EXPECT_EQ(for_b.facts, 3u);
  // The path in the log is the one the receipt lists, not the link the load was started with.
  EXPECT_THAT(for_b.log, Contains("[bootstrap] restored graph of 1 repo(s) from " + b + "/.tarvo"));
}

TEST_F(GraphRestore, AWorkspaceReceiptOfAnotherLiveSessionComesWithANotice) {
  const std::string api = Repo("api");
  const std::string web = Repo("web", 2);
  // No receipts are written here, so the only one AutoLoad can find is the handmade one of each
  // case.
  Generate({api, web}, false);
  const std::string notice =
      "Restored the latest graph for this workspace (api, web), snapshotted by another running agent session at "
      "2026-03-01T10:00:00Z. If this session works on different code, call generate_snapshot to load it.";
  struct Case {
    std::string name;
    int64_t writer;
    int64_t own;
    std::string want;
  };
  // The test's own process id serves as a live writer. With own at 0 it counts as another session,
  // and with own equal to it as this one. No session receipt exists, so the second case still
  // reaches the workspace receipt.
  const Case cases[] = {
      {"another live session", static_cast<int64_t>(::getpid()), 0, notice},
      {"this session", static_cast<int64_t>(::getpid()), static_cast<int64_t>(::getpid()), ""},
      {"an ended session", EndedPid(), 0, ""},
      {"no writer known", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case over the same path, so only the writer differs between them.
    WriteWorkspaceReceipt(api, {api, web}, c.writer);
    const Loaded l = Load(api, c.own);
    EXPECT_EQ(l.result.notice, c.want);
    EXPECT_EQ(l.facts, 5u);  // three extracted, a service fact per repository
    ASSERT_TRUE(l.result.sizes.has_value());
    EXPECT_THAT(*l.result.sizes, UnorderedElementsAre(Pair(api, 100), Pair(web, 100)));
    EXPECT_THAT(l.log, Contains(::testing::StartsWith("[bootstrap] restored graph of 2 repo(s) from ")));
  }
}

// Both clusters share the working directory, so that path alone cannot tell their receipts apart.
// The receipt of a must survive the later generation of b, and each load must pick by its own
// configuration.
TEST_F(GraphRestore, TwoClustersRunFromOneDirectoryEachRestoreTheirOwnGraph) {
  const std::string a1 = Repo("a1"), a2 = Repo("a2", 2), b1 = Repo("b1", 3), b2 = Repo("b2");
  const std::string working = t_.Mkdir("work");
  auto cluster = [&](const std::string& name, const std::vector<std::string>& repos) {
    config::Config cfg = config::Default();
    cfg.repo = working;
    cfg.repos = repos;
    cfg.source_path = t_.Write("clusters/" + name + "/cluster.yaml", "repos: []\n");
    return cfg;
  };
  const config::Config a = cluster("a", {a1, a2});
  const config::Config b = cluster("b", {b1, b2});
  GenerateWith(a, {a1, a2}, true);
  GenerateWith(b, {b1, b2}, true);
  // A receipt of the older form, keyed by the working directory alone,
  // describing the cluster generated last.
  WriteWorkspaceReceipt(working, {b1, b2}, 0);

  // Had the older receipt been accepted for this cluster, the sizes would name b1 and b2. The
  // check on the keys catches that even where the counts might agree.
  const Loaded la = LoadWith(a);
  ASSERT_NE(la.snapshot, nullptr);
  EXPECT_EQ(la.facts, 5u);  // three extracted, a service fact per repository
  ASSERT_TRUE(la.result.sizes.has_value());
  EXPECT_THAT(*la.result.sizes, UnorderedElementsAre(::testing::Key(a1), ::testing::Key(a2)));
  const Loaded lb = LoadWith(b);
  ASSERT_TRUE(lb.result.sizes.has_value());
  EXPECT_THAT(*lb.result.sizes, UnorderedElementsAre(::testing::Key(b1), ::testing::Key(b2)));
  // Three files in b1 and one in b2 give four extracted facts, and the two service facts make six.
  EXPECT_EQ(lb.facts, 6u);
}

TEST_F(GraphRestore, TheSessionReceiptNeedsAnAgentClient) {
  const std::string a = Repo("a");
  const std::string b = Repo("b", 2);
  Generate({a}, false);
  Generate({b}, false);
  // The session receipt of a's workspace for this process names b.
  const int64_t me = ::getpid();
  // No writer and no source sizes are set, so this receipt can lead to neither a notice nor a size
  // map.
  facts::GraphReceipt r;
  r.generated_at = "2026-03-01T10:00:00Z";
  r.repos.emplace();
  r.repos->push_back(Entry("b", b));
  const auto path = engine::SessionReceiptPath(a, me);
  ASSERT_TRUE(path.ok());
  fs::create_directories(fs::path(*path).parent_path());
  ASSERT_TRUE(base::write_file_atomic(*path, engine::EncodeGraphReceipt(r).value(), 0644).ok());
  // A receipt of an ended session is pruned on the way.
  const auto ended = engine::SessionReceiptPath(a, EndedPid());
  ASSERT_TRUE(base::write_file_atomic(*ended, engine::EncodeGraphReceipt(r).value(), 0644).ok());

  // Without a client the receipt naming b is passed over and a's own output is served. Pruning
  // runs all the same: the ended session's receipt goes, while this one stays because its process
  // is alive.
  const Loaded without = Load(a);
  ASSERT_NE(without.snapshot, nullptr);
  EXPECT_EQ(without.snapshot->meta.repo_path, a);
  EXPECT_FALSE(fs::exists(*ended));
  EXPECT_TRUE(fs::exists(*path));

  const Loaded with = Load(a, me);
  // Two facts show that b was restored, although the load was started for a, whose single file
  // would give one.
  EXPECT_EQ(with.facts, 2u);
  EXPECT_EQ(with.result.notice, "");
  EXPECT_FALSE(with.result.sizes.has_value());  // the receipt records no sizes
}

// AutoLoad tests for the facts file before it asks about the folder, so an empty facts.jsonl is
// enough to reach the refusal. Without that file the load would end silently and the log check
// would fail.
TEST_F(GraphRestore, AFolderOfRepositoriesIsNotRestoredAsOne) {
  const std::string team = t_.Mkdir("team");
  Repo("team/x", 1, true);
  Repo("team/y", 1, true);
  t_.Write("team/.tarvo/facts.jsonl", "");
  const Loaded l = Load(team);
  EXPECT_EQ(l.snapshot, nullptr);
  EXPECT_THAT(l.log, Contains("[bootstrap] not restoring " + team +
                              "/.tarvo: it is a folder of repositories, and its snapshot there indexes them all as one"));
}

TEST_F(GraphRestore, TheNewestOutputDirectoryOfAReceiptIsRestored) {
  // Creates an output directory holding only the files whose text is not empty, and returns the
  // entry a receipt would have for it.
  const auto dir = [&](const std::string& repo, const std::string& meta, const std::string& receipt) {
    const std::string d = t_.Mkdir(repo + "/.tarvo");
    if (!meta.empty()) t_.Write(repo + "/.tarvo/snapshot.meta.json", meta);
    if (!receipt.empty()) t_.Write(repo + "/.tarvo/receipt.json", receipt);
    return Entry(repo, t_.path() + "/" + repo);
  };
  const auto early = dir("early", R"({"generated_at":"2026-01-01T00:00:00Z"})", "");
  // With its offset this is 23:00 UTC on 31 January, still later than early's 1 January. The next
  // entry has the same time, to test a tie.
  const auto late = dir("late", R"({"generated_at":"2026-02-01T00:00:00+01:00"})", "");
  const auto same = dir("same", R"({"generated_at":"2026-02-01T00:00:00+01:00"})", "");
  // The metadata parses but has no time, so the time comes from receipt.json.
  const auto by_receipt = dir("by-receipt", R"({"repo_path":"/x"})", R"({"generated_at":"2026-03-01T00:00:00Z"})");
  // Neither file gives a time: one is not a valid timestamp and the other is not JSON.
  const auto untimed = dir("untimed", R"({"generated_at":"yesterday"})", "not json");

  // On a tie the entry listed first wins, so swapping late and same in the next check swaps the
  // answer.
  EXPECT_EQ(NewestSnapshotDir({early, late, same}, ".tarvo"), late.path + "/.tarvo");
  EXPECT_EQ(NewestSnapshotDir({same, late}, ".tarvo"), same.path + "/.tarvo");
  EXPECT_EQ(NewestSnapshotDir({late, by_receipt, untimed}, ".tarvo"), by_receipt.path + "/.tarvo");
  // An entry without a path is skipped and one without a time cannot be compared, so nothing is
  // left to choose.
  EXPECT_EQ(NewestSnapshotDir({untimed, Entry("nopath")}, ".tarvo"), std::nullopt);
}

// Generates a union of a and b, adds a file to a, and then refreshes a alone with a new engine.
// That engine has to find the union through the receipts first, or the refresh would have no b to
// keep.
TEST_F(GraphRestore, RefreshReReadsAMemberIntoTheUnionTheReceiptsRestore) {
  const std::string a = Repo("a");
  const std::string b = Repo("b", 2);
  config::Config cfg = config::Default();
  cfg.repos = {a, b};
  cfg.source_path = t_.path() + "/cluster.yaml";
  StartState s;
  s.engine = MakeEngine(cfg);
  s.config = configs_.back();
  {
    testing::MemFile err;
    MemWatch watch;
    ASSERT_EQ(RunGenerate({}, s, watch, {stdout, err.get()}), 0);
  }
  // Added after the first run, so only a real second reading of a can count it.
  t_.Write("a/f9.go", "package main\n");

  StartState r;
  // Built from the same configuration as the first engine, since a receipt is used only when it
  // describes the configuration at hand.
  r.engine = MakeEngine(cfg);
  r.config = configs_.back();
  r.repo_arg = a;
  testing::MemFile err;
  MemWatch watch;
  ::testing::internal::CaptureStderr();
  const int code = RunRefresh({}, r, watch, {stdout, err.get()});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(code, 0) << log;
  // Six is two files in a, two in b and a service fact for each. A restore without the second
  // reading would give five.
  EXPECT_THAT(err.text(), HasSubstr("  Repository:  " + a + " (re-read into a union of 2)\n  Facts:       6\n"));
}

// The restore the impact command asks for: the members' output directories
// as one union, each member under the label its own metadata records.
TEST_F(GraphRestore, RestoreSnapshotBringsBackTheUnionUnderEachMembersLabel) {
  const std::string a = Repo("a", 2);
  const std::string b = Repo("b", 1);
  Generate({a, b}, false);

  // A fresh engine, so the labels and facts below come from the output directories.
  auto e = MakeEngine(RepoConfig(a));
  ::testing::internal::CaptureStderr();
  const base::Status st = RestoreSnapshot(e->Inner(), {a, b});
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(st.ok()) << st.error().message();
  ASSERT_TRUE(e->RepoPaths().has_value());
  EXPECT_THAT(*e->RepoPaths(), UnorderedElementsAre(Pair("a", a), Pair("b", b)));
  // With two members RestoreSnapshot passes an empty label, so the facts keep the labels they were
  // stored with and can be counted for each repository.
  EXPECT_GT(e->Store()->CountByRepo("a"), 0);
  EXPECT_GT(e->Store()->CountByRepo("b"), 0);

  // One member is served under its recorded label, not its directory's name.
  const std::string c = Repo("c-dir", 1);
  Generate({c}, false);
  // Replaces only the metadata; the findings that Generate wrote stay, and the restore needs them.
  // The label differs from the directory name c-dir, so a fallback to the base name would show.
  t_.Write("c-dir/.tarvo/snapshot.meta.json", R"({"repo_label":"svc-c","repo_path":")" + c + R"("})");
  auto single = MakeEngine(RepoConfig(c));
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(RestoreSnapshot(single->Inner(), {c}).ok());
  ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(*single->RepoPaths(), UnorderedElementsAre(Pair("svc-c", c)));
}

// The cases follow the order of the checks in RestoreSnapshot: an empty list, findings that cannot
// be read, findings that do not parse, and labels that clash.
TEST_F(GraphRestore, RestoreSnapshotRefusesWhatItCannotServeAndRestoresNothing) {
  const std::string x = Repo("x/svc");
  const std::string y = Repo("y/svc");
  // Both are generated so that the clash case gets past the findings check, which reads the first
  // repository's directory.
  Generate({x}, false);
  Generate({y}, false);
  const std::string bare = Repo("bare");
  const std::string broken = Repo("broken");
  Generate({broken}, false);
  t_.Write("broken/.tarvo/insights.json", "{not a list");

  struct Case {
    std::string name;
    std::vector<std::string> paths;
    std::string message;  // a prefix of the error
  };
  const std::vector<Case> cases{
      {"no repository", {}, "no repository to restore"},
      {"no snapshot", {bare}, "reading insights from " + bare + "/.tarvo: "},
      {"malformed insights", {broken}, "reading insights from " + broken + "/.tarvo: "},
      {"one label twice", {x, y}, x + " and " + y + " are both labelled \"svc\""},
  };
  for (const auto& c : cases) {
    // A new engine for each case, so an empty store afterwards shows that this case restored
    // nothing.
    auto e = MakeEngine(RepoConfig(x));
    const base::Status st = RestoreSnapshot(e->Inner(), c.paths);
    ASSERT_FALSE(st.ok()) << c.name;
    EXPECT_THAT(st.error().message(), ::testing::StartsWith(c.message)) << c.name;
    EXPECT_EQ(e->Store()->Count(), 0u) << c.name;
    EXPECT_EQ(e->Snapshot(), nullptr) << c.name;
  }
}

}  // namespace
}  // namespace tarvo::bootstrap
