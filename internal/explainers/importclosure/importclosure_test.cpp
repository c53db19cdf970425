/*
 * Runs the explainer end to end on hand-built facts, a stored fixture and an extracted Python tree
 * and checks the titles, texts and metrics it returns, then checks the dominator search underneath
 * on random graphs. The helpers at the top build the input: file facts name modules, and
 * dependency facts carry a module's imports as relations. For the random graphs, a slow reference
 * that walks the closure again without each candidate gives the expected hits, and the indexed
 * search has to return the same files, lists and order. Each test builds its own facts or graph,
 * so no test depends on another having run.
 */
#include "internal/explainers/importclosure/importclosure.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/pythonextractor/python.h"
#include "internal/linkers/linktest/explain.h"

namespace tarvo::explainers::importclosure {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The fact's name shows just the first target, while each target becomes its own imports relation.
// An empty target list is accepted and leaves the name ending in the arrow. Tests pass "external"
// as the source for third-party imports; the default marks an import between files of the project.
facts::Fact icDep(const std::string& file, std::vector<std::string> targets,
                  std::string source = "internal") {
  facts::Fact f;
  f.kind = "dependency";
  f.name = file + " -> " + (targets.empty() ? "" : targets[0]);
  f.file = file;
  f.SetProp("language", "python");
  f.SetProp("source", source);
  for (const std::string& t : targets) f.AddRelation("imports", t);
  return f;
}

facts::Fact icFile(const std::string& file) {
  facts::Fact f;
  f.kind = "file";
  f.name = f.file = file;
  return f;
}

// pkg/__init__.py imports the package pkg/<sub>, whose __init__.py
// re-exports n modules m0 .. of its own.
void icAddBarrel(std::vector<facts::Fact>& out, const std::string& pkg, const std::string& sub, int n) {
  // Barrel sizes add up as n modules plus the sub-package's __init__.py, and pkg/__init__.py on
  // top. With n = 9 the closure of pkg holds 9 + 1 + 1 = 11 files.
  const std::string dir = pkg + "/" + sub;
  facts::Fact f = icDep(dir + "/__init__.py", {"."});
  base::StringList names;
  for (int i = 0; i < n; ++i) {
    names.emplace_back("m" + std::to_string(i));
    out.push_back(icFile(dir + "/m" + std::to_string(i) + ".py"));
  }
  // The single relation of this fact is ".", so the submodule names reach the explainer through
  // this property. Without it nothing would lead from the __init__.py to m0, m1 and the rest.
  f.SetProp("reexports", base::Value(std::move(names)));
  out.push_back(std::move(f));
  // Each call adds one more import to pkg/__init__.py as a separate fact, so several barrels can
  // hang from the same package.
  out.push_back(icDep(pkg + "/__init__.py", {dir}));
}

std::vector<facts::Insight> icRunFixture(const std::string& name) {
  return linktest::ExplainFixture<Explainer>(std::string(TARVO_TESTDATA) + "/" + name);
}

// Flattens evidence to one string per item, keeping its order, so a test can compare the whole
// list at once. An item with a file is labelled by it and one without by its fact name; an insight
// without evidence gives an empty list.
std::vector<std::string> icEvidence(const facts::Insight& in) {
  std::vector<std::string> out;
  if (!in.evidence) return out;
  for (const facts::Evidence& ev : *in.evidence) {
    out.push_back((ev.file.empty() ? "fact " + std::string(ev.fact.view())
                                   : "file " + std::string(ev.file.view())) +
                  ": " + std::string(ev.detail.view()));
  }
  return out;
}

TEST(ImportClosureExplainer, SummarisesWhatImportingAPackageLoads) {
  // shop: 8 known files; its closure holds 4 of them and lib/helper.py;
  // empty/__init__.py imports nothing and gives nothing.
  const auto insights = icRunFixture("shop.jsonl");
  ASSERT_EQ(insights.size(), 1u);
  const facts::Insight& in = insights[0];
  EXPECT_EQ(in.title, "Importing shop loads 5 module(s)");
  EXPECT_EQ(in.description,
            "Importing shop executes 5 module(s): 4 of the 8 in the package (50%), plus 1 from "
            "outside it. It reaches a depth of 2 and puts 2 third-party package(s) on the import "
            "path. Imports that do not run at import time (function-local, TYPE_CHECKING) are "
            "excluded.");
  // requests.adapters counts as requests, imported two hops in.
  EXPECT_THAT(icEvidence(in),
              ElementsAre("file shop/__init__.py: entry point: 5 modules load when this package is imported",
                          "fact attrs: third-party package on the import path, 1 hop(s) in",
                          "fact requests: third-party package on the import path, 3 hop(s) in"));
  EXPECT_EQ(in.MetricInt("modules_loaded"), 5);
  EXPECT_EQ(in.MetricInt("modules_in_package"), 4);
  EXPECT_EQ(in.MetricInt("modules_total"), 8);
  // The ratio leaves out lib/helper.py, which lies outside the package: 4 of 8 is 50, whereas all
  // 5 loaded modules would have given 62.
  EXPECT_EQ(in.MetricInt("percent_loaded"), 50);
  // Depth counts hops between modules, and an external package sits one hop past its importer.
  // That is why requests is listed at 3 hops while the depth stays at 2.
  EXPECT_EQ(in.MetricInt("max_depth"), 2);
  EXPECT_EQ(in.MetricInt("third_party_count"), 2);
  EXPECT_EQ(in.metrics.size(), 6u);
  EXPECT_EQ(in.confidence, 1.0);
  EXPECT_TRUE(in.informational);
  EXPECT_THAT(in.actions, IsEmpty());
  EXPECT_EQ(in.source, "import-closure");
}

TEST(ImportClosureExplainer, NoInternalPythonImportsGiveNothing) {
  // Neither import may count: the first is external, the second belongs to another language. The
  // file fact for a/b.py gives the Go import a real target, so its language is what keeps it from
  // producing a summary.
  std::vector<facts::Fact> facts = {icFile("a/__init__.py"), icDep("a/__init__.py", {"requests"}, "external")};
  facts::Fact go = icDep("a/__init__.py", {"a/b"});
  go.SetProp("language", "go");
  facts.push_back(go);
  facts.push_back(icFile("a/b.py"));
  EXPECT_THAT(linktest::ExplainWith<Explainer>(facts), IsEmpty());
}

TEST(ImportClosureExplainer, ReportsAnInitialisationThatAloneReachesTenModules) {
  // Nine modules fall one short of the threshold of ten. The __init__.py itself is not counted
  // among the modules lost without it, so its own load does not lift the nine to ten.
  std::vector<facts::Fact> nine;
  icAddBarrel(nine, "shop", "models", 9);
  EXPECT_THAT(linktest::Titles(linktest::ExplainWith<Explainer>(nine)),
              ElementsAre("Importing shop loads 11 module(s)"));

  std::vector<facts::Fact> ten;
  icAddBarrel(ten, "shop", "models", 10);
  // One external import sits in a lost module and one in the __init__.py itself, and both must be
  // credited to the initialisation. The dotted redis.client has to come out as its top-level
  // package, redis.
  ten.push_back(icDep("shop/models/m3.py", {"redis.client"}, "external"));
  ten.push_back(icDep("shop/models/__init__.py", {"celery"}, "external"));
  const auto insights = linktest::ExplainWith<Explainer>(ten);
  ASSERT_EQ(insights.size(), 2u);
  EXPECT_EQ(insights[0].title, "Importing shop loads 12 module(s)");
  const facts::Insight& in = insights[1];
  EXPECT_EQ(in.title, "shop loads 10 module(s) only via shop/models/__init__.py");
  EXPECT_EQ(in.description,
            "Importing shop runs shop/models/__init__.py, and 10 of the module(s) it loads are "
            "reachable only through it. A package __init__.py executes whenever anything beneath "
            "it is imported, so a re-export written for convenience is paid for by every importer, "
            "including one that wanted a single leaf module. It also brings 2 third-party "
            "package(s): celery, redis.");
  // Evidence names 8 of the 10 lost modules, m0 to m7, while the title and the modules_dominated
  // metric still give the full 10. The chain starts at the entry point as step 0 and ends at the
  // initialisation.
  EXPECT_THAT(
      icEvidence(in),
      ElementsAre("file shop/models/__init__.py: package initialisation that 10 loaded module(s) depend on reaching",
                  "file shop/__init__.py: step 0 of the chain that puts it on the import path",
                  "file shop/models/__init__.py: step 1 of the chain that puts it on the import path",
                  "file shop/models/m0.py: loaded only because that package initialises",
                  "file shop/models/m1.py: loaded only because that package initialises",
                  "file shop/models/m2.py: loaded only because that package initialises",
                  "file shop/models/m3.py: loaded only because that package initialises",
                  "file shop/models/m4.py: loaded only because that package initialises",
                  "file shop/models/m5.py: loaded only because that package initialises",
                  "file shop/models/m6.py: loaded only because that package initialises",
                  "file shop/models/m7.py: loaded only because that package initialises",
                  "fact celery: third-party package that comes with it",
                  "fact redis: third-party package that comes with it"));
  EXPECT_THAT(in.actions,
              ElementsAre("Import the leaf modules directly, so the package __init__.py is not on the path",
                          "Narrow the __init__.py to the names its own importers actually use",
                          "Defer the heavy re-exports into the functions that need them"));
  EXPECT_EQ(in.MetricInt("modules_dominated"), 10);
  EXPECT_EQ(in.MetricInt("third_party_dominated"), 2);
  EXPECT_EQ(in.confidence, 0.7);
  EXPECT_FALSE(in.informational);
}

TEST(ImportClosureExplainer, KeepsTheFiveInitialisationsThatDominateMost) {
  std::vector<facts::Fact> facts;
  // Barrels s0 to s6 hold 10 to 16 modules, 91 together; with their 7 __init__.py files and the
  // one of p that makes 99. All seven reach the threshold, so the limit of five is what drops s0
  // and s1. The expected titles run by ascending file, unlike the largest-first order of
  // dominatingHits.
  for (int k = 0; k < 7; ++k) icAddBarrel(facts, "p", "s" + std::to_string(k), 10 + k);
  EXPECT_THAT(linktest::Titles(linktest::ExplainWith<Explainer>(facts)),
              ElementsAre("Importing p loads 99 module(s)",
                          "p loads 12 module(s) only via p/s2/__init__.py",
                          "p loads 13 module(s) only via p/s3/__init__.py",
                          "p loads 14 module(s) only via p/s4/__init__.py",
                          "p loads 15 module(s) only via p/s5/__init__.py",
                          "p loads 16 module(s) only via p/s6/__init__.py"));
}

TEST(ImportClosureExplainer, CapsSixtySummariesAtFiftyAndCountsTheRest) {
  std::vector<facts::Fact> facts;
  // Packages are added from last to first, so the expected order cannot come from insertion. The
  // padding makes text order equal number order; without it pkg10 would sort before pkg2.
  for (int i = 59; i >= 0; --i) {
    const std::string pkg = std::string(i < 10 ? "pkg0" : "pkg") + std::to_string(i);
    facts.push_back(icFile(pkg + "/a.py"));
    facts.push_back(icDep(pkg + "/__init__.py", {pkg + "/a"}));
  }
  const auto insights = linktest::ExplainWith<Explainer>(facts);
  // Fifty summaries and one closing insight that counts the other ten. That last one carries no
  // evidence, metrics or actions.
  ASSERT_EQ(insights.size(), 51u);
  EXPECT_EQ(insights[0].title, "Importing pkg00 loads 2 module(s)");
  EXPECT_EQ(insights[49].title, "Importing pkg49 loads 2 module(s)");
  const facts::Insight& more = insights[50];
  EXPECT_EQ(more.title, "Additional import closures: 10 more");
  EXPECT_EQ(more.description,
            "10 further packages were measured and are not listed individually. They rank below "
            "those above, which are the initialisations dominating the most of their closure.");
  EXPECT_EQ(more.confidence, 0.5);
  EXPECT_TRUE(more.informational);
  EXPECT_FALSE(more.evidence.has_value());
  EXPECT_TRUE(more.metrics.empty());
  EXPECT_THAT(more.actions, IsEmpty());
}

TEST(ImportClosureExplainer, CancelledContextGivesItsErrorAndNoInsights) {
  auto store = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/shop.jsonl");
  ASSERT_TRUE(store.ok());
  // Cancelling before the call means the explainer must notice the context itself. The result has
  // to be the error, not a partial or empty list.
  base::Context ctx = base::Context().child();
  ctx.cancel();
  Explainer ex;
  auto out = ex.Explain(ctx, **store);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().message(), "context canceled");
}

