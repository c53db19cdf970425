/*
 * Checks how the resolver decides which component a fact speaks for, as the source or as the
 * target of an edge. Each test that needs a resolver fills an ownWorld's store and components and
 * then calls build(), which derives the index, memberships, sources, grounding and method index in
 * the order they feed one another. The questions are then put to the resolver with a rule, whose
 * own ownership setting may change the answer. Expected pairs hold a basis and whether the fact
 * lands: 0 for a member itself, 1 for a method owned by a member, 2 for a dependency carrier or an
 * import grounded onto a member's file.
 */
#include "internal/explainers/constraints/ownership.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/explainers/constraints/members.h"
#include "internal/explainers/constraints/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::constraints {
namespace {

using ::testing::ElementsAre;
using testing::MakeFact;
using ::testing::Pair;

// Renders each fact as name@file, so one ordered string comparison checks identity, file and sort
// order together.
std::vector<std::string> ownNames(const FactRefs& facts) {
  std::vector<std::string> out;
  for (const Fact* f : facts) out.push_back(f->name.str() + "@" + f->file.str());
  return out;
}

// One evaluation's records over a store, members resolved by the selectors
// and sources made of members and carriers, as the driver builds them.
struct ownWorld {
  // Members are destroyed in reverse order of declaration, so the resolver goes first and the
  // store last; keep the store ahead of what is derived from it.
  facts::Store store;
  std::unique_ptr<factIndex> idx;
  ByComponent<component> comps;
  ByComponent<NameSet> names;
  ByComponent<FactRefs> members;
  ByComponent<FactRefs> sources;
  grounding ground;
  std::unique_ptr<methodIndex> methods;
  std::unique_ptr<resolver> res;

