/*
 * Checks the hook record through its public functions, against real files in a temporary tree. The
 * fixture replaces the clock and the time zone, so stamps have exact expected texts. A test
 * usually sets the time with At, calls one or more Record functions, then examines the result
 * through Load or as raw file text. The cases cover counting, damaged input, reinstalling,
 * repeated reports, an empty directory name and a write that fails.
 */
#include "internal/hookstate/hookstate.h"

#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/fs.h"
#include "internal/base/scoped_env.h"
#include "internal/workspace/testtree.h"

namespace tarvo::hookstate {
namespace {

using namespace std::chrono;
using workspace::testing::TempTree;

// A fixed clock in a zone two hours east of UTC, put back afterwards.
class HookStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Clock();
    // The C library caches the zone, so it must reread TZ now that tz_ is in place.
    tzset();
    Clock() = [this] { return now_; };
  }
  void TearDown() override {
    // The replaced clock captures this fixture and would dangle once the test object is destroyed.
    Clock() = saved_;
    // The reset comes before tzset, which would otherwise read the test's zone again.
    tz_.reset();
    tzset();
  }
  // 2025-03-01 at h:m UTC.
  void At(int h, int m) { now_ = sys_days{year(2025) / 3 / 1} + hours(h) + minutes(m); }
  std::string FileText() const {
    auto t = base::read_file(tree_.At(".tarvo/hooks.json"));
    // The marker keeps an unreadable file distinct from an empty one in comparisons.
    return t ? *t : "<missing>";
  }
  std::string Dir() const { return tree_.At(".tarvo"); }

  TempTree tree_;
  // POSIX offsets count westward, so "EET-2" lies two hours east: 10:00 UTC is stamped
  // 12:00:00+02:00.
  std::unique_ptr<base::ScopedEnv> tz_ = std::make_unique<base::ScopedEnv>("TZ", "EET-2");
  // Tests that never call At run at the Unix epoch, which differs from the zero stamp of year 1.
  system_clock::time_point now_{};
  std::function<system_clock::time_point()> saved_;
};

