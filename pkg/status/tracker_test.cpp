/*
 * Checks the usage record, its file names and the tracker against real files under the fixture's
 * home directory. Most fixture tests create a repository there, feed a Tracker synthetic calls and
 * read the usage file back through Usage or Count. The tracker writes calls from a background
 * thread, so counts are checked after Close or the destructor has drained it, or by polling with
 * eventually. What PersistStartup writes is checked at once.
 */
#include "pkg/status/tracker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "internal/base/scoped_env.h"
#include "pkg/status/testutil.h"

namespace tarvo::status {
namespace {

using namespace std::chrono_literals;
using ::testing::MatchesRegex;
using Clock = Tracker::Clock;

// Carries no snapshot data, so the call is priced by its tool's weight. An empty repo makes the
// tracker count it for its fallback repository.
ToolCall call(std::string tool, std::string repo = "", bool ok = true) {
  ToolCall c;
  c.tool = std::move(tool);
  c.repo = std::move(repo);
  c.ok = ok;
  return c;
}

// A changed_fraction of -1 means there is nothing to compare with, so SnapshotTokens prices the
// call as a full read, 0.6 * 100,000 = 60,000 tokens, unless unchanged is set, which gives a flat
// 2,000.
ToolCall snapshotCall(std::string repo, bool unchanged) {
  ToolCall c = call("generate_snapshot", std::move(repo));
  c.snapshot = SnapshotValue{.corpus_tokens = 100'000, .unchanged = unchanged, .changed_fraction = -1};
  c.corpus_tokens = 100'000;
  return c;
}

// Waits (up to ten seconds) until the condition holds.
bool eventually(const std::function<bool()>& cond) {
  for (int i = 0; i < 1000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // Checks once more after the last sleep, so a condition that came true during it still counts.
  return cond();
}

class TrackerFiles : public testing::TempHome {
 protected:
  // The directory is really created because symbolic links can only be resolved on a path that
  // exists.
  std::string Repo(const std::string& name) {
    const std::string dir = home() + "/src/" + name;
    std::filesystem::create_directories(dir);
    return dir;
  }
  // The path is made canonical first because the file name holds a hash of it; another spelling
  // could lead to another file. A failed read is reported as a test failure and yields an empty
  // record.
  StatusInfo Usage(const std::string& repo) {
    auto path = usagePath(canonicalRepoPath(repo));
    EXPECT_TRUE(path.ok());
    auto read = ReadStatus(*path);
    EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error().message());
    return read.ok() ? read->info : StatusInfo{};
  }
  // Returns -1 for a tool without an entry, which sets it apart from a stored zero. Usage fails
  // the test on an unreadable file, so polling with Count needs a file that already exists.
  int64_t Count(const std::string& repo, const std::string& tool) {
    const StatusInfo info = Usage(repo);
    const auto it = info.tool_counts.find(tool);
    return it == info.tool_counts.end() ? -1 : it->second;
  }
};

TEST(UsageFile, RecordIsWrittenInKeyOrderWithEmptyFieldsLeftOut) {
  StatusInfo info;
  info.pid = 7;
  // The offset must survive the round trip: the expected text keeps 09:00 at +01:00 and does not
  // turn it into 08:00 UTC.
  info.start_time = *ParseTimestamp("2025-03-07T09:00:00+01:00");
  info.repo_path = "/src/shop";
  info.tool_counts = {{"query_facts", 2}, {"explore", 1}};
  // A zero inside a map is still written; a map without entries, like session_counts here, is left
  // out.
  info.tokens_saved = {{"explore", 0}};
  info.dashboard_port = 9000;
  const std::string want = R"({
  "pid": 7,
  "start_time": "2025-03-07T09:00:00+01:00",
  "tracking_since": "0001-01-01T00:00:00Z",
  "repo_path": "/src/shop",
  "tool_counts": {
    "explore": 1,
    "query_facts": 2
  },
  "tokens_saved": {
    "explore": 0
  },
  "dashboard_port": 9000
})";
  EXPECT_EQ(EncodeStatus(info), want);
  auto back = DecodeStatus(want);
  ASSERT_TRUE(back.ok());
  // Encoding the decoded record again must give the same text, which checks the decoder without
  // comparing fields one by one.
  EXPECT_EQ(EncodeStatus(*back), want);
  EXPECT_THAT(EncodeStatus(StatusInfo{}), ::testing::HasSubstr("\"tool_counts\": {}"));
  EXPECT_TRUE(DecodeStatus(R"({"pid": 1, "tool_counts": {"a": 1}, "added_later": true})").ok());
  // A fractional count fails the whole record; it is not rounded.
  EXPECT_FALSE(DecodeStatus(R"({"tool_counts": {"a": 1.5}})").ok());
}

TEST(UsageFile, KeyIsTheSanitisedNameAndAHashOfThePath) {
  EXPECT_THAT(usageKey("/src/my repo"), MatchesRegex("my_repo-[0-9a-f]{8}"));
  // The bytes C3 A9 form one code point, so they become one underscore, not two.
  EXPECT_THAT(usageKey("/src/caf\xC3\xA9.x_y-z"), MatchesRegex("caf_\\.x_y-z-[0-9a-f]{8}"));
  // Both names start with "shop-"; the hash of the full path is what keeps the two files apart.
  EXPECT_NE(usageKey("/a/shop"), usageKey("/b/shop"));
  EXPECT_EQ(legacyStatusPath("/src/shop"), "/src/shop/.tarvo/.tarvo-status.json");
}

TEST_F(TrackerFiles, CallsAreCountedPerRepositoryAndTheFallbackTakesTheRest) {
  const std::string shop = Repo("my shop"), lib = Repo("lib");
  {
    Tracker t(shop);
    t.SetStartTime(Clock::now());
    t.PersistStartup();
    // The usage file exists from the start.
    EXPECT_TRUE(Usage(shop).tool_counts.empty());
    t.Record(call("explore"));
    t.Record(call("explore", shop));
    t.Record(call("query_facts", lib));
    t.Close();
  }
  const StatusInfo info = Usage(shop);
  EXPECT_EQ(info.pid, ::getpid());
  EXPECT_EQ(info.repo_path, canonicalRepoPath(shop));
  EXPECT_EQ(info.tool_counts, (ToolCounts{{"explore", 2}}));
  EXPECT_EQ(info.session_counts, (ToolCounts{{"explore", 2}}));
  // Weight 15 times 800 tokens is 12,000 for each call, 24,000 for both. The calls give no corpus
  // size, so neither scale nor cap applies.
  EXPECT_EQ(info.tokens_saved, (ToolCounts{{"explore", 2 * 15 * 800}}));
  EXPECT_TRUE(info.tracking_since.set());
  EXPECT_EQ(Count(lib, "query_facts"), 1);
  EXPECT_THAT(*usagePath(canonicalRepoPath(shop)), MatchesRegex(".*/\\.tarvo/usage/my_shop-[0-9a-f]{8}\\.json"));
}

TEST_F(TrackerFiles, PathsThroughASymbolicLinkCountIntoOneFile) {
  const std::string shop = Repo("shop");
  std::filesystem::create_directory_symlink(shop, home() + "/shop-link");
  {
    Tracker t(shop);
    t.Record(call("explore", shop));
    t.Record(call("explore", home() + "/shop-link"));
    t.Record(call("explore", home() + "/src/../src/shop"));
  }
  EXPECT_EQ(Count(shop, "explore"), 3);
  // A spelling of the path that got a key of its own would leave further entries here.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(usageDir()), {}), 2);  // the file and its lock
}

TEST_F(TrackerFiles, SnapshotsArePricedAsAFullReadUntilTheRepositoryHasSnapshotCredit) {
  const std::string shop = Repo("shop");
  {
    Tracker t(shop);
    t.Record(snapshotCall(shop, true));   // unchanged, yet the first credit: 0.6 of 100k
    t.Record(snapshotCall(shop, true));   // now the change data counts
  }
  EXPECT_EQ(Usage(shop).tokens_saved.at("generate_snapshot"), 60'000 + 2'000);
  {
    Tracker again(shop);  // the file holds the credit from the start
    again.Record(snapshotCall(shop, true));
  }
  // A tracker that ignored the stored credit would add another 60,000 here in place of the last
  // 2,000.
  EXPECT_EQ(Usage(shop).tokens_saved.at("generate_snapshot"), 60'000 + 2'000 + 2'000);
}

TEST_F(TrackerFiles, FailedCallsCountAndSaveZero) {
  const std::string shop = Repo("shop");
  {
    Tracker t(shop);
    t.Record(call("find_orphans", shop, false));
  }
  const StatusInfo info = Usage(shop);
  EXPECT_EQ(info.tool_counts.at("find_orphans"), 1);
  // The zero has to be stored: ComputeValue prices a tool without a token entry by its count,
  // which would credit this failed call with 40 * 800 = 32,000 tokens.
  EXPECT_EQ(info.tokens_saved.at("find_orphans"), 0);
}

TEST_F(TrackerFiles, BeyondContextStaysSetAndCorpusFollowsTheLastSnapshot) {
  const std::string shop = Repo("shop");
  {
    Tracker t(shop);
    ToolCall big = snapshotCall(shop, false);
    big.snapshot->corpus_tokens = 900'000;
    // Current and prior corpus are added up, so this call stands at 1,100,000 tokens, beyond the
    // context window.
    big.snapshot->prior_corpus_tokens = 200'000;
    t.Record(big);
    // The smaller snapshot comes last on purpose: it must replace the corpus size but not clear
    // the flag.
    t.Record(snapshotCall(shop, false));
  }
  const StatusInfo info = Usage(shop);
  EXPECT_TRUE(info.beyond_context);
  EXPECT_EQ(info.corpus_tokens, 100'000);
}

TEST_F(TrackerFiles, ALegacyFileIsMovedIntoTheUsageDirectory) {
  const std::string shop = Repo("shop");
  const std::string legacy = Write("src/shop/.tarvo/.tarvo-status.json",
                                   R"({"pid": 1, "repo_path": "x", "tool_counts": {"explore": 4},
                                       "tokens_saved": {"explore": 100},
                                       "tracking_since": "2024-01-02T03:04:05Z"})");
  {
    Tracker t(shop);
    t.PersistStartup();
    // The move has to be complete when PersistStartup returns, before any call is recorded.
    EXPECT_FALSE(std::filesystem::exists(legacy));
    t.Record(call("explore", shop));
  }
  const StatusInfo info = Usage(shop);
  EXPECT_EQ(info.tool_counts.at("explore"), 5);
  // The 100 tokens carried over plus 15 * 800 = 12,000 for the new call.
  EXPECT_EQ(info.tokens_saved.at("explore"), 100 + 15 * 800);
  EXPECT_EQ(FormatTimestamp(info.tracking_since), "2024-01-02T03:04:05Z");
}

TEST_F(TrackerFiles, WithoutAHomeTheRepositoryKeepsItsOwnFile) {
  const std::string shop = Repo("shop");
  {
    // Declared before the tracker and so destroyed after it: the tracker's final flush still runs
    // without a home directory.
    base::ScopedEnv no_home("HOME", nullptr);
    Tracker t(shop);
    t.PersistStartup();
    t.Record(call("explore", shop));
  }
  auto read = ReadStatus(legacyStatusPath(canonicalRepoPath(shop)));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->info.tool_counts.at("explore"), 1);
  // HOME is back at this point, so this looks at the directory the tracker would otherwise have
  // used.
  EXPECT_FALSE(std::filesystem::exists(usageDir()));
}

TEST_F(TrackerFiles, AUsageFileDeletedWhileServingGetsTheBaselineAndThePendingDeltaOnly) {
  const std::string shop = Repo("shop");
  ASSERT_TRUE(usagePath(canonicalRepoPath(shop)).ok());
  Write(".tarvo/usage/" + usageKey(canonicalRepoPath(shop)) + ".json", R"({"tool_counts": {"explore": 5}})");
  Tracker t(shop);
  t.Record(call("explore", shop));
  // Waits until the first increment is on disk and no longer pending. If the file were removed
  // earlier, both increments could still be pending and the result could be 7.
  ASSERT_TRUE(eventually([&] { return Count(shop, "explore") == 6; }));
  std::filesystem::remove(*usagePath(canonicalRepoPath(shop)));
  t.Record(call("explore", shop));
  t.Close();
  EXPECT_EQ(Count(shop, "explore"), 6);  // 5 read at start + 1 pending; the first increment is lost with the file
}

TEST_F(TrackerFiles, TwoProcessesAddTheirCallsToOneFile) {
  const std::string shop = Repo("shop");
  Write(".tarvo/usage/" + usageKey(canonicalRepoPath(shop)) + ".json", R"({"tool_counts": {"explore": 10}})");
  int go[2];
  // The child blocks on this pipe until the parent writes a byte, so both processes record at
  // about the same time and compete for the file.
  ASSERT_EQ(::pipe(go), 0);
  // Forks before this test creates a tracker, because a child process inherits only the forking
  // thread and would lack an already running writer.
  const pid_t child = ::fork();
  if (child == 0) {
    char c;
    (void)!::read(go[0], &c, 1);
    {
      // Lives in an inner scope so that its destructor drains the writer; _exit runs no
      // destructors and would drop what is still queued.
      Tracker t(shop);
      t.SetStartTime(Clock::now());
      // Odd values of i give 100 explore calls, even ones 100 traverse calls.
      for (int i = 0; i < 200; ++i) t.Record(call(i % 2 ? "explore" : "traverse", shop));
    }
    ::_exit(0);
  }
  Tracker t(shop);
  t.SetStartTime(Clock::now());
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  for (int i = 0; i < 150; ++i) t.Record(call("explore", shop));
  int status = 0;
  // Once the child has exited, its last flush is done, so the parent's Close below decides the pid
  // and session_counts in the file.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  t.Record(call("query_facts", shop));
  t.Close();  // the last writer

  const StatusInfo info = Usage(shop);
  EXPECT_EQ(info.tool_counts, (ToolCounts{{"explore", 10 + 100 + 150}, {"query_facts", 1}, {"traverse", 100}}));
  // The session leaves out both the 10 calls found in the file and those of the child.
  EXPECT_EQ(info.session_counts, (ToolCounts{{"explore", 150}, {"query_facts", 1}}));
  EXPECT_EQ(info.pid, ::getpid());
}

TEST_F(TrackerFiles, TheInstanceFileCarriesIdentityGraphAndSessionAndGoesAtClose) {
  const std::string shop = Repo("shop");
  Tracker t(shop);
  // The start time is part of the instance file's name, so the name worked out below must use the
  // same instant.
  t.SetStartTime(*ParseTimestamp("2025-03-07T09:00:00Z")->at);
  t.SetIdentity({"tarvo", "0.4.29", "skelda.yaml", "/work", 4321});
  t.SetDashboardPort(51234);
  t.SetGraphFunc([] {
    GraphState g;
    // Differs from the tracker's own repository, so the check below can tell that the value came
    // from the graph function.
    g.primary_repo = "/served/shop";
    g.repos = {{"shop", "/served/shop", 12}};
    g.snapshot_id = "sha256:ab";
    g.fact_count = 12;
    return g;
  });
  t.PersistStartup();
  const std::string file = instancesDir() + "/" + instanceFileName(::getpid(), *ParseTimestamp("2025-03-07T09:00:00Z"));
  ASSERT_TRUE(std::filesystem::exists(file));
  t.Record(call("explore", shop));
  t.Record(call("traverse", home()));
  t.SetFrontDoor(true);
  // Record returns before the file is written, so the test polls until the flag and both calls
  // have arrived.
  ASSERT_TRUE(eventually([&] {
    auto inst = DecodeInstance(Slurp(file));
    return inst.ok() && inst->front_door && inst->SessionCalls() == 2;
  }));
  const Instance inst = *DecodeInstance(Slurp(file));
  EXPECT_EQ(inst.binary, "tarvo");
  EXPECT_EQ(inst.client_pid, 4321);
  EXPECT_EQ(inst.primary_repo, "/served/shop");
  EXPECT_EQ(inst.repos.size(), 1u);
  EXPECT_EQ(inst.dashboard_port, 51234);
  // The two calls went to different repositories; the instance record adds up the whole process.
  EXPECT_EQ(inst.session_counts, (ToolCounts{{"explore", 1}, {"traverse", 1}}));
  EXPECT_EQ(inst.last_tool, "traverse");
  EXPECT_TRUE(inst.last_call_at.set());
  t.Close();
  EXPECT_FALSE(std::filesystem::exists(file));

  // Close acts once: nothing is written again.
  std::filesystem::remove_all(usageDir());
  // With the directory gone, another flush would show by creating it again.
  t.Close();
  EXPECT_FALSE(std::filesystem::exists(usageDir()));
}

TEST_F(TrackerFiles, TheHeartbeatRewritesTheInstanceFileOnItsOwn) {
  // Atomic because the writer thread reads it while the test moves it forward. It is declared
  // before the tracker, so it outlives that thread.
  std::atomic<int64_t> clock_s{1'741'338'000};
  Tracker::Options opts;
  opts.now = [&] { return Clock::time_point(std::chrono::seconds(clock_s.load())); };
  opts.heartbeat_period = 5ms;
  Tracker t(Repo("shop"), opts);
  const Clock::time_point start = Clock::time_point(std::chrono::seconds(1'741'338'000));
  t.SetStartTime(start);
  t.PersistStartup();
  const std::string file = instancesDir() + "/" + instanceFileName(::getpid(), Timestamp{start, 0});
  // Gives no value when the file does not decode, so the polling below simply tries again.
  auto heartbeat = [&]() -> std::optional<Clock::time_point> {
    auto inst = DecodeInstance(Slurp(file));
    return inst.ok() ? inst->heartbeat.at : std::nullopt;
  };
  // Needs no polling: PersistStartup has already written the file, and heartbeats since then carry
  // the same time because the clock has not moved.
  EXPECT_EQ(heartbeat(), start);
  clock_s += 3600;  // no call comes; only the heartbeat writes
  EXPECT_TRUE(eventually([&] { return heartbeat() == start + 3600s; }));
}

}  // namespace
}  // namespace tarvo::status
