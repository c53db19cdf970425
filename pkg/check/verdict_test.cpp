/*
 * Exercises the grading through its public functions, with findings built by hand instead of by
 * real explainers. A table of cases fills a fresh delta, runs EvaluateCurrent and compares status,
 * buckets, breaches and kind lists as a whole. Separate tests cover the absent delta, the counts
 * copied from a delta, the matching of breaches to exemptions, and the exit codes. The small
 * builders produce titles in the exact wording the grading code parses, so a change of wording
 * there must be made here too.
 */
#include "pkg/check/verdict.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarvo::check {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The defaults describe a finding that meets the standard floor of 1.0 but is neither strict nor
// an exemption, so without a policy it ends up in the advisories.
Insight Finding(std::string title, std::string source = "layers", double confidence = 1.0,
                bool informational = false) {
  Insight f;
  f.title = std::move(title);
  f.source = std::move(source);
  f.confidence = confidence;
  f.informational = informational;
  return f;
}

// The source must be "constraints" as well as the title matching, or the grading treats the
// finding as an ordinary one. The witness is the text after "violated: ", which exemptions are
// matched on.
Insight Strict(std::string_view rule, std::string_view witness) {
  return Finding(fmt::format("Strict constraint {} violated: {}", rule, witness), "constraints");
}

// Shares rule and witness with Strict, so Exemption("no-db", "a -> db") accounts for
// Strict("no-db", "a -> db").
Insight Exemption(std::string_view rule, std::string_view witness) {
  return Finding(fmt::format("Exempted from constraint {}: {}", rule, witness), "constraints");
}

// Fields are filled by position: the title prefix comes first and the rule second. Swapping them
// still compiles but changes what the entry matches.
Suppression PrefixEntry(std::string prefix) {
  return {std::move(prefix), "", "ana", "known", "2024-01-02"};
}

Suppression RuleEntry(std::string rule) {
  return {"", std::move(rule), "ana", "known", "2024-01-02"};
}

// The default floor of 0 goes through unresolved, which leaves EvaluateCurrent to turn it into
// 1.0.
Policy FailOn(std::vector<std::string> explainers, double floor = 0) {
  Policy p;
  p.FailExplainers = std::move(explainers);
  p.MinConfidence = floor;
  return p;
}

Policy Suppressing(std::vector<Suppression> entries, std::vector<std::string> explainers = {}) {
  Policy p = FailOn(std::move(explainers));
  p.Suppressions = std::move(entries);
  return p;
}

// Sets no fail explainers, so apart from strict findings only a fatal breach can produce a
// regression.
Policy Limits(std::vector<Threshold> thresholds, bool warn_only = false) {
  Policy p;
  p.Thresholds = std::move(thresholds);
  p.WarnOnly = warn_only;
  return p;
}

// The titles of every non-empty bucket, keyed by the bucket's JSON name, so
// a finding placed in a second bucket, or in the wrong one, shows up.
using Buckets = std::map<std::string, std::vector<std::string>>;

// Buckets without findings get no key, so an expected map lists just the filled ones. A new list
// in Verdict has to be added here by hand, or misplaced findings in it go unnoticed.
Buckets BucketsOf(const Verdict& v) {
  const std::pair<const char*, const std::vector<Insight>*> lists[] = {
      {"failures", &v.Failures},       {"advisories", &v.Advisories}, {"suppressed", &v.Suppressed},
      {"exempted", &v.Exempted},       {"resolved", &v.Resolved},     {"incidental", &v.Incidental},
      {"descriptive", &v.Descriptive}, {"silenced", &v.Silenced},     {"undeclared", &v.Undeclared},
      {"declared", &v.Declared},       {"unattributed", &v.Unattributed},
  };
  Buckets out;
  for (const auto& [name, list] : lists) {
    for (const Insight& f : *list) out[name].push_back(f.title);
  }
  return out;
}

