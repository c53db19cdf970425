/*
 * Runs upgrade::Run against a local release server and a small installed program, and checks both
 * what it reports and what it leaves on disk. The fixture installs the program behind a symbolic
 * link, points the options at the server and collects progress text in a string. A test publishes
 * a release answer, an archive and a checksum, calls Run with a current version, then compares the
 * error or progress, the recorded requests and the files. Failing runs must leave the old program,
 * its link and its directory as they were.
 */
#include "internal/upgrade/upgrade.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "internal/base/fs.h"
#include "internal/base/scoped_env.h"
#include "internal/base/sha256.h"
#include "internal/download/httpstest/archive.h"
#include "internal/download/httpstest/server.h"
#include "internal/workspace/testtree.h"

namespace tarvo::upgrade {
namespace {

namespace fs = std::filesystem;
using httpstest::ArchiveEntry;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The bytes of the installed program before an upgrade. ExpectUnchanged compares against them, so
// a test's new binary must differ from them.
constexpr const char* kOld = "#!/bin/sh\necho old tarvo\n";
// Serves both as the stem of the asset names and as the name of the binary inside the archive. Its
// version and platform have to agree with the published tag and with o.platform, or Run asks for
// paths the server does not answer.
const std::string kName = "tarvo-0.4.30-linux-amd64";
const std::string kAssets = "/acme/tarvo/releases/download/v0.4.30/";

// The binary is neither the first entry nor at the top level, so extraction has to pass over
// README.md and match on the last part of the path.
std::string Archive(const std::string& binary) {
  return httpstest::TarArchive({{"README.md", "read me"}, {"dist/bin/" + kName, binary}}, true);
}

// Bytes that barely compress, the same on each run. The multiplication wraps modulo 2^32 by the
// rules of unsigned arithmetic, and the top byte is taken because the low bits of such a generator
// repeat after a short cycle. The first byte is 0xd3: x becomes 3554416254, and shifted right by
// 24 bits that is 211.
std::string Noise(size_t n) {
  std::string s;
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245 + 12345;
    s.push_back(static_cast<char>(x >> 24));
  }
  return s;
}

// A copy of an installed program reached through a link, a release
// server, and options that point the upgrade at both.
class Upgrade : public ::testing::Test {
 protected:
  // Members are initialised in the order written here: real needs tree, and sink needs progress,
  // so neither pair may be swapped.
  workspace::testing::TempTree tree;
  // Keeps a token from the developer's own environment out of the requests; tests that want one
  // set it themselves.
  base::ScopedEnv token{"GITHUB_TOKEN", nullptr};
  httpstest::Server srv;
  std::string real = tree.Write("opt/tarvo-real", kOld);
  std::string progress;
  // Writes into progress, which keeps growing over several runs. A test that compares the text
  // after more than one run has to clear the string in between.
  base::StringSink sink{progress};
  Options o;

  void SetUp() override {
    ::chmod(real.c_str(), 0755);
    // The upgrade is given this link as its executable, while the file to be replaced lies in
    // another directory. That tells writing through to the target apart from overwriting the link.
    tree.Link(real, "bin/tarvo");
    // The raw.example address shows up in the installer command that InstallPermError words.
    o.release = updatecheck::Release{srv.URL(), srv.URL(), "https://raw.example", "acme/tarvo", "", ""};
    o.platform = {"linux", "amd64"};
    o.executable = tree.At("bin/tarvo");
    o.client = srv.ClientOptions();
    o.progress = &sink;
  }

