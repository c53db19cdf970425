/*
 * Checks that a name index changes the speed of a search and not its answer. One test runs the
 * same queries through two resolvers that differ just in having an index, and the other compares
 * the positions returned by the index with fixed lists. Both draw on one fixture whose fact order
 * gives those lists their meaning.
 */
#include "internal/resolve/name_index.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/facts/store.h"
#include "internal/resolve/resolver.h"
#include "internal/resolve/testutil.h"

namespace tarvo::resolve {
namespace {

using testutil::MakeFact;

// Names that differ only in case, repeat, hold non-ASCII letters, sit in two
// repositories, and files whose facts do not all come together.
std::unique_ptr<facts::Store> Fixture() {
  // Positions count from 0 in this order, "api/store" being 0 and "Makefile" 13; inserting a fact
  // anywhere but at the end shifts the numbers expected below.
  auto store = std::make_unique<facts::Store>();
  store->Add(std::vector<facts::Fact>{
      MakeFact("module", "api/store", "api/store", "api"),
      MakeFact("symbol", "api/store.Store", "api/store/store.go", "api", "struct"),
      MakeFact("symbol", "api/store.Store.Save", "api/store/store.go", "api", "method"),
      MakeFact("symbol", "api/store.NewStore", "api/store/store.go", "api", "function"),
      MakeFact("symbol", "web/store.STORE", "web/store/Store.TS", "web", "constant"),
      MakeFact("symbol", "web/store.save", "web/store/Store.TS", "web", "function"),
      MakeFact("route", "GET /store", "api/store/store.go", "api"),
      MakeFact("symbol", "web/ÄrgerStore.Öffne", "web/ärger/Ärger.go", "web", "function"),
      MakeFact("symbol", "web/ärgerstore.öffne", "web/ärger/ärger.go", "web", "function"),
      MakeFact("dependency", "github.com/x/store", "api/store/store.go", "api"),
      MakeFact("symbol", "api/store.Store", "api/store/store_test.go", "api", "struct"),
      MakeFact("symbol", "api/util.Helper", "api/util/store.go", "api", "function"),
      MakeFact("symbol", "api/store.Later", "api/store/store.go", "api", "function"),
      MakeFact("symbol", "Makefile", "Makefile", "", "variable"),
  });
  return store;
}

void ExpectSame(const base::Result<Resolved>& a, const base::Result<Resolved>& b, const std::string& q) {
  // A failed ASSERT leaves this helper at once, so a value is not read from a result that holds an
  // error; the caller's loop goes on with the next query.
  ASSERT_EQ(a.ok(), b.ok()) << q;
  if (!a.ok()) {
    EXPECT_EQ(a.error().message(), b.error().message()) << q;
    return;
  }
  EXPECT_EQ(a->name, b->name) << q;
  EXPECT_EQ(a->resolution, b->resolution) << q;
}

TEST(NameIndex, ResolverAnswersTheSameWithAndWithoutIt) {
  auto store = Fixture();
  const std::map<std::string, std::string, std::less<>> repos = {{"api", "/r/api"}, {"web", "/r/web"}};
  Resolver plain{store.get(), repos, ""};
  Resolver indexed = plain;
  // The store must stay unchanged from here on, or the resolver would drop the index and both
  // sides would run the same scan.
  indexed.index = NameIndex::Build(*store);

  const std::vector<std::string> queries = {
      "store",           "Store",          "STORE",      "save",          "Save",
      "store.go",        "store.ts",       "Store.TS",   "ärger",         "ÄRGER",
      "öffne",           "ärgerstore",     "Ärger.go",   "repo:api store", "repo:web store",
      "kind:function store", "kind:struct Store", "kind:route store", "file:api/store//store",
      "file:web//save",  "api store",      "makefile",   "Makefile",      "nothing-here",
      "storage",         "api/store.Sto",  "/r/api/api/store/store.go", "x/store", "e.S",
  };
  for (const std::string& q : queries) {
    ExpectSame(plain.NodeName(q), indexed.NodeName(q), q);
    // NodeName reports at most three candidates, so the full ranking is compared as well.
    EXPECT_EQ(plain.RankedCandidates(q), indexed.RankedCandidates(q)) << q;
  }
}

TEST(NameIndex, FindsNamesAndFilesInStoreOrder) {
  auto store = Fixture();
  auto index = NameIndex::Build(*store);
  // A hit that straddles two names is no hit: "store" + "api" never joins.
  EXPECT_EQ(index->NameContains("goapi"), std::vector<uint32_t>{});
  EXPECT_EQ(index->NameContains("öffne"), (std::vector<uint32_t>{7, 8}));
  // Fact 2, "api/store.Store.Save", holds the needle twice and is still listed once.
  EXPECT_EQ(index->NameContains("store.s"), (std::vector<uint32_t>{1, 2, 4, 5, 10}));
  const std::vector<std::string> none;
  // Joined file by file the positions would read 1, 2, 3, 6, 9, 12, 10; the final sort puts 10,
  // from store_test.go, back in place.
  EXPECT_EQ(index->FilePositions("api/store/", none), (std::vector<uint32_t>{1, 2, 3, 6, 9, 10, 12}));
  const std::vector<std::string> one = {"Makefile", ""};
  EXPECT_EQ(index->FilePositions("web/", one), (std::vector<uint32_t>{4, 5, 7, 8, 13}));
  const std::span<const uint32_t> base = index->SymbolsWithFileBase("store");
  // Facts 6 and 9 lie in store.go but are not symbols, and "store_test" is another stem, which
  // rules out 10. Facts 4 and 5 come in through "Store.TS", lower-cased.
  EXPECT_EQ(std::vector<uint32_t>(base.begin(), base.end()), (std::vector<uint32_t>{1, 2, 3, 4, 5, 11, 12}));

  EXPECT_TRUE(index->Covers(*store));
  store->Add(MakeFact("symbol", "late.Store", "late.go"));
  EXPECT_FALSE(index->Covers(*store));
}

}  // namespace
}  // namespace tarvo::resolve
