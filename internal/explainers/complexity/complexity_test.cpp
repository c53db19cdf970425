/*
 * Runs the explainer on facts from a fixture or built by hand and compares mostly the insight
 * titles, which carry name and value and so show selection and order at once. Because the
 * threshold depends on the whole input, the tests add many functions of complexity 1 as a
 * background and a few high ones on top. Changing those counts moves the threshold and can change
 * which functions are reported.
 */
#include "internal/explainers/complexity/complexity.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/linkers/linktest/explain.h"

namespace tarvo::explainers::complexity {
namespace {

using linktest::Titles;

std::vector<facts::Insight> Explained(std::vector<facts::Fact> facts) {
  return linktest::ExplainWith<ComplexityExplainer>(std::move(facts));
}

// The default file is no test path; a test that needs the test-file rule passes its own.
facts::Fact Function(const std::string& name, int64_t cyclomatic, const std::string& file = "src/x.ts") {
  facts::Fact f;
  f.kind = "symbol";
  f.name = name;
  f.file = file;
  f.SetProp("symbol_kind", "function");
  f.SetProp("cyclomatic", cyclomatic);
  return f;
}

// n functions of complexity 1 that pull the mean and deviation down.
void AddSimple(std::vector<facts::Fact>& facts, int n) {
  for (int i = 0; i < n; ++i) facts.push_back(Function("simple" + std::to_string(i), 1));
}

TEST(ComplexityExplainer, ReportsMeasuredOutliersFromAFixture) {
  // Read back from facts.jsonl every number is floating point: 12.9 counts
  // as 12. The class, the test function and the text-valued prop are left
  // out of both the report and the statistics.
  auto store = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/complexity.jsonl");
  ASSERT_TRUE(store.ok()) << store.error().message();
  const auto insights = Explained((*store)->All());
  // Both pass the floor of 10 and come highest first, though 12.9 was cut to 12.
  ASSERT_EQ(Titles(insights), (std::vector<std::string>{"High cyclomatic complexity: src/big.run (30)",
                                                        "High cyclomatic complexity: src/big.parse (12)"}));
  const facts::Insight& parse = insights[1];
  EXPECT_EQ(parse.description,
            "\"src/big.parse\" has a cyclomatic complexity of 12 — well above the repo average. Highly "
            "branched functions are hard to test fully and are frequent defect sites.");
  EXPECT_EQ(parse.confidence, 0.7);
  EXPECT_EQ(parse.source, "complexity-outliers");
  ASSERT_EQ(parse.evidence->size(), 1u);
  EXPECT_EQ((*parse.evidence)[0].file, "src/big.go");
  EXPECT_EQ((*parse.evidence)[0].symbol, "src/big.parse");
  EXPECT_EQ((*parse.evidence)[0].detail, "cyclomatic complexity 12 at line 40");
  EXPECT_EQ(parse.actions, (std::vector<std::string>{
                               "Extract guard clauses and nested branches into helper functions",
                               "Replace deep conditionals with table/strategy dispatch where possible",
                               "Add tests covering the distinct branches before refactoring"}));
}

TEST(ComplexityExplainer, TenIsTheFloorAndTheThresholdIsStrict) {
  struct Case {
    std::string name;
    std::vector<int64_t> values;  // besides 200 simple functions
    std::vector<std::string> want;
  } cases[] = {
      {"nine is never enough", {9}, {}},
      {"ten above the threshold", {10}, {"High cyclomatic complexity: f0 (10)"}},
  };
  // With 200 ones and a 9 the threshold is about 2.17, so the floor alone rejects the 9. With a 10
  // it is about 2.31, and the function passes both tests.
  for (const Case& c : cases) {
    std::vector<facts::Fact> facts;
    AddSimple(facts, 200);
    for (size_t i = 0; i < c.values.size(); ++i) facts.push_back(Function("f" + std::to_string(i), c.values[i]));
    EXPECT_EQ(Titles(Explained(facts)), c.want) << c.name;
  }
  // One measured function, or many equal ones: no deviation, no finding.
  EXPECT_TRUE(Explained({Function("only", 50)}).empty());
  // Mean 50 and deviation 0 give a threshold of 50, which 50 does not exceed.
  EXPECT_TRUE(Explained({Function("a", 50), Function("b", 50), Function("c", 50)}).empty());
}

TEST(ComplexityExplainer, TestFunctionsDoNotCountTowardTheStatistics) {
  // Forty test functions of 12 would lift the threshold above 12 if they
  // counted.
  std::vector<facts::Fact> facts;
  AddSimple(facts, 100);
  facts.push_back(Function("src.hard", 12));
  // Without these the threshold is about 3.3 and src.hard is reported. Counting them would raise
  // the mean to about 4.2, the deviation to about 5.0 and the threshold to about 14.2.
  for (int i = 0; i < 40; ++i) facts.push_back(Function("t" + std::to_string(i), 12, "test/x_test.go"));
  EXPECT_EQ(Titles(Explained(facts)), (std::vector<std::string>{"High cyclomatic complexity: src.hard (12)"}));
}

TEST(ComplexityExplainer, ConditionalBranchesOfOneSymbolCountOnce) {
  // Adds the same name and file twice and differs only in the conditional flag, so the two results
  // isolate its effect.
  auto twice = [](bool conditional) {
    std::vector<facts::Fact> facts;
    AddSimple(facts, 100);
    for (int i = 0; i < 2; ++i) {
      facts::Fact f = Function("src.platform", 20, "src/platform.swift");
      if (conditional) f.SetProp("conditional", true);
      facts.push_back(f);
    }
    return Explained(facts).size();
  };
  EXPECT_EQ(twice(true), 1u);
  // Even with both copies counted the threshold is only about 6.6, so each 20 is reported.
  EXPECT_EQ(twice(false), 2u);
}

TEST(ComplexityExplainer, AtMostFifteenHighestFirstTiesByName) {
  std::vector<facts::Fact> facts;
  AddSimple(facts, 2000);
  // Numbering from 10 keeps two digits in each name, so text order equals number order. f10 and
  // f11 get 40, f12 to f29 get 30.
  for (int i = 0; i < 20; ++i) facts.push_back(Function("f" + std::to_string(10 + i), i < 2 ? 40 : 30));
  const auto titles = Titles(Explained(facts));
  ASSERT_EQ(titles.size(), 15u);
  EXPECT_EQ(titles[0], "High cyclomatic complexity: f10 (40)");
  EXPECT_EQ(titles[1], "High cyclomatic complexity: f11 (40)");
  EXPECT_EQ(titles[2], "High cyclomatic complexity: f12 (30)");
  // After the two at 40 there is room for 13 more, f12 to f24; f25 to f29 are cut.
  EXPECT_EQ(titles[14], "High cyclomatic complexity: f24 (30)");
}

TEST(ComplexityExplainer, NumbersNoIntegerCanHoldCountAsUnmeasured) {
  // A hand-edited or foreign facts.jsonl may carry such values; they must
  // neither crash the conversion nor take part in the statistics.
  std::vector<facts::Fact> facts;
  AddSimple(facts, 100);
  facts.push_back(Function("src.hard", 30));
  // Infinity and NaN fail the finite check, and 1e300 fails the range check. If NaN reached the
  // sums, the threshold would be NaN too and no comparison with it would hold, so src.hard would
  // vanish.
  for (double odd : {std::numeric_limits<double>::infinity(), std::nan(""), 1e300}) {
    facts::Fact f = Function("src.odd", 0);
    f.SetProp("cyclomatic", odd);
    facts.push_back(f);
  }
  EXPECT_EQ(Titles(Explained(facts)), (std::vector<std::string>{"High cyclomatic complexity: src.hard (30)"}));
}

TEST(ComplexityExplainer, NothingWithoutMeasuredSymbols) {
  EXPECT_TRUE(Explained({}).empty());
  // A class is not callable, so even a 90 is left out and the explainer returns before computing
  // statistics.
  facts::Fact cls = Function("src.Model", 90);
  cls.SetProp("symbol_kind", "class");
  EXPECT_TRUE(Explained({cls}).empty());
}

}  // namespace
}  // namespace tarvo::explainers::complexity
