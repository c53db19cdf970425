/*
 * Drives ComputeLinks with signals made from lambdas, so each test states exactly which evidence
 * reaches the sink and then checks the facts built from it. Link wraps the lambdas, assigns them
 * to the directional or the symmetric phase and passes no source reader. The results are read by
 * position, which works because services, edges and couplings come in a fixed order. Between them
 * the tests cover ordering, merging of evidence, sample limits, phases and coverage.
 */
#include "internal/linkers/crossrepo/crossrepo.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/format.h"

namespace tarvo::crossrepo {
namespace {

using ::testing::ElementsAre;

using Contribution = std::function<void(plugin::SignalInput&, plugin::EvidenceSink&)>;

// Adapts a lambda to the signal interface, with the phase chosen by the test.
class FuncSignal : public plugin::CrossRepoSignal {
 public:
  FuncSignal(std::string name, plugin::SignalPhase phase, Contribution fn)
      : name_(std::move(name)), phase_(phase), fn_(std::move(fn)) {}
  void Contribute(plugin::SignalInput& in, plugin::EvidenceSink& sink) override { fn_(in, sink); }
  std::string Name() override { return name_; }
  plugin::SignalPhase Phase() override { return phase_; }

 private:
  std::string name_;
  plugin::SignalPhase phase_;
  Contribution fn_;
};

// For these tests the repository label is what counts; kind and name have defaults because the
// linker needs a fact only to learn that the repository exists.
facts::Fact InRepo(std::string_view repo, std::string_view kind = "module", std::string_view name = "m") {
  facts::Fact f;
  f.kind = kind;
  f.name = name;
  f.repo = repo;
  return f;
}

const plugin::Bucket kImports{"imports", "import_count", "import_samples", ""};
// The strings name the props a bucket writes: the count of samples, the list of samples and, last,
// the unverified count.
const plugin::Bucket kSymbols{"symbols", "symbol_count", "symbol_samples", "name_match_count"};

std::vector<facts::Fact> Link(const std::vector<facts::Fact>& facts, std::vector<Contribution> directional,
                              std::vector<Contribution> symmetric = {}, vocab::Set v = vocab::Default()) {
  // Owns the signals until ComputeLinks has returned, since the list passed to it holds raw
  // pointers.
  std::vector<std::unique_ptr<FuncSignal>> owned;
  std::vector<plugin::CrossRepoSignal*> signals;
  // Symmetric signals first in the list: the phases, not the list order,
  // decide when they run.
  for (auto& fn : symmetric) owned.push_back(std::make_unique<FuncSignal>("s", plugin::kPhaseSymmetric, fn));
  for (auto& fn : directional) owned.push_back(std::make_unique<FuncSignal>("d", plugin::kPhaseDirectional, fn));
  for (auto& s : owned) signals.push_back(s.get());
  return ComputeLinks(facts, {}, signals, v);
}

// Gives a missing prop a text of its own, so a test can tell it from an empty value.
std::string Text(const facts::Fact& f, std::string_view prop) {
  const base::Value* v = f.Prop(prop);
  return v ? base::format_value(*v) : "<absent>";
}

std::vector<std::string> Names(const std::vector<facts::Fact>& facts) {
  std::vector<std::string> out;
  for (const auto& f : facts) out.push_back(f.kind.str() + " " + f.name.str());
  return out;
}

// Both labels normalise to the same form, which leaves one repository. ComputeLinks returns before
// any signal runs, hence 0 calls.
TEST(ComputeLinks, LabelsOfOneNormalisedFormAreOneRepositoryAndLinkNothing) {
  int calls = 0;
  auto out = Link({InRepo("Shop-API"), InRepo("shop_api")}, {[&](auto&, auto&) { ++calls; }});
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(calls, 0);
}

TEST(ComputeLinks, MaterialisesServicesThenEdgesThenCouplingsInKeyOrder) {
  auto out = Link({InRepo("web"), InRepo("api"), InRepo("lib"), InRepo("idle")},
                  {[](plugin::SignalInput&, plugin::EvidenceSink& sink) {
                    // The edges are recorded out of order on purpose: web -> lib comes before web
                    // -> api, yet the result lists api first.
                    sink.Edge("web", "lib").Via("import");
                    sink.Edge("web", "api").Via("http");
                    // The same edge gets probable, verified and probable again. The expected
                    // result is verified, so a later weaker value must not lower a stronger one.
                    sink.Edge("web", "api").Confidence("probable");
                    sink.Edge("web", "api").Confidence("verified");
                    sink.Edge("web", "api").Confidence("probable");
                    sink.Edge("api", "lib").Confidence("probable");
                    // Recorded as kafka, then import, and expected as "[import kafka]": the vias
                    // come out sorted.
                    sink.Edge("api", "lib").Via("kafka");
                    sink.Edge("api", "lib").Via("import");
                  }},
                  {[](plugin::SignalInput&, plugin::EvidenceSink& sink) {
                    // Named with lib first, but the coupling has no direction: its labels are
                    // sorted, which gives "idle <-> lib" and idle as the repository of the fact.
                    auto& c = sink.Coupling("lib", "idle");
                    c.Via("shared_symbols");
                    c.Sample(kSymbols, "Invoice");
                  }});
  EXPECT_THAT(Names(out), ElementsAre("service api", "service idle", "service lib", "service web",
                                      "dependency api -> lib", "dependency web -> api", "dependency web -> lib",
                                      "dependency idle <-> lib"));
  // The web service depends on its providers in edge key order.
  ASSERT_EQ(out[3].Rels().size(), 2u);
  EXPECT_EQ(out[3].Rels()[0].target, "api");
  EXPECT_EQ(out[3].Rels()[1].target, "lib");
  // Position 1 is idle, whose only link is a coupling; couplings add no relation to a service.
  EXPECT_TRUE(out[1].Rels().empty());
  for (const auto& f : out) EXPECT_EQ(f.PropString("synthetic"), "crossrepo") << f.name.str();

  EXPECT_EQ(Text(out[4], "via"), "[import kafka]");
  EXPECT_EQ(Text(out[4], "confidence"), "probable");
  EXPECT_EQ(Text(out[5], "confidence"), "verified");
  // No signal gave web -> lib a confidence, so the prop is left out instead of getting a default.
  EXPECT_EQ(Text(out[6], "confidence"), "<absent>");
  EXPECT_EQ(out[5].repo, "web");
  EXPECT_EQ(Text(out[5], "type"), "cross_repo");

  EXPECT_EQ(out[7].repo, "idle");
  EXPECT_EQ(Text(out[7], "type"), "cross_repo_shared_code");
  EXPECT_EQ(Text(out[7], "repos"), "[idle lib]");
  EXPECT_EQ(Text(out[7], "symbol_count"), "1");
  EXPECT_EQ(Text(out[7], "symbol_samples"), "[Invoice]");
}

TEST(ComputeLinks, BucketsCountDistinctSamplesAndCapTheListInByteOrder) {
  vocab::Set v = vocab::Default();
  auto out = Link({InRepo("a"), InRepo("b")}, {[](plugin::SignalInput&, plugin::EvidenceSink& sink) {
                    auto& e = sink.Edge("a", "b");
                    e.Via("import");
                    // Adds 30 distinct names from pkg30 down to pkg01, and the line after the loop
                    // repeats pkg01. The count is 30 because duplicates do not count, while the
                    // list stops at 25 names, pkg01 to pkg25. The two-digit padding makes byte
                    // order agree with number order.
                    for (int i = 30; i > 0; --i) e.Sample(kImports, fmt::format("pkg{:02}", i));
                    e.Sample(kImports, "pkg01");
                    // A bucket that only got a count writes nothing.
                    e.Unverified(kSymbols, 9);
                  }});
  // Two services come first, so the edge is at position 2.
  ASSERT_EQ(out.size(), 3u);
  const facts::Fact& edge = out[2];
  EXPECT_EQ(Text(edge, "import_count"), "30");
  const auto* samples = edge.Prop("import_samples")->as_string_list();
  ASSERT_NE(samples, nullptr);
  ASSERT_EQ(samples->size(), 25u);
  EXPECT_EQ((*samples)[0], "pkg01");
  EXPECT_EQ((*samples)[24], "pkg25");
  EXPECT_EQ(edge.Prop("symbol_count"), nullptr);
  EXPECT_EQ(edge.Prop("name_match_count"), nullptr);
}

TEST(ComputeLinks, UnverifiedCountIsWrittenOnlyAboveTheSampleCount) {
  // Four samples are recorded in both rounds. An unverified count of 6 exceeds 4 and is written; a
  // count of 4 does not and is left out. The 99 set before it must never show up.
  for (const auto& [unverified, want] : std::vector<std::pair<int, std::string>>{{6, "6"}, {4, "<absent>"}}) {
    auto out = Link({InRepo("a"), InRepo("b")}, {}, {[&](plugin::SignalInput&, plugin::EvidenceSink& sink) {
                      auto& c = sink.Coupling("b", "a");
                      c.Via("shared_symbols");
                      for (auto s : {"A1", "A2", "A3", "A4"}) c.Sample(kSymbols, s);
                      c.Unverified(kSymbols, 99);
                      c.Unverified(kSymbols, unverified);  // the last call wins
                    }});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2].name, "a <-> b");
    EXPECT_EQ(Text(out[2], "symbol_count"), "4");
    EXPECT_EQ(Text(out[2], "name_match_count"), want);
  }
}

