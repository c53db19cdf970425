/*
 * Checks the binder on small stores built by hand. Each binding test fills a facts::Store, runs
 * BindLogged, which binds in place and returns what went to stderr, and then compares that text
 * and the output of Rollups with literal strings. Because Bind edits the store it is given, a test
 * can bind the same store again, or change it in between, to see how earlier output is treated.
 * The last test calls the two free functions directly.
 */
#include "internal/linkers/binders/moduleedges/moduleedges.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/facts/graph_testutil.h"
#include "internal/facts/store.h"

namespace tarvo::binders::moduleedges {
namespace {

using facts::testing::F;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The directory serves as both name and file, so a symbol belongs to a module by its file's path:
// "a/run.go" lies in module "a".
F Module(std::string_view repo, std::string_view dir) { return F("module", dir).Repo(repo).File(dir); }
// The language is the first part of the groups in the unresolved breakdown, so edges from these
// symbols appear there as "go/calls/...".
F Sym(std::string_view repo, std::string_view name, std::string_view file) {
  return F("symbol", name).Repo(repo).File(file).Prop("language", "go");
}

std::string BindLogged(facts::Store& store) {
  ::testing::internal::CaptureStderr();
  // The capture has to be ended by GetCapturedStderr before the next one starts, since googletest
  // allows one stderr capture at a time. A failed Bind is therefore reported with EXPECT, which
  // lets the function go on to that call.
  Binder b;
  EXPECT_TRUE(b.Bind(base::Context(), store).ok());
  return ::testing::internal::GetCapturedStderr();
}

// "repo file name edges=N ->target" of every rolled-up fact in store order.
std::vector<std::string> Rollups(const facts::Store& store) {
  std::vector<std::string> out;
  for (const facts::Fact& f : store.ByKind("dependency")) {
    if (f.PropString("derived") != "symbol-rollup") continue;
    std::string s = f.repo.str() + " " + f.file.str() + " " + f.name.str();
    // A count that is not stored as an integer leaves the "edges=" part out, so the comparison
    // with the expected text fails.
    if (const int64_t* n = f.PropAny("symbol_edges").as_int()) s += " edges=" + std::to_string(*n);
    for (const facts::Relation& r : f.Rels()) s += " " + r.kind.str() + ">" + r.target.str();
    // The kind is mentioned only when it differs, which keeps the expected strings short and still
    // makes a wrong value fail the comparison.
    if (f.PropString("coupling_kind") != "symbol-rollup") s += " (no coupling_kind)";
    out.push_back(s);
  }
  return out;
}

// Modules a, b and c of repository svc; three calls from a into b, one
// inside a, and relation kinds that are no symbol edges.
std::vector<facts::Fact> Shop() {
  // The pair a -> b gets 3 edges: Save and Load through "calls" and Store through "instantiates".
  // The call to a.helper stays inside a, and the three relations to c.Thing must not produce a
  // pair a -> c.
  return {
      Module("svc", "a"), Module("svc", "b"), Module("svc", "c"),
      Sym("svc", "a.Run", "a/run.go").Rel("calls", "b.Save").Rel("calls", "b.Load").Rel("calls", "a.helper"),
      Sym("svc", "a.helper", "a/run.go").Rel("instantiates", "b.Store")
          .Rel("imports", "c.Thing").Rel("implements", "c.Thing").Rel("declares", "c.Thing"),
      Sym("svc", "b.Save", "b/save.go"), Sym("svc", "b.Load", "b/save.go"), Sym("svc", "b.Store", "b/store.go"),
      Sym("svc", "c.Thing", "c/thing.go"),
  };
}

TEST(ModuleEdges, RollsSymbolEdgesUpIntoOneFactPerModulePair) {
  facts::Store store;
  store.Add(Shop());
  // The call inside module a appears in none of the counts: it is neither an edge between modules
  // nor an unresolved one.
  EXPECT_THAT(BindLogged(store),
              HasSubstr("[module-edges] derived 1 module edge(s) from resolved symbol edges; 0 pair(s) an extractor "
                        "already connected, 0 symbol edge(s) not resolving to a production symbol, 0 landing in "
                        "another repository\n"));
  EXPECT_EQ(Rollups(store), (std::vector<std::string>{"svc a module-edge: a -> b edges=3 imports>b"}));

  // A second run replaces the first run's facts.
  BindLogged(store);
  // Had the first run's fact stayed beside the new one, this list would hold two entries.
  EXPECT_EQ(Rollups(store), (std::vector<std::string>{"svc a module-edge: a -> b edges=3 imports>b"}));
}

TEST(ModuleEdges, PairsAnExtractorConnectedAddNothingInAnyRepository) {
  facts::Store store;
  store.Add(Shop());
  // Repository other gets its own call from a into b, but no import fact. Its pair must still
  // count as connected, because svc's import covers a -> b wherever it occurs.
  store.Add({Module("other", "a"), Module("other", "b"), Module("other", "c"),
             Sym("other", "oa.Run", "a/run.go").Rel("calls", "ob.Save"), Sym("other", "ob.Save", "b/save.go")});
  // Only svc's extractor saw the import; the pair carries no repository.
  store.Add(F("dependency", "import b").Repo("svc").File("a/run.go").Rel("imports", "b"));
  // Nothing is derived here, so nothing is logged, although two pairs were skipped.
  EXPECT_THAT(BindLogged(store), IsEmpty());
  EXPECT_THAT(Rollups(store), IsEmpty());

  // The new call adds c -> b, which no import covers. The two pairs reported as connected are a ->
  // b in svc and a -> b in other.
  store.Add({Sym("other", "oc.Use", "c/use.go").Rel("calls", "ob.Save")});
  EXPECT_THAT(BindLogged(store), HasSubstr("derived 1 module edge(s) from resolved symbol edges; 2 pair(s) an "
                                           "extractor already connected,"));
  EXPECT_EQ(Rollups(store), (std::vector<std::string>{"other c module-edge: c -> b edges=1 imports>b"}));
}

TEST(ModuleEdges, SummarisesWhatStayedUnplaced) {
  facts::Store store;
  // Of the edges of src.main, lib.parse is placed and gives src -> lib. Five stay unresolved: the
  // fixture, other::parse, x.render and printf twice. ui.View resolves, but in repository web, so
  // it is counted apart. The fixture's file lies under both src and src/test, and the test module
  // claims it. The two symbols named render are in different repositories, so short names are
  // matched across the whole store. The call from ui.View to ui.render stays inside ui and adds
  // nothing.
  store.Add({
      Module("svc", "src"), Module("svc", "lib"), F("module", "src/test").Repo("svc").File("src/test")
          .Prop("module_role", "test"),
      Module("web", "ui"),
      F("symbol", "src.main").Repo("svc").File("src/main.cpp").Prop("language", "cpp")
          .Rel("calls", "lib.parse")
          .Rel("calls", "src/test.fixture")   // a symbol of a test module
          .Rel("calls", "other::parse")       // short name matches lib.parse only
          .Rel("calls", "x.render")           // two symbols are named render
          .Rel("calls", "printf")             // nothing like it
          .Rel("calls", "printf")
          .Rel("depends_on", "ui.View"),      // another repository
      F("symbol", "lib.parse").Repo("svc").File("lib/parse.cpp"),
      F("symbol", "src/test.fixture").Repo("svc").File("src/test/fixture.cpp"),
      F("symbol", "ui.View").Repo("web").File("ui/view.ts").Rel("calls", "ui.render"),
      F("symbol", "ui.render").Repo("web").File("ui/render.ts"),
      F("symbol", "lib.render").Repo("svc").File("lib/render.cpp"),
  });
  const std::string log = BindLogged(store);
  EXPECT_THAT(log, HasSubstr("derived 1 module edge(s) from resolved symbol edges; 0 pair(s) an extractor already "
                             "connected, 5 symbol edge(s) not resolving to a production symbol, 1 landing in another "
                             "repository\n"));
  // Groups come highest count first and then by name: no_symbol_match leads with 2, and the three
  // groups with 1 follow alphabetically.
  EXPECT_THAT(log, HasSubstr("[module-edges] unresolved symbol edge breakdown: cpp/calls/no_symbol_match=2, "
                             "cpp/calls/ambiguous_short_name_match=1, "
                             "cpp/calls/known_symbol_outside_production_module=1, "
                             "cpp/calls/unique_short_name_match=1\n"));
  EXPECT_THAT(log, HasSubstr("[module-edges] top unresolved cpp/calls/known_symbol_outside_production_module targets: "
                             "src/test.fixture=1\n"));
  EXPECT_THAT(log, HasSubstr("[module-edges] top unresolved cpp/calls/no_symbol_match targets: printf=2\n"));
  // The lines listing targets follow another order than the breakdown: ambiguous_short_name_match
  // with 1 comes before no_symbol_match with 2, so they are not sorted by count.
  EXPECT_LT(log.find("known_symbol_outside_production_module targets"), log.find("unique_short_name_match targets"));
  EXPECT_LT(log.find("ambiguous_short_name_match targets"), log.find("no_symbol_match targets"));
}

// The symbol tables are built in runs and shards at once; they still hold
// what one pass in store order gives: a name declared twice is placed
// where it was declared last, and both declarations count for its short
// name.
// The imports are read in runs of facts at once: one far past the first
// run connects its pair as one at the start does.
TEST(ModuleEdges, ImportsAnywhereInALargeStoreConnectTheirPair) {
  for (const bool at_end : {false, true}) {
    // Shop alone would give one a -> b fact, so an empty result below proves that the import was
    // found.
    std::vector<facts::Fact> all = Shop();
    const facts::Fact import = F("dependency", "import b").Repo("svc").File("a/run.go").Rel("imports", "b");
    if (!at_end) all.push_back(import);
    // These symbols have no relations and add no edges. They only put distance between the import
    // and the rest, 20000 facts against the 4096 of one kScanRange.
    for (int i = 0; i < 20000; ++i) all.push_back(Sym("svc", "fill.G" + std::to_string(i), "c/fill.go"));
    if (at_end) all.push_back(import);
    facts::Store store;
    store.Add(std::move(all));
    EXPECT_THAT(BindLogged(store), IsEmpty()) << at_end;
    EXPECT_THAT(Rollups(store), IsEmpty()) << at_end;
  }
}

// dup.F is declared in b, then 9000 facts later in c, and a.Run calls it from a. The edge must go
// to c, so a -> b would mean that an earlier placement won. other.F is not declared at all, and
// its short name F fits more than one declaration, which makes it ambiguous and not unique.
TEST(ModuleEdges, TablesBuiltAtOnceKeepTheLastPlacementInStoreOrder) {
  std::vector<facts::Fact> all = {Module("svc", "a"), Module("svc", "b"), Module("svc", "c"),
                                  Sym("svc", "dup.F", "b/f.go"),
                                  Sym("svc", "a.Run", "a/run.go").Rel("calls", "dup.F").Rel("calls", "other.F")};
  for (int i = 0; i < 9000; ++i) all.push_back(Sym("svc", "fill.G" + std::to_string(i), "a/fill.go"));
  all.push_back(Sym("svc", "dup.F", "c/f.go"));
  // A later declaration outside every module keeps the placement.
  all.push_back(Sym("svc", "dup.F", "elsewhere/f.go"));
  facts::Store store;
  store.Add(std::move(all));
  const std::string log = BindLogged(store);
  EXPECT_EQ(Rollups(store), (std::vector<std::string>{"svc a module-edge: a -> c edges=1 imports>c"}));
  // The line break right after the count shows that this is the only group in the breakdown.
  EXPECT_THAT(log, HasSubstr("unresolved symbol edge breakdown: go/calls/ambiguous_short_name_match=1\n"));
}

TEST(ModuleEdges, FilesStoredUnderTheRepositoryLabelKeepIt) {
  facts::Store store;
  // The module facts give plain directories in both repositories; only the symbol files of lab
  // start with its label. That label shows up in the derived fact's file, "lab/src", while the
  // name keeps the plain "src -> lib".
  store.Add({
      Module("lab", "src"), Module("lab", "lib"), Module("bare", "src"), Module("bare", "lib"),
      Sym("lab", "src.main", "lab/src/main.c").Rel("calls", "lib.run"),
      Sym("lab", "lib.run", "lab/lib/run.c"),
      Sym("bare", "bsrc.main", "src/main.c").Rel("calls", "blib.run"),
      Sym("bare", "blib.run", "lib/run.c"),
  });
  BindLogged(store);
  // bare comes before lab although lab was added first, so the derived facts do not follow the
  // order in which the modules were added.
  EXPECT_EQ(Rollups(store), (std::vector<std::string>{"bare src module-edge: src -> lib edges=1 imports>lib",
                                                      "lab lab/src module-edge: src -> lib edges=1 imports>lib"}));
}

TEST(ModuleEdges, WithoutProductionModulesEarlierOutputIsRemovedSilently) {
  facts::Store store;
  store.Add(Shop());
  BindLogged(store);
  // Without a fact to remove, the empty result at the end would prove nothing, so the test stops
  // here if there is none.
  ASSERT_EQ(Rollups(store).size(), 1u);
  store.RemoveWhere([](const facts::Fact& f) { return f.kind == "module"; });
  // A module is present again, but its role is "test", so no production module is left to connect.
  store.Add(F("module", "a").Repo("svc").File("a").Prop("module_role", "test"));
  EXPECT_THAT(BindLogged(store), IsEmpty());
  EXPECT_THAT(Rollups(store), IsEmpty());
}

// The cuts run in the order "#", "::", ".". In "m.N#a::b.c" they leave "a::b.c", then "b.c", then
// "c". In ":::x" the last "::" starts at the second colon, which leaves "x".
TEST(ModuleEdges, ShortNamesAndSummaries) {
  EXPECT_EQ(symbolShortName("app/models.User#save"), "save");
  EXPECT_EQ(symbolShortName("Billing::Invoice.total"), "total");
  EXPECT_EQ(symbolShortName("pkg/util.Parse"), "Parse");
  EXPECT_EQ(symbolShortName("plain"), "plain");
  // The last "::" counts, a lone ":" is no separator, and each cut applies
  // to what the one before left.
  EXPECT_EQ(symbolShortName("A::B::c"), "c");
  EXPECT_EQ(symbolShortName(":::x"), "x");
  EXPECT_EQ(symbolShortName("a:b"), "a:b");
  EXPECT_EQ(symbolShortName("x::"), "");
  EXPECT_EQ(symbolShortName("m.N::k#v"), "v");
  EXPECT_EQ(symbolShortName("m.N#a::b.c"), "c");
  const std::map<std::string, int64_t> counts = {{"b", 2}, {"a", 2}, {"c", 9}, {"d", 1}};
  // The tie at 2 is settled by name, so a precedes b, and the limit of 3 drops d.
  EXPECT_EQ(formatTopTargets(counts, 3), "c=9, a=2, b=2");
  EXPECT_EQ(formatTopTargets(counts, 0), "c=9, a=2, b=2, d=1");
}

}  // namespace
}  // namespace tarvo::binders::moduleedges
