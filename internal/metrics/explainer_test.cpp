/*
 * Exercises the package-metrics explainer on two levels. RunOver sends a fixture through the
 * plugin stages, after which PropsOf reads back the props written on module facts and the insights
 * are compared with their full texts. Other tests call Explain, Prepare and Annotate directly to
 * pin how kept metrics are used and dropped. The last group feeds hand-made records to
 * metricsToInsights, with OffMain and a local hub builder supplying them, so that ordering, the
 * cap, confidence and hub choice are tested without a store.
 */
#include <memory>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/linkers/linktest/explain.h"
#include "internal/metrics/metrics.h"
#include "internal/metrics/testfacts.h"

namespace tarvo::metrics {
namespace {

using ::testing::ElementsAre;

// A failed run is reported here without stopping the test and yields an empty Outcome, which is
// why callers assert on the store or the titles before they look further.
linktest::Outcome RunOver(const std::string& fixture) {
  auto store = testing::LoadOrFail(fixture);
  linktest::Plugins plugins;
  plugins.explainers = {std::make_shared<Explainer>()};
  auto out = linktest::RunStages(*store, plugins);
  EXPECT_TRUE(out.ok());
  return out.ok() ? std::move(*out) : linktest::Outcome{};
}

// The module's five props as one line, "-" when it has none of them.
std::string PropsOf(const facts::Store& store, const std::string& repo, const std::string& name) {
  for (const facts::Fact& f : store.FactsRef()) {
    if (f.kind.view() != "module" || f.name.view() != name || f.repo.view() != repo) continue;
    // One prop stands for all five, since the edit writes them together; a partly written set
    // falls through to the check below.
    if (f.Prop("afferent") == nullptr) return "-";
    const int64_t* ca = f.PropAny("afferent").as_int();
    const int64_t* ce = f.PropAny("efferent").as_int();
    const double* i = f.PropAny("instability").as_float();
    const double* a = f.PropAny("abstractness").as_float();
    const double* d = f.PropAny("distance").as_float();
    // Keeps a prop of the wrong type apart from a missing one, so an integer stored as a float
    // does not pass unnoticed.
    if (!ca || !ce || !i || !a || !d) return "ill-typed";
    return fmt::format("Ca={} Ce={} I={} A={} D={}", *ca, *ce, *i, *a, *d);
  }
  // Kept apart from "-" so that a misspelt name in a test cannot look like a module without props.
  return "no module";
}

TEST(PackageMetricsExplainer, InsightsOfAReadBackSnapshot) {
  const linktest::Outcome out = RunOver("packages.jsonl");
  // Both off-main packages have distance 1, so the name decides their order. src/core comes back
  // as the hub because its Ca of 6 is above the limit of 4.
  ASSERT_THAT(linktest::Titles(out.insights),
              ElementsAre("Off main sequence: src/abstract (D=1.00)", "Off main sequence: src/core (D=1.00)",
                          "Most depended-upon package: src/core (Ca=6)"));
  const facts::Insight& useless = out.insights[0];
  // The functions that build the insights do not set a source; it is checked here on the outcome
  // of the whole run.
  EXPECT_EQ(useless.source, "package-metrics");
  EXPECT_EQ(useless.description,
            "Package \"src/abstract\" sits 1.00 from the main sequence (I=1.00, A=1.00) — useless (zone of "
            "uselessness: unstable + abstract — abstractions almost nothing depends on).");
  EXPECT_DOUBLE_EQ(useless.confidence, 0.9);
  ASSERT_TRUE(useless.evidence.has_value());
  ASSERT_EQ(useless.evidence->size(), 1u);
  EXPECT_EQ((*useless.evidence)[0].fact, "src/abstract");
  EXPECT_EQ((*useless.evidence)[0].detail, "Ca=0 Ce=1 N=3 I=1.00 A=1.00 D=1.00");
  // The explainer's evidence names a package and a detail but no file.
  EXPECT_TRUE((*useless.evidence)[0].file.empty());
  EXPECT_THAT(useless.actions, ElementsAre("Useless: remove the unused abstraction, or find concrete consumers for it."));

  const facts::Insight& rigid = out.insights[1];
  // Six dependents take the plural, "6 packages depend"; the singular form is tested with
  // hand-made records further down.
  EXPECT_EQ(rigid.description,
            "Package \"src/core\" sits 1.00 from the main sequence (I=0.00, A=0.00) — rigid (zone of pain: stable + "
            "concrete — 6 packages depend on it, so it is hard to change without editing dependents).");
  EXPECT_THAT(rigid.actions,
              ElementsAre("Stable hub: keep its public contract small, cohesive and stable; split it if it spans "
                          "multiple responsibilities. (Abstractness is only an approximation for dynamically-typed "
                          "languages, so \"extract interfaces\" may not apply.)"));

  const facts::Insight& hub = out.insights[2];
  EXPECT_EQ(hub.description,
            "\"src/core\" is depended upon by 6 other packages — a change-risk concentrator. Edits ripple across "
            "dependents, so keep its public contract stable.");
  EXPECT_DOUBLE_EQ(hub.confidence, 0.6);
  EXPECT_EQ((*hub.evidence)[0].detail, "Ca=6 I=0.00");
  EXPECT_THAT(hub.actions,
              ElementsAre("Stabilize the package's public contract; split it if it spans multiple responsibilities"));
}

TEST(PackageMetricsExplainer, AnnotatesTypedModulesOnly) {
  const linktest::Outcome out = RunOver("packages.jsonl");
  ASSERT_TRUE(out.store);
  // The two packages are opposite corners: src/core has only incoming dependencies and no
  // abstraction, src/abstract only an outgoing one and nothing concrete. Both end at distance 1.
  EXPECT_EQ(PropsOf(*out.store, "shop", "src/core"), "Ca=6 Ce=0 I=0 A=0 D=1");
  EXPECT_EQ(PropsOf(*out.store, "shop", "src/abstract"), "Ca=0 Ce=1 I=1 A=1 D=1");
  EXPECT_EQ(PropsOf(*out.store, "shop", "src/empty"), "-");     // type-less
  EXPECT_EQ(PropsOf(*out.store, "shop", "spec/models"), "-");   // excluded
  EXPECT_EQ(PropsOf(*out.store, "shop", "vendor/lib"), "-");    // generated
}

TEST(PackageMetricsExplainer, AnnotatesEachRepositorysOwnPackage) {
  const linktest::Outcome out = RunOver("union.jsonl");
  ASSERT_TRUE(out.store);
  // Both repositories have an app/models. The edit looks modules up by repository and name, so the
  // two must show different numbers and not share one record.
  EXPECT_EQ(PropsOf(*out.store, "alpha", "app/models"), "Ca=2 Ce=0 I=0 A=0 D=1");
  EXPECT_EQ(PropsOf(*out.store, "beta", "app/models"), "Ca=1 Ce=0 I=0 A=0.333 D=0.667");
  // The higher Ca of the two is 2, well short of a hub insight, and no package counts as off the
  // main sequence here either.
  EXPECT_TRUE(out.insights.empty());
}

// Each insight as one line: title, description and evidence details.
std::vector<std::string> Lines(const plugin::InsightList& insights) {
  // Confidence and actions are left out, so comparisons made through these lines do not cover
  // them.
  std::vector<std::string> out;
  for (const facts::Insight& in : insights) {
    std::string line = in.title + " | " + in.description;
    if (in.evidence) {
      for (const facts::Evidence& ev : *in.evidence) line += " | " + ev.detail;
    }
    out.push_back(std::move(line));
  }
  return out;
}

// The engine runs this Explain after every edit, from the metrics Prepare
// computed on the linked store: whatever props the annotators write (its
// own edit's, the dead-code and performance marks) change none of its
// insights.
TEST(PackageMetricsExplainer, InsightsIgnoreEveryPropAnAnnotatorWrites) {
  auto store = testing::LoadOrFail("packages.jsonl");
  Explainer ex;
  // Prepare is not called in this test, so nothing is kept and both Explain calls compute from the
  // store. That makes the second one a real test of the changed props.
  auto before = ex.Explain(base::Context::background(), *store);
  ASSERT_TRUE(before.ok());
  ASSERT_FALSE(before->empty());
  // The lambda has no condition on the fact, so facts other than modules get the props as well.
  store->UpdateWhere([](facts::Fact& f) {
    for (const char* key : {"afferent", "efferent", "instability", "abstractness", "distance"}) {
      // An integer 7 is out of range for the ratios, so metrics that read these props back would
      // come out visibly different.
      f.SetProp(key, base::Value(int64_t{7}));
    }
    for (const char* key : {"named_elsewhere", "library_api", "inert_marker"}) f.SetProp(key, base::Value(true));
    f.SetProp("orphan_class", base::Value("unused-type"));
    f.SetProp("perf_risk", base::Value("n-plus-one"));
  });
  auto after = ex.Explain(base::Context::background(), *store);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(Lines(*after), Lines(*before));
}

// An edit that keeps the fact count but turns every module into test code
// tells a kept answer from a fresh one.
TEST(PackageMetricsExplainer, ExplainTakesWhatPrepareComputedOnce) {
  auto store = testing::LoadOrFail("packages.jsonl");
  auto other = testing::LoadOrFail("packages.jsonl");
  // Changes a prop without adding or removing facts, so the count check in Explain cannot notice
  // it.
  const auto toTests = [](facts::Store& s) {
    s.UpdateWhere([](facts::Fact& f) {
      if (f.kind.view() == "module") f.SetProp("module_role", base::Value("test"));
    });
  };
  Explainer ex;
  // The reference answer, computed before the first Prepare and before the store is changed.
  const auto fresh = ex.Explain(base::Context::background(), *store);
  ASSERT_TRUE(fresh.ok());
  ASSERT_FALSE(fresh->empty());

  // The returned edit is not applied; the test needs only the metrics that Prepare keeps on the
  // side.
  ASSERT_TRUE(ex.Prepare(base::Context::background(), *store, nullptr).ok());
  toTests(*store);
  const auto kept = ex.Explain(base::Context::background(), *store);
  ASSERT_TRUE(kept.ok());
  // The modules are test code by now, so equal lines can only come from the metrics computed
  // before the change.
  EXPECT_EQ(Lines(*kept), Lines(*fresh));
  // The previous call used up the kept metrics, so this one computes from the changed store and
  // finds nothing to report.
  const auto again = ex.Explain(base::Context::background(), *store);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->empty());

