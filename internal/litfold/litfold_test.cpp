/*
 * Runs the folding functions over tables of accepted and refused texts, then checks how repeated
 * assignment affects lookup. The table rows sit close to the limits of each pattern, and a
 * mismatch prints the text that caused it.
 */
#include "internal/litfold/litfold.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tarvo::litfold {
namespace {

TEST(WrapperLiteralPath, FindsTheOnlyLiteralPathArgument) {
  struct Case {
    std::string_view text;
    std::optional<std::string> want;
  };
  // The refused rows mostly spoil an otherwise good call in one place: a lone slash, a second
  // argument, text before or after the call, a leading digit, a doubled mark or unlike quotes.
  const Case cases[] = {
      {R"(path("/users"))", "/users"},
      {R"(api.v1.route!( '/a/b' ))", "/a/b"},
      {"_p?(\t\"/x\"\n)", "/x"},
      {R"(p("/a'b"))", "/a'b"},
      {R"(p("/"))", std::nullopt},
      {R"(p("users"))", std::nullopt},
      {R"(p(""))", std::nullopt},
      {R"(p("/a", "/b"))", std::nullopt},
      {R"(x = p("/a"))", std::nullopt},
      {R"(p("/a");)", std::nullopt},
      {R"(1p("/a"))", std::nullopt},
      {R"(p!!("/a"))", std::nullopt},
      {R"(p("/a'))", std::nullopt},
      {R"(p(/a))", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(WrapperLiteralPath(c.text), c.want) << c.text;
}

TEST(TemplateTailPath, KeepsTextThatStartsWithPlaceholderAndSlash) {
  struct Case {
    std::string_view text;
    bool found;
  };
  // "${a.b}/" shows that nothing has to follow the slash, and "x${base}/y" that the placeholder
  // must come first.
  const Case cases[] = {
      {"${base}/users/${id}", true}, {"${a.b}/", true},        {"${}/x", false},
      {"${base}users", false},       {"/users/${id}", false},  {"x${base}/y", false},
      {"${base", false},
  };
  for (const Case& c : cases) {
    auto got = TemplateTailPath(c.text);
    EXPECT_EQ(got.has_value(), c.found) << c.text;
    if (got) {
      EXPECT_EQ(*got, c.text);
    }
  }
}

TEST(Assignments, OnlyNamesAssignedOnceResolve) {
  Assignments a = NewAssignments();
  a.Add("once", "/a");
  a.Add("twice", "/b");
  a.Add("twice", "/b");
  // Three adds, since a name that was merely erased at the second would come back at the third.
  a.Add("thrice", "/c");
  a.Add("thrice", "/c");
  a.Add("thrice", "/c");
  a.Add("empty", "");
  EXPECT_EQ(a.Resolve("once"), "/a");
  EXPECT_EQ(a.Resolve("twice"), std::nullopt);
  EXPECT_EQ(a.Resolve("thrice"), std::nullopt);
  EXPECT_EQ(a.Resolve("empty"), "");
  EXPECT_EQ(a.Resolve("never"), std::nullopt);
}

}  // namespace
}  // namespace tarvo::litfold
