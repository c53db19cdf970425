/*
 * Starts real child processes with StartDetached and watches what they leave behind, then swaps
 * the shared starter for one that only records what it is given. The first two tests poll with a
 * limit, because the start returns before the child has done its work. The last one changes
 * environment variables and the starter, so it runs in a temporary home and puts the starter back.
 */
#include "pkg/command/update.h"

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "internal/base/executable.h"
#include "internal/base/scoped_env.h"
#include "internal/updatecheck/updatecheck.h"
#include "internal/workspace/testtree.h"

namespace tarvo::command {
namespace {

TEST(StartDetached, StartsWithoutWaitingAndReportsAProgramThatCannotStart) {
  workspace::testing::TempTree t;
  std::string marker = t.At("ran");
  // After sh -c, the argument behind the script becomes $0, so the path reaches touch without
  // being pasted into the script text.
  ASSERT_TRUE(StartDetached({{"/bin/sh", "-c", "touch \"$0\"", marker}}).ok());
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(std::filesystem::exists(marker));

  auto missing = StartDetached({{t.At("no-such-program")}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "start " + t.At("no-such-program") + ": no such file or directory");
  EXPECT_FALSE(StartDetached({}).ok());
}

TEST(StartDetached, ReapsTheChildOnceItEnds) {
  workspace::testing::TempTree t;
  const std::string pid_file = t.At("pid");
  // Written under a temporary name and then renamed, so the loop below finds either no file or a
  // whole pid, not part of one.
  ASSERT_TRUE(StartDetached({{"/bin/sh", "-c", "echo $$ > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"", pid_file}}).ok());
  std::string pid;
  for (int i = 0; i < 500 && pid.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream(pid_file) >> pid;
  }
  ASSERT_FALSE(pid.empty());
  // A child nobody waits for stays in the process table as a zombie.
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    gone = !std::filesystem::exists("/proc/" + pid);
  }
  EXPECT_TRUE(gone) << "process " << pid << " was not reaped";
}

TEST(SpawnUpdateRefresh, StartsTheHookOnlyWhenACheckIsDue) {
  workspace::testing::TempTree home;
  base::ScopedEnv home_env("HOME", home.path().c_str());
  base::ScopedEnv ci("CI", nullptr);
  base::ScopedEnv off("TARVO_NO_UPDATE_CHECK", nullptr);
  std::vector<DetachedProcess> started;
  DetachedStarter saved = UpdateRefreshStarter();
  UpdateRefreshStarter() = [&](const DetachedProcess& p) {
    started.push_back(p);
    return base::Status();
  };
  updatecheck::Settings due{"0.4.29", "", "https://127.0.0.1:1/version.json", {}};
  SpawnUpdateRefreshWith(due);
  // This build names no release repository: its check is never due.
  SpawnUpdateRefresh();
  {
    base::ScopedEnv in_ci("CI", "1");
    SpawnUpdateRefreshWith(due);
  }
  // Put back before the assertions: a failing ASSERT leaves the test at once, and the recording
  // lambda refers to the local vector.
  UpdateRefreshStarter() = saved;
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].argv, (std::vector<std::string>{*base::executable_path(), "hook", "update-check"}));
  EXPECT_EQ(started[0].argv[0], std::filesystem::read_symlink("/proc/self/exe").string());
}

}  // namespace
}  // namespace tarvo::command
