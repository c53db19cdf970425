/*
 * Checks the dead-methods explainer from the outside, by building small fact stores and comparing
 * the candidates, insights and claimed names they yield. Method and Caller make the facts for most
 * tests: one yields a method that would be reported if nothing saved it, the other supplies calls.
 * Because a store without any usable call judges nothing, tests that expect a method to be left
 * out add an unrelated link_to call, so that an empty result comes from the rule under test. The
 * last tests cover the agreement with the dead-code finder and the plain text functions.
 */
#include "internal/explainers/deadmethods/deadmethods.h"

#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/facts/store.h"
#include "internal/linkers/linktest/explain.h"
#include "internal/orphans/orphans.h"

namespace tarvo::explainers::deadmethods {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Runs the whole explainer, so what comes back has been sorted, capped and worded; tests that need
// the raw lists call candidates() instead.
std::vector<facts::Insight> Explained(std::vector<facts::Fact> facts) {
  return linktest::ExplainWith<Explainer>(std::move(facts));
}

// A Ruby method symbol; exported is left out when absent is wanted.
facts::Fact Method(const std::string& name, const std::string& file, const std::string& repo = "",
                   std::optional<base::Value> exported = base::Value(false)) {
  // The default of exported is false because controller and model methods are judged only when
  // known to be private. With the default arguments a method under app/models/ is therefore a
  // candidate.
  facts::Fact f = linktest::SymbolFact(name, file);
  f.repo = repo;
  f.SetProp("language", "ruby");
  f.SetProp("symbol_kind", "method");
  if (exported) f.SetProp("exported", *exported);
  return f;
}

// A fact whose calls give the store a call index without naming anything
// the tests judge.
facts::Fact Caller(const std::string& file, std::vector<std::string> targets,
                   const std::string& kind = "file_ref") {
  // The file serves as the fact's name too. The kind matters: file_ref, test_ref and symbol facts
  // count as callers, while the relations of a route fact do not.
  facts::Fact f;
  f.kind = kind;
  f.name = file;
  f.file = file;
  for (auto& t : targets) f.AddRelation("calls", t);
  return f;
}

// Keeps the order of the list, so it can also serve to check sorting.
std::vector<std::string> Names(const std::vector<candidate>& list) {
  std::vector<std::string> out;
  for (const candidate& c : list) out.push_back(c.name);
  return out;
}

// Pins the exact wording and order for a recorded Rails store: the spec-only method comes first
// although its name sorts after the others, as the two shapes are listed one after the other.
TEST(DeadMethods, RailsFixtureReportsSpecOnlyThenUnnamed) {
  const auto insights = linktest::ExplainFixture<Explainer>(TARVO_TESTDATA "/rails.jsonl");
  // Left out: the exported and the routed actions, the action named by a
  // before_action, the callback root, the method a view calls, the handle_
  // method of a recorded send prefix, the singleton method and the mailer.
  EXPECT_THAT(linktest::Titles(insights),
              ElementsAre("Invoice#recalc is called only from specs",
                          "Admin::ReportsController#legacy_filter has no caller the graph can see",
                          "Billing::Charger#charge_card has no caller the graph can see",
                          "Billing::Charger#dispatch has no caller the graph can see",
                          "Invoice#status_label has no caller the graph can see"));
  // Asserted rather than expected, because the lines below index into the vector and must not run
  // when it is shorter.
  ASSERT_EQ(insights.size(), 5u);

  const facts::Insight& spec = insights[0];
  // The functions that build the insights do not set the source, so this checks that it is filled
  // in on the way out.
  EXPECT_EQ(spec.source, "dead-methods");
  EXPECT_EQ(spec.description,
            "Invoice#recalc is named by 2 spec file(s) and by nothing else the graph holds: no "
            "symbol, template or DSL declaration calls \"recalc\" outside spec/. A method kept "
            "alive by its tests is a candidate to delete together with those tests. The call "
            "index is by bare name, so any same-named method anywhere would keep it alive; what "
            "keeps it here is that nothing does. Verify before deleting: a send built at runtime "
            "that matches no recorded prefix is the one caller this cannot see.");
  EXPECT_DOUBLE_EQ(spec.confidence, 0.6);
  // The explainer leaves these two fields alone, so they must still hold their defaults.
  EXPECT_FALSE(spec.informational);
  EXPECT_TRUE(spec.metrics.empty());
  ASSERT_TRUE(spec.evidence.has_value());
  // One entry for the definition and one for each of the two spec files.
  ASSERT_EQ(spec.evidence->size(), 3u);
  const auto& sev = *spec.evidence;
  EXPECT_EQ(sev[0].file, "app/models/invoice.rb");
  EXPECT_EQ(sev[0].symbol, "Invoice#recalc");
  EXPECT_EQ(sev[0].detail, "defined here, surface: model");
  // A pack's spec directory is a spec directory too; sorted bytewise.
  EXPECT_EQ(sev[1].file, "packs/billing/spec/invoice_totals_spec.rb");
  // Comes second because "p" sorts before "s", and the whole path is compared, not the part from
  // spec/ on.
  EXPECT_EQ(sev[2].file, "spec/models/invoice_spec.rb");
  EXPECT_EQ(sev[2].detail, "the only caller is a spec");
  EXPECT_TRUE(sev[2].symbol.empty());
  EXPECT_THAT(spec.actions,
              ElementsAre("grep the repository for the bare name once; if only the specs name it, "
                          "delete the method and those specs together",
                          "if it is called through a name built at runtime, leave it and add the "
                          "prefix to a literal send"));

  const facts::Insight& unnamed = insights[1];
  EXPECT_EQ(unnamed.description,
            "Nothing in the graph names \"legacy_filter\": no symbol, template, spec or DSL "
            "declaration calls it, and the name matches no dynamic-send prefix. The call index is "
            "by bare name, so any same-named method anywhere would keep it alive; what keeps it "
            "here is that nothing does. A candidate to delete, after one grep: a send built at "
            "runtime that matches no recorded prefix is the one caller this cannot see.");
  EXPECT_DOUBLE_EQ(unnamed.confidence, 0.5);
  ASSERT_TRUE(unnamed.evidence.has_value());
  ASSERT_EQ(unnamed.evidence->size(), 1u);
  EXPECT_EQ((*unnamed.evidence)[0].file, "app/controllers/admin/reports_controller.rb");
  EXPECT_EQ((*unnamed.evidence)[0].symbol, "Admin::ReportsController#legacy_filter");
  EXPECT_EQ((*unnamed.evidence)[0].detail, "defined here, named nowhere, surface: controller");
  // The third insight is a method of Billing::Charger, so the label here shows that the surface
  // follows each method's own file.
  EXPECT_EQ((*insights[2].evidence)[0].detail, "defined here, named nowhere, surface: service");
  EXPECT_THAT(unnamed.actions,
              ElementsAre("grep the repository for the bare name once; if nothing names it, delete it",
                          "if it is reached through metaprogramming, say so next to the definition "
                          "so the next reader does not ask again"));
}

TEST(DeadMethods, NothingIsJudgedWithoutACallIndex) {
  // Relations of other kinds, and targets whose bare name is empty, make
  // no call index however many methods there are.
  facts::Fact other = Caller("app/views/a.erb", {});
  // Only "calls" and "names" relations are read, so a "declares" relation leaves the store without
  // a call index. The target "Billing::" below does have the right kind, but nothing follows its
  // "::".
  other.AddRelation("declares", "app/models");
  EXPECT_THAT(Explained({Method("Invoice#recalc", "app/models/invoice.rb"), other,
                         Caller("app/views/b.erb", {"Billing::"})}),
              IsEmpty());
  // One usable call is enough to judge.
  EXPECT_THAT(linktest::Titles(Explained({Method("Invoice#recalc", "app/models/invoice.rb"),
                                          Caller("app/views/b.erb", {"link_to"})})),
              ElementsAre("Invoice#recalc has no caller the graph can see"));
}

TEST(DeadMethods, WhichMethodsAreJudged) {
  // One row is one method in a store of its own, so the rows cannot keep each other's methods
  // alive. Several rows differ in a single field, which shows that this field decides the verdict.
  struct Case {
    std::string name;
    std::string file;
    // An empty optional leaves the prop out altogether, which is a different case from false: for
    // models and controllers a missing value counts as public.
    std::optional<base::Value> exported;
    std::string symbolKind;
    std::string surface;  // empty: never a candidate
  };
  const base::Value no(false);
  const std::vector<Case> cases = {
      {"Invoice#foo", "app/models/invoice.rb", no, "method", "model"},
      {"Invoice#foo", "app/models/invoice.rb", base::Value(true), "method", ""},
      {"Invoice#foo", "app/models/invoice.rb", std::nullopt, "method", ""},
      // Only the boolean false counts as private.
      {"Invoice#foo", "app/models/invoice.rb", base::Value("false"), "method", ""},
      {"UsersController#foo", "app/controllers/users_controller.rb", base::Value(true), "method", ""},
      {"UsersController#foo", "app/controllers/users_controller.rb", no, "method", "controller"},
      // Other surfaces are judged whatever `exported` says.
      {"Billing::Charger#foo", "packs/billing/app/services/charger.rb", base::Value(true), "method", "service"},
      {"HardJob#foo", "app/workers/hard_job.rb", std::nullopt, "method", "job"},
      {"Util#foo", "lib/dev/util.rb", std::nullopt, "method", "lib"},
      {"Util#foo", "lib/development_helpers/x.rb", std::nullopt, "method", ""},
      {"Util#foo", "app/services/development/seed.rb", std::nullopt, "method", ""},
      {"Mailer#foo", "app/mailers/weekly_mailer.rb", std::nullopt, "method", ""},
      {"Ser#foo", "app/serializers/user_serializer.rb", std::nullopt, "method", ""},
      {"Task#foo", "lib/tasks/billing.rb", std::nullopt, "method", ""},
      {"Conf#foo", "config/initializers/x.rb", std::nullopt, "method", ""},
      {"Top#foo", "README", std::nullopt, "method", ""},
      {"Invoice.foo", "app/services/invoice.rb", std::nullopt, "function", ""},
      {"S#perform", "app/services/s.rb", std::nullopt, "method", ""},
      {"S#call", "app/services/s.rb", std::nullopt, "method", ""},
      {"S#initialize", "app/services/s.rb", std::nullopt, "method", ""},
      {"S#to_s", "app/services/s.rb", std::nullopt, "method", ""},
      {"S#name=", "app/services/s.rb", std::nullopt, "method", ""},
      {"S#_cache", "app/services/s.rb", std::nullopt, "method", ""},
      {"S#naïve", "app/services/s.rb", std::nullopt, "method", ""},
      {"S#save!", "app/services/s.rb", std::nullopt, "method", "service"},
      {"S#show?", "app/services/s.rb", std::nullopt, "method", "service"},
      {"UserPolicy#show?", "app/policies/user_policy.rb", std::nullopt, "method", ""},
      {"UserPolicy#scope_for", "app/policies/user_policy.rb", std::nullopt, "method", "policy"},
  };
  for (const Case& c : cases) {
    facts::Fact m = Method(c.name, c.file, "", c.exported);
    // Replaces the "method" set by the helper, which lets one row pose as a "function" and be
    // turned away.
    m.SetProp("symbol_kind", c.symbolKind);
    facts::Store store;
    // The link_to call names none of the methods in the table. Without it nothing would be judged,
    // and the rows that expect no candidate would pass whatever the rules did.
    store.Add({m, Caller("app/views/x.erb", {"link_to"})});
    const auto lists = candidates(store);
    if (c.surface.empty()) {
      EXPECT_THAT(lists.unnamed, IsEmpty()) << c.name << " in " << c.file;
    } else {
      // Stops here when the list is not of size one, since the next line reads its first element.
      ASSERT_EQ(lists.unnamed.size(), 1u) << c.name << " in " << c.file;
      EXPECT_EQ(lists.unnamed[0].surface, c.surface) << c.name << " in " << c.file;
    }
  }
  // Not Ruby: never judged.
  facts::Fact ts = Method("Invoice#foo", "app/models/invoice.rb");
  // Everything else about this fact matches the first row of the table, which is reported, so the
  // language alone makes the difference.
  ts.SetProp("language", "typescript");
  facts::Store store;
  store.Add({ts, Caller("app/views/x.erb", {"link_to"})});
  EXPECT_THAT(candidates(store).unnamed, IsEmpty());
}

// Each case adds one fact to a store that would otherwise report handle_created, and says whether
// the method is still reported. The pairs of nearly equal facts mark where a rule stops.
TEST(DeadMethods, WhatKeepsAMethodAlive) {
  struct Case {
    const char* label;
    std::vector<facts::Fact> extra;
    bool reported;
  };
  // The empty text is there on purpose: it starts every name, so counting it would keep every
  // method alive. The row proves only that "handle_" works beside it.
  facts::Fact prefixed = Caller("app/services/dispatch.rb", {"public_send"}, "symbol");
  prefixed.SetProp("dynamic_send_prefixes", base::StringList{"", "handle_"});
  // A list of general values instead of strings. The number has to be skipped without losing the
  // "handle" after it, which starts handle_created.
  facts::Fact prefixReadBack = Caller("app/services/dispatch.rb", {"public_send"}, "symbol");
  prefixReadBack.SetProp("dynamic_send_prefixes", base::ValueList{base::Value(3), base::Value("handle")});
  facts::Fact suffixed = Caller("app/services/dispatch.rb", {"public_send"}, "symbol");
  suffixed.SetProp("dynamic_send_suffixes", base::StringList{"_created"});
  // Same length as "_created", so the lengths alone match and only the comparison of the text
  // keeps the method reported.
  facts::Fact otherSuffix = Caller("app/services/dispatch.rb", {"public_send"}, "symbol");
  otherSuffix.SetProp("dynamic_send_suffixes", base::StringList{"_updated"});
  // A bare string where a list is expected is ignored, even though its text would fit the method.
  facts::Fact prefixWrongType = Caller("app/services/dispatch.rb", {"public_send"}, "symbol");
  prefixWrongType.SetProp("dynamic_send_prefixes", "handle_");
  // Holds no "calls" relation, so only the "names" relation can save the method.
  facts::Fact named = Caller("app/models/order.rb", {}, "symbol");
  named.AddRelation("names", "handle_created");
  facts::Fact route = Caller("config/routes.rb", {}, "route");
  // Becomes Admin::UsersController#handle_created, which is the full name of the method under
  // test.
  route.SetProp("handler", "admin/users#handle_created");
  facts::Fact otherRoute = Caller("config/routes.rb", {}, "route");
  // Gives UsersController#handle_created. Routes are matched with the namespace, so the method in
  // Admin:: is still reported, unlike with reflection, where the namespace is dropped.
  otherRoute.SetProp("handler", "users#handle_created");  // a different controller
  facts::Fact rooted = Method("Admin::UsersController#handle_created", "app/services/users.rb");
  // Kept out of the table because the prop belongs on the method itself and not on an added fact;
  // the check follows the loop.
  rooted.SetProp("root", "callback");

  const std::vector<Case> cases = {
      {"nothing", {}, true},
      {"a send prefix", {prefixed}, false},
      {"a prefix read back as values", {prefixReadBack}, false},
      {"a prefix of the wrong type", {prefixWrongType}, true},
      {"a send suffix", {suffixed}, false},
      {"another send suffix", {otherSuffix}, true},
      {"a names relation", {named}, false},
      {"a qualified call", {Caller("app/views/x.erb", {"Admin::Users.handle_created"})}, false},
      {"a call by full name", {Caller("app/views/x.erb", {"Admin::UsersController#handle_created"})}, false},
      {"a reflected class in another namespace", {Caller("lib/x.rb", {"Other::UsersController.instance_methods"})}, false},
      {"a reflected class of another name", {Caller("lib/x.rb", {"Admin::Users.public_methods"})}, true},
      {"its route", {route}, false},
      {"another controller's route", {otherRoute}, true},
  };
  for (const Case& c : cases) {
    std::vector<facts::Fact> facts = {Method("Admin::UsersController#handle_created", "app/services/users.rb"),
                                      Caller("app/views/x.erb", {"link_to"})};
    // The extra facts go after the method and the unrelated call, so the case labelled "nothing"
    // runs on those two alone and shows that the method is reported by default.
    facts.insert(facts.end(), c.extra.begin(), c.extra.end());
    facts::Store store;
    store.Add(std::move(facts));
    EXPECT_EQ(candidates(store).unnamed.size(), c.reported ? 1u : 0u) << c.label;
  }
  facts::Store store;
  store.Add({rooted, Caller("app/views/x.erb", {"link_to"})});
  EXPECT_THAT(candidates(store).unnamed, IsEmpty()) << "a root";
}

// A routed action of an application with the acronym API: the route's
// handled_by names it as the routes reader did, the handler alone by the
// default inflection (Api::V1::UsersController) does not.
TEST(DeadMethods, ARouteNamesItsActionAsTheRoutesReaderDid) {
  facts::Fact route = Caller("config/routes.rb", {}, "route");
  route.SetProp("handler", "api/v1/users#sync");
  facts::Fact bound = route;
  // The only difference between the two routes. Both carry the same handler, so the relation must
  // be what makes the name match the method's spelling API.
  bound.AddRelation("handled_by", "API::V1::UsersController#sync");
  // The method's controller path would not save it: it is private and under app/controllers/, so
  // it is judged, and the route alone decides.
  for (const auto& [label, r, reported] :
       {std::tuple{"handled_by", bound, false}, std::tuple{"the handler alone", route, true}}) {
    facts::Store store;
    store.Add({Method("API::V1::UsersController#sync", "app/controllers/api/v1/users_controller.rb"),
               Caller("app/views/x.erb", {"link_to"}), r});
    EXPECT_EQ(candidates(store).unnamed.size(), reported ? 1u : 0u) << label;
  }
}

TEST(DeadMethods, SpecFilesOnlyMakeTheSpecOnlyShape) {
  facts::Store store;
  // The first spec names the method twice, once as a call on a receiver. Both targets have the
  // bare name recalc, yet the file must be listed once.
  store.Add({Method("Invoice#recalc", "app/models/invoice.rb"),
             Caller("spec/models/invoice_spec.rb", {"recalc", "invoice.recalc"}, "test_ref"),
             Caller("test/models/invoice_test.rb", {"recalc"}, "test_ref")});
  const auto lists = candidates(store);
  EXPECT_THAT(lists.unnamed, IsEmpty());
  ASSERT_EQ(lists.specOnly.size(), 1u);
  EXPECT_THAT(lists.specOnly[0].specs,
              ElementsAre("spec/models/invoice_spec.rb", "test/models/invoice_test.rb"));

  // One naming file outside spec/ and test/ directories keeps it alive.
  store.Add(Caller("app/views/invoices/show.html.erb", {"recalc"}));
  const auto alive = candidates(store);
  EXPECT_THAT(alive.specOnly, IsEmpty());
  EXPECT_THAT(alive.unnamed, IsEmpty());
}

// A store far larger than one range of the passes on the workers, the
// facts of one verdict far apart: RSpec files naming a method from many
// ranges are listed once each and sorted, a naming outside the RSpec tree in a late
// range keeps its method alive whatever named it before, and a send prefix
// recorded in the last range counts for methods of the first.
TEST(DeadMethods, AStoreOfManyRangesJudgesAsOneReadingInTurn) {
  // The three methods stand in the first range. With the 40000 facts of the loop and the three
  // after it the store holds 40006, which makes three ranges of 16384 for the first pass and ten
  // of 4096 for the look-ups.
  std::vector<facts::Fact> facts = {Method("Invoice#recalc", "app/models/invoice.rb"),
                                    Method("Invoice#total", "app/models/invoice.rb"),
                                    Method("Invoice#export_csv", "app/models/invoice.rb")};
  for (int i = 0; i < 40000; ++i) {
    const std::string n = std::to_string(i);
    // Hits eight times, at 0, 5000 and so on to 35000, and numbers the files downwards from s8 to
    // s1. Store order is thus the reverse of the expected order, so the list is right only if it
    // is sorted.
    if (i % 5000 == 0) {
      facts.push_back(Caller("spec/models/s" + std::to_string(8 - i / 5000) + "_spec.rb", {"recalc", "total"},
                             "test_ref"));
    } else {
      // Every filler call has a bare name of its own, h1, h2 and so on, none of which is a method
      // under test. They make the store large without changing a verdict.
      facts.push_back(Caller("lib/filler" + n + ".rb", {"Helper.h" + n}));
    }
  }
  // Names recalc from s8 a second time, far from the first. The check for immediate repeats cannot
  // see that, so the joined list has to be cleared of duplicates.
  facts.push_back(Caller("spec/models/s8_spec.rb", {"recalc"}, "test_ref"));
  // Saves total, which eight spec files have named before it; their entries must then be
  // discarded.
  facts.push_back(Caller("app/views/invoices/show.html.erb", {"total"}));
  facts::Fact sends = Caller("lib/exporter.rb", {"send"});
  // Nothing calls export_csv, so only this prefix, found in the last range, keeps it off the
  // unnamed list.
  sends.SetProp("dynamic_send_prefixes", base::StringList{"export_"});
  facts.push_back(std::move(sends));
  facts::Store store;
  store.Add(std::move(facts));
  const auto lists = candidates(store);
  EXPECT_THAT(lists.unnamed, IsEmpty());
  ASSERT_EQ(lists.specOnly.size(), 1u);
  EXPECT_EQ(lists.specOnly[0].name, "Invoice#recalc");
  std::vector<std::string> want;
  // Eight files, each once, although s8 appears twice in the store.
  for (int k = 1; k <= 8; ++k) want.push_back("spec/models/s" + std::to_string(k) + "_spec.rb");
  EXPECT_EQ(lists.specOnly[0].specs, want);
}

TEST(DeadMethods, EqualNamesSortByRepositoryThenFile) {
  facts::Store store;
  // Added in an order that is wrong for each sort key: foo before bar, web before api and z.rb
  // before b.rb. Plain store order could not pass.
  store.Add({Method("Invoice#foo", "app/models/z.rb", "web"), Method("Invoice#foo", "app/models/b.rb", "web"),
             Method("Invoice#foo", "app/models/a.rb", "api"), Method("Invoice#bar", "app/models/a.rb", "web"),
             Caller("app/views/x.erb", {"link_to"})});
  const auto lists = candidates(store);
  ASSERT_EQ(lists.unnamed.size(), 4u);
  std::vector<std::string> order;
  for (const candidate& c : lists.unnamed) order.push_back(c.name + " " + c.repo + " " + c.file);
  EXPECT_THAT(order, ElementsAre("Invoice#bar web app/models/a.rb", "Invoice#foo api app/models/a.rb",
                                 "Invoice#foo web app/models/b.rb", "Invoice#foo web app/models/z.rb"));
}

// 60 unnamed and 55 spec-only candidates in repository a, 10 unnamed in b.
std::vector<facts::Fact> CappedStore() {
  std::vector<facts::Fact> facts;
  // The number is padded to two digits so that order by name equals order by number, and the cap
  // therefore keeps 00 to 49.
  for (int i = 0; i < 60; ++i) facts.push_back(Method(fmt::format("A#unnamed_{:02d}", i), "app/models/a.rb", "a"));
  for (int i = 0; i < 55; ++i) {
    const std::string m = fmt::format("spec_only_{:02d}", i);
    facts.push_back(Method("A#" + m, "app/models/a.rb", "a"));
    facts::Fact spec = Caller("spec/a_spec.rb", {m}, "test_ref");
    // The label of the spec fact plays no part in the cap, which counts by the repository of the
    // method.
    spec.repo = "a";
    facts.push_back(std::move(spec));
  }
  for (int i = 0; i < 10; ++i) facts.push_back(Method(fmt::format("B#unnamed_{:02d}", i), "app/models/b.rb", "b"));
  return facts;
}

TEST(DeadMethods, CapsEachShapePerRepositoryAndClaimsWhatItLists) {
  const auto insights = Explained(CappedStore());
  // 50 spec-only, 50 + 10 unnamed, one summary for the 10 + 5 dropped.
  ASSERT_EQ(insights.size(), 111u);
  // The positions below follow from the order of the lists: 0 to 49 are spec-only, 50 to 99 the
  // unnamed of repository a, 100 to 109 those of b, and 110 is the summary.
  EXPECT_EQ(insights[0].title, "A#spec_only_00 is called only from specs");
  EXPECT_EQ(insights[49].title, "A#spec_only_49 is called only from specs");
  EXPECT_EQ(insights[50].title, "A#unnamed_00 has no caller the graph can see");
  EXPECT_EQ(insights[99].title, "A#unnamed_49 has no caller the graph can see");
  // Repository b loses nothing, since its 10 methods are counted apart from the 60 of a.
  EXPECT_EQ(insights[100].title, "B#unnamed_00 has no caller the graph can see");
  const facts::Insight& summary = insights[110];
  EXPECT_EQ(summary.title, "Additional unnamed methods: 15 more");
  EXPECT_EQ(summary.description,
            "15 further methods are named by nothing the graph holds, or only by specs, and are "
            "not listed individually. They are the same kind of candidate as those above, not a "
            "weaker one: the list is capped so a repository with hundreds does not bury every "
            "other finding. query_facts over the scoped surfaces returns the rest.");
  EXPECT_DOUBLE_EQ(summary.confidence, 0.5);
  // The summary speaks for many methods, so its evidence must be left unset and not merely empty.
  EXPECT_FALSE(summary.evidence.has_value());
  EXPECT_THAT(summary.actions,
              ElementsAre("Read the listed candidates first; they are ranked by the stronger of the two shapes"));

  facts::Store store;
  store.Add(CappedStore());
  const auto lists = reportable(store);
  EXPECT_EQ(lists.dropped, 15u);
  std::set<std::string, std::less<>> listed;
  for (const auto& name : Names(lists.unnamed)) listed.insert(name);
  for (const auto& name : Names(lists.specOnly)) listed.insert(name);
  // The claimed names must be exactly the listed ones. A dropped method that was claimed would be
  // left out by the dead-code finder as well and appear by name in neither report.
  EXPECT_EQ(ClaimedSymbols(store), listed);
  EXPECT_EQ(listed.size(), 110u);
  // Numbering starts at 00, so 50 is the first unnamed method past the cap.
  EXPECT_THAT(ClaimedSymbols(store), Not(Contains("A#unnamed_50")));
}

// Reduces the findings to names, so the tests do not depend on the other fields of an orphan.
std::vector<std::string> OrphanNames(const facts::Store& store) {
  std::vector<std::string> out;
  for (const orphans::Orphan& o : orphans::Detect(store)) out.push_back(o.Name.str());
  return out;
}

TEST(DeadMethods, TheDeadCodeFinderLeavesClaimedMethodsToIt) {
  // Two private methods that nothing names; the one under app/mailers/ is
  // never judged here.
  const std::vector<facts::Fact> methods = {
      Method("Invoice#recalc", "app/models/invoice.rb"),
      Method("WeeklyMailer#digest_rows", "app/mailers/weekly_mailer.rb")};
  // Without a call index nothing is claimed and the finder has both.
  facts::Store unjudged;
  // The methods alone make no call index, so this explainer stays silent, and the finder has to
  // report both or they would be lost.
  unjudged.Add(methods);
  ASSERT_THAT(ClaimedSymbols(unjudged), IsEmpty());
  // A superset is enough: the test is about these two methods, not about what else the finder may
  // report.
  EXPECT_THAT(OrphanNames(unjudged), ::testing::IsSupersetOf({"Invoice#recalc", "WeeklyMailer#digest_rows"}));

  facts::Store store;
  store.Add(methods);
  // This one unrelated call changes who reports Invoice#recalc: the explainer now has an index,
  // claims the method, and the finder drops it.
  store.Add(Caller("app/views/x.erb", {"link_to"}));
  ASSERT_THAT(ClaimedSymbols(store), ElementsAre("Invoice#recalc"));
  const auto found = OrphanNames(store);
  // The mailer method shows that the finder gives up claimed names only, not every Ruby method
  // once the explainer has something to say.
  EXPECT_THAT(found, Contains("WeeklyMailer#digest_rows"));
  EXPECT_THAT(found, Not(Contains("Invoice#recalc")));
}

TEST(DeadMethods, TextOperations) {
  // One input is run through four functions, so a row shows where they differ. For
  // a::b.c#d.methods, bareName cuts at the last dot, methodName cuts at the "#", and
  // reflectedClass removes ".methods" and then the scope, leaving b.c#d.
  struct Case {
    std::string_view in, bare, reflected, method, relative;
  };
  // The functions look at text alone and do not check what kind it is: a file path run through
  // bareName or methodName gives its extension, rb, while one without a dot, README, gives itself
  // or nothing.
  for (const Case& c : std::vector<Case>{
           {"Admin::Billing.charge", "charge", "", "charge", "Admin::Billing.charge"},
           {"recalc", "recalc", "", "", "recalc"},
           {"Invoice#total", "total", "", "total", "Invoice#total"},
           {"Admin::Widget.instance_methods", "instance_methods", "Widget", "instance_methods",
            "Admin::Widget.instance_methods"},
           {"Widget.public_instance_methods", "public_instance_methods", "Widget",
            "public_instance_methods", "Widget.public_instance_methods"},
           {"a::b.c#d.methods", "methods", "b.c#d", "d.methods", "a::b.c#d.methods"},
           {"packs/billing/app/models/invoice.rb", "rb", "", "rb", "app/models/invoice.rb"},
           {"engines/x/spec/a_spec.rb", "rb", "", "rb", "spec/a_spec.rb"},
           {"src/apps/app.rb", "rb", "", "rb", "src/apps/app.rb"},
           {"README", "README", "", "", "README"},
       }) {
    EXPECT_EQ(bareName(c.in), c.bare) << c.in;
    EXPECT_EQ(reflectedClass(c.in), c.reflected) << c.in;
    EXPECT_EQ(methodName(c.in), c.method) << c.in;
    EXPECT_EQ(repoRelative(c.in), c.relative) << c.in;
  }
}

}  // namespace
}  // namespace tarvo::explainers::deadmethods
