// The per-file pass: dependency facts, function, method, type, interface
// method and value symbols, with their names, lines, props and relations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/value.h"
#include "internal/extractors/goextractor/kinds_test.h"
#include "internal/extractors/goextractor/walker.h"
#include "internal/facts/testing.h"

namespace tarvo::goextractor {
namespace {

using facts::testing::FindFact;

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testutil::ParseGo;

// Runs the per-file pass over one file of package "pkg", with the package
// values the driver would build from that file alone.
FactVec DeclsRun(const goFile& file, std::string_view modulePath = "example.com/m") {
  // The indexes over the whole repository stay empty, so the tests see only what a single file
  // yields on its own.
  goIndexes idx;
  goPkgValues pkg;
  // Needed for struct fields: a type written without a dot is related only if the scope holds it,
  // so without this line pkg.Local would never appear in StructRelations.
  pkg.pkgScope = collectPackageScope({&file});
  TSNode root = file.root();
  for (uint32_t i = 0; i < ts_node_named_child_count(root); ++i) {
    TSNode c = ts_node_named_child(root, i);
    // Methods have a node kind of their own and stay out, since a bare name can call or mention
    // only a function.
    if (goKind(c) == "function_declaration") pkg.pkgFuncs.emplace(goText(goField(c, "name"), file.src));
  }
  goPosTable pos;
  return extractFile(pos, file, file.rel, goPkgDirOf(file.rel), modulePath, idx, pkg);
}

std::vector<std::string> DeclsNames(const FactVec& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) out.push_back(f.name.str());
  return out;
}

// With no kind given, each relation is returned as "kind:target", so a test can check kinds,
// targets and order at once. With a kind, only the targets of that kind are returned.
std::vector<std::string> DeclsRels(const facts::Fact& f, std::string_view kind = "") {
  std::vector<std::string> out;
  for (const facts::Relation& r : f.Rels()) {
    if (kind.empty()) {
      out.push_back(r.kind.str() + ":" + r.target.str());
    } else if (r.kind == kind) {
      out.push_back(r.target.str());
    }
  }
  return out;
}

TEST(GoDecls, DependencyFacts) {
  auto file = ParseGo(R"(package pkg

import (
	"fmt"
	"example.com/m/internal/store"
	root "example.com/m"
	"github.com/x/y"
	_ "embed"
	. "strings"
)
)");
  FactVec facts = DeclsRun(*file);
  struct Row {
    std::string_view name, source, target;
    int line;
  };
  const std::vector<Row> rows = {
      {"pkg -> fmt", "stdlib", "fmt", 4},
      {"pkg -> example.com/m/internal/store", "internal", "internal/store", 5},
      {"pkg -> example.com/m", "internal", ".", 6},
      {"pkg -> github.com/x/y", "external", "github.com/x/y", 7},
      {"pkg -> embed", "stdlib", "embed", 8},
      {"pkg -> strings", "stdlib", "strings", 9},
  };
  // Stops the test on a wrong count, as the loop below uses the row number as an index into facts.
  ASSERT_EQ(facts.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const facts::Fact& f = facts[i];
    EXPECT_EQ(f.kind, "dependency");
    EXPECT_EQ(f.name, rows[i].name);
    EXPECT_EQ(f.file, "pkg/a.go");
    EXPECT_EQ(f.line, rows[i].line) << rows[i].name;
    EXPECT_EQ(f.PropString("source"), rows[i].source) << rows[i].name;
    EXPECT_EQ(f.PropString("language"), "go");
    // The rename, blank and dot forms leave no trace in the target, and the import of the module's
    // root becomes a single dot.
    EXPECT_THAT(DeclsRels(f), ElementsAre("imports:" + std::string(rows[i].target))) << rows[i].name;
  }
}

// Without a module path every import stays as written; with a module path
// that has no dot the module's own packages are still its own.
TEST(GoDecls, DependencyTargetsFollowTheModulePath) {
  auto file = ParseGo("package pkg\n\nimport (\n\t\"shop/internal/cart\"\n\t\"shop\"\n)\n");
  // The same import is expected as stdlib here and as internal below: a path without a dot can be
  // told from the standard library only by the module path.
  FactVec none = DeclsRun(*file, "");
  ASSERT_EQ(none.size(), 2u);
  EXPECT_THAT(DeclsRels(none[0]), ElementsAre("imports:shop/internal/cart"));
  EXPECT_EQ(none[0].PropString("source"), "stdlib");

  FactVec shop = DeclsRun(*file, "shop");
  ASSERT_EQ(shop.size(), 2u);
  EXPECT_THAT(DeclsRels(shop[0]), ElementsAre("imports:internal/cart"));
  EXPECT_EQ(shop[0].PropString("source"), "internal");
  EXPECT_THAT(DeclsRels(shop[1]), ElementsAre("imports:."));
}

TEST(GoDecls, FunctionAndMethodSymbols) {
  // Covers the receiver forms whose text must shrink to the bare type name: a pointer, type
  // arguments, and a type without a variable. The function external has no body, and the bracketed
  // receiver type of Paren gives no text.
  auto file = ParseGo(R"(package pkg

import "net/http"

func Run() {}

func (s *Server) Start() {}

func (c *Cache[K, V]) Get() {}

func (b Box[T]) put() {}

func (Server) Anon() {}

func List(w http.ResponseWriter, r *http.Request) {}

func Ñame() {}

func external(x int) int

func (p *(T)) Paren() {}
)");
  FactVec facts = DeclsRun(*file);
  struct Row {
    std::string_view name, kind, receiver;
    bool exported;
    int line;
  };
  const std::vector<Row> rows = {
      {"pkg.Run", "function", "", true, 5},        {"pkg.Server.Start", "method", "Server", true, 7},
      {"pkg.Cache.Get", "method", "Cache", true, 9}, {"pkg.Box.put", "method", "Box", false, 11},
      {"pkg.Server.Anon", "method", "Server", true, 13}, {"pkg.List", "function", "", true, 15},
      {"pkg.Ñame", "function", "", true, 17},      {"pkg.external", "function", "", false, 19},
      {"pkg..Paren", "method", "", true, 21},  // a receiver type without text
  };
  ASSERT_EQ(facts.size(), rows.size() + 1);  // the dependency first
  for (size_t i = 0; i < rows.size(); ++i) {
    // Shifted by one because the import's dependency fact comes before the symbols.
    const facts::Fact& f = facts[i + 1];
    EXPECT_EQ(f.kind, "symbol");
    EXPECT_EQ(f.name, rows[i].name);
    EXPECT_EQ(f.line, rows[i].line) << rows[i].name;
    EXPECT_EQ(f.PropString("symbol_kind"), rows[i].kind) << rows[i].name;
    EXPECT_EQ(f.PropBool("exported"), rows[i].exported) << rows[i].name;
    EXPECT_EQ(f.PropString("language"), "go");
    EXPECT_EQ(f.PropString("receiver"), rows[i].receiver) << rows[i].name;
    // PropString gives an empty string for a missing prop too, so this line checks separately that
    // a plain function has no receiver prop at all.
    EXPECT_EQ(f.Prop("receiver") != nullptr, !rows[i].receiver.empty()) << rows[i].name;
    EXPECT_EQ(f.PropBool("http_handler"), rows[i].name == "pkg.List") << rows[i].name;
  }
  // A body gets the metric props; a declaration without one only "declares".
  EXPECT_NE(facts[1].Prop("cyclomatic"), nullptr);
  // The second fact from the end is external: there are ten facts, so this is index 8, which is
  // row 7 after the dependency.
  const facts::Fact& bodiless = facts[facts.size() - 2];
  EXPECT_THAT(DeclsRels(bodiless), ElementsAre("declares:pkg"));
  EXPECT_EQ(bodiless.Prop("cyclomatic"), nullptr);
  // The three props are symbol_kind, exported and language, the ones declsSymbol sets for each
  // symbol.
  EXPECT_EQ(bodiless.PropCount(), 3u);
}

// Root-package names begin with two dots; two init functions are two facts.
TEST(GoDecls, RootPackageAndRepeatedInit) {
  auto file = ParseGo("package main\n\nfunc init() {}\n\nfunc init() {}\n\nfunc main() {}\n", "main.go");
  FactVec facts = DeclsRun(*file);
  // The directory of a file at the root is a dot, and the separator adds another, so init becomes
  // "..init".
  EXPECT_THAT(DeclsNames(facts), ElementsAre("..init", "..init", "..main"));
  EXPECT_EQ(facts[0].line, 3);
  EXPECT_EQ(facts[1].line, 5);
  EXPECT_THAT(DeclsRels(facts[0]), ElementsAre("declares:."));
}

// Lines honour line directives: the line after one reports its number.
TEST(GoDecls, LinesFollowLineDirectives) {
  auto file = ParseGo("package pkg\n\n//line gen.y:40\nfunc A() {}\n\nconst B = 1\n");
  FactVec facts = DeclsRun(*file);
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[0].line, 40);
  EXPECT_EQ(facts[1].line, 42);
}

