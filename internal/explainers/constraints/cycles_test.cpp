/*
 * Checks the directory look-up, the circle search and the forbid_cycles verdict, from single
 * functions up to the whole explainer. CycRepo gathers part members, a module graph and rollup
 * facts through chained calls, and its verdict judges whatever has been added so far, so one repo
 * can be extended and judged again. CycRule builds the rule to go with it, while CycTitle and
 * CycEv spell out the text a verdict must carry. The search is held against CycReference, a
 * recursive form, down to the order of groups and names. The last case feeds raw facts to the
 * explainer instead.
 */
#include "internal/explainers/constraints/cycles.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "internal/explainers/constraints/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::constraints {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::CodeFact;
using testing::ComponentFact;
using testing::ExplainBothWays;
using testing::FindTitle;
using testing::RuleFact;
using testing::Text;

// Parts, the facts membership hands them and the module graph, as the
// driver passes them to the form.
struct CycRepo {
  // Members hold pointers into this container. A deque leaves its elements in place when it grows
  // at the end; a vector would move them and leave the pointers dangling.
  std::deque<Fact> owned;
  // A part with no entry here and a part with an empty one come to the same: neither claims a
  // directory.
  ByComponent<FactRefs> members;
  // Each list keeps repeated imports, since the number of entries for a pair is what the lift
  // weighs.
  common::ModuleGraph modules;
  // Holds just the rollup facts. Plain imports go into the module graph alone.
  facts::Store store;

  // A part whose members are the module facts of these directories.
  CycRepo& part(const std::string& name, const std::vector<std::string>& dirs) {
    // Creates the part's entry even for an empty dirs. A module fact claims the directory in its
    // name, so the index.ts path does not affect ownership.
    FactRefs& refs = members[name];
    for (const std::string& dir : dirs) refs.push_back(&owned.emplace_back(CodeFact("module", dir, dir + "/index.ts")));
    return *this;
  }
  // Adds one fact of any kind. One that is not a module claims directories derived from the fact
  // instead of its name.
  CycRepo& member(const std::string& name, const Fact& f) {
    members[name].push_back(&owned.emplace_back(f));
    return *this;
  }
  // Records the edge as `times` separate entries, which the lift counts as weight but keeps as a
  // single witness.
  CycRepo& imports(const std::string& from, const std::string& to, int times = 1) {
    auto& list = modules[from];
    for (int i = 0; i < times; ++i) list.push_back(to);
    // Gives the target an entry of its own; a list already recorded for it stays untouched.
    modules.try_emplace(to);
    return *this;
  }
  // A module edge rolled up from calls: an entry of the graph, and the
  // count of the calls behind it.
  CycRepo& rollup(const std::string& from, const std::string& to, int64_t calls) {
    // This entry stands for the rollup itself, and the lift takes one off the pair's entries for
    // it before comparing them with the calls.
    imports(from, to);
    // The file is the importing module's directory, because rollupEdges keys its counts by the
    // fact's file and the relation's target.
    Fact f = CodeFact("dependency", "module-edge: " + from + " -> " + to, from);
    f.SetProp("coupling_kind", "symbol-rollup");
    // rollupEdges selects facts by this property; it does not look at coupling_kind.
    f.SetProp("derived", "symbol-rollup");
    // Must be above zero to count: rollupEdges skips the fact otherwise, and the pair is then
    // weighed by its graph entries.
    f.SetProp("symbol_edges", calls);
    f.AddRelation("imports", to);
    store.Add(std::move(f));
    return *this;
  }
  std::vector<Insight> verdict(const rule& r) const {
    // The index is rebuilt on each call, so rollups added since the last verdict are seen. No
    // import sites are passed, which is why the evidence has neither file nor line.
    const factIndex idx(store);
    return verdictForbidCycles(r, idx, members, modules);
  }
};

// The first part goes into forbid_cycles and the rest into among, in the given order, which
// decides part numbers and who wins a disputed directory. The list must not be empty, as front()
// needs an element. Repeated names are passed on as they are.
rule CycRule(const std::vector<std::string>& parts, std::string mode = "") {
  rule r;
  r.id = "no-cycles";
  r.mode = std::move(mode);
  r.because = "layers order";
  r.forbid_cycles = parts.front();
  r.among.assign(parts.begin() + 1, parts.end());
  return r;
}

