// Local and call result types: the alias and return-type indexes, the
// local-type map of a body and the targets of chained calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/extractors/goextractor/kinds_test.h"
#include "internal/extractors/goextractor/walker.h"

namespace tarvo::goextractor {
namespace {

using kindcheck::ExpectGoKinds;
using testutil::ParseGo;
using ::testing::ElementsAre;
using ::testing::Pair;

// The extractor compares node kinds, field names and tokens as plain strings, so a misspelled or
// renamed one would compile and simply never match. The three lists name, in order, the kinds, the
// fields and the operator tokens.
TEST(GoKinds, LocalAndCallResultTypes) {
  ExpectGoKinds({"type_declaration", "type_spec", "type_alias", "type_parameter_list", "type_parameter_declaration",
                 "function_declaration", "method_declaration", "method_elem", "interface_type", "parameter_list",
                 "parameter_declaration", "variadic_parameter_declaration", "pointer_type", "parenthesized_type",
                 "generic_type", "type_arguments", "type_elem", "type_identifier", "identifier", "func_literal",
                 "range_clause", "short_var_declaration", "receive_statement", "type_switch_statement",
                 "var_declaration", "var_spec", "var_spec_list", "expression_list", "call_expression",
                 "composite_literal", "unary_expression", "parenthesized_expression", "type_assertion_expression",
                 "selector_expression", "comment"},
                {"name", "type", "type_parameters", "receiver", "parameters", "result", "type_arguments", "left",
                 "right", "alias", "value", "operand", "operator", "field", "function"},
                {":=", "*", "&"});
}

// The prelude every body case below is written after: package pkg of module
// example.com/m.
constexpr std::string_view kCtPrelude = R"(package pkg

import (
	"net/http"

	"example.com/m/store"
	"gorm.io/gorm"
)

type Client struct{ db *store.DB }
type Server struct{ c *Client }
type Store struct{}
type B struct{}
type Repo interface{ Find(id int) (*Client, error) }

func NewClient() *Client       { return nil }
func Open() (*Client, error)   { return nil, nil }
func NewServer() Server        { return Server{} }
func NewB() *B                 { return nil }
func (b *B) Next() *B          { return b }
func Repos() Repo              { return nil }
)";

// A function of the prelude plus extra, with its context set up the way the
// declaration pass sets it.
struct ctFixture {
  // fn is a node of this file's tree, and a tree-sitter node can be used only while its tree
  // lives, so the fixture keeps the file for as long as the context.
  std::unique_ptr<goFile> file;
  // ctx holds the addresses of these maps rather than copies. A fixture that was moved would leave
  // ctx pointing at the members of the old object, so each test builds its own in place.
  StringMap imports, aliases, fieldTypes, locals;
  StringListMap returnTypes;
  resolveCtx ctx;
  TSNode fn{};

  // Builds everything in the order the calls depend on each other: imports and aliases first, then
  // the indexes that take the aliases, then the receiver, and last the locals, which need all of
  // these in ctx.
  ctFixture(std::string_view extra, std::string_view name, bool withIndex = true) {
    file = ParseGo(std::string(kCtPrelude) + std::string(extra));
    goFiles files{file.get()};
    StringMap pkgNames;
    imports = buildFileImports(*file, "example.com/m", &pkgNames);
    // Aliases come before the return and field indexes because both take them as an argument.
    aliases = collectAliases(files, "pkg", "example.com/m", pkgNames);
    returnTypes = collectReturnTypes(files, "pkg", "example.com/m", pkgNames, aliases);
    fieldTypes = collectFieldTypes(files, "pkg", "example.com/m", pkgNames, aliases);
    ctx = testutil::CtxFor(*file);
    ctx.imports = &imports;
    ctx.aliases = &aliases;
    ctx.fieldTypes = &fieldTypes;
    // Without the index the map is still built but not handed to ctx, so a test can see what is
    // typed from names alone.
    if (withIndex) ctx.returnTypes = &returnTypes;
    uint32_t n = ts_node_named_child_count(file->root());
    for (uint32_t i = 0; i < n; ++i) {
      TSNode c = ts_node_named_child(file->root(), i);
      // There is no break, so the last declaration of that name wins. The extra source follows the
      // prelude, so a case's function would win over one of the same name in the prelude.
      if (goText(goField(c, "name"), file->src) == name) fn = c;
    }
    EXPECT_FALSE(ts_node_is_null(fn)) << name;
    TSNode recv = goField(fn, "receiver");
    if (!ts_node_is_null(recv)) {
      // The first named child is taken as the receiver's declaration, which holds as long as a
      // case puts no comment inside the receiver list.
      TSNode field = ts_node_named_child(recv, 0);
      ctx.recvVar = std::string(goText(goField(field, "name"), file->src));
      ctx.recvType = typeExprToString(goField(field, "type"), file->src);
    }
    std::optional<StringSet> tparams = typeParamNames(recv, fn, file->src);
    // An absent optional is passed on as a null pointer, here for the type parameters and below
    // for the seed, in the same way as extractFunc does.
    const StringSet* tp = tparams ? &*tparams : nullptr;
    std::optional<StringMap> seed = signatureTypes(fn, tp, ctx);
    // The locals are worked out from the signature's types plus the body, and only then hung on
    // ctx, so collectLocalTypesFrom runs before ctx.localTypes points at this result.
    locals = collectLocalTypesFrom(goField(fn, "body"), seed ? &*seed : nullptr, tp, ctx);
    ctx.localTypes = &locals;
  }

