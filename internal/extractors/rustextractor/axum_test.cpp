// Axum route facts of one file, builders and their nests, and the prefix
// composition across builders, including nests that form a cycle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/rustextractor/testutil.h"

namespace tarvo::rustextractor {
namespace {

using testing::WalkSnippet;
using Strings = std::vector<std::string>;

// "name METHOD handler" of every route fact, in order.
Strings routeLines(const FactVec& facts) {
  Strings out;
  for (const facts::Fact& f : facts) {
    if (f.kind != "route") continue;
    out.push_back(std::string(f.name) + " " + std::string(f.PropString("method")) + " " +
                  std::string(f.PropString("handler")) + " @" + std::to_string(f.line));
  }
  return out;
}

TEST(RustAxum, RouteCallsOfOneFile) {
  const fileResult r = WalkSnippet(R"(
const P: &str = "/p";
fn app() -> Router {
    Router::new()
        .route("/users", get(list).post(create))
        .route("/closure", get(|| async { "x" }).layer(l))
        .route("/scoped", routing::get(h))
        .route("/on", on(filter, h))
        .route(P, get(h))
        .route(r"/raw", get(handlers::users::raw).layer(l))
}
)");
  EXPECT_EQ(routeLines(r.facts), (Strings{"/raw GET handlers::users::raw @4", "/closure GET  @4", "/users GET list @4",
                                          "/users POST create @4"}));
}

// actix-web builds routes with calls that resemble Axum's; actix-web is not
// read, so they give no route at all.
TEST(RustAxum, ActixWebBuildersGiveNoRoutes) {
  const char* const actix = R"(
use actix_web::{web, App};
fn config(cfg: &mut web::ServiceConfig) {
    cfg.service(web::scope("/site").route("", web::get().to(get_site)).route("/{id}", get().to(one)));
    App::new().route("/", web::post().to(index));
}
)";
  EXPECT_EQ(routeLines(WalkSnippet(actix).facts), Strings{});
  // The same `.to` chain is no Axum method router in a file without the
  // import either, while a plain Axum route beside it stays.
  const fileResult mixed = WalkSnippet(R"(
fn app() -> Router {
    Router::new().route("/a", get().to(h)).route("/b", get(b))
}
)");
  EXPECT_EQ(routeLines(mixed.facts), (Strings{"/b GET b @3"}));
}

// Comments between the arguments of a route or a nest are no arguments.
TEST(RustAxum, CommentsBetweenArgumentsKeepTheRouteAndTheNest) {
  const fileResult r = WalkSnippet(R"(
fn app() -> Router {
    Router::new()
        .route("/{key}", // the value of one key
            get(kv_get))
        .route(/* all */ "/all", get(/* handler */ list))
        .nest("/api", // the API
            api())
}
)");
  EXPECT_EQ(routeLines(r.facts), (Strings{"/all GET list @3", "/{key} GET kv_get @3"}));
  ASSERT_EQ(r.builders.size(), 1u);
  ASSERT_EQ(r.builders[0].nests.size(), 1u);
  EXPECT_EQ(r.builders[0].nests[0].prefix, "/api");
  EXPECT_EQ(r.builders[0].nests[0].fnName, "api");
}

// Builders named b0, b1, ... in one file, each with the given nests.
std::vector<axumBuilder> builders(const std::vector<std::vector<axumNest>>& nests) {
  std::vector<axumBuilder> out;
  for (size_t i = 0; i < nests.size(); ++i) {
    out.push_back({"src/lib.rs", "b" + std::to_string(i), static_cast<uint32_t>(i * 10),
                   static_cast<uint32_t>(i * 10 + 5), nests[i]});
  }
  return out;
}

// A route fact of the Axum kind on the first row of builder i.
facts::Fact routeIn(size_t i, const std::string& path) {
  facts::Fact f;
  f.kind = "route";
  f.name = path;
  f.file = "src/lib.rs";
  f.line = static_cast<int32_t>(i * 10 + 2);
  f.SetProp("framework", "axum");
  return f;
}

Strings names(const FactVec& facts) {
  Strings out;
  for (const facts::Fact& f : facts) out.emplace_back(f.name);
  return out;
}

TEST(RustAxumCompose, PrefixesAreComposedOncePerDistinctChain) {
  auto nest = [](std::string prefix, std::string fn) { return axumNest{std::move(prefix), std::move(fn), "", true}; };
  // b0 nests b1 under /beta and /alpha; b1 nests b2 under /v1.
  const auto bs = builders({{nest("/beta", "b1"), nest("/alpha", "b1")}, {nest("v1/", "b2")}, {}});
  facts::Fact other;
  other.kind = "route";
  other.name = "/keep";
  other.file = "src/lib.rs";
  other.line = 3;
  other.SetProp("framework", "utoipa");
  const FactVec out = composeAxumPrefixes({routeIn(0, "/root"), routeIn(1, "/x"), other, routeIn(2, "/y")}, bs, {});
  EXPECT_EQ(names(out), (Strings{"/root", "/alpha/x", "/beta/x", "/keep", "/alpha/v1/y", "/beta/v1/y"}));
}

// Two builders that nest each other under /a and /b, reached from a root:
// following an edge back onto the chain would make ever longer prefixes.
TEST(RustAxumCompose, NestCycleEndsAtTheChainItCameFrom) {
  auto nest = [](std::string prefix, std::string fn) { return axumNest{std::move(prefix), std::move(fn), "", true}; };
  const auto bs = builders({{nest("/r", "b1")}, {nest("/b", "b2")}, {nest("/a", "b1")}});
  const FactVec out = composeAxumPrefixes({routeIn(1, "/in-a"), routeIn(2, "/in-b")}, bs, {});
  EXPECT_EQ(names(out), (Strings{"/r/in-a", "/r/b/in-b"}));
  // With no root at all nothing is propagated and the paths stay.
  const auto loop = builders({{nest("/a", "b1")}, {nest("/b", "b0")}});
  EXPECT_EQ(names(composeAxumPrefixes({routeIn(0, "/x"), routeIn(1, "/y")}, loop, {})), (Strings{"/x", "/y"}));
}

TEST(RustAxumCompose, ScopedNestsResolveByStemThenByCrate) {
  const CrateIndex crates = {{"a", "a"}, {"b", "b"}};
  std::vector<axumBuilder> bs = {
      {"a/src/main.rs", "main", 0, 9, {{"/api", "routes", "api", false}, {"/adm", "routes", "admin", false}}},
      {"a/src/api.rs", "routes", 0, 9, {}},
      {"b/src/api.rs", "routes", 0, 9, {}},
      {"a/src/admin.rs", "routes", 0, 9, {}},
      {"a/src/x/admin.rs", "routes", 0, 9, {}},
  };
  auto route = [](const char* file) {
    facts::Fact f = routeIn(0, "/u");
    f.file = file;
    return f;
  };
  const FactVec out = composeAxumPrefixes(
      {route("a/src/api.rs"), route("b/src/api.rs"), route("a/src/admin.rs"), route("a/src/x/admin.rs")}, bs, crates);
  EXPECT_EQ(names(out), (Strings{"/api/u", "/u", "/u", "/u"}));
  EXPECT_EQ(fileStem("src/api/mod.rs"), "mod");
  EXPECT_EQ(fileStem("rs"), "rs");
}

// Route handlers declared in the repository are bound to their symbols.
TEST(RustAxumCompose, HandlersBindToTheRepositorysFunctions) {
  auto symbol = [](const char* name, const char* file, int line, const char* kind, const char* receiver = "") {
    facts::Fact f;
    f.kind = "symbol";
    f.name = name;
    f.file = file;
    f.line = line;
    f.SetProp("symbol_kind", kind);
    if (*receiver != 0) f.SetProp("receiver", receiver);
    return f;
  };
  auto route = [](const char* framework, const char* handler, const char* file, int line) {
    facts::Fact f;
    f.kind = "route";
    f.name = "/x";
    f.file = file;
    f.line = line;
    f.SetProp("framework", framework);
    f.SetProp("handler", handler);
    return f;
  };
  FactVec facts = {
      symbol("a/src.list", "a/src/main.rs", 10, "function"),
      symbol("a/x.list", "a/x/other.rs", 3, "function"),
      symbol("a/src/handlers.users", "a/src/handlers/mod.rs", 4, "function"),
      symbol("a/src.create", "a/src/api.rs", 7, "function"),
      symbol("b/src.create", "b/src/api.rs", 7, "function"),
      symbol("a/src.Api.show", "a/src/api.rs", 12, "method", "Api"),
      symbol("a/src.health", "a/src/health.rs", 2, "function"),
      symbol("a/src.health", "a/src/health.rs", 9, "function"),
      route("axum", "list", "a/src/main.rs", 2),           // its own file, before another file's
      route("axum", "handlers::users", "a/src/main.rs", 3),  // a module's file (mod.rs)
      route("axum", "create", "a/src/main.rs", 4),         // imported: the one of its crate
      route("axum", "Api::show", "a/src/main.rs", 5),      // a type's method
      route("axum", "missing", "a/src/main.rs", 6),        // nothing of that name
      route("axum", "api::list", "a/src/main.rs", 7),      // no list in a module api
      route("utoipa", "health", "a/src/health.rs", 8),     // the function after its attribute
      route("axum", "list", "c/src/main.rs", 1),           // two files outside declare it
  };
  const CrateIndex crates = {{"a", "a"}, {"b", "b"}, {"c", "c"}};
  bindRouteHandlers(facts, crates);
  Strings got;
  for (const facts::Fact& f : facts) {
    if (f.kind != "route") continue;
    std::string line = std::string(f.PropString("handler"));
    for (const facts::Relation& r : f.Rels()) line += " => " + std::string(r.target);
    got.push_back(std::move(line));
  }
  EXPECT_EQ(got, (Strings{"list => a/src.list", "handlers::users => a/src/handlers.users",
                          "create => a/src.create", "Api::show => a/src.Api.show", "missing", "api::list",
                          "health => a/src.health", "list"}));
}

TEST(RustAxum, InlineRoutersAndVariablesRecordNoNest) {
  const fileResult r = WalkSnippet(R"(
fn app(v: Router) -> Router {
    Router::new().nest("/in", Router::new().route("/x", get(h))).nest("/v", v).nest(P, f()).nest("/s", self::f())
}
)");
  ASSERT_EQ(r.builders.size(), 1u);
  ASSERT_EQ(r.builders[0].nests.size(), 1u);
  EXPECT_EQ(r.builders[0].nests[0].fnName, "f");
  EXPECT_EQ(r.builders[0].nests[0].modStem, "self");
  EXPECT_FALSE(r.builders[0].nests[0].sameFile);
}

}  // namespace
}  // namespace tarvo::rustextractor
