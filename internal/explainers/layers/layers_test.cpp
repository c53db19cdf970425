/*
 * Checks the layers explainer by putting facts into a store, from JSONL fixtures or built by hand,
 * and comparing the insights that come out by title, wording, metrics and evidence. Small helpers
 * flatten insights into strings, so a single matcher pins both content and order. The fixture
 * cases cover recognised and declared orders and a run through the explain stage. The hand-built
 * cases cover declared layers that match no module, and the member counts and module names given
 * per repository.
 */
#include "internal/explainers/layers/layers.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/facts/store.h"
#include "internal/linkers/linktest/linktest.h"

namespace tarvo::explainers::layers {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// A failed run is recorded with EXPECT and yields an empty list, so the error result is never
// dereferenced and the caller goes on to its own assertions.
std::vector<facts::Insight> Explained(facts::Store& store) {
  auto r = LayerExplainer().Explain(base::Context::background(), store);
  EXPECT_TRUE(r.ok());
  return r.ok() ? *r : std::vector<facts::Insight>{};
}

// The store lives only for this call; the insights are returned by value and outlive it. A fixture
// that cannot be read is reported by name, and the explainer still runs on whatever was loaded.
std::vector<facts::Insight> ExplainFixture(const std::string& name) {
  facts::Store store;
  EXPECT_TRUE(store.ReadJSONLFile(std::string(TARVO_TESTDATA "/") + name).ok()) << name;
  return Explained(store);
}

// Keeps the order of the insights, so ElementsAre on the result also pins which insight comes
// first.
std::vector<std::string> Titles(const std::vector<facts::Insight>& insights) {
  std::vector<std::string> out;
  for (const auto& in : insights) out.push_back(in.title);
  return out;
}

// Flattens each evidence item to "fact | file | detail". An empty part leaves its place blank, as
// in "data |  | module ...", and an insight without evidence gives an empty list.
std::vector<std::string> Details(const facts::Insight& in) {
  std::vector<std::string> out;
  for (const auto& ev : in.evidence.value_or(std::vector<facts::Evidence>{})) {
    out.push_back(ev.fact + " | " + ev.file + " | " + ev.detail);
  }
  return out;
}

// The two violations share one title because the title names layers, not modules: one is domain to
// ui, the other domain to ui/screens. Ten imports of the second pair still make a single insight.
TEST(LayersExplainer, RecognisedPatternCountsImportsAndReportsEachBreachingPairOnce) {
  const auto insights = ExplainFixture("android.jsonl");
  ASSERT_THAT(Titles(insights), ElementsAre("Architecture pattern: android-clean",
                                            "Layer violation: domain -> ui (android-clean)",
                                            "Layer violation: domain -> ui (android-clean)"));
  // The 13 imports are the 1 inward plus the 12 against; 1/13 is 7.7%, printed as 8%. The
  // same-level import has its own metric and is not part of the 13.
  const facts::Insight& pattern = insights[0];
  // Against: ten imports of one pair, one relative import, one inside the
  // :core project (not reported). The di import, the same-level import, the
  // test file and the unclassified target grade nothing.
  EXPECT_EQ(pattern.description,
            "Recognised android-clean from directory names: 5 of 6 kotlin modules classified, 4 of "
            "them in layers that carry a direction (the rest are wiring, which is named but not "
            "ordered). Of 13 imports between ordered layers, 1 run inward and 12 against it (8% "
            "obey the order); the 12 are reported separately below.");
  // Confidence is graded modules over scanned modules, 4/6. The di module is classified but not
  // graded, so it does not raise the value to 5/6.
  EXPECT_DOUBLE_EQ(pattern.confidence, 4.0 / 6.0);
  EXPECT_TRUE(pattern.informational);
  EXPECT_THAT(Details(pattern),
              ElementsAre("data |  | module \"data\" maps to layer \"data\"",
                          "di |  | module \"di\" maps to layer \"di\"",
                          "domain |  | module \"domain\" maps to layer \"domain\"",
                          "ui |  | module \"ui\" maps to layer \"ui\"",
                          "ui/screens |  | module \"ui/screens\" maps to layer \"ui\""));
  EXPECT_THAT(pattern.actions, ElementsAre("Ensure new code follows the detected layer structure",
                                           "Review cross-layer dependencies for violations"));
  const base::ValueMap& m = pattern.metrics;
  EXPECT_EQ(pattern.MetricInt("modules_scanned"), 6);
  EXPECT_EQ(pattern.MetricInt("modules_classified"), 5);
  EXPECT_EQ(pattern.MetricInt("modules_graded"), 4);
  EXPECT_EQ(pattern.MetricInt("imports_inward"), 1);
  EXPECT_EQ(pattern.MetricInt("imports_against"), 12);
  EXPECT_EQ(pattern.MetricInt("imports_same_level"), 1);
  // Outermost first by level: ui 3, domain 1, data 0. The gap between 3 and 1 has no effect on the
  // order.
  EXPECT_THAT(*pattern.MetricStrings("layers_ordered"), ElementsAre("ui", "domain", "data"));
  EXPECT_THAT(*pattern.MetricStrings("layers_unordered"), ElementsAre("di"));
  EXPECT_THAT(*pattern.MetricStrings("cohort_languages"), ElementsAre("kotlin"));
  EXPECT_EQ(pattern.MetricStringMap("layer_examples")->find("ui")->view(), "ui");
  // The map is checked for null with ASSERT because the next lines read through the pointer.
  const base::ValueMap* levels = m.find("layer_levels")->as_map();
  ASSERT_NE(levels, nullptr);
  EXPECT_EQ(levels->size(), 3u);  // the neutral di has no level
  EXPECT_EQ(*levels->find("ui")->as_int(), 3);

  const facts::Insight& relative = insights[1];
  EXPECT_EQ(relative.description,
            "Module \"domain\" (layer: domain, level 1) imports module \"ui\" (layer: ui, level 3). "
            "Inner layers should not depend on outer layers.");
  EXPECT_DOUBLE_EQ(relative.confidence, 0.8);
  EXPECT_FALSE(relative.informational);
  // Here the name of the import fact differs from the raw target "../ui", so the target gets an
  // evidence item of its own, making five items.
  EXPECT_THAT(Details(relative), ElementsAre(" | domain/sub/X.kt | import of ui",
                                             "domain/sub/X.kt -> ../ui | domain/sub/X.kt | import edge",
                                             "../ui |  | import edge target",
                                             "domain |  | importing module",
                                             "ui |  | imported module"));
  EXPECT_THAT(relative.actions, ElementsAre("Introduce an interface/port in the inner layer",
                                            "Move shared types to a common package",
                                            "Invert the dependency using dependency injection"));
  // The first of the ten imports, whose name equals its raw target: the
  // target item is left out.
  EXPECT_THAT(Details(insights[2]), ElementsAre(" | domain/Repo.kt | import of ui/screens",
                                                "ui/screens/Home | domain/Repo.kt | import edge",
                                                "domain |  | importing module",
                                                "ui/screens |  | imported module"));
}

// One repository gets both views: the declared order with its advisory and violation, then the
// recognised pattern with its own violation. The same fixture is judged twice, so app/models
// importing app/controllers can appear under each.
TEST(LayersExplainer, DeclaredOrderComesFirstWithExactConfidenceThenTheRecognisedPattern) {
  const auto insights = ExplainFixture("rails_declared.jsonl");
  ASSERT_THAT(Titles(insights), ElementsAre("Architecture pattern: declared (shop)",
                                            "Declared layer \"jobs\" classifies no modules",
                                            "Layer violation: core -> web (declared)",
                                            "Architecture pattern: rails-mvc",
                                            "Layer violation: model -> controller (rails-mvc)"));
  const facts::Insight& declared = insights[0];
  EXPECT_EQ(declared.description,
            "Declared layer order with 3 layers and 3 classified modules. Declared, not recognised: "
            "confidence is exact.");
  EXPECT_DOUBLE_EQ(declared.confidence, 1);
  EXPECT_TRUE(declared.informational);
  EXPECT_THAT(declared.actions, ElementsAre("Keep the declaration beside the code it governs"));
  EXPECT_THAT(Details(declared),
              ElementsAre("app/controllers |  | module \"app/controllers\" maps to declared layer \"web\"",
                          "app/models |  | module \"app/models\" maps to declared layer \"core\"",
                          "app/services |  | module \"app/services\" maps to declared layer \"core\""));
  EXPECT_THAT(*declared.MetricStrings("layers_ordered"), ElementsAre("web", "core", "jobs"));
  // A declared order is not tied to languages, so this metric is left out altogether instead of
  // being an empty list. All 7 modules count as scanned although just 3 fall into a declared
  // layer.
  EXPECT_FALSE(declared.metrics.contains("cohort_languages"));
  EXPECT_EQ(declared.MetricInt("modules_scanned"), 7);
  EXPECT_EQ(declared.MetricInt("imports_against"), 1);

  // The empty jobs layer still appears in layers_ordered above. Its advisory has low confidence
  // and is not informational, unlike the pattern insight before it.
  const facts::Insight& advisory = insights[1];
  EXPECT_DOUBLE_EQ(advisory.confidence, 0.4);
  EXPECT_FALSE(advisory.informational);
  EXPECT_THAT(advisory.description, ::testing::StartsWith("Its sibling layers classify 3 modules between them"));
  EXPECT_THAT(Details(advisory), ElementsAre("layer jobs |  | declared paths: app/jobs/**"));

  // Levels run opposite to the declared position. With the three layers web, core, jobs from the
  // outside in, web gets level 2 and core level 1, so core importing web goes against the order.
  EXPECT_DOUBLE_EQ(insights[2].confidence, 1);
  EXPECT_EQ(insights[2].description,
            "Module \"app/models\" (layer: core, level 1) imports module \"app/controllers\" (layer: "
            "web, level 2). Inner layers should not depend on outer layers.");

  // app/channels is autoloaded as a layer of its own; app/assets stays out;
  // lib/tasks is lib by its directory name.
  const facts::Insight& rails = insights[3];
  // All five classified modules carry a direction, since rails-mvc has no wiring layer, so the
  // sentence about wiring seen in the android text is absent.
  EXPECT_EQ(rails.description,
            "Recognised rails-mvc from directory names: 5 of 7 ruby modules classified. Of 2 imports "
            "between ordered layers, 1 run inward and 1 against it (50% obey the order); the 1 are "
            "reported separately below.");
  // No entry of the rails table lists "channels"; the layer takes its name from the directory
  // under app.
  EXPECT_EQ(rails.MetricStringMap("layer_examples")->find("channels")->view(), "app/channels");
  EXPECT_DOUBLE_EQ(insights[4].confidence, 0.8);
}

// Runs the explainer as a plugin of the stage instead of calling it directly. The five insights
// and their order match the direct run, and each one carries the text returned by Name() as its
// source.
TEST(LayersExplainer, RunsInTheExplainStageOverTheLinkedStore) {
  auto store = linktest::LoadFixture(TARVO_TESTDATA "/rails_declared.jsonl");
  ASSERT_TRUE(store.ok()) << store.error().message();
  linktest::Plugins plugins;
  plugins.explainers = {std::make_shared<LayerExplainer>()};
  auto run = linktest::RunStages(**store, plugins);
  ASSERT_TRUE(run.ok()) << run.error().message();
  // Asserted before indexing, because the last check reads element 2.
  ASSERT_THAT(run->insights, SizeIs(5));
  for (const auto& in : run->insights) EXPECT_EQ(in.source, "layers") << in.title;
  EXPECT_EQ(run->insights[2].title, "Layer violation: core -> web (declared)");
}

// Facts without a repo label are explained as a scope of their own, even when the store also holds
// a labelled repository.
TEST(LayersExplainer, UnlabelledFactsFormTheEmptyScopeAndLabelledStoresLeaveItEmpty) {
  facts::Store unlabelled;
  ASSERT_TRUE(unlabelled.ReadJSONLFile(TARVO_TESTDATA "/android.jsonl").ok());
  // The name "ui" is a directory name in several built-in patterns, yet this one module must not
  // add an insight, so the total stays at the three the fixture gives alone.
  unlabelled.Add([] {
    facts::Fact f;
    f.kind = "module";
    f.name = "ui";
    f.file = "ui";
    f.repo = "other";  // a labelled scope with no pattern of its own
    return f;
  }());
  EXPECT_THAT(Explained(unlabelled), SizeIs(3));

  facts::Store empty;
  EXPECT_THAT(Explained(empty), IsEmpty());
}

// Builds a module fact whose file equals its name. An empty role leaves module_role unset instead
// of storing an empty text.
facts::Fact Module(std::string name, std::string repo, std::string role = "") {
  facts::Fact f;
  f.kind = "module";
  f.name = name;
  f.file = name;
  f.repo = repo;
  if (!role.empty()) f.SetProp("module_role", role);
  return f;
}

// Builds a declared layer as an intent fact. The paths are taken as a base::Value so that a test
// can pass either a string list or a mixed value list. Without an owner, the layer belongs to the
// repo of the fact itself.
facts::Fact Layer(std::string name, int64_t order, base::Value paths, std::string repo,
                  std::string owner = "") {
  facts::Fact f;
  f.kind = "intent";
  f.name = "layer " + name;
  f.file = "tarvo-intent.yaml";
  f.repo = repo;
  f.SetProp("intent_kind", "layer");
  f.SetProp("layer_name", name);
  f.SetProp("order", order);
  f.SetProp("paths", std::move(paths));
  if (!owner.empty()) f.SetProp("intent_owner", owner);
  return f;
}

// Modules are added from g down to a, so the expected a to e proves that the evidence is sorted
// and stops at five of the seven.
TEST(DeclaredLayers, OrderThatMatchesNothingGetsOneAdvisoryWithFiveModulePaths) {
  facts::Store store;
  for (const char* m : {"g", "f", "e", "d", "c", "b", "a"}) store.Add(Module(m, "api"));
  store.Add(Layer("ui", 0, base::StringList{"web/**"}, "api"));
  store.Add(Layer("domain", 1, base::StringList{"core/**", "lib/shared"}, "api"));
  const auto insights = Explained(store);
  // When the whole order matches nothing there is one advisory for the declaration, not one for
  // each layer.
  ASSERT_THAT(Titles(insights), ElementsAre("Architecture pattern: declared (api)",
                                            "Declared layer order declared (api) classifies no modules"));
  EXPECT_THAT(insights[1].description,
              ::testing::StartsWith("The declaration names 2 layers and not one of their paths "
                                    "matches any of the 7 modules measured here"));
  // Layers are listed by name here, so domain precedes ui although ui is the outer one.
  EXPECT_THAT(Details(insights[1]),
              ElementsAre("layer domain |  | declared paths: core/**, lib/shared",
                          "layer ui |  | declared paths: web/**",
                          "a |  | a module path this snapshot measured",
                          "b |  | a module path this snapshot measured",
                          "c |  | a module path this snapshot measured",
                          "d |  | a module path this snapshot measured",
                          "e |  | a module path this snapshot measured"));
  EXPECT_THAT(insights[1].actions,
              ElementsAre("Compare the declared paths against the module paths listed in the evidence",
                          "Check the paths are relative to the repo root, not to a sub-directory",
                          "Run `tarvo constraints lint` to see what each layer selects before snapshotting"));
}

// Covers how rows are counted and sorted: api, then billing, then the unlabelled scope, and by
// position within a repository.
TEST(DeclaredLayers, MemberCountsGoLabelByLabelOutermostFirst) {
  facts::Store store;
  store.Add(Module("api/web/admin", "api"));  // the label prefix is stripped for matching
  store.Add(Module("web/admin", "api"));
  store.Add(Module("lib/shared", "api"));
  store.Add(Module("lib/shared/x", "api"));
  // Still counts as a member of ui, which makes three with api/web/admin and web/admin, but
  // ModuleNames leaves it out because of its test role.
  store.Add(Module("web/test", "api", "test"));
  // Read back from facts.jsonl: the order a float, the paths a value list.
  store.Add(Layer("ui", 0, base::ValueList{base::Value("web/**"), base::Value(7)}, "api"));
  facts::Fact domain = Layer("domain", 1, base::StringList{"core/**", "lib/shared"}, "api");
  // The float must come back as the integer 1 in the row and in the JSON.
  domain.SetProp("order", 1.0);
  store.Add(domain);
  // A page's layer counts for the repository it names, not the page's own.
  store.Add(Module("src", "billing"));
  // The fact sits in docs but names billing as owner, so the row appears under billing, matches
  // its src module, and docs gets no row.
  store.Add(Layer("edge", 0, base::StringList{"src/**"}, "docs", "billing"));
  // The unlabelled scope is asked too.
  store.Add(Module("x", ""));
  store.Add(Layer("all", 0, base::StringList{"x"}, ""));

  const std::vector<LayerCount> rows = MemberCounts(store);
  // The number 7 in the ui paths is dropped because it is not a string. "lib/shared" has no
  // wildcard and selects that module alone, not lib/shared/x, so domain has one member.
  EXPECT_THAT(rows, ElementsAre(LayerCount{"api", "ui", 0, 3, {"web/**"}},
                                LayerCount{"api", "domain", 1, 1, {"core/**", "lib/shared"}},
                                LayerCount{"billing", "edge", 0, 1, {"src/**"}},
                                LayerCount{"", "all", 0, 1, {"x"}}));

  std::string json;
  base::JsonWriter w(json);
  WriteJSON(w, rows[1]);
  EXPECT_EQ(json, R"({"repo":"api","layer":"domain","order":1,"members":1,"paths":["core/**","lib/shared"]})");

  // Names keep the "api/" prefix that matching strips, and sort by the full text.
  EXPECT_THAT(ModuleNames(store, "api"),
              ElementsAre("api/web/admin", "lib/shared", "lib/shared/x", "web/admin"));
  EXPECT_THAT(ModuleNames(store, ""), ElementsAre("x"));
  EXPECT_THAT(MemberCounts(facts::Store{}), IsEmpty());
}

TEST(DeclaredLayers, OneEmptyLayerAmongPopulatedOnesGetsItsOwnAdvisory) {
  facts::Store store;
  store.Add(Module("web", "api"));
  store.Add(Module("core", "api"));
  store.Add(Layer("ui", 0, base::StringList{"web/**"}, "api"));
  store.Add(Layer("domain", 1, base::StringList{"core"}, "api"));
  store.Add(Layer("infra", 2, base::StringList{"infra/**"}, "api"));
  const auto titles = Titles(Explained(store));
  EXPECT_THAT(titles, ElementsAre("Architecture pattern: declared (api)",
                                  "Declared layer \"infra\" classifies no modules"));
}

}  // namespace
}  // namespace tarvo::explainers::layers
