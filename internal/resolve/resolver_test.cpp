/*
 * Checks how a Resolver turns a typed query into a node name, on small in-memory stores whose
 * scores, orders and messages can be worked out by hand. The first tests call the label and path
 * helpers alone. The middle ones go through NodeName, from the exact look-up over ranking and
 * ambiguity to the service and file-name fallbacks, and the last cover the error text and the JSON
 * form. Expected confidences and orders follow from the weights in scoped.cpp, so a changed weight
 * there can show up here as another pick or another order.
 */
#include "internal/resolve/resolver.h"

#include <algorithm>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/facts/store.h"

#include "internal/resolve/testutil.h"

namespace tarvo::resolve {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

using testutil::MakeFact;

// Arguments left out stay empty. Without a symbol_kind the scorer adds neither bonus nor penalty,
// so such a symbol scores on its name alone: 1.3 for a short name in the query's case, 1 in
// another case.
facts::Fact Sym(std::string_view name, std::string_view file = "", std::string_view repo = "",
                std::string_view symbol_kind = "") {
  return MakeFact("symbol", name, file, repo, symbol_kind);
}

// The test keeps ownership: a Resolver holds a raw pointer to the store, so the returned pointer
// has to outlive the Resolvers built on it.
std::unique_ptr<facts::Store> MakeStore(std::vector<facts::Fact> facts) {
  auto store = std::make_unique<facts::Store>();
  store->Add(std::move(facts));
  return store;
}

// Order and repeats are kept, so a test can check the ranking and also whether duplicates were
// dropped.
std::vector<std::string> Names(const std::vector<ScoredCandidate>& ranked) {
  std::vector<std::string> names;
  for (const ScoredCandidate& c : ranked) names.push_back(c.name);
  return names;
}

// Each Resolver gets its own copy of this map, so a test may add a third repository to repo_paths
// without touching the others.
const std::map<std::string, std::string, std::less<>> kTwoRepos = {{"api", "/r/api"},
                                                                   {"web", "/r/web"}};

// A label is prefixed when a name follows it and its case matches: "api" alone stays a name to
// look up, and "Api" is no label. A query that already carries repo: is left as it is, and leading
// blanks go when the prefix is added.
TEST(Resolver, PrefixesAQueryThatStartsWithARepositoryLabel) {
  auto store = MakeStore({Sym("lib.Foo", "lib/foo.go", "lib")});
  Resolver r{store.get(), {{"api", "/r/api"}, {"web", "/r/web"}, {"blank", ""}}, ""};
  struct Case {
    std::string query;
    std::string want;
  };
  const Case cases[] = {
      {"api Invoice", "repo:api Invoice"},
      {"api", "api"},
      {"  api Invoice", "repo:api Invoice"},
      {"repo:web api", "repo:web api"},
      {"lib Foo", "repo:lib Foo"},  // a label of the store's facts
      {"blank Foo", "blank Foo"},   // a repository without a path
      {"Api Invoice", "Api Invoice"},
      {"other Invoice", "other Invoice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(r.PrefixRepoLabel(c.query), c.want);
  }
  // With neither store nor repositories "lib" is an ordinary word, which shows that the case above
  // learned the label from the store's fact.
  EXPECT_EQ(Resolver{}.PrefixRepoLabel("lib Foo"), "lib Foo");
  // RepoLabels reads repo_paths alone: "blank" is listed although it has no path, and "lib", known
  // from a fact, is not.
  EXPECT_THAT(r.RepoLabels(), ElementsAre("api", "blank", "web"));
  EXPECT_THAT(Resolver{}.RepoLabels(), ElementsAre());
}

TEST(Resolver, NormalizesAbsolutePathsToTheFormTheFactsUse) {
  // api's facts carry label-prefixed files, web's plain relative ones.
  auto store = MakeStore({Sym("a.A", "api/src/a.ts", "api"), Sym("b.B", "src/b.ts", "web")});
  Resolver r{store.get(), kTwoRepos, ""};
  // This path lies inside api's own, so "/r/api/vendor/lib/x.go" falls under two repositories and
  // the longer path has to win.
  r.repo_paths["lib"] = "/r/api/vendor/lib";
  struct Case {
    std::string path;
    std::string want;
  };
  // "/r/apiary" begins with the text "/r/api" but is another directory, so the match must end at a
  // path separator or at the end of the path. Paths outside the repositories, and relative ones,
  // come back unchanged.
  const Case cases[] = {
      {"/r/api/src/a.ts", "api/src/a.ts"},
      {"/r/web/src/b.ts", "src/b.ts"},
      {"/r/api", "api"},
      {"/r/api/vendor/lib/x.go", "lib/x.go"},  // the innermost repository
      {"/r/apiary/x.ts", "/r/apiary/x.ts"},
      {"/elsewhere/x.ts", "/elsewhere/x.ts"},
      {"src/a.ts", "src/a.ts"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(r.NormalizeToRelative(c.path), c.want);
  }

  // With no facts to show which form a repository uses, the label is put in front; with the store
  // above the same path became "src/b.ts".
  Resolver no_store{nullptr, kTwoRepos, ""};
  EXPECT_EQ(no_store.NormalizeToRelative("/r/web/src/b.ts"), "web/src/b.ts");

  // A single repository has no label, so its root is just cut off: "/r/one/a/b.go" becomes
  // "a/b.go".
  Resolver single{store.get(), {}, "/r/one"};
  EXPECT_EQ(single.NormalizeToRelative("/r/one/a/b.go"), "a/b.go");
  EXPECT_EQ(single.NormalizeToRelative("/r/two/b.go"), "/r/two/b.go");
}

TEST(Resolver, ExpandsAFilePrefixIntoTheRepositoriesThatHoldIt) {
  auto store = MakeStore({Sym("u.U", "web/handlers/u.ts", "web"), Sym("m.M", "api/models/m.ts", "api")});
  Resolver r{store.get(), kTwoRepos, ""};
  struct Case {
    std::string prefix;
    std::vector<std::string> want;
  };
  // A prefix is expanded when some repository holds files under it: web has "web/handlers/u.ts",
  // so "handlers" becomes "web/handlers", while api has no such directory and is left out. A
  // prefix that starts with a label, or fits nowhere, is returned as the sole element, so the
  // result is not empty even for an empty prefix.
  const Case cases[] = {
      {"handlers", {"web/handlers"}},
      {"api/handlers", {"api/handlers"}},
      {"api", {"api"}},
      {"apix/y", {"apix/y"}},
      {"missing", {"missing"}},
      {"/abs", {"/abs"}},
      {"", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(r.ExpandFilePrefix(c.prefix), c.want);
  }
  // Now two repositories hold a models directory, so one prefix stands for two. The order between
  // them is left open.
  r.repo_paths["old"] = "/r/old";
  store->Add(Sym("o.O", "old/models/o.ts", "old"));
  EXPECT_THAT(r.ExpandFilePrefix("models"), UnorderedElementsAre("api/models", "old/models"));
  // Without repo_paths the prefix is not expanded, although the store does hold
  // "web/handlers/u.ts".
  Resolver single{store.get(), {}, ""};
  EXPECT_THAT(single.ExpandFilePrefix("handlers"), ElementsAre("handlers"));
}

TEST(Resolver, AnExactNameWinsForAnUnscopedQuery) {
  auto store = MakeStore({Sym("InvoiceLine"), Sym("Invoice")});
  Resolver r{store.get(), {}, ""};
  auto got = r.NodeName("Invoice");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->name, "Invoice");
  EXPECT_FALSE(got->resolution.has_value());

  // A scoped query skips the exact look-up and ranks instead.
  got = r.NodeName("kind:symbol Invoice");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->name, "Invoice");
  ASSERT_TRUE(got->resolution.has_value());
  EXPECT_TRUE(got->resolution->auto_picked);
}

// Both names score 1.3, a short-name match in the same case, so the confidence is 1.3 / 2.6 = 0.5.
// With just two candidates the first is still returned, marked as ambiguous and not as an
// automatic pick; compare the test with three names below.
TEST(Resolver, PicksOfTwoEquallyGoodCandidatesButSaysSo) {
  auto store = MakeStore({Sym("billing.Invoice"), Sym("sales.Invoice")});
  Resolver r{store.get(), {}, ""};
  auto got = r.NodeName("Invoice");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->name, "sales.Invoice");  // the shorter name
  ASSERT_TRUE(got->resolution.has_value());
  const NameResolution& res = *got->resolution;
  EXPECT_EQ(res.query, "Invoice");
  EXPECT_EQ(res.matched, "sales.Invoice");
  EXPECT_THAT(res.alternatives, ElementsAre("billing.Invoice"));
  EXPECT_THAT(Names(res.candidates), ElementsAre("sales.Invoice", "billing.Invoice"));
  EXPECT_DOUBLE_EQ(res.confidence, 0.5);
  EXPECT_FALSE(res.auto_picked);
  EXPECT_TRUE(res.ambiguous);
}

// "invoice" equals the query but for case and scores 2, "billing.Invoice" scores 1.3, and the
// other two score 0, where the shorter name goes first. Directness is 2 against 1.5, hence 0.9.
// The picked name is missing from the alternatives but heads the candidates, which stop at three.
TEST(Resolver, AutoPicksAClearlyMoreDirectCandidate) {
  auto store = MakeStore({Sym("InvoiceLine"), Sym("billing.Invoice"), Sym("invoice"), Sym("x.InvoiceX")});
  Resolver r{store.get(), {}, ""};
  auto got = r.NodeName("Invoice");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->name, "invoice");
  ASSERT_TRUE(got->resolution.has_value());
  const NameResolution& res = *got->resolution;
  EXPECT_EQ(res.matched, "invoice");
  EXPECT_THAT(res.alternatives, ElementsAre("billing.Invoice", "x.InvoiceX", "InvoiceLine"));
  EXPECT_THAT(Names(res.candidates), ElementsAre("invoice", "billing.Invoice", "x.InvoiceX"));
  EXPECT_DOUBLE_EQ(res.confidence, 0.9);
  EXPECT_TRUE(res.auto_picked);
  EXPECT_TRUE(res.ambiguous);
}

