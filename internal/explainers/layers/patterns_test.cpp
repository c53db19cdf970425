/*
 * Pins down how directory names are turned into architecture patterns: the table of known
 * patterns, the layer given to one module, detection over a set of modules, the choice among
 * candidates, and the text and metrics written for a pattern. The detection tests build module
 * facts in a holder and pass pointers into it. The selection, description and metrics tests fill
 * archPattern by hand, so each number can be chosen freely. Lists are compared in order, so
 * ranking and table order are part of what is checked.
 */
#include "internal/explainers/layers/patterns.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarvo::explainers::layers {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An unknown name records a failure but does not stop the test: ADD_FAILURE carries on, and the
// first table entry is returned because a reference has to be. The table must not be empty for
// that.
const patternDef& Pattern(std::string_view name) {
  for (const patternDef& p : knownPatterns()) {
    if (p.Name == name) return p;
  }
  ADD_FAILURE() << "no pattern " << name;
  return knownPatterns().front();
}

// Module facts that outlive the pointers handed to detectPatterns.
struct Modules {
  // Ptrs() points into this vector, so an Add that makes it grow moves the facts and leaves
  // earlier pointers dangling.
  std::vector<facts::Fact> facts;
  void Add(std::string name, std::string language) {
    facts::Fact f;
    f.kind = "module";
    f.name = name;
    f.file = name;
    // An empty language leaves the property unset instead of storing an empty text.
    if (!language.empty()) f.SetProp("language", language);
    facts.push_back(std::move(f));
  }
  // The tests call this afresh inside each detectPatterns call, after the latest Add, so the
  // pointers match the vector as it then stands.
  std::vector<const facts::Fact*> Ptrs() const {
    std::vector<const facts::Fact*> out;
    for (const auto& f : facts) out.push_back(&f);
    return out;
  }
};

// Keeps the input order, so ElementsAre on the result checks ranking as well as membership.
std::vector<std::string> Names(const std::vector<archPattern>& ps) {
  std::vector<std::string> out;
  for (const auto& p : ps) out.push_back(p.Name);
  return out;
}

TEST(LayerPatterns, TableHoldsFourteenPatternsInOrder) {
  std::vector<std::string> names;
  for (const auto& p : knownPatterns()) names.push_back(p.Name);
  // ElementsAre checks count and order, so adding, removing or moving a table entry fails here.
  EXPECT_THAT(names,
              ElementsAre("nextjs", "rails-mvc", "android-clean", "ios-clean", "spring-layered",
                          "django", "dotnet-clean", "ember-octane", "nuxt", "sveltekit",
                          "angular-layered", "go-standard", "php-layered", "hexagonal"));
}

TEST(LayerPatterns, ClassificationFollowsLayerOrderNotSegmentPosition) {
  struct Case {
    std::string pattern, module, want;  // want empty: unclassified
  };
  // Each row is a path whose answer depends on a rule. "feature/di/ui" is di although ui is also a
  // segment, and "App/Controllers" shows that case is ignored. The two Persistence rows reach
  // infrastructure through a part of a dotted segment.
  const std::vector<Case> cases = {
      {"nextjs", "web/app/components", "pages"},
      {"spring-layered", "config/web", "config"},
      {"dotnet-clean", "Acme.Infrastructure.Persistence/Repos", "infrastructure"},
      {"dotnet-clean", "Acme.Infrastructure.Persistence/Util", "infrastructure"},
      // Without dotted splitting the first segment is compared whole.
      {"hexagonal", "Acme.Infrastructure.Persistence/Util", ""},
      {"rails-mvc", "App/Controllers", "controller"},
      {"rails-mvc", "lib/tasks", "lib"},
      {"rails-mvc", "app/channels", ""},
      {"android-clean", "feature/di/ui", "di"},
  };
  for (const Case& c : cases) {
    const patternDef& p = Pattern(c.pattern);
    // The result is an optional position in p.Layers; no value becomes the empty text that the
    // table uses for unclassified.
    const auto at = classifyModule(c.module, p);
    EXPECT_EQ(at ? p.Layers[*at].Name : "", c.want) << c.pattern << " " << c.module;
  }
  // The last argument turns on splitting segments at dots: "a.models/x" matches models only when
  // it is true, while "Src/Models" needs no splitting, just the case-blind comparison.
  EXPECT_TRUE(matchesLayerIn("Src/Models", {"models"}, false));
  EXPECT_FALSE(matchesLayerIn("a.models/x", {"models"}, false));
  EXPECT_TRUE(matchesLayerIn("a.models/x", {"models"}, true));
}

