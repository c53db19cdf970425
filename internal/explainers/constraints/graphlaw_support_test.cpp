/*
 * Checks the shared helpers of the graph laws on small hand-made inputs. The path matcher, the key
 * builder and the membership test are tried on their own, and the last test runs a pattern, a
 * filter and the anchors of the selected pages together. Where facts are needed they go into a
 * store first and the index is built over it afterwards, since the index is what the helpers read.
 */
#include "internal/explainers/constraints/graphlaw_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/explainers/constraints/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::constraints {
namespace {

using ::testing::UnorderedElementsAre;
using testing::IntentFact;
using testing::MakeFact;

TEST(StampSince, AppendsSentenceAndEvidenceToEveryInsight) {
  rule r;
  r.id = "r";
  r.since = "2024-05-01";
  // The first insight starts with no evidence list and the second with one item, so the stamp has
  // to create a list in one case and append to it in the other.
  std::vector<Insight> insights(2);
  insights[0].description = "A.";
  insights[1].evidence = std::vector<facts::Evidence>(1);
  stampSince(insights, r);
  EXPECT_EQ(insights[0].description,
            "A. The rule holds since 2024-05-01; check grades a breach introduced after that date and reports one "
            "present before it.");
  ASSERT_TRUE(insights[0].evidence);
  ASSERT_EQ(insights[0].evidence->size(), 1u);
  EXPECT_EQ((*insights[0].evidence)[0].fact, "since: 2024-05-01");
  EXPECT_EQ((*insights[0].evidence)[0].detail, "rule r dated");
  EXPECT_EQ(insights[1].evidence->size(), 2u);
}

TEST(RouteHandlers, MethodsCompareUpperCasedAndAnyTakesEveryRoute) {
  auto route = [](std::string_view name, std::string_view method, std::string_view handler) {
    facts::Fact f = MakeFact("route", name, "src/routes.ts");
    // A route without a method gets no property at all, which is how "/b" below differs from the
    // other two.
    if (!method.empty()) f.SetProp("method", method);
    f.AddRelation("handled_by", handler);
    // A second relation kind on the same route; "other" must stay out of the results because
    // handled_by alone names a handler.
    f.AddRelation("calls", "other");
    return f;
  };
  facts::Store store;
  store.Add({route("GET /a", "get", "A.index"), route("POST /a", "POST", "A.create"), route("/b", "", "B.any")});
  const factIndex idx(store);
  // "Get" here and "get" on the fact both become GET. The route without a method does not match a
  // named method.
  EXPECT_THAT(routeHandlers(idx, {"Get"}), UnorderedElementsAre("A.index"));
  EXPECT_THAT(routeHandlers(idx, {"any"}), UnorderedElementsAre("A.index", "A.create", "B.any"));
  EXPECT_TRUE(routeHandlers(idx, {"DELETE"}).empty());
}

TEST(MatchPageGlob, PathsGlobsAndDirectoryStars) {
  struct Case {
    std::string_view page;
    std::string_view pattern;
    bool want;
  };
  const Case cases[] = {
      {"docs/adr/1.md", "docs/adr/1.md", true},
      {"docs/adr/1.md", "docs/adr/*.md", true},
      {"docs/adr/old/1.md", "docs/adr/*.md", false},
      {"docs/adr/old/1.md", "docs/adr/**", true},
      {"docs/adr/1.md", "docs/adr/**", true},
      {"docs/adrx/1.md", "docs/adr/**", false},
      {"docs/a.md", "docs/?.md", true},
      {"docs/é.md", "docs/?.md", true},  // one character, two bytes
      {"docs/ab.md", "docs/?.md", false},
      {"docs/b.md", "docs/[a-c].md", true},
      {"docs/b.md", "docs/[^a-c].md", false},
      {"docs/*.md", "docs/\\*.md", true},
      {"docs/x.md", "docs/\\*.md", false},
      {"docs/a.md", "docs/[a.md", false},  // malformed
      {"docs/[a.md", "docs/[a.md", true},  // but an equal path still matches
      {"a/b", "a*b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(matchPageGlob(c.page, c.pattern), c.want) << c.page << " ~ " << c.pattern;
}

TEST(AnchorKeys, PathAloneOnlyInOneRepositorySnapshots) {
  anchorKeySet keys;
  anchorKeys(keys, "web/src/a.ts", true);
  // The slash leads here, so the target is added whole and no shortened "abs" appears.
  anchorKeys(keys, "/abs", true);
  EXPECT_THAT(keys, UnorderedElementsAre("web/src/a.ts", "src/a.ts", "/abs"));
  anchorKeySet cluster;
  anchorKeys(cluster, "web/src/a.ts", false);
  EXPECT_THAT(cluster, UnorderedElementsAre("web/src/a.ts"));
}

TEST(GovernedMember, LooksUpFileLabelledFileAndFileBelowItsLabel) {
  const anchorKeySet keys{"web/src/a.ts", "src/b.ts"};
  // "src/a.ts" is no key by itself; the label web and the file together give "web/src/a.ts", which
  // is. With the label api the same file finds nothing.
  EXPECT_TRUE(governedMember(keys, MakeFact("module", "a", "src/a.ts", "web")));
  EXPECT_FALSE(governedMember(keys, MakeFact("module", "a", "src/a.ts", "api")));
  // The file starts with its own label, so the rest, "src/b.ts", is looked up. In the next case
  // the file starts with api while the label is web, so nothing is cut off.
  EXPECT_TRUE(governedMember(keys, MakeFact("module", "b", "web/src/b.ts", "web")));
  EXPECT_FALSE(governedMember(keys, MakeFact("module", "b", "api/src/b.ts", "web")));
  EXPECT_FALSE(governedMember(keys, MakeFact("module", "b", "", "web")));
}

TEST(GovernedFiles, SelectsPagesByPatternAndFilter) {
  auto page = [](std::string_view path, std::string_view status) {
    testing::TestProps props{{"source", base::Value(path)}};
    if (!status.empty()) props.emplace_back("status", base::Value(status));
    return IntentFact("page", std::string("page: ") + std::string(path), props, "web");
  };
  auto anchor = [](std::string_view page_path, std::string_view target) {
    facts::Fact f = IntentFact("anchor", "anchor", {{"source", base::Value(page_path)}}, "web");
    f.AddRelation("depends_on", target);
    return f;
  };
  facts::Store store;
  store.Add({page("docs/a.md", "accepted"), page("docs/b.md", ""), page("docs/old/c.md", "accepted"),
             IntentFact("relation", "rel", {{"source", "docs/b.md"}, {"rel", "supersedes"}, {"to", "docs/old/c.md"}},
                        "web"),
             anchor("docs/a.md", "web/src/a.ts"), anchor("docs/b.md", "web/src/b.ts"),
             anchor("docs/old/c.md", "web/src/c.ts"), MakeFact("module", "src", "src/a.ts", "web")});
  // The facts carry one label, so an anchor to "web/src/a.ts" yields that key and "src/a.ts".
  const factIndex idx(store);
  EXPECT_THAT(governedFiles(idx, "docs/*.md status:accepted"), UnorderedElementsAre("web/src/a.ts", "src/a.ts"));
  EXPECT_THAT(governedFiles(idx, "docs/** status:accepted"),
              UnorderedElementsAre("web/src/a.ts", "src/a.ts", "web/src/c.ts", "src/c.ts"));
  // "docs/b.md" has no status property, and it is the page that a bare "status:" selects.
  EXPECT_THAT(governedFiles(idx, "docs/*.md status:"), UnorderedElementsAre("web/src/b.ts", "src/b.ts"));
  EXPECT_THAT(governedFiles(idx, "docs/** supersedes:docs/old/c.md"), UnorderedElementsAre("web/src/b.ts", "src/b.ts"));
  // Filters must hold together: "docs/a.md" is accepted but supersedes nothing, so no page is
  // left.
  EXPECT_TRUE(governedFiles(idx, "docs/*.md status:accepted supersedes:x").empty());
  EXPECT_TRUE(governedFiles(idx, "wiki/**").empty());
}

}  // namespace
}  // namespace tarvo::explainers::constraints