// Designated initializers must follow the order of these members; the defaults let a case leave
// out what it does not use. The delta function is the exception: calling an empty std::function
// throws, so a case with nothing to add still passes an empty lambda. The status has to be set
// too, as the empty default equals no grade.
struct GradeCase {
  std::string name = {};
  std::function<void(diff::SnapshotDiff&)> delta = {};
  std::vector<Insight> current = {};
  std::vector<Measurement> measurements = {};
  Policy policy = {};
  std::string status = {};
  Buckets buckets = {};
  std::vector<std::pair<int64_t, bool>> breaches = {};  // count, fatal
  std::vector<std::string> blocking = {};
  std::vector<std::string> advisory = {};
};

Measurement Spillover(int64_t count) { return {"spillover_packages", "packages", count}; }

// The lambdas run after this function has returned, so they capture the findings below by value;
// references to these locals would dangle.
std::vector<GradeCase> GradeCases() {
  const Insight cycle = Finding("Import cycle a -> b -> a", "cycles");
  const Insight layer = Finding("Layer skipped: ui -> db");
  const Insight strict = Strict("no-db", "ui -> db");
  // Same rule as the finding above but another witness, so the titles differ and both can be
  // placed. In the case listing this one twice in the current snapshot, the second copy is skipped
  // as seen.
  const Insight strict_old = Strict("no-db", "api -> db");
  const Insight exempt = Exemption("no-db", "legacy -> db");
  return {
      {.name = "no policy reports every finding as advisory",
       .delta =
           [=](diff::SnapshotDiff& d) {
             // With no fail explainers even a certain cycle is only advisory.
             d.FindingsNew = {layer, cycle};
             d.FindingsResolved = {Finding("Gone")};
             d.FindingsSilenced = {Finding("Silent")};
             d.FindingsNewIncidental = {Finding("Incidental new")};
             // Expected behind the new incidental finding in the same bucket, which pins the order
             // the two lists are joined in.
             d.FindingsResolvedIncidental = {Finding("Incidental resolved")};
           },
       .status = "clean",
       .buckets = {{"advisories", {layer.title, cycle.title}},
                   {"resolved", {"Gone"}},
                   {"silenced", {"Silent"}},
                   {"incidental", {"Incidental new", "Incidental resolved"}}}},
      {.name = "a blocking kind declines grading with the buckets filled",
       .delta =
           [=](diff::SnapshotDiff& d) {
             d.Comparability.add(diff::kStaleBaseline, "stale");
             // One blocking kind is enough to decline grading; the stale baseline added before it
             // is merely reported.
             d.Comparability.add(diff::kExtractorSet, "extractors differ");
             // Would be a regression on its own. The expected status is incomparable while the
             // finding still shows in the failures, so grading is declined without emptying the
             // buckets.
             d.FindingsNew = {strict};
           },
       .status = "incomparable",
       .buckets = {{"failures", {strict.title}}},
       .blocking = {"extractor_set"},
       .advisory = {"stale_baseline"}},
      {.name = "an inverted pair is a usage error in neither kind list",
       .delta = [=](diff::SnapshotDiff& d) { d.Comparability.add(diff::kInvertedPair, "inverted"); },
       .status = "usage_error",
       .buckets = {}},
      {.name = "the floor 0 stands for 1.0",
       .delta =
           [=](diff::SnapshotDiff& d) {
             // The two values sit on either side of the inclusive floor: 0.99 < 1.0 sends the
             // first to the advisories, while 1.0 is not below the floor and fails.
             d.FindingsNew = {Finding("Cycle almost", "cycles", 0.99), Finding("Cycle sure", "cycles", 1.0)};
           },
       .policy = FailOn({"cycles"}),
       .status = "regression",
       .buckets = {{"advisories", {"Cycle almost"}}, {"failures", {"Cycle sure"}}}},
      {.name = "a negative floor admits every confidence",
       .delta = [=](diff::SnapshotDiff& d) { d.FindingsNew = {Finding("Cycle guess", "cycles", 0.1)}; },
       .policy = FailOn({"cycles"}, -1),
       .status = "regression",
       .buckets = {{"failures", {"Cycle guess"}}}},
      {.name = "suppressed and informational fail-explainer findings do not fail",
       .delta =
           [=](diff::SnapshotDiff& d) {
             // One explainer, three outcomes: the first title starts with the suppressed prefix,
             // the second is informational, and only the third reaches the fail-explainer test and
             // causes the regression.
             d.FindingsNew = {cycle, Finding("Cycle note", "cycles", 1.0, true), Finding("Cycle other", "cycles")};
           },
       .policy = Suppressing({PrefixEntry("Import cycle")}, {"cycles"}),
       .status = "regression",
       .buckets = {{"suppressed", {cycle.title}}, {"descriptive", {"Cycle note"}}, {"failures", {"Cycle other"}}}},
      {.name = "a covered new strict finding is suppressed",
       .delta = [=](diff::SnapshotDiff& d) { d.FindingsNew = {strict}; },
       .current = {strict},
       .policy = Suppressing({RuleEntry("no-db")}),
       .status = "clean",
       .buckets = {{"suppressed", {strict.title}}}},
      {.name = "a strict breach in the current snapshot fails once whether new or not",
       .delta = [=](diff::SnapshotDiff& d) { d.FindingsNew = {strict}; },
       .current = {strict_old, strict, strict_old},
       .status = "regression",
       .buckets = {{"failures", {strict.title, strict_old.title}}}},
      {.name = "a current strict breach the policy covers is suppressed",
       .delta = [](diff::SnapshotDiff&) {},
       .current = {strict_old},
       .policy = Suppressing({RuleEntry("no-db")}),
       .status = "clean",
       .buckets = {{"suppressed", {strict_old.title}}}},
      {.name = "a current exemption is listed once per title",
       .delta = [=](diff::SnapshotDiff& d) { d.FindingsNew = {Exemption("no-db", "new -> db")}; },
       .current = {exempt, Exemption("no-db", "new -> db"), exempt},
       .status = "clean",
       .buckets = {{"exempted", {"Exempted from constraint no-db: new -> db", exempt.title}}}},
      {.name = "warn-only keeps failures and fatal breaches listed and grades clean",
       .delta = [=](diff::SnapshotDiff& d) { d.FindingsNew = {strict}; },
       .measurements = {Spillover(5)},
       .policy = Limits({{"spillover_packages", 0, 3}}, true),
       .status = "clean",
       .buckets = {{"failures", {strict.title}}},
       .breaches = {{5, true}}},
      {.name = "a count at the fail level is a fatal breach",
       .delta = [](diff::SnapshotDiff&) {},
       .measurements = {Spillover(3)},
       .policy = Limits({{"spillover_packages", 0, 3}}),
       .status = "regression",
       .buckets = {},
       .breaches = {{3, true}}},
      {.name = "a count at the warn level breaches without effect",
       .delta = [](diff::SnapshotDiff&) {},
       .measurements = {Spillover(3), {"other", "things", 100}},
       .policy = Limits({{"spillover_packages", 2, 4}}),
       .status = "clean",
       .buckets = {},
       .breaches = {{3, false}}},
      {.name = "only the first threshold of a measurement applies",
       .delta = [](diff::SnapshotDiff&) {},
       .measurements = {Spillover(3)},
       .policy = Limits({{"spillover_packages", 0, 10}, {"spillover_packages", 1, 1}}),
       .status = "clean",
       .buckets = {}},
      {.name = "declared findings skip seen titles and keep their own placement",
       .delta =
           [=](diff::SnapshotDiff& d) {
             d.FindingsNew = {layer};
             // Each entry takes a different path. The layer finding was already placed as new and
             // is skipped, the second matches nothing and stays declared, the exemption is sorted
             // out before suppressions are tried, and "Known gap" starts with the suppressed
             // prefix "Known".
             d.FindingsDeclared = {layer, Finding("Declared one"), Exemption("r", "x"), Finding("Known gap")};
           },
       .policy = Suppressing({PrefixEntry("Known")}),
       .status = "clean",
       .buckets = {{"advisories", {layer.title}},
                   {"declared", {"Declared one"}},
                   {"exempted", {"Exempted from constraint r: x"}},
                   {"suppressed", {"Known gap"}}}},
      {.name = "undeclared breaches meet the exemptions known before the declared ones",
       .delta =
           [=](diff::SnapshotDiff& d) {
             // The current exemption for "legacy -> db" removes the first breach. The other two
             // remain: no exemption names "web -> db", and the one for rule r is still unplaced
             // when this list is filtered.
             d.FindingsUndeclared = {Strict("no-db", "legacy -> db"), Strict("no-db", "web -> db"),
                                     Strict("r", "x")};
             d.FindingsDeclared = {Exemption("r", "x")};
             // Filtered after the declared exemption has been placed, so both breaches are now
             // accounted for. The bucket ends up empty and is therefore absent from the expected
             // map.
             d.FindingsUnattributed = {Strict("r", "x"), Strict("no-db", "legacy -> db")};
           },
       .current = {exempt},
       .status = "clean",
       .buckets = {{"exempted", {exempt.title, "Exempted from constraint r: x"}},
                   {"undeclared", {"Strict constraint no-db violated: web -> db", "Strict constraint r violated: x"}}}},
  };
}