  // The tag goes only into the latest-release answer. The two assets stay at the fixed v0.4.30
  // paths, so another tag would lead Run to addresses that are not served here. A later call
  // replaces the earlier answers, which lets a loop publish one release after another.
  void Publish(const std::string& tag, const std::string& archive, const std::string& checksum) {
    srv.Serve("/repos/acme/tarvo/releases/latest", R"({"tag_name":")" + tag + R"(","name":"release"})");
    srv.Serve(kAssets + kName + ".tar.gz", archive);
    srv.Serve(kAssets + kName + ".upgrade.sha256", checksum);
  }
  // Checks content, link and directory separately, because a failed install could keep the old
  // bytes and still turn the link into a file or leave a temporary file in opt.
  void ExpectUnchanged() {
    EXPECT_EQ(*base::read_file(real), kOld);
    EXPECT_TRUE(fs::is_symlink(tree.At("bin/tarvo")));
    // No temporary file is left beside the program.
    EXPECT_EQ(std::distance(fs::directory_iterator(tree.At("opt")), fs::directory_iterator()), 1);
  }
  size_t AssetRequests() const {
    size_t n = 0;
    // The comparison adds 1 or 0. The prefix stops before the tag, so a download of any version
    // counts.
    for (const auto& r : srv.Requests()) n += r.path.starts_with("/acme/tarvo/releases/download/");
    return n;
  }
};

// Two decoys with the wanted name, a link and a directory, come before the regular file. Taking
// the first match by name would install the wrong thing.
TEST_F(Upgrade, ReplacesALinkedProgramAtItsTargetAfterTheChecksumPasses) {
  const std::string archive = httpstest::TarArchive(
      {{"README.md", "read me"},
       {"dist/" + kName, "elsewhere", ArchiveEntry::Kind::kSymlink},
       {"dist/other/" + kName, "", ArchiveEntry::Kind::kDirectory},
       {"dist/bin/" + kName, "new tarvo"}},
      true);
  std::string digest = base::sha256_hex(archive);
  // An upper-case digest followed by a file name must still pass, so the check ignores case and
  // reads just the first field. The cast to unsigned char is needed because toupper is undefined
  // for negative values other than EOF.
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Publish("v0.4.30", archive, digest + "  " + kName + ".tar.gz\n");

  auto st = upgrade::Run(base::Context::background(), "v0.4.29", o);
  ASSERT_TRUE(st.ok()) << st.error().message();
  EXPECT_EQ(progress,
            "==> Downloading tarvo v0.4.30 for linux/amd64 ...\n==> Verifying checksum ...\n==> Extracting ...\n"
            "==> Installing ...\nUpgraded tarvo v0.4.29 -> v0.4.30\n");
  EXPECT_EQ(*base::read_file(real), "new tarvo");
  // The mode set in SetUp has to carry over to the new file, or the program could no longer be
  // started.
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_TRUE(fs::is_symlink(tree.At("bin/tarvo")));
  // A single entry in opt shows that the temporary file became the program instead of staying
  // beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(tree.At("opt")), fs::directory_iterator()), 1);
  const auto latest = srv.RequestsFor("/repos/acme/tarvo/releases/latest");
  ASSERT_EQ(latest.size(), 1u);
  EXPECT_EQ(latest[0].Header("accept"), "application/vnd.github+json");
  EXPECT_FALSE(latest[0].Has("authorization"));
}

TEST_F(Upgrade, RefusesABadReleaseAndLeavesTheProgramAsItWas) {
  const std::string good = Archive("new tarvo");
  std::string off = base::sha256_hex(good);
  // Changes the last digit to one that surely differs: '0' becomes '1', and any other digit
  // becomes '0'. The length stays right, so it is the value that fails the comparison.
  off.back() = off.back() == '0' ? '1' : '0';
  // Rows without a checksum get a matching one, so they fail for the archive itself and not for
  // its digest. In the gzip row, 12 bytes keep the 10-byte gzip header intact and the noise after
  // it spoils the data. The last two rows separate the caps: 3000 equal letters shrink far below
  // 2000 bytes and fail on extraction, while 3000 bytes of noise stay above 2000 and already fail
  // on download.
  struct Case {
    const char* name;
    std::string archive;
    std::string checksum;  // empty: the archive's digest
    std::string want;
  } cases[] = {
      {"checksum one character off", good, off,
       "checksum mismatch: expected " + off + ", got " + base::sha256_hex(good)},
      {"empty checksum file", good, " \n\t ", "empty checksum file"},
      {"not gzip", "plain bytes", "", "opening gzip: gzip: invalid header"},
      {"gzip but no tar", httpstest::TarArchive({}, true).substr(0, 12) + Noise(600), "", "reading tar: "},
      {"binary missing", httpstest::TarArchive({{"dist/tarvo", "x"}}, true), "",
       "binary \"" + kName + "\" not found in archive"},
      {"only a link of that name", httpstest::TarArchive({{kName, "/bin/sh", ArchiveEntry::Kind::kSymlink}}, true),
       "", "binary \"" + kName + "\" not found in archive"},
      {"binary over the cap", Archive(std::string(3000, 'a')), "", "extracting " + kName + ": larger than 2000 bytes"},
      {"download over the cap", Archive(Noise(3000)), "",
       "downloading " + kName + ".tar.gz: response body exceeds 2000 bytes"},
  };
  // One limit governs both the downloaded body and the extracted binary, as the last two rows
  // show.
  o.max_asset = 2000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Publish("v0.4.30", c.archive, c.checksum.empty() ? base::sha256_hex(c.archive) : c.checksum);
    auto st = upgrade::Run(base::Context::background(), "0.4.29", o);
    ASSERT_FALSE(st.ok());
    // A prefix match, since the text after "reading tar: " comes from the failing reader and is
    // not fixed by this test.
    EXPECT_THAT(st.error().message(), StartsWith(c.want));
    ExpectUnchanged();
  }
}

