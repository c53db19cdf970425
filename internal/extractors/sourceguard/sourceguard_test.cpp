#include "internal/extractors/sourceguard/sourceguard.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internal/base/temp_tree_test.h"
#include "internal/factpath/factpath.h"

namespace tarvo::sourceguard {
namespace {

constexpr Limits kSmall{.max_line_bytes = 4, .max_file_bytes = 12};

TEST(SourceGuard, JudgesLineLengthFirstThenSize) {
  struct Case {
    std::string src;
    Verdict want;
  };
  const std::vector<Case> cases = {
      {"", Verdict::kRead},
      {"abcd", Verdict::kRead},            // a line of exactly the limit passes
      {"abcde", Verdict::kLongLine},       // one byte more, without a line feed
      {"ab\nabcde\nx", Verdict::kLongLine},
      {"abcd\nabcd\n", Verdict::kRead},
      {"ab\r\nabcd\r\n", Verdict::kLongLine},  // a carriage return is a byte of its line
      {"ab\nab\nab\nab\nab\n", Verdict::kTooLarge},
      {"ab\nab\nab\nab\nabcdefg", Verdict::kLongLine},
  };
  for (const Case& c : cases) EXPECT_EQ(Judge(c.src, kSmall), c.want) << c.src;
}

TEST(SourceGuard, WithAShareOnlyFilesMostlyOfLongLinesAreLongLined) {
  constexpr Limits kHalf{.max_line_bytes = 4, .long_line_percent = 50, .max_file_bytes = 30};
  struct Case {
    std::string src;
    Verdict want;
  };
  const std::vector<Case> cases = {
      {"abcdefgh", Verdict::kLongLine},                  // one long line is the whole file
      {"abcdefgh\nab\nab\n", Verdict::kLongLine},         // 8 of 15 bytes
      {"abcdefgh\nab\nab\nab\n", Verdict::kRead},          // 8 of 18: a long literal among ordinary lines
      {"abcdefgh\nab\nab\na", Verdict::kRead},             // 8 of 16: exactly half is read
      {"ab\nabcdefgh\nabcdefgh\nab\n", Verdict::kLongLine},
      {"abcdefgh\n" + std::string(30, '\n'), Verdict::kTooLarge},
  };
  for (const Case& c : cases) EXPECT_EQ(Judge(c.src, kHalf), c.want) << c.src;
}

TEST(SourceGuard, SkipsAreLoggedByNameAndCountedInTheCoverageFact) {
  Guard guard("[x-extractor]", "x:source_files", kSmall);
  EXPECT_FALSE(guard.Check("a.x", "ab\n"));
  EXPECT_FALSE(guard.CoverageFact("/repos/app")) << "nothing skipped, no fact";

  EXPECT_EQ(guard.Check("min.x", "abcdefgh"), "[x-extractor] skipping minified/bundled file min.x");
  EXPECT_EQ(guard.Check("big.x", "ab\nab\nab\nab\nab\n"),
            "[x-extractor] skipping oversized file big.x (15 bytes, over 12)");
  EXPECT_FALSE(guard.Check("b.x", ""));
  EXPECT_EQ(guard.Skipped(), 2);

  auto fact = guard.CoverageFact("/repos/app");
  ASSERT_TRUE(fact);
  EXPECT_EQ(fact->kind, "extraction");
  EXPECT_EQ(fact->name, "x:source_files");
  EXPECT_EQ(fact->file, "app");
  EXPECT_EQ(fact->PropString("unresolved_macros"), "long_line=1,oversized_file=1");
  const base::ValueList* edges = fact->PropAny("edge_coverage").as_list();
  ASSERT_NE(edges, nullptr);
  ASSERT_EQ(edges->size(), 1u);
  const base::ValueMap& edge = *(*edges)[0].as_map();
  auto count = [&](std::string_view key) { return *edge.find(key)->as_int(); };
  EXPECT_EQ(edge.find("edge_type")->as_string()->view(), "source_file");
  EXPECT_EQ(count("detected"), 4);
  EXPECT_EQ(count("resolved"), 2);
  EXPECT_EQ(count("unresolved"), 2);
}

// The bytes this process has read through read() so far.
uint64_t BytesRead() {
  std::ifstream in("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (in >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

// A file past the size limit is judged by its size before any of it is
// read, by the guarded read and by every other pass that reads sources.
TEST(SourceGuard, AFilePastTheSizeLimitIsRefusedBeforeItIsRead) {
  const base::TempTree t("sourceguard");
  const std::string big = t.Write("big.go", "");
  ASSERT_EQ(::truncate(big.c_str(), off_t{128} << 20), 0);  // sparse: no disk taken
  t.Write("small.go", "package small\n");

  Guard guard("[go-extractor]", "go:source_files");
  const uint64_t before = BytesRead();
  auto skipped = guard.Read(t.path(), "big.go");
  auto other = ReadSource(t.path(), "big.go");
  EXPECT_LT(BytesRead() - before, uint64_t{1} << 20);
  ASSERT_FALSE(skipped.ok());
  EXPECT_TRUE(skipped.error().is(kErrSkipped));
  EXPECT_EQ(skipped.error().message(), "[go-extractor] skipping oversized file big.go (134217728 bytes, over 67108864)");
  ASSERT_FALSE(other.ok());
  EXPECT_TRUE(other.error().is(factpath::kErrTooLarge));
  EXPECT_EQ(guard.Skipped(), 1);

  EXPECT_EQ(guard.Read(t.path(), "small.go").value(), "package small\n");
  EXPECT_TRUE(guard.Read(t.path(), "missing.go").error().is(base::ErrorKind::NotFound));
  EXPECT_EQ(guard.Skipped(), 1);
}

}  // namespace
}  // namespace tarvo::sourceguard
