/*
 * Runs conformance reports over a small in-memory call graph and checks the package lists, the
 * ratio, the Markdown and the JSON that come out. The fixture fills a baseline and a current store
 * that differ by one symbol, and helpers build deltas that go through Compute before the report is
 * compared, rendered or serialised. The deltas are written by hand, not derived from the two
 * stores, so a case can state an edit the stores do not show. Tests outside the fixture use empty
 * or purpose-built stores to pin down how a package is found, how target names are picked and how
 * a ratio is printed.
 */
#include "internal/conformance/conformance.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/golden_test.h"

namespace tarvo::conformance {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Names = std::vector<std::string>;

// Relations are added in the order given, which the package test relies on when a fact carries two
// "declares" relations.
facts::Fact MakeFact(std::string kind, std::string name, std::string file,
                     std::vector<std::pair<std::string, std::string>> rels = {}) {
  facts::Fact f;
  f.kind = kind;
  f.name = name;
  f.file = file;
  for (auto& [k, t] : rels) f.AddRelation(k, t);
  return f;
}

// An empty calls argument means no relation at all, not a call to an empty name.
facts::Fact Symbol(std::string name, std::string file, std::string calls = "") {
  if (calls.empty()) return MakeFact("symbol", std::move(name), std::move(file));
  return MakeFact("symbol", std::move(name), std::move(file), {{"calls", std::move(calls)}});
}

// pkg/a.Service is called from pkg/b (depth 1), pkg/c (depth 2) and the
// repository root; three other names contain "service" in some case.
std::vector<facts::Fact> BaselineFacts() {
  return {
      MakeFact("module", "pkg/a", "pkg/a/a.go"),
      Symbol("pkg/a.Service", "pkg/a/service.go"),
      Symbol("pkg/b.Client", "pkg/b/client.go", "pkg/a.Service"),
      Symbol("pkg/c.Handler", "pkg/c/handler.go", "pkg/b.Client"),
      Symbol("Main", "main.go", "pkg/a.Service"),
      Symbol("pkg/d.ServiceHelper", "pkg/d/helper.go"),
      Symbol("pkg/a.ServiceImpl", "pkg/f/impl.go"),
  };
}

// Before and after are the same baseline fact, since these tests need only its name and package. A
// name that BaselineFacts lacks adds nothing to the delta, without an error.
diff::SnapshotDiff Changed(std::vector<std::string> names) {
  diff::SnapshotDiff d;
  const std::vector<facts::Fact> all = BaselineFacts();
  for (const std::string& name : names) {
    for (const facts::Fact& f : all) {
      if (f.name == name) d.FactsChanged.push_back({f, f});
    }
  }
  return d;
}

// The target is fixed because the tests vary only the source. The removed-edge cases use the same
// helper.
diff::Edge AddedEdge(std::string source) { return diff::Edge{std::move(source), "calls", "pkg/a.Service", ""}; }

class Conformance : public ::testing::Test {
 protected:
  void SetUp() override {
    baseline_.Add(BaselineFacts());
    current_.Add(BaselineFacts());
    // Held by the current store alone, so the baseline graph cannot predict pkg/x although New
    // calls Service.
    current_.Add(Symbol("pkg/x.New", "pkg/x/new.go", "pkg/a.Service"));
  }

  // The delta most cases share: Service edited, pkg/x.New added with its call.
  diff::SnapshotDiff Edit() const {
    // pkg/x is reached twice, by the added fact and by the source of the added edge, yet must be
    // listed once.
    diff::SnapshotDiff d = Changed({"pkg/a.Service"});
    d.FactsAdded.push_back(Symbol("pkg/x.New", "pkg/x/new.go", "pkg/a.Service"));
    d.EdgesAdded.push_back(AddedEdge("pkg/x.New"));
    return d;
  }