TEST(GoDecls, TypeSymbols) {
  auto file = ParseGo(R"(package pkg

import "io"

type Server struct {
	addr string
}

type Iface interface {
	io.Reader
	Get(k string) string
	put()
}

type IDs []string

type A = Server

type handler func()

type Pair[K comparable, V any] struct{ k K }
)");
  FactVec facts = DeclsRun(*file);
  // The interface's own methods come before it and in source order, while the embedded io.Reader
  // has no symbol.
  EXPECT_THAT(DeclsNames(facts), ElementsAre("pkg -> io", "pkg.Server", "pkg.Iface.Get", "pkg.Iface.put", "pkg.Iface",
                                             "pkg.IDs", "pkg.A", "pkg.handler", "pkg.Pair"));
  struct Row {
    std::string_view name, kind;
    bool exported;
    int line;
  };
  const std::vector<Row> rows = {
      {"pkg.Server", "struct", true, 5},   {"pkg.Iface", "interface", true, 9}, {"pkg.IDs", "type", true, 15},
      {"pkg.A", "type", true, 17},         {"pkg.handler", "type", false, 19},  {"pkg.Pair", "struct", true, 21},
  };
  for (const Row& row : rows) {
    // Looks facts up by name, since the interface methods lie between the types and the row number
    // is no index into facts here.
    const facts::Fact* f = FindFact(facts, "symbol", row.name);
    ASSERT_NE(f, nullptr) << row.name;
    EXPECT_EQ(f->PropString("symbol_kind"), row.kind) << row.name;
    EXPECT_EQ(f->PropBool("exported"), row.exported) << row.name;
    EXPECT_EQ(f->line, row.line) << row.name;
    EXPECT_EQ(f->Prop("receiver"), nullptr) << row.name;
    // Pair has a field of type K, yet declares is its only relation, because K is a type parameter
    // and not a type of the package.
    EXPECT_THAT(DeclsRels(*f), ElementsAre("declares:pkg")) << row.name;
  }
  const facts::Fact* get = FindFact(facts, "symbol", "pkg.Iface.Get");
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(get->line, 11);
  EXPECT_EQ(get->PropString("symbol_kind"), "method");
  EXPECT_EQ(get->PropString("receiver"), "Iface");
  EXPECT_TRUE(get->PropBool("exported"));
  EXPECT_THAT(DeclsRels(*get), ElementsAre("declares:pkg"));
  EXPECT_FALSE(FindFact(facts, "symbol", "pkg.Iface.put")->PropBool("exported"));
}

