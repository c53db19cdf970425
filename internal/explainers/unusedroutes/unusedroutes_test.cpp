/*
 * Checks the explainer from the outside: each test fills a store, runs Explain and compares the
 * resulting insights, often down to the full text. One test reads a JSONL fixture that mixes
 * repositories and route kinds; the others build small stores in memory, where the counts can be
 * set exactly. The wording is pinned on purpose tight terms, so a change to a message in the
 * explainer needs the matching change here. The last test also calls sampleList directly for its
 * boundary cases.
 */
#include "internal/explainers/unusedroutes/unusedroutes.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/facts/store.h"

namespace tarvo::explainers::unusedroutes {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

// A failed result is recorded as a test failure and replaced by an empty list, so the value is not
// read when there is none.
std::vector<facts::Insight> Explained(facts::Store& store) {
  auto r = Explainer().Explain(base::Context::background(), store);
  EXPECT_TRUE(r.ok());
  return r.ok() ? *r : std::vector<facts::Insight>{};
}

// The file is derived from the repository, so routes of one repository share a path; the marks
// under test come in through props.
facts::Fact Route(std::string name, std::string repo, base::ValueMap props) {
  facts::Fact f;
  f.kind = "route";
  f.name = name;
  f.file = repo + "/routes.ts";
  f.repo = repo;
  for (const auto& [k, v] : props) f.SetProp(k, v);
  return f;
}

// One such fact is enough to take Explain past its first check, which otherwise returns an empty
// list.
facts::Fact Service(std::string repo) {
  facts::Fact f;
  f.kind = "service";
  f.name = repo;
  f.repo = repo;
  return f;
}

// A linked store whose repository "api" has `assessed` assessed routes, the
// first `unmatched` of them unmatched.
void FillAssessed(facts::Store& store, int assessed, int unmatched) {
  store.Add(Service("api"));
  std::vector<facts::Fact> routes;
  for (int i = 0; i < assessed; ++i) {
    // Padding to four digits makes the byte order of the labels equal to the numeric order, so the
    // first 25 labels are those of /r0000 to /r0024.
    routes.push_back(Route(fmt::format("/r{:04d}", i), "api",
                           {{"method", "GET"},
                            {i < unmatched ? "unmatched_by_clients" : "matched_by_clients", true}}));
  }
  store.Add(std::move(routes));
}

// The two repositories take different branches: the unlabeled one has a share of 1/1 = 1.0 and is
// thin, while api has 3/6 = 0.5 and gets a candidate list.
TEST(UnusedRoutes, LinkedFixtureReportsEachRepositoryInLabelOrder) {
  facts::Store store;
  ASSERT_TRUE(store.ReadJSONLFile(TARVO_TESTDATA "/linked.jsonl").ok());
  const auto insights = Explained(store);
  ASSERT_THAT(insights, SizeIs(2));

  // api: 6 assessed (3 matched, 3 unmatched) and 1 not assessed (the page
  // route without a verdict); the runtime-observed route and the route
  // without props take part in nothing, the client call in web neither.
  // "(unlabeled)" sorts before "api": '(' is below every letter.
  EXPECT_EQ(insights[0].title,
            "Client coverage for (unlabeled) is too thin to name unused endpoints (1 of 1 unmatched)");
  // ThinCoverage leaves the evidence unset instead of giving an empty list, whereas Candidates
  // sets it.
  EXPECT_FALSE(insights[0].evidence.has_value());

  const facts::Insight& api = insights[1];
  EXPECT_EQ(api.title, "Unused endpoint candidates: 3 of 6 route(s) in api have no caller among loaded clients");
  EXPECT_EQ(api.description,
            "3 of api's 6 server route(s) matched no client call site in any loaded repo. These are "
            "candidates unused by the loaded clients ONLY — the snapshot cannot see consumers it "
            "does not contain (admin/ops scripts, cron jobs, webhooks, third-party API clients, "
            "mobile deep links). Verify each against those before removing the endpoint. A further "
            "1 route(s) in api were not assessed at all — page routes, GraphQL operations, routes "
            "with no HTTP verb and generic paths, which this pass declines to reason about. They "
            "are outside both counts above, and their use is unknown rather than absent. Samples: "
            "[/health DELETE /orders POST /users].");
  EXPECT_DOUBLE_EQ(api.confidence, 0.6);
  // Neither builder sets this flag, so the check covers the default of a new insight.
  EXPECT_FALSE(api.informational);
  ASSERT_TRUE(api.evidence.has_value());
  ASSERT_THAT(*api.evidence, SizeIs(3));
  // "/health" has no method, so its label is the path itself, and '/' sorts before the capital
  // letters that start the other two labels.
  EXPECT_EQ((*api.evidence)[0].fact, "/health");
  EXPECT_EQ((*api.evidence)[0].file, "api/health.ts");
  EXPECT_EQ((*api.evidence)[0].detail, "no loaded client calls this route");
  EXPECT_EQ((*api.evidence)[1].detail, "DELETE /orders — no loaded client calls this route");
  // The fact field keeps the bare route name, although the route was sorted by its label "POST
  // /users".
  EXPECT_EQ((*api.evidence)[2].fact, "/users");
  EXPECT_EQ((*api.evidence)[0].line, 0);
  EXPECT_THAT(api.actions,
              ElementsAre("Verify each candidate against consumers not in the snapshot before removing the endpoint",
                          "Append any missing client repo and regenerate to shrink the list to truly-unused routes"));
}

TEST(UnusedRoutes, NothingWithoutServiceFactsOrUnmatchedRoutes) {
  facts::Store unlinked;
  // The mark alone is not enough: with no service fact, Explain returns before it looks at any
  // route.
  unlinked.Add(Route("/x", "api", {{"unmatched_by_clients", true}}));
  EXPECT_THAT(Explained(unlinked), IsEmpty());

  facts::Store all_matched;
  all_matched.Add(Service("api"));
  all_matched.Add(Route("/x", "api", {{"matched_by_clients", true}}));
  // A mark that is not the boolean true counts as absent.
  all_matched.Add(Route("/y", "api", {{"unmatched_by_clients", "true"}}));
  EXPECT_THAT(Explained(all_matched), IsEmpty());
}

// Each limit is tried from both sides. The first pair has shares of 0.8 and 0.7 with small counts;
// the second has shares near 0.2, so only the step from 200 to 201 can tip it.
TEST(UnusedRoutes, ThinCoverageGuardAtFourFifthsOrAboveTwoHundred) {
  struct Case {
    int assessed, unmatched;
    bool thin;
  };
  for (const Case c : {Case{10, 8, true}, Case{10, 7, false}, Case{1000, 201, true},
                       Case{1000, 200, false}}) {
    facts::Store store;
    FillAssessed(store, c.assessed, c.unmatched);
    const auto insights = Explained(store);
    ASSERT_THAT(insights, SizeIs(1));
    EXPECT_EQ(insights[0].title.starts_with("Client coverage for api is too thin"), c.thin)
        << c.assessed << "/" << c.unmatched << ": " << insights[0].title;
  }

  facts::Store store;
  // All ten routes carry a mark, so none is left unassessed and the description ends without the
  // "A further" sentence.
  FillAssessed(store, 10, 8);
  const facts::Insight thin = Explained(store)[0];
  EXPECT_EQ(thin.title, "Client coverage for api is too thin to name unused endpoints (8 of 10 unmatched)");
  EXPECT_EQ(thin.description,
            "8 of api's 10 server route(s) — 80% — matched no client call site in any loaded repo. "
            "At that proportion this describes the snapshot's client set, not the endpoints: an API "
            "whose callers are browsers, third-party integrators or apps outside the estate cannot "
            "be assessed this way. Add the missing client repositories and regenerate before "
            "reading any of these as dead.");
  EXPECT_DOUBLE_EQ(thin.confidence, 0.9);
  EXPECT_THAT(thin.actions, ElementsAre("Add the repositories that call this API and regenerate; "
                                        "the list is not meaningful until then"));
}

TEST(UnusedRoutes, SamplesAndEvidenceStopAtTwentyFive) {
  facts::Store store;
  // 30 of 100 is a share of 0.3 and well under 200 routes, so this takes the candidate branch,
  // where the caps apply.
  FillAssessed(store, 100, 30);
  const facts::Insight in = Explained(store)[0];
  ASSERT_TRUE(in.evidence.has_value());
  EXPECT_THAT(*in.evidence, SizeIs(25));
  // /r0024 is the 25th label counting from zero, and 30 - 25 leaves 5 for the suffix.
  EXPECT_THAT(in.description, HasSubstr("GET /r0024] (+5 more)."));
  EXPECT_THAT(in.description, Not(HasSubstr("/r0025")));

  // Exactly at the cap nothing is left over, so the closing bracket must be the last character.
  std::vector<std::string> exactly(25, "x");
  EXPECT_EQ(sampleList(exactly).back(), ']');
  EXPECT_EQ(sampleList({}), "[]");
}

}  // namespace
}  // namespace tarvo::explainers::unusedroutes
