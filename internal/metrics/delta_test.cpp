/*
 * Checks the package delta end to end on small hand-built stores. AddPackage and Names assemble
 * the facts, Baseline and Current combine them into a before and an after state, and StoreOf turns
 * each list into a store for ComputeDelta. RowLine and RowLines flatten the resulting rows to
 * text, so one assertion covers order, zones, the incidental mark and the distance shift together.
 * Further tests cover equal stores, a null baseline, a focus, equal names in two repositories, and
 * the rounding and filter helpers alone. The expected numbers follow from the import counts in the
 * fixtures, so a change to a fixture shifts them.
 */
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/metrics/metrics.h"
#include "internal/metrics/testfacts.h"

namespace tarvo::metrics {
namespace {

using ::testing::ElementsAre;
using testing::Imports;
using testing::Module;
using testing::StoreOf;
using testing::Type;

// A package of n types of the given kind, imported by the importers.
void AddPackage(std::vector<facts::Fact>& facts, const std::string& name, int n, const std::string& kind,
                const std::vector<std::string>& importers = {}, const std::string& repo = "") {
  // The module fact is written even for n = 0, which is how the fixtures make a package that
  // exists without types.
  facts.push_back(Module(name, "", repo));
  for (int i = 0; i < n; ++i) facts.push_back(Type(name + ".T" + std::to_string(i), name, kind, {}, repo));
  for (const std::string& from : importers) {
    // Every importer gets an import fact of its own pointing at name, so the number of importers
    // becomes the package's Ca.
    facts::Fact dep = Imports(from, {}, repo);
    dep.AddRelation("imports", name);
    facts.push_back(dep);
  }
}

// Counts from 1: Names("src/a", 5) gives src/a1 to src/a5.
std::vector<std::string> Names(const std::string& prefix, int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// The baseline: src/core is rigid (Ca 6 at a floor of 6), src/z useless,
// src/gone and src/lost typed.
std::vector<facts::Fact> Baseline() {
  std::vector<facts::Fact> facts;
  AddPackage(facts, "src/core", 3, "class", Names("src/a", 5));
  // The five importers of src/core need a type each to be analyzed; with Ce 1 and no abstraction
  // they sit at distance 0.
  for (const std::string& a : Names("src/a", 5)) AddPackage(facts, a, 1, "class");
  AddPackage(facts, "src/z", 3, "interface");
  // Serves two ends: it is the sixth importer of src/core, and it gives src/z an outgoing
  // dependency, so three interfaces at instability 1 land in the useless zone.
  facts.push_back(Imports("src/z", {"src/core"}));
  AddPackage(facts, "src/gone", 3, "class");
  AddPackage(facts, "src/lost", 3, "class");
  // No types here or in the current store, so it must never show up as a row or in the analyzed
  // counts.
  AddPackage(facts, "src/never", 0, "class");
  return facts;
}

// The current store: a new hub with nine importers lifts the floor to 9, so
// src/core's zone moves with unchanged measurements; src/a1 gains an
// interface, src/z becomes concrete, src/gone disappears and src/lost keeps
// its module without types.
std::vector<facts::Fact> Current() {
  std::vector<facts::Fact> facts;
  AddPackage(facts, "src/core", 3, "class", Names("src/a", 5));
  for (const std::string& a : Names("src/a", 5)) AddPackage(facts, a, 1, "class");
  // One class and one interface make the abstractness 0.5; with instability 1 the distance goes
  // from 0 to 0.5.
  facts.push_back(Type("src/a1.Port", "src/a1", "interface"));
  AddPackage(facts, "src/z", 3, "class");
  facts.push_back(Imports("src/z", {"src/core"}));
  // Nine importers give the hub Ca 9, above the 6 of src/core, which has the same importers as in
  // the baseline.
  AddPackage(facts, "src/hub", 3, "class", Names("src/b", 9));
  for (const std::string& b : Names("src/b", 9)) AddPackage(facts, b, 1, "class");
  AddPackage(facts, "src/lost", 0, "class");
  AddPackage(facts, "src/never", 0, "class");
  return facts;
}

std::string RowLine(const DeltaRow& r) {
  // A dash stands for a zone that is not set, so "-->pain" reads as no zone before and pain after.
  return fmt::format("{} {}->{}{} dD={}", r.Package, r.ZoneBefore.empty() ? "-" : r.ZoneBefore,
                     r.ZoneAfter.empty() ? "-" : r.ZoneAfter, r.ZoneIncidental ? " incidental" : "", r.DeltaD());
}

std::vector<std::string> RowLines(const Delta& d) {
  std::vector<std::string> out;
  for (const DeltaRow& r : d.Packages) out.push_back(RowLine(r));
  return out;
}

TEST(ComputeDelta, RowsInOrderAndCounts) {
  auto before = StoreOf(Baseline());
  auto after = StoreOf(Current());
  // src/a2 to src/a5 are the same on both sides and give no row. src/lost has a row because its
  // type count drops from 3 to 0, although neither its zone nor its distance changes.
  const Delta d = ComputeDelta(before.get(), after.get(), {});
  EXPECT_THAT(RowLines(d),
              ElementsAre("src/z useless->main-sequence dD=-1",  // a real move out of a bad zone comes first
                          "src/gone neutral->- dD=-1", "src/hub -->pain dD=1", "src/a1 main-sequence->neutral dD=0.5",
                          "src/b1 -->main-sequence dD=0", "src/b2 -->main-sequence dD=0",
                          "src/b3 -->main-sequence dD=0", "src/b4 -->main-sequence dD=0",
                          "src/b5 -->main-sequence dD=0", "src/b6 -->main-sequence dD=0",
                          "src/b7 -->main-sequence dD=0", "src/b8 -->main-sequence dD=0",
                          "src/b9 -->main-sequence dD=0", "src/core pain->neutral incidental dD=0",
                          "src/lost neutral->neutral dD=0"));
  // Only rows on both sides that really moved count; the incidental one does not.
  EXPECT_EQ(d.Worsened, 1);
  // Worsened is src/a1 and improved is src/z; src/gone and src/hub shift by 1 too but exist on one
  // side only.
  EXPECT_EQ(d.Improved, 1);
  EXPECT_EQ(d.Before.Analyzed, 9);
  EXPECT_EQ(d.Before.OffMain, 2);
  // The 17 are src/core, src/a1 to src/a5, src/z, src/hub and src/b1 to src/b9. Only the hub is
  // still off the main sequence.
  EXPECT_EQ(d.After.Analyzed, 17);
  EXPECT_EQ(d.After.OffMain, 1);
}

TEST(ComputeDelta, IdenticalStoresHaveNoRows) {
  auto before = StoreOf(Baseline());
  auto after = StoreOf(Baseline());
  const Delta d = ComputeDelta(before.get(), after.get(), {});
  EXPECT_TRUE(d.Packages.empty());
  std::string out;
  base::JsonWriter w(out);
  WriteJSON(w, d);
  // Six of the nine packages have instability 1, hence 0.667, and four have distance 1, hence
  // 0.444. The packages key is missing because there are no rows.
  EXPECT_EQ(out,
            "{\"before\":{\"analyzed\":9,\"avg_instability\":0.667,\"avg_distance\":0.444,\"off_main_sequence\":2},"
            "\"after\":{\"analyzed\":9,\"avg_instability\":0.667,\"avg_distance\":0.444,\"off_main_sequence\":2},"
            "\"worsened\":0,\"improved\":0}");
}

TEST(ComputeDelta, MissingBaselineMakesEveryTypedPackageNew) {
  auto after = StoreOf(Baseline());
  const Delta d = ComputeDelta(nullptr, after.get(), {});
  EXPECT_EQ(d.Before.Analyzed, 0);
  EXPECT_EQ(d.Packages.size(), 9u);  // src/never has no types on either side
  // The counters only grow from zero, so a sum of 0 shows that both are 0.
  EXPECT_EQ(d.Worsened + d.Improved, 0);
  std::string out;
  base::JsonWriter w(out);
  // src/a5 comes last: its distance is 0, and it has the greatest name among the five packages
  // that tie there.
  WriteJSON(w, d.Packages.back());
  EXPECT_EQ(out,
            "{\"package\":\"src/a5\",\"after\":{\"package\":\"src/a5\",\"classes_interfaces\":1,"
            "\"afferent_couplings\":0,\"efferent_couplings\":1,\"instability\":1,\"abstractness\":0,\"distance\":0,"
            "\"data_holder_ratio\":0},\"zone_after\":\"main-sequence\"}");
}

TEST(ComputeDelta, FocusNarrowsRowsNotAggregates) {
  std::vector<facts::Fact> before, after;
  AddPackage(before, "internal/core/service", 3, "class");
  AddPackage(before, "internal/web", 3, "class");
  AddPackage(after, "internal/core/service", 3, "interface");
  AddPackage(after, "internal/web", 2, "interface");
  // The temporary stores live to the end of this full expression, long enough for ComputeDelta to
  // read them. The focus carries blanks and a capital to go through the filter's trimming and
  // lowering.
  const Delta d = ComputeDelta(StoreOf(before).get(), StoreOf(after).get(), FocusFilter("  Core \t"));
  EXPECT_THAT(RowLines(d), ElementsAre("internal/core/service neutral->main-sequence dD=-1"));
  // internal/web improves as well, from distance 1 to 0, but the focus drops it before it is
  // counted; the analyzed counts below still include it.
  EXPECT_EQ(d.Improved, 1);
  EXPECT_EQ(d.Before.Analyzed, 2);
  EXPECT_EQ(d.After.Analyzed, 2);
}

TEST(ComputeDelta, SameNameInTwoRepositoriesComparedApart) {
  std::vector<facts::Fact> before, after;
  AddPackage(before, "app/models", 3, "class", {}, "alpha");
  AddPackage(before, "app/models", 3, "class", {}, "beta");
  AddPackage(after, "app/models", 3, "class", {}, "alpha");
  AddPackage(after, "app/models", 3, "interface", {}, "beta");
  // The alpha package is unchanged and gives no row; the beta one turns from classes to interfaces
  // and moves from distance 1 to 0.
  const Delta d = ComputeDelta(StoreOf(before).get(), StoreOf(after).get(), {});
  ASSERT_EQ(d.Packages.size(), 1u);
  EXPECT_EQ(d.Packages[0].Repo, "beta");
  EXPECT_EQ(d.Improved, 1);
}

TEST(DeltaRow, DeltaDIsRounded) {
  DeltaRow r;
  r.Before = PackageMetric{};
  r.Before->Distance = 0.75;
  r.After = PackageMetric{};
  r.After->Distance = 0.8;
  // An exact comparison on purpose: the bare double difference of 0.8 and 0.75 is not equal to
  // 0.05.
  EXPECT_EQ(r.DeltaD(), 0.05);
  r.Before.reset();
  // With the before side gone the shift is taken from 0, so the whole after distance remains.
  EXPECT_EQ(r.DeltaD(), 0.8);
}

TEST(FocusFilter, TrimmedCaseInsensitiveSubstring) {
  // Tests the filter object itself: blank input must give an empty one, not one that matches
  // everything when called.
  EXPECT_FALSE(FocusFilter(""));
  EXPECT_FALSE(FocusFilter(" \t\n"));
  const PackageFilter f = FocusFilter(" Core ");
  ASSERT_TRUE(f);
  EXPECT_TRUE(f("internal/core/service"));
  EXPECT_TRUE(f("pkg/CORE"));
  EXPECT_FALSE(f("internal/web"));
}

}  // namespace
}  // namespace tarvo::metrics
