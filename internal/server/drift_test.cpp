/*
 * Checks the staleness texts as plain functions, then the server's notice queue, banner cache and
 * reload check against receipts on disk. The DriftTest fixture holds a server over a real engine:
 * Serve publishes a graph, WriteReceipt plays the part of another session, and now_ is the clock
 * the server reads. Reload functions count their calls and may publish a new graph, so a test sees
 * both whether a reload ran and what is served after it. Receipt times are set by hand, because
 * the server recognises a rewrite by a changed time.
 */
#include "internal/server/drift.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/io.h"

#include "internal/base/format.h"
#include "internal/engine/engine.h"
#include "internal/engine/receipts.h"
#include "internal/engine/testutil.h"
#include "internal/facts/vocab.h"
#include "internal/server/server.h"
#include "internal/server/testutil.h"

namespace tarvo::server {
namespace {

using engine::testing::TempDir;
using ::testing::ElementsAre;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
using Clock = std::chrono::system_clock;

TEST(HumanizeDuration, TruncatesToMinutesHoursOrDays) {
  struct Case {
    std::chrono::nanoseconds d;
    std::string want;
  };
  // The rows sit on both sides of each change of unit: one second short of an hour is still "59m",
  // and 47 hours are still "1d".
  const Case cases[] = {
      {seconds(0), "0m"},          {seconds(90), "1m"},         {minutes(59) + seconds(59), "59m"},
      {hours(1), "1h"},            {hours(23) + minutes(59), "23h"}, {hours(24), "1d"},
      {hours(47), "1d"},           {hours(50), "2d"},
  };
  for (const auto& c : cases) EXPECT_EQ(HumanizeDuration(c.d), c.want) << c.want;
}

TEST(FreshnessBannerText, NamesTheAgeAndEveryChangedRepository) {
  engine::Staleness s;
  EXPECT_EQ(FreshnessBannerText(s), "");
  s.age = hours(50);
  EXPECT_EQ(FreshnessBannerText(s), "");  // old, but not too old by the engine's measure

  s.too_old = true;
  s.changed = {{"api", "commit moved"}, {"web", "uncommitted changes"}};
  EXPECT_EQ(FreshnessBannerText(s),
            "\u26A0\uFE0F Snapshot may be stale: graph is 2d old; api (commit moved); web (uncommitted "
            "changes). Run generate_snapshot to refresh.");
  // The age is still 50 hours, but without the flag its part is left out.
  s.too_old = false;
  EXPECT_EQ(FreshnessBannerText(s),
            "\u26A0\uFE0F Snapshot may be stale: api (commit moved); web (uncommitted changes). Run "
            "generate_snapshot to refresh.");
}

TEST(NoticeBlock, NoticesFirstThenTheBannerOnItsOwnLine) {
  const std::string banner = "\u26A0\uFE0F Snapshot may be stale: api (commit moved). Run generate_snapshot to refresh.";
  EXPECT_EQ(NoticeBlock("", ""), "");
  EXPECT_EQ(NoticeBlock("", banner), banner);
  EXPECT_EQ(NoticeBlock("one\ntwo", ""), "\u26A0\uFE0F one\ntwo");
  EXPECT_EQ(NoticeBlock("one", banner), "\u26A0\uFE0F one\n" + banner);
}

TEST(Notices, TakenAllAtOnceJoinedByLineFeeds) {
  // The notice queue needs neither an engine nor a configuration, so both may be null here.
  auto s = Server::New(nullptr, nullptr);
  EXPECT_EQ(s->TakeNotices(), "");
  s->AddNotice("a");
  s->AddNotice("");  // ignored
  s->AddNotice("b");
  // The ignored empty notice leaves no blank line between the two. The call after this one finds
  // the queue emptied.
  EXPECT_EQ(s->TakeNotices(), "a\nb");
  EXPECT_EQ(s->TakeNotices(), "");
}

// HOME in a temporary tree for one test, so that receipts land there.
class DriftTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Remembered as an optional, so that TearDown can tell a HOME that was unset from one that was
    // empty.
    if (const char* old = std::getenv("HOME")) old_home_ = old;
    ::setenv("HOME", t_.Mkdir("home").c_str(), 1);
    repo_a_ = t_.Mkdir("a");
    repo_b_ = t_.Mkdir("b");
    cfg_ = std::make_shared<config::Config>(config::Default());
    cfg_->repo = repo_a_;
    auto made = engine::Engine::New(std::make_shared<config::Config>(config::Default()));
    ASSERT_TRUE(made.ok());
    eng_ = std::move(*made);
    s_ = Server::New(eng_, cfg_);
    s_->SetClock([this] { return now_; });
  }
  void TearDown() override {
    // The server's clock reads now_, which is declared after s_ and so would be destroyed before
    // it. Dropping the server here keeps it from outliving the clock.
    s_.reset();
    if (old_home_) {
      ::setenv("HOME", old_home_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

  // Publishes an empty store under the given snapshot id. The repository path is repo_a_, so a
  // receipt for repo_a_ names the same graph and one for repo_b_ another; the banner's age is
  // counted from generated_at to now_.
  void Serve(std::string snapshot_id, Clock::time_point generated_at) {
    auto snap = std::make_shared<facts::Snapshot>();
    snap->meta.repo_path = repo_a_;
    snap->meta.snapshot_id = std::move(snapshot_id);
    snap->meta.generated_at = base::format_rfc3339_utc(generated_at);
    auto bundle = std::make_shared<engine::SnapshotBundle>();
    bundle->store = std::make_shared<facts::Store>();
    bundle->snapshot = snap;
    eng_->PublishForTest(bundle);
  }

  // The workspace receipt of the configured repository naming the given
  // repositories, with its modification time set to mtime seconds.
  void WriteReceipt(const std::string& snapshot_id, const std::vector<std::string>& repos, int64_t mtime) {
    facts::GraphReceipt r;
    r.snapshot_id = snapshot_id;
    r.generated_at = "2026-03-01T10:00:00Z";
    r.repos.emplace();
    for (const auto& path : repos) {
      facts::GraphRepoEntry e;
      e.label = facts::RepoDirName(path);
      e.path = path;
      r.repos->push_back(e);
    }
    const auto path = engine::WorkspaceReceiptPath(cfg_->repo);
    ASSERT_TRUE(path.ok());
    std::filesystem::create_directories(std::filesystem::path(*path).parent_path());
    // The temporary stream is closed at the end of this statement. A stream still open could flush
    // later and overwrite the time set below.
    std::ofstream(*path, std::ios::binary | std::ios::trunc) << engine::EncodeGraphReceipt(r).value();
    // The first entry is the access time, the second the modification time that the server
    // compares.
    const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path->c_str(), times, 0), 0);
  }

  TempDir t_;
  std::optional<std::string> old_home_;
  std::string repo_a_, repo_b_;
  std::shared_ptr<config::Config> cfg_;
  std::shared_ptr<engine::Engine> eng_;
  std::unique_ptr<Server> s_;
  Clock::time_point now_ = Clock::time_point(std::chrono::seconds(1'800'000'000));
};

TEST_F(DriftTest, BannerIsCachedForThirtySeconds) {
  Serve("s1", now_ - hours(50));
  const std::string stale =
      "\u26A0\uFE0F Snapshot may be stale: graph is 2d old. Run generate_snapshot to refresh.";
  EXPECT_EQ(s_->FreshnessBanner(), stale);

  Serve("s2", now_);  // fresh now, but the banner was computed moments ago
  now_ += seconds(29);
  EXPECT_EQ(s_->FreshnessBanner(), stale);
  // This makes 30 seconds since the banner was computed, which is no longer below the limit, so
  // the fresh graph "s2" is looked at.
  now_ += seconds(1);
  EXPECT_EQ(s_->FreshnessBanner(), "");
  // At 30 hours "s3" is past the limit of 24 and would give a banner, if the empty one were not
  // still held.
  Serve("s3", now_ - hours(30));
  now_ += seconds(10);
  EXPECT_EQ(s_->FreshnessBanner(), "");  // an empty banner is cached too
}

TEST_F(DriftTest, AReceiptForOtherRepositoriesIsNoticedOnceAndNotReloaded) {
  Serve("s1", now_);
  int reloads = 0;
  s_->SetReload([&] {
    ++reloads;
    return std::optional<CorpusMap>();
  });
  EXPECT_FALSE(s_->ReloadIfRewritten());  // no receipt yet

  ::testing::internal::CaptureStderr();
  WriteReceipt("s2-0123456789abcdef", {repo_b_}, 1000);
  EXPECT_FALSE(s_->ReloadIfRewritten());
  // The first call recorded the time 1000, so this one stops at the unchanged time. After the next
  // write the time differs, and it is the snapshot id already handled that stops the check.
  EXPECT_FALSE(s_->ReloadIfRewritten());
  WriteReceipt("s2-0123456789abcdef", {repo_b_}, 1001);  // touched again: the same receipt
  EXPECT_FALSE(s_->ReloadIfRewritten());
  EXPECT_EQ(reloads, 0);
  // Three checks leave a single log line, with the id cut to its first 12 bytes.
  EXPECT_THAT(engine::testing::LogLines(::testing::internal::GetCapturedStderr()),
              ElementsAre("[server] workspace receipt names another graph (snapshot s2-012345678); not reloading"));
  EXPECT_EQ(s_->TakeNotices(),
            "Another agent session in this workspace snapshotted a different graph at "
            "2026-03-01T10:00:00Z (b). This session keeps serving its own; call generate_snapshot to "
            "switch.");
}

TEST_F(DriftTest, AReceiptRewrittenForTheSameRepositoriesIsReloaded) {
  Serve("s1", now_ - hours(50));
  int reloads = 0;
  s_->SetReload([&] {
    ++reloads;
    Serve("s2", now_);
    return std::optional<CorpusMap>(CorpusMap{{repo_a_, 120}});
  });
  EXPECT_NE(s_->FreshnessBanner(), "");  // cached: the graph is old

  WriteReceipt("s1", {repo_a_}, 1000);
  // The receipt names the snapshot being served, so there is nothing to load, but its time is
  // remembered.
  EXPECT_FALSE(s_->ReloadIfRewritten());  // the graph already served

  WriteReceipt("s2", {repo_a_}, 1001);
  // With the generation lock taken, the check has to back off although the receipt names a new
  // snapshot.
  ASSERT_TRUE(s_->GenMu().try_lock());  // as a generation would
  EXPECT_FALSE(s_->ReloadIfRewritten());
  EXPECT_EQ(reloads, 0);
  s_->GenMu().unlock();

  // The check re-armed itself: the unchanged receipt is looked at again.
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(s_->ReloadIfRewritten());
  EXPECT_THAT(engine::testing::LogLines(::testing::internal::GetCapturedStderr()),
              ElementsAre("[server] artifacts on disk are snapshot s2, serving s1: reloading"));
  EXPECT_EQ(reloads, 1);
  // The count returned by the reload function has reached the server's corpus.
  EXPECT_EQ(s_->LoadedCorpusTokens(), 120);
  EXPECT_EQ(s_->FreshnessBanner(), "");  // the reload dropped the cached banner
  EXPECT_FALSE(s_->ReloadIfRewritten());
  EXPECT_EQ(s_->TakeNotices(), "");

  // A receipt seen at the end of the start-up restore is no rewrite.
  WriteReceipt("s3", {repo_a_}, 1002);
  s_->MarkReceiptSeen();
  // The id "s3" is new, but its time was marked as seen, so the receipt is not even read.
  EXPECT_FALSE(s_->ReloadIfRewritten());
  EXPECT_EQ(reloads, 1);
}

TEST_F(DriftTest, TheOuterLayersReloadBeforeEveryToolButTheSuppressedOnes) {
  Serve("s1", now_);
  int reloads = 0;
  s_->SetReload([&] {
    ++reloads;
    Serve("s2", now_);
    return std::optional<CorpusMap>();
  });
  // The handler answers with the id served while it runs, which shows whether a reload came before
  // it.
  auto served_id = [this](const mcp::CallContext&, const mcp::Arguments&) {
    return mcp::TextResult(eng_->Snapshot()->meta.snapshot_id);
  };
  s_->MCP().AddTool({"generate_snapshot", "", {}, served_id});
  s_->MCP().AddTool({"set_baseline", "", {}, served_id});
  s_->MCP().AddTool({"explore", "", {}, served_id});
  // The receipt is in place before the first call, so the first two tools would reload as well if
  // they were not exempt.
  WriteReceipt("s2", {repo_a_}, 1000);

  auto call = [this](std::string_view tool) {
    // Each call feeds the server one JSON-RPC line and runs it until the input ends, so the
    // request passes through the outer layers and not straight to the handler.
    const std::string in = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" +
                           std::string(tool) + "\"}}\n";
    std::string out;
    base::StringSource src(in);
    base::StringSink sink(out);
    EXPECT_TRUE(s_->MCP().Run(base::Context::background(), src, sink).ok());
    return testing::JsonText(testing::ParseJson(out), "result", "content", 0, "text");
  };
  EXPECT_EQ(call("generate_snapshot"), "s1");
  EXPECT_EQ(call("set_baseline"), "s1");
  EXPECT_EQ(reloads, 0);
  EXPECT_EQ(call("explore"), "s2");  // reloaded before the tool ran
  EXPECT_EQ(reloads, 1);
}

TEST_F(DriftTest, NoReloadWithoutAReloadFunction) {
  Serve("s1", now_);
  WriteReceipt("s2", {repo_a_}, 1000);
  // Without a reload function the check returns before it looks at the receipt, so no notice is
  // queued either.
  EXPECT_FALSE(s_->ReloadIfRewritten());
  EXPECT_EQ(s_->TakeNotices(), "");
}

}  // namespace
}  // namespace tarvo::server
