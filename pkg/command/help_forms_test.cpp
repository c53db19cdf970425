// Asking any command for help prints its usage and does nothing else.
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/scoped_env.h"
#include "internal/workspace/testtree.h"
#include "pkg/command/runner.h"

namespace tarvo::command {
namespace {

using Args = std::vector<std::string>;

// Every path below root, so a test can tell that nothing was written.
std::vector<std::string> TreeOf(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Help, EveryFormPrintsItsUsageExitsZeroAndChangesNothing) {
  const workspace::testing::TempTree t;
  const std::string repo = t.Repo("repo");
  t.Write("repo/src/a.ts", "export const a = 1;\n");
  t.Mkdir("home");
  const base::ScopedEnv home("HOME", t.At("home").c_str());
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(repo);
  const std::vector<std::string> before = TreeOf(t.path());

  const std::vector<Args> forms = {
      {"check"},          {"cluster"},           {"cluster", "init"},     {"constraints"},
      {"constraints", "lint"}, {"constraints", "mine"}, {"constraints", "init"}, {"constraints", "explain"},
      {"constraints", "ledger"}, {"plan"},        {"coverage"},            {"endpoint"},
      {"impact"},         {"doctor"},            {"providers"},           {"providers", "list"},
      {"providers", "fetch"}, {"providers", "fetch", "rubydex"}, {"dashboard"}, {"baseline"},
      {"baseline", "pin"}, {"baseline", "show"}, {"baseline", "clear"},   {"log"},
      {"show"},           {"diff"},              {"blame"},               {"gc"},
      {"history"},        {"history", "push"},   {"history", "pull"},     {"history", "verify"},
      {"history", "gc"},  {"install"},           {"install", "--global"}, {"uninstall"},
      {"hook"},           {"hook", "stop"},      {"hook", "session-start"}, {"hook", "update-check"},
  };
  // The status and standard error of one form; no engine can be built, so a
  // form that went past its flags would fail.
  const auto run = [](const Args& args, std::string& err) {
    std::string out;
    base::StringSink out_sink(out), err_sink(err);
    Runner r;
    r.out = &out_sink;
    r.err = &err_sink;
    r.spawn_update_refresh = nullptr;
    const std::optional<int> code = r.Dispatch({}, args);
    EXPECT_EQ(out, "") << ::testing::PrintToString(args);
    return code.value_or(-1);
  };
  for (const Args& form : forms) {
    for (const std::string help : {"--help", "-h"}) {
      for (const bool after_path : {false, true}) {
        Args args = form;
        if (after_path) args.push_back(".");
        args.push_back(help);
        std::string err;
        // A help request is no error: the usage, and status 0.
        EXPECT_EQ(run(args, err), 0) << ::testing::PrintToString(args);
        EXPECT_THAT(err, ::testing::StartsWith("Usage")) << ::testing::PrintToString(args);
      }
    }
    // A usage error still ends with 2; the hook never fails the agent that
    // runs it.
    Args wrong = form;
    wrong.push_back("--no-such-flag");
    std::string err;
    EXPECT_EQ(run(wrong, err), form.front() == "hook" ? 0 : 2) << ::testing::PrintToString(wrong);
  }
  EXPECT_EQ(TreeOf(t.path()), before);
  std::filesystem::current_path(saved);
}

}  // namespace
}  // namespace tarvo::command
