/*
 * Checks the parent links and the mode that BuildTopology returns for each source of ancestry. The
 * fixture builds a small real repository with a merge, and its tests list chosen commits of it,
 * leaving some out or repeating them. The plain tests use made-up commit ids with a directory that
 * is no repository, or with no path, to reach the recorded parents and the list order.
 */
#include "pkg/history/topology.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/history/topology_fixture.h"

namespace tarvo::history {
namespace {

using ::testing::ElementsAre;
using testing::HistoryGitRepo;
using testing::HistoryTempDir;
using ::testing::IsEmpty;

// An empty commit leaves Git unset, which gives an entry without a commit rather than one with a
// blank commit.
Entry TopologyEntry(const std::string& commit, std::vector<std::string> parents = {}) {
  Entry e;
  e.ID = "sha256:" + commit;
  if (!commit.empty()) {
    e.Git.emplace();
    e.Git->commit = commit;
  }
  e.Parents = std::move(parents);
  return e;
}

std::vector<std::vector<int>> TopologyParents(const Topology& t) {
  std::vector<std::vector<int>> out;
  for (const auto& row : t.Rows) out.push_back(row.Parents);
  return out;
}

// main: c1 - c2 - c3 - m, side: c1 - b1, merged into m.
class TopologyOverGit : public ::testing::Test {
 protected:
  void SetUp() override {
    c1 = repo.Commit("one");
    c2 = repo.Commit("two");
    c3 = repo.Commit("three");
    repo.Run({"checkout", "-q", "-b", "side", c1});
    // This commit has the same parent, tree, identity and date as c2, so the message alone gives
    // it a different id.
    b1 = repo.Commit("side");
    repo.Run({"checkout", "-q", "main"});
    repo.Run({"merge", "-q", "--no-ff", "-m", "merge", "side"});
    m = repo.Run({"rev-parse", "HEAD"});
  }
  HistoryTempDir tmp;
  // Must be declared after tmp, since its initializer creates the directory inside tmp.
  HistoryGitRepo repo{tmp.Mkdir("repo")};
  std::string c1, c2, c3, b1, m;
};

TEST_F(TopologyOverGit, ReobservedCommitsChainAndChildrenHangOffTheLastObservation) {
  auto t = BuildTopology(
      {TopologyEntry(c1), TopologyEntry(c2), TopologyEntry(c2), TopologyEntry(c2), TopologyEntry(c3)}, repo.dir());
  EXPECT_EQ(t.Mode, "git");
  // Row 1 is the first c2 and hangs off c1; rows 2 and 3 each hang off the c2 before them, and c3
  // takes row 3.
  EXPECT_THAT(TopologyParents(t),
              ElementsAre(IsEmpty(), ElementsAre(0), ElementsAre(1), ElementsAre(2), ElementsAre(3)));
  EXPECT_EQ(t.Rows[4].Entry.ID, "sha256:" + c3);
}

TEST_F(TopologyOverGit, MergesKeepBothObservedParentsAndWalkThroughUnobservedCommits) {
  // c2 is never observed: c3 reaches back through it to c1.
  auto t = BuildTopology({TopologyEntry(c1), TopologyEntry(c3), TopologyEntry(b1), TopologyEntry(m)}, repo.dir());
  EXPECT_EQ(t.Mode, "git");
  // For m, the candidates are c3 at row 1 and b1 at row 2; neither reaches the other, so both
  // stay.
  EXPECT_THAT(TopologyParents(t), ElementsAre(IsEmpty(), ElementsAre(0), ElementsAre(0), ElementsAre(1, 2)));
}

TEST_F(TopologyOverGit, AParentThatIsAnAncestorOfAnotherIsDropped) {
  // m reaches c3 directly and c1 through the unobserved b1; c1 is an
  // ancestor of c3, so only c3 stays.
  auto t = BuildTopology({TopologyEntry(c1), TopologyEntry(c3), TopologyEntry(m)}, repo.dir());
  EXPECT_THAT(TopologyParents(t), ElementsAre(IsEmpty(), ElementsAre(0), ElementsAre(1)));
}

TEST_F(TopologyOverGit, UnknownCommitsAreRootsAndCommitlessEntriesFollowTheirPredecessor) {
  // Forty hex digits pass the form check, so this id does go to git, which does not know it and
  // still answers for the others.
  const std::string gone(40, 'f');
  auto t = BuildTopology({TopologyEntry(c1), TopologyEntry(gone), TopologyEntry(""), TopologyEntry(c2)}, repo.dir());
  EXPECT_EQ(t.Mode, "git");
  EXPECT_THAT(TopologyParents(t), ElementsAre(IsEmpty(), IsEmpty(), ElementsAre(1), ElementsAre(0)));
}

TEST_F(TopologyOverGit, TextsThatAreNoObjectNamesNeverReachGit) {
  // Handed to rev-list, each of these would list the whole history.
  std::string upper = c1;
  // std::toupper is undefined for negative values, which a plain char may hold; hence the cast.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto t = BuildTopology(
      {TopologyEntry("HEAD"), TopologyEntry("--all"), TopologyEntry(upper), TopologyEntry(c1.substr(0, 12))},
      repo.dir());
  // With no text left to ask about and no recorded parents, the list order remains.
  EXPECT_EQ(t.Mode, "time");
  EXPECT_THAT(TopologyParents(t), ElementsAre(IsEmpty(), ElementsAre(0), ElementsAre(1), ElementsAre(2)));

