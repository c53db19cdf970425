// Calls through generated gRPC and Connect stubs: the generated-file test,
// the stub index and its ambiguous methods, constructors, package client
// variables, the three ways a call finds its client type, and the facts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/temp_tree_test.h"
#include "internal/extractors/goextractor/go.h"
#include "internal/extractors/goextractor/services.h"
#include "internal/extractors/goextractor/kinds_test.h"

namespace tarvo::goextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testutil::ParseGo;

// The node kinds and fields are plain strings, so a misspelt one would still compile and simply
// match nothing. The first list holds kinds and the second holds field names.
TEST(GoKinds, GRPCClients) {
  kindcheck::ExpectGoKinds({"import_declaration", "import_spec", "import_spec_list", "interpreted_string_literal",
                            "raw_string_literal", "var_declaration", "var_spec", "var_spec_list", "expression_list",
                            "function_declaration", "method_declaration", "parameter_list", "parameter_declaration",
                            "pointer_type", "type_identifier", "identifier", "call_expression", "selector_expression",
                            "comment"},
                           {"path", "name", "value", "body", "receiver", "type", "function", "operand", "field"});
}

// The generated code the call tests share: Get, List and Cancel of
// shop.api.Orders, Find of shop.api.Users, and a second Orders service in
// another package that names Cancel differently.
constexpr std::string_view kOrdersGen = R"(package pb

import (
	"context"

	grpc "google.golang.org/grpc"
)

const (
	Orders_Get_FullMethodName    = "/shop.api.Orders/Get"
	Orders_Cancel_FullMethodName = "/shop.api.Orders/Cancel"
)

func (c *ordersClient) List(ctx context.Context, in *ListRequest, opts ...grpc.CallOption) error {
	return c.cc.Invoke(ctx, `/shop.api.Orders/List`, in, nil, opts...)
}

var usersDesc = grpc.ServiceDesc{ServiceName: "shop.api.Users", Methods: []string{"/shop.api.Users/Find"}}
)";

// Both services end in Orders, so old.Orders and shop.api.Orders meet under the one client type
// OrdersClient. Their Cancel paths differ, which makes that method ambiguous, while Get and List
// occur in one service alone.
constexpr std::string_view kLegacyGen = R"(package legacy

import "connectrpc.com/connect"

const OrdersCancelProcedure = "/old.Orders/Cancel"

var _ = connect.NewClient
)";

// Keeps each parsed file for the rest of the run, because callers hold a reference. The vector
// stores pointers, so when it grows it moves the pointers and the files stay where they are.
const goFile& GenFile(std::string_view src, const char* rel) {
  static std::vector<std::unique_ptr<goFile>> keep;
  keep.push_back(ParseGo(src, rel));
  return *keep.back();
}

const goGRPCStubIndex& SharedIndex() {
  // Built on first use and then shared by the tests. If no index came back, the empty one stands
  // in, so a lookup with at() throws inside the test instead of an empty optional being read.
  static const goGRPCStubIndex idx = [] {
    auto built = buildGoGRPCStubIndex({&GenFile(kOrdersGen, "pb/orders_grpc.pb.go"),
                                       &GenFile(kLegacyGen, "legacy/orders.connect.go")});
    return built ? *built : goGRPCStubIndex{};
  }();
  return idx;
}

// The import path alone decides, whether it is quoted, in backquotes, aliased or inside a block. A
// path below the gRPC module, such as its codes package, counts as well.
TEST(GoGRPCGenerated, ImportPathsThatMarkGeneratedCode) {
  struct Case {
    const char* imports;
    bool want;
  };
  const std::vector<Case> cases = {
      {"import \"google.golang.org/grpc\"", true},
      {"import \"google.golang.org/grpc/codes\"", true},
      {"import (\n\t\"fmt\"\n\tc \"connectrpc.com/connect\"\n)", true},
      {"import \"github.com/bufbuild/connect-go\"", true},
      {"import `google.golang.org/grpc`", true},
      {"import \"example.com/google.golang.org/grpc\"", false},  // contains, but does not begin with it
      {"import \"net/http\"", false},
      {"", false},
  };
  for (const Case& c : cases) {
    auto f = ParseGo(std::string("package p\n") + c.imports + "\n");
    EXPECT_EQ(looksLikeGoGRPCGenerated(*f), c.want) << c.imports;
  }
}

