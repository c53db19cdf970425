#include "internal/intent/slug.h"

#include <gtest/gtest.h>

namespace tarvo::intent {
namespace {

TEST(Slug, OfASentence) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"Jobs do not render", "jobs-do-not-render"},
      {"Models Stay Quiet!", "models-stay-quiet"},
      {"  -- leading, trailing --  ", "leading-trailing"},
      {"snake_case and/slashes", "snake-case-and-slashes"},
      {"Ärger über Öl", "rger-ber-l"},  // letters outside ASCII only separate
      {"\xE2\x84\xAA"
       "elvin",
       "kelvin"},  // the Kelvin sign lower-cases to ASCII k
      {"!?.", ""},
      {"", ""},
      {"v2 API", "v2-api"},
  };
  for (const Case& c : cases) EXPECT_EQ(slug(c.text), c.want) << c.text;
}

TEST(Slug, OfSeveralParts) {
  EXPECT_EQ(slug({"mined", "App/Models"}), "mined-app-models");
  EXPECT_EQ(slug({"mined-forbid", "src/api", "to", "src/db", "depends_on"}),
            "mined-forbid-src-api-to-src-db-depends-on");
  EXPECT_EQ(slug({"--x--"}), "x");
  EXPECT_EQ(slug({"", "__"}), "");
  // A run stops at the end of its part.
  EXPECT_EQ(slug({"ab", "cd"}), "ab-cd");
  EXPECT_EQ(slug({"a", "", "!", "b"}), "a-b");
}

}  // namespace
}  // namespace tarvo::intent
