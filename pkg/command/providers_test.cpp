/*
 * Runs the providers command through Runner::Dispatch with both streams captured in strings and
 * the user cache moved to a temporary tree. The tests cover the list, the usage errors, a refused
 * download and a fetch that installs once. The installer is shared by the whole process, so the
 * fixture saves it before a test and puts it back afterwards.
 */
#include "pkg/command/providers.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/scoped_env.h"
#include "internal/providers/rubydex/download.h"
#include "pkg/command/runner.h"
#include "internal/workspace/testtree.h"

namespace tarvo::command {
namespace {

using ::testing::HasSubstr;
using Args = std::vector<std::string>;

// A runner writing into strings, over a user cache of its own, whose
// installer of the library is the real one unless a test replaces it.
class ProvidersCommand : public ::testing::Test {
 protected:
  ProvidersCommand() {
    r_.out = &outSink_;
    r_.err = &errSink_;
    // Dispatch skips an empty refresh, so the runs here start no background update check.
    r_.spawn_update_refresh = nullptr;
  }
  // A test may install a lambda that captures its own locals by reference; left in place, it would
  // be called by a later test after those locals are gone.
  ~ProvidersCommand() override { RubydexFetch() = saved_; }

  int Run(const Args& args) {
    out_.clear();
    err_.clear();
    // Dispatch answers nullopt for an unknown subcommand, so args must begin with a known one for
    // the result to be dereferenced.
    return *r_.Dispatch({}, args);
  }
  std::string LibraryPath() const { return *rubydex::LibraryPath(); }
  // Creates the parent directories first, since opening the stream would not create them and the
  // file would silently be missing.
  void Install() const {
    std::filesystem::create_directories(std::filesystem::path(LibraryPath()).parent_path());
    std::ofstream(LibraryPath()) << "";
  }

  // The order of these members matters: cache_ exists before xdg_ takes its path and is destroyed
  // after xdg_, and the strings come before the sinks built on them.
  workspace::testing::TempTree cache_;
  base::ScopedEnv xdg_{"XDG_CACHE_HOME", cache_.path().c_str()};
  std::string out_, err_;
  base::StringSink outSink_{out_}, errSink_{err_};
  Runner r_;
  RubydexFetcher saved_ = RubydexFetch();
};

TEST_F(ProvidersCommand, ListShowsWhetherTheLibraryIsInstalled) {
  EXPECT_EQ(Run({"providers", "list", "ignored"}), 0);
  EXPECT_EQ(out_, "  rubydex  not installed; run `tarvo providers fetch rubydex`\n");
  EXPECT_EQ(err_, "");

  Install();  // an empty file counts
  EXPECT_EQ(Run({"providers", "list"}), 0);
  EXPECT_EQ(out_, "  rubydex  0.4.0 at " + LibraryPath() + "\n");
  EXPECT_EQ(builtInStatus("rubydex"), "0.4.0 at " + LibraryPath());
  EXPECT_EQ(builtInStatus("another"), "ready");
}

TEST_F(ProvidersCommand, UsageErrorsExitTwo) {
  struct Case {
    Args args;
    std::string err;
  };
  r_.bin.name = "tv";
  // A fetch with no name and one with two names fail the same check, which wants exactly "fetch"
  // and one name.
  for (const Case& c : {
           Case{{"providers"}, "tv providers: usage: tv providers list | fetch <name>\n"},
           Case{{"providers", "fetch"}, "tv providers: usage: tv providers fetch <name> (built-ins: rubydex)\n"},
           Case{{"providers", "fetch", "rubydex", "again"},
                "tv providers: usage: tv providers fetch <name> (built-ins: rubydex)\n"},
           Case{{"providers", "fetch", "ruby"},
                "tv providers: \"ruby\" is not a provider this tarvo carries (built-ins: rubydex)\n"},
           Case{{"providers", "update"}, "tv providers: unknown providers command \"update\" (list, fetch)\n"},
       }) {
    EXPECT_EQ(Run(c.args), 2) << ::testing::PrintToString(c.args);
    EXPECT_EQ(err_, c.err);
    EXPECT_EQ(out_, "");
  }
}

TEST_F(ProvidersCommand, FetchRefusesAGemWithoutAPinnedDigest) {
  // This build pins no digest, so the real installer refuses before it
  // asks the network anything, and the cache stays as it was.
  EXPECT_EQ(Run({"providers", "fetch", "rubydex"}), 1);
  EXPECT_THAT(err_, ::testing::StartsWith("tarvo providers fetch rubydex: no pinned digest for rubydex-0.4.0-"));
  EXPECT_THAT(err_, HasSubstr(".gem in this build; refusing to download it\n"));
  EXPECT_EQ(out_, "");
  EXPECT_FALSE(std::filesystem::exists(cache_.At("tarvo")));
}

TEST_F(ProvidersCommand, FetchInstallsOnceThenFindsTheLibrary) {
  int fetches = 0;
  // The replacement has to create the file, because the second run decides by what is installed
  // and not by what the first one returned.
  RubydexFetch() = [&](const base::Context&) -> base::Result<std::string> {
    ++fetches;
    Install();
    return LibraryPath();
  };
  EXPECT_EQ(Run({"providers", "fetch", "rubydex"}), 0);
  EXPECT_EQ(out_, "rubydex 0.4.0 installed at " + LibraryPath() + "\n");
  EXPECT_EQ(Run({"providers", "fetch", "rubydex"}), 0);
  EXPECT_EQ(out_, "rubydex 0.4.0 is already installed at " + LibraryPath() + "\n");
  EXPECT_EQ(fetches, 1);

  RubydexFetch() = [](const base::Context&) -> base::Result<std::string> { return base::Error("disk full"); };
  // Without the removal, the run would find the library and answer 0 before it reached the failing
  // installer.
  std::filesystem::remove(LibraryPath());
  EXPECT_EQ(Run({"providers", "fetch", "rubydex"}), 1);
  EXPECT_EQ(err_, "tarvo providers fetch rubydex: disk full\n");
}

}  // namespace
}  // namespace tarvo::command
