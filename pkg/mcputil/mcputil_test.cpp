/*
 * Pins the exact wording and cut positions of the tool output helpers, and the headline of Scoped.
 * Tables of cases drive the cap and path tests, while the JSON tests send a small Row through the
 * real writer. Expected texts are spelled out in full, so a change of wording in the helpers has
 * to be repeated here.
 */
#include "pkg/mcputil/mcputil.h"

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pkg/mcputil/scoped.h"

namespace tarvo::mcputil {
namespace {

// Repeated here because the original sits in an unnamed namespace and cannot be reached from this
// file.
constexpr std::string_view kHint =
    "Narrow the query (tighter filters, a lower limit or depth, or a smaller output_mode where the "
    "tool has one) or raise max_tokens.";

TEST(CapTokens, CutsAtTheLastLineFeedWithinFourBytesPerToken) {
  struct Case {
    std::string name;
    std::string text;
    int64_t n;
    std::string want_kept;  // the text before the notice; the whole text when not cut
    bool cut;
  };
  // Forty bytes are exactly 10 tokens of 4, so a cap of 10 fits and one more byte forces a cut.
  const std::string forty(40, 'a');
  // With a cap of 5 the limit is 20 bytes; the last line feed before it is at index 17, which
  // keeps "line one\nline two". A line feed at index 0 counts as none, so a cap of 2 keeps 8
  // bytes. The limit counts bytes, not characters: in the "cut through a character" row, 4 bytes
  // end after the first half of the second two-byte letter. The huge cap would overflow if
  // multiplied by 4 and must return before that.
  const Case cases[] = {
      {"no cap", forty + "bbbb", 0, forty + "bbbb", false},
      {"negative cap", forty + "bbbb", -3, forty + "bbbb", false},
      {"exactly at the limit", forty, 10, forty, false},
      {"one byte over", forty + "b", 10, forty, true},
      {"at the last line feed", "line one\nline two\nline three", 5, "line one\nline two", true},
      {"line feed first byte only", "\n" + std::string(20, 'x'), 2, "\n" + std::string(7, 'x'), true},
      {"no line feed", std::string(20, 'x'), 2, std::string(8, 'x'), true},
      {"between multi-byte characters", "\xc3\xa9\xc3\xa9\xc3\xa9", 1, "\xc3\xa9\xc3\xa9", true},
      {"cut through a character", "a\xc3\xa9\xc3\xa9\xc3\xa9", 1, "a\xc3\xa9\xc3", true},
      {"huge cap", "short", std::numeric_limits<int64_t>::max(), "short", false},
  };
  for (const auto& c : cases) {
    const std::string want =
        c.cut ? c.want_kept + fmt::format("\n\n[truncated: output exceeded max_tokens={}. {}]", c.n, kHint)
              : c.want_kept;
    EXPECT_EQ(CapTokens(c.text, c.n, false), want) << c.name;
  }
}

TEST(CapTokens, JsonNoticeSaysTheTextIsNoLongerValid) {
  // The limit is 12 bytes and the line feed after the first field is at index 11, so the text is
  // kept up to its comma. The doubled brace is fmt's escape for a single one.
  EXPECT_EQ(CapTokens("{\n  \"a\": 1,\n  \"b\": 2\n}", 3, true),
            fmt::format("{{\n  \"a\": 1,\n\n[truncated: JSON output exceeded max_tokens=3 and is no "
                        "longer valid JSON. {}]",
                        kHint));
}

TEST(MarkdownCell, EscapesThePipeAndFlattensLineFeeds) {
  EXPECT_EQ(MarkdownCell("Foo#|"), "Foo#\\|");
  EXPECT_EQ(MarkdownCell("a\nb|c"), "a b\\|c");
  EXPECT_EQ(MarkdownCell("plain"), "plain");
}

TEST(ResolveOutputMode, TrimsAndLowerCasesElseTheDefault) {
  EXPECT_EQ(ResolveOutputMode(" Full ", "summary"), "full");
  EXPECT_EQ(ResolveOutputMode("\tCOMPACT\n", "summary"), "compact");
  EXPECT_EQ(ResolveOutputMode("", "summary"), "summary");
  EXPECT_EQ(ResolveOutputMode("   ", "summary"), "summary");
  // Trimming and lower-casing go beyond ASCII: the no-break and ideographic spaces are removed,
  // and Ü becomes ü.
  EXPECT_EQ(ResolveOutputMode("\u00a0Ünï\u3000", "summary"), "ünï");
}

TEST(IsGeneratedPath, FolderSegmentsAndFileNames) {
  struct Case {
    std::string path;
    bool want;
  };
  // Folders match as whole segments, so "generator" is not "gen". "src/gen.ts" fails both tests:
  // its last segment is not "gen", and the name lacks the dot that starts ".gen.ts".
  const Case cases[] = {
      {"web/node_modules/x/index.js", true},
      {"app/build/out.txt", true},
      {"api/proto/service.pb.go", true},
      {"lib/zz_generated.deepcopy.go", true},
      {"src/model.g.dart", true},
      {"vendor", true},  // the last segment is tested too
      {"py/pkg/api_pb2_grpc.py", true},
      {"assets/app.min.css", true},
      {"src/Build/x.ts", false},  // case matters
      {"src/generator/x.ts", false},
      {"src/gen.ts", false},
      {"src/model.dart", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsGeneratedPath(c.path), c.want) << c.path;
}

TEST(DescribeFilters, NonEmptyPairsQuotedAndJoined) {
  EXPECT_EQ(DescribeFilters({"package", "internal/server", "repo", ""}), "package=\"internal/server\"");
  EXPECT_EQ(DescribeFilters({"package", "", "repo", ""}), "");
  // Quotes, backslashes and line feeds are escaped, while non-ASCII letters stay readable.
  EXPECT_EQ(DescribeFilters({"kind", "route", "name", "say \"hi\"\\\n", "repo", "wéb"}),
            "kind=\"route\", name=\"say \\\"hi\\\"\\\\\\n\", repo=\"wéb\"");
  EXPECT_EQ(DescribeFilters({}), "");
}

// googletest runs suites whose names end in DeathTest first. The statement runs in a child
// process, and the message is matched against its stderr.
TEST(DescribeFiltersDeathTest, OddNumberOfTextsAborts) {
  EXPECT_DEATH(DescribeFilters({"package"}),
               "mcputil.DescribeFilters: odd number of arguments; want name, value pairs");
}

TEST(Scoped, HeadlineSaysHowMuchOfTheRepositoryIsShown) {
  // Parentheses make twelve zeros; only their number matters to the headline.
  Scoped<int> s{std::vector<int>(12), 40, DescribeFilters({"package", "internal/server"})};
  EXPECT_TRUE(s.Filtered());
  EXPECT_EQ(s.Headline("package(s) analyzed"),
            "12 package(s) analyzed under package=\"internal/server\" (of 40 repo-wide).");
  // The filter text alone decides the form: Population is still 40 but is no longer mentioned.
  s.Filter.clear();
  EXPECT_FALSE(s.Filtered());
  EXPECT_EQ(s.Headline("package(s) analyzed"), "12 package(s) analyzed.");
}

struct Row {
  std::string name;
  double score = 0;
  std::map<std::string, int> by_kind;
};

// Found by argument-dependent lookup because it shares Row's namespace. Fields come out in the
// order written here.
void WriteJSON(base::JsonWriter& w, const Row& r) {
  w.begin_object();
  w.field("name", r.name);
  w.field("score", r.score);
  w.key("by_kind");
  w.begin_object();
  for (const auto& [k, v] : r.by_kind) w.field(k, v);
  w.end_object();
  w.end_object();
}

TEST(JSONResult, IndentedJsonWithHtmlCharactersEscaped) {
  // "b" is given before "a", yet "a" is printed first because std::map iterates in key order.
  const auto r = JSONResult(Row{"<a & b>", 0.5, {{"b", 2}, {"a", 1}}});
  EXPECT_FALSE(r.is_error);
  ASSERT_EQ(r.content.size(), 1u);
  EXPECT_EQ(r.content[0].text,
            "{\n"
            "  \"name\": \"\\u003ca \\u0026 b\\u003e\",\n"
            "  \"score\": 0.5,\n"
            "  \"by_kind\": {\n"
            "    \"a\": 1,\n"
            "    \"b\": 2\n"
            "  }\n"
            "}");
}

TEST(JSONResult, UnwritableValueIsAToolError) {
  // NaN has no JSON form, so the writer refuses it. The cap of 1 would cut the message after 4
  // bytes if errors were capped too; they are returned before that step.
  const auto r = JSONResultCapped(Row{"x", std::nan(""), {}}, 1);
  EXPECT_TRUE(r.is_error);
  ASSERT_EQ(r.content.size(), 1u);
  EXPECT_EQ(r.content[0].text, "failed to marshal results: json: unsupported value: NaN");
}

TEST(JSONResult, CappedJsonIsCutWithTheJsonNotice) {
  const Row row{"abc", 1, {{"k", 1}}};
  const std::string full = JSONResult(row).content[0].text;
  EXPECT_EQ(JSONResultCapped(row, 0).content[0].text, full);
  // The limit is 20 bytes and the last line feed within it is at index 18, right after the name
  // field's comma.
  const auto capped = JSONResultCapped(row, 5);
  EXPECT_FALSE(capped.is_error);
  EXPECT_EQ(capped.content[0].text,
            "{\n  \"name\": \"abc\",\n\n[truncated: JSON output exceeded max_tokens=5 and is no "
            "longer valid JSON. " +
                std::string(kHint) + "]");
}

}  // namespace
}  // namespace tarvo::mcputil
