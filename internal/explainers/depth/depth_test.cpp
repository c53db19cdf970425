/*
 * Runs DepthExplainer over small module graphs and checks which chains it reports, in what order
 * and with what evidence. Input comes either from a named fixture or from facts built in memory,
 * where a module fact gives a node and a dependency fact with an "imports" relation gives an edge.
 * Both routes go through the linktest helpers and yield a plain vector of insights. Expected
 * depths follow from the limits in depth.cpp: a depth of at least 5 to report, at most 8 members
 * for a cycle to count, at most 10 results.
 */
#include "internal/explainers/depth/depth.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/linkers/linktest/explain.h"

namespace tarvo::explainers::depth {
namespace {

std::vector<facts::Insight> Explained(std::vector<facts::Fact> facts) {
  return linktest::ExplainWith<DepthExplainer>(std::move(facts));
}

std::vector<facts::Insight> ExplainedFixture(const std::string& name) {
  return linktest::ExplainFixture<DepthExplainer>(std::string(TARVO_TESTDATA) + "/" + name);
}

// Modules and their imports, written as "from>to" pairs.
std::vector<facts::Fact> Graph(const std::vector<std::string>& modules,
                               const std::vector<std::pair<std::string, std::string>>& imports) {
  std::vector<facts::Fact> out;
  for (const std::string& m : modules) {
    facts::Fact f;
    f.kind = "module";
    f.name = m;
    f.file = m;
    out.push_back(f);
  }
  // Dependency facts get a file but no line here, so tests built on this helper compare chain
  // order and titles and leave import locations alone.
  for (const auto& [from, to] : imports) {
    facts::Fact f;
    f.kind = "dependency";
    f.name = from + " -> " + to;
    f.file = from + "/index.ts";
    f.AddRelation("imports", to);
    out.push_back(f);
  }
  return out;
}

// A straight chain prefix0 -> prefix1 -> ... of n modules.
void AddChain(std::vector<std::string>& mods, std::vector<std::pair<std::string, std::string>>& imps,
              const std::string& prefix, int n) {
  // Appends to both lists, so several chains can share one graph as long as their prefixes differ.
  // The last module gets no import: n = 5 gives h0 to h4 with four edges, and a caller can hang
  // something below h4.
  for (int i = 0; i < n; ++i) {
    mods.push_back(prefix + std::to_string(i));
    if (i + 1 < n) imps.emplace_back(prefix + std::to_string(i), prefix + std::to_string(i + 1));
  }
}

std::vector<std::string> EvidenceFacts(const facts::Insight& in) {
  std::vector<std::string> out;
  // Evidence is dereferenced unchecked, which holds because ResultInsight assigns it for every
  // result. The names come back in chain order, head first.
  for (const auto& ev : *in.evidence) out.push_back(ev.fact.str());
  return out;
}

// Depth falls by one per step, so a has 5 and b has 4, which is below the minimum and gives no
// second insight.
TEST(DepthExplainer, StraightChainOfFiveReportsItsHeadOnly) {
  const auto insights = ExplainedFixture("chain.jsonl");
  // ASSERT rather than EXPECT, since the lines below index insights[0] and must not run on an
  // empty vector.
  ASSERT_EQ(insights.size(), 1u);
  const facts::Insight& in = insights[0];
  EXPECT_EQ(in.title, "Deep dependency chain: a (depth 5)");
  EXPECT_EQ(in.description,
            "Module \"a\" has a longest dependency chain of 5 modules: a -> b -> c -> d -> e. Deep "
            "chains slow comprehension and widen rebuild/retest impact when a module near the bottom "
            "changes.");
  EXPECT_EQ(EvidenceFacts(in), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_TRUE((*in.evidence)[0].detail.empty());
  EXPECT_EQ(in.confidence, 0.7);
  // ResultInsight leaves source unset, so this value is filled in outside Explain; it equals what
  // Name() returns.
  EXPECT_EQ(in.source, "dependency-depth");
  EXPECT_EQ(in.actions.size(), 3u);
  EXPECT_EQ(in.actions[1], "Check whether intermediate modules are pass-through layers that can be removed");
}

TEST(DepthExplainer, EachModuleStandsAtItsImportOfTheNextOneDown) {
  std::vector<facts::Fact> facts;
  for (const std::string m : {"a", "b", "c", "d", "e"}) {
    facts::Fact f;
    f.kind = "module";
    f.name = m;
    f.file = m;
    facts.push_back(f);
  }
  // Appends to facts by reference, so every call has to come before facts is moved into
  // ExplainWith.
  auto dep = [&](const std::string& from, const std::string& to, int line) {
    facts::Fact f;
    f.kind = "dependency";
    f.name = from + " -> " + to;
    f.file = from + "/index.ts";
    f.line = line;
    f.AddRelation("imports", to);
    facts.push_back(f);
  };
  dep("a", "c", 2);  // a shortcut further down: b, the nearer one, wins
  dep("a", "b", 7);
  dep("b", "c", 0);  // no line: no location
  dep("c", "d", 4);
  dep("d", "e", 1);
  const auto insights = linktest::ExplainWith<DepthExplainer>(std::move(facts));
  ASSERT_EQ(insights.size(), 1u);
  ASSERT_EQ(EvidenceFacts(insights[0]), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  const auto& ev = *insights[0].evidence;
  EXPECT_EQ(ev[0].file, "a/index.ts");
  EXPECT_EQ(ev[0].line, 7);
  EXPECT_TRUE(ev[1].file.empty());
  EXPECT_EQ(ev[2].line, 4);
  EXPECT_EQ(ev[3].line, 1);
  EXPECT_TRUE(ev[4].file.empty());  // the bottom of the chain imports nothing on it
}

// From the bottom up: e is 1, {c, d} adds 2 for 3, b is 4 and a is 5. Without the full weight of
// the cycle, a would stay under the minimum and nothing would be reported.
TEST(DepthExplainer, SmallCycleCountsWithAllItsMembers) {
  const auto insights = ExplainedFixture("chain_cycle.jsonl");
  ASSERT_EQ(insights.size(), 1u);
  EXPECT_EQ(insights[0].title, "Deep dependency chain: a (depth 5)");
  EXPECT_EQ(insights[0].description,
            "Module \"a\" has a longest dependency chain of 5 modules: a -> b -> {c, d} -> e. Modules in "
            "braces depend on each other in a cycle and count together. Deep chains slow comprehension "
            "and widen rebuild/retest impact when a module near the bottom changes.");
  EXPECT_EQ(EvidenceFacts(insights[0]), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(DepthExplainer, LargeClusterCountsNothingAndEndsTheChain) {
  std::vector<std::string> mods;
  std::vector<std::pair<std::string, std::string>> imps;
  AddChain(mods, imps, "h", 5);
  // Nine modules in a ring, one more than the largest cycle that counts. The modulo closes the
  // ring from z8 back to z0.
  for (int i = 0; i < 9; ++i) {
    mods.push_back("z" + std::to_string(i));
    imps.emplace_back("z" + std::to_string(i), "z" + std::to_string((i + 1) % 9));
  }
  // The cluster has depth 0, which never beats the starting best of 0, so h4 keeps no next
  // component and h0 stays at 5.
  imps.emplace_back("h4", "z0");
  const auto insights = Explained(Graph(mods, imps));
  ASSERT_EQ(insights.size(), 1u);
  EXPECT_EQ(insights[0].title, "Deep dependency chain: h0 (depth 5)");
  EXPECT_EQ(EvidenceFacts(insights[0]), (std::vector<std::string>{"h0", "h1", "h2", "h3", "h4"}));
}

// Both branches have depth 4, and the search replaces its best only for a strictly greater depth,
// so the edge with the lower component index wins. The z chain is listed first in modules and
// imports, so following insertion order would fail here.
TEST(DepthExplainer, EqualChainsContinueAlongTheSmallestModule) {
  std::vector<std::string> mods{"m"};
  std::vector<std::pair<std::string, std::string>> imps{{"m", "z0"}, {"m", "b0"}};
  AddChain(mods, imps, "z", 4);
  AddChain(mods, imps, "b", 4);
  const auto insights = Explained(Graph(mods, imps));
  ASSERT_EQ(insights.size(), 1u);
  EXPECT_EQ(EvidenceFacts(insights[0]), (std::vector<std::string>{"m", "b0", "b1", "b2", "b3"}));
}

TEST(DepthExplainer, DeepestFirstThenByNameAndAtMostTen) {
  std::vector<std::string> mods;
  std::vector<std::pair<std::string, std::string>> imps;
  // Counting down inserts the heads in reverse, so the name order expected below has to come from
  // the sort. Each chain of 6 yields two results, at depths 6 and 5.
  for (char c = 'l'; c >= 'a'; --c) AddChain(mods, imps, std::string(1, c), 6);  // 24 results
  AddChain(mods, imps, "y", 7);
  const auto insights = Explained(Graph(mods, imps));
  ASSERT_EQ(insights.size(), 10u);
  EXPECT_EQ(insights[0].title, "Deep dependency chain: y0 (depth 7)");
  // Equal depths by name: the twelve heads come before y1.
  EXPECT_EQ(insights[1].title, "Deep dependency chain: a0 (depth 6)");
  EXPECT_EQ(insights[2].title, "Deep dependency chain: b0 (depth 6)");
  EXPECT_EQ(insights[9].title, "Deep dependency chain: i0 (depth 6)");
}

// With no imports each module stands alone with a weight of 1, so even six of them stay far below
// the minimum depth.
TEST(DepthExplainer, NothingWithoutImports) {
  EXPECT_TRUE(Explained({}).empty());
  EXPECT_TRUE(Explained(Graph({"a", "b", "c", "d", "e", "f"}, {})).empty());
}

TEST(DepthExplainer, HundredThousandModuleChainStaysOffTheCallStack) {
  std::vector<std::string> mods;
  std::vector<std::pair<std::string, std::string>> imps;
  for (int i = 0; i < 100000; ++i) {
    // Starting at 1000000 keeps all names the same width, so their string order matches their
    // order in the chain.
    mods.push_back("m" + std::to_string(1000000 + i));
    if (i > 0) imps.emplace_back(mods[i - 1], mods[i]);
  }
  const auto insights = Explained(Graph(mods, imps));
  ASSERT_EQ(insights.size(), 10u);
  EXPECT_EQ(insights[0].title, "Deep dependency chain: m1000000 (depth 100000)");
  EXPECT_EQ(insights[0].evidence->size(), 100000u);
  // Module i has depth 100000 - i, so the tenth result is 100000 - 9 = 99991. Nearly all the
  // modules qualify, and spelling out every overlapping chain would take quadratic time and
  // memory; the cut to ten happens before that.
  EXPECT_EQ(insights[9].title, "Deep dependency chain: m1000009 (depth 99991)");
}

}  // namespace
}  // namespace tarvo::explainers::depth
