// Module path, import classification and tables, selector chains, type
// texts, name qualification, call chains, the field-type index, the package
// scope, names in type expressions and the handler-signature test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "internal/base/temp_tree_test.h"
#include "internal/extractors/goextractor/kinds_test.h"

namespace tarvo::goextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testutil::FirstOfKind;
using testutil::ParseGo;

// The value expression of the file's first "var _ = EXPR".
TSNode ResolveTestValue(const goFile& f) {
  // The grammar wraps a var_spec's values in an expression list, so the list's first named child
  // is the expression itself; returning the list would hand the tested functions the wrong kind of
  // node.
  return ts_node_named_child(goField(FirstOfKind(f, "var_spec"), "value"), 0);
}

TEST(GoResolveTables, PredeclaredNames) {
  const StringSet& names = goPredeclaredNames();
  // The exact size catches a name added or dropped that neither sample list below mentions.
  EXPECT_EQ(names.size(), 39u);
  for (const char* n : {"append", "clear", "max", "min", "any", "complex128", "uintptr"}) EXPECT_TRUE(names.count(n)) << n;
  // Go predeclares these names too, but the set leaves them out, so code that uses it must not
  // take it for the full list of predeclared identifiers.
  for (const char* n : {"nil", "true", "false", "iota", "comparable"}) EXPECT_FALSE(names.count(n)) << n;
}

class GoResolveModulePath : public ::testing::Test {
 protected:
  // Declared before root_, because members are initialised in declaration order and root_ is read
  // from tmp_.
  const base::TempTree tmp_{"go-modpath"};
  const std::string root_ = tmp_.path();
};

TEST_F(GoResolveModulePath, ReadsTheDirectiveAsGoModWritesIt) {
  // This has to run before the loop below, which writes go.mod and leaves it in place.
  EXPECT_EQ(readModulePath(root_), "") << "no go.mod";
  // The first whole-word directive wins: the commented-out line is passed over, "modules" is no
  // match, and "yes" beats the later "later". A malformed directive, such as an open quote or a
  // second word, gives an empty path and not a partial one.
  struct Case {
    const char* content;
    const char* want;
  } cases[] = {
      {"module shop\n", "shop"},
      {"module\tshop\n", "shop"},  // a tab after the word
      {"  module   example.com/m  \r\ngo 1.21\n", "example.com/m"},
      {"module \"example.com/q\" // quoted\n", "example.com/q"},
      {"module `example.com/raw`\n", "example.com/raw"},
      {"module example.com/m // the shop\n", "example.com/m"},
      {"module example.com/m//tight\n", "example.com/m"},
      {"// module nope\ngo 1.21\nmodule yes\nmodule later\n", "yes"},
      {"go 1.21\nrequire x v1\n", ""},
      {"modules x\nmodule\n", ""},
      {"module \"unterminated\n", ""},
      {"module a b\n", ""},
  };
  for (const auto& c : cases) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before readModulePath opens it. Truncation keeps a longer earlier case from leaving its
    // tail behind.
    std::ofstream(std::filesystem::path(root_) / "go.mod", std::ios::trunc) << c.content;
    EXPECT_EQ(readModulePath(root_), c.want) << c.content;
  }
}

TEST(GoResolveImports, Classification) {
  // The module path has to match up to a slash or the end: "shopping/x" is not inside "shop", and
  // "example.com/mx" is not inside "example.com/m". With an empty module path nothing is internal,
  // so "example.com/m/a" becomes external. A path still in its quotes is accepted.
  struct Case {
    const char *path, *module, *want;
  } cases[] = {
      {"fmt", "shop", "stdlib"},
      {"net/http", "", "stdlib"},
      {"shop", "shop", "internal"},
      {"shop/internal/cart", "shop", "internal"},  // a dotless module path is still the module
      {"shopping/x", "shop", "stdlib"},
      {"\"example.com/m/a\"", "example.com/m", "internal"},
      {"example.com/mx", "example.com/m", "external"},
      {"github.com/x/y", "example.com/m", "external"},
      {"example.com/m/a", "", "external"},
  };
  for (const auto& c : cases) EXPECT_EQ(classifyImport(c.path, c.module), c.want) << c.path << " in " << c.module;
}

