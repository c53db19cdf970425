/*
 * Checks how the store keeps its fact list, its indexes and its graph in step as facts are added,
 * relabelled, edited in place, removed and cleared. Most tests change a small store and then read
 * it back through the index lookups, whose order is part of what is expected. Others hold a
 * FactList across a change to see what a view keeps and what it shares with the store. Facts that
 * bear the same name are told apart by their line numbers.
 */
#include "internal/facts/store.h"

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/temp_tree_test.h"
#include "internal/facts/graph.h"
#include "internal/facts/graph_testutil.h"

namespace tarvo::facts {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using testing::F;
using testing::Names;

// The lines of facts, which the fixtures use to tell facts apart.
std::vector<int32_t> Lines(const std::vector<Fact>& facts) {
  std::vector<int32_t> out;
  for (const Fact& f : facts) out.push_back(f.line);
  return out;
}

// An empty kind is an index key like any other, while an empty name, file or label puts a fact
// into no list. Both facts are still stored and counted.
TEST(FactsStore, EmptyFieldsAreIndexedOnlyByKind) {
  Store s;
  s.Add(F("", ""));
  s.Add(F("module", "", "", ""));
  EXPECT_EQ(s.Count(), 2u);
  EXPECT_EQ(s.ByKind("").size(), 1u);
  EXPECT_EQ(s.Modules().size(), 1u);
  EXPECT_THAT(s.ByName(""), IsEmpty());
  EXPECT_THAT(s.ByFile(""), IsEmpty());
  EXPECT_THAT(s.ByRepo(""), IsEmpty());
  EXPECT_EQ(s.CountByRepo(""), 0);
  EXPECT_THAT(s.RepoLabels(), IsEmpty());
  EXPECT_THAT(s.ByKind("nope"), IsEmpty());
}

TEST(FactsStore, IndexReadsFollowAdditionOrder) {
  Store s;
  s.Add({F("symbol", "a", "x.ts", "r", 1), F("symbol", "a", "y.ts", "q", 2)});
  // The first batch already gives the name two positions; the next Add must extend that list, not
  // replace it.
  EXPECT_THAT(Lines(s.ByName("a")), ElementsAre(1, 2));
  s.Add(F("module", "a", "x.ts", "r", 3));
  EXPECT_THAT(Lines(s.ByName("a")), ElementsAre(1, 2, 3));
  EXPECT_THAT(Lines(s.LookupByExactName("a")), ElementsAre(1, 2, 3));
  EXPECT_THAT(Lines(s.ByFile("x.ts")), ElementsAre(1, 3));
  EXPECT_THAT(Lines(s.ByRepo("r")), ElementsAre(1, 3));
  EXPECT_THAT(Lines(s.Symbols()), ElementsAre(1, 2));
  EXPECT_EQ(s.CountByRepo("r"), 2);
  // Labels come back sorted, although r was added before q.
  EXPECT_THAT(s.RepoLabels(), ElementsAre("q", "r"));
  // Lookup by name is exact and respects case, unlike the name filter of a query.
  EXPECT_THAT(s.ByName("A"), IsEmpty());
}

// Addresses are compared, not contents, so a visit that handed out copies would fail.
TEST(FactsStore, EachNamedVisitsTheStoredFactsThemselvesInIndexOrder) {
  Store s;
  s.Add({F("symbol", "a", "x.ts", "r", 1), F("symbol", "b", "x.ts", "r", 2), F("module", "a", "", "q", 3),
         F("symbol", "", "y.ts", "r", 4)});
  const FactList stored = s.FactsRef();
  const auto visited = [&s](std::string_view name) {
    std::vector<const Fact*> out;
    s.EachNamed(name, [&out](const Fact& f) { out.push_back(&f); });
    return out;
  };
  // A shared name, a single one, and names no fact bears.
  EXPECT_THAT(visited("a"), ElementsAre(&stored[0], &stored[2]));
  EXPECT_THAT(visited("b"), ElementsAre(&stored[1]));
  EXPECT_THAT(visited(""), IsEmpty());
  EXPECT_THAT(visited("A"), IsEmpty());

  // The positions follow a removal.
  s.RemoveWhere([](const Fact& f) { return f.line == 1; });
  const FactList after = s.FactsRef();
  std::vector<int32_t> lines;
  s.EachNamed("a", [&lines](const Fact& f) { lines.push_back(f.line); });
  EXPECT_THAT(lines, ElementsAre(3));
  EXPECT_THAT(visited("a"), ElementsAre(&after[1]));
}

// The store does not merge equal facts: each copy has a position of its own, and the indexes list
// both.
TEST(FactsStore, SameFactTwiceIsStoredTwice) {
  Store s;
  Fact f = F("symbol", "a", "x.ts");
  s.Add({f, f});
  EXPECT_EQ(s.Count(), 2u);
  EXPECT_EQ(s.ByName("a").size(), 2u);
  EXPECT_EQ(s.ByFile("x.ts").size(), 2u);
}

TEST(FactsStore, AddInternsPathsAndTargetsWithoutTouchingSharedLists) {
  // Equal texts built apart, so that only interning can make them share.
  const auto text = [](std::string_view a, std::string_view b) {
    return Str(std::string(a) + std::string(b));
  };
  std::vector<Fact> batch;
  for (int i = 0; i < 3; i++) {
    Fact f = F("symbol", "f" + std::to_string(i), text("src/", "a.ts"));
    f.AddRelation("calls", text("pkg.", "F"));
    batch.push_back(std::move(f));
  }
  const Fact kept = batch[2];  // the caller still holds this relation list
  Store s;
  // The first two facts go in as sole holders of their relation lists, whose targets can be
  // interned in place. The third still shares its list with kept.
  s.Add(std::move(batch));

  FactList facts = s.FactsRef();
  EXPECT_TRUE(facts[0].file.shares_with(facts[1].file));
  // The third fact's path is interned all the same, because the path belongs to the fact and not
  // to the shared relation list.
  EXPECT_TRUE(facts[0].file.shares_with(facts[2].file));
  EXPECT_TRUE(facts[0].Rels()[0].target.shares_with(facts[1].Rels()[0].target));
  // The shared list was neither edited nor copied.
  EXPECT_TRUE(facts[2].relations.shares_with(kept.relations));
  // Interning this target would have changed the list under the caller's copy, so it keeps its own
  // text.
  EXPECT_FALSE(kept.Rels()[0].target.shares_with(facts[0].Rels()[0].target));
}

// Three copies are edited after the Add: the caller's own, one from All and one from ByName. The
// stored fact must keep the value 1 and its single relation.
TEST(FactsStore, CopiesHandedOutAreIndependent) {
  Store s;
  Fact f = F("symbol", "a", "x.ts");
  f.SetProp("k", 1);
  f.AddRelation("calls", "b");
  s.Add(f);
  f.SetProp("k", 2);  // the caller's copy after Add

  std::vector<Fact> all = s.All();
  all[0].SetProp("k", 3);
  all[0].AddRelation("calls", "c");
  std::vector<Fact> by_name = s.ByName("a");
  by_name[0].DelProp("k");

  const Fact& stored = s.FactsRef()[0];
  EXPECT_EQ(*stored.PropAny("k").as_int(), 1);
  EXPECT_EQ(stored.Rels().size(), 1u);
}

// A view keeps the list it was taken from: later additions do not lengthen it, and neither a
// removal nor Clear empties it.
TEST(FactsStore, FactsRefKeepsItsListThroughGrowthAndRemoval) {
  Store s;
  s.Add(F("symbol", "a", "x.ts", "", 1));
  FactList view = s.FactsRef();
  // Enough additions to outgrow any capacity the first list had.
  for (int i = 0; i < 1000; i++) s.Add(F("symbol", "n" + std::to_string(i)));
  ASSERT_EQ(view.size(), 1u);
  EXPECT_EQ(view[0].name, "a");
  EXPECT_EQ(s.Count(), 1001u);

  // Taken after the growth, this view holds all 1001 facts while the store itself goes down to
  // none.
  FactList second = s.FactsRef();
  EXPECT_EQ(s.RemoveWhere([](const Fact& f) { return f.name == "a"; }), 1);
  s.Clear();
  EXPECT_EQ(second.size(), 1001u);
  EXPECT_EQ(second[0].name, "a");
  EXPECT_EQ(second[1000].name, "n999");
  EXPECT_EQ(s.Count(), 0u);
}

// A view fixes which facts it lists, not their contents: an edit made in place is seen by views
// taken earlier.
TEST(FactsStore, InPlaceEditsShowThroughFactsRef) {
  Store s;
  s.Add(F("symbol", "a", "x.ts"));
  FactList view = s.FactsRef();
  s.SetPropRange(0, "generated", true, [](std::string_view) { return true; });
  EXPECT_TRUE(view[0].PropBool("generated"));
}

TEST(FactsStore, ByRelationTakesEachFactOnce) {
  Store s;
  Fact a = F("symbol", "a");
  a.AddRelation("calls", "x");
  // A second relation of the same kind must not list the fact twice.
  a.AddRelation("calls", "y");
  Fact b = F("symbol", "b");
  b.AddRelation("imports", "x");
  Fact c = F("symbol", "c");
  c.AddRelation("calls", "z");
  s.Add({a, b, c});
  EXPECT_THAT(Names(s.ByRelation("calls")), ElementsAre("a", "c"));
  // Relation kinds are compared exactly, case included.
  EXPECT_THAT(s.ByRelation("Calls"), IsEmpty());
}

TEST(FactsStore, FileAccounting) {
  const base::TempTree tmp("facts-store");
  const std::filesystem::path dir = tmp.path();
  std::filesystem::create_directories(dir / "src" / "sub");
  std::ofstream(dir / "src" / "a.ts") << "12345";
  std::ofstream(dir / "abs.ts") << "123";

  Store s;
  const std::string abs = (dir / "abs.ts").string();
  // Stored paths carry the prefix u/, while the file list below does not; the methods join the two
  // before looking a file up. The absolute path gets the prefix as well.
  s.Add({F("symbol", "a", "u/src/a.ts"), F("symbol", "d", "u/src/sub"),
         F("symbol", "m", "u/src/missing.ts"), F("symbol", "abs", "u/" + abs)});

  const std::vector<std::string> files = {"src/a.ts", "src/a.ts", "src/b.ts", "src/sub",
                                          "src/missing.ts", abs};
  // Entries are counted, not distinct files: src/a.ts twice, the directory, the missing file and
  // the absolute path make 5. Only src/b.ts has no fact.
  EXPECT_EQ(s.CountFilesWithFacts(files, "u/"), 5);
  // Without the prefix none of the listed paths equals a stored one.
  EXPECT_EQ(s.CountFilesWithFacts(files, ""), 0);
  // Here the repeated src/a.ts appears once, so four names remain of the five counted entries.
  EXPECT_THAT(s.FilesWithFacts(files, "u/"),
              UnorderedElementsAre("src/a.ts", "src/sub", "src/missing.ts", abs));
  // a.ts counts twice (it is listed twice); the directory and the missing
  // file add nothing; the absolute entry is used unchanged.
  EXPECT_EQ(s.SourceBytesWithFacts(files, "u/", dir.string()), 5 + 5 + 3);
  // Read in ranges on several threads, a long list sums as one thread does.
  std::vector<std::string> many;
  // Six entries repeated 700 times make a list of 4200, and the expected sum is 700 times the 13
  // bytes found above.
  for (int i = 0; i < 700; ++i) many.insert(many.end(), files.begin(), files.end());
  EXPECT_EQ(s.SourceBytesWithFacts(many, "u/", dir.string(), 4), 700 * (5 + 5 + 3));

}

TEST(FactsStore, HasFileOutsideLooksAtTheLabelsFactsOfTheKind) {
  Store s;
  s.Add({F("symbol", "a", "b/x.ts", "b"), F("symbol", "nofile", "", "b"),
         F("module", "m", "y.ts", "b"), F("symbol", "c", "z.ts", "c")});
  // The one symbol of b with a path lies under b/, and the symbol without a file does not count as
  // outside.
  EXPECT_FALSE(s.HasFileOutside("b", "symbol", "b/"));
  EXPECT_TRUE(s.HasFileOutside("b", "module", "b/"));
  EXPECT_TRUE(s.HasFileOutside("c", "symbol", "c/"));
  // A label with no facts has nothing outside, whatever the prefix.
  EXPECT_FALSE(s.HasFileOutside("none", "symbol", ""));
}

TEST(FactsStore, SetRepoRangeLabelsOnlyUnlabelledFactsFromStart) {
  Store s;
  s.Add({F("symbol", "0"), F("symbol", "1", "", "old"), F("symbol", "2"), F("symbol", "3")});
  // Position 0 has no label either, but it lies before the start and must stay that way.
  s.SetRepoRange(2, "new");
  EXPECT_THAT(Names(s.ByRepo("new")), ElementsAre("2", "3"));
  EXPECT_THAT(Names(s.ByRepo("old")), ElementsAre("1"));
  EXPECT_EQ(s.FactsRef()[0].repo, "");
}

TEST(FactsStore, TagRangeMovesLabelsAndPrefixesPaths) {
  Store s;
  s.Add({F("symbol", "0", "keep.ts", "r"), F("symbol", "1", "a.ts", "r"), F("symbol", "2", "", "q"),
         F("symbol", "3", "a.ts")});
  // Unlike SetRepoRange, this replaces labels that are already set: position 1 moves from r and
  // position 2 from q. Position 0 lies before the start and keeps both label and path.
  s.TagRange(1, "b", "b/");
  EXPECT_THAT(Names(s.ByRepo("b")), ElementsAre("1", "2", "3"));
  EXPECT_THAT(Names(s.ByRepo("r")), ElementsAre("0"));
  EXPECT_THAT(s.ByRepo("q"), IsEmpty());
  // The label q has lost its last fact, so it must vanish from the list of labels too.
  EXPECT_THAT(s.RepoLabels(), ElementsAre("b", "r"));
  EXPECT_THAT(s.ByFile("a.ts"), IsEmpty());
  EXPECT_THAT(Names(s.ByFile("b/a.ts")), ElementsAre("1", "3"));

  // The prefix is added without looking: a second pass prefixes again.
  s.TagRange(1, "b", "b/");
  EXPECT_THAT(s.ByFile("b/a.ts"), IsEmpty());
  EXPECT_THAT(Names(s.ByFile("b/b/a.ts")), ElementsAre("1", "3"));
  // Tagging with the label a fact already has must not enter its position in the label's list a
  // second time.
  EXPECT_THAT(Names(s.ByRepo("b")), ElementsAre("1", "2", "3"));
}

TEST(FactsStore, TagUntaggedLabelsAndPrefixesTheLabelsFacts) {
  Store s;
  s.Add({F("symbol", "x", "x.ts"), F("symbol", "y", "b/y.ts", "b"), F("symbol", "z", "z.ts", "c")});
  // The result counts the facts newly labelled, which is just x. The path of y already begins with
  // b/ and must not be prefixed again, and z belongs to another label.
  EXPECT_EQ(s.TagUntagged("b", "b/"), 1);
  FactList facts = s.FactsRef();
  EXPECT_EQ(facts[0].repo, "b");
  EXPECT_EQ(facts[0].file, "b/x.ts");
  EXPECT_EQ(facts[1].file, "b/y.ts");
  EXPECT_EQ(facts[2].repo, "c");
  EXPECT_EQ(facts[2].file, "z.ts");
  // Position 0 is appended to the existing list of b, so it comes after y.
  EXPECT_THAT(Names(s.ByRepo("b")), ElementsAre("y", "x"));
  EXPECT_THAT(s.ByFile("x.ts"), IsEmpty());
  EXPECT_THAT(Names(s.ByFile("z.ts")), ElementsAre("z"));
}

TEST(FactsStore, MovedPositionGoesToTheEndOfItsNewFileList) {
  Store s;
  s.Add(F("symbol", "p0", "x.ts", "", 0));
  for (int i = 1; i < 5; i++) s.Add(F("symbol", "p" + std::to_string(i), "", "b", i));
  s.Add(F("symbol", "p5", "b/x.ts", "b", 5));
  s.TagUntagged("b", "b/");
  // The list of b/x.ts held position 5 before position 0 moved there; the move appends and does
  // not sort.
  EXPECT_THAT(Lines(s.ByFile("b/x.ts")), ElementsAre(5, 0));
}

TEST(FactsStore, SetPropRangeSetsAcceptedFilesFromStart) {
  Store s;
  Fact has_props = F("symbol", "2", "gen/b.ts");
  has_props.SetProp("generated", false);
  s.Add({F("symbol", "0", "gen/a.ts"), F("symbol", "1", ""), has_props, F("symbol", "3", "src/c.ts"),
         F("symbol", "4", "gen/d.ts")});
  // The start leaves out position 0 although its path would be accepted. Positions 2 and 4 are
  // set, which gives the count of 2.
  const int64_t n = s.SetPropRange(1, "generated", true,
                                   [](std::string_view file) { return file.starts_with("gen/"); });
  EXPECT_EQ(n, 2);
  FactList facts = s.FactsRef();
  // Facts that are passed over must not even gain an empty set of props.
  EXPECT_TRUE(facts[0].props.absent());
  EXPECT_TRUE(facts[1].props.absent());
  EXPECT_TRUE(facts[2].PropBool("generated"));
  EXPECT_TRUE(facts[3].props.absent());
  EXPECT_TRUE(facts[4].PropBool("generated"));
  EXPECT_FALSE(has_props.PropBool("generated"));  // the caller's copy
}

TEST(FactsStore, UpdateRangeAndWhereEditInPlace) {
  Store s;
  s.Add({F("symbol", "0"), F("symbol", "1"), F("symbol", "2")});
  s.UpdateRange(1, [](Fact& f) { f.line = 10; });
  EXPECT_THAT(Lines(s.All()), ElementsAre(0, 10, 10));
  s.UpdateWhere([](Fact& f) { f.AddRelation("calls", "x"); });
  // Relations added in place are found at once by the lookup.
  EXPECT_EQ(s.ByRelation("calls").size(), 3u);
}

// A reader started beside the build gets the graph, not its absence, and
// one that asks after the promise ends is not held.
TEST(FactsStore, GraphReadersWaitForAPromisedGraph) {
  Store s;
  std::vector<Fact> facts;
  // Every fact calls s0, s0 itself included, so the reverse lookup must return all 20000.
  for (int i = 0; i < 20000; ++i) facts.push_back(F("symbol", "s" + std::to_string(i)).Rel("calls", "s0"));
  s.Add(std::move(facts));
  std::shared_ptr<const Graph> seen;
  std::vector<Fact> callers;
  {
    // The promise must exist before the reader starts, or the reader could ask first and find no
    // graph. The optional lets it end before the scope does.
    std::optional<Store::GraphPromise> promise(std::in_place, s);
    std::thread reader([&] {
      seen = s.GetGraph();
      callers = s.ReverseLookup("s0", "calls");
    });
    s.BuildGraph();
    // Ended after the build, so a reader released here finds the graph in place.
    promise.reset();
    // The reader writes seen and callers without a lock; joining it makes them readable below.
    reader.join();
  }
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->NodeCount(), 20000u);
  EXPECT_EQ(callers.size(), 20000u);
  EXPECT_EQ(s.GetGraph(), seen);
}

