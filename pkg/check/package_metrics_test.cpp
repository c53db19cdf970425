/*
 * Builds small fact graphs and checks which package rows reach a verdict, then feeds hand-made
 * deltas to the report text. PmGeneratorDropped holds one baseline and one current graph, and its
 * Attach runs them with a verdict the test chooses, so the full and the partial comparison differ
 * only in that verdict. The report tests bypass the computation and set the delta's fields
 * themselves.
 */
#include "pkg/check/package_metrics.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/metrics/metrics.h"
#include "pkg/check/testutil.h"

namespace tarvo::check {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

facts::Fact PmModule(const std::string& name) {
  facts::Fact f;
  f.kind = "module";
  f.name = name;
  f.file = name;
  return f;
}

// kind becomes the symbol_kind property; passing "interface" instead of the default is how the
// current graph gives app an abstract type.
facts::Fact PmType(const std::string& name, const std::string& pkg, const std::string& kind = "class") {
  facts::Fact f;
  f.kind = "symbol";
  f.name = name;
  f.file = pkg + "/x.go";
  f.SetProp("symbol_kind", base::Value(kind));
  f.AddRelation("declares", pkg);
  return f;
}

// The file lies in the importing package, so an owner of the imported package's paths does not
// claim the edge.
facts::Fact PmImport(const std::string& from, const std::string& to) {
  facts::Fact f;
  f.kind = "dependency";
  f.name = from + " -> " + to;
  f.file = from + "/x.go";
  f.AddRelation("imports", to);
  return f;
}

facts::Snapshot PmSnapshot(std::vector<std::string> extractors, std::vector<facts::Fact> fs) {
  facts::Snapshot s;
  s.meta.extractors = std::move(extractors);
  s.facts = facts::FactList(std::move(fs));
  s.insights = std::vector<Insight>{};
  return s;
}

std::unique_ptr<facts::Store> PmStore(const facts::Snapshot& s) {
  auto store = std::make_unique<facts::Store>();
  store->Add(std::vector<facts::Fact>(s.facts->begin(), s.facts->end()));
  return store;
}

// The baseline was taken with the generator extractor "gen" enabled; the
// current run lacks it, and the change gave app an interface.
struct PmGeneratorDropped {
  facts::Snapshot base = PmSnapshot({"gen", "go"}, {PmModule("app"), PmType("app.Svc", "app"), PmModule("sdk"),
                                                    PmType("sdk.Client", "sdk"), PmImport("app", "sdk")});
  facts::Snapshot cur = PmSnapshot({"go"}, {PmModule("app"), PmType("app.Svc", "app"),
                                            PmType("app.Port", "app", "interface")});
  // Members are initialised in declaration order, so the snapshots must stay above the stores
  // built from them.
  std::unique_ptr<facts::Store> base_store = PmStore(base);
  std::unique_ptr<facts::Store> cur_store = PmStore(cur);
  // gen owns "sdk" itself and what lies under "sdk/"; a bare "sdk" prefix would also claim a
  // sibling such as "sdk2".
  FileOwnership owners{{"gen", [](std::string_view p) { return p == "sdk" || p.starts_with("sdk/"); }},
                       {"go", [](std::string_view p) { return p.ends_with(".go"); }}};

