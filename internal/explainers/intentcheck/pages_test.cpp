/*
 * Checks the verdict functions by building pages and measured facts in memory, loading them into a
 * store and comparing the resulting insights. The helpers below turn claims, relations and anchors
 * into the facts of one page, and the tests pass the carried repositories and retired pages by
 * hand, so each can be varied apart from the store. Expected lines read as title, confidence,
 * evidence name and evidence detail, joined by " | ". Texts are compared in full in many places,
 * so rewording a message in the verdict code means changing it here too.
 */
#include "internal/explainers/intentcheck/pages.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/explainers/intentcheck/testfacts_test.h"

namespace tarvo::explainers::intentcheck {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace testfacts;

// The edge cases are dots that do not start an extension: one in a directory name, as in "a.b/c",
// and a leading one, as in ".gitignore". Of several dots the last wins, so "archive.tar.gz" gives
// ".gz". A path ending in a slash has an empty last segment and so neither part.
TEST(PageFileNames, ExtensionAndBaseName) {
  struct Case {
    std::string path, ext, base;
  } cases[] = {
      {"src/App.TSX", ".tsx", "app.tsx"},  {"archive.tar.gz", ".gz", "archive.tar.gz"},
      {".gitignore", "", ".gitignore"},     {"Makefile", "", "makefile"},
      {"services/billing", "", "billing"}, {"a.b/c", "", "c"},
      {"dir/", "", ""},                     {"x.", ".", "x."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileExt(c.path), c.ext) << c.path;
    EXPECT_EQ(fileBase(c.path), c.base) << c.path;
  }
}

// The repository given here is the one the claim is judged against, whatever repository the page
// lies in. Prefixes left empty switch their filter off.
intent::Claim CountClaim(std::string repo, std::string kind, int64_t value, std::string file_prefix = "",
                         std::string name_prefix = "") {
  intent::Claim c;
  c.metric = "fact-count";
  c.repo = std::move(repo);
  c.kind = std::move(kind);
  c.value = value;
  c.file_prefix = std::move(file_prefix);
  c.name_prefix = std::move(name_prefix);
  return c;
}

// The consumer takes the place that the repository has in a count claim: the verdict reads it as
// the owner and skips the claim if it is not carried.
intent::Claim SeamClaim(std::string consumer, std::string provider, std::string via) {
  intent::Claim c;
  c.metric = "seam";
  c.consumer = std::move(consumer);
  c.provider = std::move(provider);
  c.via = std::move(via);
  return c;
}

// The page lies at docs/claims.md in api, which is why expected details say "claimed in
// docs/claims.md" and why that path retires it. The claims' facts come last and in the order
// given.
std::vector<facts::Fact> ClaimsPage(std::vector<intent::Claim> claims, std::string status = "accepted") {
  intent::PageIntent p;
  p.page = PageBlock(std::move(status));
  p.claims = std::move(claims);
  return Page("api", "docs/claims.md", p);
}

// Four routes of api: two under src/ (one stored unprefixed), one named
// /admin, one in web.
std::vector<facts::Fact> Routes() {
  // For api the "src/" filter finds 2 routes and "lib/" finds 2. The route in web would raise the
  // total from 4 to 5 if the repository were ignored.
  return {Measured("api", "route", "GET /a", "api/src/a.ts"), Measured("api", "route", "GET /b", "src/b.ts"),
          Measured("api", "route", "/admin/x", "api/lib/x.ts"), Measured("api", "route", "GET /c", "api/lib/c.ts"),
          Measured("web", "route", "GET /a", "web/src/a.ts")};
}

// Covers each filter alone, both together and none. With "lib/" and "GET" only "GET /c" is left,
// as "/admin/x" fails the name prefix. Kinds are case-sensitive, so "Route" measures 0 and a claim
// of 0 holds. The claim of 7 on "gone" is skipped because that repository is not carried.
TEST(ClaimVerdicts, FactCountsCompareExactly) {
  struct Case {
    intent::Claim claim;
    std::string want;  // empty: the claim holds or is not judged
  } cases[] = {
      {CountClaim("api", "route", 3),
       "The page claims 3 and the graph measures 4. Either the architecture moved or the claim is stale \u2014 the "
       "mismatch itself is exact."},
      {CountClaim("api", "route", 4), ""},
      {CountClaim("api", "route", 2, "src/"), ""},
      {CountClaim("api", "route", 3, "src/"), "The page claims 3 and the graph measures 2. Either the architecture "
                                              "moved or the claim is stale \u2014 the mismatch itself is exact."},
      {CountClaim("api", "route", 1, "", "/admin"), ""},
      {CountClaim("api", "route", 1, "lib/", "GET"), ""},
      {CountClaim("api", "Route", 0), ""},
      {CountClaim("gone", "route", 7), ""},
  };
  for (const Case& c : cases) {
    // Each case has its own store with a single claim, so there can be one insight at most and a
    // failure points to its case.
    const auto insights = claimVerdicts(*StoreOf({ClaimsPage({c.claim}), Routes()}), {"api", "web"}, {});
    if (c.want.empty()) {
      EXPECT_THAT(insights, IsEmpty()) << c.claim.kind << c.claim.file_prefix << c.claim.name_prefix;
      continue;
    }
    ASSERT_EQ(insights.size(), 1u);
    EXPECT_EQ(insights[0].description, c.want);
    // "Claim failed: " is 14 characters long, so the rest of the title is the claim's name, which
    // is also expected as the evidence name.
    EXPECT_EQ(Line(insights[0]), insights[0].title + " | 1.0 | " + insights[0].title.substr(14) +
                                     " | claimed in docs/claims.md");
    EXPECT_THAT(insights[0].actions, ElementsAre("Re-measure and update the claim",
                                                 "Investigate the movement if the claim was current"));
  }
}

TEST(ClaimVerdicts, ValueReadBackAsFloatIsTruncatedAndANonNumberIsNotJudged) {
  std::vector<facts::Fact> page = ClaimsPage({CountClaim("api", "route", 0)});
  // The page has one claim and its fact comes last. The reference stays valid because the vector
  // is not resized afterwards.
  facts::Fact& claim = page.back();
  // Replaces the value but not the name, so the title still ends in "= 0" while the description
  // shows 2, which is 2.9 truncated. Rounding would have given 3.
  claim.SetProp("value", 2.9);
  const auto insights = claimVerdicts(*StoreOf({page, Routes()}), {"api"}, {});
  ASSERT_EQ(insights.size(), 1u);
  EXPECT_EQ(insights[0].title, "Claim failed: claim: api route = 0");
  EXPECT_THAT(insights[0].description, ::testing::StartsWith("The page claims 2 and the graph measures 4."));
  claim.SetProp("value", "4");
  EXPECT_THAT(claimVerdicts(*StoreOf({page, Routes()}), {"api"}, {}), IsEmpty());
}

// A seam fails only when both ends are carried and no edge of that name has the mechanism. The
// kafka edge belongs to web, so it cannot support a kafka claim from api.
TEST(ClaimVerdicts, SeamClaims) {
  const std::vector<facts::Fact> edges = {Edge("api", "billing", {"http"}), Edge("web", "billing", {"kafka"})};
  // "ledger" and "batch" are left out on purpose: a claim with either as provider or consumer must
  // give no verdict, even though no edge supports it.
  const RepoSet repos = {"api", "billing", "web"};
  struct Case {
    intent::Claim claim;
    bool fails;
  } cases[] = {
      {SeamClaim("api", "billing", "http"), false},
      {SeamClaim("api", "billing", "kafka"), true},  // the edge exists without the mechanism
      {SeamClaim("api", "web", "http"), true},
      {SeamClaim("api", "ledger", "http"), false},   // provider absent: not judged
      {SeamClaim("batch", "billing", "http"), false},
  };
  for (const Case& c : cases) {
    const auto insights = claimVerdicts(*StoreOf({ClaimsPage({c.claim}), edges}), repos, {});
    // Rebuilds the name that the claim's fact is expected to carry; it appears in the title and
    // again as evidence.
    const std::string name = "claim: seam " + c.claim.consumer + " -> " + c.claim.provider + " via " + c.claim.via;
    if (!c.fails) {
      EXPECT_THAT(insights, IsEmpty()) << name;
      continue;
    }
    ASSERT_EQ(insights.size(), 1u) << name;
    EXPECT_EQ(Line(insights[0]), "Claim failed: " + name + " | 1.0 | " + name + " | claimed in docs/claims.md");
    EXPECT_EQ(insights[0].description, "The claimed seam is not measured in this snapshot.");
    EXPECT_THAT(insights[0].actions, ElementsAre("Re-measure; remove or correct the claim if the seam is gone"));
  }
}

TEST(ClaimVerdicts, ClaimsOfRetiredPagesAreNotJudgedAndOrderIsStoreOrder) {
  // Both claims fail, the count because 9 is not 4 and the seam because no edge exists, so an
  // empty result for the retired page can only come from its retirement.
  const std::vector<facts::Fact> page = ClaimsPage({CountClaim("api", "route", 9), SeamClaim("api", "web", "http")});
  // The count claim was declared first and so is reported first, though the two kinds are checked
  // in different ways.
  EXPECT_THAT(TitlesOf(claimVerdicts(*StoreOf({page, Routes()}), {"api", "web"}, {})),
              ElementsAre("Claim failed: claim: api route = 9", "Claim failed: claim: seam api -> web via http"));
  // The retired set holds page paths and is matched against the source of each claim.
  EXPECT_THAT(claimVerdicts(*StoreOf({page, Routes()}), {"api", "web"}, {"docs/claims.md"}), IsEmpty());
  // Through the explainer, a superseded status retires the page.
  EXPECT_THAT(ExplainFacts({ClaimsPage({CountClaim("api", "route", 9)}, "superseded"), Routes()}), IsEmpty());
}

// The page block makes the page a valid target, so a page with an empty relation list still serves
// as one.
std::vector<facts::Fact> RelationsPage(std::string repo, std::string path, std::vector<intent::PageRelation> rels,
                                       std::string status = "accepted") {
  intent::PageIntent p;
  p.page = PageBlock(std::move(status), std::move(rels));
  return Page(repo, path, p);
}

TEST(RelationVerdicts, TargetsMustBeCompiledPagesOfTheSameRepository) {
  intent::PageIntent bare;  // front matter without a page block compiles no page fact
  bare.claims = {CountClaim("api", "route", 1)};
  // Of the four relations of docs/a.md only the one to docs/b.md holds, although that page enters
  // the store later. docs/c.md has no page block, docs/w.md exists only in web, and
  // docs/missing.md is nowhere.
  const auto insights = relationVerdicts(*StoreOf({
      RelationsPage("api", "docs/a.md",
                    {{"depends-on", "docs/b.md"}, {"relates-to", "docs/c.md"}, {"part-of", "docs/w.md"},
                     {"supersedes", "docs/missing.md"}}),
      RelationsPage("api", "docs/b.md", {}),
      Page("api", "docs/c.md", bare),
      RelationsPage("web", "docs/w.md", {}),
      RelationsPage("api", "docs/old.md", {{"superseded-by", "docs/gone.md"}}, "superseded"),
  }));
  // The relation of docs/old.md is reported although its page is superseded, since relations are
  // checked without regard to retirement. The lines follow store order.
  EXPECT_THAT(LinesOf(insights),
              ElementsAre("Dangling knowledge relation: docs/a.md relates-to docs/c.md | 0.8 | docs/a.md relates-to "
                          "docs/c.md | declared in docs/a.md",
                          "Dangling knowledge relation: docs/a.md part-of docs/w.md | 0.8 | docs/a.md part-of "
                          "docs/w.md | declared in docs/a.md",
                          "Dangling knowledge relation: docs/a.md supersedes docs/missing.md | 0.8 | docs/a.md "
                          "supersedes docs/missing.md | declared in docs/a.md",
                          "Dangling knowledge relation: docs/old.md superseded-by docs/gone.md | 0.8 | docs/old.md "
                          "superseded-by docs/gone.md | declared in docs/old.md"));
  EXPECT_EQ(insights[0].description,
            "The page declares a relates-to relation to docs/c.md, and no compiled page exists at that path. Either "
            "the target was deleted or moved, or it does not carry a page declaration \u2014 this verdict cannot tell "
            "which, so its confidence is capped.");
  EXPECT_THAT(insights[0].actions,
              ElementsAre("Fix the path if the target moved", "Remove the relation if the target is gone",
                          "Add a page declaration to the target if it should compile"));
}

// The page lies in the repository "docs" while its anchors name others, so the tests show that the
// cited repository decides, not the page's own.
std::vector<facts::Fact> AnchorsPage(std::string path, std::vector<intent::PageAnchor> anchors,
                                     std::string status = "accepted") {
  intent::PageIntent p;
  p.page = PageBlock(std::move(status), {}, std::move(anchors));
  return Page("docs", path, p);
}

// Runs each path against two sets of facts that differ in whether a .tf file was measured. A
// missing .tf path dangles only in the first, where the extension is known.
TEST(AnchorVerdicts, AnchorsAreJudgedOnlyWhereTheirKindOfFileIsMeasured) {
  // The extensionless files supply the base names "src" and "billing". So "src/billing" and
  // "lib/src" are judged and dangle, because the names are known but not at those paths, while
  // "services/bill" is not judged at all. The intent fact names infra/main.tf, which would stop
  // that anchor from dangling if it counted as a measured file.
  const std::vector<facts::Fact> billing = {
      Measured("billing", "symbol", "Pay", "billing/services/billing/pay.go"),
      Measured("billing", "module", "src", "billing/src"),
      Measured("billing", "module", "billing", "billing/lib/billing"),
      Measured("billing", "config", "net", "billing/infra/net.tf"),
      Measured("billing", "intent", "consumes x via http", "billing/infra/main.tf"),  // intent facts measure nothing
  };
  // Leaves out net.tf, the only measured file with that extension, and keeps the .go file and both
  // extensionless ones, so the other cases come out the same.
  const std::vector<facts::Fact> no_tf = {billing[0], billing[1], billing[2]};
  struct Case {
    std::string path;
    bool dangling_with_tf, dangling_without_tf;
  } cases[] = {
      {"infra/main.tf", true, false},
      {"infra/NET.TF", true, false},  // extensions compare lower-cased, paths exactly
      {"infra/net.tf", false, false},
      {"services/billing/", false, false},  // judged by base name, found under the directory
      {"src/billing", true, true},
      {"services/bill", false, false},  // no measured file of that base name
      {"services/billing/refund.go", true, true},
      {"src", false, false},
      {"lib/src", true, true},
  };
  for (const Case& c : cases) {
    const auto page = AnchorsPage("docs/map.md", {{"billing", c.path}});
    // "docs" is carried as well but has no anchors into it, so it adds neither verdicts nor
    // notices.
    EXPECT_EQ(anchorVerdicts(*StoreOf({page, billing}), {"billing", "docs"}, {}).size(), c.dangling_with_tf ? 1u : 0u)
        << c.path;
    EXPECT_EQ(anchorVerdicts(*StoreOf({page, no_tf}), {"billing", "docs"}, {}).size(),
              c.dangling_without_tf ? 1u : 0u)
        << c.path;
  }
  // The trailing slash is removed before the check, otherwise the last segment would be empty and
  // .go would not be seen. The name keeps the slash as declared, while the description shows the
  // trimmed path. The page's own repository is not carried here, and the anchor is still judged.
  const auto insights = anchorVerdicts(
      *StoreOf({AnchorsPage("docs/map.md", {{"billing", "services/billing/refund.go/"}}), billing}), {"billing"}, {});
  ASSERT_EQ(insights.size(), 1u);
  EXPECT_EQ(Line(insights[0]), "Dangling code anchor: anchor: billing services/billing/refund.go/ | 0.8 | anchor: "
                               "billing services/billing/refund.go/ | declared in docs/map.md");
  EXPECT_EQ(insights[0].description,
            "The page anchors to services/billing/refund.go in billing, the graph measures files of that kind in that "
            "repo, and none touches this path. The code moved or was deleted \u2014 or this one file eluded "
            "extraction \u2014 so the confidence is capped.");
  EXPECT_THAT(insights[0].actions,
              ElementsAre("Fix the path if the code moved", "Remove the anchor if the code is gone",
                          "Record an extraction-gap verdict if the path is real but unparsed"));
}

// None of the cited repositories is carried, so there are only notices and no dangling verdicts.
TEST(AnchorVerdicts, AnchorsIntoAbsentRepositoriesGiveOneNoticePerPageAndRepository) {
  const std::vector<facts::Fact> pages[] = {
      AnchorsPage("docs/b.md", {{"ledger", "a.go"}}),
      AnchorsPage("docs/a.md", {{"ledger", "a.go"}, {"ledger", "b.go"}, {"ledger", "c/"}, {"core", "x.go"}}),
      AnchorsPage("docs/old.md", {{"ledger", "a.go"}}, "superseded"),
  };
  // docs/b.md enters the store before docs/a.md, yet the notices expected below start with
  // docs/a.md, since they are sorted by page and then repository. Without the retired set
  // docs/old.md would add a fourth notice.
  const auto insights = anchorVerdicts(*StoreOf({pages[0], pages[1], pages[2]}), {"docs", "api"}, {"docs/old.md"});
  EXPECT_THAT(LinesOf(insights),
              ElementsAre("Anchors not checked: docs/a.md names repo core, absent from this snapshot | 0.4 | page: "
                          "docs/a.md | anchors name repo core; snapshot carries api, docs",
                          "Anchors not checked: docs/a.md names repo ledger, absent from this snapshot | 0.4 | page: "
                          "docs/a.md | anchors name repo ledger; snapshot carries api, docs",
                          "Anchors not checked: docs/b.md names repo ledger, absent from this snapshot | 0.4 | page: "
                          "docs/b.md | anchors name repo ledger; snapshot carries api, docs"));
  // Sorted after the notice for "core", this one sums up the three anchors into ledger, the
  // directory "c/" among them.
  const facts::Insight& three = insights[1];
  EXPECT_EQ((*three.evidence)[0].file, "docs/a.md");
  EXPECT_EQ(three.description,
            "3 anchor(s) on this page name the repo ledger, and this snapshot carries api, docs. Their paths were "
            "neither joined nor reported dangling, because a snapshot cannot say whether a citation into a "
            "repository it never measured went stale. A single-repository snapshot takes its label from the "
            "repository directory's own name, so a clone or a checkout under a different name reaches this state "
            "without the declaration changing. Note that governed_by and require_governed still resolve these "
            "anchors: with one repository loaded they drop the label, since there is nothing else the path could "
            "mean.");
  EXPECT_THAT(three.actions,
              ElementsAre("Index the repository these anchors name beside this one, so the citations are checked",
                          "Correct the anchors' repo if they mean the repository this snapshot measured"));

  // Calls the function directly with no carried repository, which must read "none" rather than
  // leave a gap in the sentence.
  EXPECT_THAT(LinesOf(unaskedAnchorNotices({{{"p.md", "x"}, 2}}, {})),
              ElementsAre("Anchors not checked: p.md names repo x, absent from this snapshot | 0.4 | page: p.md | "
                          "anchors name repo x; snapshot carries none"));
  EXPECT_THAT(unaskedAnchorNotices({}, {"a"}), IsEmpty());
}

// Each anchor drops out for its own reason: the first has no readable repository, and the path of
// the second is empty once its slash is removed.
TEST(AnchorVerdicts, AnchorsWithoutRepositoryOrPathAreSkipped) {
  std::vector<facts::Fact> page = AnchorsPage("docs/a.md", {{"ledger", "a.go"}, {"billing", "/"}});
  // Entry 0 is the page's fact and entry 1 the first anchor's. An integer owner reads as an empty
  // string, so the anchor is skipped; with "ledger" left in place it would give a notice, as that
  // repository is not carried.
  page[1].SetProp("intent_owner", int64_t{1});
  EXPECT_THAT(anchorVerdicts(*StoreOf({page, {Measured("billing", "symbol", "S", "billing/x.go")}}), {"billing"}, {}),
              IsEmpty());
}

}  // namespace
}  // namespace tarvo::explainers::intentcheck
