// The provider step of a snapshot run over real provider programs: the
// per-file cache as the extractor cache keeps it, saved or only read, and
// what a failed provider leaves behind.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/base/process.h"
#include "internal/config/config.h"
#include "internal/engine/engine.h"
#include "internal/engine/testutil.h"

namespace tarvo::engine {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::Slurp;
using testing::TempDir;

// One symbol fact per listed file; each run appends its listing to $LOG.
constexpr std::string_view kPerFileProvider = R"(#!/bin/sh
[ "$1" = --version ] && echo 1.0 && exit 0
while IFS= read -r f; do
  echo "$f" >> "$LOG"
  printf '{"kind":"symbol","name":"seen %s","file":"%s","props":{"resolution_level":"tool-reported"}}\n' "$f" "$f"
done < "$3"
)";

// A temporary repository with two Ruby files and a README, plus an engine that the first Generate
// creates from cfg_. The engine is then kept, so a test sets cfg_->providers before its first
// Generate, and later runs share one store and one set of caches.
class ProviderStageRun : public ::testing::Test {
 protected:
  ProviderStageRun() {
    repo_ = t_.Mkdir("repo");
    t_.Write("repo/a.rb", "class A; end\n");
    t_.Write("repo/b.rb", "class B; end\n");
    t_.Write("repo/README.md", "# r\n");
    cfg_ = std::make_shared<config::Config>(config::Default());
  }

  // A provider program written beside the repository.
  providerspec::Spec Provider(const std::string& name, std::string_view script) {
    const std::string path = t_.Write("bin/" + name, std::string(script));
    ::chmod(path.c_str(), 0755);
    // env passes LOG to the script, which writes there what it was asked to read. The .rb
    // extension keeps README.md out of the listing, so three files in the repository give two
    // facts.
    providerspec::Spec spec{name, {"env", "LOG=" + log(), path}, "", "per-file", {".rb"}};
    return spec;
  }
  std::string log() const { return t_.path() + "/runs.log"; }
  std::string cache_file() const { return repo_ + "/.tarvo/extractor_cache.json"; }

  std::shared_ptr<const facts::Snapshot> Generate() {
    if (!engine_) {
      auto e = Engine::New(cfg_);
      EXPECT_TRUE(e.ok());
      engine_ = std::move(*e);
    }
    ::testing::internal::CaptureStderr();
    // Stderr is captured around this call alone, so log_ holds the messages of the latest run and
    // nothing of the engine's creation.
    auto r = engine_->GenerateSnapshot({}, repo_, false);
    log_ = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? *r : nullptr;
  }

  TempDir t_;
  std::string repo_;
  std::shared_ptr<config::Config> cfg_;
  std::unique_ptr<Engine> engine_;
  std::string log_;
};

TEST_F(ProviderStageRun, PerFileResultsComeFromTheSavedCacheAndAnUnsavedRunOnlyReadsIt) {
  cfg_->providers = {Provider("pf", kPerFileProvider)};
  auto first = Generate();
  ASSERT_TRUE(first);
  ASSERT_EQ(first->meta.providers.size(), 1u);
  EXPECT_EQ(first->meta.providers[0].fact_count, 2);
  EXPECT_EQ(first->meta.providers[0].reuse->files_computed, 2);
  // The log has one line for each file the provider handled, so it shows the work really done,
  // independent of the counts in the record.
  EXPECT_EQ(Slurp(log()), "a.rb\nb.rb\n");
  EXPECT_THAT(log_, HasSubstr("[providers] pf (1.0): merged 2 facts"));

  // Unchanged: no provider process, the same facts.
  auto second = Generate();
  ASSERT_TRUE(second);
  EXPECT_EQ(Slurp(log()), "a.rb\nb.rb\n");
  EXPECT_EQ(second->meta.providers[0].reuse->reused, 2);
  EXPECT_EQ(second->meta.providers[0].reuse->files_reused, 2);
  EXPECT_EQ(engine_->Store()->ByKind("symbol").size(), 2u);
  const std::string saved = Slurp(cache_file());
  ASSERT_FALSE(saved.empty());

  // With the cache not saved (as --explain and the stop hook run), the
  // previous results still serve, and the file stays as it was.
  engine_->SetPersistCache(false);
  // Only b.rb changes, so a.rb must still be answered from the cache while b.rb goes to the
  // provider.
  t_.Write("repo/b.rb", "class B; def x; end; end\n");
  // The second pass shows that the first kept nothing: b.rb counts as computed both times, which
  // is why the log below ends in two more b.rb lines.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    auto unsaved = Generate();
    ASSERT_TRUE(unsaved);
    EXPECT_EQ(unsaved->meta.providers[0].reuse->reused, 1);
    EXPECT_EQ(unsaved->meta.providers[0].reuse->files_computed, 1);
    EXPECT_EQ(Slurp(cache_file()), saved);
  }
  EXPECT_EQ(Slurp(log()), "a.rb\nb.rb\nb.rb\nb.rb\n");
}