  // Another store's Explain computes its own and drops what was kept.
  ASSERT_TRUE(ex.Prepare(base::Context::background(), *other, nullptr).ok());
  // A call for a different store than the one prepared: the address does not match, and the kept
  // metrics are cleared all the same.
  ASSERT_TRUE(ex.Explain(base::Context::background(), *store).ok());
  toTests(*other);
  const auto dropped = ex.Explain(base::Context::background(), *other);
  ASSERT_TRUE(dropped.ok());
  // Metrics still kept for this store would pass the address and count checks and give insights;
  // an empty result shows they were dropped.
  EXPECT_TRUE(dropped->empty());
}

TEST(PackageMetricsExplainer, EmptyStoreGivesNothing) {
  facts::Store store;
  Explainer ex;
  // With no typed package Prepare returns an empty edit, and Annotate must get through that
  // without an error.
  EXPECT_TRUE(ex.Annotate(base::Context::background(), store).ok());
  auto got = ex.Explain(base::Context::background(), store);
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->empty());
}

PackageMetric OffMain(const std::string& name, const std::string& repo, double d, int64_t ca = 0) {
  PackageMetric m;
  m.Package = name;
  m.Repo = repo;
  m.ClassesInterfaces = 3;
  m.Ca = ca;
  m.Ce = ca == 0 ? 2 : 0;
  m.Instability = ca == 0 ? 1 : 0;
  m.Abstractness = ca == 0 ? d : 1 - d;
  m.Distance = d;
  // A floor of 1 lets a single dependent be enough for the rigid zone.
  m.RigidCaFloor = 1;
  return m;
}

