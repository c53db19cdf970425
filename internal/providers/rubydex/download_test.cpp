/*
 * Runs Fetch against a local test server that serves hand-built gems, and checks what lands in the
 * cache and which error text comes back. Registry ties the parts together: it points
 * XDG_CACHE_HOME into a temporary tree, serves one gem, and pins that gem's own digest in options
 * a test can then alter. Refusals are followed by a look at the server's request log or the cache
 * tree, to show how far Fetch got. The last tests cover the cache path and Installed alone,
 * without a server.
 */
#include "internal/providers/rubydex/download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/base/fs.h"
#include "internal/base/scoped_env.h"
#include "internal/base/sha256.h"
#include "internal/download/httpstest/archive.h"
#include "internal/download/httpstest/server.h"
#include "internal/providers/rubydex/binding.h"
#include "internal/providers/rubydex/collector.h"
#include "internal/providers/rubydex/testdata/standin/standin_control.h"
#include "internal/workspace/testtree.h"

namespace tarvo::rubydex {
namespace {

namespace fs = std::filesystem;
using httpstest::ArchiveEntry;
using ::testing::EndsWith;
using ::testing::HasSubstr;

const std::string kGemPath = "/downloads/rubydex-0.4.0-x86_64-linux.gem";

std::string Member() { return "lib/rubydex/" + std::string(LibraryFileName()); }

// A gem as the registry packs one: a tar holding metadata.gz and
// data.tar.gz, whose files are the gem's.
std::string Gem(const std::vector<ArchiveEntry>& files) {
  // The last argument chooses gzip. ExtractLibrary opens the outer tar uncompressed and
  // data.tar.gz as gzip, so the two levels have to differ.
  return httpstest::TarArchive({{"metadata.gz", httpstest::TarArchive({}, true)},
                                {"data.tar.gz", httpstest::TarArchive(files, true)}},
                               false);
}

// The cache under a test directory, a server with one gem, and options
// that pin that gem for the platform.
struct Registry {
  workspace::testing::TempTree tree;
  // tree must come first, as its path is read here. The cache directory is not created, so its
  // later existence shows that Fetch wrote something.
  base::ScopedEnv cache{"XDG_CACHE_HOME", tree.At("cache").c_str()};
  httpstest::Server srv;
  FetchOptions options;

