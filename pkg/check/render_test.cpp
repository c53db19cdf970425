/*
 * Builds verdicts by hand and checks the text that rendering makes of them, along with the short
 * keys drawn from the same verdicts. Larger reports go through Render and are compared with golden
 * texts, while headlines, notes and the smaller helpers are checked against strings in
 * table-driven cases. Tests that show source lines first write files into a scoped work directory,
 * because evidence names its files by relative path. Counts, kinds and diffs are separate fields
 * of a verdict, so a test has to fill in whichever ones its expected text depends on.
 */
#include "pkg/check/render.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/fs.h"
#include "internal/base/str.h"
#include "internal/base/utf8.h"
#include "pkg/check/render_blocks.h"
#include "pkg/check/testutil.h"
#include "pkg/check/verdict.h"

namespace tarvo::check {
namespace {

using facts::Evidence;
using facts::Insight;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Takes its arguments by value and moves the strings and the evidence into the result, so callers
// can pass temporaries and literals without extra copies.
Insight renderFinding(std::string source, double confidence, std::string title, std::vector<Evidence> evidence = {}) {
  Insight in;
  in.source = std::move(source);
  in.confidence = confidence;
  in.title = std::move(title);
  // With no evidence passed, the field keeps whatever a fresh Insight holds.
  if (!evidence.empty()) in.evidence = std::move(evidence);
  return in;
}

// The defaults stand for an unknown position: an empty file or a line of 0 gives no source frame.
// The end line is not a parameter, so a case that needs a span over several lines must set
// end_line itself, as the Underline test does.
Evidence renderEvidence(std::string detail, std::string file = "", int32_t line = 0, int32_t column = 0,
                        int32_t end_column = 0) {
  Evidence e;
  e.detail = detail;
  e.file = file;
  e.line = line;
  e.column = column;
  e.end_column = end_column;
  return e;
}

// A line of 0 means that only the file is known, and location() then prints the file without a
// number.
facts::Fact renderFact(std::string kind, std::string name, std::string file = "", int32_t line = 0) {
  facts::Fact f;
  f.kind = kind;
  f.name = name;
  f.file = file;
  f.line = line;
  return f;
}

using RenderWorkDir = testing::ScopedWorkDir;

// One verdict fills many finding lists at once, so the golden text pins the order and headings of
// the sections as well as their lines. A change of wording in any section it covers needs the
// golden text changed too.
TEST(RenderReport, RegressionWithFramesAndSections) {
  // Must outlive the call to Render, which reads the source lines for its frames through the
  // relative paths in the evidence.
  RenderWorkDir wd;
  // Line breaks are CRLF and the second line starts with two tabs, so the frame has to cope with a
  // trailing carriage return and keep its carets aligned under tabs.
  wd.Write("src/controllers/users.ts",
           "export function list() {\r\n\t\treturn db.query(\"users\");\r\n}\r\n");
  Verdict v;
  v.Status = std::string(kRegression);
  v.Policy.FailExplainers = {"layers", "cycles"};
  v.Policy.MinConfidence = 0;
  auto census = std::make_shared<Census>();
  census->Recorded = true;
  census->FilesExcludedByIgnore = 2;
  v.Census = census;
  v.Failures = {
      renderFinding("constraints", 1,
                    "Strict constraint no-controller-db violated:\n  src/controllers/users.ts ->  repositories/db",
                    {renderEvidence(" \t "), renderEvidence("forbidden  imports\nedge", "src/controllers/users.ts", 2,
                                                            3, 10),
                     renderEvidence("never shown", "src/controllers/users.ts", 1, 1, 3)}),
      renderFinding("layers", 1, "Layer breach beyond the file",
                    {renderEvidence("api -> db", "src/controllers/users.ts", 9, 1)}),
      renderFinding("", 1, "No evidence at all"),
  };
  // The same breach appears twice and differs only in its flag. The flag marks it as fatal, and
  // the headline count takes in only the fatal one.
  v.Breaches = {{{"spillover_packages", "packages spilled over", 3}, true},
                {{"spillover_packages", "packages spilled over", 3}, false}};
  v.Advisories = {renderFinding("hotspots", 1, "Hot file"), renderFinding("cycles", 0.6, "Maybe a cycle")};
  v.Descriptive = {renderFinding("constraints", 1, "Component declared: api")};
  v.Suppressed = {renderFinding("layers", 1, "Excused breach")};
  v.Exempted = {renderFinding("constraints", 1, "Exempted from constraint r: a -> b")};
  v.Resolved = {renderFinding("cycles", 0.9, "Gone cycle")};
  v.Silenced = {renderFinding("constraints", 1, "Constraint r violated: x")};
  v.Declared = {renderFinding("constraints", 1, "Constraint n violated: y")};
  v.Undeclared = {renderFinding("constraints", 1, "Constraint o violated: z")};
  v.Unattributed = {renderFinding("constraints", 1, "Constraint p violated: w")};
  testing::ExpectGolden("render/regression.txt", Render(v));
}

// Names come from the repository: a file named to hold workflow commands or
// terminal escapes must not give the report (which CI prints) a line of its
// own, nor send a control byte; the report stays valid UTF-8.
TEST(RenderReport, HostileNamesStayOnTheirLines) {
  // Mixes four kinds of trouble: line breaks followed by workflow commands, an escape sequence
  // that sets a terminal title, a bell, and the byte 0xFF, which can never occur in valid UTF-8.
  const std::string hostile = "app/broken\n::error file=x.py,line=9::INJECTED\n::add-mask::x\n\x1b]0;TITLE\a\xFF.py";
  RenderWorkDir wd;
  wd.Write("src/a.ts", "let a = 1;\n\tb(\x1b[2J);\n");
  Verdict v;
  v.Status = std::string(kRegression);
  v.Policy.FailExplainers = {"layers"};
  // The name is placed in a title, an evidence detail and an evidence file, and below in a fact
  // and an edge, so that the different writers each have to escape it.
  v.Failures = {renderFinding("layers", 1, "Layer violation in " + hostile,
                              {renderEvidence("imports " + hostile, "src/a.ts", 2, 2, 3)}),
                renderFinding("layers", 1, "Another", {renderEvidence("in " + hostile, hostile, 1)})};
  auto delta = std::make_shared<diff::SnapshotDiff>();
  delta->FactsAdded = {renderFact("module", hostile, hostile, 3)};
  delta->EdgesAdded = {{hostile, "imports", hostile, ""}};
  v.Diff = delta;
  v.FactsAdded = 1;
  v.EdgesAdded = 1;
  const std::string out = Render(v);
  for (std::string_view rest = out; !rest.empty();) {
    // A width of 1 is what tells a decoding error from a real U+FFFD, which takes three bytes. The
    // replacement character is allowed in the output, a stray byte is not.
    const auto [r, width] = base::decode_rune(rest);
    ASSERT_FALSE(r == base::kRuneError && width == 1) << "invalid UTF-8 at byte " << out.size() - rest.size();
    // Only the line break and the tab may stay among the control characters: the first ends the
    // report's own lines, the second comes from quoted source lines.
    ASSERT_FALSE((r < 0x20 && r != '\n' && r != '\t') || r == 0x7F) << "control at byte " << out.size() - rest.size();
    rest.remove_prefix(width);
  }
  // A workflow command counts only at the start of a line, so the text "::error" may stay visible
  // in the middle of one.
  for (std::string_view line : base::split_views(out, '\n')) EXPECT_FALSE(line.starts_with("::")) << line;
  // Control characters turn into visible escapes, such as a line break into a backslash and an n,
  // while the invalid byte becomes U+FFFD, written here as its bytes EF BF BD.
  EXPECT_THAT(out, HasSubstr("app/broken\\n::error file=x.py,line=9::INJECTED\\n::add-mask::x\\n\\x1b]0;TITLE\\a"
                             "\xEF\xBF\xBD.py"));
  EXPECT_THAT(out, HasSubstr("\tb(\\x1b[2J);"));  // the source line keeps its tab
}

// Covers the parts around a passing verdict: warnings, the graded intersection, guidance,
// reviewers, changed findings and the delta. The delta holds entries that test the limits and
// orders which the RenderDelta tests check one at a time.
TEST(RenderReport, CleanWithDeltaAndAttachments) {
  Verdict v;
  v.Status = std::string(kClean);
  v.Policy.MinConfidence = 1;
  v.ComparabilityWarnings = {"the baseline is 3 days old", "inverted"};
  v.AdvisoryKinds = {"stale_baseline", "some_new_kind"};
  auto grading = std::make_shared<IntersectionGrading>();
  grading->SharedExtractors = {"typescript", "go"};
  grading->SharedProviders = {"scip"};
  // The four numbers are baseline facts, current facts, baseline findings and current findings, as
  // the ExclusionTally test shows. The second entry is all zeros and so takes the wording for an
  // exclusion that matched nothing.
  grading->Excluded = {{"python", "extractor", "current", 2, 1, 0, 1}, {"lsp", "provider", "baseline", 0, 0, 0, 0}};
  v.Intersection = grading;
  v.Advisories = {renderFinding("cycles", 0.5, "Cycle a -> b")};
  explainers::constraints::GuidanceMatch g;
  g.Rule = "use-repo";
  g.Component = "controllers";
  g.Message = "go through the repository layer";
  g.Mode = "guide";
  g.Exemplars = {{"src/repositories/users.ts", "present"}, {"src/x.ts", "unmeasured"}};
  for (int i = 0; i < 13; ++i) g.MatchedFiles.push_back("src/controllers/f" + std::to_string(i) + ".ts");
  v.Guidance = {g};
  auto reviewers = std::make_shared<Reviewers>();
  reviewers->Actor = "Ann \"A\"";
  reviewers->ActorUnknown = true;
  reviewers->Window = 200;
  reviewers->Cause = "shallow";
  ReviewerRoute owned{"src/api", "Bob", 0.625, 2, 5, 40, 0.025, true,
                      {{"src/a", 0.5}, {"src/b", 0.25}, {"src/c", 0.125}, {"src/d", 0.3}}};
  reviewers->Routes.push_back(owned);
  reviewers->Routes.push_back({"src/lib", "", 0, 1, 3, 7, 0, false, {}});
  for (int i = 0; i < 11; ++i) reviewers->Routes.push_back({"src/m" + std::to_string(i), "Cy", 1, 0, 1, 1, 0, false, {}});
  v.Reviewers = reviewers;
  // The titles read the same once white space is collapsed, but 0.80 and 0.85 print differently,
  // so this pair counts as a visible change.
  Insight before = renderFinding("fanin", 0.8, "Hub  x");
  Insight after = renderFinding("fanin", 0.85, "Hub x");
  // Both confidences print as 0.80 and both titles as "Hub y", so displayDiffers is false for this
  // pair although the stored values differ.
  Insight evidence_only = renderFinding("fanin", 0.801, "Hub\ty");
  Insight evidence_only_after = renderFinding("fanin", 0.799, "Hub y");
  v.FindingsChanged = {{before, after},
                       {evidence_only, evidence_only_after},
                       {renderFinding("", 0.5, "Old"), renderFinding("", 0.5, "New")}};
  v.Incidental = {renderFinding("hotspots", 0.5, "Shifted"), renderFinding("hotspots", 0.5, "Moved")};

  auto delta = std::make_shared<diff::SnapshotDiff>();
  for (int i = 0; i < 8; ++i) delta->FactsAdded.push_back(renderFact("symbol", "pkg.Sym" + std::to_string(i), "a.ts", i));
  for (int i = 0; i < 5; ++i) delta->FactsAdded.push_back(renderFact("module", "mod" + std::to_string(i), "m"));
  // The first name has 46 code points, two over the limit of shortenedName, and its two-byte first
  // letter makes the byte count differ from the number of code points.
  delta->FactsRemoved = {renderFact("file_ref", "ü-" + std::string(44, 'n')), renderFact("association", "assoc")};
  // The sources are deliberately out of order, and the depends_on edge carries its target inside
  // its source, of which edgeSource keeps "src".
  delta->EdgesAdded = {{"svc/b", "calls", "x", ""},
                       {"src -> lodash", "depends_on", "lodash", ""},
                       {"svc/a", "handled_by", "h", ""},
                       {"svc/a", "imports", "y", ""}};
  // Nothing stands before the arrow, so edgeSource keeps this source whole rather than print an
  // empty name.
  delta->EdgesRemoved = {{" -> odd", "declares", "z", ""}};
  v.Diff = delta;
  // The totals are fields of their own and are not worked out from the diff. That is why four
  // changed facts can be reported here with none listed in the delta.
  v.FactsAdded = 13;
  v.FactsRemoved = 2;
  v.FactsChanged = 4;
  v.EdgesAdded = 4;
  v.EdgesRemoved = 1;
  v.AddedByKind = {{"symbol", 8}, {"module", 5}};
  // A kind whose count is zero on both sides, like route here, is dropped from the list of fact
  // kinds.
  v.RemovedByKind = {{"file_ref", 1}, {"association", 1}, {"route", 0}};
  v.EdgeKindsAdded = {{"calls", 1}, {"depends_on", 1}, {"handled_by", 1}, {"imports", 1}};
  v.EdgeKindsRemoved = {{"declares", 1}, {"calls", 0}};
  testing::ExpectGolden("render/clean_delta.txt", Render(v));
}

// An incomparable verdict that still holds a failure and an advisory, with one blocking and one
// advisory kind, so the golden text fixes how findings read when the gate declines to grade.
TEST(RenderReport, DeclinedListsFindingsUngraded) {
  Verdict v;
  v.Status = std::string(kIncomparable);
  v.Policy.FailExplainers = {"layers"};
  v.ComparabilityWarnings = {"extractor set differs"};
  v.BlockingKinds = {"extractor_set"};
  v.AdvisoryKinds = {"pre_receipt"};
  v.Failures = {renderFinding("layers", 1, "Layer breach")};
  v.Advisories = {renderFinding("layers", 0.99, "Weak breach")};
  testing::ExpectGolden("render/declined.txt", Render(v));
}

TEST(RenderReport, EmptyCleanVerdictIsOneLine) {
  Verdict v;
  v.Status = std::string(kClean);
  EXPECT_EQ(Render(v), "PASS — no architectural change.\n");
}

// A resolved finding gets its own section but does not alter the headline, unlike a removed fact,
// which turns it into "no structural regression" in the Headlines cases.
TEST(RenderReport, ResolvedOnlyKeepsNoChangeHeadline) {
  Verdict v;
  v.Status = std::string(kClean);
  v.Resolved = {renderFinding("cycles", 1, "Gone")};
  EXPECT_EQ(Render(v), "PASS — no architectural change.\n\nResolved by this change (1):\n  - [cycles] 1.00 — Gone\n");
}

// The numbers say how many entries of each sort to create. The flag enforcing adds a threshold as
// the policy, other_content adds one removed fact, and an empty want stands for a blank headline.
struct HeadlineCase {
  std::string name;
  std::string_view status;
  int failures = 0;
  int fatal = 0;
  int advisories = 0;
  bool enforcing = false;
  bool other_content = false;
  std::string want;
};

// The status picks the family of headline, and a FAIL adds fatal breaches to failures, so 1 and 1
// read as 2. A clean status tries its rules in order: failures reported under warn-only, then
// advisories with no policy, then advisories or other content, and last no change at all. The
// partial statuses follow the same order with their own wording.
TEST(RenderReport, Headlines) {
  const std::vector<HeadlineCase> cases = {
      {"usage", kUsageError, 0, 0, 0, false, false, "ERROR — the gate could not run.\n"},
      {"declined", kIncomparable, 0, 0, 0, false, false,
       "DECLINED — refusing to grade: the baseline is not comparable to the current snapshot.\n"},
      {"fail counts fatal breaches", kRegression, 1, 1, 0, true, false,
       "FAIL — 2 structural regressions introduced.\n"},
      {"fail by breach alone", kRegression, 0, 1, 0, true, false, "FAIL — 1 structural regression introduced.\n"},
      {"partial fail", kPartialRegression, 1, 0, 0, true, false,
       "FAIL (partial verdict) — 1 structural regression introduced.\n"},
      {"rule 1 warn-only", kClean, 2, 1, 3, true, false, "PASS (--warn-only) — 2 structural regressions reported, not failed.\n"},
      {"rule 1 partial", kPartialClean, 1, 0, 0, true, false,
       "PASS (partial verdict, --warn-only) — 1 structural regression reported, not failed.\n"},
      {"rule 2 no policy", kClean, 0, 0, 1, false, false,
       "PASS — 1 new finding reported, nothing enforced: no policy set.\n"},
      {"rule 2 partial", kPartialClean, 0, 0, 2, false, false,
       "PASS (partial verdict) — 2 new findings reported, nothing enforced: no policy set.\n"},
      {"rule 3 advisories under a policy", kClean, 0, 0, 1, true, false, "PASS — no structural regression.\n"},
      {"rule 3 content", kClean, 0, 0, 0, false, true, "PASS — no structural regression.\n"},
      {"rule 3 partial", kPartialClean, 0, 0, 0, false, true,
       "PASS (partial verdict) — no structural regression in the graded intersection.\n"},
      {"rule 4", kPartialClean, 0, 0, 0, false, false,
       "PASS (partial verdict) — no architectural change in the graded intersection.\n"},
      {"rule 5", kClean, 0, 0, 0, true, false, "PASS — no architectural change.\n"},
      {"unknown status", "odd", 1, 0, 0, false, false, ""},
  };
  for (const HeadlineCase& c : cases) {
    Verdict v;
    v.Status = std::string(c.status);
    for (int i = 0; i < c.failures; ++i) v.Failures.push_back(renderFinding("layers", 1, "F"));
    for (int i = 0; i < c.fatal; ++i) v.Breaches.push_back({{"m", "l", 1}, true});
    v.Breaches.push_back({{"m", "l", 1}, false});  // never counted
    for (int i = 0; i < c.advisories; ++i) v.Advisories.push_back(renderFinding("cycles", 0.5, "A"));
    // A threshold alone is enough to count as a policy here, without any explainer to fail on.
    if (c.enforcing) v.Policy.Thresholds = {{"m", 1, 0}};
    if (c.other_content) v.FactsRemoved = 1;
    const std::string got = Render(v);
    // Compares the first line only, with its line break, since the sections that follow vary with
    // the case. An unknown status leaves that line blank, which is why an empty want becomes a
    // lone line break.
    EXPECT_EQ(got.substr(0, got.find('\n') + 1), c.want.empty() ? "\n" : c.want) << c.name;
  }
}

// The note under the advisories depends first on whether any explainer can fail the run, then on
// how the confidences sit against the floor. With a policy set there are three outcomes: all
// below, all at the floor, or mixed, as with 1 and 0.2. The advisories come from hotspots, which
// no case enforces.
TEST(RenderReport, AdvisoryNotes) {
  struct Case {
    std::string name;
    std::vector<std::string> fail_on;
    bool threshold;
    std::vector<double> confidences;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"no policy", {}, false, {0.5},
       "No --fail-on policy is set, so nothing in this run could fail the build. These are\nreported for you to "
       "judge. Enforce the ones you want enforced: --fail-on=layers\n(`tarvo check --help` lists all 22).\n"},
      {"threshold only", {}, true, {0.5},
       "No --fail-on policy is set, so no FINDING could fail this run — only the threshold\nabove grades it. These "
       "are reported for you to judge; enforce the ones you want\nenforced: --fail-on=layers (`tarvo check --help` "
       "lists all 22).\n"},
      {"below floor", {"layers"}, false, {0.5}, "\nConfidence < 1.00 is a candidate to verify, not a verdict.\n"},
      {"at floor", {"layers", "cycles"}, false, {1},
       "These met the 1.00 confidence floor. They did not fail the build because their\nexplainer is outside "
       "[layers, cycles] — add it to --fail-on to enforce them.\n"},
      {"mixed", {"layers"}, false, {1, 0.2},
       "Mixed: the ones under 1.00 are candidates to verify, not verdicts. The rest met the\nfloor and were not "
       "failed because their explainer is outside [layers].\n"},
  };
  for (const Case& c : cases) {
    Verdict v;
    v.Status = std::string(kClean);
    v.Policy.FailExplainers = c.fail_on;
    if (c.threshold) v.Policy.Thresholds = {{"m", 1, 0}};
    for (double conf : c.confidences) v.Advisories.push_back(renderFinding("hotspots", conf, "A"));
    const std::string got = Render(v);
    EXPECT_THAT(got, HasSubstr(c.want)) << c.name;
    // The heading looks at the explainers alone, so a run with just a threshold still reads "no
    // failure policy set", although the headline treats a threshold as a policy.
    EXPECT_THAT(got, HasSubstr(c.fail_on.empty() ? "New findings (reported — no failure policy set):"
                                                 : "New findings (advisory — below the failure policy):"))
        << c.name;
  }
}

TEST(RenderReport, WarnOnlyFailuresSection) {
  Verdict v;
  v.Status = std::string(kClean);
  v.Policy.WarnOnly = true;
  v.Policy.FailExplainers = {"layers"};
  v.Failures = {renderFinding("layers", 1, "A"), renderFinding("layers", 1, "B")};
  const std::string got = Render(v);
  EXPECT_THAT(got, StartsWith("PASS (--warn-only) — 2 structural regressions reported, not failed.\n\n"
                              "Regressions (would fail; --warn-only):\n"));
  // The test sets no minimum confidence, so 1.00 is what an untouched policy gives.
  EXPECT_THAT(got, HasSubstr("\nPolicy: fail on new findings from [layers] at confidence >= 1.00.\n"));
}

TEST(RenderReport, FrameNeedsAReadableLineInRange) {
  RenderWorkDir wd;
  wd.Write("a.ts", "one\ntwo\n");
  Verdict v;
  struct Case {
    Evidence e;
    std::string want;
  };
  const std::vector<Case> cases = {
      {renderEvidence("d", "a.ts", 2, 1, 4), "      a.ts:2\n      two\n      ^^^\n"},
      {renderEvidence("d", "a.ts", 3, 1), "      a.ts:3\n      \n"},  // the empty text after the last line break
      {renderEvidence("d", "a.ts", 4, 1), ""},
      {renderEvidence("d", "a.ts", 0, 1), ""},
      {renderEvidence("d", "missing.ts", 1, 1), ""},
      {renderEvidence("d", (std::filesystem::current_path() / "a.ts").string(), 1, 1), ""},  // absolute: refused
      {renderEvidence("d", "", 1, 1), ""},
  };
  for (const Case& c : cases) {
    std::string out;
    writeFrame(out, v, c.e);
    EXPECT_EQ(out, c.want) << c.e.file.view() << ":" << c.e.line;
  }
}

// Columns count from 1 and the end column is left out of the span, so 3 to 6 draws three carets.
// Characters before the start become spaces, except that tabs stay tabs, which keeps the carets
// under the text at any tab width: column 3 of "a", tab, "b" gives a space, a tab and one caret.
// An end line of 0 is treated as the same line.
TEST(RenderText, Underline) {
  struct Case {
    std::string line;
    int32_t column, end_column, line_no, end_line;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"\t\tfoo(bar)", 3, 6, 1, 1, "\t\t^^^"},
      {"\t\tfoo(bar)", 3, 6, 1, 2, "\t\t^^^^^^^^"},  // spans lines: carets to the end
      {"a\tb", 3, 4, 1, 0, " \t^"},
      {"abc", 2, 0, 1, 0, " ^^"},    // no end column: to the end
      {"abc", 2, 2, 1, 0, " ^^"},    // end not after the column: to the end
      {"abc", 1, 99, 1, 0, "^^^"},   // end clipped to the line
      {"abc", 4, 0, 1, 0, "   "},    // one past the end: filler only
      {"abc", 5, 0, 1, 0, ""},
      {"abc", 0, 2, 1, 0, ""},
      {"abc", -1, 2, 1, 0, ""},
      {"", 1, 0, 1, 0, ""},
  };
  for (const Case& c : cases) {
    Evidence e;
    e.column = c.column;
    e.end_column = c.end_column;
    e.line = c.line_no;
    e.end_line = c.end_line;
    EXPECT_EQ(underline(c.line, e), c.want) << c.line << " col " << c.column;
  }
}

