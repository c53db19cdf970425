/*
 * Checks the byte encodings against written-out texts, then checks through Store that Freeze lets
 * facts with equal encodings share one props map or relation list. Sharing is observed with
 * shares_with, which is stricter than equal contents: maps that are equal but cannot be encoded
 * must stay apart. The tests build equal maps and lists separately, so that sharing seen after
 * Freeze is the work of Freeze. The remaining tests cover edits to a fact whose map is shared, a
 * spread over several threads, and the frozen flag.
 */
#include "internal/facts/freeze.h"

#include <gtest/gtest.h>

#include "internal/facts/store.h"

namespace tarvo::facts {
namespace {

// A failed call leaves a partial encoding in out, so it is replaced by a marker. No encoding can
// equal the marker, since each starts with the digits of a count.
std::string PropsKey(const ValueMap& m) {
  std::string out;
  return AppendProps(out, m) ? out : "<none>";
}

// In the first case, 2: counts the entries, 1:a is the key, s2:xy its text of two bytes, and 1:bT
// the key b with true. The map is given b first, so the expected text also pins the ascending key
// order.
TEST(FactsFreezeKey, EncodesPropsAndRelations) {
  struct Case {
    ValueMap props;
    std::string want;
  } cases[] = {
      {{{"b", true}, {"a", "xy"}}, "2:1:as2:xy1:bT"},
      {{}, "0:"},
      {{{"n", nullptr}, {"f", false}}, "2:1:fF1:nz"},
      {{{"i", -12}, {"f", 1.0}, {"g", 1500000.0}, {"h", 2.5e-7}}, "4:1:ff11:gf1.5e+061:hf2.5e-071:ii-12"},
      {{{"s", base::StringList{"a", "bc"}}}, "1:1:sS2:1:a2:bc"},
      {{{"l", ValueList{1, "x", ValueList{}}}}, "1:1:lA3:i1s1:xA0:"},
      {{{"m", ValueMap{{"k", "v"}}}}, "1:1:mm1:1:ks1:v"},
      {{{"ü", "é"}}, "1:2:üs2:é"},  // lengths in bytes
      // A map of texts has no encoding, at any depth.
      {{{"a", 1}, {"sm", base::StringMap{{"k", "v"}}}}, "<none>"},
      {{{"l", ValueList{ValueMap{{"sm", base::StringMap{}}}}}}, "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(PropsKey(c.props), c.want) << c.want;

  std::string rels;
  AppendRelations(rels, {{"calls", "pkg.F"}});
  EXPECT_EQ(rels, "1:5:calls5:pkg.F");
}

// Each call makes a Props of its own, even for equal contents.
Fact WithProps(std::string_view name, ValueMap props) {
  Fact f;
  f.kind = "symbol";
  f.name = name;
  f.props = Props(std::move(props));
  return f;
}

Fact WithRelations(std::string_view name, RelationList rels) {
  Fact f;
  f.kind = "symbol";
  f.name = name;
  f.relations = Relations(std::move(rels));
  return f;
}

TEST(FactsFreeze, SharesEqualPropsMapsFirstFactSupplies) {
  Store s;
  // Same entries as fact a, set in the opposite order; the encoding sorts the keys, so the two
  // must still end up sharing.
  ValueMap reversed;
  reversed.set("role", "server");
  reversed.set("framework", "express");
  s.Add({WithProps("a", {{"framework", "express"}, {"role", "server"}}), WithProps("b", reversed),
         WithProps("int", {{"n", 1}}), WithProps("float", {{"n", 1.0}}),
         WithProps("sm1", {{"m", base::StringMap{{"k", "v"}}}}),
         WithProps("sm2", {{"m", base::StringMap{{"k", "v"}}}}), WithProps("empty1", {}),
         WithProps("empty2", {})});
  const FactList before = s.FactsRef();
  // Taken before Freeze, so the test can tell that the first fact keeps its own map and the later
  // one is switched to it.
  const Props first_map = before[0].props;
  s.Freeze();
  EXPECT_TRUE(s.Frozen());

  FactList f = s.FactsRef();
  EXPECT_TRUE(f[0].props.shares_with(first_map));
  EXPECT_TRUE(f[1].props.shares_with(f[0].props));
  EXPECT_FALSE(f[2].props.shares_with(f[3].props));  // i1 and f1 differ
  EXPECT_FALSE(f[4].props.shares_with(f[5].props));  // not encodable
  EXPECT_FALSE(f[6].props.shares_with(f[7].props));  // empty maps are left alone
  EXPECT_EQ(f[1].PropString("role"), "server");
}

// Unlike props keys, relations are encoded in list order, so a then b differs from b then a and
// those two lists stay apart. Empty lists are left unshared.
TEST(FactsFreeze, SharesEqualRelationListsInTheirOrder) {
  Store s;
  s.Add({WithRelations("ab", {{"calls", "a"}, {"calls", "b"}}),
         WithRelations("ba", {{"calls", "b"}, {"calls", "a"}}), WithRelations("a1", {{"calls", "a"}}),
         WithRelations("a2", {{"calls", "a"}}), WithRelations("none1", {}),
         WithRelations("none2", {})});
  s.Freeze();
  FactList f = s.FactsRef();
  EXPECT_FALSE(f[0].relations.shares_with(f[1].relations));
  EXPECT_TRUE(f[2].relations.shares_with(f[3].relations));
  EXPECT_FALSE(f[4].relations.shares_with(f[5].relations));
}

TEST(FactsFreeze, EditsAfterFreezeStayOnTheirFact) {
  Store s;
  Fact a = WithProps("a", {{"k", "v"}});
  a.AddRelation("calls", "x");
  // The copy might share its map and list with a from the start, so both are replaced below;
  // otherwise sharing after Freeze would prove nothing.
  Fact b = a;
  b.name = "b";
  // Separate maps and lists, equal contents.
  b.props = Props(ValueMap{{"k", "v"}});
  b.relations = Relations(RelationList{{"calls", "x"}});
  s.Add({a, b});
  s.Freeze();
  // Without sharing at this point, the checks after the edit would pass without testing anything.
  ASSERT_TRUE(s.FactsRef()[0].props.shares_with(s.FactsRef()[1].props));
  ASSERT_TRUE(s.FactsRef()[0].relations.shares_with(s.FactsRef()[1].relations));

  // Edits the fact at position 1, which is b. Its writes must not reach a, although both used one
  // map and one list until now.
  s.UpdateRange(1, [](Fact& f) {
    f.SetProp("k", "changed");
    f.AddRelation("calls", "y");
  });
  FactList f = s.FactsRef();
  EXPECT_EQ(f[0].PropString("k"), "v");
  EXPECT_EQ(f[1].PropString("k"), "changed");
  EXPECT_EQ(f[0].Rels().size(), 1u);
  EXPECT_EQ(f[1].Rels().size(), 2u);
}

// Enough facts for the encodings to be worked out on several threads: each
// still comes to share the map and list of the first fact equal to it.
TEST(FactsFreeze, SharingWorkedOutOnSeveralThreadsGoesToTheFirstEqualFact) {
  const size_t n = 50000;
  std::vector<Fact> facts;
  for (size_t i = 0; i < n; ++i) {
    Fact f = WithProps("f" + std::to_string(i), {{"n", static_cast<int64_t>(i % 5)}});
    // Every seventh fact, 0 included, gets a map that has no encoding, so these stay apart
    // although their contents are equal.
    if (i % 7 == 0) f.props = Props(ValueMap{{"m", base::StringMap{{"k", "v"}}}});
    f.relations = Relations(RelationList{{"calls", "t" + std::to_string(i % 3)}});
    facts.push_back(std::move(f));
  }
  Store s;
  s.Add(facts);
  s.Freeze(8);
  FactList f = s.FactsRef();
  // The first position of each props class and relations class.
  auto first_props = [](size_t i) -> size_t {
    // Multiples of seven are skipped because their maps are not encodable: for i = 10 the class is
    // 0, position 0 is passed over and the answer is 5. The other classes start at 1, 2, 3 and 4,
    // so the loop ends.
    for (size_t p = 0;; ++p) {
      if (p % 7 != 0 && p % 5 == i % 5) return p;
    }
  };
  for (size_t i = 0; i < n; ++i) {
    ASSERT_TRUE(f[i].relations.shares_with(f[i % 3].relations)) << i;
    if (i % 7 == 0) {
      // Position 0 is excused because there the map would be compared with itself.
      ASSERT_TRUE(i == 0 || !f[i].props.shares_with(f[0].props)) << i;  // not encodable
    } else {
      ASSERT_TRUE(f[i].props.shares_with(f[first_props(i)].props)) << i;
    }
  }
}

TEST(FactsFreeze, EmptyStoreOnlySetsTheFlagUntilClear) {
  Store s;
  EXPECT_FALSE(s.Frozen());
  s.Freeze();
  EXPECT_TRUE(s.Frozen());
  s.Freeze();
  EXPECT_TRUE(s.Frozen());
  s.Add(WithProps("a", {}));  // no operation consults the flag
  EXPECT_EQ(s.Count(), 1u);
  EXPECT_TRUE(s.Frozen());
  s.Clear();
  EXPECT_FALSE(s.Frozen());
}

}  // namespace
}  // namespace tarvo::facts
