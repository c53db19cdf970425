#include "pkg/command/update.h"

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "internal/workspace/testtree.h"

namespace tarvo::command {
namespace {

TEST(StartDetached, StartsWithoutWaitingAndReportsAProgramThatCannotStart) {
  workspace::testing::TempTree t;
  std::string marker = t.At("ran");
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

}  // namespace
}  // namespace tarvo::command