TEST(RenderText, SmallForms) {
  EXPECT_EQ(plural(0, "file", "files"), "0 files");
  EXPECT_EQ(plural(1, "file", "files"), "1 file");
  EXPECT_EQ(plural(2, "file", "files"), "2 files");
  // The singular is used for exactly 1, so -1 takes the plural.
  EXPECT_EQ(plural(-1, "file", "files"), "-1 files");
  EXPECT_EQ(oneLine("  a\n\tb  c\r\n"), "a b c");
  EXPECT_EQ(oneLine(" \n "), "");
  EXPECT_EQ(oneLine("a\u00a0b"), "a b");  // Unicode white space separates words too
  // Numbers round the exact binary value, ties to even.
  EXPECT_EQ(fixed0(0.5), "0");
  EXPECT_EQ(fixed0(1.5), "2");
  EXPECT_EQ(fixed0(2.5), "2");
  EXPECT_EQ(fixed0(62.5), "62");
  // 0.125 is exact in binary and thus a true tie, which goes to the even digit: 0.12, not 0.13.
  EXPECT_EQ(fixed2(0.125), "0.12");
  EXPECT_EQ(fixed2(0.135), "0.14");
  EXPECT_EQ(fixed2(1), "1.00");
  EXPECT_EQ(fixed2(std::nan("")), "NaN");
  EXPECT_EQ(fixed2(-std::numeric_limits<double>::infinity()), "-Inf");
  // A side that is zero is left out, but if both are zero the result is "+0", so a row never ends
  // up with an empty count.
  EXPECT_EQ(signedCounts(3, 0), "+3");
  EXPECT_EQ(signedCounts(0, 2), "-2");
  EXPECT_EQ(signedCounts(3, 2), "+3 / -2");
  EXPECT_EQ(signedCounts(0, 0), "+0");
}

