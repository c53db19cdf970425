/*
 * Loads facts from a fixture, runs the link stages with this binder as the sole one, then looks up
 * the client route by its full gRPC path.
 */
#include <gtest/gtest.h>

#include "internal/linkers/binders/grpcclientfqn/grpcclientfqn.h"
#include "internal/linkers/linktest/linktest.h"

namespace tarvo::binders::grpcclientfqn {
namespace {

TEST(GrpcClientFqnPipeline, ThePythonClientRouteBearsTheServersNameWhenLinked) {
  auto fixture = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/python_client.jsonl");
  ASSERT_TRUE(fixture.ok()) << fixture.error().message();
  linktest::Plugins plugins;
  plugins.binders = {std::make_shared<Binder>()};
  auto run = linktest::RunStages(**fixture, plugins);
  ASSERT_TRUE(run.ok()) << run.error().message();

  const std::vector<facts::Fact> named = run->store->ByName("/acme.users.UserService/GetUser");
  // Stops the test before position 1 is read from a shorter list; taking the client there relies
  // on the order ByName returns.
  ASSERT_EQ(named.size(), 2u);
  const facts::Fact& client = named[1];
  EXPECT_EQ(client.repo, "web");
  EXPECT_EQ(client.PropString("rpc_service"), "acme.users.UserService");
  EXPECT_EQ(client.PropString("grpc_service_short"), "UserService");
  EXPECT_TRUE(client.HasRelation("declares", "app/client.py"));
}

}  // namespace
}  // namespace tarvo::binders::grpcclientfqn
