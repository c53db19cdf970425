// The Ember application under testdata/ember-app through the whole
// extractor: detection, router and engine maps, .hbs files, template tags
// and the enrichment of its scripts. The output is compared with
// expected.jsonl (TARVO_UPDATE_GOLDEN=1 rewrites it); a few facts that
// matter most are also checked by name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "internal/base/fs.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/testutil.h"
#include "internal/facts/testing.h"

namespace tarvo::tsextractor::ember_fixture_test {
namespace {

using ::testing::ElementsAre;

// Runs the extractor over every file found below root. If extraction fails, the expectation is
// recorded and an empty vector returned, so callers fail on their own checks instead of reading a
// missing result.
std::vector<facts::Fact> extractEmberApp(const std::string& root) {
  std::vector<std::string> files = detectnames::Walk(root);
  // The golden file lies inside the tree being extracted. Left in the list, it would become input
  // to the output it is compared with.
  std::erase(files, "expected.jsonl");
  TSExtractor ts;
  ::testing::internal::CaptureStderr();
  // Messages on stderr are captured and discarded to keep the test log readable. googletest allows
  // one stderr capture at a time, so the capture must be ended before this helper runs again.
  auto facts = ts.Extract(base::Context(), root, files);
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(facts.ok());
  return facts.ok() ? std::move(*facts) : std::vector<facts::Fact>{};
}

// The result points into the caller's vector, which must outlive it.
const facts::Fact* find(const std::vector<facts::Fact>& facts, std::string_view kind, std::string_view name) {
  for (const facts::Fact& f : facts) {
    if (f.kind == kind && f.name == name) return &f;
  }
  return nullptr;
}

std::vector<std::string> strings(const facts::Fact& f, std::string_view key) {
  std::vector<std::string> out;
  if (const base::Value* v = f.Prop(key); v && v->as_string_list()) {
    for (const base::Str& s : *v->as_string_list()) out.emplace_back(s.view());
  }
  return out;
}

// Compares the serialized facts as one string, so a change in order or in a single property fails
// the test.
TEST(EmberFixture, OutputMatchesExpected) {
  const std::string root = testing::kTestdata + "/ember-app";
  const std::string got = facts::testing::FactLines(extractEmberApp(root));
  const std::string expected_path = root + "/expected.jsonl";
  // A variable that is set but empty counts as unset and leaves the golden file alone.
  if (const char* update = std::getenv("TARVO_UPDATE_GOLDEN"); update && *update) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the skip leaves the test. Binary mode keeps line endings identical on all platforms.
    std::ofstream(expected_path, std::ios::binary) << got;
    GTEST_SKIP() << "rewrote " << expected_path;
  }
  auto want = base::read_file(expected_path);
  ASSERT_TRUE(want.ok()) << expected_path << " is missing: run with TARVO_UPDATE_GOLDEN=1";
  EXPECT_EQ(got, *want);
}

TEST(EmberFixture, KeyFacts) {
  const std::vector<facts::Fact> facts = extractEmberApp(testing::kTestdata + "/ember-app");
  const facts::Fact* show = find(facts, "route", "/posts/:post_id");
  ASSERT_NE(show, nullptr);
  EXPECT_EQ(show->PropString("ember_route_name"), "posts.show");
  const facts::Fact* slug = find(facts, "route", "/blog/:slug");
  ASSERT_NE(slug, nullptr);
  // composeEngineMounts sets this mark when it prefixes an engine's route, so the check covers the
  // step that joins facts from different files.
  EXPECT_TRUE(slug->PropBool("ember_mounted"));

  const facts::Fact* card_hbs = find(facts, "file_ref", "app/components/user-card.hbs");
  ASSERT_NE(card_hbs, nullptr);
  EXPECT_EQ(card_hbs->PropString("ember_owner_file"), "app/components/user-card.js");
  EXPECT_THAT(strings(*card_hbs, "ember_yield_hash"), ElementsAre("Badge=legacy-badge"));
  // The owner stays as written in the .hbs file, without a directory prefix, because such a
  // template has no imports to resolve Form through.
  EXPECT_THAT(strings(*card_hbs, "ember_contextual"), ElementsAre("Form#Input"));
  EXPECT_NE(find(facts, "symbol", "app/templates/components.LegacyBadge"), nullptr);
  EXPECT_NE(find(facts, "symbol", "app/pods/components/profile-card.ProfileCard"), nullptr);

  const facts::Fact* list = find(facts, "symbol", "app/components.List");
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->HasRelation("calls", "app/components.Row"));
  const facts::Fact* post = find(facts, "storage", "app/models.Post");
  ASSERT_NE(post, nullptr);
  EXPECT_THAT(strings(*post, "ember_relationships"), ElementsAre("belongs_to:user", "has_many:comment"));
  EXPECT_EQ(find(facts, "symbol", "app/services.SessionService")->PropString("ember_service"), "session");
  EXPECT_EQ(find(facts, "symbol", "app/adapters.ApplicationAdapter")->PropString("ember_data_role"), "adapter");
  EXPECT_THAT(strings(*find(facts, "symbol", "app/components.UserCard"), "ember_injected_services"),
              ElementsAre("current-user", "session"));
}

TEST(EmberFixture, WithoutEmberOnlyTemplateTagsAreRead) {
  testing::TempRepo repo;
  repo.Write("package.json", R"({"dependencies": {"react": "18"}})");
  repo.Write("src/app/router.js", "Router.map(function () { this.route('about'); });\n");
  repo.Write("src/card.hbs", "<Avatar />\n");
  repo.Write("src/card.gts", "export default <template><Avatar /></template>\n");
  const std::vector<facts::Fact> facts = extractEmberApp(repo.path());
  for (const facts::Fact& f : facts) {
    EXPECT_NE(f.file, "src/card.hbs");
    EXPECT_NE(f.kind, "route");
  }
  // The name comes from the file, card.gts in src, since the template has no class or variable
  // around it.
  const facts::Fact* card = find(facts, "symbol", "src.Card");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->PropString("framework"), "ember");
}

}  // namespace
}  // namespace tarvo::tsextractor::ember_fixture_test
