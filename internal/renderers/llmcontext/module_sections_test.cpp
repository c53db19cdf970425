/*
 * Builds small fact snapshots in memory and checks the text that the repository map, the
 * dependency rules and the critical modules render from them. A test collects facts in a vector,
 * turns them into a snapshot, wraps that in an Input and compares the Markdown, either whole or by
 * a telling fragment. The snapshot has to live as long as the Input that refers to it. Several
 * tests sit right at a limit, such as 60 against 61 modules or edges, because the sections change
 * their form there.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/renderers/llmcontext/sections.h"
#include "internal/renderers/llmcontext/testing.h"

namespace tarvo::llmcontext {
namespace {

using testing::Imports;
using testing::MakeFact;
using testing::Module;
using testing::SnapshotOf;
using ::testing::HasSubstr;
using ::testing::Not;

facts::Fact DeclaringSymbol(std::string name, const std::string& module, bool exported) {
  facts::Fact f = MakeFact("symbol", name, module + "/x.ts");
  f.AddRelation("declares", module);
  if (exported) f.SetProp("exported", base::Value(true));
  return f;
}

// The temporary snapshot lives until the end of the full expression, so it outlasts the Input that
// refers to it, and the returned string owns its text.
std::string RepoMapOf(std::vector<facts::Fact> fs) { return renderRepoMap(Input(SnapshotOf(std::move(fs)))); }

// The snapshot holds a symbol, so the three messages depend on there being no modules, not on
// there being no facts.
TEST(ModuleSections, SaySoWhenTheSnapshotHasNoModules) {
  const facts::Snapshot s = SnapshotOf({MakeFact("symbol", "a.b", "a/b.ts")});
  const Input in(s);
  EXPECT_EQ(renderRepoMap(in), "## Repository Map\n\n_No modules detected._\n\n");
  EXPECT_EQ(renderDependencyRules(in), "## Dependency Rules\n\n_No internal dependency rules detected._\n\n");
  EXPECT_EQ(renderCriticalModules(in), "## Critical Modules\n\n_No cross-module dependencies detected._\n\n");
}

// Four module facts give three rows: the python one repeats src/b with no repository label and is
// dropped, while the one labelled web is a module of its own. Symbols are counted by module name
// alone, so both src/b rows show the same 2 symbols, 1 of them exported. An empty language reads
// as unknown, and src/a comes first although it was added second.
TEST(RepoMap, ListsModulesOncePerRepositoryWithSymbolCountsKeyedByName) {
  EXPECT_EQ(RepoMapOf({
                Module("src/b", "typescript"),
                Module("src/a", ""),
                Module("src/b", "python"),  // the same module again: the first one stays
                Module("src/b", "go", "web"),
                DeclaringSymbol("b.one", "src/b", true),
                DeclaringSymbol("b.two", "src/b", false),
                DeclaringSymbol("gone.one", "vendor/gone", true),
            }),
            "## Repository Map\n\n"
            "| Module | Language | Symbols | Exported |\n"
            "|--------|----------|---------|----------|\n"
            "| `src/a` | unknown | 0 | 0 |\n"
            "| `src/b` | typescript | 2 | 1 |\n"
            "| `src/b` | go | 2 | 1 |\n"
            "\n");
}

// Exactly 60 modules still get a row each; adding /opt/x makes 61 and brings the summary.
TEST(RepoMap, SixtyModulesMakeTheTableAndSixtyOneTheSummaryByArea) {
  std::vector<facts::Fact> fs;
  for (int i = 0; i < 60; ++i) fs.push_back(Module("lib/m" + std::to_string(100 + i), "go"));
  EXPECT_THAT(RepoMapOf(fs), HasSubstr("| Module | Language | Symbols | Exported |\n"));

  fs.push_back(Module("/opt/x"));  // a leading "/" does not end the area
  // Three symbols in lib/m100 and one in /opt/x make the 4 of the summary line. The other 59 lib
  // modules declare nothing and stay out of the largest modules.
  for (int i = 0; i < 3; ++i) fs.push_back(DeclaringSymbol("s" + std::to_string(i), "lib/m100", false));
  fs.push_back(DeclaringSymbol("t", "/opt/x", false));
  // The lib area leads with 60 modules although /opt/x comes before it in byte order, so the rows
  // do not simply follow the names.
  EXPECT_EQ(RepoMapOf(fs),
            "## Repository Map\n\n"
            "61 modules, 4 symbols, grouped by area. Every module is in `facts.jsonl`, or "
            "query_facts(kind=\"module\").\n\n"
            "| Area | Modules | Symbols | Languages |\n"
            "|------|---------|---------|-----------|\n"
            "| `lib` | 60 | 3 | go |\n"
            "| `/opt/x` | 1 | 1 | unknown |\n"
            "\nLargest modules:\n"
            "- `lib/m100` \u2014 3 symbols (go)\n"
            "- `/opt/x` \u2014 1 symbols (unknown)\n"
            "\n");
}

TEST(RepoMap, AreasCarryTheRepositoryLabelOnlyWhenModulesComeFromSeveral) {
  std::vector<facts::Fact> one_repo;
  std::vector<facts::Fact> two_repos;
  // 61 modules are needed to reach the summary at all. Even numbers go to api and odd ones to web,
  // which splits 0 to 60 into 31 and 30.
  for (int i = 0; i < 61; ++i) {
    one_repo.push_back(Module("src/handlers" + std::to_string(i), "go", "api"));
    two_repos.push_back(Module("src/handlers" + std::to_string(i), "go", i % 2 == 0 ? "api" : "web"));
  }
  // Each module here has the label api, yet the area is plain src, since one label tells nothing
  // apart.
  EXPECT_THAT(RepoMapOf(one_repo), HasSubstr("| `src` | 61 | 0 | go |\n"));
  const std::string two = RepoMapOf(two_repos);
  EXPECT_THAT(two, HasSubstr("| `api/src` | 31 | 0 | go |\n| `web/src` | 30 | 0 | go |\n"));
  EXPECT_THAT(two, HasSubstr("\nLargest modules:\n\n"));  // no module declares a symbol
}

// Three imports of src/core from two files of src/api fold into one edge, and lodash gives none
// because no module has that name. A file at the root counts as the directory ".", which sorts
// before the letters.
TEST(DependencyRules, ListsEachDistinctDirectoryToModuleEdgeOnceInByteOrder) {
  const facts::Snapshot s = SnapshotOf({
      Module("src/core"),
      Module("src/api"),
      Imports("src/api/a.ts", {"src/core", "src/core", "lodash"}),
      Imports("src/api/b.ts", {"src/core"}),
      Imports("main.ts", {"src/api"}),
      Imports("src/core/c.ts", {"src/core"}),  // a directory importing itself counts too
  });
  EXPECT_EQ(renderDependencyRules(Input(s)),
            "## Dependency Rules\n\n"
            "- `.` -> `src/api`\n"
            "- `src/api` -> `src/core`\n"
            "- `src/core` -> `src/core`\n"
            "\n");
}

// The 61 edges are 59 from wide, to m0 through m58, and 2 from narrow, to m59 and m60. Neither
// directory is a module itself, yet both are listed.
TEST(DependencyRules, SixtyOneEdgesSwitchToTheTableOfDirectoriesThatReachFurthest) {
  std::vector<facts::Fact> fs;
  std::vector<std::string> all;
  for (int i = 0; i < 61; ++i) {
    all.push_back("m" + std::to_string(i));
    fs.push_back(Module(all.back()));
  }
  fs.push_back(Imports("wide/x.ts", std::vector<std::string>(all.begin(), all.begin() + 59)));
  fs.push_back(Imports("narrow/x.ts", {"m59", "m60"}));
  const std::string text = renderDependencyRules(Input(SnapshotOf(fs)));
  EXPECT_EQ(text,
            "## Dependency Rules\n\n"
            "61 internal module dependencies. The modules that reach furthest; traverse() or "
            "query_facts(kind=\"dependency\") for the edges themselves.\n\n"
            "| Module | Depends on |\n"
            "|--------|------------|\n"
            "| `wide` | 59 modules |\n"
            "| `narrow` | 2 modules |\n"
            "\n");
  // Replacing the last fact with one that imports a single module leaves 59 + 1 = 60 edges, the
  // most that are still listed one by one.
  fs.pop_back();
  fs.push_back(Imports("narrow/x.ts", {"m59"}));
  EXPECT_THAT(renderDependencyRules(Input(SnapshotOf(fs))), HasSubstr("- `wide` -> `m0`\n"));
}

// Fan-in and fan-out together give 3 + 10 = 13 for a, 9 + 3 = 12 for b and 10 + 0 = 10 for c, all
// high. The modules d and leaf have 1 each and are low, and idle, with 0, has no row.
TEST(CriticalModules, CountsEveryImportAndGradesTheScore) {
  std::vector<facts::Fact> fs = {Module("a"), Module("b"), Module("c"), Module("d"), Module("leaf"), Module("idle")};
  // Repeated imports count every time; imports of outside packages and
  // modules nothing touches do not.
  fs.push_back(Imports("b/x.ts", {"a", "a", "a"}));
  fs.push_back(Imports("a/x.ts", {"c"}));
  // These nine and the single import of c above make the fan-out of 10 for a, and the nine alone
  // are the fan-in of b.
  fs.push_back(Imports("a/y.ts", std::vector<std::string>(9, "b")));
  // The root directory is no module, so these nine raise the fan-in of c to 10 without adding a
  // row for the importer.
  fs.push_back(Imports("main.ts", std::vector<std::string>(9, "c")));
  fs.push_back(Imports("d/x.ts", {"npm:react"}));
  fs.push_back(Imports("d/y.ts", {"leaf"}));
  EXPECT_EQ(renderCriticalModules(Input(SnapshotOf(fs))),
            "## Critical Modules\n\n"
            "| Module | Fan-In | Fan-Out | Criticality |\n"
            "|--------|--------|---------|-------------|\n"
            "| `a` | 3 | 10 | high |\n"
            "| `b` | 9 | 3 | high |\n"
            "| `c` | 10 | 0 | high |\n"
            "| `d` | 0 | 1 | low |\n"
            "| `leaf` | 1 | 0 | low |\n"
            "\n");
}

// A test package that imports everything, and a test file beside the code,
// are no critical module and reach nothing.
TEST(ModuleSections, TestCodeIsNeitherRankedNorFollowed) {
  // Were test code counted, src/main/api would have a fan-in of 9 and src/main/core one of 10
  // instead of 0 and 1. The table module is touched by nothing but its test file, so it drops out
  // like an idle one.
  std::vector<facts::Fact> fs = {Module("src/main/api"), Module("src/main/core"), Module("src/test/api"),
                                 Module("table")};
  fs.push_back(Imports("src/main/api/A.java", {"src/main/core"}));
  fs.push_back(Imports("src/test/api/ApiTest.java", std::vector<std::string>(9, "src/main/api")));
  fs.push_back(Imports("table/table_test.cc", std::vector<std::string>(9, "src/main/core")));
  // Input keeps a reference to the snapshot, which must outlive it.
  const facts::Snapshot snap = SnapshotOf(fs);
  // Both sections read the same Input, so the import list worked out for the first one serves the
  // second as well.
  const Input in(snap);
  EXPECT_EQ(renderCriticalModules(in),
            "## Critical Modules\n\n"
            "| Module | Fan-In | Fan-Out | Criticality |\n"
            "|--------|--------|---------|-------------|\n"
            "| `src/main/api` | 0 | 1 | low |\n"
            "| `src/main/core` | 1 | 0 | low |\n"
            "\n");
  const std::string rules = renderDependencyRules(in);
  EXPECT_THAT(rules, Not(HasSubstr("src/test")));
  EXPECT_THAT(rules, Not(HasSubstr("table")));
}

// The cases stand on both sides of each limit: 4 is low, 4 + 1 = 5 and 9 are medium, and 10 is
// high. The first case reaches 5 only if fan-out is added to fan-in.
TEST(CriticalModules, GradesFiveToNineMediumAndShowsTheTopTen) {
  struct Case {
    int fan_in, fan_out;
    std::string want;
  } cases[] = {{4, 1, "medium"}, {9, 0, "medium"}, {10, 0, "high"}, {4, 0, "low"}};
  for (const Case& c : cases) {
    std::vector<facts::Fact> fs = {Module("core")};
    // The importing directory x has no module fact, so these imports change nothing but the fan-in
    // of core.
    fs.push_back(Imports("x/a.ts", std::vector<std::string>(c.fan_in, "core")));
    if (c.fan_out > 0) fs.push_back(Module("lib"));
    for (int i = 0; i < c.fan_out; ++i) fs.push_back(Imports("core/a.ts", {"lib"}));
    EXPECT_THAT(renderCriticalModules(Input(SnapshotOf(fs))),
                HasSubstr("| `core` | " + std::to_string(c.fan_in) + " | " + std::to_string(c.fan_out) + " | " +
                          c.want + " |\n"));
  }
  // Module m0 is imported once, m1 twice and so on up to m11 with 12, so the top ten are m11 down
  // to m2, and m1 and m0 are cut.
  std::vector<facts::Fact> many;
  for (int i = 0; i < 12; ++i) {
    many.push_back(Module("m" + std::to_string(i)));
    many.push_back(Imports("x/a.ts", std::vector<std::string>(i + 1, "m" + std::to_string(i))));
  }
  const std::string text = renderCriticalModules(Input(SnapshotOf(many)));
  EXPECT_THAT(text, HasSubstr("| `m11` | 12 |"));
  EXPECT_THAT(text, HasSubstr("| `m2` | 3 |"));
  // The closing backtick in the pattern keeps it from matching the m10 and m11 rows, which are
  // meant to be there.
  EXPECT_THAT(text, Not(HasSubstr("| `m1` |")));
}

}  // namespace
}  // namespace tarvo::llmcontext