// The reference: one walk without each __init__.py of the closure.
std::vector<hit> icNaiveHits(const Graph& g, const std::string& entry, const ExternalImports& ext) {
  const HopMap closure = g.Closure(entry);
  std::vector<hit> hits;
  for (const auto& [file, hop] : closure) {
    // The entry point is skipped because removing the start of the walk would lose the whole
    // closure and say nothing about a bottleneck.
    if (file == entry || !file.ends_with("/__init__.py")) continue;
    const HopMap without = g.ClosureWithout(entry, file);
    hit h;
    h.file = file;
    for (const auto& [f, x] : closure) {
      // A file is lost when the full closure holds it but the walk without this initialisation
      // does not. The initialisation is missing from that walk too, so it has to be left out by
      // hand.
      if (f != file && !without.contains(f)) h.lost.push_back(f);
    }
    if (h.lost.size() < 10) continue;
    std::sort(h.lost.begin(), h.lost.end());
    // The set removes duplicates and sorts, which gives lostExt the ascending order the header
    // promises. The initialisation joins the importers here although it is not counted as lost.
    std::set<std::string> pkgs;
    std::vector<std::string> importers = h.lost;
    importers.push_back(h.file);
    for (const std::string& f : importers) {
      if (auto it = ext.find(f); it != ext.end()) pkgs.insert(it->second.begin(), it->second.end());
    }
    h.lostExt.assign(pkgs.begin(), pkgs.end());
    hits.push_back(std::move(h));
  }
  // The order must match dominatingHits exactly, most lost files first and ties by file, because
  // the test compares both lists position by position.
  std::sort(hits.begin(), hits.end(), [](const hit& a, const hit& b) {
    if (a.lost.size() != b.lost.size()) return a.lost.size() > b.lost.size();
    return a.file < b.file;
  });
  return hits;
}