  // The target of the first call in pre-order under the function: the
  // outermost call of a chain.
  std::string firstCallTarget() const {
    TSNode call{};
    // An explicit stack takes the place of recursion, since the long chain test nests calls 20000
    // deep.
    std::vector<TSNode> stack{goField(fn, "body")};
    while (!stack.empty() && ts_node_is_null(call)) {
      TSNode n = stack.back();
      stack.pop_back();
      if (goKind(n) == "call_expression") call = n;
      // Children are pushed last to first, so that the first child is popped next and the walk
      // stays in source order. The unsigned index counts down to 1 and is used less one, as a test
      // for i >= 0 would never end.
      for (uint32_t i = ts_node_named_child_count(n); i > 0; --i) stack.push_back(ts_node_named_child(n, i - 1));
    }
    EXPECT_FALSE(ts_node_is_null(call));
    return callTarget(goField(call, "function"), ctx);
  }
};

// The rune after New decides: it must be an upper-case letter, so Newton and New_x give nothing,
// while NewÉcole gives École and so shows that a whole rune is read, not a byte. New alone has no
// type name left, and Ne is shorter than the prefix.
TEST(GoCallTypes, NewConventionType) {
  struct Case {
    std::string_view name, want;
  };
  const Case cases[] = {{"NewServer", "Server"}, {"NewHTTPClient", "HTTPClient"}, {"New", ""},
                        {"Newton", ""},          {"newServer", ""},            {"NewÉcole", "École"},
                        {"New_x", ""},           {"Ne", ""}};
  for (const Case& c : cases) EXPECT_EQ(newConventionType(c.name), c.want) << c.name;
}

TEST(GoCallTypes, AliasIndexAcrossFilesOfAPackage) {
  auto a = ParseGo(R"(package pkg

import ext "example.com/other/ext"

type A = B
type B = ext.C
type Slice = []int
type Str = string
type F = Store
type Gen[T any] = ext.List[T]
type Self = Self
type Store struct{}
)",
                   "pkg/a.go");
  auto b = ParseGo("package pkg\n\ntype F struct{}\n", "pkg/b.go");
  StringMap pkgNames;
  // Each entry holds one step only: A leads to pkg.B, and B to the type in ext. The chain is not
  // flattened when the index is built.
  StringMap aliases = collectAliases({a.get(), b.get()}, "pkg", "example.com/m", pkgNames);
  // F is also defined in b.go, so its alias goes; unnamed, predeclared,
  // generic and self aliases never enter.
  EXPECT_THAT(aliases, ElementsAre(Pair("pkg.A", "pkg.B"), Pair("pkg.B", "example.com/other/ext.C")));

  StringMap imports = buildFileImports(*a, "example.com/m", &pkgNames);
  resolveCtx ctx = testutil::CtxFor(*a);
  ctx.imports = &imports;
  ctx.aliases = &aliases;
  // Resolving follows the steps to their end: A becomes pkg.A, that leads to pkg.B, and that to
  // example.com/other/ext.C, which has no alias of its own.
  EXPECT_EQ(resolveTypeName("A", ctx), "example.com/other/ext.C");
}

