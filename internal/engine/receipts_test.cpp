/*
 * Checks how graph receipts are written, merged with earlier ones, loaded, listed and keyed. Most
 * engine tests publish a hand-built bundle through Serve instead of generating one, call
 * WriteGlobalReceipt, then read the result back with the Load functions or as raw bytes. Tests of
 * carried-over times put an earlier receipt on disk before that call, since the write is what
 * merges it. The fixture's tests run with HOME inside a temporary directory, and as HOME belongs
 * to the whole process they cannot run side by side in one process. The merge, duration, key and
 * path rules are tested directly, without an engine.
 */
#include "internal/engine/receipts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/format.h"
#include "internal/base/scoped_env.h"
#include "internal/base/sha256.h"
#include "internal/engine/engine.h"
#include "internal/engine/pending_git.h"
#include "internal/engine/testfakes.h"
#include "internal/engine/testutil.h"

namespace tarvo::engine {
namespace {

using testing::MakeFact;
using testing::Slurp;
using testing::TempDir;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using Clock = std::chrono::system_clock;

// HOME pointed elsewhere (or nowhere) for one test.
struct ScopedHome : base::ScopedEnv {
  // A null home leaves HOME undefined, which the test of the missing home directory relies on; an
  // empty string would be a defined value.
  explicit ScopedHome(const char* home) : base::ScopedEnv("HOME", home) {}
};

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// An empty repo gives an engine with no configured repository; two tests pair that with a snapshot
// without a path, so that nothing names a workspace.
std::unique_ptr<Engine> NewEngine(const std::string& repo) {
  auto cfg = std::make_shared<config::Config>(config::Default());
  cfg->repo = repo;
  auto e = Engine::New(cfg);
  EXPECT_TRUE(e.ok());
  return std::move(*e);
}

// Publishes a bundle as if a generation had ended. The counts in the metadata are fixed and do not
// follow fs: a receipt's overall fact_count is 3 even with no facts given, while the counts per
// repository come from the facts in the store. Facts go in before Freeze. With empty paths the
// bundle's repo_paths stays null, and the snapshot's repo_path is then the only path it names.
void Serve(Engine& e, const std::string& repo_path, RepoPathMap paths, std::vector<facts::Fact> fs = {}) {
  auto store = std::make_shared<facts::Store>();
  store->Add(std::move(fs));
  store->Freeze();
  auto snap = std::make_shared<facts::Snapshot>();
  snap->meta.repo_path = repo_path;
  snap->meta.snapshot_id = "sha256:abc";
  snap->meta.fact_count = 3;
  snap->meta.insight_count = 1;
  snap->meta.source_bytes = 12;
  auto b = std::make_shared<SnapshotBundle>();
  b->store = store;
  b->snapshot = snap;
  if (!paths.empty()) b->repo_paths = std::make_shared<const RepoPathMap>(std::move(paths));
  e.PublishForTest(b);
}

// Sets the repository label by which a receipt attributes facts to its entries; f is taken by
// value, so the caller's fact is unchanged.
facts::Fact InRepo(facts::Fact f, std::string_view repo) {
  f.repo = repo;
  return f;
}

// The paths of the receipt files are spelled out here instead of being asked of GlobalReceiptPath,
// so that a change of location fails the tests.
class Receipts : public ::testing::Test {
 protected:
  Receipts() : home_(t_.Mkdir("home").c_str()) {
    ws_ = t_.Mkdir("ws");
    api_ = t_.Mkdir("ws/api");
    web_ = t_.Mkdir("ws/web");
  }
  std::string Home() const { return t_.path() + "/home"; }
  std::string GlobalFile() const { return Home() + "/.tarvo/receipt.json"; }
  // Two repositories in one graph: two facts labelled api, one of them the only service, and one
  // labelled web. The snapshot's own path is api_, so web counts as another member whose source
  // size must come from elsewhere. Of the three relations, the first test expects two to count as
  // cross-repository edges.
  void ServeUnion(Engine& e) {
    auto svc = InRepo(MakeFact("service", "api"), "api");
    svc.AddRelation("depends_on", "web");
    svc.AddRelation("depends_on", "db");
    svc.AddRelation("calls", "web");
    Serve(e, api_, {{"web", web_}, {"api", api_}},
          {svc, InRepo(MakeFact("module", "a"), "api"), InRepo(MakeFact("module", "w"), "web")});
  }

