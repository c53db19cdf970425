// What a user sees after a full snapshot of a small Laravel application:
// methods with their metrics, calls bound across files through a promoted
// constructor property, use imports marked internal or external, one
// directory coupling edge, IO marks spread to the callers, and module facts
// with the detected framework.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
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

TEST(PHPEndToEnd, ASnapshotOfALaravelAppCarriesMetricsBoundCallsAndCoupling) {
  TempDir t;
  const std::string repo = e2e::CopyFixture(TARVO_PHP_RECEIVERS_FIXTURE, t.path() + "/repo");
  const e2e::Generated run = e2e::Generate(repo, t.path() + "/home");
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_THAT(run.log, Not(HasSubstr("[php-extractor] error reading")));

  facts::Store store;
  ASSERT_TRUE(store.ReadJSONLFile(repo + "/.tarvo/facts.jsonl").ok());

  if (const auto svc = e2e::OneFact(store, "symbol", "App\\Service::run")) {
    for (const char* key : {"cyclomatic", "loop_depth", "scaling_loop_depth", "calls_in_loop"}) {
      EXPECT_NE(svc->Prop(key), nullptr) << key;
    }
    EXPECT_THAT(e2e::Targets(svc.value(), "calls"), Contains("App\\Mail\\Mailer::send"));
    EXPECT_TRUE(e2e::Flag(svc.value(), "performs_io"));
    EXPECT_EQ(svc->Prop("receiver_calls"), nullptr);
  }
  if (const auto d = e2e::OneFact(store, "dependency", "app/Services -> App\\Models\\Invoice")) {
    EXPECT_EQ(d->PropString("source").view(), "internal");
  }
  if (const auto d = e2e::OneFact(store, "dependency", "app/Services -> Stripe\\StripeClient")) {
    EXPECT_EQ(d->PropString("source").view(), "external");
  }
  EXPECT_EQ(e2e::FactsOf(store, "dependency", "app/Services -> app/Models").size(), 1u);
  if (const auto m = e2e::OneFact(store, "module", "app/Services")) {
    EXPECT_EQ(m->PropString("framework").view(), "laravel");
    EXPECT_EQ(m->PropString("language").view(), "php");
  }
}

// The framework facts a user looks for first, one repository per framework.
TEST(PHPEndToEnd, FrameworkRoutesModelsHooksAndClients) {
  TempDir t;
  const std::string fixtures = TARVO_PHP_FIXTURES;
  const auto snapshot = [&](const std::string& name, facts::Store& store) {
    const std::string repo = e2e::CopyFixture(fixtures + "/" + name, t.path() + "/" + name);
    const e2e::Generated run = e2e::Generate(repo, t.path() + "/home-" + name);
    EXPECT_EQ(run.exit_code, 0) << run.log;
    EXPECT_TRUE(store.ReadJSONLFile(repo + "/.tarvo/facts.jsonl").ok());
  };
  const auto route = [](const facts::Store& store, std::string_view name, std::string_view method) {
    for (const facts::Fact& f : e2e::FactsOf(store, "route", name)) {
      if (f.PropString("method").view() == method) return std::optional<facts::Fact>(f);
    }
    ADD_FAILURE() << "no route " << method << " " << name;
    return std::optional<facts::Fact>();
  };

  facts::Store laravel;
  snapshot("laravel", laravel);
  if (const auto r = route(laravel, "/api/user", "GET")) {
    EXPECT_EQ(r->PropString("handler").view(), "App\\Http\\Controllers\\UserController::show");
    EXPECT_THAT(e2e::Targets(*r, "handled_by"), Contains("App\\Http\\Controllers\\UserController::show"));
  }
  if (const auto r = route(laravel, "/photos/{photo}/edit", "GET")) {
    EXPECT_EQ(r->PropString("action").view(), "edit");
  }
  if (const auto r = route(laravel, "/photos", "POST")) {
    EXPECT_EQ(r->PropString("action").view(), "store");
  }
  if (const auto s = e2e::OneFact(laravel, "storage", "App\\Models\\User")) {
    EXPECT_EQ(s->PropString("table").view(), "users");
    EXPECT_EQ(s->PropString("table_source").view(), "derived");
  }
  if (const auto a = e2e::OneFact(laravel, "association", "App\\Models\\User::posts")) {
    EXPECT_EQ(a->PropString("macro").view(), "hasMany");
    EXPECT_EQ(a->PropString("target").view(), "App\\Models\\Post");
  }

  facts::Store symfony;
  snapshot("symfony", symfony);
  for (const char* method : {"GET", "HEAD"}) {
    if (const auto r = route(symfony, "/blog/{slug}", method)) {
      EXPECT_THAT(e2e::Targets(*r, "handled_by"), Contains("App\\Controller\\BlogController::show"));
    }
  }
  if (const auto r = route(symfony, "/blog", "HEAD")) {
    EXPECT_EQ(r->PropString("source").view(), "symfony-config");
  }

  facts::Store clients;
  snapshot("clients", clients);
  if (const auto r = route(clients, "/invoices/{}", "GET")) {
    EXPECT_EQ(r->PropString("source").view(), "php-http-client");
    EXPECT_EQ(r->PropString("api").view(), "BillingClient");
    EXPECT_EQ(r->PropString("target_hint").view(), "billing");
  }
  EXPECT_TRUE(e2e::FactsOf(clients, "route", "https://user:secret@billing.example.com/v1/ping").empty());

  facts::Store wordpress;
  snapshot("wordpress", wordpress);
  if (const auto r = route(wordpress, "ACTION init", "ACTION")) {
    EXPECT_EQ(r->PropString("callback").view(), "my_init");
  }
}

}  // namespace
}  // namespace tarvo::cmd
