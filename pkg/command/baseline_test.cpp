/*
 * Drives the baseline command through its pin, show and clear actions on a real git repository,
 * checking the exit status, both output streams and what is left in the baseline directory. The
 * command tests go through run(), which empties the captured streams first, so out_ and err_
 * describe just the latest call. Files on disk do carry over between calls within a test: a pin is
 * what the next pin, show or clear works on. The agent session hooks are shared state outside the
 * fixture, which therefore saves them and puts them back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/fs.h"
#include "internal/base/process.h"
#include "internal/base/scoped_env.h"
#include "internal/base/utf8.h"
#include "internal/engine/engine.h"
#include "internal/engine/testutil.h"
#include "pkg/bootstrap/engine.h"
#include "pkg/command/agent_sessions.h"
#include "pkg/command/engine_factory_test.h"
#include "pkg/command/runner.h"
#include "pkg/command/target.h"

namespace tarvo::command {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Compared as a whole, alone or after one error line, so changing even a single space in the
// command's help text fails these tests.
const char kBaselineUsage[] =
    "Usage: tarvo baseline <pin|show|clear> [config_path]\n\n"
    "  pin    freeze the current .tarvo snapshot as the diff baseline\n"
    "  show   report whether a baseline exists, and what it describes\n"
    "  clear  remove the pinned baseline\n";

// A small TypeScript repository under git, the scratch directory as the
// working directory and HOME, and a runner with captured streams whose
// engine factory builds the real engine and counts its calls.
class BaselineTest : public testing::RunnerTest {
 protected:
  // Taken in the initializer list, before the body moves the process into the scratch directory;
  // read any later it would no longer be the directory to return to.
  BaselineTest() : saved_cwd_(std::filesystem::current_path()) {
    // Symbolic links are resolved on the scratch directory, which exists already, and not on
    // /repo, which the first Write creates. The expected messages are thus built from one
    // link-free spelling of the path.
    repo_ = std::filesystem::canonical(t_.path()).string() + "/repo";
    std::filesystem::current_path(t_.path());
    t_.Write("repo/src/controllers/users.ts", "export function list(): string[] { return []; }\n");
    t_.Write("repo/src/repositories/db.ts", "export const db = { query: () => 1 };\n");
    // What pin writes under .tarvo stays out of git's view of the tree, so pinning doesn't itself
    // look like a change to the repository.
    t_.Write("repo/.gitignore", ".tarvo/\n");
    engine::testing::Git(repo_, {"init", "-q", "-b", "main"});
    engine::testing::Git(repo_, {"add", "."});
    engine::testing::Git(repo_, {"commit", "-q", "-m", "start"});

    saved_hooks_ = AgentSessions();
  }
  ~BaselineTest() override {
    // A replaced hook may hold references to a test's local variables, as the one capturing asked
    // does, so it has to be gone before another test runs.
    AgentSessions() = saved_hooks_;
    std::filesystem::current_path(saved_cwd_);
  }

  int run(std::vector<std::string> args) {
    clearStreams();
    return r_.Baseline(args);
  }
  std::string baselineDir() const { return repo_ + "/.tarvo/baseline"; }
  // Trims the newline git prints after the hash, so callers can cut a prefix from it. A failed git
  // gives an empty string.
  std::string headCommit() const {
    auto r = base::run_process({"git", "-C", repo_, "rev-parse", "HEAD"}, {"GIT_CONFIG_NOSYSTEM=1"});
    return r.ok() ? std::string(base::trim_space(r->out)) : "";
  }

  std::filesystem::path saved_cwd_;
  std::string repo_;
  AgentSessionHooks saved_hooks_;
};

TEST_F(BaselineTest, UsageErrorsExitTwoAndHelpZeroBeforeAnyEngine) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
    // The help row overrides this with 0, although its text goes to the error stream like that of
    // the failing rows.
    int status = 2;
  };
  const std::vector<Case> cases = {
      {{}, kBaselineUsage},
      {{"-h"}, kBaselineUsage, 0},
      {{"--bogus", "pin"}, std::string("flag provided but not defined: -bogus\n") + kBaselineUsage},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.args), c.status) << c.err;
    EXPECT_EQ(out_, "");
    EXPECT_EQ(err_, c.err);
  }
  EXPECT_EQ(engines_, 0);
}

// The capitalised argument comes back as frobnicate, so the action is lowercased before it is
// matched; the same rule lets PIN work below. Unlike a bad flag, a wrong action is noticed only
// once the engine exists.
TEST_F(BaselineTest, AnUnknownActionStillBuildsTheEngine) {
  EXPECT_EQ(run({"Frobnicate", repo_}), 2);
  EXPECT_EQ(engines_, 1);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(err_, std::string("tarvo baseline: unknown action \"frobnicate\"\n") + kBaselineUsage);
}

TEST_F(BaselineTest, ShowBeforeAnyPinSaysSoOnStandardOutput) {
  EXPECT_EQ(run({"show", repo_}), 2);
  EXPECT_EQ(out_, "No baseline pinned (" + baselineDir() +
                      " does not hold a snapshot).\nRun `tarvo --generate` then `tarvo baseline pin`.\n");
}

// Takes three pins in a fixed order: the first finds no snapshot, the second an unchanged tree,
// the third one edited file. Each expected message depends on what the pin before it left behind.
TEST_F(BaselineTest, PinRegeneratesOnlyWhenTheTreeMoved) {
  const std::string label = "tarvo baseline: repo " + repo_ + " (built-in default config)\n";
  ASSERT_EQ(run({"PIN", repo_}), 0) << err_;
  EXPECT_THAT(err_, StartsWith(label + "tarvo baseline: regenerating, repo holds no snapshot\n"));
  EXPECT_THAT(out_, StartsWith("Baseline pinned for " + repo_ + "\n  Generated: "));
  EXPECT_THAT(out_, HasSubstr("\n  Repo:      " + repo_ + "\n  Git:       "));
  EXPECT_THAT(out_, HasSubstr(" @ " + headCommit().substr(0, 12) + " — "));
  EXPECT_THAT(out_, HasSubstr("\n  Facts:     "));
  EXPECT_THAT(out_, HasSubstr("\n  Snapshot:  "));
  EXPECT_THAT(out_, EndsWith("\nNow make your changes, then run:\n    tarvo check " + repo_ + "\n"));
  // Kept for the rest of the test: the second pin's message quotes this generated_at, and the
  // third must produce a different snapshot_id.
  auto pinned = readSnapshotMeta(baselineDir());
  ASSERT_TRUE(pinned.ok()) << pinned.error().message();
  auto mark = base::read_file(baselineDir() + "/pin.json");
  ASSERT_TRUE(mark.ok());
  EXPECT_THAT(*mark, Not(HasSubstr("agent_pid")));  // no agent process

  ASSERT_EQ(run({"pin", repo_}), 0) << err_;
  EXPECT_EQ(err_, label + "tarvo baseline: the snapshot written " + pinned->generated_at +
                      " matches every working tree under this build and config; pinned without regenerating\n");
  EXPECT_THAT(out_, StartsWith("Baseline pinned for " + repo_ + "\n"));

  t_.Write("repo/src/controllers/users.ts",
             "import { db } from \"../repositories/db\";\nexport function list(): number { return db.query(); }\n");
  ASSERT_EQ(run({"pin", repo_}), 0) << err_;
  EXPECT_EQ(err_, label +
                      "tarvo baseline: regenerating, repo moved since its snapshot: 1 modified "
                      "(e.g. src/controllers/users.ts)\n");
  auto repinned = readSnapshotMeta(baselineDir());
  ASSERT_TRUE(repinned.ok());
  EXPECT_NE(repinned->snapshot_id, pinned->snapshot_id);
}

TEST_F(BaselineTest, ShowDescribesThePinAndClearMayRepeat) {
  ASSERT_EQ(run({"pin", repo_}), 0) << err_;
  const std::string pinned_out = out_;
  ASSERT_EQ(run({"show", repo_}), 0) << err_;
  // The description pin printed, under the directory's line.
  const size_t from = pinned_out.find("  Generated: ");
  const size_t to = pinned_out.find("\nNow make your changes");
  ASSERT_NE(from, std::string::npos);
  // substr takes a length, so to - from copies the description up to the newline right before the
  // closing advice, which show leaves out.
  EXPECT_EQ(out_, "Baseline at " + baselineDir() + "\n" + pinned_out.substr(from, to - from));

  // The second round clears a directory that is already gone and still expects the same message
  // and status 0.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(run({"clear", repo_}), 0) << i;
    EXPECT_EQ(out_, "Baseline cleared (" + baselineDir() + " removed).\n");
    EXPECT_FALSE(std::filesystem::exists(baselineDir()));
  }
  EXPECT_EQ(run({"show", repo_}), 2);
}

TEST_F(BaselineTest, ReplacingAnotherLiveSessionsPinSaysSo) {
  std::vector<std::string> asked;
  AgentSessions().agent_pid = [] { return int64_t{4321}; };
  AgentSessions().other_session_pin = [&](const std::string& dir, int64_t pid) -> std::optional<engine::SessionMark> {
    asked.push_back(dir + "@" + std::to_string(pid));
    return engine::SessionMark{999, "2024-05-01T10:00:00Z"};
  };
  ASSERT_EQ(run({"pin", repo_}), 0) << err_;
  // Comparing the whole vector proves that the hook was asked once, with the baseline directory
  // and the pid from agent_pid.
  EXPECT_EQ(asked, std::vector<std::string>{baselineDir() + "@4321"});
  EXPECT_THAT(err_, EndsWith("tarvo baseline: this replaced a baseline another running agent session pinned at "
                             "2024-05-01T10:00:00Z; that session's diffs and its end-of-session grade now compare "
                             "against this one\n"));
  auto mark = base::read_file(baselineDir() + "/pin.json");
  ASSERT_TRUE(mark.ok());
  EXPECT_THAT(*mark, HasSubstr("\"agent_pid\""));
  EXPECT_THAT(*mark, HasSubstr("4321"));
}

// Runs without the fixture and so relies on it having restored the default hooks. Zero, nullopt
// and the empty string each mean that nothing was found.
TEST(AgentSessions, TheDefaultsFindNoAgentAndNoOtherSession) {
  EXPECT_EQ(AgentPID(), 0);
  EXPECT_EQ(otherSessionPin("/nowhere", 12), std::nullopt);
  EXPECT_EQ(otherSessionBefore("/nowhere", "pinned", 12), "");
}

}  // namespace
}  // namespace tarvo::command
