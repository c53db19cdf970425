// Route registrations: which library a file is read for, the registrations
// of each library, prefixes of subrouters and groups, readings per inherited
// prefix, handler names and the shape of the route facts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/goextractor/services.h"
#include "internal/extractors/goextractor/kinds_test.h"
#include "internal/extractors/goextractor/walker.h"

namespace tarvo::goextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testutil::ParseGo;

// "METHOD path handler" per route fact, in order.
std::vector<std::string> RoutesOf(const FactVec& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    // The space after the method is written even when the name is empty, so middleware on a router
    // without a prefix reads "USE  logger" with two spaces, while a prefixed one reads "USE /api
    // mw.Auth".
    std::string s = f.PropString("method").str() + " " + f.name.str();
    // A fact without a handler ends after the path. An absent prop and an empty one look the same
    // here, so FactShape checks the absence through Prop.
    if (const facts::Str& h = f.PropString("handler"); !h.empty()) s += " " + h.str();
    out.push_back(std::move(s));
  }
  return out;
}

// With the default empty index no function inherits a prefix, so function bodies are read once.
// Pass rel whenever an index is given: its keys start with the file's directory, as in
// "cmd/web.registerUsers", and would not match under the default "pkg/a.go".
FactVec RoutesRun(std::string_view src, const goRoutePrefixIndex& index = {}, std::string rel = "pkg/a.go") {
  // rel is moved from here, so the path is read back from file->rel below. The file handle goes
  // out of scope on return while callers go on reading the facts, so facts must not borrow from
  // the parsed file.
  auto file = ParseGo(src, std::move(rel));
  goPosTable pos;
  return extractRoutes(pos, *file, file->rel, goPkgDirOf(file->rel), index);
}

std::string RoutesFile(std::string_view imports, std::string_view body) {
  return "package pkg\n\nimport (\n" + std::string(imports) + "\n)\n\nfunc setup() {\n" + std::string(body) +
         "\n}\n";
}

// net/http comes first in these import lists on purpose: it must not claim a file that also
// imports a router library. Only kRoutesHTTP, where it stands alone, selects the standard mux's
// patterns.
constexpr std::string_view kRoutesMux = R"("net/http"
"github.com/gorilla/mux")";
constexpr std::string_view kRoutesChi = R"("net/http"
"github.com/go-chi/chi/v5")";
constexpr std::string_view kRoutesGin = R"("net/http"
"github.com/gin-gonic/gin")";
constexpr std::string_view kRoutesHTTP = R"("net/http")";

struct RoutesCase {
  std::string_view name;
  std::string_view imports;
  std::string_view body;
  // Expected routes in the form RoutesOf prints, in order. An empty list means the body must yield
  // no route at all.
  std::vector<std::string> want;
};

