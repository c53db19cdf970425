// What a user sees after a full snapshot of a small Laravel application:
// methods with their metrics, calls bound across files through a promoted
// constructor property, use imports marked internal or external, one
// directory coupling edge, IO marks spread to the callers, and module facts
// with the detected framework.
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

}  // namespace
}  // namespace tarvo::cmd
