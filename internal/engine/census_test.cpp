/*
 * Builds small stores, file lists and metadata by hand and checks what the accounting functions
 * make of them, so that an expected count can be traced back to single inputs. The census cases
 * fill a Store first and then pass it on with the walk's numbers, parse errors or provider
 * records. The metadata cases give union and member different values, so an assertion shows which
 * side a field came from. The last two cases read git states, one from paths that do not exist and
 * one from a repository made in a temporary directory.
 */
#include "internal/engine/census.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/engine/pending_git.h"
#include "internal/engine/testutil.h"

namespace tarvo::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Without a file argument the fact belongs to no file; relations and properties are added by the
// tests themselves.
facts::Fact FactOf(const char* kind, const char* name, const char* file = "") {
  facts::Fact f;
  f.kind = kind;
  f.name = name;
  f.file = file;
  return f;
}

// The extension is copied into the callback, which therefore does not depend on the caller's
// pointer. The match is case-sensitive: an owner of ".md" would not claim "X.MD".
FileOwnerEntry Owner(const char* name, const char* ext) {
  return {name, [ext = std::string(ext)](std::string_view f) { return f.ends_with(ext); }};
}

// The buckets must add up to the files walked: 2 parsed + 3 excluded by kind + 3 skipped with
// cause are the 8 kept files, and the 4 the walk skipped make 12.
TEST(FileCensus, SortsEveryKeptFileIntoOneBucket) {
  facts::Store store;
  // The store's files carry the "web/" prefix and the kept list does not; a.py counts as parsed
  // only because the prefix joins the two.
  store.Add({FactOf("module", "m", "web/README.md"), FactOf("symbol", "s", "web/a.py")});
  const std::vector<std::string> kept = {"README.md", "a.py",   "b.py",     "c.py", "d.rs",
                                         "Makefile",  ".env",   "docs/X.MD"};
  // The first error names no file, so it explains none of the kept ones. c.py has two errors but
  // is one file: it is counted once, under the first message.
  const std::vector<facts::ParseError> errors = {{"python", "", "no file"},
                                                 {"python", "c.py", "bad indent"},
                                                 {"python", "c.py", "second error"}};
  // The owners are given out of order on purpose, since the cause must list them sorted. Of the
  // two owners of .py only pyright ran, which is enough for b.py to read "no facts emitted"
  // instead of "did not run".
  auto c = FileCensusOf(store, kept, "web/",
                        {Owner("rust", ".rs"), Owner("python", ".py"), Owner("pyright", ".py")},
                        {"pyright"}, 4, errors);
  EXPECT_EQ(c.files_walked, 12);
  EXPECT_EQ(c.excluded_by_ignore, 4);
  EXPECT_EQ(c.parsed, 2);  // README.md has facts though nobody owns it
  EXPECT_EQ(c.excluded_by_kind, 3);
  EXPECT_THAT(c.excluded_kinds, ElementsAre(Pair("(no extension)", 1), Pair(".env", 1), Pair(".md", 1)));
  // These are b.py (claimed, no facts), c.py (parse error) and d.rs (its owner did not run).
  EXPECT_EQ(c.skipped_with_cause, 3);
  EXPECT_TRUE(c.Sums());
  EXPECT_EQ(c.top_skip_causes.size(), 3u);
  std::vector<std::string> causes;
  for (const auto& cc : c.top_skip_causes) causes.push_back(cc.cause);
  EXPECT_THAT(causes, ElementsAre("claimed by pyright, python, no facts emitted",
                                  "claimed by rust, which did not run this snapshot",
                                  "python: bad indent"));
}

