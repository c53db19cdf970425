/*
 * Exercises the evaluation from its small helpers up to the explainer's entry point. The first
 * tests feed hand-built insights to the merging step and throwing callbacks to the guard; the
 * later ones fill an in-memory store with code, component and rule facts and compare the resulting
 * titles and per-rule entries. Those stores are kept small enough that the expected insights can
 * be worked out by hand. The last test runs two evaluations over one shared context and compares
 * them with fresh ones, so it guards against an index that depends on the exclusion filter being
 * reused.
 */
#include "internal/explainers/constraints/evaluate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/explainers/constraints/testutil.h"

namespace tarvo::explainers::constraints {
namespace {

using testing::CodeFact;
using testing::ComponentFact;
using testing::ExplainBothWays;
using testing::FindTitle;
using testing::RuleFact;
using testing::Text;

// Sets just file and detail, so two items built here can differ in nothing else and compare equal
// when both strings agree.
facts::Evidence EvalEv(std::string file, std::string detail) {
  facts::Evidence e;
  e.file = file;
  e.detail = detail;
  return e;
}

// The evidence is assigned even when the list is empty, so tests may dereference it without
// checking first.
Insight EvalInsight(std::string title, std::vector<facts::Evidence> evidence, std::string description = "") {
  Insight in;
  in.title = std::move(title);
  in.description = std::move(description);
  in.evidence = std::move(evidence);
  return in;
}

// The two A insights join as b.ts, a.ts, b.ts; sorting gives a.ts, b.ts, b.ts and the repeat goes.
// A keeps the place and the description of its first occurrence, so "second" is lost.
TEST(DedupVerdicts, MergesEqualTitlesIntoTheFirstAndDropsExactRepeats) {
  const auto out = dedupVerdicts({
      EvalInsight("A", {EvalEv("b.ts", "x")}, "first"),
      EvalInsight("B", {EvalEv("c.ts", "x")}),
      EvalInsight("A", {EvalEv("a.ts", "x"), EvalEv("b.ts", "x")}, "second"),
  });
  ASSERT_EQ(linktest::Titles(out), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(out[0].description, "first");
  EXPECT_EQ(*out[0].evidence, (std::vector<facts::Evidence>{EvalEv("a.ts", "x"), EvalEv("b.ts", "x")}));
}

// The joined details are "reaches x", "reaches b", "reaches x". Sorted by detail they become b, x,
// x, which leaves the equal pair side by side and two items in the result.
TEST(DedupVerdicts, ItemOfAnotherDetailDoesNotKeepADuplicateAlive) {
  // Equal in file, symbol and fact: only ordering past those brings the two
  // equal items together.
  const auto out = dedupVerdicts({
      EvalInsight("A", {EvalEv("a.ts", "reaches x"), EvalEv("a.ts", "reaches b")}),
      EvalInsight("A", {EvalEv("a.ts", "reaches x")}),
  });
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(*out[0].evidence, (std::vector<facts::Evidence>{EvalEv("a.ts", "reaches b"), EvalEv("a.ts", "reaches x")}));
}

// A default rule will do because the callbacks ignore it. With the guard on, a standard exception
// gives its own text, while a thrown int carries no text and gets the fixed one. With the guard
// off, the exception must reach the caller unchanged.
TEST(VerdictsFor, GuardTurnsAnyFailureIntoACause) {
  const rule r;
  const auto ok = verdictsFor(r, true, [] { return verdictList{{EvalInsight("A", {})}, {}}; });
  EXPECT_EQ(ok.first.insights.size(), 1u);
  EXPECT_EQ(ok.second, "");
  const auto failed = verdictsFor(r, true, []() -> verdictList { throw std::runtime_error("index out of range"); });
  EXPECT_TRUE(failed.first.insights.empty());
  EXPECT_EQ(failed.second, "index out of range");
  const auto odd = verdictsFor(r, true, []() -> verdictList { throw 42; });
  EXPECT_EQ(odd.second, "unknown failure");
  EXPECT_THROW(verdictsFor(r, false, []() -> verdictList { throw std::runtime_error("x"); }), std::runtime_error);
}

// With no component declared there is nothing to judge, yet the decoded rules still come back.
// They were added as b, a and are expected as a, b, so the result does not follow insertion order.
TEST(Evaluate, RulesWithoutComponentsAreReturnedButNotEvaluated) {
  facts::Store store;
  store.Add(RuleFact("b", {{"forbid_fact", Text("x")}}));
  store.Add(RuleFact("a", {{"forbid_fact", Text("x")}}));
  store.Add(CodeFact("module", "src", "src"));
  const evaluation ev = evaluate(store, {}, true);
  EXPECT_TRUE(ev.insights.empty());
  EXPECT_TRUE(ev.verdictsByRule.empty());
  ASSERT_EQ(ev.rules.size(), 2u);
  EXPECT_EQ(ev.rules[0].id, "a");
  EXPECT_EQ(ev.rules[1].id, "b");
}

// Takes three rules to three different ends: one is judged and satisfied, one names a component
// whose service is absent, and one lacks an edge it could judge.
TEST(Evaluate, DispatchedRulesAreFiledAndSkippedOnesAreNot) {
  facts::Fact cls = CodeFact("symbol", "app.User", "src/app/user.ts");
  cls.SetProp("symbol_kind", Text("class"));
  facts::Fact call = CodeFact("symbol", "app.run", "src/app/run.ts");
  call.AddRelation("calls", "app.User");
  facts::Store store;
  // The component app covers the two symbols under src/app, below the cap of 5, so "holds" yields
  // no insight but still gets its entry. The component classes selects app.User alone; the single
  // calls edge starts at app.run, so "blocked" finds no edge on its forbid side.
  store.Add({cls, call,
             ComponentFact("app", {{"match", Text("src/app/**")}}),
             ComponentFact("classes", {{"kind", Text("symbol")}, {"where", Text("symbol_kind=class")}}),
             ComponentFact("payments", {{"service", Text("billing")}}),
             RuleFact("holds", {{"cap", Text("app")}, {"max_members", base::Value(int64_t{5})}}),
             RuleFact("names-unasked", {{"forbid", Text("classes")}, {"to", Text("payments")}, {"via", Text("calls")}}),
             RuleFact("blocked", {{"forbid", Text("classes")}, {"to", Text("app")}, {"via", Text("calls")}})});
  const evaluation ev = evaluate(store, {}, true);
  EXPECT_EQ(linktest::Titles(ev.insights),
            (std::vector<std::string>{
                "Constraint component payments names service billing not present in this snapshot",
                "Constraint rule blocked cannot verdict: classes resolves no calls edge in the forbid role"}));
  // Only the rule that reached its form has an entry; a blocked rule and
  // one naming an unasked component have none.
  ASSERT_EQ(ev.verdictsByRule.size(), 1u);
  EXPECT_TRUE(ev.verdictsByRule.contains("holds"));
  EXPECT_TRUE(ev.notComputed.empty());
}

// No rule is declared, so the insights can come only from the components themselves. The symbol
// and the dependency share one file, hence a filter on that file removes the member and the
// carrier together.
TEST(Evaluate, ExclusionEmptiesAComponentAndItsCarriers) {
  facts::Fact dep = CodeFact("dependency", "src/a -> lodash", "src/a/x.ts");
  dep.AddRelation("imports", "lodash");
  facts::Store store;
  store.Add({CodeFact("symbol", "a.f", "src/a/x.ts"), dep, ComponentFact("a", {{"match", Text("src/a/**")}})});
  // The filter returns true for facts to leave out, so this one excludes nothing and serves as the
  // baseline.
  const auto none = [](const facts::Fact&) { return false; };
  EXPECT_TRUE(evaluate(store, none, true).insights.empty());
  const evaluation ev = evaluate(store, [](const facts::Fact& f) { return f.file == "src/a/x.ts"; }, true);
  EXPECT_EQ(linktest::Titles(ev.insights), (std::vector<std::string>{"Constraint component a matches nothing"}));
}

// The rule carries recipe and instance props, but it ends in the "cannot verdict" insight because
// app.User has no outgoing calls edge. That insight's description must not gain the recipe trace.
TEST(Evaluate, RecipeTraceStaysOffUnreachableRoleInsights) {
  facts::Fact cls = CodeFact("symbol", "app.User", "src/app/user.ts");
  cls.SetProp("symbol_kind", Text("class"));
  facts::Fact call = CodeFact("symbol", "app.run", "src/app/run.ts");
  call.AddRelation("calls", "app.User");
  facts::Store store;
  store.Add({cls, call, ComponentFact("app", {{"match", Text("src/app/**")}}),
             ComponentFact("classes", {{"kind", Text("symbol")}, {"where", Text("symbol_kind=class")}}),
             RuleFact("blocked", {{"forbid", Text("classes")},
                                  {"to", Text("app")},
                                  {"via", Text("calls")},
                                  {"recipe", Text("layered")},
                                  {"instance", Text("web")}})});
  // Recovery is off, so a failing rule would throw and fail the test instead of being recorded
  // quietly in notComputed.
  const evaluation ev = evaluate(store, {}, false);
  ASSERT_EQ(ev.insights.size(), 1u);
  EXPECT_THAT(ev.insights[0].description, ::testing::Not(::testing::HasSubstr("traces to rule")));
}

// Component names are scoped to their repository. If b's definition of core replaced a's, core
// would select the class core.A, which calls nothing, and the violation by core.run would
// disappear.
TEST(Evaluate, EachRepositoryJudgesWithItsOwnComponents) {
  // Both repositories declare core and infra; b's core selects classes,
  // a's selects a path, and only b's infra matches nothing.
  facts::Fact a_cls = CodeFact("symbol", "core.A", "a/src/core/a.ts", "a");
  a_cls.SetProp("symbol_kind", Text("class"));
  facts::Fact a_fn = CodeFact("symbol", "core.run", "a/src/core/run.ts", "a");
  a_fn.AddRelation("calls", "infra.connect");
  facts::Fact b_cls = CodeFact("symbol", "core.B", "b/lib/core/b.ts", "b");
  b_cls.SetProp("symbol_kind", Text("class"));
  const std::vector<facts::Fact> facts = {
      a_cls, a_fn, b_cls, CodeFact("symbol", "infra.connect", "a/src/infra/db.ts", "a"),
      ComponentFact("core", {{"match", Text("src/core/**")}}, "a"),
      ComponentFact("infra", {{"match", Text("src/infra/**")}}, "a"),
      RuleFact("a-rule", {{"forbid", Text("core")}, {"to", Text("infra")}, {"via", Text("calls")}}, "a"),
      ComponentFact("core", {{"kind", Text("symbol")}, {"where", Text("symbol_kind=class")}}, "b"),
      ComponentFact("infra", {{"match", Text("lib/infra/**")}}, "b"),
      RuleFact("b-rule", {{"forbid", Text("core")}, {"to", Text("infra")}, {"via", Text("calls")}}, "b"),
  };
  const auto insights = ExplainBothWays(facts);
  EXPECT_EQ(linktest::Titles(insights),
            (std::vector<std::string>{
                "Constraint a-rule violated: core.run -> infra.connect via calls",
                "Constraint component infra matches nothing",
                "Constraint rule b-rule cannot verdict: core resolves no calls edge in the forbid role"}));
  // Both repositories declare an infra component and the title does not say which one is meant, so
  // the pattern in the description is what identifies b's.
  const facts::Insight* infra = FindTitle(insights, "Constraint component infra matches nothing");
  ASSERT_NE(infra, nullptr);
  EXPECT_THAT(infra->description, ::testing::HasSubstr("(match lib/infra/**)"));

  // Evaluates the same facts directly to see what the titles cannot show: the rules of both
  // repositories are returned, but b-rule never reached its form and so has no entry.
  facts::Store store;
  store.Add(facts);
  const evaluation ev = evaluate(store, {}, false);
  ASSERT_EQ(ev.rules.size(), 2u);
  EXPECT_EQ(ev.rules[0].id, "a-rule");
  EXPECT_EQ(ev.rules[1].id, "b-rule");
  EXPECT_TRUE(ev.verdictsByRule.contains("a-rule"));
  EXPECT_FALSE(ev.verdictsByRule.contains("b-rule"));
}

// The evaluation checks the context between rules and throws on cancellation; the explainer must
// hand that back as an error result. The store therefore declares a rule. Running the same
// explainer again under a live context shows that the cancelled run does not spoil the next one.
TEST(Explain, CancelledContextEndsTheEvaluationWithAnError) {
  facts::Store store;
  store.Add({CodeFact("symbol", "a.f", "src/a/x.ts"), ComponentFact("a", {{"match", Text("src/a/**")}}),
             RuleFact("r", {{"forbid_fact", Text("a")}})});
  base::Context ctx = base::Context::background().child();
  ctx.cancel();
  Explainer explainer;
  auto out = explainer.Explain(ctx, store);
  ASSERT_FALSE(out.ok());
  EXPECT_TRUE(out.error().is(base::ErrorKind::Cancelled));
  EXPECT_TRUE(explainer.Explain(base::Context::background(), store).ok());
}

// Compares the exact text, so the key order and the escaping of quotes inside the cause both
// count.
TEST(NotComputedJson, RuleAndCause) {
  std::string json;
  base::JsonWriter w(json);
  WriteJSON(w, NotComputed{"r", "boom \"x\""});
  EXPECT_EQ(json, R"({"rule":"r","cause":"boom \"x\""})");
}

// Two repositories of one store (the sample repository and a copy of it
// under another label), so that the shared tables serve both declarations.
std::vector<facts::Fact> TwoSampleRepos() {
  std::vector<facts::Fact> out = testing::SampleRepoFacts();
  // The size is taken before the loop because the vector grows inside it; testing against
  // out.size() would never end.
  const size_t n = out.size();
  for (size_t i = 0; i < n; ++i) {
    // A copy, not a reference: push_back may reallocate the vector and leave a reference dangling.
    // Only the repository label changes, so names and paths coincide between the two halves.
    facts::Fact f = out[i];
    f.repo = "copy";
    out.push_back(std::move(f));
  }
  return out;
}

TEST(EvaluationContext, SharedIndexesGiveWhatFreshEvaluationsGive) {
  facts::Store store;
  // The store is filled before the context is built, since it must not change while the context
  // lives.
  store.Add(TwoSampleRepos());
  // Excludes the files under src/domain/, which the violation looked up at the end of the test
  // needs as its source.
  const FactFilter without_domain = [](const Fact& f) { return f.file.view().starts_with("src/domain/"); };
  evaluationContext context(store);
  // Excluding first, so that nothing the exclusion changes may leak into
  // the second evaluation through the shared tables.
  const evaluation shared_excluded = evaluate(context, without_domain, true);
  const evaluation shared_full = evaluate(context, {}, true);
  const evaluation fresh_excluded = evaluate(store, without_domain, true);
  const evaluation fresh_full = evaluate(store, {}, true);
  testing::ExpectSameInsights(shared_excluded.insights, fresh_excluded.insights);
  testing::ExpectSameInsights(shared_full.insights, fresh_full.insights);
  // Guards the comparison itself: if the filter changed nothing, an exclusion leaking through the
  // shared context would go unnoticed.
  EXPECT_NE(fresh_excluded.insights.size(), fresh_full.insights.size());
  EXPECT_NE(FindTitle(shared_full.insights,
                      "Constraint domain-no-infra violated: src/domain -> src/infra/db via imports"),
            nullptr);
}

}  // namespace
}  // namespace tarvo::explainers::constraints
