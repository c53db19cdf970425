/*
 * Checks which constraint verdicts come and go when files are taken out of the facts, from path
 * normalisation and comparison of hand-built evaluations up to whole runs over small fact sets and
 * a sample repository held against a golden file. The helpers build components, cap rules and
 * modules as plain facts; a store takes them in, the radius is computed from it, and the result is
 * read back as titles, fields or JSON. A cap verdict carries its member count in the title, so a
 * changed count shows up as one verdict vanishing and another appearing.
 */
#include "internal/explainers/constraints/radius.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/explainers/constraints/testutil.h"
#include "internal/facts/store.h"
#include "internal/intent/intent.h"
#include "internal/intent/testutil.h"

namespace tarvo::explainers::constraints {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::CodeFact;
using testing::ComponentFact;
using testing::RuleFact;
using testing::Text;

// The writer appends to out by reference, so the text is complete once WriteJSON returns. The ok()
// check fails the test if the writer reports an error, even where the text happens to match.
std::string RadiusJSON(const BlastRadius& r) {
  std::string out;
  base::JsonWriter w(out);
  WriteJSON(w, r);
  EXPECT_TRUE(w.ok());
  return out;
}

// Keeps the list's order, so an ElementsAre on the result also checks that verdicts come sorted by
// title.
std::vector<std::string> RadiusTitles(const std::vector<RadiusVerdict>& list) {
  std::vector<std::string> out;
  for (const auto& v : list) out.push_back(v.Title);
  return out;
}

// A module fact of a feature directory, filed in its index file; in a
// cluster the file carries the repository's label in front.
Fact RadiusModule(std::string_view dir, std::string_view repo = "") {
  // With repo "api" and dir "src/features/a" the fact is named "src/features/a" and its file is
  // "api/src/features/a/index.ts"; without a repo the file is "src/features/a/index.ts". Only the
  // file gets the label, never the name.
  const std::string prefix = repo.empty() ? "" : std::string(repo) + "/";
  return CodeFact("module", dir, prefix + std::string(dir) + "/index.ts", repo);
}

// A features component capped at max members, declared in repo and
// confined to it.
std::vector<Fact> RadiusCapped(std::string_view part, int64_t max, std::string_view repo = "") {
  testing::TestProps props = {{"match", Text("src/features/**")}, {"kind", Text("module")}};
  // The service property is added only for a named repository; with it, two repositories holding
  // the same directories keep separate member counts.
  if (!repo.empty()) props.emplace_back("service", Text(repo));
  return {ComponentFact(part, props, repo),
          RuleFact("cap", {{"cap", Text(part)}, {"max_members", base::Value(max)}, {"because", Text("Keep it small.")}},
                   repo)};
}

// Loads the facts into a new store on each call, so no call sees another's state, and takes a full
// evaluation as the baseline instead of recorded insights.
BlastRadius RadiusFor(const std::vector<Fact>& facts, const std::vector<std::string>& files) {
  facts::Store store;
  store.Add(facts);
  return BlastRadiusFor(store, files);
}

// Sets title and source alone. Evidence and actions stay empty, which is why verdicts built from
// these insights have no cut or evidence in the expected JSON.
Insight RadiusInsight(std::string title, std::string source = "constraints") {
  Insight in;
  in.title = std::move(title);
  in.source = std::move(source);
  return in;
}

// "./src/a.ts" and "src/a.ts" become one path because repeats are dropped after the prefix is
// removed. "./" turns into an empty path and goes, while "." has no "./" to lose and stays.
TEST(RadiusFiles, NormalisesTheCallersPaths) {
  struct Case {
    std::vector<std::string> paths, want;
  } cases[] = {
      {{"./src/a.ts", "src/a.ts", ""}, {"src/a.ts"}},
      {{"src/b.ts", "./", "src/a.ts", "src/b.ts"}, {"src/a.ts", "src/b.ts"}},
      {{".", "./.x"}, {".", ".x"}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(radiusFiles(c.paths), c.want) << ::testing::PrintToString(c.paths);
}

// Three modules break the cap of 1, and without c's file two remain, which is still too many. The
// rule stays broken but its title changes from 3 to 2 members, so the old verdict vanishes and a
// new one appears.
TEST(BlastRadius, WitnessThatChangesVanishesAndReappears) {
  std::vector<Fact> facts = RadiusCapped("features", 1);
  for (const char* dir : {"src/features/a", "src/features/b", "src/features/c"}) facts.push_back(RadiusModule(dir));

  const BlastRadius r = RadiusFor(facts, {"./src/features/c/index.ts", "src/features/c/index.ts", ""});
  EXPECT_THAT(r.Files, ElementsAre("src/features/c/index.ts"));
  EXPECT_EQ(r.RulesRun, 1);
  EXPECT_THAT(RadiusTitles(r.Appear), ElementsAre("Constraint cap violated: features has 2 members over a cap of 1"));
  EXPECT_THAT(RadiusTitles(r.Vanish), ElementsAre("Constraint cap violated: features has 3 members over a cap of 1"));
  EXPECT_EQ(r.Vanish[0].Rule, "cap");
  EXPECT_EQ(r.Vanish[0].Because, "Keep it small.");
  EXPECT_TRUE(r.NotComputed.empty());

  // The store is only read: the same call again gives the same radius.
  EXPECT_EQ(RadiusFor(facts, {"src/features/c/index.ts"}), r);
}

TEST(BlastRadius, NothingChangesWithoutAffectedFiles) {
  std::vector<Fact> facts = RadiusCapped("features", 1);
  for (const char* dir : {"src/features/a", "src/features/b"}) facts.push_back(RadiusModule(dir));
  const std::string unchanged = R"({"files":[],"rules_run":1,"appear":[],"vanish":[]})";
  EXPECT_EQ(RadiusJSON(RadiusFor(facts, {})), unchanged);
  // Neither path matches a fact: "features/a/index.ts" lacks the leading "src/", and the tail of a
  // path is not enough. Both are still listed in files, sorted rather than in the caller's order.
  EXPECT_EQ(RadiusJSON(RadiusFor(facts, {"src/elsewhere.ts", "features/a/index.ts"})),
            R"({"files":["features/a/index.ts","src/elsewhere.ts"],"rules_run":1,"appear":[],"vanish":[]})");
  // With no rule declared nothing is run, so rules_run is 0 although the file does hold a fact.
  EXPECT_EQ(RadiusJSON(RadiusFor({RadiusModule("src/features/a")}, {"src/features/a/index.ts"})),
            R"({"files":["src/features/a/index.ts"],"rules_run":0,"appear":[],"vanish":[]})");
}

TEST(BlastRadius, ClusterFilesMatchWithoutTheirLabel) {
  // Each repository declares a rule "cap" over its own features: the id is
  // walked once, so each repository's verdict is listed once.
  std::vector<Fact> facts = RadiusCapped("api-features", 1, "api");
  // The range-for keeps the returned vector alive for the whole loop, so its facts can be moved
  // out.
  for (Fact& f : RadiusCapped("web-features", 1, "web")) facts.push_back(std::move(f));
  for (const char* repo : {"api", "web"}) {
    facts.push_back(RadiusModule("src/features/a", repo));
    facts.push_back(RadiusModule("src/features/b", repo));
  }
  // One unlabelled path takes b out of both repositories. Each is left with 1 member, which meets
  // the cap of 1, so both verdicts vanish and none takes their place. RulesRun counts the two
  // declarations, not the one id they share.
  const BlastRadius r = RadiusFor(facts, {"src/features/b/index.ts"});
  EXPECT_EQ(r.RulesRun, 2);
  EXPECT_THAT(r.Appear, IsEmpty());
  EXPECT_THAT(RadiusTitles(r.Vanish), ElementsAre("Constraint cap violated: api-features has 2 members over a cap of 1",
                                                  "Constraint cap violated: web-features has 2 members over a cap of 1"));

  // A path that names the label itself matches as written.
  EXPECT_THAT(RadiusTitles(RadiusFor(facts, {"web/src/features/b/index.ts"}).Vanish),
              ElementsAre("Constraint cap violated: web-features has 2 members over a cap of 1"));
}

TEST(BlastRadius, ChangedRouteFileTakesItsUnconsumedVerdict) {
  // The fact's name already holds the method and the title puts the method property in front of
  // it, hence "GET GET /orders" in the expected text. The file carries the "api" label, which the
  // path "src/routes.ts" leaves out.
  Fact route = CodeFact("route", "GET /orders", "api/src/routes.ts", "api");
  route.SetProp("method", "GET");
  route.SetProp("unmatched_by_clients", true);
  route.line = 4;
  const std::vector<Fact> facts = {
      ComponentFact("endpoints", {{"match", Text("src/**")}, {"kind", Text("route")}}, "api"),
      RuleFact("consumed", {{"require_consumer", Text("endpoints")}, {"because", Text("Dead routes rot.")}}, "api"),
      route,
      CodeFact("module", "src", "web/src/index.ts", "web"),
  };
  const BlastRadius r = RadiusFor(facts, {"src/routes.ts"});
  // Stops here on a wrong count, before the long JSON comparison.
  ASSERT_EQ(r.Vanish.size(), 1u);
  EXPECT_EQ(RadiusJSON(r),
            R"({"files":["src/routes.ts"],"rules_run":1,"appear":[],"vanish":[{"rule":"consumed",)"
            R"("title":"Constraint consumed violated: GET GET /orders has no consumer in the cluster",)"
            R"("because":"Dead routes rot.","cut":"Retire the route if nothing calls it, or load the repository )"
            R"(that does into the snapshot","evidence":[{"file":"api/src/routes.ts","symbol":"GET /orders",)"
            R"("detail":"unmatched by every loaded client","line":4}]}]})");
}

TEST(BlastRadiusAgainst, ComparesOnlyViolationsOfDeclaredRules) {
  std::vector<Fact> facts = RadiusCapped("features", 1);
  for (const char* dir : {"src/features/a", "src/features/b"}) facts.push_back(RadiusModule(dir));
  facts::Store store;
  store.Add(facts);

  // Two of the six entries count: the first and the "Strict" one, which is filed under cap despite
  // its prefix because it carries " violated: ". The exempted and unevaluated entries come from
  // the right source but lack that text.
  const std::vector<Insight> baseline = {
      RadiusInsight("Constraint cap violated: features has 2 members over a cap of 1"),
      RadiusInsight("Constraint gone violated: x"),                       // no longer declared
      RadiusInsight("Constraint cap violated: elsewhere", "cycles"),      // another explainer
      RadiusInsight("Exempted from constraint cap: features has 9 members over a cap of 1"),
      RadiusInsight("Constraint rule cap cannot be evaluated: no counterparty in this snapshot"),
      RadiusInsight("Strict constraint cap violated: features has 2 members over a cap of 1"),
  };
  // Without b one member is left, within the cap, so the counterfactual has no verdict and both
  // counted baseline entries vanish.
  const BlastRadius r = BlastRadiusAgainst(store, {"src/features/b/index.ts"}, baseline);
  EXPECT_THAT(r.Appear, IsEmpty());
  EXPECT_THAT(RadiusTitles(r.Vanish), ElementsAre("Constraint cap violated: features has 2 members over a cap of 1",
                                                  "Strict constraint cap violated: features has 2 members over a cap of 1"));

  // Against itself nothing moves; a verdict the baseline lacks appears.
  EXPECT_THAT(BlastRadiusAgainst(store, {}, {baseline[0]}).Vanish, IsEmpty());
  // No file is excluded here, so the verdict appears purely because the empty baseline lacks it: a
  // stale or partial baseline shows up as change.
  EXPECT_THAT(RadiusTitles(BlastRadiusAgainst(store, {}, {}).Appear),
              ElementsAre("Constraint cap violated: features has 2 members over a cap of 1"));
}

// Fills in only the id and the reason, enough for compareRadius, which is handed finished
// evaluations and runs no rule.
rule RadiusRule(std::string id, std::string because = "") {
  rule r;
  r.id = std::move(id);
  r.because = std::move(because);
  return r;
}

// Rule a loses its verdict; b keeps y, which cancels out, and gains x. Rule c fails only in the
// counterfactual, so its missing verdict z must not be read as vanished. Rule d fails on both
// sides and is listed once, with the baseline's cause.
TEST(CompareRadius, PairsTitlesPerRuleAndSkipsFailedRules) {
  evaluation base;
  base.rules = {RadiusRule("a", "A holds."), RadiusRule("b"), RadiusRule("c"), RadiusRule("d")};
  base.verdictsByRule["a"] = {RadiusInsight("Constraint a violated: x")};
  base.verdictsByRule["b"] = {RadiusInsight("Constraint b violated: y")};
  base.verdictsByRule["c"] = {RadiusInsight("Constraint c violated: z")};
  base.notComputed = {{"d", "base failure"}};
  evaluation cf;
  cf.rules = base.rules;
  // Same witness under another rule: never paired with a's.
  cf.verdictsByRule["b"] = {RadiusInsight("Constraint b violated: x"), RadiusInsight("Constraint b violated: y")};
  cf.notComputed = {{"c", "index out of range"}, {"d", "later failure"}};

  const BlastRadius r = compareRadius({"f.ts"}, base, cf);
  EXPECT_EQ(r.RulesRun, 4);
  EXPECT_THAT(RadiusTitles(r.Appear), ElementsAre("Constraint b violated: x"));
  EXPECT_THAT(RadiusTitles(r.Vanish), ElementsAre("Constraint a violated: x"));
  EXPECT_EQ(r.Vanish[0].Because, "A holds.");
  EXPECT_THAT(r.NotComputed, ElementsAre(NotComputed{"c", "index out of range"}, NotComputed{"d", "base failure"}));
  EXPECT_EQ(RadiusJSON(r),
            R"({"files":["f.ts"],"rules_run":4,"appear":[{"rule":"b","title":"Constraint b violated: x"}],)"
            R"("vanish":[{"rule":"a","title":"Constraint a violated: x","because":"A holds."}],)"
            R"("not_computed":[{"rule":"c","cause":"index out of range"},{"rule":"d","cause":"base failure"}]})");
}

// Verdicts are filed by id, so both declarations of r share one list, and walking it once per
// declaration would report each title twice. RulesRun still counts 2, and the first declaration
// supplies the reason for both verdicts.
TEST(CompareRadius, RepeatedRuleIdsAreComparedOnce) {
  evaluation base;
  base.rules = {RadiusRule("r", "first"), RadiusRule("r", "second")};
  base.verdictsByRule["r"] = {RadiusInsight("Constraint r violated: api"), RadiusInsight("Constraint r violated: web")};
  evaluation cf;
  cf.rules = base.rules;
  cf.verdictsByRule["r"] = {RadiusInsight("Constraint r violated: new")};

  const BlastRadius r = compareRadius({}, base, cf);
  EXPECT_EQ(r.RulesRun, 2);
  EXPECT_THAT(RadiusTitles(r.Appear), ElementsAre("Constraint r violated: new"));
  EXPECT_THAT(RadiusTitles(r.Vanish), ElementsAre("Constraint r violated: api", "Constraint r violated: web"));
  for (const auto& v : r.Vanish) EXPECT_EQ(v.Because, "first");
}

TEST(RadiusVerdictJSON, KeysInOrderAndEmptyOnesLeftOut) {
  RadiusVerdict v{"r", "Constraint r violated: a -> b", "", "Move it", {}};
  facts::Evidence e;
  e.file = "src/a.ts";
  e.detail = "imports b";
  v.Evidence = {e};
  std::string out;
  base::JsonWriter w(out);
  WriteJSON(w, v);
  EXPECT_EQ(out, R"({"rule":"r","title":"Constraint r violated: a -\u003e b","cut":"Move it",)"
                 R"("evidence":[{"file":"src/a.ts","detail":"imports b"}]})");
}


TEST(BlastRadiusAgainst, SampleRepositoryDomainFile) {
  const std::vector<Fact> facts = testing::SampleRepoFacts();
  // The baseline is the explainer's own output for the same facts that go into the store, so any
  // difference in the radius comes from the excluded file.
  const std::vector<Insight> snapshot = linktest::ExplainWith<Explainer>(facts);
  facts::Store store;
  store.Add(facts);
  const BlastRadius r = BlastRadiusAgainst(store, {"./src/domain/order.ts"}, snapshot);
  EXPECT_THAT(RadiusTitles(r.Vanish),
              ::testing::Contains("Constraint domain-no-infra violated: src/domain -> src/infra/db via "
                                  "imports"));
  EXPECT_TRUE(r.NotComputed.empty());
  // The golden file pins the whole JSON, so a change to verdict wording, evidence or key order
  // shows here even when the one title checked above still matches.
  intent::testing::ExpectGolden(RadiusJSON(r), std::string(TARVO_TESTDATA) + "/silent-radius.json");

  // Without a baseline the same change moves the same verdicts.
  EXPECT_EQ(BlastRadiusFor(store, {"src/domain/order.ts"}), r);
}

}  // namespace
}  // namespace tarvo::explainers::constraints