  // t_ must be declared before home_, whose initialiser already creates a directory in it;
  // destruction runs the other way, so home_ goes while the directory still exists.
  TempDir t_;
  ScopedHome home_;
  std::string ws_, api_, web_;
};

TEST_F(Receipts, WriteProducesThreeIdenticalFreshReceipts) {
  // Only source_bytes is read from another member's metadata, whatever else it holds.
  t_.Write("ws/web/.tarvo/snapshot.meta.json", R"({"file_hashes":"not a list","source_bytes":77})");
  auto e = NewEngine(ws_);
  ServeUnion(*e);
  // The client id becomes part of the session file's name, so it has to be set before the write.
  e->SetSessionClient(4242);
  ASSERT_TRUE(e->WriteGlobalReceipt().ok());

  // The key is put together by hand, not with WorkspaceKey, so that a change in its layout, which
  // would orphan receipts already on disk, shows up here.
  const std::string canon = CanonicalRepoPath(ws_);
  const std::string key = "ws-" + base::sha256_hex(canon).substr(0, 8);
  const std::string ws_file = Home() + "/.tarvo/graphs/" + key + ".json";
  const std::string session_file = Home() + "/.tarvo/graphs/sessions/" + key + ".4242.json";
  EXPECT_EQ(WorkspaceReceiptPath(ws_).value(), ws_file);
  EXPECT_EQ(SessionReceiptPath(ws_, 4242).value(), session_file);
  const std::string bytes = Slurp(GlobalFile());
  EXPECT_EQ(Slurp(ws_file), bytes);
  EXPECT_EQ(Slurp(session_file), bytes);
  EXPECT_TRUE(bytes.starts_with("{\n  \"generated_at\": \"")) << bytes;
  // The last byte is the closing brace: the file has no trailing newline.
  EXPECT_EQ(bytes.back(), '}');
  struct stat st;
  ASSERT_EQ(::stat(GlobalFile().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  auto r = LoadSessionReceipt(ws_, 4242);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->tarvo_version, "0.4.29");
  EXPECT_EQ(r->snapshot_id, "sha256:abc");
  EXPECT_EQ(r->fact_count, 3);
  EXPECT_EQ(r->service_count, 1);
  EXPECT_EQ(r->cross_repo_edge_count, 2);
  ASSERT_TRUE(r->writer);
  EXPECT_EQ(r->writer->pid, ::getpid());
  EXPECT_EQ(r->writer->client_pid, 4242);
  ASSERT_TRUE(r->repos);
  ASSERT_EQ(r->repos->size(), 2u);
  // Entries are expected in label order, api before web, although ServeUnion names web first.
  const auto& api = (*r->repos)[0];
  const auto& web = (*r->repos)[1];
  EXPECT_EQ(api.label, "api");
  EXPECT_EQ(web.label, "web");
  EXPECT_EQ(api.path, api_);
  // The fresh HOME holds no earlier receipt, so both repositories count as first seen at this very
  // write; for the same reason there is no commit change to record.
  EXPECT_EQ(api.added_at, r->generated_at);
  EXPECT_EQ(web.added_at, r->generated_at);
  EXPECT_EQ(api.in_graph_for, "0s");
  EXPECT_EQ(api.commit_changed_at, "");
  EXPECT_FALSE(api.git);
  EXPECT_EQ(api.fact_count, 2);
  EXPECT_EQ(web.fact_count, 1);
  EXPECT_EQ(api.source_bytes, 12);  // the served snapshot's own figure
  EXPECT_EQ(web.source_bytes, 77);
}

// The batch run reads the git states while it writes the artifacts; the
// receipt must record what reading them at its writing would.
TEST_F(Receipts, GitStatesReadAheadAreThoseReadAtWriting) {
  testing::Git(api_, {"init", "-q", "-b", "main"});
  t_.Write("ws/api/main.go", "package main\n");
  testing::Git(api_, {"add", "."});
  testing::Git(api_, {"commit", "-q", "-m", "one"});
  // Written after the commit and never added: this untracked file is what makes the work tree
  // dirty.
  t_.Write("ws/api/new.go", "package main\n");
  auto e = NewEngine(ws_);
  ServeUnion(*e);
  // Writes a receipt and returns the git state of each entry in label order, so index 0 is api and
  // index 1 is web. A null argument makes the write read the states itself. EXPECT is used because
  // ASSERT cannot appear in a lambda that returns a value.
  auto git_of = [&](const PendingGitStates* ahead) {
    EXPECT_TRUE(e->WriteGlobalReceipt(ahead).ok());
    auto r = LoadGlobalReceipt();
    EXPECT_TRUE(r.ok() && r->repos && r->repos->size() == 2u);
    std::vector<std::optional<facts::GitInfo>> out;
    for (const auto& entry : *r->repos) out.push_back(entry.git);
    return out;
  };
  // The reference reading. The later writes must match it, which holds because receipts go under
  // home, outside the work tree of api, and so do not alter its state.
  const auto now = git_of(nullptr);
  ASSERT_TRUE(now[0].has_value());
  EXPECT_EQ(now[0]->ref, "main");
  EXPECT_TRUE(now[0]->dirty);
  EXPECT_FALSE(now[1].has_value());  // web is no git work tree

  const auto ahead = e->ReadRepoGitAhead();
  // States read for other repositories leave these to be read at writing.
  const PendingGitStates elsewhere({t_.path()}, ".tarvo");
  // The cast gives both list elements one type, without which the loop's braced list cannot be
  // deduced.
  for (const PendingGitStates* states : {static_cast<const PendingGitStates*>(ahead.get()), &elsewhere}) {
    const auto got = git_of(states);
    ASSERT_TRUE(got[0].has_value());
    EXPECT_EQ(got[0]->commit, now[0]->commit);
    EXPECT_EQ(got[0]->ref, now[0]->ref);
    EXPECT_EQ(got[0]->dirty, now[0]->dirty);
    EXPECT_FALSE(got[1].has_value());
  }
}

// A batch run starts reading its repository's git state once its
// explainers are done and hands the reading to the receipt: the same state
// that reading it at writing gives, an untracked file's dirtiness included.
TEST_F(Receipts, ABatchRunsGitStateReadBesideItsWritesIsTheOneReadAtWriting) {
  testing::Git(api_, {"init", "-q", "-b", "main"});
  t_.Write("ws/api/main.go", "package main\n");
  testing::Git(api_, {"add", "."});
  testing::Git(api_, {"commit", "-q", "-m", "one"});
  t_.Write("ws/api/new.go", "package main\n");
  auto e = NewEngine(api_);
  // Set before GenerateSnapshot, as the run itself has to know that it should start the reading.
  e->SetBatchRun(true);
  ::testing::internal::CaptureStderr();
  // Only the outcome is kept here; asserting before the capture ends would leave the test with
  // stderr still captured.
  const bool generated = e->GenerateSnapshot(base::Context::background(), api_, false).ok();
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(generated);
  const auto ahead = e->ReadRepoGitAhead();
  EXPECT_EQ(ahead->Paths(), std::vector<std::string>{api_});
  auto git_of = [&](const PendingGitStates* states) {
    EXPECT_TRUE(e->WriteGlobalReceipt(states).ok());
    auto r = LoadGlobalReceipt();
    EXPECT_TRUE(r.ok() && r->repos && r->repos->size() == 1u);
    // A failed EXPECT does not leave the lambda, so the conditions are tested again before the
    // entry is indexed.
    return r.ok() && r->repos && !r->repos->empty() ? (*r->repos)[0].git : std::nullopt;
  };
  const auto read_ahead = git_of(ahead.get());
  const auto now = git_of(nullptr);
  ASSERT_TRUE(read_ahead.has_value());
  ASSERT_TRUE(now.has_value());
  EXPECT_EQ(read_ahead->commit, now->commit);
  EXPECT_EQ(read_ahead->ref, "main");
  // Checked against true as well as against the later reading, since two readings that both missed
  // the untracked file would also agree.
  EXPECT_TRUE(read_ahead->dirty);
  EXPECT_EQ(read_ahead->dirty, now->dirty);
}

TEST_F(Receipts, LaterWriteKeepsFirstSeenTimesAndDropsGoneLabels) {
  // An ofstream does not create directories; without this the prior file would silently not be
  // written.
  std::filesystem::create_directories(Home() + "/.tarvo");
  // The temporary stream is closed at the end of the statement, so the bytes are on disk before
  // the engine reads them. The path of web differs on purpose: entries are matched by label alone.
  std::ofstream(GlobalFile()) << R"({"repos":[
    {"label":"web","path":"/elsewhere/web","added_at":"2020-01-01T00:00:00Z","source_bytes":5},
    {"label":"gone","path":"/g","added_at":"2019-01-01T00:00:00Z"}]})";
  auto e = NewEngine(ws_);
  ServeUnion(*e);
  ASSERT_TRUE(e->WriteGlobalReceipt().ok());
  auto r = LoadGlobalReceipt();
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ(r->repos->size(), 2u);
  EXPECT_EQ((*r->repos)[0].added_at, r->generated_at);
  const auto& web = (*r->repos)[1];
  EXPECT_EQ(web.added_at, "2020-01-01T00:00:00Z");
  // No metadata file exists for web in this test, so the new entry lacks a size and the prior 5 is
  // carried over.
  EXPECT_EQ(web.source_bytes, 5);
  EXPECT_THAT(web.in_graph_for, ::testing::EndsWith("s"));
  EXPECT_NE(web.in_graph_for, "0s");
}

