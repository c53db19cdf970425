// The Vue 3 application under testdata/vue-app and the Nuxt application
// under testdata/nuxt-app through the whole extractor. Their whole output
// is compared with expected.jsonl by the pipeline test; here the facts a
// user looks for first are checked by name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/testutil.h"
#include "internal/facts/testing.h"

namespace tarvo::tsextractor::vue_fixture_test {
namespace {

using facts::testing::FindFact;
using facts::testing::Strings;
using facts::testing::Targets;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs the real extractor over one application directory and hands back its facts. Standard error
// is captured so that log lines of the run stay out of the test output. A failed run is recorded
// as a test failure and yields an empty list, so the callers then stop at their first ASSERT_NE.
std::vector<facts::Fact> extractApp(const std::string& name) {
  const std::string root = testing::kTestdata + "/" + name;
  std::vector<std::string> files = detectnames::Walk(root);
  // The expected output lies beside the sources it describes and must not be fed to the extractor
  // as one of them.
  std::erase(files, "expected.jsonl");
  TSExtractor ts;
  ::testing::internal::CaptureStderr();
  auto facts = ts.Extract(base::Context(), root, files);
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(facts.ok());
  // EXPECT_TRUE does not leave the function, so the status is tested again before the value is
  // taken.
  return facts.ok() ? std::move(*facts) : std::vector<facts::Fact>{};
}

// Each route of the file as "name handler".
std::vector<std::string> routesOf(const std::vector<facts::Fact>& facts, std::string_view file) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    if (f.kind == "route" && f.file == file) {
      // A route without a handler ends in a blank, as in "src/router/index.ts " below.
      out.push_back(std::string(f.name.view()) + " " + std::string(f.PropString("handler").view()));
    }
  }
  return out;
}

TEST(VueFixture, ComponentsContractsTemplatesAndRoutes) {
  const std::vector<facts::Fact> facts = extractApp("vue-app");
  const facts::Fact* card = FindFact(facts, "symbol", "src/components.UserCard");
  // ASSERT rather than EXPECT, since the lines below dereference the pointer.
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->PropString("web_component"), "component");
  EXPECT_EQ(card->PropString("framework"), "vue");
  EXPECT_TRUE(card->PropBool("vue_setup"));
  EXPECT_TRUE(card->PropBool("vue_props"));
  EXPECT_THAT(Strings(*card, "vue_prop_names"), ElementsAre("id"));
  EXPECT_THAT(Strings(*card, "vue_emit_names"), ElementsAre("select"));
  EXPECT_THAT(Strings(*card, "vue_exposed_names"), ElementsAre("select"));
  EXPECT_THAT(Strings(*card, "vue_contract_types"),
              ElementsAre("emits={ (e: 'select', id: string): void }", "props=Props"));
  // The nested <template #footer> does not hide the references after it.
  EXPECT_THAT(Targets(*card, "calls"), Contains("src/utils.formatName"));
  EXPECT_THAT(Targets(*card, "calls"), Contains("src/components.UserAvatar"));

  const facts::Fact* detail = FindFact(facts, "symbol", "src/views.UserDetail");
  ASSERT_NE(detail, nullptr);
  // The kebab-case tag has to be matched to the component's Pascal-case name.
  EXPECT_THAT(Targets(*detail, "calls"), Contains("src/components.UserCard"));  // <user-card>
  const facts::Fact* header = FindFact(facts, "symbol", "src/components.AppHeader");
  ASSERT_NE(header, nullptr);
  EXPECT_THAT(Targets(*header, "calls"), Contains("src/components.UserAvatar"));

  const facts::Fact* composable = FindFact(facts, "symbol", "src/composables.useUser");
  ASSERT_NE(composable, nullptr);
  EXPECT_EQ(composable->PropString("web_component"), "composable");
  EXPECT_EQ(composable->PropString("framework"), "vue");

  // ElementsAre fixes the order too: the layout comes before the routes nested in it. Both
  // "/users" entries stand, because two records count as the same only when route and handler both
  // agree.
  EXPECT_THAT(routesOf(facts, "src/router/index.ts"),
              ElementsAre("src/router/index.ts ", "/ src/views.HomeView", "/users src/views.UsersLayout",
                          "/users src/views.UserList", "/users/:id src/views.UserDetail"));
  const facts::Fact* user_route = FindFact(facts, "route", "/users/:id");
  ASSERT_NE(user_route, nullptr);
  EXPECT_THAT(Targets(*user_route, "handled_by"), ElementsAre("src/views.UserDetail"));
}

TEST(VueFixture, NuxtPagesComponentsAndComposables) {
  const std::vector<facts::Fact> facts = extractApp("nuxt-app");
  std::vector<std::string> pages;
  for (const facts::Fact& f : facts) {
    // Other facts of kind "route" may come from other recognisers; the router prop singles out
    // those made from page files.
    if (f.kind == "route" && f.PropString("router") == "pages") {
      pages.push_back(std::string(f.name.view()) + " " + std::string(f.file.view()));
    }
  }
  // The order is left open, but the set must be exact, so an extra page fails the test. The cases
  // show what the route name drops: the group directory "(marketing)", the ".client" and ".server"
  // suffixes and the "@modal" part.
  EXPECT_THAT(pages, ::testing::UnorderedElementsAre(
                         "/ pages/index.vue", "/users/[id] pages/users/[id].vue", "/about pages/(marketing)/about.vue",
                         "/admin pages/admin.client.vue", "/report pages/report.server.ts",
                         "/settings pages/settings@modal.vue"));

  const facts::Fact* page = FindFact(facts, "symbol", "pages/users.Id");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->PropString("framework"), "nuxt");
  EXPECT_THAT(Targets(*page, "calls"), Contains("components/base.Button"));  // auto-imported <BaseButton>
  // An index page takes its directory into its symbol name, here "PagesIndex" for pages/index.vue.
  const facts::Fact* index = FindFact(facts, "symbol", "pages.PagesIndex");
  ASSERT_NE(index, nullptr);
  EXPECT_THAT(Targets(*index, "calls"), ElementsAre("components/base.Button"));  // <base-button>

  // useCart() without an import calls the one composable of that name.
  bool calls_composable = false;
  // The call may hang on whichever fact of the page holds it, so every fact of that file is
  // searched instead of one named symbol.
  for (const facts::Fact& f : facts) {
    if (f.file != "pages/users/[id].vue") continue;
    for (const std::string& t : Targets(f, "calls")) {
      // A name used without an import must not be taken for a symbol of the page's own directory.
      EXPECT_NE(t, "pages/users.useCart");
      calls_composable = calls_composable || t == "composables.useCart";
    }
  }
  EXPECT_TRUE(calls_composable);
  const facts::Fact* use_cart = FindFact(facts, "symbol", "composables.useCart");
  ASSERT_NE(use_cart, nullptr);
  EXPECT_EQ(use_cart->PropString("web_component"), "composable");
  EXPECT_EQ(use_cart->PropString("framework"), "nuxt");
  // The server file must yield no route fact here, whatever its router prop says.
  EXPECT_THAT(routesOf(facts, "server/api/health.ts"), IsEmpty());
}

}  // namespace
}  // namespace tarvo::tsextractor::vue_fixture_test
