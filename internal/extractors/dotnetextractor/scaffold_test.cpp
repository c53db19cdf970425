// The merge of per-file scaffolds and the storage evidence they carry.
#include <gtest/gtest.h>

#include "internal/extractors/dotnetextractor/scaffold.h"

namespace tarvo::dotnetextractor {
namespace {

// Each place keeps its own evidence; a place seen again keeps its first
// framework and first non-empty table; rejected names are never recorded.
TEST(StorageScaffold, NoteEntityKeepsEvidencePerPlace) {
  storageScaffold s;
  s.noteEntity("Order", "efcore", "", "src/Data");
  s.noteEntity("Order", "mongo", "orders", "src/Other");
  // Same directory and same default scope as the first call, so this adds no entry: "efcore" stays
  // and the empty table becomes "other_orders".
  s.noteEntity("Order", "dapper", "other_orders", "src/Data");
  // The directory is known but the scope differs, which makes it a third place.
  s.noteEntity("Order", "efcore", "", "src/Data", csNameScope{"App.Data", {"App.Models"}});
  ASSERT_EQ(s.entities.count("Order"), 1u);
  const std::vector<entityEvidence>& e = s.entities.at("Order");
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].framework, "efcore");
  EXPECT_EQ(e[0].table, "other_orders");
  EXPECT_EQ(e[0].fromDir, "src/Data");
  EXPECT_EQ(e[1].framework, "mongo");
  EXPECT_EQ(e[1].fromDir, "src/Other");
  EXPECT_EQ(e[2].fromScope.ns, "App.Data");

  // The first two are too short, "order" lacks the capital, and TEntity and TKey have the generic
  // parameter shape. The other four pass those checks and are turned down by the keyword table.
  for (std::string_view rejected : {"", "A", "order", "TEntity", "TKey", "String", "Task", "Nullable", "Int32"}) {
    s.noteEntity(rejected, "efcore", "", "x");
    EXPECT_EQ(s.entities.count(rejected), 0u) << rejected;
  }
  // These sit just inside the limits: two characters are enough, and a T followed by a small
  // letter or a digit is no generic parameter.
  for (std::string_view accepted : {"Ox", "Tag", "T1"}) {
    s.noteEntity(accepted, "efcore", "", "x");
    EXPECT_EQ(s.entities.count(accepted), 1u) << accepted;
  }
}

// Lists append in order, entities merge through noteEntity, skipped counts
// add up.
TEST(AspnetScaffold, MergeAppendsInFileOrder) {
  aspnetScaffold a;
  a.controllers.push_back({"src/Api.OrdersController", "OrdersController", {"api/orders"}, true});
  a.clients.push_back({"GET", "/a", "a.cs", "src", 1});
  // The initializer stops before the last member, so the scope stays empty.
  a.storage.decls.push_back({"Ctx", "src", "a.cs", 3, "context", {"Order"}});
  a.storage.noteEntity("Order", "efcore", "", "src");
  a.conventionalSkipped = 1;

  aspnetScaffold b;
  b.controllers.push_back({"src/Api.UsersController", "UsersController", {}, false});
  b.actions.push_back({"c", "s", "Get", "b.cs", 4, {{"GET", ""}}});
  b.minimal.push_back({"GET", "/m", "", "b.cs", "src", 2});
  b.clients.push_back({"POST", "/b", "b.cs", "src", 5});
  b.conventional.push_back({"/x", "Home", "Index", "b.cs", "src", 9});
  b.conventionalSkipped = 2;
  b.storage.decls.push_back({"Mig", "src", "b.cs", 1, "migration", {}});
  // The same entity name as in a but from another directory, so the merge must keep both entries
  // apart.
  b.storage.noteEntity("Order", "mongo", "orders", "lib");
  b.storage.noteEntity("User", "dapper", "", "lib");

  // Merging into an empty scaffold, a before b, makes the expected order that of the calls.
  aspnetScaffold m;
  m.merge(a);
  m.merge(b);
  ASSERT_EQ(m.controllers.size(), 2u);
  EXPECT_EQ(m.controllers[0].Type, "OrdersController");
  EXPECT_EQ(m.controllers[1].Type, "UsersController");
  EXPECT_EQ(m.actions.size(), 1u);
  EXPECT_EQ(m.minimal.size(), 1u);
  ASSERT_EQ(m.clients.size(), 2u);
  EXPECT_EQ(m.clients[0].Path, "/a");
  EXPECT_EQ(m.clients[1].Path, "/b");
  EXPECT_EQ(m.conventional.size(), 1u);
  // 1 from a plus 2 from b.
  EXPECT_EQ(m.conventionalSkipped, 3);
  ASSERT_EQ(m.storage.decls.size(), 2u);
  EXPECT_EQ(m.storage.decls[0].name, "Ctx");
  EXPECT_EQ(m.storage.decls[1].name, "Mig");
  // The entry from a comes first, and the table "orders" from b stays with its own place instead
  // of filling the empty one of "src".
  const std::vector<entityEvidence>& order = m.storage.entities.at("Order");
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0].fromDir, "src");
  EXPECT_EQ(order[1].framework, "mongo");
  EXPECT_EQ(order[1].table, "orders");
  // User occurs only in b, so its entry is created during the merge.
  EXPECT_EQ(m.storage.entities.at("User").front().framework, "dapper");
}

}  // namespace
}  // namespace tarvo::dotnetextractor
