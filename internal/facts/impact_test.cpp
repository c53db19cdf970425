#include <gtest/gtest.h>

#include <set>
#include <string>

#include "internal/facts/graph.h"
#include "internal/facts/graph_testutil.h"

namespace tarvo::facts {
namespace {

using testing::Build;
using testing::Chain;
using testing::F;
using testing::Json;
using testing::LoggerRepos;
using testing::Text;

// An intent page in repository api anchoring src.
std::vector<Fact> PageOverSrc() {
  return {
      F("intent", "page:docs/p.md").File("docs/p.md").Repo("api").Prop("intent_kind", "page"),
      F("intent", "anchor:docs/p.md").File("docs/p.md").Repo("api")
          .Prop("intent_kind", "anchor").Prop("intent_owner", "api").Prop("path", "src"),
  };
}

TEST(Impact, TargetWithoutDependents) {
  Graph g = Build({F("symbol", "T").Rel("calls", "x")});
  ImpactResult r = g.ImpactSet("T", 0, 0, false);
  EXPECT_EQ(r.total_dependents, 0);
  EXPECT_EQ(r.summary, "No dependents found.");
  EXPECT_EQ(Json(r),
            R"({"target":"T","by_depth":{},"edges":null,"total_dependents":0,)"
            R"("summary":"No dependents found.","stats":{"nodes_visited":1,"edges_traversed":0,)"
            R"("max_depth_reached":0,"truncated":false}})");

  std::vector<Fact> facts = PageOverSrc();
  facts.push_back(F("symbol", "T").File("src/t.go").Repo("api"));
  r = Build(facts).ImpactSet("T", 0, 0, false);
  EXPECT_EQ(r.summary, "No dependents found. \u2014 governed by 1 intent page(s)");
  ASSERT_EQ(r.governing_intent.size(), 1u);
  EXPECT_EQ(r.governing_intent[0].page, "docs/p.md");

  r = g.ImpactSet("zz", 3, 10, false);
  EXPECT_TRUE(r.by_depth.empty());
  EXPECT_EQ(r.summary, "No dependents found.");
  EXPECT_EQ(r.stats.nodes_visited, 0);
}

// The worked example of a full summary: two modules and a symbol call the
// target, nine symbols call one module, the budget lists ten of twelve.
TEST(Impact, FullSummary) {
  std::vector<Fact> facts = PageOverSrc();
  facts.push_back(F("symbol", "T").File("src/t.go").Repo("api"));
  facts.push_back(F("module", "M1").Repo("web").Rel("imports", "T"));
  facts.push_back(F("module", "M2").Repo("api").Rel("imports", "T"));
  facts.push_back(F("symbol", "S1").Repo("billing").Rel("calls", "T"));
  for (int i = 1; i <= 9; ++i) facts.push_back(F("symbol", "D" + std::to_string(i)).Repo("api").Rel("calls", "M1"));
  ImpactResult r = Build(facts).ImpactSet("T", 3, 11, true);
  EXPECT_EQ(r.summary,
            "12 total dependents (showing 10) \u2014 depth 1: 2 modules, 1 symbol; depth 2: 7 symbols"
            " \u2014 spans repos: billing, web \u2014 governed by 1 intent page(s)");
  EXPECT_EQ(Text(r.by_depth[1]), "M1@1 M2@1 S1@1");
  EXPECT_EQ(r.by_depth[2].size(), 7u);
  EXPECT_TRUE(r.stats.truncated);
  EXPECT_TRUE(r.edges_filtered);
  EXPECT_EQ(r.cross_repo_impact, (std::vector<Str>{"billing", "web"}));
  ASSERT_TRUE(r.forward.has_value());
  EXPECT_EQ(Text(r.forward->nodes), "T@0");

  std::string json = Json(r);
  EXPECT_NE(json.find(R"("cross_repo_impact":["billing","web"],"governing_intent":[{"page":"docs/p.md"}],)"
                      R"("cut":[{"reason":"node_limit","dependents":2,"detail":"the node limit of 11 lists the seed )"
                      R"(and the first 10 dependents, nearest first; the total counts them all"}]})"),
            std::string::npos);
  EXPECT_NE(json.find(R"("forward_dependencies":{"nodes":[{"name":"T","kind":"symbol","file":"src/t.go","repo":"api","depth":0}],"edges":null,)"),
            std::string::npos);
}