TEST(GoResolveImports, FileTable) {
  // Ten specs give seven entries: the blank and dot imports bind no usable qualifier, and the
  // second fmt takes the key of the first.
  auto f = ParseGo(R"(package p

import "fmt"
import (
	"example.com/m"
	"example.com/m/internal/cart"
	h "net/http"
	_ "example.com/m/internal/side"
	. "example.com/m/internal/dot"
	"example.com/m/internal/broken"
	"github.com/x/y/v2"
	"example.com/mx/z"
	fmt "example.com/m/internal/fmtlike"
)
)");
  // Keys are directories relative to the module, with "." for its root. A declared package name
  // beats the directory name, so internal/cart is reached as "basket"; internal/broken has no
  // entry here and falls back to its last path element. That fallback also keeps "v2" as it
  // stands, whereas rpImportAlias in routeprefix.cpp steps back over a version element.
  const StringMap pkgNames{{".", "shop"}, {"internal/cart", "basket"}};
  EXPECT_EQ(buildFileImports(*f, "example.com/m", &pkgNames),
            (StringMap{{"shop", "."},
                       {"basket", "internal/cart"},
                       {"h", "net/http"},
                       {"broken", "internal/broken"},
                       {"v2", "github.com/x/y/v2"},
                       {"z", "example.com/mx/z"},
                       {"fmt", "internal/fmtlike"}}));
  // No module path: nothing is rewritten; no package names: last elements.
  StringMap bare = buildFileImports(*f, "", nullptr);
  // Without the module path the import cannot be reduced to ".", so both the key and the value
  // come from the import path alone.
  EXPECT_EQ(bare.at("m"), "example.com/m");
  EXPECT_EQ(bare.at("cart"), "example.com/m/internal/cart");
  EXPECT_EQ(bare.at("fmt"), "example.com/m/internal/fmtlike");  // the later import replaces
  EXPECT_EQ(bare.size(), 7u);
}

TEST(GoResolveSelectors, Flatten) {
  using L = std::optional<StringList>;
  // An index is dropped when it follows a selector, so a.b[i].c gives a, b, c. On a bare name,
  // a[i] may index a value and gives no chain, while a[K, V] can only be a type instantiation in
  // Go and keeps its base. A call, parenthesis, dereference or type assertion at the root also
  // gives no chain.
  struct Case {
    const char* expr;
    L want;
  } cases[] = {
      {"a", L{{"a"}}},
      {"a.b.c", L{{"a", "b", "c"}}},
      {"a.b[i].c", L{{"a", "b", "c"}}},
      {"a[i].c", std::nullopt},
      {"a[i]", std::nullopt},
      {"x.F[int]", L{{"x", "F"}}},
      {"a[K, V]", L{{"a"}}},
      {"a.b[K, V]", L{{"a", "b"}}},
      {"f().x", std::nullopt},
      {"(a).b", std::nullopt},
      {"*p", std::nullopt},
      {"x.(T).m", std::nullopt},
      {"1", std::nullopt},
  };
  for (const auto& c : cases) {
    auto f = ParseGo(std::string("package p\nvar _ = ") + c.expr + "\n");
    EXPECT_EQ(flattenSelector(ResolveTestValue(*f), f->src), c.want) << c.expr;
  }
  // An empty chain is never confused with none.
  EXPECT_EQ(flattenSelector(TSNode{}, ""), std::nullopt);
}