// The limit is 44 code points including the ellipsis. A longer name loses its front and keeps its
// last 43 code points, so "b" followed by 44 letters becomes the ellipsis and 43 letters. Counting
// bytes instead would shorten the 88-byte name that must stay whole.
TEST(RenderText, ShortenedNamesCountCodePoints) {
  const std::string ascii44(44, 'a');
  EXPECT_EQ(shortenedName(ascii44), ascii44);
  EXPECT_EQ(shortenedName("b" + ascii44), "…" + std::string(43, 'a'));
  std::string wide;
  for (int i = 0; i < 44; ++i) wide += "ü";  // 88 bytes, 44 code points
  EXPECT_EQ(shortenedName(wide), wide);
  std::string wide45 = "x" + wide;
  std::string want = "…";
  for (int i = 0; i < 43; ++i) want += "ü";
  EXPECT_EQ(shortenedName(wide45), want);
}

// What is on disk decides. The path repo/a.ts exists in the work directory and stays whole, while
// label/src/b.ts does not and loses its first part. The bare a.ts has no leading part to lose.
TEST(RenderText, RepoRelative) {
  RenderWorkDir wd;
  wd.Write("repo/a.ts", "x");
  EXPECT_EQ(repoRelative("a.ts"), "a.ts");
  EXPECT_EQ(repoRelative("repo/a.ts"), "repo/a.ts");
  EXPECT_EQ(repoRelative("label/src/b.ts"), "src/b.ts");
}

