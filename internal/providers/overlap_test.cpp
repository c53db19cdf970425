/*
 * Follows provider relations through the index into counts and example pairs. One set of cases
 * fixes how sources and targets are normalised, another how each class is chosen. A further test
 * runs the same provider facts against a small and a large slot, to hold the scan and the tables
 * to equal results. The last one checks which records Account fills in and when the commit is
 * written.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/providers/overlap.h"
#include "internal/providers/providers.h"

namespace tarvo::providers {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An empty rel gives a fact that has a name but no relations, which the "Lonely" and "NoRels"
// cases need.
facts::Fact Rel(std::string_view kind, std::string_view name, std::string_view rel, std::string_view target) {
  facts::Fact f;
  f.kind = kind;
  f.name = name;
  if (!rel.empty()) f.AddRelation(rel, target);
  return f;
}

// Each pair as "source | provider | extractor".
std::vector<std::string> Pairs(const std::vector<facts::TargetPair>& pairs) {
  std::vector<std::string> out;
  for (const auto& p : pairs) out.push_back(p.source + " | " + p.provider + " | " + p.extractor);
  return out;
}

TEST(RelationSource, ADependencyIsLookedUpByItsConsumer) {
  EXPECT_EQ(relationSource(Rel("dependency", "app/models -> lib/util", "", "")), "app/models");
  // The prefix ends at the first ": " and the cut is made at the last arrow, so an arrow inside
  // the consumer's name survives.
  EXPECT_EQ(relationSource(Rel("dependency", "rubydex-call: A::B -> C -> D", "", "")), "A::B -> C");
  // Only dependencies are taken apart; a symbol with the same marks in its name keeps all of it.
  EXPECT_EQ(relationSource(Rel("symbol", "x: y -> z", "", "")), "x: y -> z");
  EXPECT_EQ(spelling("::Foo::Bar#baz"), "Foo::Bar.baz");
  // The "::" is not at the very start, but it is once the "<" is gone, so it is dropped as well.
  EXPECT_EQ(spelling("<::Foo>#a#b"), "Foo.a.b");
  // Colons inside the text stay, however many there are.
  EXPECT_EQ(spelling("A::::B"), "A::::B");
}

TEST(Overlap, EachProviderRelationCountsOnceInTheFirstClassThatFits) {
  const std::vector<facts::Fact> extracted = {
      Rel("symbol", "Foo", "calls", "Bar#run"),
      Rel("symbol", "Foo", "implements", "Other"),
      Rel("symbol", "Foo", "implements", "Alpha"),
      Rel("symbol", "Foo::Bar", "calls", "Foo::Bar.baz"),
      Rel("module", "Lonely", "", ""),
  };
  facts::Fact far = Rel("symbol", "Foo", "implements", "Base");
  // Set as a float, this goes through the floating-point branch of the distance check; 2.0 is
  // beyond the direct parent.
  far.SetProp("ancestor_distance", 2.0);
  const std::vector<facts::Fact> provider = {
      Rel("symbol", "Foo", "calls", "Bar#run"),             // already resolved
      Rel("symbol", "Foo::Bar", "calls", "::Foo::Bar#baz"),  // respelled
      Rel("symbol", "Foo", "implements", "Base"),            // conflict with Alpha (the smallest)
      far,                                                   // further up: no conflict
      Rel("symbol", "Foo", "depends_on", "Lib"),             // no extractor target of the kind
      Rel("symbol", "Lonely", "calls", "X#y"),               // declared, nothing of the kind
      Rel("symbol", "Ghost", "calls", "Bar#run"),            // no extractor symbol
      Rel("symbol", "NoRels", "", ""),
  };
  auto got = Overlap(extracted, provider);
  // The kinds are calls, implements and depends_on. "NoRels" adds no entry.
  ASSERT_EQ(got.size(), 3u);
  const facts::RelationOverlap& calls = got["calls"];
  EXPECT_EQ(calls.already_resolved, 1);
  EXPECT_EQ(calls.respelled, 1);
  EXPECT_EQ(calls.no_extractor_symbol, 1);
  // "Lonely" is a known name without relations, so its call counts here and not under
  // no_extractor_symbol.
  EXPECT_EQ(calls.provider_only, 1);
  EXPECT_EQ(calls.conflict, 0);
  EXPECT_THAT(Pairs(calls.respellings), ElementsAre("Foo::Bar | ::Foo::Bar#baz | Foo::Bar.baz"));
  const facts::RelationOverlap& impl = got["implements"];
  EXPECT_EQ(impl.conflict, 1);
  // This is the fact at distance 2: same source and target as the conflicting one, but exempt.
  EXPECT_EQ(impl.provider_only, 1);
  // "Other" was extracted first, yet "Alpha" is reported because it is the smaller text.
  EXPECT_THAT(Pairs(impl.conflicts), ElementsAre("Foo | Base | Alpha"));
  // depends_on can conflict too, but no extracted depends_on target of Foo exists to contradict
  // it.
  EXPECT_EQ(got["depends_on"].provider_only, 1);

  EXPECT_THAT(Overlap(extracted, {}), IsEmpty());
}

TEST(Overlap, ANameWithManyRelationsCountsAsWhenScanned) {
  // Past a few dozen relations a name is looked up through tables; the
  // counts and pairs must be the same as the scan's.
  std::vector<facts::Fact> small, big;
  // The big list ends up with 102 relations for Hub, past the scan limit of 32; the small one gets
  // 5 and is scanned.
  for (int i = 0; i < 100; ++i) {
    big.push_back(Rel("symbol", "Hub", "calls", "T" + std::to_string(i) + "#m"));
    if (i < 3) small.push_back(big.back());
  }
  big.push_back(Rel("symbol", "Hub", "implements", "Zed"));
  big.push_back(Rel("symbol", "Hub", "implements", "Abe"));
  // Indexes 0 to 99 hold the calls, so 100 and 101 are the two implements facts.
  small.push_back(big[100]);
  small.push_back(big[101]);
  // In order: an exact match, a respelling of "T2#m", a call known to neither list, and a parent
  // that conflicts with "Abe".
  const std::vector<facts::Fact> provider = {Rel("symbol", "Hub", "calls", "T1#m"),
                                             Rel("symbol", "Hub", "calls", "T2.m"),
                                             Rel("symbol", "Hub", "calls", "Unknown#m"),
                                             Rel("symbol", "Hub", "implements", "Base")};
  auto scanned = Overlap(small, provider);
  auto indexed = Overlap(big, provider);
  for (const char* kind : {"calls", "implements"}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(scanned[kind].already_resolved, indexed[kind].already_resolved);
    EXPECT_EQ(scanned[kind].respelled, indexed[kind].respelled);
    EXPECT_EQ(scanned[kind].conflict, indexed[kind].conflict);
    EXPECT_EQ(scanned[kind].provider_only, indexed[kind].provider_only);
    EXPECT_EQ(Pairs(scanned[kind].respellings), Pairs(indexed[kind].respellings));
    EXPECT_EQ(Pairs(scanned[kind].conflicts), Pairs(indexed[kind].conflicts));
  }
  // Fixed values as well, since two equally wrong results would pass the comparisons above.
  EXPECT_EQ(indexed["calls"].respelled, 1);
  EXPECT_THAT(Pairs(indexed["implements"].conflicts), ElementsAre("Hub | Base | Abe"));
}

TEST(Overlap, PairsStopAtTen) {
  std::vector<facts::Fact> extracted, provider;
  // Twelve separate sources, each with one call that differs only in "#" against ".", give twelve
  // respellings.
  for (int i = 0; i < 12; ++i) {
    extracted.push_back(Rel("symbol", "S" + std::to_string(i), "calls", "A.b"));
    provider.push_back(Rel("symbol", "S" + std::to_string(i), "calls", "A#b"));
  }
  auto got = Overlap(extracted, provider);
  EXPECT_EQ(got["calls"].respelled, 12);
  EXPECT_EQ(got["calls"].respellings.size(), 10u);
}

TEST(Account, RecordsOfProvidersThatRanGetTheirOverlapAndTheCommit) {
  // "a" ran and has a fact, "b" ran without one, and "c" was skipped although a fact carries its
  // name.
  std::vector<facts::ProviderRecord> records(3);
  records[0].name = "a";
  records[1].name = "b";
  records[2].name = "c";
  records[2].skipped = true;
  facts::Fact fa = Rel("symbol", "Foo", "calls", "X#y");
  fa.SetProp("provider", "a");
  facts::Fact fc = Rel("symbol", "Foo", "calls", "X#y");
  fc.SetProp("provider", "c");
  const std::vector<facts::Fact> extracted = {Rel("symbol", "Foo", "calls", "X#y")};
  const facts::GitInfo git{"main", "abc123", true, ""};
  // The fact of "c" would match exactly, so an empty overlap below shows that the skipped flag
  // decides.
  Account(records, std::vector<facts::Fact>{fa, fc}, extracted, &git);
  EXPECT_EQ(records[0].overlap["calls"].already_resolved, 1);
  EXPECT_EQ(records[0].commit, "abc123");
  EXPECT_TRUE(records[0].dirty);
  EXPECT_EQ(records[0].commit_source, "git at merge");
  EXPECT_THAT(records[1].overlap, IsEmpty());  // ran, emitted nothing
  EXPECT_EQ(records[1].commit, "abc123");
  EXPECT_THAT(records[2].overlap, IsEmpty());  // skipped: nothing at all
  EXPECT_EQ(records[2].commit, "");
  EXPECT_EQ(records[2].commit_source, "");

  // Outside git, or without a commit, the provenance stays empty.
  const facts::GitInfo no_commit{};
  // A null pointer and an empty commit must behave alike. The cast gives both list elements the
  // same pointer type, which the loop needs to deduce the list.
  for (const facts::GitInfo* state : {static_cast<const facts::GitInfo*>(nullptr), &no_commit}) {
    std::vector<facts::ProviderRecord> again(1);
    again[0].name = "a";
    Account(again, std::vector<facts::Fact>{fa}, extracted, state);
    EXPECT_EQ(again[0].commit, "");
    EXPECT_FALSE(again[0].dirty);
    EXPECT_EQ(again[0].commit_source, "");
    // The overlap does not depend on git and is still counted.
    EXPECT_EQ(again[0].overlap["calls"].already_resolved, 1);
  }
}

}  // namespace
}  // namespace tarvo::providers
