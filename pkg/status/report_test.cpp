/*
 * Checks the status reports from end to end. The fixture tests fill a temporary home with usage
 * and instance files, then look at the report text or the aggregate made from them. The long texts
 * are compared with golden files, which works because the clock and the process id are passed in
 * as fixed values. The two number formatters are checked by tables at the end.
 */
#include "pkg/status/report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "internal/base/golden_test.h"
#include "internal/base/scoped_env.h"
#include "pkg/status/testutil.h"

namespace tarvo::status {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using Clock = Timestamp::Clock;

constexpr int64_t kSelf = 4242;

// A fixed now, since uptimes in the golden texts would otherwise change with every run.
Clock::time_point noon() { return *ParseTimestamp("2025-03-07T12:00:00Z")->at; }

class Reports : public testing::TempHome {
 protected:
  void CopyFixtureUsage() {
    // Needed before the copy, which would create only the last directory itself, not the missing
    // .tarvo above it.
    std::filesystem::create_directories(usageDir());
    std::filesystem::copy(std::string(TARVO_TESTDATA) + "/usage", usageDir());
  }
  void Golden(const std::string& name, const std::string& got) {
    base::testing::ExpectGoldenFile(std::string(TARVO_TESTDATA) + "/golden/" + name, got);
  }
  void PutInstance(const Instance& inst) {
    // The file name is built from pid and start_time, so both have to be set before the call.
    Write(".tarvo/instances/" + instanceFileName(inst.pid, inst.start_time), EncodeInstance(inst));
  }
};

TEST_F(Reports, StatusListsTheRunningServersTheirUsageAndTheValue) {
  CopyFixtureUsage();
  testing::PausedChild other;
  Instance self;
  self.pid = kSelf;
  self.binary = "tarvo";
  // 3725 seconds are 1h 2m 5s: started at 10:57:55 UTC, which is 11:57:55 in the stored offset of
  // one hour.
  self.start_time = Timestamp{noon() - 3725s, 3600};
  self.heartbeat = Timestamp{noon() - 10s, 3600};
  self.repos = {{"shop", "/src/shop", 10}};
  self.dashboard_port = 51234;
  self.front_door = true;
  self.session_counts = {{"explore", 2}, {"query_facts", 5}};
  self.session_tokens = {{"explore", 24000}, {"query_facts", 30000}};
  PutInstance(self);
  Instance dashboard;
  dashboard.pid = other.pid();
  dashboard.binary = "tarvo dashboard";
  dashboard.start_time = Timestamp{noon() - 45s, 0};
  dashboard.heartbeat = Timestamp{noon() - 5s, 0};
  dashboard.primary_repo = "/src/billing-service";
  dashboard.session_counts = {{"find_path", 1}};
  PutInstance(dashboard);

  std::string got = StatusReport({noon(), kSelf});
  // The other server's pid is the child's: its column reads the same every run.
  const std::string pid_column = fmt::format("  {:>7}  ", other.pid());
  // Stops here when the column is missing; find would give npos below and replace would throw.
  ASSERT_THAT(got, HasSubstr(pid_column));
  // The placeholder is seven characters wide like the padded pid, so the table keeps its
  // alignment.
  got.replace(got.find(pid_column), pid_column.size(), "  <child>  ");
  Golden("status_servers.txt", got);
}

TEST_F(Reports, StatusWithoutALiveServerNamesTheLatestOne) {
  CopyFixtureUsage();
  // Two records share the latest start: the first by file name is the
  // server, and both sessions count as its running calls.
  Golden("status_not_running.txt", StatusReport({noon(), kSelf}));

  const ServerSummary s = AggregateServer(usageDir(), instancesDir(), noon(), kSelf);
  // Far above Linux's pid limit of 4194304, so no live process can have this pid.
  EXPECT_EQ(s.pid, 99999992);
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.running_counts, (ToolCounts{{"find_path", 1}, {"show_symbol", 1}}));
  EXPECT_EQ(s.repo_count, 3);  // the broken file is left out
}

TEST_F(Reports, StatusAllRanksRepositoriesByTokensSaved) {
  CopyFixtureUsage();
  Golden("status_all.txt", StatusAllReport());
  auto totals = AggregateUsage(usageDir());
  ASSERT_TRUE(totals.ok());
  ASSERT_EQ(totals->repos.size(), 3u);
  EXPECT_EQ(totals->repos[0].repo_path, "/src/shop");
  // The sum is 38,400 + 40,000 = 78,400 tokens.
  EXPECT_EQ(totals->repos[1].repo_path, "/src/billing-service");  // priced from counts: 4×12×800 + 2×25×800
  EXPECT_EQ(totals->repos[2].repo_path, "");
}

TEST_F(Reports, WithoutUsageTheReportsSaySo) {
  EXPECT_EQ(StatusReport({noon(), kSelf}),
            "No usage recorded yet.\nStart the MCP server, then run with --status (or --status --all).\n");
  EXPECT_EQ(StatusAllReport(), "\n=== tarvo MCP Status \xE2\x80\x94 all repos ===\n  (no usage recorded yet)\n\n");

  // An instance file alone is no usage, and no server is listed.
  Instance self;
  self.pid = kSelf;
  self.start_time = Timestamp{noon(), 0};
  PutInstance(self);
  // An existing but empty directory has to read the same as the missing one above.
  std::filesystem::create_directories(usageDir());
  EXPECT_THAT(StatusReport({noon(), kSelf}), HasSubstr("No usage recorded yet."));
  EXPECT_FALSE(ServerSnapshot().found);

  base::ScopedEnv no_home("HOME", nullptr);
  EXPECT_THAT(StatusReport({noon(), kSelf}), HasSubstr("No status available: resolving home dir"));
  EXPECT_THAT(StatusAllReport(), HasSubstr("No usage data available: resolving home dir"));
  EXPECT_FALSE(ServerSnapshot().found);
}

TEST_F(Reports, AToolOnlyInTheTotalsShowsZeroRunning) {
  Write(".tarvo/usage/a.json", R"({"pid": 99999999, "start_time": "2025-03-07T10:00:00Z", "repo_path": "/a",
                                    "tool_counts": {"explore": 2}, "tokens_saved": {"explore": 500}})");
  const std::string got = StatusReport({noon(), kSelf});
  // The record has tool_counts but no session_counts, so explore enters the table through the
  // totals alone: 0 running, 2 in all.
  EXPECT_THAT(got, HasSubstr("  explore         0         2\n"));
  EXPECT_THAT(got, HasSubstr("  running now       0            0s               0\n"));
}

TEST(HumanCount, ShortensThousandsAndMillions) {
  // The unit is chosen before rounding: 999,999 is below a million, so it becomes 999.999 and
  // prints as 1000.0K.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1.0K"}, {1050, "1.1K"}, {999'999, "1000.0K"},
      {1'000'000, "1.0M"}, {1'068'000, "1.1M"}, {-5, "-5"},
  };
  for (const auto& [n, want] : cases) EXPECT_EQ(humanCount(n), want) << n;
}

TEST(FormatDuration, WholeUnitsTruncated) {
  // 640.8 s lose the fraction and give 10m 40s. Hours are the largest unit, so 26h does not roll
  // into a day, and zero units below a printed one still show, as in 1h 0m 0s.
  const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
      {45s, "45s"}, {61s, "1m 1s"}, {1h, "1h 0m 0s"}, {640'800ms, "10m 40s"}, {999ms, "0s"},
      {0s, "0s"}, {26h + 3min + 4s, "26h 3m 4s"},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(formatDuration(d), want) << d.count();
}

}  // namespace
}  // namespace tarvo::status