// Expects the names already joined by ", " in byte order, as the verdict lists them. The prefix
// fits rules whose mode is neither strict nor advisory.
std::string CycTitle(std::string_view list) {
  return "Constraint no-cycles violated: " + std::string(list) + " depend on each other in a circle";
}

// File and line keep their defaults, matching a witness for which no import site was found.
facts::Evidence CycEv(std::string witness, std::string detail) {
  facts::Evidence e;
  e.fact = witness;
  e.detail = detail;
  return e;
}

TEST(NearestPart, WalksUpToTheNearestOwnedDirectory) {
  // The owner of "src" is called "core", so returning the part instead of the directory would show
  // up.
  const directoryOwners owners = {{"src", "core"}, {"src/app", "app"}, {".", "root"}, {"lib", "lib"}};
  struct Case {
    std::string dir;
    std::string want;
  };
  // For "src/app/ui/button" the walk tries the path itself, then "src/app/ui", then stops at
  // "src/app". For "/abs" the last slash is at position 0, so the next candidate is empty and the
  // input comes back.
  const Case cases[] = {
      {"src/app", "src/app"},          // owned itself
      {"src/app/ui/button", "src/app"}, // nearest, not farthest
      {"src/other", "src"},
      {"library/x", "library/x"},       // "lib" is a name prefix, not an ancestor
      {"vendor/x/y", "vendor/x/y"},     // nothing owned: unchanged
      {"a/b", "a/b"},                   // the walk stops before "."
      {".", "."},
      {"", ""},
      {"lib", "lib"},
      {"/abs", "/abs"},
  };
  for (const Case& c : cases) EXPECT_EQ(nearestPart(c.dir, owners), c.want) << c.dir;
}

// Tarjan's algorithm exactly as it is usually written, recursive, as the
// reference for group order.
struct CycReference {
  // Keeps a reference to the graph, which must outlive this object.
  explicit CycReference(const partGraph& g) : graph(g) {}

  const partGraph& graph;
  // An entry in index also marks a part as visited, so look-ups that must not create one use
  // contains.
  std::map<std::string, int> index, low;
  // Mirrors `stack` for quick membership checks; both change together.
  std::set<std::string> on_stack;
  std::vector<std::string> stack;
  int counter = 0;
  std::vector<std::vector<std::string>> groups;

  // Recurses once per unvisited neighbour, so its depth follows the longest path of the search.
  // The random graphs it is used on have at most 12 parts.
  void visit(const std::string& v) {
    index[v] = low[v] = counter++;
    stack.push_back(v);
    on_stack.insert(v);
    if (auto it = graph.find(v); it != graph.end()) {
      // The set yields neighbours in byte order, the same order the iterative search follows.
      // Group order could not be compared otherwise.
      for (const std::string& w : it->second) {
        if (!index.contains(w)) {
          visit(w);
          // Corresponds to the moment the iterative search pops a child's frame and lowers its
          // parent's low link.
          low[v] = std::min(low[v], low[w]);
        } else if (on_stack.contains(w)) {
          // A visited part that has left the stack belongs to a finished group and must not lower
          // the link, or separate groups would merge.
          low[v] = std::min(low[v], index[w]);
        }
      }
    }
    // Nothing below v on the stack can be reached from here, so v and everything above it form one
    // group, taken off last in, first out.
    if (low[v] == index[v]) {
      std::vector<std::string>& group = groups.emplace_back();
      std::string w;
      do {
        w = stack.back();
        stack.pop_back();
        on_stack.erase(w);
        group.push_back(w);
      } while (w != v);
    }
  }
  // Meant for one call per object: index and groups are not reset, so a second run would return
  // the earlier groups again.
  std::vector<std::vector<std::string>> run(const std::vector<std::string>& parts) {
    for (const std::string& p : parts) {
      if (!index.contains(p)) visit(p);
    }
    return groups;
  }
};

