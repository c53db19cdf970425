// The five families over small stores: what each proposes, what it counts
// and what it leaves alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/mining/scope.h"
#include "internal/mining/testutil.h"

namespace tarvo::mining {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::FindFamily;
using testing::MakeFact;
using testing::MineFacts;
using testing::Names;
using testing::Rel;

// The pointers refer into r.Candidates, so r has to outlive the result. The tests therefore bind
// the report to a local first, or copy strings out while it is still alive. Report order is kept,
// which is why the ElementsAre checks further down also pin the order of candidates.
std::vector<const Candidate*> familyOf(const Report& r, std::string_view family) {
  std::vector<const Candidate*> out;
  for (const Candidate& c : r.Candidates) {
    if (c.Family == family) out.push_back(&c);
  }
  return out;
}

// A family without an entry reads as the default counts, so a caller expecting 0 need not know
// whether the report lists the family at all. The reference points into r or at the fallback, so
// on a temporary report it may be used only within the same full expression.
const SuppressedCount& countsOf(const Report& r, std::string_view family) {
  for (const auto& s : r.Suppressed) {
    if (s.Family == family) return s;
  }
  // Static, because the function returns a reference and a plain local would be gone by then.
  static const SuppressedCount none;
  return none;
}

// Ten calls from app/models: k into each target cluster, the rest... as
// given by the spread, one source symbol per edge.
std::vector<facts::Fact> edgeSpread(const std::vector<std::pair<std::string, int>>& spread) {
  std::vector<facts::Fact> out;
  // Runs on across clusters while j restarts, so source names stay unique over the whole spread.
  // For {lib/util, 1}, {app/services, 9}, S0 calls into lib/util and S1 to S9 into app/services.
  int i = 0;
  for (const auto& [cluster, k] : spread) {
    // The target's file puts it in the cluster, and its name is what the calls relations below
    // refer to: lib/util gives Tlib/util in lib/util/t.rb.
    out.push_back(MakeFact("symbol", "T" + cluster, cluster + "/t.rb"));
    for (int j = 0; j < k; ++j, ++i) {
      out.push_back(MakeFact("symbol", "S" + std::to_string(i), "app/models/s" + std::to_string(i) + ".rb", {},
                             {Rel{"calls", "T" + cluster}}));
    }
  }
  return out;
}

// The Config values are, in order, the support floor, the least confidence, the most exceptions
// allowed and a switch that keeps tautologies. A forbid-edge candidate needs the target's share of
// the edges to be at most 1 minus the confidence.
TEST(MiningEdges, ForbidEdgeAtTheShareBoundary) {
  const auto facts = edgeSpread({{"lib/util", 1}, {"app/services", 9}});
  // 0.1 is above 1 - 0.9 in doubles: no candidate for lib/util, no count.
  const Report strict = MineFacts(facts, Config{1, 0.9, 5, false});
  EXPECT_THAT(familyOf(strict, "forbid-edge"), IsEmpty());
  // The sum checks both counters at once: an edge share over the limit is not a would-be
  // candidate, so it must not show up as a suppressed one either.
  EXPECT_EQ(countsOf(strict, "forbid-edge").BelowSupportFloor + countsOf(strict, "forbid-edge").OverExceptionCeiling, 0);

  // The limit is now about 0.15. The 0.1 share of lib/util fits under it and the 0.9 share of
  // app/services does not, hence exactly one candidate.
  const Report loose = MineFacts(facts, Config{1, 0.85, 5, false});
  const auto forbid = familyOf(loose, "forbid-edge");
  ASSERT_EQ(forbid.size(), 1u);
  const Candidate& c = *forbid[0];
  EXPECT_EQ(c.Statement, "9/10 calls edges leaving app/models/ land outside lib/util/");
  // Exact comparison of doubles holds here because 9.0 / 10 rounds to the same double as the
  // literal 0.9.
  EXPECT_EQ(c.Confidence, 0.9);
  ASSERT_EQ(c.Exceptions.size(), 1u);
  // For a forbidden edge the exceptions are the edges that do land in the target. lib/util comes
  // first in the spread, so its single edge starts at S0.
  EXPECT_EQ(c.Exceptions[0].Name, "S0 -> Tlib/util");
  EXPECT_EQ(c.Exceptions[0].File, "app/models/s0.rb");
  EXPECT_EQ(c.Exceptions[0].Detail, "calls edge into lib/util");
  // Nine edges bear the statement out, but the candidate carries just three of them as a sample.
  EXPECT_EQ(c.Witnesses.size(), 3u);
  EXPECT_EQ(c.Rule.id, "mined-forbid-app-models-to-lib-util-calls");
  EXPECT_EQ(c.Rule.forbid, "mined-app-models");
  EXPECT_EQ(c.Rule.to, "mined-lib-util");
  EXPECT_THAT(c.Because(), ::testing::HasSubstr(". Exceptions: S0 -> Tlib/util (app/models/s0.rb). Rewrite"));
}

// Clusters are taken largest first until their joint share reaches the confidence. In the first
// case 6/10 is short of 0.9 and 6 + 3 gives 9/10, so lib/c stays out and its one edge becomes the
// exception. In the second, four clusters reach only 8/10 and taking all five yields no candidate.
TEST(MiningEdges, AllowOnlyTakesClustersGreedily) {
  struct Case {
    std::vector<std::pair<std::string, int>> spread;
    std::string statement;  // empty: no allow-only candidate
    // Compared only when a statement is expected; the empty case leaves the loop body before
    // reaching it.
    size_t exceptions;
  };
  const Case cases[] = {
      {{{"lib/a", 6}, {"lib/b", 3}, {"lib/c", 1}}, "9/10 calls edges leaving app/models/ land in lib/a, lib/b", 1},
      {{{"lib/a", 2}, {"lib/b", 2}, {"lib/c", 2}, {"lib/d", 2}, {"lib/e", 2}}, "", 0},
      {{{"lib/z", 4}}, "4/4 calls edges leaving app/models/ land in lib/z", 0},
  };
  for (const Case& tc : cases) {
    const Report r = MineFacts(edgeSpread(tc.spread), Config{1, 0.9, 5, false});
    const auto allow = familyOf(r, "allow-only");
    if (tc.statement.empty()) {
      EXPECT_THAT(allow, IsEmpty());
      // Ten edges clear the floor of 1, so a spread too even to summarise must not be reported as
      // lacking support.
      EXPECT_EQ(countsOf(r, "allow-only").BelowSupportFloor, 0);
      continue;
    }
    ASSERT_EQ(allow.size(), 1u) << tc.statement;
    EXPECT_EQ(allow[0]->Statement, tc.statement);
    EXPECT_EQ(allow[0]->Exceptions.size(), tc.exceptions);
    if (tc.exceptions == 0) {
      EXPECT_THAT(allow[0]->Because(), ::testing::HasSubstr("No exceptions in the mined snapshot."));
    }
  }
}

// The calls to Dep, a dependency fact, and to Near, in the caller's own cluster, must not count. X
// in lib/util is then the one target left for the calls from app/models.
TEST(MiningEdges, OnlyEdgesBetweenClustersOfMembers) {
  const std::vector<facts::Fact> facts = {
      MakeFact("symbol", "U", "app/models/user.rb", {},
               {Rel{"calls", "X"}, Rel{"calls", "Dep"}, Rel{"declares", "X"}, Rel{"calls", "Near"}}),
      MakeFact("symbol", "Near", "app/models/near.rb"),
      MakeFact("symbol", "X", "lib/util/x.rb"),
      MakeFact("dependency", "Dep", "lib/dep/d.rb"),
      MakeFact("symbol", "R", "Rakefile", {}, {Rel{"calls", "X"}}),
      // The same imports twice from one name: one edge.
      MakeFact("module", "M", "app/views/m.ts", {}, {Rel{"imports", "X"}}),
      MakeFact("module", "M", "app/views/n.ts", {}, {Rel{"imports", "X"}}),
  };
  const Report r = MineFacts(facts, Config{1, 0.9, 5, false});
  // A superset match, since the same edges may give rise to candidates of other families too.
  EXPECT_THAT(testing::Statements(r),
              ::testing::IsSupersetOf({"1/1 calls edges leaving app/models/ land in lib/util",
                                       "1/1 imports edges leaving app/views/ land in lib/util"}));
  // The denominator reveals a stray edge that the statements above might not: counting Dep or Near
  // would raise app/models to 2 or 3, and counting M's import twice would raise app/views to 2.
  for (const Candidate* c : familyOf(r, "allow-only")) EXPECT_EQ(c->Denominator, 1) << c->Statement;
}

TEST(MiningEdges, SupportFloorCountsEachWouldBeCandidate) {
  // Ten edges against a floor of 20, so everything that would otherwise qualify has to appear in
  // the counts instead.
  const Report r = MineFacts(edgeSpread({{"lib/a", 1}, {"lib/b", 9}}), Config{20, 0.85, 5, false});
  EXPECT_THAT(familyOf(r, "forbid-edge"), IsEmpty());
  EXPECT_EQ(countsOf(r, "forbid-edge").BelowSupportFloor, 1);  // lib/a only
  // lib/b alone covers 9/10, above 0.85, which makes one would-be statement for app/models.
  EXPECT_EQ(countsOf(r, "allow-only").BelowSupportFloor, 1);
}

TEST(MiningEdges, UnmatchableClustersProposeNothing) {
  // Nearly all of app/[id]'s calls go to lib/util, and app/models never
  // calls into app/[id]: neither can be declared, so neither is proposed
  // nor counted.
  std::vector<facts::Fact> facts = edgeSpread({{"lib/util", 4}});
  // Four edges, as many as app/models has, so both sources fall under the floor of 5 used below.
  // If app/[id] were counted as well, the final count would be 2 instead of 1.
  for (int i = 0; i < 4; ++i) {
    facts.push_back(MakeFact("symbol", "P" + std::to_string(i), "app/[id]/p" + std::to_string(i) + ".tsx", {},
                             {Rel{"calls", "Tlib/util"}}));
  }
  const Report r = MineFacts(facts, Config{5, 0.9, 5, false});
  for (const Candidate& c : r.Candidates) EXPECT_THAT(c.Statement, ::testing::Not(::testing::HasSubstr("[id]")));
  EXPECT_EQ(countsOf(r, "allow-only").BelowSupportFloor, 1);  // app/models only
}

// A plain Ruby-like class, its methods as symbols beside it.
void addClass(std::vector<facts::Fact>& out, const std::string& name, const std::string& file,
              std::initializer_list<std::string> methods, const std::string& kind = "class") {
  out.push_back(MakeFact("symbol", name, file, {{"symbol_kind", base::Value(kind)}}));
  // Each method string brings its own separator, so Q and #save give Q#save. Methods go in after
  // the class, so after a call with methods the last fact is a method, not the class.
  for (const std::string& m : methods) out.push_back(MakeFact("symbol", name + m, file));
}

TEST(MiningMethods, MethodsOfAClass) {
  // A method is what follows the class name and a # or a dot. The empty name after User# and the
  // one with a space are dropped, UserX#no belongs to another name, and User.Inner.x keeps its
  // inner dot as Inner.x.
  const std::vector<std::string_view> names = {"app/models.User",       "app/models.User#",
                                               "app/models.User#a b",   "app/models.User#save",
                                               "app/models.User.Inner.x", "app/models.User.find",
                                               "app/models.UserX#no"};
  std::vector<facts::Fact> facts;
  for (auto n : names) facts.push_back(MakeFact("symbol", n, "app/models/user.rb"));
  // Just the first name becomes a class; the others stay plain symbols that can only serve as its
  // methods.
  facts[0].SetProp("symbol_kind", "class");
  // A class without methods halves the global rate to 1/2. Without it, app/models at 1/1 would be
  // no better than the whole store and nothing would be proposed.
  facts.push_back(MakeFact("symbol", "Other", "lib/o.rb", {{"symbol_kind", "class"}}));
  const Report r = MineFacts(facts, Config{1, 0.9, 5, false});
  std::vector<std::string> defined;
  for (const Candidate* c : familyOf(r, "method-presence")) defined.push_back(c->Rule.method);
  // Byte order puts the capital of Inner.x ahead of the lower-case names.
  EXPECT_THAT(defined, ElementsAre("Inner.x", "find", "save"));
}

// save is defined by 4 of 4 classes in app/models and 1 of 6 in app/ctl, so 5 of 10 overall. All
// classes lie under app, so app merely equals the global rate, while app/models beats it and meets
// the floor of 4 exactly.
TEST(MiningMethods, DirectoryRatesAboveTheGlobalRate) {
  std::vector<facts::Fact> facts;
  for (int i = 0; i < 4; ++i) addClass(facts, "M" + std::to_string(i), "app/models/m" + std::to_string(i) + ".rb", {"#save"});
  addClass(facts, "C0", "app/ctl/c0.rb", {"#save"});
  for (int i = 1; i < 6; ++i) addClass(facts, "C" + std::to_string(i), "app/ctl/c" + std::to_string(i) + ".rb", {});
  const Report r = MineFacts(facts, Config{4, 0.9, 5, false});
  const auto got = familyOf(r, "method-presence");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->Statement, "4/4 plain classes under app/models/ define save");
  EXPECT_THAT(got[0]->Exceptions, IsEmpty());
  EXPECT_EQ(got[0]->Components[0].kind, "symbol");
}

