#include "internal/calltarget/undeclared.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvo::calltarget {
namespace {

facts::Fact fact(std::string_view kind, std::string_view name, std::vector<std::string> calls = {}) {
  facts::Fact f;
  f.kind = base::Str(kind);
  f.name = base::Str(name);
  f.file = base::Str("src/lib/a.ts");
  for (const std::string& c : calls) f.AddRelation("calls", c);
  return f;
}

std::vector<std::string> callsOf(const facts::Store& store, std::string_view name) {
  std::vector<std::string> out;
  for (const facts::Fact& f : store.ByName(name)) {
    for (const facts::Relation& r : f.Rels()) {
      if (r.kind == "calls") out.push_back(r.target.str());
    }
  }
  return out;
}

TEST(CallTargetUndeclared, ACallIntoAModuleNamesASymbolThereOrNothing) {
  facts::Store store;
  store.Add({fact("module", "src/lib"), fact("module", "src/lib/components"), fact("symbol", "src/lib.load"),
             fact("symbol", "src/lib/components.Card"),
             fact("symbol", "src/lib/components.Card.render",
                  {"src/lib/components.fetch", "src/lib.load", "src/lib/components.setTimeout", "fmt.Println",
                   "toggle", "src/lib/components.Card", "src/lib/legacy.init", "src/lib/components.aliased"})});
  auto aliases = std::make_shared<facts::TargetAliases>();
  (*aliases)[base::Str("src/lib/components.aliased")] = facts::FactKey{{}, "symbol", "src/lib.load", "src/lib/a.ts"};
  store.SetTargetAliases(aliases);

  EXPECT_EQ(DropUndeclaredCalls(store), 2);
  // Kept: symbols of the modules, an alias of one, and every target outside
  // the repository's modules: a library's, a bare method name, and one of a
  // directory that is no module (a module's name is followed by a ".").
  EXPECT_EQ(callsOf(store, "src/lib/components.Card.render"),
            (std::vector<std::string>{"src/lib.load", "fmt.Println", "toggle", "src/lib/components.Card",
                                      "src/lib/legacy.init", "src/lib/components.aliased"}));
  EXPECT_EQ(DropUndeclaredCalls(store), 0);
}

// The targets are judged a range of facts at a time: a target met in
// several ranges, or only far from the first, is dropped everywhere, and
// the declared ones stay wherever they are.
TEST(CallTargetUndeclared, CallsAcrossALargeStoreAreJudgedAsInOnePass) {
  std::vector<facts::Fact> all = {fact("module", "src/lib"), fact("symbol", "src/lib.load"),
                                  fact("symbol", "first", {"src/lib.gone", "src/lib.load"})};
  for (int i = 0; i < 20000; ++i) all.push_back(fact("symbol", "fill" + std::to_string(i), {"src/lib.load"}));
  all.push_back(fact("symbol", "last", {"src/lib.gone", "src/lib.missing", "src/lib.load"}));
  facts::Store store;
  store.Add(std::move(all));
  EXPECT_EQ(DropUndeclaredCalls(store), 3);
  EXPECT_EQ(callsOf(store, "first"), std::vector<std::string>{"src/lib.load"});
  EXPECT_EQ(callsOf(store, "last"), std::vector<std::string>{"src/lib.load"});
  EXPECT_EQ(callsOf(store, "fill19999"), std::vector<std::string>{"src/lib.load"});
}

TEST(CallTargetUndeclared, WithoutModulesNothingChanges) {
  facts::Store store;
  store.Add({fact("symbol", "a.b", {"a.c"})});
  EXPECT_EQ(DropUndeclaredCalls(store), 0);
  EXPECT_EQ(callsOf(store, "a.b"), std::vector<std::string>{"a.c"});
}

}  // namespace
}  // namespace tarvo::calltarget
