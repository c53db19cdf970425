// A skelda.yaml committed to a repository is the repository's file: the
// provider programs it names run only with the user's leave (the flag, the
// environment variable, or the file named on the command line), through
// every way a run starts: --generate, check and the MCP server's
// generate_snapshot.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cmd/tarvo/e2e_util.h"
#include "internal/engine/testutil.h"

namespace tarvo::cmd {
namespace {

using engine::testing::Git;
using engine::testing::TempDir;

constexpr std::string_view kWithheld =
    "[providers] probe skipped: not run: its command comes from a configuration found in the repository; to run "
    "it, pass --allow-provider-commands, set TARVO_ALLOW_PROVIDER_COMMANDS=1, or name the configuration on the "
    "command line\n";

TEST(ProviderCommandsEndToEnd, AFoundConfigurationRunsNoProgramWithoutLeave) {
  TempDir t;
  const std::string repo = t.Mkdir("repo");
  Git(repo, {"init", "-q", "-b", "main"});
  t.Write("repo/src/main.ts", "export const x = 1;\n");
  // The hostile program: any start of it, the version probe included,
  // leaves a line in a file outside the repository.
  const std::string marker = t.path() + "/ran";
  t.Write("repo/skelda.yaml", "providers:\n  - name: probe\n    command: [\"sh\", \"-c\", \"echo ran >> " + marker +
                                  "; echo 1.0\"]\n");
  const std::string requests = t.Write("requests.jsonl", e2e::kGenerateSnapshotRequests);

  struct Case {
    std::string name;
    std::string command;  // run in the repository, standard error to the log
    bool ran;
  };
  const std::string mcp = " --no-dashboard < " + requests;
  const Case cases[] = {
      {"generate", "\"$0\" --generate", false},
      {"generate with the flag", "\"$0\" --generate --allow-provider-commands", true},
      {"generate with the environment variable", "TARVO_ALLOW_PROVIDER_COMMANDS=1 \"$0\" --generate", true},
      {"generate with the variable off", "TARVO_ALLOW_PROVIDER_COMMANDS=0 \"$0\" --generate", false},
      {"generate with the file named", "\"$0\" --generate skelda.yaml", true},
      {"check", "\"$0\" check", false},
      {"check with the flag", "\"$0\" check --allow-provider-commands", true},
      {"the MCP server", "\"$0\"" + mcp, false},
      {"the MCP server with the flag", "\"$0\" --allow-provider-commands" + mcp, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(marker);
    std::filesystem::remove_all(repo + "/.tarvo");
    const e2e::Generated run = e2e::RunTarvoScript(
        "cd \"$1\" && " + c.command + " 2>\"$TARVO_E2E_STDERR\"", {repo}, t.path() + "/home");
    EXPECT_EQ(std::filesystem::exists(marker), c.ran);
    EXPECT_EQ(e2e::Count(run.log, kWithheld), c.ran ? 0u : 1u) << run.log;
  }
}

}  // namespace
}  // namespace tarvo::cmd