TEST(ImportClosureExplainer, DominatorTreeAgreesWithOneWalkPerInitialisation) {
  size_t compared = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    // The standard fixes the output of mt19937, so a seed named in a failure message rebuilds the
    // same graph. Even seeds add back edges and odd ones stay acyclic, and n runs from 40 to 199.
    std::mt19937 rng(seed);
    const bool cycles = seed % 2 == 0;
    const int n = 40 + static_cast<int>(rng() % 160);
    // Node 0 is the entry; every third node is a package initialisation.
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
      names.push_back(i == 0 ? "r/__init__.py"
                             : i % 3 == 0 ? "r/p" + std::to_string(i) + "/__init__.py"
                                          : "r/m" + std::to_string(i) + ".py");
    }
    std::map<std::string, std::set<std::string>> edges;
    for (int i = 1; i < n; ++i) {
      // A parent among the nearest earlier nodes keeps the graph deep.
      const int span = std::min(i, 6);
      // Every node after 0 gets an edge from an earlier node, so all of them are reachable from
      // the entry. For i = 10 the parent is one of nodes 4 to 9; for i = 2 it is node 0 or 1.
      edges[names[i - 1 - static_cast<int>(rng() % span)]].insert(names[i]);
      // An extra edge from an earlier node can open a second route around an initialisation, which
      // then no longer dominates what lies behind it.
      if (rng() % 4 == 0) edges[names[rng() % i]].insert(names[i]);
      if (cycles && rng() % 5 == 0) edges[names[i]].insert(names[rng() % i]);
    }
    Graph g;
    for (auto& [from, to] : edges) {
      to.erase(from);
      g.Edges[from].assign(to.begin(), to.end());
    }
    g.Files.insert(names.begin(), names.end());
    ExternalImports ext;
    for (int i = 0; i < n; ++i) {
      // Both names may come out equal, such as x3 twice, so the search has to remove duplicates
      // within one file as well as between files.
      if (rng() % 3 == 0) ext[names[i]] = {"x" + std::to_string(rng() % 7), "x" + std::to_string(rng() % 7)};
    }
    const std::vector<hit> want = icNaiveHits(g, names[0], ext);
    // The index holds views into g and pointers into ext, so both must outlive it and stay
    // unchanged while it is used.
    const closureIndex index = indexGraph(g, ext);
    // The largest possible limit switches the cut-off off, since the reference returns its hits
    // uncut.
    const std::vector<hit> got = dominatingHits(index, names[0], std::numeric_limits<size_t>::max());
    // A fatal check, because the loop below indexes got by the positions of want.
    ASSERT_EQ(got.size(), want.size()) << "seed " << seed;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].file, want[i].file) << "seed " << seed;
      EXPECT_EQ(got[i].lost, want[i].lost) << "seed " << seed << " " << want[i].file;
      EXPECT_EQ(got[i].lostExt, want[i].lostExt) << "seed " << seed << " " << want[i].file;
      std::vector<std::string> chain;
      // Ids are turned back into file names so the chain can be compared with Graph::Path. Equal
      // length would not be enough: among several shortest paths both must pick the same one.
      for (int id : indexPath(index, index.ids.at(names[0]), index.ids.at(want[i].file))) {
        chain.emplace_back(index.files[id]);
      }
      EXPECT_EQ(chain, g.Path(names[0], want[i].file)) << "seed " << seed;
    }
    compared += want.size();
  }
  EXPECT_GT(compared, 40u);  // the generated graphs do hold dominating initialisations
}

TEST(ImportClosureExplainer, MeasuresAnExtractedPackage) {
  const std::string root = std::string(TARVO_TESTDATA) + "/extracted";
  pythonextractor::PythonExtractor py;
  auto facts = py.Extract(base::Context(), root, detectnames::Walk(root));
  ASSERT_TRUE(facts.ok()) << facts.error().message();
  const auto insights = linktest::ExplainWith<Explainer>(std::move(*facts));
  // The 14 modules are the 12 lost ones, shop/models/__init__.py and the entry shop/__init__.py.
  EXPECT_THAT(linktest::Titles(insights),
              ElementsAre("Importing shop loads 14 module(s)",
                          "shop loads 12 module(s) only via shop/models/__init__.py"));
  ASSERT_EQ(insights.size(), 2u);
  EXPECT_EQ(insights[1].MetricInt("third_party_dominated"), 1);  // requests, from refund.py
}

}  // namespace
}  // namespace tarvo::explainers::importclosure