// Twelve causes compete for ten places. e11 has four files and leads; the other eleven have one
// each and are ordered as text, so e8 and e9 fall off the end.
TEST(FileCensus, TopCausesKeepTheTenMostFrequentTiesByText) {
  std::vector<std::string> kept;
  std::vector<facts::ParseError> errors;
  for (int i = 0; i < 12; ++i) {
    // One file for each i, but four for i = 11, so that the most frequent cause is also the last
    // one added.
    for (int k = 0; k <= (i == 11 ? 3 : 0); ++k) {
      std::string f = "f" + std::to_string(i) + "_" + std::to_string(k) + ".go";
      kept.push_back(f);
      errors.push_back({"go", f, "e" + std::to_string(i)});
    }
  }
  facts::Store store;
  auto c = FileCensusOf(store, kept, "", {Owner("go", ".go")}, {"go"}, 0, errors);
  ASSERT_EQ(c.top_skip_causes.size(), 10u);
  EXPECT_EQ(c.top_skip_causes[0].cause, "go: e11");
  EXPECT_EQ(c.top_skip_causes[0].count, 4);
  EXPECT_EQ(c.top_skip_causes[1].cause, "go: e0");
  EXPECT_EQ(c.top_skip_causes[2].cause, "go: e1");
  // Text order, not number order: "e10" sorts before "e2".
  EXPECT_EQ(c.top_skip_causes[3].cause, "go: e10");
}

