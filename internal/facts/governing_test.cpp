/*
 * Builds small graphs from hand-made facts and checks the governing questions in both directions:
 * from a file or name to the pages whose anchors cover it, and from a page to the code its anchors
 * cover. Page, Anchor and RelationIntent make facts that belong together through the page path
 * they all carry as their file. Results are compared as joined page paths or as the JSON the
 * encoders write, so order and left-out fields are checked along with the values.
 */
#include <gtest/gtest.h>

#include "internal/facts/graph.h"
#include "internal/facts/graph_testutil.h"

namespace tarvo::facts {
namespace {

using testing::Build;
using testing::F;
using testing::Json;

// An empty type or status is not set at all, which gives a page fact lacking that property rather
// than one holding an empty text.
Fact Page(std::string_view repo, std::string_view file, std::string_view type = "",
          std::string_view status = "") {
  F f("intent", "page:" + std::string(file));
  f.File(file).Repo(repo).Prop("intent_kind", "page");
  if (!type.empty()) f.Prop("page_type", type);
  if (!status.empty()) f.Prop("status", status);
  return f;
}

// repo and page say where the anchor is written, owner and path which code it points at. Several
// tests give repo and owner different values to keep the two roles apart.
Fact Anchor(std::string_view repo, std::string_view page, std::string_view owner,
            std::string_view path) {
  return F("intent", "anchor:" + std::string(path))
      .File(page)
      .Repo(repo)
      .Prop("intent_kind", "anchor")
      .Prop("intent_owner", owner)
      .Prop("path", path);
}

// repo and page together must match the page fact for the relation to be attached to it. The
// target need not exist as a page.
Fact RelationIntent(std::string_view repo, std::string_view page, std::string_view rel,
                    std::string_view to) {
  return F("intent", "rel:" + std::string(to))
      .File(page)
      .Repo(repo)
      .Prop("intent_kind", "relation")
      .Prop("rel", rel)
      .Prop("to", to);
}

// Joins the paths in result order with single spaces; no pages give the empty text that the
// negative cases expect.
std::string Pages(const std::vector<GoverningPage>& pages) {
  std::string s;
  for (const GoverningPage& p : pages) s += (s.empty() ? "" : " ") + p.page.str();
  return s;
}

// The odd fact has a number as its intent_kind. Were it taken for an anchor, docs/odd.md would
// show up for web files under src. Likewise docs/empty.md must never appear, since its anchor has
// an empty path.
TEST(Governing, AnchorCoversItsPathAndWhatLiesBelow) {
  Graph g = Build({
      Page("web", "docs/billing.md"),
      Anchor("web", "docs/billing.md", "web", "src/billing"),
      Page("web", "docs/empty.md"),
      Anchor("web", "docs/empty.md", "web", ""),
      Page("web", "docs/api.md"),
      Anchor("web", "docs/api.md", "api", "src"),
      F("intent", "odd").File("docs/odd.md").Prop("intent_kind", 1).Prop("intent_owner", "web")
          .Prop("path", "src"),
  });
  struct Case {
    std::string repo, file, want;
  };
  // web and api ask about the same src/billing/pay.ts and get different pages, because the
  // anchor's owner has to equal the repository asked for. In other/src/billing/pay.ts the leading
  // directory is not the repository's name, so it is not stripped and nothing matches.
  std::vector<Case> cases = {
      {"web", "src/billing/pay.ts", "docs/billing.md"},
      {"web", "src/billing", "docs/billing.md"},
      {"web", "src/billingx/a.ts", ""},
      {"web", "web/src/billing/pay.ts", "docs/billing.md"},  // repository prefix stripped
      {"web", "other/src/billing/pay.ts", ""},
      {"api", "src/x.ts", "docs/api.md"},
      {"api", "src/billing/pay.ts", "docs/api.md"},
      {"", "src/billing/pay.ts", ""},
      {"web", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Pages(g.GoverningIntentForFile(c.repo, c.file)), c.want) << c.repo << " " << c.file;
  }
}

// docs/b.md is declared first and docs/a.md has two covering anchors, so the result shows both the
// ordering by path and that a page is listed once.
TEST(Governing, PagesCarryTypeStatusAndSortedRelations) {
  Graph g = Build({
      Page("web", "docs/b.md", "adr", "superseded"),
      Page("web", "docs/a.md", "adr", "accepted"),
      RelationIntent("web", "docs/a.md", "supersedes", "docs/b.md"),
      RelationIntent("web", "docs/a.md", "depends", "docs/zz.md"),
      RelationIntent("web", "docs/a.md", "depends", "docs/b.md"),
      RelationIntent("api", "docs/a.md", "ignored", "docs/b.md"),  // another repository's page
      Anchor("web", "docs/a.md", "web", "src"),
      Anchor("web", "docs/a.md", "web", "src/pay.ts"),
      Anchor("web", "docs/b.md", "web", "src/pay.ts"),
      F("symbol", "pay").File("src/pay.ts").Repo("web"),
  });
  std::vector<GoverningPage> pages = g.GoverningIntentForFile("web", "src/pay.ts");
  std::string json;
  base::JsonWriter w(json);
  w.begin_array();
  for (const GoverningPage& p : pages) WriteJSON(w, p);
  w.end_array();
  // docs/zz.md is no page, so its relation comes without to_type and to_status. docs/b.md has no
  // relations and the key is absent. The relation from api is missing because the page found for
  // docs/a.md is in web.
  EXPECT_EQ(json,
            R"([{"page":"docs/a.md","type":"adr","status":"accepted","relations":[)"
            R"({"rel":"depends","to":"docs/b.md","to_type":"adr","to_status":"superseded"},)"
            R"({"rel":"depends","to":"docs/zz.md"},)"
            R"({"rel":"supersedes","to":"docs/b.md","to_type":"adr","to_status":"superseded"}]},)"
            R"({"page":"docs/b.md","type":"adr","status":"superseded"}])");

  // The name leads to the symbol's file and repository, so the answer equals that of the file
  // query above; zz names no node.
  EXPECT_EQ(Pages(g.GoverningIntent("pay")), "docs/a.md docs/b.md");
  EXPECT_TRUE(g.GoverningIntent("zz").empty());
}

// The anchor is written in api, yet the page's details come from web: pages are found by path
// alone and the later fact replaces the earlier. Relations follow the repository of the page
// chosen, so from-api is left out.
TEST(Governing, LaterPageWithTheSamePathDecides) {
  Graph g = Build({
      Page("api", "docs/a.md", "api-type"),
      RelationIntent("api", "docs/a.md", "from-api", "docs/x.md"),
      Page("web", "docs/a.md", "web-type"),
      RelationIntent("web", "docs/a.md", "from-web", "docs/x.md"),
      Anchor("api", "docs/a.md", "web", "src"),
  });
  std::vector<GoverningPage> pages = g.GoverningIntentForFile("web", "src/a.ts");
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].type, "web-type");
  ASSERT_EQ(pages[0].relations.size(), 1u);
  EXPECT_EQ(pages[0].relations[0].rel, "from-web");
}