  explicit Registry(const std::string& gem) {
    srv.Serve(kGemPath, gem);
    options.registry = srv.URL();
    options.platform_key = "linux/amd64";
    options.platforms = {{"linux/amd64", "x86_64-linux", base::sha256_hex(gem)}};
    options.client = srv.ClientOptions();
  }
  // Spelled out by hand rather than taken from the CacheDir under test, which this member hides
  // inside Registry.
  std::string CacheDir() const { return tree.At("cache/tarvo/rubydex/0.4.0"); }
};

TEST(Fetch, InstallsTheLibraryOfAPinnedGemIntoTheCache) {
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, E would
  // become part of it.
  const std::string library = "\x7f" "ELF stand-in library";
  // The directory and the .debug file are near misses: the member must be a regular file with
  // exactly the expected path.
  Registry r(Gem({{"lib/rubydex", "", ArchiveEntry::Kind::kDirectory},
                  {"lib/rubydex/" + std::string(LibraryFileName()) + ".debug", "not this"},
                  {Member(), library}}));
  EXPECT_FALSE(Installed().installed);

  auto path = Fetch(base::Context::background(), r.options);
  ASSERT_TRUE(path.ok()) << path.error().message();
  EXPECT_EQ(*path, r.CacheDir() + "/" + std::string(LibraryFileName()));
  EXPECT_EQ(*base::read_file(*path), library);
  EXPECT_EQ(fs::status(*path).permissions() & fs::perms::all, fs::perms(0755));
  // Nothing but the library is left in the directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(r.CacheDir()), fs::directory_iterator()), 1);

  const Installation now = Installed();
  EXPECT_TRUE(now.installed);
  EXPECT_EQ(now.path, *path);
  EXPECT_THAT(now.path, EndsWith("/tarvo/rubydex/0.4.0/librubydex_sys.so"));
}

TEST(Fetch, TheInstalledLibraryLoadsAndIndexes) {
  // The gem carries the stand-in index library in the real one's place.
  Registry r(Gem({{Member(), *base::read_file(testing::StandinPath())}}));
  auto path = Fetch(base::Context::background(), r.options);
  ASSERT_TRUE(path.ok()) << path.error().message();

  workspace::testing::TempTree repo;
  repo.Write("Gemfile", "source 'https://rubygems.org'\n");
  repo.Mkdir("app");
  workspace::testing::TempTree no_tools;
  base::ScopedEnv no_bundle("PATH", no_tools.path().c_str());
  testing::Standin installed(*path);  // the copy in the cache, not the built one
  installed.ScriptFile(std::string(TARVO_TESTDATA) + "/collect/ancestry/graph.json", repo.path());
  auto lib = Open(*path);
  ASSERT_TRUE(lib.ok()) << lib.error().message();
  const Collected c = Collect(base::Context::background(), *lib, repo.path(), {});
  EXPECT_EQ(c.skip, "");
  EXPECT_FALSE(c.facts.empty());
  EXPECT_GT(installed.Calls("rdx_index_all"), 0);
  EXPECT_EQ(installed.Live(), 0);
}

TEST(Fetch, RefusesAndWritesNothingWhenTheGemIsNotTheOneExpected) {
  const std::string good = Gem({{Member(), "library"}});
  struct Case {
    const char* name;
    std::string gem;   // what the server answers
    int status;
    std::string want;  // {url} stands for the gem's address
  } cases[] = {
      {"digest one character off", good, 200, ""},
      {"not found", good, 404, "downloading {url}: HTTP 404"},
      {"no data archive", httpstest::TarArchive({{"metadata.gz", "x"}}, false), 200,
       "reading {url}: the gem carries no data.tar.gz"},
      {"no library", Gem({{"lib/rubydex/other.so", "x"}}), 200, "reading {url}: the gem carries no " + Member()},
      {"library is a link", Gem({{Member(), "/etc/passwd", ArchiveEntry::Kind::kSymlink}}), 200,
       "reading {url}: the gem carries no " + Member()},
      {"not a gem", "plain text", 200, "reading {url}: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Registry each round gives an empty cache and an empty request log.
    Registry r(good);
    r.srv.Serve(kGemPath, c.gem, c.status);
    // Pinning whatever is served lets the broken gems pass the digest check and fail in
    // ExtractLibrary. The 404 is refused before any digest is computed.
    r.options.platforms[0].sha256 = base::sha256_hex(c.gem);
    std::string want = c.want;
    if (want.empty()) {
      // The pinned digest differs from the served gem's in its last digit.
      std::string pinned = base::sha256_hex(c.gem);
      // A last digit of 0 turns into 1 and any other into 0, so the two digests are sure to
      // differ.
      pinned.back() = pinned.back() == '0' ? '1' : '0';
      r.options.platforms[0].sha256 = pinned;
      want = "{url} does not match its pinned digest (got " + base::sha256_hex(c.gem) + ", pinned " + pinned +
             "); refusing to install it";
    }
    const std::string at = r.srv.URL(kGemPath);
    // The address is known only once the server runs, hence the placeholder in the table; 5 is the
    // length of {url}.
    for (size_t p; (p = want.find("{url}")) != std::string::npos;) want.replace(p, 5, at);

    auto path = Fetch(base::Context::background(), r.options);
    ASSERT_FALSE(path.ok());
    // Only the start is compared, since the plain text case ends in the archive reader's own
    // words.
    EXPECT_THAT(path.error().message(), ::testing::StartsWith(want));
    // Fetch makes the directory only after the library has been extracted.
    EXPECT_FALSE(fs::exists(r.tree.At("cache/tarvo"))) << "the cache directory was made";
    EXPECT_FALSE(Installed().installed);
    EXPECT_EQ(r.srv.Requests().size(), 1u);
  }
}

TEST(Fetch, RefusesARedirectOffHttpsAndABodyOverItsCap) {
  Registry r(Gem({{Member(), "library"}}));
  r.srv.Redirect("/moved" + kGemPath, "http://127.0.0.1:1/rubydex.gem");
  auto moved = r.options;
  // Fetch appends /downloads and the gem's name to the registry, which gives exactly the
  // redirected path.
  moved.registry = r.srv.URL("/moved");
  auto refused = Fetch(base::Context::background(), moved);
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().message(), HasSubstr(": only https is allowed, not http://127.0.0.1:1/rubydex.gem"));

  auto small = r.options;
  // A tar is made of 512-byte blocks, so the gem is sure to exceed 100 bytes.
  small.max_gem_bytes = 100;
  auto over = Fetch(base::Context::background(), small);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message(), "downloading " + r.srv.URL(kGemPath) + ": response body exceeds 100 bytes");
  EXPECT_FALSE(fs::exists(r.tree.At("cache/tarvo")));
}

TEST(Fetch, AsksNothingOfTheNetworkWithoutAPinnedGemForThePlatform) {
  Registry r(Gem({{Member(), "library"}}));
  auto unlisted = r.options;
  unlisted.platform_key = "linux/386";
  auto no_row = Fetch(base::Context::background(), unlisted);
  ASSERT_FALSE(no_row.ok());
  EXPECT_EQ(no_row.error().message(), "no Rubydex library is published for this platform (linux/386)");
  EXPECT_TRUE(no_row.error().is(kErrNoPlatform));

  // The table this build ships pins no digest for any platform.
  auto shipped = r.options;
  // With no rows in the options Fetch falls back to the built-in table.
  shipped.platforms.clear();
  for (const auto& row : Platforms()) {
    SCOPED_TRACE(row.key);
    EXPECT_TRUE(row.sha256.empty());
    shipped.platform_key = row.key;
    auto refused = Fetch(base::Context::background(), shipped);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "no pinned digest for rubydex-0.4.0-" + row.platform +
                                             ".gem in this build; refusing to download it");
  }
  // One check covers the unlisted platform and each shipped row, as they all used this server.
  EXPECT_TRUE(r.srv.Requests().empty());
  EXPECT_FALSE(fs::exists(r.tree.At("cache")));
}

