#include "internal/extractors/tsextractor/grpcweb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/extractors/tsextractor/routes_testutil.h"

namespace tarvo::tsextractor::routes {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tsextractor::testing::readTestdata;

using Contents = std::map<std::string, std::string, std::less<>>;

std::vector<std::string> callLines(const FactList& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) out.push_back(f.name.str() + ":" + std::to_string(f.line));
  return out;
}

TEST(GRPCWeb, ProtobufTSStubAndItsCallers) {
  Contents contents = {{"gen/user_service.client.ts", readTestdata("grpc-web/gen/user_service.client.ts")},
                       {"src/users.ts", readTestdata("grpc-web/src/users.ts")}};
  std::shared_ptr<const grpcStubIndex> index =
      buildGRPCStubIndex({"gen/user_service.client.ts", "src/users.ts", "missing.ts"}, contents);
  ASSERT_NE(index, nullptr);
  ASSERT_TRUE(index->by_class.contains("UserServiceClient"));
  EXPECT_EQ(index->by_class.at("UserServiceClient").fq, "shop.orders.UserService");
  EXPECT_TRUE(index->by_service.contains("UserService"));

  FactList facts = extractGRPCClientFacts(contents["src/users.ts"], "src/users.ts", index.get());
  EXPECT_THAT(callLines(facts),
              ElementsAre("/shop.orders.UserService/GetUser:6", "/shop.orders.UserService/ListUsers:12",
                          "/shop.orders.UserService/ListUsers:16", "/shop.orders.UserService/GetUser:17"));
  const facts::Fact& f = facts[0];
  EXPECT_EQ(f.PropString("method").view(), "POST");
  EXPECT_EQ(f.PropString("framework").view(), "grpc");
  EXPECT_EQ(f.PropString("source").view(), "ts-grpc-client");
  EXPECT_EQ(f.PropString("type").view(), "grpc");
  EXPECT_EQ(f.PropString("rpc_service").view(), "shop.orders.UserService");
  EXPECT_EQ(f.PropString("rpc_method").view(), "GetUser");
  EXPECT_TRUE(f.HasRelation("declares", "src"));
}

TEST(GRPCWeb, ServiceNamesAndMethodsFromEachStubForm) {
  const std::string service_type =
      "export const Greeter = new ServiceType(\"hello.v1.Greeter\", [\n"
      "  { name: \"SayHello\", options: {} },\n  { name: \"SayBye\", options: {} }\n]);";
  EXPECT_EQ(serviceFQN(service_type), "hello.v1.Greeter");
  EXPECT_THAT(protoMethods(service_type), ElementsAre("SayHello", "SayBye"));

  const std::string grpc_web =
      "this.client_.rpcCall(host + '/hello.v1.Greeter/SayHello', req);\n"
      "this.client_.rpcCall(host + '/hello.v1.Greeter/SayHello', req);";
  EXPECT_TRUE(looksLikeGRPCStub(grpc_web));
  EXPECT_EQ(serviceFQN(grpc_web), "hello.v1.Greeter");
  EXPECT_THAT(protoMethods(grpc_web), ElementsAre("SayHello"));

  EXPECT_TRUE(looksLikeGRPCStub("typeName: \"a.B\", kind: MethodKind.Unary"));
  EXPECT_FALSE(looksLikeGRPCStub("typeName: \"a.B\""));
}

TEST(GRPCWeb, ClassNamedByTwoServicesIsUnbound) {
  Contents contents = {
      {"a.ts",
       "// @generated from protobuf service a.One\n// @generated from protobuf rpc: Ping(x)\n"
       "export class ApiClient {}"},
      {"b.ts",
       "// @generated from protobuf service b.Two\n// @generated from protobuf rpc: Ping(x)\n"
       "export class ApiClient {}"},
  };
  std::shared_ptr<const grpcStubIndex> index = buildGRPCStubIndex({"a.ts", "b.ts"}, contents);
  ASSERT_NE(index, nullptr);
  EXPECT_FALSE(index->by_class.contains("ApiClient"));
  EXPECT_TRUE(index->ambiguous_class.contains("ApiClient"));
  EXPECT_THAT(extractGRPCClientFacts("const c = new ApiClient(t); c.ping({})", "x.ts", index.get()), IsEmpty());
  EXPECT_THAT(callLines(extractGRPCClientFacts("const c = new OneClient(t); c.ping({})", "x.ts", index.get())),
              ElementsAre("/a.One/Ping:1"));
}

TEST(GRPCWeb, NoStubsNoIndex) {
  EXPECT_EQ(buildGRPCStubIndex({"a.ts"}, Contents{{"a.ts", "export const x = 1;"}}), nullptr);
  EXPECT_THAT(extractGRPCClientFacts("c.getUser()", "a.ts", nullptr), IsEmpty());
}

}  // namespace
}  // namespace tarvo::tsextractor::routes
