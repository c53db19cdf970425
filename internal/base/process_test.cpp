#include "internal/base/process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tarvo::base {
namespace {

TEST(RunProcess, CapturesStdoutDiscardsStderrAndReportsExit) {
  auto r = run_process({"sh", "-c", "echo out; echo err >&2; echo \"$TARVO_X\"; exit 3"},
                       {"TARVO_X=set"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "out\nset\n");
  EXPECT_EQ(r->exit_code, 3);
}

TEST(RunProcess, ArgumentsAreNeverInterpretedByAShell) {
  auto r = run_process({"echo", "$(id)", ";", "|"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "$(id) ; |\n");
}

TEST(RunProcess, MissingProgramIsAnError) {
  auto r = run_process({"tarvo-no-such-program-xyz"});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is(ErrorKind::NotFound));
}

TEST(ProcessLive, OnlyARunningProcessWithAValidIdCounts) {
  EXPECT_TRUE(ProcessLive(::getpid()));
  EXPECT_FALSE(ProcessLive(0));
  EXPECT_FALSE(ProcessLive(-1));  // kill(-1, 0) would probe every process
  EXPECT_FALSE(ProcessLive(int64_t{1} << 40));

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(ProcessLive(child));  // reaped: the id names no process
}

}  // namespace
}  // namespace tarvo::base
