#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "internal/base/process.h"

namespace tarvo::mcp {
namespace {

// The official MCP TypeScript SDK client (pinned in testdata/sdk-client,
// installed by scripts/deps) against a small server built on this package.
TEST(McpSdkClient, OfficialClientInitialisesListsAndCallsTools) {
  const std::string dir = std::string(TARVO_TESTDATA) + "/sdk-client";
  if (!std::filesystem::exists(dir + "/node_modules/@modelcontextprotocol/sdk/package.json")) {
    GTEST_SKIP() << "the MCP SDK is not installed in " << dir << "/node_modules: run scripts/deps";
  }
  auto version = base::run_process({"node", "--version"});
  if (!version.ok() || version->exit_code != 0) GTEST_SKIP() << "node is not on PATH";

  auto run = base::run_process({"node", dir + "/client.mjs", TARVO_MCP_TEST_SERVER});
  ASSERT_TRUE(run.ok()) << run.error().message();
  EXPECT_EQ(run->exit_code, 0) << run->out;
}

}  // namespace
}  // namespace tarvo::mcp
