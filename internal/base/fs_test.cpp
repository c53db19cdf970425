/*
 * Runs the bounded read and the cleanup of stale entries against real files, directories, links
 * and a FIFO in temporary trees. Errors are compared as whole messages with the path filled in at
 * run time. Modification times are set by hand, so the age checks need no waiting and do not
 * depend on the current time.
 */
#include "internal/base/fs.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/open_watch_test.h"
#include "internal/base/temp_tree_test.h"

namespace tarvo::base {
namespace {

using std::chrono::system_clock;
using testing::ElementsAre;

// Only a regular file is read; a FIFO is refused without being opened (so
// no writer waiting on it is let go), a link without being followed.
TEST(ReadRegularFile, ReadsOnlyARegularFileWithinItsBound) {
  TempTree t;
  t.Write("file", "text");
  t.Mkdir("dir");
  t.Link(t.At("file"), "link");
  ASSERT_EQ(::mkfifo(t.At("fifo").c_str(), 0644), 0);
  // The watch must stand before the first read, or an open of the FIFO could go unnoticed. If it
  // failed to start, the check at the end would prove nothing.
  const OpenWatch watch({t.At("fifo")});
  ASSERT_TRUE(watch.ok());
  struct Case {
    std::string name;
    size_t bound;
    std::string want;  // the text, or the error, "@" standing for the path
  };
  // The file holds 4 bytes, so the first two rows show that the bound is inclusive: 4 passes and 3
  // fails.
  const Case cases[] = {
      {"file", 4, "text"},
      {"file", 3, "read @: file too large"},
      {"fifo", 9, "open @: not a regular file"},
      {"link", 9, "open @: not a regular file"},
      {"dir", 9, "open @: not a regular file"},
  };
  for (const Case& c : cases) {
    auto got = read_regular_file(t.At(c.name), c.bound);
    std::string want = c.want;
    if (const size_t at = want.find('@'); at != std::string::npos) want.replace(at, 1, t.At(c.name));
    EXPECT_EQ(got.ok() ? *got : got.error().message(), want) << c.name;
  }
  EXPECT_FALSE(watch.Opened());
  EXPECT_FALSE(read_regular_file(t.At("missing"), 9).ok());
}

// Sets the modification time of p itself (a link is not followed).
void SetModified(const std::string& p, system_clock::time_point t) {
  const timespec at{system_clock::to_time_t(t), 0};
  // The first entry is the access time, the second the modification time. Without the no-follow
  // flag, the link's target would be aged and the link itself left fresh.
  const timespec times[2] = {at, at};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

TEST(RemoveStaleEntries, RemovesOnlyOldMatchingEntriesAndNeverFollowsLinks) {
  const TempTree tree("fs_test");
  const TempTree outside("fs_test_outside");
  outside.Write("keep/file", "theirs");
  // Old entries lie at t0 minus two hours, the limit at t0 minus one and the fresh entry at t0, so
  // each is a full hour from the limit.
  const auto t0 = system_clock::from_time_t(1'700'000'000);
  const auto old = t0 - std::chrono::hours(2);

  tree.Write("out/.facts.jsonl.tmp-a1", "torn");
  tree.Write("out/.tmp-previous-b2/facts.jsonl", "staged");
  tree.Link(outside.At("keep"), "out/.tmp-link-c3");
  tree.Write("out/.tmp-fresh-d4", "a run still at work");
  tree.Write("out/facts.jsonl", "published");
  // Times are set after all the writing, since creating a file inside a directory renews that
  // directory's own time. The old facts.jsonl survives only because its name does not match, the
  // fresh entry only because of its age.
  for (const char* name : {".facts.jsonl.tmp-a1", ".tmp-previous-b2", ".tmp-link-c3", "facts.jsonl"}) {
    SetModified(tree.At(std::string("out/") + name), old);
  }
  SetModified(tree.At("out/.tmp-fresh-d4"), t0);

  const auto removed = remove_stale_entries(
      tree.At("out"), [](std::string_view name) { return name.find(".tmp-") != std::string_view::npos; },
      t0 - std::chrono::hours(1));
  EXPECT_THAT(removed, ElementsAre(".facts.jsonl.tmp-a1", ".tmp-link-c3", ".tmp-previous-b2"));
  EXPECT_TRUE(std::filesystem::exists(tree.At("out/.tmp-fresh-d4")));
  EXPECT_TRUE(std::filesystem::exists(tree.At("out/facts.jsonl")));
  EXPECT_TRUE(std::filesystem::exists(outside.At("keep/file")));  // the link went, not what it named

  // A directory that cannot be opened gives an empty list, not an error.
  EXPECT_THAT(remove_stale_entries(tree.At("missing"), [](std::string_view) { return true; }, t0), ElementsAre());
}

}  // namespace
}  // namespace tarvo::base