TEST(StronglyConnected, GroupsInReverseTopologicalOrderFromTheFirstRoot) {
  // a reaches the circle c <-> d, which completes before a's own circle.
  const partGraph graph = {{"a", {"b", "c"}}, {"b", {"a"}}, {"c", {"d"}}, {"d", {"c", "x"}}};
  // Numbering runs a=0, b=1, c=2, d=3, x=4. x has no entry, so it closes at once; d's link drops
  // to 2 through c, so c closes with d popped first; b's link drops to 0 through a, and a closes
  // last.
  EXPECT_THAT(stronglyConnected(graph, {"a", "b", "c", "d"}),
              ElementsAre(ElementsAre("x"), ElementsAre("d", "c"), ElementsAre("b", "a")));
  // Another root order gives another, equally valid, order.
  EXPECT_THAT(stronglyConnected(graph, {"d", "a"}),
              ElementsAre(ElementsAre("x"), ElementsAre("c", "d"), ElementsAre("b", "a")));
  // Without roots nothing is searched.
  EXPECT_THAT(stronglyConnected({}, {}), IsEmpty());
}

TEST(StronglyConnected, MatchesTheRecursiveFormOnRandomGraphs) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    // From 1 to 12 parts and 0 to 3n edges, so both sparse and dense graphs occur.
    const int n = 1 + static_cast<int>(rng() % 12);
    const int edges = static_cast<int>(rng() % (3 * n + 1));
    auto name = [](int i) { return std::string(1, static_cast<char>('a' + i)); };
    partGraph graph;
    // The set drops repeated edges, and a part may point at itself. Parts that get no outgoing
    // edge have no entry in the graph.
    for (int e = 0; e < edges; ++e) graph[name(static_cast<int>(rng() % n))].insert(name(static_cast<int>(rng() % n)));
    std::vector<std::string> parts;
    for (int i = 0; i < n; ++i) parts.push_back(name(i));
    std::shuffle(parts.begin(), parts.end(), rng);
    parts.resize(1 + rng() % n);  // some parts are reached only as neighbours
    CycReference ref(graph);
    // Compares the order of groups and of names inside them, not just which parts belong together.
    // The seed in the message is enough to rebuild the graph.
    EXPECT_EQ(stronglyConnected(graph, parts), ref.run(parts)) << "seed " << seed;
  }
}

TEST(StronglyConnected, HundredThousandPartChainKeepsOffTheCallStack) {
  constexpr int kParts = 100000;
  std::vector<std::string> parts;
  for (int i = 0; i < kParts; ++i) {
    char buf[16];
    // Zero padding makes byte order agree with numeric order; the longest name is 7 characters and
    // fits the buffer.
    std::snprintf(buf, sizeof buf, "p%06d", i);
    parts.emplace_back(buf);
  }
  partGraph graph;
  // Stops one short, so the last part has no neighbours and the chain is open. A recursive search
  // from the first part would go 100000 calls deep.
  for (int i = 0; i + 1 < kParts; ++i) graph[parts[i]].insert(parts[i + 1]);

  const auto open = stronglyConnected(graph, parts);
  ASSERT_EQ(open.size(), static_cast<size_t>(kParts));
  // The far end completes first and the starting part last, the reverse of the direction of the
  // edges.
  EXPECT_THAT(open.front(), ElementsAre(parts.back()));
  EXPECT_THAT(open.back(), ElementsAre(parts.front()));

  // One edge back to the start makes every part reachable from every other, and the groups
  // collapse into one.
  graph[parts.back()].insert(parts.front());
  const auto closed = stronglyConnected(graph, parts);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].size(), static_cast<size_t>(kParts));
}

