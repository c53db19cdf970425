/*
 * Runs a table of texts through YamlScalar and compares the exact output, plain or double-quoted.
 */
#include "internal/workspace/yaml_scalar.h"

#include <gtest/gtest.h>

namespace tarvo::workspace {
namespace {

// Near misses are covered too: "1password" begins like a number, but the numeric scan stops at 'p'
// and it stays plain, while "0o17" holds only characters of the numeric set and is quoted.
TEST(YamlScalar, PlainOnlyWhenAReaderKeepsTheString) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"api", "api"},
      {"web-app", "web-app"},
      {"svc.v2", "svc.v2"},
      {"a:b", "a:b"},
      {"c#", "c#"},
      {"1password", "1password"},
      {"ünï", "ünï"},
      {"two words", "two words"},
      {"", "\"\""},
      {"true", "\"true\""},
      {"No", "\"No\""},
      {"null", "\"null\""},
      {"~", "\"~\""},
      {"42", "\"42\""},
      {"-7", "\"-7\""},
      {"3.14", "\"3.14\""},
      {"0o17", "\"0o17\""},
      {"2024-01-01", "\"2024-01-01\""},
      {".NaN", "\".NaN\""},
      {"a: b", "\"a: b\""},
      {"x #y", "\"x #y\""},
      {"#x", "\"#x\""},
      {"-x", "\"-x\""},
      {"end:", "\"end:\""},
      {" lead", "\" lead\""},
      {"trail ", "\"trail \""},
      {"tab\tin", "\"tab\\tin\""},
      {"q\"uote", "q\"uote"},  // a quote inside a plain scalar is just a character
      {"'single", "\"'single\""},
  };
  for (const auto& c : cases) {
    auto got = YamlScalar(c.in);
    // Ends the test on an error, since the next check reads the value.
    ASSERT_TRUE(got.ok()) << c.in;
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

}  // namespace
}  // namespace tarvo::workspace