  Verdict Partial() const {
    Verdict v;
    v.Status = std::string(kPartialClean);
    auto g = std::make_shared<IntersectionGrading>();
    g->SharedExtractors = {"go"};
    // The 2 is the tally that the partial test reads back as BaselineFactsExcluded, to show that
    // attaching metrics does not count into the verdict.
    g->Excluded = {ExcludedProducer{"gen", "extractor", "current", 2, 0, 0, 0}};
    v.Intersection = g;
    return v;
  }
  Verdict Attach(Verdict v, std::string_view focus = "") const {
    return AttachPackageMetrics(std::move(v), base_store.get(), cur_store.get(), &base, &cur, owners, focus);
  }
};

std::vector<std::string> PmRowNames(const Verdict& v) {
  std::vector<std::string> names;
  // Missing metrics give an empty list, so a matcher reports the mismatch instead of the loop
  // reading through a null pointer.
  if (!v.PackageMetrics) return names;
  for (const metrics::DeltaRow& r : v.PackageMetrics->Packages) names.push_back(r.Package);
  return names;
}

TEST(AttachPackageMetrics, ComparesTheWholeStoresOfAFullVerdict) {
  const PmGeneratorDropped fx;
  Verdict clean;
  clean.Status = std::string(kClean);
  const Verdict v = fx.Attach(clean);
  ASSERT_TRUE(v.PackageMetrics);
  // sdk exists only in the baseline, while app gained an interface and lost its import, so both
  // packages moved. The order of the rows is left open.
  EXPECT_THAT(PmRowNames(v), UnorderedElementsAre("app", "sdk"));
  EXPECT_EQ(v.Status, kClean) << "reported, never graded";

  // The focus matches in spite of outer blanks and upper case, and it narrows the rows only.
  const Verdict focused = fx.Attach(clean, "  APP ");
  EXPECT_THAT(PmRowNames(focused), ElementsAre("app"));
  EXPECT_EQ(focused.PackageMetrics->Before.Analyzed, 2) << "the aggregates cover every package";
}

TEST(AttachPackageMetrics, ReducesBothSidesOfAPartialVerdict) {
  const PmGeneratorDropped fx;
  const Verdict v = fx.Attach(fx.Partial());
  ASSERT_TRUE(v.PackageMetrics);
  // Without gen's facts sdk is gone from the baseline as well, so it no longer shows as a removed
  // package and one package is left to analyze.
  EXPECT_THAT(PmRowNames(v), ElementsAre("app"));
  EXPECT_EQ(v.PackageMetrics->Before.Analyzed, 1);
  EXPECT_EQ(v.Intersection->Excluded[0].BaselineFactsExcluded, 2) << "the graded tallies stay";
}

TEST(AttachPackageMetrics, AttachesNothingWhenTheVerdictOrItsInputsDoNotAllow) {
  const PmGeneratorDropped fx;
  Verdict unattributable = fx.Partial();
  // Without gen's entry its facts cannot be told from the others, so the reduction fails.
  FileOwnership go_only = fx.owners;
  go_only.erase("gen");
  Verdict incomparable, usage;
  incomparable.Status = std::string(kIncomparable);
  usage.Status = std::string(kUsageError);
  Verdict clean;
  clean.Status = std::string(kClean);

  EXPECT_FALSE(AttachPackageMetrics(unattributable, fx.base_store.get(), fx.cur_store.get(), &fx.base, &fx.cur,
                                    go_only, "")
                   .PackageMetrics)
      << "never metrics over the unreduced stores";
  // Both stores are present here, but a partial verdict also needs both snapshots to rebuild them.
  EXPECT_FALSE(AttachPackageMetrics(fx.Partial(), fx.base_store.get(), fx.cur_store.get(), nullptr, &fx.cur,
                                    fx.owners, "")
                   .PackageMetrics);
  EXPECT_FALSE(fx.Attach(incomparable).PackageMetrics);
  EXPECT_FALSE(fx.Attach(usage).PackageMetrics);
  EXPECT_FALSE(AttachPackageMetrics(clean, nullptr, fx.cur_store.get(), &fx.base, &fx.cur, fx.owners, "")
                   .PackageMetrics);
}

TEST(PackageMetricFormats, MovesShowOnlyPastTheSecondDecimal) {
  struct Case {
    double before, after;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {0.4999, 0.5049, "0.50"}, {0.494, 0.506, "0.49→0.51"}, {1, 0, "1.00→0.00"}, {0.25, 0.25, "0.25"}}) {
    EXPECT_EQ(moved2(c.before, c.after), c.want) << c.before << " " << c.after;
  }
  EXPECT_EQ(movedInt(3, 3), "3");
  EXPECT_EQ(movedInt(2, 5), "2→5");
}

metrics::PackageMetric PmMetric(int64_t ca, int64_t ce, double i, double a, double d) {
  metrics::PackageMetric m;
  m.Ca = ca;
  m.Ce = ce;
  m.Instability = i;
  m.Abstractness = a;
  m.Distance = d;
  return m;
}

metrics::DeltaRow PmRow(std::string package, std::optional<metrics::PackageMetric> before,
                        std::optional<metrics::PackageMetric> after, metrics::Zone zb = "", metrics::Zone za = "",
                        bool incidental = false) {
  metrics::DeltaRow r;
  r.Package = std::move(package);
  r.Before = std::move(before);
  r.After = std::move(after);
  r.ZoneBefore = zb;
  r.ZoneAfter = za;
  r.ZoneIncidental = incidental;
  return r;
}

TEST(WritePackageMetrics, Section) {
  auto d = std::make_shared<metrics::Delta>();
  // 0.31 here and 0.3149 on the next line are equal at two decimals, so that average must print as
  // one figure.
  d->Before = {10, 0.4, 0.31, 2};
  d->After = {11, 0.42, 0.3149, 3};
  d->Worsened = 2;
  d->Improved = 1;
  const metrics::PackageMetric m = PmMetric(3, 1, 0.25, 0, 0.75);
  // The rows cover the variants of a line in turn: a zone move, an incidental one with equal
  // figures, moved figures within one zone, a removed package and an added one.
  d->Packages = {
      PmRow("app/orders", m, PmMetric(3, 2, 0.4, 0, 0.6), metrics::kZonePain, metrics::kZoneNeutral),
      PmRow("app/core", m, m, metrics::kZoneNeutral, metrics::kZonePain, true),
      PmRow("app/same", m, PmMetric(4, 1, 0.2, 0, 0.8), metrics::kZonePain, metrics::kZonePain),
      PmRow("app/gone", m, std::nullopt, metrics::kZonePain, ""),
      PmRow("app/new", std::nullopt, PmMetric(0, 2, 1, 0, 0), "", metrics::kZoneMainSequence),
  };
  // Eight more rows make 13, one past the cap of 12, so lib/p7 is not listed but counted as 1
  // more.
  for (int i = 0; i < 8; ++i) d->Packages.push_back(PmRow("lib/p" + std::to_string(i), m, PmMetric(i, 1, 0.5, 0, 0.5)));
  Verdict v;
  v.PackageMetrics = d;
  std::string out;
  writePackageMetrics(out, v);
  testing::ExpectGolden("intersection/package_metrics.txt", out);
}

TEST(WritePackageMetrics, NothingWithoutMovedPackages) {
  Verdict v;
  std::string out;
  writePackageMetrics(out, v);
  // The first call had no delta at all; this one has totals but no package rows. Both calls append
  // to the same string, so one check covers them.
  auto d = std::make_shared<metrics::Delta>();
  d->Before = {3, 0.5, 0.2, 0};
  d->After = {3, 0.5, 0.2, 0};
  v.PackageMetrics = d;
  writePackageMetrics(out, v);
  EXPECT_THAT(out, IsEmpty());
}

}  // namespace
}  // namespace tarvo::check