TEST(GoResolveTypes, TypeText) {
  // Pointers and type arguments are stripped and a package qualifier is kept. Types with no single
  // name of their own give an empty string, which collectFieldTypes below relies on to leave such
  // fields out.
  struct Case {
    const char *type, *want;
  } cases[] = {
      {"T", "T"},
      {"*T", "T"},
      {"pkg.T", "pkg.T"},
      {"**pkg.T", "pkg.T"},
      {"Cache[K]", "Cache"},
      {"*Cache[K, V]", "Cache"},  // several type arguments name the base type too
      {"pkg.G[A, B, C]", "pkg.G"},
      {"[]T", ""},
      {"[4]T", ""},
      {"map[K]V", ""},
      {"func()", ""},
      {"chan T", ""},
      {"struct{}", ""},
      {"interface{}", ""},
      {"(T)", ""},
  };
  for (const auto& c : cases) {
    auto f = ParseGo(std::string("package p\nvar v ") + c.type + "\n");
    EXPECT_EQ(typeExprToString(goField(FirstOfKind(*f, "var_spec"), "type"), f->src), c.want) << c.type;
  }
  // Expression forms, as conversions and receivers write them.
  struct ExprCase {
    // In expression position the parser yields other node kinds than for types: *p is a unary
    // operation and a.b a selector. Only one qualifier is allowed, so a.b.c gives nothing, and a
    // unary minus must not pass for a pointer.
    const char *expr, *want;
  } exprs[] = {{"*p", "p"}, {"a.b", "a.b"}, {"a.b.c", ""}, {"f()", ""}, {"G[int, string]", "G"}, {"-x", ""}};
  for (const auto& c : exprs) {
    auto f = ParseGo(std::string("package p\nvar _ = ") + c.expr + "\n");
    EXPECT_EQ(typeExprToString(ResolveTestValue(*f), f->src), c.want) << c.expr;
  }
  auto m = ParseGo("package p\nfunc (c *Cache[K, V]) Get() {}\n");
  // The receiver is a parameter list, so its first named child is the declaration that holds the
  // type. funcKeyFor reads receivers the same way, so this method would be keyed as pkgDir +
  // ".Cache.Get", without pointer or type parameters.
  TSNode recv = ts_node_named_child(goField(FirstOfKind(*m, "method_declaration"), "receiver"), 0);
  EXPECT_EQ(typeExprToString(goField(recv, "type"), m->src), "Cache");
}

TEST(GoResolveTypes, Qualification) {
  const StringMap imports{{"store", "internal/store"}};
  StringMap aliases{{"pkg.Old", "pkg.New"}, {"internal/store.DB", "internal/store.Conn"}};
  // A chain of ten links: a0 -> a1 -> ... -> a10.
  for (int i = 0; i < 10; ++i) aliases["pkg.a" + std::to_string(i)] = "pkg.a" + std::to_string(i + 1);
  resolveCtx ctx;
  ctx.pkgDir = "pkg";
  // The context holds plain pointers, so these maps have to outlive it.
  ctx.imports = &imports;
  ctx.aliases = &aliases;
  struct Case {
    const char *text, *want;
  } cases[] = {
      {"T", "pkg.T"},
      {"string", "pkg.string"},
      {"Old", "pkg.New"},
      {"store.DB", "internal/store.Conn"},
      {"store.x.Y", "internal/store.x.Y"},
      {"other.T", "other.T"},
      {"a0", "pkg.a8"},  // stops after the eighth substitution
  };
  for (const auto& c : cases) EXPECT_EQ(resolveTypeName(c.text, ctx), c.want) << c.text;
  resolveCtx root;
  // The root directory "." plus the separating dot gives two leading dots. funcKeyFor joins its
  // keys the same way, and InternalTargets below expects the form to count as internal.
  root.pkgDir = ".";
  EXPECT_EQ(resolveTypeName("Server", root), "..Server");
}

