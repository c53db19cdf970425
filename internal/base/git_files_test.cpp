/*
 * Checks IrregularGitFile against real directory trees. A table pairs each layout with the read's
 * opens and the text wanted back, and a loop builds a fresh temporary tree for every row before
 * asking. No FIFO here gets a writer, so a check that opened one with a plain blocking read would
 * hang rather than fail.
 */
#include "internal/base/git_files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "internal/base/temp_tree_test.h"

namespace tarvo::base {
namespace {

void Fifo(const TempTree& t, const std::string& rel) {
  // mkfifo makes only the last part of a path, so the directories above it have to exist first.
  std::filesystem::create_directories(std::filesystem::path(t.At(rel)).parent_path());
  // A failed ASSERT leaves only this helper; the case that called it still goes on to its
  // comparison.
  ASSERT_EQ(::mkfifo(t.At(rel).c_str(), 0644), 0) << rel;
}

// Each case is a repository at "repo" (its .git a directory, a file "sub/
// deep/a.txt") with what the case places, asked from dir with opens.
TEST(IrregularGitFile, NamesWhatTheReadWouldOpen) {
  struct Case {
    std::string name;
    std::function<void(const TempTree&)> place;
    GitOpens opens;
    // The three paths have different bases: dir starts at the temporary tree, path at dir, and
    // want at the repository's top level. An empty path means the read is not about one file.
    std::string dir = "repo", path;
    std::optional<std::string> want;
  };
  const GitOpens blame = kGitOpensBlame, tree = kGitOpensWorkTree, commits = kGitOpensCommits;
  const Case cases[] = {
      {"nothing placed", [](const TempTree&) {}, tree, "repo", "", std::nullopt},
      {"a FIFO .gitignore, for a status", [](const TempTree& t) { Fifo(t, "repo/.gitignore"); }, tree, "repo", "",
       ".gitignore (a FIFO)"},
      {"a FIFO .gitignore, for a diff between commits",
       [](const TempTree& t) { Fifo(t, "repo/.gitignore"); }, commits, "repo", "", std::nullopt},
      {"deep in the tree; the least of two",
       [](const TempTree& t) {
         // Both are found, and "sub/b/…" wins because 'b' sorts before 'd' in byte order, not
         // because of the order in which they were placed.
         Fifo(t, "repo/sub/deep/.gitattributes");
         Fifo(t, "repo/sub/b/.gitignore");
       },
       tree, "repo", "", "sub/b/.gitignore (a FIFO)"},
      {"inside a directory named .gitignore, which git enters",
       [](const TempTree& t) { Fifo(t, "repo/.gitignore/.gitignore"); }, tree, "repo", "",
       ".gitignore/.gitignore (a FIFO)"},
      {"in a .git directory, which git does not read as a work tree",
       [](const TempTree& t) { Fifo(t, "repo/sub/.git/.gitignore"); }, tree, "repo", "", std::nullopt},
      {"a status of a folder reads its ancestors' files",
       [](const TempTree& t) { Fifo(t, "repo/.gitattributes"); }, tree, "repo/sub", "", ".gitattributes (a FIFO)"},
      {"but not its siblings'", [](const TempTree& t) { Fifo(t, "repo/other/.gitignore"); }, tree, "repo/sub", "",
       std::nullopt},
      {"a link to a FIFO in the work tree, which git does not follow",
       [](const TempTree& t) {
         // The FIFO itself lies outside the repository, so only following the link could bring it
         // into the answer.
         Fifo(t, "fifo");
         t.Link(t.At("fifo"), "repo/.gitignore");
       },
       tree, "repo", "", std::nullopt},
      {"a .gitmodules linked to a device, which git follows",
       [](const TempTree& t) { t.Link("/dev/zero", "repo/.gitmodules"); }, commits, "repo", "",
       ".gitmodules (a device)"},
      {"the .gitattributes on a blamed file's way",
       [](const TempTree& t) { Fifo(t, "repo/sub/.gitattributes"); }, blame, "repo", "sub/deep/a.txt",
       "sub/.gitattributes (a FIFO)"},
      {"none beside it", [](const TempTree& t) { Fifo(t, "repo/other/.gitattributes"); }, blame, "repo",
       "sub/deep/a.txt", std::nullopt},
      {"a blame from a folder", [](const TempTree& t) { Fifo(t, "repo/sub/deep/.gitattributes"); }, blame,
       "repo/sub", "deep/a.txt", "sub/deep/.gitattributes (a FIFO)"},
      {"a FIFO .mailmap, for a blame", [](const TempTree& t) { Fifo(t, "repo/.mailmap"); }, blame, "repo",
       "sub/deep/a.txt", ".mailmap (a FIFO)"},
      {"the git directory's exclude file", [](const TempTree& t) { Fifo(t, "repo/.git/info/exclude"); }, tree,
       "repo", "", ".git/info/exclude (a FIFO)"},
      {"its attributes, for an archive", [](const TempTree& t) { Fifo(t, "repo/.git/info/attributes"); },
       kGitOpensArchive, "repo", "", ".git/info/attributes (a FIFO)"},
      {"a worktree's: its commondir holds info/",
       [](const TempTree& t) {
         // The chain runs from the file w/.git to repo/.git/worktrees/w, whose commondir "../.."
         // is taken relative to that directory and so leads to repo/.git. The answer still says
         // ".git/info/exclude", the fixed name for the common directory's file, though w/.git is
         // no directory.
         t.Write("repo/.git/worktrees/w/commondir", "../..\n");
         t.Write("w/.git", "gitdir: " + t.At("repo/.git/worktrees/w") + "\n");
         Fifo(t, "repo/.git/info/exclude");
       },
       tree, "w", "", ".git/info/exclude (a FIFO)"},
      {"no repository above", [](const TempTree& t) { Fifo(t, "plain/.gitignore"); }, tree, "plain", "",
       std::nullopt},
  };
  for (const Case& c : cases) {
    // Adds the row's name to a failure, which would otherwise point at the same line for every
    // case.
    SCOPED_TRACE(c.name);
    // A new tree for each row keeps the FIFOs of one case out of the next.
    TempTree t;
    t.Repo("repo");
    t.Write("repo/sub/deep/a.txt", "a\n");
    // This directory has no .git of its own and lies beside repo. The search for a top level
    // climbs as far as "/", so the row that expects no repository also relies on there being no
    // .git in the directories above the temporary tree.
    t.Mkdir("plain");
    // Runs after the common layout is built, because some rows put files inside the repository's
    // existing .git.
    c.place(t);
    EXPECT_EQ(IrregularGitFile(t.At(c.dir), c.opens, c.path), c.want);
  }
}

}  // namespace
}  // namespace tarvo::base