TEST_F(Receipts, CorruptPriorFileIsReplacedAfterAWarning) {
  std::filesystem::create_directories(Home() + "/.tarvo");
  // The closing brackets are missing. The entry for api is complete as text, yet nothing of it is
  // salvaged: its added_at below is that of the new write.
  std::ofstream(GlobalFile()) << R"({"repos":[{"label":"api","added_at":"2020-01-01T00:00:00Z"})";
  auto e = NewEngine(ws_);
  ServeUnion(*e);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(e->WriteGlobalReceipt().ok());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, ::testing::HasSubstr("[engine] warning: ignoring corrupt global receipt " + GlobalFile() + ": "));
  EXPECT_THAT(log, ::testing::HasSubstr("[engine] wrote " + GlobalFile() + " (2 repos)\n"));
  auto r = LoadGlobalReceipt();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r->repos)[0].added_at, r->generated_at);
}

TEST_F(Receipts, WorkspaceAndSessionFilesNeedARepositoryAndAClient) {
  // No configured repository and a snapshot without a path: only the
  // machine-wide file; client 0: no session file.
  auto e = NewEngine("");
  Serve(*e, "", {{"api", api_}});
  ASSERT_TRUE(e->WriteGlobalReceipt().ok());
  EXPECT_TRUE(Exists(GlobalFile()));
  EXPECT_FALSE(Exists(Home() + "/.tarvo/graphs"));

  auto e2 = NewEngine(ws_);
  // The snapshot's path is api_, but the workspace file is expected under the key of ws_: the
  // configured repository decides.
  Serve(*e2, api_, {});
  e2->SetSessionClient(0);
  ASSERT_TRUE(e2->WriteGlobalReceipt().ok());
  EXPECT_TRUE(Exists(WorkspaceReceiptPath(ws_).value()));
  EXPECT_FALSE(Exists(Home() + "/.tarvo/graphs/sessions"));
}

