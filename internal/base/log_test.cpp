#include "internal/base/log.h"

#include <cstdlib>
#include <ctime>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarvo::base {
namespace {

TEST(Log, LineIsLocalTimeThenMessage) {
  setenv("TZ", "UTC", 1);
  tzset();
  const auto t = std::chrono::system_clock::from_time_t(1738324805);  // 2025-01-31 12:00:05 UTC
  EXPECT_EQ(format_log_line(t, "hello"), "2025/01/31 12:00:05 hello\n");
  EXPECT_EQ(format_log_line(t, "kept\n"), "2025/01/31 12:00:05 kept\n");
  EXPECT_EQ(format_log_line(t, ""), "2025/01/31 12:00:05 \n");
  // A file name with a line feed cannot give the CI log a line of its own
  // (a workflow command), nor an escape sequence reach the terminal.
  EXPECT_EQ(format_log_line(t, "read app/x\n::error file=x.py::INJECTED\x1b]0;T\a\xFF.py\n"),
            "2025/01/31 12:00:05 read app/x\\n::error file=x.py::INJECTED\\x1b]0;T\\a\xEF\xBF\xBD.py\n");
  EXPECT_EQ(format_log_line(t, "help:\n\n  tarvo x\x1b\n", true), "2025/01/31 12:00:05 help:\n\n  tarvo x\\x1b\n");
  setenv("TZ", "UTC-2", 1);  // two hours east of UTC
  tzset();
  EXPECT_EQ(format_log_line(t, "x"), "2025/01/31 14:00:05 x\n");
  unsetenv("TZ");
  tzset();
}

TEST(Log, WritesOneLinePerCallToStandardError) {
  testing::internal::CaptureStderr();
  logf("[engine] extractor {} error: {}", "go", 42);
  log_line("second");
  const std::string out = testing::internal::GetCapturedStderr();
  const std::string stamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";
  EXPECT_THAT(out, ::testing::MatchesRegex(stamp + R"(\[engine\] extractor go error: 42)" "\n" + stamp + "second\n"));
}

}  // namespace
}  // namespace tarvo::base
