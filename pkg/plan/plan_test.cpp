/*
 * Checks planning end to end over small in-memory stores, and the contract store against a
 * temporary working tree. The compute cases build facts with the small helpers, run a request and
 * compare the targets, counts and samples of the report. The fixture cases first write a
 * declaration to disk, since the contract store reads it when built, and then look at the intent
 * facts or plan over them. The last cases check how a rule id and a reason are read back from
 * finding text. No case here carries a patch through to a counterfactual; patches appear only in
 * the refusals.
 */
#include "pkg/plan/plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "internal/engine/testutil.h"
#include "internal/facts/store.h"
#include "internal/intent/intent.h"
#include "pkg/plan/patch.h"

// Records are written with designated initializers naming only what a
// case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarvo::plan {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

// The defaults matter to matching: a fact with an empty file matches no path target, and one with
// an empty repo is matched below the plan's repository instead of a label of its own.
facts::Fact planFact(const char* kind, const char* name, const char* file = "", const char* repo = "") {
  return facts::Fact{.kind = kind, .name = name, .file = file, .repo = repo};
}

// Takes the fact by value and hands it back, so calls nest to give one fact several relations, as
// for u2 in the shared-symbol case.
facts::Fact planEdge(facts::Fact f, const char* kind, const char* target) {
  f.AddRelation(kind, target);
  return f;
}

std::shared_ptr<facts::Store> planStore(std::vector<facts::Fact> facts) {
  auto s = std::make_shared<facts::Store>();
  s->Add(std::move(facts));
  return s;
}

// A gtest ASSERT needs a function returning void, so a failure is recorded with EXPECT and an
// empty report is returned. Its Targets is unset, so a caller has to check it before dereferencing
// where Compute might fail.
Report computeOK(const Request& req) {
  auto r = Compute(base::Context::background(), req);
  EXPECT_TRUE(r.ok()) << r.error().message();
  return r.ok() ? *r : Report{};
}

// Three components but a single rule, which names controllers and repositories. The component
// loose is bound by no rule, which gives a target that has a component and still counts as
// ungoverned.
const char* const kPlanIntent =
    "components:\n"
    "  - name: controllers\n    match: ['src/controllers/**']\n"
    "  - name: repositories\n    match: ['src/repositories/**']\n"
    "  - name: loose\n    match: ['src/loose/**']\n"
    "rules:\n"
    "  - id: no-controller-db\n    forbid: controllers\n    to: repositories\n    via: imports\n"
    "    mode: strict\n    because: controllers reach the database through services\n";

// A controller module importing a repository module: the rule's breach.
std::vector<facts::Fact> planBreachFacts() {
  // Each module's name equals its file, so the import's target names the second fact, and the same
  // text can serve as a path target and as a symbol target.
  return {planEdge(planFact("module", "src/controllers/users.ts", "src/controllers/users.ts"), "imports",
                   "src/repositories/db.ts"),
          planFact("module", "src/repositories/db.ts", "src/repositories/db.ts")};
}

TEST(PlanCompute, RefusesWhatItCannotPlan) {
  const std::string bad_patch = "--- a/x\n";
  // Well formed, so it parses, but it leaves the tree; the refusal has to come from the scope
  // check and not from the parser.
  const std::string outside = "--- a/../x\n+++ b/../x\n@@ -1 +1 @@\n-a\n+b\n";
  const std::string good = "--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n";
  // The expected texts are taken from the parser and the scope check themselves, so the cases
  // below pin that Compute passes those errors on unchanged, whatever their wording.
  auto parse_err = ParsePatch(bad_patch);
  ASSERT_FALSE(parse_err.ok());
  auto parsed = ParsePatch(outside);
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  auto scope_err = ValidatePatchScope(*parsed, ".tarvo");
  ASSERT_FALSE(scope_err.ok());

  struct Case {
    Request req;
    std::string want;
  } cases[] = {
      {Request{}, "nothing to plan: give --paths, --symbols, or --patch"},
      {Request{.Patch = bad_patch}, parse_err.error().message()},
      {Request{.Patch = outside, .OutputDir = ".tarvo"}, scope_err.error().message()},
      // The scope is checked before the factory is missed.
      {Request{.Patch = good, .OutputDir = ".tarvo"}, "the counterfactual needs an engine factory and none is wired"},
  };
  for (const Case& c : cases) {
    auto r = Compute(base::Context::background(), c.req);
    // Stops before the error of a successful result is read.
    ASSERT_FALSE(r.ok()) << c.want;
    EXPECT_EQ(r.error().message(), c.want);
  }
}