TEST(MiningMethods, AParentCandidateCoversItsSubdirectoriesUnlessDropped) {
  std::vector<facts::Fact> facts;
  for (int i = 0; i < 3; ++i) addClass(facts, "A" + std::to_string(i), "app/a" + std::to_string(i) + ".rb", {"#save"});
  // The one class under app without save. It is a tolerated exception while the ceiling is 5 and
  // the reason app is dropped when the ceiling is 0.
  addClass(facts, "A3", "app/a3.rb", {});
  for (int i = 0; i < 3; ++i) {
    // These sit two levels below app, so app/models and app/models/concerns both hold at 3/3. That
    // lets the strict run show that the higher of the two speaks for the lower.
    addClass(facts, "S" + std::to_string(i), "app/models/concerns/s" + std::to_string(i) + ".rb", {"#save"});
  }
  for (int i = 0; i < 6; ++i) addClass(facts, "L" + std::to_string(i), "lib/l" + std::to_string(i) + ".rb", {});
  // Returns copied strings rather than candidates, so it can be handed a report that lives only
  // for the call.
  auto dirs = [](const Report& r) {
    std::vector<std::string> out;
    for (const Candidate* c : familyOf(r, "method-presence")) out.push_back(c->Components[0].match[0]);
    return out;
  };
  // app: 6/7 define save, above the global 6/13; the directories below it
  // stay quiet.
  EXPECT_THAT(dirs(MineFacts(facts, Config{1, 0.8, 5, false})), ElementsAre("app/**"));
  // With no exception allowed app is dropped (and counted), so app/models
  // proposes save.
  const Report strict = MineFacts(facts, Config{1, 0.8, 0, false});
  EXPECT_THAT(dirs(strict), ElementsAre("app/models/**"));
  EXPECT_EQ(countsOf(strict, "method-presence").OverExceptionCeiling, 1);
}