TEST(EvaluateCurrent, PlacesEveryFindingAndGrades) {
  for (const GradeCase& c : GradeCases()) {
    // All cases share the same assertion lines, so the trace is what tells which case failed.
    SCOPED_TRACE(c.name);
    auto delta = std::make_shared<diff::SnapshotDiff>();
    c.delta(*delta);
    const Verdict v = EvaluateCurrent(delta, c.current, c.measurements, c.policy);
    EXPECT_EQ(v.Status, c.status);
    EXPECT_EQ(BucketsOf(v), c.buckets);
    std::vector<std::pair<int64_t, bool>> breaches;
    // Reduced to count and severity for the comparison; the measurement's name is not checked
    // here.
    for (const Breach& b : v.Breaches) breaches.emplace_back(b.Measurement.Count, b.Fatal);
    EXPECT_EQ(breaches, c.breaches);
    EXPECT_EQ(v.BlockingKinds, c.blocking);
    EXPECT_EQ(v.AdvisoryKinds, c.advisory);
    // Compares pointers: the verdict has to share the delta it was given, not hold a copy.
    EXPECT_EQ(v.Diff, delta);
  }
}

TEST(EvaluateCurrent, AbsentDeltaIsUsageErrorWithOnlyThePolicy) {
  const Policy policy = Suppressing({PrefixEntry("x")}, {"cycles"});
  // The strict breach and the measurement are passed on purpose. Without the early return they
  // would show up in the failures and the measurements, which are expected to be empty below.
  const Verdict v = EvaluateCurrent(nullptr, {Strict("no-db", "a -> b")}, {Spillover(9)}, policy);
  EXPECT_EQ(v.Status, "usage_error");
  EXPECT_EQ(v.ExitCode(), 2);
  // The policy was built with floor 0, so this shows the floor is resolved even when nothing is
  // graded.
  EXPECT_EQ(v.Policy.MinConfidence, 1.0);
  EXPECT_THAT(v.Policy.FailExplainers, ElementsAre("cycles"));
  EXPECT_EQ(v.Policy.Suppressions.size(), 1u);
  EXPECT_THAT(BucketsOf(v), IsEmpty());
  EXPECT_THAT(v.Measurements, IsEmpty());
  EXPECT_EQ(v.Diff, nullptr);
}

