/*
 * Checks the text that a verdict's findings become as GitHub workflow commands and as Buildkite
 * Markdown. Each test of a renderer fills the buckets of a Verdict by hand, or takes the ready one
 * with every bucket, and mostly compares the whole output, so a change of order, escaping or
 * spacing shows up. The later tests cover the parts the renderers build on: the diff link and the
 * one-line text of an entry. Expected strings stand at two levels of escaping, that of C++ and
 * that of the host.
 */
#include "pkg/check/annotations.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/sha256.h"
#include "pkg/check/ci_verdict_test.h"
#include "pkg/check/output.h"
#include "pkg/check/verdict.h"

namespace tarvo::check {
namespace {

using citest::At;
using citest::Finding;
using ::testing::HasSubstr;
using ::testing::Not;

class AnnotationsGolden : public citest::EmptyWorkingDir {};

TEST_F(AnnotationsGolden, GithubMatchesTheGoldenCommands) {
  auto got = Annotations(citest::EveryBucket(), "github", "");
  ASSERT_TRUE(got.ok());
  citest::ExpectGolden("annotations/every-bucket.github", *got);
}

// The link ends in a slash, which diffAnchor drops before it adds "#diff-".
TEST_F(AnnotationsGolden, BuildkiteMatchesTheGoldenMarkdown) {
  auto got = Annotations(citest::EveryBucket(), "buildkite", "https://git.example.test/o/r/pull/7/files/");
  ASSERT_TRUE(got.ok());
  citest::ExpectGolden("annotations/every-bucket.buildkite.md", *got);
}

// An empty verdict is enough here, because the host is compared before any finding is read. The
// message carries the host in double quotes.
TEST(Annotations, UnknownHostIsAnError) {
  auto got = Annotations(Verdict{}, "gitlab", "");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "unknown host \"gitlab\"");
}

// At takes the file, the line, the column, the end line and the end column, in that order. The end
// line is written only when it is positive and not before the line, and each column only from 1
// up, so 12, 5, 0, 9 gives line=12,col=5,endColumn=9 with no endLine.
TEST(GithubAnnotations, PropertiesFollowThePositionsThatMakeSense) {
  struct Case {
    facts::Evidence at;
    std::string want_props;
  } cases[] = {
      {At("a,b.ts", 12, 5, 0, 9), "file=a%2Cb.ts,line=12,col=5,endColumn=9"},
      {At("a.ts", 20, 0, 10, 0), "file=a.ts,line=20"},  // end line before the line
      {At("a.ts", 20, 0, 20, 0), "file=a.ts,line=20,endLine=20"},
      {At("a.ts", 3, -1, -4, -2), "file=a.ts,line=3"},
      {At("d:%\r\n.ts", 1, 1, 2, 1), "file=d%3A%25%0D%0A.ts,line=1,endLine=2,col=1,endColumn=1"},
  };
  for (const Case& c : cases) {
    Verdict v;
    // The rule name "no,db" comes out of the title. Its comma is escaped in the title property but
    // stays as it is in the message after "::", where only "%" and line breaks are escaped.
    v.Failures = {Finding("Strict constraint no,db: x", "constraints", {c.at})};
    EXPECT_EQ(githubAnnotations(v),
              "::error " + c.want_props + ",title=no%2Cdb::[failure] no,db: Strict constraint no,db: x\n");
  }
}

// Failures give "error", advisories "warning", and the exempted and silenced findings "notice".
// The line break in the finding's title becomes a space, while the one in the action survives
// entryLine and is written as %0A, so each command still fills one line.
TEST(GithubAnnotations, LevelsMapToCommandsAndTextsStayOnOneLine) {
  Verdict v;
  v.Advisories = {Finding("Advisory constraint soft: two\nlines", "constraints", {At("a.ts", 1)},
                          "Because: 50% of it", {"do\nthis"})};
  v.Silenced = {Finding("Orphan", "orphans", {At("b.ts", 2)})};
  // Set last but printed before the silenced finding: the output follows the order of placements,
  // not the order in which the buckets were filled.
  v.Exempted = {Finding("Exempted from constraint old: x", "constraints", {At("c.ts", 3)})};
  EXPECT_EQ(githubAnnotations(v),
            "::warning file=a.ts,line=1,title=soft::[advisory] soft: Advisory constraint soft: two lines Because: 50%25 "
            "of it Action: do%0Athis\n"
            "::notice file=c.ts,line=3,title=old::[exempted] old: Exempted from constraint old: x (exempted by the "
            "declaration)\n"
            "::notice file=b.ts,line=2,title=orphans::[silenced] orphans: Orphan\n");
}

// A name with control bytes or invalid UTF-8 gives no raw control byte and
// no invalid byte to the CI log, and no line of its own to either host.
TEST(Annotations, HostileNamesAreValidPrintableText) {
  Verdict v;
  // The path holds an invalid byte, a line break that would start a Markdown heading, and a
  // terminal escape.
  v.Undeclared = {Finding("Cycle via m\x1b]0;T\a\xFF", "linking", {At("app/b\xFF\n### x\x1b[31m.py", 5)})};
  // GitHub gets the path's line break as %0A, because the property escaping keeps line breaks out
  // of the printable form.
  EXPECT_EQ(githubAnnotations(v),
            "::notice file=app/b\xEF\xBF\xBD%0A### x\\x1b[31m.py,line=5,title=linking::[undeclared] linking: Cycle "
            "via m\\x1b]0;T\\a\xEF\xBF\xBD\n");
  // Buildkite gets the same line break as a visible backslash and "n", whose backslash the
  // Markdown escaping then doubles. The heading therefore stays on one line.
  const std::string kite = buildkiteAnnotations(v, "");
  EXPECT_THAT(kite, ::testing::StartsWith("### app\\/b\xEF\xBF\xBD\\\\n\\#\\#\\# x\\\\x1b\\[31m\\.py\n\n"));
  EXPECT_EQ(kite.find('\x1b'), std::string::npos);
}

TEST(Annotations, UnplacedFindingsAreCountedNotDropped) {
  Verdict none;
  // With nothing to report GitHub gets no output at all, while Buildkite gets a sentence.
  EXPECT_EQ(githubAnnotations(none), "");
  EXPECT_EQ(buildkiteAnnotations(none, "https://e.test"), "No findings.\n");

  // A resolved finding at a line is gone from the code: neither an entry
  // nor one without a position.
  Verdict resolved_only;
  resolved_only.Resolved = {Finding("fixed one", "cycles", {At("a.ts", 1)}), Finding("fixed two", "cycles", {})};
  EXPECT_EQ(githubAnnotations(resolved_only), "::notice ::1 finding without a position stays in the summary.\n");
  EXPECT_EQ(buildkiteAnnotations(resolved_only, ""), "1 finding without a position stays in the summary.\n");
  // Takes away the finding without a position. What is left is resolved and has a line, so it adds
  // neither an entry nor a count, and Buildkite falls back to "No findings."
  resolved_only.Resolved.pop_back();
  EXPECT_EQ(githubAnnotations(resolved_only), "");
  EXPECT_EQ(buildkiteAnnotations(resolved_only, ""), "No findings.\n");

  // Nor is an incidental shift the change cleared.
  Verdict cleared;
  cleared.Incidental = {Finding("appeared", "hotspots", {At("new.ts", 7)}),
                        Finding("cleared", "hotspots", {At("old.ts", 289)})};
  // Of the two incidental findings the second now counts as cleared, so old.ts:289 gives no
  // annotation.
  cleared.IncidentalResolved = 1;
  EXPECT_EQ(githubAnnotations(cleared), "::notice file=new.ts,line=7,title=hotspots::[incidental] hotspots: appeared\n");

  Verdict mixed;
  mixed.Failures = {Finding("Strict constraint r: x", "constraints", {At("a.ts", 1)}),
                    Finding("Strict constraint r: y", "constraints", {At("a.ts", 0)}),
                    Finding("Strict constraint r: z", "constraints", {})};
  EXPECT_EQ(githubAnnotations(mixed),
            "::error file=a.ts,line=1,title=r::[failure] r: Strict constraint r: x\n"
            "::notice ::2 findings without a position stay in the summary.\n")
      << "the unlocated findings sort first but are only counted";
  mixed.Failures.pop_back();
  EXPECT_EQ(buildkiteAnnotations(mixed, ""),
            "### a\\.ts\n\n- a\\.ts:1 \\[failure\\] r\\: Strict constraint r\\: x\n"
            "\n1 finding without a position stays in the summary.\n");
}

// A heading is written whenever the path differs from that of the entry before. The failures in
// a.ts and b.ts come first and the advisory in a.ts after them, so a.ts gets a second heading.
TEST(BuildkiteAnnotations, OneHeadingPerRunOfAFileAndLinkedLocations) {
  Verdict v;
  v.Failures = {Finding("Strict constraint r: f", "constraints", {At("a.ts", 2)}),
                Finding("Strict constraint r: g", "constraints", {At("b.ts", 1)})};
  v.Advisories = {Finding("Advisory constraint s: h", "constraints", {At("a.ts", 9)})};
  // The anchor hashes the path as it is, not the escaped form shown in the link text.
  const std::string a = base::sha256_hex("a.ts"), b = base::sha256_hex("b.ts");
  EXPECT_EQ(buildkiteAnnotations(v, "https://e.test/pull/1/files//"),
            "### a\\.ts\n\n"
            "- [a\\.ts:2](https://e.test/pull/1/files#diff-" + a + "R2) \\[failure\\] r\\: Strict constraint r\\: f\n"
            "\n### b\\.ts\n\n"
            "- [b\\.ts:1](https://e.test/pull/1/files#diff-" + b + "R1) \\[failure\\] r\\: Strict constraint r\\: g\n"
            "\n### a\\.ts\n\n"
            "- [a\\.ts:9](https://e.test/pull/1/files#diff-" + a + "R9) \\[advisory\\] s\\: Advisory constraint s\\: h\n");
}

TEST(BuildkiteAnnotations, FindingTextsCannotAddMarkdown) {
  Verdict v;
  // Markup sits in the title, the path and the action, since all three reach the document.
  v.Undeclared = {Finding("See [x](http://e) <b> # h ![i](u)", "linking", {At("src/<i>#[p](q).ts", 5)}, "",
                          {"run `rm`\n# Heading"})};
  const std::string got = buildkiteAnnotations(v, "");
  // The line break in the action does reach the document, but the "#" after it is escaped and
  // starts no heading.
  EXPECT_EQ(got,
            "### src\\/\\<i\\>\\#\\[p\\]\\(q\\)\\.ts\n\n"
            "- src\\/\\<i\\>\\#\\[p\\]\\(q\\)\\.ts:5 \\[undeclared\\] linking\\: See \\[x\\]\\(http\\:\\/\\/e\\) \\<b\\> "
            "\\# h \\!\\[i\\]\\(u\\) Action\\: run \\`rm\\`\n\\# Heading\n");
  for (std::string_view raw : {"[x](", "<b>", "![i]", "\n# "}) EXPECT_THAT(got, Not(HasSubstr(raw))) << raw;
}

// One trailing slash or several give the same anchor as none, and the space in the path is hashed
// unencoded.
TEST(DiffAnchor, DropsEveryTrailingSlashAndHashesThePath) {
  const std::string want = "https://e.test/pull/1/files#diff-" + base::sha256_hex("src/a b.ts") + "R12";
  EXPECT_EQ(diffAnchor("https://e.test/pull/1/files", "src/a b.ts", 12), want);
  EXPECT_EQ(diffAnchor("https://e.test/pull/1/files///", "src/a b.ts", 12), want);
  EXPECT_EQ(base::sha256_hex("src/a b.ts").size(), 64u);
}

TEST(EntryLine, ReasonActionAndExcuseInOrder) {
  Verdict v;
  v.Policy.Suppressions = {{"Strict", "", "ana", "later", "2026-01-02"}};
  // The run of spaces and the tab each shrink to one space, the words before "because:" are
  // dropped from the reason, and only the first of the two actions is shown.
  v.Suppressed = {Finding("Strict constraint r:   spaced\ttitle", "constraints", {At("a.ts", 1)},
                          "Rule because: it must", {"first", "second"})};
  // An empty reason and an empty first action leave out their labels too, so the line ends after
  // the title.
  v.Failures = {Finding("Strict constraint r: x", "constraints", {At("a.ts", 1)}, "", {""})};
  // The failure comes first although the suppressed finding was added before it.
  const std::vector<placed> ps = placements(v);
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(entryLine(v, ps[0]), "[failure] r: Strict constraint r: x");
  EXPECT_EQ(entryLine(v, ps[1]),
            "[suppressed] r: Strict constraint r: spaced title Because: it must Action: first (suppressed by ana on "
            "2026-01-02: later)");
}

}  // namespace
}  // namespace tarvo::check