// Registrations that name no method come out as ALL, but a mux Methods call whose argument cannot
// be read is expected to give GET. Prefix joining differs by library: mux concatenates, so "/api/"
// and "/x" give "/api//x", while a gin group "/api" with "users" gives "/api/users". An empty path
// yields the group's prefix, or "/" without one.
TEST(GoRoutes, RegistrationsPerLibrary) {
  // The imports decide how the whole file is read, so calls in another library's style are
  // ignored: a chi file takes r.Get and skips r.GET. A subpackage import counts for its library
  // too, which is why chi's middleware package, listed before gin, makes the file a chi file.
  const std::vector<RoutesCase> cases = {
      {"no router import", R"("fmt")", "srv.HandleFunc(\"/x\", h)", {}},
      {"gin file ignores net/http", kRoutesGin, "http.HandleFunc(\"/x\", h)", {}},
      {"chi file reads HandleFunc as chi", kRoutesChi, "http.HandleFunc(\"/x\", h)", {"ALL /x h"}},
      {"first library import wins", "\"net/http\"\n\"github.com/go-chi/chi/v5/middleware\"\n\"github.com/gin-gonic/gin\"",
       "r.Get(\"/x\", h)\nr.GET(\"/y\", h)", {"GET /x h"}},
      // Methods names every method it takes, literals and net/http constants.
      {"mux Methods literals", kRoutesMux, "r.HandleFunc(\"/users\", listUsers).Methods(\"GET\", \"post\")",
       {"GET /users listUsers", "POST /users listUsers"}},
      {"mux Methods constants", kRoutesMux, "r.HandleFunc(\"/u\", h).Methods(http.MethodGet, http.MethodPut)",
       {"GET /u h", "PUT /u h"}},
      {"mux Methods of a variable", kRoutesMux, "r.HandleFunc(\"/u\", h).Methods(m)", {"GET /u h"}},
      {"mux Methods on no HandleFunc", kRoutesMux, "r.Path(\"/u\").Methods(\"GET\")", {}},
      {"mux Handle", kRoutesMux, "r.Handle(\"/u\", http.HandlerFunc(h))", {"ALL /u http.HandlerFunc"}},
      {"mux subrouters nest", kRoutesMux,
       "api := r.PathPrefix(\"/api\").Subrouter()\nsub := api.PathPrefix(\"/items\").Subrouter()\n"
       "sub.HandleFunc(\"/x\", h)",
       {"ALL /api/items/x h"}},
      {"mux prefix concatenates as written", kRoutesMux,
       "api := r.PathPrefix(\"/api/\").Subrouter()\napi.HandleFunc(\"/x\", h)", {"ALL /api//x h"}},
      {"gin groups", kRoutesGin,
       "grp := r.Group(\"/api\")\ngrp.GET(\"users\", a)\ngrp.GET(\"\", b)\nr.GET(\"\", c)\n"
       "admin := grp.Group(\"/admin\")\nadmin.GET(\"/x\", d)",
       {"GET /api/users a", "GET /api b", "GET / c", "GET /api/admin/x d"}},
      {"gin handler is the last argument", kRoutesGin, "r.POST(\"/o\", auth, create)", {"POST /o create"}},
      {"gin Handle and Any", kRoutesGin, "r.Handle(\"patch\", \"/p\", h)\nr.Handle(m, \"/q\", h)\nr.Any(\"/a\", h)",
       {"PATCH /p h", "ALL /q h", "ALL /a h"}},
      {"gin Handle with net/http method constants", kRoutesGin,
       "r.Handle(http.MethodGet, \"/g\", h)\nr.Handle(http.MethodDelete, \"/d\", h)", {"GET /g h", "DELETE /d h"}},
      {"chi verbs and empty path", kRoutesChi,
       "r.Get(\"\", a)\napi := r.Group(\"/api\")\napi.Post(\"\", b)\nr.Delete(\"/d\", c)",
       {"GET / a", "POST /api b", "DELETE /d c"}},
      {"chi Route callback gets the route's prefix", kRoutesChi,
       "r.Route(\"/api\", func(r chi.Router) {\n\tr.Get(\"/x\", h)\n})", {"GET /api/x h"}},
      {"chi With keeps its receiver's prefix", kRoutesChi, "api := r.Group(\"/api\")\napi.With(mw).Get(\"/x\", h)",
       {"GET /api/x h"}},
      {"chi unrecognised methods", kRoutesChi, "r.Mount(\"/m\", sub)\nr.Method(\"GET\", \"/x\", h)", {}},
      // The standard mux's pattern syntax: "[METHOD ][HOST]/[PATH]".
      {"net/http method pattern", kRoutesHTTP, "http.HandleFunc(\"GET /items/{id}\", getItem)",
       {"GET /items/{id} getItem"}},
      {"net/http host pattern", kRoutesHTTP, "mux.Handle(\"example.com/static/\", fs)", {"ALL /static/ fs"}},
      {"net/http method and host", kRoutesHTTP, "mux.HandleFunc(\"POST  api.example.com/orders\", h)",
       {"POST /orders h"}},
      {"net/http plain and empty", kRoutesHTTP, "http.HandleFunc(\"/\", a)\nhttp.HandleFunc(\"\", b)",
       {"ALL / a", "ALL / b"}},
      {"net/http lower-case word is no method", kRoutesHTTP, "http.HandleFunc(\"get /x\", h)", {"ALL /x h"}},
      {"Use of a named middleware", kRoutesChi, "r.Use(logger)\napi := r.Group(\"/api\")\napi.Use(mw.Auth)",
       {"USE  logger", "USE /api mw.Auth"}},
      {"Use of a function literal", kRoutesMux, "r.Use(func(next http.Handler) http.Handler { return next })", {}},
  };
  for (const RoutesCase& c : cases) {
    // ElementsAreArray checks count and order together, so an extra or reordered route fails as
    // well as a missing one. The check does not stop the loop, and the printed name tells which
    // row failed.
    EXPECT_THAT(RoutesOf(RoutesRun(RoutesFile(c.imports, c.body))), ElementsAreArray(c.want)) << c.name;
  }
}