TEST(RenderDelta, FactAndEdgeOrders) {
  // Merges the kinds of both sides, naming symbol once although it is in both, and drops service,
  // whose count is zero. The order is a fixed ranking and not alphabetical: module comes before
  // symbol, and symbol before dependency.
  EXPECT_EQ(sortedKinds({{"file_ref", 1}, {"symbol", 2}, {"association", 1}, {"service", 0}},
                        {{"dependency", 1}, {"module", 1}, {"symbol", 1}}),
            (std::vector<std::string>{"module", "symbol", "dependency", "association", "file_ref"}));
  EXPECT_EQ(kindLabel("dependency"), "dependencies");
  EXPECT_EQ(kindLabel("storage"), "storage");
  EXPECT_EQ(kindLabel("symbol"), "symbols");
  EXPECT_EQ(kindLabel("class"), "class");
  // Unlike sortedKinds, this keeps kinds whose count is zero and prints them as "+0".
  EXPECT_EQ(edgeKindBreakdown({{"declares", 1}, {"handled_by", 2}, {"imports", 0}}, {{"has_method", 1}, {"calls", 0}}),
            "  (imports +0, calls +0, has_method -1, handled_by +2, declares +1)");
  EXPECT_EQ(edgeKindBreakdown({}, {}), "");
  // Cuts at the first arrow, so a source with two arrows still gives just "dir".
  EXPECT_EQ(edgeSource({"dir -> lodash -> x", "depends_on", "t", ""}), "dir");
  EXPECT_EQ(edgeSource({" -> lodash", "depends_on", "t", ""}), " -> lodash");
  EXPECT_EQ(location(renderFact("module", "m")), "");
  EXPECT_EQ(location(renderFact("module", "m", "a.ts", 0)), "a.ts");
  EXPECT_EQ(location(renderFact("module", "m", "a.ts", 7)), "a.ts:7");
}

