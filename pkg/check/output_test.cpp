/*
 * Tests the name parsers, the writer's dispatch, the placement order and the per-finding texts.
 * Small helpers build the findings and fill only the fields a case needs, and table cases print
 * their input or expected text when they fail. The writer's successful output is compared with a
 * direct call to the renderer, so no rendered text is repeated here. The path test creates real
 * files inside a scoped working directory.
 */
#include "pkg/check/output.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/diff/identity.h"
#include "pkg/check/annotations.h"
#include "pkg/check/sarif.h"
#include "pkg/check/testutil.h"
#include "pkg/check/verdict.h"

namespace tarvo::check {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The default source "constraints" doubles as ruleOf's fallback answer, so a case that expects it
// shows that the title did not match.
facts::Insight outputFinding(std::string title, std::vector<facts::Evidence> evidence = {},
                             std::string source = "constraints") {
  facts::Insight in;
  in.title = std::move(title);
  in.source = std::move(source);
  in.evidence = std::move(evidence);
  return in;
}

Output outputOf(std::string format, std::string host = "", std::string link = "", Tool tool = {}) {
  return Output{std::move(format), std::move(host), std::move(link), std::move(tool)};
}

facts::Evidence outputAt(std::string file, int line) {
  facts::Evidence e;
  e.file = file;
  e.line = line;
  return e;
}

TEST(ParseFormat, AcceptsTheFourNamesExactlyAndListsThemOtherwise) {
  for (std::string_view name : {"text", "json", "sarif", "annotations"}) {
    auto got = ParseFormat(name);
    ASSERT_TRUE(got.ok()) << name;
    EXPECT_EQ(*got, name);
  }
  // Wrong case and the empty name are refused like an unknown one. The message quotes the name, so
  // an empty one still shows as a pair of quotes.
  for (std::string_view bad : {"TEXT", "", "xml", "Json"}) {
    auto got = ParseFormat(bad);
    ASSERT_FALSE(got.ok()) << bad;
    EXPECT_EQ(got.error().message(), "unknown format \"" + std::string(bad) +
                                         "\": expected one of text, json, sarif, annotations");
  }
}

TEST(ParseHost, AcceptsEmptyBuildkiteAndGithubOnly) {
  for (std::string_view name : {"", "buildkite", "github"}) {
    auto got = ParseHost(name);
    ASSERT_TRUE(got.ok()) << name;
    EXPECT_EQ(*got, name);
  }
  // The match is case-sensitive, so this spelling is refused. The empty name passes above because
  // Write demands a host only for annotations.
  auto bad = ParseHost("GitHub");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "unknown host \"GitHub\": expected buildkite or github");
}

TEST(Write, RefusesAnnotationsWithoutHostAndUnknownFormats) {
  const Verdict v;
  // The first case sets a link to show that it does not stand in for the missing host. The two
  // format cases bypass ParseFormat, so Write must refuse unknown and empty names itself.
  struct Case {
    Output out;
    std::string want;
  } cases[] = {
      {outputOf("annotations", "", "https://example.test/pr/1/files"),
       "-format annotations needs -host buildkite or -host github"},
      {outputOf("xml"), "unknown format \"xml\""},
      {outputOf(""), "unknown format \"\""},
      // Write leaves the host to ParseHost; the renderer's error comes back as it is.
      {outputOf("annotations", "gitlab"), "unknown host \"gitlab\""},
  };
  for (const Case& c : cases) {
    auto got = Write(v, c.out);
    ASSERT_FALSE(got.ok()) << c.want;
    EXPECT_EQ(got.error().message(), c.want);
  }
}