// The anchor's empty owner would equal the symbol's empty repository, so only the early return for
// a missing repository keeps the page out.
TEST(Governing, NodeWithoutRepositoryIsGovernedByNothing) {
  Graph g = Build({
      Page("web", "docs/a.md"),
      Anchor("web", "docs/a.md", "", "src"),
      F("symbol", "loose").File("src/a.ts"),
  });
  EXPECT_TRUE(g.GoverningIntent("loose").empty());
}

TEST(Governing, PageCoverageCountsFactsAndFilesPerAnchor) {
  Graph g = Build({
      Page("web", "web/docs/a.md"),
      Anchor("web", "web/docs/a.md", "web", "src/a"),
      Anchor("web", "web/docs/a.md", "web", "src"),
      Anchor("web", "web/docs/a.md", "api", "lib"),
      Anchor("web", "web/docs/a.md", "web", ""),
      Anchor("web", "web/docs/other.md", "web", "src"),
      Page("web", "docs/bare.md"),
      F("symbol", "x1").File("src/a/x.ts").Repo("web"),
      F("symbol", "x2").File("src/a/x.ts").Repo("web"),
      F("symbol", "x3").File("web/src/a/x.ts").Repo("web"),
      F("symbol", "b").File("src/b.ts").Repo("web"),
      F("symbol", "q").File("api/lib/q.ts").Repo("api"),
      F("symbol", "norepo").File("src/c.ts"),
      F("symbol", "src-other").File("src/d.ts").Repo("mobile"),
  });
  // The page is stored as web/docs/a.md and asked for without the prefix. Its anchors are still
  // found, as they are matched against the stored path.
  std::optional<std::vector<AnchorCoverage>> cov = g.GovernedByPage("docs/a.md");
  ASSERT_TRUE(cov.has_value());
  std::string json;
  base::JsonWriter w(json);
  w.begin_array();
  for (const AnchorCoverage& a : *cov) WriteJSON(w, a);
  w.end_array();
  EXPECT_EQ(json,
            R"([{"repo":"api","path":"lib","measured_files":1,"measured_facts":1},)"
            R"({"repo":"web","path":"","measured_files":0,"measured_facts":0},)"
            R"({"repo":"web","path":"src","measured_files":3,"measured_facts":4},)"
            R"({"repo":"web","path":"src/a","measured_files":2,"measured_facts":3}])");

  // A known page without anchors gives an empty list, an unknown path gives no value; callers can
  // tell the two apart.
  std::optional<std::vector<AnchorCoverage>> bare = g.GovernedByPage("docs/bare.md");
  ASSERT_TRUE(bare.has_value());
  EXPECT_TRUE(bare->empty());
  EXPECT_FALSE(g.GovernedByPage("docs/none.md").has_value());
}

// An anchor alone is not enough, nor is an intent whose intent_kind is a boolean, nor a symbol
// carrying intent_kind "page".
TEST(Governing, CompiledPagesNeedAPageFact) {
  EXPECT_TRUE(Build({Page("web", "docs/a.md")}).HasCompiledPages());
  EXPECT_FALSE(Build({Anchor("web", "docs/a.md", "web", "src")}).HasCompiledPages());
  EXPECT_FALSE(Build({F("intent", "p").File("docs/a.md").Prop("intent_kind", Value(true))})
                   .HasCompiledPages());
  EXPECT_FALSE(Build({F("symbol", "p").File("docs/a.md").Prop("intent_kind", "page")})
                   .HasCompiledPages());
}

}  // namespace
}  // namespace tarvo::facts