TEST(Impact, DependentsInTheHomeRepositoryOnly) {
  Graph g = Build({
      F("symbol", "T").Repo("api"),
      F("symbol", "a").Repo("api").Rel("calls", "T"),
      F("symbol", "b").Rel("calls", "T"),  // no repository: not counted as another one
  });
  ImpactResult r = g.ImpactSet("T", 3, 10, false);
  EXPECT_EQ(r.summary, "2 total dependents \u2014 depth 1: 2 symbols");
  EXPECT_TRUE(r.cross_repo_impact.empty());
  EXPECT_EQ(Json(r).find("cross_repo_impact"), std::string::npos);
  EXPECT_EQ(Json(r).find("forward_dependencies"), std::string::npos);
}

// The home repository of a seed no fact bears is that of the facts lying at
// it: one repository never spans repositories, and in a union only the
// other one counts.
TEST(Impact, CrossRepoImpactIsReckonedFromTheSeedsFacts) {
  struct Case {
    std::string_view target;  // an import path, a module directory, a symbol, a package
    bool in_union;
    std::string_view summary;
    std::vector<Str> cross;
  };
  const Case cases[] = {
      {"server/logging/Logger", false, "1 total dependents \u2014 depth 1: 1 dependency", {}},
      {"server/api", false, "1 total dependents \u2014 depth 1: 1 symbol", {}},
      // Importing Logger.ts brings in the Logger it is named after.
      {"logging.Logger", false, "2 total dependents \u2014 depth 1: 1 dependency, 1 symbol", {}},
      {"express", false, "1 total dependents \u2014 depth 1: 1 dependency", {}},
      {"server/logging/Logger", true,
       "2 total dependents \u2014 depth 1: 1 dependency, 1 symbol \u2014 spans repos: billing", {"billing"}},
      {"server/api", true,
       "2 total dependents \u2014 depth 1: 1 symbol; depth 2: 1 symbol \u2014 spans repos: billing", {"billing"}},
      {"logging.Logger", true,
       "3 total dependents \u2014 depth 1: 1 dependency, 2 symbols \u2014 spans repos: billing", {"billing"}},
      // No fact tells where an external package lives: nothing is another repository.
      {"express", true, "2 total dependents \u2014 depth 1: 1 dependency, 1 symbol", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + (c.in_union ? " in the union" : " alone"));
    ImpactResult r = Build(LoggerRepos(c.in_union)).ImpactSet(c.target, 3, 0, false);
    EXPECT_EQ(r.summary, c.summary);
    EXPECT_EQ(r.cross_repo_impact, c.cross);
    EXPECT_EQ(Json(r).find("cross_repo_impact") != std::string::npos, !c.cross.empty());
  }
}

TEST(Impact, DepthAndLimitAreClamped) {
  // n0 → ... → n14: the target n14 has dependents at every depth.
  Graph chain = Build(Chain(15));
  struct DepthCase {
    int depth;
    int64_t want;
  };
  for (DepthCase c : {DepthCase{0, 3}, {-1, 3}, {5, 5}, {15, 10}}) {
    ImpactResult r = chain.ImpactSet("n14", c.depth, 0, false);
    EXPECT_EQ(r.total_dependents, c.want) << c.depth;
    EXPECT_EQ(r.stats.max_depth_reached, c.want) << c.depth;
  }

  std::vector<Fact> facts = {F("symbol", "T")};
  for (int i = 0; i < 900; ++i) facts.push_back(F("symbol", "c" + std::to_string(i)).Rel("calls", "T"));
  Graph star = Build(facts);
  struct LimitCase {
    int limit;
    size_t want_listed;
  };
  for (LimitCase c : {LimitCase{0, 199}, {900, 499}, {50, 49}}) {
    ImpactResult r = star.ImpactSet("T", 1, c.limit, false);
    EXPECT_EQ(r.by_depth[1].size(), c.want_listed) << c.limit;
    EXPECT_EQ(r.total_dependents, 900) << c.limit;
  }
}