// Embedded fields give "implements" as written; named fields give
// "instantiates" for repository types only, once each, never for
// predeclared types, type parameters or other modules' types.
TEST(GoDecls, StructRelations) {
  auto file = ParseGo(R"(package pkg

import (
	"time"

	"example.com/m/internal/store"
	"github.com/ext/lib"
)

type Local struct{}

type Base[T any] struct{}

type Server[T any] struct {
	*Base[T]
	store.Base
	Local
	Local
	db, backup store.DB
	other      *store.DB
	ttl        time.Duration
	item       T
	name       string
	locals     map[string][]*Local
	fn         func(lib.Thing) store.Row
	undeclared Missing
}

type Wrap[Local any] struct {
	v Local
}
)");
  FactVec facts = DeclsRun(*file);
  // The parameter of Wrap is named Local like a real type of this package, so it checks that the
  // parameter hides the type.
  const facts::Fact* wrap = FindFact(facts, "symbol", "pkg.Wrap");
  ASSERT_NE(wrap, nullptr);
  EXPECT_THAT(DeclsRels(*wrap), ElementsAre("declares:pkg"));
  const facts::Fact* s = FindFact(facts, "symbol", "pkg.Server");
  ASSERT_NE(s, nullptr);
  // Local is embedded twice and is listed twice, while store.DB is used by three fields and
  // appears once. The function type gives store.Row but not lib.Thing, which is another module's,
  // and the undeclared Missing gives nothing. The map of slices still leads to pkg.Local.
  EXPECT_THAT(DeclsRels(*s), ElementsAre("declares:pkg", "implements:Base", "implements:store.Base",
                                         "implements:Local", "implements:Local", "instantiates:internal/store.DB",
                                         "instantiates:pkg.Local", "instantiates:internal/store.Row"));
}

