// The repository-wide passes over merged facts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "internal/extractors/dartextractor/resolve.h"
#include "internal/extractors/dartextractor/testutil.h"

namespace tarvo::dartextractor {
namespace {

using testutil::ExpectWants;
using testutil::Targets;

facts::Fact symbol(std::string name, std::string kind, std::string file = "lib/a.dart") {
  facts::Fact f;
  f.kind = "symbol";
  f.name = name;
  f.file = file;
  f.SetProp("symbol_kind", kind);
  return f;
}

facts::Fact withCall(facts::Fact f, std::string_view kind, std::string_view target) {
  f.AddRelation(kind, target);
  return f;
}

TEST(DartResolve, SymbolsDeclareTheirDirectoryFirst) {
  FactVec facts{withCall(symbol("lib.A", "class"), "implements", "B"), symbol("A", "class", "main.dart")};
  attributeSymbolsToModules(facts);
  EXPECT_EQ(facts[0].Rels().front().target, "lib");
  EXPECT_EQ(Targets(facts[0], "implements"), (std::vector<std::string>{"B"}));
  EXPECT_EQ(facts[1].Rels().front().target, ".");
}

TEST(DartResolve, RoutePathReferences) {
  const auto route = [](std::string ref, std::string prefix) {
    facts::Fact f;
    f.kind = "route";
    f.name = ref;
    f.SetProp("path_ref", ref);
    if (!prefix.empty()) f.SetProp("path_prefix", prefix);
    f.SetProp("method", "GET");
    return f;
  };
  struct Case {
    std::string value, prefix, want;
  } cases[] = {{"/home", "/shop", "/home"}, {"items", "/shop", "/shop/items"}, {"items", "", "/items"},
               {"items", "/shop/", "/shop/items"}};
  for (const Case& c : cases) {
    FactVec facts{route("Routes.home", c.prefix)};
    resolveRoutePathRefs(facts, ConstMap{{"Routes.home", c.value}});
    ASSERT_EQ(facts.size(), 1u);
    EXPECT_EQ(facts[0].name, c.want);
    EXPECT_EQ(facts[0].Prop("path_ref"), nullptr);
    EXPECT_EQ(facts[0].Prop("path_prefix"), nullptr);
    EXPECT_EQ(facts[0].PropString("method"), "GET");
  }
  // The whole reference first, then the part after its first dot.
  FactVec facts{route("Other.home", ""), route("Routes.none", ""), route("bare", ""), symbol("lib.A", "class"),
                route("Routes.empty", "")};
  resolveRoutePathRefs(facts, ConstMap{{"home", "h"}, {"bare", "b"}, {"Routes.empty", ""}});
  ASSERT_EQ(facts.size(), 3u);
  EXPECT_EQ(facts[0].name, "/h");
  EXPECT_EQ(facts[1].name, "/b");
  EXPECT_EQ(facts[2].name, "lib.A");
}

TEST(DartResolve, CallTargetsResolveOnlyWhenUnambiguous) {
  FactVec facts{symbol("lib.fetch", "function"),
                symbol("lib/a.Repo", "class"),
                symbol("lib/b.main", "function"),
                symbol("lib/c.main", "function"),
                symbol("lib.Field", "variable"),
                withCall(withCall(withCall(withCall(withCall(withCall(symbol("lib.caller", "method"), "calls", "fetch"),
                                                             "calls", "Repo.create"),
                                                    "calls", "main"),
                                           "instantiates", "Repo"),
                                  "calls", "x/y.fetch"),
                         "implements", "Field")};
  resolveCallTargets(facts);
  EXPECT_EQ(Targets(facts.back(), "calls"),
            (std::vector<std::string>{"lib.fetch", "lib/a.Repo.create", "main", "x/y.fetch"}));
  EXPECT_EQ(Targets(facts.back(), "instantiates"), (std::vector<std::string>{"lib/a.Repo"}));
  EXPECT_EQ(Targets(facts.back(), "implements"), (std::vector<std::string>{"Field"}));
  FactVec twice{symbol("lib/a.Repo", "class"), symbol("lib/b.Repo", "class"),
                withCall(symbol("lib.f", "function"), "instantiates", "Repo")};
  resolveCallTargets(twice);
  EXPECT_EQ(Targets(twice.back(), "instantiates"), (std::vector<std::string>{"Repo"}));
}

// A call on a receiver of a known type names that type: an outside type
// keeps it, whatever repository method shares the name; a repository type's
// member resolves on the type, or to the one method of that name it may
// inherit.
// A bare name is guessed only where the shared rule leaves one callable: a
// private one of another file and test or mock code called from lib/ are
// no candidates, and two declarations of one name are two.
TEST(DartResolve, AGuessedTargetIsOnlyOneTheSharedRuleLeaves) {
  facts::Fact caller = symbol("lib.caller", "method", "lib/screen.dart");
  for (const char* t : {"_refresh", "purge", "stubbed", "twice", "Repo.reset"}) caller.AddRelation("calls", t);
  facts::Fact fromMock = symbol("lib/mocks.MockRepo.check", "method", "lib/mocks/mock_repo.dart");
  fromMock.AddRelation("calls", "stubbed");
  FactVec facts{symbol("lib/a.Store._refresh", "method", "lib/a.dart"),
                symbol("lib/a.Store.purge", "method", "lib/a.dart"),
                symbol("lib/mocks.MockRepo.stubbed", "method", "lib/mocks/mock_repo.dart"),
                symbol("lib/a.Store.twice", "method", "lib/a.dart"),
                symbol("lib/a.Store.twice", "method", "lib/a.dart"),
                symbol("lib/a.Repo", "class", "lib/a.dart"),
                symbol("lib/mocks.MockRepo.reset", "method", "lib/mocks/mock_repo.dart"),
                caller,
                fromMock};
  resolveCallTargets(facts);
  EXPECT_EQ(Targets(facts[facts.size() - 2], "calls"),
            (std::vector<std::string>{"_refresh", "lib/a.Store.purge", "stubbed", "twice", "lib/a.Repo.reset"}));
  EXPECT_EQ(Targets(facts.back(), "calls"), (std::vector<std::string>{"lib/mocks.MockRepo.stubbed"}));
}

TEST(DartResolve, TypedReceiverCallsStayOnTheirType) {
  facts::Fact caller = symbol("lib.caller", "method");
  for (const char* t : {"Timer.cancel", "Repo.load", "Repo.save", "cancel"}) caller.AddRelation("calls", t);
  FactVec facts{symbol("lib/t.Scheduler.cancel", "method"), symbol("lib/a.Repo", "class"),
                symbol("lib/a.Repo.load", "method"), symbol("lib/a.Base.save", "method"), caller};
  resolveCallTargets(facts);
  EXPECT_EQ(Targets(facts.back(), "calls"), (std::vector<std::string>{"Timer.cancel", "lib/a.Repo.load",
                                                                      "lib/a.Base.save", "lib/t.Scheduler.cancel"}));
}

TEST(DartResolve, IOSpreadsToCallersOnly) {
  facts::Fact c = symbol("lib.c", "function");
  c.SetProp("io_direct", true);
  FactVec facts{withCall(symbol("lib.a", "function"), "calls", "lib.b"), withCall(symbol("lib.b", "function"), "calls", "c"),
                c, withCall(symbol("lib.x", "function"), "calls", "lib.y"),
                withCall(symbol("lib.y", "function"), "calls", "lib.x"), withCall(symbol("lib.z", "function"), "injects", "lib.c")};
  computeDartPerformsIO(facts);
  ExpectWants(facts, {{"symbol", "lib.a", "performs_io", "true"},
                      {"symbol", "lib.b", "performs_io", "true"},
                      {"symbol", "lib.c", "performs_io", "!"},
                      {"symbol", "lib.x", "performs_io", "!"},
                      {"symbol", "lib.y", "performs_io", "!"},
                      {"symbol", "lib.z", "performs_io", "!"}});
}

// Calls reach a name's last symbol: an earlier one of the same name is
// marked by what it calls, but a call of the name reaches only the last.
TEST(DartResolve, IOOfASymbolSharingALaterOnesNameStaysWithIt) {
  facts::Fact c = symbol("lib.c", "function");
  c.SetProp("io_direct", true);
  FactVec facts{withCall(symbol("lib.d", "function"), "calls", "lib.c"), symbol("lib.d", "function"), c,
                withCall(symbol("lib.e", "function"), "calls", "lib.d")};
  computeDartPerformsIO(facts);
  EXPECT_TRUE(facts[0].PropBool("performs_io"));
  EXPECT_FALSE(facts[1].PropBool("performs_io"));
  EXPECT_FALSE(facts[3].PropBool("performs_io"));
}

// A call chain met in reverse order would take one sweep per link; the
// worklist takes one step per edge (the benchmark times it).
TEST(DartResolve, LongChainInReverseOrderIsMarkedWhole) {
  constexpr int kChain = 20000;
  FactVec facts;
  for (int i = 0; i < kChain; ++i) {
    facts::Fact f = symbol("lib.f" + std::to_string(i), "function");
    if (i + 1 < kChain) {
      f.AddRelation("calls", "lib.f" + std::to_string(i + 1));
    } else {
      f.SetProp("io_direct", true);
    }
    facts.push_back(std::move(f));
  }
  std::reverse(facts.begin(), facts.end());
  computeDartPerformsIO(facts);
  int marked = 0;
  for (const facts::Fact& f : facts) marked += f.PropBool("performs_io");
  EXPECT_EQ(marked, kChain - 1);
}

}  // namespace
}  // namespace tarvo::dartextractor
