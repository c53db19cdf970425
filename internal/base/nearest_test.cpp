/*
 * Pins the byte-wise edit distance and the two suggestion lookups: one bound by a strict limit,
 * the other falling back from edits to a shared beginning or end.
 */
#include "internal/base/nearest.h"

#include <gtest/gtest.h>

namespace tarvo::base {
namespace {

TEST(EditDistance, CountsEachInsertionDeletionAndSubstitution) {
  EXPECT_EQ(edit_distance("kitten", "sitting"), 3);
  EXPECT_EQ(edit_distance("", "abc"), 3);
  EXPECT_EQ(edit_distance("forbidd", "forbid"), 1);
  EXPECT_EQ(edit_distance("same", "same"), 0);
}

TEST(NearestName, BelowTheLimitAndEarliestAmongEquals) {
  const std::vector<std::string_view> names = {"infra", "domain", "inbox", "api"};
  EXPECT_EQ(nearest_name("infr", names), "infra");
  EXPECT_EQ(nearest_name("abc", {"abd", "abe"}), "abd");
  EXPECT_EQ(nearest_name("infrastructure", names), "");
  // Nine deletions lead from infrastructure to infra, so a limit of 10 admits it where the default
  // of 3 does not.
  EXPECT_EQ(nearest_name("infrastructure", names, 10), "infra");
  EXPECT_EQ(nearest_name("x", {}), "");
}

TEST(NearestSpelling, EditsFirstThenTheNameItBeginsOrEnds) {
  const std::vector<std::string_view> names = {"api", "domain", "infra", "infra_db"};
  EXPECT_EQ(nearest_spelling("infrastructure", names), "infra");
  EXPECT_EQ(nearest_spelling("inffra", names), "infra");
  // Four deletions are beyond the two edits allowed, so api is found as the end of web_api.
  EXPECT_EQ(nearest_spelling("web_api", names), "api");
  EXPECT_EQ(nearest_spelling("db", names), "");  // too short to stand for a name
  EXPECT_EQ(nearest_spelling("billing", names), "");
  EXPECT_EQ(nearest_spelling("b", {"a"}), "");  // one edit, but every byte
}

}  // namespace
}  // namespace tarvo::base