TEST(Resolver, LeavesTheChoiceWhenNoCandidateStandsOut) {
  auto store = MakeStore({Sym("c.Invoice"), Sym("a.Invoice"), Sym("b.Invoice"), Sym("a.Invoice", "dup.go")});
  Resolver r{store.get(), {}, ""};
  auto got = r.NodeName("Invoice");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->name, "");
  ASSERT_TRUE(got->resolution.has_value());
  const NameResolution& res = *got->resolution;
  EXPECT_EQ(res.matched, "");
  EXPECT_THAT(res.alternatives, ElementsAre("a.Invoice", "b.Invoice", "c.Invoice"));
  EXPECT_THAT(Names(res.candidates), ElementsAre("a.Invoice", "a.Invoice", "b.Invoice"));
  EXPECT_DOUBLE_EQ(res.confidence, 0.5);
  EXPECT_FALSE(res.auto_picked);
  EXPECT_TRUE(res.ambiguous);
}

// "api.Invoice" and "web.invoice" both match as short names, one of them in another case. That
// difference makes the first more direct, 1.5 against 1, but a match of the same tier in a second
// repository still blocks the pick.
TEST(Resolver, EquallyMatchingCandidatesFromTwoRepositoriesAreAmbiguous) {
  auto store = MakeStore({Sym("api.Invoice", "api/i.go", "api"), Sym("web.invoice", "web/i.go", "web"),
                          Sym("InvoiceLine", "web/l.go", "web")});
  Resolver r{store.get(), kTwoRepos, ""};
  auto got = r.NodeName("Invoice");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->name, "");
  ASSERT_TRUE(got->resolution.has_value());
  EXPECT_TRUE(got->resolution->ambiguous);
  EXPECT_DOUBLE_EQ(got->resolution->confidence, 0.9);  // high, and still no pick
  EXPECT_FALSE(got->resolution->auto_picked);
  EXPECT_THAT(got->resolution->alternatives, ElementsAre("api.Invoice", "web.invoice", "InvoiceLine"));

  // Both spellings narrow the search to api, where one candidate is left, so the answer is a name
  // without a resolution. The second query gets its "repo:" from PrefixRepoLabel.
  for (std::string_view query : {"repo:api Invoice", "api Invoice"}) {
    SCOPED_TRACE(query);
    got = r.NodeName(query);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->name, "api.Invoice");
    EXPECT_FALSE(got->resolution.has_value());
  }

  // With one repository the same ranking is a confident pick.
  Resolver single{store.get(), {{"api", "/r/api"}}, ""};
  // The store still holds web's facts; what lifts the ambiguity is that repo_paths now names one
  // repository.
  got = single.NodeName("Invoice");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->name, "api.Invoice");
  EXPECT_TRUE(got->resolution->auto_picked);
}

