// What a user sees of the built-in Ruby provider through the program: its
// facts merged and recorded with the library installed in the user cache
// (here the stand-in library), the unchanged workspace answered from the
// index cache in extractor_cache.json without the library, a skip that
// names the install command once the cache cannot answer, and
// `providers list` naming the library's state; and a configuration found
// in the repository running no Bundler (which evaluates the repository's
// Gemfile) unless the user allows it.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cmd/tarvo/e2e_util.h"
#include "internal/base/format.h"
#include "internal/base/json_reader.h"
#include "internal/engine/testutil.h"

namespace tarvo::cmd {
namespace {

using engine::testing::Slurp;
using engine::testing::TempDir;
using ::testing::HasSubstr;

// The record of the rubydex provider in the snapshot's metadata, as text.
std::string RubydexRecord(const std::string& repo) {
  auto meta = base::parse_json(Slurp(repo + "/.tarvo/snapshot.meta.json"));
  if (!meta.ok() || meta->as_map() == nullptr) return "no metadata";
  const base::Value* list = meta->as_map()->find("providers");
  if (list == nullptr || list->as_list() == nullptr || list->as_list()->size() != 1) return "no provider list";
  return base::format_value(list->as_list()->front());
}

class RubydexEndToEnd : public ::testing::Test {
 protected:
  RubydexEndToEnd() {
    repo_ = e2e::CopyFixture(TARVO_TESTDATA_DIR "/rubydex-e2e", t_.path() + "/repo");
    // A bundle that lists no gems, so that no real one is ever asked.
    const std::string bundle = t_.Write("bin/bundle", "#!/bin/sh\nexit 0\n");
    ::chmod(bundle.c_str(), 0755);
    library_ = t_.path() + "/cache/tarvo/rubydex/0.4.0/librubydex_sys.so";
    std::filesystem::create_directories(std::filesystem::path(library_).parent_path());
    std::filesystem::create_symlink(RUBYDEX_STANDIN, library_);
  }

  // The program with its user cache, its bundle and the stand-in's graph;
  // prefix is shell run just before it.
  e2e::Generated Tarvo(const std::string& args, const std::string& prefix = "") {
    const std::string env = "export XDG_CACHE_HOME=\"" + t_.path() + "/cache\" PATH=\"" + t_.path() +
                            "/bin:$PATH\" RUBYDEX_STANDIN_GRAPH=\"" TARVO_TESTDATA_DIR
                            "/rubydex-e2e.graph.json\" RUBYDEX_STANDIN_ROOT=\"$1\"; unset GEM_HOME GEM_PATH; cd \"$1\" && ";
    return e2e::RunTarvoScript(env + prefix + "exec \"$0\" " + args + " 2>\"$TARVO_E2E_STDERR\"", {repo_},
                               t_.path() + "/home");
  }