// The documented shapes of gin and chi route trees: groups used with bare
// blocks, groups and middleware chained in one expression, Match, chi's
// Route and Group callbacks and routers mounted in the same function.
TEST(GoRoutes, RouterTreesInOneFunction) {
  // Use passes its router on, so admin keeps "/api/admin" after Group("/admin").Use(auth). That
  // outermost Use gives a USE route, while the one in the middle of
  // g.Group("/user").Use(m).POST(...) gives none. Match folds repeated methods, so http.MethodPost
  // and "post" make one POST. A router mounted twice repeats its routes per mount, route by route:
  // "/x" under "/api" and "/v2", then "/" under both. The mounts stand after the routes in the
  // source, yet still apply to them.
  const std::vector<RoutesCase> cases = {
      {"gin groups with bare blocks", kRoutesGin,
       "auth := r.Group(\"/api\")\napp := auth.Group(\"/application\")\n{\n\tapp.GET(\"\", list)\n"
       "\tapp.PUT(\"/:id\", update)\n}",
       {"GET /api/application list", "PUT /api/application/:id update"}},
      {"gin chained group and middleware", kRoutesGin,
       "g.Group(\"/user\").Use(m).POST(\"\", create)\napi := r.Group(\"/api\")\n"
       "api.Group(\"/v1\").Group(\"/items\").GET(\"/:id\", get)\nadmin := api.Group(\"/admin\").Use(auth)\n"
       "admin.GET(\"/stats\", stats)",
       {"POST /user create", "GET /api/v1/items/:id get", "USE /api/admin auth", "GET /api/admin/stats stats"}},
      {"gin Match", kRoutesGin,
       "r.Match([]string{\"GET\", \"HEAD\"}, \"/health\", health)\n"
       "r.Match([]string{http.MethodPost, \"post\"}, \"/p\", p)\nr.Match(methods, \"/any\", a)",
       {"GET /health health", "HEAD /health health", "POST /p p", "ALL /any a"}},
      {"chi Route nests and ends with its callback", kRoutesChi,
       "r.Route(\"/albums\", func(r chi.Router) {\n\tr.Get(\"/{id}\", get)\n"
       "\tr.Route(\"/{id}/tracks\", func(t chi.Router) {\n\t\tt.Get(\"/\", tracks)\n\t})\n})\n"
       "r.Get(\"/x\", x)",
       {"GET /albums/{id} get", "GET /albums/{id}/tracks/ tracks", "GET /x x"}},
      {"chi Group hands its prefix to a parameter of another name", kRoutesChi,
       "r.Route(\"/v1\", func(v chi.Router) {\n\tv.Group(func(g chi.Router) {\n\t\tg.Use(auth)\n"
       "\t\tg.Get(\"/me\", me)\n\t})\n})",
       {"USE /v1 auth", "GET /v1/me me"}},
      {"chi router mounted in the same function", kRoutesChi,
       "r := chi.NewRouter()\nsub := chi.NewRouter()\nsub.Get(\"/x\", x)\nsub.Post(\"/\", y)\n"
       "r.Mount(\"/api\", sub)\nr.Mount(\"/v2\", sub)\nr.Get(\"/top\", top)",
       {"GET /api/x x", "GET /v2/x x", "POST /api/ y", "POST /v2/ y", "GET /top top"}},
      {"chi mount of a router built elsewhere changes nothing here", kRoutesChi,
       "sub := other()\nsub.Get(\"/x\", x)\nr.Mount(\"/api\", sub)", {"GET /x x"}},
  };
  for (const RoutesCase& c : cases) {
    EXPECT_THAT(RoutesOf(RoutesRun(RoutesFile(c.imports, c.body))), ElementsAreArray(c.want)) << c.name;
  }
}