// Ranking alone would score Billing 2 and billing.Run 0, a pick at 0.9 that carries a resolution.
// The missing resolution shows that a service with the query's name is taken as a clear answer.
TEST(Resolver, AServiceNamedLikeTheQueryWinsAmongCandidates) {
  auto store = MakeStore({Sym("billing.Run"), MakeFact("service", "Billing")});
  Resolver r{store.get(), {}, ""};
  auto got = r.NodeName("billing");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->name, "Billing");
  EXPECT_FALSE(got->resolution.has_value());
}

// No fact name here contains "api", so the answer comes from the label: it is compared without
// regard to case and leads to the service whose repo is "api".
TEST(Resolver, ARepositoryLabelResolvesToItsService) {
  auto store = MakeStore({MakeFact("service", "checkout", "", "web"), MakeFact("service", "gateway", "", "api"),
                          MakeFact("service", "a-svc", "", "x"), MakeFact("service", "main-svc")});
  Resolver multi{store.get(), kTwoRepos, ""};
  auto got = multi.NodeName("API");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->name, "gateway");
  EXPECT_FALSE(got->resolution.has_value());

  // The served repository's directory name stands for its unlabelled service.
  Resolver single{store.get(), {}, "/r/Shop/"};
  // The trailing slash and the capital letter in "/r/Shop/" do not matter. Three other services
  // are in the store, but they carry a repo and so do not stand for the served repository.
  got = single.NodeName("shop");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->name, "main-svc");
}