TEST_F(Receipts, FailuresWithoutSnapshotOrHome) {
  auto e = NewEngine(ws_);
  auto st = e->WriteGlobalReceipt();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "no snapshot generated");
  EXPECT_FALSE(e->GraphReceipt().has_value());

  Serve(*e, api_, {});
  // Hides the fixture's HOME for the rest of the test. GlobalFile does not consult HOME, so it
  // still names the place where nothing may appear.
  ScopedHome no_home(nullptr);
  ::testing::internal::CaptureStderr();
  // A missing home directory does not fail the write; it is logged and the receipt is skipped.
  EXPECT_TRUE(e->WriteGlobalReceipt().ok());
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("[engine] global receipt skipped: resolving home dir: $HOME is not defined\n"));
  EXPECT_FALSE(Exists(GlobalFile()));
  EXPECT_EQ(WorkspaceReceiptPath(ws_).error().message(), "resolving home dir: $HOME is not defined");
  EXPECT_FALSE(SessionReceipts(ws_).ok());
  // The on-demand receipt is then simply not merged.
  auto r = e->GraphReceipt();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r->repos)[0].in_graph_for, "0s");
}

TEST_F(Receipts, LoadErrorsNameTheFileAndCause) {
  auto missing = LoadGlobalReceipt();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "reading graph receipt: open " + GlobalFile() + ": no such file or directory");
  std::filesystem::create_directories(Home() + "/.tarvo");
  std::ofstream(GlobalFile()) << "[1,";
  auto bad = LoadGlobalReceipt();
  ASSERT_FALSE(bad.ok());
  // Only the start is compared, as the decoder's own wording follows the path.
  EXPECT_THAT(bad.error().message(), ::testing::StartsWith("parsing graph receipt " + GlobalFile() + ": "));
}

