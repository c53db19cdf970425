#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/process.h"
#include "internal/engine/testutil.h"
#include "pkg/status/tracker.h"

namespace tarvo::cmd {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The program as an agent starts it: tool calls over standard input are
// counted into the repository's usage file, the live-instance file goes
// with the server, and --status in another process reports the calls.
TEST(StatusEndToEnd, AServersToolCallsReachTheStatusReport) {
  engine::testing::TempDir t;
  const std::string repo = t.Mkdir("shop");
  t.Write("shop/src/main.ts", "export function main() {\n  return 1;\n}\n");
  const std::string home = t.Mkdir("home");
  const std::string requests = t.Write(
      "requests.jsonl",
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-06-18\","
      "\"capabilities\":{},\"clientInfo\":{\"name\":\"test\",\"version\":\"1\"}}}\n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"generate_snapshot\","
      "\"arguments\":{\"path\":\"" + repo + "\"}}}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/call\",\"params\":{\"name\":\"query_facts\","
      "\"arguments\":{\"kind\":\"module\"}}}\n");
  const std::string env = "HOME=" + home;
  // The shell only connects the file to the program's standard input.
  auto served = base::run_process({"sh", "-c", "exec \"$0\" \"$1\" --no-dashboard < \"$2\"", TARVO_BIN, repo, requests},
                                  {env, "TARVO_NO_UPDATE_CHECK=1"});
  ASSERT_TRUE(served.ok()) << served.error().message();
  ASSERT_EQ(served->exit_code, 0);

  auto usage = status::ReadStatus(home + "/.tarvo/usage/" + status::usageKey(repo) + ".json");
  ASSERT_TRUE(usage.ok()) << usage.error().message();
  EXPECT_EQ(usage->info.repo_path, repo);
  EXPECT_EQ(usage->info.tool_counts, (status::ToolCounts{{"generate_snapshot", 1}, {"query_facts", 1}}));
  EXPECT_FALSE(usage->alive);  // the server has ended
  EXPECT_TRUE(fs::is_empty(home + "/.tarvo/instances"));

  auto report = base::run_process({"sh", "-c", "exec \"$0\" --status 2>&1", TARVO_BIN}, {env});
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->exit_code, 0);
  EXPECT_THAT(report->out, HasSubstr("=== tarvo MCP Status ===\nServer:    not running (was PID "));
  EXPECT_THAT(report->out, HasSubstr("Repos tracked: 1\n"));
  EXPECT_THAT(report->out, HasSubstr("  generate_snapshot         1         1\n"));
}

}  // namespace
}  // namespace tarvo::cmd