  facts::Store baseline_;
  facts::Store current_;
};

TEST_F(Conformance, PredictionAndSpilloverByDeclaration) {
  // ServiceHelper is in both stores but not among the changed facts, so pkg/d can enter the actual
  // packages only through the edge's source.
  diff::SnapshotDiff edge_only = Changed({"pkg/a.Service"});
  edge_only.EdgesAdded.push_back(AddedEdge("pkg/d.ServiceHelper"));

  // The cases are filled by position, and the seven lists share one type: swapping two of them
  // still compiles and only changes what is checked.
  struct Case {
    std::string name;
    std::string target;
    Names expected;
    diff::SnapshotDiff delta;
    bool declared;
    Names targets, predicted, actual, matched, spillover, unrealized;
    double ratio;
    int64_t dependents;
  };
  // For pkg/a.Service the dependents are Client, Main and Handler, hence 3, while Main's root file
  // adds no package. ServiceImpl lies in pkg/f despite its name, which shows that the file
  // decides. With Service and Client both analysed, Handler counts under each: 3 + 1 = 4.
  const std::vector<Case> cases = {
      {"an exact name is analysed alone", "pkg/a.Service", {}, Edit(), true,
       {"pkg/a.Service"}, {"pkg/a", "pkg/b", "pkg/c"}, {"pkg/a", "pkg/x"}, {"pkg/a"}, {"pkg/x"},
       {"pkg/b", "pkg/c"}, 0.5, 3},
      {"a substring matches in any case", " SERVICE ", {}, Edit(), true,
       {"pkg/a.Service", "pkg/a.ServiceImpl", "pkg/d.ServiceHelper"},
       {"pkg/a", "pkg/b", "pkg/c", "pkg/d", "pkg/f"}, {"pkg/a", "pkg/x"}, {"pkg/a"}, {"pkg/x"},
       {"pkg/b", "pkg/c", "pkg/d", "pkg/f"}, 0.5, 3},
      {"no match leaves only the expected packages", "nothing-like-it", {"pkg/x"}, Edit(), true,
       {}, {"pkg/x"}, {"pkg/a", "pkg/x"}, {"pkg/x"}, {"pkg/a"}, {}, 0.5, 0},
      {"blank expected entries declare without predicting", "", {" ", ""}, Edit(), true,
       {"pkg/a.Service"}, {"pkg/a", "pkg/b", "pkg/c"}, {"pkg/a", "pkg/x"}, {"pkg/a"}, {"pkg/x"},
       {"pkg/b", "pkg/c"}, 0.5, 3},
      {"undeclared allows what the facts edited", "  ", {}, Edit(), false,
       {"pkg/a.Service"}, {"pkg/a", "pkg/b", "pkg/c"}, {"pkg/a", "pkg/x"}, {"pkg/a", "pkg/x"}, {},
       {"pkg/b", "pkg/c"}, 1, 3},
      {"undeclared, an added edge alone spills over", "", {}, edge_only, false,
       {"pkg/a.Service"}, {"pkg/a", "pkg/b", "pkg/c"}, {"pkg/a", "pkg/d"}, {"pkg/a"}, {"pkg/d"},
       {"pkg/b", "pkg/c"}, 0.5, 3},
      {"overlapping dependents count twice", "", {}, Changed({"pkg/b.Client", "pkg/a.Service"}), false,
       {"pkg/a.Service", "pkg/b.Client"}, {"pkg/a", "pkg/b", "pkg/c"}, {"pkg/a", "pkg/b"},
       {"pkg/a", "pkg/b"}, {}, {"pkg/c"}, 1, 4},
      {"nothing touched is a ratio of 1", "pkg/b.Client", {"pkg/z", " pkg/z "}, diff::SnapshotDiff{}, true,
       {"pkg/b.Client"}, {"pkg/b", "pkg/c", "pkg/z"}, {}, {}, {}, {"pkg/b", "pkg/c", "pkg/z"}, 1, 1},
      {"two of three rounds half up", "pkg/a.Service", {}, Changed({"pkg/a.Service", "pkg/b.Client", "pkg/d.ServiceHelper"}),
       true, {"pkg/a.Service"}, {"pkg/a", "pkg/b", "pkg/c"}, {"pkg/a", "pkg/b", "pkg/d"}, {"pkg/a", "pkg/b"},
       {"pkg/d"}, {"pkg/c"}, 0.67, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Zero limits select the defaults, deep enough to reach pkg/c two calls away.
    const Report r = Compute(&baseline_, &current_, &c.delta, Options{c.target, c.expected, 0, 0});
    EXPECT_EQ(r.Declared, c.declared);
    EXPECT_EQ(r.Targets, c.targets);
    EXPECT_EQ(r.PredictedPackages, c.predicted);
    EXPECT_EQ(r.ActualPackages, c.actual);
    EXPECT_EQ(r.Matched, c.matched);
    EXPECT_EQ(r.Spillover, c.spillover);
    EXPECT_EQ(r.Unrealized, c.unrealized);
    // The ratio is matched over actual packages, rounded in the report itself: two of three must
    // be stored as 0.67, as an unrounded 0.6667 would fail here.
    EXPECT_DOUBLE_EQ(r.MatchRatio, c.ratio);
    EXPECT_EQ(r.PredictedDependents, c.dependents);
  }
}

TEST_F(Conformance, DepthLimitsTheRadius) {
  const diff::SnapshotDiff d = Edit();
  // At depth 1 only the direct callers Client and Main count. Handler calls Client, one step
  // further, so pkg/c drops out.
  const Report shallow = Compute(&baseline_, &current_, &d, Options{"pkg/a.Service", {}, 1, 0});
  EXPECT_EQ(shallow.PredictedPackages, (Names{"pkg/a", "pkg/b"}));
}

TEST_F(Conformance, AbsentInputsGiveTheEmptyReport) {
  const diff::SnapshotDiff d = Edit();
  // The options name a target, yet Declared must stay false: without a baseline or a delta, the
  // declaration is not even recorded.
  for (const Report& r : {Compute(nullptr, &current_, &d, Options{"pkg/a.Service"}),
                          Compute(&baseline_, &current_, nullptr, Options{"pkg/a.Service"})}) {
    EXPECT_FALSE(r.Declared);
    EXPECT_THAT(r.Targets, IsEmpty());
    EXPECT_THAT(r.ActualPackages, IsEmpty());
    // The untouched default. A delta that is present but empty gives 1 instead.
    EXPECT_EQ(r.MatchRatio, 0);
    EXPECT_EQ(r.Render(), "");
  }
  // Without a current store an added edge's source has no package.
  const Report no_current = Compute(&baseline_, nullptr, &d, Options{"pkg/a.Service"});
  EXPECT_EQ(no_current.ActualPackages, (Names{"pkg/a", "pkg/x"}));  // pkg/x from the added fact
  diff::SnapshotDiff edge_only;
  edge_only.EdgesAdded.push_back(AddedEdge("pkg/d.ServiceHelper"));
  // The baseline knows ServiceHelper, but the source of an added edge is not looked up there, so
  // pkg/d stays out.
  EXPECT_THAT(Compute(&baseline_, nullptr, &edge_only, Options{"x"}).ActualPackages, IsEmpty());
}

TEST(ConformancePackages, APackageIsTheModuleTheDeclarationOrTheDirectory) {
  struct Case {
    std::string name;
    facts::Fact fact;
    Names want;
  };
  // The files here point elsewhere on purpose: a module's name beats its directory, and the first
  // "declares" target beats both the earlier "calls" and the later "declares".
  const std::vector<Case> cases = {
      {"module by its name", MakeFact("module", "svc/core", "elsewhere/x.go"), {"svc/core"}},
      {"first declares relation", MakeFact("route", "GET /", "web/routes.ts",
                                           {{"calls", "a"}, {"declares", "api/users"}, {"declares", "b"}}),
       {"api/users"}},
      {"directory of the file", MakeFact("symbol", "F", "a/b/c.ts"), {"a/b"}},
      {"a root file is no package", MakeFact("symbol", "F", "main.go"), {}},
      {"no file is no package", MakeFact("symbol", "F", ""), {}},
      {"blanks are trimmed", MakeFact("module", "  padded  ", "x"), {"padded"}},
  };
  facts::Store empty;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    diff::SnapshotDiff d;
    // With both stores empty, a removed fact's package can come only from the fact itself.
    d.FactsRemoved.push_back(c.fact);
    EXPECT_EQ(Compute(&empty, &empty, &d, Options{"", {"declared"}}).ActualPackages, c.want);
  }
}

TEST(ConformanceTargets, ASubstringTakesTheFirst25NamesMetSorted) {
  facts::Store store;
  // Added from 29 down to 0, so the first 25 names met are Item29 to Item05. Sorting before the
  // cut would give Item00 to Item24 instead. The two-digit padding makes byte order agree with
  // number order.
  for (int i = 29; i >= 0; --i) store.Add(Symbol(fmt::format("Item{:02}", i), fmt::format("p{}/f.go", i)));
  store.Add(Symbol("Item29", "again/f.go"));  // a name already taken is not taken twice
  const Names got = Options{"item"}.resolveTargets(store, diff::SnapshotDiff{});
  ASSERT_EQ(got.size(), 25u);
  EXPECT_EQ(got.front(), "Item05");
  EXPECT_EQ(got.back(), "Item29");
}

TEST(ConformanceTargets, DerivedFromChangedRemovedAndRemovedEdgesOnly) {
  diff::SnapshotDiff d;
  // The names differ so that the result shows which side is used: b2, the after-image, is expected
  // and b is not. The removed edge from b2 then checks that a repeated name is kept once.
  d.FactsChanged.push_back({Symbol("b", "x/b.go"), Symbol("b2", "x/b.go")});
  d.FactsRemoved.push_back(Symbol("a", "x/a.go"));
  d.FactsRemoved.push_back(Symbol("", "x/anon.go"));
  d.EdgesRemoved.push_back(AddedEdge("b2"));
  d.EdgesRemoved.push_back(AddedEdge("c"));
  d.FactsAdded.push_back(Symbol("added", "x/n.go"));
  d.EdgesAdded.push_back(AddedEdge("edge-added"));
  EXPECT_THAT(derivedTargets(d), ElementsAre("a", "b2", "c"));
}

TEST(ConformanceRender, TrimFloatDropsTrailingZeros) {
  // 0 is the edge case: "0.00" must lose its zeros and point but keep the leading digit. 0.333
  // checks the rounding to two decimals.
  const std::vector<std::pair<double, std::string>> cases = {
      {1, "1"}, {0.5, "0.5"}, {0.67, "0.67"}, {0, "0"}, {0.333, "0.33"}, {0.1, "0.1"}};
  for (const auto& [v, want] : cases) EXPECT_EQ(trimFloat(v), want) << v;
}

TEST_F(Conformance, RenderedSections) {
  diff::SnapshotDiff edge_only = Changed({"pkg/a.Service"});
  edge_only.EdgesAdded.push_back(AddedEdge("pkg/d.ServiceHelper"));
  const diff::SnapshotDiff edit = Edit();
  const diff::SnapshotDiff none;

  const std::string declared = Compute(&baseline_, &current_, &edit, Options{"pkg/a.Service"}).Render();
  EXPECT_THAT(declared, ::testing::StartsWith("\n## Scope\n\n**Reached beyond the declared scope.** 1 of 2 "));
  // Five reports joined by "----" share one golden file, so a change of wording or order in Render
  // requires updating it.
  std::string all = declared;
  all += "----\n" + Compute(&baseline_, &current_, &edge_only, Options{}).Render();
  all += "----\n" + Compute(&baseline_, &current_, &edit, Options{"pkg/a.Service", {"pkg/x", "pkg/b", "pkg/c"}}).Render();
  // Nothing is touched here, so the section has a count of 0 of 0, no ratio, and pkg/q as
  // predicted but not touched.
  all += "----\n" + Compute(&baseline_, &current_, &none, Options{"", {"pkg/q"}}).Render();
  // An addition alone yields no derived targets, so the prediction is just the expected pkg/x. It
  // is matched 1 of 1, and neither list is printed.
  diff::SnapshotDiff added;
  added.FactsAdded.push_back(Symbol("pkg/x.New", "pkg/x/new.go", "pkg/a.Service"));
  added.EdgesAdded.push_back(AddedEdge("pkg/x.New"));
  all += "----\n" + Compute(&baseline_, &current_, &added, Options{"", {"pkg/x"}}).Render();
  base::testing::ExpectGoldenFile(std::string(TARVO_TESTDATA) + "/render.md", all);

  // Undeclared and within what the facts edited: nothing to say.
  EXPECT_EQ(Compute(&baseline_, &current_, &edit, Options{}).Render(), "");
}

TEST_F(Conformance, JsonKeepsRecordOrderAndAlwaysWritesTheFourLists) {
  const diff::SnapshotDiff none;
  std::string empty;
  base::JsonWriter we(empty);
  // The target matches no name and the delta is empty, so both optional keys disappear while the
  // four package lists remain as [].
  WriteJSON(we, Compute(&baseline_, &current_, &none, Options{"nothing-like-it"}));
  EXPECT_EQ(empty,
            R"({"declared":true,"predicted_packages":[],"actual_packages":[],"matched":[],"spillover":[],)"
            R"("match_ratio":1,"predicted_total_dependents":0})");

  const diff::SnapshotDiff edit = Edit();
  std::string full;
  base::JsonWriter wf(full);
  // The counterpart with every key present, which fixes where the two optional ones stand.
  WriteJSON(wf, Compute(&baseline_, &current_, &edit, Options{"pkg/a.Service"}));
  EXPECT_EQ(full,
            R"({"declared":true,"analyzed_targets":["pkg/a.Service"],"predicted_packages":["pkg/a","pkg/b","pkg/c"],)"
            R"("actual_packages":["pkg/a","pkg/x"],"matched":["pkg/a"],"spillover":["pkg/x"],)"
            R"("unrealized":["pkg/b","pkg/c"],"match_ratio":0.5,"predicted_total_dependents":3})");
}

}  // namespace
}  // namespace tarvo::conformance