TEST(ForbidCycles, WhichCirclesAreReported) {
  struct Case {
    std::string name;
    std::vector<std::string> parts;
    std::function<void(CycRepo&)> build;
    // Compared in order, so a case also pins the sequence in which circles are reported.
    std::vector<std::string> want;
  };
  auto abc = [](CycRepo& x) { x.part("a", {"src/a"}).part("b", {"src/b"}).part("c", {"src/c"}); };
  const std::vector<Case> cases = {
      {"three parts in a circle",
       {"a", "b", "c"},
       [&](CycRepo& x) { abc(x);
         x.imports("src/a", "src/b").imports("src/b", "src/c").imports("src/c", "src/a"); },
       {CycTitle("a, b, c")}},
      {"names sorted whatever the rule order",
       {"c", "a", "b"},
       [&](CycRepo& x) { abc(x);
         // The rule numbers c as 0, a as 1 and b as 2; the title is still a, b, c because the
         // verdict sorts the group by name.
         x.imports("src/a", "src/b").imports("src/b", "src/c").imports("src/c", "src/a"); },
       {CycTitle("a, b, c")}},
      {"two circles and a part on none",
       {"a", "b", "c", "d", "e"},
       [&](CycRepo& x) {
         abc(x);
         x.part("d", {"src/d"}).part("e", {"src/e"});
         x.imports("src/a", "src/b").imports("src/b", "src/a").imports("src/c", "src/d").imports("src/d", "src/c");
         // e reaches the first circle but nothing leads back to it, so it stays a group of one,
         // which is not reported.
         x.imports("src/e", "src/a");
       },
       {CycTitle("a, b"), CycTitle("c, d")}},
      {"a circle reached from the first part comes out first",
       {"a", "b", "c", "d"},
       [&](CycRepo& x) {
         abc(x);
         x.part("d", {"src/d"});
         x.imports("src/a", "src/b").imports("src/b", "src/a").imports("src/a", "src/c");
         // The search starts at a and goes on into c and d, whose group closes before a's can.
         x.imports("src/c", "src/d").imports("src/d", "src/c");
       },
       {CycTitle("c, d"), CycTitle("a, b")}},
      {"one way only",
       {"a", "b", "c"},
       [&](CycRepo& x) { abc(x);
         // Three edges but no way back, so three groups of one.
         x.imports("src/a", "src/b").imports("src/b", "src/c").imports("src/a", "src/c"); },
       {}},
      {"imports inside one part count for nothing",
       {"a", "b"},
       [](CycRepo& x) {
         // Both directories lift to a, and an edge from a part to itself is dropped, leaving just
         // a to b.
         x.part("a", {"src/a", "src/a2"}).part("b", {"src/b"});
         x.imports("src/a", "src/a2").imports("src/a2", "src/a").imports("src/a", "src/b");
       },
       {}},
      {"a directory no part owns is ignored with its imports",
       {"a", "b"},
       [](CycRepo& x) {
         x.part("a", {"src/a"}).part("b", {"src/b"});
         x.imports("src/a", "vendor/x").imports("vendor/x", "src/a").imports("src/a", "src/b");
         // Followed through the unowned directory, src/a, src/b, vendor/x/deep and back to src/a
         // would be a circle. The lift drops an import as soon as either end has no owner.
         x.imports("vendor/x/deep", "src/a").imports("src/b", "vendor/x/deep");
       },
       {}},
      {"a module below an owned directory lifts to its owner",
       {"a", "b"},
       [](CycRepo& x) {
         // "src/a/deep/inner" and "src/a/deep" both walk up to "src/a", so the two imports become
         // a to b and b to a.
         x.part("a", {"src/a"}).part("b", {"src/b"});
         x.imports("src/a/deep/inner", "src/b").imports("src/b", "src/a/deep");
       },
       {CycTitle("a, b")}},
      {"a part owning . owns no directory below it",
       {"root", "b"},
       [](CycRepo& x) {
         // The walk for "lib/util" tries that and "lib", then ends without looking up ".".
         x.part("root", {"."}).part("b", {"src/b"});
         x.imports("lib/util", "src/b").imports("src/b", "lib/util");
       },
       {}},
      {"a part owning . owns the module .",
       {"root", "b"},
       [](CycRepo& x) {
         // The walk hands "." back unchanged, and the look-up of the owner then finds it directly.
         x.part("root", {"."}).part("b", {"src/b"});
         x.imports(".", "src/b").imports("src/b", ".");
       },
       {CycTitle("b, root")}},
      {"a part named twice is one part",
       {"a", "b", "a"},
       [](CycRepo& x) {
         x.part("a", {"src/a"}).part("b", {"src/b"});
         x.imports("src/a", "src/b").imports("src/b", "src/a");
       },
       {CycTitle("a, b")}},
      {"a directory claimed twice belongs to the part listed first",
       {"b", "c", "a"},
       [](CycRepo& x) {
         // The repo adds a first, but claims follow the rule's order: b takes src/shared and the
         // later claim by a has no effect.
         x.part("a", {"src/shared"}).part("b", {"src/shared"}).part("c", {"src/c"});
         x.imports("src/shared", "src/c").imports("src/c", "src/shared");
       },
       {CycTitle("b, c")}},
      {"members other than modules own their file's directory",
       {"a", "b"},
       [](CycRepo& x) {
         x.member("a", CodeFact("symbol", "A.run", "src/a/run.ts")).member("b", CodeFact("symbol", "B.go", "src/b/go.ts"));
         x.imports("src/a", "src/b").imports("src/b", "src/a");
       },
       {CycTitle("a, b")}},
      {"parts without members own nothing",
       {"a", "b"},
       [](CycRepo& x) {
         // Here a has an empty entry and b has none. No directory gets an owner, so the verdict
         // returns before lifting anything.
         x.members["a"];
         x.imports("src/a", "src/b").imports("src/b", "src/a");
       },
       {}},
  };
  for (const Case& c : cases) {
    CycRepo repo;
    c.build(repo);
    EXPECT_EQ(linktest::Titles(repo.verdict(CycRule(c.parts))), c.want) << c.name;
  }
}