TEST(Write, HandsTheVerdictToTheFormatsRenderer) {
  Verdict v;
  v.Failures.push_back(outputFinding("Strict constraint r: x", {outputAt("src/a.ts", 3)}));
  const Tool tool{"tarvo", "v9.9.9", ""};
  auto sarif = Write(v, outputOf("sarif", "", "", tool));
  ASSERT_TRUE(sarif.ok());
  EXPECT_EQ(*sarif, *SARIF(v, tool));
  auto github = Write(v, outputOf("annotations", "github"));
  ASSERT_TRUE(github.ok());
  EXPECT_EQ(*github, githubAnnotations(v));
  auto buildkite = Write(v, outputOf("annotations", "buildkite", "https://e.test/files"));
  ASSERT_TRUE(buildkite.ok());
  // The link has to reach the renderer, so both sides get the same one; the GitHub call above
  // takes none.
  EXPECT_EQ(*buildkite, buildkiteAnnotations(v, "https://e.test/files"));
}

TEST(Buckets, ElevenInCiOrderPointingAtTheVerdictsLists) {
  const Verdict v;
  const std::vector<bucket> bs = buckets(v);
  std::vector<std::string> got;
  for (const bucket& b : bs) got.push_back(fmt::format("{}:{}", b.name, b.level));
  EXPECT_THAT(got, ElementsAre("failure:error", "advisory:warning", "declared:warning", "descriptive:note",
                               "incidental:note", "suppressed:note", "exempted:note", "silenced:note",
                               "undeclared:note", "unattributed:note", "resolved:none"));
  // Compares addresses rather than contents: in an empty verdict the lists are all equal, and only
  // the pointers tell them apart.
  const std::vector<const std::vector<facts::Insight>*> lists = {
      &v.Failures,   &v.Advisories, &v.Declared,   &v.Descriptive,  &v.Incidental, &v.Suppressed,
      &v.Exempted,   &v.Silenced,   &v.Undeclared, &v.Unattributed, &v.Resolved};
  for (size_t i = 0; i < bs.size(); ++i) EXPECT_EQ(bs[i].findings, lists[i]) << bs[i].name;
  EXPECT_TRUE(placements(v).empty());
}

TEST(Placements, BucketThenFileThenLineThenIdentityWithUnlocatedFirst) {
  Verdict v;
  // Resolved is the last bucket, so its finding at file "a" follows all others.
  v.Resolved.push_back(outputFinding("resolved one", {outputAt("a.ts", 1)}));
  v.Advisories.push_back(outputFinding("advisory at b", {outputAt("b.ts", 1)}));
  v.Failures.push_back(outputFinding("failure at z 9", {outputAt("z.ts", 9)}));
  v.Failures.push_back(outputFinding("failure at z 10", {outputAt("z.ts", 10)}));
  // This finding and the next each lack one half of a location, so neither is placed and both sort
  // under an empty file, ahead of "m.ts".
  const facts::Insight no_file = outputFinding("line but no file", {outputAt("", 4)});
  const facts::Insight line_0 = outputFinding("file at line 0", {outputAt("c.ts", 0)});
  v.Failures.push_back(no_file);
  v.Failures.push_back(line_0);
  // The first evidence item with a file and a line is the one placed.
  v.Failures.push_back(outputFinding("second item", {outputAt("m.ts", 0), outputAt("m.ts", 7), outputAt("a.ts", 1)}));
  // The two ties differ in title and source but share file and line, so the identity has to
  // decide.
  facts::Insight tie1 = outputFinding("tie one", {outputAt("t.ts", 5)}, "alpha");
  facts::Insight tie2 = outputFinding("tie two", {outputAt("t.ts", 5)}, "beta");
  v.Failures.push_back(tie1);
  v.Failures.push_back(tie2);

  const std::vector<placed> ps = placements(v);
  std::vector<std::string> titles;
  for (const placed& p : ps) titles.push_back(p.finding->title);
  // Equal files and lines leave the order to the identity; both unlocated
  // findings have the empty file and line 0.
  const bool tie1_first = diff::FindingIdentity(tie1) < diff::FindingIdentity(tie2);
  const bool no_file_first = diff::FindingIdentity(no_file) < diff::FindingIdentity(line_0);
  std::vector<std::string> want = {no_file_first ? "line but no file" : "file at line 0",
                                   no_file_first ? "file at line 0" : "line but no file", "second item",
                                   tie1_first ? "tie one" : "tie two", tie1_first ? "tie two" : "tie one",
                                   "failure at z 9", "failure at z 10", "advisory at b", "resolved one"};
  EXPECT_THAT(titles, ElementsAreArray(want));

  EXPECT_FALSE(ps[0].located);
  EXPECT_EQ(ps[0].evidence, facts::Evidence{});
  EXPECT_FALSE(ps[1].located);
  EXPECT_EQ(ps[1].evidence, facts::Evidence{});
  EXPECT_TRUE(ps[2].located);
  EXPECT_EQ(ps[2].evidence, outputAt("m.ts", 7));
  EXPECT_EQ(ps[2].identity, diff::FindingIdentity(*ps[2].finding));
  EXPECT_EQ(ps[2].bucket.name, "failure");
  EXPECT_EQ(ps.back().bucket.name, "resolved");
  // Placements point at the verdict's own findings, not copies.
  EXPECT_EQ(ps.back().finding, &v.Resolved[0]);
}

