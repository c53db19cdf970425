// What the constraints command tests share: a copy of the layered
// TypeScript repository under testdata/layered-ts, its snapshot written by
// a run of the real engine, and the runner's output with the scratch
// directory's path replaced by "DIR".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/base/cancel.h"
#include "internal/engine/testutil.h"
#include "pkg/bootstrap/engine.h"
#include "pkg/command/engine_factory_test.h"

namespace tarvo::command::testing {

class ConstraintsFixture : public RunnerTest {
 protected:
  ConstraintsFixture() : saved_cwd_(std::filesystem::current_path()) {
    root_ = std::filesystem::canonical(t_.path()).string();
    // A skelda.yaml of the test's working directory must not configure the
    // engine.
    std::filesystem::current_path(root_);
  }
  ~ConstraintsFixture() override { std::filesystem::current_path(saved_cwd_); }

  // The fixture copied to <root>/<name>; answers its path.
  std::string copyFixture(const std::string& name = "layered-ts") {
    const std::string dir = root_ + "/" + name;
    std::filesystem::copy(std::string(TARVO_TESTDATA) + "/layered-ts", dir, std::filesystem::copy_options::recursive);
    return dir;
  }

  // The snapshot of repo in its output directory, as --generate writes it.
  void generate(const std::string& repo) {
    auto assembled = bootstrap::NewEngine(repo + "/skelda.yaml", notes_);
    ASSERT_TRUE(assembled.ok()) << assembled.error().message();
    assembled->config->repo = repo;
    auto snap = assembled->engine->GenerateSnapshot(base::Context::background(), repo, false);
    ASSERT_TRUE(snap.ok()) << snap.error().message();
    ASSERT_TRUE(assembled->engine->WriteArtifacts(repo).ok());
  }

  int constraints(const std::vector<std::string>& args) {
    clearStreams();
    return r_.Constraints(args);
  }

  // text with every occurrence of the scratch directory written as "DIR".
  std::string scrub(std::string text) const {
    for (size_t at; (at = text.find(root_)) != std::string::npos;) text.replace(at, root_.size(), "DIR");
    return text;
  }

  std::filesystem::path saved_cwd_;
  std::string root_;
};

}  // namespace tarvo::command::testing