TEST(EvaluateCurrent, CountsTheDeltaAndKeepsItsLists) {
  auto delta = std::make_shared<diff::SnapshotDiff>();
  facts::Fact route;
  route.kind = "route";
  facts::Fact module;
  module.kind = "module";
  // The repeated route separates counting from mere listing: three facts in total, but two kinds
  // with counts 2 and 1.
  delta->FactsAdded = {route, module, route};
  delta->FactsRemoved = {module};
  delta->FactsChanged = {{route, route}};
  delta->EdgesAdded = {{"a", "imports", "b", ""}, {"a", "calls", "c", ""}, {"b", "imports", "c", ""}};
  delta->EdgesRemoved = {{"x", "calls", "y", ""}};
  delta->FindingsChanged = {{Finding("before"), Finding("after")}};
  delta->Comparability.add(diff::kStaleBaseline, "baseline is old");
  // Same kind with a second message. Both warnings must survive, while the kind is expected only
  // once among the advisory kinds.
  delta->Comparability.add(diff::kStaleBaseline, "very old");

  // The empty policy has no thresholds, so the measurement causes no breach yet must still be
  // carried into the verdict.
  const Verdict v = EvaluateCurrent(delta, {}, {Spillover(1)}, {});
  EXPECT_EQ(v.FactsAdded, 3);
  EXPECT_EQ(v.FactsRemoved, 1);
  EXPECT_EQ(v.FactsChanged, 1);
  EXPECT_EQ(v.EdgesAdded, 3);
  EXPECT_EQ(v.EdgesRemoved, 1);
  EXPECT_EQ(v.AddedByKind, (std::map<std::string, int64_t>{{"module", 1}, {"route", 2}}));
  EXPECT_EQ(v.RemovedByKind, (std::map<std::string, int64_t>{{"module", 1}}));
  EXPECT_EQ(v.EdgeKindsAdded, (std::map<std::string, int64_t>{{"calls", 1}, {"imports", 2}}));
  EXPECT_EQ(v.EdgeKindsRemoved, (std::map<std::string, int64_t>{{"calls", 1}}));
  ASSERT_EQ(v.FindingsChanged.size(), 1u);
  EXPECT_EQ(v.FindingsChanged[0].After.title, "after");
  EXPECT_THAT(v.ComparabilityWarnings, ElementsAre("baseline is old", "very old"));
  EXPECT_THAT(v.AdvisoryKinds, ElementsAre("stale_baseline"));
  ASSERT_EQ(v.Measurements.size(), 1u);
  EXPECT_EQ(v.Measurements[0].Name, "spillover_packages");
  EXPECT_EQ(v.Status, "clean");
}

