/*
 * Checks how a component's selector picks facts, and the path, word and sorting helpers around
 * that, over small in-memory stores. A test that needs facts fills a facts::Store, wraps it in a
 * factIndex and passes that on with a component; the pattern and word tests call their helper
 * directly. Fact lists come back as pointers, so comparing two lists checks which facts were
 * returned, and the store and index must stay alive meanwhile. Two stores are built once and
 * shared between tests, so no test may add to them. Where a keyed sort or a file index does the
 * work, the expected list is computed the plain way beside it.
 */
#include "internal/explainers/constraints/members.h"

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/utf8.h"
#include "internal/explainers/constraints/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::constraints {
namespace {

using ::testing::ElementsAre;
using testing::MakeFact;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Keeps the order of the list but drops the file, so two facts of one kind and name at different
// files give the same label twice. A test that cares which of them came first has to look at the
// fact itself.
std::vector<std::string> memLabels(const FactRefs& facts) {
  std::vector<std::string> out;
  for (const Fact* f : facts) out.push_back(f->kind.str() + ":" + f->name.str());
  return out;
}

TEST(Members, PathPatterns) {
  struct Case {
    std::string path;
    std::string pattern;
    bool want;
  };
  const std::vector<Case> cases = {
      {"src/api", "src/api/**", true},
      {"src/api/a/b.ts", "src/api/**", true},
      {"src/apiary/x.ts", "src/api/**", false},
      {"src/deep/x.test.ts", "**/*.test.ts", true},
      {"x.test.ts", "**/*.test.ts", true},
      {"x.test.js", "**/*.test.ts", false},
      {"a/Makefile", "**/Makefile", true},
      {"a/b.ts", "**/*.*", false},  // two stars in the glob
      {"**", "**", true},           // shorter than three: an exact path
      {"a/b.ts", "**", false},
      {"a/b", "**/", false},
      {"/abs/x", "/**", true},
      {"abs/x", "/**", false},
      {"src/a.ts", "src/a.ts", true},
      {"src/a.tsx", "src/a.ts", false},
      {"ab", "a*b", false},  // no pattern form: exact
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " on " + c.path);
    EXPECT_EQ(matchConstraintPath(c.path, {c.pattern}), c.want);
  }
  // One matching pattern of the list is enough, and a list without patterns matches nothing rather
  // than everything.
  EXPECT_TRUE(matchConstraintPath("b", {"a", "b"}));
  EXPECT_FALSE(matchConstraintPath("b", {}));
  // Called directly, the glob form does apply to a*b: the directory is dropped and the star may
  // stand for no characters, so ab is head a plus tail b. For a*a the single letter of a cannot
  // serve as head and tail at once.
  EXPECT_TRUE(matchConstraintBasename("dir/ab", "a*b"));
  EXPECT_FALSE(matchConstraintBasename("dir/a", "a*a"));  // shorter than head and tail together
}

TEST(Members, FileUnderOwnRepositoryLabelMatchesPatternBelowTheLabel) {
  const std::vector<std::string> patterns = {"src/**"};
  EXPECT_TRUE(matchConstraintFile(patterns, MakeFact("module", "m", "web/src/a.ts", "web")));
  EXPECT_FALSE(matchConstraintFile(patterns, MakeFact("module", "m", "web/src/a.ts", "api")));
  EXPECT_TRUE(matchConstraintFile(patterns, MakeFact("module", "m", "src/a.ts", "api")));
  EXPECT_FALSE(matchConstraintFile(patterns, MakeFact("module", "m", "", "")));
}

// Facts of every kind a selector might scan, in two repositories.
facts::Store& memStore() {
  // Built on first use and never deleted, so it is still valid whichever test runs last, and no
  // destructor runs at exit. Tests share this one object and the expected lists depend on its
  // exact contents: a fact added here can change several of them.
  static facts::Store* store = [] {
    auto* s = new facts::Store;
    s->Add({MakeFact("module", "src/r/m.ts", "src/r/m.ts", "web"), MakeFact("symbol", "Widget", "src/r/m.ts", "web"),
            MakeFact("route", "GET /w", "src/r/m.ts", "web"), MakeFact("storage", "widgets", "src/db/s.sql", "web"),
            MakeFact("service", "web", "", "web"), MakeFact("test_ref", "t", "src/r/m.test.ts", "web"),
            MakeFact("dependency", "react", "src/r/m.ts", "web"), MakeFact("module", "src/r/x.ts", "src/r/x.ts", "api"),
            MakeFact("symbol", "Widget", "src/r/w2.ts", "web")});
    return s;
  }();
  return *store;
}