// A function's entry has one slot for each result, so a caller can match results to names by
// position. Predeclared types and type parameters leave an empty slot instead of none, which keeps
// the later positions right.
TEST(GoCallTypes, ReturnTypeIndex) {
  auto f = ParseGo(R"(package pkg

import "example.com/m/store"

type Client struct{}
type Repo interface {
	Find(id int) (*Client, error)
	Close()
	store.Closer
}
type Box[T any] interface {
	Get() T
	Peek() (c *Client)
}

func NewClient() *Client { return nil }
func Open() (*Client, error) { return nil, nil }
func Noop() {}
func Pair() (a, b Client) { return }
func First[T any](xs []T) T { var z T; return z }
func (c *Client) Get(k string) (v *store.Item, ok bool) { return }
func (c *Cache[K, V]) Load() (*Client, V) { return nil, nil }
func (l List[T]) Head() (T, Client) { return }
)");
  StringMap pkgNames, aliases;
  StringListMap idx = collectReturnTypes({f.get()}, "pkg", "example.com/m", pkgNames, aliases);
  // Noop and Close return nothing and have no entry, nor has the embedded store.Closer. One
  // declaration with two names, as in (a, b Client), fills two slots. A generic receiver loses its
  // arguments: the method on *Cache[K, V] is keyed pkg.Cache.Load, and its result V is an empty
  // slot.
  EXPECT_THAT(idx, ElementsAre(Pair("pkg.Box.Get", ElementsAre("")), Pair("pkg.Box.Peek", ElementsAre("pkg.Client")),
                               Pair("pkg.Cache.Load", ElementsAre("pkg.Client", "")),
                               Pair("pkg.Client.Get", ElementsAre("store.Item", "")),
                               Pair("pkg.First", ElementsAre("")), Pair("pkg.List.Head", ElementsAre("", "pkg.Client")),
                               Pair("pkg.NewClient", ElementsAre("pkg.Client")),
                               Pair("pkg.Open", ElementsAre("pkg.Client", "")),
                               Pair("pkg.Pair", ElementsAre("pkg.Client", "pkg.Client")),
                               Pair("pkg.Repo.Find", ElementsAre("pkg.Client", ""))));
}

TEST(GoCallTypes, LocalTypesOfABody) {
  struct Case {
    std::string_view name;
    std::string_view src;
    StringMap want;
  };
  // The number of names must fit the number of results: c := Open() types nothing, while c, err :=
  // Open() types c and leaves err out. A New function of another module's package has no known
  // results, so only the form with one name is typed: r := http.NewRequest() gives
  // net/http.Request.
  const std::vector<Case> cases = {
      {"single", "func f() { c := NewClient(); _ = c }", {{"c", "pkg.Client"}}},
      {"two results, one name", "func f() { c := Open(); _ = c }", {}},
      {"two results, two names", "func f() { c, err := Open(); _, _ = c, err }", {{"c", "pkg.Client"}}},
      {"foreign New, one name", "func f() { r := http.NewRequest(); _ = r }", {{"r", "net/http.Request"}}},
      {"foreign New, two names", "func f() { r, err := http.NewRequest(); _, _ = r, err }", {}},
      {"literals", "func f() { a, b := Server{}, &Client{}; _, _ = a, b }",
       {{"a", "pkg.Server"}, {"b", "pkg.Client"}}},
      {"param seeds", "func f(s *Store, n int, _ Client, xs ...Client) {}", {{"s", "pkg.Store"}}},
      {"param rebound drops", "func f(s *Store) { if true { s := NewServer(); _ = s } }", {}},
      {"local rebound keeps last", "func f() { x := Client{}; { x := NewServer(); _ = x } }",
       {{"x", "pkg.Server"}}},
      {"var with type, no filter", "func f() { var n int; var s *Store; var m map[string]int; _, _, _ = n, s, m }",
       {{"n", "pkg.int"}, {"s", "pkg.Store"}}},
      {"var values", "func f() { var a, b = NewClient(), Server{}; var (q = store.NewDB()); _, _, _ = a, b, q }",
       {{"a", "pkg.Client"}, {"b", "pkg.Server"}, {"q", "store.DB"}}},
      {"var count mismatch", "func f() { var a, b = Open(); _, _ = a, b }", {}},
      {"plain assignments change nothing",
       "func f(c *Client, cs []*Client) { c = nil; for c = range cs {}; var k = 1; _ = k }", {{"c", "pkg.Client"}}},
      {"range drops a param", "func f(c *Client, cs []int) { for c := range cs { _ = c } }", {}},
      {"type switch guard drops a param", "func f(c *Client, x any) { switch c := x.(type) { default: _ = c } }", {}},
      {"select receive drops a param",
       "func f(c *Client, ch chan int) { select { case c := <-ch: _ = c } }", {}},
      {"comma-ok", "func f(m map[int]Client) { v, ok := m[1]; _, _ = v, ok }", {}},
      {"type parameters", "func f[T any](t T, c Client) {}", {{"c", "pkg.Client"}}},
      {"literal signature merges", "func f() { go func(s *Server, n int) { _ = s }(nil, 1) }", {{"s", "pkg.Server"}}},
      {"literal conflicts with param", "func f(s *Store) { _ = func(s *Server) {} }", {}},
      {"literal variadic untypes", "func f(s *Store) { _ = func(s ...Store) {} }", {}},
      {"later sees earlier", "func f() { s := NewServer(); c := s.c; d := NewB().Next(); _, _ = c, d }",
       {{"d", "pkg.B"}, {"s", "pkg.Server"}}},
      {"chained result", "func f() { r := Repos(); c, err := r.Find(1); _, _ = c, err }",
       {{"c", "pkg.Client"}, {"r", "pkg.Repo"}}},
  };
  for (const Case& c : cases) {
    ctFixture fx(c.src, "f");
    // The whole map is compared, so a name that should have been dropped fails the case just as a
    // missing one does. In the case of the rebound parameter, s is a *Store outside and a Server
    // inside the block, and the expected answer is no type at all.
    EXPECT_EQ(fx.locals, c.want) << c.name;
  }
}

