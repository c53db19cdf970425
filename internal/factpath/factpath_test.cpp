/*
 * Checks the slash-path helpers on plain strings, then the file readers against a real directory
 * tree built afresh for each test. The tree holds a repository directory with a file beside it,
 * and inside it a source file, links and a FIFO, so that a refusal has a real path to provoke it.
 * Tests add further files where they need them. They compare the kind of error as well as the
 * bytes, since a refusal for the wrong reason would also give no bytes.
 */
#include "internal/factpath/factpath.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "internal/base/temp_tree_test.h"

namespace tarvo::factpath {
namespace {

namespace fs = std::filesystem;

TEST(FactPath, SlashPathRules) {
  // The empty part adds no separator: the rest joins to "a/b/../c", where ".." cancels "b".
  EXPECT_EQ(Join("a", "", "b/../c"), "a/c");
  EXPECT_EQ(Join("", ""), "");
  // The leading ".." has nothing before it to cancel, so cleaning keeps it.
  EXPECT_EQ(Clean("../a//./b/"), "../a/b");
  EXPECT_EQ(Dir("file.go"), ".");
  EXPECT_EQ(Dir("a/b/c.go"), "a/b");
  EXPECT_EQ(Declared(R"(src\app\*.ts)"), "src/app/*.ts");
  EXPECT_TRUE(*Match("src/*.go", "src/a.go"));
  // "*" does not cross a "/", so it cannot take "x/a".
  EXPECT_FALSE(*Match("src/*.go", "src/x/a.go"));
  auto bad = Match("[a", "a");
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().is(base::path::kErrBadPattern));
}

class InRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_ / "repo";
    fs::create_directories(root_ / "src");
    std::ofstream(root_ / "src" / "a.go") << "package a\n";
    std::ofstream(dir_ / "secret") << "outside";
    // A relative link target is resolved from the link's own directory, so this reaches src/a.go.
    fs::create_symlink("a.go", root_ / "src" / "inner-link.go");
    fs::create_symlink(dir_ / "secret", root_ / "out-link");
    // The link leads to the root's parent, so "up/secret" leaves the repository without any ".."
    // in its text.
    fs::create_directory_symlink(dir_, root_ / "up");
    // A fatal failure in SetUp keeps the test body from running on a tree without its FIFO.
    ASSERT_EQ(mkfifo((root_ / "pipe").c_str(), 0644), 0);
  }
  const base::TempTree tmp_{"factpath"};
  // Members are initialised in the order of declaration, so tmp_ must stay above dir_, which reads
  // its path.
  const fs::path dir_ = tmp_.path();
  fs::path root_;
};

TEST_F(InRootTest, ReadsFilesThatStayInside) {
  for (const char* f : {"src/a.go", "./src//a.go", "src/inner-link.go", "src/../src/a.go"}) {
    auto got = ReadInRoot(root_.string(), f);
    ASSERT_TRUE(got.ok()) << f << ": " << got.error().message();
    EXPECT_EQ(*got, "package a\n");
  }
}

// A root named through a link reads and refuses as the real one does,
// whether a link lies on the way below it or none does.
TEST_F(InRootTest, ARootNamedThroughALinkReadsAndRefusesTheSame) {
  fs::create_directory_symlink(root_, dir_ / "linked-repo");
  for (const fs::path& root : {root_, dir_ / "linked-repo"}) {
    for (const char* f : {"src/a.go", "src/inner-link.go"}) {
      auto got = ReadInRoot(root.string(), f);
      ASSERT_TRUE(got.ok()) << root << " " << f << ": " << got.error().message();
      EXPECT_EQ(*got, "package a\n");
    }
    EXPECT_TRUE(ReadInRoot(root.string(), "out-link").error().is(kErrOutsideRoot)) << root;
    EXPECT_TRUE(ReadInRoot(root.string(), "up/secret").error().is(kErrOutsideRoot)) << root;
    EXPECT_TRUE(ReadInRoot(root.string(), "pipe").error().is(kErrNotRegular)) << root;
  }
}

// Every reader of a whole file or its head leaves out a byte-order mark at
// the start, and only there.
TEST_F(InRootTest, ReadsLeaveOutAByteOrderMarkAtTheStart) {
  // The second mark ends the file and must come back as ordinary content.
  std::ofstream(root_ / "bom.razor") << "\xEF\xBB\xBF@page \"/a\"\n\xEF\xBB\xBF";
  const std::string want = "@page \"/a\"\n\xEF\xBB\xBF";
  auto whole = ReadInRoot(root_.string(), "bom.razor");
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(*whole, want);
  auto bounded = ReadInRootAtMost(root_.string(), "bom.razor", 1024);
  ASSERT_TRUE(bounded.ok());
  EXPECT_EQ(*bounded, want);
  // The mark counts towards the limit: of the five bytes, three are the mark and two are left.
  auto head = ReadPrefixInRoot(root_.string(), "bom.razor", 5);
  ASSERT_TRUE(head.ok());
  EXPECT_EQ(*head, "@p");
}

TEST_F(InRootTest, RefusesPathsThatLeadOutside) {
  // The first three are refused by their text alone, "src/../../secret" being "../secret" once
  // cleaned. The last two look as if they stay inside, and only resolving the links shows where
  // they lead.
  for (const char* f : {"/etc/passwd", "../secret", "src/../../secret", "out-link", "up/secret"}) {
    auto got = ReadInRoot(root_.string(), f);
    ASSERT_FALSE(got.ok()) << f;
    EXPECT_TRUE(got.error().is(kErrOutsideRoot)) << f << ": " << got.error().message();
    EXPECT_FALSE(InRoot(root_.string(), f).ok()) << f;
  }
  EXPECT_EQ(ReadInRoot(root_.string(), "../secret").error().message(),
            "file \"../secret\": path leads outside the repository");
}

