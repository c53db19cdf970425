/*
 * Checks the endpoint impact tool through the server's own tool list, decoding JSON arguments
 * before the handler runs, so range errors are covered as well as answers. The fixture starts
 * without facts; a test publishes a store into the engine and then asks for the text of the
 * result. Publishing has to come first, since the tool refuses to answer on an empty store. Full
 * answers are compared with golden files, while short ones are matched on their error or summary
 * text.
 */
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/engine/engine.h"
#include "internal/facts/graph_testutil.h"
#include "internal/server/server.h"
#include "internal/server/testutil.h"
#include "internal/server/tools_graph.h"

namespace tarvo::server {
namespace {

using facts::testing::F;
using testing::ExpectGolden;
using ::testing::HasSubstr;

// A web client calling the users API of a service; the service's Express
// routes name no handler class. A mock server in a third repository.
std::vector<facts::Fact> Cluster() {
  // Builds the part shared by the route facts; callers chain on the role, framework or test double
  // props that set servers, clients and mocks apart.
  auto route = [](std::string_view repo, std::string_view path, std::string_view method, std::string_view file) {
    return F("route", path).Repo(repo).File(file).Prop("method", method);
  };
  return {
      route("svc", "/api/users", "GET", "svc/src/server.ts").Prop("framework", "express").Prop("role", "server"),
      route("svc", "/api/users", "POST", "svc/src/server.ts").Prop("framework", "express").Prop("role", "server"),
      route("svc", "/api/orders", "GET", "svc/src/orders.ts").Prop("framework", "express").Prop("role", "server"),
      route("web", "/api/users", "GET", "web/src/users.ts").Prop("role", "client"),
      route("web", "/api/users", "GET", "web/src/profile.ts").Prop("role", "client"),
      route("mock", "/api/users", "GET", "mock/server.ts").Prop("test_double", true),
      F("module", ".").Repo("svc").File("svc"),
      F("module", ".").Repo("web").File("web"),
  };
}

// Wraps the server fixture with two steps: Publish swaps in facts, then Text calls the tool and
// checks its error flag.
class EndpointImpactTest : public testing::ServerTest {
 protected:
  void Publish(std::vector<facts::Fact> facts) {
    auto store = std::make_shared<facts::Store>();
    store->Add(std::move(facts));
    // Starts from a copy of the current bundle so that its other fields carry over; just the store
    // and the snapshot are replaced before publishing.
    auto bundle = std::make_shared<engine::SnapshotBundle>(*eng_->Current());
    bundle->store = store;
    bundle->snapshot = std::make_shared<facts::Snapshot>();
    eng_->PublishForTest(bundle);
  }

  mcp::ToolResult Call(std::string_view args_json) {
    for (const mcp::Tool* t : s_->MCP().tools()) {
      if (t->name != "endpoint_impact") continue;
      // Decoding against the declared arguments is what refuses a value out of range, so such a
      // call ends here and the handler is not reached.
      base::Result<mcp::Arguments> args = mcp::DecodeArguments(t->args, args_json);
      if (!args.ok()) return mcp::ErrorResult(args.error().message());
      return t->handler(mcp::CallContext(), *args);
    }
    ADD_FAILURE() << "no tool endpoint_impact";
    return {};
  }
  // Error messages arrive in the first content item just as answers do, so one helper reads both.
  // The flag check is non-fatal, and the text is still returned for comparison when it fails.
  std::string Text(std::string_view args_json, bool want_error = false) {
    mcp::ToolResult r = Call(args_json);
    EXPECT_EQ(r.is_error, want_error);
    return r.content.empty() ? "" : r.content[0].text;
  }
};

TEST_F(EndpointImpactTest, IsListedRightBeforeImpactAnalysis) {
  std::vector<std::string> names;
  for (const mcp::Tool* t : s_->MCP().tools()) names.push_back(t->name);
  // A name that is absent yields names.size(), which the ASSERT_LT below rejects before positions
  // are compared.
  const auto at = [&names](std::string_view n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  ASSERT_LT(at("endpoint_impact"), static_cast<ptrdiff_t>(names.size()));
  EXPECT_EQ(at("impact_analysis"), at("endpoint_impact") + 1);
  EXPECT_EQ(at("endpoint_impact"), at("find_path") + 1);
}

TEST_F(EndpointImpactTest, NeedsFactsAndAnEndpoint) {
  // The same empty endpoint is sent before and after publishing, which pins the order of the two
  // checks: missing facts are reported first.
  EXPECT_EQ(Text(R"({"endpoint":""})", true), "No facts available. Run generate_snapshot first.");
  Publish(Cluster());
  EXPECT_EQ(Text(R"({"endpoint":""})", true), "endpoint is required");
}

TEST_F(EndpointImpactTest, AnExpressRouteStopsAtTheControllerWithItsCallers) {
  // No graph index is built: the tool answers all the same.
  Publish(Cluster());
  ExpectGolden("endpoint_impact/express_route.json", Text(R"({"endpoint":"GET /api/users"})"));
  ExpectGolden("endpoint_impact/no_match.json", Text(R"({"endpoint":"DELETE /api/users"})"));
}

TEST_F(EndpointImpactTest, MaxRoutesFollowsAtMostItsNumberWithinOneToTwoHundred) {
  std::vector<facts::Fact> facts;
  for (int i = 0; i < 30; ++i) {
    // Names run from /api/r100 to /api/r129, thirty distinct routes that share the prefix queried
    // below.
    facts.push_back(F("route", "/api/r" + std::to_string(100 + i)).Repo("svc").Prop("method", "GET"));
  }
  Publish(facts);
  // Without max_routes the default of 25 cuts the 30 matches, hence the capped note; with 200 the
  // whole set fits.
  EXPECT_THAT(Text(R"({"endpoint":"/api"})"), HasSubstr("\"summary\": \"25 route(s) (capped)"));
  EXPECT_THAT(Text(R"({"endpoint":"/api","max_routes":200})"), HasSubstr("\"summary\": \"30 route(s) -"));
  // Outside the range the description states, the call fails saying so.
  EXPECT_EQ(Text(R"({"endpoint":"/api","max_routes":0})", true),
            "invalid arguments: argument \"max_routes\": 0 is outside its range 1-200");
  EXPECT_EQ(Text(R"({"endpoint":"/api","max_routes":1000})", true),
            "invalid arguments: argument \"max_routes\": 1000 is outside its range 1-200");
}

}  // namespace
}  // namespace tarvo::server
