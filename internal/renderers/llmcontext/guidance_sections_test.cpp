/*
 * Pins the Markdown of four sections of the context document: extraction quality, architecture
 * pattern, feature guide and risk zones. Small snapshots are built in memory, wrapped in an Input
 * and passed to a render function, and the text is compared. Finding makes a plain insight,
 * Pattern extends it with the layer metrics the feature guide reads, and QualityOf wraps bare
 * metadata. The tests share no state. Many expectations are whole strings, so a change of wording,
 * blank lines or order in a section fails here.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/renderers/llmcontext/sections.h"
#include "internal/renderers/llmcontext/testing.h"

namespace tarvo::llmcontext {
namespace {

using testing::SnapshotOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Sets neither evidence nor metrics, so a test that needs them adds them afterwards. The default
// description is what appears as "why" at the end of the expected risk lines.
facts::Insight Finding(std::string title, double confidence, std::string description = "why") {
  facts::Insight in;
  in.title = std::move(title);
  in.confidence = confidence;
  in.description = std::move(description);
  return in;
}

// A pattern insight over layers with their examples (an empty example is
// none) and, when levels is not empty, their levels.
facts::Insight Pattern(std::string name, const std::vector<std::pair<std::string, std::string>>& layers,
                       const std::vector<int64_t>& levels = {}) {
  // The prefix marks the insight as a pattern. The pattern section prints the title whole, while
  // the feature guide drops the prefix and shows just the name, such as **Layered**.
  facts::Insight in = Finding("Architecture pattern: " + name, 0.8, "Layers found.");
  base::StringList ordered;
  base::StringMap examples;
  base::ValueMap level_map;
  for (size_t i = 0; i < layers.size(); ++i) {
    ordered.push_back(layers[i].first);
    if (!layers[i].second.empty()) examples.set(layers[i].first, base::Str(layers[i].second));
    // Levels pair with layers by position and may be fewer: with two layers and {0}, the first
    // gets level 0 and the second has no entry in the map at all.
    if (i < levels.size()) level_map.set(layers[i].first, base::Value(levels[i]));
  }
  in.metrics.set("layers_ordered", base::Value(ordered));
  in.metrics.set("layer_examples", base::Value(examples));
  // Without levels the metric is absent rather than an empty map, which is how the "no levels at
  // all" case gets its input.
  if (!levels.empty()) in.metrics.set("layer_levels", base::Value(level_map));
  return in;
}

// Renders the quality section of a snapshot built from empty lists, so the result depends on the
// metadata alone.
std::string QualityOf(const facts::SnapshotMeta& meta) {
  facts::Snapshot s = SnapshotOf({});
  s.meta = meta;
  return renderExtractionQuality(Input(s));
}

// Zero counters and no coverage summary give an empty string, not a heading with nothing under it.
TEST(ExtractionQuality, IsLeftOutWhenNothingWasWalkedOrLinked) {
  EXPECT_EQ(QualityOf({}), "");
}

// Coverage stays unset here, and that is what produces the "not run" line. The file counts are
// printed as given: 9 parsed, 12 seen and 2 skipped are not reconciled with each other.
TEST(ExtractionQuality, WarnsOfParseErrorsAndSaysCrossRepoAnalysisDidNotRun) {
  facts::SnapshotMeta meta;
  meta.files_seen = 12;
  meta.files_parsed = 9;
  meta.files_skipped = 2;
  meta.dirs_skipped = 1;
  meta.parse_errors = 3;
  EXPECT_EQ(QualityOf(meta),
            "## Extraction Quality\n\n"
            "- Files parsed: **9** / 12 seen (2 file(s) + 1 directory tree(s) skipped by ignore globs)\n"
            "- \u26a0\ufe0f Parse errors: **3** \u2014 some sources failed to extract; the graph may be missing "
            "symbols here\n"
            "\n_These are extraction limits, not code defects \u2014 verify against source, and consider whether "
            "an extractor, detection, or ignore glob needs improving._\n"
            "- Cross-repo analysis: not run (single-repo snapshot \u2014 append client/backend repos to enable "
            "unused-routes and coverage)\n"
            "\n");
}

TEST(ExtractionQuality, ReportsCoverageAndAddsTheNoteOnlyForGapsOrUnresolvedEdges) {
  facts::SnapshotMeta external_only;
  // An engaged summary is enough to bring the section out even though every file counter is zero.
  // External edges alone are plain information, so neither the warning sign nor the note on
  // extraction limits is expected.
  external_only.coverage = facts::CoverageSummary{};
  external_only.coverage->external_edges = 4;
  EXPECT_EQ(QualityOf(external_only),
            "## Extraction Quality\n\n"
            "- Files parsed: **0** / 0 seen (0 file(s) + 0 directory tree(s) skipped by ignore globs)\n"
            "- Parse errors: 0\n"
            "- Outbound edges to external hosts: **4** \u2014 third-party APIs, expected (not a coverage blind "
            "spot)\n"
            "\n");

  // The copy keeps the 4 external edges, so their line must still follow the two warnings.
  facts::SnapshotMeta gaps = external_only;
  gaps.coverage->coverage_gaps = 1;
  gaps.coverage->unresolved_edges = 7;
  const std::string text = QualityOf(gaps);
  EXPECT_THAT(text, HasSubstr("- \u26a0\ufe0f Cross-repo coverage gaps: **1** service(s) with no resolved outbound "
                              "edges \u2014 their outbound links could not be resolved to a loaded repo\n"
                              "- \u26a0\ufe0f Unresolved outbound edges: **7** \u2014 call site(s) that did not "
                              "resolve to a loaded repo (an unloaded repo, or an extractor blind spot)\n"
                              "- Outbound edges to external hosts: **4**"));
  // Parse errors are still zero here, so the gap and the unresolved edges are what bring the note
  // in.
  EXPECT_THAT(text, HasSubstr("\n_These are extraction limits"));
  EXPECT_THAT(text, Not(HasSubstr("not run")));
}

TEST(ArchPattern, ShowsEachPatternWithTwelveDetailsOfItsLayerMapping) {
  facts::Insight pattern = Pattern("Layered", {});
  // Checks rounding: 0.876 must show as 88%, where cutting off the fraction would give 87%.
  pattern.confidence = 0.876;
  pattern.evidence.emplace();
  // Fifteen details are three more than are listed, so layers 0 to 11 are printed and the closing
  // line counts "3 more".
  for (int i = 0; i < 15; ++i) {
    facts::Evidence e;
    e.detail = "layer " + std::to_string(i);
    pattern.evidence->push_back(e);
  }
  facts::Insight bare = Finding("Architecture pattern: Hexagonal", 0.5, "Ports.");
  bare.evidence.emplace();  // an empty list is no evidence
  // The cycle comes first with the highest confidence, yet must not appear, because its title does
  // not make it a pattern.
  const facts::Snapshot s = SnapshotOf({}, {Finding("Cyclic dependency detected (2 modules)", 1), pattern, bare});
  std::string want =
      "## Architecture Pattern\n\n"
      "**Architecture pattern: Layered** (confidence: 88%)\n\n"
      "Layers found.\n\n"
      "Layer mapping:\n";
  for (int i = 0; i < 12; ++i) want += "- layer " + std::to_string(i) + "\n";
  want +=
      "- \u2026 and 3 more (query_insights(explainer=\"layers\") for all)\n"
      "\n"
      "**Architecture pattern: Hexagonal** (confidence: 50%)\n\n"
      "Ports.\n\n";
  EXPECT_EQ(renderArchPattern(Input(s)), want);
}

// The two sections treat the lack of a pattern differently: one prints a sentence under its
// heading, the other returns an empty string.
TEST(ArchPattern, WithoutAPatternSaysSoAndLeavesTheFeatureGuideOut) {
  const facts::Snapshot s = SnapshotOf({}, {Finding("Layer violation: a -> b (x)", 0.9)});
  EXPECT_EQ(renderArchPattern(Input(s)), "## Architecture Pattern\n\n_No specific architecture pattern detected._\n\n");
  EXPECT_EQ(renderFeatureGuide(Input(s)), "");
}

// A step takes in neighbouring layers while their level stays the same, and its example is that of
// its first layer: service and domain, both at level 3, share `core/svc`. In the third case glue
// has no example and is skipped before levels are compared, so its 9 does not part api from
// service, both at 2. In the last case a missing level differs from level 0, so infra starts a new
// step.
TEST(FeatureGuide, GroupsLayersOfOneLevelIntoOneStep) {
  const std::vector<std::pair<std::string, std::string>> layers = {
      {"ui", "web/ui"}, {"api", "web/api"}, {"service", "core/svc"}, {"domain", "core/model"}, {"infra", "db"}};
  const std::string intro =
      "## How to Add a Feature\n\n"
      "This code is laid out as **Layered**. A dependency runs from an outer layer to an inner one, so a feature "
      "is built inward:\n\n";
  struct Case {
    std::string label;
    facts::Insight pattern;
    std::string steps;
  } cases[] = {
      {"levels 1, 2, 3, 3, 4", Pattern("Layered", layers, {1, 2, 3, 3, 4}),
       "1. **ui** \u2014 e.g. `web/ui`\n"
       "2. **api** \u2014 e.g. `web/api`\n"
       "3. **service, domain** \u2014 e.g. `core/svc`\n"
       "4. **infra** \u2014 e.g. `db`\n"},
      {"no levels at all: one step", Pattern("Layered", layers),
       "1. **ui, api, service, domain, infra** \u2014 e.g. `web/ui`\n"},
      {"a layer without an example neither shows nor splits its neighbours",
       Pattern("Layered", {{"api", "web/api"}, {"glue", ""}, {"service", "core/svc"}, {"infra", "db"}}, {2, 9, 2, 4}),
       "1. **api, service** \u2014 e.g. `web/api`\n"
       "2. **infra** \u2014 e.g. `db`\n"},
      {"a level where the step has none ends it",
       Pattern("Layered", {{"api", "web/api"}, {"infra", "db"}}, {0}),
       "1. **api** \u2014 e.g. `web/api`\n"
       "2. **infra** \u2014 e.g. `db`\n"},
  };
  // The cases share one assertion, so the label tells which of them failed.
  for (const Case& c : cases) {
    EXPECT_EQ(renderFeatureGuide(Input(SnapshotOf({}, {c.pattern}))), intro + c.steps + "\n") << c.label;
  }
}

// Values of the wrong type are skipped instead of failing the section: the number 3 in the order
// disappears, and tests, whose example is a number, is not named outside the order although it is
// listed there.
TEST(FeatureGuide, ReadsMetricsReadBackFromJsonAndNamesLayersOutsideTheOrder) {
  facts::Insight read_back = Finding("Architecture pattern: Clean", 0.7);
  read_back.metrics.set("layers_ordered", base::Value(base::ValueList{base::Value("api"), base::Value(3),
                                                                      base::Value("core")}));
  read_back.metrics.set("layer_examples", base::Value(base::ValueMap{{"api", base::Value("a")},
                                                                     {"core", base::Value("c")},
                                                                     {"util", base::Value("u")},
                                                                     {"tests", base::Value(1)}}));
  // Fractional levels are cut to whole numbers: 1.9 and 1.2 both become 1, so api and core share a
  // step. Rounding would give 2 and 1 and split them.
  read_back.metrics.set("layer_levels", base::Value(base::ValueMap{{"api", base::Value(1.9)}, {"core", base::Value(1.2)}}));
  read_back.metrics.set("layers_unordered", base::Value(base::StringList{"tests", "util"}));
  facts::Insight no_layers = Finding("Architecture pattern: Flat", 0.9);
  no_layers.metrics.set("layers_ordered", base::Value(base::StringList{}));
  // Clean at 0.7 is expected before Layered at 0.8, so the guide follows snapshot order, not
  // confidence. Flat comes first but has no layers, so the guide passes over it.
  const facts::Snapshot s = SnapshotOf({}, {no_layers, read_back, Pattern("Layered", {{"ui", "web"}})});
  EXPECT_EQ(renderFeatureGuide(Input(s)),
            "## How to Add a Feature\n\n"
            "This code is laid out as **Clean**. A dependency runs from an outer layer to an inner one, so a "
            "feature is built inward:\n\n"
            "1. **api, core** \u2014 e.g. `a`\n"
            "\nOutside that order: util \u2014 classified, but in no dependency direction, so nothing that touches "
            "them is a layer violation.\n"
            "\n"
            "This code is laid out as **Layered**. A dependency runs from an outer layer to an inner one, so a "
            "feature is built inward:\n\n"
            "1. **ui** \u2014 e.g. `web`\n"
            "\n");
  // The empty order still shows as a pattern.
  EXPECT_THAT(renderArchPattern(Input(s)), HasSubstr("**Architecture pattern: Flat** (confidence: 90%)"));
}

TEST(RiskZones, ShowsTheTwentyFiveMostConfidentFindingsEqualOnesInSnapshotOrder) {
  // Both have confidence 1 and would lead the list if they counted as risks. They must be missing
  // from the text and from the total of 30, which is 28 cycles and 2 coverage findings.
  std::vector<facts::Insight> insights = {Finding("Architecture pattern: Layered", 1), Finding("God class", 1)};
  // Confidence rises with i, from 0.50 to 0.77, so the expected order reverses the order of
  // insertion.
  for (int i = 0; i < 28; ++i) {
    insights.push_back(Finding("Cyclic dependency detected (" + std::to_string(i) + " modules)", 0.5 + i / 100.0));
  }
  // The two coverage findings are added last but lead at 0.9. Being equal, they must keep their
  // order, which the descriptions "first" and "second" make visible. They leave 23 of the 25
  // places to cycles.
  insights.push_back(Finding("Coverage gap: service a appears isolated but has 2 unresolved outbound call site(s)", 0.9,
                             "first"));
  insights.push_back(Finding("Partial coverage: service b has 1 unresolved outbound call site(s)", 0.9, "second"));
  const std::string text = renderRiskZones(Input(SnapshotOf({}, insights)));
  EXPECT_THAT(text, StartsWith("## Risk Zones\n\n"
                               "30 findings, the 25 most confident shown. query_insights() for all.\n\n"
                               "- **Coverage gap: service a appears isolated but has 2 unresolved outbound call "
                               "site(s)** (confidence: 90%): first\n"
                               "- **Partial coverage: service b has 1 unresolved outbound call site(s)** "
                               "(confidence: 90%): second\n"
                               "- **Cyclic dependency detected (27 modules)** (confidence: 77%): why\n"));
  EXPECT_THAT(text, HasSubstr("(confidence: 55%): why\n\n"));  // the 25th: cycles 27 down to 5
  EXPECT_THAT(text, Not(HasSubstr("(4 modules)")));
  EXPECT_THAT(text, Not(HasSubstr("God class")));
  // A snapshot that has insights but none that counts as a risk gives no section at all.
  EXPECT_EQ(renderRiskZones(Input(SnapshotOf({}, {Finding("God class", 1)}))), "");
}

}  // namespace
}  // namespace tarvo::llmcontext