// No symbol name contains "user", but two files have that base name once case and extension are
// set aside. Spec, from "src/user.test.ts", is not offered, and the repeated Profile appears once.
// These candidates were not matched by name, so the confidence is 0 and no name is picked.
TEST(Resolver, FallsBackToTheSymbolsOfAFileWithThatBaseName) {
  auto store = MakeStore({Sym("Profile", "src/User.ts", "a"), Sym("Spec", "src/user.test.ts", "a"),
                          Sym("renderCard", "src/User.ts", "a"), Sym("Other", "lib/user.go", "b"),
                          Sym("Profile", "src/User.ts", "a")});
  Resolver r{store.get(), {}, ""};
  auto got = r.NodeName("user");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->name, "");
  ASSERT_TRUE(got->resolution.has_value());
  const NameResolution& res = *got->resolution;
  EXPECT_EQ(res.query, "user");
  EXPECT_THAT(res.alternatives, ElementsAre("Other", "Profile", "renderCard"));
  EXPECT_THAT(Names(res.candidates), ElementsAre("Other", "Profile", "renderCard"));
  EXPECT_EQ(res.confidence, 0);
  EXPECT_TRUE(res.ambiguous);

  // Repository and extension are both matched without regard to case. One symbol is left, which is
  // then returned as a clear answer.
  got = r.NodeName("repo:B user.GO");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->name, "Other");
  EXPECT_FALSE(got->resolution.has_value());
}