TEST(GoDecls, ValueSymbols) {
  auto file = ParseGo(R"(package pkg

const (
	MaxSize = 10
	minSize = 1
	A, b, C = 1, 2, 3
)

var Default, other = 1, 2

var (
	Shared int
)
)");
  FactVec facts = DeclsRun(*file);
  // The unexported minSize, b and other are left out, even where they share a spec with exported
  // names.
  EXPECT_THAT(DeclsNames(facts), ElementsAre("pkg.MaxSize", "pkg.A", "pkg.C", "pkg.Default", "pkg.Shared"));
  struct Row {
    std::string_view kind;
    int line;
  };
  const std::vector<Row> rows = {{"constant", 4}, {"constant", 6}, {"constant", 6}, {"variable", 9}, {"variable", 12}};
  ASSERT_EQ(facts.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(facts[i].PropString("symbol_kind"), rows[i].kind) << facts[i].name.str();
    EXPECT_EQ(facts[i].line, rows[i].line) << facts[i].name.str();
    EXPECT_TRUE(facts[i].PropBool("exported"));
    // Value symbols do not even declare their package. There is no file_ref fact either, as the
    // only written type is the predeclared int.
    EXPECT_THAT(facts[i].Rels(), IsEmpty());
  }
}

// A missing prop, a null one and one that is no string list all come back empty, so tests that
// must tell them apart look at Prop directly.
std::vector<std::string> DeclsStrings(const facts::Fact& f, std::string_view key) {
  std::vector<std::string> out;
  const base::Value* v = f.Prop(key);
  if (v && v->as_string_list()) {
    for (const auto& s : *v->as_string_list()) out.push_back(s.str());
  }
  return out;
}

