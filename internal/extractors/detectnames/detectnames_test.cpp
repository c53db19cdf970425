#include "internal/extractors/detectnames/detectnames.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarvo::detectnames {
namespace {

namespace fs = std::filesystem;

class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "detectnames-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_ / ".repo" / "locked", fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  void Touch(const fs::path& rel) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << "x";
  }
  fs::path dir_;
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
  fs::create_symlink("/etc", root_ / "link");
  fs::create_directories(root_ / "locked");
  Touch("locked/hidden");
  fs::permissions(root_ / "locked", fs::perms::none);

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

TEST(Segments, WholeSegmentsOnly) {
  struct Case {
    std::string_view path, segment;
    bool want;
  };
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
