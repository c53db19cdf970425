/*
 * Runs Extract, Detect and OwnsFactFile, the first two on temporary trees on disk, to cover what
 * string tests cannot: which files are read, which are passed over, and what ends a run. A test
 * writes its files from a map and hands the map's keys to Extract as the walked list. Results are
 * looked up by kind and name, and log lines are read from captured stderr.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "internal/base/temp_tree_test.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/mdintent/mdintent.h"
#include "internal/facts/testing.h"
#include "pkg/plugin/fatal.h"

namespace tarvo::mdintent {
namespace {

using facts::testing::FindFact;

using ::testing::HasSubstr;
using ::testing::Not;

// The map is sorted, so the list comes in byte order: in the first test "a.md" precedes the broken
// page and "z.md" follows it.
std::vector<std::string> mdKeys(const std::map<std::string, std::string>& files) {
  std::vector<std::string> out;
  for (const auto& [rel, text] : files) out.push_back(rel);
  return out;
}

const char* const kBrokenPage =
    "---\n"
    "tarvo_intent:\n"
    "  claims:\n"
    "    - metric: fact-count\n"
    "      value: many\n"
    "---\n";

// One broken page anywhere ends the run, however many good ones came first,
// and names the page and the line the parser reports.
TEST(MdExtract, BrokenIntentPageIsFatal) {
  const std::map<std::string, std::string> files = {
      {"a.md", "# Fine\n"},
      {"docs/adr/002.md", kBrokenPage},
      {"z.md", "# Also fine\n"},
  };
  const auto root_tree = base::TempTree("mdintent-broken", files);
  const std::string& root = root_tree.path();
  Extractor x;
  auto got = x.Extract(base::Context(), root, mdKeys(files));
  ASSERT_FALSE(got.ok());
  // The error must be of the fatal kind, not just any failure.
  EXPECT_NE(plugin::IsFatal(got.error()), nullptr);
  // The line shows up twice: once in the prefix Extract adds with the path, and once in the
  // parser's own message.
  EXPECT_EQ(got.error().message(),
            "docs/adr/002.md:5: parsing tarvo_intent frontmatter: line 5: tarvo_intent.claims[0].value: expected an "
            "integer, got \"many\"");
}

// The files that must not be read hold the broken page. Reading any of them would make the whole
// run fatal, so a successful result already proves they were passed over.
TEST(MdExtract, ChoosesTheFilesItReads) {
  const std::map<std::string, std::string> files = {
      {"README.MD", kBrokenPage},  // upper-case extension: not read
      {"guide.markdown", kBrokenPage},
      {"docs/old_archive/page.md", kBrokenPage},
      {"_views/x.md", kBrokenPage},
      {"crlf.md", "---\r\ntarvo_intent:\r\n  page: {}\r\n---\r\n# Read plainly\r\n"},
      {"notes.md", "---\ntitle: Notes\n---\n# Notes [x](crlf.md)\n"},
  };
  const auto root_tree = base::TempTree("mdintent-choose", files);
  const std::string& root = root_tree.path();
  Extractor x;
  std::vector<std::string> walked = mdKeys(files);
  walked.push_back("missing.md");  // listed, yet gone: skipped without a word
  // Over the document bound (sparse, so it costs no disk): skipped unread.
  std::ofstream(root + "/huge.md").close();
  // One byte past the bound is enough to be skipped.
  std::filesystem::resize_file(root + "/huge.md", detectnames::kMaxDocumentBytes + 1);
  walked.push_back("huge.md");
  ::testing::internal::CaptureStderr();
  auto got = x.Extract(base::Context(), root, walked);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got.ok()) << got.error().message();
  // A carriage return after the opening "---" makes no intent page, yet its
  // front matter is still skipped as a plain document's.
  ASSERT_NE(FindFact(*got, "symbol", "crlf.md#read-plainly"), nullptr);
  // Four lines of front matter precede the heading.
  EXPECT_EQ(FindFact(*got, "symbol", "crlf.md#read-plainly")->line, 5);
  EXPECT_NE(FindFact(*got, "symbol", "notes.md"), nullptr);
  EXPECT_EQ(FindFact(*got, "symbol", "docs/old_archive/page.md"), nullptr);
  EXPECT_EQ(FindFact(*got, "symbol", "README.MD"), nullptr);
  // Only crlf.md and notes.md count, with one heading each. The link in notes.md sits in its
  // heading line and is not counted, hence no resolved link and no coverage fact.
  EXPECT_THAT(log, HasSubstr("[mdintent] 2 document(s), 2 section(s), 0 link(s) resolved on disk, 0 not\n"));
  EXPECT_EQ(FindFact(*got, "extraction", "mdintent:links"), nullptr) << "no link was counted";
}

// The file list is not empty, but nothing in it is Markdown: Extract succeeds with no facts and
// stays silent about documents.
TEST(MdExtract, NoPlainDocumentsNoSummaryLine) {
  const std::map<std::string, std::string> files = {{"main.go", "package main\n"}};
  const auto root_tree = base::TempTree("mdintent-none", files);
  const std::string& root = root_tree.path();
  Extractor x;
  ::testing::internal::CaptureStderr();
  auto got = x.Extract(base::Context(), root, mdKeys(files));
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->empty());
  EXPECT_THAT(log, Not(HasSubstr("document(s)")));
}

TEST(MdDetect, LooksFiveLevelsDownOutsideSkippedDirectories) {
  // The two depth cases sit on either side of the limit: a file five directories down is found,
  // one six down is not. The name also goes into the name of the temporary tree.
  struct Case {
    const char* name;
    const char* file;
    bool want;
  } cases[] = {
      {"root", "README.md", true},
      {"four-below", "a/b/c/d/x.md", true},
      {"five-below", "a/b/c/d/e/x.md", true},
      {"six-below", "a/b/c/d/e/f/x.md", false},
      {"hidden", ".github/x.md", false},
      {"build", "build/x.md", false},
      {"archive", "docs/_archive/x.md", false},
      {"not-markdown", "a/x.markdown", false},
  };
  Extractor x;
  for (const Case& c : cases) {
    const auto root_tree = base::TempTree(std::string("mdintent-detect-") + c.name, {{c.file, "# x\n"}});
    const std::string& root = root_tree.path();
    auto got = x.Detect(root);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, c.want) << c.file;
  }
  // The checkout's own directory name never counts.
  const auto outer_tree = base::TempTree("mdintent-detect-outer", {{"build/docs/x.md", "# x\n"}});
  // Detect starts inside a directory called "build", which it would skip if it met it on the way
  // down. The skip list applies below the root only.
  const std::string inside = outer_tree.At("build");
  EXPECT_TRUE(*x.Detect(inside));
}

TEST(MdOwnership, OwnsLowerCaseMarkdownFacts) {
  Extractor x;
  EXPECT_TRUE(x.OwnsFactFile("docs/a.md"));
  EXPECT_FALSE(x.OwnsFactFile("docs/a.MD"));
  EXPECT_FALSE(x.OwnsFactFile("docs/a.markdown"));
}

}  // namespace
}  // namespace tarvo::mdintent