  auto walked = gitParents(repo.dir(), {"--all", "main", c3, c3});
  ASSERT_TRUE(walked.ok()) << walked.error().message();
  // The missing b1 and m show that neither --all nor main was passed on. The map is ordered by
  // commit id, so the expected sequence depends on the ids that the fixture's messages, identity
  // and clock produce; changing one may reorder it.
  EXPECT_THAT(*walked, ElementsAre(::testing::Pair(c1, IsEmpty()), ::testing::Pair(c2, ElementsAre(c1)),
                                   ::testing::Pair(c3, ElementsAre(c2))));
}

TEST(Topology, FallsBackToRecordedParentsWhenGitCannotAnswer) {
  HistoryTempDir tmp;  // not a git repository
  // The ids have the form of object names, so git is really run here and the fall-back follows
  // from its failure.
  const std::string a(40, 'a'), b(40, 'b'), c(40, 'c'), d(40, 'd'), never(40, '9');
  auto t = BuildTopology({TopologyEntry(a), TopologyEntry(b, {a}), TopologyEntry(c, {never}), TopologyEntry(d, {a, b})},
                         tmp.path());
  EXPECT_EQ(t.Mode, "recorded-parents");
  // c's parent was never observed: a root. d's parent a is already reached through b.
  EXPECT_THAT(TopologyParents(t), ElementsAre(IsEmpty(), ElementsAre(0), IsEmpty(), ElementsAre(1)));

  auto failed = gitParents(tmp.path(), {a});
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.error().message(), ::testing::StartsWith("walking the commit graph: "));
}

TEST(Topology, WithoutAncestryEachRowHangsOffTheOneBefore) {
  const std::string a(40, 'a');
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::string repo_path;
  };
  // Both cases need three rows, as they share one expectation. In the second, the repeated commit
  // is linked by position, not by the rule for repeated commits.
  const Case cases[] = {
      {"no commits", {TopologyEntry(""), TopologyEntry(""), TopologyEntry("")}, ""},
      {"commits without recorded parents and no repository",
       {TopologyEntry(a), TopologyEntry(a, {}), TopologyEntry("")},
       ""},
  };
  for (const auto& c : cases) {
    auto t = BuildTopology(c.entries, c.repo_path);
    EXPECT_EQ(t.Mode, "time") << c.name;
    EXPECT_THAT(TopologyParents(t), ElementsAre(IsEmpty(), ElementsAre(0), ElementsAre(1))) << c.name;
  }
  auto none = BuildTopology({}, "");
  EXPECT_EQ(none.Mode, "time");
  EXPECT_THAT(none.Rows, IsEmpty());
}

}  // namespace
}  // namespace tarvo::history
