/*
 * Runs the two directory walks over real trees in a temporary directory and the path helpers over
 * literal strings. Each walk test first points root_ at a place in that directory, fills it with
 * Touch, adds links, a pipe or a locked directory where needed, and then walks it. Successful
 * walks are compared with a whole ordered list, so a wrong order, a missing file and an extra one
 * all fail.
 */
#include "internal/extractors/detectnames/detectnames.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/base/temp_tree_test.h"

namespace tarvo::detectnames {
namespace {

namespace fs = std::filesystem;

// root_ starts out empty, so a test must set it before the first Touch; otherwise the files would
// land relative to the current directory.
class WalkTest : public ::testing::Test {
 protected:
  void Touch(const fs::path& rel) {
    // The parents come first because opening an output stream creates no directories.
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << "x";
  }
  // Declared before dir_, which is initialised from it: members are initialised in the order of
  // their declaration.
  const base::TempTree tmp_{"detectnames"};
  const fs::path dir_ = tmp_.path();
  fs::path root_;
};

TEST_F(WalkTest, ListsFilesInBytewiseOrderSkippingToolDirectories) {
  // A root whose own name begins with a dot is still walked.
  root_ = dir_ / ".repo";
  for (const char* f : {"b.txt", "a/z.go", "a/B.go", ".env", "src/node_modules/x.js",
                        "node_modules/y.js", "vendor/v.go", "deep/er/testdata/t.txt", "deep/.git/HEAD",
                        "deep/er/node_modules_extra/k.js", "Z/top"}) {
    Touch(f);
  }
  // The target is a directory, so "link" standing alone in the result shows that links are listed
  // but not entered.
  fs::create_symlink("/etc", root_ / "link");
  fs::create_directories(root_ / "locked");
  Touch("locked/hidden");
  fs::permissions(root_ / "locked", fs::perms::none);

  // In byte order "." comes before "Z" and "Z" before "a", hence .env, Z/top, a/B.go, a/z.go.
  // node_modules_extra stays, since a skipped name must match whole.
  std::vector<std::string> want = {".env", "Z/top", "a/B.go", "a/z.go", "b.txt",
                                   "deep/er/node_modules_extra/k.js", "link"};
  // Permissions do not stop root from reading the locked directory.
  if (geteuid() == 0) want.push_back("locked/hidden");
  EXPECT_EQ(Walk(root_.string()), want);
}

TEST_F(WalkTest, FileMissingOrLinkedRootListsNothing) {
  root_ = dir_ / "r";
  Touch("only.txt");
  EXPECT_TRUE(Walk((root_ / "only.txt").string()).empty());
  EXPECT_TRUE(Walk((dir_ / "missing").string()).empty());
  fs::create_directory_symlink(root_, dir_ / "via-link");
  EXPECT_TRUE(Walk((dir_ / "via-link").string()).empty());
}

TEST_F(WalkTest, SkippingWalkAsksOnlyAboutDirectoriesBelowTheRoot) {
  // A checkout cloned into a directory named like a skipped one still counts.
  root_ = dir_ / "build";
  for (const char* f : {"b.yaml", "a/x.yaml", "a/build/y.yaml", "build/z.yaml", "c/backstage/q.yaml",
                        ".hidden/h.yaml", "node_modules/n.yaml"}) {
    Touch(f);
  }
  fs::create_symlink("/etc", root_ / "dirlink");
  fs::create_symlink("b.yaml", root_ / "filelink.yaml");
  ASSERT_EQ(mkfifo((root_ / "pipe.yaml").c_str(), 0644), 0);
  const std::vector<std::string> want = {".hidden/h.yaml", "a/x.yaml", "b.yaml", "c/backstage/q.yaml",
                                         "node_modules/n.yaml"};
  // Both directories named build below the root are left out, while the hidden one and
  // node_modules stay, as the caller did not name them.
  EXPECT_EQ(WalkSkipping(root_.string(), {"build"}), want);

  std::vector<std::string> asked;
  auto got = WalkSkipping(root_.string(), [&](std::string_view name, std::string_view rel) {
    asked.push_back(std::string(rel));
    return name == "c";
  });
  // Nothing under "c" is asked about once it is refused, and the link to a directory is never
  // offered.
  EXPECT_EQ(asked, (std::vector<std::string>{".hidden", "a", "a/build", "build", "c", "node_modules"}));
  EXPECT_EQ(got, (std::vector<std::string>{".hidden/h.yaml", "a/build/y.yaml", "a/x.yaml", "b.yaml",
                                           "build/z.yaml", "node_modules/n.yaml"}));
  EXPECT_TRUE(WalkSkipping((root_ / "b.yaml").string(), {}).empty());
}

TEST_F(WalkTest, SkippingWalkHandlesDeepTreesAndUnreadableDirectories) {
  root_ = dir_ / "r";
  fs::path deep;
  for (int i = 0; i < 300; ++i) deep /= "d";
  Touch(deep / "leaf");
  Touch("locked/hidden");
  Touch("z");
  fs::permissions(root_ / "locked", fs::perms::none);
  std::vector<std::string> want = {(deep / "leaf").string(), "z"};
  // "locked" sorts between "d" and "z", hence the second position.
  if (geteuid() == 0) want.insert(want.begin() + 1, "locked/hidden");
  EXPECT_EQ(WalkSkipping(root_.string(), {}), want);
  fs::permissions(root_ / "locked", fs::perms::owner_all);
}

TEST(Segments, WholeSegmentsOnly) {
  struct Case {
    std::string_view path, segment;
    bool want;
  };
  // "a//b" has an empty segment between its slashes and "a/b/" has one at its end; "a/b" has none.
  const Case cases[] = {
      {"web/node_modules/pkg/index.js", "node_modules", true},
      {"web/node_modules2/pkg/index.js", "node_modules", false},
      {"node_modules", "node_modules", true},
      {"a//b", "", true},
      {"a/b", "", false},
      {"a/b/", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(HasSegment(c.path, c.segment), c.want) << c.path << " " << c.segment;
  EXPECT_TRUE(HasAnySegment("x/vendor/y", {"node_modules", "vendor"}));
  EXPECT_FALSE(HasAnySegment("x/vendors/y", {"node_modules", "vendor"}));
  EXPECT_FALSE(HasAnySegment("x/y", {}));
}

TEST(Segments, BaseIsTheTextAfterTheLastSlash) {
  EXPECT_EQ(Base("a/b/c.rb"), "c.rb");
  EXPECT_EQ(Base("c.rb"), "c.rb");
  EXPECT_EQ(Base("a/b/"), "");
  EXPECT_EQ(Base(""), "");
}

}  // namespace
}  // namespace tarvo::detectnames
