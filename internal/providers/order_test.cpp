/*
 * Pins down the text of the order key, the agreement of the fast sort with that key, the digest's
 * separators and the gate for built-in providers. The sort is compared with a plain stable sort
 * over whole keys. The gate test runs one spec through acceptance, an invalid fact and a version
 * mismatch, resetting the record before each further run.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "internal/providers/shared.h"

namespace tarvo::providers {
namespace {

facts::Fact Fact(std::string_view kind, std::string_view name, std::string_view file = "", int32_t line = 0) {
  facts::Fact f;
  f.kind = kind;
  f.name = name;
  f.file = file;
  f.line = line;
  return f;
}

// Facts for the gate test carry a resolution level; the sort tests use bare facts, since sorting
// does not validate.
facts::Fact Checked(std::string_view kind, std::string_view name) {
  facts::Fact f = Fact(kind, name);
  f.SetProp("resolution_level", "tool-reported");
  return f;
}

TEST(FactOrder, KeyJoinsKindNameFileAndThePaddedLine) {
  const char nul = '\0';
  EXPECT_EQ(factOrder(Fact("symbol", "A#b", "a.rb", 12)),
            std::string("symbol") + nul + "A#b" + nul + "a.rb" + nul + "000000012");
  // The sign takes one of the nine places, so -3 is padded with seven zeros before the digit.
  EXPECT_EQ(factOrder(Fact("route", "x", "", -3)), std::string("route") + nul + "x" + nul + nul + "-00000003");
}

TEST(FactOrder, SortingAgreesWithTheKeysAndKeepsEqualOnesInOrder) {
  // Texts with NUL bytes, negative lines and lines past nine digits are
  // where comparing the parts could differ from comparing the keys.
  std::vector<facts::Fact> facts = {
      Fact("symbol", "b", "f", 2),          Fact("symbol", "a", "f", 1000000000), Fact("symbol", "a", "f", 999999999),
      Fact("symbol", "a", "f", -1),          Fact("symbol", "a", "f", -2),         Fact("module", "z"),
      Fact("symbol", std::string("a\0b", 3)), Fact("symbol", "a"),                 Fact("symbol", "ab"),
      Fact("symbol", "a", "f", 7),           Fact("symbol", "a", "f", 7),          Fact(std::string("sym\0", 4), "a"),
  };
  for (size_t i = 0; i < facts.size(); ++i) facts[i].SetProp("at", static_cast<int64_t>(i));
  std::vector<facts::Fact> want = facts;
  std::stable_sort(want.begin(), want.end(),
                   [](const facts::Fact& a, const facts::Fact& b) { return factOrder(a) < factOrder(b); });
  sortByFactOrder(facts);
  ASSERT_EQ(facts.size(), want.size());
  for (size_t i = 0; i < facts.size(); ++i) {
    EXPECT_EQ(*facts[i].PropAny("at").as_int(), *want[i].PropAny("at").as_int()) << i;
  }
}

TEST(DigestOf, EachPartEndsWithANulByte) {
  const std::vector<std::string> parts = {"a", "bc"};
  EXPECT_EQ(digestOf(parts), "aa795aa4bbb6117911ef062e271bcb05ccfd58ea439da7d46a44e3a3fcefa790");  // "a\0bc\0"
  const std::vector<std::string_view> shifted = {"ab", "c"};
  // Both lists hold the letters "abc" in a row; only the place of the NUL bytes tells them apart.
  EXPECT_NE(digestOf(shifted), digestOf(parts));
}

TEST(BuiltInGate, ChecksTheVersionAndEveryFactThenStampsAndOrders) {
  // The expected version is empty here, which lets any version through until it is set further
  // down.
  providerspec::Spec spec{"rubydex", {}, "", "", {}};
  const facts::ProviderCensus census{3, 2, 1, {}};

  std::vector<facts::Fact> facts = {Checked("symbol", "b"), Checked("module", "a")};
  facts::ProviderRecord record;
  ASSERT_TRUE(gateBuiltInOutput(spec, "0.4.0", census, facts, record));
  EXPECT_EQ(record.version, "0.4.0");
  ASSERT_TRUE(record.census);
  EXPECT_EQ(record.census->files_seen, 3);
  ASSERT_EQ(facts.size(), 2u);
  // "module" sorts before "symbol", so the fact given second comes out first.
  EXPECT_EQ(facts[0].name, "a");
  EXPECT_EQ(facts[1].PropString("provider"), "rubydex");
  EXPECT_EQ(facts[1].PropString("provider_version"), "0.4.0");
  EXPECT_FALSE(record.skipped);

  // One fact without a target voids the whole output.
  facts = {Checked("symbol", "ok"), Checked("symbol", "bad")};
  // The empty target makes the second fact invalid, and the reason names it by its index from
  // zero, 1. The first fact is valid but is dropped with it.
  facts[1].AddRelation("calls", "");
  record = {};
  EXPECT_FALSE(gateBuiltInOutput(spec, "0.4.0", census, facts, record));
  EXPECT_TRUE(facts.empty());
  EXPECT_TRUE(record.skipped);
  EXPECT_EQ(record.reason, "invalid output: fact 1: relation \"calls\" has no target");
  EXPECT_FALSE(record.census);

  spec.expected_version = "0.5.0";
  facts = {Checked("symbol", "ok")};
  record = {};
  EXPECT_FALSE(gateBuiltInOutput(spec, "0.4.0", census, facts, record));
  EXPECT_EQ(record.reason, "version mismatch: this tarvo carries 0.4.0, expected 0.5.0");
  // The version is recorded before it is compared, so a mismatch still reports what was carried.
  EXPECT_EQ(record.version, "0.4.0");
  EXPECT_TRUE(facts.empty());
}

}  // namespace
}  // namespace tarvo::providers
