// A small TypeScript client beside its backend, listed as two repositories,
// for seven backends (Express, gin, ASP.NET, Flask, an OpenAPI document,
// Spring, Symfony): every call the client makes links to the route that
// serves it, although the client names its paths without the backend's /api
// prefix (its API root is set elsewhere), for ASP.NET in another letter case,
// and for the last four with the prefixes the backend declares away from its
// routes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cmd/tarvo/e2e_util.h"
#include "internal/engine/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::cmd {
namespace {

using engine::testing::TempDir;
using ::testing::UnorderedElementsAreArray;

// "METHOD call -> METHOD route" for every server route a client call of
// the web repository reaches, or "METHOD call -> nothing".
std::vector<std::string> clientLinks(const facts::Store& store) {
  std::vector<std::string> out;
  for (const facts::Fact& f : store.ByKind("route")) {
    if (f.repo.view() != "web" || f.PropString("role") != "client") continue;
    const std::string call = f.PropString("method").str() + " " + f.name.str() + " -> ";
    const base::Value* v = f.Prop("matched_routes");
    const base::ValueList* list = v == nullptr ? nullptr : v->as_list();
    if (list == nullptr || list->empty()) {
      out.push_back(call + "nothing");
      continue;
    }
    for (const base::Value& item : *list) {
      const base::ValueMap* m = item.as_map();
      if (m == nullptr) continue;
      std::string route;
      for (const char* key : {"repo", "method", "name"}) {
        const base::Value* field = m->find(key);
        route += (route.empty() ? "" : " ") + (field && field->as_string() ? field->as_string()->str() : "?");
      }
      out.push_back(call + route);
    }
  }
  return out;
}

struct Pair {
  const char* backend;
  std::vector<std::string> want;
};

TEST(ClientServerEndToEnd, EveryCallOfTheClientLinksToItsBackendsRoute) {
  const Pair pairs[] = {
      {"express",
       {"POST /users/login -> api POST /api/users/login", "POST /users -> api POST /api/users",
        "GET /user -> api GET /api/user", "PUT /user -> api PUT /api/user", "GET /articles -> api GET /api/articles",
        "GET /articles/{} -> api GET /api/articles/:slug", "DELETE /articles/{} -> api DELETE /api/articles/:slug",
        "POST /articles/{}/comments -> api POST /api/articles/:slug/comments", "GET /tags -> api GET /api/tags"}},
      {"gin",
       {"POST /users/login -> api POST /api/users/login", "POST /users -> api POST /api/users",
        "GET /users/{} -> api GET /api/users/:id", "PUT /users/{} -> api PUT /api/users/:id",
        "GET /tags -> api GET /api/tags", "GET /articles/{} -> api GET /api/articles/:slug"}},
      {"aspnet",
       {"GET /orders -> api GET /api/Orders", "GET /orders/{} -> api GET /api/Orders/{id}",
        "POST /orders -> api POST /api/Orders", "DELETE /orders/{}/lines/{} -> api DELETE /api/Orders/{id}/Lines/{line}",
        "GET /catalogBrands -> api GET /api/catalogbrands",
        "GET /catalogBrands/{}/items -> api GET /api/catalogbrands/{id}/items"}},
      // The client calls the paths the backend serves, each below a prefix
      // declared away from the route: a blueprint's url_prefix or the one
      // register_blueprint gives it, an OpenAPI document's servers URL, a
      // Spring service's context path in the shared configuration.
      {"flask",
       {"GET /api/orders -> api GET /api/orders", "POST /api/orders -> api POST /api/orders",
        "GET /api/orders/{} -> api GET /api/orders/<int:order_id>", "GET /backoffice/users -> api GET /backoffice/users"}},
      {"openapi",
       {"GET /api/v1/apps -> api GET /api/v1/apps", "GET /api/v1/apps/{} -> api GET /api/v1/apps/{id}",
        "DELETE /api/v1/apps/{} -> api DELETE /api/v1/apps/{id}"}},
      {"spring", {"GET /accounts/{} -> api GET /accounts/{name}", "PUT /accounts/current -> api PUT /accounts/current"}},
      // Symfony: config/routes.yaml imports the controllers below /api, and
      // a method routed twice serves both paths.
      {"symfony",
       {"GET /api/products -> api GET /api/products", "GET /api/products/page/{} -> api GET /api/products/page/{page}",
        "DELETE /api/products/{} -> api DELETE /api/products/{id}"}},
  };
  for (const Pair& p : pairs) {
    TempDir t;
    const std::string root =
        e2e::CopyFixture(std::string(TARVO_TESTDATA_DIR "/client-server-e2e/") + p.backend, t.path() + "/system");
    std::ofstream(root + "/skelda.yaml") << "repos:\n  - api\n  - web\n";
    const e2e::Generated run = e2e::GenerateIn(root, t.path() + "/home");
    ASSERT_EQ(run.exit_code, 0) << p.backend << "\n" << run.log;

    facts::Store store;
    ASSERT_TRUE(store.ReadJSONLFile(root + "/web/.tarvo/facts.jsonl").ok()) << p.backend;
    EXPECT_THAT(clientLinks(store), UnorderedElementsAreArray(p.want)) << p.backend;
    EXPECT_EQ(e2e::FactsOf(store, "dependency", "web -> api").size(), 1u) << p.backend;
  }
}

}  // namespace
}  // namespace tarvo::cmd
