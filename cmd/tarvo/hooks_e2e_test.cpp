// The agent hooks as a client runs them: separate processes of the built
// program, fed their hook input on standard input, with the baseline pinned
// by the detached copy that session start leaves behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "internal/base/json_reader.h"
#include "internal/base/process.h"
#include "internal/engine/testutil.h"
#include "internal/hookstate/hookstate.h"

namespace tarvo::cmd {
namespace {

using engine::testing::Git;
using engine::testing::Slurp;
using engine::testing::TempDir;
using ::testing::HasSubstr;

class HooksEndToEnd : public ::testing::Test {
 protected:
  HooksEndToEnd() {
    home_ = t_.Mkdir("home");
    repo_ = std::filesystem::canonical(t_.Mkdir("repo")).string();
    t_.Write("repo/src/users/index.ts", "export function user(): number { return 1; }\n");
    t_.Write("repo/src/orders/index.ts",
             "import { user } from \"../users\";\nexport function order(): number { return user(); }\n");
    t_.Write("repo/.gitignore", ".tarvo/\n");
    Git(repo_, {"init", "-q", "-b", "main"});
  }

  // The program with its input from a file; standard error is dropped.
  base::ProcessOutput run(std::vector<std::string> args, const std::string& input = "") {
    const std::string in = t_.Write("input.json", input);
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" <\"$HOOK_INPUT\" 2>/dev/null", TARVO_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = base::run_process(
        argv, {"HOOK_INPUT=" + in, "HOME=" + home_, "CI=1", "GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null"});
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : base::ProcessOutput{};
  }
  std::string input(std::string_view session) const {
    return "{\"cwd\":\"" + repo_ + "\",\"session_id\":\"" + std::string(session) + "\",\"hook_event_name\":\"x\"}";
  }

  // The session-start record once the detached run has counted its run.
  hookstate::Record awaitSessionStart(int64_t count) const {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (;;) {
      const hookstate::State s = hookstate::Load(repo_ + "/.tarvo");
      if (const hookstate::Record* r = s.Get("session-start"); r && r->count >= count) return *r;
      if (std::chrono::steady_clock::now() > give_up) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  TempDir t_;
  std::string home_, repo_;
};

TEST_F(HooksEndToEnd, PinAtStartReportACycleOnceAndDoctorSeesTheLoopClosed) {
  const base::ProcessOutput installed = run({"install", "--hooks", "--yes", "--targets", "claude", repo_});
  ASSERT_EQ(installed.exit_code, 0) << installed.out;
  Git(repo_, {"add", "."});
  Git(repo_, {"commit", "-q", "-m", "start"});

  const base::ProcessOutput started = run({"hook", "session-start"}, input("s1"));
  EXPECT_EQ(started.exit_code, 0);
  EXPECT_EQ(started.out, "");
  EXPECT_EQ(awaitSessionStart(1).last_outcome, "pinned");
  EXPECT_TRUE(std::filesystem::exists(repo_ + "/.tarvo/baseline/.auto-pinned"));
  const std::string pin = Slurp(repo_ + "/.tarvo/baseline/pin.json");

  // The same commit, a clean tree: nothing to pin again.
  EXPECT_EQ(run({"hook", "session-start"}, input("s1")).out, "");
  EXPECT_EQ(awaitSessionStart(2).last_outcome, "skipped");
  EXPECT_EQ(Slurp(repo_ + "/.tarvo/baseline/pin.json"), pin);

  t_.Write("repo/src/users/index.ts",
           "import { order } from \"../orders\";\nexport function user(): number { return order(); }\n");
  const base::ProcessOutput told = run({"hook", "stop"}, input("s1"));
  EXPECT_EQ(told.exit_code, 0);
  ASSERT_EQ(std::count(told.out.begin(), told.out.end(), '\n'), 1) << told.out;
  auto reply = base::parse_json(told.out);
  ASSERT_TRUE(reply.ok()) << told.out;
  const base::Value* specific = reply->as_map()->find("hookSpecificOutput");
  ASSERT_NE(specific, nullptr) << told.out;
  EXPECT_EQ(specific->as_map()->find("hookEventName")->as_string()->view(), "Stop");
  EXPECT_THAT(std::string(specific->as_map()->find("additionalContext")->as_string()->view()),
              HasSubstr("Cyclic dependency detected (2 modules)"));

  const base::ProcessOutput again = run({"hook", "stop"}, input("s1"));
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.out, "");

  const base::ProcessOutput doctor = run({"doctor", repo_});
  EXPECT_EQ(doctor.exit_code, 0);
  EXPECT_THAT(doctor.out, HasSubstr("  configured in .claude/settings.json\n"));
  EXPECT_THAT(doctor.out, HasSubstr("2 run(s) · last outcome: reported\n"));
  EXPECT_THAT(doctor.out, HasSubstr("\n  Both hooks are firing. The loop is closed.\n"));
}

}  // namespace
}  // namespace tarvo::cmd
