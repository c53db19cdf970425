#include "internal/facts/lower.h"

#include <gtest/gtest.h>

namespace tarvo::facts {
namespace {

TEST(FactsUpper, UppersRuneByRune) {
  struct Case {
    const char *in, *want;
  } cases[] = {
      {"get_Post-42", "GET_POST-42"},
      {"àéîõü æøþ ÿ", "ÀÉÎÕÜ ÆØÞ Ÿ"},  // Latin-1, ÿ leaving it
      {"āăąćĳłž", "ĀĂĄĆĲŁŽ"},         // Latin Extended-A, every second code point
      {"σςωά", "ΣΣΩΆ"},               // final sigma too
      {"жук ёж ѐ", "ЖУК ЁЖ Ѐ"},       // Cyrillic
      {"ı ſ", "I S"},                 // runes past ASCII whose upper case is ASCII
      {"ß ǆ ǅ", "ß Ǆ Ǆ"},             // one rune to one rune: ß has no single upper case
      {"a\xff" "b\xc3", "A\xff" "B\xc3"},  // bytes that are not UTF-8 stay
  };
  for (const auto& c : cases) EXPECT_EQ(ToUpper(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace tarvo::facts