TEST(GoRoutes, PathValues) {
  // Route paths are read more loosely than prefixes: in a concatenation a right-hand literal
  // starting with "/" is taken alone, so "/api"+"/users" gives "/users", while "/api/"+"users"
  // gives "/api/users". A path with no literal operand drops the registration. In the escape row
  // Go's \x takes exactly two hex digits, so \x62 is "b" and the following "c" stays a letter.
  const std::vector<RoutesCase> cases = {
      {"right literal with a slash stands alone", kRoutesChi, "r.Get(\"/api\"+\"/users\", h)", {"GET /users h"}},
      {"literals concatenate", kRoutesChi, "r.Get(\"/api/\"+\"users\", h)", {"GET /api/users h"}},
      {"base in front of a path", kRoutesChi, "r.Get(base+\"/users\", h)", {"GET /users h"}},
      {"constant alone is unusable", kRoutesChi, "r.Get(usersPath, h)\nr.Get(cfg.Path, h)", {}},
      {"empty literal before a variable", kRoutesChi, "r.Get(\"\"+v, h)", {"GET / h"}},
      {"raw string", kRoutesChi, "r.Get(`/raw`, h)", {"GET /raw h"}},
      {"escapes are interpreted", kRoutesChi, "r.Get(\"/a\\x62c\", h)", {"GET /abc h"}},
      {"parenthesised operand is no constant", kRoutesChi, "r.Get((\"/p\"), h)", {}},
  };
  for (const RoutesCase& c : cases) {
    EXPECT_THAT(RoutesOf(RoutesRun(RoutesFile(c.imports, c.body))), ElementsAreArray(c.want)) << c.name;
  }
}

// A prefix is never dropped: string constants of the file give their value,
// and a part that cannot be read stays a path parameter.
TEST(GoRoutes, PrefixesReadConstantsAndKeepUnknownParts) {
  // Covers a prefix from a function parameter, from a const, and from a package-level var joined
  // with a literal and a parameter. The var counts as a constant here because its initialiser is a
  // plain literal.
  const std::string src = R"(package pkg

import "github.com/gorilla/mux"

const apiPrefix = "/api"

var (
	teamsPrefix = "/teams"
)

func setup(h *mux.Router, routePrefix string, v string) {
	router := h.PathPrefix(routePrefix).Subrouter()
	router.Handle("", list)
	api := h.PathPrefix(apiPrefix).Subrouter()
	api.HandleFunc("/x", x)
	teams := api.PathPrefix(teamsPrefix + "/" + v).Subrouter()
	teams.HandleFunc("/y", y)
}
)";
  // routePrefix is unknown, so it becomes "{}" and the route gets a leading slash: "/{}". The last
  // prefix reads "/teams" + "/" + "{}", which under "/api" and followed by "/y" gives
  // "/api/teams/{}/y".
  EXPECT_THAT(RoutesOf(RoutesRun(src)), ElementsAre("ALL /{} list", "ALL /api/x x", "ALL /api/teams/{}/y y"));
}

// A gin group that holds no literal and no known constant may be chi's Group
// of a function: it is no prefix.
TEST(GoRoutes, GinGroupOfAnUnknownValueIsNoPrefix) {
  // Nothing in cfg.Prefix can be read, so the group adds neither a prefix nor a "{}" placeholder.
  EXPECT_THAT(RoutesOf(RoutesRun(RoutesFile(kRoutesGin, "g := r.Group(cfg.Prefix)\ng.GET(\"/x\", h)"))),
              ElementsAre("GET /x h"));
  // One readable literal is enough to make it a prefix: "/v" plus the unknown version gives
  // "/v{}".
  EXPECT_THAT(RoutesOf(RoutesRun(RoutesFile(kRoutesGin, "g := r.Group(\"/v\" + version)\ng.GET(\"/x\", h)"))),
              ElementsAre("GET /v{}/x h"));
}

// A handler wrapped in calls is named by the one function or method value
// among the wrapper's arguments; a handler factory keeps its own name.
TEST(GoRoutes, WrappedHandlersNameTheWrappedValue) {
  const std::string src = R"(package api

import (
	"net/http"

	"github.com/gorilla/mux"
	"example.com/m/internal/users"
	"example.com/m/pkg/httperror"
)

func (h *Handler) routes(r *mux.Router) {
	r.Handle("/teams", bouncer.AdminAccess(httperror.LoggerHandler(h.teamCreate))).Methods(http.MethodPost)
	r.Handle("/teams/{id}", http.HandlerFunc(teamInspect))
	r.Handle("/users", users.List(h.db))
	r.Handle("/login", auth.Wrap(users.Login))
	r.Handle("/both", mw.Pair(h.teamCreate, teamInspect))
}
)";
  auto file = ParseGo(src, "api/handler.go");
  // Functions are keyed by package directory and name, whereas methods below are bare names, since
  // the type of h in h.teamCreate is not looked up through these sets.
  const StringSet funcKeys{"api.teamInspect", "internal/users.Login", "internal/users.List"};
  const StringSet methods{"teamCreate", "routes"};
  const StringMap imports{{"users", "internal/users"}, {"httperror", "pkg/httperror"}};
  // Holds pointers to the three tables above, so they must outlive the extractRoutes call.
  // RoutesRun passes no such values, which is why the "mux Handle" row above expects the wrapper's
  // name, http.HandlerFunc.
  const goHandlerValues values{&funcKeys, &methods, &imports};
  goPosTable pos;
  // h.teamCreate is found through two nested wrappers because teamCreate is a known method. In
  // users.List(h.db) the argument is no known function or method, so the called function names the
  // handler. mw.Pair holds two candidates, and with no single choice its own name is kept.
  EXPECT_THAT(RoutesOf(extractRoutes(pos, *file, file->rel, "api", {}, &values)),
              ElementsAre("POST /teams h.teamCreate", "ALL /teams/{id} teamInspect", "ALL /users users.List",
                          "ALL /login users.Login", "ALL /both mw.Pair"));
}

