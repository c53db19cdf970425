/*
 * Checks the GraphQL signal through the real link computation and checks the verdicts directly. Op
 * builds the smallest facts that pass the signal's filter, and Link runs the signal alone and
 * flattens the resulting facts into strings. The link test therefore compares coverage and edges
 * in one ordered list, while the verdict test calls ServerOperationVerdicts on hand-made facts.
 */
#include "internal/linkers/crossrepo/signals/graphqlsig/signal.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/format.h"
#include "internal/linkers/crossrepo/crossrepo.h"

namespace tarvo::signals::graphqlsig {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

facts::Fact Op(std::string_view repo, std::string_view name, std::string_view role) {
  facts::Fact f;
  f.kind = "route";
  f.name = name;
  f.repo = repo;
  f.SetProp("type", "graphql");
  f.SetProp("role", base::Str(role));
  return f;
}

// Keeps dependency facts and facts that carry edge_coverage, and drops the rest, so other output
// of ComputeLinks does not disturb the comparison.
std::vector<std::string> Link(const std::vector<facts::Fact>& facts) {
  Signal signal;
  std::vector<plugin::CrossRepoSignal*> signals = {&signal};
  std::vector<std::string> out;
  for (const auto& f : crossrepo::ComputeLinks(facts, {}, signals, vocab::Default())) {
    if (f.kind == "dependency") {
      out.push_back(f.name.str() + ": " + base::format_value(f.PropAny("endpoints")) + " " +
                    base::format_value(f.PropAny("via")) + " " + base::format_value(f.PropAny("confidence")));
    } else if (f.Prop("edge_coverage")) {
      out.push_back(f.name.str() + ": " + base::format_value(f.PropAny("edge_coverage")));
    }
  }
  return out;
}

TEST(GraphQLSignal, LinksClientsToTheOneServingRepositoryAndCountsCoverage) {
  auto lines = Link({
      Op("api", "getUser", "server"), Op("api", "listUsers", "server"), Op("admin", "getAudit", "server"),
      Op("api", "shared", "server"), Op("admin", "shared", "server"),
      Op("web", "getUser", "client"), Op("web", "listUsers", "client"), Op("web", "getUser", "client"),
      Op("web", "shared", "client"),   // ambiguous: detected only
      Op("web", "unknown", "client"),  // served nowhere: detected only
      Op("api", "listUsers", "client"),  // its own repository: resolved, no edge
  });
  // web sends five operations: getUser twice and listUsers resolve, which makes three, while
  // shared and unknown leave two unresolved. The repeated getUser counts twice in coverage but
  // appears once among the edge's endpoints. Confidence prints as nil because this signal sets
  // none.
  EXPECT_THAT(lines,
              ElementsAre("api: [map[declared:0 detected:1 edge_type:graphql_client external:0 resolved:1 "
                          "unresolved:0]]",
                          "web: [map[declared:0 detected:5 edge_type:graphql_client external:0 resolved:3 "
                          "unresolved:2]]",
                          "web -> api: [getUser listUsers] [graphql] <nil>"));
}

TEST(GraphQLSignal, VerdictsCoverRepositoriesWithAtLeastOneSentOperation) {
  std::vector<facts::Fact> facts = {Op("a", "getUser", "server"), Op("a", "listUsers", "server"),
                                    Op("b", "deleteUser", "server"), Op("a", "getUser", "client")};
  auto v = ServerOperationVerdicts(facts);
  ASSERT_TRUE(v.has_value());
  // No client sends deleteUser, the one operation of b, so b is left out altogether rather than
  // reported as unmatched.
  EXPECT_THAT(v->eligible, UnorderedElementsAre(VerdictKey("a", "getUser"), VerdictKey("a", "listUsers")));
  EXPECT_THAT(v->unmatched, UnorderedElementsAre(VerdictKey("a", "listUsers")));

  EXPECT_FALSE(ServerOperationVerdicts(std::vector<facts::Fact>{Op("a", "getUser", "server")}).has_value());
  EXPECT_FALSE(ServerOperationVerdicts(std::vector<facts::Fact>{Op("a", "getUser", "client")}).has_value());
}

}  // namespace
}  // namespace tarvo::signals::graphqlsig
