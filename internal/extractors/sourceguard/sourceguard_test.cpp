#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/extractors/sourceguard/testing.h"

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

using testing::NoiseBytes;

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
  for (const Case& c : cases) EXPECT_EQ(Judge("a.x", c.src, kSmall), c.want) << c.src;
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
  for (const Case& c : cases) EXPECT_EQ(Judge("a.x", c.src, kHalf), c.want) << c.src;
}

TEST(SourceGuard, BinaryContentIsBinaryWhateverItsLines) {
  const std::string code = "int f(void) { return 1; }\n";
  std::string latin1 = "/* R\xe9sum\xe9 du module, \xe9crit \xe0 la main */\n";
  for (int i = 0; i < 20; ++i) latin1 += code;
  // Chinese comments in GBK: two bytes per character, neither valid UTF-8.
  std::string gbk;
  for (int i = 0; i < 40; ++i) gbk += "// \xd6\xd0\xce\xc4\xd7\xa2\xca\xcd\xd6\xd0\xce\xc4\xd7\xa2\xca\xcd\n" + code;
  struct Case {
    const char* what;
    std::string src;
    bool binary;
  };
  const std::vector<Case> cases = {
      {"empty", "", false},
      {"code", code, false},
      {"UTF-8 text", "const s = \"gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80\";\n\tx();\r\n\f", false},
      {"Latin-1 comments", latin1, false},
      {"GBK comments", gbk, false},
      {"one NUL among code", code + std::string(1, '\0') + code, true},
      {"UTF-16", std::string("i\0n\0t\0 \0x\0;\0", 12), true},
      {"random bytes", NoiseBytes(1 << 16, true), true},
      {"random bytes without a NUL", NoiseBytes(1 << 16, false), true},
      {"control characters", std::string(40, '\x01') + code, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsBinary(c.src), c.binary) << c.what;
    // Binary content is judged before lines and size, whatever the name.
    EXPECT_EQ(Judge("src/app.ts", c.src, kSmall) == Verdict::kBinary, c.binary) << c.what;
  }
}

TEST(SourceGuard, LargeFilesOfLongLinesAndMinifiedNamesAreMinified) {
  constexpr Limits kLimits{.max_line_bytes = 4, .long_line_percent = 50, .min_minified_bytes = 20, .max_file_bytes = 100};
  struct Case {
    const char* file;
    std::string src;
    Verdict want;
  };
  const std::vector<Case> cases = {
      // Below the size, long lines are no sign of minified code.
      {"icon.tsx", "ab\n" + std::string(16, 'x'), Verdict::kRead},
      {"big.js", "ab\n" + std::string(17, 'x') + "\n", Verdict::kLongLine},  // 21 bytes, 17 in a long line
      {"big.js", std::string(10, 'x') + "\nab\nab\nab\nab\nab\n", Verdict::kRead},  // 10 of 26
      // The name says so of a file with one long line, whatever its size.
      {"vendor/jquery.min.js", "ab\nabcdefgh\n", Verdict::kLongLine},
      {"dist/main.bundle.js", "abcdefgh", Verdict::kLongLine},
      {"dist/app.3f2a.min.mjs", "abcdefgh\n", Verdict::kLongLine},
      // Short lines: a minimal template written by hand.
      {"templates/Vagrantfile.min.erb", "ab\nab\n", Verdict::kRead},
      {"src/bundle.ts", "abcdefgh\n", Verdict::kRead},  // a module about bundles
      {"src/min.ts", "abcdefgh\n", Verdict::kRead},
      {"src/admin.ts", "abcdefgh\n", Verdict::kRead},
      {"src/bundler.min", "abcdefgh\n", Verdict::kRead},  // the extension is no part
      {"min.d/app.ts", "abcdefgh\n", Verdict::kRead},     // nor is a directory
  };
  for (const Case& c : cases) EXPECT_EQ(Judge(c.file, c.src, kLimits), c.want) << c.file << ": " << c.src;
}

TEST(SourceGuard, SkipsAreLoggedByNameAndCountedInTheCoverageFact) {
  Guard guard("[x-extractor]", "x:source_files", kSmall);
  EXPECT_FALSE(guard.Check("a.x", "ab\n"));
  EXPECT_FALSE(guard.CoverageFact("/repos/app")) << "nothing skipped, no fact";

  EXPECT_EQ(guard.Check("min.x", "abcdefgh"), "[x-extractor] skipping minified/bundled file min.x");
  EXPECT_EQ(guard.Check("big.x", "ab\nab\nab\nab\nab\n"),
            "[x-extractor] skipping oversized file big.x (15 bytes, over 12)");
  EXPECT_FALSE(guard.Check("b.x", ""));
  EXPECT_EQ(guard.Check("logo.x", std::string("\x89PNG\r\n\x1a\n\0\0", 10)), "[x-extractor] skipping binary file logo.x");
  EXPECT_EQ(guard.Skipped(), 3);

  auto fact = guard.CoverageFact("/repos/app");
  ASSERT_TRUE(fact);
  EXPECT_EQ(fact->kind, "extraction");
  EXPECT_EQ(fact->name, "x:source_files");
  EXPECT_EQ(fact->file, "app");
  EXPECT_EQ(fact->PropString("unresolved_macros"), "binary=1,long_line=1,oversized_file=1");
  const base::ValueList* edges = fact->PropAny("edge_coverage").as_list();
  ASSERT_NE(edges, nullptr);
  ASSERT_EQ(edges->size(), 1u);
  const base::ValueMap& edge = *(*edges)[0].as_map();
  auto count = [&](std::string_view key) { return *edge.find(key)->as_int(); };
  EXPECT_EQ(edge.find("edge_type")->as_string()->view(), "source_file");
  EXPECT_EQ(count("detected"), 5);
  EXPECT_EQ(count("resolved"), 2);
  EXPECT_EQ(count("unresolved"), 3);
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