TEST(CacheDir, FollowsTheUserCacheOfThePlatform) {
  {
    base::ScopedEnv xdg("XDG_CACHE_HOME", "/var/cache/me");
    EXPECT_EQ(*CacheDir(), "/var/cache/me/tarvo/rubydex/0.4.0");
  }
  base::ScopedEnv xdg("XDG_CACHE_HOME", nullptr);
  {
    base::ScopedEnv home("HOME", "/home/me");
    EXPECT_EQ(*LibraryPath(), "/home/me/.cache/tarvo/rubydex/0.4.0/librubydex_sys.so");
  }
  base::ScopedEnv home("HOME", nullptr);
  EXPECT_FALSE(CacheDir().ok());
  // Installed drops the error of CacheDir and answers an empty path instead.
  const Installation none = Installed();
  EXPECT_EQ(none.path, "");
  EXPECT_FALSE(none.installed);
  // A relative value is an error and does not count as unset. The scoped objects are destroyed in
  // reverse order, so the outermost change is undone last.
  base::ScopedEnv relative("XDG_CACHE_HOME", "cache");
  EXPECT_FALSE(CacheDir().ok());
}

TEST(Installed, CountsAnyFileAtTheLibraryPath) {
  workspace::testing::TempTree tree;
  base::ScopedEnv cache("XDG_CACHE_HOME", tree.path().c_str());
  EXPECT_FALSE(Installed().installed);
  // An empty file is enough: only existence is looked at, neither content nor digest.
  tree.Write("tarvo/rubydex/0.4.0/librubydex_sys.so", "");
  EXPECT_TRUE(Installed().installed);
}

}  // namespace
}  // namespace tarvo::rubydex