TEST(Impact, BudgetShowsFewerThanTheTotal) {
  std::vector<Fact> facts = {F("symbol", "T")};
  for (int i = 0; i < 250; ++i) facts.push_back(F("symbol", "c" + std::to_string(i)).Rel("calls", "T"));
  ImpactResult r = Build(facts).ImpactSet("T", 3, 200, false);
  EXPECT_EQ(r.summary, "250 total dependents (showing 199) \u2014 depth 1: 199 symbols");
}

TEST(Impact, SummaryCountsKindsPerDepth) {
  Graph g = Build({
      F("symbol", "T"),
      F("symbol", "s1").Rel("calls", "T"),
      F("symbol", "s2").Rel("calls", "T"),
      F("symbol", "s3").Rel("calls", "T"),
      F("module", "m").Rel("imports", "T"),
      F("file_ref", "").Rel("calls", "T"),  // the empty node: unresolved
      F("", "u").Rel("calls", "T"),         // a fact without a kind
      F("dependency", "d1").Rel("uses", "m"),
      F("dependency", "d2").Rel("uses", "m"),
      F("storage", "st1").Rel("uses", "s1"),
      F("storage", "st2").Rel("uses", "s2"),
      F("class", "k1").Rel("uses", "s3"),
      F("class", "k2").Rel("uses", "s3"),
  });
  ImpactResult r = g.ImpactSet("T", 2, 0, false);
  EXPECT_EQ(r.summary,
            "12 total dependents \u2014 depth 1: 1 module, 3 symbols, 2 unknowns; "
            "depth 2: 2 class, 2 dependencies, 2 storage");
}

TEST(Impact, TypeSeedsIncludeMethodsAndConstructor) {
  Graph g = Build({
      F("symbol", "pkg.Store").Prop("symbol_kind", "struct"),
      F("symbol", "pkg.Store.Put").Prop("symbol_kind", "method"),
      F("symbol", "pkg.Store.Get").Prop("symbol_kind", "method"),
      F("symbol", "pkg.NewStore").Prop("symbol_kind", "function"),
      F("symbol", "a").Rel("calls", "pkg.Store.Get"),
      F("symbol", "b").Rel("calls", "pkg.NewStore"),
      F("symbol", "c").Rel("calls", "a"),
      F("symbol", "pkg.Cache").Prop("symbol_kind", "struct"),  // no constructor declared
      F("symbol", "helper").Prop("symbol_kind", "function"),
  });
  EXPECT_EQ(g.RollupSeeds("pkg.Store"),
            (std::vector<std::string>{"pkg.Store", "pkg.Store.Get", "pkg.Store.Put", "pkg.NewStore"}));
  EXPECT_EQ(g.RollupSeeds("pkg.Cache"), (std::vector<std::string>{"pkg.Cache"}));
  EXPECT_EQ(g.RollupSeeds("helper"), (std::vector<std::string>{"helper"}));
  EXPECT_EQ(g.RollupSeeds("zz"), (std::vector<std::string>{"zz"}));

  ImpactResult r = g.ImpactSet("pkg.Store", 3, 0, false);
  EXPECT_EQ(r.total_dependents, 3);
  EXPECT_EQ(Text(r.by_depth[1]), "a@1 b@1");
  EXPECT_EQ(Text(r.by_depth[2]), "c@2");
}