// The title counts all 13 entries even though 12 are printed. For facts, the five modules come
// first and leave room for symbols s0 to s6, so s7 is the one left out.
TEST(RenderDelta, ListsStopAfterTwelve) {
  std::vector<facts::Fact> facts;
  for (int i = 0; i < 8; ++i) facts.push_back(renderFact("symbol", "s" + std::to_string(i)));
  for (int i = 0; i < 5; ++i) facts.push_back(renderFact("module", "m" + std::to_string(i)));
  std::string out;
  writeFactLines(out, "Added", facts);
  EXPECT_THAT(out, StartsWith("\nAdded (13):\n  module     m0 "));
  EXPECT_THAT(out, HasSubstr("  symbol     s6 "));
  EXPECT_THAT(out, Not(HasSubstr("s7")));
  EXPECT_THAT(out, ::testing::EndsWith("  … 1 more (--detail for the full list)\n"));

  std::vector<diff::Edge> edges;
  for (int i = 0; i < 12; ++i) edges.push_back({"s" + std::to_string(i), "zeta", "t", ""});
  edges.push_back({"s", "alpha", "t", ""});  // same rank as zeta: ordered by source, not kind name
  // The writers append to the string, so it must be emptied before the edge list is checked on its
  // own.
  out.clear();
  writeEdgeLines(out, "New coupling", edges);
  EXPECT_THAT(out, HasSubstr("\n  s" + std::string(43, ' ') + " --alpha--> t\n"));
  // Sources sort as text, which puts s10 and s11 between s1 and s2. With the plain "s" in front,
  // s9 comes thirteenth and is cut.
  EXPECT_THAT(out, Not(HasSubstr("s9 ")));
  EXPECT_THAT(out, ::testing::EndsWith("  … 1 more (--detail for the full list)\n"));
}