// Trimming comes before removing duplicates, so " b.ts " and "b.ts" become one target and the tab
// vanishes. Paths and symbols are sorted apart: A follows b.ts although it is the smaller byte.
TEST(PlanCompute, TargetsAreTrimmedDistinctAndSortedPathsFirst) {
  auto store = planStore({});
  Report r = computeOK(
      {.Paths = {" b.ts ", "a.ts", "b.ts", "\t"}, .Symbols = {"Z", " A", "Z "}, .Repo = "repo", .Store = store});
  EXPECT_EQ(r.Repo, "repo");
  ASSERT_TRUE(r.Targets.has_value());
  std::vector<std::string> got;
  for (const TargetReport& t : *r.Targets) got.push_back(t.Target + "/" + t.Kind);
  EXPECT_THAT(got, ElementsAre("a.ts/path", "b.ts/path", "A/symbol", "Z/symbol"));
  for (const TargetReport& t : *r.Targets) {
    EXPECT_FALSE(t.Measured);
    EXPECT_FALSE(t.Blast.has_value());
    // Holds for an empty component list too: none_of over nothing is true, so a target no
    // component claims counts as ungoverned.
    EXPECT_TRUE(t.NoRuleGoverns);
  }

  // Blank targets pass the emptiness check and leave no target at all.
  Report blank = computeOK({.Paths = {"  "}, .Symbols = {""}, .Store = store});
  // The opening check counts list entries, not their text. Both entries trim to nothing, so no
  // target is pending and the optional is left unset instead of holding an empty list.
  EXPECT_FALSE(blank.Targets.has_value());
}

// The members are m, s, r and st. For the label app, the 12 bytes of app/src/a.ts are 3 for the
// label, 1 for the slash and 8 for the target, so s matches; lib/src/a.ts has the same length but
// fails on the prefix.
TEST(PlanCompute, PathMembersAreTheMemberKindsAtTheFileBelowAnyRepositoryPrefix) {
  auto store = planStore({
      planEdge(planFact("module", "m", "src/a.ts"), "imports", "ext"),
      planEdge(planFact("symbol", "s", "app/src/a.ts", "app"), "calls", "far"),
      // No label of its own: the plan's repository is its prefix.
      planEdge(planFact("route", "r", "repo/src/a.ts"), "calls", "route-out"),
      // Neither its label nor the plan's repository.
      planEdge(planFact("symbol", "other", "lib/src/a.ts", "app"), "calls", "nope"),
      // Not a member kind; a dependency adds its edges to a path's fan-out.
      planEdge(planFact("dependency", "dep", "src/a.ts"), "depends_on", "left-pad"),
      planEdge(planFact("config", "cfg", "src/a.ts"), "imports", "nope2"),
      // A relation between two members of the target counts nowhere.
      planEdge(planFact("storage", "st", "src/a.ts"), "calls", "m"),
      planEdge(planFact("symbol", "caller", "src/b.ts"), "calls", "s"),
      planEdge(planFact("symbol", "not-an-edge", "src/b.ts"), "contains", "m"),
  });
  Report r = computeOK({.Paths = {"src/a.ts"}, .Repo = "repo", .Store = store});
  ASSERT_TRUE(r.Targets.has_value());
  ASSERT_THAT(*r.Targets, SizeIs(1));
  const TargetReport& t = (*r.Targets)[0];
  EXPECT_TRUE(t.Measured);
  ASSERT_TRUE(t.Blast.has_value());
  // One name each from m, s, dep and r. The edge from st to m stays inside the target, cfg is
  // neither a member nor a dependency, and the fact other lies at no matching file.
  EXPECT_THAT(t.Blast->Out, ElementsAre("ext", "far", "left-pad", "route-out"));
  // Only the call to s counts: contains is not one of the four edge kinds, and st is itself a
  // member, so its call to m is dropped.
  EXPECT_THAT(t.Blast->In, ElementsAre("caller"));
  EXPECT_EQ(t.Blast->FanOut, 4);
  EXPECT_EQ(t.Blast->FanIn, 1);
  EXPECT_FALSE(t.Blast->Truncated);
  EXPECT_FALSE(t.Radius.has_value());  // nothing declared
}

