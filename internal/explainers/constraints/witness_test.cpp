#include "internal/explainers/constraints/witness.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvo::explainers::constraints {
namespace {

TEST(Witness, EachNameOnce) {
  struct Case {
    std::string source, target, want;
  };
  const Case cases[] = {
      // A dependency fact already ends at its target.
      {"src/adapters -> src/adapters/ws", "src/adapters/ws", "src/adapters -> src/adapters/ws via imports"},
      {"web -> com.acme.db.Repo", "src/db", "web -> com.acme.db.Repo -> src/db via imports"},
      {"Foo.bar", "Baz", "Foo.bar -> Baz via imports"},
      // Only a whole name after the arrow counts.
      {"a -> xb", "b", "a -> xb -> b via imports"},
  };
  for (const Case& c : cases) EXPECT_EQ(edgeWitness(c.source, c.target, "imports"), c.want) << c.source;

  facts::Fact dependency;
  dependency.kind = "dependency";
  facts::Fact symbol;
  symbol.kind = "symbol";
  EXPECT_EQ(reachWitness("src/app -> src/lib/encoder", &dependency, "src/db"), "src/app reaches src/db");
  EXPECT_EQ(reachWitness("src/a -> src/adapters/ws", &dependency, "src/adapters/ws"), "src/a reaches src/adapters/ws");
  EXPECT_EQ(reachWitness("ui.Panel", &symbol, "db.Repo"), "ui.Panel reaches db.Repo");
  EXPECT_EQ(reachWitness("uiA", nullptr, "userRepo"), "uiA reaches userRepo");
}

TEST(Witness, EarlierSpellingsReadInThePresentOne) {
  struct Case {
    std::string written, want;
  };
  const Case cases[] = {
      {"src/domain -> src/infra/db -> src/infra/db via imports", "src/domain -> src/infra/db via imports"},
      {"src/domain -> src/infra/db via imports", "src/domain -> src/infra/db via imports"},
      {"web -> com.acme.db.Repo -> src/db via imports", "web -> com.acme.db.Repo -> src/db via imports"},
      {"src/app -> src/lib/encoder reaches src/db", "src/app reaches src/db"},
      {"uiA reaches userRepo", "uiA reaches userRepo"},
      {"a, b depend on each other in a circle", "a, b depend on each other in a circle"},
  };
  for (const Case& c : cases) EXPECT_EQ(currentWitness(c.written), c.want) << c.written;
}

}  // namespace
}  // namespace tarvo::explainers::constraints