TEST(MiningMethods, WhatIsAPlainClass) {
  struct Case {
    std::string name;
    std::function<void(std::vector<facts::Fact>&)> add;
    // Whether Q counts as a plain class, and so whether it enters the denominator along with P.
    bool plain;
  };
  const Case cases[] = {
      // A struct is a class for require_defines, which judges the rule.
      {"struct", [](auto& f) { addClass(f, "Q", "app/q.rb", {"#save"}, "struct"); }, true},
      {"class and module facts", [](auto& f) {
         addClass(f, "Q", "app/q.rb", {"#save"});
         // A second fact under the same name with another kind is enough to disqualify Q, even
         // from a different file.
         f.push_back(MakeFact("symbol", "Q", "app/q2.rb", {{"symbol_kind", "module"}}));
       }, false},
      {"implements", [](auto& f) {
         addClass(f, "Q", "app/q.rb", {"#save"});
         f.back().AddRelation("implements", "Base");
         f.push_back(MakeFact("symbol", "Q", "app/q.rb", {{"symbol_kind", "class"}}, {Rel{"implements", "Base"}}));
       }, false},
      {"dependency implements", [](auto& f) {
         addClass(f, "Q", "app/q.rb", {"#save"});
         // Here the relation sits on a dependency fact rather than on a symbol fact for Q, and it
         // still rules Q out.
         f.push_back(MakeFact("dependency", "Q -> Base", "app/q.rb", {}, {Rel{"implements", "Base"}}));
       }, false},
  };
  for (const Case& tc : cases) {
    std::vector<facts::Fact> facts;
    tc.add(facts);
    // P is plain and defines save, so app yields a candidate whether or not Q counts: 2/2 or 1/1.
    // L defines nothing and keeps the global rate below that, at 2/3 or 1/2.
    addClass(facts, "P", "app/p.rb", {"#save"});
    addClass(facts, "L", "lib/l.rb", {});
    const Report r = MineFacts(facts, Config{1, 0.9, 5, false});
    const auto got = familyOf(r, "method-presence");
    ASSERT_EQ(got.size(), 1u) << tc.name;
    EXPECT_EQ(got[0]->Denominator, tc.plain ? 2 : 1) << tc.name;
  }
}

