/*
 * Compares the rendered list with a stored file byte for byte, and checks the copying and column
 * rules on their own.
 */
#include "pkg/cli/tools.h"

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace tarvo::cli {
namespace {

TEST(RenderToolList, MatchesGolden) {
  std::ifstream in(std::string(TARVO_TESTDATA) + "/tools.golden", std::ios::binary);
  const std::string want{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A golden file that cannot be opened reads as an empty string, so it stops here and not in a
  // mismatch over the whole list.
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(RenderToolList(), want);
}

TEST(OSSTools, EachCallIsAFreshCopy) {
  auto tools = OSSTools();
  ASSERT_EQ(tools.size(), 22u);
  tools[0].name = "changed";
  tools.pop_back();
  EXPECT_EQ(OSSTools().size(), 22u);
  EXPECT_EQ(OSSTools()[0].name, "generate_snapshot");
}

TEST(RenderToolList, ALongerNameWidensTheColumn) {
  EXPECT_EQ(RenderToolList({{"a_tool_name_of_25_chars_x", "first"}, {"short", "second"}}),
            "Available tools:\n\n"
            "  a_tool_name_of_25_chars_x  first\n"
            "  short                      second\n");
}

}  // namespace
}  // namespace tarvo::cli
