// The whole life of a snapshot as a user meets it: generate, write the
// output directory, regenerate from the cache, pin a baseline, record the
// graph receipts, restore the served graph and see the working tree drift.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/cancel.h"
#include "internal/base/fs.h"
#include "internal/base/sha256.h"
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

// The temporary files of the output directory: those that are neither a
// file nor a directory a snapshot keeps.
std::vector<std::string> TempFiles(const std::string& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.find(".tmp-") != std::string::npos) out.push_back(name);
  }
  return out;
}

// A batch run writes facts.jsonl while it works out the snapshot id: the
// file put in place is the one the served store gives, its recorded hash
// is its own, in one repository and in every repository of a union, and a
// staged file that is never put in place is removed.
TEST_F(SnapshotWorkflow, StagedFactsFileIsTheWrittenOneAndNeverLeftBehind) {
  auto engine = NewEngine();
  engine->SetBatchRun(true);
  ASSERT_TRUE(engine->GenerateSnapshot(ctx_, repo_, false).ok());
  EXPECT_FALSE(fs::exists(Out("facts.jsonl")));
  EXPECT_EQ(TempFiles(Out()).size(), 1u);
  ASSERT_TRUE(engine->WriteArtifacts(repo_).ok());
  EXPECT_TRUE(TempFiles(Out()).empty());
  const std::string written = Read(Out("facts.jsonl"));
  EXPECT_EQ(written, *engine->GetArtifact("facts.jsonl"));
  auto meta = facts::ParseSnapshotMeta(Read(Out("snapshot.meta.json")));
  ASSERT_TRUE(meta.ok());
  EXPECT_EQ(meta->output_hashes.at("facts.jsonl"), "sha256:" + base::sha256_hex(written));

  // A run whose files are never written leaves the last ones as they were.
  ASSERT_TRUE(engine->GenerateSnapshot(ctx_, repo_, false).ok());
  engine.reset();
  EXPECT_TRUE(TempFiles(Out()).empty());
  EXPECT_EQ(Read(Out("facts.jsonl")), written);

  // A union of two repositories: the staged file is the last one's, copied
  // into the first and renamed into the last.
  const std::string lib = t_.Mkdir("lib");
  Git(lib, {"init", "-q", "-b", "main"});
  t_.Write("lib/src/c.ts", "export const c = 3;\n");
  Git(lib, {"add", "."});
  Git(lib, {"commit", "-q", "-m", "first"});
  engine = NewEngine();
  engine->SetBatchRun(true);
  engine->SetDeferLinking(true);
  ASSERT_TRUE(engine->GenerateSnapshot(ctx_, repo_, false).ok());
  engine->SetDeferLinking(false);
  ASSERT_TRUE(engine->GenerateSnapshot(ctx_, lib, true).ok());
  const std::string union_facts = *engine->GetArtifact("facts.jsonl");
  for (const std::string& repo : {repo_, lib}) {
    ASSERT_TRUE(engine->WriteArtifacts(repo).ok()) << repo;
    EXPECT_EQ(Read(repo + "/.tarvo/facts.jsonl"), union_facts) << repo;
  }
  for (const std::string& repo : {repo_, lib}) EXPECT_TRUE(TempFiles(repo + "/.tarvo").empty()) << repo;
}

// A batch run hands its history record the lines it wrote, so the record
// is worked out beside the writes without reading the file back: they are
// the file's lines, in one repository and in each of a union, and a record
// whose facts.jsonl could not be put in place stores nothing.
TEST_F(SnapshotWorkflow, TheHistoryRecordOfABatchRunTakesTheLinesItWrote) {
  struct Seen {
    std::string facts_path;
    std::string lines;  // each with its line feed
    bool proceed = false;
  };
  std::mutex mu;
  std::vector<Seen> seen;
  auto engine = NewEngine();
  engine->SetBatchRun(true);
  engine->SetSnapshotRecorder([&](const SnapshotRecord& r) {
    Seen s{r.facts_path, "", r.proceed && r.proceed()};
    if (r.facts_lines) {
      for (const std::string_view line : *r.facts_lines) s.lines.append(line).push_back('\n');
    }
    std::lock_guard lock(mu);
    seen.push_back(std::move(s));
  });
  ASSERT_TRUE(engine->GenerateSnapshot(ctx_, repo_, false).ok());
  ASSERT_TRUE(engine->WriteArtifacts(repo_).ok());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].proceed);
  EXPECT_EQ(seen[0].facts_path, Out("facts.jsonl"));
  ASSERT_FALSE(seen[0].lines.empty());
  EXPECT_EQ(seen[0].lines, Read(Out("facts.jsonl")));

  const std::string lib = t_.Mkdir("lib");
  Git(lib, {"init", "-q", "-b", "main"});
  t_.Write("lib/src/c.ts", "export const c = 3;\n");
  Git(lib, {"add", "."});
  Git(lib, {"commit", "-q", "-m", "first"});
  seen.clear();
  engine->SetDeferLinking(true);
  ASSERT_TRUE(engine->GenerateSnapshot(ctx_, repo_, false).ok());
  engine->SetDeferLinking(false);
  ASSERT_TRUE(engine->GenerateSnapshot(ctx_, lib, true).ok());
  const std::vector<base::Status> written = engine->WriteArtifactsOf({repo_, lib});
  ASSERT_TRUE(written[0].ok() && written[1].ok());
  ASSERT_EQ(seen.size(), 2u);
  for (const Seen& s : seen) {
    EXPECT_TRUE(s.proceed) << s.facts_path;
    EXPECT_EQ(s.lines, Read(s.facts_path)) << s.facts_path;
  }

  // A directory in facts.jsonl's place: the rename fails, nothing is stored.
  seen.clear();
  ASSERT_TRUE(engine->GenerateSnapshot(ctx_, repo_, false).ok());
  fs::remove(Out("facts.jsonl"));
  fs::create_directories(Out("facts.jsonl/held"));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(engine->WriteArtifacts(repo_).ok());
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].proceed);
}

}  // namespace
}  // namespace tarvo::engine
