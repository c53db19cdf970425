/*
 * Checks the lifetime of TempTree directories: each gets a name of its own, is removed with its
 * content at the end of its scope, and survives a move without being removed twice. Paths are
 * copied into strings declared outside the inner scopes, so they can be looked up after the trees
 * are gone.
 */
#include "internal/base/temp_tree_test.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "internal/base/scoped_env.h"

namespace tarvo::base {
namespace {

namespace fs = std::filesystem;

TEST(TempTree, EachTreeIsFreshUnderTmpdirAndGoesWithEverythingInIt) {
  const TempTree outer("temp-tree");
  // temp_directory_path reads TMPDIR, so the trees made below land inside outer, where leftovers
  // can be seen.
  const ScopedEnv tmpdir("TMPDIR", outer.path().c_str());
  std::string first, second;
  {
    const TempTree a("same"), b("same");
    first = a.path();
    second = b.path();
    EXPECT_NE(first, second);
    EXPECT_EQ(fs::path(first).parent_path(), fs::path(outer.path()));
    a.Write("deep/locked/file", "x");
    a.Link("/nowhere", "deep/link");
    ::chmod(a.At("deep/locked").c_str(), 0);
    ::chmod(a.At("deep").c_str(), 0500);
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
  EXPECT_TRUE(fs::is_empty(outer.path()));
}

TEST(TempTree, AMovedTreeIsRemovedOnceByItsLastOwner) {
  std::string path;
  {
    TempTree made("temp-tree", std::map<std::string, std::string>{{"a/b.txt", "b"}});
    path = made.path();
    const TempTree kept(std::move(made));
    // The empty path makes the destructor of made return at once, leaving the removal to kept.
    EXPECT_TRUE(made.path().empty());
    EXPECT_EQ(kept.path(), path);
    EXPECT_TRUE(fs::exists(kept.At("a/b.txt")));
  }
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace tarvo::base
