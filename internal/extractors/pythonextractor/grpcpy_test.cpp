// Calls through generated gRPC stubs found by the text scan.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "internal/extractors/pythonextractor/clients.h"

namespace tarvo::pythonextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string GrpcPyLines(int blank, const std::string& tail) { return std::string(blank, '\n') + tail; }

// Follows one binding and one call through to the finished route fact, checking its props and its
// relation.
TEST(PyGRPCClients, StubCallGivesRoute) {
  // Binding on line 11, call on line 12.
  const std::string src =
      "import helloworld_pb2_grpc\n" + GrpcPyLines(9,
                                                   "stub = helloworld_pb2_grpc.GreeterStub(channel)\n"
                                                   "reply = stub.SayHello(req)\n");
  FactVec got = extractPyGRPCClientFacts(src, "svc/client.py");
  ASSERT_EQ(got.size(), 1u);
  const facts::Fact& f = got[0];
  EXPECT_EQ(f.kind, "route");
  // The service is the class name without its Stub suffix: GreeterStub gives Greeter.
  EXPECT_EQ(f.name, "/Greeter/SayHello");
  EXPECT_EQ(f.file, "svc/client.py");
  EXPECT_EQ(f.line, 12);
  EXPECT_EQ(f.PropString("role"), "client");
  EXPECT_EQ(f.PropString("method"), "POST");
  EXPECT_EQ(f.PropString("framework"), "grpc");
  EXPECT_EQ(f.PropString("language"), "python");
  EXPECT_EQ(f.PropString("source"), "python-grpc-client");
  EXPECT_EQ(f.PropString("type"), "grpc");
  EXPECT_EQ(f.PropString("rpc_method"), "SayHello");
  EXPECT_EQ(f.PropString("grpc_service_short"), "Greeter");
  // The total catches a prop added without a matching check above.
  EXPECT_EQ(f.PropCount(), 8u);
  EXPECT_THAT(f.Rels(), ElementsAre(facts::Relation{"declares", "svc"}));
}

TEST(PyGRPCClients, ScanCases) {
  struct Case {
    const char* name;
    std::string src;
    std::vector<std::pair<std::string, int>> want;  // path, line
  };
  const Case cases[] = {
      {"two calls on one line give one fact",
       "import a_pb2_grpc\ns = a_pb2_grpc.GreeterStub(ch)\nx = (s.SayHello(r), s.SayHello(q))\n",
       {{"/Greeter/SayHello", 3}}},
      {"call before the binding gives nothing",
       "import a_pb2_grpc\ns.SayHello(r)\ns = a_pb2_grpc.GreeterStub(ch)\n",
       {}},
      {"no generated module gives nothing", "s = pb2.GreeterStub(ch)\ns.SayHello(r)\n", {}},
      {"attribute target binds its last word",
       "import user_pb2_grpc as pb2_grpc\nclass C:\n    def __init__(self, ch):\n"
       "        self.stub = pb2_grpc.UserStub(ch)\n    def get(self, r):\n        return self.stub.Get(r)\n",
       {{"/User/Get", 6}}},
      {"a later binding replaces the earlier",
       "import a_pb2_grpc\ns = a_pb2_grpc.AStub(c)\ns.X(r)\ns = a_pb2_grpc.BStub(c)\ns.X(r)\ns.Y(r)\n",
       {{"/A/X", 3}, {"/B/X", 5}, {"/B/Y", 6}}},
      {"same call on two lines gives two facts",
       "import a_pb2_grpc\ns = a_pb2_grpc.AStub(c)\ns.X(r)\n\ns.X(r)\n",
       {{"/A/X", 3}, {"/A/X", 5}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, int>> got;
    // The pairs are kept in the order returned, so the comparison also fixes the order of the
    // facts.
    for (const facts::Fact& f : extractPyGRPCClientFacts(c.src, "m.py")) got.emplace_back(f.name.str(), f.line);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// The path serves only for the fact's file and its declares target, so a file under tests/ gives
// its routes like one elsewhere.
TEST(PyGRPCClients, TestFilesAreScannedAndRootFilesDeclareDot) {
  const std::string src = "import a_pb2_grpc\ns = a_pb2_grpc.AStub(c)\ns.X(r)\n";
  FactVec got = extractPyGRPCClientFacts(src, "tests/test_client.py");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_THAT(got[0].Rels(), ElementsAre(facts::Relation{"declares", "tests"}));
  got = extractPyGRPCClientFacts(src, "client.py");
  ASSERT_EQ(got.size(), 1u);
  // A bare file name has no directory part, and the relation then names ".".
  EXPECT_THAT(got[0].Rels(), ElementsAre(facts::Relation{"declares", "."}));
  // Empty source holds no generated module name and yields an empty list.
  EXPECT_THAT(extractPyGRPCClientFacts("", "client.py"), IsEmpty());
}

}  // namespace
}  // namespace tarvo::pythonextractor