TEST(PlanCompute, SymbolSharedByTwoFactsIsOneMemberWithBothFactsEdges) {
  auto store = planStore({
      planEdge(planFact("module", "Shared", "a.ts"), "imports", "x"),
      planEdge(planFact("symbol", "Shared", "b.ts"), "implements", "y"),
      planEdge(planFact("symbol", "u1", "c.ts"), "calls", "Shared"),
      planEdge(planEdge(planFact("module", "u2", "c.ts"), "imports", "Shared"), "depends_on", "Shared"),
      planFact("config", "OnlyConfig"),
  });
  Report r = computeOK({.Symbols = {"Shared", "OnlyConfig"}, .Store = store});
  ASSERT_TRUE(r.Targets.has_value());
  // OnlyConfig sorts before Shared, so the shared symbol comes second whatever the order of the
  // request.
  const TargetReport& shared = (*r.Targets)[1];
  ASSERT_EQ(shared.Target, "Shared");
  ASSERT_TRUE(shared.Blast.has_value());
  EXPECT_THAT(shared.Blast->Out, ElementsAre("x", "y"));
  // Sources are gathered as a set of names, so u2 counts once though it points at Shared by two
  // kinds.
  EXPECT_THAT(shared.Blast->In, ElementsAre("u1", "u2"));
  EXPECT_FALSE(shared.Radius.has_value());
  // A name only a non-member kind bears is not measured.
  EXPECT_EQ((*r.Targets)[0].Target, "OnlyConfig");
  EXPECT_FALSE((*r.Targets)[0].Measured);
}

TEST(PlanCompute, SamplesAreCappedAtTwentyWithExactCounts) {
  // Exactly 20 names fill the sample without truncating it; the flag is set only when a further
  // name is met with the sample full, as with 25.
  for (int callers : {20, 25}) {
    std::vector<facts::Fact> facts = {planFact("symbol", "T", "t.ts")};
    for (int i = 0; i < callers; ++i) {
      std::string name = "c" + std::to_string(i);
      facts.push_back(planEdge(planFact("symbol", name.c_str(), "c.ts"), "calls", "T"));
      facts.push_back(planEdge(planFact("symbol", name.c_str(), "d.ts"), "imports", "T"));  // same name twice
    }
    Report r = computeOK({.Symbols = {"T"}, .Store = planStore(std::move(facts))});
    const BlastRadius& b = *(*r.Targets)[0].Blast;
    EXPECT_EQ(b.FanIn, callers);
    ASSERT_THAT(b.In, SizeIs(20));
    EXPECT_EQ(b.In.front(), "c0");
    EXPECT_EQ(b.In[1], "c1");
    EXPECT_EQ(b.In[2], "c10");  // bytewise, not numeric
    // Of 25 names in byte order, c0, c1 and c10 to c19 take 12 places, c2 and c20 to c24 six more,
    // then c3 and c4 reach 20. With 20 names, c2 to c9 follow the first 12.
    EXPECT_EQ(b.In.back(), callers == 25 ? "c4" : "c9");
    EXPECT_EQ(b.Truncated, callers == 25) << callers;
  }
}

// The incoming side answers what the store's own reverse look-up answers,
// for every kind and over a store with many kinds of relation.
TEST(PlanCompute, IncomingSideAgreesWithTheStoresReverseLookup) {
  std::vector<facts::Fact> facts;
  const char* kinds[] = {"calls", "depends_on", "implements", "imports", "contains", "reads"};
  const char* member_kinds[] = {"module", "symbol", "route", "storage", "config"};
  for (int i = 0; i < 60; ++i) {
    // Names repeat every 23 facts and kinds every 5, so facts i and i + 23 share a name but differ
    // in kind. Each name thus has at least one member-kind fact and is measured.
    std::string name = "n" + std::to_string(i % 23);
    facts::Fact f = planFact(member_kinds[i % 5], name.c_str(), ("f" + std::to_string(i % 7) + ".ts").c_str());
    for (int j = 0; j < 3; ++j) {
      // Fact 1, for example, gets depends_on to n7, implements to n12 and imports to n17. The
      // kinds contains and reads are mixed in to be ignored.
      f.AddRelation(kinds[(i + j) % 6], ("n" + std::to_string((i * 7 + j * 5) % 23)).c_str());
    }
    facts.push_back(f);
  }
  auto store = planStore(facts);
  std::vector<std::string> symbols;
  for (int i = 0; i < 23; ++i) symbols.push_back("n" + std::to_string(i));
  Report r = computeOK({.Symbols = symbols, .Store = store});
  for (const TargetReport& t : *r.Targets) {
    if (!t.Measured) continue;
    std::set<std::string> want;
    for (const char* k : {"calls", "depends_on", "implements", "imports"}) {
      for (const facts::Fact& f : store->ReverseLookup(t.Target, k)) {
        // A symbol's only member is its own name, so an edge from that name to itself is left out,
        // as in Compute. Fact 0 has one: n0 calls n0.
        if (f.name.view() != t.Target) want.insert(f.name.str());
      }
    }
    EXPECT_EQ(t.Blast->FanIn, static_cast<int64_t>(want.size())) << t.Target;
    std::vector<std::string> first(want.begin(), want.end());
    // The count above is compared in full; only the sample is cut to the cap, and the set already
    // has the ascending order the report uses.
    if (first.size() > kRadiusSample) first.resize(kRadiusSample);
    EXPECT_EQ(t.Blast->In, first) << t.Target;
  }
}