TEST(MetricsToInsights, CapIsPerRepositoryWithOneRollUp) {
  std::vector<PackageMetric> list;
  // Zero-padded numbers make name order the same as numeric order, so the entries at positions 0
  // and 49 can be predicted.
  for (int i = 0; i < 120; ++i) list.push_back(OffMain(fmt::format("a/p{:03}", i), "one", 0.8));
  for (int i = 0; i < 10; ++i) list.push_back(OffMain(fmt::format("b/p{:03}", i), "two", 0.75));
  const auto insights = metricsToInsights(list);
  // 50 from the first repository, 10 from the second and one roll-up. No hub is added, since every
  // Ca is 0.
  ASSERT_EQ(insights.size(), 61u);
  EXPECT_EQ(insights[0].title, "Off main sequence: a/p000 (D=0.80)");
  EXPECT_EQ(insights[49].title, "Off main sequence: a/p049 (D=0.80)");
  // The second repository follows only because 0.75 is less than 0.80; its count starts afresh, so
  // all ten of its packages get through.
  EXPECT_EQ(insights[50].title, "Off main sequence: b/p000 (D=0.75)");
  const facts::Insight& rollup = insights[60];
  EXPECT_EQ(rollup.title, "Off main sequence: 70 more package(s)");
  EXPECT_EQ(rollup.description,
            "Additional off-main-sequence packages were omitted from individual insights. Use the package_metrics "
            "tool (sort_by=distance) for the full ranked list.");
  EXPECT_DOUBLE_EQ(rollup.confidence, 0.4);
  EXPECT_FALSE(rollup.evidence.has_value());
  EXPECT_THAT(rollup.actions, ElementsAre("Run package_metrics with sort_by=distance"));
}