TEST(GoGRPCStubIndex, MethodsByClientTypeWithAmbiguousNamesDropped) {
  const goGRPCStubIndex& idx = SharedIndex();
  std::vector<std::string> clients;
  // The names are compared in order, so this also relies on byClient iterating by client name.
  for (const auto& [name, stub] : idx.byClient) clients.push_back(name);
  EXPECT_THAT(clients, ElementsAre("OrdersClient", "UsersClient"));

  const goGRPCStub& orders = idx.byClient.at("OrdersClient");
  // Get comes from a constant and List from a backquoted literal inside a function body. Find,
  // checked below, sits in a composite literal, so the place of a literal in the file does not
  // matter.
  EXPECT_EQ(orders.methods, (StringMap{{"Get", "/shop.api.Orders/Get"}, {"List", "/shop.api.Orders/List"}}));
  // A method with two different paths moves to the ambiguous set and is absent from methods, so a
  // call to it cannot be given the wrong service.
  EXPECT_EQ(orders.ambiguous, (StringSet{"Cancel"}));
  EXPECT_EQ(idx.byClient.at("UsersClient").methods, (StringMap{{"Find", "/shop.api.Users/Find"}}));
}

TEST(GoGRPCStubIndex, LiteralsThatCountAndFilesThatDoNot) {
  // A two-segment path still enters the index; a literal with an escape is
  // read by its value; one that is not a full method name is ignored.
  auto gen = ParseGo(
      "package g\nimport \"google.golang.org/grpc\"\n"
      "var a = \"/health/check\"\nvar b = \"/x.Svc/\\x4Do\"\nvar c = \"/x.Svc/a/b\"\nvar d = \"/x.Svc/ M\"\n"
      "var _ = grpc.Dial\n");
  auto idx = buildGoGRPCStubIndex({gen.get()});
  ASSERT_TRUE(idx);
  // The client type is the last dotted part of the service plus Client: health gives healthClient
  // and x.Svc gives SvcClient. In the second literal \x4D is the letter M, so the method is Mo.
  EXPECT_EQ(idx->byClient.at("healthClient").methods, (StringMap{{"check", "/health/check"}}));
  EXPECT_EQ(idx->byClient.at("SvcClient").methods, (StringMap{{"Mo", "/x.Svc/Mo"}}));
  // Together with the exact maps above, the count shows that the path with three segments and the
  // one with a space left nothing behind.
  EXPECT_EQ(idx->byClient.size(), 2u);

  // The same literals outside generated code, or no literal at all: no index.
  auto plain = ParseGo("package g\nvar a = \"/shop.api.Orders/Get\"\n");
  // This file has the gRPC import but no path, and the one before it a path but no import. Neither
  // is enough, and the result is an absent index, not an empty one.
  auto bare = ParseGo("package g\nimport \"google.golang.org/grpc\"\nvar _ = grpc.Dial\n");
  EXPECT_FALSE(buildGoGRPCStubIndex({plain.get(), bare.get()}));
  EXPECT_FALSE(buildGoGRPCStubIndex({}));
}

