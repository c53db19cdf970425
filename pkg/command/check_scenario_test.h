// The fixtures of the check command's tests: a runner with captured
// streams over the real engine, and a TypeScript repository under git that
// declares a strict rule the tests break.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/io.h"
#include "internal/base/scoped_env.h"
#include "internal/engine/testutil.h"
#include "pkg/command/engine_factory_test.h"
#include "pkg/command/runner.h"

namespace tarvo::command {

// The check command run over the real engine with captured streams.
class CheckCommandTest : public testing::RunnerTest {
 protected:
  int check(std::vector<std::string> args) {
    clearStreams();
    return r_.Check(base::Context::background(), args);
  }
};

// A TypeScript repository under git that declares controllers, repositories
// and the strict rule that controllers do not import repositories.
class CheckScenarioTest : public CheckCommandTest {
 protected:
  CheckScenarioTest() {
    repo_ = t_.Mkdir("repo");
    write("tarvo-intent.yaml", intentText(""));
    write("src/controllers/users.ts", "export function listUsers() {\n  return [];\n}\n");
    write("src/repositories/db.ts", "export const db = { users: [] };\n");
    write("src/services/users.ts",
          "import { db } from \"../repositories/db\";\nexport function allUsers() {\n  return db.users;\n}\n");
    engine::testing::Git(repo_, {"init", "-q", "-b", "main"});
    write(".git/info/exclude", ".tarvo/\nskelda.yaml\n");
    engine::testing::Git(repo_, {"add", "-A"});
    engine::testing::Git(repo_, {"commit", "-q", "-m", "start"});
  }

  // The declaration, with extra_rule_lines (each "    key: value\n") added
  // to its one rule.
  static std::string intentText(const std::string& extra_rule_lines) {
    return "components:\n"
           "  - name: controllers\n    match: ['src/controllers/**']\n"
           "  - name: repositories\n    match: ['src/repositories/**']\n"
           "rules:\n"
           "  - id: no-controller-db\n    forbid: controllers\n    to: repositories\n    via: imports\n"
           "    mode: strict\n    because: controllers reach the database through services\n" +
           extra_rule_lines;
  }

  void write(const std::string& rel, const std::string& text) {
    const std::filesystem::path p = std::filesystem::path(repo_) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }

  void pin() {
    ASSERT_EQ(r_.Baseline({"pin", repo_}), 0) << err_;
    ASSERT_TRUE(std::filesystem::exists(repo_ + "/.tarvo/baseline/facts.jsonl"));
  }

  void breakTheRule() {
    write("src/controllers/users.ts",
          "import { db } from \"../repositories/db\";\nexport function listUsers() {\n  return db.users;\n}\n");
  }

  // Every file of the output directory with its content.
  std::map<std::string, std::string> outputTree() const {
    std::map<std::string, std::string> tree;
    for (const auto& e : std::filesystem::recursive_directory_iterator(repo_ + "/.tarvo")) {
      if (e.is_regular_file()) tree[e.path().string()] = engine::testing::Slurp(e.path().string());
    }
    return tree;
  }

  std::string repo_;
};

}  // namespace tarvo::command
