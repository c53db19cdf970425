/*
 * Runs the explainer over small in-memory stores and one fixture file, and checks which modules
 * are reported, in what order and with what text. The synthetic cases build their modules through
 * one helper and read the insights through another, so they state just the counts they need. The
 * path filter is also tested directly.
 */
#include "internal/explainers/surface/surface.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/facts/store.h"

namespace tarvo::explainers::surface {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

std::vector<facts::Insight> Explained(facts::Store& store) {
  auto r = SurfaceExplainer().Explain(base::Context::background(), store);
  // A non-fatal check, since gtest's ASSERT macros need a function returning void; on failure the
  // caller gets an empty list.
  EXPECT_TRUE(r.ok());
  return r.ok() ? *r : std::vector<facts::Insight>{};
}

// A module with `total` symbols of which the first `exported` are exported.
void AddModule(facts::Store& store, const std::string& module, int total, int exported) {
  facts::Fact m;
  m.kind = "module";
  m.name = module;
  m.file = module;
  store.Add(m);
  for (int i = 0; i < total; ++i) {
    facts::Fact s;
    s.kind = "symbol";
    // Two padded digits make name order match creation order for up to 100 symbols, as in
    // pkg/a.s00, pkg/a.s01.
    s.name = fmt::format("{}.s{:02d}", module, i);
    s.file = module + "/x.go";
    s.SetProp("language", "go");
    s.SetProp("exported", i < exported);
    store.Add(s);
  }
}

TEST(ExportedSurface, FixtureCountsFlaggedSymbolsOfTheLongestModulePrefix) {
  facts::Store store;
  ASSERT_TRUE(store.ReadJSONLFile(TARVO_TESTDATA "/surface.jsonl").ok());
  const auto insights = Explained(store);
  // src/api/v2: 15 of 16. src/api: 14 plain + the conditional pair counted
  // once = 15 of 15; the Ruby, Markdown and unflagged symbols count nowhere.
  // gen/api and src/__tests__ are generated and test code.
  ASSERT_THAT(insights, SizeIs(2));
  // Both modules export 15 symbols, so the higher ratio, 15/15 against 15/16, puts src/api first.
  EXPECT_EQ(insights[0].title, "Large public surface: src/api exports 15 of 15 symbols (100%)");
  // 15/16 is 93.75%, which the title rounds to 94.
  EXPECT_EQ(insights[1].title, "Large public surface: src/api/v2 exports 15 of 16 symbols (94%)");
  EXPECT_EQ(insights[1].description,
            "Module \"src/api/v2\" exports 15 of its 16 symbols (94%). A large, near-fully-exported "
            "module hides little of its implementation, so consumers can couple to internals and it "
            "is hard to change without breaking them. Worth a visibility review — though a "
            "deliberate library API may legitimately export most of its surface.");
  EXPECT_DOUBLE_EQ(insights[1].confidence, 0.6);
  EXPECT_FALSE(insights[1].informational);
  ASSERT_TRUE(insights[1].evidence.has_value());
  ASSERT_THAT(*insights[1].evidence, SizeIs(8));
  EXPECT_EQ((*insights[1].evidence)[0].symbol, "src/api/v2.Handler00");
  // Evidence stops at eight of the 15 exported names, in sorted order, so the last is Handler07.
  EXPECT_EQ((*insights[1].evidence)[7].symbol, "src/api/v2.Handler07");
  EXPECT_EQ((*insights[1].evidence)[0].detail, "exported");
  EXPECT_EQ((*insights[1].evidence)[0].file, "");
  EXPECT_THAT(insights[1].actions,
              ElementsAre("Unexport symbols that are only used within the module",
                          "Define a small, intentional public API and hide the rest",
                          "Split the module if it has several independent public responsibilities"));
}

TEST(ExportedSurface, ReportsMoreThanFourteenSymbolsAtLeastEightyFivePercentExported) {
  struct Case {
    int total, exported;
    bool reported;
  };
  // 14 of 14 fails on size alone; 13 of 15 is about 0.867 and passes; 17 of 20 meets 0.85 exactly;
  // 16 of 20 is 0.80 and fails.
  for (const Case c : {Case{14, 14, false}, Case{15, 13, true}, Case{20, 17, true},
                       Case{20, 16, false}}) {
    // A fresh store per case, as the module name is the same in all four.
    facts::Store store;
    AddModule(store, "pkg/a", c.total, c.exported);
    EXPECT_THAT(Explained(store), SizeIs(c.reported ? 1 : 0)) << c.exported << " of " << c.total;
  }
}

TEST(ExportedSurface, TwentyLargestByExportedCountThenRatioThenName) {
  facts::Store store;
  // These 23 and the two below make 25 candidates, five more than the cap.
  for (int i = 0; i < 23; ++i) AddModule(store, fmt::format("m{:02d}", i), 20, 18);
  AddModule(store, "big", 40, 40);
  AddModule(store, "ratio", 18, 18);  // 18 exported like the m-modules, higher ratio
  const auto insights = Explained(store);
  ASSERT_THAT(insights, SizeIs(20));
  EXPECT_EQ(insights[0].title, "Large public surface: big exports 40 of 40 symbols (100%)");
  EXPECT_EQ(insights[1].title, "Large public surface: ratio exports 18 of 18 symbols (100%)");
  EXPECT_EQ(insights[2].title, "Large public surface: m00 exports 18 of 20 symbols (90%)");
  // Two places go to big and ratio, leaving 18 for m00 to m17; m18 to m22 are cut.
  EXPECT_EQ(insights[19].title, "Large public surface: m17 exports 18 of 20 symbols (90%)");
}

TEST(ExportedSurface, NothingWithoutExportedFlags) {
  facts::Store empty;
  EXPECT_THAT(Explained(empty), IsEmpty());

  facts::Store unflagged;
  AddModule(unflagged, "pkg/a", 20, 20);
  // With its flags this module would be reported at 20 of 20; without them none of its symbols is
  // counted.
  unflagged.UpdateWhere([](facts::Fact& f) { f.DelProp("exported"); });
  EXPECT_THAT(Explained(unflagged), IsEmpty());
}

TEST(ExportedSurface, TestGeneratedAndDependencyModulesAreExcluded) {
  for (const char* m : {"src/__tests__", "web/node_modules/x", "api/gen", "third_party/lib"}) {
    EXPECT_TRUE(excludedModule(m)) << m;
  }
  // Beginning with the letters gen is not enough to count as generated.
  EXPECT_FALSE(excludedModule("src/generator"));
}

}  // namespace
}  // namespace tarvo::explainers::surface