TEST(GoResolveChains, Targets) {
  const StringMap imports{{"store", "internal/store"}, {"s3", "github.com/aws/s3"}};
  // Keys are type name plus field name, and values are type names again, so lookups can be
  // chained: s.db.pool goes from internal/api.Server to internal/store.DB to internal/store.Pool,
  // and the last part is appended as the method.
  const StringMap fieldTypes{{"internal/api.Server.db", "internal/store.DB"},
                             {"internal/store.DB.pool", "internal/store.Pool"},
                             {"internal/store.Client.api", "internal/store.API"}};
  // The name s3 is also an import, to pin which one wins, and "empty" stands for a local whose
  // type is not known.
  const StringMap localTypes{{"c", "internal/store.Client"}, {"empty", ""}, {"s3", "internal/api.Local"}};
  const StringSet pkgFuncs{"run", "len"};
  const StringSet pkgScope{"run", "len", "Server"};
  resolveCtx ctx;
  ctx.pkgDir = "internal/api";
  ctx.imports = &imports;
  ctx.recvVar = "s";
  ctx.recvType = "Server";
  ctx.fieldTypes = &fieldTypes;
  ctx.localTypes = &localTypes;
  ctx.pkgFuncs = &pkgFuncs;
  ctx.pkgScope = &pkgScope;
  // When a field lookup fails, the chain comes back as written: s.cache.Get has no entry for
  // cache. An import with three parts is still qualified without a known field type, as in
  // store.Default.Close, but four parts need one, so store.Default.conn.Close stays unresolved.
  struct Case {
    StringList parts;
    const char* want;
  } cases[] = {
      {{}, ""},
      {{"run"}, "internal/api.run"},
      {{"len"}, "internal/api.len"},  // the package declares its own len
      {{"cap"}, ""},
      {{"Server"}, "internal/api.Server"},  // a conversion resolves like a call
      {{"closure"}, ""},                    // not declared at the top level
      {{"s", "Close"}, "internal/api.Server.Close"},
      {{"store", "Open"}, "internal/store.Open"},
      {{"c", "Do"}, "internal/store.Client.Do"},
      {{"s3", "New"}, "github.com/aws/s3.New"},  // two parts: the import wins over the local
      {{"empty", "Do"}, "empty.Do"},
      {{"x", "Do"}, "x.Do"},
      {{"s", "db", "Query"}, "internal/store.DB.Query"},
      {{"s", "db", "pool", "Get"}, "internal/store.Pool.Get"},
      {{"s", "cache", "Get"}, "s.cache.Get"},
      {{"c", "api", "Call"}, "internal/store.API.Call"},
      {{"s3", "x", "Do"}, "s3.x.Do"},  // three parts: the local wins over the import
      {{"store", "Client", "api", "Call"}, "internal/store.API.Call"},
      {{"store", "Default", "Close"}, "internal/store.Default.Close"},
      {{"store", "Default", "conn", "Close"}, "store.Default.conn.Close"},
      {{"a", "b", "c"}, "a.b.c"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveChain(c.parts, ctx), c.want) << ::testing::PrintToString(c.parts);

  // No scope set: the scope test is skipped; an empty set fails every name.
  resolveCtx open;
  open.pkgDir = "p";
  EXPECT_EQ(resolveChain({"helper"}, open), "p.helper");
  // With no package functions given, len is taken for the builtin and yields no target.
  EXPECT_EQ(resolveChain({"len"}, open), "");
  const StringSet none;
  // A pointer to an empty set differs from a null pointer: it means that the package declares
  // nothing.
  open.pkgScope = &none;
  EXPECT_EQ(resolveChain({"helper"}, open), "");
  // An unnamed receiver never matches.
  resolveCtx unnamed;
  unnamed.pkgDir = "p";
  unnamed.recvType = "T";
  // Both the receiver name and the first part are empty here, so a plain comparison would match
  // and wrongly give p.T.M.
  EXPECT_EQ(resolveChain({"", "M"}, unnamed), ".M");
  EXPECT_EQ(resolveChain({"x", "M"}, unnamed), "x.M");
}

TEST(GoResolveIndex, FieldTypes) {
  // Only named fields of top-level struct types whose type has a name are indexed. The embedded
  // *Base, the slice, the func, the alias's struct and the type local to f therefore leave no
  // entry.
  auto a = ParseGo(R"(package api

import "example.com/m/internal/store"

type Server struct {
	*Base
	store      *store.Store
	a, b       Conn
	list       []Item
	handler    func()
	cache      *Cache[string, int]
	old        Legacy
	ext        other.Thing
}

type Box[T any] struct{ v T }

type Alias = struct{ hidden int }

func f() {
	type inner struct{ x int }
}
)",
                  "internal/api/a.go");
  // A second declaration of Server replaces field by field: a becomes Replaced, while b keeps the
  // Conn from the first file. The order of the files passed in therefore matters.
  auto b = ParseGo("package api\ntype Server struct{ a Replaced }\n", "internal/api/b.go");
  const StringMap pkgNames{{"internal/store", "store"}};
  const StringMap aliases{{"internal/api.Legacy", "internal/store.Modern"}};
  StringMap got = collectFieldTypes({a.get(), b.get()}, "internal/api", "example.com/m", pkgNames, aliases);
  // Type parameters are qualified like ordinary names, so Box.v maps to internal/api.T. The Legacy
  // field goes through the alias table, and other.Thing, with no matching import, stays as
  // written.
  EXPECT_EQ(got, (StringMap{{"internal/api.Server.store", "internal/store.Store"},
                            {"internal/api.Server.a", "internal/api.Replaced"},
                            {"internal/api.Server.b", "internal/api.Conn"},
                            {"internal/api.Server.cache", "internal/api.Cache"},
                            {"internal/api.Server.old", "internal/store.Modern"},
                            {"internal/api.Server.ext", "other.Thing"},
                            {"internal/api.Box.v", "internal/api.T"}}));
}