TEST(FactsStore, UpdateAtEditsTheGivenPositionsInOrder) {
  Store s;
  s.Add({F("symbol", "0"), F("symbol", "1"), F("symbol", "2"), F("symbol", "3")});
  const std::vector<size_t> at = {1, 3, 9};  // 9 lies past the end
  std::vector<size_t> seen;
  // The callback gets the index into the given list, not the position in the store: 0 for position
  // 1 and 1 for position 3. Position 9 is skipped without a call.
  s.UpdateAt(at, [&](size_t k, Fact& f) {
    seen.push_back(k);
    f.line = static_cast<int32_t>(100 + k);
  });
  EXPECT_THAT(seen, ElementsAre(0, 1));
  EXPECT_THAT(Lines(s.All()), ElementsAre(0, 100, 0, 101));
}

TEST(FactsStore, RemoveWhereRenumbersRebuildsAndDropsTheGraph) {
  Store s;
  s.Add({F("symbol", "a", "x.ts", "r", 0), F("module", "gone", "x.ts", "r", 1),
         F("symbol", "a", "y.ts", "", 2), F("symbol", "b", "x.ts", "r", 3),
         F("module", "gone", "z.ts", "", 4)});
  s.BuildGraph();
  ASSERT_NE(s.GetGraph(), nullptr);

  // A removal that matches nothing changes no position, so the graph stays.
  EXPECT_EQ(s.RemoveWhere([](const Fact&) { return false; }), 0);
  EXPECT_NE(s.GetGraph(), nullptr);

  EXPECT_EQ(s.RemoveWhere([](const Fact& f) { return f.name == "gone" || f.line == 2; }), 3);
  EXPECT_EQ(s.GetGraph(), nullptr);
  EXPECT_THAT(Lines(s.All()), ElementsAre(0, 3));
  EXPECT_THAT(Lines(s.ByName("a")), ElementsAre(0));
  EXPECT_THAT(s.ByName("gone"), IsEmpty());
  EXPECT_THAT(Lines(s.ByFile("x.ts")), ElementsAre(0, 3));
  // Lists that lost their last fact must read as empty.
  EXPECT_THAT(s.ByFile("z.ts"), IsEmpty());
  EXPECT_THAT(s.Modules(), IsEmpty());
  EXPECT_THAT(Lines(s.ByRepo("r")), ElementsAre(0, 3));

  // New facts are indexed at the new positions.
  s.Add(F("symbol", "a", "x.ts", "", 9));
  // The name had two facts, fell back to one and now has two again; the new position must join the
  // one that survived.
  EXPECT_THAT(Lines(s.ByName("a")), ElementsAre(0, 9));
}