TEST(Resolver, ScopedQueriesFilterBySymbolKindKindAndFile) {
  auto store = MakeStore({Sym("User.Save", "src/api/user.go", "", "method"),
                          Sym("Save", "src/cli/save.go", "", "function"),
                          Sym("SaveButton", "src/ui/b.ts", "", "class"),
                          MakeFact("route", "POST /save", "src/api/routes.go")});
  Resolver r{store.get(), {}, ""};
  struct Case {
    std::string query;
    std::string want;
  };
  // Each query leaves exactly one fact, hence no resolution. Two of them have no text to match,
  // and their facts score on bonuses alone: 0.15 for the class, and 0.1 for the route because its
  // file lies under "src/api".
  const Case cases[] = {
      {"kind:method/Save", "User.Save"},
      {"file:src/cli//Save", "Save"},
      {"kind:class", "SaveButton"},  // scope tokens alone: every name
      {"kind:route save", "POST /save"},
      {"file:/src/api kind:route", "POST /save"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto got = r.NodeName(c.query);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->name, c.want);
    EXPECT_FALSE(got->resolution.has_value());
  }
  // The scores are 2 - 0.15 = 1.85 for the function Save, 1 - 0.15 = 0.85 for the method User.Save
  // and 0.15 for the class SaveButton: the quality of the name match outweighs the symbol kind.
  EXPECT_THAT(Names(r.RankedCandidates("kind:symbol save")), ElementsAre("Save", "User.Save", "SaveButton"));
}

TEST(Resolver, ScopedSearchKeepsTheBestDistinctNamesOfALargeStore) {
  // Worst names first, so that most of the best ones arrive after the
  // buffer has been pruned and the bar set.
  std::vector<facts::Fact> facts;
  std::vector<std::string> names;
  for (int i = 1199; i >= 0; --i) {
    names.push_back("Handler_" + std::to_string(i));
    facts.push_back(Sym(names.back(), "h.go"));
  }
  facts.push_back(Sym("Handler", "a.go"));
  facts.push_back(Sym("Handler", "b.go"));
  auto store = MakeStore(facts);
  Resolver r{store.get(), {}, ""};

  // The numbered names all score 0 for "Handler", so this repeats the tie-break of Before: shorter
  // names first, then alphabetical.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  // A scoped search keeps 500 distinct names. After Handler come 10 names with one digit, 90 with
  // two and 399 with three, so the last one kept is Handler_498.
  std::vector<std::string> want = {"Handler"};
  want.insert(want.end(), names.begin(), names.begin() + 499);
  std::vector<ScoredCandidate> ranked = r.RankedCandidates("kind:symbol Handler");
  EXPECT_EQ(Names(ranked), want);
  // The two Handler facts tie up to the file, and the one that comes first in the ranking
  // represents the name.
  EXPECT_EQ(ranked[0].file, "a.go");

  // Unscoped ranking keeps every fact, same names included.
  ranked = r.RankedCandidates("Handler");
  // 1200 numbered facts and both Handler facts: the limit of 500 does not apply here.
  ASSERT_EQ(ranked.size(), 1202u);
  EXPECT_THAT(Names(std::vector<ScoredCandidate>(ranked.begin(), ranked.begin() + 3)),
              ElementsAre("Handler", "Handler", "Handler_0"));
}

TEST(Resolver, AbsolutePathsAreSearchedAndScoredInRelativeForm) {
  auto store = MakeStore({MakeFact("file", "api/src/a.ts", "api/src/a.ts", "api"),
                          MakeFact("file", "api/src/a.ts.bak", "api/src/a.ts.bak", "api")});
  Resolver r{store.get(), {{"api", "/r/api"}}, ""};
  // The path becomes "api/src/a.ts" first and then hits the exact look-up, so the .bak file does
  // not come into play.
  auto got = r.NodeName("/r/api/src/a.ts");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->name, "api/src/a.ts");
  EXPECT_FALSE(got->resolution.has_value());

  // A scope skips the exact look-up, so both files are ranked. The directness is 2.5 against 0,
  // which gives 0.9; the absolute text would have matched neither name.
  got = r.NodeName("kind:file /r/api/src/a.ts");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->name, "api/src/a.ts");
  ASSERT_TRUE(got->resolution.has_value());
  EXPECT_DOUBLE_EQ(got->resolution->confidence, 0.9);
  EXPECT_TRUE(got->resolution->auto_picked);
}

