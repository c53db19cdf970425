#include "internal/diff/identity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/diff/deltatest.h"

namespace tarvo::diff::identitytest {
namespace {

using deltatest::MakeEvidence;
using deltatest::MakeFinding;
using ::testing::MatchesRegex;

TEST(NormalizeTitleTest, MasksNumbers) {
  struct Case {
    std::string_view title;
    std::string_view want;
  };
  const Case cases[] = {
      {"3 modules in a cycle", "# modules in a cycle"},
      {"version 2.1 used by 3 services", "version # used by # services"},
      {"release 1.2.3", "release #.#"},
      {"ratio 2.75 over 10.", "ratio # over #."},
      {"no numbers here", "no numbers here"},
      {"a12b345", "a#b#"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizeTitle(c.title), c.want) << c.title;
}

TEST(EvidenceEntitiesTest, FirstNonEmptyOfEachItemSortedAndJoined) {
  EXPECT_EQ(firstNonEmpty(MakeEvidence("f", "s", "x.go")), "f");
  EXPECT_EQ(firstNonEmpty(MakeEvidence("", "s", "x.go")), "s");
  EXPECT_EQ(firstNonEmpty(MakeEvidence("", "", "x.go")), "x.go");
  EXPECT_EQ(firstNonEmpty(MakeEvidence("")), "");

  const Insight in = MakeFinding(
      "cycles", "t", std::vector{MakeEvidence("b"), MakeEvidence(""), MakeEvidence("", "a"), MakeEvidence("b")});
  EXPECT_EQ(sortedEvidenceEntities(in),
            "a\x1f"
            "b\x1f"
            "b");
  EXPECT_EQ(sortedEvidenceEntities(MakeFinding("cycles", "t", std::vector{MakeEvidence("")})), "");
  EXPECT_EQ(sortedEvidenceEntities(MakeFinding("cycles", "t")), "");
}

TEST(FindingKeyTest, MatchesAcrossSnapshots) {
  using std::string_literals::operator""s;
  // Counts that move between runs keep the key of an ordinary finding.
  EXPECT_EQ(findingKey(MakeFinding("hotspots", "41 callers of x")),
            findingKey(MakeFinding("hotspots", "57 callers of x")));
  EXPECT_EQ(findingKey(MakeFinding("hotspots", "41 callers of x")), "hotspots\0# callers of x"s);
  EXPECT_NE(findingKey(MakeFinding("hotspots", "t")), findingKey(MakeFinding("other", "t")));

  // A cycle is its members, in any order, whatever its title says.
  const Insight ab = MakeFinding("cycles", "Cycle of 2 modules", std::vector{MakeEvidence("a"), MakeEvidence("b")});
  const Insight ba = MakeFinding("cycles", "Cycle of 3 modules", std::vector{MakeEvidence("b"), MakeEvidence("a")});
  const Insight abc =
      MakeFinding("cycles", "Cycle of 2 modules", std::vector{MakeEvidence("a"), MakeEvidence("b"), MakeEvidence("c")});
  EXPECT_EQ(findingKey(ab), findingKey(ba));
  EXPECT_EQ(findingKey(ab),
            "cycles\0a\x1f"
            "b"s);
  EXPECT_NE(findingKey(ab), findingKey(abc));

  EXPECT_EQ(intraInsightOrder(ba),
            "a\x1f"
            "b\0Cycle of 3 modules"s);
  EXPECT_EQ(findingSortKey(ba),
            "cycles\0a\x1f"
            "b\0a\x1f"
            "b\0Cycle of 3 modules"s);
}

TEST(FindingIdentityTest, SixteenHexDigitsOfTheKeysDigest) {
  const Insight in = MakeFinding("constraints", "Constraint r violated: a -> b");
  // The first 8 bytes of SHA-256("constraints\0Constraint r violated: a -> b").
  EXPECT_EQ(FindingIdentity(in), "08304b03aa22d549");
  EXPECT_EQ(FindingIdentity(MakeFinding("hotspots", "3 callers")),
            FindingIdentity(MakeFinding("hotspots", "12 callers")));
  EXPECT_THAT(FindingIdentity(MakeFinding("hotspots", "x")), MatchesRegex("[0-9a-f]{16}"));
}

}  // namespace
}  // namespace tarvo::diff::identitytest