// A bare package and a bare scoped name give no prefix, since nothing follows them; " /a/b/ "
// shows that outer blanks and slashes do not count.
TEST(UnresolvedImportPrefix, TakesPackageOrScope) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {{"a/b/c", "a"},   {"lodash", ""},        {"lodash/fp", "lodash"}, {"./x/y", ""},
               {"@s/n", ""},     {"@s/n/x", "@s/n"},    {" /a/b/ ", "a"},        {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(UnresolvedImportPrefix(c.in), c.want) << c.in;
}

// Each input that must be counted stands beside a similar one that must not, so a filter that is
// too wide or too narrow changes a number.
TEST(UnseenCensus, CountsWhatLiesOutsideTheGraph) {
  facts::Fact mod = FactOf("module", "app", "app.ts");
  mod.AddRelation("imports", "lodash");
  mod.AddRelation("imports", "lodash/fp");
  mod.AddRelation("imports", "lib");  // inside the graph
  mod.AddRelation("depends_on", "payments");
  // A call to an unknown name does not appear in the expected result, which holds imports and
  // depends_on alone.
  mod.AddRelation("calls", "nowhere");
  facts::Fact dep = FactOf("dependency", "express");
  // The depends_on of this framework dependency is not counted either: the expected 1 is the
  // module's "payments".
  dep.SetProp("source", "framework");
  dep.AddRelation("depends_on", "express-core");
  facts::Fact dyn = FactOf("file_ref", "dyn", "dyn.rb");
  dyn.SetProp("dynamic_send_prefixes", base::Value(base::StringList{"handle_"}));
  facts::Fact nulldyn = FactOf("file_ref", "nd", "plain.rb");
  // A null property must not mark plain.rb as a file with dynamic sends, or the class Plain would
  // be counted beside Dyn.
  nulldyn.SetProp("dynamic_send_prefixes", base::Value());
  facts::Fact cls = FactOf("symbol", "Dyn", "dyn.rb");
  cls.SetProp("symbol_kind", "class");
  facts::Fact plain = FactOf("symbol", "Plain", "plain.rb");
  plain.SetProp("symbol_kind", "class");
  facts::Store store;
  store.Add({mod, FactOf("module", "lib"), dep, dyn, nulldyn, cls, plain});

  facts::ProviderRecord skipped, silent, counted;
  skipped.name = "scip";
  skipped.skipped = true;
  skipped.reason = "binary missing";
  // Skipped without a reason, this provider has nothing to report and gets no entry; the two
  // entries expected are scip and lsif.
  silent.name = "quiet";
  silent.skipped = true;
  counted.name = "lsif";
  counted.census = facts::ProviderCensus{};
  // The counts are 1, 2, 0, 1, 2, 0 for c1 to c6. Sorted by count and then by text that is c2, c5,
  // c1, c4, c3, c6, of which the first five stay.
  for (int i = 1; i <= 6; ++i) counted.census->skip_causes.push_back({"c" + std::to_string(i), i % 3});
  std::vector<facts::Insight> insights(2);
  insights[0].title = "Constraint exemption on X: the pattern matches nothing";
  insights[1].title = "Constraint exemption on Y: fine";

  auto u = UnseenCensusOf(store, 7, 2, {skipped, silent, counted}, insights);
  EXPECT_EQ(u.files_excluded_by_ignore, 7);
  EXPECT_EQ(u.dirs_excluded_by_ignore, 2);
  ASSERT_EQ(u.provider_skips.size(), 2u);
  EXPECT_EQ(u.provider_skips[0].reason, "binary missing");
  std::vector<std::string> causes;
  for (const auto& c : u.provider_skips[1].causes) causes.push_back(c.cause);
  EXPECT_THAT(causes, ElementsAre("c2", "c5", "c1", "c4", "c3"));
  EXPECT_THAT(u.outside_graph, ElementsAre(Pair("depends_on", 1), Pair("imports", 2)));
  // Two imports lie outside the graph but only "lodash/fp" has a prefix; the bare "lodash" adds
  // none.
  EXPECT_THAT(u.outside_graph_prefixes, ElementsAre(Pair("lodash", 1)));
  EXPECT_EQ(u.dynamic_feature_classes, 1);
  // Only the title that says the pattern matches nothing counts as a dead exemption.
  EXPECT_EQ(u.dead_exemptions, 1);
}

// An empty target names a fact only when some fact has no name.
TEST(UnseenCensus, EmptyTargetIsInsideTheGraphOnlyBesideANamelessFact) {
  facts::Fact mod = FactOf("module", "app", "app.ts");
  mod.AddRelation("depends_on", "");
  for (bool nameless : {false, true}) {
    facts::Store store;
    store.Add(mod);
    if (nameless) store.Add(FactOf("module", ""));
    auto u = UnseenCensusOf(store, 0, 0, {}, {});
    EXPECT_EQ(u.outside_graph.size(), nameless ? 0u : 1u) << nameless;
  }
}

// The store is read in ranges on the workers: what one range finds (a
// nameless fact, a file with dynamic sends) counts for facts in the others.
TEST(UnseenCensus, FindingsInOneRangeCountForTheOthers) {
  constexpr int kFiller = 40000;  // several ranges of facts
  facts::Fact mod = FactOf("module", "app", "app.ts");
  mod.AddRelation("depends_on", "");
  mod.AddRelation("imports", "lodash/fp");
  facts::Fact cls = FactOf("symbol", "Dyn", "dyn.rb");
  cls.SetProp("symbol_kind", "class");
  facts::Fact dyn = FactOf("file_ref", "dyn", "dyn.rb");
  dyn.SetProp("dynamic_send_suffixes", base::Value(base::StringList{"_handler"}));
  facts::Fact late = FactOf("module", "late", "late.ts");
  late.AddRelation("imports", "lodash/map");
  for (bool nameless : {false, true}) {
    // The order matters: the class stands far ahead of the file_ref that makes its file dynamic,
    // and the empty target far ahead of the nameless fact. A range that judged by its own facts
    // alone would get both wrong.
    std::vector<facts::Fact> all = {mod, cls};
    for (int i = 0; i < kFiller; ++i) all.push_back(FactOf("symbol", "s", "f.ts"));
    all.push_back(dyn);
    for (int i = 0; i < kFiller; ++i) all.push_back(FactOf("symbol", "t", "g.ts"));
    all.push_back(late);
    if (nameless) all.push_back(FactOf("module", ""));
    facts::Store store;
    store.Add(all);
    auto u = UnseenCensusOf(store, 0, 0, {}, {});
    EXPECT_EQ(u.dynamic_feature_classes, 1) << nameless;
    // One lodash import is in the first fact and one behind the filler, so the count of 2 needs
    // the ranges' results added up.
    EXPECT_THAT(u.outside_graph_prefixes, ElementsAre(Pair("lodash", 2))) << nameless;
    if (nameless) {
      EXPECT_THAT(u.outside_graph, ElementsAre(Pair("imports", 2)));
    } else {
      EXPECT_THAT(u.outside_graph, ElementsAre(Pair("depends_on", 1), Pair("imports", 2)));
    }
  }
}

// The member supplies the path, git state and file hashes, while snapshot id, fact count and
// explainers stay the union's, because the graph served is still the union.
TEST(MemberProvenance, MemberDescribesWalkAndGitUnionKeepsIdentity) {
  facts::SnapshotMeta uni;
  uni.repo_path = "/u";
  uni.snapshot_id = "sha256:u";
  uni.fact_count = 99;
  uni.explainers = facts::StringList{"e"};
  facts::SnapshotMeta member;
  member.repo_path = "/u/api";
  member.git = facts::GitInfo{};
  member.git->commit = "abc";
  member.file_hashes = {{"a.go", "h", ""}};
  member.snapshot_id = "sha256:m";
  member.fact_count = 5;
  auto m = WithMemberProvenance(uni, member);
  EXPECT_EQ(m.repo_path, "/u/api");
  EXPECT_EQ(m.git->commit, "abc");
  EXPECT_EQ(m.file_hashes.size(), 1u);
  EXPECT_EQ(m.snapshot_id, "sha256:u");
  EXPECT_EQ(m.fact_count, 99);
  EXPECT_EQ(m.explainers, uni.explainers);
}

// The member's own snapshot id must not show through: a member path still answers with the union's
// id.
TEST(MetaFor, MemberPathGetsProvenanceOthersTheServedMeta) {
  facts::SnapshotMeta uni;
  uni.repo_path = "/u";
  uni.snapshot_id = "sha256:u";
  facts::SnapshotMeta api;
  api.repo_path = "/u/api";
  api.snapshot_id = "sha256:api";
  const std::map<std::string, facts::SnapshotMeta> members = {{"/u/api", api}};
  // Without a served snapshot the result is empty even though the path is a known member.
  EXPECT_EQ(MetaFor(nullptr, members, "/u/api").repo_path, "");
  // The path is normalised before the lookup: "/u/./api/" finds the key "/u/api".
  auto m = MetaFor(&uni, members, "/u/./api/");
  EXPECT_EQ(m.repo_path, "/u/api");
  EXPECT_EQ(m.snapshot_id, "sha256:u");
  EXPECT_EQ(MetaFor(&uni, members, "/elsewhere").repo_path, "/u");
}

TEST(RepoStates, SingleRepositoryHasNone) {
  EXPECT_TRUE(RepoStates({"a"}, {"/tmp"}, ".tarvo").empty());
  // Paths without a repository still give one state each, with an empty commit, and the labels z,
  // a come back sorted.
  auto states = RepoStates({"z", "a"}, {"/nonexistent/z", "/nonexistent/a"}, ".tarvo");
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].label, "a");
  EXPECT_EQ(states[0].commit, "");
  EXPECT_FALSE(states[0].dirty);
}