TEST(LayerPatterns, AutoloadedLayerIsTheSubdirectoryDirectlyUnderTheRoot) {
  // The name comes back in lower case and deeper directories are dropped, so "App/Channels/admin"
  // also gives channels.
  EXPECT_EQ(autoloadedLayer("app/channels", "app"), "channels");
  EXPECT_EQ(autoloadedLayer("App/Channels/admin", "app"), "channels");
  // assets and javascript sit directly under the root but are not layers, so they give no value.
  EXPECT_EQ(autoloadedLayer("app/assets", "app"), std::nullopt);
  EXPECT_EQ(autoloadedLayer("app/javascript", "app"), std::nullopt);
  // The root alone, with or without a trailing slash, has no subdirectory to name.
  EXPECT_EQ(autoloadedLayer("app", "app"), std::nullopt);
  EXPECT_EQ(autoloadedLayer("app/", "app"), std::nullopt);
  EXPECT_EQ(autoloadedLayer("lib/channels", "app"), std::nullopt);
}

TEST(LayerPatterns, WithoutFrameworksOnlyGoPhpAndHexagonalCanFit) {
  Modules m;
  for (const char* n : {"cmd/server", "internal/store", "pkg/api"}) m.Add(n, "go");
  for (const char* n : {"src/application", "src/ports", "src/adapters"}) m.Add(n, "go");
  const auto found = detectPatterns(m.Ptrs(), {});
  EXPECT_THAT(Names(found), ElementsAre("go-standard", "hexagonal"));
  // With the framework the nextjs gate opens, but no module is typescript.
  EXPECT_THAT(Names(detectPatterns(m.Ptrs(), {"nextjs"})), ElementsAre("go-standard", "hexagonal"));
}

TEST(LayerPatterns, CandidatesNeedTwoLayersAndTheirRequiredLayers) {
  Modules one_layer;
  // Two modules but a single layer, cmd: the minimum of two counts layers, not modules.
  one_layer.Add("cmd/a", "go");
  one_layer.Add("cmd/b", "go");
  EXPECT_THAT(detectPatterns(one_layer.Ptrs(), {}), IsEmpty());

  Modules dotnet;
  dotnet.Add("Acme.Domain/Model", "csharp");
  dotnet.Add("Acme.Api/Controllers", "csharp");
  // Two modules in different places are still not enough. Adding the Infrastructure module below
  // is what lets dotnet-clean through, so required layers are checked apart from the minimum
  // count.
  EXPECT_THAT(detectPatterns(dotnet.Ptrs(), {"aspnetcore"}), IsEmpty());
  dotnet.Add("Acme.Infrastructure/Db", "csharp");
  EXPECT_THAT(Names(detectPatterns(dotnet.Ptrs(), {"aspnetcore"})), ElementsAre("dotnet-clean"));
}

TEST(LayerPatterns, ConfidenceIsTheGradedShareCappedAtNinetyFivePercent) {
  Modules m;
  m.Add("cmd/a", "go");
  m.Add("internal/b", "go");
  auto found = detectPatterns(m.Ptrs(), {});
  ASSERT_EQ(found.size(), 1u);
  // Both modules are classified, a share of 2/2 = 1.0, which the cap brings down to 0.95.
  EXPECT_DOUBLE_EQ(found[0].Confidence, 0.95);
  m.Add("tools", "go");
  m.Add("tools", "go");  // one distinct name scanned once
  found = detectPatterns(m.Ptrs(), {});
  // The distinct names are cmd/a, internal/b and tools, so 3 are scanned although 4 facts were
  // added; 2 of 3 lies under the cap and is kept as it is.
  EXPECT_EQ(found[0].Scanned, 3);
  EXPECT_DOUBLE_EQ(found[0].Confidence, 2.0 / 3.0);
}