TEST(ForbidCycles, HeavyPairKeepsItsWeightAndThreeWitnesses) {
  CycRepo repo;
  repo.part("api", {"src/api"}).part("store", {"src/store"});
  // Five imports from api into store, from modules recorded out of order.
  repo.imports("src/api/m4", "src/store").imports("src/api/m2", "src/store", 2).imports("src/api/m1", "src/store");
  // Lifts to src/store, its nearest owned directory, and so adds to the same pair as the other api
  // imports.
  repo.imports("src/api/m3", "src/store/sql");
  repo.imports("src/store", "src/api");
  // store comes first in the rule, yet title and evidence below run in name order.
  const auto out = repo.verdict(CycRule({"store", "api"}));
  ASSERT_EQ(out.size(), 1u);
  const Insight& v = out[0];
  EXPECT_EQ(v.title, CycTitle("api, store"));
  EXPECT_EQ(v.description,
            "The parts api, store form a dependency cycle: each reaches the others through module edges the graph "
            "holds, so none can be taken out or reasoned about without the others. The rule is declared and "
            "membership is exact, so this is a decided-rule breach, not a heuristic. Because: layers order");
  // Stops here if evidence is unset, since the next check dereferences it.
  ASSERT_TRUE(v.evidence);
  // m2's two imports weigh twice and are one witness.
  EXPECT_THAT(*v.evidence, ElementsAre(CycEv("src/api/m1 -> src/store", "api reaches store"),
                                       CycEv("src/api/m2 -> src/store", "api reaches store"),
                                       CycEv("src/api/m3 -> src/store/sql", "api reaches store"),
                                       CycEv("src/store -> src/api", "store reaches api")));
  // api -> store weighs 1 + 2 + 1 + 1 = 5, with m4 counted although it came too late to be a
  // witness; store -> api weighs 1.
  EXPECT_THAT(v.actions, ElementsAre("Cut the circle at store -> api, its lightest edge (1 symbol edges)",
                                     "Break one edge of the circle so the parts order again",
                                     "Amend the rule on its declaring page if the decision behind it changed"));

  // Made the heavier side, store -> api is no longer the cut.
  repo.imports("src/store", "src/api", 5);
  // store -> api now weighs 1 + 5 = 6 against 5.
  EXPECT_EQ(repo.verdict(CycRule({"store", "api"}))[0].actions[0],
            "Cut the circle at api -> store, its lightest edge (5 symbol edges)");
}

