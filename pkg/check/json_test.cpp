/*
 * Builds verdicts by hand, passes them to JSON and checks the text that comes back, without
 * running any check. One verdict fills the sections together and is compared with a golden file,
 * after a parse has shown that the text is well-formed. The others pin the edge cases: which keys
 * stay when nothing is set, what an attached but empty record looks like, and that a number JSON
 * can't express gives an error rather than text.
 */
#include "pkg/check/json.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/fs.h"
#include "internal/base/json_reader.h"
#include "pkg/check/testutil.h"
#include "pkg/check/verdict.h"

namespace tarvo::check {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Sets just the three fields these tests vary; the rest of the finding keeps its defaults, so a
// test that needs evidence adds it afterwards.
facts::Insight jsonFinding(std::string source, double confidence, std::string title) {
  facts::Insight in;
  in.source = std::move(source);
  in.confidence = confidence;
  in.title = std::move(title);
  return in;
}

TEST(VerdictJSON, EverySectionFilled) {
  Verdict v;
  v.Status = std::string(kPartialRegression);
  v.Policy.FailExplainers = {"constraints", "layers"};
  v.Policy.MinConfidence = 0.75;
  v.Policy.Thresholds = {{"spillover_packages", 0, 3}, {"other", 2, 0}};
  // One entry has its first field without a rule and the other a rule without the first field, so
  // each shape appears in the golden text.
  v.Policy.Suppressions = {{"Layer breach", "", "ann", "legacy", "2026-01-02"},
                           {"", "no-controller-db", "bob", "", "2026-03-04"}};
  auto census = std::make_shared<Census>();
  census->Recorded = true;
  census->FilesExcludedByIgnore = 3;
  // The three skips cover a reason without counts, counts without a reason, and neither.
  census->ProviderSkips = {{"scip", "not installed", {}}, {"lsp", "", {{"timeout", 2}, {"parse", 1}}}, {"bare", "", {}}};
  census->OutsideGraph = {{"imports", 4}, {"calls", 1}};
  census->DeadExemptions = 1;
  census->ProviderOverlap = {{"scip", 5, 0, 0}};
  v.Census = census;
  facts::Insight located = jsonFinding("constraints", 1, "Strict constraint r violated: a -> <b> & c");
  located.evidence = std::vector<facts::Evidence>{{"src/a.ts", "", "", "imports b", 3, 0, 1, 4}};
  v.Failures = {located};
  v.Advisories = {jsonFinding("cycles", 0.5, "Cycle")};
  v.Suppressed = {jsonFinding("layers", 1, "Layer breach x")};
  v.Exempted = {jsonFinding("constraints", 1, "Exempted from constraint r: a -> b")};
  v.Resolved = {jsonFinding("cycles", 1, "Gone")};
  v.Incidental = {jsonFinding("hotspots", 0.5, "Shifted")};
  v.Descriptive = {jsonFinding("constraints", 1, "Declared")};
  v.Silenced = {jsonFinding("constraints", 1, "Silenced")};
  v.Undeclared = {jsonFinding("constraints", 1, "Undeclared")};
  v.Declared = {jsonFinding("constraints", 1, "Newly declared")};
  v.Unattributed = {jsonFinding("constraints", 1, "Unattributed")};
  v.Measurements = {{"spillover_packages", "packages spilled over", 3}};
  v.Breaches = {{{"spillover_packages", "packages spilled over", 3}, true}};
  auto grading = std::make_shared<IntersectionGrading>();
  grading->SharedExtractors = {"typescript"};
  grading->SharedProviders = {"scip"};
  grading->Excluded = {{"python", "extractor", "current", 2, 0, 0, 1}};
  v.Intersection = grading;
  explainers::constraints::GuidanceMatch g;
  g.Rule = "use-repo";
  g.Component = "controllers";
  g.Message = "use the repository";
  g.Mode = "guide";
  g.Because = "one way in";
  g.Exemplars = {{"src/repo.ts", "present"}};
  g.MatchedFiles = {"src/controllers/a.ts"};
  v.Guidance = {g};
  auto reviewers = std::make_shared<Reviewers>();
  reviewers->Actor = "ann";
  reviewers->Window = 200;
  // The first route has its fields filled and a nested entry; the second has an empty name, zeros
  // and no nested entries, which shows how the same record looks when it is sparse.
  reviewers->Routes = {{"src/api", "bob", 0.5, 1, 3, 9, 0.01, true, {{"src/web", 0.4}}},
                       {"src/lib", "", 0, 0, 1, 1, 0, false, {}}};
  v.Reviewers = reviewers;
  v.ComparabilityWarnings = {"stale"};
  v.BlockingKinds = {"extractor_set"};
  v.AdvisoryKinds = {"stale_baseline"};
  v.EdgesAdded = 1;
  v.FactsAdded = 2;
  v.FactsChanged = 1;
  v.AddedByKind = {{"symbol", 1}, {"module", 1}};
  v.RemovedByKind = {};
  v.EdgeKindsAdded = {{"imports", 1}};
  // The pair holds one finding twice, differing just in confidence, 0.5 against 0.6.
  v.FindingsChanged = {{jsonFinding("fanin", 0.5, "Hub"), jsonFinding("fanin", 0.6, "Hub")}};
  auto delta = std::make_shared<diff::SnapshotDiff>();
  delta->BaselineRepo = "repo";
  delta->Comparability.Comparable = true;
  v.Diff = delta;

  auto json = JSON(v);
  ASSERT_TRUE(json.ok()) << json.error().message();
  EXPECT_TRUE(base::parse_json(*json).ok());
  // The title's angle brackets and ampersand must come out as unicode escapes. The parse above
  // would accept them raw as well, so this needs its own check.
  EXPECT_THAT(*json, HasSubstr("\\u003cb\\u003e \\u0026 c"));
  testing::ExpectGolden("json/full.json", *json);
}

// Compares the whole text, so an extra key, a changed order or a trailing line break fails it. The
// five counters stay at zero, and the empty explainer list is written as null, while the unset
// sections leave no key.
TEST(VerdictJSON, EmptyVerdict) {
  Verdict v;
  v.Status = std::string(kClean);
  v.Policy.MinConfidence = 1;
  v.AddedByKind = {};
  auto json = JSON(v);
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(*json, R"({
  "status": "clean",
  "policy": {
    "fail_explainers": null,
    "min_confidence": 1,
    "warn_only": false
  },
  "edges_added": 0,
  "edges_removed": 0,
  "facts_added": 0,
  "facts_removed": 0,
  "facts_changed": 0
})");
}

// A record that is attached is written even when it holds nothing. Its empty lists differ:
// shared_extractors becomes null and excluded becomes [], and reviewers keeps just its window of
// 0.
TEST(VerdictJSON, EmptyListsOfAttachedRecords) {
  Verdict v;
  v.Status = std::string(kPartialClean);
  v.Intersection = std::make_shared<IntersectionGrading>();
  v.Reviewers = std::make_shared<Reviewers>();
  auto json = JSON(v);
  ASSERT_TRUE(json.ok());
  EXPECT_THAT(*json, HasSubstr(R"("intersection_grading": {
    "shared_extractors": null,
    "excluded": []
  },
  "reviewers": {
    "window": 0
  },)"));
}

// JSON has no form for NaN, so the call must fail as a whole, and the message must name the value.
TEST(VerdictJSON, RefusesNonFiniteConfidence) {
  Verdict v;
  v.Status = std::string(kClean);
  v.Advisories = {jsonFinding("cycles", std::nan(""), "odd")};
  auto json = JSON(v);
  ASSERT_FALSE(json.ok());
  EXPECT_THAT(json.error().message(), HasSubstr("NaN"));
}

}  // namespace
}  // namespace tarvo::check