TEST(GoCallTypes, CallTargets) {
  struct Case {
    std::string_view name;
    std::string_view src;
    std::string_view want;
  };
  // Targets are found link by link. For NewClient().db.Query() the call gives pkg.Client, its
  // field db gives store.DB, and the method is added to give store.DB.Query. A link that can't be
  // typed, such as the unknown field cache, makes the whole target empty.
  const Case cases[] = {
      {"constructor result", "func f() { NewServer().Start() }", "pkg.Server.Start"},
      {"composite literal", "func f() { (&Server{}).Start() }", "pkg.Server.Start"},
      {"assertion", "func f(v any) { v.(*Store).Get() }", "pkg.Store.Get"},
      {"assertion to predeclared", "func f(v any) { v.(error).Error() }", ""},
      {"index expression", "func f(items []*Client) { items[0].Close() }", ""},
      {"field of a call result", "func f() { NewClient().db.Query() }", "store.DB.Query"},
      {"unknown field", "func f() { NewClient().cache.Get() }", ""},
      {"two results", "func f() { Open().Close() }", ""},
      {"chain of methods", "func f() { NewB().Next().Next().Done() }", "pkg.B.Done"},
      {"interface variable", "func f(r Repo) { r.Find(1) }", "pkg.Repo.Find"},
      {"fluent builder", "func f(db *gorm.DB) { db.Where(1).Order(2).Find(3) }", "gorm.io/gorm.DB.Find"},
      {"receiver field chain", "func (s *Server) f() { s.c.db.Ping() }", "store.DB.Ping"},
      {"call of a call", "func f() { NewClient()() }", ""},
  };
  for (const Case& c : cases) {
    ctFixture fx(c.src, "f");
    // An empty string means that no target was found, not that the call is missing:
    // firstCallTarget itself fails the test when the body holds no call.
    EXPECT_EQ(fx.firstCallTarget(), c.want) << c.name;
  }
}

TEST(GoCallTypes, WithoutReturnIndexOnlyTheNewConventionTypes) {
  ctFixture fx("func f() { NewB().Next().Done(); c := Open(); _ = c }", "f", /*withIndex=*/false);
  // NewB is typed by its name; Next is unknown without the index.
  EXPECT_EQ(fx.firstCallTarget(), "");
  // Open does not follow the New convention, so without the index its results are unknown and c
  // gets no type.
  EXPECT_TRUE(fx.locals.empty());
  // With Next taken out of the chain, the name NewB alone is enough to reach B, which shows that
  // the empty target above comes from the Next link.
  ctFixture one("func f() { NewB().Done() }", "f", false);
  EXPECT_EQ(one.firstCallTarget(), "pkg.B.Done");
}

TEST(GoCallTypes, LongChainsNeedNoDeepStack) {
  std::string body = "func f() { NewB()";
  // Each link wraps the one before it, so NewB() ends up at the bottom of some 20000 nested calls.
  // Code that used one stack frame or more per link could run out of stack here.
  for (int i = 0; i < 20000; ++i) body += ".Next()";
  body += ".Done() }";
  ctFixture fx(body, "f");
  // Done is the outermost call and thus the first in pre-order. Its target is known only if the
  // type B is carried through every Next.
  EXPECT_EQ(fx.firstCallTarget(), "pkg.B.Done");
}

}  // namespace
}  // namespace tarvo::goextractor