class PlanContractTest : public ::testing::Test {
 protected:
  // Reads the declaration from the temporary tree at the time of the call, so a test must write
  // the file first. Returns null after recording a failure.
  std::shared_ptr<facts::Store> contract(std::vector<facts::Fact> facts, const intent::Declaration* cluster = nullptr) {
    auto s = ContractStore(t_.path(), facts, cluster);
    EXPECT_TRUE(s.ok()) << s.error().message();
    return s.ok() ? *s : nullptr;
  }
  static std::vector<std::string> intentSources(const facts::Store& s) {
    std::vector<std::string> out;
    for (const facts::Fact& f : s.ByKind("intent")) out.push_back(f.PropString("source").str());
    return out;
  }
  // Stands for the working tree. gtest builds a new fixture for each test, so a declaration
  // written by one is not seen by the next.
  engine::testing::TempDir t_;
};

TEST_F(PlanContractTest, AnswersFromTheDeclarationAsItIsNow) {
  t_.Write("tarvo-intent.yaml", kPlanIntent);
  facts::Fact stale = planFact("intent", "component: stale");
  // Makes the old fact look like a real component declaration, so its absence below shows that
  // intent facts of the snapshot are dropped and not merged.
  stale.SetProp("intent_kind", facts::Value("component"));
  std::vector<facts::Fact> facts = planBreachFacts();
  facts.push_back(stale);
  auto store = contract(facts);
  ASSERT_NE(store, nullptr);
  EXPECT_THAT(store->ByName("component: stale"), IsEmpty());
  EXPECT_THAT(store->ByKind("module"), SizeIs(2));
  EXPECT_THAT(store->ByName("component: controllers"), SizeIs(1));
  // Without a graph index, Compute takes the incoming side from its own single scan of the facts
  // instead of the store's reverse look-up.
  EXPECT_EQ(store->GetGraph(), nullptr);
  for (const std::string& src : intentSources(*store)) EXPECT_EQ(src, "tarvo-intent.yaml");

  // The configuration's declaration wins, marked as replacing the tree's.
  auto decl = intent::LoadRepoFile(t_.path());
  ASSERT_TRUE(decl.ok() && decl->has_value());
  // One star opens the result and the other the optional, hence both checks above. The pointer is
  // borrowed, and decl outlives the call.
  auto over = contract(planBreachFacts(), &**decl);
  ASSERT_NE(over, nullptr);
  for (const facts::Fact& f : over->ByKind("intent")) {
    EXPECT_EQ(f.PropString("source").view(), "cluster-config");
    // True because the temporary tree still has a declaration of its own; the next test leaves the
    // tree bare and expects false.
    EXPECT_TRUE(f.PropBool("overridden"));
  }
}

TEST_F(PlanContractTest, ClusterDeclarationOverANakedTreeIsNotOverridden) {
  engine::testing::TempDir other;
  other.Write("tarvo-intent.yaml", kPlanIntent);
  auto decl = intent::LoadRepoFile(other.path());
  ASSERT_TRUE(decl.ok() && decl->has_value());
  auto store = contract({}, &**decl);
  ASSERT_NE(store, nullptr);
  ASSERT_THAT(store->ByKind("intent"), Not(IsEmpty()));
  for (const facts::Fact& f : store->ByKind("intent")) EXPECT_FALSE(f.PropBool("overridden"));
  // A tree declaring nothing and no cluster declaration: no intent at all.
  EXPECT_THAT(contract(planBreachFacts())->ByKind("intent"), IsEmpty());
}

TEST_F(PlanContractTest, AnInvalidDeclarationIsNamedWithItsCause) {
  t_.Write("tarvo-intent.yaml", "components: [\n");
  auto cause = intent::LoadRepoFile(t_.path());
  ASSERT_FALSE(cause.ok());
  auto s = ContractStore(t_.path(), {}, nullptr);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(),
            "the working tree's declaration is invalid \xe2\x80\x94 fix it or run `tarvo constraints lint`: " +
                cause.error().message());
  // The cause is kept as an error of its own besides being quoted in the message, so a caller can
  // reach it without parsing text.
  ASSERT_NE(s.error().cause(), nullptr);
  EXPECT_EQ(s.error().cause()->message(), cause.error().message());
}