TEST_F(HookStateTest, FirstRunOfAMissingOrDamagedFileWritesOneFreshRecord) {
  // The empty string stands for no file at all, while "{" is written out as broken JSON. Either
  // way counting starts again at 1.
  for (const char* damage : {"", "{"}) {
    SCOPED_TRACE(damage);
    if (*damage != '\0') tree_.Write(".tarvo/hooks.json", damage);
    EXPECT_EQ(Load(Dir()), State{});
    At(10, 0);
    RecordFired(Dir(), kStop, kOutcomeClean);
    // The whole text is compared, so this also fixes what is left out: the empty reason, session
    // and hook command have no keys, while a zero installed_at is still written.
    EXPECT_EQ(FileText(),
              "{\n"
              "  \"installed_at\": \"0001-01-01T00:00:00Z\",\n"
              "  \"events\": {\n"
              "    \"stop\": {\n"
              "      \"first_fired\": \"2025-03-01T12:00:00+02:00\",\n"
              "      \"last_fired\": \"2025-03-01T12:00:00+02:00\",\n"
              "      \"count\": 1,\n"
              "      \"last_outcome\": \"clean\"\n"
              "    }\n"
              "  }\n"
              "}\n");
    struct stat st {};
    ASSERT_EQ(::stat(tree_.At(".tarvo/hooks.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::filesystem::remove(tree_.At(".tarvo/hooks.json"));
  }
}

TEST_F(HookStateTest, RunsCountAndKeepTheirOrderAndTheirFields) {
  At(10, 0);
  // With no earlier record, a suppressed run creates one whose outcome, reason and session are
  // empty.
  RecordSuppressed(Dir(), kStop);
  State s = Load(Dir());
  ASSERT_NE(s.Get(kStop), nullptr);
  Record want;
  // Both stamps are taken from the loaded first_fired, so the comparison proves that a first run
  // sets the two alike. The actual time is checked further down.
  want.first_fired = want.last_fired = s.Get(kStop)->first_fired;
  want.count = 1;
  EXPECT_EQ(*s.Get(kStop), want);
  EXPECT_THAT(FileText(), ::testing::Not(::testing::HasSubstr("last_outcome")));

  At(10, 5);
  RecordFiredWithReport(Dir(), kStop, kOutcomeReported, "regression|cycles:x", "s1");
  // Another event has its own record and must not add to the stop count.
  RecordFired(Dir(), kSessionStart, kOutcomePinned);
  At(10, 6);
  RecordSuppressed(Dir(), kStop);
  s = Load(Dir());
  const Record* stop = s.Get(kStop);
  ASSERT_NE(stop, nullptr);
  // Three stop runs: suppressed at 10:00, reported at 10:05, suppressed at 10:06 UTC. The first
  // sets first_fired, the last sets last_fired, and the outcome, reason and session are still
  // those of 10:05.
  EXPECT_EQ(stop->count, 3);
  EXPECT_EQ(stop->first_fired.Text(), "2025-03-01T12:00:00+02:00");
  EXPECT_EQ(stop->last_fired.Text(), "2025-03-01T12:06:00+02:00");
  EXPECT_EQ(stop->last_outcome, kOutcomeReported);
  EXPECT_EQ(stop->last_reason, "regression|cycles:x");
  EXPECT_EQ(stop->last_session, "s1");
  EXPECT_TRUE(s.Fired(kSessionStart));
  // Events stand in byte order of their names.
  EXPECT_LT(FileText().find("\"session-start\""), FileText().find("\"stop\""));

  // A plain run clears the report key and the session.
  RecordFired(Dir(), kStop, kOutcomeClean);
  s = Load(Dir());
  // The old pointer led into the previous contents of s, so it is fetched again after the
  // assignment.
  stop = s.Get(kStop);
  EXPECT_EQ(stop->last_reason, "");
  EXPECT_EQ(stop->last_session, "");
}

TEST_F(HookStateTest, InstallStampKeepsTheHistory) {
  // The unknown key must not spoil the load, and the two stamps use different offsets, neither of
  // them the fixture's.
  tree_.Write(".tarvo/hooks.json",
              R"({"installed_at":"2024-01-02T03:04:05+05:30","unknown":[1],
                  "events":{"stop":{"first_fired":"2024-01-02T03:04:05+05:30",
                  "last_fired":"2024-01-03T00:00:00Z","count":7,"last_outcome":"declined"}}})");
  const State before = Load(Dir());
  // Proves that the file was really decoded; otherwise the later comparison could match two empty
  // maps.
  ASSERT_EQ(before.Get(kStop)->count, 7);
  At(10, 0);
  RecordInstalled(Dir(), "/usr/bin/tarvo");
  const State after = Load(Dir());
  EXPECT_EQ(after.events, before.events);
  EXPECT_EQ(after.installed_at.Text(), "2025-03-01T12:00:00+02:00");
  EXPECT_EQ(after.hook_command, "/usr/bin/tarvo");
  // A stamp read back is written in the zone it was read in.
  EXPECT_THAT(FileText(), ::testing::HasSubstr("\"first_fired\": \"2024-01-02T03:04:05+05:30\""));
  EXPECT_THAT(FileText(), ::testing::HasSubstr("\"last_fired\": \"2024-01-03T00:00:00Z\""));
}

TEST_F(HookStateTest, FilesOfAnotherShapeReadAsTheEmptyState) {
  // Each text is valid JSON with a wrong type or value at some level, from the root down to a
  // single field. In the "yesterday" case the count is good and only last_fired is bad, yet
  // nothing of the record may survive.
  for (const char* text : {
           "[]",
           "\"x\"",
           R"({"events":[]})",
           R"({"events":{"stop":{"count":"1"}}})",
           R"({"events":{"stop":{"count":1.5}}})",
           R"({"events":{"stop":{"count":1,"last_fired":"yesterday"}}})",
           R"({"installed_at":3})",
           R"({"hook_command":{}})",
       }) {
    SCOPED_TRACE(text);
    tree_.Write(".tarvo/hooks.json", text);
    EXPECT_EQ(Load(Dir()), State{});
  }
  // Nulls are absent values, as every reader of the file takes them.
  tree_.Write(".tarvo/hooks.json", R"({"installed_at":null,"events":{"stop":null},"hook_command":null})");
  // A null event still yields a record, but with count 0, so Get finds it while Fired says no.
  const State s = Load(Dir());
  ASSERT_NE(s.Get(kStop), nullptr);
  EXPECT_FALSE(s.Fired(kStop));
}

TEST_F(HookStateTest, ReportsOncePerReasonAndSession) {
  EXPECT_FALSE(ShouldReport(Dir(), kStop, "", "s1"));
  // There is no file yet, hence no earlier report to match.
  EXPECT_TRUE(ShouldReport(Dir(), kStop, "R", "s1"));
  RecordFiredWithReport(Dir(), kStop, kOutcomeReported, "R", "s1");
  EXPECT_FALSE(std::filesystem::exists(tree_.At(".tarvo/hooks.json.lock")));

  // The stored pair is now "R" and "s1". Changing either half makes the report due again, while an
  // empty reason is refused for any session.
  struct Case {
    const char* reason;
    const char* session;
    bool want;
  } cases[] = {
      {"R", "s1", false},
      {"R", "s2", true},
      {"R2", "s1", true},
      {"", "s1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShouldReport(Dir(), kStop, c.reason, c.session), c.want) << c.reason << " " << c.session;
  }
  // The decision reads only.
  EXPECT_EQ(Load(Dir()).Get(kStop)->count, 1);

  // A clean run in between re-arms the same report for the same session.
  RecordFired(Dir(), kStop, kOutcomeClean);
  // Only the last run is remembered, and the clean one left an empty reason and session, so "R"
  // for "s1" no longer matches.
  EXPECT_TRUE(ShouldReport(Dir(), kStop, "R", "s1"));
}

TEST_F(HookStateTest, EmptyDirectoryWritesNothingAndClearIsQuiet) {
  const auto cwd = std::filesystem::current_path();
  // Run from inside the empty tree, a writer that took "" for the current directory would leave a
  // file where the check below finds it.
  std::filesystem::current_path(tree_.path());
  RecordFired("", kStop, kOutcomeClean);
  RecordSuppressed("", kStop);
  RecordInstalled("", "tarvo");
  Clear("");
  // The working directory belongs to the whole process, so it is put back before the tree goes
  // away.
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(std::filesystem::is_empty(tree_.path()));

  // Neither the file nor its directory exists at this first call.
  Clear(Dir());
  RecordFired(Dir(), kStop, kOutcomeClean);
  Clear(Dir());
  EXPECT_FALSE(std::filesystem::exists(tree_.At(".tarvo/hooks.json")));
  EXPECT_EQ(Load(Dir()), State{});
}

TEST_F(HookStateTest, AnUnwritableDirectoryLeavesTheOldFile) {
  RecordFired(Dir(), kStop, kOutcomeClean);
  const std::string before = FileText();
  {
    // The guard covers only the second run and ends before the file is read back.
    workspace::testing::NoFileGrowth no_growth;
    RecordFired(Dir(), kStop, kOutcomeReported);
  }
  // Had the second run been stored, the text would show count 2 and "reported".
  EXPECT_EQ(FileText(), before);
  // hooks.json is the only entry, so the failed write left no temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir()), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace tarvo::hookstate