TEST(ComputeLinks, DirectedPairsCountOnlyViasNotRecordedInTheSymmetricPhase) {
  std::vector<std::string> seen;
  auto out = Link({InRepo("a"), InRepo("b"), InRepo("c")},
                  {[](plugin::SignalInput&, plugin::EvidenceSink& sink) {
                    // Gives a and b evidence in both directions under different vias, so that one
                    // direction can lose its evidence later while the other keeps it.
                    sink.Edge("a", "b").Via("http");
                    sink.Edge("b", "a").Via("import");
                    sink.Edge("c", "a");  // an edge without via is no evidence
                  }},
                  {[&](plugin::SignalInput&, plugin::EvidenceSink& sink) {
                     // The first symmetric signal still sees both directions, as no via has been
                     // recorded in this phase yet.
                     auto [ab, any_ab] = sink.DirectedPairs("a", "b");
                     for (auto& [x, y] : ab) seen.push_back(x + ">" + y);
                     auto [ac, any_ac] = sink.DirectedPairs("a", "c");
                     seen.push_back(any_ac ? "ac" : "no ac");
                     // A symmetric via marks the name for every edge.
                     sink.Edge("b", "c").Via("import");
                   },
                   [&](plugin::SignalInput&, plugin::EvidenceSink& sink) {
                     // Runs after the signal above has recorded "import" in the symmetric phase.
                     // That removes b -> a and leaves a -> b through http, so the size is 1; b ->
                     // c has only "import" and counts as no evidence.
                     auto [ab, any] = sink.DirectedPairs("b", "a");
                     seen.push_back(std::to_string(ab.size()));
                     auto [bc, any_bc] = sink.DirectedPairs("b", "c");
                     seen.push_back(any_bc ? "bc" : "no bc");
                   }});
  // After "import" became symmetric only a -> b still carries directional
  // evidence between a and b.
  EXPECT_THAT(seen, ElementsAre("a>b", "b>a", "no ac", "1", "no bc"));
  // Three services and the edges a -> b, b -> a, b -> c and c -> a. The last has no via and is
  // still written as an edge.
  EXPECT_EQ(out.size(), 3u + 4u);
}

