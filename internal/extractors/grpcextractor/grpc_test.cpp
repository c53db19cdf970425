/*
 * Checks the Protocol Buffers extractor from the text scanners up to whole fact lists. The scan
 * tests feed literal .proto text to scanProto and compare names, streaming kinds and line numbers.
 * The facts test hands such a scan to factsForProtoFile, while the detection and extraction tests
 * run GRPCExtractor over temporary trees that exist only for the test. The last test runs a
 * fixture directory through Detect and Extract, compares the result with a stored golden file, and
 * then looks up by name the facts that must not disappear.
 */
#include "internal/extractors/grpcextractor/grpc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/base/golden_test.h"
#include "internal/base/temp_tree_test.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/facts/testing.h"

namespace tarvo::grpcextractor {
namespace {

using facts::testing::FactLines;
using facts::testing::FindFact;

using ::testing::ElementsAre;

const std::string kGrpcTestdata = TARVO_TESTDATA;

// Flattens a scan into "Service.Rpc" names in scan order, so one vector comparison covers services
// and rpcs together. A service without rpcs adds nothing, so this helper cannot tell an empty
// service from one that was not found.
std::vector<std::string> grpcRpcNames(const protoScan& scan) {
  std::vector<std::string> out;
  for (const protoService& s : scan.services) {
    for (const protoRPC& r : s.rpcs) out.push_back(s.name + "." + r.name);
  }
  return out;
}

// In each case rpcs and streaming are parallel: entry i of one describes the same rpc as entry i
// of the other. A case that expects nothing leaves both empty.
TEST(GrpcScan, FindsRpcsOnlyOutsideCommentsAndWithTheirStreaming) {
  struct Case {
    const char* what;
    const char* text;
    std::vector<std::string> rpcs;
    std::vector<std::string> streaming;
  };
  const Case cases[] = {
      {"plain", "service S { rpc Get(Req) returns (Resp); }", {"S.Get"}, {"none"}},
      {"both stream", "service S { rpc Chat(stream Msg) returns (stream Msg); }", {"S.Chat"}, {"bidi"}},
      {"request streams", "service S { rpc Up(stream M) returns (A); }", {"S.Up"}, {"client"}},
      {"response streams", "service S { rpc Down(M) returns (stream A); }", {"S.Down"}, {"server"}},
      {"qualified types", "service S { rpc Get(.shop.Req) returns (google.protobuf.Empty); }", {"S.Get"}, {"none"}},
      {"no blank before returns", "service S { rpc Get(Req)returns (Resp); }", {}, {}},
      {"block comment", "service S {\n/* rpc A(R) returns (R); */\nrpc B(R) returns (R); }", {"S.B"}, {"none"}},
      {"line comment", "service S {\n// rpc A(R) returns (R);\nrpc B(R) returns (R); }", {"S.B"}, {"none"}},
      {"unclosed block comment", "service S { rpc A(R) returns (R); }\n/* service T { rpc B(R) returns (R); }",
       {"S.A"}, {"none"}},
      // Comments and strings read as protoc lexes them: neither opens a
      // comment inside the other.
      {"/* after // begins nothing", "// note /*\nservice S { rpc A(R) returns (R); }\n*/\n", {"S.A"}, {"none"}},
      {"// inside a block comment", "/* a // b */ service S { rpc A(R) returns (R); }", {"S.A"}, {"none"}},
      {"/* inside an HTTP rule's path",
       "service S {\n rpc Get(R) returns (R) { option (google.api.http) = { get: \"/v1/{name=things/*}\" }; }\n"
       " rpc List(R) returns (R);\n}\n",
       {"S.Get", "S.List"}, {"none", "none"}},
      {"/* inside a single-quoted string", "service S {\n option x = 'a/*';\n rpc A(R) returns (R);\n}\n", {"S.A"},
       {"none"}},
      {"escaped quote inside a string", "service S {\n option x = \"a\\\"/*\";\n rpc A(R) returns (R);\n}\n",
       {"S.A"}, {"none"}},
      // Neither the "//" nor the "}" inside the string ends anything.
      {"// and } inside an option string",
       "service S {\n option x = \"http://h/}\";\n rpc A(R) returns (R);\n}\n", {"S.A"}, {"none"}},
      {"body ends at its brace", "service S { rpc A(R) returns (R); }\nrpc B(R) returns (R);", {"S.A"}, {"none"}},
      {"unclosed body runs to the end", "service S { rpc A(R) returns (R);\nrpc B(R) returns (R);", {"S.A", "S.B"},
       {"none", "none"}},
  };
  for (const Case& c : cases) {
    const protoScan scan = scanProto(c.text);
    EXPECT_EQ(grpcRpcNames(scan), c.rpcs) << c.what;
    // The streaming kinds are gathered in the same nested order as grpcRpcNames, which keeps the
    // two lists aligned.
    std::vector<std::string> streaming;
    for (const protoService& s : scan.services) {
      for (const protoRPC& r : s.rpcs) streaming.emplace_back(streamingOf(r));
    }
    EXPECT_EQ(streaming, c.streaming) << c.what;
  }
}

TEST(GrpcScan, ReadsPackageImportsMessagesAndLines) {
  const protoScan scan = scanProto(
      "/* header\n   spanning lines */\npackage a.b;\npackage c;\n"
      "import \"x.proto\";\n  import public \"y.proto\";\nimport weak \"z.proto\"; import \"same-line.proto\";\n"
      "message Outer {\n  message Inner {}\n  enum Kind { K = 0; }\n}\nmessage Inner {}\n"
      "service S {\n\n  rpc M(R) returns (R);\n}\n");
  // Of two package statements the first one counts.
  EXPECT_EQ(scan.package, "a.b");
  // A second import on one line is not at a line's start.
  EXPECT_THAT(scan.imports, ElementsAre("x.proto", "y.proto", "z.proto"));
  std::vector<std::string> messages;
  for (const protoMessage& m : scan.messages) {
    messages.push_back(m.kind + " " + m.name + ":" + std::to_string(m.line));
  }
  EXPECT_THAT(messages, ElementsAre("message Outer:8", "message Inner:9", "enum Kind:10", "message Inner:12"));
  ASSERT_EQ(scan.services.size(), 1u);
  EXPECT_EQ(scan.services[0].line, 13);
  ASSERT_EQ(scan.services[0].rpcs.size(), 1u);
  EXPECT_EQ(scan.services[0].rpcs[0].line, 15);

  EXPECT_EQ(scanProto("service S {}").package, "");
  EXPECT_EQ(lineAt("a\nb\nc", 0), 1);
  EXPECT_EQ(lineAt("a\nb\nc", 2), 2);
  EXPECT_EQ(lineAt("a\nb\nc", 99), 3);
  EXPECT_EQ(blankComments("a/* b\nc */d // e\nf"), "a    \n    d     \nf");
}

TEST(GrpcFacts, WithoutAPackageTheServiceNameStandsAlone) {
  const protoScan scan = scanProto("service Orders { rpc Get(R) returns (R); }");
  const plugin::FactList facts = factsForProtoFile("orders.proto", ".", scan.package, scan.services,
                                                   scan.messages, scan.imports);
  // The wire path has no empty package part or leading dot before the service name when the
  // package is empty.
  const facts::Fact* route = FindFact(facts, "route", "/Orders/Get");
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->PropString("rpc_service"), "Orders");
  // The symbol name joins the directory and the service with a dot, so directory "." and "Orders"
  // give "..Orders".
  const facts::Fact* svc = FindFact(facts, "symbol", "..Orders");
  ASSERT_NE(svc, nullptr);
  EXPECT_EQ(svc->PropString("rpc_service"), "Orders");
  EXPECT_TRUE(svc->HasRelation("declares", "."));
}

TEST(GrpcDetect, LooksBelowTheRootOutsideTheSkippedDirectories) {
  GRPCExtractor x;
  // Each .proto file here sits under a skipped directory, two at the top level and one a level
  // down in sub/, so one that is tested only at the top would make this fail.
  const auto vendored_tree = base::TempTree("grpc-detect-vendored", {{"vendor/a/a.proto", "x"},
                                                                     {"node_modules/p/b.proto", "x"},
                                                                     {"sub/build/c.proto", "x"},
                                                                     {"main.go", "package main"}});
  const std::string& vendored = vendored_tree.path();
  EXPECT_FALSE(*x.Detect(vendored));
  // Where the checkout lives does not matter: a clone in build/ is detected.
  const auto outer_tree = base::TempTree("grpc-detect-outer", {{"build/api/a.proto", "x"}});
  const std::string in_build = outer_tree.At("build");
  EXPECT_TRUE(*x.Detect(in_build));
  // A root that does not exist gives a plain false, not an error.
  EXPECT_FALSE(*x.Detect(in_build + "/missing"));
}

TEST(GrpcExtract, OneModulePerDirectoryAndUnreadableFilesAreSkipped) {
  GRPCExtractor x;
  const auto root_tree = base::TempTree(
      "grpc-extract", {{"api/b.proto", "package second;\nmessage B {}\n"},
                       {"api/a.proto", "package first;\nmessage A {}\nmessage Dup { message X {} }\nmessage X {}\n"},
                       {"api/notes.txt", "message N {}"}});
  const std::string& root = root_tree.path();
  // The second package is listed first on purpose: sorting the paths would put a.proto first and
  // change the module's package. The missing file must not fail the run.
  auto got = x.Extract(base::Context(), root, {"api/b.proto", "api/missing.proto", "api/a.proto", "api/notes.txt"});
  ASSERT_TRUE(got.ok());
  int modules = 0, xs = 0;
  for (const facts::Fact& f : *got) {
    modules += f.kind == "module";
    // Dup.X and the top-level X both get the name api.X, because the enclosing message is not part
    // of a symbol's name.
    xs += f.kind == "symbol" && f.name == "api.X";
    EXPECT_NE(f.file, "api/notes.txt");
  }
  EXPECT_EQ(modules, 1);
  EXPECT_EQ(xs, 2);  // nested and top-level X of one directory stay apart
  const facts::Fact* mod = FindFact(*got, "module", "api");
  ASSERT_NE(mod, nullptr);
  EXPECT_EQ(mod->PropString("package"), "second");  // the first file in the given order
  // A module stands for a directory, so its file is the directory path and it has no line.
  EXPECT_EQ(mod->file, "api");
  EXPECT_EQ(mod->line, 0);

  // A file over the document bound is skipped without being read (sparse,
  // so the test costs no disk).
  std::filesystem::resize_file(root + "/api/b.proto", detectnames::kMaxDocumentBytes + 1);
  // With b.proto one byte over the limit, a.proto becomes the first usable file and supplies the
  // module's package.
  auto bounded = x.Extract(base::Context(), root, {"api/b.proto", "api/a.proto"});
  ASSERT_TRUE(bounded.ok());
  const facts::Fact* first = FindFact(*bounded, "module", "api");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->PropString("package"), "first");
  EXPECT_EQ(FindFact(*bounded, "symbol", "api.B"), nullptr);

