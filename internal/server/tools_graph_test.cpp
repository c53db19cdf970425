/*
 * Tests the graph tools from two sides. The fixture publishes a small set of facts to the engine
 * and calls a tool's handler through the server's tool table, with JSON arguments decoded as for a
 * client, so guards, name resolution, the walk and the rendering run together. Plain tests call
 * the renderers and BestPath directly with hand-built values for the edge cases. Whole answers are
 * compared with golden files; limits, counts and error texts are checked inline. A fixture test
 * has to publish its facts before it calls a tool, unless it wants the error for an empty store.
 */
#include "internal/server/tools_graph.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/engine/engine.h"
#include "internal/facts/graph_testutil.h"
#include "internal/server/server.h"
#include "internal/server/testutil.h"
#include "internal/server/tools_intent.h"
#include "pkg/mcputil/mcputil.h"

namespace tarvo::server {
namespace {

using testing::ExpectGolden;

using facts::testing::F;
using ::testing::HasSubstr;
using ::testing::StartsWith;


// The name is made from the file path behind "page:", and an empty status is stored as an empty
// property, not left out.
facts::Fact Page(std::string_view file, std::string_view type, std::string_view status) {
  return F("intent", "page:" + std::string(file))
      .File(file)
      .Repo("shop")
      .Prop("intent_kind", "page")
      .Prop("page_type", type)
      .Prop("status", status);
}

// A small shop: routes call a handler, the handler calls a method of a
// struct, the methods call the store, the store depends on a driver. One
// dependent lives in another repository and a decision page anchors the
// cart package.
std::vector<facts::Fact> Shop() {
  // Nothing points at cart.Service itself, only at its methods and constructor, so reverse walks
  // from it find callers only if the type is expanded. Record exists in three packages, and in
  // audit in two files, which makes the bare name ambiguous. The golden files depend on these
  // names, files and lines, so an added fact or relation can change many of them.
  return {
      F("symbol", "cart.Service").File("app/cart/service.go").Line(10).Repo("shop")
          .Prop("symbol_kind", "struct").Rel("has_method", "cart.Service.Add").Rel("has_method", "cart.Service.Remove"),
      F("symbol", "cart.Service.Add").File("app/cart/service.go").Line(20).Repo("shop").Rel("calls", "store.Save"),
      F("symbol", "cart.Service.Remove").File("app/cart/service.go").Line(30).Repo("shop").Rel("calls", "store.Delete"),
      F("symbol", "cart.NewService").File("app/cart/service.go").Line(5).Repo("shop"),
      F("symbol", "api.Handler").File("app/api/handler.go").Line(8).Repo("shop")
          .Rel("calls", "cart.Service.Add").Rel("imports", "fmt"),
      F("symbol", "api.Routes").File("app/api/routes.go").Line(3).Repo("shop")
          .Rel("calls", "api.Handler").Rel("calls", "cart.NewService"),
      F("symbol", "store.Save").File("app/store/save.go").Line(12).Repo("shop").Rel("depends_on", "pgx"),
      F("symbol", "store.Delete").File("app/store/save.go").Line(30).Repo("shop").Rel("depends_on", "pgx"),
      F("dependency", "fmt").Repo("shop").Prop("source", "stdlib"),
      F("dependency", "pgx").Repo("shop").Prop("source", "external"),
      F("symbol", "web.Checkout").File("web/checkout.ts").Line(4).Repo("web").Rel("calls", "cart.Service.Add"),
      F("symbol", "audit.Record").File("app/audit/audit.go").Line(2).Repo("shop"),
      F("symbol", "audit.Record").File("app/audit/legacy.go").Line(7).Repo("shop"),
      F("symbol", "queue.Record").File("app/queue/queue.go").Line(2).Repo("shop"),
      F("symbol", "mail.Record").File("app/mail/mail.go").Line(2).Repo("shop"),
      Page("docs/cart.md", "adr", "accepted"),
      F("intent", "anchor:app/cart").File("docs/cart.md").Repo("shop").Prop("intent_kind", "anchor")
          .Prop("intent_owner", "shop").Prop("path", "app/cart"),
      F("intent", "rel:docs/store.md").File("docs/cart.md").Repo("shop").Prop("intent_kind", "relation")
          .Prop("rel", "depends_on").Prop("to", "docs/store.md"),
      Page("docs/store.md", "adr", ""),
  };
}

// Each test starts with an engine that holds no facts; Publish gives it a store, and Text or Error
// then calls a tool and checks whether the result is an error.
class GraphToolsTest : public testing::ServerTest {
 protected:
  // With graph set to false the store has facts but no graph index, the state behind the "No graph
  // available" answer.
  void Publish(std::vector<facts::Fact> facts, bool graph = true, std::vector<facts::Insight> insights = {}) {
    auto store = std::make_shared<facts::Store>();
    store->Add(std::move(facts));
    // Built after the facts are added, so that the graph covers them.
    if (graph) store->BuildGraph();
    // Starts from a copy of the current bundle and replaces only the store and the snapshot, so
    // whatever else the fixture set up stays in place. The published bundle itself is not altered.
    auto bundle = std::make_shared<engine::SnapshotBundle>(*eng_->Current());
    bundle->store = store;
    auto snap = std::make_shared<facts::Snapshot>();
    snap->insights = std::move(insights);
    bundle->snapshot = snap;
    eng_->PublishForTest(bundle);
  }

