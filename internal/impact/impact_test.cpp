/*
 * Checks how Analyze reads a target, bounds its walk and reports failures, and how the report is
 * laid out as JSON. Each test builds a small in-memory store from literal facts with StoreOf,
 * wraps it in a resolver with Over and runs the real resolver and graph on it. The resolver holds
 * a plain pointer, so each test keeps its store in a local variable until its checks are done.
 * Several tests share Fixture, so a fact added there can change their counts.
 */
#include "internal/impact/impact.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/facts/graph_testutil.h"
#include "internal/facts/store.h"

namespace tarvo::impact {
namespace {

using facts::testing::F;
using ::testing::ElementsAre;

// With graph false the facts are there but no graph is built, which is how the Errors test reaches
// kErrNoGraph.
std::unique_ptr<facts::Store> StoreOf(std::vector<facts::Fact> facts, bool graph = true) {
  auto store = std::make_unique<facts::Store>();
  store->Add(std::move(facts));
  if (graph) store->BuildGraph();
  return store;
}

// Takes no ownership: the store must outlive the resolver. A null store is allowed and leads
// Analyze to kErrNoFacts.
resolve::Resolver Over(const facts::Store* store) {
  resolve::Resolver r;
  r.store = store;
  return r;
}

// A store module with three declared symbols, a handler that calls two of
// them, and script modules known under their extension-less names.
std::vector<facts::Fact> Fixture() {
  // "web/ui/Button" has no fact of its own and is known only as an import of the page module.
  // "web/src/other" does have one, so only the extension of "web/src/other.py" keeps that name
  // from being changed.
  return {
      F("symbol", "store.Save").File("pkg/store/store.go").Line(10),
      F("symbol", "store.Open").File("pkg/store/store.go").Line(3),
      F("symbol", "store.Load").File("pkg/store/store.go").Line(20),
      F("symbol", "store.Load").File("pkg/store/store.go").Line(30),  // a second fact, one name
      F("symbol", "api.Handler").File("pkg/api/handler.go").Rel("calls", "store.Save").Rel("calls", "store.Load"),
      F("symbol", "api.Routes").File("pkg/api/routes.go").Rel("calls", "api.Handler"),
      F("file_ref", "web/src/cart.ts").File("web/src/cart.test.ts"),
      F("module", "web/src/cart").File("web/src/cart.ts"),
      F("module", "web/src/page").File("web/src/page.tsx").Rel("imports", "web/src/cart").Rel("imports", "web/ui/Button"),
      F("test_ref", "web/ui/Button.TSX").File("web/ui/Button.test.tsx"),
      F("file_ref", "web/src/other.py").File("web/src/other_test.py"),
      F("module", "web/src/other").File("web/src/other.py"),
  };
}

// No fact is named after the file, so this takes the path through DeclaredIn.
TEST(Analyze, FileTargetStandsForTheSymbolsItDeclares) {
  auto store = StoreOf(Fixture());
  // Zero for depth and nodes selects the defaults, 3 and 200.
  base::Result<Report> rep = Analyze(Over(store.get()), "pkg/store/store.go", 0, 0, false);
  ASSERT_TRUE(rep.ok()) << rep.error().message();
  // The fixture lists Save first and Load twice, so this checks both the sorting and the removal
  // of repeats.
  EXPECT_THAT(rep->seeds, ElementsAre("store.Load", "store.Open", "store.Save"));
  ASSERT_TRUE(rep->resolution);
  EXPECT_EQ(rep->resolution->query, "pkg/store/store.go");
  EXPECT_EQ(rep->resolution->matched, "pkg/store/store.go");
  EXPECT_TRUE(rep->Resolved());
  EXPECT_EQ(rep->result.target, "pkg/store/store.go");
  EXPECT_EQ(rep->result.total_dependents, 2);  // the handler and, through it, the routes
  // The handler calls two of the seeds but is listed once, at depth 1.
  EXPECT_EQ(facts::testing::Text(rep->result.by_depth.at(1)), "api.Handler@1");
}

// Each target is a name the store holds or a relation points at, so the resolver succeeds and
// CanonicalTarget decides the rest.
TEST(Analyze, ScriptFileReferenceIsAnalysedAsItsModule) {
  auto store = StoreOf(Fixture());
  struct Case {
    std::string target, want;
    bool picked;
  };
  const Case cases[] = {
      {"web/src/cart.ts", "web/src/cart", true},   // a fact holds the stem
      {"web/ui/Button.TSX", "web/ui/Button", true},  // only a relation target; capitals kept
      {"web/src/other.py", "web/src/other.py", false},  // not a script extension
      {"web/src/cart", "web/src/cart", false},
  };
  for (const Case& c : cases) {
    base::Result<Report> rep = Analyze(Over(store.get()), c.target, 0, 0, false);
    ASSERT_TRUE(rep.ok()) << c.target << ": " << rep.error().message();
    EXPECT_EQ(rep->result.target, c.want) << c.target;
    if (!c.picked) {
      // A target taken as it stands carries no resolution, which tells the reader that nothing was
      // guessed.
      EXPECT_FALSE(rep->resolution) << c.target;
      continue;
    }
    ASSERT_TRUE(rep->resolution) << c.target;
    EXPECT_EQ(rep->resolution->query, c.target);
    EXPECT_EQ(rep->resolution->matched, c.want);
    EXPECT_TRUE(rep->resolution->auto_picked);
  }
  // The module has a dependent; the file reference had none.
  EXPECT_EQ(Analyze(Over(store.get()), "web/src/cart.ts", 0, 0, false)->result.total_dependents, 1);
}

// Calls CanonicalTarget directly, so the resolver has no part in the outcome.
TEST(CanonicalTarget, OnlyReferenceOnlyNamesWithAKnownStem) {
  auto store = StoreOf({
      F("file_ref", "a/x.js"),
      F("file_ref", "a/mixed.ts"),
      F("module", "a/mixed.ts"),  // a real node too: left alone
      F("file_ref", "a/lonely.ts"),  // no stem anywhere
      F("module", "a/x"),
      F("module", "a/mixed"),
      F("file_ref", "a.b/c"),  // the dot is not in the last element
      F("module", "a"),
  });
  // The only fact with this name is a file_ref and ".js" is a script extension; cutting 3 of 6
  // characters leaves "a/x", which a module fact holds.
  EXPECT_EQ(CanonicalTarget(*store, "a/x.js").first, "a/x");
  // The stem "a/mixed" is known too, so it is the module fact under the full name that stops the
  // change.
  EXPECT_EQ(CanonicalTarget(*store, "a/mixed.ts").first, "a/mixed.ts");
  EXPECT_FALSE(CanonicalTarget(*store, "a/mixed.ts").second);
  // Passes the kind and extension checks, then fails because neither a fact nor a relation holds
  // "a/lonely".
  EXPECT_EQ(CanonicalTarget(*store, "a/lonely.ts").first, "a/lonely.ts");
  // Were the dot in the directory taken for an extension, the stem would be "a", which is a known
  // module.
  EXPECT_EQ(CanonicalTarget(*store, "a.b/c").first, "a.b/c");
  // No fact has this name, so the function returns at its first check.
  EXPECT_EQ(CanonicalTarget(*store, "nothing.ts").first, "nothing.ts");
}

TEST(Analyze, DepthAndNodeBounds) {
  // A chain n0 <- n1 <- ... : n(i+1) calls n(i), so everything depends on n0.
  std::vector<facts::Fact> chain;
  // Fifteen nodes give n0 fourteen dependents, more than the depth limit of 10, so the limit and
  // not the end of the chain stops the deepest case.
  for (int i = 0; i < 15; ++i) {
    F f("symbol", "n" + std::to_string(i));
    if (i > 0) f.Rel("calls", "n" + std::to_string(i - 1));
    chain.push_back(f);
  }
  auto store = StoreOf(chain);
  struct Case {
    int max_depth;
    int64_t want;
  };
  // Depths 0 and -4 fall back to 3, 1 and 7 are used as given, and 25 is cut to 10.
  for (const Case& c : {Case{0, 3}, Case{-4, 3}, Case{1, 1}, Case{7, 7}, Case{25, 10}}) {
    base::Result<Report> rep = Analyze(Over(store.get()), "n0", c.max_depth, 0, false);
    ASSERT_TRUE(rep.ok());
    // Each level of the chain adds exactly one node, so the number of dependents equals the depth
    // reached.
    EXPECT_EQ(rep->result.total_dependents, c.want) << c.max_depth;
    EXPECT_EQ(rep->result.stats.max_depth_reached, c.want) << c.max_depth;
  }
}

TEST(Analyze, TotalCountsEveryDependentWhileTheListingIsCapped) {
  std::vector<facts::Fact> facts{F("symbol", "core.Hub")};
  // 600 callers exceed both the default of 200 nodes and the ceiling of 500, so either limit cuts
  // the listing.
  for (int i = 0; i < 600; ++i) facts.push_back(F("symbol", "user" + std::to_string(i)).Rel("calls", "core.Hub"));
  auto store = StoreOf(facts);
  base::Result<Report> rep = Analyze(Over(store.get()), "core.Hub", 0, 0, false);
  ASSERT_TRUE(rep.ok());
  // The total goes on counting past the node limit; only the listing is cut.
  EXPECT_EQ(rep->result.total_dependents, 600);
  EXPECT_EQ(rep->result.by_depth.at(1).size(), 199u);  // the target itself takes one of 200 places
  EXPECT_TRUE(rep->result.stats.truncated);
  EXPECT_THAT(rep->result.summary, ::testing::StartsWith("600 total dependents (showing 199)"));
  // A request for 1000 is lowered to 500, and the target takes one place, which leaves 499.
  EXPECT_EQ(Analyze(Over(store.get()), "core.Hub", 0, 1000, false)->result.by_depth.at(1).size(), 499u);
}

// The empty targets in the middle cases show the order of the checks: facts, then graph, then
// target.
TEST(Analyze, Errors) {
  auto empty = StoreOf({});
  auto no_graph = StoreOf(Fixture(), false);
  auto store = StoreOf(Fixture());
  EXPECT_TRUE(Analyze(Over(nullptr), "x", 0, 0, false).error().is(kErrNoFacts));
  // Both the store and the target are empty here, and the store is reported.
  EXPECT_TRUE(Analyze(Over(empty.get()), "", 0, 0, false).error().is(kErrNoFacts));
  EXPECT_TRUE(Analyze(Over(no_graph.get()), "", 0, 0, false).error().is(kErrNoGraph));
  EXPECT_EQ(Analyze(Over(no_graph.get()), "", 0, 0, false).error().message(), "no graph available");
  EXPECT_EQ(Analyze(Over(store.get()), "", 0, 0, false).error().message(), "target is required");
  // Neither a node nor a file with symbols: the resolver's own message.
  const base::Result<Report> missing = Analyze(Over(store.get()), "zzqqxx", 0, 0, false);
  ASSERT_FALSE(missing.ok());
  // Only the start of the message is compared, so the resolver may add more after it.
  EXPECT_THAT(missing.error().message(), ::testing::StartsWith("no facts matching \"zzqqxx\""));
}

// Three symbols share the last part "Save" in three repositories, so the resolver has no single
// one to pick. The caller of alpha.Save shows that a dependent would be there to find if a walk
// took place.
TEST(Analyze, AmbiguousTargetComputesNothing) {
  auto store = StoreOf({
      F("symbol", "alpha.Save").File("a/alpha.go").Repo("a"),
      F("symbol", "beta.Save").File("b/beta.go").Repo("b"),
      F("symbol", "gamma.Save").File("c/gamma.go").Repo("c"),
      F("symbol", "user").Rel("calls", "alpha.Save"),
  });
  base::Result<Report> rep = Analyze(Over(store.get()), "Save", 0, 0, false);
  // Ambiguity is a successful result, not an error: the resolution is there but has no matched
  // name.
  ASSERT_TRUE(rep.ok()) << rep.error().message();
  ASSERT_TRUE(rep->resolution);
  EXPECT_FALSE(rep->Resolved());
  EXPECT_EQ(rep->result.target, "Save");
  const std::string json = rep->JSON();
  // The empty list appears as [] and not null because Analyze sets edges_filtered on this path.
  EXPECT_THAT(json, ::testing::HasSubstr("\"by_depth\": {},\n  \"edges\": [],\n  \"total_dependents\": 0,"));
}

TEST(Report, JSONKeysInOrder) {
  auto store = StoreOf(Fixture());
  // Forward dependencies are asked for so that their key, the last one checked, is present.
  base::Result<Report> rep = Analyze(Over(store.get()), "pkg/store/store.go", 1, 0, true);
  ASSERT_TRUE(rep.ok());
  const std::string json = rep->JSON();
  std::vector<size_t> at;
  for (std::string_view key : {"\"resolution\"", "\"seeds\"", "\"target\"", "\"by_depth\"", "\"edges\"",
                               "\"total_dependents\"", "\"summary\"", "\"stats\"", "\"forward_dependencies\""}) {
    // Collects where each key first occurs; the offsets rise only if the keys were written in the
    // listed order.
    at.push_back(json.find(key));
    ASSERT_NE(at.back(), std::string::npos) << key << " in " << json;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << json;
  // These two keys must be left out of a report that has nothing for them.
  EXPECT_EQ(json.find("cross_repo_impact"), std::string::npos);
  EXPECT_EQ(json.find("governing_intent"), std::string::npos);
  EXPECT_THAT(json, ::testing::StartsWith("{\n  \"resolution\": {\n    \"query\": \"pkg/store/store.go\","));
}

}  // namespace
}  // namespace tarvo::impact