TEST(GoRoutes, StatementsWalked) {
  // A callback body is read where it stands, before the statements after it, and its variables end
  // with it: sub is gone at "/after", so that route has no "/s" prefix. Loops, switches, else-if
  // branches, if initialisers, go and defer are skipped whole, even where the path is a literal
  // such as "/loop".
  const std::vector<RoutesCase> cases = {
      {"if and else blocks", kRoutesChi,
       "if debug {\n\tr.Get(\"/a\", h)\n} else {\n\tr.Get(\"/b\", h)\n}", {"GET /a h", "GET /b h"}},
      {"assignment right-hand call", kRoutesChi, "route := r.Get(\"/a\", h)\n_ = route", {"GET /a h"}},
      {"order of literal bodies and later statements", kRoutesChi,
       "r.Group(func(r chi.Router) {\n\tr.Get(\"/in\", h)\n})\nr.Get(\"/after\", h)", {"GET /in h", "GET /after h"}},
      {"a router callback's variables stay in it", kRoutesChi,
       "r.Group(func(r chi.Router) {\n\tsub := r.Group(\"/s\")\n\t_ = sub\n})\nsub.Get(\"/after\", h)",
       {"GET /after h"}},
      {"bare blocks", kRoutesGin, "{\n\tr.GET(\"/block\", h)\n\t{\n\t\tr.GET(\"/inner\", h)\n\t}\n}",
       {"GET /block h", "GET /inner h"}},
      {"not looked into", kRoutesChi,
       "for _, p := range ps {\n\tr.Get(p, h)\n\tr.Get(\"/loop\", h)\n}\n"
       "switch x {\ncase 1:\n\tr.Get(\"/case\", h)\n}\n"
       "if a {\n} else if b {\n\tr.Get(\"/elseif\", h)\n}\n"
       "if r.Get(\"/init\", h); a {\n}\n"
       "go r.Get(\"/go\", h)\ndefer r.Get(\"/defer\", h)",
       {}},
  };
  for (const RoutesCase& c : cases) {
    EXPECT_THAT(RoutesOf(RoutesRun(RoutesFile(c.imports, c.body))), ElementsAreArray(c.want)) << c.name;
  }
  // A package-level initialiser registers nothing either.
  EXPECT_THAT(RoutesRun("package pkg\nimport \"github.com/go-chi/chi/v5\"\nvar r = chi.NewRouter()\n"
                        "var _ = r.Get(\"/pkg\", h)\n"),
              IsEmpty());
}

TEST(GoRoutes, FactShape) {
  FactVec facts = RoutesRun(RoutesFile(kRoutesMux,
                                       "r.HandleFunc(\"/users\",\n\tlistUsers).\n\tMethods(\"GET\")\n"
                                       "r.Use(logger)"),
                            {}, "internal/web/routes.go");
  // Stops the test here, because the checks below index both facts.
  ASSERT_EQ(facts.size(), 2u);
  const facts::Fact& route = facts[0];
  EXPECT_EQ(route.kind.str(), "route");
  EXPECT_EQ(route.name.str(), "/users");
  EXPECT_EQ(route.file.str(), "internal/web/routes.go");
  EXPECT_EQ(route.line, 9);  // the line of the inner HandleFunc call
  EXPECT_EQ(route.PropString("method").str(), "GET");
  EXPECT_EQ(route.PropString("framework").str(), "gorilla/mux");
  EXPECT_EQ(route.PropString("language").str(), "go");
  EXPECT_EQ(route.PropString("handler").str(), "listUsers");
  // Only middleware facts carry a type, so its absence marks an ordinary route.
  EXPECT_EQ(route.Prop("type"), nullptr);
  ASSERT_EQ(route.Rels().size(), 1u);
  EXPECT_EQ(route.Rels()[0].kind.str(), "declares");
  // The target is the directory taken from the file path, not the Go package name, which is "pkg"
  // in this source.
  EXPECT_EQ(route.Rels()[0].target.str(), "internal/web");

  const facts::Fact& mw = facts[1];
  // A middleware fact is named by its router's prefix as it stands. Without a prefix the name
  // stays empty and is not turned into "/", unlike a route with an empty path.
  EXPECT_EQ(mw.name.str(), "");
  EXPECT_EQ(mw.PropString("method").str(), "USE");
  EXPECT_EQ(mw.PropString("type").str(), "middleware");

  // A registration without a handler argument has no handler prop.
  FactVec bare = RoutesRun(RoutesFile(kRoutesChi, "r.Get(\"/x\")"));
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0].Prop("handler"), nullptr);
  // A function literal has no name to record, so it reads like a registration without a handler.
  EXPECT_THAT(RoutesOf(RoutesRun(RoutesFile(kRoutesChi, "r.Get(\"/x\", func(w http.ResponseWriter, r *http.Request) {})"))),
              ElementsAre("GET /x"));
}