TEST_F(InRootTest, RefusesWhatIsNotARegularFile) {
  // The FIFO would block an open without a writer: it must not be opened.
  for (const char* f : {"pipe", "src", "."}) {
    // "src" and "." lie inside the root, so it is their being directories that refuses them.
    auto got = ReadInRoot(root_.string(), f);
    ASSERT_FALSE(got.ok()) << f;
    EXPECT_TRUE(got.error().is(kErrNotRegular)) << f;
  }
  // Absence has its own error kind, so a caller can tell a missing file from a refused one.
  auto missing = ReadInRoot(root_.string(), "src/none.go");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().is(base::ErrorKind::NotFound));
}

TEST_F(InRootTest, PrefixReadStopsAtTheLimitAndKeepsTheChecks) {
  std::ofstream(root_ / "long") << std::string(100000, 'x');
  auto head = ReadPrefixInRoot(root_.string(), "long", 256);
  ASSERT_TRUE(head.ok()) << head.error().message();
  EXPECT_EQ(*head, std::string(256, 'x'));
  // A file shorter than the limit is no error: its ten bytes come back whole.
  auto small = ReadPrefixInRoot(root_.string(), "src/a.go", 256);
  ASSERT_TRUE(small.ok());
  EXPECT_EQ(*small, "package a\n");
  EXPECT_TRUE(ReadPrefixInRoot(root_.string(), "pipe", 256).error().is(kErrNotRegular));
  EXPECT_TRUE(ReadPrefixInRoot(root_.string(), "out-link", 256).error().is(kErrOutsideRoot));
}

TEST_F(InRootTest, OpenGivesAReadableSourceAndKeepsTheChecks) {
  auto opened = OpenInRoot(root_.string(), "src/inner-link.go");
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  char buf[64];
  auto n = opened->Read(buf, sizeof buf);
  ASSERT_TRUE(n.ok());
  // Read gives a byte count and the buffer is not taken as null-terminated, so the string is built
  // from both.
  EXPECT_EQ(std::string(buf, *n), "package a\n");
  EXPECT_TRUE(OpenInRoot(root_.string(), "pipe").error().is(kErrNotRegular));
  EXPECT_TRUE(OpenInRoot(root_.string(), "out-link").error().is(kErrOutsideRoot));
  EXPECT_TRUE(OpenInRoot(root_.string(), "../secret").error().is(kErrOutsideRoot));
}

TEST_F(InRootTest, BoundedReadRefusesALargerFileAndKeepsTheChecks) {
  std::ofstream(root_ / "long") << std::string(1000, 'x');
  // The bound is inclusive: 1000 bytes pass a limit of 1000 and fail one of 999.
  auto whole = ReadInRootAtMost(root_.string(), "long", 1000);
  ASSERT_TRUE(whole.ok()) << whole.error().message();
  EXPECT_EQ(whole->size(), 1000u);
  auto over = ReadInRootAtMost(root_.string(), "long", 999);
  ASSERT_FALSE(over.ok());
  EXPECT_TRUE(over.error().is(kErrTooLarge));
  EXPECT_EQ(over.error().message(), "file \"long\": file too large");
  EXPECT_TRUE(ReadInRootAtMost(root_.string(), "pipe", 10).error().is(kErrNotRegular));
  // The link's target holds seven bytes, under the limit of ten, so its size cannot be what
  // refuses it.
  EXPECT_TRUE(ReadInRootAtMost(root_.string(), "out-link", 10).error().is(kErrOutsideRoot));
}

// A configuration file is read within its bound; every refusal but a
// missing file is logged, once per file, naming it.
TEST_F(InRootTest, ConfigReadIsBoundedAndLogsARefusalOnce) {
  {
    std::ofstream big(root_ / "big.json");
    big << "{}";
  }
  // One byte past the limit is the smallest size that must be refused.
  fs::resize_file(root_ / "big.json", kConfigFileLimit + 1);  // sparse: costs no disk
  // The target is a device and also outside the root; the expected error shows that the place is
  // judged before the type.
  fs::create_symlink("/dev/zero", root_ / "zero.json");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(ReadConfigInRoot(root_.string(), "big.json", "t").error().is(kErrTooLarge));
  EXPECT_TRUE(ReadConfigInRoot(root_.string(), "zero.json", "t").error().is(kErrOutsideRoot));
  EXPECT_TRUE(ReadConfigInRoot(root_.string(), "pipe", "t").error().is(kErrNotRegular));
  // The repeat must return the same error, though it logs nothing more.
  EXPECT_TRUE(ReadConfigInRoot(root_.string(), "pipe", "t").error().is(kErrNotRegular));
  EXPECT_TRUE(ReadConfigInRoot(root_.string(), "none.json", "t").error().is(base::ErrorKind::NotFound));
  EXPECT_EQ(*ReadConfigInRoot(root_.string(), "src/a.go", "t"), "package a\n");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, ::testing::HasSubstr("[t] skipping file \"big.json\": file too large\n"));
  EXPECT_THAT(log, ::testing::HasSubstr("[t] skipping file \"zero.json\": path leads outside the repository\n"));
  EXPECT_THAT(log, ::testing::HasSubstr("[t] skipping file \"pipe\": not a regular file\n"));
  // Six reads leave three lines, for big.json, zero.json and the first read of pipe. The second
  // read of pipe, the missing file and the successful read add none.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
}

}  // namespace
}  // namespace tarvo::factpath