TEST(ForbidCycles, ACallAndItsFilesImportWeighOnce) {
  struct Case {
    const char* name;
    int imports;    // the files' import entries from src/a into src/b
    int64_t calls;  // the calls a rollup of the pair counts; 0 for none
    int64_t want;
  };
  // A rollup adds one graph entry, so the weight is the larger of entries less one and calls.
  // Three imports with one call give max(4 - 1, 1) = 3, and a rollup alone gives max(1 - 1, 2) =
  // 2. Without a rollup the entries count as they are.
  const Case cases[] = {
      {"one call under one import", 1, 1, 1},
      {"calls outnumber the imports", 1, 4, 4},
      {"imports outnumber the calls", 3, 1, 3},
      {"a rollup alone", 0, 2, 2},
      {"imports alone", 2, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CycRepo repo;
    repo.part("a", {"src/a"}).part("b", {"src/b"});
    if (c.imports > 0) repo.imports("src/a", "src/b", c.imports);
    if (c.calls > 0) repo.rollup("src/a", "src/b", c.calls);
    // Nine is above every expected weight, so the cut falls on a -> b and its text shows the
    // weight under test.
    repo.imports("src/b", "src/a", 9);
    const auto out = repo.verdict(CycRule({"a", "b"}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].actions[0],
              fmt::format("Cut the circle at a -> b, its lightest edge ({} symbol edges)", c.want));
  }
}

TEST(ForbidCycles, ModeSetsTitleAndConfidence) {
  struct Case {
    std::string mode;
    std::string prefix;
    double confidence;
  };
  const Case cases[] = {{"", "Constraint", 1.0},
                        {"ratchet", "Constraint", 1.0},
                        {"strict", "Strict constraint", 1.0},
                        {"advisory", "Advisory constraint", 0.9}};
  // Shared by the cases, since verdict is const and only the rule's mode changes.
  CycRepo repo;
  repo.part("a", {"src/a"}).part("b", {"src/b"}).imports("src/a", "src/b").imports("src/b", "src/a");
  for (const Case& c : cases) {
    const auto out = repo.verdict(CycRule({"a", "b"}, c.mode));
    ASSERT_EQ(out.size(), 1u) << c.mode;
    EXPECT_EQ(out[0].title, c.prefix + " no-cycles violated: a, b depend on each other in a circle") << c.mode;
    EXPECT_EQ(out[0].confidence, c.confidence) << c.mode;
  }
}

TEST(ForbidCycles, HundredThousandModuleChainIsOneCircle) {
  constexpr int kModules = 100000;
  CycRepo repo;
  std::vector<std::string> names;
  for (int i = 0; i < kModules; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "m%06d", i);
    names.emplace_back(buf);
    // The names have no slash, so each module is its own directory and belongs to its own part.
    repo.part(names.back(), {names.back()});
  }
  for (int i = 0; i + 1 < kModules; ++i) repo.imports(names[i], names[i + 1]);
  EXPECT_THAT(repo.verdict(CycRule(names)), IsEmpty());

  repo.imports(names.back(), names.front());
  const auto out = repo.verdict(CycRule(names));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_THAT(out[0].title, ::testing::StartsWith("Constraint no-cycles violated: m000000, m000001, m000002, "));
  EXPECT_THAT(out[0].title, ::testing::EndsWith(", m099999 depend on each other in a circle"));
  ASSERT_TRUE(out[0].evidence);
  // One witness for each edge of the circle, the closing one included.
  EXPECT_EQ(out[0].evidence->size(), static_cast<size_t>(kModules));
  EXPECT_EQ(out[0].evidence->back(), CycEv("m099999 -> m000000", "m099999 reaches m000000"));
  // Every edge weighs 1, and the tie goes to the first edge in name order.
  EXPECT_EQ(out[0].actions[0], "Cut the circle at m000000 -> m000001, its lightest edge (1 symbol edges)");
}