// A union's history revision records the states the write read ahead for
// the receipt: git is not asked again, even when the tree changed since.
TEST(RepoStates, TakeTheStatesReadAhead) {
  testing::TempDir t;
  const std::string a = t.Mkdir("a");
  const std::string b = t.Mkdir("b");
  testing::Git(a, {"init", "-q", "-b", "main"});
  t.Write("a/main.go", "package main\n");
  testing::Git(a, {"add", "."});
  testing::Git(a, {"commit", "-q", "-m", "one"});
  const PendingGitStates ahead({a}, ".tarvo");
  // The state has to be read while the tree is still clean; the untracked file written next is
  // what makes a later reading dirty.
  ASSERT_TRUE(ahead.Get(a).has_value());
  t.Write("a/new.go", "package main\n");

  const auto read_ahead = RepoStates({"a", "b"}, {a, b}, ".tarvo", &ahead);
  const auto asked_now = RepoStates({"a", "b"}, {a, b}, ".tarvo");
  ASSERT_EQ(read_ahead.size(), 2u);
  ASSERT_EQ(asked_now.size(), 2u);
  EXPECT_EQ(read_ahead[0].commit, ahead.Get(a)->commit);
  EXPECT_FALSE(read_ahead[0].dirty);
  EXPECT_TRUE(asked_now[0].dirty);
  EXPECT_EQ(read_ahead[1].commit, "");  // b: not covered, asked, no git tree
}

}  // namespace
}  // namespace tarvo::engine