// Rows differ in which selector fields are set. A service alone takes the four member kinds plus
// the service fact, leaving out the test_ref and dependency facts of the same repository; adding a
// kind narrows that to the kind. A kind alone, or a kind the code does not know, selects nothing.
// Expected lists are in bytewise name order, so capitals come first: GET /w, Widget, src/r/m.ts,
// web, widgets.
TEST(Members, SelectorsChooseKindsAndFiles) {
  factIndex idx(memStore());
  struct Case {
    std::string label;
    component c;
    std::vector<std::string> want;
  };
  // Starts from a default component, so a row shows exactly the fields that set it apart from an
  // empty selector.
  auto comp = [](auto edit) {
    component c;
    edit(c);
    return c;
  };
  const std::vector<Case> cases = {
      {"service only",
       comp([](component& c) { c.service = "web"; }),
       {"route:GET /w", "symbol:Widget", "symbol:Widget", "module:src/r/m.ts", "service:web", "storage:widgets"}},
      {"kind only", comp([](component& c) { c.kind = "route"; }), {}},
      {"kind and match",
       comp([](component& c) {
         c.kind = "route";
         c.match = {"src/r/**"};
       }),
       {"route:GET /w"}},
      {"direct kind",
       comp([](component& c) {
         c.kind = "test_ref";
         c.match = {"src/**"};
       }),
       {"test_ref:t"}},
      {"unknown kind",
       comp([](component& c) {
         c.kind = "widget";
         c.match = {"src/**"};
       }),
       {}},
      {"service and kind skip service facts",
       comp([](component& c) {
         c.service = "web";
         c.kind = "module";
       }),
       {"module:src/r/m.ts"}},
      {"match across repositories",
       comp([](component& c) { c.match = {"src/r/**"}; }),
       {"route:GET /w", "symbol:Widget", "symbol:Widget", "module:src/r/m.ts", "module:src/r/x.ts"}},
      {"unsatisfiable where",
       comp([](component& c) {
         c.match = {"src/**"};
         c.where = {{"x", "y", true}};
       }),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const membership m = resolveMembership(idx, c.c);
    EXPECT_EQ(memLabels(m.facts), c.want);
    // The two halves of a membership must agree: a fact listed without its name in the set would
    // be a member to one caller and a stranger to another.
    for (const Fact* f : m.facts) EXPECT_TRUE(m.names.contains(f->name));
  }
  // Widget is declared in two files, so the facts number two while the name set holds one. Between
  // equal names the file decides, and src/r/m.ts sorts before src/r/w2.ts.
  component twice;
  twice.kind = "symbol";
  twice.match = {"src/**"};
  const membership m = resolveMembership(idx, twice);
  EXPECT_EQ(m.facts.size(), 2u);
  EXPECT_EQ(m.names.size(), 1u);
  EXPECT_EQ(m.facts[0]->file, "src/r/m.ts");
}

// The implements relation is put on the dependency fact alone, so Invoice is found through that
// fact and not through its own symbol. The module of the same name and file stays out even though
// the component asks for kind module, and Ledger has no ancestry at all.
TEST(Members, AncestorSelectsSymbolsOnlyWhateverTheKind) {
  facts::Store store;
  facts::Fact inc = MakeFact("dependency", "app/models: Invoice -> Auditable", "app/models/invoice.rb");
  inc.SetProp("resolution_level", "resolved");
  inc.AddRelation("implements", "Auditable");
  store.Add({inc, MakeFact("symbol", "Invoice", "app/models/invoice.rb"),
             MakeFact("module", "Invoice", "app/models/invoice.rb"), MakeFact("symbol", "Ledger", "app/l.rb")});
  factIndex idx(store);
  component c;
  c.ancestor = "Auditable";
  c.kind = "module";
  EXPECT_EQ(memLabels(resolveMembership(idx, c).facts), std::vector<std::string>{"symbol:Invoice"});
}

TEST(Members, CarriersRideFilesNotNames) {
  const facts::Fact dep = MakeFact("dependency", "react", "src/r/m.ts", "web");
  struct Case {
    std::string label;
    component c;
    bool carries;
  };
  // Each row begins with a pattern that covers the dependency's file, so a false result comes from
  // the one thing the row changes. The name pattern row is the telling one: react is the very name
  // of the fact, yet a component choosing by name gets no carriers from its files.
  auto comp = [](auto edit) {
    component c;
    c.match = {"src/r/**"};
    edit(c);
    return c;
  };
  const std::vector<Case> cases = {
      {"match", comp([](component&) {}), true},
      {"match and ancestor", comp([](component& c) { c.ancestor = "Base"; }), true},
      {"name pattern", comp([](component& c) { c.name_pattern = "react"; }), false},
      {"other service", comp([](component& c) { c.service = "api"; }), false},
      {"own service", comp([](component& c) { c.service = "web"; }), true},
      {"other files", comp([](component& c) { c.match = {"lib/**"}; }), false},
      {"where fails", comp([](component& c) { c.where = {{"layer", "core", false}}; }), false},
      {"kind only", comp([](component& c) { c.match.clear(); }), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(carrierFor(dep, c.c), c.carries);
  }
}

// Only components that name a service can be reported. The store has web facts but no billing
// facts, and the third component selects by path, so it is passed over.
TEST(Members, UnaskedServicesAreThoseNoFactCarries) {
  factIndex idx(memStore());
  ByComponent<component> comps;
  comps["web"].service = "web";
  comps["billing"].service = "billing";
  comps["any"].match = {"src/**"};
  const NameSet unasked = unaskedComponents(idx, comps);
  EXPECT_THAT(std::vector<std::string>(unasked.begin(), unasked.end()), ElementsAre("billing"));
}

// The first checks cover the prop itself: two spaces in a row still separate two words, part of a
// word is no match, and a number is not text, so the integer 3 does not hold the word 3.
TEST(Members, WordsAndCappedNames) {
  facts::Fact f = MakeFact("symbol", "s", "a.ts");
  f.SetProp("tags", "core  infra");
  f.SetProp("n", int64_t{3});
  EXPECT_TRUE(propSetContains("tags", "core", f));
  EXPECT_TRUE(propSetContains("tags", "infra", f));
  EXPECT_FALSE(propSetContains("tags", "inf", f));
  EXPECT_FALSE(propSetContains("n", "3", f));
  EXPECT_FALSE(propSetContains("missing", "", f));
  // Whole fields between White_Space runes of any width, as splitting the
  // text would give them; a byte that is no UTF-8 separates nothing.
  const struct {
    // U+00A0 and U+3000 separate words when properly encoded, but the lone byte A0 and the first
    // two of the three bytes of U+3000 do not. In xcore core the first hit lies inside a longer
    // word, so the search has to go on to the second. The literal "\xe3\x80" is closed before core
    // because a hex escape runs on through hex digits and would swallow the c.
    std::string text, value;
    bool want;
  } words[] = {
      {"a\u00a0core\u3000b", "core", true}, {"xcore core", "core", true}, {"corex", "core", false},
      {"core\xa0", "core", false},           {"\xe3\x80" "core", "core", false}, {"\tcore\n", "core", true},
      {"a b", "a b", false},                 {"core", "", false},
  };
  // Each row is judged twice, by propSetContains and by really splitting the text and comparing
  // fields. Both must give the expected answer, so a change to what counts as a separator has to
  // reach both.
  for (const auto& w : words) {
    f.SetProp("t", w.text);
    EXPECT_EQ(propSetContains("t", w.value, f), w.want) << w.text;
    bool split = false;
    for (std::string_view field : base::split_space_fields(w.text)) split = split || field == w.value;
    EXPECT_EQ(split, w.want) << w.text;
  }

  // Eight names is the last length returned untouched. Ten names give nine entries, the first
  // eight and a line counting the other 10 - 8 = 2.
  std::vector<std::string> eight = {"a", "b", "c", "d", "e", "f", "g", "h"};
  EXPECT_EQ(cappedNames(eight), eight);
  std::vector<std::string> ten = eight;
  ten.insert(ten.end(), {"i", "j"});
  EXPECT_THAT(cappedNames(ten), ElementsAre("a", "b", "c", "d", "e", "f", "g", "h", "and 2 more"));
}

// The name decides before the file: b stands at x, the smallest file, and still comes last. Among
// the three named a, the two at y precede the symbol at z although that symbol was listed before
// them.
TEST(Members, SortByNameThenFileKeepsEqualFactsInOrder) {
  facts::Store store;
  store.Add({MakeFact("symbol", "b", "x"), MakeFact("symbol", "a", "z"), MakeFact("module", "a", "y"),
             MakeFact("route", "a", "y")});
  factIndex idx(store);
  FactRefs refs;
  for (const Fact& f : idx.all()) refs.push_back(&f);
  sortFactsByNameThenFile(refs);
  EXPECT_EQ(memLabels(refs), (std::vector<std::string>{"module:a", "route:a", "symbol:a", "symbol:b"}));
}

// Long lists take the keyed sort: it must give what the plain stable sort
// gives, over names sharing long prefixes, names that are prefixes of
// others, embedded zero bytes and repeated name-file pairs.
TEST(Members, KeyedSortAgreesWithThePlainSort) {
  // A fixed seed makes every run use the same names, so a failing round can be repeated. The
  // generator's output is set by the C++ standard, and taking remainders keeps it so, which the
  // library's distributions would not.
  std::mt19937 rng(7);
  // The explicit length 2 keeps the zero byte in the fifth stem; built from the bare literal, the
  // string would end at the a. The 40 letter stem gives names that stay equal for a long stretch.
  const std::vector<std::string> stems = {"", "src/area1/pkg2.", "src/area1/pkg2.parseA1P2F3N", "a",
                                          std::string("a\0", 2), std::string(40, 'x')};
  for (int round = 0; round < 20; ++round) {
    std::vector<Fact> facts;
    const int n = 300 + static_cast<int>(rng() % 500);
    for (int i = 0; i < n; ++i) {
      std::string name = stems[rng() % stems.size()];
      const int tail = static_cast<int>(rng() % 4);
      // Appends a zero byte, an a or a b. With up to three of them, names arise that differ only
      // in trailing zero bytes, which a key padded with zeros could mistake for equal.
      for (int k = 0; k < tail; ++k) name.push_back(static_cast<char>("\0ab"[rng() % 3]));
      facts.push_back(MakeFact("symbol", name, "f" + std::to_string(rng() % 3)));
    }
    facts::Store store;
    store.Add(facts);
    factIndex idx(store);
    FactRefs got;
    for (const Fact& f : idx.all()) got.push_back(&f);
    // Copied before sorting, so both sorts start from the same order and stability can be
    // compared.
    FactRefs want = got;
    sortFactsByNameThenFile(got);
    // Name and file suffice here: the facts are made alike in everything else, so the further
    // tie-breaks of sortFactsByNameThenFile cannot decide and equal facts must keep their starting
    // order.
    std::stable_sort(want.begin(), want.end(), [](const Fact* a, const Fact* b) {
      if (auto c = a->name.view() <=> b->name.view(); c != 0) return c < 0;
      return a->file.view() < b->file.view();
    });
    ASSERT_EQ(got, want) << "round " << round;
  }
}

// Facts at files around the edges a file index could get wrong: a prefix
// and its longer sibling, a file equal to a pattern's prefix, files below
// a repository label, base names, and one name at two files added in
// reverse file order.
facts::Store& memIndexedStore() {
  // The names around src/a are neighbours in byte order, since '.', '/' and '0' are 2E, 2F and 30.
  // Sorted, src/a.ts therefore falls between src/a and src/a/b.ts, and src/a0/q.ts comes directly
  // after the files below src/a. An index that looks up a range of files has to cut at exactly
  // these places.
  static facts::Store* store = [] {
    auto* s = new facts::Store;
    s->Add({MakeFact("symbol", "Z", "src/ab/x.ts"), MakeFact("symbol", "A", "src/a/x.ts"),
            MakeFact("module", "src/a", "src/a"), MakeFact("symbol", "B", "src/a.ts"),
            MakeFact("symbol", "A", "src/a/deep/y.test.ts"), MakeFact("route", "GET /a", "src/a/r.ts"),
            MakeFact("symbol", "W", "web/src/a/w.ts", "web"), MakeFact("symbol", "V", "web/src/a/v.ts", "api"),
            MakeFact("symbol", "M", "lib/Makefile"), MakeFact("symbol", "N", "Makefile.old"),
            MakeFact("dependency", "react", "src/a/x.ts"), MakeFact("dependency", "vue", "src/ab/x.ts"),
            MakeFact("symbol", "A", "src/a/b.ts"), MakeFact("symbol", "Q", "src/a0/q.ts"),
            MakeFact("symbol", "S", "/abs/s.ts"), MakeFact("symbol", "E", "")});
    return s;
  }();
  return *store;
}

TEST(Members, IndexedResolutionEqualsAScanOfEveryFact) {
  factIndex idx(memIndexedStore());
  // One set of indexes serves all 39 combinations of patterns and kind, so anything cached for one
  // component that leaked into the next would show as a wrong list.
  selectorIndexes shared(idx);
  const std::vector<std::vector<std::string>> pattern_sets = {
      {"src/a/**"}, {"src/a"}, {"src/a.ts"}, {"src/ab/**", "src/a/**"}, {"**/*.test.ts"}, {"**/Makefile"},
      {"**/Makefile*"}, {"/**"}, {"src/**"}, {"**"}, {"src/a/x.ts", "src/a/**"}, {"nothing/**"}, {"**/"},
  };
  for (const auto& patterns : pattern_sets) {
    for (const std::string kind : {"", "symbol", "dependency"}) {
      component c;
      c.match = patterns;
      c.kind = kind;
      SCOPED_TRACE(patterns.front() + " kind " + kind);
      // The reference: every fact of the scanned kinds, in store order.
      FactRefs want;
      const std::vector<std::string_view> kinds =
          kind.empty() ? std::vector<std::string_view>{"module", "symbol", "route", "storage"}
                       : std::vector<std::string_view>{kind};
      for (std::string_view k : kinds) {
        for (const Fact* f : idx.ofKind(k)) {
          if (matchConstraintFile(patterns, *f)) want.push_back(f);
        }
      }
      sortFactsByNameThenFile(want);
      EXPECT_EQ(resolveMembership(idx, c, shared).facts, want);
      // Scanning dependencies is enough because this store holds no file_ref facts. The lists are
      // compared in order too, so a change to the order in which carrierFacts returns its facts
      // shows up here although its callers sort them.
      FactRefs carriers;
      for (const Fact* dep : idx.ofKind("dependency")) {
        if (carrierFor(*dep, c)) carriers.push_back(dep);
      }
      EXPECT_EQ(carrierFacts(idx, c, shared), carriers);
    }
  }
}

TEST(Members, IndexedResolutionKeepsBoundariesAndOrder) {
  factIndex idx(memIndexedStore());
  // Restricts the component to symbols, so the module at src/a and the route at src/a/r.ts never
  // appear even where the pattern covers them. The file is part of the text because three facts
  // share the name A.
  const auto files = [&](std::vector<std::string> patterns) {
    component c;
    c.kind = "symbol";
    c.match = std::move(patterns);
    std::vector<std::string> out;
    for (const Fact* f : resolveMembership(idx, c).facts) out.push_back(f->name.str() + "@" + f->file.str());
    return out;
  };
  // Neither src/ab nor src/a0 lies below src/a, but web/src/a does below
  // its label web; the name A sorts its files.
  EXPECT_THAT(files({"src/a/**"}),
              ElementsAre("A@src/a/b.ts", "A@src/a/deep/y.test.ts", "A@src/a/x.ts", "W@web/src/a/w.ts"));
  // Below its own label only.
  EXPECT_THAT(files({"src/a/w.ts", "src/a/v.ts"}), ElementsAre("W@web/src/a/w.ts"));
  // Without a star the base name must be equal, so Makefile.old is left out. With the star, which
  // may stand for nothing, both are taken, and the file at the root needs no directory before it.
  EXPECT_THAT(files({"**/Makefile"}), ElementsAre("M@lib/Makefile"));
  EXPECT_THAT(files({"**/Makefile*"}), ElementsAre("M@lib/Makefile", "N@Makefile.old"));
}

TEST(Members, LongSortsAndMergesStayStable) {
  // Past the length where the sort works on copied keys.
  std::vector<facts::Fact> made;
  // The remainders give 7 names, 2 files and 2 kinds, so 600 facts share 28 different keys. With
  // some twenty facts to a key, an unstable sort would almost surely put a different fact
  // somewhere.
  for (int i = 0; i < 600; ++i) {
    made.push_back(MakeFact(i % 3 == 0 ? "module" : "symbol", "n" + std::to_string(i % 7), "f" + std::to_string(i % 2)));
  }
  facts::Store store;
  store.Add(made);
  factIndex idx(store);
  FactRefs refs;
  for (const Fact& f : idx.all()) refs.push_back(&f);
  FactRefs want = refs;
  // Spells out the full order apart from props, which these facts do not carry. Ties left after
  // the kind keep the order of refs.
  std::stable_sort(want.begin(), want.end(), [](const Fact* a, const Fact* b) {
    return std::tuple(a->name.view(), a->file.view(), a->line, a->column, a->kind.view()) <
           std::tuple(b->name.view(), b->file.view(), b->line, b->column, b->kind.view());
  });
  FactRefs got = refs;
  sortFactsByNameThenFile(got);
  EXPECT_EQ(got, want);

  // A merge puts the first list's equal facts first, as sorting both would.
  FactRefs first(refs.begin(), refs.begin() + 300);
  FactRefs second(refs.begin() + 300, refs.end());
  // Both lists have to be sorted before the merge, which only interleaves them.
  sortFactsByNameThenFile(first);
  sortFactsByNameThenFile(second);
  // The result can equal want because first was cut from the front of refs: its facts come before
  // those of second there, so taking them first on ties is what a stable sort of the whole does.
  EXPECT_EQ(mergeByNameThenFile(first, second), want);
}

// Three operations of one path in one API document share name, file and
// place: their props order them, so the member's first fact is the same
// from a snapshot read back as in the run that wrote it.
TEST(Members, FactsAlikeButForTheirPropsSortAlikeFromAnyStoreOrder) {
  // Two such facts differ in the method prop alone; name, file, place and kind are the same, so
  // the comparison gets as far as the props.
  const auto route = [](const char* method) {
    facts::Fact f = MakeFact("route", "/archive", "api.yaml");
    f.SetProp("method", method);
    return f;
  };
  for (int padding : {0, 300}) {  // the short sort, and the one on copied keys
    std::vector<std::vector<std::string>> methods;
    // Neither stored order is already the expected GET, HEAD, PUT, so a sort that merely kept
    // equal facts in place would fail in both.
    for (const std::vector<const char*>& stored : {std::vector{"PUT", "GET", "HEAD"}, std::vector{"HEAD", "PUT", "GET"}}) {
      std::vector<facts::Fact> made;
      for (const char* m : stored) made.push_back(route(m));
      // Padding names begin with z and sort after /archive, which leaves the three routes at
      // positions 0 to 2, where the loop below reads them.
      for (int i = 0; i < padding; ++i) made.push_back(MakeFact("symbol", "z" + std::to_string(i), "z.ts"));
      facts::Store store;
      store.Add(made);
      factIndex idx(store);
      FactRefs refs;
      for (const Fact& f : idx.all()) refs.push_back(&f);
      sortFactsByNameThenFile(refs);
      methods.emplace_back();
      for (size_t i = 0; i < 3; ++i) methods.back().push_back(refs[i]->PropString("method").str());
    }
    EXPECT_THAT(methods, ElementsAre(ElementsAre("GET", "HEAD", "PUT"), ElementsAre("GET", "HEAD", "PUT")))
        << padding;
  }
}

TEST(Members, OneLevelSuperclassAdvisoryNamesTheSubclassesOutside) {
  facts::Store store;
  auto cls = [](std::string name, std::string parent) {
    facts::Fact f = MakeFact("symbol", name, "app/" + name + ".rb");
    f.SetProp("superclass", parent);
    f.AddRelation("implements", parent);
    return f;
  };
  // Two levels: Job and Mail name Base as their parent, Late and Urgent name Job. A selector on
  // superclass Base reaches the first level only.
  store.Add({MakeFact("symbol", "Base", "app/Base.rb"), cls("Job", "Base"), cls("Mail", "Base"), cls("Late", "Job"),
             cls("Urgent", "Job")});
  factIndex idx(store);
  ByComponent<component> comps;
  component& jobs = comps["jobs"];
  jobs.name = "jobs";
  jobs.where = {{"superclass", "Base", false}};
  jobs.source = "tarvo/constraints/jobs.yaml";
  jobs.recipe = "layered";
  jobs.role = "workers";
  // Nothing is written through jobs after this insertion, so the test does not depend on whether
  // adding an entry moves the ones already in the map.
  component& other = comps["other"];
  other.name = "other";
  other.where = {{"superclass", "Job", false}};
  // Memberships are given by hand instead of being resolved, so this test depends only on how the
  // advisory reads them.
  ByComponent<NameSet> members;
  members["jobs"] = {base::Str("Job"), base::Str("Mail")};
  members["other"] = {base::Str("Late")};
  const std::vector<std::string> names = {"jobs", "other"};

  // Unevaluable or unasked components are passed over.
  EXPECT_THAT(oneLevelSuperclassAdvisories(idx, names, comps, members, {base::Str("jobs")}, {base::Str("other")}),
              IsEmpty());

  // The same inputs with both exclusion sets empty now make jobs speak. Late and Urgent name its
  // member Job as their parent and are not members, hence the 2 in the title; Mail has no subclass
  // and adds nothing.
  const std::vector<Insight> out = oneLevelSuperclassAdvisories(idx, names, comps, members, {}, {});
  // other's member has no subclass outside it: nothing to say.
  ASSERT_EQ(out.size(), 1u);
  const Insight& in = out[0];
  EXPECT_EQ(in.title, "Constraint component jobs selects one inheritance level and 2 measured subclass(es) fall "
                      "outside it");
  // Compared whole, so any change of wording has to be made here too. The parts taken from the
  // input are the component's name, the count, the outside classes, and the role, recipe and
  // source in the last sentence.
  EXPECT_EQ(in.description,
            "The component tests the superclass property, which the extractor records exactly as the source wrote "
            "it — one level. The snapshot measures 2 class(es) that name a member as their parent and are not "
            "members themselves, so every rule naming jobs judges the parents and says nothing about them: Late, "
            "Urgent. This is not a dead selector and not an unmeasured property; the selector worked and reaches "
            "less than the concept it names. The count is lexical, like the property: it is neither a floor nor a "
            "ceiling. It misses a subclass that spelled its parent relatively (the unqualified Base inside a module "
            "writes text no member's fact name equals), and it over-attributes when two differently-scoped parents "
            "were written with the same text, because the index is keyed on the parent as written and read by the "
            "member's resolved name. This vocabulary has no transitive spelling: a rule that must cover the "
            "hierarchy has to name each level, or the component has to be widened another way. This component "
            "binds role workers of recipe layered, instantiated in tarvo/constraints/jobs.yaml.");
  EXPECT_EQ(in.confidence, 0.4);
  // Stops the test before the lines below dereference the optional or index into the vector; with
  // an EXPECT they would still run on an empty value.
  ASSERT_TRUE(in.evidence.has_value());
  ASSERT_EQ(in.evidence->size(), 2u);
  EXPECT_EQ((*in.evidence)[0].fact, "component: jobs");
  EXPECT_EQ((*in.evidence)[0].detail, "declared in tarvo/constraints/jobs.yaml");
  EXPECT_EQ((*in.evidence)[1].file, "tarvo/constraints/jobs.yaml");
  EXPECT_EQ((*in.evidence)[1].fact, "component: jobs");
  EXPECT_EQ((*in.evidence)[1].detail, "the declaring file");
  EXPECT_THAT(in.actions, ElementsAre("Decide in tarvo/constraints/jobs.yaml whether the rule is about the classes "
                                      "naming that parent directly, or about the whole hierarchy",
                                      "Add the intermediate parents as their own components if the rule must reach "
                                      "the classes below them"));
}

}  // namespace
}  // namespace tarvo::explainers::constraints
