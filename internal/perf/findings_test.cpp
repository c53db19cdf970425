/*
 * Tests the rules that turn function records into findings and rank them. Confidence, risk score
 * and sort order are checked directly on tables of hand-made values. The tests of the record kinds
 * go through findingsOf, which stores facts and runs the whole analysis, so they also cover how
 * fact properties are read and how the results are ordered. Query-loop findings are converted one
 * at a time from hand-filled inputs.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/perf/findings.h"
#include "internal/perf/findings_testing.h"

namespace tarvo::perf {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using testing::Calls;
using testing::Function;
using testing::MakeFinding;

// Runs collection, analysis, scoring and sorting in one go, so the positions tests index into are
// ranking positions, not the order of the given facts.
std::vector<Finding> findingsOf(std::vector<facts::Fact> facts) {
  facts::Store store;
  store.Add(std::move(facts));
  return Analyze(store);
}

// Keeps the order of the findings, so comparing the list with ElementsAre checks the ranking as
// well as which findings exist.
std::vector<std::string> findingsKinds(const std::vector<Finding>& findings) {
  std::vector<std::string> out;
  for (const Finding& f : findings) out.push_back(f.Symbol + " " + f.Kind);
  return out;
}

// Builds the list of per-call depths, which runs parallel to calls_in_scaling_loop: entry i is the
// depth of call i.
base::Value findingsInts(std::initializer_list<int> values) {
  base::ValueList list;
  for (int v : values) list.emplace_back(v);
  return base::Value(std::move(list));
}

TEST(PerformanceFindings, ConfidenceRule) {
  struct Case {
    std::string kind;
    bool confirmed;
    int depth;
    bool discounted;
    double want;
  };
  // The rows sit on both sides of the limits: depth 3 keeps 0.8, depth 5 is capped at 0.5 and
  // depth 6 at 0.35. A discount takes a confirmed call from 0.9 to 0.6, but leaves a compounded
  // finding of depth 4 at 0.5, because it caps and does not replace. The query-loop row shows the
  // value of a kind without a rule of its own.
  const std::vector<Case> cases = {
      {"nested-loop", false, 3, false, 0.8},  {"nested-loop", false, 2, true, 0.6},
      {"nested-loop", false, 5, false, 0.5},  {"nested-loop", false, 6, false, 0.35},
      {"compounded", false, 3, false, 0.55},  {"compounded", false, 4, true, 0.5},
      {"call-in-loop", true, 1, false, 0.9},  {"call-in-loop", true, 1, true, 0.6},
      {"call-in-loop", false, 1, false, 0.6}, {"call-in-loop", true, 7, false, 0.35},
      {"recursion", false, 0, false, 0.5},    {"query-loop", false, 1, false, 0.6},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(confidenceFor(c.kind, c.confirmed, c.depth, c.discounted), c.want)
        << c.kind << " depth " << c.depth << (c.confirmed ? " confirmed" : "") << (c.discounted ? " discounted" : "");
  }
}

TEST(PerformanceFindings, RiskScoreWeighsLabelDepthAndHandlers) {
  RepoNames handlers;
  // The name is a handler in repository r alone. The first two cases differ just in repository: 1
  // × 0.9 × 1.3 = 1.17 against a plain 0.9.
  handlers.Add("r", "api.list");
  struct Case {
    Finding f;
    double want;
  };
  // weight × confidence: O(n) weighs 1, other big-O labels 2.5, a deep
  // compounded or call-in-loop 4, anything else its depth.
  const auto make = [](std::string repo, std::string kind, std::string bigO, int depth, double confidence) {
    return MakeFinding("api.list", std::move(kind), "medium", [&](Finding& f) {
      f.Repo = std::move(repo);
      f.BigO = std::move(bigO);
      f.Depth = depth;
      f.Confidence = confidence;
    });
  };
  // A nested loop of depth 6 weighs its full depth, 6 × 0.35 = 2.1, while a compounded depth of 9
  // is held at 4 × 0.35 = 1.4. A call-in-loop of depth 3 is below that limit and gives 3 × 0.6 =
  // 1.8. The last case is 0.125, which rounding halves to even would turn into 0.12.
  const std::vector<Case> cases = {
      {make("r", "call-in-loop", "O(n)", 0, 0.9), 1.17},
      {make("other", "call-in-loop", "O(n)", 0, 0.9), 0.9},
      {make("", "nested-loop", "", 3, 0.8), 2.4},
      {make("", "nested-loop", "", 6, 0.35), 2.1},
      {make("", "compounded", "", 9, 0.35), 1.4},
      {make("", "call-in-loop", "", 3, 0.6), 1.8},
      {make("", "recursion", "O(?) — recursive", 0, 0.5), 1.25},
      {make("", "nested-loop", "", 1, 0.125), 0.13},  // half away from zero
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(riskScore(handlers, c.f), c.want) << c.f.Kind << " " << c.f.Repo;
}

TEST(PerformanceFindings, SortBreaksTiesBySymbolKindFileLine) {
  const auto make = [](std::string symbol, std::string severity, double score, std::string file, int line,
                       std::string kind) {
    return MakeFinding(std::move(symbol), std::move(kind), std::move(severity), [&](Finding& f) {
      f.RiskScore = score;
      f.File = std::move(file);
      f.Line = line;
    });
  };
  // Six findings share severity and, but for one, the score 1, so that the later keys have to
  // decide. The input order is not the expected one.
  std::vector<Finding> findings = {
      make("b", "medium", 1, "x", 0, "nested-loop"), make("a", "medium", 1, "y", 2, "recursion"),
      make("a", "medium", 1, "y", 1, "recursion"),   make("a", "medium", 1, "x", 0, "recursion"),
      make("a", "medium", 1, "z", 0, "nested-loop"), make("z", "medium", 2, "", 0, "nested-loop"),
      make("z", "high", 0.1, "", 0, "nested-loop"),  make("y", "odd", 9, "", 0, "nested-loop"),
  };
  sortFindings(findings);
  std::vector<std::string> order;
  for (const Finding& f : findings) order.push_back(f.Symbol + f.File + std::to_string(f.Line) + f.Severity);
  EXPECT_THAT(order, ElementsAre("z0high", "z0medium", "az0medium", "ax0medium", "ay1medium", "ay2medium",
                                 "bx0medium", "y0odd"));
}

TEST(PerformanceFindings, NestedLoopsCountScalingDepth) {
  // The first function nests three loops but its scaling depth is 1, below the 2 a nested-loop
  // finding needs. The second gives no scaling depth, so its plain loop depth counts.
  const auto findings = findingsOf({
      Function("a.bounded", "a.go", "", {{"loop_depth", base::Value(3)}, {"scaling_loop_depth", base::Value(1)}}),
      Function("a.plain", "a.go", "", {{"loop_depth", base::Value(2)}, {"loop_count", base::Value(2)}}),
  });
  ASSERT_EQ(findings.size(), 1u);
  const Finding& f = findings[0];
  EXPECT_EQ(f.Symbol, "a.plain");
  EXPECT_EQ(f.Depth, 2);
  EXPECT_DOUBLE_EQ(f.Confidence, 0.8);
  // Depth 2 times confidence 0.8, with no handler factor.
  EXPECT_DOUBLE_EQ(f.RiskScore, 1.6);
  // The fact has no cyclomatic property, and the evidence prints that as 0.
  EXPECT_THAT(f.Evidence, ElementsAre("loop_depth=2, loop_count=2, cyclomatic=0"));
  EXPECT_EQ(f.Why, "Loops nest 2 deep. " + std::string(kCountNote));
}

TEST(PerformanceFindings, RecursionNeedsAUniqueNameAndMoreThanOnePath) {
  // The a.twice pair fails on the shared name and a.linear on its single path. a.walk gives no
  // cyclomatic value, which does not count as one path, so it is reported.
  const auto findings = findingsOf({
      Function("a.twice", "a.go", "", {{"recursive_self", base::Value(true)}}),
      Function("a.twice", "b.go", "", {{"recursive_self", base::Value(true)}}),
      Function("a.linear", "a.go", "", {{"recursive_self", base::Value(true)}, {"cyclomatic", base::Value(1)}}),
      Function("a.walk", "a.go", "", {{"recursive_self", base::Value(true)}}),
      // Loops, and calls a looping function deeper than itself: recursion
      // with a loop, and no compounded finding.
      Function("a.tree", "a.go", "",
               {{"recursive_self", base::Value(true)}, {"loop_depth", base::Value(1)}, {"cyclomatic", base::Value(3)},
                {"calls_in_loop", Calls({"a.grid"})}}),
      Function("a.grid", "a.go", "", {{"loop_depth", base::Value(1)}}),
      Function("a.other", "a.go", "", {{"loop_depth", base::Value(1)}, {"calls_in_loop", Calls({"a.grid"})}}),
      // An event loop gives no loop findings, but still its recursion.
      Function("a.ui", "a.kt", "",
               {{"recursive_self", base::Value(true)}, {"loop_depth", base::Value(3)},
                {"calls_in_loop", Calls({"scope.awaitPointerEvent", "db.query"})}}),
  });
  // The three recursions tie at 2.5 × 0.5 = 1.25 and are ordered by symbol; the compounded finding
  // scores 2 × 0.55 = 1.1. a.grid has one loop and no callee, hence no finding. The db.query call
  // of a.ui goes unreported because the function counts as an event loop.
  EXPECT_THAT(findingsKinds(findings), ElementsAre("a.tree recursion", "a.ui recursion", "a.walk recursion",
                                                   "a.other compounded"));
  EXPECT_EQ(findings[0].BigO, "O(?) — recursive (with loop)");
  EXPECT_EQ(findings[0].Why,
            "Recurses and loops in the same body — confirm each level consumes a disjoint subset of the input (a "
            "tree / divide-and-conquer traversal) rather than re-scanning the whole input; verify a base case and "
            "stack-depth limits.");
  EXPECT_EQ(findings[2].BigO, "O(?) — recursive");
  EXPECT_DOUBLE_EQ(findings[2].Confidence, 0.5);
  EXPECT_TRUE(findings[2].Evidence.empty());
  const Finding& compounded = findings[3];
  // One loop in a.other plus one in the called a.grid make 2, which is more than its own depth of
  // 1.
  EXPECT_EQ(compounded.Depth, 2);
  EXPECT_THAT(compounded.Evidence, ElementsAre("a.grid (loop_depth=1)"));
  EXPECT_EQ(compounded.Why, "A loop here calls a function that itself loops: 2 levels of nesting across the call "
                            "graph. " + std::string(kCountNote));
}

TEST(PerformanceFindings, CallInLoopDepthConfirmationAndColdPaths) {
  // Each function has a scaling depth of at most 1, so no nested-loop finding mixes in. svc.pure
  // lists its one loop call under pure_calls too, which removes the finding, leaving three.
  const auto findings = findingsOf({
      Function("svc.one", "svc.go", "",
               {{"loop_depth", base::Value(1)},
                {"calls_in_scaling_loop", Calls({"db.Query"})},
                {"calls_in_scaling_loop_depth", findingsInts({1})}}),
      Function("svc.deep", "svc.go", "",
               {{"loop_depth", base::Value(3)},
                {"scaling_loop_depth", base::Value(1)},
                {"calls_in_scaling_loop", Calls({"db.Query", "log.Info"})},
                {"calls_in_scaling_loop_depth", findingsInts({3, 3})}}),
      Function("svc.pure", "svc.go", "", {{"loop_depth", base::Value(1)}, {"calls_in_loop", Calls({"db.Query"})},
                                          {"pure_calls", Calls({"db.Query"})}}),
      Function("svc.migrate", "db/migrate/001.go", "",
               {{"loop_depth", base::Value(1)}, {"calls_in_loop", Calls({"writeRow"})},
                {"io_calls", Calls({"writeRow"})}}),
  });
  ASSERT_EQ(findings.size(), 3u);
  const Finding& deep = findings[0];  // 3 × 0.6 outranks 1 × 0.6
  EXPECT_EQ(deep.Symbol, "svc.deep");
  EXPECT_EQ(deep.Severity, "medium");
  // The depth comes from the call's own entry in the depth list, not from the function's scaling
  // depth of 1.
  EXPECT_EQ(deep.Depth, 3);
  EXPECT_EQ(deep.BigO, "");
  // The raw depth 3 against the scaling depth 1 marks the function as discounted, but an
  // unconfirmed call is at 0.6 already, so the cap changes nothing.
  EXPECT_DOUBLE_EQ(deep.Confidence, 0.6);
  EXPECT_THAT(deep.Why, EndsWith("batch or hoist out of the loop. The call sits inside 3 nested loops. " +
                                 std::string(kCountNote)));
  // log.Info sits in the same loop at the same depth, yet it does not count as a call worth
  // reporting.
  ASSERT_EQ(deep.Calls.size(), 1u);
  EXPECT_EQ(deep.Calls[0].Callee, "db.Query");
  EXPECT_EQ(deep.Calls[0].Depth, 3);

  const Finding& one = findings[1];
  EXPECT_EQ(one.BigO, "O(n)");
  // The finding's depth stays 0 because the O(n) label carries the weight; the depth of 1 is found
  // on the call instead.
  EXPECT_EQ(one.Depth, 0);
  EXPECT_EQ(one.Calls[0].Depth, 1);
  EXPECT_THAT(one.Evidence, ElementsAre("call_in_loop=db.Query"));

  const Finding& cold = findings[2];
  EXPECT_EQ(cold.Symbol, "svc.migrate");
  // The confirmed call would make this high with confidence 0.9. The path under db/migrate turns
  // that into low and 0.4.
  EXPECT_EQ(cold.Severity, "low");
  EXPECT_DOUBLE_EQ(cold.Confidence, 0.4);
  EXPECT_EQ(cold.Calls[0].Basis, "io-primitive");
  EXPECT_EQ(cold.Calls[0].Depth, 0);  // no per-call depths reported
  EXPECT_THAT(cold.Why, EndsWith("out of the loop. (One-shot / non-runtime path — downranked.)"));
}

TEST(PerformanceFindings, QueryLoopFindings) {
  using Q = explainers::queryloops::Finding;
  RepoNames handlers;
  handlers.Add("shop", "OrdersController#index");
  Q q;
  q.Symbol = "OrdersController#index";
  q.File = "app/c.rb";
  q.Repo = "shop";
  q.Call = "order.items";
  q.Element = "Order";
  q.Target = "items";
  // Exactly the limit for high severity, which is inclusive.
  q.Confidence = 0.8;
  q.Listed = true;
  const Finding read = queryLoopFinding(q, 12, handlers);
  EXPECT_EQ(read.Kind, "query-loop");
  EXPECT_EQ(read.Line, 12);
  EXPECT_EQ(read.Severity, "high");
  EXPECT_EQ(read.BigO, "O(n)");
  // For a single loop the finding has the O(n) label and no depth, while the call evidence still
  // records at least 1.
  EXPECT_EQ(read.Depth, 0);
  EXPECT_EQ(read.Calls[0].Depth, 1);
  EXPECT_EQ(read.Calls[0].Basis, "typed-receiver");
  EXPECT_THAT(read.Evidence, ElementsAre("query_in_loop=order.items"));
  // O(n) weighs 1, so the score is 1 × 0.8 × 1.3 for the route handler.
  EXPECT_DOUBLE_EQ(read.RiskScore, 1.04);
  EXPECT_EQ(read.Why,
            "Reads order.items once per iteration: the loop's element is a Order, and each read loads its items. "
            "Eager-load the association on the collection.");

  // Has an element as a read would, so the text also shows that the write case is chosen first.
  // Listed is left unset, which brings the sentence about the rollup at the end.
  Q w;
  w.Symbol = "Sync.run";
  w.Call = "row.update!";
  w.Depth = 2;
  w.Element = "Row";
  w.Write = true;
  w.Confidence = 0.5;
  const Finding write = queryLoopFinding(w, 0, handlers);
  EXPECT_EQ(write.Severity, "medium");
  // Two loops deep the finding reports a depth, and the big-O label stays empty.
  EXPECT_EQ(write.Depth, 2);
  EXPECT_EQ(write.BigO, "");
  EXPECT_EQ(write.Why,
            "Writes with row.update! once per iteration, on a Row. A write per element cannot be eager-loaded away; "
            "replace it with one bulk update or insert. Counted in the query-loops rollup, not listed there "
            "individually.");

  // Without an element and not a write, this takes the third wording, and being listed it gets no
  // rollup sentence.
  Q seed;
  seed.Symbol = "Seed.run";
  seed.Call = "User.find";
  seed.Confidence = 0.8;
  seed.OneOff = true;
  seed.Listed = true;
  const Finding oneOff = queryLoopFinding(seed, 0, handlers);
  // A confidence of 0.8 would give high; the one-off flag overrides it.
  EXPECT_EQ(oneOff.Severity, "low");
  EXPECT_EQ(oneOff.Why,
            "Calls User.find once per iteration. The receiver is a model and the method reaches the database; read the "
            "set once outside the loop.");
}

}  // namespace
}  // namespace tarvo::perf
