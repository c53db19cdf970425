/*
 * Checks the explainer's insights from the outside: titles, descriptions, evidence, ranking and
 * caps, with endpointKey and stdDev tested directly. Small builders make facts with the properties
 * the finders read; Explained runs the explainer over such a list, and ExplainedFixture over a
 * stored set of facts. Table-driven tests compare the complete list of titles, so an extra insight
 * fails a case as surely as a missing one. A case that expects no titles therefore needs facts
 * that also keep the does-not-apply insight away, such as a Rails declaration or a store without
 * routes and storage.
 */
#include "internal/explainers/domain/domain.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/linkers/linktest/explain.h"

namespace tarvo::explainers::domain {
namespace {

using linktest::Titles;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using Titled = std::vector<std::string>;

std::vector<facts::Insight> Explained(std::vector<facts::Fact> facts) {
  return linktest::ExplainWith<Explainer>(std::move(facts));
}

std::vector<facts::Insight> ExplainedFixture(const std::string& name) {
  return linktest::ExplainFixture<Explainer>(std::string(TARVO_TESTDATA) + "/" + name);
}

// Sets the three properties modelHubs reads. The fact's name plays no part there, so two
// associations between the same models may share it.
facts::Fact Assoc(const std::string& model, const std::string& target, const std::string& macro = "has_many") {
  facts::Fact f;
  f.kind = "association";
  f.name = model + "#" + target;
  f.file = "app/models/x.rb";
  f.SetProp("macro", macro);
  f.SetProp("model", model);
  f.SetProp("target", target);
  return f;
}

// The symbol_kind is what gets the fact into the classes slice; Explain ignores other symbols. The
// file is the same for all classes because handlers resolve by name.
facts::Fact Class(const std::string& name) {
  facts::Fact f = linktest::SymbolFact(name, "app/controllers/x.rb");
  f.SetProp("symbol_kind", "class");
  return f;
}

// An empty method or handler leaves the property unset, which is how a fact without that
// information looks to the explainer. No role is set, so the route counts as served.
facts::Fact Route(const std::string& name, const std::string& method, const std::string& handler = "") {
  facts::Fact f;
  f.kind = "route";
  f.name = name;
  f.file = "config/routes.rb";
  if (!method.empty()) f.SetProp("method", method);
  if (!handler.empty()) f.SetProp("handler", handler);
  return f;
}

// A route becomes a client call through its role. The file matters here: without a declares target
// its directory names the calling component.
facts::Fact Client(const std::string& name, const std::string& method, const std::string& file,
                   const std::string& declares = "") {
  facts::Fact f = Route(name, method);
  f.file = file;
  f.SetProp("role", "client");
  if (!declares.empty()) f.AddRelation("declares", declares);
  return f;
}

// The table is set even when empty, so that a test can show such a model being passed over.
facts::Fact Model(const std::string& name, const std::string& table) {
  facts::Fact f;
  f.kind = "storage";
  f.name = name;
  f.file = "app/models/x.rb";
  f.SetProp("storage_kind", "model");
  f.SetProp("table", table);
  return f;
}

std::vector<std::string> EvidenceFacts(const facts::Insight& in) {
  std::vector<std::string> out;
  if (in.evidence) {
    for (const facts::Evidence& ev : *in.evidence) out.push_back(ev.fact.str());
  }
  return out;
}

TEST(DomainExplainer, RailsFixtureRanksTheFourFindingsByConfidence) {
  const auto insights = ExplainedFixture("rails.jsonl");
  // The confidences are 1.0, 0.9, 0.8, 0.8 and 0.7. Between the two equal ones, unresolvedHandlers
  // put legacy/reports first because more routes name it, and the stable sort left that order
  // alone.
  ASSERT_EQ(Titles(insights), (Titled{"Account is referenced by 12 other models",
                                      "app/clients calls 3 outbound endpoint(s)",
                                      "No controller named legacy/reports, but 2 route(s) point at it",
                                      "No controller named users, but 1 route(s) point at it",
                                      "Table users is mapped by models in 2 namespaces"}));
  for (const facts::Insight& in : insights) {
    EXPECT_EQ(in.source, "domain");
    EXPECT_FALSE(in.informational);
    EXPECT_TRUE(in.metrics.empty());
  }

  // Thirteen targets hold 30 associations: the mean counts the two
  // associations of Order and Invoice to each has_many target; the
  // superclass link and Account's own association count for nothing.
  const facts::Insight& hub = insights[0];
  // The mean is 30 / 13 = 2.31, printed with one decimal, while the 12 counts distinct models.
  EXPECT_EQ(hub.description,
            "12 models declare an association pointing at Account, against a mean of 2.3 across this "
            "application. A hub like this is usually correct rather than wrong — a tenant or an account "
            "that everything belongs to looks exactly like this — so read it as a concentration of "
            "change risk: a migration or a validation added here reaches 12 other models.");
  EXPECT_EQ(hub.confidence, 1.0);
  EXPECT_EQ(EvidenceFacts(hub),
            (Titled{"Address", "Budget", "Contact", "Document", "Event", "Invoice", "Membership", "Note"}));
  EXPECT_EQ((*hub.evidence)[0].detail, "declares an association pointing here");
  // Hub evidence names a model and carries no location, unlike the outbound evidence checked
  // further down.
  EXPECT_EQ((*hub.evidence)[0].file, "");
  EXPECT_THAT(hub.actions,
              ElementsAre("Before changing this model's schema or validations, check what the associated models assume."));

  // The call to /users/{id} is served here as /users/:id; the stub, the
  // GraphQL operations and the one-endpoint ghost client are left out.
  const facts::Insight& outbound = insights[1];
  EXPECT_EQ(outbound.description,
            "app/clients issues HTTP calls to 3 distinct endpoint(s) that no route in this repository "
            "serves, so they go to a third party or a sibling service. It names stripe. This is the "
            "dependency that breaks when the other side changes, and it is not visible from this "
            "repository's own routes.");
  EXPECT_EQ(outbound.confidence, 0.9);
  EXPECT_TRUE(outbound.actions.empty());
  ASSERT_THAT(*outbound.evidence, SizeIs(3));
  // This call has no method, so its trimmed label begins with a slash and sorts before the labels
  // that begin with a letter. For the same reason its detail omits the method.
  const facts::Evidence& balance = (*outbound.evidence)[0];
  EXPECT_EQ(balance.fact, "/v1/balance");
  EXPECT_EQ(balance.file, "app/clients/payments_client.rb");
  EXPECT_EQ(balance.line, 18);
  EXPECT_EQ(balance.detail, "called from here");
  const facts::Evidence& charges = (*outbound.evidence)[1];
  EXPECT_EQ(charges.fact, "/v1/charges");
  EXPECT_EQ(charges.line, 4);  // the first of its two calls
  EXPECT_EQ(charges.detail, "POST called from here");

  // admin/users and user_profiles resolve to their classes; the client
  // route's handler is never looked at.
  const facts::Insight& legacy = insights[2];
  EXPECT_EQ(legacy.description,
            "2 route(s) are declared with a handler on legacy/reports, and no class by that name exists "
            "in this repository. Either the endpoint is dead and the declaration outlived its "
            "controller, or the class was renamed and the route was not.");
  EXPECT_EQ(legacy.confidence, 0.8);
  EXPECT_EQ(EvidenceFacts(legacy), (Titled{"/legacy/reports", "/legacy/reports/:id"}));
  EXPECT_EQ((*legacy.evidence)[0].detail, "declared with this handler");
  EXPECT_THAT(legacy.actions,
              ElementsAre("Check whether the endpoint still serves anything before deleting either side."));

  // staff is mapped by two models of one namespace only.
  const facts::Insight& table = insights[4];
  // Models are joined in ascending order; Admin::User lies in Admin and User at the top level,
  // which gives the two namespaces.
  EXPECT_EQ(table.description,
            "users is reached through Admin::User, User. Rails permits this and it is often deliberate "
            "— one table behind an API resource and an admin resource, or a single-table hierarchy — "
            "but it also means a validation or a callback added in one namespace does not run for "
            "writes made through the other.");
  EXPECT_EQ(table.confidence, 0.7);
  EXPECT_EQ(EvidenceFacts(table), (Titled{"Admin::User", "User"}));
  EXPECT_EQ((*table.evidence)[1].detail, "maps this table");
}

TEST(DomainExplainer, EachRepositoryOfAUnionIsExaminedOnItsOwnFacts) {
  // Taken together the two repositories would make Account a hub (12
  // models), users a shared table, resolve shop's legacy#index to billing's
  // LegacyController and count shop's calls as served by billing.
  const auto insights = ExplainedFixture("two_repos.jsonl");
  ASSERT_EQ(Titles(insights), (Titled{"app/clients calls 2 outbound endpoint(s)",
                                      "No controller named legacy, but 1 route(s) point at it"}));
  // The directory of this file is shop/app/clients, while the title says app/clients, so the
  // component came from a declares relation and not from the fallback.
  EXPECT_EQ((*insights[0].evidence)[0].file, "shop/app/clients/billing_client.rb");
  EXPECT_EQ(EvidenceFacts(insights[1]), (Titled{"/legacy"}));
}

TEST(DomainExplainer, HubsNeedTenAssociationsAndTheOutlierThreshold) {
  // n distinct models pointing at target.
  auto pointing = [](std::vector<facts::Fact>& facts, const std::string& target, int n) {
    // The target is part of each source name, so no source points at two targets. Two-digit
    // numbers make name order equal numeric order.
    for (int i = 0; i < n; ++i) facts.push_back(Assoc(fmt::format("{}Src{:02d}", target, i), target));
  };
  // Counts per target go in, titles come out. No case has a route or storage fact, so the
  // does-not-apply insight cannot appear where nothing is expected.
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, int>> targets;
    Titled want;
  } cases[] = {
      // Alone, a target sits exactly at the threshold, which qualifies.
      {"ten alone", {{"Account", 10}}, {"Account is referenced by 10 other models"}},
      {"nine is never a hub", {{"Account", 9}}, {}},
      // 10 and ten ones: mean 1.82, threshold about 7.25.
      {"above the spread",
       {{"Account", 10}, {"A", 1}, {"B", 1}, {"C", 1}, {"D", 1}, {"E", 1}, {"F", 1}, {"G", 1}, {"H", 1},
        {"I", 1}, {"J", 1}},
       {"Account is referenced by 10 other models"}},
      // 10 and 30 beside a one: threshold about 43.4, so neither.
      {"below the spread", {{"Account", 10}, {"Tenant", 30}, {"A", 1}}, {}},
  };
  for (const Case& c : cases) {
    std::vector<facts::Fact> facts;
    for (const auto& [target, n] : c.targets) pointing(facts, target, n);
    EXPECT_EQ(Titles(Explained(facts)), c.want) << c.name;
  }