  // Call it once the store and comps are filled, since everything below is computed from them
  // here. Grounding reads the members of all components, so it has to follow the whole loop, and
  // the resolver comes last because it takes every other record.
  void build() {
    idx = std::make_unique<factIndex>(store);
    for (const auto& [name, c] : comps) {
      membership m = resolveMembership(*idx, c);
      names[name] = m.names;
      members[name] = m.facts;
      FactRefs src = m.facts;
      // Carriers join the sources only, never the members: a dependency fact can speak for a
      // component without belonging to it.
      for (const Fact* dep : idx->ofKind("dependency")) {
        if (carrierFor(*dep, c)) src.push_back(dep);
      }
      sortFactsByNameThenFile(src);
      sources[name] = src;
    }
    ground = newGrounding(*idx, members);
    methods = std::make_unique<methodIndex>(*idx);
    res = std::make_unique<resolver>(comps, names, members, sources, ground, *methods);
  }
};

// An empty owns leaves the component silent about ownership, which the first test tells apart from
// an explicit "methods".
component ownComponent(std::string name, std::vector<std::string> match, std::string owns = "") {
  component c;
  c.name = name;
  c.match = std::move(match);
  c.owns = std::move(owns);
  return c;
}

// Classes A and B in src/models; B and A both reach the method A#save, A
// reaches B as a method as well; a helper class outside the component.
void addModels(ownWorld& w) {
  facts::Fact a = MakeFact("symbol", "A", "src/models/a.ts");
  a.AddRelation("has_method", "A#save");
  // B is a class of the same component, so this edge checks that a member is not also counted as
  // somebody's method.
  a.AddRelation("has_method", "B");
  facts::Fact b = MakeFact("symbol", "B", "src/models/b.ts");
  // A claims A#save too. The contested method shows which of two members becomes the owner.
  b.AddRelation("has_method", "A#save");
  b.AddRelation("has_method", "B#load");
  // B goes in before A, so an expectation that A owns A#save cannot be met by insertion order
  // alone.
  w.store.Add({b, a, MakeFact("symbol", "A#save", "src/models/a.ts"), MakeFact("symbol", "B#load", "src/models/b.ts"),
               MakeFact("symbol", "Helper", "src/util/h.ts")});
}

TEST(Ownership, RuleOverrideBeatsComponentOwnsWhichBeatsNothing) {
  ownWorld w;
  addModels(w);
  w.comps.emplace("declared", ownComponent("declared", {"src/models/**"}, "methods"));
  w.comps.emplace("silent", ownComponent("silent", {"src/models/**"}));
  w.build();
  struct Case {
    std::string component;
    std::optional<std::string> rule_says;
    bool owns;
  };
  // The "undeclared" row has no entry in comps at all, yet the rule's word is enough to grant
  // ownership.
  for (const Case& c : std::vector<Case>{{"declared", std::nullopt, true},
                                         {"declared", "nothing", false},
                                         {"silent", std::nullopt, false},
                                         {"silent", "methods", true},
                                         {"undeclared", "methods", true}}) {
    rule r;
    // With nullopt the rule gets no entry for the component, so the component's own setting
    // decides; "nothing" is an entry and overrides it.
    if (c.rule_says) r.owns[c.component] = *c.rule_says;
    SCOPED_TRACE(c.component + " " + c.rule_says.value_or("-"));
    EXPECT_EQ(w.res->ownsMethods(r, c.component), c.owns);
  }
}

TEST(Ownership, MethodBelongsToTheFirstMemberAndMembersStayMembers) {
  ownWorld w;
  addModels(w);
  w.comps.emplace("models", ownComponent("models", {"src/models/a.ts", "src/models/b.ts"}, "methods"));
  w.build();
  // Members are A and B only: the method facts lie in the same files, so
  // narrow the membership to the classes.
  w.names["models"] = {base::Str("A"), base::Str("B")};
  FactRefs classes;
  for (const Fact* f : w.members["models"]) {
    if (f->name == "A" || f->name == "B") classes.push_back(f);
  }
  w.members["models"] = classes;
  w.sources["models"] = classes;
  // Made anew after the narrowing, so that the answers below rest on the class-only records and
  // not on what the first resolver was given. The grounding is still the one computed from the
  // wider membership.
  w.res = std::make_unique<resolver>(w.comps, w.names, w.members, w.sources, w.ground, *w.methods);

  const ownedFacts& owned = w.res->ownedMethodsOf("models");
  // A#save is listed once although both classes claim it, and B is absent although A names it as a
  // method.
  EXPECT_THAT(ownNames(owned.facts), ElementsAre("A#save@src/models/a.ts", "B#load@src/models/b.ts"));
  EXPECT_EQ(owned.ownerOf.at("A#save"), "A");
  EXPECT_EQ(owned.ownerOf.at("B#load"), "B");
  EXPECT_FALSE(owned.ownerOf.contains("B"));

  rule r;
  // A method leads to its owner, a member leads to itself, and a name outside the component leads
  // to nobody.
  EXPECT_EQ(w.res->memberBehind(r, "models", "A#save"), "A");
  EXPECT_EQ(w.res->memberBehind(r, "models", "B"), "B");
  EXPECT_EQ(w.res->memberBehind(r, "models", "Helper"), std::nullopt);

  const Fact* save = nullptr;
  const Fact* b = nullptr;
  for (const Fact& f : w.idx->all()) {
    if (f.name == "A#save") save = &f;
    if (f.name == "B") b = &f;
  }
  EXPECT_EQ(w.res->memberOfSource(r, *save, "models"), "A");
  // The same fact differs in basis by how it got in: A#save counts through its owner with 1, class
  // B directly with 0. Targets follow the same scale.
  EXPECT_EQ(w.res->source(r, *save, "models"), std::make_pair(basis{1}, true));
  EXPECT_EQ(w.res->source(r, *b, "models"), std::make_pair(basis{0}, true));
  EXPECT_EQ(w.res->target(r, *b, "models", "calls", "A#save"), std::make_pair(basis{1}, true));
  // Owned methods are merged into the two classes and the whole is ordered by name, then file.
  EXPECT_THAT(ownNames(w.res->sources(r, "models")),
              ElementsAre("A@src/models/a.ts", "A#save@src/models/a.ts", "B@src/models/b.ts",
                          "B#load@src/models/b.ts"));

  // The rule turns ownership off: methods are nobody's.
  r.owns["models"] = "nothing";
  EXPECT_EQ(w.res->memberBehind(r, "models", "A#save"), std::nullopt);
  EXPECT_FALSE(w.res->source(r, *save, "models").second);
  // Only the classes A and B remain once the rule withdraws their methods.
  EXPECT_EQ(w.res->sources(r, "models").size(), 2u);
}

// No component is declared here, so the method index must work from has_method edges alone. It
// also lists A#save under B: the index keeps every claim, and picking a single owner is left to
// the resolver.
TEST(Ownership, MethodsComeFromTheGraphBuiltOverTheFacts) {
  ownWorld w;
  addModels(w);
  w.build();
  EXPECT_THAT(ownNames(w.methods->methodsOfOwner("B")), ElementsAre("A#save@src/models/a.ts", "B#load@src/models/b.ts"));
  EXPECT_TRUE(w.methods->methodsOfOwner("Helper").empty());
  EXPECT_TRUE(w.methods->methodsOfOwner("nobody").empty());
}

TEST(Ownership, DependencyFactsPlaceAsMembersBeforeCarriers) {
  ownWorld w;
  w.store.Add({MakeFact("module", "src/api/a.ts", "src/api/a.ts"), MakeFact("dependency", "lodash", "src/api/a.ts"),
               MakeFact("dependency", "other", "src/web/w.ts")});
  w.comps.emplace("api", ownComponent("api", {"src/api/**"}));
  component deps = ownComponent("deps", {"src/api/**"});
  // Same selector as "api" but a different kind, which makes lodash a member here and merely a
  // carrier there.
  deps.kind = "dependency";
  w.comps.emplace("deps", deps);
  w.build();
  rule r;
  auto place = [&](std::string_view name, std::string_view in) {
    for (const Fact& f : w.idx->all()) {
      if (f.name == name) return w.res->source(r, f, in);
    }
    // No expected pair has basis -1, so a mistyped fact name fails the equality checks below.
    return std::make_pair(basis{-1}, false);
  };
  EXPECT_EQ(place("lodash", "api"), std::make_pair(basis{2}, true));
  EXPECT_EQ(place("lodash", "deps"), std::make_pair(basis{0}, true));
  EXPECT_FALSE(place("other", "api").second);
  EXPECT_EQ(place("src/api/a.ts", "api"), std::make_pair(basis{0}, true));
}

TEST(Ownership, PinnedTargetFileSelectsTheMemberAtThatFile) {
  struct Case {
    std::string member_file;
    std::string target_file;
    bool reached;
  };
  // In the second row the member's path starts with the repository name "web" and the pin leaves
  // it out, and the two still match. The last row has no pin, so the name alone is enough.
  for (const Case& c : std::vector<Case>{{"src/a.ts", "src/a.ts", true},
                                         {"web/src/a.ts", "src/a.ts", true},
                                         {"src/b.ts", "src/a.ts", false},
                                         {"src/b.ts", "", true}}) {
    ownWorld w;
    w.store.Add(MakeFact("symbol", "Svc", c.member_file, "web"));
    facts::Fact edge = MakeFact("symbol", "Caller", "web/src/c.ts", "web");
    if (!c.target_file.empty()) edge.SetProp("target_file", c.target_file);
    edge.AddRelation("calls", "Svc");
    w.store.Add(edge);
    w.comps.emplace("svc", ownComponent("svc", {"src/a.ts", "src/b.ts", "web/src/a.ts"}));
    w.build();
    SCOPED_TRACE(c.member_file + " pinned " + c.target_file);
    // Without this check the row that expects no match could pass merely because Svc was never a
    // member.
    ASSERT_TRUE(w.names["svc"].contains("Svc"));
    rule r;
    // Relies on the index keeping insertion order: Svc was added first, the calling fact second.
    const Fact& carrying = w.idx->all()[1];
    EXPECT_EQ(w.res->memberAtCarriedFile("svc", "Svc", carrying), c.reached);
    EXPECT_EQ(w.res->target(r, carrying, "svc", "calls", "Svc").second, c.reached);
  }
}

TEST(Ownership, TargetsGroundOntoFilesOrLandNowhere) {
  ownWorld w;
  facts::Fact importer = MakeFact("module", "src/ui/page.ts", "src/ui/page.ts");
  importer.AddRelation("imports", "src/db/conn");
  importer.AddRelation("imports", "left-pad");
  w.store.Add({importer, MakeFact("module", "src/db/conn.ts", "src/db/conn.ts")});
  w.comps.emplace("db", ownComponent("db", {"src/db/**"}));
  w.build();
  rule r;
  const Fact& from = w.idx->all()[0];
  // The import is written without an extension, so it reaches conn.ts by grounding, basis 2; the
  // module's exact name further down gives basis 0.
  EXPECT_EQ(w.res->target(r, from, "db", "imports", "src/db/conn"), std::make_pair(basis{2}, true));
  EXPECT_FALSE(w.res->target(r, from, "db", "imports", "left-pad").second);
  EXPECT_EQ(w.res->target(r, from, "db", "imports", "src/db/conn.ts"), std::make_pair(basis{0}, true));
  // An undeclared component has no sources, no carriers and no grounding.
  EXPECT_TRUE(w.res->sources(r, "ghost").empty());
  EXPECT_FALSE(w.res->target(r, from, "ghost", "imports", "src/db/conn").second);
  facts::Fact dep = MakeFact("dependency", "x", "src/db/conn.ts");
  EXPECT_FALSE(w.res->source(r, dep, "ghost").second);
  // One matching component in the list suffices; the undeclared "ghost" does not spoil the answer.
  EXPECT_TRUE(w.res->sourceIn(r, w.idx->all()[1], {"ghost", "db"}));
}

}  // namespace
}  // namespace tarvo::explainers::constraints