TEST_F(Receipts, OnDemandReceiptMergesWorkspaceFileAndWritesNothing) {
  auto e = NewEngine(ws_);
  ServeUnion(*e);
  const std::string ws_file = WorkspaceReceiptPath(ws_).value();
  std::filesystem::create_directories(std::filesystem::path(ws_file).parent_path());
  const std::string added = base::format_rfc3339_utc(Clock::now() - hours(1));
  const std::string prior = R"({"repos":[{"label":"api","added_at":")" + added + R"("}]})";
  std::ofstream(ws_file) << prior;

  auto state = e->DashboardState();
  ASSERT_TRUE(state.receipt.has_value());
  EXPECT_EQ(state.snapshot, e->Snapshot());
  EXPECT_EQ(state.store, e->Store());
  EXPECT_EQ((*state.receipt->repos)[0].added_at, added);
  // The real clock moves on between stamping and reading, so the seconds are left open: "1h0m0s"
  // and "1h0m1s" both pass.
  EXPECT_THAT((*state.receipt->repos)[0].in_graph_for, ::testing::StartsWith("1h0m"));
  EXPECT_EQ(Slurp(ws_file), prior);
  EXPECT_FALSE(Exists(GlobalFile()));

  // Nothing names a repository: no entries, written as null.
  auto bare = NewEngine("");
  Serve(*bare, "", {});
  auto r = bare->GraphReceipt();
  ASSERT_TRUE(r.has_value());
  // An absent list, not an empty one; the two would be encoded differently.
  EXPECT_FALSE(r->repos.has_value());
  EXPECT_THAT(EncodeGraphReceipt(*r).value(), ::testing::HasSubstr("\"repos\": null"));
}

