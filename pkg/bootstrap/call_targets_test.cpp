// A call edge that names a target inside one of the repository's modules
// names a symbol there, whichever extractor made it: a platform global
// (`fetch`, `setTimeout`) or a function parameter called by name, which an
// extractor qualifies with the calling file's module, stays unresolved once
// the whole run has been linked, while calls of the module's own functions
// and calls out of the repository stay as they were.
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/engine/testutil.h"
#include "pkg/bootstrap/engine.h"
#include "pkg/bootstrap/testutil.h"

namespace tarvo::bootstrap {
namespace {

using engine::testing::TempDir;
using ::testing::UnorderedElementsAre;

std::vector<std::string> callsOf(const facts::Store& store, std::string_view name) {
  std::vector<std::string> out;
  for (const facts::Fact& f : store.ByName(name)) {
    for (const facts::Relation& r : f.Rels()) {
      if (r.kind == "calls") out.push_back(r.target.str());
    }
  }
  return out;
}

TEST(CallTargets, NoCallNamesASymbolItsModuleDoesNotHave) {
  TempDir t;
  testing::ScopedHome home(t.Mkdir("home"));
  const std::string repo = t.Mkdir("repo");
  t.Write("repo/src/lib/components/card.ts",
          "import { format } from 'date-fns';\n"
          "function helper() { return 1; }\n"
          "export function load(done: () => void) {\n"
          "  fetch('/api/cards'); setTimeout(done, 1); helper(); done(); format(new Date(), 'y');\n"
          "}\n");
  t.Write("repo/app/src/main/kotlin/shop/Orders.kt",
          "package shop\n\nfun work() {}\n\nfun run(onDone: () -> Unit) {\n  onDone()\n  work()\n}\n");
  auto cfg = std::make_shared<config::Config>(config::Default());
  cfg->repo = repo;
  auto e = NewEngineFromConfig(cfg);
  ASSERT_TRUE(e.ok()) << e.error().message();
  ASSERT_TRUE((*e)->GenerateSnapshot({}, repo, false).ok());
  const std::shared_ptr<facts::Store> store = (*e)->Store();
  ASSERT_NE(store, nullptr);
  EXPECT_THAT(callsOf(*store, "src/lib/components.load"),
              UnorderedElementsAre("src/lib/components.helper", "date-fns.format"));
  EXPECT_THAT(callsOf(*store, "app/src/main/kotlin/shop.run"), UnorderedElementsAre("app/src/main/kotlin/shop.work"));
}

}  // namespace
}  // namespace tarvo::bootstrap
