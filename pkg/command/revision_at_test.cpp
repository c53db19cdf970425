/*
 * Records revisions with and without stored contents, then asks the lookup about dates on, between
 * and outside them. One test checks which revision a date selects, the other that a history with
 * nothing usable gives an empty answer. The lookup is called directly, without running the check
 * command.
 */
#include "pkg/command/revision_at.h"

#include <gtest/gtest.h>

#include "pkg/command/history_cmd_fixture.h"

namespace tarvo::command {
namespace {

using testing::HistoryCommandTest;
using testing::moduleLine;

// Adds nothing to its base and just gives these tests a suite name of their own.
class RevisionAtTest : public HistoryCommandTest {};

TEST_F(RevisionAtTest, FindsTheNewestStoredRevisionByTheEndOfTheDay) {
  record(revision("1111111", "2024-05-01T10:00:00Z", std::string(40, '1')), std::vector<std::string>{moduleLine("a")});
  // Later in the day than any clock reading of the rule's date, in another zone.
  record(revision("2222222", "2024-06-01T23:59:59.5Z", std::string(40, '2')),
         std::vector<std::string>{moduleLine("a"), moduleLine("b")});
  // Stored contents are required: this one is newer but has none.
  record(revision("3333333", "2024-06-01T23:59:59.9Z", std::string(40, '3')), std::nullopt);
  record(revision("4444444", "2024-06-02T00:00:00Z", std::string(40, '4')),
         std::vector<std::string>{moduleLine("a"), moduleLine("b"), moduleLine("c")});

  const check::RevisionLookup at = revisionAt(repo_, root_);
  struct Case {
    std::string date;
    bool found;
    std::string revision_date;
    size_t facts;
  };
  // The number of facts tells the revisions apart, as they hold one, two and three modules. For
  // 2024-06-01 it is 2: the revision half a second before midnight is within the day, while the
  // one at midnight belongs to the next.
  for (const Case& c : std::vector<Case>{{"2024-06-01", true, "2024-06-01", 2},
                                         {"2024-05-01", true, "2024-05-01", 1},
                                         {"2030-01-01", true, "2024-06-02", 3},
                                         {"2024-04-30", false, "", 0},
                                         {"no date", false, "", 0}}) {
    const check::RevisionAtDate got = at(c.date);
    EXPECT_EQ(got.Found, c.found) << c.date;
    EXPECT_EQ(got.Date, c.revision_date) << c.date;
    // The same for each case, even for a date before the history begins or one that does not
    // parse.
    EXPECT_EQ(got.Earliest, "2024-05-01") << c.date;
    ASSERT_EQ(got.Snapshot != nullptr, c.found) << c.date;
    if (got.Snapshot) {
      EXPECT_EQ(got.Snapshot->facts->size(), c.facts) << c.date;
    }
  }
}

TEST_F(RevisionAtTest, NoHistoryAnswersNothing) {
  // Nothing has been recorded yet, so the lookup has no entries to choose from.
  const check::RevisionAtDate none = revisionAt(repo_, root_)("2024-06-01");
  EXPECT_FALSE(none.Found);
  EXPECT_EQ(none.Snapshot, nullptr);
  EXPECT_EQ(none.Date, "");
  EXPECT_EQ(none.Earliest, "");

  // Only revisions without contents: nothing to date by either.
  record(revision("1111111", "2024-05-01T10:00:00Z", std::string(40, '1')), std::nullopt);
  const check::RevisionAtDate bare = revisionAt(repo_, root_)("2024-06-01");
  EXPECT_FALSE(bare.Found);
  EXPECT_EQ(bare.Earliest, "");
}

}  // namespace
}  // namespace tarvo::command
