/*
 * Checks the explain report by building small fact lists, running Compute over them and comparing
 * single fields of the Report. FixtureSource::Of wraps the facts in a store and leaves the
 * snapshot null. WithInsights then puts a fresh snapshot in place, so metadata has to be set after
 * it. Most tests go through Compute alone, while the last one calls the title, path and module
 * helpers directly. Each test builds its own source, so no state passes from one to another.
 */
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pkg/explain/model.h"
#include "pkg/explain/parts.h"
#include "pkg/explain/testsource.h"

namespace tarvo::explain {
namespace {

using testing::FixtureSource;
using testing::MakeFact;
using testing::Titled;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Flattens each entry to "label=count", so that one ElementsAre checks labels, counts and their
// order together.
std::vector<std::string> Labels(const std::vector<LabelCount>& list) {
  std::vector<std::string> out;
  for (const LabelCount& lc : list) out.push_back(lc.Label + "=" + std::to_string(lc.Count));
  return out;
}

TEST(ExplainModel, NothingGeneratedGivesTheZeroReport) {
  FixtureSource none;  // no store, no snapshot
  // The first source has a null store, the second an empty one; both have a null snapshot. Compute
  // has to accept either without a dereference and give the same zero report.
  for (const FixtureSource& source : {none, FixtureSource::Of({})}) {
    const Report r = Compute(source);
    EXPECT_EQ(r.TotalFacts, 0);
    EXPECT_THAT(r.KindCounts, IsEmpty());
    EXPECT_THAT(r.RelationCounts, IsEmpty());
    EXPECT_THAT(r.SymbolKinds, IsEmpty());
    EXPECT_EQ(r.Routes, 0);
    EXPECT_THAT(r.RoutesByMethod, IsEmpty());
    EXPECT_THAT(r.Hotspots, IsEmpty());
    EXPECT_FALSE(r.CouplingUnresolved);
    // Each optional turns into a bool here, so a single engaged summary fails the check.
    EXPECT_FALSE(r.Vendored || r.PackageMetrics || r.DeadCode || r.Performance);
    EXPECT_EQ(r.RepoPath, "");
  }
}

TEST(ExplainModel, CountsByKindRelationAndProp) {
  // The facts mix well-formed props with missing, empty and non-text ones, so that each fallback
  // label is reached at least once.
  const Report r = Compute(FixtureSource::Of({
      MakeFact("symbol", "a.f", "a/f.go", {{"symbol_kind", "function"}}, {{"calls", "a.g"}, {"handled_by", "x"}}),
      MakeFact("symbol", "a.g", "a/f.go", {{"symbol_kind", "function"}}, {{"calls", "a.f"}}),
      MakeFact("symbol", "a.T", "a/f.go", {{"symbol_kind", ""}}, {{"declares", "a"}, {"has_method", "a.T.m"}}),
      MakeFact("symbol", "a.U", "a/f.go", {{"symbol_kind", 3}}),  // not a text: unknown
      MakeFact("route", "GET /a", "a/r.go", {{"method", "get"}}),
      MakeFact("route", "/b", "a/r.go"),
      MakeFact("route", "POST /c", "a/r.go", {{"method", "POST"}, {"role", "client"}}),
      MakeFact("route", "GET /d", "a/r.go", {{"method", "Get"}, {"role", "server"}}),
      MakeFact("storage", "table:users", "a/db.go"),
      MakeFact("dependency", "a -> b", "a/f.go", {{"source", "internal"}}, {{"imports", "b"}}),
      MakeFact("dependency", "pkg:npm/left-pad", "package.json", {{"source", true}}),
      MakeFact("service", "shop", ""),
      MakeFact("module", "a", "a", {{"language", "go"}}),
      MakeFact("module", "b", "b", {{"language", "python"}}),
      MakeFact("module", "c", "c", {{"language", "python"}}),
      MakeFact("module", "d", "d", {{"language", ""}}),
      MakeFact("file_ref", "x", "x"),
  }));
  // The total takes in every fact, also the file_ref one that has no row of its own: the kind rows
  // below add up to 16, one short of 17.
  EXPECT_EQ(r.TotalFacts, 17);
  EXPECT_THAT(Labels(r.KindCounts),
              ElementsAre("module=4", "symbol=4", "route=4", "storage=1", "dependency=2", "service=1"));
  // Fixed order; handled_by is counted nowhere.
  EXPECT_THAT(Labels(r.RelationCounts), ElementsAre("declares=1", "imports=1", "calls=2", "has_method=1"));
  // The empty symbol_kind and the number 3 both fall under "unknown". That ties with "function" at
  // 2, and the tie is settled by label.
  EXPECT_THAT(Labels(r.SymbolKinds), ElementsAre("function=2", "unknown=2"));
  // "get" and "Get" fold into one GET row. The two rows with count 1 are ordered bytewise, and "("
  // sorts before "P".
  EXPECT_THAT(Labels(r.RoutesByMethod), ElementsAre("GET=2", "(unspecified)=1", "POST=1"));
  EXPECT_EQ(r.RoutesServed, 3);  // a missing or other role is served
  EXPECT_EQ(r.RoutesOutbound, 1);
  EXPECT_EQ(r.Storage, 1);
  EXPECT_EQ(r.Modules, 4);
  // A source that is not a text, here true, is counted as "unclassified" and not dropped.
  EXPECT_THAT(Labels(r.DepSources), ElementsAre("internal=1", "unclassified=1"));
  // Two python modules come before one go module. The module with an empty language adds no entry,
  // so the list is shorter than the module count suggests.
  EXPECT_THAT(r.Languages, ElementsAre("python", "go"));
}

TEST(ExplainModel, RouteGapNamesTheFirstFrameworkDependency) {
  // The role is a parameter because it decides whether a route is served: "client" is outbound,
  // and the empty role used below counts as served.
  const auto route = [](const char* role) { return MakeFact("route", "GET /x", "x.py", {{"role", role}}); };
  const auto dep = [](const char* name) { return MakeFact("dependency", name, "requirements.txt"); };
  struct Case {
    const char* name;
    std::vector<facts::Fact> facts;
    std::string want;
  };
  // The framework is named only while no route is served. Two client routes leave the gap open,
  // and a single served one closes it whatever the dependencies are. With two frameworks present,
  // the one stored first wins.
  const Case cases[] = {
      {"only client routes", {route("client"), route("client"), dep("pkg:pypi/flask")}, "Flask"},
      {"no routes at all", {dep("pkg:pypi/requests"), dep("pkg:pypi/starlette")}, "Starlette"},
      {"one served route", {route("client"), route(""), dep("pkg:pypi/flask")}, ""},
      {"store order, not table order", {dep("pkg:pypi/django"), dep("pkg:pypi/fastapi")}, "Django"},
      {"no framework", {dep("pkg:npm/express")}, ""},
  };
  for (const Case& c : cases) {
    // Adds the case name to a failure message, since all cases share one EXPECT line.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Compute(FixtureSource::Of(c.facts)).RouteGapFramework, c.want);
  }
}

TEST(ExplainModel, SnapshotMetadataIsCopied) {
  FixtureSource s = FixtureSource::Of({});
  // Of leaves the snapshot null, so this call is needed even without insights: the lines below
  // write through the pointer.
  s.WithInsights({});
  s.snapshot->meta.repo_path = "/src/shop";
  s.snapshot->meta.generated_at = "2026-01-02T03:04:05Z";
  s.snapshot->meta.duration = "1.5s";
  s.snapshot->meta.extractors = std::vector<std::string>{"go", "python"};
  const Report r = Compute(s);
  EXPECT_EQ(r.RepoPath, "/src/shop");
  EXPECT_EQ(r.GeneratedAt, "2026-01-02T03:04:05Z");
  EXPECT_EQ(r.Duration, "1.5s");
  EXPECT_THAT(r.Extractors, ElementsAre("go", "python"));
}

TEST(ExplainModel, InsightTitlesLandInTheirCountsAndGroups) {
  FixtureSource s = FixtureSource::Of({});
  // Each title is sorted by its opening words. The last one matches no count and no group, and so
  // must leave the report unchanged.
  s.WithInsights({
      Titled("Cyclic dependency detected (3 modules)"),
      Titled("Cyclic dependency detected (2 modules)"),
      Titled("Layer violation: domain -> web (hexagonal)"),
      Titled("Cross-repo dependencies (4 edges)"),
      Titled("Cross-repo dependencies (9 edges)"),  // the later one holds
      Titled("High fan-in symbol: app.User (41 dependents)"),
      Titled("Call-graph hotspot: app.handle (fan-in 12, fan-out 30)"),
      Titled("Deep dependency chain: cmd/server (depth 7)"),
      Titled("Large public surface: pkg/api exports 40 of 52 symbols (77%)"),
      Titled("High cyclomatic complexity: app.parse (38)"),
      Titled("Call-graph hotspot: app.(*T).run (fan-in 2)"),  // the second number is missing
      Titled("Large public surface: odd"),
      Titled("Unused route: GET /x"),
  });
  const Report r = Compute(s);
  EXPECT_EQ(r.Cycles, 2);
  EXPECT_EQ(r.LayerViolations, 1);
  // Cycles and layer violations count titles, but this figure is read out of the title. The second
  // title replaces the first, giving 9 and not 13.
  EXPECT_EQ(r.CrossRepoEdges, 9);
  // ASSERT stops the test here, as the checks below index CodeHealth up to 4 and would read past a
  // shorter list.
  ASSERT_EQ(r.CodeHealth.size(), 5u);
  // Joins name and detail of each kept finding in group g, so that one matcher covers both.
  const auto top = [&](size_t g) {
    std::vector<std::string> out;
    for (const RankedItem& i : r.CodeHealth[g].Top) out.push_back(i.Name + " | " + i.Detail);
    return out;
  };
  EXPECT_EQ(r.CodeHealth[0].Label, "god classes (high fan-in)");
  EXPECT_THAT(top(0), ElementsAre("app.User | 41 dependents"));
  EXPECT_EQ(r.CodeHealth[1].Label, "call-graph hotspots");
  // The parenthesis inside "app.(*T).run" must not end the name. The title holds only the number
  // 2, so the fan-out is filled in as 0.
  EXPECT_THAT(top(1), ElementsAre("app.handle | fan-in 12 / out 30", "app.(*T).run | fan-in 2 / out 0"));
  EXPECT_EQ(r.CodeHealth[2].Label, "deep dependency chains");
  EXPECT_THAT(top(2), ElementsAre("cmd/server | depth 7"));
  EXPECT_EQ(r.CodeHealth[3].Label, "large public surfaces");
  // The numbers 40, 52 and 77 become "40/52 (77%)". A title without numbers is still listed, with
  // zeros in all three places.
  EXPECT_THAT(top(3), ElementsAre("pkg/api | 40/52 (77%)", "odd | 0/0 (0%)"));
  EXPECT_EQ(r.CodeHealth[4].Label, "complexity outliers");
  EXPECT_THAT(top(4), ElementsAre("app.parse | complexity 38"));
}

TEST(ExplainModel, ArchitecturePatternsKeepTheFirstMostConfident) {
  FixtureSource s = FixtureSource::Of({});
  // The spaces around "zero" must be trimmed. The two patterns at 0.6 set up a tie that the
  // earlier one has to win.
  s.WithInsights({Titled("Architecture pattern:  zero ", 0), Titled("Architecture pattern: hexagonal", 0.6),
                  Titled("Architecture pattern: nextjs", 0.6), Titled("Architecture pattern: django", 0.4)});
  const Report r = Compute(s);
  EXPECT_EQ(r.Architecture, "hexagonal");
  EXPECT_DOUBLE_EQ(r.ArchConfidence, 0.6);
  // The full list keeps insight order and holds the pattern with confidence 0 as well; neither
  // confidence nor name sorts it.
  EXPECT_THAT(r.Architectures, ElementsAre(ArchitectureStatement{"zero", 0}, ArchitectureStatement{"hexagonal", 0.6},
                                           ArchitectureStatement{"nextjs", 0.6}, ArchitectureStatement{"django", 0.4}));

  FixtureSource only_zero = FixtureSource::Of({});
  only_zero.WithInsights({Titled("Architecture pattern: flat", 0)});
  // A pattern has to be above confidence 0 to become the main one, so a lone zero leaves
  // Architecture empty.
  EXPECT_EQ(Compute(only_zero).Architecture, "");
}

TEST(ExplainModel, FindingGroupsCountAllAndKeepTheFirstFive) {
  std::vector<facts::Insight> insights;
  // Twelve findings against a limit of five: Count has to go on rising after Top is full.
  for (int i = 0; i < 12; ++i) {
    insights.push_back(Titled("High fan-in symbol: S" + std::to_string(i) + " (" + std::to_string(i) + " dependents)"));
  }
  FixtureSource s = FixtureSource::Of({});
  s.WithInsights(insights);
  const Report r = Compute(s);
  ASSERT_EQ(r.CodeHealth.size(), 1u);
  EXPECT_EQ(r.CodeHealth[0].Count, 12);
  EXPECT_THAT(r.CodeHealth[0].Top,
              ElementsAre(RankedItem{"S0", "0 dependents"}, RankedItem{"S1", "1 dependents"},
                          RankedItem{"S2", "2 dependents"}, RankedItem{"S3", "3 dependents"},
                          RankedItem{"S4", "4 dependents"}));
}

TEST(ExplainModel, VendoredReportReadsTheFirstVendoredInsight) {
  // The insight is recognised by its source and not by its title: "none" further down has no
  // vendored wording and still takes the place of the first vendored insight.
  facts::Insight vendored = Titled("7 directories look like vendored third-party code", 0.5, "vendored-candidates");
  // The evidence is optional and starts out absent, so it must be created before the push_back
  // calls below.
  vendored.evidence.emplace();
  const char* files[] = {"third_party/zlib/LICENSE", "deps/a/COPYING", "LICENSE", "/LICENSE",
                         "vendor/x/y/LICENSE.md", "e/LICENSE", "f/LICENSE"};
  for (int i = 0; i < 7; ++i) {
    facts::Evidence ev;
    ev.file = files[i];
    // The number that opens the detail is the file count of that directory: 10, 20 and so on up to
    // 70, which sums to the 280 expected below.
    ev.detail = std::to_string(10 * (i + 1)) + " files, LICENSE, no inbound refs";
    vendored.evidence->push_back(ev);
  }
  // This second vendored insight carries one blank piece of evidence. Were it merged with the
  // first, Count would be 8.
  facts::Insight later = Titled("again", 1, "vendored-candidates");
  later.evidence = std::vector<facts::Evidence>(1);

  FixtureSource s = FixtureSource::Of({});
  s.WithInsights({Titled("Cyclic dependency detected (2 modules)"), vendored, later});
  const Report r = Compute(s);
  ASSERT_TRUE(r.Vendored);
  EXPECT_EQ(r.Vendored->Count, 7);
  EXPECT_EQ(r.Vendored->Files, 280);
  // Seven directories less the five kept in Top leaves two.
  EXPECT_EQ(r.Vendored->Omitted, 2);
  std::vector<std::string> dirs;
  for (const RankedItem& i : r.Vendored->Top) dirs.push_back(i.Name);
  // "LICENSE" has no slash and gives ".", while "/LICENSE" is cut before its only slash and gives
  // an empty name. Both are kept as rows.
  EXPECT_THAT(dirs, ElementsAre("third_party/zlib", "deps/a", ".", "", "vendor/x/y"));
  EXPECT_EQ(r.Vendored->Top[0].Detail, "10 files, LICENSE, no inbound refs");

  // A first vendored insight without evidence attaches nothing, whatever
  // follows it.
  facts::Insight empty = Titled("none", 1, "vendored-candidates");
  FixtureSource e = FixtureSource::Of({});
  e.WithInsights({empty, vendored});
  EXPECT_FALSE(Compute(e).Vendored);
}

// A dependency fact in dir importing each target.
facts::Fact Imports(const std::string& dir, std::vector<std::string> targets) {
  // Needs at least one target, because front() on an empty list is undefined. The file is placed
  // directly in dir, since the importing directory is taken from the file path.
  facts::Fact f = MakeFact("dependency", dir + " -> " + targets.front(), dir + "/index.ts");
  for (const std::string& t : targets) f.AddRelation("imports", t);
  return f;
}

// The file equals the name, as a module is identified by its directory path.
facts::Fact Module(const std::string& name) { return MakeFact("module", name, name); }

TEST(ExplainModel, HotspotsResolveImportsToTheLongestModulePrefix) {
  // From x, "a/b/c" and "a/b/c/d" both shorten to "a/b", and "a/q" shorten to "a". "nowhere/z"
  // matches no module and is counted nowhere, so x has fan-out 3 and not 4.
  const Report r = Compute(FixtureSource::Of({
      Module("a"),
      Module("a/b"),
      Module("x"),
      Imports("x", {"a/b/c", "a/b/c/d", "a/q", "nowhere/z"}),
  }));
  ASSERT_EQ(r.Hotspots.size(), 3u);
  // x has fan-out 3 (its directory) and a/b fan-in 2.
  EXPECT_EQ(r.Hotspots[0].Module, "x");
  EXPECT_EQ(r.Hotspots[0].FanOut, 3);
  EXPECT_EQ(r.Hotspots[1].Module, "a/b");
  EXPECT_EQ(r.Hotspots[1].FanIn, 2);
  // Fan-in counts the two imports, but the blast radius counts directories, and both imports come
  // from x.
  EXPECT_EQ(r.Hotspots[1].BlastRadius, 1);
  EXPECT_EQ(r.Hotspots[2].Module, "a");
  EXPECT_EQ(r.Hotspots[2].FanIn, 1);
  EXPECT_FALSE(r.CouplingUnresolved);
}

TEST(ExplainModel, HotspotsWithNoResolvedImportAreUnresolved) {
  // Neither "react" nor "lodash/fp", nor its prefix "lodash", is a module, so there are dependency
  // facts but no resolved edge.
  const Report r = Compute(FixtureSource::Of({Module("src"), Imports("src", {"react", "lodash/fp"})}));
  EXPECT_TRUE(r.CouplingUnresolved);
  EXPECT_EQ(r.HighCriticality, 0);
  EXPECT_EQ(r.MediumCriticality, 0);
  EXPECT_THAT(r.Hotspots, IsEmpty());
  // No dependency facts at all is not unresolved coupling.
  EXPECT_FALSE(Compute(FixtureSource::Of({Module("src")})).CouplingUnresolved);
}

TEST(ExplainModel, BlastRadiusStopsAtThreeImportSteps) {
  // d1 imports m, d2 imports d1, d3 imports d2, d4 imports d3: four
  // directories reach m, three within three steps. An import of itself
  // counts in fan-in but never as an importer.
  const Report r = Compute(FixtureSource::Of({
      Module("m"), Module("d1"), Module("d2"), Module("d3"), Module("d4"),
      Imports("d1", {"m"}), Imports("d2", {"d1"}), Imports("d3", {"d2"}), Imports("d4", {"d3"}),
      Imports("m", {"m"}),
  }));
  // Rows are looked up by name because this test does not concern ranking. A module without a row
  // would read as 0 and fail the checks.
  std::map<std::string, int64_t> blast;
  for (const Hotspot& h : r.Hotspots) blast[h.Module] = h.BlastRadius;
  // d1, d2 and d3 are one, two and three steps away; d4 needs a fourth. The self-import of m does
  // not add m to its own radius.
  EXPECT_EQ(blast["m"], 3);
  EXPECT_EQ(blast["d3"], 1);
}

TEST(ExplainModel, CriticalityBoundariesAndTheTopEight) {
  // Module "hub<n>" gets fan-in n from n importing directories.
  std::vector<facts::Fact> facts;
  // The four sizes sit on both sides of each boundary: 10 is high while 9 is medium, and 5 is
  // medium while 4 is low.
  for (int n : {4, 5, 9, 10}) {
    const std::string hub = "hub" + std::to_string(n);
    facts.push_back(Module(hub));
    // The user directories have no module fact, so they raise the fan-in of the hubs without
    // taking rows of their own.
    for (int i = 0; i < n; ++i) facts.push_back(Imports("user" + std::to_string(i), {hub}));
  }
  const Report r = Compute(FixtureSource::Of(facts));
  EXPECT_EQ(r.HighCriticality, 1);
  EXPECT_EQ(r.MediumCriticality, 2);
  std::vector<std::string> rows;
  for (const Hotspot& h : r.Hotspots) rows.push_back(h.Module + " " + h.Criticality);
  EXPECT_THAT(rows, ElementsAre("hub10 high", "hub9 medium", "hub5 medium", "hub4 low"));

  // Nine modules of one score: the eight whose names sort first.
  std::vector<facts::Fact> nine;
  // Each module is imported once, so all scores are equal. "i" is stored first to show that store
  // order does not save it from being the ninth by name.
  for (const char* m : {"i", "c", "g", "a", "e", "h", "b", "f", "d"}) {
    nine.push_back(Module(m));
    nine.push_back(Imports(std::string("u") + m, {m}));
  }
  std::vector<std::string> names;
  // The loop binds to a member of the returned Report, which keeps the whole temporary alive until
  // the loop ends.
  for (const Hotspot& h : Compute(FixtureSource::Of(nine)).Hotspots) names.push_back(h.Module);
  EXPECT_THAT(names, ElementsAre("a", "b", "c", "d", "e", "f", "g", "h"));
}

TEST(ExplainModel, SummariesAppearWhenTheirAnalysesFindSomething) {
  std::vector<facts::Fact> facts = {Module("app"), Module("lib"), Imports("app", {"lib"})};
  for (const char* name : {"lib.A", "lib.B", "lib.C"}) {
    facts.push_back(MakeFact("symbol", name, "lib/a.ts", {{"symbol_kind", "class"}}, {{"declares", "lib"}}));
  }
  // The only function among the symbols; the three classes in lib must not count as analyzed
  // functions.
  facts.push_back(MakeFact("symbol", "app.loop", "app/a.ts", {{"symbol_kind", "function"}, {"loop_depth", 2}},
                           {{"declares", "app"}}));
  const FixtureSource source = FixtureSource::Of(facts);
  const Report r = Compute(source);
  // Guards the dereferences below: reading an empty optional would be undefined.
  ASSERT_TRUE(r.PackageMetrics && r.DeadCode && r.Performance);
  // The expected values come from running the analyses on the same store, so this checks that
  // Compute passes their results on, not the numbers themselves.
  EXPECT_EQ(r.PackageMetrics->Analyzed, metrics::Summarize(source.store.get()).Analyzed);
  EXPECT_EQ(r.DeadCode->Candidates, orphans::Summarize(*source.store).Candidates);
  EXPECT_EQ(r.Performance->FunctionsAnalyzed, 1);
}

TEST(ExplainParts, TitleAndPathReaders) {
  // These readers take free text and never report an error: whatever is missing comes back as 0,
  // or as the text left uncut.
  EXPECT_EQ(firstParenInt("Deep dependency chain: a (depth 12)"), 12);
  EXPECT_EQ(firstParenInt("no paren 12"), 0);
  EXPECT_EQ(firstParenInt("x (none) 5"), 5);  // digits may follow the closing paren
  EXPECT_EQ(firstParenInt("x (y"), 0);
  EXPECT_EQ(nameBetween("Large public surface:  a b  exports 3", "Large public surface:", " exports"), "a b");
  // The prefix does not match and stays in the name, while the stop still cuts it.
  EXPECT_EQ(nameBetween("other: x (1)", "Large public surface:", " ("), "other: x");
  // A minus sign is just a separator, so "-4" reads as 4.
  EXPECT_THAT(allInts("a12b3c-4 99"), ElementsAre(12, 3, 4, 99));
  // Reading from the marker on keeps the 2 in the name "p2" out of the figures. Without the
  // marker, as in the next check, that 2 comes first.
  EXPECT_THAT(metricInts("p2 exports 3 of 4", " exports"), ElementsAre(3, 4));
  EXPECT_THAT(metricInts("p2 (3)", " exports"), ElementsAre(2, 3));
  EXPECT_EQ(leadingInt("17 files, LICENSE"), 17);
  // Even a single blank before the digits means that the text does not begin with a number.
  EXPECT_EQ(leadingInt(" 17 files"), 0);
  EXPECT_EQ(leadingInt("99999999999999999999999 files"), INT64_MAX);  // saturates, never wraps

  EXPECT_EQ(fileDir("a/b/c.txt"), "a/b");
  EXPECT_EQ(fileDir("c.txt"), ".");
  EXPECT_EQ(fileDir("/c.txt"), "");
  // The set holds string views, which is fine for literals; for other strings the owner must
  // outlive the set.
  const ModuleSet modules{"a", "a/b"};
  EXPECT_EQ(resolveToModule("a/b/c", modules), "a/b");
  EXPECT_EQ(resolveToModule("a/x", modules), "a");
  // Only prefixes are tried: "b/a" is cut to "b", and the module "a" at its end does not match.
  EXPECT_EQ(resolveToModule("b/a", modules), "");
  EXPECT_EQ(resolveToModule("", modules), "");
}

}  // namespace
}  // namespace tarvo::explain
