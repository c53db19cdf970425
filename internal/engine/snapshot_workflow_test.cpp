// The whole life of a snapshot as a user meets it: generate, write the
// output directory, regenerate from the cache, pin a baseline, record the
// graph receipts, restore the served graph and see the working tree drift.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/cancel.h"
#include "internal/base/fs.h"
#include "internal/config/config.h"
#include "internal/engine/drift.h"
#include "internal/engine/engine.h"
#include "internal/engine/receipts.h"
#include "internal/engine/testfakes.h"
#include "internal/engine/testutil.h"
#include "internal/facts/snapshot.h"

namespace tarvo::engine {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using testing::FakeExtractor;
using testing::FakeRenderer;
using testing::Git;
using testing::LogLines;
using testing::TempDir;

class SnapshotWorkflow : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* home = std::getenv("HOME");
    if (home != nullptr) saved_home_ = home;
    ::setenv("HOME", t_.Mkdir("home").c_str(), 1);

    repo_ = t_.Mkdir("app");
    Git(repo_, {"init", "-q", "-b", "main"});
    t_.Write("app/src/a.ts", "export const a = 1;\n");
    t_.Write("app/src/b.ts", "export const b = 2;\n");
    t_.Write("app/README.md", "# app\n");
    Git(repo_, {"add", "."});
    Git(repo_, {"commit", "-q", "-m", "first"});
  }
  void TearDown() override {
    if (saved_home_) {
      ::setenv("HOME", saved_home_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

  // An engine over the default configuration with one extractor of the
  // ".ts" files and one renderer.
  std::unique_ptr<Engine> NewEngine() {
    auto cfg = std::make_shared<config::Config>(config::Default());
    cfg->repo = repo_;  // the workspace the receipts are kept for
    cfg->renderers = {"fake-context"};
    auto engine = Engine::New(cfg);
    EXPECT_TRUE(engine.ok());
    auto ts = std::make_shared<FakeExtractor>("typescript");
    ts->owns = [](std::string_view p) { return p.ends_with(".ts"); };
    (*engine)->RegisterExtractor(ts);
    (*engine)->RegisterRenderer(std::make_shared<FakeRenderer>(
        "fake-context", std::vector<facts::Artifact>{{"llm_context.md", "# context\n", "markdown"}}));
    return std::move(*engine);
  }

  std::string Out(const std::string& rel = "") const { return (fs::path(repo_) / ".tarvo" / rel).string(); }
  std::string Read(const std::string& path) const {
    auto text = base::read_file(path);
    EXPECT_TRUE(text.ok()) << path;
    return text.ok() ? *text : "";
  }

  TempDir t_;
  std::string repo_;
  std::optional<std::string> saved_home_;
  base::Context ctx_;
};

TEST_F(SnapshotWorkflow, GenerateWriteReuseRestoreAndDrift) {
  auto engine = NewEngine();

  // First run: the output directory holds the artifact set and the renderer's file.
  auto first = engine->GenerateSnapshot(ctx_, repo_, false);
  ASSERT_TRUE(first.ok()) << first.error().message();
  ASSERT_TRUE(engine->WriteArtifacts(repo_).ok());
  for (const char* name : {"facts.jsonl", "insights.json", "snapshot.meta.json", "receipt.json", "run.json",
                           "llm_context.md", "extractor_cache.json"}) {
    EXPECT_TRUE(fs::is_regular_file(Out(name))) << name;
  }
  EXPECT_FALSE(fs::exists(Out("previous")));
  const std::string first_id = (*first)->meta.snapshot_id;
  EXPECT_THAT(first_id, ::testing::StartsWith("sha256:"));
  EXPECT_THAT(Read(Out("facts.jsonl")), HasSubstr(R"("name":"typescript:src/a.ts")"));

  // Second run over unchanged input: served from the cache, same identity,
  // and the first write rotated into previous/.
  ::testing::internal::CaptureStderr();
  auto second = engine->GenerateSnapshot(ctx_, repo_, false);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(second.ok());
  EXPECT_THAT(LogLines(log), Contains("[engine] extractor typescript: reused 2 cached facts"));
  EXPECT_EQ((*second)->meta.snapshot_id, first_id);
  const std::string first_facts = Read(Out("facts.jsonl"));
  ASSERT_TRUE(engine->WriteArtifacts(repo_).ok());
  EXPECT_EQ(Read(Out("previous/facts.jsonl")), first_facts);
  EXPECT_TRUE(fs::is_regular_file(Out("previous/run.json")));

  // Pinning a baseline.
  ASSERT_TRUE(engine->SetBaseline(repo_).ok());
  EXPECT_TRUE(fs::is_regular_file(Out("baseline/pin.json")));
  EXPECT_EQ(Read(Out("baseline/facts.jsonl")), Read(Out("facts.jsonl")));

  // Graph receipts under the home directory, the same bytes in all places.
  ASSERT_TRUE(engine->WriteGlobalReceipt().ok());
  auto global = GlobalReceiptPath();
  auto workspace = WorkspaceReceiptPath(repo_);
  ASSERT_TRUE(global.ok() && workspace.ok());
  EXPECT_EQ(Read(*global), Read(*workspace));
  EXPECT_THAT(Read(*global), HasSubstr(R"("label": "app")"));

  // A fresh engine restores the written directory as its served graph and
  // serialises the same facts.jsonl.
  auto restored = NewEngine();
  ASSERT_TRUE(restored->RestoreFromDir(Out(), {}, "").ok());
  auto served = restored->GetArtifact("facts.jsonl");
  ASSERT_TRUE(served.ok());
  EXPECT_EQ(*served, Read(Out("facts.jsonl")));
  EXPECT_EQ(restored->Snapshot()->meta.snapshot_id, first_id);

  // Editing the working tree shows as drift against the served snapshot.
  t_.Write("app/src/a.ts", "export const a = 10;\n");
  t_.Write("app/src/c.ts", "export const c = 3;\n");
  fs::remove(fs::path(repo_) / "README.md");
  auto drift = restored->Drift(repo_);
  ASSERT_TRUE(drift.ok());
  EXPECT_EQ(drift->Summary(5), "1 modified, 1 added, 1 removed (e.g. src/a.ts, src/c.ts, README.md)");
}

}  // namespace
}  // namespace tarvo::engine