// The counts come from the verdict's own fields, so the section works with a null diff. With no
// fact counts set, the row for facts is absent.
TEST(RenderDelta, WhatChangedWithoutDiff) {
  Verdict v;
  v.EdgesRemoved = 2;
  v.EdgeKindsRemoved = {{"calls", 2}};
  std::string out;
  writeWhatChanged(out, v);
  EXPECT_EQ(out, "\nWhat changed\n  edges        -2  (calls -2)\n");
}

// The section hangs on the warning texts; a blocking kind without one prints nothing.
TEST(RenderDelta, ComparabilityNeedsWarningTexts) {
  Verdict v;
  v.BlockingKinds = {"extractor_set"};
  std::string out;
  writeComparability(out, v);
  EXPECT_EQ(out, "");
}

// A side with nothing excluded is left out of the sentence. A side with findings but no facts
// still names its "0 facts", and if both sides are empty a separate sentence takes over.
TEST(RenderDelta, ExclusionTally) {
  EXPECT_EQ(exclusionTally({"p", "extractor", "current", 2, 1, 0, 1}),
            "2 facts on the baseline side, 1 fact and 1 finding on the current side not graded");
  EXPECT_EQ(exclusionTally({"p", "extractor", "current", 0, 0, 3, 0}), "0 facts and 3 findings on the baseline side not graded");
  EXPECT_EQ(exclusionTally({"p", "provider", "baseline", 0, 0, 0, 0}), "no facts on either side matched it");
}

