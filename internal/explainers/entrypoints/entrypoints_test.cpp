/*
 * Checks the title, description and evidence of the entry-points insight, and the route counts
 * behind it. Most cases build facts with RubyMethod and Route, run them through Explained and
 * compare the resulting text; the first reads a fixture file instead. The route matching is also
 * tested directly through routeRoots, with small predicates standing for the set of known symbols,
 * so that no symbol facts are needed there.
 */
#include "internal/explainers/entrypoints/entrypoints.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/facts/store.h"
#include "internal/linkers/linktest/explain.h"

namespace tarvo::explainers::entrypoints {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<facts::Insight> Explained(std::vector<facts::Fact> facts) {
  return linktest::ExplainWith<Explainer>(std::move(facts));
}

// An empty root or reached leaves the prop unset instead of storing an empty string, so the
// defaults give a method that is neither a root nor reached.
facts::Fact RubyMethod(const std::string& name, const std::string& root = "",
                       const std::string& reached = "") {
  facts::Fact f = linktest::SymbolFact(name, "app/models/x.rb");
  f.SetProp("language", "ruby");
  f.SetProp("symbol_kind", "method");
  if (!root.empty()) f.SetProp("root", root);
  if (!reached.empty()) f.SetProp("reached_from", reached);
  return f;
}

// Takes a base::Value and not a string so that a test can pass a handler that is not text. Every
// route gets the same name and file, so only the handler tells them apart.
facts::Fact Route(base::Value handler) {
  facts::Fact f;
  f.kind = "route";
  f.name = "/r";
  f.file = "config/routes.rb";
  f.SetProp("framework", "rails");
  f.SetProp("handler", std::move(handler));
  return f;
}

// The evidence is optional; an insight without it gives an empty list instead of a read through an
// empty optional.
std::vector<std::string> Details(const facts::Insight& in) {
  std::vector<std::string> out;
  if (in.evidence) {
    for (const facts::Evidence& ev : *in.evidence) out.push_back(ev.detail.str());
  }
  return out;
}

TEST(EntryPoints, RailsFixtureSumsUpTheRoots) {
  const auto insights = linktest::ExplainFixture<Explainer>(TARVO_TESTDATA "/roots.jsonl");
  ASSERT_EQ(insights.size(), 1u);
  const facts::Insight& in = insights[0];
  // The action that is also reached counts as a root only; the route fact
  // that carries a root is no symbol.
  EXPECT_EQ(in.title,
            "3 entry points: 2 routed actions, 1 jobs, 0 mailer actions, 0 hooks, 0 tasks, 0 callbacks");
  // Explain does not set source itself, so this value, equal to Name(), is filled in outside it.
  EXPECT_EQ(in.source, "entry-points");
  EXPECT_EQ(in.description,
            "These symbols are invoked by a framework rather than by a call, so they are the roots "
            "any reachability question has to start from; each carries the mechanism as its root "
            "prop, and every symbol a walk from them reaches carries reached_from. A dead-code "
            "verdict is deliberately not derived from them: a cross-object call cannot be followed "
            "until its receiver has a type, so the unreached share is a ceiling on what the graph "
            "can see, not a count of dead code.");
  EXPECT_DOUBLE_EQ(in.confidence, 1.0);
  EXPECT_FALSE(in.informational);
  EXPECT_THAT(in.actions, IsEmpty());
  EXPECT_TRUE(in.metrics.empty());
  // users#index names no symbol; "#health" and "rails/health" count in
  // neither. Of the Ruby instance methods without a root, one is reached (a
  // reached_from that is not text counts as absent); the singleton method
  // and the TypeScript method are not counted.
  EXPECT_THAT(Details(in),
              ElementsAre("1 route handlers name a controller action that is not a known symbol",
                          "1 of 3 non-root methods (33.3%) are reached from a root; the rest sit "
                          "behind calls the graph cannot follow (untyped receivers, dynamic "
                          "dispatch), not behind an absent caller"));
  // The entry about unmatched routes comes first and carries only a detail, since it speaks of a
  // count and not of one place in the code.
  ASSERT_TRUE(in.evidence.has_value());
  EXPECT_TRUE((*in.evidence)[0].file.empty());
  EXPECT_TRUE((*in.evidence)[0].symbol.empty());
}

TEST(EntryPoints, NoInsightWithoutSymbolRoots) {
  facts::Fact routeRoot = Route(base::Value("orders#index"));
  // Explain checks the kind before it reads root, so this prop on a route adds nothing to the
  // total.
  routeRoot.SetProp("root", "route");
  facts::Fact oddRoot = RubyMethod("A#b");
  // Replaces the text with a boolean, which Explain reads as an empty root; the method then counts
  // as non-root and the total stays 0.
  oddRoot.SetProp("root", true);
  const std::vector<std::pair<const char*, std::vector<facts::Fact>>> cases = {
      {"no facts", {}},
      {"symbols without roots", {RubyMethod("A#b", "", "X#y"), RubyMethod("A#c")}},
      {"only a route carries a root", {routeRoot, RubyMethod("A#b")}},
      {"a root that is not text", {oddRoot}},
  };
  for (const auto& [label, facts] : cases) EXPECT_THAT(Explained(facts), IsEmpty()) << label;
}

TEST(EntryPoints, CountsEveryMechanismAndEveryFact) {
  // Two facts of one name count twice; a mechanism outside the six counts
  // in the total only.
  const auto insights = Explained({RubyMethod("A#a", "route"), RubyMethod("A#a", "route"),
                                   RubyMethod("A#b", "route"), RubyMethod("J#perform", "job"),
                                   RubyMethod("W#receive", "webhook")});
  ASSERT_EQ(insights.size(), 1u);
  // The named counts add up to 4, while the total of 5 includes the webhook symbol, which has no
  // place of its own in the title.
  EXPECT_EQ(insights[0].title,
            "5 entry points: 3 routed actions, 1 jobs, 0 mailer actions, 0 hooks, 0 tasks, 0 callbacks");
  // No non-root method: the share entry is left out.
  EXPECT_THAT(Details(insights[0]),
              ElementsAre("0 route handlers name a controller action that is not a known symbol"));

  // Covers the four mechanisms the facts above leave out, one symbol each, so that swapped
  // arguments in the title would show against the two zeros.
  const auto all = Explained({RubyMethod("M#welcome", "mailer"), RubyMethod("H#h", "hook"),
                              RubyMethod("T#t", "task"), RubyMethod("C#c", "callback")});
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].title,
            "4 entry points: 0 routed actions, 0 jobs, 1 mailer actions, 1 hooks, 1 tasks, 1 callbacks");
}

