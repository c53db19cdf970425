#include <gtest/gtest.h>

#include <string_view>

#include "internal/railsnames/railsnames.h"

namespace tarvo::railsnames {
namespace {

// Pairs that inflect into each other both ways, as a Rails application's
// default inflections give them.
TEST(Inflections, WordPairsInflectBothWays) {
  struct Pair {
    std::string_view singular, plural;
  };
  const Pair pairs[] = {
      // regular endings
      {"user", "users"},
      {"line_item", "line_items"},
      {"day", "days"},
      {"category", "categories"},
      {"query", "queries"},
      {"soliloquy", "soliloquies"},
      {"address", "addresses"},
      {"box", "boxes"},
      {"match", "matches"},
      {"wish", "wishes"},
      {"tax", "taxes"},
      {"quiz", "quizzes"},
      {"status", "statuses"},
      {"alias", "aliases"},
      {"bus", "buses"},
      {"tomato", "tomatoes"},
      {"buffalo", "buffaloes"},
      {"matrix", "matrices"},
      {"vertex", "vertices"},
      {"index", "indices"},
      {"medium", "media"},
      {"datum", "data"},
      {"stadium", "stadia"},
      {"analysis", "analyses"},
      {"basis", "bases"},
      {"diagnosis", "diagnoses"},
      {"thesis", "theses"},
      {"crisis", "crises"},
      {"axis", "axes"},
      {"octopus", "octopi"},
      {"virus", "viri"},
      {"knife", "knives"},
      {"wife", "wives"},
      {"wolf", "wolves"},
      {"half", "halves"},
      {"hive", "hives"},
      {"archive", "archives"},
      {"objective", "objectives"},
      {"movie", "movies"},
      {"shoe", "shoes"},
      {"mouse", "mice"},
      {"louse", "lice"},
      {"ox", "oxen"},
      {"database", "databases"},
      // irregular words, also at the end of a longer word
      {"person", "people"},
      {"salesperson", "salespeople"},
      {"admin_person", "admin_people"},
      {"man", "men"},
      {"woman", "women"},
      {"child", "children"},
      {"sex", "sexes"},
      {"move", "moves"},
      {"zombie", "zombies"},
      // uncountable words stay
      {"equipment", "equipment"},
      {"information", "information"},
      {"series", "series"},
      {"species", "species"},
      {"fish", "fish"},
      {"sheep", "sheep"},
      {"police", "police"},
      {"admin/fish", "admin/fish"},
      {"news", "news"},
      // the kept letters keep their case
      {"Person", "People"},
      {"LineItem", "LineItems"},
      {"Category", "Categories"},
      {"QUIZ", "QUIZzes"},
  };
  for (const Pair& p : pairs) {
    EXPECT_EQ(pluralize(p.singular), p.plural) << p.singular;
    EXPECT_EQ(singularize(p.plural), p.singular) << p.plural;
  }
}

// Forms that only one direction reaches, and words each rule must leave
// alone: the first rule that matches decides, even when it changes nothing.
TEST(Inflections, OneWayFormsAndWordsLeftAlone) {
  struct Case {
    std::string_view word, want;
  };
  const Case plurals[] = {
      {"", ""},
      {"y", "ys"},          // a lone "y" has no consonant before it
      {"key", "keys"},
      {"users", "users"},   // already plural
      {"people", "people"},
      {"children", "children"},
      {"data", "data"},
      {"media", "media"},
      {"oxen", "oxen"},
      {"mice", "mice"},
      {"statuses", "statuses"},
      {"quizzes", "quizzes"},
      {"album", "albums"},  // "-um" becomes "-a" only after "t" or "i"
      {"museum", "museums"},
      {"giraffe", "giraffes"},
      {"leaf", "leafs"},
      {"swordfish", "swordfishes"},  // "fish" is uncountable only as a word
      {"price", "prices"},
      {"field_mouse", "field_mouses"},  // mouse and louse only as the whole word
      {"fe", "fes"},
  };
  for (const Case& c : plurals) EXPECT_EQ(pluralize(c.word), c.want) << c.word;
  const Case singulars[] = {
      {"", ""},
      {"ies", "ie"},
      {"glass", "glass"},
      {"status", "status"},
      {"alias", "alias"},
      {"bus", "bus"},
      {"octopus", "octopus"},
      {"person", "person"},
      {"series", "series"},
      {"user", "user"},
      {"indexes", "index"},
      {"keys", "key"},
      {"tests", "test"},
      {"users", "user"},
      {"s", ""},
  };
  for (const Case& c : singulars) EXPECT_EQ(singularize(c.word), c.want) << c.word;
}

TEST(Inflections, IsPluralOfAcceptsEitherSpellingOfAForeignKeyStem) {
  struct Case {
    std::string_view plural, singular;
    bool want;
  };
  const Case cases[] = {
      {"users", "user", true},     {"user", "user", true},      {"boxes", "box", true},
      {"people", "person", true},  {"knives", "knife", true},   {"leaves", "leaf", true},
      {"indices", "index", true},  {"indexes", "index", true},  {"categories", "category", true},
      {"women", "woman", true},    {"data", "datum", true},     {"persons", "person", true},
      {"userss", "user", false},   {"people", "man", false},    {"user", "users", false},
      {"ies", "y", true},          {"categorys", "category", true},
      {"companies", "company_x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isPluralOf(c.plural, c.singular), c.want) << c.plural << " / " << c.singular;
}

}  // namespace
}  // namespace tarvo::railsnames