// A body's calls, function-value references and instantiations become
// relations, its metrics props; empty loop lists are written as null and
// the empty depth list as an empty list.
TEST(GoDecls, BodyRelationsAndMetrics) {
  // The loop runs to a constant, load runs inside a one-time block, and other is only mentioned as
  // a value. Each of these ends up in a different prop or place in the relations.
  auto file = ParseGo(R"(package pkg

import "sync"

type T struct{}

func helper() {}

func other() {}

func load() int { return 1 }

func Run() {
	var once sync.Once
	var cfg int
	helper()
	f := other
	_ = f
	_ = T{}
	for i := 0; i < 10; i++ {
		helper()
	}
	once.Do(func() { cfg = load() })
	_ = cfg
}
)");
  FactVec facts = DeclsRun(*file);
  const facts::Fact* run = FindFact(facts, "symbol", "pkg.Run");
  ASSERT_NE(run, nullptr);
  // helper is called twice but listed once. once.Do is named through the declared type of the
  // local variable, and other comes last among the calls because references are added after them.
  EXPECT_THAT(DeclsRels(*run), ElementsAre("declares:pkg", "calls:pkg.helper", "calls:sync.Once.Do",
                                           "calls:pkg.load", "calls:pkg.other", "instantiates:pkg.T"));
  ASSERT_NE(run->Prop("cyclomatic"), nullptr);
  // A body starts at 1 and the for loop adds one more.
  EXPECT_EQ(*run->Prop("cyclomatic")->as_int(), 2);
  EXPECT_EQ(*run->Prop("loop_depth")->as_int(), 1);
  // The loop always runs ten times, so it counts towards the depth and number of loops but not as
  // one that scales.
  EXPECT_EQ(*run->Prop("scaling_loop_depth")->as_int(), 0);
  EXPECT_EQ(*run->Prop("loop_count")->as_int(), 1);
  EXPECT_THAT(DeclsStrings(*run, "calls_in_loop"), ElementsAre("pkg.helper"));
  for (std::string_view key : {"calls_in_scaling_loop", "calls_on_loop_element"}) {
    // The prop must be present and hold null. A missing prop would be a null pointer, which this
    // line rules out before the value is looked at.
    ASSERT_NE(run->Prop(key), nullptr) << key;
    EXPECT_TRUE(run->Prop(key)->is_null()) << key;
  }
  ASSERT_NE(run->Prop("calls_in_scaling_loop_depth"), nullptr);
  ASSERT_NE(run->Prop("calls_in_scaling_loop_depth")->as_list(), nullptr);
  EXPECT_THAT(*run->Prop("calls_in_scaling_loop_depth")->as_list(), IsEmpty());
  // load is in the calls relations like any other call, and is listed here as well because it is
  // reached only through once.Do.
  EXPECT_THAT(DeclsStrings(*run, "calls_once"), ElementsAre("pkg.load"));
  EXPECT_EQ(run->Prop("loops_over_param"), nullptr);
  EXPECT_EQ(run->Prop("recursive_self"), nullptr);

  // A body without loops writes only the cyclomatic count.
  const facts::Fact* load = FindFact(facts, "symbol", "pkg.load");
  // load has a body without a loop, so its loop props are missing altogether, not null as the
  // empty loop lists of Run are.
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(*load->Prop("cyclomatic")->as_int(), 1);
  EXPECT_EQ(load->Prop("loop_depth"), nullptr);
  EXPECT_EQ(load->Prop("calls_in_loop"), nullptr);
  EXPECT_EQ(load->Prop("calls_once"), nullptr);
}

// Only calls made on every invocation decide direct I/O: a read inside a
// one-time block does not.
TEST(GoDecls, DirectIOComesFromPerCallTargets) {
  // Both functions make the same read, so the expected difference can come only from the one-time
  // block.
  auto file = ParseGo(R"(package pkg

import (
	"os"
	"sync"
)

func Direct() { os.ReadFile("a") }

func Once() {
	var once sync.Once
	once.Do(func() { os.ReadFile("a") })
}
)");
  FactVec facts = DeclsRun(*file);
  const facts::Fact* direct = FindFact(facts, "symbol", "pkg.Direct");
  const facts::Fact* once = FindFact(facts, "symbol", "pkg.Once");
  ASSERT_NE(direct, nullptr);
  ASSERT_NE(once, nullptr);
  EXPECT_TRUE(direct->PropBool("io_direct"));
  EXPECT_THAT(DeclsStrings(*direct, "io_calls"), ElementsAre("os.ReadFile"));
  // The read in Once is not lost: it leaves no I/O flag but still appears under calls_once.
  EXPECT_EQ(once->Prop("io_direct"), nullptr);
  EXPECT_THAT(DeclsStrings(*once, "calls_once"), ElementsAre("os.ReadFile"));
}

}  // namespace
}  // namespace tarvo::goextractor
