// What a user sees after a full snapshot of a folder holding a Go service
// and a small Python billing service: server routes of four router
// libraries composed across functions and bound to their handlers, HTTP and
// gRPC client routes, the gRPC server route of a .proto file bound to its
// implementation, a Kafka producer, the tables of a join and a test
// reference.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cmd/tarvo/e2e_util.h"
#include "internal/engine/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::cmd {
namespace {

using engine::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// One line per route of the name: what a reader checks at a glance.
std::vector<std::string> goSvcRouteLines(const facts::Store& store, std::string_view name) {
  std::vector<std::string> out;
  for (const facts::Fact& f : e2e::FactsOf(store, "route", name)) {
    const std::vector<std::string> handled = e2e::Targets(f, "handled_by");
    std::string line = f.PropString("method").str() + " " + f.name.str() + " " + f.PropString("framework").str();
    line += " " + f.PropString("role").str();
    line += " target=" + f.PropString("handler_target").str();
    line += " => " + (handled.size() == 1 ? handled.front() : handled.empty() ? "-" : "?");
    out.push_back(std::move(line));
  }
  return out;
}

TEST(GoServicesEndToEnd, ASnapshotOfGoAndPythonServicesCarriesRoutesClientsTopicsTablesAndTestRefs) {
  TempDir t;
  const std::string root = e2e::CopyFixture(TARVO_TESTDATA_DIR "/go-services-e2e", t.path() + "/services");
  const e2e::Generated run = e2e::Generate(root, t.path() + "/home");
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_THAT(run.log, Not(::testing::HasSubstr("[go-extractor]")));
  EXPECT_THAT(run.out, IsEmpty());

  facts::Store store;
  ASSERT_TRUE(store.ReadJSONLFile(root + "/.tarvo/facts.jsonl").ok());

  // gorilla/mux: the subrouter's prefix reaches the function it is passed
  // to, and each listed net/http method constant gives its own route.
  EXPECT_THAT(goSvcRouteLines(store, "/api/users/{id}"),
              UnorderedElementsAre("GET /api/users/{id} gorilla/mux  target=orders/cmd/web.getUser => orders/cmd/web.getUser",
                                   "PUT /api/users/{id} gorilla/mux  target=orders/cmd/web.getUser => orders/cmd/web.getUser"));
  EXPECT_THAT(e2e::FactsOf(store, "route", "/users/{id}"), IsEmpty());
  // gin: a group's prefix; the method value on a local is bound by short
  // name to the one gin handler of that name.
  EXPECT_THAT(goSvcRouteLines(store, "/v1/orders"),
              ElementsAre("GET /v1/orders gin  target= => orders/internal/orders.Handler.List"));
  // net/http: the method of a method-led pattern, the rest the path.
  EXPECT_THAT(goSvcRouteLines(store, "/health"),
              ElementsAre("GET /health net/http  target=orders/cmd/web.health => orders/cmd/web.health"));
  EXPECT_THAT(e2e::FactsOf(store, "route", "GET /health"), IsEmpty());

  // Clients: the gRPC stub's full method comes from the generated file; the
  // HTTP call's base URL from the environment names the service it calls.
  // The same wire path is served: the .proto file's route is bound to the
  // method of the struct that embeds the generated base.
  std::vector<std::string> rpc;
  for (const facts::Fact& f : e2e::FactsOf(store, "route", "/shop.api.Orders/Get")) {
    const std::vector<std::string> handled = e2e::Targets(f, "handled_by");
    rpc.push_back(f.PropString("role").str() + " " + f.PropString("rpc_service").str() + " " + f.file.str() +
                  " => " + (handled.size() == 1 ? handled.front() : handled.empty() ? "-" : "?"));
  }
  EXPECT_THAT(rpc, UnorderedElementsAre("client shop.api.Orders orders/internal/grpcsrv/server.go => -",
                                        "server shop.api.Orders orders/api/orders.proto => "
                                        "orders/internal/grpcsrv.Server.Get"));

  std::vector<std::string> invoices;
  for (const facts::Fact& f : e2e::FactsOf(store, "route", "/invoices")) {
    invoices.push_back(f.PropString("method").str() + " " + f.PropString("role").str() + " " +
                       f.PropString("language").str() + " hint=" + f.PropString("target_hint").str());
  }
  // The Python billing service serves the path the Go client calls.
  EXPECT_THAT(invoices, UnorderedElementsAre("POST client go hint=billing", "POST server python hint="));

  const std::vector<facts::Fact> topic = e2e::FactsOf(store, "storage", "orders.created");
  ASSERT_EQ(topic.size(), 1u);
  EXPECT_EQ(topic[0].PropString("storage_kind").view(), "topic");
  EXPECT_EQ(topic[0].PropString("messaging_role").view(), "producer");
  EXPECT_EQ(topic[0].PropString("code_symbol").view(), "orders/internal/events.PublishCreated");

  std::vector<std::string> tables;
  for (const char* name : {"users", "orders"}) {
    for (const facts::Fact& f : e2e::FactsOf(store, "storage", name)) {
      tables.push_back(f.name.str() + " " + f.PropString("storage_kind").str() + " " + f.PropString("operation").str());
    }
  }
  EXPECT_THAT(tables, UnorderedElementsAre("users table_reference SELECT", "orders table_reference SELECT"));

  EXPECT_EQ(e2e::FactsOf(store, "test_ref", "orders/internal/store/store_test.go").size(), 1u);
}

// Listed as two repositories, the Go service's call to the billing service
// links to the Python route across them.
TEST(GoServicesEndToEnd, TheGoClientCallLinksToThePythonRouteOfTheOtherRepository) {
  TempDir t;
  const std::string root = e2e::CopyFixture(TARVO_TESTDATA_DIR "/go-services-e2e", t.path() + "/services");
  // The configuration of the working directory lists the repositories; a
  // directory named on the command line is indexed as one repository.
  std::ofstream(root + "/skelda.yaml") << "repos:\n  - orders\n  - billing\n";

  const e2e::Generated run = e2e::GenerateIn(root, t.path() + "/home");
  ASSERT_EQ(run.exit_code, 0) << run.log;

  facts::Store store;
  ASSERT_TRUE(store.ReadJSONLFile(root + "/orders/.tarvo/facts.jsonl").ok());
  std::vector<std::string> matched;
  for (const facts::Fact& f : e2e::FactsOf(store, "route", "/invoices")) {
    if (f.repo.view() != "orders") continue;
    const base::Value* v = f.Prop("matched_routes");
    const base::ValueList* list = v == nullptr ? nullptr : v->as_list();
    if (list == nullptr) continue;
    for (const base::Value& item : *list) {
      const base::ValueMap* m = item.as_map();
      if (m == nullptr) continue;
      std::string line;
      for (const char* key : {"repo", "method", "name", "file"}) {
        const base::Value* field = m->find(key);
        line += (line.empty() ? "" : " ") + (field && field->as_string() ? field->as_string()->str() : "?");
      }
      matched.push_back(std::move(line));
    }
  }
  EXPECT_THAT(matched, ElementsAre("billing POST /invoices billing/app/main.py"));

  const std::vector<facts::Fact> dep = e2e::FactsOf(store, "dependency", "orders -> billing");
  ASSERT_EQ(dep.size(), 1u);
  EXPECT_EQ(dep[0].PropString("type").view(), "cross_repo");
}

}  // namespace
}  // namespace tarvo::cmd