std::vector<facts::Fact> namedSymbols(const std::string& dir, std::initializer_list<std::string> names) {
  std::vector<facts::Fact> out;
  int i = 0;
  // Each name gets a file of its own directly in dir, so dir is the innermost cluster for all of
  // them.
  for (const std::string& n : names) out.push_back(MakeFact("symbol", n, dir + "/f" + std::to_string(i++) + ".ts"));
  return out;
}

// The names plus four elsewhere that suggest no pattern, so that a pattern
// of the names is rarer across the kind than among them.
std::vector<facts::Fact> amongOthers(std::vector<facts::Fact> facts) {
  // The temporary vector lives until the loop ends, so its facts can be moved out.
  for (auto& f : namedSymbols("zz", {"q1", "q2", "q3", "q4"})) facts.push_back(std::move(f));
  return facts;
}

TEST(MiningNaming, ControllersAndTheirException) {
  std::vector<facts::Fact> facts = namedSymbols("app/controllers", {"UsersController", "PostsController", "Admin"});
  for (auto& f : namedSymbols("lib", {"format", "parse", "lex"})) facts.push_back(std::move(f));
  // app holds one more, so that *Controller is not its pattern.
  facts.push_back(MakeFact("symbol", "helpers", "app/helpers.ts"));
  // Has to run before the web fact is added, or that fact would be relabelled as api. Two repos in
  // the store are what the [api] prefix in the statement tells apart.
  for (auto& f : facts) f.repo = "api";
  facts.push_back(MakeFact("symbol", "Other", "x/y.ts", {}, {}, "web"));
  // Under app/controllers 2/3 passes 0.6; under app, helpers brings it down to 2/4, which does
  // not.
  const Report r = MineFacts(facts, Config{1, 0.6, 5, false});
  const auto naming = familyOf(r, "naming");
  ASSERT_EQ(naming.size(), 1u);
  const Candidate& c = *naming[0];
  EXPECT_EQ(c.Statement, "[api] 2/3 symbol facts under app/controllers/ are named *Controller");
  EXPECT_EQ(c.Rule.id, "mined-app-controllers-symbol-named-controller");
  EXPECT_EQ(c.Rule.pattern, "*Controller");
  ASSERT_EQ(c.Exceptions.size(), 1u);
  EXPECT_EQ(c.Exceptions[0].Name, "Admin");
  EXPECT_EQ(c.Exceptions[0].Detail, "name outside *Controller");
  EXPECT_EQ(c.Witnesses.size(), 2u);
  EXPECT_EQ(c.Components[0].match, std::vector<std::string>{"app/controllers/**"});
}