TEST(LayerPatterns, SelectionReportsAFifthAndLetsTheFirstRankedClaimItsLanguages) {
  // Confidence is passed in separately from the classified and scanned counts, so a case can make
  // the ranking and the one-fifth threshold disagree.
  auto candidate = [](std::string name, int specificity, double conf, int64_t classified, int64_t scanned,
                      std::set<std::string> langs) {
    archPattern p;
    p.Name = name;
    p.Specificity = specificity;
    p.Confidence = conf;
    p.Classified = classified;
    p.Scanned = scanned;
    p.Languages = std::move(langs);
    return p;
  };
  // 1 of 5 is exactly a fifth and is reported, while 199 of 1000 is 0.199 and is not. Confidence
  // is 0.2 in both, so the cut is made on the counts.
  EXPECT_THAT(Names(selectPatterns({candidate("go-standard", 1, 0.2, 1, 5, {"go"})})),
              ElementsAre("go-standard"));
  EXPECT_THAT(selectPatterns({candidate("go-standard", 1, 0.2, 199, 1000, {"go"})}), IsEmpty());
  // nextjs ranks first (higher confidence) and falls below a fifth: it is
  // not reported, and angular, sharing typescript, is passed over.
  EXPECT_THAT(selectPatterns({candidate("angular-layered", 2, 0.1, 9, 10, {"typescript"}),
                              candidate("nextjs", 2, 0.15, 1, 10, {"typescript"})}),
              IsEmpty());
  // Specificity beats confidence; hexagonal's empty language is claimed
  // like any other, and any claimed language keeps it out.
  EXPECT_THAT(Names(selectPatterns({candidate("hexagonal", 0, 0.9, 9, 10, {"", "go"}),
                                    candidate("go-standard", 1, 0.3, 5, 10, {"go"})})),
              ElementsAre("go-standard"));
  // With only the empty language, hexagonal no longer overlaps with go and is reported too. It
  // still comes second, since specificity 1 ranks above 0 whatever the confidence.
  EXPECT_THAT(Names(selectPatterns({candidate("hexagonal", 0, 0.9, 9, 10, {""}),
                                    candidate("go-standard", 1, 0.3, 5, 10, {"go"})})),
              ElementsAre("go-standard", "hexagonal"));
}

TEST(LayerPatterns, DescriptionCoversShareWiringAndEachImportVerdict) {
  archPattern p;
  p.Name = "spring-layered";
  p.Scanned = 8;
  p.Classified = 6;
  p.Graded = 5;
  p.Languages = {"java", "kotlin"};
  EXPECT_EQ(cohortLabel(p), "java/kotlin ");
  // The percentage sets the cohort against the whole repository: 8 scanned of 12 modules is 67%.
  // The default import counts bring the closing sentence about no import crossing a layer.
  EXPECT_EQ(describePattern(p, {}, 12),
            "Recognised spring-layered from directory names: 6 of 8 java/kotlin modules classified "
            "— 67% of this repository's 12 modules, 5 of them in layers that carry a direction "
            "(the rest are wiring, which is named but not ordered). No import in this repository "
            "crosses one of its ordered layers, so the pattern names a layout without grading "
            "anything: nothing here can breach it.");
  // With Graded equal to Classified the clause about wiring goes away; the percentage also goes,
  // because the 8 scanned modules are now the whole repository.
  p.Graded = 6;
  p.Languages = {"", "java"};
  // An empty language in the set blanks the whole label, even though java is there too.
  EXPECT_EQ(cohortLabel(p), "");
  // The 4 and the 0 appear in the text as inward and against; the 9 leaves no trace in it.
  EXPECT_EQ(describePattern(p, ImportCounts{4, 0, 9}, 8),
            "Recognised spring-layered from directory names: 6 of 8 modules classified. All 4 "
            "imports between ordered layers run inward; none run against the order.");
  // Three languages also give an empty label, whereas the two above were joined by a slash.
  p.Languages = {"a", "b", "c"};
  EXPECT_EQ(cohortLabel(p), "");
}

TEST(LayerPatterns, MetricsAlwaysCarryBothLayerListsAndLevelsOfOrderedLayersOnly) {
  archPattern p;
  p.Layers.emplace("config", layerDef{"config", {"config"}, 0, true});
  // b/config goes in first, yet the example expected below is a/config, so the example follows
  // name order and not insertion order.
  p.Modules.emplace("b/config", "config");
  p.Modules.emplace("a/config", "config");
  const base::ValueMap m = patternMetrics(p, {});
  // ASSERT rather than EXPECT, because the next line dereferences the result.
  ASSERT_NE(m.find("layers_ordered"), nullptr);
  EXPECT_TRUE(m.find("layers_ordered")->as_string_list()->empty());
  EXPECT_EQ(m.find("layers_unordered")->as_string_list()->front(), "config");
  EXPECT_EQ(m.find("layer_examples")->as_string_map()->find("config")->view(), "a/config");
  EXPECT_TRUE(m.find("layer_levels")->as_map()->empty());
  // This key is left out when there are no languages, unlike the layer lists and import counts,
  // which are present even when empty or zero.
  EXPECT_EQ(m.find("cohort_languages"), nullptr);
  EXPECT_EQ(*m.find("imports_same_level")->as_int(), 0);
}

}  // namespace
}  // namespace tarvo::explainers::layers