// SClient gets M from both p.S and q.S, so M is ambiguous, while N keeps /p.S/N. Files a and c
// repeat the same paths, and a repeated equal path is no conflict. File d is not generated code
// and adds nothing.
TEST(GoGRPCStubIndex, PartsMergedInAnyOrderGiveTheWholeIndex) {
  auto a = ParseGo("package a\nimport \"google.golang.org/grpc\"\nvar x = []string{\"/p.S/M\", \"/p.S/N\"}\n");
  auto b = ParseGo("package b\nimport \"google.golang.org/grpc\"\nvar x = \"/q.S/M\"\nvar y = \"/q.T/K\"\n");
  auto c = ParseGo("package c\nimport \"google.golang.org/grpc\"\nvar x = \"/p.S/M\"\nvar y = \"/p.S/N\"\n");
  auto d = ParseGo("package d\nvar x = \"/z.S/M\"\n");
  std::vector<const goFile*> files = {a.get(), b.get(), c.get(), d.get()};
  const std::optional<goGRPCStubIndex> whole = buildGoGRPCStubIndex(files);
  ASSERT_TRUE(whole);
  // next_permutation stops after the last ordering, so the loop must start from the sorted one to
  // go through all 24 orders of the four files.
  std::sort(files.begin(), files.end());
  do {
    std::optional<goGRPCStubIndex> merged;
    // Each file is indexed alone and folded in. In the order a, b, c the method M is already
    // ambiguous when c brings /p.S/M again, and it must stay so. The part from d is absent, and
    // may come first, when merged is still absent too.
    for (const goFile* f : files) mergeGoGRPCStubIndex(merged, buildGoGRPCStubIndex({f}));
    ASSERT_TRUE(merged);
    for (const auto& [client, stub] : whole->byClient) {
      ASSERT_TRUE(merged->byClient.count(client)) << client;
      EXPECT_EQ(merged->byClient.at(client).methods, stub.methods) << client;
      EXPECT_EQ(merged->byClient.at(client).ambiguous, stub.ambiguous) << client;
    }
    // The loop above looks only for clients of the whole index; the equal size rules out extra
    // ones in the merged index.
    EXPECT_EQ(merged->byClient.size(), whole->byClient.size());
  } while (std::next_permutation(files.begin(), files.end()));
}

TEST(GoGRPCClients, ConstructorNamesAndServiceParts) {
  struct Case {
    const char* expr;
    const char* want;
  };
  // The name must be New, something, then Client, so NewClient has no type to give. Only the last
  // name of a selector chain counts, and the expression must be a call: pb.NewOrdersClient without
  // parentheses gives an empty string.
  const std::vector<Case> cases = {
      {"pb.NewOrdersClient(conn)", "OrdersClient"}, {"NewOrdersClient(conn)", "OrdersClient"},
      {"a.b.NewXClient()", "XClient"},              {"NewClient(conn)", ""},
      {"pb.NewOrders(conn)", ""},                   {"pb.MakeOrdersClient(conn)", ""},
      {"pb.NewOrdersClient", ""},                   {"f()(x)", ""},
  };
  for (const Case& c : cases) {
    auto f = ParseGo(std::string("package p\nvar v = ") + c.expr + "\n");
    // The first expression list in the file is the right side of the var, and its first named
    // child is the expression under test.
    TSNode value = testutil::FirstOfKind(*f, "expression_list");
    EXPECT_EQ(clientCtorInterface(ts_node_named_child(value, 0), f->src), c.want) << c.expr;
  }
  // The three values fix the rule: one leading slash is dropped and the text is cut at the last
  // remaining slash, so a/b/c gives a/b. With no slash left, as in /health, the whole rest is the
  // service.
  EXPECT_EQ(grpcServiceOf("/shop.api.Orders/Get"), "shop.api.Orders");
  EXPECT_EQ(grpcServiceOf("/health"), "health");
  EXPECT_EQ(grpcServiceOf("a/b/c"), "a/b");
}

TEST(GoGRPCClients, PackageClientVariables) {
  const goGRPCStubIndex& idx = SharedIndex();
  auto a = ParseGo(
      "package app\n"
      "var orders = pb.NewOrdersClient(conn)\n"
      "var (\n\tusers, other = pb.NewUsersClient(c), pb.NewBillingClient(c)\n\tplain = 3\n)\n"
      "var late = NewOrdersClient(conn)\n"
      "func f() { var inner = pb.NewOrdersClient(c); _ = inner }\n",
      "internal/app/a.go");
  // Both files declare late. The file passed last wins, so the expected type is UsersClient and
  // not the OrdersClient from a.go. The pair x, y has two names for one value and must give no
  // entry.
  auto b = ParseGo("package app\nvar late = pb.NewUsersClient(conn)\nvar x, y = split()\n", "internal/app/b.go");
  auto got = collectPackageVarClients({a.get(), b.get()}, &idx);
  ASSERT_TRUE(got);
  // No entry for a client type the index lacks, a plain value or a local.
  EXPECT_EQ(*got, (StringMap{{"late", "UsersClient"}, {"orders", "OrdersClient"}, {"users", "UsersClient"}}));

  // A null index, an empty index and a package without client variables all give an absent map,
  // not an empty one. ClientCalls below turns that into a null pointer.
  EXPECT_FALSE(collectPackageVarClients({a.get()}, nullptr));
  const goGRPCStubIndex empty;
  EXPECT_FALSE(collectPackageVarClients({a.get()}, &empty));
  auto none = ParseGo("package app\nvar n = 1\n", "internal/app/c.go");
  EXPECT_FALSE(collectPackageVarClients({none.get()}, &idx));
}