TEST(GoResolveIndex, PackageScope) {
  // Methods, imports and names local to a function are not package-level, so Method, fmt and local
  // must be missing from the result. The blank name is kept like any other variable.
  auto a = ParseGo(R"(package p

import "fmt"

func Run() {}
func (s *S) Method() {}
type S struct{}
type (
	A = S
	B int
)
var x, y = 1, 2
var (
	z int
	_ = fmt.Sprint
)
const (
	C1 = iota
	C2
)
)");
  auto b = ParseGo("package p\nfunc helper() { var local int; _ = local }\n", "pkg/b.go");
  EXPECT_EQ(collectPackageScope({a.get(), b.get()}),
            (StringSet{"Run", "helper", "S", "A", "B", "x", "y", "z", "_", "C1", "C2"}));
}

TEST(GoResolveTypes, NamesInTypeExpressions) {
  // The leading "seed" shows that found names are appended to the list passed in, in source order.
  // Parameter and field names and an array length are not types and are skipped, and an interface
  // body adds nothing.
  struct Case {
    const char* type;
    StringList want;
  } cases[] = {
      {"map[string][]*pkg.T", {"seed", "string", "pkg.T"}},
      {"func(a, b A, c ...B) (C, error)", {"seed", "A", "B", "C", "error"}},
      {"func(x X) Y", {"seed", "X", "Y"}},
      {"struct{ Base; *pkg.E; y Y }", {"seed", "Base", "pkg.E", "Y"}},
      {"G[A, pkg.B[C]]", {"seed", "G", "A", "pkg.B", "C"}},
      {"[N]T", {"seed", "T"}},
      {"<-chan (T)", {"seed", "T"}},
      {"interface{ M() X }", {"seed"}},
  };
  for (const auto& c : cases) {
    auto f = ParseGo(std::string("package p\nvar v ") + c.type + "\n");
    EXPECT_EQ(namedTypesIn(goField(FirstOfKind(*f, "var_spec"), "type"), f->src, {"seed"}), c.want) << c.type;
  }
  EXPECT_THAT(namedTypesIn(TSNode{}, "", {}), IsEmpty());
}