TEST(ComputeLinks, CoverageEntriesForDetectedEdgeTypesOnly) {
  auto out = Link({InRepo("web"), InRepo("api")}, {[](plugin::SignalInput&, plugin::EvidenceSink& sink) {
                    // Coverage hands back an entry that can be added to. Unresolved is what
                    // remains of detected: 5 - 2 resolved - 1 external = 2.
                    auto& http = sink.Coverage("web", "http_client");
                    http.detected += 5;
                    http.resolved += 2;
                    http.external += 1;
                    sink.Coverage("web", "graphql_client");  // detected 0
                    sink.Coverage("api", "http_client");
                    // Resolved above detected gives 1 - 2 = -1, which is written as it is and not
                    // raised to 0. The entry is recorded last but listed first, because entries
                    // are sorted by edge type.
                    auto& over = sink.Coverage("web", "a_type");
                    over.detected = 1;
                    over.resolved = 2;
                  }});
  // Only the two services come out: coverage alone creates no edge. The api entry detected
  // nothing, so that service has no edge_coverage prop.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].Prop("edge_coverage"), nullptr);
  EXPECT_EQ(Text(out[1], "edge_coverage"),
            "[map[declared:0 detected:1 edge_type:a_type external:0 resolved:2 unresolved:-1] "
            "map[declared:0 detected:5 edge_type:http_client external:1 resolved:2 unresolved:2]]");
}

// Compares kinds and names of two runs over one input, then checks that the input facts gained no
// props.
TEST(ComputeLinks, DoesNotChangeItsInputAndGivesTheSameFactsTwice) {
  const std::vector<facts::Fact> in = {InRepo("a"), InRepo("b")};
  auto signal = [](plugin::SignalInput&, plugin::EvidenceSink& sink) { sink.Edge("a", "b").Via("kafka"); };
  auto first = Link(in, {signal});
  auto second = Link(in, {signal});
  EXPECT_EQ(Names(first), Names(second));
  EXPECT_EQ(in.size(), 2u);
  EXPECT_EQ(in[0].PropCount(), 0u);
}

}  // namespace
}  // namespace tarvo::crossrepo