TEST(Resolver, ReportsNoMatchWithSuggestionsFromTheCoreOfTheName) {
  auto store = MakeStore({Sym("UserService", "svc.go")});
  Resolver r{store.get(), {}, ""};
  // Follows the suggestions, so the cases without any leave it out.
  const std::string tip = " (tip: scope with repo:/kind:/file:)";
  struct Case {
    std::string query;
    std::string want;
  };
  // "UserServce" is a single run with a letter missing and is part of no name, so nothing is
  // suggested. "User-Servic" breaks into two runs, and the longer, "Servic", is found inside
  // UserService. The query is quoted with its own quotes escaped.
  const Case cases[] = {
      {"xy", R"(no facts matching "xy")"},
      {"UserServce", R"(no facts matching "UserServce")"},
      {"User-Servic", R"(no facts matching "User-Servic"; did you mean: UserService)" + tip},
      // The last segment's first longest run, not the whole name's.
      {"Abcd.User-Serv", R"(no facts matching "Abcd.User-Serv"; did you mean: UserService)" + tip},
      // A path's file stem overrides a longer run elsewhere.
      {"deep/dir_name_long/Servic.TS", R"(no facts matching "deep/dir_name_long/Servic.TS"; did you mean: UserService)" + tip},
      {"say \"hi\"", R"(no facts matching "say \"hi\"")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto got = r.NodeName(c.query);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), c.want);
  }
  // Without a store the query fails with the same message instead of crashing, and there is
  // nothing to suggest.
  auto got = Resolver{}.NodeName("UserService");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), R"(no facts matching "UserService")");
}

// Length is measured on the whole label, scope included: "order" has 5 characters and "repo:api
// Order" 14, so the name without a repository leads. "repo:api reorder" and "repo:web ORDER_X" tie
// at 16 and go alphabetically. The second Order fact of api yields the same label and is listed
// once.
TEST(Resolver, SuggestsTheFiveShortestLabelsWithTheirRepositories) {
  auto store = MakeStore({Sym("Order", "", "api"), Sym("orders", "", "web"), Sym("OrderLine", "", "api"),
                          Sym("placeOrder", "", "api"), Sym("order"), Sym("ORDER_X", "", "web"),
                          Sym("reorder", "", "api"), Sym("Order", "x.go", "api")});
  Resolver r{store.get(), kTwoRepos, ""};
  auto got = r.NodeName("Order-");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(),
            "no facts matching \"Order-\"; did you mean: order, repo:api Order, repo:web orders, "
            "repo:api reorder, repo:web ORDER_X (tip: scope with repo:/kind:/file:)");
  // The message quotes the query after the label was turned into a scope, and that scope limits
  // the suggestions to web.
  got = r.NodeName("web Order-");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(),
            "no facts matching \"repo:web Order-\"; did you mean: repo:web orders, repo:web ORDER_X "
            "(tip: scope with repo:/kind:/file:)");
}

// "ambiguous" is written even when false, while a zero confidence and a false auto_picked are left
// out along with empty strings and lists.
TEST(Resolver, ResolutionJsonLeavesOutEmptyFields) {
  std::string out;
  base::JsonWriter w(out);
  w.begin_array();
  WriteJSON(w, NameResolution{"x", "", {}, {}, 0, false, false});
  // The candidate has no file, so that field is missing from its object as well.
  WriteJSON(w, NameResolution{"repo:api Inv", "a.Inv", {"b.Inv"}, {{"a.Inv", "symbol", "api", "", 1.3}},
                              0.9, true, true});
  w.end_array();
  EXPECT_EQ(out,
            R"([{"query":"x","ambiguous":false},)"
            R"({"query":"repo:api Inv","matched":"a.Inv","alternatives":["b.Inv"],)"
            R"("candidates":[{"name":"a.Inv","kind":"symbol","repo":"api","score":1.3}],)"
            R"("confidence":0.9,"auto_picked":true,"ambiguous":true}])");
}

}  // namespace
}  // namespace tarvo::resolve