  // Five models with two associations each reach the threshold of ten but
  // are five models in the title and the evidence.
  std::vector<facts::Fact> twice;
  // Ten associations satisfy the minimum, and as the sole target Account also meets its own
  // threshold of 10. dedupeSorted then leaves M0 to M4.
  for (int i = 0; i < 5; ++i) {
    twice.push_back(Assoc(fmt::format("M{}", i), "Account"));
    twice.push_back(Assoc(fmt::format("M{}", i), "Account", "belongs_to"));
  }
  const auto hubs = Explained(twice);
  ASSERT_EQ(Titles(hubs), (Titled{"Account is referenced by 5 other models"}));
  EXPECT_EQ(EvidenceFacts(hubs[0]), (Titled{"M0", "M1", "M2", "M3", "M4"}));
  EXPECT_THAT(hubs[0].description, ::testing::HasSubstr("against a mean of 10.0 across"));

  // Sixteen equal hubs: the first fifteen by name.
  std::vector<facts::Fact> equal;
  // All counts are 10, so the deviation is 0 and every target meets the threshold of 10. Ties go
  // by name, and T15 falls to the cap of fifteen.
  for (int t = 0; t < 16; ++t) pointing(equal, fmt::format("T{:02d}", t), 10);
  const Titled kept = Titles(Explained(equal));
  ASSERT_THAT(kept, SizeIs(15));
  EXPECT_EQ(kept.front(), "T00 is referenced by 10 other models");
  EXPECT_EQ(kept.back(), "T14 is referenced by 10 other models");
}

TEST(DomainExplainer, SampleStandardDeviation) {
  // Twelve, six ones and six twos: the figures of a twelve-model hub.
  std::vector<double> values{12};
  for (int i = 0; i < 6; ++i) values.insert(values.end(), {1, 2});
  // The mean is 30 / 13; the squared distances add up to about 104.8, and divided by 12 they give
  // 8.73, whose root is 2.95.
  EXPECT_NEAR(stdDev(values), 2.95, 0.005);
  // The mean is 5 and the squared distances sum to 32: 32 / 7 has the root 2.138, while a divisor
  // of 8 would give exactly 2.
  EXPECT_NEAR(stdDev({2, 4, 4, 4, 5, 5, 7, 9}), 2.138, 0.001);  // divisor n - 1, not n
  // These can be compared exactly: the first two return early, and three equal values have
  // variance 0, which skips the Newton loop.
  EXPECT_EQ(stdDev({}), 0);
  EXPECT_EQ(stdDev({7}), 0);
  EXPECT_EQ(stdDev({3, 3, 3}), 0);
}

TEST(DomainExplainer, UnresolvedHandlers) {
  // Cases that expect nothing still contain a handler with a #. It counts as a Rails declaration,
  // which keeps the does-not-apply insight out. Class X resolves none of these handlers; it is
  // there because unresolvedHandlers returns early when a repository has no classes.
  struct Case {
    std::string name;
    std::vector<facts::Fact> facts;
    Titled want;
  } cases[] = {
      {"no class symbol at all", {Route("/a", "GET", "ghosts#index")}, {}},
      {"namespaced and snake-cased controllers resolve",
       {Class("Admin::UsersController"), Class("UserProfilesController"), Route("/admin/users", "GET", "admin/users#index"),
        Route("/p/:id", "GET", "user_profiles#show")},
       {}},
      {"a handler without # or without a controller names none",
       {Class("X"), Route("/a", "GET", "ghosts"), Route("/b", "GET", "#index")},
       {}},
      {"the most-named controller first, then by name",
       {Class("X"), Route("/b", "GET", "beta#index"), Route("/a", "GET", "alpha#index"), Route("/g", "GET", "gamma#index"),
        Route("/g/:id", "GET", "gamma#show")},
       {"No controller named gamma, but 2 route(s) point at it", "No controller named alpha, but 1 route(s) point at it",
        "No controller named beta, but 1 route(s) point at it"}},
  };
  for (Case& c : cases) EXPECT_EQ(Titles(Explained(std::move(c.facts))), c.want) << c.name;

  // A role that is not text reads as absent: the route is a served one.
  facts::Fact odd = Route("/odd", "GET", "odd#index");
  odd.SetProp("role", int64_t{5});
  EXPECT_EQ(Titles(Explained({Class("X"), odd})), (Titled{"No controller named odd, but 1 route(s) point at it"}));

  // Twenty missing controllers are named one by one; twenty-one are one
  // cause. Controller c00 has 21 routes, c01 20, ... c20 one.
  auto missing = [](int controllers) {
    // Some class has to exist, or the finder would return nothing for either size.
    std::vector<facts::Fact> facts{Class("X")};
    for (int c = 0; c < controllers; ++c) {
      // Falling route counts make the ranking by count agree with the names, so the expected
      // evidence below can be written as c00 to c07.
      for (int r = 0; r < controllers - c; ++r) {
        facts.push_back(Route(fmt::format("/c{:02d}/{}", c, r), "GET", fmt::format("c{:02d}#show", c)));
      }
    }
    return facts;
  };
  EXPECT_THAT(Explained(missing(20)), SizeIs(20));
  const auto summary = Explained(missing(21));
  ASSERT_THAT(summary, SizeIs(1));
  // The title counts route declarations, 21 + 20 + ... + 1 = 231, and the description counts
  // controllers.
  EXPECT_EQ(summary[0].title, "231 routes name a controller this repository does not define");
  EXPECT_EQ(summary[0].description,
            "21 distinct controllers are named by routes and not found among this repository's classes. "
            "At that scale it is one cause rather than 21 problems — an engine, a directory this "
            "extractor does not read, or a naming convention it does not follow — and it should be "
            "diagnosed before any individual route is investigated.");
  EXPECT_EQ(summary[0].confidence, 0.6);
  EXPECT_TRUE(summary[0].actions.empty());
  EXPECT_EQ(EvidenceFacts(summary[0]), (Titled{"c00", "c01", "c02", "c03", "c04", "c05", "c06", "c07"}));
  EXPECT_EQ((*summary[0].evidence)[0].detail, "named by a route, not defined here");
}

TEST(DomainExplainer, EndpointKeysMeetAcrossParameterSpellings) {
  // The first four rows bring different parameter spellings to :param. {x never closes and stays
  // literal, a missing method leaves the key starting with a blank, and the root path shrinks to
  // the method and that blank once its slash is removed.
  struct Case {
    std::string method, path, want;
  } cases[] = {
      {"get", "/users/{id}/", "GET /users/:param"},
      {"GET", "/users/:id", "GET /users/:param"},
      {"post", "/files/*rest", "POST /files/:param"},
      {"GET", "/orders/{}", "GET /orders/:param"},
      {"GET", "/a/{x/b", "GET /a/{x/b"},
      {"", "/health", " /health"},
      {"GET", "/", "GET "},
  };
  for (const Case& c : cases) EXPECT_EQ(endpointKey(c.method, c.path), c.want) << c.method << " " << c.path;
}

TEST(DomainExplainer, OutboundIntegrations) {
  // In the case of served keys, /users/{id} meets /users/:id, and a route and a call without a
  // method meet at /health. That leaves one endpoint, too few to report. In the last case c makes
  // three calls to two endpoints, so it leads, although its title shows 2 like the others.
  struct Case {
    std::string name;
    std::vector<facts::Fact> facts;
    Titled want;
  } cases[] = {
      {"many calls to one endpoint",
       {Client("/v1/x", "GET", "app/clients/a.rb"), Client("/v1/x", "GET", "app/clients/a.rb")},
       {}},
      // The label keeps the method as written.
      {"one endpoint in two spellings",
       {Client("/v1/x", "GET", "app/clients/a.rb"), Client("/v1/x", "get", "app/clients/a.rb")},
       {"app/clients calls 2 outbound endpoint(s)"}},
      {"the file's directory without a declares relation",
       {Client("/v1/x", "GET", "lib/clients/a.rb"), Client("/v1/y", "GET", "lib/clients/b.rb")},
       {"lib/clients calls 2 outbound endpoint(s)"}},
      {"a file at the top or under the root slash has no component",
       {Client("/v1/x", "GET", "a.rb"), Client("/v1/y", "GET", "a.rb"), Client("/v1/x", "GET", "/b.rb"),
        Client("/v1/y", "GET", "/b.rb")},
       {}},
      {"the declares target names the component",
       {Client("/v1/x", "GET", "a.rb", "Billing::Gateway"), Client("/v1/y", "POST", "b.rb", "Billing::Gateway")},
       {"Billing::Gateway calls 2 outbound endpoint(s)"}},
      {"served keys and the stub are internal",
       {Route("/users/:id", "GET"), Route("/health", ""), Client("/users/{id}", "GET", "app/c/a.rb"),
        Client("/health", "", "app/c/a.rb"), Client("/v1/x", "GET", "app/c/a.rb")},
       {}},
      {"more calls first, then by name",
       {Client("/1", "GET", "b/x.rb"), Client("/2", "GET", "b/x.rb"), Client("/1", "GET", "a/x.rb"),
        Client("/2", "GET", "a/x.rb"), Client("/1", "GET", "c/x.rb"), Client("/2", "GET", "c/x.rb"),
        Client("/2", "GET", "c/x.rb")},
       {"c calls 2 outbound endpoint(s)", "a calls 2 outbound endpoint(s)", "b calls 2 outbound endpoint(s)"}},
  };
  for (Case& c : cases) {
    // A model table, so that no case reads as a repository without Rails.
    c.facts.push_back(Model("User", "users"));
    EXPECT_EQ(Titles(Explained(std::move(c.facts))), c.want) << c.name;
  }

  // A test double (the boolean only) and a GraphQL call are skipped.
  facts::Fact stub = Client("/v1/s", "GET", "app/c/a.rb");
  stub.SetProp("test_double", true);
  facts::Fact not_stub = Client("/v1/t", "GET", "app/c/a.rb");
  not_stub.SetProp("test_double", "true");
  facts::Fact graphql = Client("Query.x", "", "app/c/a.rb");
  graphql.SetProp("type", "graphql");
  const auto one = Explained({stub, graphql, not_stub, Client("/v1/x", "GET", "app/c/a.rb")});
  // Two calls remain: /v1/t, whose test_double is text, and /v1/x. One fewer would drop the
  // component altogether, so the title also shows that neither was skipped.
  ASSERT_EQ(Titles(one), (Titled{"app/c calls 2 outbound endpoint(s)"}));
  EXPECT_EQ(EvidenceFacts(one[0]), (Titled{"/v1/t", "/v1/x"}));

  // Twenty-one components: the twenty with most calls, hints sorted, the
  // evidence stops at eight endpoints.
  std::vector<facts::Fact> wide;
  for (int c = 0; c < 21; ++c) {
    // c00 has nine calls, one more than the evidence cap, and leads the ranking; the other twenty
    // tie at two and follow by name, so app/c20 is cut.
    for (int e = 0; e < (c == 0 ? 9 : 2); ++e) {
      facts::Fact f = Client(fmt::format("/e{}", e), "GET", fmt::format("app/c{:02d}/x.rb", c));
      // zeta is recorded first, so the order alpha, zeta in the description has to come from
      // sorting.
      f.SetProp("target_hint", e % 2 == 0 ? "zeta" : "alpha");
      wide.push_back(std::move(f));
    }
  }
  const auto listed = Explained(wide);
  ASSERT_THAT(listed, SizeIs(20));
  EXPECT_EQ(listed[0].title, "app/c00 calls 9 outbound endpoint(s)");
  EXPECT_THAT(listed[0].description, ::testing::HasSubstr(" sibling service. It names alpha, zeta. This is"));
  EXPECT_THAT(*listed[0].evidence, SizeIs(8));
  EXPECT_EQ(listed[19].title, "app/c19 calls 2 outbound endpoint(s)");
}

TEST(DomainExplainer, TablesSharedAcrossNamespaces) {
  // orders spans Api::V1, Api::V2 and the top level, with the repeated Order counted once. Both
  // staff models lie in Admin, which is one namespace, and Blank has no table. users is inserted
  // first but listed second because tables are ordered by name.
  const auto insights = Explained({Model("Admin::User", "users"), Model("User", "users"), Model("Admin::Staff", "staff"),
                                   Model("Admin::Member", "staff"), Model("Api::V1::Order", "orders"),
                                   Model("Api::V2::Order", "orders"), Model("Order", "orders"), Model("Order", "orders"),
                                   Model("Blank", "")});
  ASSERT_EQ(Titles(insights), (Titled{"Table orders is mapped by models in 3 namespaces",
                                      "Table users is mapped by models in 2 namespaces"}));
  EXPECT_EQ(EvidenceFacts(insights[0]), (Titled{"Api::V1::Order", "Api::V2::Order", "Order"}));
}

TEST(DomainExplainer, SixtyObservationsKeepFiftyAndOneSummary) {
  std::vector<facts::Fact> facts;
  // Each round adds a top-level model and an Admin model on one table, giving 59 shared tables;
  // the hub below makes it 60 insights.
  for (int t = 0; t < 59; ++t) {
    facts.push_back(Model(fmt::format("T{:02d}", t), fmt::format("t{:02d}", t)));
    facts.push_back(Model(fmt::format("Admin::T{:02d}", t), fmt::format("t{:02d}", t)));
  }
  for (int i = 0; i < 10; ++i) facts.push_back(Assoc(fmt::format("M{}", i), "Account"));
  const auto insights = Explained(facts);
  ASSERT_THAT(insights, SizeIs(51));
  EXPECT_EQ(insights[0].title, "Account is referenced by 10 other models");  // ranked above the tables
  // Position 0 is the hub, so positions 1 to 49 hold t00 to t48. The remaining t49 to t58 are the
  // ten in the summary.
  EXPECT_EQ(insights[49].title, "Table t48 is mapped by models in 2 namespaces");
  const facts::Insight& more = insights[50];
  EXPECT_EQ(more.title, "Additional domain observations: 10 more");
  EXPECT_EQ(more.description,
            "10 further observations about this repository's models, handlers, shared tables and "
            "outbound integrations are not listed individually. They rank below those above.");
  EXPECT_EQ(more.confidence, 0.5);
  EXPECT_TRUE(more.informational);
  EXPECT_FALSE(more.evidence.has_value());
  EXPECT_TRUE(more.actions.empty());
  EXPECT_EQ(more.source, "domain");
}

TEST(DomainExplainer, FindingsDoNotApplyWithoutRailsDeclarations) {
  // Storage that is no model: it counts as storage for the applicability check but adds nothing to
  // model_tables.
  facts::Fact topic;
  topic.kind = "storage";
  topic.name = "orders.created";
  topic.SetProp("storage_kind", "topic");
  // Each case stays too small for a real finding, so its outcome rests on examinedPopulations.
  // handlers.go contains no # and so is no controller handler.
  struct Case {
    std::string name;
    std::vector<facts::Fact> facts;
    bool applies_not;
  } cases[] = {
      {"routes without handlers", {Route("/a", "GET"), Route("/b", "GET", "handlers.go")}, true},
      {"a storage fact that is no model", {topic}, true},
      {"neither routes nor storage", {Class("X")}, false},
      {"a resolved controller#action handler", {Class("AController"), Route("/a", "GET", "a#index")}, false},
      {"a model table", {Model("User", "users")}, false},
      {"an association", {Assoc("A", "B"), Route("/a", "GET")}, false},
  };
  for (Case& c : cases) {
    const Titled want = c.applies_not ? Titled{"Domain findings do not apply to this repository"} : Titled{};
    EXPECT_EQ(Titles(Explained(std::move(c.facts))), want) << c.name;
  }

  // The client call is unserved, but one endpoint is too few for an integration, so the findings
  // stay empty and the notice is given.
  const auto insights = Explained({Route("/a", "GET"), Client("/x", "GET", "app/c/a.rb")});
  ASSERT_THAT(insights, SizeIs(1));
  const facts::Insight& in = insights[0];
  EXPECT_EQ(in.description,
            "Three of this explainer's four findings read declarations only Rails writes — associations, "
            "controller#action handlers, and a model's table — and this repository declares none of them. "
            "That is not a clean result on those three; they were not asked. Outbound integrations, the "
            "fourth, is language-agnostic and did run.");
  EXPECT_EQ(in.confidence, 1.0);
  ASSERT_THAT(*in.evidence, SizeIs(1));
  // Comparing the whole object also shows that fact, file and line were left at their defaults.
  facts::Evidence want;
  want.detail = "examined: 0 associations, 0 controller handlers, 0 model tables";
  EXPECT_EQ((*in.evidence)[0], want);
}

}  // namespace
}  // namespace tarvo::explainers::domain
