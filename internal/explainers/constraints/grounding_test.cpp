/*
 * Builds groundings over small in-memory stores and pins how an edge's target becomes a measured
 * file. The store tests add facts, wrap the store in a factIndex, and make a grounding from that,
 * so the store and index are locals that outlive it. They go from plain resolution, through the
 * edge kinds that count as paths, to the path, component and member questions built on top. The
 * last test needs no store: it checks the advisory text written for targets that named nothing.
 */
#include "internal/explainers/constraints/grounding.h"

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/facts/store.h"

namespace tarvo::explainers::constraints {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A module fact filed at the given path. Without a name it is named by the path, extension
// included, so a target such as "src/a" does not equal the name "src/a.ts" and can be met only
// through the file.
facts::Fact groundFile(std::string file, std::string repo = "", std::string name = "") {
  facts::Fact f;
  f.kind = "module";
  f.name = name.empty() ? file : name;
  f.file = file;
  f.repo = repo;
  return f;
}

// The edge carries only what the grounding reads off the fact: the repo, used as the label, and
// the resolution level. Kind and target are passed beside it in each call. An empty level leaves
// the property unset, which is how the tables below express a fact that has none.
facts::Fact groundEdge(std::string repo, std::string resolution_level = "") {
  facts::Fact f;
  f.kind = "dependency";
  f.name = "edge";
  f.repo = repo;
  if (!resolution_level.empty()) f.SetProp("resolution_level", resolution_level);
  return f;
}

// Pins the order of the attempts, because the first hit wins: the target as written, then with
// each suffix, then as a directory's index file, and only then the same under the label.
TEST(Grounding, ResolveTriesBareTargetThenSuffixesThenIndexThenLabelPrefix) {
  struct Case {
    std::vector<std::string> files;
    std::string label;
    std::string target;
    std::optional<std::string> want;
    std::string asked_label = "";  // when the question names another label than the files carry
  };
  // Several rows hold two files that could both answer. "util.js" is added before "util.ts" and
  // still loses, so suffix order decides, not store order. Under "web", "src/x.gjs" beats
  // "web/src/x.ts": even a late suffix on the bare target comes before the label prefix. The
  // ".java" row finds nothing because that suffix is not in the list.
  const std::vector<Case> cases = {
      {{"src/lib/util.js", "src/lib/util.ts"}, "", "src/lib/util", "src/lib/util.ts"},
      {{"src/lib/util/index.ts", "src/lib/util.vue"}, "", "src/lib/util", "src/lib/util.vue"},
      {{"src/lib/util/index.js", "src/lib/util/index.ts"}, "", "src/lib/util", "src/lib/util/index.ts"},
      {{"src/x.gjs", "web/src/x.ts"}, "web", "src/x", "src/x.gjs"},
      {{"web/src/x.ts"}, "web", "src/x", "web/src/x.ts"},
      {{"src/a", "src/a.ts"}, "", "src/a", "src/a"},
      {{"src/a.ts"}, "", "", std::nullopt},
      {{"src/a.ts"}, "web", "src/a", std::nullopt, "other"},
      // Every language's module file, after the TypeScript family's.
      {{"pkg/db/db_setup.py"}, "", "pkg/db/db_setup", "pkg/db/db_setup.py"},
      {{"pkg/db/models/__init__.py"}, "", "pkg/db/models", "pkg/db/models/__init__.py"},
      {{"pkg/db/models/__init__.py", "pkg/db/models.py"}, "", "pkg/db/models", "pkg/db/models.py"},
      {{"stubs/api.pyi"}, "", "stubs/api", "stubs/api.pyi"},
      {{"src/types.d.ts"}, "", "src/types", "src/types.d.ts"},
      {{"src/a.py", "src/a.ts"}, "", "src/a", "src/a.ts"},
      {{"lib/shop/cart.rb"}, "", "lib/shop/cart", "lib/shop/cart.rb"},
      {{"src/a.java"}, "", "src/a", std::nullopt},
  };
  for (const Case& c : cases) {
    facts::Store store;
    for (const std::string& file : c.files) store.Add(groundFile(file, c.label));
    factIndex idx(store);
    grounding g = newGrounding(idx, {});
    // An empty asked_label means the files' own label, so only the "other" row asks across
    // repositories.
    const std::string label = c.asked_label.empty() ? c.label : c.asked_label;
    SCOPED_TRACE(c.target + " under " + label);
    EXPECT_EQ(g.resolve(c.target, label), c.want);
    // A second ask is answered from the memo, the same way.
    EXPECT_EQ(g.resolve(c.target, label), c.want);
  }
}

// On an edge that is not a path edge both questions answer false, for a target that exists and for
// one that does not. So ungroundable is not the negation of resolves: it may be true only where a
// path was expected.
TEST(Grounding, OnlyImportsAndMarkupDeclaredDependsOnArePathEdges) {
  facts::Store store;
  store.Add(groundFile("src/a.ts"));
  factIndex idx(store);
  grounding g = newGrounding(idx, {});
  struct Case {
    std::string kind;
    std::string level;
    bool path_edge;
  };
  for (const Case& c : std::vector<Case>{{"imports", "", true},
                                         {"depends_on", "markup-declared", true},
                                         {"depends_on", "resolved", false},
                                         {"depends_on", "", false},
                                         {"calls", "markup-declared", false}}) {
    SCOPED_TRACE(c.kind + "/" + c.level);
    facts::Fact edge = groundEdge("", c.level);
    EXPECT_EQ(pathTargetEdge(c.kind, edge), c.path_edge);
    EXPECT_EQ(g.resolves(c.kind, "src/a", edge), c.path_edge);
    EXPECT_EQ(g.ungroundable(c.kind, "src/missing", edge), c.path_edge);
  }
}

// A target counts as measured if it grounds onto a file or equals the name of a fact of another
// kind. "lodash" passes through a storage fact's name, "src/a" through the file "src/a.ts", and
// "react" has neither.
TEST(Grounding, TargetNamingAnyFactIsNotUngroundable) {
  facts::Store store;
  store.Add(groundFile("src/a.ts"));
  facts::Fact table;
  table.kind = "storage";
  table.name = "lodash";
  store.Add(table);
  factIndex idx(store);
  grounding g = newGrounding(idx, {});
  facts::Fact edge = groundEdge("");
  EXPECT_FALSE(g.ungroundable("imports", "lodash", edge));
  EXPECT_FALSE(g.ungroundable("imports", "src/a", edge));
  EXPECT_TRUE(g.ungroundable("imports", "react", edge));
}

// A path rule may be written from the repository's root or with the label in front, so the
// predicate gets up to two spellings of one file.
TEST(Grounding, ResolvedPathIsTestedAsResolvedThenBelowTheLabel) {
  facts::Store store;
  store.Add(groundFile("web/src/a.ts", "web"));
  store.Add(groundFile("src/b.ts", "web"));
  factIndex idx(store);
  grounding g = newGrounding(idx, {});
  facts::Fact edge = groundEdge("web");
  std::vector<std::string> asked;
  // Refusing each path forces the grounding to offer all its spellings. The view is copied into a
  // string, so the record does not depend on how long the argument lives.
  auto record = [&](std::string_view p) {
    asked.emplace_back(p);
    return false;
  };
  EXPECT_FALSE(g.resolvedPathIn("imports", "src/a", record, edge));
  EXPECT_THAT(asked, ElementsAre("web/src/a.ts", "src/a.ts"));
  asked.clear();
  // "src/b.ts" does not start with "web/", so there is no second spelling and the predicate is
  // asked once.
  EXPECT_FALSE(g.resolvedPathIn("imports", "src/b", record, edge));
  EXPECT_THAT(asked, ElementsAre("src/b.ts"));
  // Accepting just the shortened spelling is enough for a yes.
  EXPECT_TRUE(g.resolvedPathIn("imports", "src/a", [](std::string_view p) { return p == "src/a.ts"; }, edge));
}

// A file path can settle a component only by its globs, its service and its recorded member files.
// Each component below varies one of these, and the table shows which of them lets the target in.
TEST(Grounding, InComponentNeedsMatchPatternsServiceAndForPredicatedAMemberFile) {
  facts::Store store;
  store.Add(groundFile("src/a.ts", "web", "A"));
  store.Add(groundFile("src/b.ts", "web", "B"));
  factIndex idx(store);

  ByComponent<component> comps;
  // Every component starts from the same glob and the edit changes what the case is about. The map
  // key repeats the name because inComponent finds components by it.
  auto add = [&](std::string name, auto edit) {
    component c;
    c.name = name;
    c.match = {"src/**"};
    edit(c);
    comps.emplace(name, c);
  };
  add("plain", [](component&) {});
  // "src/a.ts" holds a fact named "A", which fits the pattern, yet the answer expected below is
  // false: a component with a name pattern is not decided from a path.
  add("named", [](component& c) { c.name_pattern = "A*"; });
  add("unmatched", [](component& c) {
    c.match.clear();
    c.service = "web";
  });
  add("elsewhere", [](component& c) { c.service = "api"; });
  add("home", [](component& c) { c.service = "web"; });
  // No fact here has a "layer" property, so a yes for this component can come only from the member
  // map handed to the grounding, not from testing the predicate again.
  add("predicated", [](component& c) { c.where = {{"layer", "core", false}}; });

  // Only A is a member of the predicated component.
  ByComponent<FactRefs> members;
  members["predicated"] = {&idx.all()[0]};
  grounding g = newGrounding(idx, members);
  facts::Fact edge = groundEdge("web");

  struct Case {
    std::string component;
    std::string target;
    bool want;
  };
  // The edge's repo is "web", so "home" agrees with it and "elsewhere" does not. An undeclared or
  // empty component name and a target that resolves to nothing are plain noes, not errors.
  for (const Case& c : std::vector<Case>{{"plain", "src/b", true},
                                         {"named", "src/a", false},
                                         {"unmatched", "src/a", false},
                                         {"elsewhere", "src/a", false},
                                         {"home", "src/a", true},
                                         {"predicated", "src/a", true},
                                         {"predicated", "src/b", false},
                                         {"undeclared", "src/a", false},
                                         {"", "src/a", false},
                                         {"plain", "src/none", false}}) {
    SCOPED_TRACE(c.component + " " + c.target);
    EXPECT_EQ(g.inComponent("imports", c.target, c.component, comps, edge), c.want);
  }
  // The same target and component are accepted for "imports" in the table; the kind alone turns
  // the answer.
  EXPECT_FALSE(g.inComponent("calls", "src/b", "plain", comps, edge));

  // Another repository's evaluation shares the store's files with its own members.
  ByComponent<FactRefs> other;
  other["predicated"] = {&idx.all()[1]};
  grounding g2 = g.withMembers(other);
  EXPECT_TRUE(g2.inComponent("imports", "src/b", "predicated", comps, edge));
  // The new members replace the old ones rather than joining them, so "src/a.ts", accepted by the
  // first grounding, is refused here.
  EXPECT_FALSE(g2.inComponent("imports", "src/a", "predicated", comps, edge));
}

// Two members share "src/a.ts", and "Z" is added before "A": the expected order would differ if
// the names were sorted.
TEST(Grounding, GroundedMembersAreTheMembersAtTheResolvedFileInMemberOrder) {
  facts::Store store;
  store.Add(groundFile("src/a.ts", "", "Z"));
  store.Add(groundFile("src/a.ts", "", "A"));
  store.Add(groundFile("src/b.ts", "", "B"));
  factIndex idx(store);
  grounding g = newGrounding(idx, {});
  const FactRefs members = {&idx.all()[0], &idx.all()[1], &idx.all()[2]};
  EXPECT_THAT(groundedMembers("imports", "src/a", members, g, groundEdge("")), ElementsAre("Z", "A"));
  // Two ways to get an empty list: an edge kind that names no path, and below it a path that
  // grounds onto no file.
  EXPECT_TRUE(groundedMembers("calls", "src/a", members, g, groundEdge("")).empty());
  EXPECT_TRUE(groundedMembers("imports", "src/c", members, g, groundEdge("")).empty());
}

// The title and text count all twelve targets while the sample stops at eight, so a shortened
// sample cannot hide the size of the skip.
TEST(Grounding, SkipInsightCountsEveryTargetAndSamplesTheFirstEight) {
  rule r;
  r.id = "no-ui-db";
  r.via = "imports";
  r.because = "layers";
  r.source = "tarvo-intent.yaml";
  std::set<std::string> targets;
  // The bound is exclusive, giving "pkg-a" to "pkg-l". The set keeps them sorted, so the sample is
  // "pkg-a" to "pkg-h".
  for (char c = 'a'; c < 'a' + 12; ++c) targets.insert(std::string("pkg-") + c);
  const Insight in = groundSkipInsight(r, targets);
  EXPECT_EQ(in.title, "Constraint no-ui-db reached no verdict on 12 imports target(s) naming nothing measured");
  EXPECT_EQ(in.description,
            "The rule walks imports edges, and 12 of their targets name neither a measured fact nor a measured file "
            "in the declaring repository — typically a package outside the tree. Those edges were skipped rather "
            "than verdicted: nothing was resolved, so nothing is claimed. This advisory exists so that the skip "
            "cannot be read as compliance. Sample: pkg-a, pkg-b, pkg-c, pkg-d, pkg-e, pkg-f, pkg-g, pkg-h. "
            "Because: layers");
  EXPECT_EQ(in.confidence, 0.4);
  EXPECT_FALSE(in.informational);
  ASSERT_TRUE(in.evidence.has_value());
  ASSERT_EQ(in.evidence->size(), 1u);
  EXPECT_EQ((*in.evidence)[0].fact, "rule: no-ui-db");
  EXPECT_EQ((*in.evidence)[0].detail, "declared in tarvo-intent.yaml");
  EXPECT_THAT(in.actions,
              ElementsAre("Ignore the count when the targets are third-party packages the rule was never meant to "
                          "reach",
                          "Widen the snapshot to the repository holding those files if the rule should verdict them"));

  // Only via changes, yet the explanation and both actions do too: a markup path lies inside the
  // tree, so a wider snapshot would not help. With two targets the sample lists both, sorted by
  // the set.
  r.via = "depends_on";
  const Insight markup = groundSkipInsight(r, {"b", "a"});
  EXPECT_EQ(markup.title, "Constraint no-ui-db reached no verdict on 2 depends_on target(s) naming nothing measured");
  EXPECT_THAT(markup.description,
              HasSubstr("— each one an in-tree path the declaring markup's naming convention produced, so no wider "
                        "snapshot holds it. "));
  EXPECT_THAT(markup.description, HasSubstr("Sample: a, b. Because: layers"));
  EXPECT_THAT(markup.actions,
              ElementsAre("Fix the binding when the tree holds no such file — an identifier resolving to nothing "
                          "binds nothing at runtime either",
                          "Extend extraction to that file kind when the file is there and no pass claimed it — "
                          "widening the snapshot cannot reach a path already inside the tree"));
}

}  // namespace
}  // namespace tarvo::explainers::constraints