TEST(MetricsToInsights, OrderConfidenceAndPhrases) {
  const auto insights = metricsToInsights({OffMain("z", "", 0.75), OffMain("b", "", 0.9), OffMain("a", "", 0.9),
                                           OffMain("r", "", 0.95, 1), OffMain("s", "", 1.0, 2)});
  // Distance decides first, and a and b, tied at 0.90, go by name against their order in the
  // input. The greatest Ca is 2, so no hub insight follows.
  ASSERT_THAT(linktest::Titles(insights),
              ElementsAre("Off main sequence: s (D=1.00)", "Off main sequence: r (D=0.95)",
                          "Off main sequence: a (D=0.90)", "Off main sequence: b (D=0.90)",
                          "Off main sequence: z (D=0.75)"));
  EXPECT_DOUBLE_EQ(insights[0].confidence, 0.9);
  // The lowest distance in the list: 0.75 is 0.05 above the painful distance, giving 0.6 + 0.05.
  EXPECT_DOUBLE_EQ(insights[4].confidence, 0.65);
  EXPECT_THAT(insights[0].description, ::testing::HasSubstr("— 2 packages depend on it,"));
  EXPECT_THAT(insights[1].description, ::testing::HasSubstr("— 1 package depends on it,"));
  EXPECT_THAT(insights[2].description, ::testing::HasSubstr("— useless (zone of uselessness"));
}

TEST(MetricsToInsights, MostDependedUpon) {
  auto hub = [](const std::string& name, const std::string& repo, int64_t ca, int64_t n) {
    PackageMetric m;
    m.Package = name;
    m.Repo = repo;
    m.Ca = ca;
    m.ClassesInterfaces = n;
    m.Distance = 1;
    // A floor far above every Ca used here keeps these records out of the rigid zone despite
    // distance 1, leaving the hub insight as the only possible one.
    m.RigidCaFloor = 100;
    return m;
  };
  // Equal Ca: the smaller name wins, wherever it stands in the list.
  EXPECT_THAT(linktest::Titles(metricsToInsights({hub("b", "", 9, 3), hub("a", "", 9, 3), hub("c", "", 8, 3)})),
              ElementsAre("Most depended-upon package: a (Ca=9)"));
  // Ca 4 is exactly at the limit and not above it, and a package with Ca 0 is never a candidate.
  EXPECT_TRUE(metricsToInsights({hub("a", "", 4, 3), hub("b", "", 0, 3)}).empty());
  // The hub choice does not look at the number of types, so a package without types can still be
  // reported.
  EXPECT_EQ(metricsToInsights({hub("big", "", 12, 0)}).size(), 1u);
}

}  // namespace
}  // namespace tarvo::metrics