TEST(WithoutExempted, DropsOnlyBreachesAnExemptionAccountsFor) {
  // These reduce to the keys "no-db: a -> db" and "x: y", which the cases below are matched
  // against.
  const std::vector<Insight> exempted = {Exemption("no-db", "a -> db"), Finding("Exempted from constraint x: y", "")};
  struct Case {
    std::string title;
    bool kept;
  };
  // A breach is dropped only if rule and witness both agree with a key. "no-dbx" shows that rules
  // are compared whole and not by prefix, and "broke" that a title without " violated: " is kept
  // even though it names an exempted rule. The plain and advisory wordings are dropped like the
  // strict one.
  const Case cases[] = {
      {"Strict constraint no-db violated: a -> db", false},
      {"Constraint no-db violated: a -> db", false},
      {"Strict constraint no-db violated: b -> db", true},
      {"Strict constraint no-dbx violated: a -> db", true},
      {"Advisory constraint x violated: y", false},  // the exemption's source is not tested
      {"Layer no-db violated: a -> db", true},       // no rule id
      {"Strict constraint no-db broke: a -> db", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(withoutExempted({Finding(c.title)}, exempted).size(), c.kept ? 1u : 0u);
  }
  const std::vector<Insight> findings = {Finding("Strict constraint no-db violated: a -> db")};
  // An exempted breach stays when there are no exemptions to compare with; an empty list on either
  // side returns the findings unchanged.
  EXPECT_EQ(withoutExempted(findings, {}).size(), 1u);
  EXPECT_THAT(withoutExempted({}, exempted), IsEmpty());
}

// The last two cases pin the fallback: the comparison is exact, so "Clean" with a capital is
// unknown text and gives 2 rather than 0.
TEST(ExitCode, MapsEveryStatus) {
  const std::pair<std::string_view, int> cases[] = {
      {"clean", 0},        {"partial_clean", 0}, {"regression", 1}, {"partial_regression", 1},
      {"incomparable", 3}, {"usage_error", 2},   {"", 2},           {"Clean", 2},
  };
  for (const auto& [status, code] : cases) EXPECT_EQ(ExitCode(status), code) << status;
}

}  // namespace
}  // namespace tarvo::check
