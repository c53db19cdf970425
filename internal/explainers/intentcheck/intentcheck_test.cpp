/*
 * Exercises the explainer in two ways. Some tests send a fixture through the link stage with the
 * HTTP and Kafka signals, so the edges are really linked; the others build declarations, pages and
 * edges by hand or load a finished store. Insights are mostly compared as lines of title,
 * confidence, evidence fact and evidence detail, in order, so the sequence of verdicts is pinned
 * along with their text. The recurring setting is api declaring that it consumes billing via http.
 */
#include "internal/explainers/intentcheck/intentcheck.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/explainers/intentcheck/testfacts_test.h"
#include "internal/linkers/crossrepo/routeindex/matcher.h"
#include "internal/linkers/crossrepo/signals/http/signal.h"
#include "internal/linkers/crossrepo/signals/kafka/signal.h"
#include "internal/linkers/linktest/linktest.h"
#include "internal/linkers/vocab/vocab.h"

namespace tarvo::explainers::intentcheck {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace testfacts;

// Names http alone, so that any other mechanism measured towards billing goes against the
// declaration.
intent::Declaration ConsumesBillingViaHTTP() {
  intent::Declaration d;
  d.consumes = {{"billing", "http"}};
  return d;
}

// The cluster fixture (api calls billing over HTTP and consumes its topic)
// run through the link stage with the HTTP and Kafka signals, plus api's
// declaration; `linked` false keeps only the modules, so nothing links.
// `vias`, when given, receives the mechanisms of the linked api -> billing.
std::vector<facts::Insight> ExplainCluster(const intent::Declaration& d, bool linked = true,
                                           std::vector<std::string>* vias = nullptr) {
  auto fixture = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/cluster.jsonl");
  EXPECT_TRUE(fixture.ok());
  // The ASSERT macros of GoogleTest need a function that returns void. Here the failure is
  // recorded by EXPECT and the function leaves by hand, before the failed result is dereferenced.
  if (!fixture.ok()) return {};
  std::vector<facts::Fact> fs;
  for (const facts::Fact& f : (*fixture)->All()) {
    // The modules stay in even when nothing is to be linked, because they keep billing in the
    // snapshot. Without them the target would count as absent and its missing seam would not be
    // judged.
    if (linked || f.kind == "module") fs.push_back(f);
  }
  for (facts::Fact& f : Declared("api", d)) fs.push_back(std::move(f));
  linktest::Plugins plugins;
  plugins.signals = {std::make_shared<signals::http::Signal>(routeindex::Matcher(vocab::Default())),
                     std::make_shared<signals::kafka::Signal>(vocab::Default())};
  // The explainer under test is the single one registered, so the insights returned can be counted
  // without filtering.
  plugins.explainers = {std::make_shared<Explainer>()};
  auto out = linktest::RunStages(std::move(fs), plugins);
  EXPECT_TRUE(out.ok());
  if (!out.ok()) return {};
  if (vias != nullptr) {
    for (const facts::Fact& f : out->store->LookupByExactName("api -> billing")) {
      // The mechanisms are copied into strings, so the caller's list does not depend on the facts
      // they were read from.
      for (std::string_view v : propTexts(f, "via")) vias->emplace_back(v);
    }
  }
  return out->insights;
}

TEST(IntentExplainer, NameIsIntent) { EXPECT_EQ(Explainer().Name(), "intent"); }

TEST(IntentExplainer, MeasuredMechanismTheDeclarationOmitsIsAMisVia) {
  std::vector<std::string> vias;
  const auto insights = ExplainCluster(ConsumesBillingViaHTTP(), true, &vias);
  EXPECT_THAT(vias, ElementsAre("http", "kafka"));
  // The linked edge carries http and kafka. The declaration covers http, which leaves kafka as the
  // one verdict; the seam via http is not reported missing either.
  ASSERT_EQ(insights.size(), 1u);
  const facts::Insight& in = insights[0];
  EXPECT_EQ(in.source, "intent");
  EXPECT_EQ(in.title, "Intent mis-via: api reaches billing via kafka");
  EXPECT_EQ(in.description,
            "api declares a seam to billing, but not via \"kafka\" \u2014 the measured edge uses a mechanism the "
            "declaration does not name. Correct the declaration or the code; the mismatch itself is exact.");
  EXPECT_EQ(in.confidence, 1.0);
  ASSERT_TRUE(in.evidence.has_value());
  ASSERT_EQ(in.evidence->size(), 1u);
  const facts::Evidence& e = (*in.evidence)[0];
  EXPECT_EQ(e.fact, "api -> billing");
  EXPECT_EQ(e.detail, "measured via kafka; declared vias for billing do not include it");
  // The evidence names the edge fact and no place in the code, so file, symbol and line keep their
  // empty values.
  EXPECT_TRUE(e.file.empty() && e.symbol.empty() && e.line == 0);
  EXPECT_THAT(in.actions,
              ElementsAre("Add the via to the declaration if intended", "Remove or migrate the call sites if not"));
  EXPECT_FALSE(in.informational);
  EXPECT_TRUE(in.metrics.empty());
}

TEST(IntentExplainer, DeclaredSeamWithNoMeasuredEdgeIsMissing) {
  // billing is still present through its modules but no edge leads to it, which is the condition
  // for a missing seam. The 0.8 in the line below reflects that a dynamic call would look the
  // same.
  const auto insights = ExplainCluster(ConsumesBillingViaHTTP(), /*linked=*/false);
  ASSERT_EQ(insights.size(), 1u);
  const facts::Insight& in = insights[0];
  EXPECT_EQ(Line(in), "Missing intended seam: api -> billing via http | 0.8 | consumes billing via http | "
                      "declared in tarvo-intent.yaml");
  EXPECT_EQ(in.description,
            "api declares it consumes billing via http, and the graph measures no such edge. Either the architecture "
            "drifted from the declaration, or the call is dynamic and extraction cannot see it \u2014 this finding "
            "cannot tell which, so its confidence is capped.");
  EXPECT_THAT(in.actions, ElementsAre("Remove the declaration if the seam is gone",
                                      "Record an extraction-gap verdict if the call is dynamic"));
}

TEST(IntentExplainer, ClusterConfigOverrideAddsOneInformationalNoticeLast) {
  intent::Declaration d = ConsumesBillingViaHTTP();
  d.source = "cluster-config";
  d.overridden = true;
  // The dependency gives api a second fact with the override mark. That lets the test show both
  // that the marks of one repository fold into one notice and which fact the notice cites.
  d.dependencies = {{"express", "web framework", "npm", false}};
  const auto insights = ExplainCluster(d);
  EXPECT_THAT(TitlesOf(insights), ElementsAre("Intent mis-via: api reaches billing via kafka",
                                              "Intent override: cluster config replaces api's own declaration"));
  const facts::Insight& notice = insights.back();
  // Of api's two marked facts, the notice names the bytewise smaller.
  EXPECT_EQ(Line(notice), "Intent override: cluster config replaces api's own declaration | 1.0 | "
                          "consumes billing via http | declaration source: cluster config (overriding repo file)");
  EXPECT_EQ(notice.description,
            "api carries its own tarvo-intent.yaml, and the cluster config's intent entry overrides it wholesale for "
            "this run \u2014 the repo file was not consulted. Informational: an override must never be only in a log.");
  // Sets the notice apart from the mis-via before it, whose flag stays false.
  EXPECT_TRUE(notice.informational);
  EXPECT_THAT(notice.actions, ElementsAre("Delete the cluster entry when the repo file should own its declaration"));
}

TEST(IntentExplainer, RestoredStoreReadsListsOfValuesForEdgesAndSeamClaims) {
  // The edges are already in this file, so the store goes straight to the explainer and the link
  // stage is left out. The expected list has the seam verdicts first and the failed claim after
  // them, as Explain appends them.
  auto store = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/restored.jsonl");
  ASSERT_TRUE(store.ok()) << store.error().message();
  // The kafka claim holds on the restored edge; the edge name with two
  // arrows is no edge; the non-text mechanism 7 is dropped.
  EXPECT_THAT(LinesOf(ExplainStore(**store)),
              ElementsAre("Intent mis-via: api reaches billing via kafka | 1.0 | api -> billing | measured via kafka; "
                          "declared vias for billing do not include it",
                          "Unexpected seam: api -> ledger via grpc | 1.0 | api -> ledger | measured cross-repo edge "
                          "with no matching declaration",
                          "Claim failed: claim: seam api -> billing via grpc | 1.0 | claim: seam api -> billing via "
                          "grpc | claimed in docs/seams.md"));
}

TEST(IntentExplainer, NoIntentFactMeansNoVerdictAtAll) {
  // An undeclared package and an undeclared edge would both be candidates for a verdict if api
  // declared anything. Without an intent fact Explain returns its empty list before any
  // comparison.
  facts::Fact pkg = Measured("api", "dependency", "pkg:npm/lodash", "api/package.json");
  pkg.SetProp("type", "package");
  EXPECT_THAT(ExplainFacts({{Edge("api", "billing", {"http"}), pkg, Measured("billing", "module", "src", "billing/src")}}),
              IsEmpty());
}

// Seam verdicts of api, which declares it consumes billing via http, over
// the measured facts of each case.
TEST(IntentExplainer, SeamVerdictsOfOneDeclaration) {
  // One fact of any kind is enough to make a repository count as present, so a single module
  // stands for billing or ledger wherever a case needs it.
  const facts::Fact billing = Measured("billing", "module", "src", "billing/src");
  const facts::Fact ledger = Measured("ledger", "module", "src", "ledger/src");
  // Each case adds its facts to the same declaration. The edge with grpc and kafka gives two
  // mis-vias and no missing seam, since mechanisms of billing were already judged; the edge with
  // an empty list leaves the declared http seam missing.
  struct Case {
    std::string name;
    std::vector<facts::Fact> measured;
    std::vector<std::string> want;
  } cases[] = {
      {"declared mechanism measured", {billing, Edge("api", "billing", {"http"})}, {}},
      {"other target is unexpected",
       {billing, ledger, Edge("api", "billing", {"http"}), Edge("api", "ledger", {"grpc"})},
       {"Unexpected seam: api -> ledger via grpc | 1.0 | api -> ledger | measured cross-repo edge with no matching "
        "declaration"}},
      {"target measured only through other mechanisms",
       {billing, Edge("api", "billing", {"grpc", "kafka"})},
       {"Intent mis-via: api reaches billing via grpc | 1.0 | api -> billing | measured via grpc; declared vias for "
        "billing do not include it",
        "Intent mis-via: api reaches billing via kafka | 1.0 | api -> billing | measured via kafka; declared vias for "
        "billing do not include it"}},
      {"edge without mechanisms leaves the seam missing",
       {billing, Edge("api", "billing", {})},
       {"Missing intended seam: api -> billing via http | 0.8 | consumes billing via http | declared in "
        "tarvo-intent.yaml"}},
      {"absent target is not judged", {ledger}, {}},
      {"edge of another consumer counts not for api",
       {billing, Edge("web", "billing", {"http"})},
       {"Missing intended seam: api -> billing via http | 0.8 | consumes billing via http | declared in "
        "tarvo-intent.yaml"}},
  };
  for (const Case& c : cases) {
    // Each case gets a store of its own, so edges from one case cannot satisfy the declaration in
    // the next.
    auto store = StoreOf({Declared("api", ConsumesBillingViaHTTP()), c.measured});
    EXPECT_EQ(LinesOf(ExplainStore(*store)), c.want) << c.name;
  }
}

TEST(IntentExplainer, OwnersInLabelOrderMeasuredBeforeMissingAndPageOwnersMayBeAbsent) {
  intent::PageIntent page;
  // The entry on a page names the consumer first, then target and mechanism: a page in billing
  // says that gone consumes billing via grpc. gone has no facts of its own, yet its seam is
  // judged, because presence is asked of the target alone.
  page.consumes = {{"gone", "billing", "grpc"}};
  intent::Declaration web;
  // billing via kafka is declared and http is measured, so web gets the mis-via and no missing
  // seam for billing. ledger has no edge from web and is reported missing, after the measured
  // verdict although it is declared first.
  web.consumes = {{"ledger", "http"}, {"billing", "kafka"}};
  // The lists go in as billing, web, api, so the order api, gone, web in the result cannot come
  // from the input.
  const auto insights = ExplainFacts({
      Page("billing", "docs/seams.md", page),
      Declared("web", web),
      Declared("api", ConsumesBillingViaHTTP()),
      {Measured("billing", "module", "src", "billing/src"), Measured("ledger", "module", "src", "ledger/src"),
       Edge("web", "billing", {"http"})},
  });
  EXPECT_THAT(LinesOf(insights),
              ElementsAre("Missing intended seam: api -> billing via http | 0.8 | consumes billing via http | "
                          "declared in tarvo-intent.yaml",
                          "Missing intended seam: gone -> billing via grpc | 0.8 | consumes billing via grpc | "
                          "declared in docs/seams.md",
                          "Intent mis-via: web reaches billing via http | 1.0 | web -> billing | measured via http; "
                          "declared vias for billing do not include it",
                          "Missing intended seam: web -> ledger via http | 0.8 | consumes ledger via http | declared "
                          "in tarvo-intent.yaml"));
}

TEST(IntentExplainer, SingleRepositoryIsMissingOnlySeamsOnItself) {
  intent::Declaration d;
  // billing has no fact in this store and is therefore not judged. api is present as a target too,
  // so its seam on itself is checked like any other and found missing.
  d.consumes = {{"billing", "http"}, {"api", "import"}};
  EXPECT_THAT(TitlesOf(ExplainFacts({Declared("api", d), {Measured("api", "module", "src", "api/src")}})),
              ElementsAre("Missing intended seam: api -> api via import"));
}

// api's only seam declarations lie on a retired page.
TEST(IntentExplainer, SeamsDeclaredOnlyOnRetiredPagesAreSupersededOncePerKey) {
  intent::PageIntent adr;
  adr.page = PageBlock("superseded");
  // The http entry is there twice on purpose: both have the same key of target and mechanism, so
  // they cannot give two verdicts.
  adr.consumes = {{"api", "billing", "http"}, {"api", "billing", "kafka"}, {"api", "billing", "http"}};
  // kafka is measured on two edges, and the second must stay silent once the first has been
  // reported. grpc is on no declaration, retired or living.
  const std::vector<facts::Fact> measured = {Measured("billing", "module", "src", "billing/src"),
                                             Edge("api", "billing", {"http", "kafka", "grpc"}),
                                             Edge("api", "billing", {"kafka"})};
  const std::string fixed =
      " | 0.8 | api -> billing | matching declaration is on superseded page docs/adr/0001.md";
  const auto insights = ExplainFacts({Page("api", "docs/adr/0001.md", adr), measured});
  // No unexpected seam for grpc: api declares no live seam.
  EXPECT_THAT(LinesOf(insights), ElementsAre("Superseded intent still measured: api -> billing via http" + fixed,
                                             "Superseded intent still measured: api -> billing via kafka" + fixed));
  // The dash is typed out here and written as an escape in seamSuperseded; the two are equal as
  // long as the compiler reads source and writes strings as UTF-8.
  EXPECT_EQ(insights[0].description,
            "The graph measures this seam, and the only declaration covering it lives on a superseded page — "
            "the decision behind it was retired, and no living declaration replaced it. Either the code has not "
            "caught up with the superseding decision, or the successor's intent is not declared where tarvo can see "
            "it — this finding cannot tell which, so its confidence is capped.");
  EXPECT_THAT(insights[0].actions,
              ElementsAre("Migrate the code if the superseding decision retires the seam",
                          "Declare the seam on the superseding page if it survives the decision"));

  // A live declaration of billing via http covers that seam; the retired
  // kafka seam is still superseded, and grpc is now a mis-via.
  EXPECT_THAT(TitlesOf(ExplainFacts({Page("api", "docs/adr/0001.md", adr), Declared("api", ConsumesBillingViaHTTP()),
                                     measured})),
              ElementsAre("Intent mis-via: api reaches billing via grpc",
                          "Superseded intent still measured: api -> billing via kafka"));
}

TEST(IntentExplainer, SupersededByRelationRetiresItsPage) {
  intent::PageIntent adr;
  // The status is "accepted", so the relation alone has to retire the page. This keeps the two
  // ways of retiring a page tested apart.
  adr.page = PageBlock("accepted", {{"superseded-by", "docs/adr/0002.md"}});
  adr.consumes = {{"api", "billing", "http"}};
  // The successor declares no seams, so no living declaration covers billing via http when both
  // pages are explained together.
  intent::PageIntent next;
  next.page = PageBlock("accepted");
  const PageSet retired = retiredPages(*StoreOf({Page("api", "docs/adr/0001.md", adr)}));
  EXPECT_TRUE(retired.contains("api/docs/adr/0001.md"));
  EXPECT_TRUE(retired.contains("docs/adr/0001.md"));
  // Two entries are the two spellings of the page that holds the relation. The page it points to,
  // docs/adr/0002.md, must not be in the set.
  EXPECT_EQ(retired.size(), 2u);
  EXPECT_THAT(TitlesOf(ExplainFacts({Page("api", "docs/adr/0001.md", adr), Page("api", "docs/adr/0002.md", next),
                                     {Measured("billing", "module", "src", "billing/src"),
                                      Edge("api", "billing", {"http"})}})),
              ElementsAre("Superseded intent still measured: api -> billing via http"));
}

TEST(IntentExplainer, MistypedPropsReadAsEmpty) {
  // The declaration states one seam and nothing else, so its first fact is that seam. Its
  // properties are then overwritten with values of the wrong type or without content.
  facts::Fact seam = Declared("api", ConsumesBillingViaHTTP())[0];
  seam.SetProp("intent_owner", int64_t{3});  // not a text: the fact's repo owns the seam
  seam.SetProp("overridden", "");            // empty text: no override
  EXPECT_THAT(TitlesOf(ExplainFacts({{seam, Measured("billing", "module", "src", "billing/src")}})),
              ElementsAre("Missing intended seam: api -> billing via http"));
  facts::Fact text_mark = seam;
  // Any text with content sets the mark, not just a bool. The copy still has the numeric owner, so
  // the notice also shows the fallback to the fact's own repository.
  text_mark.SetProp("overridden", "yes");
  // If the text "http" were read as a mechanism, the seam would count as measured and the missing
  // verdict would vanish. Its presence below shows that the property is read as an empty list.
  facts::Fact edge = Edge("api", "billing", {});
  edge.SetProp("via", "http");  // a text, not a list: no mechanism
  EXPECT_THAT(TitlesOf(ExplainFacts({{text_mark, edge, Measured("billing", "module", "src", "billing/src")}})),
              ElementsAre("Missing intended seam: api -> billing via http",
                          "Intent override: cluster config replaces api's own declaration"));
}

}  // namespace
}  // namespace tarvo::explainers::intentcheck
