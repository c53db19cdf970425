/*
 * Feeds hand-made extraction facts through a real store into BuildClients and checks the merged
 * rows and both renderings. clientFact builds one fact and buildClients wraps the store, so each
 * test states only its facts and the rows it expects. The renderers are held against golden files,
 * with a few substring checks that pin the lines that matter most.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/golden_test.h"
#include "internal/base/value.h"
#include "internal/facts/fact.h"
#include "internal/facts/store.h"
#include "pkg/coverage/coverage.h"

namespace tarvo::coverage {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Optional;

std::string clientsGolden(const std::string& name) { return std::string(TARVO_TESTDATA) + "/" + name; }

// The extraction fact of one client specification, as the TypeScript
// extractor records it (receivers may be a float, as read back).
facts::Fact clientFact(const std::string& spec, base::Value receivers, int64_t calls, int64_t routes,
                       const std::string& skipped = "") {
  base::ValueMap edge;
  edge.set("edge_type", "configured_http_call");
  edge.set("detected", calls);
  edge.set("resolved", routes);
  edge.set("unresolved", calls - routes);
  facts::Fact f;
  f.kind = "extraction";
  f.name = "typescript:client:" + spec;
  f.SetProp("extractor", "typescript");
  // An empty spec leaves the property out instead of storing empty text, which gives the first
  // test a fact that belongs to no client.
  if (!spec.empty()) f.SetProp("client_spec", spec);
  f.SetProp("receivers", std::move(receivers));
  f.SetProp("edge_coverage", base::ValueList{base::Value(std::move(edge))});
  if (!skipped.empty()) f.SetProp("skipped", skipped);
  return f;
}

std::vector<Client> buildClients(std::vector<facts::Fact> all) {
  facts::Store store;
  store.Add(std::move(all));
  return BuildClients(store);
}

TEST(CoverageClients, FactsOfOneSpecificationAddIntoOneSortedRow) {
  facts::Fact plain = clientFact("", base::Value(int64_t{5}), 5, 5);  // no client_spec: not a client fact
  facts::Fact other = clientFact("api", base::Value(int64_t{5}), 5, 5);
  // It has a client_spec, but BuildClients asks the store only for "extraction" facts, so its
  // fives must not show up in the api row.
  other.kind = "module";
  const std::vector<Client> got = buildClients({
      clientFact("zeta", base::Value("2"), 0, 0),  // receivers not a number: 0
      clientFact("api", base::Value(int64_t{2}), 4, 3, "dynamic_path=1"),
      plain,
      other,
      clientFact("api", base::Value(1.9), 2, 2, "dynamic_path=2,unknown_verb=1"),
  });
  // The api row adds two facts: receivers 2 and 1.9, cut to 1, make 3; call sites 4 + 2 make 6;
  // routes 3 + 2 make 5; dynamic_path 1 + 2 makes 3.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Spec, "api");
  EXPECT_EQ(got[0].Receivers, 3);
  EXPECT_EQ(got[0].CallSites, 6);
  EXPECT_EQ(got[0].Routes, 5);
  EXPECT_THAT(got[0].Skipped, Optional(std::map<std::string, int64_t>{{"dynamic_path", 3}, {"unknown_verb", 1}}));
  EXPECT_EQ(got[0].SkippedTotal(), 4);
  EXPECT_EQ(got[1].Spec, "zeta");
  EXPECT_EQ(got[1].Receivers, 0);
  // Absent, not an empty map: the zeta fact has no skipped text.
  EXPECT_EQ(got[1].Skipped, std::nullopt);
  EXPECT_EQ(got[1].SkippedTotal(), 0);
}

// Each row is one skipped text and the map it must leave. A bad piece is dropped alone and its
// neighbours still count; when no piece survives, the field is absent.
TEST(CoverageClients, SkippedKeepsOnlyWellFormedPieces) {
  const struct {
    const char* skipped;
    std::optional<std::map<std::string, int64_t>> want;
  } cases[] = {
      {"a=1,b=2", std::map<std::string, int64_t>{{"a", 1}, {"b", 2}}},
      {"a=1,junk,b=x,c=1.5,d= 2,e=,f=3", std::map<std::string, int64_t>{{"a", 1}, {"f", 3}}},
      {"a=+2,a=-1,x=y=3", std::map<std::string, int64_t>{{"a", 1}}},  // the count is all after the first "="
      {" a=1", std::map<std::string, int64_t>{{" a", 1}}},             // no trimming
      {"=4,a=0", std::map<std::string, int64_t>{{"", 4}, {"a", 0}}},
      {"a=99999999999999999999", std::nullopt},  // past 64 bits
      {"junk,,", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::vector<Client> got = buildClients({clientFact("api", base::Value(int64_t{1}), 1, 1, c.skipped)});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Skipped, c.want) << c.skipped;
  }
  facts::Fact not_text = clientFact("api", base::Value(int64_t{1}), 1, 1);
  // A number where text belongs counts as nothing skipped.
  not_text.SetProp("skipped", base::Value(int64_t{3}));
  EXPECT_EQ(buildClients({not_text})[0].Skipped, std::nullopt);
}

TEST(CoverageClients, EmptyListRendersNothing) {
  EXPECT_EQ(RenderClientsText({}), "");
  EXPECT_EQ(RenderClientsMarkdown({}), "");
  // A store without facts gives no rows, which is the list that both renderers turn into empty
  // text.
  EXPECT_TRUE(buildClients({}).empty());
}

// A client with routes and skipped calls, one with a single receiver but no
// call site, one with no receivers at all, and one named past the width.
std::vector<Client> clientsFixture() {
  // The last name has 44 bytes and the text table allows 40, so its row there shows "…" and the
  // last 39 bytes.
  return buildClients({
      clientFact("apiClient", base::Value(int64_t{3}), 7, 5, "unknown_verb=1,dynamic_path=2"),
      clientFact("billingGateway", base::Value(int64_t{1}), 0, 0),
      clientFact("legacyHttp", base::Value(int64_t{0}), 0, 0),
      clientFact("internalPlatformServiceMeshHttpClientWrapper", base::Value(int64_t{2}), 1, 1),
  });
}

TEST(CoverageClients, TextAndMarkdownGoldens) {
  const std::vector<Client> clients = clientsFixture();
  const std::string text = RenderClientsText(clients);
  base::testing::ExpectGoldenFile(clientsGolden("clients.txt"), text);
  base::testing::ExpectGoldenFile(clientsGolden("clients.md"), RenderClientsMarkdown(clients));

  // The skipped client matched call sites, so it gets no hint.
  EXPECT_THAT(text, Not(HasSubstr("apiClient matched no call site")));
  // The fact lists unknown_verb first; the sorted map puts dynamic_path ahead of it, and 2 + 1
  // give the 3 calls.
  EXPECT_THAT(text, HasSubstr("\napiClient skipped 3 calls: dynamic_path ×2, unknown_verb ×1\n"));
  // One receiver, so this also covers the singular "member".
  EXPECT_THAT(text, HasSubstr("\nbillingGateway matched no call site: 1 member of its receiver types exist"));
  EXPECT_THAT(text, HasSubstr("\nlegacyHttp matched no call site: no class declares a member of its receiver_types."));
}

}  // namespace
}  // namespace tarvo::coverage