TEST(ReceiptMerge, CarriesFirstSeenCommitChangeAndSourceSize) {
  const Clock::time_point now = *base::parse_rfc3339("2025-03-04T06:06:12Z");
  const std::string now_text = "2025-03-04T06:06:12Z";
  auto git = [](std::string commit) { return facts::GitInfo{"main", std::move(commit), false, ""}; };
  auto entry = [](std::string label, std::string path, std::optional<facts::GitInfo> g, std::string added,
                  std::string changed, int64_t bytes) {
    facts::GraphRepoEntry e;
    e.label = std::move(label);
    e.path = std::move(path);
    e.git = std::move(g);
    e.added_at = std::move(added);
    e.in_graph_for = "0s";
    e.commit_changed_at = std::move(changed);
    e.source_bytes = bytes;
    return e;
  };
  // fresh is an entry as a new write builds it, stamped now, and prior the one on disk, if any;
  // the remaining fields are what the merge must leave in the fresh entry.
  struct Case {
    std::string name;
    facts::GraphRepoEntry fresh;
    std::optional<facts::GraphRepoEntry> prior;
    std::string added_at, in_graph_for, commit_changed_at;
    int64_t source_bytes;
  };
  // Durations run from the prior stamp to now: 05:06:07 to 06:06:12 is 1h0m5s, and 4 March
  // 06:06:12 less 2 March 04:36:12 is 49h30m0s. A fresh source size of 0 means unknown and takes
  // the prior 4, whereas a fresh 3 stands against it. Going from c1 to c2 replaces an older change
  // time with now; an unchanged or unknown commit keeps it.
  const std::vector<Case> cases = {
      {"new label", entry("a", "/a", git("c1"), now_text, "", 9), std::nullopt, now_text, "0s", "", 9},
      {"same commit an hour later",
       entry("a", "/a", git("c1"), now_text, "", 0),
       entry("a", "/a", git("c1"), "2025-03-04T05:06:07Z", "", 4), "2025-03-04T05:06:07Z", "1h0m5s", "", 4},
      {"commit changed", entry("a", "/a", git("c2"), now_text, "", 3),
       entry("a", "/a", git("c1"), "2025-03-04T06:04:07Z", "2025-01-01T00:00:00Z", 4), "2025-03-04T06:04:07Z",
       "2m5s", now_text, 3},
      {"change carried forward", entry("a", "/a", git("c2"), now_text, "", 3),
       entry("a", "/a", git("c2"), "2025-03-02T04:36:12Z", "2025-03-03T00:00:00Z", 0), "2025-03-02T04:36:12Z",
       "49h30m0s", "2025-03-03T00:00:00Z", 3},
      {"no git now: prior change kept", entry("a", "/a", std::nullopt, now_text, "", 3),
       entry("a", "/a", git("c1"), "2025-03-04T06:06:12Z", "2025-03-03T00:00:00Z", 0), now_text, "0s",
       "2025-03-03T00:00:00Z", 3},
      {"other path, same label", entry("a", "/new", git("c1"), now_text, "", 3),
       entry("a", "/old", git("c1"), "2025-03-04T06:05:27Z", "", 0), "2025-03-04T06:05:27Z", "45s", "", 3},
      {"invalid stamp copied", entry("a", "/a", git("c1"), now_text, "", 3),
       entry("a", "/a", git("c1"), "yesterday", "", 0), "yesterday", "0s", "", 3},
      {"empty stamp copied", entry("a", "/a", git("c1"), now_text, "", 3),
       entry("a", "/a", git("c1"), "", "", 0), "", "0s", "", 3},
      {"future stamp", entry("a", "/a", git("c1"), now_text, "", 3),
       entry("a", "/a", git("c1"), "2026-01-01T00:00:00Z", "", 0), "2026-01-01T00:00:00Z", "0s", "", 3},
  };
  for (const auto& c : cases) {
    std::vector<facts::GraphRepoEntry> entries = {c.fresh};
    std::map<std::string, facts::GraphRepoEntry> prior;
    if (c.prior) prior[c.prior->label] = *c.prior;
    // A prior label without a fresh entry, present in every case; the size check below shows that
    // the merge does not bring it back.
    prior["dropped"] = entry("dropped", "/d", std::nullopt, "2020-01-01T00:00:00Z", "", 1);
    MergeRepoEntries(entries, prior, now);
    ASSERT_EQ(entries.size(), 1u) << c.name;
    EXPECT_EQ(entries[0].path, c.fresh.path) << c.name;
    EXPECT_EQ(entries[0].added_at, c.added_at) << c.name;
    EXPECT_EQ(entries[0].in_graph_for, c.in_graph_for) << c.name;
    EXPECT_EQ(entries[0].commit_changed_at, c.commit_changed_at) << c.name;
    EXPECT_EQ(entries[0].source_bytes, c.source_bytes) << c.name;
  }
}

TEST(ReceiptMerge, InGraphForRoundsToWholeSeconds) {
  const auto added = *base::parse_rfc3339("2025-03-04T05:06:07Z");
  EXPECT_EQ(InGraphFor("2025-03-04T05:06:07Z", added + milliseconds(499)), "0s");
  EXPECT_EQ(InGraphFor("2025-03-04T05:06:07Z", added + milliseconds(500)), "1s");
  // 2 minutes and 4.6 seconds are 124.6 seconds, rounded to 125, hence "2m5s". The next line shows
  // that zero minutes are still written between hours and seconds.
  EXPECT_EQ(InGraphFor("2025-03-04T05:06:07Z", added + minutes(2) + milliseconds(4600)), "2m5s");
  EXPECT_EQ(InGraphFor("2025-03-04T05:06:07Z", added + hours(3) + seconds(7)), "3h0m7s");
}

