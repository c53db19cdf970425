/*
 * Runs the binder as a plugin over a stored two-repository Go fixture and checks that the edges of
 * the built graph end at the declaring facts.
 */
#include <gtest/gtest.h>

#include "internal/linkers/binders/importaliases/importaliases.h"
#include "internal/linkers/linktest/linktest.h"

namespace tarvo::binders::importaliases {
namespace {

TEST(ImportAliasesPipeline, TheGraphFollowsAGoCallIntoTheOtherRepository) {
  auto fixture = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/go_two_repos.jsonl");
  ASSERT_TRUE(fixture.ok()) << fixture.error().message();
  linktest::Plugins plugins;
  // This binder is the only one in the list.
  plugins.binders = {std::make_shared<Binder>()};
  auto run = linktest::RunStages(**fixture, plugins);
  ASSERT_TRUE(run.ok()) << run.error().message();
  ASSERT_NE(run->graph, nullptr);

  // Comparing the whole list also rules out a second edge, such as one still ending at the import
  // path as written.
  std::vector<std::string> calls;
  for (const facts::Edge& e : run->graph->ForwardEdges("cmd.main")) calls.push_back(e.target.str());
  EXPECT_EQ(calls, std::vector<std::string>{"pkg.Run"});
  std::vector<std::string> imports;
  for (const facts::Edge& e : run->graph->ForwardEdges("cmd imports lib/pkg")) imports.push_back(e.target.str());
  EXPECT_EQ(imports, std::vector<std::string>{"pkg"});
}

}  // namespace
}  // namespace tarvo::binders::importaliases
