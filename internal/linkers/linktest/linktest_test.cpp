/*
 * Checks the stage order of RunStages and the error of LoadFixture with small fake plug-ins. The
 * binders record how many dependency facts exist when they run, the signal produces the one link,
 * and the explainer packs what it sees into its insight. The expected values thus show which
 * stages had already run.
 */
#include "internal/linkers/linktest/linktest.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/engine/testfakes.h"

namespace tarvo::linktest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A signal that links every client route's repository to "api".
class ClientToApi : public plugin::CrossRepoSignal {
 public:
  void Contribute(plugin::SignalInput& in, plugin::EvidenceSink& sink) override {
    for (const auto& f : in.Facts()) {
      // Facts of "api" itself are left out, so the signal never links that repository to itself.
      if (f.kind == "route" && f.PropString("role") == "client" && f.repo != "api") {
        sink.Edge(f.repo.str(), "api").Via("test");
      }
    }
  }
  std::string Name() override { return "client-to-api"; }
  plugin::SignalPhase Phase() override { return plugin::kPhaseDirectional; }
};

// An explainer that reports the dependency facts it sees and how many
// graph nodes exist by then.
class SeesLinks : public plugin::Explainer {
 public:
  base::Result<plugin::InsightList> Explain(const base::Context&, facts::Store& store) override {
    facts::Insight insight;
    // Every name is closed with a semicolon, so the title shows the number of dependencies as well
    // as their names.
    for (const auto& f : store.ByKind("dependency")) insight.title += f.name.str() + ";";
    insight.description = store.GetGraph() ? "graph" : "no graph";
    return plugin::InsightList{insight};
  }
  std::string Name() override { return "sees-links"; }
};

TEST(LinkTest, LoadsAFixtureAndRunsBindersAroundTheLinkerBeforeTheExplainers) {
  auto store = LoadFixture(std::string(TARVO_TESTDATA) + "/two_repos.jsonl");
  ASSERT_TRUE(store.ok()) << store.error().message();
  ASSERT_EQ((*store)->Count(), 3u);

  auto trace = std::make_shared<std::vector<std::string>>();
  // Builds a binder callback that appends its label and the current dependency count, such as
  // "pre:0". The trace is captured as a shared pointer, so all callbacks write to the same list.
  auto note = [trace](std::string what) {
    return [trace, what](facts::Store& s) -> base::Status {
      trace->push_back(what + ":" + std::to_string(s.ByKind("dependency").size()));
      return {};
    };
  };
  Plugins plugins;
  // The post-link binder is registered first on purpose of the check: "pre" can only lead the
  // trace if the stage decides the order, not the registration.
  plugins.binders = {
      std::make_shared<engine::testing::FakeBinder>("post", std::string(plugin::kBindPostLink), note("post")),
      std::make_shared<engine::testing::FakeBinder>("pre", std::string(plugin::kBindPreLink), note("pre")),
  };
  plugins.signals = {std::make_shared<ClientToApi>()};
  plugins.explainers = {std::make_shared<SeesLinks>()};

  auto out = RunStages(**store, plugins);
  ASSERT_TRUE(out.ok()) << out.error().message();
  // The pre-link binder sees no links yet, the post-link binder sees them.
  EXPECT_THAT(*trace, ElementsAre("pre:0", "post:1"));
  ASSERT_EQ(out->insights.size(), 1u);
  // A single entry means that the signal's evidence became exactly one dependency fact before the
  // explainer ran.
  EXPECT_EQ(out->insights[0].title, "web -> api;");
  EXPECT_EQ(out->insights[0].description, "graph");
  EXPECT_EQ(out->insights[0].source, "sees-links");
  EXPECT_NE(out->graph, nullptr);
  // Linking also leaves service facts in the store, here two.
  EXPECT_EQ(out->store->ByKind("service").size(), 2u);
}

TEST(LinkTest, AMissingFixtureNamesTheFile) {
  auto store = LoadFixture("/nonexistent/facts.jsonl");
  // Stops the test here on success, as there would be no error to read below.
  ASSERT_FALSE(store.ok());
  EXPECT_THAT(store.error().message(), HasSubstr("/nonexistent/facts.jsonl"));
}

}  // namespace
}  // namespace tarvo::linktest