TEST(RuleOf, RuleEvidenceThenTitleThenSourceThenUnknown) {
  facts::Evidence rule;
  rule.fact = "rule: from-evidence";
  // Holds the prefix and nothing after it, to pin that the first rule evidence wins even with an
  // empty id.
  facts::Evidence empty_rule;
  empty_rule.fact = "rule: ";
  // The cases walk the fallback chain: titles that match, titles that miss the pattern and yield
  // the source, evidence that overrides a matching title, and an empty source that gives
  // "unknown". The double blank misses because an id cannot begin with a blank.
  struct Case {
    facts::Insight finding;
    std::string want;
  } cases[] = {
      {outputFinding("Strict constraint no-db: controllers import db"), "no-db"},
      {outputFinding("Strict constraint no-db violated: x"), "no-db"},
      {outputFinding("Advisory constraint soft-rule: x"), "soft-rule"},
      {outputFinding("Exempted from constraint legacy-ok: x"), "legacy-ok"},
      {outputFinding("Constraint every-route-used violated"), "every-route-used"},
      // The id must be followed by a blank; a title that ends after it does not match.
      {outputFinding("Constraint lonely"), "constraints"},
      {outputFinding("Strict constraint  double-blank: x"), "constraints"},
      {outputFinding("strict constraint lower: x"), "constraints"},
      {outputFinding("Strict constraint no-db: x", {rule}), "from-evidence"},
      {outputFinding("Strict constraint no-db: x", {outputAt("a.ts", 1), empty_rule, rule}), ""},
      {outputFinding("Some cycle", {}, "cycles"), "cycles"},
      {outputFinding("Some cycle", {}, ""), "unknown"},
      // Bytes that are not UTF-8 are characters of the id like any other.
      {outputFinding("Strict constraint r\xff\xfe: x"), "r\xff\xfe"},
  };
  for (const Case& c : cases) EXPECT_EQ(ruleOf(c.finding), c.want) << c.finding.title;
}

TEST(ReasonOf, PhraseOnTheLastLineElseTheWholeDescriptionOnOneLine) {
  // Among the rows that fall back to the whole description, "noBecause:" has neither a blank nor
  // the start of the text before the phrase, and "Because: " has nothing after its blank. The
  // fallback also folds line breaks, tabs and repeated blanks into single blanks. The last row
  // checks that a byte that is not valid UTF-8 survives.
  struct Case {
    std::string description;
    std::string want;
  } cases[] = {
      {"Controllers talk to the db.\nBecause:   queries belong in repositories  ", "queries belong in repositories"},
      {"Because: at the start", "at the start"},
      {"intro\tRule because: rules say so", "rules say so"},
      {"Because: first Because: second", "first Because: second"},
      // The phrase followed by a line break and another line does not match.
      {"Because: reason\nmore words", "Because: reason more words"},
      {"noBecause: glued", "noBecause: glued"},
      {"Because: ", "Because:"},
      {"  spread \n over\tlines ", "spread over lines"},
      {"", ""},
      {"x\nBecause: caf\xc3\xa9 \xff", "caf\xc3\xa9 \xff"},
  };
  for (const Case& c : cases) {
    facts::Insight in;
    in.description = c.description;
    EXPECT_EQ(reasonOf(in), c.want) << c.description;
  }
}