TEST_F(PlanContractTest, TargetsCarryTheirContractAndTheRadiusOfAMove) {
  t_.Write("tarvo-intent.yaml", kPlanIntent);
  auto store = contract(planBreachFacts());
  ASSERT_NE(store, nullptr);
  Request req{.Paths = {"src/controllers/users.ts", "src/loose/new.ts", "elsewhere.ts"},
              .Symbols = {"src/controllers/users.ts"},
              .Store = store};
  Report r = computeOK(req);
  EXPECT_TRUE(r.ConstraintsDeclared);
  ASSERT_THAT(*r.Targets, SizeIs(4));
  // Sorted paths come first, then the symbol. The users.ts text appears twice because duplicates
  // are removed within each list, not across the two.
  const TargetReport& elsewhere = (*r.Targets)[0];
  const TargetReport& users = (*r.Targets)[1];
  const TargetReport& loose = (*r.Targets)[2];
  const TargetReport& symbol = (*r.Targets)[3];

  ASSERT_EQ(users.Target, "src/controllers/users.ts");
  ASSERT_THAT(users.Components, SizeIs(1));
  EXPECT_EQ(users.Components[0].Component, "controllers");
  ASSERT_THAT(users.Components[0].Rules, SizeIs(1));
  EXPECT_EQ(users.Components[0].Rules[0].Rule, "no-controller-db");
  EXPECT_FALSE(users.NoRuleGoverns);
  // Needs a declared contract, no patch, NoRadius unset, and a measured path target; this is the
  // only one of the four targets to meet all of these.
  ASSERT_TRUE(users.Radius.has_value());
  EXPECT_EQ(users.Radius->RulesRun, 1);
  EXPECT_THAT(users.Radius->Files, ElementsAre("src/controllers/users.ts"));
  ASSERT_THAT(users.Radius->Vanish, SizeIs(1));
  EXPECT_EQ(users.Radius->Vanish[0].Rule, "no-controller-db");

  // Code about to be written: its component, no rule, no measurement.
  EXPECT_FALSE(loose.Measured);
  ASSERT_THAT(loose.Components, SizeIs(1));
  EXPECT_EQ(loose.Components[0].Component, "loose");
  EXPECT_TRUE(loose.NoRuleGoverns);
  EXPECT_FALSE(loose.Radius.has_value());
  EXPECT_FALSE(loose.Blast.has_value());

  EXPECT_THAT(elsewhere.Components, IsEmpty());
  EXPECT_TRUE(elsewhere.NoRuleGoverns);

  EXPECT_EQ(symbol.Kind, "symbol");
  EXPECT_TRUE(symbol.Measured);
  // Measured and named like the path target, yet without a radius, which is worked out for paths
  // only.
  EXPECT_FALSE(symbol.Radius.has_value());

  req.NoRadius = true;
  // The same request with one flag changed, so the missing radius is due to the flag. The report
  // is held in a local because the loop walks a vector inside it.
  const Report without = computeOK(req);
  for (const TargetReport& t : *without.Targets) EXPECT_FALSE(t.Radius.has_value()) << t.Target;
}

// An id ends at the first separator, so "plain" is found although "violated: " occurs twice. A
// known opening without its separator gives an empty id, not a partial one.
TEST(PlanVerdicts, RuleIsReadBackFromTheTitle) {
  struct Case {
    const char* title;
    const char* want;
  } cases[] = {
      {"Strict constraint no-db violated: a -> b", "no-db"},
      {"Advisory constraint soft violated: x", "soft"},
      {"Constraint plain violated: y violated: z", "plain"},
      {"Constraint cap-1 has 3 members over a cap of 2", ""},  // prefix without its separator
      {"forbid_reach rule fr skipped: no edges", "fr"},
      {"require_edge rule re skipped: x", "re"},
      {"protocol rule pr skipped: y", "pr"},
      {"forbid_reach rule fr has no separator", ""},
      {"Guidance for src/a.ts: guide-rule", "guide-rule"},
      {"Guidance for nothing", ""},
      {"Exempted from constraint no-db: a", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ruleOf(c.title), c.want) << c.title;
}

// The last marker wins, so a marker quoted earlier in the description does not cut into the
// reason; with no marker the result is empty.
TEST(PlanVerdicts, BecauseIsTheTextAfterTheLastMarker) {
  EXPECT_EQ(becauseOf("A breach. Because: first. Because: second"), "second");
  EXPECT_EQ(becauseOf("Because: only"), "only");
  EXPECT_EQ(becauseOf("no reason given"), "");
}

}  // namespace
}  // namespace tarvo::plan