TEST(MiningNaming, LongerPatternWinsAndNonSuggestingNamesStillMatch) {
  // Shorter endings such as *_controller hold for the same two names, so the longest shared one is
  // kept. APIController does not match it but still counts in the denominator. src and src/web
  // hold the same three names, and the candidate goes to the parent, src.
  const Report r = MineFacts(amongOthers(namedSymbols("src/web", {"user_account_controller", "admin_account_controller", "APIController"})),
                             Config{1, 0.6, 5, false});
  std::vector<std::string> patterns;
  // Pattern and statement are joined so that one matcher pins both, along with the number of
  // candidates.
  for (const Candidate* c : familyOf(r, "naming")) patterns.push_back(c->Rule.pattern + " " + c->Statement);
  EXPECT_THAT(patterns, ElementsAre("*account_controller 2/3 symbol facts under src/ are named *account_controller"));
}

TEST(MiningNaming, TautologiesAndSingletons) {
  // Names that carry the cluster's own path: the prefix holds by
  // construction, counted once per cluster where it reached the floor.
  const auto pathNamed =
      amongOthers(namedSymbols("app/models", {"app/models/User", "app/models/Post", "app/models/Tag"}));
  // For app, app/models/* is a longer prefix than its own path: a real
  // regularity, proposed there, which keeps app/models quiet.
  const Report r = MineFacts(pathNamed, Config{1, 0.9, 5, false});
  std::vector<std::string> got;
  for (const Candidate* c : familyOf(r, "naming")) got.push_back(c->Statement);
  EXPECT_THAT(got, ElementsAre("3/3 symbol facts under app/ are named app/models/*"));
  EXPECT_EQ(countsOf(r, "naming").Tautological, 2);  // app and app/models
  // With tautologies kept, nothing is counted as one, yet the family still holds a single
  // candidate.
  const Report loose = MineFacts(pathNamed, Config{1, 0.9, 5, true});
  EXPECT_EQ(countsOf(loose, "naming").Tautological, 0);
  EXPECT_EQ(familyOf(loose, "naming").size(), 1u);

  // A pattern drawn from one name trivially fits it, so it counts as a tautology at a floor of 1.
  // At a floor of 2 it fails on support first and is counted there instead.
  const auto single = amongOthers(namedSymbols("web", {"HomeController"}));
  EXPECT_EQ(countsOf(MineFacts(single, Config{1, 0.9, 5, false}), "naming").Tautological, 1);
  EXPECT_EQ(countsOf(MineFacts(single, Config{2, 0.9, 5, false}), "naming").BelowSupportFloor, 1);
}