// registerUsers registers on its parameter r and also on another router, to show which of the two
// takes an inherited prefix.
constexpr std::string_view kRoutesSeeded = R"(package web

import "github.com/gorilla/mux"

func registerUsers(r *mux.Router) {
	r.HandleFunc("/users", listUsers)
	other.HandleFunc("/other", h)
}

func (s *Server) routes(r *mux.Router) {
	r.HandleFunc("/s", s.handle)
}

func plain() {
	x.HandleFunc("/plain", h)
}
)";

TEST(GoRoutes, ReadOncePerInheritedPrefix) {
  // Keys are the package directory, then the function, or the receiver type without its star and
  // the method. Values name the router variable that takes the prefixes, followed by the prefixes
  // themselves.
  goRoutePrefixIndex index;
  index["cmd/web.registerUsers"] = {"r", {"", "/api"}};
  index["cmd/web.Server.routes"] = {"r", {"/v1/"}};
  index["cmd/web.plain"] = {"r", {}};  // no seeds: read once, as if absent
  // The whole body is read once per prefix, so "/other" appears twice, unprefixed both times
  // because only r is seeded. The seed "/v1/" joins "/s" as mux does, giving "/v1//s".
  EXPECT_THAT(RoutesOf(RoutesRun(kRoutesSeeded, index, "cmd/web/routes.go")),
              ElementsAre("ALL /users listUsers", "ALL /other h", "ALL /api/users listUsers", "ALL /other h",
                          "ALL /v1//s s.handle", "ALL /plain h"));
}