// The header of the client file under test: the case text starts on line 8.
constexpr std::string_view kClientHead =
    "package app\n\nimport (\n\t\"context\"\n\n\t\"example.com/m/pb\"\n)\n";

// "name@line" of the gRPC client facts of the client file app.go in
// internal/app, with the package's client variables and field types.
std::vector<std::string> ClientCalls(std::string_view body, const goGRPCStubIndex* stubs) {
  // Parses the case text behind the shared header and prepares what the pass takes: imports, field
  // types and package variables. They are computed from this one file, so a case has to declare
  // all it refers to except the stubs.
  auto file = ParseGo(std::string(kClientHead) + std::string(body), "internal/app/app.go");
  const StringMap pkgNames{{"internal/app", "app"}, {"pb", "pb"}};
  const StringMap imports = buildFileImports(*file, "example.com/m", &pkgNames);
  const StringMap fields = collectFieldTypes({file.get()}, "internal/app", "example.com/m", pkgNames, {});
  const std::optional<StringMap> vars = collectPackageVarClients({file.get()}, stubs);
  const goPosTable pos;
  std::vector<std::string> out;
  for (const facts::Fact& f : extractGRPCClientFacts(pos, *file, file->rel, "internal/app", "example.com/m", imports,
                                                     fields, vars ? &*vars : nullptr, stubs)) {
    out.push_back(std::string(f.name) + "@" + std::to_string(f.line));
  }
  return out;
}

TEST(GoGRPCClients, HowACallFindsItsClientType) {
  struct Case {
    const char* name;
    const char* body;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"inline constructor", "func f(ctx context.Context) {\n\tpb.NewOrdersClient(conn).Get(ctx, req)\n}\n",
       {"/shop.api.Orders/Get@9"}},
      {"package variable in every function",
       "var orders = pb.NewOrdersClient(conn)\nfunc f() {\n\torders.Get(ctx, r)\n}\n"
       "func g() {\n\torders.List(ctx, r)\n}\n",
       {"/shop.api.Orders/Get@10", "/shop.api.Orders/List@13"}},
      {"package variable decides even when a local shadows it",
       "var orders = pb.NewOrdersClient(conn)\nfunc f() {\n\torders := pb.NewUsersClient(c)\n\torders.Find(ctx, r)\n}\n",
       {}},
      {"receiver field of a client type",
       "type Server struct{ client pb.OrdersClient }\n"
       "func (s *Server) Do() {\n\ts.client.List(ctx, r)\n}\n",
       {"/shop.api.Orders/List@10"}},
      {"local declared with a client type", "func f() {\n\tvar c pb.OrdersClient\n\tc.Get(ctx, r)\n}\n",
       {"/shop.api.Orders/Get@10"}},
      {"local assigned from a constructor", "func f() {\n\tc := pb.NewUsersClient(conn)\n\tc.Find(ctx, r)\n}\n",
       {"/shop.api.Users/Find@10"}},
      {"inside a function literal", "func f() {\n\tgo func() {\n\t\tpb.NewUsersClient(cc).Find(ctx, r)\n\t}()\n}\n",
       {"/shop.api.Users/Find@10"}},
      {"twice on a line, then on another line",
       "func f() {\n\tc := pb.NewOrdersClient(x)\n\tc.Get(a); c.Get(b)\n\tc.Get(d)\n}\n",
       {"/shop.api.Orders/Get@10", "/shop.api.Orders/Get@11"}},
      {"the callee's line, not the call's", "func f() {\n\tpb.NewOrdersClient(x).\n\t\tGet(a)\n}\n",
       {"/shop.api.Orders/Get@9"}},
      {"ambiguous, unlisted and unknown methods give nothing",
       "func f() {\n\tc := pb.NewOrdersClient(x)\n\tc.Cancel(a)\n\tc.Find(a)\n\tpb.NewBillingClient(x).Get(a)\n}\n",
       {}},
      {"not a selector call, or a value of no client type",
       "func Get() {}\nfunc f(x Other) {\n\tGet()\n\tx.Get(a)\n}\n", {}},
      {"declaration without a body", "func f() int\n", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClientCalls(c.body, &SharedIndex()), c.want) << c.name;
  }
  // No index: nothing, whatever the calls.
  EXPECT_THAT(ClientCalls(cases[0].body, nullptr), IsEmpty());
}