  base::Context cancelled = base::Context().child();
  cancelled.cancel();
  // A cancelled context makes the whole run fail instead of returning the facts gathered so far.
  auto stopped = x.Extract(cancelled, root, {"api/a.proto"});
  EXPECT_FALSE(stopped.ok());
}

TEST(GrpcExtract, OwnsProtoFilesOnly) {
  GRPCExtractor x;
  EXPECT_TRUE(x.OwnsFile("api/orders.proto"));
  // The extension is compared with its case, unlike that of the HCL extractor, which lowers it
  // first.
  EXPECT_FALSE(x.OwnsFile("api/orders.PROTO"));
  EXPECT_FALSE(x.OwnsFile("api/orders.proto.bak"));
}

TEST(GrpcGolden, ShopFixture) {
  const std::string root = kGrpcTestdata + "/shop";
  GRPCExtractor x;
  ASSERT_TRUE(*x.Detect(root));
  std::vector<std::string> files = detectnames::Walk(root);
  // The golden file lives inside the fixture directory, so the walk may list it; it must not
  // become input to the run it judges.
  std::erase(files, "expected.jsonl");
  auto got = x.Extract(base::Context(), root, files);
  ASSERT_TRUE(got.ok());
  base::testing::ExpectGoldenFile(root + "/expected.jsonl", FactLines(*got));

  // The facts the binders join on, checked by name so a refreshed golden
  // cannot quietly lose them.
  const facts::Fact* mod = FindFact(*got, "module", "api");
  ASSERT_NE(mod, nullptr);
  EXPECT_EQ(mod->PropString("package"), "shop.api");
  const facts::Fact* svc = FindFact(*got, "symbol", "api.Orders");
  ASSERT_NE(svc, nullptr);
  EXPECT_EQ(svc->PropString("symbol_kind"), "interface");
  EXPECT_EQ(svc->PropString("rpc_service"), "shop.api.Orders");
  const facts::Fact* get = FindFact(*got, "symbol", "api.Orders.Get");
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(get->PropString("streaming"), "none");
  EXPECT_TRUE(get->HasRelation("has_method", "api.Orders"));
  // Symbols are named by directory ("api.Orders") but routes by proto package
  // ("/shop.api.Orders/Get"), so the two prefixes must not be mixed up.
  const facts::Fact* route = FindFact(*got, "route", "/shop.api.Orders/Get");
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->PropString("method"), "POST");
  EXPECT_EQ(route->PropString("role"), "server");
  EXPECT_EQ(route->PropString("type"), "grpc");
  EXPECT_EQ(route->PropString("rpc_service"), "shop.api.Orders");
  EXPECT_EQ(route->PropString("rpc_method"), "Get");
  // An import becomes a dependency named by the path as written, and the external flag separates
  // the Google import from the fixture's own shop/common.proto.
  const facts::Fact* ext = FindFact(*got, "dependency", "google/api/annotations.proto");
  ASSERT_NE(ext, nullptr);
  EXPECT_TRUE(ext->PropBool("external"));
  EXPECT_TRUE(ext->HasRelation("imports", "api"));
  const facts::Fact* local = FindFact(*got, "dependency", "shop/common.proto");
  ASSERT_NE(local, nullptr);
  EXPECT_FALSE(local->PropBool("external"));
  EXPECT_NE(FindFact(*got, "symbol", "api.Item"), nullptr);
  // These two names must yield no fact at all, which the golden comparison alone would stop
  // guarding once it is refreshed.
  EXPECT_EQ(FindFact(*got, "symbol", "api.Legacy"), nullptr);
  EXPECT_EQ(FindFact(*got, "route", "/shop.api.Orders/Broken"), nullptr);
  EXPECT_NE(FindFact(*got, "route", "/Rates/Convert"), nullptr);
}

}  // namespace
}  // namespace tarvo::grpcextractor
