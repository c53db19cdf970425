/*
 * Checks the endpoint chain by building small fact stores in memory, running Analyze on them and
 * comparing the resulting Impact, its JSON text and its summary. Short builder functions make the
 * route, symbol, storage and association facts; Rails() combines them into the application that
 * several tests share, and the other tests list only the facts their case needs. Served loads the
 * facts into a store and then builds the graph, which the step from controllers to models depends
 * on. Most calls pass no caller finder, so their results list no callers. The last test calls the
 * naming helpers directly, without a store.
 */
#include "internal/endpoint/endpoint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/facts/graph_testutil.h"

namespace tarvo::endpoint {
namespace {

using facts::testing::F;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The path is the fact's own name and the handler only a property. There is no handled_by relation
// here, so the controller has to be found from the handler text.
F ServerRoute(std::string_view method, std::string_view path, std::string_view handler) {
  return F("route", path).File("config/routes.rb").Repo("api").Prop("method", method).Prop("handler", handler)
      .Prop("framework", "rails");
}

F Class(std::string_view name) { return F("symbol", name).Repo("api").Prop("symbol_kind", "class"); }
F Method(std::string_view name) { return F("symbol", name).Repo("api").Prop("symbol_kind", "method"); }
// The storage fact is what makes a class count as a model, and its table property is what the
// expected table lists show.
F Model(std::string_view name, std::string_view table) {
  return F("storage", name).Repo("api").Prop("storage_kind", "model").Prop("table", table);
}
// The direction lies in the two properties: Assoc("Candidate", "Company") is named
// Candidate->Company, with Candidate as the model and Company as the target.
F Assoc(std::string_view model, std::string_view target) {
  return F("association", std::string(model) + "->" + std::string(target)).Prop("model", model).Prop("target", target);
}

// A Rails application: candidates are listed through a controller that
// calls a model method; the model belongs to a company; a resource class
// sits beside the controller.
std::vector<facts::Fact> Rails() {
  // Some facts are here to be left out or told apart: the mock route and the client route resemble
  // the GET route, and the Ember route has no method. No calls relation leads to
  // CandidateResource, yet the tests expect its Skill among the models, so changing its name or
  // namespace changes their results.
  return {
      ServerRoute("GET", "/v1/candidates", "api/v1/candidates#index"),
      ServerRoute("POST", "/v1/candidates", "api/v1/candidates#create"),
      ServerRoute("GET", "/v1/candidates/mock", "api/v1/candidates#index").Prop("test_double", true),
      F("route", "/v1/candidates").Repo("web").File("web/app/routes/candidates/index.js")
          .Prop("role", "client").Prop("method", "GET"),
      F("route", "/candidates").Repo("web").Prop("framework", "ember").Prop("ember_route_name", "candidates.index"),
      Class("Api::V1::CandidatesController"),
      Method("Api::V1::CandidatesController#index").Rel("calls", "Candidate#search"),
      Method("Api::V1::CandidatesController#create").Rel("calls", "Api::V1::CandidateBuilder#build"),
      Class("Api::V1::CandidateBuilder"),
      Method("Api::V1::CandidateBuilder#build").Rel("calls", "Audit#log"),
      Class("Api::V1::CandidateResource"),
      Method("Api::V1::CandidateResource#attributes").Rel("calls", "Skill"),
      Class("Candidate"),
      Method("Candidate#search"),
      Model("Candidate", "candidates"),
      Model("Company", "companies"),
      Model("Skill", "skills"),
      Model("Audit", "audits"),
      Assoc("Candidate", "Company"),
      Assoc("Candidate", "Skill"),
      Assoc("Audit", "Candidate"),
  };
}

// Holds the store for the length of a test. The graph is built after the facts are added, as it is
// made from them; passing false leaves it out, for the case where the chain can't get past the
// controller.
struct Served {
  facts::Store store;
  explicit Served(std::vector<facts::Fact> facts, bool graph = true) {
    store.Add(std::move(facts));
    if (graph) store.BuildGraph();
  }
};

std::string Json(const Impact& impact) {
  std::string out;
  base::JsonWriter w(out, base::JsonStyle::Indented);
  WriteJSON(w, impact);
  return out;
}

// Method and path are joined by a space, so a route without a method starts with one, as in "
// /candidates".
std::vector<std::string> Paths(const Impact& impact) {
  std::vector<std::string> out;
  for (const Route& r : impact.routes) out.push_back(r.method + " " + r.path);
  return out;
}

// Follows one query to the end and compares the whole JSON. Candidate comes from the index action,
// Audit from create through CandidateBuilder, and Skill from CandidateResource. Skill is also
// associated with Candidate but is already a model, so only Company counts as associated. The four
// tables are those of the three models and of Company.
TEST(EndpointChain, FollowsRouteControllerModelsAssociationsTablesAndCallers) {
  Served s(Rails());
  // The finder is the caller's: here every client route calls everything.
  const CallerFinder finder = [&](const std::vector<facts::Fact>& routes) {
    // The finder gets only the routes that are followed: the POST route and the mock one are not
    // among them.
    EXPECT_EQ(routes.size(), 1u);
    std::vector<facts::Fact> out;
    for (const facts::Fact& f : s.store.ByKind("route")) {
      if (f.PropString("role") == "client") out.push_back(f);
    }
    // The same call site is returned twice, yet one caller is expected, since callersFrom keeps a
    // file once. The fixture's client route keeps out from being empty here, which front() needs.
    out.push_back(out.front());
    return out;
  };
  // The outer spaces and the capital C don't hinder the match, while the query member below still
  // shows the text as given. A limit of 0 means 25.
  const Impact impact = Analyze(s.store, " GET /v1/Candidates ", 0, finder);
  EXPECT_EQ(Json(impact), R"({
  "query": " GET /v1/Candidates ",
  "routes": [
    {
      "method": "GET",
      "path": "/v1/candidates",
      "handler": "api/v1/candidates#index",
      "file": "config/routes.rb"
    }
  ],
  "controllers": [
    "Api::V1::CandidatesController"
  ],
  "models": [
    "Audit",
    "Candidate",
    "Skill"
  ],
  "associated_models": [
    "Company"
  ],
  "associated_total": 1,
  "tables": [
    "audits",
    "candidates",
    "companies",
    "skills"
  ],
  "callers": [
    {
      "file": "web/app/routes/candidates/index.js",
      "screen": "/candidates"
    }
  ],
  "summary": "1 route(s) -\u003e 1 controller(s) -\u003e 3 model(s) -\u003e 1 associated model(s), touching 4 table(s). Called from 1 file(s), 1 of them a frontend screen."
})");
}

TEST(EndpointChain, ParsesTheVerbAndMatchesFragmentsIgnoringCase) {
  Served s(Rails());
  // A lower-case verb still counts as a verb, so the POST route of the same path is left out.
  EXPECT_THAT(Paths(Analyze(s.store, "get /v1/candidates", 0, nullptr)), ElementsAre("GET /v1/candidates"));
  // No verb: every method, and routes without one; the client and mock
  // routes never match.
  EXPECT_THAT(Paths(Analyze(s.store, "CANDIDATES", 0, nullptr)),
              ElementsAre(" /candidates", "GET /v1/candidates", "POST /v1/candidates"));
  // A first word that is no verb is part of the fragment.
  const Impact fetch = Analyze(s.store, "FETCH /v1/candidates", 0, nullptr);
  // The fragment is the whole text, FETCH and the space included, and no path contains that.
  EXPECT_THAT(fetch.routes, IsEmpty());
  EXPECT_EQ(fetch.stopped_at, "route");
  EXPECT_EQ(fetch.summary, "No server route matches \"FETCH /v1/candidates\".");
  // A query without a match still has its routes member, as null.
  EXPECT_THAT(Json(fetch), HasSubstr("\"routes\": null"));
}

TEST(EndpointChain, CapsTheRoutesFollowed) {
  std::vector<facts::Fact> facts;
  // Starting at 100 gives all paths three digits, so their order as text is also their order as
  // numbers.
  for (int i = 0; i < 30; ++i) facts.push_back(ServerRoute("GET", "/r" + std::to_string(100 + i), "x#y"));
  Served s(facts);
  const Impact capped = Analyze(s.store, "/r", 0, nullptr);
  EXPECT_EQ(capped.routes.size(), 25u);
  // The 25 routes kept run from /r100 to /r124. No class is in the store, hence the 0 controllers
  // in the summary.
  EXPECT_EQ(capped.routes.back().path, "/r124");
  EXPECT_THAT(capped.summary, StartsWith("25 route(s) (capped) -> 0 controller(s)"));
  // 25 is the default and not an upper bound: a larger limit lets all 30 through.
  EXPECT_EQ(Analyze(s.store, "/r", 1000, nullptr).routes.size(), 30u);
}

TEST(EndpointChain, StopsWhereTheChainEnds) {
  Served s(Rails());
  {
    // This route has neither a handler property nor a handled_by relation, so nothing names a
    // controller.
    Served express({F("route", "/api/users").Repo("svc").Prop("method", "GET").Prop("framework", "express")});
    const Impact impact = Analyze(express.store, "GET /api/users", 0, nullptr);
    EXPECT_EQ(impact.stopped_at, "controller");
    EXPECT_EQ(impact.summary,
              "1 route(s) -> 0 controller(s) -> 0 model(s). The chain stops at the controller: no class in this "
              "repository answers to the handler these routes name, so what they reach is unknown rather than "
              "nothing.");
  }
  {
    // The namespace is part of the key: the handler gives users and the class admin/users, so they
    // don't meet.
    Served users({ServerRoute("GET", "/users/1", "users#show"), Class("Admin::UsersController")});
    EXPECT_EQ(Analyze(users.store, "/users", 0, nullptr).stopped_at, "controller");
  }
  {
    // The builder reaches Audit only in a second pass; without a graph the
    // chain stops at the models.
    Served nograph(Rails(), false);
    const Impact impact = Analyze(nograph.store, "POST /v1/candidates", 0, nullptr);
    // The controller is found from the handler text even without a graph; only the step to the
    // models needs one.
    EXPECT_THAT(impact.controllers, ElementsAre("Api::V1::CandidatesController"));
    EXPECT_EQ(impact.stopped_at, "model");
    EXPECT_THAT(impact.summary, HasSubstr(" The chain stops at the controller's dependencies:"));
  }
  // The whole controller is followed, so both actions' reach shows.
  EXPECT_THAT(Analyze(s.store, "POST /v1/candidates", 0, nullptr).models, ElementsAre("Audit", "Candidate", "Skill"));
}

TEST(EndpointChain, HandledByRelationsNameTheHandlerMethods) {
  // Both routes carry a handled_by relation. The first handler text is written with "::" where the
  // symbol has "#", and the second, carts_handler, resembles no class at all.
  Served s({
      F("route", "/orders").Repo("api").Prop("method", "GET").Prop("handler", "Shop::OrdersController::list")
          .Rel("handled_by", "Shop::OrdersController#list"),
      F("route", "/carts").Repo("api").Prop("method", "GET").Prop("handler", "carts_handler")
          .Rel("handled_by", "Shop::CartsController#show"),
      Class("Shop::OrdersController"),
      Method("Shop::OrdersController#list").Rel("calls", "Order"),
      Method("Shop::OrdersController#other").Rel("calls", "Secret"),
      Class("Shop::CartsController"),
      Method("Shop::CartsController#show").Rel("calls", "Cart#total"),
      Model("Order", "orders"),
      Model("Secret", "secrets"),
      Model("Cart", "carts"),
  });
  // Only the named handler method is followed, not the whole class.
  const Impact orders = Analyze(s.store, "/orders", 0, nullptr);
  EXPECT_THAT(orders.controllers, ElementsAre("Shop::OrdersController"));
  // Secret is called only by the method other, so its absence shows that the rest of the class was
  // not followed.
  EXPECT_THAT(orders.models, ElementsAre("Order"));
  const Impact carts = Analyze(s.store, "/carts", 0, nullptr);
  // The controller can only come from the relation's target, Shop::CartsController#show, cut
  // before its "#".
  EXPECT_THAT(carts.controllers, ElementsAre("Shop::CartsController"));
  EXPECT_THAT(carts.models, ElementsAre("Cart"));
}

// Handlers named by a dotted path (Java, C#, TypeScript, Go) carry no "#"
// or "::": the controller is the type the handler method is declared in.
TEST(EndpointChain, TheHandlerMethodsDeclaringTypeIsTheController) {
  // The name has slashes in its directory part and one dot before the type, so the type must be
  // split off at the last dot of the method's name.
  const std::string api = "src/main/java/io/spring/api.ArticleFavoriteApi";
  Served s({
      F("route", "/articles/{slug}/favorite").Repo("api").Prop("method", "POST")
          .Prop("handler", api + ".favoriteArticle").Rel("handled_by", api + ".favoriteArticle"),
      F("route", "/users").Repo("api").Prop("method", "GET").Prop("handler", "pkg/web.Server.users")
          .Rel("handled_by", "pkg/web.Server.users"),
      Class(api),
      Method(api + ".favoriteArticle").Prop("receiver", "ArticleFavoriteApi").Rel("calls", "ArticleRepository"),
      Class("pkg/web.Server"),
      // A receiver that is not the owner part of the name names no type.
      Method("pkg/web.Server.users").Prop("receiver", "*Handler").Rel("calls", "User"),
      Model("ArticleRepository", "articles"),
      Model("User", "users"),
  });
  // A bare fragment may match anywhere in a path, here the last part of /articles/{slug}/favorite.
  const Impact favorite = Analyze(s.store, "favorite", 0, nullptr);
  EXPECT_THAT(favorite.controllers, ElementsAre(api));
  EXPECT_THAT(favorite.models, ElementsAre("ArticleRepository"));
  const Impact users = Analyze(s.store, "/users", 0, nullptr);
  // The receiver *Handler is reduced to Handler, which pkg/web.Server doesn't end with.
  // declaringType then gives nothing, even though a class of that name is in the store.
  EXPECT_THAT(users.controllers, IsEmpty());
  EXPECT_EQ(users.stopped_at, "controller");
}

TEST(EndpointChain, ListsTwentyFiveAssociatedModelsOfAHubButCountsAndTablesThemAll) {
  std::vector<facts::Fact> facts = {
      ServerRoute("GET", "/hub", "hubs#show"),
      Class("HubsController"),
      Method("HubsController#show").Rel("calls", "Hub"),
      Model("Hub", "hubs"),
  };
  // Makes M10 to M49, each with a table of its own and an association from Hub.
  for (int i = 0; i < 40; ++i) {
    const std::string name = "M" + std::to_string(10 + i);
    facts.push_back(Model(name, "t" + std::to_string(10 + i)));
    facts.push_back(Assoc("Hub", name));
  }
  Served s(facts);
  const Impact impact = Analyze(s.store, "/hub", 0, nullptr);
  // The total is taken before the list is cut to 25, and the tables follow the total: 40 of the
  // associated models and the hub's own make 41.
  EXPECT_EQ(impact.associated_total, 40);
  EXPECT_EQ(impact.associated.size(), 25u);
  EXPECT_EQ(impact.tables.size(), 41u);
  EXPECT_THAT(impact.summary, StartsWith("1 route(s) -> 1 controller(s) -> 1 model(s) -> 40 associated model(s) "
                                         "(25 shown), touching 41 table(s). That association count is dominated"));
}

TEST(EndpointChain, NamesMeetThroughTheirKeys) {
  // Underscores and case vanish from the key, so a class name and a handler path give the same
  // text, with or without the controller suffix.
  EXPECT_EQ(ControllerKey("Api::V1::UserRolesController"), "api/v1/userroles");
  EXPECT_EQ(ControllerKey("api/v1/user_roles"), "api/v1/userroles");
  EXPECT_EQ(ControllerKey("admin/user_roles_controller"), "admin/userroles");
  EXPECT_EQ(ownerOf("Candidate#save"), "Candidate");
  EXPECT_EQ(ownerOf("Billing::Invoice::total"), "Billing::Invoice");
  // The only "::" is at the very start, so there is no owner before it.
  EXPECT_EQ(ownerOf("::top"), "");
  EXPECT_EQ(ownerOf("plain"), "");
  struct Case {
    std::string_view word;
    std::vector<std::string> want;
  };
  // The cases cover each ending rule and its limits: status loses its s although statu is no word,
  // class keeps its double s, and ies is just long enough for the first rule, which leaves only y.
  for (const Case& c : std::vector<Case>{{"categories", {"categories", "category"}},
                                         {"addresses", {"addresses", "address"}},
                                         {"status", {"status", "statu"}},
                                         {"class", {"class"}},
                                         {"ies", {"ies", "y"}}}) {
    EXPECT_EQ(singularCandidates(c.word), c.want) << c.word;
  }
  const std::unordered_map<std::string, std::string> ember = {{"users/index", "/users"}};
  // The path has backslashes and still finds the slash-form key; the one below has no routes
  // directory and so no screen.
  EXPECT_EQ(screenFor("web\\app\\routes\\users\\index.ts", ember), "/users");
  EXPECT_EQ(screenFor("web/app/controllers/users/index.ts", ember), "");
}

}  // namespace
}  // namespace tarvo::endpoint