TEST(RenderDelta, ReviewerCauses) {
  for (const auto& [cause, want] : std::vector<std::pair<std::string, std::string>>{
           {"no_git", "\nReviewers for this change — not measured: no readable git repository here\n"},
           {"empty_window", "\nReviewers for this change — not measured: no commits in the window\n"},
           {"odd", ""}}) {
    Verdict v;
    auto r = std::make_shared<Reviewers>();
    r->Cause = cause;
    // The route is there to show that these two causes win over it: the output says "not measured"
    // and does not name Bob.
    if (cause != "odd") r->Routes = {{"src/api", "Bob", 1, 0, 1, 1, 0, false, {}}};
    v.Reviewers = r;
    std::string out;
    writeReviewers(out, v);
    EXPECT_EQ(out, want) << cause;
  }
}

// Compares what a reader would see and not the stored values: titles with white space collapsed
// and confidences at two decimals. Hence 0.125 and 0.12 are equal, since the first rounds to 0.12.
TEST(RenderDelta, DisplayDiffers) {
  struct Case {
    std::string before_title, after_title;
    double before_conf, after_conf;
    bool want;
  };
  const std::vector<Case> cases = {
      {"A  b", "A b\n", 0.801, 0.799, false},
      {"A b", "A c", 0.8, 0.8, true},
      {"A", "A", 0.8, 0.81, true},
      {"A", "A", 0.125, 0.12, false},
  };
  for (const Case& c : cases) {
    diff::InsightChange ch{renderFinding("s", c.before_conf, c.before_title), renderFinding("s", c.after_conf, c.after_title)};
    EXPECT_EQ(displayDiffers(ch), c.want) << c.before_title << " / " << c.after_title;
  }
}

