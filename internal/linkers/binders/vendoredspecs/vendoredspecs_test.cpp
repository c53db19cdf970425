/*
 * Builds small stores by hand, runs the binder on them and checks both the roles of the OpenAPI
 * routes and the log text. Several tests run the binder twice on one store, because the mark left
 * by the first run decides what the second may change.
 */
#include "internal/linkers/binders/vendoredspecs/vendoredspecs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/facts/graph_testutil.h"
#include "internal/facts/store.h"

namespace tarvo::binders::vendoredspecs {
namespace {

using facts::testing::F;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

facts::Fact OpenAPI(std::string_view repo, std::string_view path) {
  return F("route", path).Repo(repo).File("spec/api.yaml").Prop("source", "openapi").Prop("role", "server");
}

// Supplies the mobile client call that makes a repository a candidate; its role "client" keeps it
// from counting as server code.
facts::Fact Retrofit(std::string_view repo) {
  return F("route", "/users").Repo(repo).File("app/Api.kt").Prop("source", "retrofit").Prop("role", "client");
}

// Runs the binder and returns what it logged.
std::string BindLogged(facts::Store& store) {
  ::testing::internal::CaptureStderr();
  Binder b;
  EXPECT_TRUE(b.Bind(base::Context(), store).ok());
  return ::testing::internal::GetCapturedStderr();
}

// "role[/vendored]" of every OpenAPI route in store order.
std::vector<std::string> Roles(const facts::Store& store) {
  std::vector<std::string> out;
  for (const facts::Fact& f : store.ByKind("route")) {
    if (f.PropString("source") != "openapi") continue;
    std::string s = f.PropString("role").str();
    // Shows "/other" when the prop is present but not true, so a restored route passes as plain
    // "server" only if the prop was deleted and not merely set to false.
    if (const facts::Value* v = f.Prop("vendored_spec")) s += v->as_bool() && *v->as_bool() ? "/vendored" : "/other";
    out.push_back(s);
  }
  return out;
}

TEST(VendoredSpecs, MobileClientWithOnlyOpenAPIRoutesTurnsThemIntoClientCalls) {
  facts::Store store;
  store.Add({Retrofit("app"), OpenAPI("app", "/users"), OpenAPI("app", "/orders")});
  // The retrofit route is a client call already and is not counted: two OpenAPI routes give 2.
  EXPECT_THAT(BindLogged(store), HasSubstr("[binder:vendored-specs] reclassified 2 vendored OpenAPI route(s) as client "
                                    "call sites, restored 0\n"));
  EXPECT_EQ(Roles(store), (std::vector<std::string>{"client/vendored", "client/vendored"}));

  // A second run over its own output changes nothing and says nothing.
  EXPECT_THAT(BindLogged(store), IsEmpty());
  EXPECT_EQ(Roles(store), (std::vector<std::string>{"client/vendored", "client/vendored"}));
}

TEST(VendoredSpecs, ServerCodeAppearingRestoresTheMarkedRoutes) {
  facts::Store store;
  store.Add({Retrofit("app"), OpenAPI("app", "/users"), OpenAPI("app", "/orders")});
  BindLogged(store);
  // This route has no role and a source other than openapi, so app now has server code. The next
  // run finds both OpenAPI routes marked and turns them back, which gives 0 reclassified and 2
  // restored.
  store.Add(F("route", "/health").Repo("app").File("srv/main.go").Prop("source", "go-http"));
  EXPECT_THAT(BindLogged(store), HasSubstr("reclassified 0 vendored OpenAPI route(s) as client call sites, restored 2\n"));
  EXPECT_EQ(Roles(store), (std::vector<std::string>{"server", "server"}));
}

TEST(VendoredSpecs, LeavesRoutesAloneOutsideClientOnlyRepositories) {
  struct Case {
    const char* name;
    std::vector<facts::Fact> facts;
    std::vector<std::string> want;
  };
  // Each case misses one condition: a mobile call, a mobile call in the same repository, the
  // absence of server code, a role the binder may change, or a repository label. In the fourth
  // case the expected "client" without "/vendored" shows that the extractor's route was not
  // marked.
  const std::vector<Case> cases = {
      {"no mobile client calls", {OpenAPI("svc", "/users")}, {"server"}},
      {"mobile calls in another repository", {Retrofit("app"), OpenAPI("svc", "/users")}, {"server"}},
      {"server code beside the mobile calls",
       {Retrofit("app"), F("route", "/x").Repo("app").Prop("source", "ts-express"), OpenAPI("app", "/users")},
       {"server"}},
      {"extractor's own client route",
       {Retrofit("app"), F("route", "/users").Repo("app").Prop("source", "openapi").Prop("role", "client")},
       {"client"}},
      {"routes without a repository",
       {F("route", "/users").Prop("source", "retrofit").Prop("role", "client"),
        F("route", "/users").Prop("source", "openapi").Prop("role", "server")},
       {"server"}},
  };
  for (const Case& c : cases) {
    facts::Store store;
    store.Add(c.facts);
    // An empty log proves that both counters stayed 0, which the roles alone would not show.
    EXPECT_THAT(BindLogged(store), IsEmpty()) << c.name;
    EXPECT_EQ(Roles(store), c.want) << c.name;
  }
}

}  // namespace
}  // namespace tarvo::binders::vendoredspecs
