/*
 * Checks the one-hop graph queries on small graphs built from literal facts. Each test builds its
 * own graph, so no state passes between them, and edge lists are flattened to "kind:target" texts
 * that pin order as well as content. The cases set the full edge lists against the architectural
 * subset, then cover the choice of one fact per source and the counting of nodes and edges.
 */
#include <gtest/gtest.h>

#include "internal/facts/graph.h"
#include "internal/facts/graph_testutil.h"

namespace tarvo::facts {
namespace {

using testing::Build;
using testing::F;
using testing::Text;

// No fact or relation mentions "zz", so the lookup finds no node and each query returns its empty
// value or zero.
TEST(GraphEdges, UnknownNamesGiveNothing) {
  Graph g = Build({F("symbol", "a").Rel("calls", "b")});
  EXPECT_TRUE(g.ForwardEdges("zz").empty());
  EXPECT_TRUE(g.ReverseEdges("zz").empty());
  EXPECT_EQ(g.FanOut("zz"), 0);
  EXPECT_TRUE(g.ReverseFacts("zz", "").empty());
  EXPECT_TRUE(g.ArchitecturalReverseEdges("zz").empty());
  EXPECT_EQ(g.ArchitecturalFanIn("zz"), 0);
  EXPECT_TRUE(g.ArchitecturalForwardEdges("zz").empty());
  EXPECT_EQ(g.ArchitecturalFanOut("zz"), 0);
  EXPECT_TRUE(g.ReverseFacts("b", "imports").empty());  // no edge of that kind
}

TEST(GraphEdges, ReferenceOnlySourcesAndWeakKindsStayOutOfArchitecturalFanIn) {
  Graph g = Build({
      F("symbol", "Handler"),
      F("route", "GET /users").Rel("handled_by", "Handler"),
      F("test_ref", "handler_test").Rel("calls", "Handler"),
      F("file_ref", "readme").Rel("calls", "Handler"),
      F("file_ref", "").Rel("calls", "Handler"),  // the empty node has no fact: counts
      F("symbol", "Factory").Rel("instantiates", "Handler").Rel("implemented_by", "Handler"),
      F("symbol", "Doc").Rel("names", "Handler"),
      F("symbol", "Caller").Rel("calls", "Handler").Rel("injects", "Handler"),
  });
  // Edges come sorted by source name, then by relation. The leading "calls:" is the source with
  // the empty name.
  EXPECT_EQ(Text(g.ReverseEdges("Handler")),
            "calls: calls:Caller injects:Caller names:Doc implemented_by:Factory "
            "instantiates:Factory handled_by:GET /users calls:handler_test calls:readme");
  // Of nine incoming edges, three drop out for their source's kind (route, test_ref, file_ref) and
  // three for their relation (instantiates, implemented_by, names).
  EXPECT_EQ(Text(g.ArchitecturalReverseEdges("Handler")), "calls: calls:Caller injects:Caller");
  EXPECT_EQ(g.ArchitecturalFanIn("Handler"), 3);  // edges, not distinct sources
}

TEST(GraphEdges, MethodsAndNamesStayOutOfArchitecturalFanOut) {
  Graph g = Build({
      F("symbol", "T").Prop("symbol_kind", "class").Rel("calls", "db.Open").Rel("names", "X"),
      F("symbol", "T.a").Prop("symbol_kind", "method"),
      F("symbol", "T.b").Prop("symbol_kind", "method"),
      F("symbol", "T.c").Prop("symbol_kind", "method"),
  });
  // Five is calls, names and three has_method edges. No fact here states the latter; the graph
  // derives them from the method symbols.
  EXPECT_EQ(g.FanOut("T"), 5);
  EXPECT_EQ(g.ArchitecturalFanOut("T"), 1);
  EXPECT_EQ(Text(g.ArchitecturalForwardEdges("T")), "calls:db.Open");
}

TEST(GraphEdges, ReverseFactsTakesEachSourceOnceWithItsPreferredFact) {
  Graph g = Build({
      F("symbol", "db"),
      F("service", "api").Rel("depends_on", "db"),
      F("symbol", "api").File("api.go").Rel("calls", "db"),
      F("route", "r").Rel("handled_by", "db"),
      F("symbol", "").Rel("calls", "db"),  // no fact stands for the empty node
  });
  // Four edges reach db, but api has two of them and the empty source yields no fact, which leaves
  // api and r.
  std::vector<Fact> any = g.ReverseFacts("db", "");
  ASSERT_EQ(any.size(), 2u);
  EXPECT_EQ(any[0].kind, "symbol");  // first edge from api is calls
  EXPECT_EQ(any[0].file, "api.go");
  EXPECT_EQ(any[1].name, "r");

  // Filtering by depends_on makes the service fact represent api, where the unfiltered query took
  // the symbol.
  std::vector<Fact> deps = g.ReverseFacts("db", "depends_on");
  ASSERT_EQ(deps.size(), 1u);
  EXPECT_EQ(deps[0].kind, "service");

  // Unlike ReverseFacts, this keeps both edges from api and the one from the empty node; only the
  // route's edge goes.
  EXPECT_EQ(Text(g.ArchitecturalReverseEdges("db")), "calls: calls:api depends_on:api");
}

TEST(GraphEdges, CountsAreOfDeclaredNodesAndDistinctEdges) {
  Graph g = Build({
      F("symbol", "a").Rel("calls", "b").Rel("calls", "x").Rel("calls", "x"),
      F("symbol", "b").Rel("calls", "y"),
      F("symbol", "c").Rel("calls", "a"),
      F("symbol", "c").Rel("calls", "a"),
  });
  // The declared names are a, b and c; x and y are only relation targets, and the second fact for
  // c adds no node.
  EXPECT_EQ(g.NodeCount(), 3u);
  // The four edges are a to b, a to x, b to y and c to a. A repeat collapses whether it sits
  // within one fact or across two.
  EXPECT_EQ(g.EdgeCount(), 4u);
}

}  // namespace
}  // namespace tarvo::facts