TEST(Impact, ImpactSetOfWalksEachSeedOnce) {
  Graph g = Build({
      F("symbol", "pkg.T").Prop("symbol_kind", "type").File("t.go"),
      F("symbol", "pkg.T.M").Prop("symbol_kind", "method").File("t.go"),
      F("symbol", "x").Rel("calls", "pkg.T.M"),
  });
  ImpactResult r = g.ImpactSetOf("t.go", {"pkg.T", "pkg.T.M"}, 3, 0, true);
  EXPECT_EQ(r.target, "t.go");
  EXPECT_EQ(r.total_dependents, 1);
  EXPECT_EQ(Text(r.by_depth[1]), "x@1");
  ASSERT_TRUE(r.forward.has_value());
  EXPECT_EQ(Text(r.forward->nodes), "pkg.T@0 pkg.T.M@0");

  r = g.ImpactSetOf("lonely.go", {}, 3, 0, true);
  EXPECT_EQ(Text(r.forward->nodes), "lonely.go@0");
  EXPECT_TRUE(r.forward->nodes[0].unresolved);
  EXPECT_EQ(r.summary, "No dependents found.");
}

// A file's importers depend on it, and so do their own importers, also
// where the import goes through a barrel file that re-exports it; a symbol
// named like its file is what the import brings in, so its impact is the
// file's.
TEST(Impact, FileImportersAreFollowedThroughBarrelsAndAgreeWithTheSymbol) {
  const auto dep = [](std::string from, std::string file, std::string to) {
    return F("dependency", from + " -> " + to).File(file).Rel("imports", to);
  };
  Graph g = Build({
      F("symbol", "models.User").File("server/models/User.ts"),
      F("symbol", "models.helper").File("server/models/User.ts"),
      dep("server/models", "server/models/index.ts", "server/models/User"),
      dep("server/routes", "server/routes/users.ts", "server/models/User"),
      dep("server/services", "server/services/userService.ts", "server/models"),
      dep("server/jobs", "server/jobs/nightly.ts", "server/routes/users"),
      dep("server", "server/main.ts", "server/jobs/nightly"),
      dep("bin", "bin/cli.ts", "server/main"),
  });
  const ImpactResult file = g.ImpactSetOf("server/models/User.ts", {"models.User", "models.helper"}, 3, 0, false);
  const ImpactResult symbol = g.ImpactSet("models.User", 3, 0, false);
  for (const ImpactResult* r : {&file, &symbol}) {
    EXPECT_EQ(r->total_dependents, 5);
    EXPECT_EQ(Text(r->by_depth.at(1)),
              "server/models -> server/models/User@1 server/routes -> server/models/User@1");
    EXPECT_EQ(Text(r->by_depth.at(2)), "server/services -> server/models@2 server/jobs -> server/routes/users@2");
    EXPECT_EQ(Text(r->by_depth.at(3)), "server -> server/jobs/nightly@3");
    // bin/cli.ts imports what depth 3 is: counted as cut, not walked.
    ASSERT_EQ(r->cut.size(), 1u);
    EXPECT_EQ(r->cut[0].reason, "max_depth");
    EXPECT_EQ(r->cut[0].dependents, 1);
    EXPECT_EQ(r->cut[0].detail, "what depends on the dependents at depth 3 is neither walked nor counted");
  }
  // A symbol not named like its file is not what importing it brings in.
  EXPECT_EQ(g.ImpactSet("models.helper", 3, 0, false).total_dependents, 0);

  // Past the node limit the cut says how the places were spent.
  const ImpactResult capped = g.ImpactSet("models.User", 4, 3, false);
  EXPECT_EQ(capped.summary.substr(0, 35), "6 total dependents (showing 2) \u2014 ");
  ASSERT_EQ(capped.cut.size(), 1u);
  EXPECT_EQ(capped.cut[0].reason, "node_limit");
  EXPECT_EQ(capped.cut[0].dependents, 4);
  EXPECT_EQ(capped.cut[0].detail,
            "the node limit of 3 lists the seed and the first 2 dependents, nearest first; the total counts them all");
}