// The rows fix these rules: one trailing slash of the prefix is dropped, a path without a leading
// slash gets one, and an empty result becomes "/". So "/api/" and "/users" give "/api/users", but
// "/api//" and "/x" keep a double slash, as "/api/" is left before "/x".
TEST(GoRoutes, JoinRoutePath) {
  struct Case {
    std::string_view prefix, path, want;
  };
  const Case cases[] = {
      {"", "", "/"},          {"/api", "", "/api"},           {"/api/", "", "/api"},
      {"", "users", "/users"}, {"/api", "users", "/api/users"}, {"/api/", "/users", "/api/users"},
      {"/api//", "/x", "/api//x"}, {"/a", "//x", "/a//x"},    {"/", "", "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(goJoinRoutePath(c.prefix, c.path), c.want) << c.prefix << " + " << c.path;
  }
}

TEST(GoRoutes, HandlerTarget) {
  // The values are package directories, or the full import path for a library. The module root is
  // ".", so root.Health becomes "." + "." + "Health", which is "..Health".
  const StringMap imports = {{"handlers", "internal/handlers"}, {"root", "."}, {"gin", "github.com/gin-gonic/gin"}};
  struct Case {
    std::string_view handler, want;
  };
  // A bare name resolves to the given package, and a qualified one only if its first part is a key
  // of imports. Anything else, such as calls, keywords or longer chains, gives an empty target.
  const Case cases[] = {
      {"listUsers", "internal/web.listUsers"},
      {"_h2", "internal/web._h2"},
      {"handlers.List", "internal/handlers.List"},
      {"root.Health", "..Health"},
      {"gin.WrapF", "github.com/gin-gonic/gin.WrapF"},
      {"h.List", ""},          // a method value on a variable
      {"s.api.List", ""},      // a longer chain
      {"", ""},
      {"func", ""},            // a keyword
      {"2fast", ""},
      {"handlers.", ""},
      {"http.HandlerFunc(h)", ""},
      {"a b", ""},
      {"*h", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(handlerTarget(c.handler, "internal/web", imports), c.want) << c.handler;
  }
}

// The route-prefix index of a few parsed files, one package per directory.
goRoutePrefixIndex RoutesIndexOf(std::initializer_list<const goFile*> files) {
  goPkgTable pkgs;
  for (const goFile* f : files) {
    // Files of one directory share an entry, so the order of the argument list sets the order of
    // files within a package. The table stores plain pointers, and the caller must keep the parsed
    // files alive.
    parsedPkg& p = pkgs[goPkgDirOf(f->rel)];
    p.pkgName = f->packageName();
    p.relFiles.push_back(f->rel);
    p.parsedFiles.push_back(f);
    p.fileMap[f->rel] = f;
  }
  StringMap pkgNames;
  // Filled only after the loop above has seen all files, so that the index is built with the name
  // of every package, including those called before they are listed.
  for (const auto& [dir, p] : pkgs) pkgNames[dir] = p.pkgName;
  // The module path lets an import such as "example.com/shop/internal/users" be matched to the
  // directory "internal/users". The last argument is the field type table, left empty here.
  return buildRoutePrefixIndex(pkgs, "example.com/shop", pkgNames, {});
}

// gin groups handed to a function of another package carry their prefix
// there, as gorilla/mux and chi subrouters do.
TEST(GoRoutes, GinGroupsPassedToFunctionsCarryTheirPrefix) {
  // Register is reached twice: once with the group built inside the argument, once through the
  // variable admin. Both must carry the outer "/api" as well as their own part.
  auto main = ParseGo(R"(package main

import (
	"github.com/gin-gonic/gin"
	"example.com/shop/internal/users"
)

func main() {
	r := gin.Default()
	v1 := r.Group("/api")
	users.Register(v1.Group("/users"))
	admin := v1.Group("/admin")
	users.Register(admin)
}
)",
                      "cmd/web/main.go");
  auto users = ParseGo(R"(package users

import "github.com/gin-gonic/gin"

func Register(g *gin.RouterGroup) {
	g.POST("/login", Login)
	g.GET("", List)
}
)",
                       "internal/users/routes.go");
  // Needs both files: the prefixes come from the calls in main, but are applied when the users
  // file is read.
  const goRoutePrefixIndex index = RoutesIndexOf({main.get(), users.get()});
  goPosTable pos;
  // "/api/admin" comes before "/api/users", which is text order and not the order of the calls in
  // main.
  EXPECT_THAT(RoutesOf(extractRoutes(pos, *users, users->rel, "internal/users", index)),
              ElementsAre("POST /api/admin/login Login", "GET /api/admin List", "POST /api/users/login Login",
                          "GET /api/users List"));
}

// chi routers built by a function of the repository and mounted elsewhere
// carry the mount's prefix, through calls, variables and Route callbacks.
TEST(GoRoutes, MountedRoutersCarryTheMountPrefix) {
  // Here the prefix belongs to a router that the called function creates and returns, not to a
  // parameter. The mounts cover a direct call, calls inside two Route callbacks, a variable and a
  // method on a composite literal. apiRouter counts although its declared result is http.Handler
  // and not chi.Router.
  auto main = ParseGo(R"(package main

import (
	"github.com/go-chi/chi/v5"
	"example.com/shop/internal/users"
)

func main() {
	r := chi.NewRouter()
	r.Mount("/admin", adminRouter())
	r.Route("/v1", func(r chi.Router) {
		r.Mount("/users", users.Routes())
	})
	r.Route("/v2", func(r chi.Router) {
		r.Mount("/users", users.Routes())
	})
	api := apiRouter()
	r.Mount("/api", api)
	r.Mount("/todos", todos{}.Routes())
	r.Get("/", home)
}

type todos struct{}

func (t todos) Routes() chi.Router {
	r := chi.NewRouter()
	r.Get("/{id}", t.Get)
	return r
}

func adminRouter() chi.Router {
	r := chi.NewRouter()
	r.Get("/stats", stats)
	return r
}

func apiRouter() http.Handler {
	r := chi.NewRouter()
	r.Get("/ping", ping)
	return r
}
)",
                      "cmd/web/main.go");
  auto users = ParseGo(R"(package users

import "github.com/go-chi/chi/v5"

func Routes() chi.Router {
	r := chi.NewRouter()
	r.Get("/", List)
	r.Get("/{id}", Get)
	return r
}
)",
                       "internal/users/routes.go");
  const goRoutePrefixIndex index = RoutesIndexOf({main.get(), users.get()});
  goPosTable pos;
  // Routes follow the order in which the functions are declared in the file, not the order of the
  // mounts. main itself inherits nothing, so home stays at "/".
  EXPECT_THAT(RoutesOf(extractRoutes(pos, *main, main->rel, "cmd/web", index)),
              ElementsAre("GET / home", "GET /todos/{id} t.Get", "GET /admin/stats stats", "GET /api/ping ping"));
  // Routes is mounted under two parents and so is read twice in full. The prefix adds up from
  // callback and mount: "/v1" + "/users" + "/" gives "/v1/users/", with the trailing slash kept.
  EXPECT_THAT(RoutesOf(extractRoutes(pos, *users, users->rel, "internal/users", index)),
              ElementsAre("GET /v1/users/ List", "GET /v1/users/{id} Get", "GET /v2/users/ List",
                          "GET /v2/users/{id} Get"));
}