// Three parts importing each other in a circle, through the whole
// explainer: the driver builds the module graph without associations.
TEST(ForbidCycles, PartsImportingInACircleThroughTheExplainer) {
  std::vector<facts::Fact> facts;
  auto module = [&](const std::string& dir) {
    facts.push_back(CodeFact("module", dir, dir));
    facts.push_back(CodeFact("symbol", dir + ".Main", dir + "/main.ts"));
  };
  auto dependency = [&](const std::string& from, const std::string& to, std::string_view coupling = "",
                        std::string file = "main.ts", int32_t line = 2) {
    facts::Fact dep = CodeFact("dependency", from + " -> " + to, from + "/" + file);
    dep.line = line;
    dep.AddRelation("imports", to);
    if (!coupling.empty()) dep.SetProp("coupling_kind", coupling);
    facts.push_back(std::move(dep));
  };
  for (const char* part : {"billing", "orders", "shipping", "ledger"}) {
    module(std::string("src/") + part);
    facts.push_back(ComponentFact(part, {{"match", Text(std::string("src/") + part + "/**")}}));
  }
  // billing imports orders three times: one witness, at its first import.
  dependency("src/billing", "src/orders", "", "main.ts", 4);
  dependency("src/billing", "src/orders", "", "main.ts", 9);
  // With this one the edge weighs 3, which keeps it from being the lightest in the circle.
  dependency("src/billing", "src/orders", "", "tax.ts", 1);
  dependency("src/orders", "src/shipping");
  // shipping reaches billing only through a roll-up of symbol calls, which
  // stands at no line.
  facts::Fact rollup = CodeFact("dependency", "module-edge: src/shipping -> src/billing", "src/shipping");
  // derived and symbol_edges are left out, so rollupEdges would count no calls and the edge weighs
  // its single entry.
  rollup.SetProp("coupling_kind", "symbol-rollup");
  rollup.AddRelation("imports", "src/billing");
  facts.push_back(std::move(rollup));
  // ledger -> billing is real; billing -> ledger is only an association and
  // must not pull ledger into the circle.
  dependency("src/ledger", "src/billing");
  dependency("src/billing", "src/ledger", "association");
  facts.push_back(RuleFact("no-part-cycles", {{"forbid_cycles", Text("billing")},
                                              {"among", Text("orders shipping ledger")},
                                              {"because", Text("parts ship alone")}}));

  const auto insights = ExplainBothWays(std::move(facts));
  const std::string title =
      "Constraint no-part-cycles violated: billing, orders, shipping depend on each other in a circle";
  const facts::Insight* v = FindTitle(insights, title);
  // The message lists the titles that did come out, and the assertion guards the dereferences
  // below.
  ASSERT_NE(v, nullptr) << ::testing::PrintToString(linktest::Titles(insights));
  int circles = 0;
  for (const auto& in : insights) circles += in.title.find("depend on each other in a circle") != std::string::npos;
  // Counts circle titles across every insight, so a second circle drawn in through ledger would be
  // noticed.
  EXPECT_EQ(circles, 1);
  EXPECT_EQ(v->confidence, 1.0);
  ASSERT_TRUE(v->evidence);
  // Takes the evidence by value, so it returns a completed copy.
  auto at = [](facts::Evidence ev, std::string file, int32_t line) {
    ev.file = file;
    ev.line = line;
    return ev;
  };
  EXPECT_THAT(*v->evidence,
              ElementsAre(at(CycEv("src/billing -> src/orders", "billing reaches orders"), "src/billing/main.ts", 4),
                          at(CycEv("src/orders -> src/shipping", "orders reaches shipping"), "src/orders/main.ts", 2),
                          CycEv("src/shipping -> src/billing", "shipping reaches billing")));
  // orders -> shipping and shipping -> billing both weigh 1; the first in name order is named.
  EXPECT_THAT(v->actions, ElementsAre("Cut the circle at orders -> shipping, its lightest edge (1 symbol edges)",
                                      "Break one edge of the circle so the parts order again",
                                      "Amend the rule on its declaring page if the decision behind it changed"));
}

}  // namespace
}  // namespace tarvo::explainers::constraints