// The key sorts the blocking kinds and keeps duplicates, so it does not depend on their order. The
// reason keeps the order given and adds an explanation to the kinds it knows, leaving new_kind
// bare. Both are empty for a status other than incomparable, and the key is also empty when
// nothing blocks.
TEST(RenderKeys, DeclineKeyAndReason) {
  Verdict v;
  v.Status = std::string(kIncomparable);
  v.BlockingKinds = {"repo_label", "extractor_set", "new_kind", "extractor_set"};
  EXPECT_EQ(DeclineKey(v), "extractor_set,extractor_set,new_kind,repo_label");
  EXPECT_EQ(DeclineReason(v),
            "repo_label (the same repository is labelled differently on the two sides, so no fact matches across "
            "them and the delta describes neither snapshot); extractor_set (a language present on one side only "
            "makes all of its facts appear added or removed); new_kind; extractor_set (a language present on one "
            "side only makes all of its facts appear added or removed)");
  EXPECT_EQ(ReportKey(v), DeclineKey(v));
  v.Status = std::string(kRegression);
  EXPECT_EQ(DeclineKey(v), "");
  EXPECT_EQ(DeclineReason(v), "");
  v.Status = std::string(kIncomparable);
  v.BlockingKinds.clear();
  EXPECT_EQ(DeclineKey(v), "");
  EXPECT_EQ(ReportKey(v), "");
}

TEST(RenderKeys, ReportKey) {
  Verdict v;
  v.Policy.MinConfidence = 0.9;
  v.Failures = {renderFinding("layers", 0.2, "Z\nbreach"), renderFinding("cycles", 1, "A")};
  v.Advisories = {renderFinding("hotspots", 0.95, "hot"), renderFinding("cycles", 0.5, "weak"),
                  renderFinding("fanin", 0.9, "hub")};
  v.Status = std::string(kRegression);
  // Entries are sorted by source and keep the raw title, line break included. The failure at 0.2
  // is in the key although the floor is 0.9, so the floor does not filter failures here.
  EXPECT_EQ(ReportKey(v), "regression|cycles:A,layers:Z\nbreach");
  v.Status = std::string(kPartialRegression);
  EXPECT_EQ(ReportKey(v), "partial_regression|fanin:hub,hotspots:hot");
  v.Status = std::string(kClean);
  // For a clean verdict the key lists the advisories at or above the floor. The one at exactly 0.9
  // counts and the one at 0.5 does not.
  EXPECT_EQ(ReportKey(v), "clean|fanin:hub,hotspots:hot");
  ASSERT_EQ(UnenforcedAtFloor(v).size(), 2u);
  // UnenforcedAtFloor keeps the order of the advisories, so "hub" comes second here although it
  // sorts first in the key.
  EXPECT_EQ(UnenforcedAtFloor(v)[1].title, "hub");
  v.Advisories = {renderFinding("cycles", 0.5, "weak")};
  // With no advisory at the floor the key is empty, without even the status, although the failures
  // are still set.
  EXPECT_EQ(ReportKey(v), "");
}

TEST(RenderKeys, DetailIsTheDiffsCompactForm) {
  Verdict v;
  EXPECT_EQ(Detail(v), "");
  auto d = std::make_shared<diff::SnapshotDiff>();
  d->FactsAdded = {renderFact("module", "m", "a.ts")};
  v.Diff = d;
  // Compared with the diff's own output and not with a fixed string, so the compact form can
  // change its wording without breaking this test.
  EXPECT_EQ(Detail(v), d->RenderCompact());
  EXPECT_EQ(KindDescription("nope"), "");
}

}  // namespace
}  // namespace tarvo::check