// The whole per-file pass over a small service: the router built in main
// passes a subrouter down, and the handler gets its symbol name.
TEST(GoRoutes, ServiceThroughThePackagePass) {
  auto web = ParseGo(R"(package main

import (
	"net/http"

	"github.com/gorilla/mux"
)

func main() {
	r := mux.NewRouter()
	api := r.PathPrefix("/api").Subrouter()
	registerUsers(api)
	http.ListenAndServe(":8080", r)
}

func registerUsers(r *mux.Router) {
	r.HandleFunc("/users/{id}", getUser).Methods(http.MethodGet, http.MethodPut)
}

func getUser(w http.ResponseWriter, req *http.Request) {}
)",
                     "cmd/web/main.go");
  // No file here calls this Register, so it inherits no prefix and is read once. Its own group
  // still supplies "/v1".
  auto orders = ParseGo(R"(package orders

import "github.com/gin-gonic/gin"

func Register(r *gin.Engine, h *Handler) {
	v1 := r.Group("/v1")
	v1.GET("/orders", h.List)
}
)",
                        "internal/orders/routes.go");
  auto health = ParseGo(R"(package main

import "net/http"

func serve() {
	http.HandleFunc("GET /health", health)
}
)",
                        "cmd/web/health.go");

  goPkgTable pkgs;
  for (const goFile* f : {web.get(), health.get(), orders.get()}) {
    // main.go and health.go both land in "cmd/web", so this package has two files, each read for
    // the library it imports itself.
    parsedPkg& p = pkgs[goPkgDirOf(f->rel)];
    p.pkgName = f->packageName();
    p.relFiles.push_back(f->rel);
    p.parsedFiles.push_back(f);
    p.fileMap[f->rel] = f;
  }
  goIndexes idx;
  for (const auto& [dir, p] : pkgs) idx.pkgNames[dir] = p.pkgName;
  // Must run after pkgNames is complete and before extractFile, which takes the inherited prefixes
  // from idx. idx.fieldTypes is still empty at this point.
  idx.routePrefixes = buildRoutePrefixIndex(pkgs, "example.com/shop", idx.pkgNames, idx.fieldTypes);

  std::vector<std::string> got;
  goPosTable pos;
  // This order, not that of the package table, sets the order of the expected routes, so health
  // comes last.
  for (const goFile* f : {web.get(), orders.get(), health.get()}) {
    for (const facts::Fact& fact :
         extractFile(pos, *f, f->rel, goPkgDirOf(f->rel), "example.com/shop", idx, goPkgValues{})) {
      // The full pass may return facts of other kinds too, and only the routes are compared.
      if (fact.kind != "route") continue;
      got.push_back(fact.PropString("method").str() + " " + fact.name.str() + " " +
                    fact.PropString("framework").str() + " " + fact.PropString("handler_target").str());
    }
  }
  // registerUsers gets "/api" from main, and its one Methods call makes two routes. h.List is a
  // method on a variable, so its target is empty and the entry ends in a space. The target of
  // health is built from directory and name alone, as no function of that name is declared in
  // these sources.
  EXPECT_THAT(got, ElementsAre("GET /api/users/{id} gorilla/mux cmd/web.getUser",
                               "PUT /api/users/{id} gorilla/mux cmd/web.getUser", "GET /v1/orders gin ",
                               "GET /health net/http cmd/web.health"));
}

}  // namespace
}  // namespace tarvo::goextractor