// Both directories and both of their parents hold at 4/5, which meets the 0.8 asked for. What
// rejects them is that the rate across the kind is the same 0.8, and a candidate has to be above
// it.
TEST(MiningNaming, NoBetterThanTheKindIsNoCandidate) {
  // *Service in 4 of 5 under app/services and 8 of 10 overall.
  std::vector<facts::Fact> facts = namedSymbols("app/services", {"AService", "BService", "CService", "DService", "Util"});
  for (auto& f : namedSymbols("lib/services", {"EService", "FService", "GService", "HService", "Misc"})) {
    facts.push_back(std::move(f));
  }
  const Report r = MineFacts(facts, Config{1, 0.8, 5, false});
  EXPECT_THAT(familyOf(r, "naming"), IsEmpty());
}

TEST(MiningNaming, UnmatchableClusterIsNotCounted) {
  const auto facts = amongOthers(namedSymbols("app/[id]", {"OnePage", "TwoPage", "ThreePage"}));
  const Report r = MineFacts(facts, Config{1, 0.9, 5, false});
  for (const Candidate* c : familyOf(r, "naming")) EXPECT_EQ(c->Components[0].match[0], "app/**");
  // Three names against a floor of 10. app and app/[id] hold the same names, so counting the
  // unmatchable one too would give 2; the names in zz suggest no pattern and add nothing.
  const Report high = MineFacts(facts, Config{10, 0.9, 5, false});
  EXPECT_EQ(countsOf(high, "naming").BelowSupportFloor, 1);  // app alone
}

facts::Fact propFact(const std::string& name, std::initializer_list<std::pair<std::string_view, base::Value>> props) {
  return MakeFact("route", name, "api/" + name + ".ts", props);
}

// String values are split at spaces and a token counts once per fact, so the repeated v1 gives
// 1/1. The integer n yields no token statement.
TEST(MiningProps, UnconditionalTokens) {
  const Report r = MineFacts({propFact("a", {{"tags", "v1 v1 stable"}, {"n", int64_t{3}}, {"e", ""}})},
                             Config{1, 0.9, 0, false});
  EXPECT_THAT(testing::Statements(r), ::testing::IsSupersetOf({"1/1 route facts have tags containing stable",
                                                               "1/1 route facts have tags containing v1"}));
  for (const Candidate* c : familyOf(r, "prop-implication")) {
    // The spaces around n keep the check from matching the letter inside other words.
    EXPECT_THAT(c->Statement, ::testing::Not(::testing::HasSubstr(" n ")));
    EXPECT_EQ(c->Rule.require, "mined-route");
    // With a single fact every token already holds without a condition, so no conditional form
    // should appear.
    EXPECT_FALSE(c->Rule.when_prop_contains.has_value());
  }
  const Report floor = MineFacts({propFact("a", {{"tags", "v1"}})}, Config{2, 0.9, 0, false});
  EXPECT_EQ(countsOf(floor, "prop-implication").BelowSupportFloor, 1);
}

