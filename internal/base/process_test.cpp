#include "internal/base/process.h"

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

}  // namespace
}  // namespace tarvo::base
