// Symbolic links in a repository or a home directory never carry a write,
// a read or a copy outside it.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pkg/install/testutil.h"

namespace tarvo::install {
namespace {

using testing::FilesBelow;
using testing::ReadOr;
using testing::TempTree;

// The start of the reason given for a refused path. One test completes it with the root for an
// exact match, another checks it as a prefix.
constexpr std::string_view kOutside = "a symbolic link leads outside ";

// A repository (or home) and a directory beside it that stands for the
// rest of the machine.
struct Machine {
  // Must stay the first member: members are initialized in declaration order, and the ones below
  // call it to create their paths.
  TempTree tree;
  std::string root = tree.Mkdir("root");
  std::string elsewhere = tree.Mkdir("elsewhere");
  std::string secret = tree.Write("elsewhere/credentials", "aws_secret_access_key = x\n");
};

Options optionsFor(const Machine& m, bool global) {
  Options o = global ? testing::GlobalOptions(m.root) : testing::LocalOptions(m.root);
  o.hooks = true;
  if (global) std::filesystem::create_directories(m.root + "/.codex");
  return o;
}

TEST(Links, AFileLinkedOutsideIsNeitherReadNorCopiedNorWritten) {
  for (bool global : {false, true}) {
    SCOPED_TRACE(global ? "global" : "local");
    Machine m;
    m.tree.Link(m.secret, "root/.claude/settings.json");
    Options o = optionsFor(m, global);
    o.targets = {"claude"};
    // Both runs share one tree, so the uninstall meets the link after an install has already
    // passed over it.
    for (auto run : {Install, Uninstall}) {
      auto results = run(o);
      ASSERT_TRUE(results.ok()) << results.error().message();
      // Stops the test before the second result is indexed.
      ASSERT_EQ(results->size(), 2u);
      EXPECT_EQ((*results)[1].path, m.root + "/.claude/settings.json");
      EXPECT_EQ((*results)[1].action, kSkipped);
      EXPECT_EQ((*results)[1].reason, std::string(kOutside) + m.root + "; left untouched");
    }
    EXPECT_EQ(ReadOr(m.secret), "aws_secret_access_key = x\n");
    EXPECT_EQ(FilesBelow(m.elsewhere), std::vector<std::string>{"credentials"});
    // A backup here would put a copy of the outside contents inside the root, even with the
    // original unchanged.
    EXPECT_FALSE(std::filesystem::exists(m.root + "/.claude/settings.json.tarvo-backup"));
    // Replacing the link with a regular file would leave the outside file intact and pass the
    // content check, so the link itself is tested too.
    EXPECT_TRUE(std::filesystem::is_symlink(m.root + "/.claude/settings.json"));
  }
}

// Here a directory on the way is the link, so looking at the last path component alone would not
// reveal that the write leaves the root.
TEST(Links, ADirectoryLinkedOutsideTakesNoWrite) {
  Machine m;
  m.tree.Link(m.elsewhere, "root/.cursor/rules");
  m.tree.Link(m.elsewhere, "root/.github");
  Options o = testing::LocalOptions(m.root);
  o.targets = {"cursor", "copilot"};
  for (auto run : {Install, Uninstall}) {
    auto results = run(o);
    ASSERT_TRUE(results.ok()) << results.error().message();
    ASSERT_EQ(results->size(), 2u);
    for (const Result& r : *results) {
      EXPECT_EQ(r.action, kSkipped) << r.path;
      EXPECT_THAT(r.reason, ::testing::StartsWith(kOutside));
    }
  }
  // A file created through either link would show up in this listing beside the one the fixture
  // wrote.
  EXPECT_EQ(FilesBelow(m.elsewhere), std::vector<std::string>{"credentials"});
}

TEST(Links, ALinkInsideIsFollowedAndSurvives) {
  for (bool global : {false, true}) {
    SCOPED_TRACE(global ? "global" : "local");
    Machine m;
    const std::string shared = m.tree.Write("root/dotfiles/claude-settings.json", R"({"theme":"dark"})");
    // A relative link resolves from the directory that holds it, so from root/.claude this reaches
    // root/dotfiles and stays inside.
    m.tree.Link("../dotfiles/claude-settings.json", "root/.claude/settings.json");
    Options o = optionsFor(m, global);
    o.targets = {"claude"};
    auto installed = Install(o);
    ASSERT_TRUE(installed.ok()) << installed.error().message();
    EXPECT_EQ((*installed)[1].action, kUpdated);
    EXPECT_TRUE(std::filesystem::is_symlink(m.root + "/.claude/settings.json"));
    // Read through the target's own path, which shows that the edit went to the linked file and
    // not to a new file in the link's place.
    EXPECT_THAT(ReadOr(shared), ::testing::HasSubstr("\"source\":\"tarvo\""));

    auto removed = Uninstall(o);
    ASSERT_TRUE(removed.ok()) << removed.error().message();
    EXPECT_EQ((*removed)[1].action, kUpdated);
    // The user's member remains after the uninstall, so the file is updated rather than removed,
    // and its text returns byte for byte.
    EXPECT_EQ(ReadOr(shared), R"({"theme":"dark"})");
    EXPECT_TRUE(std::filesystem::is_symlink(m.root + "/.claude/settings.json"));
  }
}

TEST(Links, PruningNeverRemovesALink) {
  Machine m;
  // The rules directory is a link to an empty directory inside the root.
  m.tree.Mkdir("root/shared-rules");
  m.tree.Link("../shared-rules", "root/.claude/rules");
  Options o = testing::LocalOptions(m.root);
  o.targets = {"claude"};
  ASSERT_TRUE(Install(o).ok());
  // Proves that the install wrote through the link, so the uninstall has a file to remove there.
  EXPECT_TRUE(std::filesystem::exists(m.root + "/shared-rules/tarvo.md"));
  auto removed = Uninstall(o);
  ASSERT_TRUE(removed.ok()) << removed.error().message();
  EXPECT_EQ((*removed)[0].action, kRemoved);
  // Removing that file leaves the linked directory empty again, the state in which pruning could
  // take it; both the link and the directory behind it must remain.
  EXPECT_TRUE(std::filesystem::is_symlink(m.root + "/.claude/rules"));
  EXPECT_TRUE(std::filesystem::is_directory(m.root + "/shared-rules"));
}

}  // namespace
}  // namespace tarvo::install
