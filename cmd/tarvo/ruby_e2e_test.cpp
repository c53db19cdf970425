// What a user sees after a full snapshot of a small Rails application: the
// Ruby extractor's facts, the binders' roots, mixins and Stimulus edges, and
// the Ruby explainers' findings, all from one run of the built program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cmd/tarvo/e2e_util.h"
#include "internal/base/json_reader.h"
#include "internal/engine/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::cmd {
namespace {

using engine::testing::Slurp;
using engine::testing::TempDir;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// The program runs once on a private copy of the fixture, and the checks then read its results in
// three stages: the log, the facts reloaded from facts.jsonl, and the titles in insights.json. A
// failed run or an unreadable facts file ends the test at once, while later mismatches are
// collected, so one run can report several.
TEST(RubyEndToEnd, ASnapshotOfARailsAppCarriesRootsMixinsStimulusEdgesAndFindings) {
  TempDir t;
  const std::string repo = e2e::CopyFixture(TARVO_TESTDATA_DIR "/ruby-e2e", t.path() + "/repo");
  const e2e::Generated run = e2e::Generate(repo, t.path() + "/home");
  ASSERT_EQ(run.exit_code, 0) << run.log;

  // The roots: two routed actions and one job, nothing else.
  EXPECT_THAT(run.log, HasSubstr("[framework-roots] 3 root(s) (route 2, job 1, mailer 0, hook 0, task 0, callback 0); "
                                 "8 route handler(s) name no known action; 6 symbol(s) reached, 3 method(s) "
                                 "unreached\n"))
      << run.log;
  // The two includers are Order and Invoice, checked one by one below; each gains
  // Trackable#track_change, which makes the two projected members.
  EXPECT_THAT(run.log, HasSubstr("[mixin-owner] 2 includer(s) own 2 projected member(s) through 2 mixin(s); 0 mixin(s) "
                                 "name no module fact\n"));
  // The single edge is the one from the orders index view to SearchController.filter, followed
  // below through its dependency fact.
  EXPECT_THAT(run.log, HasSubstr("[binder:stimulus-resolver] bound 1 Stimulus handler edge(s)\n"));

  facts::Store store;
  ASSERT_TRUE(store.ReadJSONLFile(repo + "/.tarvo/facts.jsonl").ok());

  struct rootCase {
    std::string symbol, root, reached_from;
  };
  // The first three rows are the three roots counted in the log. A root expects no reached_from,
  // and a method that is merely reached expects no root. The joined value "job,route" is compared
  // as one text, so its order matters. The last row expects neither mark, and the same method must
  // turn up under dead-methods below.
  const rootCase roots[] = {
      {"OrdersController#index", "route", ""},
      {"Admin::ReportsController#index", "route", ""},
      {"InvoiceJob#perform", "job", ""},
      {"OrdersController#current_account_id", "", "route"},
      {"InvoiceJob#mark_sent", "", "job"},
      {"Trackable", "", "job,route"},  // included by models both walks reach
      {"Admin::ReportsController#legacy_filter", "", ""},
  };
  for (const rootCase& c : roots) {
    SCOPED_TRACE(c.symbol);
    const auto f = e2e::OneFact(store, "symbol", c.symbol);
    if (!f) continue;
    EXPECT_EQ(f->PropString("root").view(), c.root);
    EXPECT_EQ(f->PropString("reached_from").view(), c.reached_from);
  }
  // The route fact bears the root mark too, not just the action that handles it.
  if (const auto route = e2e::OneFact(store, "route", "/orders")) {
    EXPECT_EQ(route->PropString("root").view(), "route");
    EXPECT_THAT(e2e::Targets(*route, "handled_by"), ElementsAre("OrdersController#index"));
  }

  // Every includer of the concern owns its method.
  for (const std::string includer : {"Order", "Invoice"}) {
    SCOPED_TRACE(includer);
    const auto f = e2e::OneFact(store, "symbol", includer);
    if (!f) continue;
    // Exactly one target is allowed, so a second owned method or a repeated edge fails here.
    EXPECT_THAT(e2e::Targets(*f, "has_method"), ElementsAre("Trackable#track_change"));
    // Read back from JSON, a map of texts is a map of values.
    const base::Value* members = f->Prop("mixin_members");
    const base::ValueMap* map = members == nullptr ? nullptr : members->as_map();
    EXPECT_NE(map, nullptr) << "no mixin_members map";
    // Moving on to the next includer, where an ASSERT would end the whole test, keeps Invoice
    // checked when Order has no map.
    if (map == nullptr) continue;
    EXPECT_EQ(map->size(), 1u);
    const base::Value* kind = map->find("Trackable#track_change");
    EXPECT_TRUE(kind != nullptr && kind->as_string() != nullptr && kind->as_string()->view() == "include")
        << "mixin_members lacks Trackable#track_change: include";
  }

  // The markup's data-action reaches the TypeScript controller's method.
  if (const auto binding =
          e2e::OneFact(store, "dependency", "stimulus-binding: app/views/orders/index.html.erb -> search")) {
    EXPECT_THAT(e2e::Targets(*binding, "calls"), ElementsAre("app/javascript/controllers.SearchController.filter"));
    EXPECT_THAT(e2e::Targets(*binding, "depends_on"), ElementsAre("app/javascript/controllers/search_controller.ts"));
    // A bound handler must lack this prop altogether; an empty value would fail as well.
    EXPECT_EQ(binding->Prop("stimulus_unresolved"), nullptr);
  }
  if (const auto coverage = e2e::OneFact(store, "extraction", "stimulus:actions")) {
    // The zero is expected to be written out, so a missing count does not pass for a clean result.
    EXPECT_EQ(coverage->PropString("unresolved_macros").view(), "unresolved_handler=0");
  }

  // A namespaced resources call: seven actions, eight routes, each handled by
  // the namespaced controller's action.
  std::vector<std::string> photos;
  for (const facts::Fact& f : store.ByKind("route")) {
    // The eight routes spread over four paths, so they are gathered by prefix instead of by one
    // exact name.
    if (!f.name.view().starts_with("/admin/photos")) continue;
    const std::vector<std::string> handled = e2e::Targets(f, "handled_by");
    // A route with no handler or with several ends in "?", which shows up in the failure message
    // and keeps front() off an empty list.
    photos.push_back(f.PropString("method").str() + " " + f.name.str() + " " + f.PropString("handler").str() +
                     " => " + (handled.size() == 1 ? handled.front() : "?"));
  }
  // Order is free but the count is not: a duplicate route fails. PATCH and PUT both lead to
  // update, which is how seven actions give eight routes.
  EXPECT_THAT(photos, UnorderedElementsAreArray(std::vector<std::string>{
                          "GET /admin/photos admin/photos#index => Admin::PhotosController#index",
                          "POST /admin/photos admin/photos#create => Admin::PhotosController#create",
                          "GET /admin/photos/new admin/photos#new => Admin::PhotosController#new",
                          "GET /admin/photos/:id/edit admin/photos#edit => Admin::PhotosController#edit",
                          "GET /admin/photos/:id admin/photos#show => Admin::PhotosController#show",
                          "PATCH /admin/photos/:id admin/photos#update => Admin::PhotosController#update",
                          "PUT /admin/photos/:id admin/photos#update => Admin::PhotosController#update",
                          "DELETE /admin/photos/:id admin/photos#destroy => Admin::PhotosController#destroy",
                      }));

  const auto titles = e2e::InsightTitlesBySource(Slurp(repo + "/.tarvo/insights.json"));
  // An explainer without findings yields an empty list, so its matcher fails with a readable
  // message.
  auto titlesOf = [&](const std::string& explainer) {
    const auto it = titles.find(explainer);
    return it == titles.end() ? std::vector<std::string>{} : it->second;
  };
  EXPECT_THAT(titlesOf("entry-points"),
              ElementsAre("3 entry points: 2 routed actions, 1 jobs, 0 mailer actions, 0 hooks, 0 tasks, 0 callbacks"));
  // Both titles are required, in this order and with no third; a call from a spec does not keep
  // Invoice#recalc off the list.
  EXPECT_THAT(titlesOf("dead-methods"), ElementsAre("Invoice#recalc is called only from specs",
                                                    "Admin::ReportsController#legacy_filter has no caller the graph "
                                                    "can see"));
  // Other domain findings may stand beside this one, unlike the exact lists around it.
  EXPECT_THAT(titlesOf("domain"), Contains("Account is referenced by 12 other models"));
  EXPECT_THAT(titlesOf("query-loops"), ElementsAre("OrdersController#index issues order.items once per iteration"));
  EXPECT_THAT(run.out, IsEmpty());
}

}  // namespace
}  // namespace tarvo::cmd