TEST(MiningProps, ConditionalImplicationsAndTheirDuplicates) {
  std::vector<facts::Fact> facts = {
      propFact("a", {{"method", "POST"}, {"guard", "auth"}}), propFact("b", {{"method", "POST"}, {"guard", "auth"}}),
      propFact("c", {{"method", "GET"}, {"guard", "open"}}), propFact("d", {{"method", "GET"}, {"guard", "open"}}),
      propFact("e", {{"method", "GET"}, {"guard", "auth"}})};
  // The two implications that hold are at 2/2. Their reverses, auth to POST and GET to open, reach
  // only 2/3, below 0.9, so neither pair is mutual yet.
  const Report r = MineFacts(facts, Config{1, 0.9, 5, false});
  std::vector<std::string> when;
  for (const Candidate* c : familyOf(r, "prop-implication")) {
    if (c->Rule.when_prop_contains) when.push_back(c->Statement);
  }
  // method POST and guard open imply; the mutual pair GET/open... open
  // implies GET at 1 but GET implies open only at 2/3.
  EXPECT_THAT(when, ElementsAre("2/2 route facts whose guard contains open also have method containing GET",
                                "2/2 route facts whose method contains POST also have guard containing auth"));

  // POST and auth on exactly the same facts: one direction survives.
  facts.pop_back();
  // Without e, all four directions hold at 2/2 and form two mutual pairs. Each pair keeps the
  // direction whose identity sorts first, here the one with guard as its condition, and the other
  // is counted as tautological.
  const Report mutual = MineFacts(facts, Config{1, 0.9, 5, false});
  std::vector<std::string> kept;
  for (const Candidate* c : familyOf(mutual, "prop-implication")) {
    if (c->Rule.when_prop_contains) kept.push_back(c->Identity);
  }
  EXPECT_THAT(kept, ElementsAre("prop-implication||route|when|guard|auth|then|method|POST",
                                "prop-implication||route|when|guard|open|then|method|GET"));
  EXPECT_EQ(countsOf(mutual, "prop-implication").Tautological, 2);
  const Report both = MineFacts(facts, Config{1, 0.9, 5, true});
  size_t conditional = 0;
  for (const Candidate* c : familyOf(both, "prop-implication")) conditional += c->Rule.when_prop_contains ? 1 : 0;
  // Two pairs with both directions kept.
  EXPECT_EQ(conditional, 4u);
}

TEST(MiningProps, SameTokenUnderTwoPropsIsTautological) {
  const std::vector<facts::Fact> facts = {
      propFact("a", {{"x", "k"}, {"y", "k"}}), propFact("b", {{"x", "k"}, {"y", "k"}}), propFact("c", {{"z", "q"}})};
  // The fact c holds neither x nor y, so each of them containing k is true of only 2/3 and not
  // unconditional. That leaves x to y and y to x as the implications to judge, both at 2/2.
  const Report r = MineFacts(facts, Config{1, 0.9, 5, false});
  std::vector<std::string> when;
  for (const Candidate* c : familyOf(r, "prop-implication")) {
    if (c->Rule.when_prop_contains) when.push_back(c->Statement);
  }
  EXPECT_THAT(when, IsEmpty());
  // One for each direction. Unlike a mutual pair with different tokens, neither direction survives
  // here.
  EXPECT_EQ(countsOf(r, "prop-implication").Tautological, 2);
  // Below the support floor it counts there instead.
  EXPECT_EQ(countsOf(MineFacts(facts, Config{3, 0.9, 5, false}), "prop-implication").Tautological, 0);
}

}  // namespace
}  // namespace tarvo::mining