TEST(FactsStore, GraphCoversTheFactsPresentWhenBuilt) {
  Store s;
  s.Add(F("symbol", "a"));
  s.BuildGraph();
  // Adding neither drops the graph nor extends it, in contrast to a removal: it still covers one
  // fact while the store has two.
  s.Add(F("symbol", "b"));
  ASSERT_NE(s.GetGraph(), nullptr);
  EXPECT_EQ(s.GetGraph()->Facts().size(), 1u);
  EXPECT_EQ(s.Count(), 2u);
}

TEST(FactsStore, ClearResetsEverything) {
  Store s;
  // Two facts share a name here, so that Clear has a duplicate-name list to discard.
  s.Add({F("symbol", "a", "x.ts", "r"), F("symbol", "a")});
  auto aliases = std::make_shared<TargetAliases>();
  (*aliases)["t"] = FactKey{"r", "symbol", "a", "x.ts"};
  s.SetTargetAliases(aliases);
  EXPECT_EQ(s.Aliases(), aliases);  // the map itself, not a copy
  s.BuildGraph();
  s.Freeze();

  // Clear works on a frozen store and also lifts the freeze, so the Add below is accepted again.
  s.Clear();
  EXPECT_EQ(s.Count(), 0u);
  EXPECT_FALSE(s.Frozen());
  EXPECT_EQ(s.Aliases(), nullptr);
  EXPECT_EQ(s.GetGraph(), nullptr);
  EXPECT_THAT(s.ByName("a"), IsEmpty());
  EXPECT_THAT(s.RepoLabels(), IsEmpty());

  // The duplicate-name lists went too: a name is single again.
  s.Add({F("symbol", "a", "", "", 7)});
  EXPECT_THAT(Lines(s.ByName("a")), ElementsAre(7));
  s.SetTargetAliases(aliases);
  // Passing null takes the aliases away without clearing the facts.
  s.SetTargetAliases(nullptr);
  EXPECT_EQ(s.Aliases(), nullptr);
}

}  // namespace
}  // namespace tarvo::facts
