/*
 * Pins both renderings of a plan report by building reports in memory and comparing the output
 * with golden files. Two fixtures supply the extremes, one with every section filled and one with
 * almost nothing, and a test adds small reports of its own for the cases between them. The text
 * layouts and the full JSON are compared whole, so a changed word, space or key order shows up as
 * a failure. The null and empty JSON cases are parsed back instead, since there only the shape
 * matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/golden_test.h"
#include "internal/base/json_reader.h"
#include "pkg/plan/plan.h"

// Records are written with designated initializers naming only what a
// case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarvo::plan {
namespace {

namespace ec = explainers::constraints;

// TARVO_TESTDATA is a macro that the build has to define; the golden files sit in its render
// directory.
std::string renderGolden(const char* name) { return std::string(TARVO_TESTDATA) + "/render/" + name; }

// A report with every section: a governed, measured path with a radius, a
// path about to be written, a symbol, and a counterfactual.
Report fullReport() {
  Report r;
  r.Repo = "shop";
  // With Staleness set and no Note, the text form takes its STALE line.
  r.Snapshot = {.GeneratedAt = "2024-05-01T10:00:00Z",
                .Staleness = "2 files changed since the snapshot (src/a.ts, src/b.ts)"};
  r.ConstraintsDeclared = true;

  TargetReport users{.Target = "src/controllers/users.ts", .Kind = "path", .Measured = true};
  // The first component fills rules, exemptions, guidance and exemplars. The second has only a
  // name, so its line must come out without the "declared in" part.
  users.Components = {
      ec::ComponentBinding{
          .Component = "controllers",
          .Source = "tarvo-intent.yaml",
          .Rules = {{.Rule = "no-controller-db",
                     .Statement = "controllers must not import repositories",
                     .Because = "controllers reach the database through services",
                     .Mode = "strict",
                     .Exemptions = {{.Witness = "src/controllers/legacy.ts -> src/repositories/db.ts",
                                     .Owner = "ana",
                                     .Because = "migrating in Q3",
                                     .Since = "2024-01-02"}}}},
          .Guidance = {{.Rule = "thin-controllers",
                        .Message = "keep handlers thin",
                        .Mode = "advisory",
                        .Because = "logic belongs in services",
                        .Exemplars = {{.Exemplar = "src/controllers/orders.ts", .Presence = "present"},
                                      {.Exemplar = "src/controllers/gone.ts", .Presence = "unmeasured"}}}}},
      ec::ComponentBinding{.Component = "web"},
  };
  BlastRadius blast{.FanIn = 25, .FanOut = 2, .Out = {"src/repositories/db.ts", "src/services/users.ts"},
                    .Truncated = true};
  // Adds caller0 to caller19, 20 names against a FanIn of 25, so the count and the list differ as
  // they do in a truncated sample.
  for (int i = 0; i < 20; ++i) blast.In.push_back("caller" + std::to_string(i));
  users.Blast = blast;
  // Appear is empty and must print as "nothing". The first Vanish entry has a reason and a cut,
  // the second neither, which covers both forms of a verdict.
  users.Radius = ec::BlastRadius{
      .Files = {"src/controllers/users.ts"},
      .RulesRun = 2,
      .Appear = {},
      .Vanish = {{.Rule = "no-controller-db",
                  .Title = "Strict constraint no-controller-db violated: src/controllers/users.ts -> src/repositories/db.ts",
                  .Because = "controllers reach the database through services",
                  .Cut = "route the read through a service"},
                 {.Rule = "cap", .Title = "Constraint cap violated: controllers"}},
      .NotComputed = {{.Rule = "reach", .Cause = "no resolved ancestry"}},
  };

  TargetReport fresh{.Target = "src/controllers/new.ts", .Kind = "path", .NoRuleGoverns = true};
  // A component without rules beside NoRuleGoverns: the text must show both the "No rule governs"
  // line and the component.
  fresh.Components = {ec::ComponentBinding{.Component = "controllers", .Source = "tarvo-intent.yaml"}};

  TargetReport symbol{.Target = "listUsers", .Kind = "symbol", .Measured = true, .NoRuleGoverns = true};
  // Only the incoming side has names, so the out list must be missing from both renderings.
  symbol.Blast = BlastRadius{.FanIn = 1, .In = {"router"}};

  r.Targets = std::vector<TargetReport>{users, fresh, symbol};

  Counterfactual cf{.PatchFiles = {"src/controllers/users.ts (modify)", "src/new.ts (create)"},
                    .ConstraintsDeclared = true};
  // The first witness leaves out the fact and the second has no file or symbol, which exercises
  // the skipping of empty fields. Resolved stays empty on purpose of the fixture's buckets: it
  // must print as "nothing".
  cf.New = {{.Rule = "no-controller-db",
             .Title = "Strict constraint no-controller-db violated: src/controllers/users.ts -> src/repositories/db.ts",
             .Because = "controllers reach the database through services",
             .Evidence = {{.file = "src/controllers/users.ts", .symbol = "listUsers", .detail = "imports db", .line = 1},
                          {.fact = "since: 2024-01-01", .detail = "rule no-controller-db dated"}}}};
  // Two entries, because the text form prints their number and not their titles.
  cf.Unchanged = {{.Title = "Constraint other violated: x"}, {.Title = "Constraint other violated: y"}};
  r.Counterfactual = cf;
  return r;
}

// No snapshot, nothing declared, no counterfactual.
Report bareReport() {
  Report r;
  r.Repo = "shop";
  // Only Note is set, and it takes precedence over the other snapshot lines.
  r.Snapshot = {.Note = "no snapshot at /r/.tarvo \u2014 governance answers from the declarations alone; blast radius "
                        "is unmeasured"};
  r.Targets = std::vector<TargetReport>{
      {.Target = "src/a.ts", .Kind = "path", .NoRuleGoverns = true},
      {.Target = "Thing", .Kind = "symbol", .NoRuleGoverns = true},
  };
  return r;
}

// Between them the three reports reach each form of the snapshot line: stale in full, the note in
// bare, and matching the working tree in current.
TEST(PlanRender, TextLayouts) {
  base::testing::ExpectGoldenFile(renderGolden("full.txt"), Render(fullReport()));
  base::testing::ExpectGoldenFile(renderGolden("bare.txt"), Render(bareReport()));

  // A current snapshot, a radius with nothing either way, and a patch that
  // finds nothing declared.
  Report r;
  r.Repo = "shop";
  r.Snapshot.GeneratedAt = "2024-05-01T10:00:00Z";
  r.ConstraintsDeclared = true;
  TargetReport t{.Target = "src/a.ts", .Kind = "path", .Measured = true, .NoRuleGoverns = true};
  // Set but empty, which is not the same as unset: the fan-in and fan-out line is still printed,
  // with no lists below it.
  t.Blast = BlastRadius{};
  t.Radius = ec::BlastRadius{.Files = {"src/a.ts"}, .RulesRun = 1};
  r.Targets = std::vector<TargetReport>{t};
  // The counterfactual's ConstraintsDeclared is left at its default while the report's is true, so
  // the two flags are seen to be read separately.
  r.Counterfactual = Counterfactual{.PatchFiles = {"src/a.ts (delete)"}};
  base::testing::ExpectGoldenFile(renderGolden("current.txt"), Render(r));
}

TEST(PlanRender, JSONKeepsFieldOrderAndLeavesOutEmptyKeys) {
  auto json = JSON(fullReport());
  ASSERT_TRUE(json.ok()) << json.error().message();
  base::testing::ExpectGoldenFile(renderGolden("full.json"), *json);
  // The writer's escaping: an arrow inside a title.
  EXPECT_THAT(*json, ::testing::HasSubstr("users.ts -\\u003e src/repositories/db.ts"));
}

// Targets is never set here, which is what makes the writer produce null instead of an array.
TEST(PlanRender, JSONWritesNullTargetsAndEmptyBuckets) {
  Report r;
  r.Repo = "shop";
  r.Counterfactual = Counterfactual{.PatchFiles = {"a (modify)"}};
  auto json = JSON(r);
  ASSERT_TRUE(json.ok());
  auto v = base::parse_json(*json);
  ASSERT_TRUE(v.ok()) << v.error().message();
  // top refers into v, so v has to stay alive for the checks that follow.
  const base::ValueMap& top = *v->as_map();
  ASSERT_NE(top.find("targets"), nullptr);
  EXPECT_TRUE(top.find("targets")->is_null());
  // The default snapshot has no text in it, so its key must still be there with an empty object.
  EXPECT_TRUE(top.find("snapshot")->as_map()->empty());
  const base::ValueMap& cf = *top.find("counterfactual")->as_map();
  for (const char* bucket : {"new", "resolved", "unchanged"}) {
    // The ASSERT forms end the test before a null pointer would be dereferenced on the lines
    // below.
    ASSERT_NE(cf.find(bucket), nullptr) << bucket;
    ASSERT_NE(cf.find(bucket)->as_list(), nullptr) << bucket;
    EXPECT_TRUE(cf.find(bucket)->as_list()->empty()) << bucket;
  }
  // Without a patch the key is left out.
  r.Counterfactual.reset();
  // This searches the whole document, so no other value in the report may contain the word.
  EXPECT_THAT(*JSON(r), ::testing::Not(::testing::HasSubstr("counterfactual")));
}

}  // namespace
}  // namespace tarvo::plan