TEST_F(ProviderStageRun, ProvidersThatRanRecordTheCommitTheirFactsDescribe) {
  // The second script exits 1 even for --version, so it ends up skipped. The records do not follow
  // this order: the assertions below find pf at index 1 and the skipped provider at index 0.
  cfg_->providers = {Provider("pf", kPerFileProvider), Provider("gone", "#!/bin/sh\nexit 1\n")};
  auto outside = Generate();
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->meta.providers[1].commit, "");  // not under git

  testing::Git(repo_, {"init", "-q"});
  // Naming the files keeps the .tarvo directory, which lies inside the repository, out of the
  // commit.
  testing::Git(repo_, {"add", "a.rb", "b.rb", "README.md"});
  testing::Git(repo_, {"commit", "-q", "-m", "first"});
  auto head = base::run_process({"git", "-C", repo_, "rev-parse", "HEAD"});
  ASSERT_TRUE(head.ok());
  auto snap = Generate();
  ASSERT_TRUE(snap);
  ASSERT_EQ(snap->meta.providers.size(), 2u);
  const facts::ProviderRecord& pf = snap->meta.providers[1];
  // rev-parse ends its output with a newline, which the recorded commit lacks.
  EXPECT_EQ(pf.commit + "\n", head->out);
  EXPECT_EQ(pf.commit_source, "git at merge");
  EXPECT_TRUE(snap->meta.providers[0].skipped);
  EXPECT_EQ(snap->meta.providers[0].commit, "");  // skipped
}

TEST_F(ProviderStageRun, AFailedProviderLeavesNothingInTheStoreOrTheCache) {
  // The added echo runs after the loop has printed one good fact for each of the two .rb files, so
  // the bad line is the third, as the reason says. The two good facts must be dropped with it.
  const std::string garbage = std::string(kPerFileProvider) + "echo '{\"kind\":\"nonsense\",\"name\":\"x\"}'\n";
  cfg_->providers = {Provider("bad", garbage)};
  auto snap = Generate();
  ASSERT_TRUE(snap);
  ASSERT_EQ(snap->meta.providers.size(), 1u);
  EXPECT_TRUE(snap->meta.providers[0].skipped);
  EXPECT_THAT(snap->meta.providers[0].reason, HasSubstr("invalid output: line 3: kind \"nonsense\""));
  EXPECT_TRUE(engine_->Store()->ByKind("symbol").empty());
  EXPECT_THAT(Slurp(cache_file()), Not(HasSubstr("provider")));
}

// Calls RunProviders directly on an engine of its own, because Generate has no parameter for the
// time limits.
TEST_F(ProviderStageRun, AProviderStuckPastItsTimeLimitIsSkippedAndTheStageCompletes) {
  auto e = Engine::New(cfg_);
  ASSERT_TRUE(e.ok());
  // The script answers --version, so it is the run itself that hangs. With exec, sleep takes over
  // the shell's process, and ending that process leaves no child sleeping.
  providerspec::Spec stuck = Provider("stuck", "#!/bin/sh\n[ \"$1\" = --version ] && echo 1 && exit 0\nexec sleep 600\n");
  stuck.files.clear();
  stuck.extensions.clear();
  (*e)->Config().providers = {stuck};
  providers::Input input;
  // This value appears in the expected texts below as 200ms, so they change together.
  input.limits.run_timeout = std::chrono::milliseconds(200);
  input.limits.term_grace = std::chrono::milliseconds(100);
  ::testing::internal::CaptureStderr();
  auto records = (*e)->RunProviders({}, repo_, 0, input);
  const std::string logged = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].skipped);
  EXPECT_EQ(records[0].reason, "provider run failed: timed out after 200ms ()");
  EXPECT_THAT(logged, HasSubstr("[providers] stuck skipped: provider run failed: timed out after 200ms ()"));
}

}  // namespace
}  // namespace tarvo::engine
