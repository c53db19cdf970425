#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "internal/base/process.h"
#include "internal/engine/testutil.h"

namespace tarvo::cmd {
namespace {

namespace fs = std::filesystem;

// The official MCP TypeScript SDK client (the copy that scripts/deps
// installs for internal/mcp) drives the built program over stdio on a copy
// of a small repository whose output directory holds a snapshot written
// before.
TEST(SdkClient, OfficialClientServesTheProgramsTools) {
  const std::string dir = std::string(TARVO_TESTDATA_DIR) + "/sdk-client";
  const std::string sdk = std::string(TARVO_SDK_MODULES) + "/@modelcontextprotocol/sdk/package.json";
  if (!fs::exists(sdk)) GTEST_SKIP() << "the MCP SDK is not installed (" << sdk << " is missing): run scripts/deps";
  auto version = base::run_process({"node", "--version"});
  if (!version.ok() || version->exit_code != 0) GTEST_SKIP() << "node is not on PATH";

  engine::testing::TempDir t;
  const std::string repo = t.path() + "/repo";
  fs::copy(dir + "/repo", repo, fs::copy_options::recursive);
  fs::create_directories(repo + "/.tarvo");
  fs::copy(dir + "/snapshot", repo + "/.tarvo", fs::copy_options::recursive);
  const std::string home = t.Mkdir("home");

  auto run = base::run_process({"node", dir + "/tarvo.mjs", TARVO_BIN, repo, home});
  ASSERT_TRUE(run.ok()) << run.error().message();
  EXPECT_EQ(run->exit_code, 0) << run->out;
  // The generation replaced the restored snapshot on disk.
  EXPECT_TRUE(fs::is_regular_file(repo + "/.tarvo/previous/facts.jsonl"));
}

}  // namespace
}  // namespace tarvo::cmd
