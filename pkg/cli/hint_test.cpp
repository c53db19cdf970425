/*
 * Checks the hint's text against whole expected strings, and its gate against real streams: a
 * character device, a regular temporary file and a pipe. The gate runs in a fixture that clears CI
 * and TARVO_NO_PROMPTS first, since a value inherited from the build machine would silence the
 * hint and fail the positive checks.
 */
#include "pkg/cli/hint.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tarvo::cli {
namespace {

TEST(DashboardHint, QuotesANonEmptyTarget) {
  struct Case {
    const char* target;
    const char* command;
  };
  const Case cases[] = {
      {"", "tarvo dashboard --open"},
      {"repo", "tarvo dashboard --open \"repo\""},
      {"/srv/my repo", "tarvo dashboard --open \"/srv/my repo\""},
      {"a\"b\\c\nd\te", "tarvo dashboard --open \"a\\\"b\\\\c\\nd\\te\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DashboardHint("tarvo", c.target),
              std::string("\nExplore this snapshot in your browser:\n  ") + c.command +
                  "\nIt stays attached to the terminal; press Ctrl-C to stop it.\n")
        << c.target;
  }
}

// Sets the two variables that silence the hint, and puts them back.
class ShowDashboardHintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto& v : saved_) {
      // The value is copied because unsetenv may invalidate the pointer getenv returned. A
      // variable that was unset leaves value empty, which TearDown can tell apart from one that
      // was set to an empty string.
      if (const char* s = std::getenv(v.name)) v.value = s;
      unsetenv(v.name);
    }
  }
  void TearDown() override {
    for (auto& v : saved_) {
      if (v.value) {
        setenv(v.name, v.value->c_str(), 1);
      } else {
        unsetenv(v.name);
      }
    }
  }
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  };
  Saved saved_[2] = {{"CI", {}}, {"TARVO_NO_PROMPTS", {}}};
};

TEST_F(ShowDashboardHintTest, OnlyOnACharacterDeviceAndNeverUnderCiOrNoPrompts) {
  // /dev/null is a character device, as a terminal is.
  std::FILE* dev = std::fopen("/dev/null", "w");
  ASSERT_NE(dev, nullptr);
  EXPECT_TRUE(ShowDashboardHint(dev));

  setenv("CI", "", 1);  // empty counts as unset
  EXPECT_TRUE(ShowDashboardHint(dev));
  setenv("CI", "false", 1);  // any non-empty value silences it
  EXPECT_FALSE(ShowDashboardHint(dev));
  unsetenv("CI");
  setenv("TARVO_NO_PROMPTS", "yes", 1);
  EXPECT_FALSE(ShowDashboardHint(dev));
  unsetenv("TARVO_NO_PROMPTS");
  std::fclose(dev);

  std::FILE* regular = std::tmpfile();
  ASSERT_NE(regular, nullptr);
  EXPECT_FALSE(ShowDashboardHint(regular));
  std::fclose(regular);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The stream takes over the write end, so fclose closes it; fds[0] has no stream and needs a
  // close of its own.
  std::FILE* pipe_end = fdopen(fds[1], "w");
  ASSERT_NE(pipe_end, nullptr);
  EXPECT_FALSE(ShowDashboardHint(pipe_end));
  std::fclose(pipe_end);
  close(fds[0]);

  EXPECT_FALSE(ShowDashboardHint(nullptr));
}

}  // namespace
}  // namespace tarvo::cli