TEST(WorkspaceKey, SanitisesTheLastElementAndAppendsAPathDigest) {
  struct Case {
    std::string path, base;
  };
  // base is the expected part before the hyphen. In "my app (2)" the blank and both brackets each
  // become "_", giving "my_app__2_". The literal with the invalid bytes is split because "b" is a
  // hex digit and would otherwise be read as part of the escape before it.
  const std::vector<Case> cases = {
      {"/Users/ana/my app", "my_app"},
      {"/w/my app (2)", "my_app__2_"},
      {"/w/Keep.these_-9", "Keep.these_-9"},
      {"/w/caf\xc3\xa9", "caf_"},             // one multi-byte character, one "_"
      {"/w/a\xff\xfe" "b", "a__b"},            // each invalid byte counts once
      {"/w/\xe2\x82", "__"},                   // a cut-off sequence is two bytes
      {"/", "_"},
  };
  for (const auto& c : cases) {
    // The digest covers the whole path before sanitising, so names that sanitise alike still get
    // different keys.
    EXPECT_EQ(WorkspaceKey(c.path), c.base + "-" + base::sha256_hex(c.path).substr(0, 8)) << c.path;
  }
  EXPECT_NE(WorkspaceKey("/a/app"), WorkspaceKey("/b/app"));
}

TEST_F(Receipts, SessionListingKeepsPositiveLeadingNumbers) {
  const std::string key = WorkspaceKey(CanonicalRepoPath(ws_));
  // Has to come before the directory is made below, as its absence is the error under test.
  auto missing = SessionReceipts(ws_);
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error().message(), ::testing::EndsWith("no such file or directory"));

  const std::string dir = t_.Mkdir("home/.tarvo/graphs/sessions");
  // Of these ten names two entries remain. Rejected are those with no number after the key, with 0
  // or a negative one, with another suffix or with another key; "x.5" shows that a dot must follow
  // the key directly. "+8" reads as 8. Both names with 41 yield the same process id, and the later
  // one in name order is expected to hold it.
  for (const std::string& name : {key + ".json", key + ".abc.json", key + ".0.json", key + ".-3.json",
                                 key + ".41.json", key + ".41.old.json", key + ".7.txt", key + ".+8.json",
                                 std::string("other-12345678.9.json"), key + "x.5.json"}) {
    std::ofstream(dir + "/" + name) << "{}";
  }
  auto got = SessionReceipts(ws_);
  ASSERT_TRUE(got.ok()) << got.error().message();
  const std::map<int64_t, std::string> want = {{8, dir + "/" + key + ".+8.json"},
                                               {41, dir + "/" + key + ".41.old.json"}};
  EXPECT_EQ(*got, want);
}

TEST_F(Receipts, ServesReposOfComparesCanonicalPathSets) {
  auto e = NewEngine(ws_);
  facts::GraphReceipt r;
  r.repos = std::vector<facts::GraphRepoEntry>(2);
  (*r.repos)[0].path = api_;
  std::filesystem::create_directory_symlink(web_, t_.path() + "/web-link");
  (*r.repos)[1].path = t_.path() + "/web-link";
  // The first value tells whether the two path sets are equal. The second is false here, with
  // nothing loaded, and stays true below when the receipt lists one repository too many or one too
  // few.
  EXPECT_EQ(e->ServesReposOf(r), std::make_pair(false, false));  // nothing loaded

  ServeUnion(*e);
  EXPECT_EQ(e->ServesReposOf(r), std::make_pair(true, true));
  // CanonicalRepoPath turns an empty path into the working directory, so such an entry has to be
  // left out before paths are canonicalised, or the sets would differ.
  r.repos->emplace_back();  // an entry without a path does not count
  EXPECT_EQ(e->ServesReposOf(r), std::make_pair(true, true));
  r.repos->back().path = t_.Mkdir("ws/extra");
  EXPECT_EQ(e->ServesReposOf(r), std::make_pair(false, true));
  r.repos->resize(1);
  EXPECT_EQ(e->ServesReposOf(r), std::make_pair(false, true));
}

TEST(CanonicalRepoPath, AbsoluteCleanedAndLinksResolved) {
  TempDir t;
  // Canonicalised itself, because the temporary directory may already lie behind a symbolic link.
  const std::string real = CanonicalRepoPath(t.Mkdir("real"));
  std::filesystem::create_directory_symlink(real, t.path() + "/link");
  EXPECT_EQ(CanonicalRepoPath(t.path() + "/link/"), real);
  EXPECT_EQ(CanonicalRepoPath(t.path() + "//nope/../gone"), t.path() + "/gone");  // kept when unresolvable
  EXPECT_EQ(CanonicalRepoPath(""), std::filesystem::current_path().string());
}

}  // namespace
}  // namespace tarvo::engine
