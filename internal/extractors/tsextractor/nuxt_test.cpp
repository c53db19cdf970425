/*
 * Feeds hand-written paths and facts to the three Nuxt conventions and compares the complete
 * results. The route and component tests need only paths, since those functions work from names
 * and open no file. The composable tests build a small fact list with the calling fact last, run
 * the rewrite in place and then read the relations of that last fact.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/tsextractor/hooks.h"
#include "internal/extractors/tsextractor/vue.h"

namespace tarvo::tsextractor::nuxt_test {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// Runs a table of paths first, then checks the remaining fields on a single route, as they do not
// vary with the path.
TEST(NuxtRoutes, PagePathsBecomeRoutes) {
  struct Case {
    std::string_view file, want;  // "" for no route
  };
  const Case cases[] = {
      {"pages/index.vue", "/"},
      {"pages/index.tsx", "/"},
      {"pages/users/index.vue", "/users"},
      {"pages/users/[id].vue", "/users/[id]"},
      {"pages/(marketing)/about.vue", "/about"},
      {"pages/admin.client.vue", "/admin"},
      {"pages/report.server.ts", "/report"},
      {"pages/report.client.server.ts", "/report.client"},  // .client is tried before .server
      {"pages/settings@modal.vue", "/settings"},
      {"apps/web/pages/blog/[...slug].vue", "/blog/[...slug]"},
      {"pages/foo/pages/bar.vue", "/foo/pages/bar"},
      {"pages/Docs.VUE", "/Docs"},
      {"pages//x.vue", "//x"},
      {"pages/readme.md", ""},
      {"pages/Makefile", ""},
      {"components/pages.vue", ""},
      {"pages.vue", ""},
      {"pages", ""},
  };
  for (const Case& c : cases) {
    const std::optional<facts::Fact> got = detectNuxtRoute(c.file);
    // An empty want can mark "no route" because a real route name has at least its leading slash.
    if (c.want.empty()) {
      EXPECT_FALSE(got.has_value()) << c.file;
      continue;
    }
    // The assertion ends the test on a missing route, so the comparison below does not dereference
    // an empty optional.
    ASSERT_TRUE(got.has_value()) << c.file;
    EXPECT_EQ(got->name, c.want) << c.file;
  }
  // The table already asserted that this path gives a route, so the result is dereferenced
  // directly.
  const facts::Fact route = *detectNuxtRoute("pages/users/[id].vue");
  EXPECT_EQ(route.kind, "route");
  EXPECT_EQ(route.file, "pages/users/[id].vue");
  EXPECT_EQ(route.line, 1);
  EXPECT_EQ(route.PropString("method"), "GET");
  EXPECT_EQ(route.PropString("type"), "page");
  EXPECT_EQ(route.PropString("router"), "pages");
  EXPECT_EQ(route.PropString("language"), "typescript");
  EXPECT_EQ(route.PropString("framework"), "nuxt");
  EXPECT_TRUE(route.Rels().empty());
}

TEST(NuxtComponents, IndexesShortAndPrefixedNamesThatOneFileClaims) {
  const NameSet files = {"components/TheHeader.vue",        "components/base/Button.vue",
                         "components/form/Button.vue",      "components/ui-kit/form/Input.vue",
                         "components/nav/index.vue",        "components/Card.vue",
                         "components/card/index.vue",       "src/components/widgets/Chart.vue",
                         "components/util.ts",              "pages/components.vue",
                         "components"};
  EXPECT_THAT(nuxtAutoComponentIndex(files),
              UnorderedElementsAre(Pair("TheHeader", "components.TheHeader"),
                                   Pair("BaseButton", "components/base.Button"),
                                   Pair("FormButton", "components/form.Button"),
                                   Pair("Input", "components/ui-kit/form.Input"),
                                   Pair("UiKitFormInput", "components/ui-kit/form.Input"),
                                   Pair("NavIndex", "components/nav.NavIndex"), Pair("Card", "components.Card"),
                                   Pair("CardIndex", "components/card.CardIndex"),
                                   Pair("Chart", "src/components/widgets.Chart"),
                                   Pair("WidgetsChart", "src/components/widgets.Chart")));
}

// Sets just the fields that the composable rewrite reads from a symbol.
facts::Fact symbol(std::string_view name, std::string_view file) {
  facts::Fact f;
  f.kind = "symbol";
  f.name = name;
  f.file = file;
  return f;
}

// The import at the end has the same target as a call that may be rewritten, so a rewrite that
// ignored the relation kind would show up.
facts::Fact caller(std::vector<std::string_view> targets) {
  facts::Fact f = symbol("pages.Index", "pages/index.vue");
  for (std::string_view t : targets) f.AddRelation("calls", t);
  f.AddRelation("imports", "pages.useCart");
  return f;
}

// Writes each relation as its kind, a space and its target, in stored order, so one ElementsAre
// checks kinds, targets and order together.
std::vector<std::string> targets(const facts::Fact& f) {
  std::vector<std::string> out;
  for (const facts::Relation& r : f.Rels()) out.push_back(std::string(r.kind.view()) + " " + std::string(r.target.view()));
  return out;
}

// Both "pages.useCart" and the bare "useCart" reach the composable, and both calls remain. useAuth
// stays because its symbol lives under lib, format because it lacks the use prefix, and
// "composables.user" because it is already a known symbol.
TEST(NuxtComposables, UnresolvedCallsOfAUniqueComposableAreRewritten) {
  FactVec facts = {symbol("composables.useCart", "composables/useCart.ts"),
                   symbol("composables.format", "composables/format.ts"),
                   symbol("lib.useAuth", "lib/useAuth.ts"),
                   symbol("composables.user", "composables/user.ts"),
                   caller({"pages.useCart", "pages.useAuth", "composables.user", "pages.format", "useCart"})};
  resolveNuxtAutoComposableCalls(facts);
  EXPECT_THAT(targets(facts.back()),
              ElementsAre("calls composables.useCart", "calls pages.useAuth", "calls composables.user",
                          "calls pages.format", "calls composables.useCart", "imports pages.useCart"));
}

// Two layers define useCart, so no single target exists. useUser has just one composable, but
// "pages.useUser" is itself a symbol and the call already resolves.
TEST(NuxtComposables, AmbiguousOrKnownTargetsStay) {
  FactVec facts = {symbol("composables.useCart", "composables/useCart.ts"),
                   symbol("layers/shop/composables.useCart", "layers/shop/composables/useCart.ts"),
                   symbol("composables.useUser", "composables/useUser.ts"),
                   symbol("pages.useUser", "pages/useUser.ts"), caller({"pages.useCart", "pages.useUser"})};
  // The useUser composable keeps the table of unique names non-empty, so the calls are really
  // examined instead of being skipped by the early return.
  resolveNuxtAutoComposableCalls(facts);
  EXPECT_THAT(targets(facts.back()), ElementsAre("calls pages.useCart", "calls pages.useUser", "imports pages.useCart"));
}

}  // namespace
}  // namespace tarvo::tsextractor::nuxt_test