TEST_F(Upgrade, RefusesAssetsThatDoNotComeOverHttps) {
  Publish("v0.4.30", "", "");
  // Takes the place of the archive just published, so its empty body is never read. The expected
  // error is about the scheme rather than a failed connection, which shows that the redirect is
  // refused before it is followed.
  srv.Redirect(kAssets + kName + ".tar.gz", "http://127.0.0.1:1/tarvo.tar.gz");
  auto st = upgrade::Run(base::Context::background(), "0.4.29", o);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(),
            "downloading " + kName + ".tar.gz: only https is allowed, not http://127.0.0.1:1/tarvo.tar.gz");

  // The archive now arrives, but its checksum does not. Without a checksum nothing may be
  // installed.
  srv.Serve(kAssets + kName + ".tar.gz", Archive("new"));
  srv.Serve(kAssets + kName + ".upgrade.sha256", "gone", 404);
  st = upgrade::Run(base::Context::background(), "0.4.29", o);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "downloading " + kName + ".upgrade.sha256: HTTP 404 Not Found");
  ExpectUnchanged();
}

TEST_F(Upgrade, StopsBeforeAnyDownloadWhenThereIsNothingToDo) {
  // The first two rows put the "v" once on the current version and once on the tag: both count as
  // equal, and the message prints v0.4.30 either way. The platform row has a newer release
  // available, so it is the platform that stops the run before a download.
  struct Case {
    const char* name;
    std::string current;
    std::string latest_answer;  // the body of the latest release; empty: 404
    std::string repository;
    std::string method;
    download::Platform platform;
    std::string want_error;  // empty: success
    std::string want_progress;
  } cases[] = {
      {"up to date", "v0.4.30", R"({"tag_name":"0.4.30"})", "acme/tarvo", "", {"linux", "amd64"}, "",
       "tarvo is already up to date (v0.4.30)\n"},
      {"up to date, tag with v", "0.4.30", R"({"tag_name":"v0.4.30"})", "acme/tarvo", "", {"linux", "amd64"}, "",
       "tarvo is already up to date (v0.4.30)\n"},
      {"no release repository", "0.4.29", R"({"tag_name":"v0.4.30"})", "", "", {"linux", "amd64"},
       "resolving latest version: this build names no release repository", ""},
      {"latest release missing", "0.4.29", "", "acme/tarvo", "", {"linux", "amd64"},
       "resolving latest version: GitHub API returned 404 Not Found", ""},
      {"no tag", "0.4.29", R"({"name":"x"})", "acme/tarvo", "", {"linux", "amd64"},
       "resolving latest version: no tag_name in latest release", ""},
      {"unsupported platform", "0.4.29", R"({"tag_name":"v0.4.30"})", "acme/tarvo", "", {"linux", "386"},
       "no prebuilt release for linux/386; install manually from " + srv.URL("/acme/tarvo/releases"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    progress.clear();
    if (c.latest_answer.empty()) {
      srv.Serve("/repos/acme/tarvo/releases/latest", "{}", 404);
    } else {
      srv.Serve("/repos/acme/tarvo/releases/latest", c.latest_answer);
    }
    // A copy per row, so that an empty repository or an unsupported platform does not leak into
    // the next row or into the pip check below.
    Options t = o;
    t.release.repository = c.repository;
    t.release.install_method = c.method;
    t.platform = c.platform;
    auto st = upgrade::Run(base::Context::background(), c.current, t);
    if (c.want_error.empty()) {
      EXPECT_TRUE(st.ok()) << st.error().message();
    } else {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error().message(), c.want_error);
    }
    EXPECT_EQ(progress, c.want_progress);
  }
  // Counted once after the loop, so it covers all the rows together.
  EXPECT_EQ(AssetRequests(), 0u);
  ExpectUnchanged();

  // A pip build declines at once, naming the file pip owns.
  const size_t asked = srv.Requests().size();
  progress.clear();
  o.release.install_method = "pip";
  // Declining is a success, not an error: the advice goes to the progress text.
  ASSERT_TRUE(upgrade::Run(base::Context::background(), "0.4.29", o).ok());
  EXPECT_THAT(progress, StartsWith("tarvo was installed with pip, which owns " + tree.At("bin/tarvo") + ".\n\n"));
  EXPECT_THAT(progress, HasSubstr("\nUpgrade with:\n  pip install -U tarvo-cli\n"));
  // Not even the latest release was asked for.
  EXPECT_EQ(srv.Requests().size(), asked);
}

// Current version and tag are both "dev", which would count as up to date for a numbered version.
// The 404 is expected, as nothing is served there, and its message reveals the address: the tag
// directory gets a "v", the file name does not.
TEST_F(Upgrade, ADevBuildDownloadsWhateverTheTag) {
  srv.Serve("/repos/acme/tarvo/releases/latest", R"({"tag_name":"dev"})");
  auto st = upgrade::Run(base::Context::background(), "dev", o);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "downloading tarvo-dev-linux-amd64.tar.gz: HTTP 404 Not Found");
  EXPECT_EQ(srv.RequestsFor("/acme/tarvo/releases/download/vdev/tarvo-dev-linux-amd64.tar.gz").size(), 1u);
}