  // Calls the tool's handler with arguments decoded against its table.
  mcp::ToolResult Call(std::string_view tool, std::string_view args_json) {
    for (const mcp::Tool* t : s_->MCP().tools()) {
      if (t->name != tool) continue;
      // Decoding goes through the tool's own argument table, so a range or type error shows up
      // here as an error result, as the bounds tests expect, and the handler is not reached.
      base::Result<mcp::Arguments> args = mcp::DecodeArguments(t->args, args_json);
      if (!args.ok()) return mcp::ErrorResult(args.error().message());
      return t->handler(mcp::CallContext(), *args);
    }
    // Marks the test as failed and goes on with an empty result, so a misspelt tool name is
    // reported by name and not as a puzzling text mismatch.
    ADD_FAILURE() << "no tool " << tool;
    return {};
  }
  // For calls that must succeed. If the tool reports an error, its message is printed with the
  // failure.
  std::string Text(std::string_view tool, std::string_view args_json) {
    mcp::ToolResult r = Call(tool, args_json);
    EXPECT_FALSE(r.is_error) << (r.content.empty() ? "" : r.content[0].text);
    return r.content.empty() ? "" : r.content[0].text;
  }
  // For calls that must fail; the returned text is the error message, to be compared by the
  // caller.
  std::string Error(std::string_view tool, std::string_view args_json) {
    mcp::ToolResult r = Call(tool, args_json);
    EXPECT_TRUE(r.is_error);
    return r.content.empty() ? "" : r.content[0].text;
  }

};

// ---------------------------------------------------------------- traverse

TEST_F(GraphToolsTest, GuardsComeFirst) {
  // Every call has bad arguments as well, so the message shows which check comes first as the
  // state improves: facts, then graph, then arguments.
  const std::pair<std::string_view, std::string_view> empty_args[] = {
      {"traverse", R"({"start":""})"}, {"find_path", R"({"from":"","to":""})"}, {"impact_analysis", R"({"target":""})"}};
  for (const auto& [tool, args] : empty_args) {
    EXPECT_EQ(Error(tool, args), "No facts available. Run generate_snapshot first.") << tool;
  }
  // Same facts without the graph: the complaint moves on from facts to graph, still ahead of the
  // empty arguments.
  Publish(Shop(), false);
  for (const auto& [tool, args] : empty_args) {
    EXPECT_EQ(Error(tool, args), "No graph available. Run generate_snapshot first.") << tool;
  }
  // With facts and graph in place the argument checks are the first to fail.
  Publish(Shop());
  EXPECT_EQ(Error("traverse", R"({"start":""})"), "start is required");
  EXPECT_EQ(Error("find_path", R"({"from":"api.Routes","to":""})"), "both 'from' and 'to' are required");
  EXPECT_EQ(Error("impact_analysis", R"({"target":""})"), "target is required");
  // A capital letter is enough to be refused, which pins the exact comparison of the direction.
  EXPECT_EQ(Error("traverse", R"({"start":"api.Routes","direction":"Reverse"})"),
            "direction must be 'forward' or 'reverse'");
  EXPECT_EQ(Error("traverse", R"({"start":"api.Routes","direction":"sideways"})"),
            "direction must be 'forward' or 'reverse'");
}

// An unknown name is an error, unlike an ambiguous one. For find_path the message must start with
// the end that failed.
TEST_F(GraphToolsTest, UnknownNamesGiveTheResolversMessage) {
  Publish(Shop());
  const std::string traverse = Error("traverse", R"({"start":"Handlr"})");
  EXPECT_THAT(traverse, StartsWith("no facts matching \"Handlr\""));
  EXPECT_THAT(Error("find_path", R"({"from":"zzqqxx","to":"api.Routes"})"), StartsWith("from: no facts matching \"zzqqxx\""));
  EXPECT_THAT(Error("find_path", R"({"from":"api.Routes","to":"zzqqxx"})"), StartsWith("to: no facts matching \"zzqqxx\""));
  EXPECT_THAT(Error("impact_analysis", R"({"target":"Handlr"})"), StartsWith("no facts matching \"Handlr\""));
  // Both tools have to pass the resolver's text through untouched, so the two messages are equal
  // to the last character.
  EXPECT_EQ(Error("impact_analysis", R"({"target":"Handlr"})"), traverse);
}

TEST_F(GraphToolsTest, TraverseMarkdown) {
  Publish(Shop());
  // No output_mode is given here, so this also pins summary as the default.
  ExpectGolden("traverse/forward_summary.md", Text("traverse", R"({"start":"api.Routes"})"));
  // The spaces and the capital in the mode check that it is normalised before use.
  ExpectGolden("traverse/forward_compact.md", Text("traverse", R"({"start":"api.Routes","output_mode":" Compact "})"));
  // Reverse from a type: the callers of cart.Service.Add and of the constructor must appear
  // although no relation leads to the struct.
  ExpectGolden("traverse/reverse_compact.md",
               Text("traverse", R"({"start":"cart.Service","direction":"reverse","output_mode":"compact"})"));
  ExpectGolden("traverse/reverse_summary.md",
               Text("traverse", R"({"start":"cart.Service","direction":"reverse"})"));
  // The direction is invalid on purpose. The ambiguous name is answered first, so the candidates
  // come back and no direction error.
  ExpectGolden("traverse/ambiguous_compact.md",
               Text("traverse", R"({"start":"Record","direction":"bogus","output_mode":"compact"})"));
  ExpectGolden("traverse/ambiguous_summary.md", Text("traverse", R"({"start":"Record"})"));
}

TEST_F(GraphToolsTest, TraverseFullIsTheRawGraph) {
  Publish(Shop());
  // One hop from the handler keeps the raw graph small enough to read in the golden file.
  ExpectGolden("traverse/forward_full.json",
               Text("traverse", R"({"start":"api.Handler","output_mode":"full","max_depth":1})"));
  // An ambiguous start walks nothing: empty arrays and zero statistics.
  const std::string amb = Text("traverse", R"({"start":"Record","output_mode":"full"})");
  EXPECT_THAT(amb, HasSubstr("\"nodes\": [],\n  \"edges\": [],\n  \"stats\": {\n    \"nodes_visited\": 0,"));
  // The resolution must be the first member, so that an agent meets the candidates before the
  // empty lists.
  EXPECT_THAT(amb, StartsWith("{\n  \"resolution\": {"));
  // A walk that records no edge writes null.
  const std::string leaf = Text("traverse", R"({"start":"cart.NewService","output_mode":"full"})");
  // Null as opposed to the [] of the ambiguous answer above: the walk did run, and no filter or
  // flag forces an array.
  EXPECT_THAT(leaf, HasSubstr("\"edges\": null,"));
  // An exact name needs no resolution, and then the member is missing altogether.
  EXPECT_EQ(leaf.find("resolution"), std::string::npos);
}

TEST_F(GraphToolsTest, TraverseBoundsAndFilters) {
  // A chain n0 -> n1 -> ... -> n29 over calls.
  Publish(facts::testing::Chain(30));
  // Reads the depth from the closing statistics line. The label "max depth " is ten characters
  // long, so the number starts at at + 10 and ends before "._".
  auto depth_of = [&](std::string_view extra) {
    const std::string text = Text("traverse", "{\"start\":\"n0\",\"output_mode\":\"compact\"" + std::string(extra) + "}");
    const size_t at = text.find("max depth ");
    return text.substr(at + 10, text.find("._", at) - at - 10);
  };
  // The chain has 29 hops, so the default limit and not the end of the data stops the walk at 5.
  EXPECT_EQ(depth_of(""), "5");
  EXPECT_EQ(depth_of(",\"max_depth\":20"), "20");
  EXPECT_EQ(depth_of(",\"max_depth\":3"), "3");
  // The three values lie below the range, above it, and beyond what a 32-bit integer holds. Each
  // must be refused with its digits repeated unchanged, not wrapped or clamped.
  for (std::string_view depth : {"0", "50", "99999999999"}) {
    EXPECT_EQ(Error("traverse", "{\"start\":\"n0\",\"max_depth\":" + std::string(depth) + "}"),
              "invalid arguments: argument \"max_depth\": " + std::string(depth) + " is outside its range 1-20");
  }

  // Relation kinds the graph does not have: only the start is listed.
  EXPECT_THAT(Text("traverse", R"({"start":"n0","output_mode":"compact","relation_kinds":["imports"]})"),
              HasSubstr("Reached **0** nodes\n\n_Edges: 0 "));
  // A capped listing says so; the walk still reaches its depth.
  const std::string capped = Text("traverse", R"({"start":"n0","output_mode":"compact","max_nodes":3,"max_depth":6})");
  // Three nodes are listed, n0 among them, which leaves two reached.
  EXPECT_THAT(capped, HasSubstr("Reached **2** nodes (truncated \u2014 more exist beyond the cap)\n\n"));
  // The walk itself covers n0 to n6, seven nodes at depths 0 to 6, although only three of them are
  // listed.
  EXPECT_THAT(capped, HasSubstr("Stats: 7 visited, max depth 6._"));
}

TEST_F(GraphToolsTest, TraverseListsAHundredNodesByDefault) {
  // One hub with 150 callers puts all dependents at depth 1, so the default node limit and the
  // limit of lines per depth both take effect in one answer.
  std::vector<facts::Fact> facts{F("symbol", "hub")};
  for (int i = 0; i < 150; ++i) facts.push_back(F("symbol", "leaf" + std::to_string(i)).Rel("calls", "hub"));
  Publish(facts);
  const std::string text = Text("traverse", R"({"start":"hub","direction":"reverse","output_mode":"compact"})");
  // The default of 100 nodes includes the hub, so 99 callers remain out of 150.
  EXPECT_THAT(text, HasSubstr("Reached **99** nodes (truncated"));
  EXPECT_THAT(text, HasSubstr("## Depth 1 (99)\n\n"));
  // Of the 99 at this depth 40 are printed, which leaves 59 for the closing line.
  EXPECT_THAT(text, HasSubstr("... and 59 more at depth 1\n\n"));
}

TEST_F(GraphToolsTest, TraverseTokenCap) {
  Publish(Shop());
  const std::string full = Text("traverse", R"({"start":"api.Routes","output_mode":"compact"})");
  const std::string cut = Text("traverse", R"({"start":"api.Routes","output_mode":"compact","max_tokens":20})");
  EXPECT_LT(cut.size(), full.size());
  // The cut text must equal the shared cap applied to the full text, so the tool adds no trimming
  // of its own. The last argument is false because this is Markdown; the JSON case further down
  // passes true.
  EXPECT_EQ(cut, mcputil::CapTokens(full, 20, false));
}

TEST(CompactNodeLine, Forms) {
  facts::TraversalNode n;
  n.name = "billing.Invoice";
  n.kind = "symbol";
  n.file = "app/billing/invoice.go";
  n.line = 14;
  // The list contains the node's own kind, which must not be repeated after "also".
  n.conflated = {"module", "symbol"};
  EXPECT_EQ(CompactNodeLine(n), "- billing.Invoice (symbol) [also: module] \u2014 app/billing/invoice.go:14");
  // Neither kind nor file is set, so both the parentheses and the dash with the location have to
  // disappear.
  facts::TraversalNode u;
  u.name = "fmt.Println";
  u.unresolved = true;
  EXPECT_EQ(CompactNodeLine(u), "- fmt.Println [unresolved]");
  // The line stays at zero, so the file must appear without a colon and number.
  facts::TraversalNode top;
  top.name = "main";
  top.kind = "module";
  top.file = "main.go";
  EXPECT_EQ(CompactNodeLine(top), "- main (module) \u2014 main.go");
}

TEST(WriteNodesByDepth, CutsEachDepthAtForty) {
  std::vector<facts::TraversalNode> nodes(1);  // the start, left out
  for (int i = 0; i < 45; ++i) {
    facts::TraversalNode n;
    n.name = "d1." + std::to_string(i);
    n.depth = 1;
    nodes.push_back(n);
  }
  // A second depth shows that the limit applies to each depth anew and that the sections come in
  // ascending order.
  facts::TraversalNode deep;
  deep.name = "d2";
  deep.kind = "symbol";
  deep.depth = 2;
  nodes.push_back(deep);
  std::string out;
  WriteNodesByDepth(out, nodes);
  EXPECT_THAT(out, StartsWith("## Depth 1 (45)\n\n- d1.0\n"));
  // The last printed name is d1.39, the 40th counting from d1.0, followed by the five left over
  // from 45.
  EXPECT_THAT(out, HasSubstr("- d1.39\n... and 5 more at depth 1\n\n## Depth 2 (1)\n\n- d2 (symbol)\n\n"));
  EXPECT_EQ(out.find("d1.40"), std::string::npos);
}

TEST(RenderTraverseSummary, RelationShares) {
  // The store may stay empty because both nodes are modules; only dependency nodes are looked up
  // in it.
  facts::Store store;
  TraverseResponse resp;
  facts::TraversalNode a, b;
  a.name = "a";
  a.kind = "module";
  b.name = "b";
  b.kind = "module";
  b.file = "x/b.go";
  b.depth = 1;
  resp.result.nodes = {a, b};
  // Three edges in two kinds, with the smaller kind listed first, so the test shows both the
  // sorting by count and the rounding down.
  resp.result.edges = {{"a", "b", "calls"}, {"a", "b", "imports"}, {"a", "b", "imports"}};
  const std::string out = RenderTraverseSummary(store, "a", "", resp);
  // The empty direction must read as forward, and node a at depth 0 is left out, which makes it
  // one node in one module.
  EXPECT_THAT(out, StartsWith("# Traverse summary: a (forward)\n\na **depends on** 1 nodes across 1 modules\n\n"));
  // Two of three are 66.67% and one of three is 33.33%; the fractions are cut, so the shares add
  // up to 99.
  EXPECT_THAT(out, HasSubstr("## By relation kind\n\n- imports: 2 (66%)\n- calls: 1 (33%)\n\n"));
  EXPECT_EQ(out.find("Dependency sources"), std::string::npos);
}

TEST(WriteResolutionNote, Forms) {
  std::string out;
  // Without a resolution the text has to stay untouched, not even gaining a blank line.
  WriteResolutionNote(out, std::nullopt);
  EXPECT_EQ(out, "");
  resolve::NameResolution picked;
  picked.query = "Servce";
  picked.matched = "cart.Service";
  picked.confidence = 0.875;
  picked.alternatives = {"cart.Service", "cart.Services"};
  WriteResolutionNote(out, picked);
  EXPECT_EQ(out, "> Resolved \"Servce\" \u2192 cart.Service (confidence 0.88)\n> alternatives: cart.Service, cart.Services\n\n");
  out.clear();
  // Zero confidence and no alternatives each remove their own part, which leaves the one line and
  // the blank line after it.
  picked.confidence = 0;
  picked.alternatives.clear();
  WriteResolutionNote(out, picked);
  EXPECT_EQ(out, "> Resolved \"Servce\" \u2192 cart.Service\n\n");
  out.clear();
  // Matched stays empty, which is what selects the warning. No scored candidates are given either,
  // so the list falls back to the alternatives.
  resolve::NameResolution amb;
  amb.query = "Record";
  amb.alternatives = {"a.Record", "b.Record"};
  amb.ambiguous = true;
  WriteResolutionNote(out, amb);
  EXPECT_EQ(out,
            "> \u26a0 Ambiguous \"Record\" \u2014 refine with an exact name or a repo:/kind:/file: scope. "
            "Candidates:\n> - a.Record\n> - b.Record\n\n");
}

// --------------------------------------------------------------- find_path

TEST_F(GraphToolsTest, FindPathAnswers) {
  Publish(Shop());
  ExpectGolden("find_path/found.json", Text("find_path", R"({"from":"api.Routes","to":"store.Save"})"));
  // Source and target are the same, the shortest path there is: one node and no hop.
  ExpectGolden("find_path/same_node.json", Text("find_path", R"({"from":"api.Routes","to":"api.Routes"})"));
  // The relations run only from api.Routes towards store.Save. Asking the other way round checks
  // that the search respects their direction.
  ExpectGolden("find_path/unreachable.json", Text("find_path", R"({"from":"store.Save","to":"api.Routes"})"));
  // The ambiguous from is no error: its candidates are tried in turn, and none of the Record
  // symbols has a relation to follow.
  ExpectGolden("find_path/ambiguous.json", Text("find_path", R"({"from":"Record","to":"store.Save","max_depth":20})"));
  // A type stands for its methods too: the path ends at the method.
  const std::string via_method = Text("find_path", R"({"from":"api.Handler","to":"cart.Service"})");
  // The reply names the method and not the type that was asked for, because the path found belongs
  // to one of the type's seeds.
  EXPECT_THAT(via_method, HasSubstr("\"to\": \"cart.Service.Add\",\n  \"found\": true,"));
  // A relation filter that rules out the only way.
  EXPECT_THAT(Text("find_path", R"({"from":"api.Routes","to":"store.Save","relation_kinds":["imports"],"max_depth":3})"),
              HasSubstr("\"note\": \"both endpoints resolved uniquely, but no path connects them within 3 hops\""));
}

TEST(BestPath, AtMostFortySearches) {
  // f_i -> t_j edges exist only for the pairs tried 40th and 41st.
  std::vector<facts::Fact> facts;
  // Each t stands for itself alone, having no methods, so one pair costs exactly one search and
  // tries can be counted as source index times targets plus target position.
  std::vector<std::string> from, to;
  for (int i = 0; i < 8; ++i) {
    from.push_back("f" + std::to_string(i));
    to.push_back("t" + std::to_string(i));
  }
  for (int i = 0; i < 8; ++i) {
    F f("symbol", from[i]);
    // f4 is the fifth source: four sources before it use 32 searches, and t7 is its eighth target,
    // which makes this pair the 40th.
    if (i == 4) f.Rel("calls", "mid4");
    // The sixth source starts after 5 times 8 searches, so its first target t0 would be number 41.
    // The direct edge is there to win if the limit were one higher.
    if (i == 5) f.Rel("calls", "t0");
    facts.push_back(f);
    facts.push_back(F("symbol", to[i]));
  }
  facts.push_back(F("symbol", "mid4").Rel("calls", "t7"));
  facts::Graph g = facts::testing::Build(facts);
  // The 40th try (f4 -> t7) finds a two-hop path; the direct edge f5 -> t0
  // would be the 41st.
  facts::PathResult p = BestPath(g, from, to, 0, {});
  EXPECT_TRUE(p.found);
  // Two hops win although a direct edge exists, which shows that the budget ended the search
  // before f5.
  EXPECT_EQ(facts::testing::Text(p.path), "f4@0 mid4@1 t7@2");

  // Without the 40th, nothing is found at all.
  std::vector<std::string> to_short(to.begin(), to.end() - 1);
  p = BestPath(g, from, to_short, 0, {});  // 7 per from-name: f5 -> t0 is the 36th try
  EXPECT_TRUE(p.found);
  // With seven targets each source costs seven searches, so f5 gets five of its own before the 40
  // are used up, and t0 is the first of them.
  EXPECT_EQ(facts::testing::Text(p.path), "f5@0 t0@1");
  // Moves f5 to the seventh place and t0 to the end of the targets. Six sources need 42 searches,
  // so the budget is gone while f6 is being searched and f5 gets none.
  std::vector<std::string> from_late{"f0", "f1", "f2", "f3", "f4", "f6", "f5"};
  p = BestPath(g, from_late, {"t1", "t2", "t3", "t4", "t5", "t6", "t0"}, 0, {});  // f5 -> t0 is the 49th
  EXPECT_FALSE(p.found);
  // A failed search reports the first name of each list, not the last pair tried.
  EXPECT_EQ(p.from, "f0");
  EXPECT_EQ(p.to, "t1");
  EXPECT_TRUE(p.path.empty());

  // An empty list on one side returns before any search, with that end left empty and the other
  // still named.
  p = BestPath(g, {}, to, 0, {});
  EXPECT_FALSE(p.found);
  EXPECT_EQ(p.from, "");
  EXPECT_EQ(p.to, "t0");
}

TEST(BestPath, ShorterPathWinsUntilADirectEdge) {
  // From a the path has four nodes, from b and c three each. No source has a direct edge to z, so
  // the early stop does not apply and all three are searched.
  facts::Graph g = facts::testing::Build({
      F("symbol", "a").Rel("calls", "m1"),
      F("symbol", "m1").Rel("calls", "m2"),
      F("symbol", "m2").Rel("calls", "z"),
      F("symbol", "b").Rel("calls", "m3"),
      F("symbol", "m3").Rel("calls", "z"),
      F("symbol", "c").Rel("calls", "m4"),
      F("symbol", "m4").Rel("calls", "z"),
      F("symbol", "z"),
  });
  // b's path is shorter than a's; c's is as short as b's and comes later.
  EXPECT_EQ(facts::testing::Text(BestPath(g, {"a", "b", "c"}, {"z"}, 0, {}).path), "b@0 m3@1 z@2");
}

// --------------------------------------------------------- impact_analysis

TEST_F(GraphToolsTest, ImpactMarkdown) {
  facts::Insight cycle;
  // This insight names the target of the first summary below, while the other one mentions no
  // symbol of the shop by its full name.
  cycle.title = "Cycle through cart.Service.Add";
  cycle.source = "cycles";
  cycle.description = "cart.Service.Add and store.Save call each other.";
  facts::Insight other;
  other.title = "Layer violation";
  other.description = "api reaches store directly.";
  Publish(Shop(), true, {cycle, other});
  ExpectGolden("impact_analysis/summary.md", Text("impact_analysis", R"({"target":"cart.Service.Add","include_forward":true})"));
  ExpectGolden("impact_analysis/compact.md",
               Text("impact_analysis", R"({"target":"cart.Service","output_mode":"compact","include_forward":true})"));
  // A path as target stands for the file, here one with two symbols, store.Save and store.Delete.
  ExpectGolden("impact_analysis/file_summary.md", Text("impact_analysis", R"({"target":"app/store/save.go"})"));
  ExpectGolden("impact_analysis/file_compact.md",
               Text("impact_analysis", R"({"target":"app/store/save.go","output_mode":"compact"})"));
  ExpectGolden("impact_analysis/ambiguous_summary.md", Text("impact_analysis", R"({"target":"Record"})"));
  // Nothing in the shop points at web.Checkout, though it calls a method itself. This covers the
  // answer without dependents, once with the forward part asked for and once without.
  ExpectGolden("impact_analysis/no_dependents_summary.md",
               Text("impact_analysis", R"({"target":"web.Checkout","include_forward":true})"));
  ExpectGolden("impact_analysis/no_dependents_compact.md",
               Text("impact_analysis", R"({"target":"web.Checkout","output_mode":"compact"})"));
}

TEST_F(GraphToolsTest, ImpactForwardHeadingStandsWithNothingUnderIt) {
  Publish(Shop());
  // pgx has dependents but no relations of its own, so the forward part is empty and its heading
  // is followed directly by the closing hint.
  EXPECT_THAT(Text("impact_analysis", R"({"target":"pgx","include_forward":true})"),
              HasSubstr("## Forward dependencies (what the target depends on)\n\n\n_Use output_mode=compact"));
  // The heading depends on the request alone: without include_forward it must not appear.
  EXPECT_EQ(Text("impact_analysis", R"({"target":"pgx"})").find("Forward"), std::string::npos);
}

TEST_F(GraphToolsTest, ImpactFullIsTheReport) {
  Publish(Shop());
  ExpectGolden("impact_analysis/full.json",
               Text("impact_analysis", R"({"target":"store.Save","output_mode":"full","max_depth":2})"));
  // The mode in capitals must work as well. An ambiguous target keeps the typed name and gives an
  // empty object and an empty array, not null.
  const std::string amb = Text("impact_analysis", R"({"target":"Record","output_mode":"FULL"})");
  EXPECT_THAT(amb, HasSubstr("\"target\": \"Record\",\n  \"by_depth\": {},\n  \"edges\": [],"));
  const std::string full = Text("impact_analysis", R"({"target":"store.Save","output_mode":"full"})");
  const std::string capped = Text("impact_analysis", R"({"target":"store.Save","output_mode":"full","max_tokens":30})");
  EXPECT_LT(capped.size(), full.size());
  // The last argument is true here because the capped text is JSON, where the traverse test passes
  // false for Markdown.
  EXPECT_EQ(capped, mcputil::CapTokens(full, 30, true));
}

TEST_F(GraphToolsTest, ImpactTruncationLine) {
  // All 600 callers depend on the hub directly, so depth plays no part and only the node limit
  // cuts the list.
  std::vector<facts::Fact> facts{F("symbol", "core.Hub").File("core/hub.go")};
  for (int i = 0; i < 600; ++i) {
    facts.push_back(F("symbol", "u" + std::to_string(i)).File("users/u.go").Rel("calls", "core.Hub"));
  }
  Publish(facts);
  const std::string compact = Text("impact_analysis", R"({"target":"core.Hub","output_mode":"compact"})");
  // The limit of 200 includes the hub itself, which leaves 199 shown, while the total still counts
  // all 600.
  EXPECT_THAT(compact, StartsWith("# Impact: core.Hub\n\n600 total dependents (showing 199) \u2014 depth 1: 199 symbols\n\n"));
  // Visited is the hub plus its 600 callers: the walk counts past the limit that holds for
  // listing.
  EXPECT_THAT(compact, ::testing::EndsWith(
                           "_Stats: 601 visited, max depth 1, truncated \u2014 use max_nodes to widen or "
                           "output_mode=full for the raw graph._\n"));
  const std::string summary = Text("impact_analysis", R"({"target":"core.Hub"})");
  EXPECT_THAT(summary, HasSubstr("**600** total transitive dependents within max_depth 1.\n\n"));
  // Module counts are taken from the listed dependents, so this says 199 and not 600.
  EXPECT_THAT(summary, HasSubstr("## Hotspot modules\n\n- users (199 dependents)\n\n"));
  // 600 dependents less the 199 listed leave 401, and the text has to explain where the one
  // missing from 200 went.
  EXPECT_THAT(summary, HasSubstr("## Cut\n\n- 401 not listed: the node limit of 200 lists the seed and the first "
                                 "199 dependents, nearest first; the total counts them all (max_nodes lists up to "
                                 "500)\n\n"));
}

// The cross-repository section stands only when another repository holds a
// dependent: never in a single repository, whether the target is a file, a
// module or a symbol.
TEST_F(GraphToolsTest, ImpactCrossRepoSectionOnlyForAnotherRepository) {
  // Each target carries two expected lines: one for a single repository and one for the union,
  // where one more symbol depends on it from billing.
  struct Case {
    std::string target;
    std::string alone, in_union;  // the summary lines
  };
  // The same logger is addressed as a file, a module and a symbol, since each kind of target finds
  // its dependents from a different start.
  const Case cases[] = {
      // The file is its import path and the Logger it declares.
      {"server/logging/Logger.ts", "2 total dependents \u2014 depth 1: 1 dependency, 1 symbol",
       "3 total dependents \u2014 depth 1: 1 dependency, 2 symbols \u2014 spans repos: billing"},
      {"server/logging", "3 total dependents \u2014 depth 1: 1 symbol; depth 2: 1 dependency, 1 symbol",
       "4 total dependents \u2014 depth 1: 1 symbol; depth 2: 1 dependency, 2 symbols \u2014 spans repos: billing"},
      {"logging.Logger", "2 total dependents \u2014 depth 1: 1 dependency, 1 symbol",
       "3 total dependents \u2014 depth 1: 1 dependency, 2 symbols \u2014 spans repos: billing"},
  };
  for (bool in_union : {false, true}) {
    // The paths are registered only for the union round, which runs second, so the first round is
    // free of them.
    if (in_union) eng_->SetRepoPaths({{"billing", "/src/billing"}, {"web", "/src/web"}});
    Publish(facts::testing::LoggerRepos(in_union));
    for (const Case& c : cases) {
      // Names the target and the round in a failure message, since six combinations share the same
      // checks.
      SCOPED_TRACE(c.target + (in_union ? " in the union" : " alone"));
      const std::string args = R"({"target":")" + c.target + R"("})";
      const std::string md = Text("impact_analysis", args);
      // The blank lines on both sides make this a match of the whole line. Without them the
      // single-repository text would also accept a line with a "spans repos" ending.
      EXPECT_THAT(md, HasSubstr("\n\n" + (in_union ? c.in_union : c.alone) + "\n\n"));
      EXPECT_EQ(md.find("## Cross-repo impact") != std::string::npos, in_union);
      if (in_union) {
        EXPECT_THAT(md, HasSubstr("## Cross-repo impact\n\nOther repos with a dependent: billing\n\n"));
      }
      const std::string full = Text("impact_analysis", R"({"output_mode":"full","target":")" + c.target + R"("})");
      // The raw report must agree with the Markdown: its cross-repository member is missing, not
      // empty, when no other repository is involved.
      EXPECT_EQ(full.find("\"cross_repo_impact\"") != std::string::npos, in_union);
    }
  }
}

TEST(WriteGoverningIntent, PagesAndRelations) {
  std::string out;
  // Without pages not even the heading may be written.
  WriteGoverningIntent(out, {});
  EXPECT_EQ(out, "");
  // The first page has a type and no status, the second has neither. One relation has a status and
  // the other none, so each optional pair of parentheses is seen both present and absent.
  WriteGoverningIntent(out, {facts::GoverningPage{"docs/a.md", "adr", "", {{"supersedes", "docs/old.md", "", "retired"}, {"relates", "docs/b.md", "", ""}}},
                             facts::GoverningPage{"docs/b.md", "", "", {}}});
  EXPECT_EQ(out,
            "## Governing intent\n\nKnowledge pages anchored to the target's file:\n\n"
            "- docs/a.md (adr)\n  - supersedes docs/old.md (retired)\n  - relates docs/b.md\n"
            "- docs/b.md\n\n");
  // Type and status share one pair of parentheses with a leading space, and with both empty the
  // result is empty, so callers can append it without a check.
  EXPECT_EQ(PageMeta("adr", "accepted"), " (adr, accepted)");
  EXPECT_EQ(PageMeta("", ""), "");
}

}  // namespace
}  // namespace tarvo::server
