/*
 * Pins down the behaviour of facts and their companion records that other code relies on: exact
 * identity hashes, typed access to props, independence of copies, relation matching, and
 * conversion of insight metrics. Each test builds its own values in memory, mostly through the Sym
 * helper, so the tests share no state and can run in any order. Several are tables of input and
 * expected result, where a new edge case is one more row.
 */
#include "internal/facts/fact.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tarvo::facts {
namespace {

// Makes a symbol fact with only its identity fields set; props and relations stay absent, which
// some tests below check for.
Fact Sym(std::string_view name, std::string_view file = "", std::string_view repo = "") {
  Fact f;
  f.kind = "symbol";
  f.name = name;
  f.file = file;
  f.repo = repo;
  return f;
}

// Fixed digests guard the id format itself: a change to field order, separator or digest length
// fails here, even if all three ways of computing the id still agree with one another.
TEST(FactsIdentity, KnownIds) {
  struct Case {
    const char *repo, *kind, *name, *file, *want;
  } cases[] = {
      // The digest input starts with a zero byte: the repository is empty.
      {"", "symbol", "app.main", "src/app.ts", "f58cce6e2910f6606a89c887dda71a9b"},
      {"api", "module", "cmd", "cmd", "e73b86e29eb894d051bd4b037eca1e9a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FactID(c.repo, c.kind, c.name, c.file), c.want) << c.name;
    EXPECT_EQ(FactID(FactKey{c.repo, c.kind, c.name, c.file}), c.want) << c.name;
    char out[32];
    FactIDInto(out, c.repo, c.kind, c.name, c.file);
    // FactIDInto fills exactly 32 characters and adds no closing zero, so the length has to be
    // given.
    EXPECT_EQ(std::string(out, 32), c.want) << c.name;
  }
}

// Position, props and relations may change without changing the id, while a change to just one of
// the four identity fields must change it. FactID and SameIdentity are checked side by side so
// that they cannot drift apart.
TEST(FactsIdentity, OnlyRepoKindNameAndFileCount) {
  Fact base = Sym("app.main", "src/app.ts");
  const std::string id = base.Identity();
  EXPECT_EQ(id, "f58cce6e2910f6606a89c887dda71a9b");

  Fact moved = base;
  moved.line = 7;
  moved.column = 3;
  moved.end_line = 9;
  moved.SetProp("exported", true);
  moved.AddRelation("calls", "x");
  EXPECT_EQ(moved.Identity(), id);
  EXPECT_TRUE(SameIdentity(base, moved));

  std::vector<Fact> changed(4, base);
  changed[0].repo = "r";
  changed[1].kind = "module";
  changed[2].name = "app.other";
  changed[3].file = "src/b.ts";
  for (const Fact& f : changed) {
    EXPECT_NE(f.Identity(), id);
    EXPECT_FALSE(SameIdentity(base, f));
  }
}

// With separators the inputs begin a, 0, b, c and a, b, 0, c, so they differ from the second byte
// on.
TEST(FactsIdentity, FieldBoundariesMatter) {
  // Without the separators these two would hash the same bytes.
  EXPECT_NE(FactID("a", "bc", "", ""), FactID("ab", "c", "", ""));
}

TEST(FactsProps, AccessorsTestTheStoredType) {
  Fact f = Sym("x");
  EXPECT_EQ(f.Prop("k"), nullptr);  // no map at all
  EXPECT_TRUE(f.PropAny("k").is_null());
  EXPECT_EQ(f.PropCount(), 0u);
  // Deleting from a fact without props must not create an empty map, as the next check shows.
  f.DelProp("k");  // nothing to remove
  EXPECT_TRUE(f.props.absent());

  f.SetProp("n", 3);
  f.SetProp("t", "true");
  f.SetProp("b", true);
  // A stored null counts as an entry, so the count below is 5; Prop tells it from a missing key by
  // returning a pointer that is not null.
  f.SetProp("nil", nullptr);
  f.SetProp("s", "text");
  EXPECT_EQ(f.PropCount(), 5u);
  EXPECT_EQ(f.PropString("n"), "");
  EXPECT_EQ(f.PropString("s"), "text");
  EXPECT_FALSE(f.PropBool("t"));
  EXPECT_TRUE(f.PropBool("b"));
  ASSERT_NE(f.Prop("nil"), nullptr);  // stored null: present
  EXPECT_TRUE(f.Prop("nil")->is_null());
  EXPECT_EQ(f.Prop("missing"), nullptr);
  EXPECT_EQ(*f.PropAny("n").as_int(), 3);

  f.SetProp("n", 4);
  EXPECT_EQ(*f.PropAny("n").as_int(), 4);
  f.DelProp("n");
  EXPECT_EQ(f.Prop("n"), nullptr);
  EXPECT_EQ(f.PropCount(), 4u);
}

// The copy shares storage with the original until its first edit. Setting, adding and deleting
// through b must leave a with k = 1, one prop and one relation, while b ends with two relations.
TEST(FactsProps, CopiesAreIndependent) {
  Fact a = Sym("x");
  a.SetProp("k", 1);
  a.AddRelation("calls", "y");
  Fact b = a;
  b.SetProp("k", 2);
  b.SetProp("new", true);
  b.AddRelation("calls", "z");
  b.DelProp("k");
  EXPECT_EQ(*a.PropAny("k").as_int(), 1);
  EXPECT_EQ(a.PropCount(), 1u);
  EXPECT_EQ(a.Rels().size(), 1u);
  EXPECT_EQ(b.Rels().size(), 2u);
}

// An absent map clones to an empty one that can be filled without giving the source props. For a
// filled map the clone starts equal, and overwriting "a" in it leaves the fact's "1" in place.
TEST(FactsProps, ClonePropsIsNeverAbsentAndOwnsItsEntries) {
  Fact none = Sym("x");
  ValueMap empty = none.CloneProps();
  EXPECT_TRUE(empty.empty());
  empty.set("k", 1);
  EXPECT_TRUE(none.props.absent());

  Fact f = Sym("y");
  f.SetProp("a", "1");
  f.SetProp("b", 2);
  ValueMap clone = f.CloneProps();
  EXPECT_EQ(clone, *f.props);
  clone.set("a", "changed");
  EXPECT_EQ(f.PropString("a"), "1");
}

TEST(FactsRelations, HasRelationIsExactAndCaseSensitive) {
  Fact f = Sym("x");
  EXPECT_TRUE(f.Rels().empty());
  f.AddRelation("Calls", "x");
  EXPECT_FALSE(f.HasRelation("calls", "x"));
  EXPECT_TRUE(f.HasRelation("Calls", "x"));
  EXPECT_FALSE(f.HasRelation("Calls", "X"));
}

TEST(FactsRecords, EvidenceHereTakesTheFactsPlace) {
  Fact f = Sym("app.main", "src/app.ts");
  f.line = 3;
  f.end_line = 9;
  f.column = 2;
  f.end_column = 4;
  // The fields run file, symbol, fact, detail, line, end_line, column, end_column. The symbol
  // takes the fact's name, and the fact field stays empty.
  Evidence want{"src/app.ts", "app.main", "", "why", 3, 9, 2, 4};
  EXPECT_EQ(f.EvidenceHere("why"), want);
}

// A name ending in a dot gives the empty text, not the part before the dot.
TEST(FactsRecords, ShortName) {
  struct Case {
    const char *in, *want;
  } cases[] = {{"pkg.sub.Fn", "Fn"}, {"Fn", "Fn"}, {"", ""}, {"trailing.", ""}, {".x", "x"}};
  for (const auto& c : cases) EXPECT_EQ(ShortName(c.in), c.want) << c.in;
}

// Truncation goes toward zero, so -2.9 gives -2 and not -3. A float too large for int64_t, such as
// 1e300, gives the largest int64_t. Text and booleans are not converted: "5" and true both read as
// 0.
TEST(FactsMetrics, NumbersConvertBetweenIntAndFloat) {
  Insight in;
  in.metrics.set("f", 2.9);
  in.metrics.set("neg", -2.9);
  in.metrics.set("text", "5");
  in.metrics.set("i", 7);
  in.metrics.set("nil", nullptr);
  in.metrics.set("bool", true);
  in.metrics.set("nan", std::nan(""));
  in.metrics.set("huge", 1e300);

  struct Case {
    const char* key;
    int64_t want_int;
    double want_float;
  } cases[] = {
      {"f", 2, 2.9},     {"neg", -2, -2.9},  {"text", 0, 0}, {"i", 7, 7.0},
      {"nil", 0, 0},     {"bool", 0, 0},     {"missing", 0, 0},
      {"huge", std::numeric_limits<int64_t>::max(), 1e300},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(in.MetricInt(c.key), c.want_int) << c.key;
    EXPECT_EQ(in.MetricFloat(c.key), c.want_float) << c.key;
  }
  // Checked outside the table because NaN equals nothing, itself included, so the table's float
  // comparison could not pass.
  EXPECT_EQ(in.MetricInt("nan"), 0);
}

// Elements that are not text are skipped without failing the whole metric: {"a", 1, "b"} gives "a"
// and "b". Only a metric of another type, or a missing one, gives nullopt; a lone text is not
// taken as a list of one.
TEST(FactsMetrics, TextListsAndMapsInEitherForm) {
  Insight in;
  in.metrics.set("strings", base::StringList{"a", "b"});
  in.metrics.set("mixed", ValueList{"a", 1, "b"});
  in.metrics.set("numbers", ValueList{1, 2});
  in.metrics.set("smap", base::StringMap{{"k", "v"}});
  in.metrics.set("vmap", ValueMap{{"k", "v"}, {"n", 1}});
  in.metrics.set("text", "a");

  EXPECT_EQ(in.MetricStrings("strings"), (std::vector<Str>{"a", "b"}));
  EXPECT_EQ(in.MetricStrings("mixed"), (std::vector<Str>{"a", "b"}));
  // A list without texts gives an empty list, not an absent one.
  ASSERT_TRUE(in.MetricStrings("numbers").has_value());
  EXPECT_TRUE(in.MetricStrings("numbers")->empty());
  EXPECT_FALSE(in.MetricStrings("text").has_value());
  EXPECT_FALSE(in.MetricStrings("missing").has_value());

  EXPECT_EQ(in.MetricStringMap("smap"), (base::StringMap{{"k", "v"}}));
  EXPECT_EQ(in.MetricStringMap("vmap"), (base::StringMap{{"k", "v"}}));
  EXPECT_FALSE(in.MetricStringMap("strings").has_value());
  EXPECT_FALSE(in.MetricStringMap("missing").has_value());
}

}  // namespace
}  // namespace tarvo::facts