TEST_F(Upgrade, SendsTheTokenOnlyToTheLatestReleaseRequest) {
  const std::string archive = Archive("new tarvo");
  Publish("v0.4.30", archive, base::sha256_hex(archive));
  {
    // An empty variable counts as no token. The current version equals the tag, so this run ends
    // after the latest-release request, and back() is that request.
    base::ScopedEnv empty("GITHUB_TOKEN", "");
    ASSERT_TRUE(upgrade::Run(base::Context::background(), "0.4.30", o).ok());
    EXPECT_FALSE(srv.Requests().back().Has("authorization"));
  }
  base::ScopedEnv set("GITHUB_TOKEN", "ghp_s3cret");
  const size_t before = srv.Requests().size();
  ASSERT_TRUE(upgrade::Run(base::Context::background(), "0.4.29", o).ok());
  const auto requests = srv.Requests();
  // Three requests: the latest release, then the two assets. The assets must not carry the token.
  ASSERT_EQ(requests.size(), before + 3);
  EXPECT_EQ(requests[before].path, "/repos/acme/tarvo/releases/latest");
  EXPECT_EQ(requests[before].Header("authorization"), "Bearer ghp_s3cret");
  EXPECT_FALSE(requests[before + 1].Has("authorization"));
  EXPECT_FALSE(requests[before + 2].Has("authorization"));
}

TEST_F(Upgrade, AdvisesElevationWhenTheProgramsDirectoryIsNotWritable) {
  // The two errors differ in kind, and the kind decides: a permission error gets the advice and
  // keeps its kind, while a full disk comes back with its message unchanged.
  const base::Error denied("createtemp /opt/x: permission denied", base::ErrorKind::Permission);
  const base::Error full("write /opt/x: no space left on device");
  EXPECT_EQ(InstallPermError("/opt", denied, o.release).message(),
            "cannot write to /opt: createtemp /opt/x: permission denied\nTry re-running with elevated permissions, "
            "or re-run the installer: curl -fsSL https://raw.example/acme/tarvo/main/install.sh | sh");
  EXPECT_TRUE(InstallPermError("/opt", denied, o.release).is(base::ErrorKind::Permission));
  EXPECT_EQ(InstallPermError("/opt", full, o.release).message(), full.message());

  // Placed after the checks on InstallPermError, so those still run for root.
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: directory permissions do not bind, so no write is refused";
  const std::string archive = Archive("new tarvo");
  Publish("v0.4.30", archive, base::sha256_hex(archive));
  ::chmod(tree.At("opt").c_str(), 0555);
  // The mode is restored right after the run and before any assertion: a failing ASSERT leaves the
  // test at once, and the tree could not be removed while opt is read-only.
  auto st = upgrade::Run(base::Context::background(), "0.4.29", o);
  ::chmod(tree.At("opt").c_str(), 0755);
  ASSERT_FALSE(st.ok());
  EXPECT_THAT(st.error().message(), StartsWith("cannot write to " + tree.At("opt") + ": "));
  EXPECT_THAT(st.error().message(), HasSubstr("\nTry re-running with elevated permissions, or re-run the installer: "));
  ExpectUnchanged();
}

}  // namespace
}  // namespace tarvo::upgrade
