// The built program's change gate: which stream carries what, and the exit
// codes a CI job gates on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/process.h"
#include "internal/engine/testutil.h"

namespace tarvo::cmd {
namespace {

using engine::testing::Git;
using engine::testing::Slurp;
using engine::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Drives the built program through baseline pin and check on a throwaway Git repository, keeping
// exit code, standard output and standard error apart. The steps build on each other: the baseline
// is pinned on a conforming tree, then an edit breaks the declared rule, and that edit is still in
// place for the last run. The code starts at -1, so a run that could not be launched matches none
// of the expected exit codes.
struct CheckRun {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs the program with its standard error captured in a file: the shell
// only redirects, the arguments reach the program as they are.
CheckRun checkRunProgram(const TempDir& t, std::vector<std::string> args) {
  const std::string err_file = t.path() + "/stderr.txt";
  // After -c and its script, the shell takes the next argument as $0 and the rest as $@, so
  // TARVO_BIN is what exec runs. Because exec replaces the shell, the exit code is the program's
  // own.
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$CHECK_RUN_STDERR\"", TARVO_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  // A home below the temporary directory and disabled system and global Git settings keep the
  // machine's configuration from changing the result.
  auto run = base::run_process(argv, {"CHECK_RUN_STDERR=" + err_file, "HOME=" + t.path() + "/home", "CI=1",
                                      "GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null"});
  EXPECT_TRUE(run.ok());
  if (!run.ok()) return {};
  return CheckRun{run->exit_code, run->out, Slurp(err_file)};
}

TEST(CheckProgram, TheReportAloneGoesToStandardOutputAndARegressionExitsOne) {
  TempDir t;
  t.Mkdir("home");
  const std::string repo = t.Mkdir("repo");
  t.Write("repo/tarvo-intent.yaml",
          "components:\n"
          "  - name: controllers\n    match: ['src/controllers/**']\n"
          "  - name: repositories\n    match: ['src/repositories/**']\n"
          "rules:\n"
          "  - id: no-controller-db\n    forbid: controllers\n    to: repositories\n    via: imports\n"
          "    mode: strict\n    because: controllers reach the database through services\n");
  t.Write("repo/src/controllers/users.ts", "export function listUsers() {\n  return [];\n}\n");
  t.Write("repo/src/repositories/db.ts", "export const db = { users: [] };\n");
  Git(repo, {"init", "-q", "-b", "main"});
  // The exclude file hides .tarvo/ from Git without adding a tracked ignore file to the
  // repository.
  t.Write("repo/.git/info/exclude", ".tarvo/\n");
  Git(repo, {"add", "-A"});
  Git(repo, {"commit", "-q", "-m", "start"});

  const CheckRun pin = checkRunProgram(t, {"baseline", "pin", repo});
  ASSERT_EQ(pin.code, 0) << pin.err;

  const CheckRun clean = checkRunProgram(t, {"check", repo});
  EXPECT_EQ(clean.code, 0) << clean.err;
  EXPECT_THAT(clean.out, StartsWith("PASS"));

  // The new import leads from controllers to repositories, the one edge the strict rule forbids.
  // It stays uncommitted, so the check has to see the working tree.
  t.Write("repo/src/controllers/users.ts",
          "import { db } from \"../repositories/db\";\nexport function listUsers() {\n  return db.users;\n}\n");
  const CheckRun failed = checkRunProgram(t, {"check", repo});
  EXPECT_EQ(failed.code, 1) << failed.err;
  EXPECT_THAT(failed.out, StartsWith("FAIL — 1 structural regression introduced.\n"));
  EXPECT_THAT(failed.out, Not(HasSubstr("tarvo: ")));
  EXPECT_THAT(failed.out, Not(HasSubstr("tarvo check:")));
  EXPECT_THAT(failed.err, HasSubstr("tarvo: "));  // the configuration line
  EXPECT_THAT(failed.err, HasSubstr("tarvo check: "));
  EXPECT_THAT(failed.err, Not(HasSubstr("FAIL")));

  // The regression is still there, yet the code is 2 and not 1: a bad option value is refused
  // before any verdict is printed.
  const CheckRun refused = checkRunProgram(t, {"check", "-fail-on", "Cycles", repo});
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_THAT(refused.err, StartsWith("tarvo check: --fail-on names what no explainer is called: Cycles\n"));
}

}  // namespace
}  // namespace tarvo::cmd
