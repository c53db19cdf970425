/*
 * Runs the binder through the link stages on facts loaded from a fixture file instead of built in
 * memory, and expects exactly one client route and no recorded calls left on any symbol.
 */
#include <gtest/gtest.h>

#include "internal/linkers/binders/clientseam/clientseam.h"
#include "internal/linkers/linktest/linktest.h"

namespace tarvo::binders::clientseam {
namespace {

TEST(ClientSeamPipeline, RecordedCallsReadBackFromFactsBecomeRoutesBeforeLinking) {
  auto fixture = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/go_seams.jsonl");
  ASSERT_TRUE(fixture.ok()) << fixture.error().message();
  linktest::Plugins plugins;
  plugins.binders = {std::make_shared<Binder>()};
  auto run = linktest::RunStages(**fixture, plugins);
  ASSERT_TRUE(run.ok()) << run.error().message();

  const std::vector<facts::Fact> routes = run->store->ByKind("route");
  // The size check must stop the test on failure, since the lines below index the first route.
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_EQ(routes[0].name, "/api/orders");
  EXPECT_EQ(routes[0].PropString("method"), "POST");
  EXPECT_EQ(routes[0].PropString("seam"), "client.Orders");
  EXPECT_EQ(routes[0].file, "api/checkout.go");
  EXPECT_EQ(routes[0].line, 21);
  for (const facts::Fact& f : run->store->ByKind("symbol")) EXPECT_EQ(f.Prop("client_path_calls"), nullptr);
}

}  // namespace
}  // namespace tarvo::binders::clientseam
