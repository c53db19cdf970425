#include "internal/base/utf8_prefix.h"

#include <string>

#include <gtest/gtest.h>

namespace tarvo::base {
namespace {

TEST(Utf8Prefix, CutsAtTheLimitMovedBackToACharacterStart) {
  const std::string dash = "ab\u2014cd";          // the em dash is 3 bytes at 2..4
  const std::string warning = "x\u26a0\ufe0fy";   // 3 + 3 bytes at 1..6
  struct Case {
    std::string in;
    std::size_t n;
    std::string want;
  } cases[] = {
      {"abc", 5, "abc"},
      {"abc", 3, "abc"},
      {"abc", 2, "ab"},
      {"abc", 0, ""},
      {dash, 2, "ab"},
      {dash, 3, "ab"},
      {dash, 4, "ab"},
      {dash, 5, "ab\u2014"},
      {warning, 3, "x"},
      {warning, 4, "x\u26a0"},
      {warning, 6, "x\u26a0"},
      {warning, 7, "x\u26a0\ufe0f"},
      {"\x80\x80\x80z", 2, ""},  // only continuation bytes before the cut
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_prefix(c.in, c.n), c.want) << ::testing::PrintToString(c.in) << " at " << c.n;
  }
}

TEST(Utf8Suffix, KeepsTheLastBytesMovedForwardToACharacterStart) {
  const std::string dash = "ab\u2014cd";  // the em dash is 3 bytes at 2..4
  struct Case {
    std::string in;
    std::size_t n;
    std::string want;
  } cases[] = {
      {"abc", 5, "abc"},  {"abc", 2, "bc"},        {"abc", 0, ""},
      {dash, 2, "cd"},    {dash, 3, "cd"},         {dash, 4, "cd"},
      {dash, 5, "\u2014cd"}, {"z\x80\x80\x80", 2, ""},  // only continuation bytes after the cut
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_suffix(c.in, c.n), c.want) << ::testing::PrintToString(c.in) << " at " << c.n;
  }
}

}  // namespace
}  // namespace tarvo::base