// An inline constructor needs only the stub index, so the imports and field types are empty here
// and the package variables are null.
TEST(GoGRPCClients, FactShape) {
  auto file = ParseGo(std::string(kClientHead) + "func f() {\n\tpb.NewOrdersClient(c).Get(ctx, r)\n}\n",
                      "internal/app/app.go");
  const goPosTable pos;
  FactVec got = extractGRPCClientFacts(pos, *file, "internal/app/app.go", "internal/app", "example.com/m", {}, {},
                                       nullptr, &SharedIndex());
  ASSERT_EQ(got.size(), 1u);
  const facts::Fact& f = got[0];
  EXPECT_EQ(f.kind, "route");
  EXPECT_EQ(f.name, "/shop.api.Orders/Get");
  EXPECT_EQ(f.file, "internal/app/app.go");
  EXPECT_EQ(f.line, 9);
  EXPECT_EQ(f.end_line, 0);
  // The count matches the eight pairs below, so an added property fails the test as well as a
  // changed one. The method is POST because gRPC sends its calls as HTTP/2 POST requests.
  EXPECT_EQ(f.PropCount(), 8u);
  const std::vector<std::pair<const char*, const char*>> props = {
      {"role", "client"},     {"method", "POST"},     {"framework", "grpc"},
      {"language", "go"},     {"source", "go-grpc-client"}, {"type", "grpc"},
      {"rpc_service", "shop.api.Orders"}, {"rpc_method", "Get"},
  };
  for (const auto& [k, v] : props) EXPECT_EQ(f.PropString(k).view(), v) << k;
  // The one relation ties the route to the directory of the calling package, not to the package of
  // the stubs.
  ASSERT_EQ(f.Rels().size(), 1u);
  EXPECT_TRUE(f.HasRelation("declares", "internal/app"));
}

// The whole run: the index over every package, and a call in another one.
TEST(GoGRPCClients, RunOverARepository) {
  namespace fs = std::filesystem;
  const base::TempTree tree("go-grpc");
  const fs::path root = tree.path();
  // The stream is a temporary, so the file is closed and flushed when the statement ends, before
  // goExtract reads the tree.
  auto write = [&](const std::string& rel, std::string_view body) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << body;
  };
  // The module path must match the import in kClientHead, where example.com/m/pb then stands for
  // the pb directory of this tree.
  write("go.mod", "module example.com/m\n");
  write("pb/orders_grpc.pb.go", kOrdersGen);
  write("internal/app/app.go", std::string(kClientHead) +
                                   "func Run(ctx context.Context, conn *grpc.ClientConn) {\n"
                                   "\tpb.NewOrdersClient(conn).Get(ctx, req)\n}\n");
  // The facts must not depend on the tree budget: the run with 512 << 20 and the run with zero
  // have to give the same single call.
  for (size_t budget : {size_t{512} << 20, size_t{0}}) {
    goRunOptions options;
    options.treeBudget = budget;
    // The calling file is listed before the generated one, so its call must resolve without the
    // stubs coming first in the list.
    goRunResult r = goExtract(base::Context::background(), root.string(),
                              {"internal/app/app.go", "pb/orders_grpc.pb.go"}, options);
    std::vector<std::string> got;
    for (const facts::Fact& f : r.facts) {
      // A fact may lack the property or hold another type in it, so both pointers are tested
      // before the text is read. The filter leaves out routes that other passes record.
      const base::Value* source = f.Prop("source");
      if (f.kind == "route" && source && source->as_string() && source->as_string()->view() == "go-grpc-client") {
        got.push_back(std::string(f.file) + ":" + std::to_string(f.line) + " " + std::string(f.name));
      }
    }
    EXPECT_THAT(got, ElementsAre("internal/app/app.go:9 /shop.api.Orders/Get")) << "budget " << budget;
  }
}

}  // namespace
}  // namespace tarvo::goextractor