// Every dependent of an impact query, by name.
std::set<std::string> ImpactNames(const ImpactResult& r) {
  std::set<std::string> out;
  for (const auto& [depth, nodes] : r.by_depth) {
    for (const TraversalNode& n : nodes) out.insert(n.name.str());
  }
  return out;
}

// What depends on a file is what imports it, file after file: a directory
// the walk reaches does not bring in every symbol it declares, the module
// edges the graph adds for a directory's imports and the ones rolled up from
// symbol edges restate what the import facts say, and every file of a
// directory that imports the same target counts.
TEST(Impact, DependentsOfAFileAreItsImportersNotTheirDirectories) {
  const auto dep = [](std::string from, std::string file, std::string to) {
    return F("dependency", from + " -> " + to).File(file).Rel("imports", to);
  };
  Graph g = Build({
      F("module", "src/util").File("src/util"),
      F("module", "src/app").File("src/app"),
      F("module", "src/other").File("src/other"),
      F("module", "src/zz").File("src/zz"),
      F("symbol", "src/util.escape").File("src/util/escape.ts").Rel("declares", "src/util"),
      dep("src/util", "src/util/index.ts", "src/util/escape"),
      dep("src/app", "src/app/a.ts", "src/util"),
      dep("src/app", "src/app/b.ts", "src/util"),
      F("symbol", "src/app.unrelated").File("src/app/z.ts").Rel("declares", "src/app"),
      dep("src/other", "src/other/c.ts", "src/app/b"),
      F("dependency", "module-edge: src/zz -> src/util").File("src/zz").Prop("coupling_kind", Value("symbol-rollup"))
          .Rel("imports", "src/util"),
      F("symbol", "src/zz.q").File("src/zz/q.ts").Rel("declares", "src/zz"),
  });
  const ImpactResult r = g.ImpactSetOf("src/util/escape.ts", {"src/util.escape"}, 10, 0, false, "src/util/escape.ts");
  EXPECT_EQ(ImpactNames(r), (std::set<std::string>{"src/util -> src/util/escape", "src/app -> src/util",
                                                   "src/other -> src/app/b"}));
  // A directory asked about still stands for what it declares.
  EXPECT_TRUE(ImpactNames(g.ImpactSet("src/util", 1, 0, false)).contains("src/util.escape"));

  // A Java class is imported by its qualified name; the import fact names
  // the package directory, which another class's importer names too.
  const auto jdep = [](std::string dir, std::string cls, std::string file, std::string pkg) {
    return F("dependency", dir + " -> " + cls).File(file).Prop("import", Value(cls)).Rel("imports", pkg);
  };
  Graph java = Build({
      F("module", "src/a/b").File("src/a/b"),
      F("symbol", "src/a/b.Order").File("src/a/b/Order.java").Prop("fqn", Value("a.b.Order")).Rel("declares", "src/a/b"),
      jdep("src/x", "a.b.Order", "src/x/Use.java", "src/a/b"),
      jdep("src/y", "a.b.Other", "src/y/Other.java", "src/a/b"),
  });
  const ImpactResult order = java.ImpactSetOf("src/a/b/Order.java", {"src/a/b.Order"}, 3, 0, false, "src/a/b/Order.java");
  EXPECT_EQ(ImpactNames(order), (std::set<std::string>{"src/x -> a.b.Order"}));
}

TEST(Impact, DepthKeysAreWrittenInTextOrder) {
  Graph chain = Build(Chain(12));
  ImpactResult r = chain.ImpactSet("n11", 10, 0, false);
  ASSERT_EQ(r.by_depth.size(), 10u);
  std::string json = Json(r);
  size_t k1 = json.find(R"("1":[)"), k10 = json.find(R"("10":[)"), k2 = json.find(R"("2":[)");
  ASSERT_NE(k10, std::string::npos);
  EXPECT_LT(k1, k10);
  EXPECT_LT(k10, k2);
  EXPECT_EQ(r.summary.substr(0, 20), "10 total dependents ");
}

}  // namespace
}  // namespace tarvo::facts
