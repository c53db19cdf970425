// The SvelteKit, React Native and Stimulus applications under testdata/
// through the whole extractor: the facts a user looks for first, by name.
// Their whole output is compared with each expected.jsonl by
// pipeline_test.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/testutil.h"
#include "internal/facts/testing.h"

namespace tarvo::tsextractor::framework_fixtures_test {
namespace {

using ::testing::ElementsAre;

// Runs the whole extractor over one fixture directory. expected.jsonl is the stored output that
// lies beside the sources, so it is erased from the list before extraction. Standard error is
// captured and dropped to keep the extractor's messages out of the test log. A failed run is
// reported here and gives an empty vector, which makes the callers' lookups fail as well.
std::vector<facts::Fact> extractApp(const std::string& name) {
  const std::string root = testing::kTestdata + "/" + name;
  std::vector<std::string> files = detectnames::Walk(root);
  std::erase(files, "expected.jsonl");
  TSExtractor ts;
  ::testing::internal::CaptureStderr();
  auto facts = ts.Extract(base::Context(), root, files);
  ::testing::internal::GetCapturedStderr();
  // EXPECT, not ASSERT: a fatal assertion returns without a value, which gtest allows in void
  // functions alone.
  EXPECT_TRUE(facts.ok());
  return facts.ok() ? std::move(*facts) : std::vector<facts::Fact>{};
}

// Returns the first fact with this kind and name, and with this file unless file is empty; nullptr
// when there is none. The pointer leads into the caller's vector, so the vector has to be kept in
// a variable that outlives it and stays unchanged.
const facts::Fact* find(const std::vector<facts::Fact>& facts, std::string_view kind, std::string_view name,
                        std::string_view file = {}) {
  for (const facts::Fact& f : facts) {
    if (f.kind == kind && f.name == name && (file.empty() || f.file == file)) return &f;
  }
  return nullptr;
}

TEST(SvelteKitFixture, RoutesComponentsAndAliases) {
  const std::vector<facts::Fact> facts = extractApp("sveltekit-app");
  const facts::Fact* slug = find(facts, "route", "/blog/[slug]", "src/routes/blog/[slug]/+page.svelte");
  ASSERT_NE(slug, nullptr);
  EXPECT_EQ(slug->PropString("type"), "page");
  EXPECT_EQ(slug->PropString("router"), "sveltekit");
  // A layout and a page of the same directory share a route name, so the file singles out this
  // fact.
  const facts::Fact* layout = find(facts, "route", "/", "src/routes/+layout.svelte");
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->PropString("type"), "layout");
  // The (auth) group is part of the file path but not of the URL, so the route is /login.
  ASSERT_NE(find(facts, "route", "/login", "src/routes/(auth)/login/+page.svelte"), nullptr);

  // $lib, the kit.alias entries and the framework modules.
  EXPECT_NE(find(facts, "dependency", "src/routes -> src/lib/Counter.svelte"), nullptr);
  EXPECT_NE(find(facts, "dependency", "src/lib -> src/lib/stores"), nullptr);
  EXPECT_NE(find(facts, "dependency", "src/routes -> src/components/Header.svelte"), nullptr);
  EXPECT_NE(find(facts, "dependency", "src/components -> src/utils/format"), nullptr);
  // $app/stores is provided by SvelteKit, not by a file of the application, so the edge keeps the
  // specifier as its target.
  const facts::Fact* stores = find(facts, "dependency", "src/components -> $app/stores");
  ASSERT_NE(stores, nullptr);
  EXPECT_EQ(stores->PropString("source"), "framework");

  // The symbol's name is the directory, a dot and the component's name, so src/lib/Counter.svelte
  // gives src/lib.Counter.
  const facts::Fact* counter = find(facts, "symbol", "src/lib.Counter");
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->PropString("web_component"), "component");
  EXPECT_EQ(counter->PropString("framework"), "sveltekit");
  const facts::Fact* load = find(facts, "symbol", "src/routes/blog/[slug].load");
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load->PropString("web_component"), "route_handler");
}

TEST(ReactNativeFixture, ScreensAreRoutesAndNavigatingCodeCarriesLinks) {
  const std::vector<facts::Fact> facts = extractApp("react-native-app");
  for (const auto& [screen, handler] : std::vector<std::pair<std::string, std::string>>{
           {"Main", "src/navigation.MainTabs"},
           {"Details", "src/screens.DetailsScreen"},
           {"Profile", "src/screens.ProfileScreen"},
           {"Home", "src/screens.HomeScreen"},
           {"Settings", "src/screens.SettingsScreen"}}) {
    const facts::Fact* route = find(facts, "route", screen);
    ASSERT_NE(route, nullptr) << screen;
    EXPECT_EQ(route->PropString("nav_route_name"), screen);
    EXPECT_EQ(route->PropString("router"), "screens");
    // ElementsAre wants this one relation and no other, so a second handler for a screen fails the
    // test too.
    EXPECT_THAT(route->Rels(), ElementsAre(facts::Relation{"handled_by", handler})) << screen;
  }
  const facts::Fact* link = find(facts, "symbol", "src/components.ProfileLink");
  ASSERT_NE(link, nullptr);
  EXPECT_THAT(facts::testing::Strings(*link, "nav_route_links"), ElementsAre("Profile"));
  const facts::Fact* details = find(facts, "symbol", "src/screens.DetailsScreen");
  ASSERT_NE(details, nullptr);
  // Order counts here: Details has to come before Main.
  EXPECT_THAT(facts::testing::Strings(*details, "nav_route_links"), ElementsAre("Details", "Main"));
}

TEST(StimulusFixture, StaticTargetsAndValuesCarryStimulusStatic) {
  const std::vector<facts::Fact> facts = extractApp("stimulus-app");
  // Collects each fact marked as Stimulus, not just the expected ones, so a mark on a wrong symbol
  // shows up as an extra element.
  std::vector<std::string> marked;
  for (const facts::Fact& f : facts) {
    if (f.PropString("framework") == "stimulus") {
      // Name, kind of static and line go into one string, so a single comparison checks all three.
      marked.push_back(f.name.str() + " " + f.PropString("stimulus_static").str() + " line " +
                       std::to_string(f.line));
    }
  }
  EXPECT_THAT(marked, ElementsAre("app/javascript/controllers.ClipboardController.targets targets line 4",
                                  "app/javascript/controllers.HelloController.targets targets line 4",
                                  "app/javascript/controllers.HelloController.values values line 5"));
}

}  // namespace
}  // namespace tarvo::tsextractor::framework_fixtures_test
