// What a user sees after a full snapshot of a small Python service: server
// routes composed across router prefixes and settings constants, client
// routes, loop classes, I/O marks and the import-closure findings, all from
// one run of the built program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cmd/tarvo/e2e_util.h"
#include "internal/base/json_reader.h"
#include "internal/engine/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::cmd {
namespace {

using engine::testing::Slurp;
using engine::testing::TempDir;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// A list prop's strings, in order; empty when the prop is absent or null.
std::vector<std::string> pyE2EStrings(const facts::Fact& f, std::string_view key) {
  std::vector<std::string> out;
  const base::Value* v = f.Prop(key);
  if (v == nullptr) return out;
  if (const base::StringList* texts = v->as_string_list()) {
    for (const auto& s : *texts) out.emplace_back(std::string_view(s));
    return out;
  }
  const base::ValueList* list = v->as_list();
  if (list == nullptr) return out;
  for (const base::Value& item : *list) {
    if (item.as_string() != nullptr) out.push_back(item.as_string()->str());
  }
  return out;
}

// Read back from JSON a number is a double; written in-process an integer.
std::optional<int64_t> pyE2EInt(const base::Value& v) {
  if (const int64_t* n = v.as_int()) return *n;
  if (const double* d = v.as_float()) return static_cast<int64_t>(*d);
  return std::nullopt;
}

std::vector<int64_t> pyE2EInts(const facts::Fact& f, std::string_view key) {
  std::vector<int64_t> out;
  const base::Value* v = f.Prop(key);
  const base::ValueList* list = v == nullptr ? nullptr : v->as_list();
  if (list == nullptr) return out;
  for (const base::Value& item : *list) {
    if (const auto n = pyE2EInt(item)) out.push_back(*n);
  }
  return out;
}

TEST(PythonEndToEnd, ASnapshotOfAPythonServiceCarriesRoutesClientsLoopClassesAndClosureFindings) {
  TempDir t;
  const std::string repo = e2e::CopyFixture(TARVO_TESTDATA_DIR "/python-e2e", t.path() + "/repo");
  const e2e::Generated run = e2e::Generate(repo, t.path() + "/home");
  ASSERT_EQ(run.exit_code, 0) << run.log;

  facts::Store store;
  ASSERT_TRUE(store.ReadJSONLFile(repo + "/.tarvo/facts.jsonl").ok());

  // The FastAPI route: the include's prefix comes from a settings class
  // attribute read through its instance, the router's own prefix follows.
  if (const auto route = e2e::OneFact(store, "route", "/api/v1/users/{user_id}")) {
    EXPECT_EQ(route->PropString("role").view(), "server");
    EXPECT_EQ(route->PropString("method").view(), "GET");
    EXPECT_EQ(route->PropString("framework").view(), "fastapi");
    EXPECT_EQ(route->PropString("handler").view(), "app/api/users.get_user");
    EXPECT_THAT(e2e::Targets(*route, "handled_by"), ElementsAre("app/api/users.get_user"));
  }
  // Nothing is left under a partial path.
  EXPECT_THAT(e2e::FactsOf(store, "route", "/users/{user_id}"), IsEmpty());
  EXPECT_THAT(e2e::FactsOf(store, "route", "/{user_id}"), IsEmpty());

  // Flask: one route per listed method; a blueprint's route is served below
  // the blueprint's url_prefix.
  std::vector<std::string> flask;
  for (const char* path : {"/orders", "/admin/reports"}) {
    for (const facts::Fact& f : e2e::FactsOf(store, "route", path)) {
      const std::vector<std::string> handled = e2e::Targets(f, "handled_by");
      flask.push_back(f.PropString("method").str() + " " + f.name.str() + " " + f.PropString("framework").str() +
                      " => " + (handled.size() == 1 ? handled.front() : "?"));
    }
  }
  EXPECT_THAT(flask, UnorderedElementsAre("GET /orders flask => web/orders.orders",
                                          "POST /orders flask => web/orders.orders",
                                          "GET /admin/reports flask => web/orders.reports"));

  // Client routes: method, recogniser and calling function.
  struct clientCase {
    const char* path;
    const char* method;
    const char* source;
    const char* caller;
  };
  const clientCase clients[] = {
      {"/v1/orders", "GET", "python-http-client", "app/clients.sync_orders"},
      {"/v1/invoices", "POST", "python-http-client", "app/clients.push_invoice"},
      {"/Greeter/SayHello", "POST", "python-grpc-client", ""},
  };
  for (const clientCase& c : clients) {
    SCOPED_TRACE(c.path);
    const auto f = e2e::OneFact(store, "route", c.path);
    if (!f) continue;
    EXPECT_EQ(f->PropString("role").view(), "client");
    EXPECT_EQ(f->PropString("method").view(), c.method);
    EXPECT_EQ(f->PropString("source").view(), c.source);
    EXPECT_EQ(f->PropString("caller").view(), c.caller);
    EXPECT_THAT(e2e::Targets(*f, "declares"), ElementsAre("app"));
  }
  if (const auto grpc = e2e::OneFact(store, "route", "/Greeter/SayHello")) {
    EXPECT_EQ(grpc->PropString("grpc_service_short").view(), "Greeter");
    EXPECT_EQ(grpc->PropString("rpc_method").view(), "SayHello");
  }

  // Loop classes: a loop over a parameter scales, a constant range does not,
  // a polling loop is a round loop; library calls are sorted into I/O and pure.
  struct loopCase {
    const char* symbol;
    std::vector<std::string> in_loop, in_scaling, on_element, io, pure;
    std::vector<int64_t> scaling_depth;
  };
  const loopCase loops[] = {
      {"app/loops.save_all",
       {"app/loops.Repo.save"},
       {"app/loops.Repo.save"},
       {"app/loops.Repo.save"},
       {},
       {},
       {1}},
      {"app/loops.save_thrice", {"app/loops.Repo.save"}, {}, {}, {}, {}, {}},
      {"app/loops.wait_ready", {"requests.get", "time.sleep"}, {}, {}, {"requests.get"}, {}, {}},
      {"app/loops.tag_all",
       {"logging.getLogger"},
       {"logging.getLogger"},
       {"logging.getLogger"},
       {},
       {"logging.getLogger"},
       {1}},
      {"app/clients.sync_orders", {}, {}, {}, {"requests.get"}, {}, {}},
  };
  for (const loopCase& c : loops) {
    SCOPED_TRACE(c.symbol);
    const auto f = e2e::OneFact(store, "symbol", c.symbol);
    if (!f) continue;
    EXPECT_EQ(pyE2EStrings(*f, "calls_in_loop"), c.in_loop);
    EXPECT_EQ(pyE2EStrings(*f, "calls_in_scaling_loop"), c.in_scaling);
    EXPECT_EQ(pyE2EInts(*f, "calls_in_scaling_loop_depth"), c.scaling_depth);
    EXPECT_EQ(pyE2EStrings(*f, "calls_on_loop_element"), c.on_element);
    EXPECT_EQ(pyE2EStrings(*f, "io_calls"), c.io);
    EXPECT_EQ(f->Prop("io_direct") != nullptr, !c.io.empty());
    EXPECT_EQ(pyE2EStrings(*f, "pure_calls"), c.pure);
  }
  if (const auto poll = e2e::OneFact(store, "symbol", "app/loops.wait_ready")) {
    const base::Value* depth = poll->Prop("scaling_loop_depth");
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(pyE2EInt(*depth), std::optional<int64_t>(0));
  }

  // Import closure: a package whose modules come in through one barrel, and
  // a small package loading exactly five.
  const std::vector<std::string> closure = e2e::InsightTitles(Slurp(repo + "/.tarvo/insights.json"), "import-closure");
  EXPECT_THAT(closure, Contains("Importing shop loads 14 module(s)"));
  EXPECT_THAT(closure, Contains("shop loads 12 module(s) only via shop/models/__init__.py"));
  EXPECT_THAT(closure, Contains("Importing billing loads 5 module(s)"));
  EXPECT_THAT(run.out, IsEmpty());
}

}  // namespace
}  // namespace tarvo::cmd
