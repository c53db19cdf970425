/*
 * Pins how a typed query becomes a ranked list of facts, through tables of inputs and worked
 * results. The tests follow the path of a query: its text is split into a ScopedQuery, names are
 * matched against it in tiers, tiers and bonuses add up to a score, the score orders the facts,
 * and the ranked list yields a confidence. Expected scores are mostly written as sums, so a
 * changed weight can be traced to its term. The tests share no state; facts come from MakeFact,
 * with further fields set where a test needs them.
 */
#include "internal/resolve/scoped.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/resolve/testutil.h"

namespace tarvo::resolve {
namespace {

using ::testing::ElementsAre;

using testutil::MakeFact;

// A "/" ends a kind or repo value and the rest joins the text: "kind:method/Save
// repo:api/UserController" leaves "Save UserController". A file value contains slashes itself, so
// there "//" is the divider: "/src/app//main" gives the path "src/app" and the word "main".
TEST(ScopedQuery, ParsesScopeTokensAndText) {
  struct Case {
    std::string query;
    std::string repo;
    std::vector<std::string> kinds;
    std::string symbol_kind;
    std::string file;
    std::string text;
  };
  // Repeated keys differ: a later repo or file replaces the earlier one, while kinds accumulate.
  // In the last row "kind:/Save" has nothing before the slash and adds just its text, "function"
  // becomes the kind "symbol" with a symbol kind, and "Route" is appended lower-cased. Words with
  // an unknown or empty key, such as "owner:x" and ":y", stay in the text.
  const Case cases[] = {
      {"kind:method/Save repo:api/UserController", "api", {"symbol"}, "method", "", "Save UserController"},
      {"Kind:Class Foo", "", {"symbol"}, "class", "", "Foo"},
      {"kind:Widget Foo", "", {"widget"}, "", "", "Foo"},
      {"file:/src/app//main", "", {}, "", "src/app", "main"},
      {"file: main", "", {}, "", "", "file: main"},
      {"repo:billing kind:route", "billing", {"route"}, "", "", ""},
      {"REPO:Api  owner:x \t :y", "Api", {}, "", "", "owner:x :y"},
      {"file:a file:b//X repo:one repo:two", "two", {}, "", "b", "X"},
      {"kind:/Save kind:function kind:Route", "", {"symbol", "route"}, "function", "", "Save"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    ScopedQuery q = ParseScopedQuery(c.query);
    EXPECT_EQ(q.repo, c.repo);
    EXPECT_EQ(q.kinds, c.kinds);
    EXPECT_EQ(q.symbol_kind, c.symbol_kind);
    EXPECT_EQ(q.file, c.file);
    EXPECT_EQ(q.text, c.text);
  }
  EXPECT_FALSE(ParseScopedQuery("just words").Scoped());
  EXPECT_TRUE(ParseScopedQuery("file:src").Scoped());
}

TEST(ScopedQuery, ScopeTokensNeedAKnownKeyAndAValue) {
  struct Case {
    std::string word;
    bool token;
    std::string key;
    std::string value;
  };
  // The first ":" divides the word, so "kind:a:b" keeps "a:b" as its value. The key is folded to
  // lower case but the value is not, as "Src/X" shows.
  const Case cases[] = {
      {"Repo:api", true, "repo", "api"},
      {"kind:a:b", true, "kind", "a:b"},
      {"FILE:Src/X", true, "file", "Src/X"},
      {"repo:", false, "", ""},
      {":x", false, "", ""},
      {"owner:api", false, "", ""},
      {"repo", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    std::optional<ScopeToken> t = SplitScopeToken(c.word);
    // A mismatch here ends the whole test, not just the row. For words that are no token the key
    // and value columns are never compared.
    ASSERT_EQ(t.has_value(), c.token);
    if (t) {
      EXPECT_EQ(t->key, c.key);
      EXPECT_EQ(t->value, c.value);
    }
  }
}

TEST(ScopedQuery, ShortNamesOfPathsAndDottedNames) {
  // ElementsAre also checks the order: the text after the last ".", then the base, then the stem.
  // A form equal to the whole name is left out, which is why "billing.Invoice.Total" yields one
  // entry and "README" none.
  EXPECT_THAT(ShortNames("pkg/handlers/user.ts"), ElementsAre("ts", "user.ts", "user"));
  EXPECT_THAT(ShortNames("billing.Invoice.Total"), ElementsAre("Total"));
  EXPECT_THAT(ShortNames("README"), ElementsAre());
  EXPECT_THAT(ShortNames("src/.ts"), ElementsAre("ts", ".ts"));     // a hidden file has no stem
  EXPECT_THAT(ShortNames("src/user.TS"), ElementsAre("TS", "user.TS"));  // extensions are exact case
  EXPECT_THAT(ShortNames("cmd/server"), ElementsAre("server"));
  EXPECT_TRUE(HasShortName("pkg/user.go", "user"));
  // A leading directory is not a short form; short forms are taken from the end of the name.
  EXPECT_FALSE(HasShortName("pkg/user.go", "pkg"));
  EXPECT_EQ(LastSegment("a.b.c"), "c");
  EXPECT_EQ(LastSegment("abc"), "abc");
}

TEST(ScopedQuery, MatchTiersAndDirectness) {
  struct Case {
    std::string name;
    std::string lower_query;
    int tier;
  };
  // A suffix counts when it starts at a separator: "util/strings.ts" follows a "/" and gets 1,
  // while "ngs.ts" starts inside a word and gets 0. MatchTier folds the name but not the query, so
  // the queries here are already in lower case.
  const Case cases[] = {
      {"pkg/util/strings.ts", "strings", 1},
      {"pkg/util/strings.ts", "ts", 1},
      {"pkg/util/strings.ts", "util/strings.ts", 1},
      {"pkg/util/strings.ts", "ngs.ts", 0},
      {"pkg/util/strings.ts", "pkg/util/strings.ts", 2},
      {"Billing.Invoice", "invoice", 1},
      {"Billing.Invoice", "billing.invoice", 2},
      {"InvoiceLine", "invoice", 0},
      {"Invoice", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.lower_query);
    EXPECT_EQ(MatchTier(c.name, c.lower_query), c.tier);
  }
  // The short name gives tier 1 and the equal case adds 0.5, hence 1.5; typing "invoice" loses the
  // 0.5. The whole name in the same case gives 2 + 0.5.
  EXPECT_DOUBLE_EQ(Directness("Billing.Invoice", "Invoice"), 1.5);
  EXPECT_DOUBLE_EQ(Directness("Billing.Invoice", "invoice"), 1.0);
  EXPECT_DOUBLE_EQ(Directness("Invoice", "Invoice"), 2.5);
  EXPECT_DOUBLE_EQ(Directness("InvoiceLine", "Invoice"), 0);
  EXPECT_FALSE(MatchesCase("Invoice", ""));
  EXPECT_TRUE(IsQualifiedSuffix("a/b.c", "b.c"));
  EXPECT_FALSE(IsQualifiedSuffix("ab.c", "b.c"));
  // The suffix must be a proper one, so a name is no qualified suffix of itself.
  EXPECT_FALSE(IsQualifiedSuffix("b.c", "b.c"));
}

TEST(ScopedQuery, ScoresAddKindRepositoryAndFileBonuses) {
  ScopedQuery q = ParseScopedQuery("repo:API file:src Invoice");
  struct Case {
    std::string label;
    facts::Fact fact;
    double score;
  };
  // The terms are 2 for the whole name or 1 for a short form, 0.3 for equal case, 0.15 up for a
  // class and down for a function or method, 0.15 for the repository, 0.1 for the file scope and
  // 0.1 for a module. The first row reaches 2.6: "api" meets "API" because the label's case is
  // ignored, and "lib/i.go" lies outside "src" and adds nothing. The second shows that another
  // repository costs nothing: the 0.15 taken off is for the method.
  const Case cases[] = {
      {"class in scope", MakeFact("symbol", "Invoice", "lib/i.go", "api", "class"), 2 + 0.3 + 0.15 + 0.15},
      {"method elsewhere", MakeFact("symbol", "Invoice", "lib/i.go", "web", "method"), 2 + 0.3 - 0.15},
      {"other case", MakeFact("symbol", "invoice", "", "", ""), 2},
      {"qualified, file scope", MakeFact("symbol", "billing.Invoice", "src/b.go", "", "variable"), 1.3 + 0.1},
      {"module without match", MakeFact("module", "billing", "src", "Api"), 0.1 + 0.15 + 0.1},
      {"function without match", MakeFact("symbol", "Render", "", "", "function"), -0.15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Sums of decimal fractions are not exact in binary, so the comparison allows a tiny
    // difference.
    EXPECT_NEAR(ScoreCandidate(c.fact, q), c.score, 1e-9);
  }
  // A symbol_kind that is not text counts as none.
  facts::Fact numeric = MakeFact("symbol", "Invoice");
  numeric.SetProp("symbol_kind", 3);
  EXPECT_NEAR(ScoreCandidate(numeric, ParseScopedQuery("Invoice")), 2.3, 1e-9);
}

TEST(ScopedQuery, OrderBreaksTiesByNameLengthThenFields) {
  auto scored = [](std::string_view name, std::string_view kind, std::string_view file,
                   std::string_view repo, int line, double score) {
    facts::Fact f = MakeFact(kind, name, file, repo);
    f.line = line;
    return Scored{f, score};
  };
  // Each entry sorts ahead of the next one by exactly one more key.
  std::vector<Scored> ordered = {
      scored("InvoiceLine", "symbol", "a", "a", 1, 2),
      scored("Invoice", "symbol", "a", "a", 1, 1),
      scored("Invoice", "symbol", "a", "a", 2, 1),
      scored("Invoice", "symbol", "a", "b", 1, 1),
      scored("Invoice", "symbol", "b", "a", 1, 1),
      scored("Invoice", "type", "a", "a", 1, 1),
      scored("Jnvoice", "module", "a", "a", 1, 1),
      scored("InvoiceLine", "module", "a", "a", 1, 1),
  };
  // Each pair is tried both ways round, so a comparison that calls both sides smaller fails. Some
  // entries tempt a wrong key order: "Jnvoice" has the smaller kind "module" yet follows the
  // "type" entry, because the name is compared before the kind.
  for (size_t i = 0; i + 1 < ordered.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(Before(ordered[i], ordered[i + 1]));
    EXPECT_FALSE(Before(ordered[i + 1], ordered[i]));
  }
  // An entry must not sort before itself; std::sort requires a strict order.
  EXPECT_FALSE(Before(ordered[1], ordered[1]));
}

TEST(ScopedQuery, KeepBestTakesTheBestEntryOfEachNameInPlace) {
  auto scored = [](std::string_view name, double score, int line) {
    facts::Fact f = MakeFact("symbol", name);
    f.line = line;
    return Scored{f, score};
  };
  std::vector<Scored> list = {scored("a", 1, 1), scored("a", 1, 2), scored("b", 1, 3), scored("c", 1, 4)};
  const Scored* storage = list.data();
  // The duplicate "a" is dropped before the limit is counted. Otherwise the two entries of "a"
  // would fill both places and "b" would be lost.
  KeepBest(list, 2);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].fact.name, "a");
  EXPECT_EQ(list[0].fact.line, 1);
  EXPECT_EQ(list[1].fact.name, "b");
  EXPECT_EQ(list.data(), storage);

  // Unsorted input: a name's best entry may come late, and a name whose
  // first entry is weak can still win through a later one.
  list = {scored("zz", 0.5, 1), scored("b", 0.2, 2), scored("zz", 2, 3), scored("c", 1, 4),
          scored("b", 0.1, 5), scored("d", 0.3, 6)};
  // By score the list runs zz 2, c 1, zz 0.5, d 0.3, b 0.2, b 0.1; keeping the first of each name
  // leaves four, below the limit of 10.
  KeepBest(list, 10);
  std::vector<std::string> names;
  for (const Scored& s : list) names.push_back(s.fact.name.str() + "@" + std::to_string(s.fact.line));
  EXPECT_THAT(names, ElementsAre("zz@3", "c@4", "d@6", "b@2"));
}

TEST(ScopedQuery, RankKeepsEveryFactBestFirst) {
  std::vector<facts::Fact> facts = {
      MakeFact("symbol", "InvoiceLine"),
      MakeFact("symbol", "billing.Invoice", "b.go", "api", "struct"),
      MakeFact("symbol", "Invoice", "a.go"),
      MakeFact("symbol", "Invoice", "c.go"),
  };
  // The two "Invoice" facts tie at 2.3 and on name and kind, so the file decides.
  // "billing.Invoice" gets 1 + 0.3 + 0.15, a struct counting like a class. "InvoiceLine" does not
  // match but still takes its place at the end.
  std::vector<ScoredCandidate> ranked = RankCandidates(facts, ParseScopedQuery("Invoice"));
  ASSERT_EQ(ranked.size(), 4u);
  EXPECT_EQ(ranked[0], (ScoredCandidate{"Invoice", "symbol", "", "a.go", 2.3}));
  EXPECT_EQ(ranked[1].file, "c.go");
  EXPECT_EQ(ranked[2].name, "billing.Invoice");
  EXPECT_EQ(ranked[2].repo, "api");
  EXPECT_NEAR(ranked[2].score, 1.45, 1e-9);
  EXPECT_EQ(ranked[3].name, "InvoiceLine");
}

TEST(ScopedQuery, ConfidenceOfAPick) {
  auto c = [](std::string name, double score) { return ScoredCandidate{name, "symbol", "", "", score}; };
  struct Case {
    std::string label;
    std::vector<ScoredCandidate> ranked;
    std::string query;
    double want;
  };
  // When the first candidate is more direct than the second the result is a fixed 0.9; otherwise
  // it is the first score's share of both, as 0.3 / (0.3 + 0.1) = 0.75. A first score of zero or
  // less gives 0 even when the name equals the query, which also keeps the share from dividing by
  // zero. A negative second score is raised to 0, so 0.5 against -0.15 gives 1.
  const Case cases[] = {
      {"none", {}, "x", 0},
      {"one negative", {c("Render", -0.15)}, "x", 0},
      {"one weak", {c("Render", 0.1)}, "x", 1},
      {"first zero", {c("a", 0), c("b", 0)}, "a", 0},
      {"equally direct", {c("a.Invoice", 1.3), c("b.Invoice", 1.3)}, "Invoice", 0.5},
      {"exact over short name", {c("invoice", 2), c("b.invoice", 1)}, "invoice", 0.9},
      {"case over no case", {c("a.Invoice", 1.3), c("b.invoice", 1)}, "Invoice", 0.9},
      {"negative second counts as 0", {c("a.x", 0.5), c("b.x", -0.15)}, "y", 1},
      {"score ratio", {c("a", 0.3), c("b", 0.1)}, "y", 0.75},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.label);
    EXPECT_NEAR(PickConfidence(cs.ranked, cs.query), cs.want, 1e-9);
  }
}

TEST(ScopedQuery, CandidateJsonLeavesOutEmptyRepoAndFile) {
  std::string out;
  base::JsonWriter w(out);
  w.begin_array();
  WriteJSON(w, ScoredCandidate{"Invoice", "symbol", "", "", 2.3});
  WriteJSON(w, ScoredCandidate{"a<b", "module", "api", "src/a", 0});
  w.end_array();
  EXPECT_EQ(out,
            R"([{"name":"Invoice","kind":"symbol","score":2.3},)"
            R"({"name":"a\u003cb","kind":"module","repo":"api","file":"src/a","score":0}])");
}

}  // namespace
}  // namespace tarvo::resolve
