/*
 * Checks both ways of putting a file in place, the replacing and the non-replacing one, against a
 * real temporary directory. Each test makes one write, then compares the status, the bytes, the
 * mode and the full directory listing. The listing is what shows that no temporary name was left
 * behind, on success or on failure.
 */
#include "internal/base/atomic_file.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "internal/base/temp_tree_test.h"

namespace tarvo::base {
namespace {

namespace fs = std::filesystem;

class WriteFileAtomic : public testing::Test {
 protected:
  // Sorted, because directory_iterator gives no fixed order and the tests compare whole lists. Dot
  // files are listed too, so a leftover ".run.json.tmp-..." would show.
  std::vector<std::string> entries(const std::string& d) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(d)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static mode_t mode_of(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(stat(p.c_str(), &st), 0);
    // Drops the file type bits, so the result compares directly with a mode such as 0644.
    return st.st_mode & 07777;
  }
  const base::TempTree tmp_{"atomic_file_test"};
  const std::string dir_ = tmp_.path();
};

TEST_F(WriteFileAtomic, WritesBytesWithExactModeDespiteUmask) {
  // Under this umask a plain open with 0644 would give 0600, so only an explicit chmod can pass
  // the mode check.
  const mode_t old = umask(077);
  const std::string p = dir_ + "/run.json";
  // The explicit length 13 keeps the NUL and the "tail" after it; without it the string would end
  // at the newline.
  const std::string bytes("{\"a\":1}\n\0tail", 13);
  const Status st = write_file_atomic(p, bytes, 0644);
  // The umask belongs to the whole process, so it is restored before an ASSERT can leave the test.
  umask(old);
  ASSERT_TRUE(st.ok()) << st.error().message();
  EXPECT_EQ(read(p), bytes);
  EXPECT_EQ(mode_of(p), 0644u);
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"run.json"});
}

TEST_F(WriteFileAtomic, ReplacesAnExistingFileWhole) {
  const std::string p = dir_ + "/pin.json";
  // The old file is far longer than the new text: overwriting without truncation would leave a
  // tail of x's.
  std::ofstream(p) << std::string(10000, 'x');
  chmod(p.c_str(), 0644);
  ASSERT_TRUE(write_file_atomic(p, "short", 0600).ok());
  EXPECT_EQ(read(p), "short");
  EXPECT_EQ(mode_of(p), 0600u);
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"pin.json"});
}

TEST_F(WriteFileAtomic, MissingDirectoryFailsAndLeavesNothing) {
  const std::string p = dir_ + "/absent/receipt.json";
  const Status st = write_file_atomic(p, "data", 0644);
  ASSERT_FALSE(st.ok());
  // The star stands for the random suffix. Only a taken name is retried, so a missing directory
  // fails on the first attempt.
  EXPECT_EQ(st.error().message(),
            "createtemp " + dir_ + "/absent/.receipt.json.tmp-*: no such file or directory");
  EXPECT_TRUE(st.error().is(ErrorKind::NotFound));
  EXPECT_TRUE(entries(dir_).empty());
}

TEST_F(WriteFileAtomic, FailedRenameRemovesTheTemporaryAndKeepsTheTarget) {
  // The target is a non-empty directory: rename cannot replace it.
  const std::string p = dir_ + "/target";
  fs::create_directory(p);
  std::ofstream(p + "/inside") << "old";
  const Status st = write_file_atomic(p, "new", 0644);
  ASSERT_FALSE(st.ok());
  // The random suffix makes the full text unpredictable, so the start and the target's part are
  // matched separately.
  EXPECT_EQ(st.error().message().rfind("rename " + dir_ + "/.target.tmp-", 0), 0u) << st.error().message();
  EXPECT_NE(st.error().message().find(" " + p + ": "), std::string::npos) << st.error().message();
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"target"});
  EXPECT_EQ(read(p + "/inside"), "old");
}

// Gives the non-replacing tests their own suite name on the same fixture.
class WriteFileNew : public WriteFileAtomic {};

TEST_F(WriteFileNew, CreatesTheFileWithExactModeAndNoTemporaryLeft) {
  const mode_t old = umask(077);
  const std::string p = dir_ + "/recipes.yaml";
  const Status st = write_file_new(p, "use_recipe:\n", 0644);
  umask(old);
  ASSERT_TRUE(st.ok()) << st.error().message();
  EXPECT_EQ(read(p), "use_recipe:\n");
  EXPECT_EQ(mode_of(p), 0644u);
  struct stat st_buf {};
  ASSERT_EQ(stat(p.c_str(), &st_buf), 0);
  // link() gives the file a second name, so a count of 1 proves the temporary one was unlinked.
  EXPECT_EQ(st_buf.st_nlink, 1u);  // the temporary name is gone
  EXPECT_EQ(entries(dir_), std::vector<std::string>{"recipes.yaml"});
}

// Whatever is already at the path stays as it was: a file, a directory, a
// link to a file and a link to nothing.
TEST_F(WriteFileNew, NeverReplacesAnythingAtThePath) {
  struct Case {
    std::string name;
    std::function<void(const std::string&)> make;
  };
  const std::vector<Case> cases = {
      {"file", [](const std::string& p) { std::ofstream(p) << "old"; }},
      {"dir", [](const std::string& p) { fs::create_directory(p); }},
      {"link", [this](const std::string& p) {
         std::ofstream(dir_ + "/elsewhere") << "old";
         fs::create_symlink(dir_ + "/elsewhere", p);
       }},
      {"dangling", [this](const std::string& p) { fs::create_symlink(dir_ + "/nowhere", p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from an empty directory, since they all use the same target name.
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    const std::string p = dir_ + "/target";
    c.make(p);
    // Taken after make, so that the "link" case's extra file "elsewhere" is part of the expected
    // listing.
    const std::vector<std::string> before = entries(dir_);
    const Status st = write_file_new(p, "new", 0644);
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().is(ErrorKind::Exists)) << st.error().message();
    EXPECT_EQ(st.error().message().rfind("link " + dir_ + "/.target.tmp-", 0), 0u) << st.error().message();
    EXPECT_NE(st.error().message().find(" " + p + ": file exists"), std::string::npos) << st.error().message();
    EXPECT_EQ(entries(dir_), before);
    if (c.name == "file" || c.name == "link") {
      // For "link" this reads through the symbolic link, so it also proves the file it points to
      // was not written.
      EXPECT_EQ(read(p), "old");
    }
    if (c.name == "dangling") {
      // A write that followed the link would have created this file.
      EXPECT_FALSE(fs::exists(dir_ + "/nowhere"));
    }
  }
}

TEST_F(WriteFileNew, MissingDirectoryFailsAndLeavesNothing) {
  const Status st = write_file_new(dir_ + "/absent/recipes.yaml", "data", 0644);
  ASSERT_FALSE(st.ok());
  // The failure comes from creating the temporary file, before link() is reached.
  EXPECT_TRUE(st.error().is(ErrorKind::NotFound)) << st.error().message();
  EXPECT_TRUE(entries(dir_).empty());
}

}  // namespace
}  // namespace tarvo::base
