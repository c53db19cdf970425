#include "internal/workspace/workspace.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/base/fs.h"
#include "internal/config/config.h"
#include "internal/workspace/testtree.h"

namespace tarvo::workspace {
namespace {

using testing::TempTree;
using NameList = std::vector<std::string>;

TEST(ChildRepos, KeepsRepositoriesOfEveryGitKindAndSkipsHiddenAndNodeModules) {
  TempTree t;
  t.Write("a/.git", "gitdir: ../elsewhere\n");  // worktree or submodule
  t.Repo("b");
  t.Repo(".hidden");
  t.Repo("node_modules");
  t.Mkdir("plain/src");
  t.Repo("plain/nested");  // deeper levels are not searched
  t.Mkdir("dangling");
  t.Link(t.At("nowhere"), "dangling/.git");  // the entry counts, not its target
  // A second tree, so that the link below leads out of the folder being searched.
  TempTree elsewhere;
  elsewhere.Repo("svc");
  t.Link(elsewhere.At("svc"), "linked");
  t.Write("file.txt");
  // stat sees a regular file behind this link, so it is dropped before any look for .git.
  t.Link(t.At("file.txt"), "link-to-file");

  EXPECT_EQ(ChildRepos(t.path()), (NameList{"a", "b", "dangling", "linked"}));
}

TEST(ChildRepos, UnreadableOrMissingFolderHasNone) {
  TempTree t;
  EXPECT_TRUE(ChildRepos(t.At("missing")).empty());
  t.Repo("locked/a");
  t.Repo("locked/b");
  ::chmod(t.At("locked").c_str(), 0);
  // Root can read the directory despite mode 0, so the expectation holds only where the lock has
  // an effect. The mode is set back afterwards so that the tree can be removed.
  if (::access(t.At("locked").c_str(), R_OK) != 0) {
    EXPECT_TRUE(ChildRepos(t.At("locked")).empty());
  }
  ::chmod(t.At("locked").c_str(), 0755);
}

TEST(FolderOfRepos, NeedsTwoChildrenAndNoGitOfItsOwn) {
  TempTree t;
  t.Repo("one/a");
  t.Repo("two/a");
  t.Repo("two/b");
  // Has two child repositories like "two", so its own .git is the one thing that makes the answer
  // differ.
  t.Repo("repo/a");
  t.Repo("repo/b");
  t.Mkdir("repo/.git");

  EXPECT_FALSE(IsFolderOfRepos(t.At("one")));
  EXPECT_TRUE(IsFolderOfRepos(t.At("two")));
  EXPECT_FALSE(IsFolderOfRepos(t.At("repo")));
  EXPECT_TRUE(IsRepo(t.At("repo")));
  EXPECT_FALSE(IsRepo(t.At("two")));
}

TEST(Folded, ConfigInsideTheFolderGovernsIt) {
  TempTree t;
  t.Repo("ws/a");
  t.Repo("ws/b");
  t.Repo("ws/c");
  t.Repo("single/a");
  t.Repo("repo/a");
  t.Repo("repo/b");
  t.Mkdir("repo/.git");
  std::string ws = t.At("ws");

  EXPECT_EQ(Folded(ws, ""), (NameList{"a", "b", "c"}));
  // Any file name will do; it is the directory of the configuration that counts.
  EXPECT_TRUE(Folded(ws, ws + "/skelda.yaml").empty());
  EXPECT_TRUE(Folded(ws + "/", ws + "/./cluster.yaml").empty());  // compared cleaned
  // A configuration elsewhere does not govern the folder, so its children are still reported.
  EXPECT_EQ(Folded(ws, t.At("other/skelda.yaml")), (NameList{"a", "b", "c"}));
  EXPECT_TRUE(Folded(t.At("single"), "").empty());

  // Folded does not ask whether the folder is a repository; Clusterable does.
  EXPECT_EQ(Folded(t.At("repo"), ""), (NameList{"a", "b"}));
  EXPECT_TRUE(Clusterable(t.At("repo"), "").empty());
  EXPECT_EQ(Clusterable(ws, ""), (NameList{"a", "b", "c"}));
}

TEST(ClusterConfig, MatchesTheGoldenFile) {
  auto text = ClusterConfig({"billing", "web-app"});
  ASSERT_TRUE(text.ok()) << text.error().message();
  // The comparison is byte for byte and includes the comment lines at the top, so a change to the
  // wording in ClusterConfig needs the same change in the golden file.
  auto golden = base::read_file(std::string(TARVO_TESTDATA) + "/cluster.yaml");
  ASSERT_TRUE(golden.ok());
  EXPECT_EQ(*text, *golden);
}

TEST(ClusterConfig, ReadsBackThroughTheConfigLoaderWithEveryAwkwardName) {
  // Names a YAML reader would otherwise take for another type or structure.
  NameList names = {"api",   "true", "no",  "null", "~",       "123",   "0x1f",   "1e3",       "2024-01-01",
                  "1:30",  ".inf", "a: b", "#x",  "x #y",    "-dash", "?q",     "with space", "tab\there",
                  "quo\"te", "back\\slash", "it's", "ünïcødé", "[x]", "{y}", "&a", "*b", "!c", "%d", "@e",
                  "`f", "colon:", "|g", ">h"};
  TempTree t;
  auto written = WriteClusterConfig(t.path(), names);
  ASSERT_TRUE(written.ok()) << written.error->message();

  auto loaded = config::Load(written.path);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  // Equality covers the order and the type as well: an unquoted true or 123 would not come back as
  // the same string.
  EXPECT_EQ(loaded->repos, names);
  auto paths = loaded->RepoPaths();
  ASSERT_TRUE(paths.ok()) << paths.error().message();
  ASSERT_EQ(paths->size(), names.size());
  // Entries are resolved against the directory of the cluster file. None of the named directories
  // exists here, so RepoPaths has to work without them.
  EXPECT_EQ(paths->front(), t.path() + "/api");
}

TEST(ClusterConfig, RefusesNamesThatAreNotUtf8) {
  // The byte 0xff occurs nowhere in valid UTF-8. The good name before it must not lead to a
  // partial text, and the message shows the byte as an escape.
  auto text = ClusterConfig({"ok", std::string("bad\xff")});
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().message(), "cluster config: \"bad\\xff\" is not valid UTF-8");
}

TEST(WriteClusterConfig, CreatesTheFileOnceAndNeverReplacesIt) {
  TempTree t;
  // open takes the umask's bits away from 0644, so a stricter mask such as 077 would give 0600 and
  // fail the mode check. The mask belongs to the whole process and is put back before the first
  // assertion.
  mode_t old_mask = ::umask(022);
  auto first = WriteClusterConfig(t.path(), {"a", "b"});
  ::umask(old_mask);
  ASSERT_TRUE(first.ok()) << first.error->message();
  EXPECT_EQ(first.path, t.path() + "/cluster.yaml");
  struct stat st;
  ASSERT_EQ(::stat(first.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(*base::read_file(first.path), *ClusterConfig({"a", "b"}));

  // Other names than the first time, so that a replaced or extended file would show in the content
  // below.
  auto second = WriteClusterConfig(t.path(), {"x", "y", "z"});
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.path, first.path);
  EXPECT_TRUE(second.error->is(ErrClusterConfigExists));
  EXPECT_EQ(second.error->message(), first.path + ": cluster config already exists");
  EXPECT_EQ(*base::read_file(first.path), *ClusterConfig({"a", "b"}));

  // A dangling link of that name is an existing entry too: never followed.
  TempTree u;
  // If the link were followed, the write would create target.yaml; the last check makes sure it
  // did not.
  u.Link(u.At("target.yaml"), "cluster.yaml");
  auto linked = WriteClusterConfig(u.path(), {"a", "b"});
  EXPECT_TRUE(!linked.ok() && linked.error->is(ErrClusterConfigExists));
  EXPECT_FALSE(std::filesystem::exists(u.At("target.yaml")));
}

TEST(WriteClusterConfig, OtherFailuresCarryNoPath) {
  TempTree t;
  auto missing = WriteClusterConfig(t.At("missing"), {"a", "b"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.path, "");
  EXPECT_FALSE(missing.error->is(ErrClusterConfigExists));
  // The folder itself is missing, so open fails and the error names the full path of the file, not
  // the folder.
  EXPECT_EQ(missing.error->message(), "open " + t.At("missing/cluster.yaml") + ": no such file or directory");
}

TEST(WriteClusterConfig, AFailedWriteLeavesNoPartialFile) {
  TempTree t;
  // Declared outside the block so that the limit is gone before the assertions: while it lasts,
  // test output sent to a file could not be written either.
  WriteResult r;
  {
    testing::NoFileGrowth limit;
    r = WriteClusterConfig(t.path(), {"a", "b"});
  }
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.path, "");
  EXPECT_EQ(r.error->message(), "write " + t.At("cluster.yaml") + ": file too large");
  // Creating the empty file succeeds under the limit and the first write fails, so its absence
  // shows that it was removed again.
  EXPECT_FALSE(std::filesystem::exists(t.At("cluster.yaml")));
}

TEST(EnsureClusterConfig, AnExistingFileIsAnAnswer) {
  TempTree t;
  auto first = EnsureClusterConfig(t.path(), {"a", "b"});
  ASSERT_TRUE(first.ok());
  EXPECT_FALSE(first->existed);
  // Asks with other names, yet the old content must stay: an existing file is reported, not
  // brought up to date.
  auto again = EnsureClusterConfig(t.path(), {"c", "d"});
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->existed);
  EXPECT_EQ(again->path, first->path);
  EXPECT_EQ(*base::read_file(first->path), *ClusterConfig({"a", "b"}));

  // Other failures still come through as errors, with the message WriteClusterConfig gave them.
  auto failed = EnsureClusterConfig(t.At("missing"), {"a", "b"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "open " + t.At("missing/cluster.yaml") + ": no such file or directory");
}

// The counts 8 and 9 sit on either side of the limit: at 8 there is no tail, at 9 it begins with
// "and 1 more".
TEST(Names, ListsEightAndCountsTheRest) {
  struct Case {
    int count;
    std::string want;
  } cases[] = {
      {0, ""},
      {1, "r1"},
      {8, "r1, r2, r3, r4, r5, r6, r7, r8"},
      {9, "r1, r2, r3, r4, r5, r6, r7, r8 and 1 more"},
      {12, "r1, r2, r3, r4, r5, r6, r7, r8 and 4 more"},
  };
  for (const auto& c : cases) {
    NameList names;
    for (int i = 1; i <= c.count; ++i) names.push_back("r" + std::to_string(i));
    EXPECT_EQ(Names(names), c.want) << c.count;
  }
}

TEST(ShellArg, QuotesOnlyWhatTheShellWouldSplitOrExpand) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"/home/me/work", "/home/me/work"},
      {"./a-b_c.d", "./a-b_c.d"},
      {"/my repos", "\"/my repos\""},
      {"tab\there", "\"tab\\there\""},
      {"it's", "\"it's\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"$HOME", "\"$HOME\""},
      {"`x`", "\"`x`\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"new\nline", "new\nline"},  // no blank or shell character: unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(ShellArg(c.in), c.want) << c.in;
}

TEST(FoldWarning, NamesTheInitCommandWhileNoClusterFileExists) {
  TempTree t;
  // The space in the name forces quotes in both commands, while the heading prints the folder as
  // it is.
  std::string ws = t.Mkdir("my ws");
  std::string q = "\"" + ws + "\"";
  std::string qf = "\"" + ws + "/cluster.yaml\"";
  EXPECT_EQ(Remedy("tarvo", ws), "tarvo cluster init " + q);
  EXPECT_EQ(FoldWarning("tarvo", ws, {"api", "web"}),
            "\nwarning: " + ws + " holds 2 git repositories: api, web\n"
            "  They are indexed as ONE repository: no service nodes and no edges between them.\n"
            "  To index them as a cluster:\n"
            "    tarvo cluster init " + q + "\n"
            "    tarvo --generate " + qf + "\n"
            "  See docs/CLUSTERS.md\n\n");

  // The presence of the file is enough to switch the advice. The other program name shows that the
  // commands use the argument and not a fixed word.
  t.Write("my ws/cluster.yaml", "repos: [api, web]\n");
  EXPECT_EQ(Remedy("tv", ws), "tv --generate " + qf);
  EXPECT_EQ(FoldWarning("tv", ws, {"api", "web"}),
            "\nwarning: " + ws + " holds 2 git repositories: api, web\n"
            "  They are indexed as ONE repository: no service nodes and no edges between them.\n"
            "  A cluster config is already there. To use it:\n"
            "    tv --generate " + qf + "\n"
            "  See docs/CLUSTERS.md\n\n");
}

}  // namespace
}  // namespace tarvo::workspace
