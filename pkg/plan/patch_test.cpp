/*
 * Tests how patch text is turned into file sections and which target paths are then accepted,
 * without touching any files. Accepted patches are flattened into a readable text form and
 * compared as a whole, so a wrong operation, path, flag, range or body line shows up in one
 * comparison. Refused patches are compared by their full message, including the line number and
 * the quoted input. The scope tests skip the parser and build sections by hand, since the verdict
 * depends on the path and the output directory.
 */
#include "pkg/plan/patch.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/base/format.h"

namespace tarvo::plan {
namespace {

// The parsed sections in a form a table can spell out: one line per
// section ("op path" and its flags), one per hunk ("@@ -s,c +s,c") and one
// per body line (its operation and quoted text).
std::string parseDescribe(const std::vector<PatchFile>& files) {
  std::string out;
  for (const PatchFile& f : files) {
    out += f.Op + " " + f.Path;
    // The flags are printed only when set, so an expected text without them also asserts that they
    // are off.
    if (f.oldNoNewline) out += " old-no-newline";
    if (f.newNoNewline) out += " new-no-newline";
    out += "\n";
    for (const hunk& h : f.hunks) {
      // Both counts are printed even when the header left them out, so "@@ -1 +1 @@" appears as
      // "-1,1 +1,1" and the default of 1 is checked too.
      out += "  @@ -" + std::to_string(h.oldStart) + "," + std::to_string(h.oldCount) + " +" +
             std::to_string(h.newStart) + "," + std::to_string(h.newCount) + "\n";
      // The operation is a single char. Starting from a std::string makes the plus append it,
      // where a bare literal would have its pointer moved instead. Quoting makes a trailing
      // carriage return visible as \r.
      for (const hunkLine& l : h.lines) out += std::string("    ") + l.op + base::quote(l.text) + "\n";
    }
  }
  return out;
}

// Covers what the parser accepts: text around the sections, the forms a header may take, and how
// markers and blank lines are read.
TEST(ParsePatch, ReadsSectionsHunksAndMarkers) {
  struct Case {
    const char* name;
    std::string patch;
    std::string want;
  };
  // The declared counts decide where a hunk ends, not the look of a line. Under -1,2 +1,2 the line
  // "--- a/g" is still owed to the old side and is read as a removed "-- a/g". Likewise, with 4
  // and 4 declared, a, a blank, -b and +c bring both sides to 3, so the blank at the end is taken
  // as the fourth context line. After a hunk with its counts met, blank lines are skipped.
  const std::vector<Case> cases = {
      {"git output with its commit message and extended headers",
       "commit 0123\nAuthor: t\n\n    --- not a header: indented\ndiff --git a/src/x.ts b/src/x.ts\n"
       "index 1234567..89abcde 100644\n--- a/src/x.ts\n+++ b/src/x.ts\n@@ -1,3 +1,3 @@ function f() {\n a\n-b\n+B\n c\n",
       "modify src/x.ts\n  @@ -1,3 +1,3\n     \"a\"\n    -\"b\"\n    +\"B\"\n     \"c\"\n"},
      {"create, delete and text between sections",
       "--- /dev/null\n+++ b/new.txt\n@@ -0,0 +1,2 @@\n+one\n+two\nsome words\n--- a/old.txt\n+++ /dev/null\n"
       "@@ -1 +0,0 @@\n-gone\n",
       "create new.txt\n  @@ -0,0 +1,2\n    +\"one\"\n    +\"two\"\n"
       "delete old.txt\n  @@ -1,1 +0,0\n    -\"gone\"\n"},
      {"timestamps after a tab, either prefix on either side, blanks and carriage returns trimmed",
       "--- b/x y.txt\r\n+++  a/x y.txt \t2024-05-01 10:00:00\n@@ -3 +3 @@\n-p\r\n+q\r\n",
       "modify x y.txt\n  @@ -3,1 +3,1\n    -\"p\\r\"\n    +\"q\\r\"\n"},
      {"a bare prefix names no file",
       "--- a/\n+++ b/made\n@@ -0,0 +1 @@\n+m\n", "create made\n  @@ -0,0 +1,1\n    +\"m\"\n"},
      {"several hunks, a pure insertion, signs the integer reader takes",
       "--- a/f\n+++ b/f\n@@ -0,0 +1,1 @@\n+top\n@@ -5,0 +6,2 @@\n+six\n+seven\n@@ -+9,1 +11,1 @@\n x\n",
       "modify f\n  @@ -0,0 +1,1\n    +\"top\"\n  @@ -5,0 +6,2\n    +\"six\"\n    +\"seven\"\n"
       "  @@ -9,1 +11,1\n     \"x\"\n"},
      {"an empty body line is an empty context line, as is the blank that ends an unfinished hunk",
       "--- a/f\n+++ b/f\n@@ -1,4 +1,4 @@\n a\n\n-b\n+c\n\n",
       "modify f\n  @@ -1,4 +1,4\n     \"a\"\n     \"\"\n    -\"b\"\n    +\"c\"\n     \"\"\n"},
      {"a blank line after a finished section is skipped",
       "--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\n+b\n\n\n", "modify f\n  @@ -1,1 +1,1\n    -\"a\"\n    +\"b\"\n"},
      {"a marker after the removed and after the added line sets both flags",
       "--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+b\n\\ No newline at end of file\n",
       "modify f old-no-newline new-no-newline\n  @@ -1,1 +1,1\n    -\"a\"\n    +\"b\"\n"},
      {"one marker after a context line sets both",
       "--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n-a\n+b\n z\n\\ No newline at end of file (ignored tail)\n",
       "modify f old-no-newline new-no-newline\n  @@ -1,2 +1,2\n    -\"a\"\n    +\"b\"\n     \"z\"\n"},
      {"a marker only after an added line sets the new side's flag",
       "--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\n+b\n\\ No newline at end of file\n",
       "modify f new-no-newline\n  @@ -1,1 +1,1\n    -\"a\"\n    +\"b\"\n"},
      {"a marker before any body line marks nothing",
       "--- a/f\n+++ b/f\n@@ -1,0 +1,0 @@\n\\ No newline at end of file\n@@ -2 +2 @@\n-a\n+b\n",
       "modify f\n  @@ -1,0 +1,0\n  @@ -2,1 +2,1\n    -\"a\"\n    +\"b\"\n"},
      {"lines inside a section never reach the scan's tests",
       "--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n-rename from x\n--- a/g\n+rename to y\n+Binary files differ\n",
       "modify f\n  @@ -1,2 +1,2\n    -\"rename from x\"\n    -\"-- a/g\"\n    +\"rename to y\"\n"
       "    +\"Binary files differ\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ParsePatch(c.patch);
    // Fatal, because the next line reads the parsed value, which exists only on success.
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(parseDescribe(*got), c.want);
  }
}

// A patch cut off just before its last newline must parse the same. That newline ends a line of
// the patch and says nothing about the target file, for which only the marker counts.
TEST(ParsePatch, FinalNewlineOfThePatchChangesNothing) {
  const std::string with = "--- a/f\n+++ b/f\n@@ -1,2 +1,1 @@\n-a\n b\n";
  // Drops exactly the last byte, so the final body line " b" itself stays whole.
  const std::string without = with.substr(0, with.size() - 1);
  auto a = ParsePatch(with);
  auto b = ParsePatch(without);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(parseDescribe(*a), parseDescribe(*b));
  // Comparing the two results with each other would also pass if both were wrong in the same way,
  // so one is held against the full expected text. The removed line and the context line add up to
  // 2 old and 1 new, as declared.
  EXPECT_EQ(parseDescribe(*a), "modify f\n  @@ -1,2 +1,1\n    -\"a\"\n     \"b\"\n");
}

// Each patch must be refused with one exact message. Line numbers in the messages count from 1
// over the whole patch text, including any lines before the first header.
TEST(ParsePatch, RefusesWithTheMessageOfTheFirstFault) {
  struct Case {
    std::string patch;
    std::string want;
  };
  const std::string ok_section = "--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\n+b\n";
  const std::vector<Case> cases = {
      {"", "the patch contains no file changes (no ---/+++ headers found)"},
      {"just a commit message\n+++ b/f\n@@ -1 +1 @@\n", "the patch contains no file changes (no ---/+++ headers found)"},
      {"diff --git a/x b/y\nsimilarity index 90%\nrename from x\nrename to y\n",
       "patch line 3: rename/copy is not supported — express it as a delete plus a create"},
      {ok_section + "copy to z\n", "patch line 6: rename/copy is not supported — express it as a delete plus a create"},
      {"diff --git a/i.png b/i.png\nGIT binary patch\nliteral 5\n", "patch line 2: binary patches are not supported"},
      {"Binary files a/i.png and b/i.png differ\n", "patch line 1: binary patches are not supported"},
      {ok_section + "text\n" + ok_section, "the patch names f twice — fold the changes into one file section"},
      // A fault in a later section wins over a repeated path: repeats are
      // looked for only once everything parsed.
      {ok_section + ok_section + "--- a/g\n", "patch line 11: --- header without a +++ header"},
      {"--- a/f\n", "patch line 1: --- header without a +++ header"},
      {"x\n--- a/f\n@@ -1 +1 @@\n", "patch line 2: --- header without a +++ header"},
      {"--- /dev/null\n+++ b/\n@@ -0,0 +1 @@\n+a\n", "patch line 1: both sides are /dev/null"},
      {"--- a/x\n+++ b/y\n@@ -1 +1 @@\n-a\n+b\n",
       "patch line 1: renames x to y — rename is not supported; express it as a delete plus a create"},
      {"--- a/f\n+++ b/f\n", "patch line 1: f declares no hunks"},
      {"--- a/f\n+++ b/f\n\n@@ -1 +1 @@\n-a\n+b\n", "patch line 1: f declares no hunks"},
      {"--- a/f\n+++ b/f\n@@ @@\n", "patch line 3: \"@@ @@\" is not a hunk header"},
      {"--- a/f\n+++ b/f\n@@ -1 +1\n", "patch line 3: \"@@ -1 +1\" is not a hunk header (missing closing @@)"},
      {"--- a/f\n+++ b/f\n@@ -1,1 @@\n", "patch line 3: \"@@ -1,1 @@\" is not a hunk header (missing new-side range)"},
      {"--- a/f\n+++ b/f\n@@ -x,1 +1 @@\n", "patch line 3: \"@@ -x,1 +1 @@\": old side: \"x\" is not a line number"},
      {"--- a/f\n+++ b/f\n@@ -1,y +1 @@\n", "patch line 3: \"@@ -1,y +1 @@\": old side: \"y\" is not a line count"},
      {"--- a/f\n+++ b/f\n@@ -1 +1, @@\n", "patch line 3: \"@@ -1 +1, @@\": new side: \"\" is not a line count"},
      {"--- a/f\n+++ b/f\n@@ -1 +-+2 @@\n", "patch line 3: \"@@ -1 +-+2 @@\": new side: \"-+2\" is not a line number"},
      {"--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\n+b\n@@ -4 +4 @@\n-c\n+d\n@@ -1 +1 x\n",
       "patch line 9: \"@@ -1 +1 x\" is not a hunk header (missing closing @@)"},
      {"--- a/f\n+++ b/f\n@@ -1,1 +1,2 @@\n a\n b\n",
       "patch line 5: context line exceeds the counts declared by \"@@ -1,1 +1,2 @@\""},
      {"--- a/f\n+++ b/f\n@@ -1,1 +1,2 @@\n-a\n-b\n",
       "patch line 5: removed line exceeds the counts declared by \"@@ -1,1 +1,2 @@\""},
      {"--- a/f\n+++ b/f\n@@ -1,2 +1,1 @@\n+a\n+b\n",
       "patch line 5: added line exceeds the counts declared by \"@@ -1,2 +1,1 @@\""},
      {"--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n a\n*\tb\n",
       "patch line 5: \"*\\tb\" is not a hunk line (expected ' ', '-', '+' or a no-newline marker)"},
      {"--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n a\n\\ no newline, lower case\n",
       "patch line 5: \"\\\\ no newline, lower case\" is not a hunk line (expected ' ', '-', '+' or a no-newline marker)"},
      {"--- a/f\n+++ b/f\n@@ -1,3 +1,3 @@\n a\n-b\n+c\n",
       "patch line 3: hunk \"@@ -1,3 +1,3 @@\" ends before its declared counts are satisfied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patch);
    auto got = ParsePatch(c.patch);
    // The description is only evaluated when the assertion fails, which means parsing succeeded
    // and there is a value to print.
    ASSERT_FALSE(got.ok()) << parseDescribe(*got);
    EXPECT_EQ(got.error().message(), c.want);
  }
}

// Runs one path against one output directory at a time and expects either acceptance or the exact
// refusal, which quotes both as they were written and not in cleaned form.
TEST(ValidatePatchScope, RefusesPathsOutsideTheSnapshotsScope) {
  struct Case {
    std::string path;
    std::string output_dir;
    std::string want;  // "" for accepted
  };
  // Paths are cleaned before they are judged, so a/.. counts as empty and a/../b passes, while
  // a/../../x still climbs out. The output directory is matched from the root by whole components:
  // .tarvox/y and docs/.tarvo/x pass, and ./out//sub/ covers out/sub/x. A .git component is
  // refused at any depth, but .gitignore and .github are different names. An output directory of
  // "." blocks nothing, since otherwise no path could be accepted.
  const std::vector<Case> cases = {
      {"src/a.ts", ".tarvo", ""},
      {"docs/.tarvo/x", ".tarvo", ""},
      {".tarvox/y", ".tarvo", ""},
      {"a/../b", ".tarvo", ""},
      {".gitignore", ".tarvo", ""},
      {"src/.github/x.yml", ".tarvo", ""},
      {"", ".tarvo", "the patch carries an empty file path"},
      {".", ".tarvo", "the patch carries an empty file path"},
      {"a/..", ".tarvo", "the patch carries an empty file path"},
      {"/etc/x", ".tarvo", "the patch targets absolute path /etc/x — outside the snapshot's scope, which is repo-relative"},
      {"../x", ".tarvo", "the patch targets ../x, which escapes the repository root — outside the snapshot's scope"},
      {"a/../../x", ".tarvo",
       "the patch targets a/../../x, which escapes the repository root — outside the snapshot's scope"},
      {"..", ".tarvo", "the patch targets .., which escapes the repository root — outside the snapshot's scope"},
      {".tarvo/facts.jsonl", ".tarvo",
       "the patch targets .tarvo/facts.jsonl inside the snapshot output directory .tarvo — snapshot artifacts are "
       "outside the snapshot's scope"},
      {"./.tarvo", ".tarvo",
       "the patch targets ./.tarvo inside the snapshot output directory .tarvo — snapshot artifacts are outside the "
       "snapshot's scope"},
      {"out/sub/x", "./out//sub/",
       "the patch targets out/sub/x inside the snapshot output directory ./out//sub/ — snapshot artifacts are outside "
       "the snapshot's scope"},
      {"x/y", ".", ""},
      {"tmp/out/x", "/tmp/out", ""},
      {".git/config", ".tarvo",
       "the patch targets .git/config inside a .git directory — git metadata is outside the snapshot's scope"},
      {"vendor/lib/.git/hooks/post-checkout", ".tarvo",
       "the patch targets vendor/lib/.git/hooks/post-checkout inside a .git directory — git metadata is outside the "
       "snapshot's scope"},
      {"a/./.git", ".tarvo",
       "the patch targets a/./.git inside a .git directory — git metadata is outside the snapshot's scope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " under " + c.output_dir);
    // The section has no hunks, which the parser would refuse, but the scope check has to reach
    // its verdict from the path alone.
    PatchFile f;
    f.Path = c.path;
    f.Op = "modify";
    const base::Status s = ValidatePatchScope({f}, c.output_dir);
    EXPECT_EQ(s.ok() ? "" : s.error().message(), c.want);
  }
}

// With two bad paths in the list, the one that comes first must be reported. The two break
// different rules, so the message shows which was met first, and a check that went rule by rule
// over all files could answer differently.
TEST(ValidatePatchScope, ReturnsTheFirstViolationInSectionOrder) {
  std::vector<PatchFile> files(4);
  files[0].Path = "ok.txt";
  files[1].Path = ".tarvo/x";
  files[2].Path = "/abs";
  files[3].Path = "fine";
  const base::Status s = ValidatePatchScope(files, ".tarvo");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(),
            "the patch targets .tarvo/x inside the snapshot output directory .tarvo — snapshot artifacts are outside the "
            "snapshot's scope");
  // The end of the range is exclusive, so this removes the entries at 1 and 2, the two bad ones.
  // What remains is ok.txt and fine, which shows that nothing else in the list caused the refusal.
  files.erase(files.begin() + 1, files.begin() + 3);
  EXPECT_TRUE(ValidatePatchScope(files, ".tarvo").ok());
}

}  // namespace
}  // namespace tarvo::plan
