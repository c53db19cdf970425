#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/textmatch/line_index.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::textmatch {
namespace {

// A byte that is not valid UTF-8 must neither stop the search nor shift
// the offsets; an empty match must not hang the walk.
TEST(ForEachMatch, MatchesBytesAndNeverStallsOnEmptyMatches) {
  RE2 word("([a-z]+)", textOptions());
  std::string text = "ab \xff cd";
  std::vector<std::string> got;
  std::vector<size_t> starts;
  forEachMatch(word, text, [&](const ReMatch& m) {
    got.emplace_back(m.group(1));
    starts.push_back(m.start(1));
  });
  EXPECT_EQ(got, (std::vector<std::string>{"ab", "cd"}));
  EXPECT_EQ(starts, (std::vector<size_t>{0, 5}));

  RE2 empty("x*", textOptions());
  int n = 0;
  forEachMatch(empty, "abc", [&](const ReMatch&) { ++n; });
  EXPECT_EQ(n, 4);
}

TEST(ForEachMatch, FirstNonEmptyTakesTheFirstGroupWithText) {
  RE2 re("(?:\"([^\"]*)\"|'([^']*)')", textOptions());
  std::vector<std::string> got;
  forEachMatch(re, "\"\" 'b' \"c\"", [&](const ReMatch& m) { got.emplace_back(m.firstNonEmpty({1, 2})); });
  EXPECT_EQ(got, (std::vector<std::string>{"", "b", "c"}));
}

TEST(LineIndex, CountsLineFeedsBeforeTheOffset) {
  LineIndex lines("a\nbc\n\nd");
  EXPECT_EQ(lines.lineAt(0), 1);
  EXPECT_EQ(lines.lineAt(1), 1);
  EXPECT_EQ(lines.lineAt(2), 2);
  EXPECT_EQ(lines.lineAt(5), 3);
  EXPECT_EQ(lines.lineAt(6), 4);
}

}  // namespace
}  // namespace tarvo::textmatch