TEST(GoResolveTypes, DeepExpressionsDoNotExhaustTheStack) {
  // A walk that recursed once per nesting level would need thousands of stack frames here and
  // could crash the whole test program, not just fail an expectation.
  constexpr int kDepth = 20000;
  std::string type;
  for (int i = 0; i < kDepth; ++i) type += "[]";
  auto t = parseGoFile("pkg/a.go", "package p\nvar v " + type + "T\n");
  EXPECT_THAT(namedTypesIn(goField(FirstOfKind(*t, "var_spec"), "type"), t->src, {}), ElementsAre("T"));

  std::string chain = "a";
  for (int i = 0; i < kDepth; ++i) chain += ".b";
  auto c = parseGoFile("pkg/a.go", "package p\nvar _ = " + chain + "\n");
  auto parts = flattenSelector(ResolveTestValue(*c), c->src);
  // A fatal assertion, because the next line dereferences the optional, which is undefined when it
  // is empty.
  ASSERT_TRUE(parts.has_value());
  // The root "a" plus one part for each ".b" gives 20001.
  EXPECT_EQ(parts->size(), kDepth + 1u);
}

TEST(GoResolveTypes, InternalTargets) {
  // A name with a slash is judged by its path, whatever the current directory: internal/store.DB
  // is internal even from cmd, while a dotted host is not. Without a slash, api.Server counts only
  // when the directory is exactly "api"; elsewhere it may be an unresolved qualifier, which
  // resolveTypeName leaves in that form.
  struct Case {
    const char *name, *dir;
    bool want;
  } cases[] = {
      {"..Server", ".", true},        {"internal/api.Server", "internal/api", true},
      {"internal/store.DB", "cmd", true}, {"github.com/x/y.T", "cmd", false},
      {"api.Server", "internal/api", false}, {"api.Server", "api", true},
      {"Server", "api", false},       {"example.com/m.T", "cmd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isInternalTypeTarget(c.name, c.dir), c.want) << c.name << " in " << c.dir;
}

TEST(GoResolveTypes, HTTPHandlerSignatures) {
  // Parameter types are matched by their text, so names and results do not matter but a renamed
  // import does. In "w, r *http.Request" both parameters share one type, so the writer is missing.
  // A variadic gin context is refused although its element type matches.
  struct Case {
    const char* decl;
    bool want;
  } cases[] = {
      {"func H(w http.ResponseWriter, r *http.Request)", true},
      {"func (s *S) H(w http.ResponseWriter, r *http.Request) error", true},
      {"func H(http.ResponseWriter, *http.Request)", true},
      {"func H(c *gin.Context)", true},
      {"func H(w nethttp.ResponseWriter, r *nethttp.Request)", false},  // compared as written
      {"func H(w http.ResponseWriter, r http.Request)", false},
      {"func H(w http.ResponseWriter, r *http.Request, x int)", false},
      {"func H(w, r *http.Request)", false},
      {"func H(c gin.Context)", false},
      {"func H(c ...*gin.Context)", false},
      {"func H()", false},
  };
  for (const auto& c : cases) {
    auto f = ParseGo(std::string("package p\n") + c.decl + " {}\n");
    // Child 0 is the package clause, so the declaration under test is child 1.
    TSNode decl = ts_node_named_child(f->root(), 1);
    EXPECT_EQ(isHTTPHandlerSignature(decl, f->src), c.want) << c.decl;
  }
  auto lit = ParseGo("package p\nvar h = func(w http.ResponseWriter, r *http.Request) {}\n");
  // Function literals count as well as declarations, so a handler stored in a variable is
  // recognised.
  EXPECT_TRUE(isHTTPHandlerSignature(FirstOfKind(*lit, "func_literal"), lit->src));
  EXPECT_FALSE(isHTTPHandlerSignature(TSNode{}, ""));
}

}  // namespace
}  // namespace tarvo::goextractor
