/*
 * Runs the binder through the linker stages on a fixture, with no signals plugged in, and checks
 * the role of the OpenAPI routes that come out.
 */
#include <gtest/gtest.h>

#include "internal/linkers/binders/vendoredspecs/vendoredspecs.h"
#include "internal/linkers/linktest/linktest.h"

namespace tarvo::binders::vendoredspecs {
namespace {

TEST(VendoredSpecsPipeline, OnlyTheMobileAppsCopyOfTheSpecTurnsIntoClientCalls) {
  auto fixture = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/mobile_app.jsonl");
  ASSERT_TRUE(fixture.ok()) << fixture.error().message();
  linktest::Plugins plugins;
  plugins.binders = {std::make_shared<Binder>()};
  auto run = linktest::RunStages(**fixture, plugins);
  ASSERT_TRUE(run.ok()) << run.error().message();

  std::vector<std::string> got;
  for (const facts::Fact& f : run->store->ByKind("route")) {
    if (f.PropString("source") != "openapi") continue;
    got.push_back(f.repo.str() + " " + f.name.str() + " " + f.PropString("role").str() +
                  (f.PropBool("vendored_spec") ? " vendored" : ""));
  }
  // Both routes of mobile changed role and carry the mark, while the route of svc for the same
  // path /users stays a server route without it. The comparison also fixes the order of the facts.
  EXPECT_EQ(got, (std::vector<std::string>{"mobile /users client vendored", "mobile /users/{id} client vendored",
                                           "svc /users server"}));
}

}  // namespace
}  // namespace tarvo::binders::vendoredspecs
