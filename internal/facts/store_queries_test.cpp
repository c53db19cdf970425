/*
 * Checks the store's query methods and the lower-casing that name search relies on. A shared
 * fixture of five facts drives the filter table, while the ordering, paging and reverse lookup
 * tests build stores shaped for one code path each. Expected names are listed in result order, so
 * these tests pin the order of matches as well as the choice of them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/facts/graph_testutil.h"
#include "internal/facts/lower.h"
#include "internal/facts/store.h"

namespace tarvo::facts {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::F;
using testing::Names;

// A small store that every filter finds something in.
class FactsQuery : public ::testing::Test {
 protected:
  // The facts are added in the order that the expected lists follow. Several props pair
  // equal-looking values of different types, so that the text comparison is tested and not the
  // stored type.
  void SetUp() override {
    Fact user = F("symbol", "User", "src/user.ts", "web");
    user.SetProp("async", true);
    user.AddRelation("calls", "getUser");
    Fact get_user = F("symbol", "getUser", "src/user.ts", "web");
    // A text here and a boolean on User: the prop value "true" must match both.
    get_user.SetProp("async", "true");
    Fact users = F("route", "USERS", "a.ts", "api");
    users.SetProp("async", false);
    // The same number as Account's count, but as a double it prints as 1.5e+06, while the integer
    // prints as 1500000.
    users.SetProp("count", 1500000.0);
    Fact account = F("symbol", "Account", "lib/acc.ts", "api");
    account.SetProp("count", 1500000);
    account.AddRelation("imports", "User");
    Fact module = F("module", "src", "src", "web");
    module.SetProp("langs", base::StringList{"go", "ts"});
    // The inner map is written with b first, yet its text must list a first, because map keys
    // print in sorted order.
    module.SetProp("mixed", ValueList{1, "a", nullptr, 0.5, ValueMap{{"b", 2}, {"a", true}}});
    module.SetProp("smap", base::StringMap{{"y", "2"}, {"x", "1"}});
    module.SetProp("nil", nullptr);
    s.Add({user, get_user, users, account, module});
  }

  // The five facts fit within the default limit of 100, so the page must hold every match and its
  // size must equal the total.
  std::vector<std::string> Match(const QueryOpts& opts) const {
    auto [page, total] = s.QueryAdvanced(opts);
    EXPECT_EQ(static_cast<size_t>(total), page.size());
    return Names(page);
  }

  Store s;
};

// Each row sets a few options and names the facts that must pass. Empty texts inside a set are
// there to show that they add no filter value.
TEST_F(FactsQuery, FiltersCombine) {
  struct Case {
    const char* what;
    QueryOpts opts;
    std::vector<std::string> want;
  };
  const std::vector<std::string> all = {"User", "getUser", "USERS", "Account", "src"};
  std::vector<Case> cases = {
      {"nothing set", {}, all},
      {"one kind", {.kind = "route"}, {"USERS"}},
      {"kind repeated in kinds", {.kind = "route", .kinds = {"route"}}, {"USERS"}},
      {"kind set", {.kind = "route", .kinds = {"symbol", ""}}, {"User", "getUser", "USERS", "Account"}},
      {"unseen kind", {.kind = "storage"}, {}},
      {"one file", {.file = "a.ts"}, {"USERS"}},
      {"file set and prefix are a union",
       {.files = {"a.ts"}, .file_prefix = "src/"},
       {"User", "getUser", "USERS"}},
      {"unknown file", {.file = "nope.ts"}, {}},
      {"repo", {.repo = "api"}, {"USERS", "Account"}},
      {"name in any case", {.name = "user"}, {"User", "getUser", "USERS"}},
      {"exact names", {.names = {"User"}}, {"User"}},
      {"name or exact names", {.name = "acc", .names = {"User", ""}}, {"User", "Account"}},
      {"relation kind", {.rel_kind = "calls"}, {"User"}},
      {"prop with any value", {.prop = "async"}, {"User", "getUser", "USERS"}},
      {"prop text of bool and string", {.prop = "async", .prop_value = "true"}, {"User", "getUser"}},
      {"prop value without prop", {.prop_value = "true"}, all},
      {"float prints in exponent form", {.prop = "count", .prop_value = "1.5e+06"}, {"USERS"}},
      {"int prints its digits", {.prop = "count", .prop_value = "1500000"}, {"Account"}},
      {"text list", {.prop = "langs", .prop_value = "[go ts]"}, {"src"}},
      {"nested values", {.prop = "mixed", .prop_value = "[1 a <nil> 0.5 map[a:true b:2]]"}, {"src"}},
      {"text map in key order", {.prop = "smap", .prop_value = "map[x:1 y:2]"}, {"src"}},
      {"stored null is a present prop", {.prop = "nil"}, {"src"}},
      {"null prints as nil", {.prop = "nil", .prop_value = "<nil>"}, {"src"}},
      {"no match for other text", {.prop = "langs", .prop_value = "go ts"}, {}},
      {"all filters", {.kind = "symbol", .file_prefix = "src/", .name = "USER", .repo = "web",
                       .rel_kind = "calls", .prop = "async", .prop_value = "true"}, {"User"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Match(c.opts), c.want) << c.what;
}

TEST_F(FactsQuery, SingleFileFollowsItsIndexOrder) {
  // The move appends position 0 behind the fact already under b/x.ts.
  Store t;
  t.Add({F("symbol", "moved", "x.ts"), F("symbol", "there", "b/x.ts", "b")});
  // Prefixing x.ts gives b/x.ts, the path that position 1 already has, so that file's list now
  // reads 1, 0.
  t.TagUntagged("b", "b/");
  EXPECT_THAT(Names(t.QueryAdvanced({.file = "b/x.ts"}).first), ElementsAre("there", "moved"));
  // Any other candidate set is walked in store order.
  EXPECT_THAT(Names(t.QueryAdvanced({.file_prefix = "b/"}).first), ElementsAre("moved", "there"));
}

TEST_F(FactsQuery, NameSetCandidatesComeInStoreOrder) {
  Store t;
  for (int i = 0; i < 10; i++) t.Add(F("symbol", "n" + std::to_string(i)));
  t.Add(F("module", "n2"));
  // These five names cover six positions, as n2 is at 2 and at 10. That is more than the four-slot
  // array holds but fewer than the 11 facts, so the positions go through the heap buffer and are
  // sorted.
  EXPECT_THAT(Names(t.QueryAdvanced({.names = {"n7", "n2", "n0", "n9", "n5"}}).first),
              ElementsAre("n0", "n2", "n5", "n7", "n9", "n2"));
  // An unknown name adds no position and does not disturb the known one.
  EXPECT_THAT(Names(t.QueryAdvanced({.names = {"n3", "zz"}}).first), ElementsAre("n3"));
}

TEST(FactsQueryPaging, LimitAndOffset) {
  Store s;
  // 600 facts exceed the limit's cap of 500, so the cap shows in the page size while the total
  // stays 600.
  for (int i = 0; i < 600; i++) s.Add(F("symbol", "n" + std::to_string(i)));
  struct Case {
    int offset, limit;
    size_t want_size;
    const char* want_first;
  } cases[] = {
      {0, 0, 100, "n0"},   {0, 1000, 500, "n0"}, {0, -1, 100, "n0"}, {0, 7, 7, "n0"},
      {-3, 0, 100, "n0"},  {595, 10, 5, "n595"}, {600, 0, 0, ""},    {700, 0, 0, ""},
  };
  for (const auto& c : cases) {
    auto [page, total] = s.QueryAdvanced({.offset = c.offset, .limit = c.limit});
    EXPECT_EQ(total, 600) << c.offset << "/" << c.limit;
    ASSERT_EQ(page.size(), c.want_size) << c.offset << "/" << c.limit;
    // Offsets at or past the end give an empty page, which has no first fact to compare.
    if (!page.empty()) {
      EXPECT_EQ(page[0].name, c.want_first);
    }
  }
}

TEST(FactsQueryPaging, QueryEachSkipsOffsetButCountsAll) {
  Store s;
  for (int i = 0; i < 5; i++) s.Add(F("symbol", "n" + std::to_string(i)));
  s.Add(F("module", "m"));
  std::vector<std::string> seen;
  const auto collect = [&](const Fact& f) { seen.push_back(f.name.str()); };
  // The limit of 1 must not matter here: three facts are visited after the offset of 2. The module
  // is left out of the count by its kind.
  EXPECT_EQ(s.QueryEach(collect, {.kind = "symbol", .offset = 2, .limit = 1}), 5);
  EXPECT_THAT(seen, ElementsAre("n2", "n3", "n4"));
  seen.clear();
  // A negative offset acts like zero.
  EXPECT_EQ(s.QueryEach(collect, {.kind = "symbol", .offset = -1}), 5);
  EXPECT_EQ(seen.size(), 5u);
}

// Empty arguments leave their filter off. Names match by lower-cased substring, whereas kind, file
// and relation kind must be equal.
TEST_F(FactsQuery, QueryFiltersKindFileNameAndRelation) {
  EXPECT_THAT(Names(s.Query("", "", "USER", "")), ElementsAre("User", "getUser", "USERS"));
  EXPECT_THAT(Names(s.Query("symbol", "", "user", "")), ElementsAre("User", "getUser"));
  EXPECT_THAT(Names(s.Query("symbol", "src/user.ts", "", "calls")), ElementsAre("User"));
  EXPECT_THAT(Names(s.Query("", "lib/acc.ts", "", "")), ElementsAre("Account"));
  EXPECT_THAT(s.Query("storage", "", "", ""), IsEmpty());
}

TEST(FactsReverseLookup, TakesEachPointingFactOnce) {
  Store s;
  // Two relations reach the same target, so this fact would show up twice if matches were
  // collected by relation instead of by fact.
  Fact a = F("symbol", "a");
  a.AddRelation("calls", "t");
  a.AddRelation("imports", "t");
  Fact b = F("symbol", "b");
  b.AddRelation("imports", "t");
  Fact c = F("symbol", "c");
  c.AddRelation("calls", "other");
  s.Add({a, b, c, F("symbol", "t")});
  // The first pass scans the relations and the second asks the graph built in between; both must
  // give the same facts in the same order.
  for (bool with_graph : {false, true}) {
    if (with_graph) s.BuildGraph();
    EXPECT_THAT(Names(s.ReverseLookup("t", "")), ElementsAre("a", "b")) << with_graph;
    EXPECT_THAT(Names(s.ReverseLookup("t", "imports")), ElementsAre("a", "b")) << with_graph;
    EXPECT_THAT(Names(s.ReverseLookup("t", "calls")), ElementsAre("a")) << with_graph;
    EXPECT_THAT(s.ReverseLookup("nobody", ""), IsEmpty()) << with_graph;
  }
}

TEST(FactsLower, LowersRuneByRune) {
  // Each rune maps to one rune without looking at its neighbours, so a sigma at the end of a word
  // becomes σ and not ς. The last row is split into pieces because a hex escape would otherwise
  // take the B as one more digit.
  struct Case {
    const char *in, *want;
  } cases[] = {
      {"GetUSER_42", "getuser_42"},
      {"ÀÉÎÕÜ ÆØÞ", "àéîõü æøþ"},   // Latin-1
      {"ĀĂĄĆĲŁŸŽ", "āăąćĳłÿž"},      // Latin Extended-A
      {"ΣΩΑΣ Ά", "σωασ ά"},          // Greek
      {"ЖУК Ёж Ѐ", "жук ёж ѐ"},      // Cyrillic
      {"İ", "i"},                    // one rune to one rune
      {"ß ǅ", "ß ǆ"},
      {"A\xff" "B\xc3", "a\xff" "b\xc3"},  // bytes that are not UTF-8 stay
  };
  for (const auto& c : cases) EXPECT_EQ(ToLower(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace tarvo::facts
