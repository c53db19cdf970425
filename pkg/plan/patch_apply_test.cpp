/*
 * Applies textual patches to throwaway directory trees and compares the error text and the
 * resulting tree with what a table expects. Trees travel as a map from relative path to content,
 * so one map type both fills a directory and describes it afterwards. The table tests go from
 * patch text through the parser to the applier, and one test hands the applier a section built by
 * hand. The last test takes its patches from git and diff, and adds the tree copy and the scope
 * check that come before applying. Each case gets its own directories, so no case sees the files
 * of another.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/base/process.h"
#include "internal/engine/testutil.h"
#include "pkg/plan/patch.h"

namespace tarvo::plan {
namespace {

using engine::testing::Slurp;
using engine::testing::TempDir;

using applyTree = std::map<std::string, std::string>;

// Regular files as their content, symbolic links as "-> target"; the
// directories themselves are left out.
applyTree applyList(const std::string& root) {
  applyTree out;
  namespace fs = std::filesystem;
  // The iterator does not descend into links to directories by default, so such a link shows up as
  // one entry and nothing behind it is listed.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // The relative path is worked out on the text alone. Resolving it on disk would follow links
    // and give the name of the target instead of the link.
    const std::string rel = it->path().lexically_relative(root).generic_string();
    // This test has to come before the one for regular files, because is_regular_file follows
    // links and would report a link to a file as that file's content.
    if (it->is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      out[rel] = Slurp(it->path().string());
    }
  }
  return out;
}

// Only adds or overwrites. A file that is on disk but not in the map stays, so a caller that wants
// it gone must remove it first.
void applyWriteTree(const TempDir& dir, const applyTree& files) {
  for (const auto& [rel, content] : files) dir.Write(rel, content);
}

// Parses and applies in one step and folds the outcome into a string, with "" for success.
// ValidatePatchScope is deliberately not part of it, so paths such as ../x reach the applier and
// its own refusal is what gets tested.
std::string applyRun(const std::string& root, const std::string& patch) {
  auto files = ParsePatch(patch);
  // The prefix keeps a malformed test patch from being mistaken for a refusal by the applier,
  // since no expected text in the tables starts with it.
  if (!files) return "parse: " + files.error().message();
  const base::Status s = applyPatch(root, *files);
  return s.ok() ? "" : s.error().message();
}

// Checks that splitting and joining are inverses, byte for byte. The flag is what tells "a" from
// "a\n", which both give the single line "a". Only "\n" ends a line, so "a\r\nb" gives "a\r" and
// "b" with the carriage return kept as content.
TEST(SplitLines, FollowsTheFinalNewlineRule) {
  struct Case {
    std::string content;
    std::vector<std::string> lines;
    bool final_newline;
  };
  const std::vector<Case> cases = {
      {"", {}, false},       {"a", {"a"}, false},          {"a\n", {"a"}, true},
      {"\n", {""}, true},    {"a\n\n", {"a", ""}, true},   {"a\r\nb", {"a\r", "b"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const fileLines got = splitLines(c.content);
    EXPECT_EQ(got.lines, c.lines);
    EXPECT_EQ(got.finalNewline, c.final_newline);
    EXPECT_EQ(joinLines(got.lines, got.finalNewline), c.content);
  }
  // With no lines the flag has no effect. Otherwise a file whose lines were all removed could come
  // back as a lone newline instead of empty.
  EXPECT_EQ(joinLines({}, true), "");
}

// Each case gives a starting tree, a patch, and either the tree that results or the exact refusal.
// The cases pin down that text is compared byte for byte, that a hunk is tried at one position
// only, how no-newline markers change the end of a file, and what creating and deleting demand.
TEST(ApplyPatch, PlacesHunksExactlyAndRefusesWhatDoesNotMatch) {
  struct Case {
    const char* name;
    applyTree before;
    std::string patch;
    std::string want_error;              // "" when it applies
    std::optional<applyTree> after = {};  // unset: the tree is unchanged
  };
  // Each line names its own number, so the "found" part of an error shows which line of the
  // original file the applier was looking at.
  const std::string ten = "l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\nl10\n";
  const std::vector<Case> cases = {
      {"carriage returns are content the context must carry",
       {{"x", "a\r\nb\r\n"}},
       "--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n a\r\n-b\r\n+c\r\n",
       "",
       applyTree{{"x", "a\r\nc\r\n"}}},
      {"context without the carriage return does not apply",
       {{"x", "a\r\nb\r\n"}},
       "--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n a\n-b\r\n+c\r\n",
       "hunk 1 of x does not apply at line 1: expected \"a\", found \"a\\r\""},
      {"trailing white space counts",
       {{"x", "a \nb\n"}},
       "--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n",
       "hunk 1 of x does not apply at line 1: expected \"a\", found \"a \""},
      {"a hunk is never searched for near its declared line",
       {{"x", ten}},
       "--- a/x\n+++ b/x\n@@ -1 +1 @@\n-l1\n+L1\n@@ -5 +5 @@\n-l7\n+L7\n",
       "hunk 2 of x does not apply at line 5: expected \"l7\", found \"l5\""},
      {"a pure insertion goes after its line, a 0,0 range at the top, each shifted by the hunks before",
       {{"x", "a\nb\nc\n"}},
       "--- a/x\n+++ b/x\n@@ -0,0 +1 @@\n+top\n@@ -2,0 +4 @@\n+mid\n",
       "",
       applyTree{{"x", "top\na\nb\nmid\nc\n"}}},
      {"a hunk out of order is placed by its own start plus the offset so far",
       {{"x", "1\n2\n3\n4\n5\n6\n"}},
       "--- a/x\n+++ b/x\n@@ -5 +5,2 @@\n-5\n+five\n+FIVE\n@@ -1 +1 @@\n-2\n+two\n",
       "",
       applyTree{{"x", "1\ntwo\n3\n4\nfive\nFIVE\n6\n"}}},
      {"line numbers count the file as changed by the earlier hunks",
       {{"x", ten}},
       "--- a/x\n+++ b/x\n@@ -1,0 +2,3 @@\n+n1\n+n2\n+n3\n@@ -4 +7 @@\n-l5\n+L5\n",
       "hunk 2 of x does not apply at line 7: expected \"l5\", found \"l4\""},
      {"a start past the end",
       {{"x", "a\n"}},
       "--- a/x\n+++ b/x\n@@ -5 +5 @@\n-x\n+y\n",
       "hunk 1 of x starts at line 5, beyond the file's 1 lines — does not apply"},
      {"a hunk longer than the rest of the file",
       {{"x", "a\n"}},
       "--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n",
       "hunk 1 of x expects \"b\" at line 2, but the file ends there — does not apply"},
      {"a file without a final newline keeps it off when the patch leaves its end alone",
       {{"x", "a\nb\nc\nd\ne"}},
       "--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n-a\n+A\n b\n",
       "",
       applyTree{{"x", "A\nb\nc\nd\ne"}}},
      {"a marker on the old side alone adds the final newline",
       {{"x", "a\nb"}},
       "--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n",
       "",
       applyTree{{"x", "a\nb\n"}}},
      {"a marker on the new side alone drops it",
       {{"x", "a\nb\n"}},
       "--- a/x\n+++ b/x\n@@ -2 +2 @@\n-b\n+c\n\\ No newline at end of file\n",
       "",
       applyTree{{"x", "a\nc"}}},
      {"the old side's marker against a file that ends with a newline",
       {{"x", "a\nb\n"}},
       "--- a/x\n+++ b/x\n@@ -2 +2 @@\n-b\n\\ No newline at end of file\n+c\n",
       "the patch expects x to end without a newline, but it ends with one — does not apply"},
      {"removing every line leaves an empty file",
       {{"x", "a\nb\n"}},
       "--- a/x\n+++ b/x\n@@ -1,2 +0,0 @@\n-a\n-b\n",
       "",
       applyTree{{"x", ""}}},
      {"a modified file that is not there",
       {{"x", "a\n"}},
       "--- a/nope\n+++ b/nope\n@@ -1 +1 @@\n-a\n+b\n",
       "the patch modifies nope, but it cannot be read: open nope: no such file or directory"},
      {"create writes parents and the added lines",
       {{"x", "a\n"}},
       "--- /dev/null\n+++ b/new/deep/f.ts\n@@ -0,0 +1,2 @@\n+one\n+two\n\\ No newline at end of file\n",
       "",
       applyTree{{"x", "a\n"}, {"new/deep/f.ts", "one\ntwo"}}},
      {"create over an existing file",
       {{"x", "a\n"}},
       "--- /dev/null\n+++ b/x\n@@ -0,0 +1 @@\n+b\n",
       "the patch creates x, but it already exists"},
      {"create whose hunk claims old lines",
       {},
       "--- /dev/null\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n",
       "the patch creates x but its hunk removes lines — does not apply"},
      {"create with two hunks",
       {},
       "--- /dev/null\n+++ b/x\n@@ -0,0 +1 @@\n+a\n@@ -0,0 +2 @@\n+b\n",
       "the patch creates x but its hunk removes lines — does not apply"},
      {"delete needs every line",
       {{"x", "a\nb\n"}},
       "--- a/x\n+++ /dev/null\n@@ -1 +0,0 @@\n-a\n",
       "the patch deletes x as 1 line(s), but the file has 2 — does not apply"},
      {"delete compares each line, wherever its hunks say they are",
       {{"x", "a\nb\nc\n"}},
       "--- a/x\n+++ /dev/null\n@@ -1 +0,0 @@\n-a\n@@ -9,2 +0,0 @@\n-B\n-c\n",
       "the patch deletes x, but line 2 differs: expected \"B\", found \"b\" — does not apply"},
      {"delete whose hunk adds lines",
       {{"x", "a\n"}},
       "--- a/x\n+++ /dev/null\n@@ -1 +1 @@\n-a\n+b\n",
       "the patch deletes x but its hunk adds lines — does not apply"},
      {"delete of a file without a final newline needs the marker",
       {{"x", "a"}},
       "--- a/x\n+++ /dev/null\n@@ -1 +0,0 @@\n-a\n",
       "the patch deletes x, but the file's trailing-newline state does not match — does not apply"},
      {"delete with a marker of a file that ends with a newline",
       {{"x", "a\n"}},
       "--- a/x\n+++ /dev/null\n@@ -1 +0,0 @@\n-a\n\\ No newline at end of file\n",
       "the patch deletes x, but the file's trailing-newline state does not match — does not apply"},
      {"delete removes the file",
       {{"x", "a"}, {"y", "b\n"}},
       "--- a/x\n+++ /dev/null\n@@ -1 +0,0 @@\n-a\n\\ No newline at end of file\n",
       "",
       applyTree{{"y", "b\n"}}},
      {"delete of a file that is not there",
       {},
       "--- a/nope\n+++ /dev/null\n@@ -1 +0,0 @@\n-a\n",
       "the patch deletes nope, but it cannot be read: open nope: no such file or directory"},
      {"delete of a directory",
       {{"d/f", "a\n"}},
       "--- a/d\n+++ /dev/null\n@@ -1 +0,0 @@\n-a\n",
       "the patch deletes d, but it cannot be read: read d: is a directory"},
      {"sections before the failing one stay applied",
       {{"x", "a\n"}},
       "--- /dev/null\n+++ b/n\n@@ -0,0 +1 @@\n+n\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-z\n+y\n",
       "hunk 1 of x does not apply at line 1: expected \"z\", found \"a\"",
       applyTree{{"x", "a\n"}, {"n", "n\n"}}},
      {"paths are cleaned the way a join cleans them",
       {{"src/x", "a\n"}},
       "--- a/src/../src//x\n+++ b/src/../src//x\n@@ -1 +1 @@\n-a\n+b\n",
       "",
       applyTree{{"src/x", "b\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    // The tree is written anew for every case, because a patch that applies changes it and a
    // multi-section patch can change it even when it fails.
    applyWriteTree(root, c.before);
    EXPECT_EQ(applyRun(root.path(), c.patch), c.want_error);
    // An unset result falls back to the starting tree, so a refusal must also leave no trace. The
    // case with both an error and a tree is the one where an earlier section had already created
    // its file.
    EXPECT_EQ(applyList(root.path()), c.after.value_or(c.before));
  }
}

// Bypasses the parser and gives the applier a create section with a context line in its body.
TEST(ApplyPatch, CreateRefusesABodyLineThatIsNotAdded) {
  // The parser cannot produce this (a context line needs an old count),
  // but the applier must not rely on that.
  PatchFile f;
  f.Path = "x";
  f.Op = "create";
  // The old count of 0 keeps the section clear of the refusal for hunks that remove lines, so the
  // error has to come from looking at the body lines themselves.
  f.hunks.push_back(hunk{0, 0, 1, 2, {{'+', "a"}, {' ', "b"}}});
  TempDir root;
  const base::Status s = applyPatch(root.path(), {f});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "the patch creates x but its hunk carries a \" \" line — does not apply");
  // The first body line is a valid addition, yet nothing may be on disk: the body has to be
  // checked before the file is written.
  EXPECT_TRUE(applyList(root.path()).empty());
}

// One patch modifies an executable script and creates a second file, so the two mode rules are
// checked in the same run: a modified file keeps its bits, a created one gets 0644 less the umask.
TEST(ApplyPatch, KeepsTheModeOfAModifiedFile) {
  TempDir root;
  const std::string tool = root.Write("run.sh", "#!/bin/sh\necho a\n");
  // Sets the mode explicitly, since chmod is not subject to the umask and the later comparison
  // with 0755 then holds whatever mask the test runs under.
  ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
  EXPECT_EQ(applyRun(root.path(), "--- a/run.sh\n+++ b/run.sh\n@@ -2 +2 @@\n-echo a\n+echo b\n"
                                  "--- /dev/null\n+++ b/made.txt\n@@ -0,0 +1 @@\n+m\n"),
            "");
  struct stat st;
  ASSERT_EQ(::stat(tool.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries and keeps the permission bits
  // together with setuid, setgid and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(Slurp(tool), "#!/bin/sh\necho b\n");
  // The umask can only be read by setting it, so it is set to 0 and put back at once. It belongs
  // to the whole process, so leaving it at 0 would change the modes of files created later.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_EQ(::stat((root.path() + "/made.txt").c_str(), &st), 0);
  // With a mask of 022 this expects 0644, and with 077 it expects 0600.
  EXPECT_EQ(st.st_mode & 07777, 0644u & ~mask);
}

// The scratch copy keeps links as the repository has them, so a section
// must never reach a file through one: not out of the copy, and not inside
// it either.
TEST(ApplyPatch, NeverWritesThroughASymbolicLink) {
  struct Case {
    std::string patch;
    std::string want;
  };
  const std::string create_tail = "@@ -0,0 +1 @@\n+pwned\n";
  // The removed line equals the content of the file outside, so this hunk would apply if the link
  // were followed. A refusal can therefore only come from the link check, not from a mismatch.
  const std::string modify_tail = "@@ -1 +1 @@\n-secret\n+pwned\n";
  // A link is refused as a parent directory and as the last part of a path to modify or delete,
  // and the message names the link by its path from the root, as in real/sub/ldir. Creating on top
  // of a link is reported as an existing file, even for dangling, whose target is missing, so
  // existence has to be judged on the link itself.
  const std::vector<Case> cases = {
      {"--- /dev/null\n+++ b/ldir/new\n" + create_tail,
       "the patch reaches ldir/new through the symbolic link ldir — does not apply"},
      {"--- a/ldir/secret\n+++ b/ldir/secret\n" + modify_tail,
       "the patch reaches ldir/secret through the symbolic link ldir — does not apply"},
      {"--- a/ldir/secret\n+++ /dev/null\n@@ -1 +0,0 @@\n-secret\n",
       "the patch reaches ldir/secret through the symbolic link ldir — does not apply"},
      {"--- a/lfile\n+++ b/lfile\n" + modify_tail, "the patch reaches lfile through the symbolic link lfile — does not apply"},
      {"--- a/lfile\n+++ /dev/null\n@@ -1 +0,0 @@\n-secret\n",
       "the patch reaches lfile through the symbolic link lfile — does not apply"},
      {"--- /dev/null\n+++ b/lfile\n" + create_tail, "the patch creates lfile, but it already exists"},
      {"--- a/inner/f\n+++ b/inner/f\n@@ -1 +1 @@\n-a\n+b\n",
       "the patch reaches inner/f through the symbolic link inner — does not apply"},
      {"--- /dev/null\n+++ b/dangling/x\n" + create_tail,
       "the patch reaches dangling/x through the symbolic link dangling — does not apply"},
      {"--- /dev/null\n+++ b/dangling\n" + create_tail, "the patch creates dangling, but it already exists"},
      {"--- /dev/null\n+++ b/real/sub/ldir/x/y\n" + create_tail,
       "the patch reaches real/sub/ldir/x/y through the symbolic link real/sub/ldir — does not apply"},
      {"--- /dev/null\n+++ b/../x\n" + create_tail, "the patch reaches ../x outside the scratch copy — does not apply"},
      {"--- /dev/null\n+++ b//abs\n" + create_tail, "the patch reaches /abs outside the scratch copy — does not apply"},
      // git prints a new symbolic link as a created file holding the target:
      // the copy gets a plain file, and a later section cannot pass through
      // it as a directory.
      {"diff --git a/etcl b/etcl\nnew file mode 120000\n--- /dev/null\n+++ b/etcl\n@@ -0,0 +1 @@\n+@OUT@\n"
       "\\ No newline at end of file\n--- /dev/null\n+++ b/etcl/new\n" +
           create_tail,
       "mkdir etcl: not a directory"},
      {"--- /dev/null\n+++ b/etcl\n@@ -0,0 +1 @@\n+@OUT@\n\\ No newline at end of file\n"
       "--- a/etcl/secret\n+++ b/etcl/secret\n" +
           modify_tail,
       "the patch modifies etcl/secret, but it cannot be read: open etcl/secret: not a directory"},
  };
  // Taken by value because the placeholder in the patch is replaced below.
  for (Case c : cases) {
    TempDir outside;
    outside.Write("secret", "secret\n");
    // The outside directory gets its name only at run time, so the table holds @OUT@ and the five
    // characters are swapped for the real path here.
    if (const size_t at = c.patch.find("@OUT@"); at != std::string::npos) c.patch.replace(at, 5, outside.path());
    SCOPED_TRACE(c.patch);
    TempDir root;
    root.Write("real/f", "a\n");
    root.Mkdir("real/sub");
    namespace fs = std::filesystem;
    // The links cover a directory outside, the same one from deeper in the tree, a file outside, a
    // directory inside the copy and a target that does not exist.
    fs::create_directory_symlink(outside.path(), root.path() + "/ldir");
    fs::create_directory_symlink(outside.path(), root.path() + "/real/sub/ldir");
    fs::create_symlink(outside.path() + "/secret", root.path() + "/lfile");
    // A relative target is resolved from the directory that holds the link, so this one points at
    // real within the same root.
    fs::create_directory_symlink("real", root.path() + "/inner");
    fs::create_symlink(outside.path() + "/missing-dir", root.path() + "/dangling");
    // Taken once the links exist, so the comparison at the end also notices a link that was
    // replaced by a file or given another target.
    const applyTree before = applyList(root.path());

    EXPECT_EQ(applyRun(root.path(), c.patch), c.want);
    // The outside directory must still hold just its one file with the old content, which catches
    // a write, a deletion and a stray new file alike.
    EXPECT_EQ(applyList(outside.path()), (applyTree{{"secret", "secret\n"}}));
    applyTree now = applyList(root.path());
    now.erase("etcl");  // written by the first section of the last cases
    EXPECT_EQ(now, before);
  }
}

// Real unified diffs of a table of edits, from git and from diff -u, apply
// onto a copy of the old tree to exactly the new bytes.
class ApplyRealDiff : public ::testing::Test {
 protected:
  static std::string Run(const std::vector<std::string>& argv, int want_exit) {
    // The environment shuts out the user's and the system's git configuration, supplies the
    // identity that a commit requires, and fixes the locale so that the tools print untranslated
    // text.
    auto r = base::run_process(argv, {"GIT_CONFIG_GLOBAL=/dev/null", "GIT_CONFIG_NOSYSTEM=1", "GIT_AUTHOR_NAME=t",
                                      "GIT_AUTHOR_EMAIL=t@example.com", "GIT_COMMITTER_NAME=t",
                                      "GIT_COMMITTER_EMAIL=t@example.com", "LC_ALL=C"});
    // A fatal assertion returns without a value and so cannot be used in a function that returns a
    // string. The failure is recorded here and the caller goes on with an empty output.
    EXPECT_TRUE(r.ok());
    if (!r.ok()) return "";
    EXPECT_EQ(r->exit_code, want_exit) << argv[0];
    return r->out;
  }

  // Parses, checks and applies the patch on a copy of old; the copy must
  // then hold exactly want.
  static void ExpectApplies(const applyTree& old, const std::string& patch, const applyTree& want) {
    SCOPED_TRACE(patch);
    TempDir src;
    applyWriteTree(src, old);
    TempDir scratch;
    const std::string copy = scratch.path() + "/copy";
    // The fatal assertions leave only this helper, so the calling loop carries on with its next
    // patch.
    ASSERT_TRUE(copyTree(src.path(), copy, {".tarvo"}).ok());
    auto files = ParsePatch(patch);
    ASSERT_TRUE(files.ok()) << files.error().message();
    // Runs between parsing and applying, so the paths that git and diff print are also shown to
    // pass the scope check.
    ASSERT_TRUE(ValidatePatchScope(*files, ".tarvo").ok());
    const base::Status s = applyPatch(copy, *files);
    ASSERT_TRUE(s.ok()) << s.error().message();
    EXPECT_EQ(applyList(copy), want);
  }
};

TEST_F(ApplyRealDiff, GitAndDiffOutputApplyToTheEditedBytes) {
  std::string forty, forty_edited;
  for (int i = 1; i <= 40; ++i) {
    forty += "line " + std::to_string(i) + "\n";
    if (i == 3) forty_edited += "inserted before 3\n";
    if (i == 20) continue;
    forty_edited += (i == 38 ? "LINE 38" : "line " + std::to_string(i)) + "\n";
  }
  std::string twenty_no_newline;
  // The separator goes before each number but the first, which leaves the text without a final
  // newline. An edit to its first line gives a diff that never reaches the end and so carries no
  // marker, and the missing newline has to be kept from the file itself.
  for (int i = 1; i <= 20; ++i) twenty_no_newline += (i > 1 ? "\n" : "") + std::to_string(i);
  struct Case {
    const char* name;
    applyTree before, after;
  };
  const std::vector<Case> cases = {
      {"CRLF lines", {{"w.txt", "a\r\nb\r\nc\r\n"}}, {{"w.txt", "a\r\nB\r\nc\r\n"}}},
      {"old side without a final newline", {{"f", "a\nb"}}, {{"f", "a\nc\n"}}},
      {"final newline added, nothing else", {{"f", "a\nb"}}, {{"f", "a\nb\n"}}},
      {"new side without a final newline", {{"f", "a\nb\n"}}, {{"f", "a\nb"}}},
      {"both sides without, last line changed", {{"f", "x\ny"}}, {{"f", "x\nz"}}},
      {"no final newline, only the top touched",
       {{"f", twenty_no_newline}},
       {{"f", "ONE" + twenty_no_newline.substr(1)}}},
      {"insertion at the top", {{"f", "b\nc\n"}}, {{"f", "a\nb\nc\n"}}},
      {"several hunks", {{"src/long.ts", forty}}, {{"src/long.ts", forty_edited}}},
      {"emptied", {{"f", "a\nb\n"}}, {{"f", ""}}},
      {"created, deleted and modified files, a name with a blank",
       {{"gone.txt", "bye\n"}, {"gone-no-newline", "bye"}, {"docs/read me.md", "# T\n\ntext\n"}, {"keep", "k\n"}},
       {{"src/new/a.ts", "export const a = 1;\n"},
        {"made-no-newline", "m"},
        {"docs/read me.md", "# T\n\nmore text\n"},
        {"keep", "k\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir repo;
    applyWriteTree(repo, c.before);
    Run({"git", "-C", repo.path(), "init", "-q"}, 0);
    Run({"git", "-C", repo.path(), "add", "-A"}, 0);
    // The commit gives the cached diff below its old side.
    Run({"git", "-C", repo.path(), "commit", "-q", "-m", "base"}, 0);
    // Writing the new tree does not delete anything, so files missing from it are removed by hand
    // to make git report them as deleted.
    for (const auto& [rel, content] : c.before) {
      if (!c.after.count(rel)) std::filesystem::remove(repo.path() + "/" + rel);
    }
    applyWriteTree(repo, c.after);
    // Staging everything is what brings new files and deletions into the cached diff. Untracked
    // files would be left out of it.
    Run({"git", "-C", repo.path(), "add", "-A"}, 0);
    // Without context lines, placement rests on the line numbers alone, and an insertion gets an
    // old range with a count of 0.
    for (const char* context : {"-U3", "-U0"}) {
      // The options keep the output parseable whatever the defaults: a detected rename would be
      // refused by the parser, and colour codes would break the headers.
      const std::string patch = Run({"git", "-C", repo.path(), "-c", "core.autocrlf=false", "diff", "--cached",
                                     "--no-renames", "--no-color", context},
                                    0);
      ExpectApplies(c.before, patch, c.after);
    }
    // diff -u knows only modifications.
    for (const auto& [rel, content] : c.before) {
      auto it = c.after.find(rel);
      // Deleted files have no new side, and for equal contents diff would exit with 0 where 1 is
      // expected. Created files never come up, as the loop goes over the old tree.
      if (it == c.after.end() || it->second == content) continue;
      TempDir sides;
      const std::string old_path = sides.Write("old", content);
      const std::string new_path = sides.Write("new", it->second);
      const std::string patch =
          Run({"diff", "-u", "--label", "a/" + rel, "--label", "b/" + rel, old_path, new_path}, 1);
      ExpectApplies({{rel, content}}, patch, {{rel, it->second}});
    }
  }
}

}  // namespace
}  // namespace tarvo::plan
