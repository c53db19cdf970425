// What a user sees after a full snapshot of a small Spring Boot service:
// modules with their roles, Spring components with their injections
// resolved to symbols, a served route bound to its handler, an entity
// table named through a constant, RestTemplate and Feign client routes, a
// repository call resolved across files, IO that climbs to the callers and
// the service-provider references.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/tarvo/e2e_util.h"
#include "internal/engine/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::cmd {
namespace {

using engine::testing::TempDir;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kJavaMain = "src/main/java/com/acme/orders";

std::vector<std::string> javaE2EStrings(const facts::Fact& f, std::string_view key) {
  std::vector<std::string> out;
  const base::Value* v = f.Prop(key);
  if (v == nullptr) return out;
  if (const base::StringList* strs = v->as_string_list()) {
    for (const base::Str& s : *strs) out.push_back(s.str());
  } else if (const base::ValueList* vals = v->as_list()) {
    for (const base::Value& e : *vals) {
      if (e.as_string() != nullptr) out.push_back(e.as_string()->str());
    }
  }
  return out;
}

TEST(JavaEndToEnd, ASnapshotOfASpringServiceCarriesComponentsRoutesStorageClientsCallsAndIO) {
  TempDir t;
  const std::string repo = e2e::CopyFixture(TARVO_JAVA_SPRING_FIXTURE, t.path() + "/repo");
  const e2e::Generated run = e2e::Generate(repo, t.path() + "/home");
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_THAT(run.log, Not(HasSubstr("[java-extractor] error reading")));

  facts::Store store;
  ASSERT_TRUE(store.ReadJSONLFile(repo + "/.tarvo/facts.jsonl").ok());

  if (const auto m = e2e::OneFact(store, "module", kJavaMain + "/service")) {
    EXPECT_EQ(m->PropString("module_role").view(), "production");
    EXPECT_EQ(m->PropString("language").view(), "java");
  }
  if (const auto m = e2e::OneFact(store, "module", "src/test/java/com/acme/orders/service")) {
    EXPECT_EQ(m->PropString("module_role").view(), "test");
  }
  if (const auto c = e2e::OneFact(store, "symbol", kJavaMain + "/web.OrderController")) {
    EXPECT_EQ(c->PropString("fqn").view(), "com.acme.orders.web.OrderController");
    EXPECT_EQ(c->PropString("framework").view(), "spring");
    EXPECT_EQ(c->PropString("component").view(), "controller");
    EXPECT_THAT(e2e::Targets(*c, "injects"), Contains(kJavaMain + "/service.OrderService"));
  }
  if (const auto r = e2e::OneFact(store, "route", "/api/orders/{id}")) {
    EXPECT_EQ(r->PropString("method").view(), "GET");
    EXPECT_EQ(r->PropString("framework").view(), "spring");
    EXPECT_THAT(e2e::Targets(*r, "handled_by"), Contains(kJavaMain + "/web.OrderController.get"));
  }
  if (const auto s = e2e::OneFact(store, "storage", kJavaMain + "/domain.Order")) {
    EXPECT_EQ(s->PropString("storage_kind").view(), "entity");
    EXPECT_EQ(s->PropString("framework").view(), "jpa");
    EXPECT_EQ(s->PropString("table").view(), "orders");
    EXPECT_EQ(s->PropString("table_constant").view(), "ORDERS");
  }
  bool restTemplate = false;
  bool feign = false;
  for (const facts::Fact& r : e2e::FactsOf(store, "route", "/orders")) {
    if (r.PropString("framework") == "resttemplate") {
      restTemplate = true;
      EXPECT_EQ(r.PropString("method").view(), "POST");
      EXPECT_EQ(r.PropString("caller").view(), kJavaMain + "/client.FulfillmentClient.submit");
    }
    if (r.PropString("framework") == "feign") {
      feign = true;
      EXPECT_EQ(r.PropString("target_hint").view(), "orders-service");
      EXPECT_EQ(r.PropString("api").view(), "LegacyOrdersClient");
    }
  }
  EXPECT_TRUE(restTemplate) << "no RestTemplate client route /orders";
  EXPECT_TRUE(feign) << "no Feign client route /orders";

  if (const auto m = e2e::OneFact(store, "symbol", kJavaMain + "/service.OrderService.byStatus")) {
    EXPECT_THAT(e2e::Targets(*m, "calls"), Contains(kJavaMain + "/repo.OrderRepository.findByStatus"));
    EXPECT_TRUE(e2e::Flag(*m, "performs_io"));
  }
  if (const auto m = e2e::OneFact(store, "symbol", kJavaMain + "/service.LedgerService.record")) {
    EXPECT_TRUE(e2e::Flag(*m, "io_direct"));
    EXPECT_THAT(javaE2EStrings(*m, "io_calls"), Contains("jdbcTemplate.update"));
    EXPECT_THAT(javaE2EStrings(*m, "calls_in_scaling_loop"), Contains("jdbcTemplate.update"));
  }
  if (const auto m = e2e::OneFact(store, "symbol", kJavaMain + "/web.OrderController.charge")) {
    EXPECT_FALSE(e2e::Flag(*m, "io_direct"));
    EXPECT_TRUE(e2e::Flag(*m, "performs_io"));
  }
  if (const auto ref =
          e2e::OneFact(store, "file_ref", "src/main/resources/META-INF/services/com.acme.orders.spi.OrderListener")) {
    EXPECT_THAT(e2e::Targets(*ref, "calls"), Contains(kJavaMain + "/spi.AuditListener"));
  }
  EXPECT_THAT(engine::testing::Slurp(repo + "/.tarvo/facts.jsonl"), Not(HasSubstr("secret")));
}

}  // namespace
}  // namespace tarvo::cmd
