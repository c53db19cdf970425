// Router prefixes carried across functions: small multi-file repositories
// and the index they give.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/extractors/goextractor/services.h"
#include "internal/extractors/goextractor/kinds_test.h"

namespace tarvo::goextractor {
namespace {

using testutil::ParseGo;

// param name, seeds
using rpWant = std::map<std::string, std::pair<std::string, StringList>>;
// (path, source) of each file
using rpSources = std::vector<std::pair<std::string, std::string>>;

// A small parsed repository held in memory. pkgs stores raw goFile pointers into the objects that
// files owns, so both must live together. Holding each file through a unique_ptr keeps its address
// fixed when the vector grows; storing goFile by value would leave the earlier pointers dangling
// after a reallocation.
struct rpRepo {
  std::vector<std::unique_ptr<goFile>> files;
  goPkgTable pkgs;
  StringMap pkgNames;

  explicit rpRepo(const rpSources& sources) {
    for (const auto& [rel, src] : sources) {
      files.push_back(ParseGo(src, rel));
      const goFile* f = files.back().get();
      // Files are grouped by the directory of their path, and the first file of a directory
      // creates its entry. cmd/web/main.go and cmd/web/users.go therefore share one parsedPkg.
      parsedPkg& pkg = pkgs[goPkgDirOf(rel)];
      // The first non-empty package name seen in a directory stays; later files there do not
      // replace it.
      if (pkg.pkgName.empty()) pkg.pkgName = f->packageName();
      pkg.relFiles.push_back(rel);
      pkg.parsedFiles.push_back(f);
      pkg.fileMap[rel] = f;
    }
    // Filled after the loop, once each directory has its final package name.
    for (const auto& [dir, pkg] : pkgs) pkgNames[dir] = pkg.pkgName;
  }

  // Builds the index anew on each call and reduces every entry to its router parameter and seed
  // prefixes, so that whole maps can be compared. An entry's mounts are not copied, so no
  // expectation here covers them. The module path is what turns an import such as
  // example.com/shop/l1 into the directory l1. Without an argument, no field types are known.
  rpWant Index(const StringMap& fieldTypes = {}) const {
    rpWant out;
    for (const auto& [key, e] : buildRoutePrefixIndex(pkgs, "example.com/shop", pkgNames, fieldTypes)) {
      out[key] = {e.param, e.prefixes};
    }
    return out;
  }
};

// Hands registerUsers the prefixes "/api", "" and "/api" in that order, so the expected {"",
// "/api"} shows both the sorting and the dropped duplicate.
const char* const kMuxMain = R"(package main

import "github.com/gorilla/mux"

func main() {
	r := mux.NewRouter()
	api := r.PathPrefix("/api").Subrouter()
	registerUsers(api)
	registerUsers(r)
	registerUsers(api)
}
)";

// Each of the two seeds of registerUsers is extended by "/users": "" gives "/users" and "/api"
// gives "/api/users". One callee gets the router through a variable and the other directly as an
// argument, and both must end with the same pair.
const char* const kMuxUsers = R"(package main

import "github.com/gorilla/mux"

func registerUsers(rt *mux.Router) {
	sub := rt.PathPrefix("/users").Subrouter()
	registerAdmin(sub)
	registerInline(rt.PathPrefix("/users").Subrouter())
}

func registerAdmin(r *mux.Router) {}

func registerInline(r *mux.Router) {}
)";

// want is the complete index, not a selection: a function missing from it must have no entry at
// all.
struct rpCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;
  rpWant want;
};

