/*
 * Checks cycle and cluster findings, using fixtures for worded results and small generated graphs
 * for sizes, evidence positions and limits. The builders make module facts and import facts, and
 * the helpers run the explainer over them and return its insights. Most checks compare complete
 * titles and descriptions, so a change of wording in the explainer has to be made here too.
 */
#include "internal/explainers/cycles/cycles.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/linkers/linktest/explain.h"

namespace tarvo::explainers::cycles {
namespace {

std::vector<facts::Insight> Explained(std::vector<facts::Fact> facts) {
  return linktest::ExplainWith<CycleExplainer>(std::move(facts));
}

std::vector<facts::Insight> RunFixture(const std::string& name) {
  return linktest::ExplainFixture<CycleExplainer>(std::string(TARVO_TESTDATA) + "/" + name);
}

facts::Fact Module(const std::string& name) {
  facts::Fact f;
  f.kind = "module";
  f.name = name;
  f.file = name;
  return f;
}

// Sets a file but no line, so such an import makes an edge without giving the evidence a place to
// point at.
facts::Fact Imports(const std::string& from, const std::string& to) {
  facts::Fact f;
  f.kind = "dependency";
  f.name = from + " -> " + to;
  f.file = from + "/x.ts";
  f.AddRelation("imports", to);
  return f;
}

// n modules m00 .. importing each other in one ring.
std::vector<facts::Fact> Ring(int n) {
  std::vector<facts::Fact> out;
  // The leading zero keeps text order equal to number order for up to 100 modules, which makes m00
  // the smallest member.
  auto name = [](int i) { return "m" + std::string(i < 10 ? "0" : "") + std::to_string(i); };
  for (int i = 0; i < n; ++i) out.push_back(Module(name(i)));
  // The remainder closes the ring: for n = 3 the edges are m00 to m01, m01 to m02 and m02 back to
  // m00.
  for (int i = 0; i < n; ++i) out.push_back(Imports(name(i), name((i + 1) % n)));
  return out;
}

TEST(CycleExplainer, ReportsARingWithItsCycleOnlyThroughImportCouplings) {
  // The fixture also holds an association/reference-only cycle, a
  // self-import and imports from and of a test module: none is a finding.
  const auto insights = RunFixture("ring.jsonl");
  ASSERT_EQ(insights.size(), 1u);
  const facts::Insight& in = insights[0];
  EXPECT_EQ(in.title, "Cyclic dependency detected (3 modules)");
  EXPECT_EQ(in.description,
            "The following modules form a dependency cycle: a -> b -> c -> a. This can cause "
            "initialization issues, make refactoring harder, and indicates tight coupling.");
  EXPECT_EQ(in.source, "cycles");
  EXPECT_EQ(in.confidence, 1.0);
  EXPECT_FALSE(in.informational);
  EXPECT_TRUE(in.metrics.empty());
  EXPECT_EQ(in.actions, (std::vector<std::string>{"Introduce an interface to break the cycle",
                                                  "Extract shared types to a separate package",
                                                  "Consider merging tightly coupled modules"}));
  ASSERT_TRUE(in.evidence);
  ASSERT_EQ(in.evidence->size(), 3u);
  // Evidence follows the member order of the component, which is by name.
  EXPECT_EQ((*in.evidence)[0].fact, "a");
  EXPECT_EQ((*in.evidence)[0].detail, "module \"a\" is part of the cycle");
  EXPECT_EQ((*in.evidence)[2].fact, "c");
  // No import site was found for c, so its evidence names the module but leaves the file empty.
  EXPECT_TRUE((*in.evidence)[2].file.empty());
}

TEST(CycleExplainer, EvidenceStandsAtTheImportThatMakesTheCycle) {
  // Takes the fact by value, so each call gives a separate copy placed at its own file and line.
  auto at = [](facts::Fact f, const std::string& file, int line) {
    f.file = file;
    f.line = line;
    return f;
  };
  const auto insights = Explained({
      Module("a"), Module("b"), Module("c"),
      at(Imports("a", "b"), "a/x.ts", 3), at(Imports("a", "b"), "a/y.ts", 9),  // the first that names a line
      at(Imports("b", "c"), "b/x.ts", 0), at(Imports("b", "c"), "b/z.ts", 5),
      Imports("c", "a"),                      // the cycle's edge, with no line ...
      at(Imports("c", "b"), "c/back.ts", 6),  // ... so c stands at another import inside the cycle
  });
  ASSERT_EQ(insights.size(), 1u);
  ASSERT_TRUE(insights[0].evidence);
  const auto& ev = *insights[0].evidence;
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].file, "a/x.ts");
  EXPECT_EQ(ev[0].line, 3);
  EXPECT_EQ(ev[1].file, "b/z.ts");  // b's import of c, its successor on a -> b -> c -> a
  EXPECT_EQ(ev[1].line, 5);
  EXPECT_EQ(ev[2].file, "c/back.ts");
  EXPECT_EQ(ev[2].line, 6);
}