  TempDir t_;
  std::string repo_, library_;
};

TEST_F(RubydexEndToEnd, FactsAreMergedThenServedFromTheIndexCache) {
  const e2e::Generated first = Tarvo("--generate");
  ASSERT_EQ(first.exit_code, 0) << first.log;
  EXPECT_THAT(first.log, HasSubstr("[providers] rubydex (0.4.0): merged 4 facts\n"));
  EXPECT_THAT(RubydexRecord(repo_), HasSubstr("reuse:map[cache:miss computed:4 miss:cold reused:0]"));
  EXPECT_THAT(RubydexRecord(repo_), HasSubstr("census:map[constructs_skipped:1 declarations_parsed:4 files_seen:2"));
  const std::string facts = Slurp(repo_ + "/.tarvo/facts.jsonl");
  for (const char* name : {"rubydex-ancestor: Child -\\u003e Parent", "rubydex-call: Child#build -\\u003e Parent.new",
                           "rubydex-ref: Child -\\u003e Parent", "rubydex-ref: Child#build -\\u003e Parent"}) {
    EXPECT_THAT(facts, HasSubstr(std::string("\"name\":\"") + name + "\"")) << name;
  }
  EXPECT_THAT(facts, HasSubstr(R"("provider":"rubydex","provider_version":"0.4.0")"));

  // Nothing changed: the index cache answers, the library is not needed.
  std::filesystem::remove(library_);
  const e2e::Generated second = Tarvo("--generate");
  ASSERT_EQ(second.exit_code, 0) << second.log;
  EXPECT_THAT(second.log, HasSubstr("[providers] rubydex (0.4.0): merged 4 facts\n"));
  EXPECT_THAT(RubydexRecord(repo_), HasSubstr("reuse:map[cache:hit computed:0 reused:4]"));
  EXPECT_EQ(Slurp(repo_ + "/.tarvo/facts.jsonl"), facts);

  // A Ruby file changed and no library: skipped, and the snapshot completes.
  e2e::Generated third;
  {
    std::ofstream(repo_ + "/app/models/parent.rb", std::ios::app) << "# changed\n";
    third = Tarvo("--generate");
  }
  ASSERT_EQ(third.exit_code, 0) << third.log;
  EXPECT_THAT(third.log, HasSubstr("[providers] rubydex skipped: the Rubydex library is not installed at " +
                                   library_ + "; run `tarvo providers fetch rubydex`\n"));
  EXPECT_THAT(Slurp(repo_ + "/.tarvo/facts.jsonl"), ::testing::Not(HasSubstr("rubydex-ref")));
}

// Bundler evaluates the Gemfile, so a repository that commits skelda.yaml
// naming rubydex would run its own code through it. Without the user's
// leave no bundle starts, the workspace's own files are still indexed, and
// the log says once how to allow it.
TEST_F(RubydexEndToEnd, AFoundConfigurationRunsNoBundlerWithoutLeave) {
  // The stand-in for Bundler runs the Gemfile, which leaves a line in a
  // file outside the repository.
  const std::string marker = t_.path() + "/ran";
  t_.Write("repo/Gemfile", "echo ran >> " + marker + "\n");
  const std::string bundle = t_.Write("bin/bundle", "#!/bin/sh\nsh ./Gemfile\n");
  ::chmod(bundle.c_str(), 0755);
  const std::string requests = t_.Write("requests.jsonl", e2e::kGenerateSnapshotRequests);
  const std::string withheld =
      "[providers] rubydex: bundle not run: Bundler evaluates the repository's Gemfile, and the configuration was "
      "found in the repository; the gems are taken from Gemfile.lock where GEM_HOME or GEM_PATH holds them; to run "
      "it, pass --allow-provider-commands, set TARVO_ALLOW_PROVIDER_COMMANDS=1, or name the configuration on the "
      "command line\n";
  const std::string cause =
      "map[cause:bundle not run for a configuration found in the repository: gems taken from Gemfile.lock count:1]";

  struct Case {
    std::string name, args, prefix;
    bool ran;
    bool recorded;  // the run writes the snapshot's metadata
  };
  const Case cases[] = {
      {"generate", "--generate", "", false, true},
      {"generate with the flag", "--generate --allow-provider-commands", "", true, true},
      {"generate with the environment variable", "--generate", "export TARVO_ALLOW_PROVIDER_COMMANDS=1; ", true, true},
      {"generate with the file named", "--generate skelda.yaml", "", true, true},
      {"check", "check", "", false, false},
      {"check with the flag", "check --allow-provider-commands", "", true, false},
      {"the MCP server", "--no-dashboard < " + requests, "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(marker);
    std::filesystem::remove_all(repo_ + "/.tarvo");  // so that no cached index answers
    const e2e::Generated run = Tarvo(c.args, c.prefix);
    EXPECT_EQ(std::filesystem::exists(marker), c.ran) << run.log;
    EXPECT_EQ(e2e::Count(run.log, withheld), c.ran ? 0u : 1u) << run.log;
    EXPECT_THAT(run.log, HasSubstr("[providers] rubydex (0.4.0): merged 4 facts\n"));
    if (c.recorded) {
      EXPECT_EQ(RubydexRecord(repo_).find(cause) != std::string::npos, !c.ran) << RubydexRecord(repo_);
    }
  }
}

TEST_F(RubydexEndToEnd, ProvidersListNamesTheLibrarysState) {
  e2e::Generated listed = Tarvo("providers list");
  EXPECT_EQ(listed.exit_code, 0) << listed.log;
  EXPECT_EQ(listed.out, "  rubydex  0.4.0 at " + library_ + "\n");

  std::filesystem::remove(library_);
  listed = Tarvo("providers list");
  EXPECT_EQ(listed.out, "  rubydex  not installed; run `tarvo providers fetch rubydex`\n");
  const e2e::Generated fetched = Tarvo("providers fetch rubydex");
  EXPECT_EQ(fetched.exit_code, 1);
  EXPECT_THAT(fetched.log, HasSubstr("refusing to download it\n"));
  EXPECT_EQ(Tarvo("providers fetch ruby").exit_code, 2);
}

}  // namespace
}  // namespace tarvo::cmd