TEST(GoRoutePrefix, IndexOfSmallRepositories) {
  // Some expectations depend on small details. goJoinRoutePath drops one trailing slash, so
  // "/api/" and "/users" give "/api/users" through a variable, while the inline form keeps
  // "/api//users". In more(a, b int, m chi.Router) the first group takes two positions, so m
  // matches the third argument. In the last case pong receives "/own" and calls ping, yet ping
  // keeps only "", because a call back into the running chain adds no seed.
  const std::vector<rpCase> cases = {
      {"seeds of one function sorted, once each, compounding through variables and inline subrouters",
       {{"cmd/web/main.go", kMuxMain}, {"cmd/web/users.go", kMuxUsers}},
       {{"cmd/web.registerUsers", {"rt", {"", "/api"}}},
        {"cmd/web.registerAdmin", {"r", {"/api/users", "/users"}}},
        {"cmd/web.registerInline", {"r", {"/api/users", "/users"}}}}},
      {"a trailing slash joins through a variable but concatenates inline",
       {{"cmd/web/main.go", R"(package main

import "github.com/gorilla/mux"

func main() {
	r := mux.NewRouter()
	next(r.PathPrefix("/api/").Subrouter())
}

func next(r *mux.Router) {
	sub := r.PathPrefix("/users").Subrouter()
	viaVar(sub)
	inline(r.PathPrefix("/users").Subrouter())
}

func viaVar(r *mux.Router) {}
func inline(r *mux.Router) {}
)"}},
       {{"cmd/web.next", {"r", {"/api/"}}},
        {"cmd/web.viaVar", {"r", {"/api/users"}}},
        {"cmd/web.inline", {"r", {"/api//users"}}}}},
      {"prefix literals are unquoted as the route reader unquotes them",
       {{"cmd/web/main.go", R"(package main

import "github.com/gorilla/mux"

func main() {
	r := mux.NewRouter()
	raw := r.PathPrefix(`/raw`).Subrouter()
	next(raw)
	next(r.PathPrefix("/v\x31").Subrouter())
}

func next(r *mux.Router) {}
)"}},
       {{"cmd/web.next", {"r", {"/raw", "/v1"}}}}},
      {"a method called on its receiver, across packages and a versioned chi import",
       {{"cmd/web/main.go", R"(package main

import (
	"example.com/shop/internal/api"
	chi "github.com/go-chi/chi/v5"
)

func main() {
	r := chi.NewRouter()
	api.Mount(r)
}
)"},
        {"internal/api/mount.go", R"(package api

import "github.com/go-chi/chi/v5"

type Server struct{}

func Mount(r chi.Router) {
	s := &Server{}
	s.routes(r.Group("/v1"))
}
)"},
        {"internal/api/routes.go", R"(package api

import "github.com/go-chi/chi/v5"

func (s *Server) routes(m *chi.Mux) {
	s.more(1, 2, m)
}

func (s *Server) more(a, b int, m chi.Router) {}
)"}},
       {{"internal/api.Mount", {"r", {""}}},
        {"internal/api.Server.routes", {"m", {"/v1"}}},
        {"internal/api.Server.more", {"m", {"/v1"}}}}},
      {"routers that do not count: a struct field, non-pointer types, a var declaration, a missing argument; "
       "a gin group counts",
       {{"cmd/web/main.go", R"(package main

import (
	gmux "github.com/gorilla/mux"
	"github.com/go-chi/chi"
)

type app struct{ r chi.Router }

func main() {
	r := chi.NewRouter()
	a := &app{r: r}
	viaField(a.r)
	plainMux(r)
	short()
	plainRouter(r)
	var g = gmux.NewRouter()
	viaVar(g)
}

func viaVar(m *gmux.Router)      {}

func viaField(r chi.Router)     {}
func plainMux(m chi.Mux)         {}
func plainRouter(m gmux.Router) {}
func short(a int, r chi.Router)  {}
)"},
        {"cmd/gin/main.go", R"(package main

import "github.com/gin-gonic/gin"

func main() {
	r := gin.New()
	register(r.Group("/v1"))
}

func register(g *gin.RouterGroup) {}
)"}},
       {{"cmd/gin.register", {"g", {"/v1"}}}}},
      {"a root reached by a caller, a router made in a function literal, a pair passing each other",
       {{"cmd/web/main.go", R"(package main

import "github.com/gorilla/mux"

func main() {
	setup := func() {
		r := mux.NewRouter()
		ping(r)
	}
	setup()
}

func ping(r *mux.Router) {
	own := mux.NewRouter()
	pong(r)
	pong(r)
	pong(own.PathPrefix("/own").Subrouter())
}

func pong(r *mux.Router) { ping(r) }
)"}},
       {{"cmd/web.ping", {"r", {""}}}, {"cmd/web.pong", {"r", {"", "/own"}}}}},
  };
  for (const rpCase& c : cases) {
    // A new repository for each case, so packages of the same directory name do not mix between
    // cases.
    rpRepo repo(c.files);
    EXPECT_EQ(repo.Index(), c.want) << c.name;
  }
}

// A callee reached through a field resolves only with the run-wide table of
// field types.
TEST(GoRoutePrefix, FieldTypesResolveCalleesOnly) {
  // The callee is written s.reg.add, so finding it takes two steps: the receiver s has type srv,
  // and the field reg of srv has type registry.
  rpRepo repo(rpSources{{"cmd/web/main.go", R"(package main

import "github.com/gorilla/mux"

type srv struct{ reg *registry }
type registry struct{}

func (s *srv) run() {
	r := mux.NewRouter()
	s.reg.add(r)
	s.reg.add(r.PathPrefix("/x").Subrouter())
}

func (g *registry) add(r *mux.Router) {}
)"}});
  // The table maps directory.Type.field to directory.Type. Appending the method name to the value
  // gives the key cmd/web.registry.add, with "" from the bare router and "/x" from the subrouter.
  EXPECT_EQ(repo.Index({{"cmd/web.srv.reg", "cmd/web.registry"}}),
            (rpWant{{"cmd/web.registry.add", {"r", {"", "/x"}}}}));
  // The same sources without the table give no entry, even though srv and registry are declared in
  // the calling file.
  EXPECT_EQ(repo.Index(), rpWant{});
}

// A function that hands itself a subrouter with a further prefix, and a
// pair that does it to each other: each stops at the first call back into
// its own chain, and a chain beside them keeps its whole result.
TEST(GoRoutePrefix, RecursiveChainsEnd) {
  rpRepo repo(rpSources{{"cmd/web/main.go", R"(package main

import "github.com/gorilla/mux"

func main() {
	r := mux.NewRouter()
	nest(r.PathPrefix("/api").Subrouter(), 3)
	left(r)
	plain(r)
}

func nest(r *mux.Router, depth int) {
	sub := r.PathPrefix("/v").Subrouter()
	nest(sub, depth-1)
	leaf(sub)
}

func left(r *mux.Router) {
	right(r.PathPrefix("/l").Subrouter())
}

func right(r *mux.Router) {
	left(r.PathPrefix("/r").Subrouter())
}

func plain(r *mux.Router) { leaf(r.PathPrefix("/p").Subrouter()) }

func leaf(r *mux.Router) {}
)"}});
  // nest is entered with "/api" and calls itself with "/api/v"; that second value does not become
  // a seed of nest, but leaf still receives it. Likewise left passes "/l" to right, and right's
  // call back with "/l/r" leaves left at "". leaf also gets "/p" from plain, outside the
  // recursion.
  EXPECT_EQ(repo.Index(), (rpWant{{"cmd/web.nest", {"r", {"/api"}}},
                                  {"cmd/web.left", {"r", {""}}},
                                  {"cmd/web.right", {"r", {"/l"}}},
                                  {"cmd/web.plain", {"r", {""}}},
                                  {"cmd/web.leaf", {"r", {"/api/v", "/p"}}}}));
}

// Every package names its function Register, so the directory in the key is all that tells the
// five apart.
TEST(GoRoutePrefix, FiveLevelChainAcrossPackages) {
  std::vector<std::pair<std::string, std::string>> files = {{"cmd/web/main.go", R"(package main

import (
	"example.com/shop/l1"
	"github.com/gorilla/mux"
)

func main() {
	r := mux.NewRouter()
	l1.Register(r.PathPrefix("/a").Subrouter())
}
)"}};
  // The segment each level adds before calling the next one. There are four for five levels
  // because the last level calls nothing.
  const char* const segs[] = {"b", "c", "d", "e"};
  for (int level = 1; level <= 5; ++level) {
    std::string dir = "l" + std::to_string(level);
    std::string src = "package " + dir + "\n\nimport (\n";
    if (level < 5) src += "\t\"example.com/shop/l" + std::to_string(level + 1) + "\"\n";
    src += "\t\"github.com/gorilla/mux\"\n)\n\nfunc Register(r *mux.Router) {\n";
    // Also keeps the index in bounds: level 4 reads segs[3], the last element. Level 2, for
    // example, adds "/c" and calls l3.Register.
    if (level < 5) {
      src += "\tsub := r.PathPrefix(\"/" + std::string(segs[level - 1]) + "\").Subrouter()\n";
      src += "\tl" + std::to_string(level + 1) + ".Register(sub)\n";
    }
    src += "}\n";
    files.emplace_back(dir + "/routes.go", src);
  }
  rpRepo repo(files);
  // Each level must carry everything added above it: l3 gets "/a" from main, "/b" from l1 and "/c"
  // from l2.
  EXPECT_EQ(repo.Index(), (rpWant{{"l1.Register", {"r", {"/a"}}},
                                  {"l2.Register", {"r", {"/a/b"}}},
                                  {"l3.Register", {"r", {"/a/b/c"}}},
                                  {"l4.Register", {"r", {"/a/b/c/d"}}},
                                  {"l5.Register", {"r", {"/a/b/c/d/e"}}}}));
}

// A key is the directory, the receiver type if there is one, and the function name. Pointer and
// value receivers, an unnamed receiver and type parameters make no difference, so calls and
// declarations can meet on one key.
TEST(GoRoutePrefix, FuncKeys) {
  struct keyCase {
    const char* decl;
    const char* want;
  };
  const keyCase cases[] = {
      {"func registerRoutes() {}", "internal/api.registerRoutes"},
      {"func (s *Server) routes() {}", "internal/api.Server.routes"},
      {"func (s Server) routes() {}", "internal/api.Server.routes"},
      {"func (*Server) routes() {}", "internal/api.Server.routes"},
      {"func (s *Box[T]) routes() {}", "internal/api.Box.routes"},
  };
  for (const keyCase& c : cases) {
    auto file = ParseGo(std::string("package api\n\n") + c.decl + "\n", "internal/api/a.go");
    // Named child 0 is the package clause, so the declaration is child 1. The node refers to the
    // parsed tree, so file has to stay alive while decl is used.
    TSNode decl = ts_node_named_child(file->root(), 1);
    EXPECT_EQ(funcKeyFor(decl, "internal/api", file->src), c.want) << c.decl;
  }
}

// Node kinds and field names are plain strings in the extractor, so a misspelled one would still
// compile and merely never match. The first list holds the kinds, the second the field names; a
// new string used for route prefixes belongs here too.
TEST(GoKinds, RoutePrefixes) {
  kindcheck::ExpectGoKinds({"import_declaration", "import_spec", "import_spec_list", "function_declaration",
                            "method_declaration", "parameter_list", "parameter_declaration",
                            "variadic_parameter_declaration", "pointer_type", "qualified_type",
                            "assignment_statement", "short_var_declaration", "identifier", "call_expression",
                            "selector_expression", "interpreted_string_literal", "raw_string_literal",
                            "binary_expression", "comment"},
                           {"name", "path", "type", "package", "parameters", "receiver", "body", "left", "right",
                            "function", "operand", "field", "arguments", "operator"});
}

}  // namespace
}  // namespace tarvo::goextractor