TEST(EntryPoints, ReachedShareOfNonRootMethods) {
  std::vector<facts::Fact> facts = {RubyMethod("J#perform", "job")};
  for (int i = 0; i < 40; ++i) {
    // The first 10 of the 40 methods carry reached_from, which gives 25.0%. J#perform is a root
    // and so is not part of the 40.
    facts.push_back(RubyMethod("M#m" + std::to_string(i), "", i < 10 ? "J#perform" : ""));
  }
  const auto insights = Explained(std::move(facts));
  ASSERT_EQ(insights.size(), 1u);
  const auto details = Details(insights[0]);
  // Has to stop the test on failure, because the next line indexes the second entry.
  ASSERT_EQ(details.size(), 2u);
  EXPECT_THAT(details[1], ::testing::StartsWith("10 of 40 non-root methods (25.0%) are reached"));
}

TEST(EntryPoints, RouteRootsMatchHandlersToSymbols) {
  facts::Store store;
  // Of these seven routes, "#index", "users" and the boolean yield no action. That leaves four:
  // users#index twice, and the show and edit actions of admin/user_profiles.
  store.Add({Route(base::Value("users#index")), Route(base::Value("admin/user_profiles#show")),
             Route(base::Value("admin/user_profiles#edit")), Route(base::Value("#index")),
             Route(base::Value("users")), Route(base::Value(true)), Route(base::Value("users#index"))});
  // A predicate that knows no symbol puts all four actions into unmatched, which shows how many
  // routes are considered at all.
  const routeCounts without = routeRoots(store, [](std::string_view) { return false; });
  EXPECT_EQ(without.matched, 0);
  EXPECT_EQ(without.unmatched, 4);

  // These are the names the handlers are turned into: each path segment is camel-cased, "/"
  // becomes "::" and the last segment gains "Controller". The edit action is left out on purpose
  // to give the one unmatched route.
  const std::set<std::string, std::less<>> names = {"UsersController#index",
                                                    "Admin::UserProfilesController#show"};
  const routeCounts with = routeRoots(store, [&names](std::string_view n) { return names.contains(n); });
  // Each route counts, also two with one handler.
  EXPECT_EQ(with.matched, 3);
  EXPECT_EQ(with.unmatched, 1);

  // The action the routes reader named with the application's acronyms.
  facts::Store acronyms;
  facts::Fact api = Route(base::Value("api/v1/users#index"));
  // The path api/v1 alone cannot tell API from Api, so the name in this relation is the one that
  // has to reach the predicate.
  api.AddRelation("handled_by", "API::V1::UsersController#index");
  acronyms.Add({api, Route(base::Value("https://sso.example.com/cb#go"))});
  const routeCounts named =
      routeRoots(acronyms, [](std::string_view n) { return n == "API::V1::UsersController#index"; });
  EXPECT_EQ(named.matched, 1);
  // The second handler has a "#" after other text but is a URL and no controller path, so it must
  // not turn up here as unmatched.
  EXPECT_EQ(named.unmatched, 0);
}

}  // namespace
}  // namespace tarvo::explainers::entrypoints