TEST(CycleExplainer, ComponentWithSeveralCyclesSpellsOutTheShortest) {
  const auto insights = RunFixture("braided.jsonl");
  ASSERT_EQ(insights.size(), 1u);
  // The shortest cycle through a has two modules while the component has three, so the text lists
  // all members first and then one cycle as an example.
  EXPECT_EQ(insights[0].description,
            "The 3 modules a, b, c depend on each other through more than one cycle. One of them: "
            "a -> b -> a. This can cause initialization issues, make refactoring harder, and "
            "indicates tight coupling.");
}

TEST(CycleExplainer, SharedBuildUnitIsNoBuildOrderProblem) {
  const auto insights = RunFixture("units.jsonl");
  // Each component is judged on its own: one shares a build unit and the other does not, so both
  // wordings appear in a single run.
  ASSERT_EQ(insights.size(), 2u);
  EXPECT_EQ(insights[0].description,
            "The following modules form a dependency cycle: core/a -> core/b -> core/a. All of them "
            "compile into \"core\", so this is NOT a build-order problem — mutual references between "
            "namespaces or submodules inside one assembly/crate are legal and ordinary, and the build "
            "system forbids cycles between units anyway. Read it as a coupling signal: the cycle "
            "means these directories cannot be understood, moved or split apart independently.");
  EXPECT_EQ(insights[0].actions.front(), "Treat as a coupling signal rather than a build defect");
  // x/p and x/q carry different units: the plain reading.
  EXPECT_EQ(insights[1].actions.front(), "Introduce an interface to break the cycle");
}

TEST(CycleExplainer, NineModulesAndMoreAreACoupledCluster) {
  struct Case {
    int n;
    std::string title;
    size_t evidence;
  } cases[] = {
      {8, "Cyclic dependency detected (8 modules)", 8},
      {9, "Highly coupled module cluster (9 modules)", 9},
      {20, "Highly coupled module cluster (20 modules)", 12},
  };
  for (const Case& c : cases) {
    const auto insights = Explained(Ring(c.n));
    // The streamed size tells which case failed, as a failed ASSERT ends the test and leaves the
    // remaining cases unrun.
    ASSERT_EQ(insights.size(), 1u) << c.n;
    EXPECT_EQ(insights[0].title, c.title);
    ASSERT_EQ(insights[0].evidence->size(), c.evidence);
    if (c.n >= 9) {
      EXPECT_EQ((*insights[0].evidence)[0].detail, "module \"m00\" is part of the cluster");
      EXPECT_EQ(insights[0].description,
                std::to_string(c.n) +
                    " modules reference each other mutually. In an autoloaded codebase (e.g. Rails) "
                    "this is expected — constant references between directories resolve lazily, so "
                    "this is not a load-order cycle. Treat it as an overall coupling-density signal, "
                    "not a defect to break.");
      // A cluster carries two suggestions, where a cycle finding carries three.
      EXPECT_EQ(insights[0].actions.size(), 2u);
    }
  }
}

TEST(CycleExplainer, NothingWithoutModulesOrImports) {
  EXPECT_TRUE(Explained({}).empty());
  // Modules without imports form components of one member each, and those are skipped.
  EXPECT_TRUE(Explained({Module("a"), Module("b")}).empty());
}

// A recursive depth-first search would nest one call per module along this ring, so the component
// search has to keep its own stack to get through 100000 of them.
TEST(CycleExplainer, HundredThousandModuleRingStaysOffTheCallStack) {
  constexpr int kN = 100000;
  std::vector<facts::Fact> facts;
  // Starting at 1000000 gives all names the same length, so text order matches number order
  // without padding.
  auto name = [](int i) { return "m" + std::to_string(1000000 + i); };
  for (int i = 0; i < kN; ++i) facts.push_back(Module(name(i)));
  for (int i = 0; i < kN; ++i) facts.push_back(Imports(name(i), name((i + 1) % kN)));
  const auto insights = Explained(std::move(facts));
  ASSERT_EQ(insights.size(), 1u);
  // The ring must stay a single component; losing one edge would break it into single modules and
  // leave no insight.
  EXPECT_EQ(insights[0].title, "Highly coupled module cluster (100000 modules)");
}

}  // namespace
}  // namespace tarvo::explainers::cycles
