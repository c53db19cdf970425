#include <gtest/gtest.h>

#include "internal/facts/graph.h"
#include "internal/facts/graph_testutil.h"

namespace tarvo::facts {
namespace {

using testing::Build;
using testing::Chain;
using testing::F;
using testing::Json;
using testing::Text;

const std::vector<std::string> kNone;

TEST(Traverse, DepthAndLimitAreClamped) {
  Graph chain = Build(Chain(30));
  struct DepthCase {
    int depth;
    int want;
  };
  for (DepthCase c : {DepthCase{0, 5}, {-3, 5}, {7, 7}, {20, 20}, {50, 20}}) {
    TraversalResult r = chain.Traverse("n0", "forward", kNone, kNone, c.depth, 0);
    EXPECT_EQ(r.stats.max_depth_reached, c.want) << c.depth;
    EXPECT_EQ(r.nodes.size(), size_t(c.want) + 1) << c.depth;
  }

  F hub("symbol", "hub");
  for (int i = 0; i < 600; ++i) hub.Rel("calls", "leaf" + std::to_string(i));
  Graph star = Build({hub});
  struct LimitCase {
    int limit;
    size_t want;
  };
  for (LimitCase c : {LimitCase{0, 100}, {-1, 100}, {3, 3}, {500, 500}, {1000, 500}}) {
    TraversalResult r = star.Traverse("hub", "forward", kNone, kNone, 1, c.limit);
    EXPECT_EQ(r.nodes.size(), c.want) << c.limit;
    EXPECT_TRUE(r.stats.truncated) << c.limit;
    EXPECT_EQ(r.stats.nodes_visited, 601) << c.limit;
  }
}

TEST(Traverse, UnknownStartIsOneUnresolvedNode) {
  Graph g = Build({F("symbol", "a").Rel("calls", "b")});
  TraversalResult r = g.Traverse("zz", "forward", kNone, kNone, 3, 10);
  EXPECT_EQ(Json(r),
            R"({"nodes":[{"name":"zz","kind":"","depth":0,"unresolved":true}],"edges":null,)"
            R"("stats":{"nodes_visited":0,"edges_traversed":0,"max_depth_reached":0,"truncated":false}})");
}

TEST(Traverse, NodeBudgetListsStartOnlyButCountsTheWholeWalk) {
  std::vector<Fact> facts = {
      F("symbol", "a").Rel("calls", "b").Rel("calls", "c"),
      F("symbol", "b").Rel("calls", "c"),
      F("symbol", "c"),
  };
  TraversalResult r = Build(facts).Traverse("a", "forward", kNone, kNone, 5, 1);
  EXPECT_EQ(Text(r.nodes), "a@0");
  EXPECT_TRUE(r.stats.truncated);
  EXPECT_EQ(r.stats.nodes_visited, 3);
  EXPECT_EQ(r.stats.edges_traversed, 3);
  EXPECT_EQ(r.stats.max_depth_reached, 1);
  EXPECT_EQ(Json(r),
            R"({"nodes":[{"name":"a","kind":"symbol","depth":0}],"edges":[],)"
            R"("stats":{"nodes_visited":3,"edges_traversed":3,"max_depth_reached":1,"truncated":true}})");

  facts[0] = F("symbol", "a").Rel("calls", "a").Rel("calls", "b");
  r = Build(facts).Traverse("a", "forward", kNone, kNone, 5, 1);
  EXPECT_EQ(Text(r.edges), "a>a:calls");  // the start's edge to itself stays
}

TEST(Traverse, NodeKindFilterListsMatchingNodesAndWalksThroughOthers) {
  Graph g = Build({
      F("symbol", "s").Rel("calls", "f").Rel("imports", "m1").Rel("calls", "dual"),
      F("symbol", "f").Rel("imports", "m2"),
      F("module", "m1"),
      F("module", "m2"),
      F("module", "dual"),
      F("symbol", "dual"),
  });
  TraversalResult r = g.Traverse("s", "forward", kNone, {"module", ""}, 5, 10);
  // dual is reached over calls, so it shows its symbol fact and is not listed.
  EXPECT_EQ(Text(r.nodes), "s@0 m1@1 m2@2");
  EXPECT_EQ(Text(r.edges), "s>m1:imports");
  EXPECT_EQ(r.stats.nodes_visited, 5);
  EXPECT_EQ(r.stats.edges_traversed, 4);
  EXPECT_FALSE(r.stats.truncated);
  EXPECT_TRUE(r.edges_filtered);

  // A start is listed whatever its kind.
  r = g.Traverse("f", "forward", kNone, {"route"}, 5, 10);
  EXPECT_EQ(Text(r.nodes), "f@0");
  EXPECT_NE(Json(r).find(R"("edges":[])"), std::string::npos);
}

TEST(Traverse, RelationFilter) {
  Graph g = Build({
      F("symbol", "a").Rel("calls", "b").Rel("imports", "c"),
      F("symbol", "b").Rel("imports", "d"),
  });
  struct Case {
    std::vector<std::string> rels;
    std::string nodes;
    std::string edges;
  };
  std::vector<Case> cases = {
      {{}, "a@0 b@1 c@1 d@2", "a>b:calls a>c:imports b>d:imports"},
      {{"calls"}, "a@0 b@1", "a>b:calls"},
      {{"calls", "nope"}, "a@0 b@1", "a>b:calls"},
      {{"nope"}, "a@0", ""},
      {{""}, "a@0", ""},
  };
  for (const Case& c : cases) {
    TraversalResult r = g.Traverse("a", "forward", c.rels, kNone, 5, 10);
    EXPECT_EQ(Text(r.nodes), c.nodes) << ::testing::PrintToString(c.rels);
    EXPECT_EQ(Text(r.edges), c.edges) << ::testing::PrintToString(c.rels);
  }
}

TEST(Traverse, CycleIsWalkedOnce) {
  Graph g = Build({F("symbol", "a").Rel("calls", "b"), F("symbol", "b").Rel("calls", "a")});
  TraversalResult r = g.Traverse("a", "forward", kNone, kNone, 3, 10);
  EXPECT_EQ(Text(r.nodes), "a@0 b@1");
  EXPECT_EQ(Text(r.edges), "a>b:calls b>a:calls");
  EXPECT_EQ(r.stats.edges_traversed, 2);
  EXPECT_EQ(r.stats.max_depth_reached, 1);
  EXPECT_EQ(r.stats.nodes_visited, 2);
}

TEST(Traverse, RepeatedStarts) {
  Graph g = Build({F("symbol", "a").Rel("calls", "b")});
  TraversalResult r = g.TraverseFrom({"a", "zz", "a", "b", "zz"}, "forward", kNone, kNone, 3, 10);
  EXPECT_EQ(Text(r.nodes), "a@0 zz@0 b@0 zz@0");
  EXPECT_EQ(Text(r.edges), "a>b:calls");
  EXPECT_EQ(r.stats.nodes_visited, 2);
  EXPECT_EQ(r.stats.max_depth_reached, 0);
}

TEST(Traverse, ReverseWalksIncomingEdgesAndShowsThemSourceFirst) {
  Graph g = Build({
      F("module", "m").Rel("imports", "lib"),
      F("symbol", "m").Rel("calls", "lib"),
      F("symbol", "lib"),
  });
  TraversalResult r = g.Traverse("lib", "reverse", kNone, kNone, 2, 10);
  EXPECT_EQ(Text(r.nodes), "lib@0 m@1");
  EXPECT_EQ(r.nodes[1].kind, "symbol");  // discovered over calls, the first edge in order
  EXPECT_EQ(Text(r.edges), "m>lib:calls m>lib:imports");
  EXPECT_EQ(r.stats.edges_traversed, 2);
}

TEST(FindPath, EqualNamesAreAPathOfOneNode) {
  Graph g = Build({F("symbol", "a")});
  PathResult known = g.FindPath("a", "a", kNone, 3);
  EXPECT_TRUE(known.found);
  EXPECT_EQ(Text(known.path), "a@0");
  EXPECT_EQ(Json(g.FindPath("zz", "zz", {"nope"}, 3)),
            R"({"from":"zz","to":"zz","found":true,"path":[{"name":"zz","kind":"","depth":0,"unresolved":true}]})");
}

TEST(FindPath, FollowsOutgoingEdgesWithinTheDepthBound) {
  Graph chain = Build(Chain(12));
  struct Case {
    std::string from, to;
    int depth;
    bool found;
  };
  std::vector<Case> cases = {
      {"n0", "n3", 3, true},   {"n0", "n4", 3, false}, {"n3", "n0", 3, false},
      {"n0", "n10", 0, true},  {"n0", "n11", 0, false}, {"n0", "zz", 5, false},
      {"zz", "n1", 5, false},  {"n0", "n11", 50, true},
  };
  for (const Case& c : cases) {
    PathResult p = chain.FindPath(c.from, c.to, kNone, c.depth);
    EXPECT_EQ(p.found, c.found) << c.from << "->" << c.to << " depth " << c.depth;
    if (!c.found) {
      EXPECT_TRUE(p.path.empty());
      EXPECT_EQ(Json(p), R"({"from":")" + c.from + R"(","to":")" + c.to + R"(","found":false})");
    }
  }
}

TEST(FindPath, ShortestPathFirstInAdjacencyOrder) {
  Graph g = Build({
      F("symbol", "a").Rel("calls", "c").Rel("calls", "b").Rel("calls", "e"),
      F("symbol", "b").Rel("calls", "d"),
      F("symbol", "c").Rel("calls", "d"),
      F("symbol", "e").Rel("uses", "f"),
      F("symbol", "f").Rel("calls", "d"),
  });
  PathResult p = g.FindPath("a", "d", kNone, 5);
  ASSERT_TRUE(p.found);
  EXPECT_EQ(Text(p.path), "a@0 b@1 d@2");
  EXPECT_EQ(Text(p.edges), "a>b:calls b>d:calls");

  g = Build({
      F("symbol", "a").Rel("calls", "b").Rel("uses", "c"),
      F("symbol", "b").Rel("uses", "c").Rel("imports", "x"),
      F("module", "x"),
      F("symbol", "x"),
  });
  p = g.FindPath("a", "x", {"calls", "imports"}, 5);
  EXPECT_EQ(Text(p.edges), "a>b:calls b>x:imports");
  EXPECT_EQ(p.path[2].kind, "module");  // the view follows the edge that reached it
  EXPECT_FALSE(g.FindPath("a", "c", {"calls"}, 5).found);
  EXPECT_FALSE(g.FindPath("a", "b", {"nope"}, 5).found);
}

TEST(FindPaths, GivesForEveryTargetWhatFindPathGives) {
  // Ties between equally short routes, a cycle, a relation filter that cuts
  // routes, a node reached only beyond the depth bound, an island, a name
  // that is two facts, and names that are no node.
  Graph g = Build({
      F("symbol", "a").Rel("calls", "c").Rel("calls", "b").Rel("uses", "e"),
      F("symbol", "b").Rel("calls", "d").Rel("imports", "x"),
      F("symbol", "c").Rel("calls", "d").Rel("calls", "a"),
      F("symbol", "d").Rel("calls", "g").Rel("uses", "b"),
      F("symbol", "e").Rel("uses", "f"),
      F("symbol", "f").Rel("calls", "d").Rel("calls", "h"),
      F("symbol", "g").Rel("calls", "h"),
      F("symbol", "h").Rel("calls", "i"),
      F("symbol", "i").Rel("calls", "j"),
      F("symbol", "j"),
      F("module", "x"),
      F("symbol", "x").Rel("calls", "a"),
      F("symbol", "island").Rel("calls", "lone"),
      F("symbol", "lone"),
  });
  const std::vector<std::string> targets = {"d", "j", "x", "a", "island", "zz", "h",
                                            "b", "d", "lone", "f", "i"};
  const std::vector<std::vector<std::string>> filters = {kNone, {"calls"}, {"calls", "imports"},
                                                         {"nope"}};
  for (const std::string from : {"a", "c", "x", "island", "j", "zz"}) {
    for (int depth : {0, 1, 2, 3, 4, 25}) {
      for (const std::vector<std::string>& rel : filters) {
        std::vector<PathResult> all = g.FindPaths(from, targets, rel, depth);
        ASSERT_EQ(all.size(), targets.size());
        for (size_t i = 0; i < targets.size(); ++i) {
          EXPECT_EQ(Json(all[i]), Json(g.FindPath(from, targets[i], rel, depth)))
              << from << "->" << targets[i] << " depth " << depth << " filters " << rel.size();
        }
      }
    }
  }
  EXPECT_TRUE(g.FindPaths("a", {}, kNone, 3).empty());
}

TEST(Traverse, LongChainIsWalkedWithoutRecursion) {
  constexpr int kLength = 100000;
  Graph g = Build(Chain(kLength));
  EXPECT_EQ(g.NodeCount(), size_t(kLength));
  EXPECT_EQ(g.EdgeCount(), size_t(kLength - 1));

  TraversalResult fwd = g.Traverse("n0", "forward", kNone, kNone, 20, 500);
  EXPECT_EQ(fwd.nodes.size(), 21u);
  EXPECT_EQ(fwd.nodes.back().name, "n20");
  TraversalResult rev = g.Traverse("n99999", "reverse", kNone, kNone, 20, 500);
  EXPECT_EQ(rev.nodes.back().name, "n99979");

  PathResult p = g.FindPath("n50000", "n50020", kNone, 20);
  ASSERT_TRUE(p.found);
  EXPECT_EQ(p.path.size(), 21u);
  EXPECT_FALSE(g.FindPath("n0", "n99999", kNone, 20).found);
}

}  // namespace
}  // namespace tarvo::facts
