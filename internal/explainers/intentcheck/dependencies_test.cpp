/*
 * Pins the verdicts that come from setting a repository's declared packages against the package
 * facts of its manifests. Small builders make the facts, StoreOf joins lists of them into a store,
 * and the insights are compared as whole lines, as titles or field by field. The last test runs
 * the whole explainer instead, to fix where the dependency verdicts stand among its other
 * verdicts.
 */
#include "internal/explainers/intentcheck/dependencies.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/explainers/intentcheck/testfacts_test.h"

namespace tarvo::explainers::intentcheck {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace testfacts;

// A package fact as the manifest extractor makes it, in a union.
facts::Fact Package(std::string_view repo, std::string_view ecosystem, std::string_view name,
                    std::string_view manifest = "package.json") {
  // The type in the fact name differs from the ecosystem for rubygems alone: a gem "rake" is named
  // "pkg:gem/rake" while its ecosystem property stays "rubygems". Other ecosystems pass unchanged,
  // as in "pkg:npm/lodash".
  const std::string type = ecosystem == "rubygems" ? "gem" : std::string(ecosystem);
  // The file path carries the repository label, "api/package.json", while the manifest property
  // set below stays bare. The evidence detail shows the bare form, "declared in package.json".
  facts::Fact f = Measured(repo, "dependency", fmt::format("pkg:{}/{}", type, name),
                           fmt::format("{}/{}", repo, manifest));
  f.SetProp("type", "package");
  f.SetProp("ecosystem", ecosystem);
  f.SetProp("package_name", name);
  f.SetProp("manifest", manifest);
  return f;
}

// Builds a declaration that states dependencies and nothing else, so it brings no seams into a
// test. The facts come back as a plain list, which lets a test change a property before the store
// is made.
std::vector<facts::Fact> Declares(std::string_view repo, std::vector<intent::Dependency> deps) {
  intent::Declaration d;
  d.dependencies = std::move(deps);
  return Declared(repo, d);
}

TEST(DependencyVerdicts, UndeclaredPackagesAreOneVerdictPerRepository) {
  // The empty ecosystem of express matches the npm package of that name. Two measured packages
  // less the one matched leave lodash, hence "1 package" in the title but "2 packages" in the
  // description's count of what the manifests carry.
  const auto insights = dependencyVerdicts(*StoreOf({
      Declares("api", {{"express", "web framework", "", false}}),
      {Package("api", "npm", "lodash"), Package("api", "npm", "express")},
  }));
  ASSERT_EQ(insights.size(), 1u);
  const facts::Insight& in = insights[0];
  EXPECT_EQ(Line(in), "Undeclared dependencies: api pulls in 1 package nothing declares | 1.0 | pkg:npm/lodash | "
                      "declared in package.json");
  EXPECT_EQ(in.description,
            "api declares 1 dependency and its manifests carry 2 packages. Nothing declares the 1 package named "
            "below \u2014 set difference between what the declaration states and what the manifests say, which "
            "either holds or it does not. Declare each with the purpose it serves, or remove it.");
  EXPECT_THAT(in.actions, ElementsAre("Add each package to dependencies: with the purpose it serves",
                                      "Remove the ones nothing needs"));
  EXPECT_FALSE(in.informational);
}

// The measured side is the same in each case, requests from pypi, and the declaration varies. A
// mismatch gives two verdicts, because the package stays undeclared and the declaration stays
// unmatched; a match gives none.
TEST(DependencyVerdicts, EcosystemAndCaseDecideTheMatch) {
  const std::string not_measured = " | 0.8 | depends on ";
  struct Case {
    std::string name;
    std::vector<intent::Dependency> declared;
    std::vector<std::string> want;
  } cases[] = {
      {"ecosystem differs",
       {{"requests", "http", "npm", false}},
       {"Undeclared dependencies: api pulls in 1 package nothing declares | 1.0 | pkg:pypi/requests | declared in "
        "requirements.txt",
        "Declared dependency not measured: requests (api) | 0.8 | depends on requests | declared in "
        "tarvo-intent.yaml"}},
      {"no ecosystem matches any", {{"requests", "http", "", false}}, {}},
      {"names are case-sensitive",
       {{"Requests", "http", "pypi", false}},
       {"Undeclared dependencies: api pulls in 1 package nothing declares | 1.0 | pkg:pypi/requests | declared in "
        "requirements.txt",
        "Declared dependency not measured: Requests (api) | 0.8 | depends on Requests | declared in "
        "tarvo-intent.yaml"}},
  };
  for (const Case& c : cases) {
    const auto insights = dependencyVerdicts(
        *StoreOf({Declares("api", c.declared), {Package("api", "pypi", "requests", "requirements.txt")}}));
    EXPECT_EQ(LinesOf(insights), c.want) << c.name;
  }
}

TEST(DependencyVerdicts, NotMeasuredDescriptionNamesTheEcosystemOrAny) {
  const auto insights = dependencyVerdicts(*StoreOf({
      Declares("api", {{"left\"pad", "strings", "", false}, {"react", "ui", "npm", true}}),
      {Package("api", "npm", "express")},
  }));
  // Index 0 is the verdict on the undeclared express. The two declarations that match no package
  // follow it, so index 1 is left"pad and index 2 is react.
  ASSERT_EQ(insights.size(), 3u);
  EXPECT_EQ(insights[1].title, "Declared dependency not measured: left\"pad (api)");
  // The quote inside the name is escaped in the description but stands raw in the title, so a
  // change to the quoting must keep the two apart.
  EXPECT_EQ(insights[1].description,
            "The declaration names \"left\\\"pad\" in any ecosystem and no manifest tarvo read declares it. Two "
            "readings reach that and the facts cannot tell them apart: the dependency was removed and the declaration "
            "went stale, or its manifest form is one the extractor does not read. Hence 0.8 \u2014 an absence is "
            "never presented as a certainty.");
  EXPECT_THAT(insights[2].description, ::testing::StartsWith("The declaration names \"react\" in npm and"));
  EXPECT_THAT(insights[2].actions, ElementsAre("Remove the declaration if the dependency is gone",
                                               "Check whether the manifest form is one tarvo reads (docs/INTENT.md)"));
}

TEST(DependencyVerdicts, RepositoriesAreJudgedOnlyWithBothDeclarationsAndPackages) {
  // api declares a dependency but has no measured package, and web has a package but declares
  // nothing. Neither can be compared, so express is not even reported as not measured.
  EXPECT_THAT(dependencyVerdicts(*StoreOf({Declares("api", {{"express", "web", "npm", false}}),
                                           {Package("web", "npm", "lodash")}})),
              IsEmpty());
  EXPECT_THAT(dependencyVerdicts(*StoreOf({{Package("api", "npm", "lodash")}})), IsEmpty());

  // A page-style owner mark moves the declaration to another repository;
  // owners come in label order.
  std::vector<facts::Fact> declared = Declares("api", {{"lodash", "utils", "npm", false}});
  // With the mark, the lodash declaration counts for web, whose npm package it covers, and api is
  // left without one. In zed, left-pad is declared and express is not, which leaves the single
  // title expected below.
  declared[0].SetProp("intent_owner", "web");
  EXPECT_THAT(TitlesOf(dependencyVerdicts(*StoreOf({
                  declared,
                  Declares("zed", {{"left-pad", "strings", "", false}}),
                  {Package("zed", "npm", "express"), Package("web", "npm", "lodash"), Package("zed", "npm", "left-pad")},
              }))),
              ElementsAre("Undeclared dependencies: zed pulls in 1 package nothing declares"));
}

TEST(DependencyVerdicts, UndeclaredEvidenceIsSortedAndCappedAtTwentyFive) {
  // 25 is the largest count that is listed in full. With 30 the list holds 25 packages and one
  // closing item for the other 5, so 26 items.
  for (const int n : {25, 30}) {
    std::vector<facts::Fact> packages;
    // Packages go in from the highest number down, so an ascending result proves sorting. The
    // two-digit padding makes text order agree with number order; without it "p10" would sort
    // before "p2".
    for (int i = n; i > 0; --i) packages.push_back(Package("api", "npm", fmt::format("p{:02}", i)));
    const auto insights = dependencyVerdicts(*StoreOf({Declares("api", {{"express", "web", "", false}}), packages}));
    // The second insight is for express, which is declared but is not among the measured packages.
    ASSERT_EQ(insights.size(), 2u);
    EXPECT_EQ(insights[0].title, fmt::format("Undeclared dependencies: api pulls in {} packages nothing declares", n));
    const auto& ev = *insights[0].evidence;
    ASSERT_EQ(ev.size(), n == 25 ? 25u : 26u) << n;
    EXPECT_EQ(ev.front().fact, "pkg:npm/p01");
    EXPECT_EQ(ev[24].fact, "pkg:npm/p25");
    if (n == 30) {
      // The closing item carries a detail and no package, so it is compared whole against an
      // evidence value whose other fields keep their defaults.
      facts::Evidence more;
      more.detail = "and 5 more not listed";
      EXPECT_EQ(ev.back(), more);
    }
  }
}

TEST(DependencyVerdicts, Plural) {
  EXPECT_EQ(plural(0, "package", "packages"), "0 packages");
  EXPECT_EQ(plural(1, "dependency", "dependencies"), "1 dependency");
  EXPECT_EQ(plural(2, "package", "packages"), "2 packages");
  // The singular is chosen for exactly 1, not by magnitude, so -1 takes the plural.
  EXPECT_EQ(plural(-1, "package", "packages"), "-1 packages");
}

// One set of facts sets off an anchor notice, both kinds of dependency verdict and an override
// notice, so their relative order shows in a single list.
TEST(DependencyVerdicts, ComeAfterAnchorNoticesAndBeforeOverrideNotices) {
  intent::Declaration d;
  d.overridden = true;
  d.source = "cluster-config";
  d.dependencies = {{"express", "web", "npm", false}};
  intent::PageIntent p;
  // No fact here belongs to a repository called ledger, so its anchor yields a notice that it was
  // not checked.
  p.page = PageBlock("", {}, {{"ledger", "a.go"}});
  EXPECT_THAT(TitlesOf(ExplainFacts({Declared("api", d), Page("api", "docs/a.md", p), {Package("api", "npm", "x")}})),
              ElementsAre("Anchors not checked: docs/a.md names repo ledger, absent from this snapshot",
                          "Undeclared dependencies: api pulls in 1 package nothing declares",
                          "Declared dependency not measured: express (api)",
                          "Intent override: cluster config replaces api's own declaration"));
}

}  // namespace
}  // namespace tarvo::explainers::intentcheck
