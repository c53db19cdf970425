/*
 * Checks the choice of the history root by setting or unsetting HOME for the length of a test and
 * comparing the resulting paths. The configured cases run without a home; the default ones leave
 * the directory empty and so depend on HOME and on the key made from the repository path.
 */
#include "pkg/history/root.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "internal/base/path.h"
#include "internal/base/scoped_env.h"
#include "internal/base/sha256.h"
#include "internal/engine/testutil.h"

namespace tarvo::history {
namespace {

// HOME pointed elsewhere (or nowhere) for one test.
struct HistoryHome : base::ScopedEnv {
  explicit HistoryHome(const char* home) : base::ScopedEnv("HOME", home) {}
};

TEST(HistoryRoot, UsesTheConfiguredDirectory) {
  HistoryHome no_home(nullptr);  // a configured directory needs no home
  auto cwd = base::path::abs(".");
  ASSERT_TRUE(cwd.ok());
  struct Case {
    std::string repo, dir, want;
  };
  // Absolute directories ignore the repository; relative ones are joined to it and cleaned, so
  // ../shared//hist/ under /srv/app/ gives /srv/shared/hist. An empty repository path stands for
  // the working directory.
  const std::vector<Case> cases = {
      {"/srv/app", "/var/h//x/", "/var/h/x"},          {"/srv/app", "/a/./b/../c", "/a/c"},
      {"/srv/app", "hist", "/srv/app/hist"},           {"/srv/app/", "../shared//hist/", "/srv/shared/hist"},
      {"some/repo", "hist", *cwd + "/some/repo/hist"}, {"", "hist", *cwd + "/hist"},
  };
  for (const Case& c : cases) {
    auto got = Root(c.repo, c.dir);
    ASSERT_TRUE(got.ok()) << c.repo << " " << c.dir << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.repo << " " << c.dir;
  }
}

TEST(HistoryRoot, DefaultsToTheWorkspaceKeyUnderTheHomeDirectory) {
  HistoryHome home("/h");
  struct Case {
    std::string canonical, key;
  };
  // The key is the last path component with spaces and non-ASCII letters replaced by an
  // underscore, then a dash and the first 8 hex digits of the SHA-256 of the whole path. Each
  // two-byte letter becomes one underscore. The literals are split before the d because the hex
  // escape would take it in as another digit.
  const std::vector<Case> cases = {
      {"/src/shop", "shop-3cb8c763"},
      {"/srv/my repo", "my_repo-a4f44b20"},
      {"/w/a b.c", "a_b.c-" + base::sha256_hex("/w/a b.c").substr(0, 8)},
      {"/w/sm\xc3\xb8rrebr\xc3\xb8"
       "d",
       "sm_rrebr_d-" + base::sha256_hex("/w/sm\xc3\xb8rrebr\xc3\xb8"
                                        "d")
                           .substr(0, 8)},
  };
  for (const Case& c : cases) {
    auto got = Root(c.canonical, "");
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(*got, "/h/.tarvo/graphs/" + c.key + "/history") << c.canonical;
  }
}

TEST(HistoryRoot, KeysALinkedRepositoryByItsTarget) {
  engine::testing::TempDir t;
  const std::string repo = t.Mkdir("real/shop");
  const std::string link = t.path() + "/link";
  std::filesystem::create_directory_symlink(repo, link);
  HistoryHome home(t.path().c_str());

  auto via_link = Root(link, "");
  auto direct = Root(repo, "");
  ASSERT_TRUE(via_link.ok() && direct.ok());
  // Equal paths mean that both names lead to one history.
  EXPECT_EQ(*via_link, *direct);
  EXPECT_THAT(*direct, ::testing::StartsWith(t.path() + "/.tarvo/graphs/shop-"));
}

TEST(HistoryRoot, NeedsAHomeDirectoryWithoutAConfiguredOne) {
  HistoryHome no_home(nullptr);
  auto got = Root("/srv/app", "");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "resolving home dir: $HOME is not defined");
}

TEST(HistoryRoot, NamesTheFilesInsideTheRoot) {
  EXPECT_EQ(LogPath("/h/x"), "/h/x/log.jsonl");
  EXPECT_EQ(FormatPath("/h/x"), "/h/x/format");
}

}  // namespace
}  // namespace tarvo::history