TEST(ExcuseOf, NamesTheCoveringSuppressionOrTheExemptionOrFallsBack) {
  Verdict v;
  // The second and third entries both begin the covered title; the earlier one must supply the
  // owner, date and reason.
  v.Policy.Suppressions = {
      // prefix, rule, owner, reason, date
      {"Other", "", "nobody", "no", "2020-01-01"},
      {"Strict constraint no-db", "", "ana", "migration", "2026-03-01"},
      {"Strict", "", "late", "later entry", "2026-04-01"},
  };
  const facts::Insight covered = outputFinding("Strict constraint no-db violated: x");
  const facts::Insight uncovered = outputFinding("Cycle between a and b");
  EXPECT_EQ(excuseOf(v, "suppressed", covered), "suppressed by ana on 2026-03-01: migration");
  EXPECT_EQ(excuseOf(v, "suppressed", uncovered), "suppressed by the ledger");
  EXPECT_EQ(excuseOf(v, "failure", covered), "");
  EXPECT_EQ(excuseOf(v, "resolved", covered), "");

  // An exemption needs both parts on one item: the "rule: " fact and a detail that starts with
  // "exempted by ". Each of the two items after this one has only one of them.
  facts::Evidence exempt;
  exempt.fact = "rule: legacy";
  exempt.detail = "exempted by docs/ADR-7.md until 2027-01-01";
  facts::Evidence not_rule;
  not_rule.fact = "edge";
  not_rule.detail = "exempted by something else";
  facts::Evidence rule_other;
  rule_other.fact = "rule: legacy";
  rule_other.detail = "declared in tarvo.yaml";
  // The matching item comes last, so the two partial ones must be passed over first.
  EXPECT_EQ(excuseOf(v, "exempted", outputFinding("x", {not_rule, rule_other, exempt})),
            "exempted by docs/ADR-7.md until 2027-01-01");
  EXPECT_EQ(excuseOf(v, "exempted", outputFinding("x", {not_rule, rule_other})), "exempted by the declaration");
  EXPECT_EQ(excuseOf(v, "exempted", outputFinding("x")), "exempted by the declaration");
}

// Runs a test inside a fresh temporary working directory.
class LegacyHostPathTest : public ::testing::Test {
 protected:
  // The content does not matter, because legacyHostPath asks only whether a path exists.
  void touch(const std::string& rel) const { work_dir_.Write(rel, "x"); }

  check::testing::ScopedWorkDir work_dir_;
};

TEST_F(LegacyHostPathTest, DropsTheFirstSegmentOnlyWhenThatNamesAnExistingPath) {
  touch("web/src/a.ts");
  touch("src/b.ts");
  // "web/" names the directory made for the first file and so exists as given. When neither form
  // exists, as with "repo/src/none.ts", the path comes back unshortened.
  struct Case {
    std::string path, want;
  } cases[] = {
      {"web/src/a.ts", "web/src/a.ts"},   // exists as given
      {"repo/src/b.ts", "src/b.ts"},      // only the shorter path exists
      {"repo/src/none.ts", "repo/src/none.ts"},
      {"b.ts", "b.ts"},                   // missing, no "/" to drop
      {"web/", "web/"},
      {"x/web", "web"},                   // a directory counts as existing
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(legacyHostPath(c.path), c.want) << c.path;
}

}  // namespace
}  // namespace tarvo::check
