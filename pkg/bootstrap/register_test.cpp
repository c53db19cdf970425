/*
 * Tests how an engine is assembled: the mapping of history options, the snapshot hook, the token
 * budget and the order of the extractors. The history tests run a real engine with a fake
 * extractor on a small temporary repository, generate a snapshot, write its artifacts and then
 * look at what reached the recorder or the disk. They replace the home directory first, because
 * the default history lives beneath it. The last test registers the full set on two engines and
 * compares them.
 */
#include "pkg/bootstrap/register.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/base/cancel.h"
#include "internal/config/config.h"
#include "internal/engine/engine.h"
#include "internal/engine/testfakes.h"
#include "internal/engine/testutil.h"
#include "pkg/history/read.h"
#include "pkg/history/root.h"
#include "pkg/bootstrap/testutil.h"

namespace tarvo::bootstrap {
namespace {

using engine::testing::FakeExtractor;
using engine::testing::TempDir;

TEST(HistoryOptionsFor, FollowsTheHistoryBlock) {
  config::Config on = config::Default();
  on.history.dir = "hist";
  on.history.working_keep = 5;
  // A negative limit has to come through unchanged, since HistoryOptionsFor does not check ranges.
  on.history.revision_keep = -1;
  on.history.blob_keep = 9;
  auto o = HistoryOptionsFor(on);
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->dir, "hist");
  EXPECT_TRUE(o->blobs);  // absent means on
  EXPECT_EQ(o->working_keep, 5);
  EXPECT_EQ(o->revision_keep, -1);
  EXPECT_EQ(o->blob_keep, 9);

  on.history.blobs = false;
  EXPECT_FALSE(HistoryOptionsFor(on)->blobs);
  // The first checks ran with enabled left at its default, so together the three states show that
  // absent and true both give options and only false gives none.
  on.history.enabled = true;
  EXPECT_TRUE(HistoryOptionsFor(on).has_value());
  on.history.enabled = false;
  EXPECT_FALSE(HistoryOptionsFor(on).has_value());
}

// Every written snapshot reaches the recorder, with the union's repositories
// as history references; a disabled history gets no hook at all.
TEST(RecordHistory, HandsEveryWrittenSnapshotToTheRecorder) {
  TempDir t;
  testing::ScopedHome home(t.Mkdir("home"));
  const std::string repo = t.Mkdir("app");
  t.Write("app/src/a.ts", "export const a = 1;\n");

  // Both rounds use the same repository but a fresh engine, so a hook from the first round cannot
  // fill the lists of the second.
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "enabled" : "disabled");
    auto cfg = std::make_shared<config::Config>(config::Default());
    cfg->history.enabled = enabled;
    auto e = engine::Engine::New(cfg);
    ASSERT_TRUE(e.ok());
    (*e)->RegisterExtractor(std::make_shared<FakeExtractor>("typescript"));

    std::vector<HistoryOptions> made;
    std::vector<HistoryEntry> seen;
    // The maker and the recorder it returns write to separate lists, which lets the test tell how
    // often a recorder was made from how often it was called.
    RecordHistoryWith(**e, *cfg, [&](const HistoryOptions& o) {
      made.push_back(o);
      return [&](const HistoryEntry& entry) { seen.push_back(entry); };
    });
    ASSERT_TRUE((*e)->GenerateSnapshot(base::Context(), repo, false).ok());
    // The recorder is meant for written snapshots, so the counts are checked only after the
    // artifacts are on disk.
    ASSERT_TRUE((*e)->WriteArtifacts(repo).ok());

    if (!enabled) {
      // With the history disabled even the maker must not run, because RecordHistoryWith returns
      // before calling it.
      EXPECT_TRUE(made.empty());
      EXPECT_TRUE(seen.empty());
      continue;
    }
    // One recorder made and one entry seen: the hook neither builds a recorder for each snapshot
    // nor reports the same write twice.
    ASSERT_EQ(made.size(), 1u);
    ASSERT_EQ(seen.size(), 1u);
    const HistoryEntry& entry = seen[0];
    EXPECT_EQ(entry.repo_path, repo);
    EXPECT_EQ(entry.facts_path, repo + "/.tarvo/facts.jsonl");
    EXPECT_EQ(entry.previous_dir, repo + "/.tarvo/previous");
    ASSERT_NE(entry.snapshot, nullptr);
    // The metadata is passed beside the snapshot as a separate field, so the two identifiers are
    // compared to show that they describe the same one.
    EXPECT_EQ(entry.meta.snapshot_id, entry.snapshot->meta.snapshot_id);
    ASSERT_TRUE(entry.repos && entry.parents);
    EXPECT_TRUE(entry.repos().empty());  // one repository is no union
    // The files were all written: the revision may be stored.
    ASSERT_TRUE(entry.proceed);
    EXPECT_TRUE(entry.proceed());
  }
}

// The installed recorder keeps each written snapshot in the history: by
// default under the home directory, else in the configured directory; a
// disabled history creates nothing.
TEST(RecordHistory, KeepsEveryWrittenSnapshotInTheHistory) {
  TempDir t;
  testing::ScopedHome home(t.Mkdir("home"));
  const std::string repo = t.Mkdir("app");
  t.Write("app/src/a.ts", "export const a = 1;\n");
  struct Case {
    std::string name;
    bool enabled;
    std::string dir;
  };
  // The disabled case names a directory of its own, so that its absence can be checked without the
  // other cases having created it.
  const Case cases[] = {
      {"home", true, ""},
      {"configured", true, t.path() + "/hist"},
      {"disabled", false, t.path() + "/off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cfg = std::make_shared<config::Config>(config::Default());
    cfg->history.enabled = c.enabled;
    cfg->history.dir = c.dir;
    auto e = engine::Engine::New(cfg);
    ASSERT_TRUE(e.ok());
    (*e)->RegisterExtractor(std::make_shared<FakeExtractor>("typescript"));
    RecordHistory(**e, *cfg);
    ASSERT_TRUE((*e)->GenerateSnapshot(base::Context(), repo, false).ok());
    ASSERT_TRUE((*e)->WriteArtifacts(repo).ok());

    // Works out the location for the disabled case too, since the test needs a path to show that
    // nothing was created there.
    auto root = history::Root(repo, c.dir);
    ASSERT_TRUE(root.ok());
    if (!c.enabled) {
      EXPECT_FALSE(std::filesystem::exists(*root));
      continue;
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It shows that the default history went to the replaced home directory and not to the real
    // one.
    EXPECT_EQ(root->rfind(t.path() + "/", 0), 0u) << *root;
    auto entries = history::Read(*root);
    ASSERT_TRUE(entries.ok()) << entries.error().message();
    ASSERT_EQ(entries->size(), 1u);
    // Ties the stored entry to this engine's snapshot, so an entry left by something else would
    // not pass.
    EXPECT_EQ((*entries)[0].ID, (*e)->Snapshot()->meta.snapshot_id);
    // The blobs setting was left out of the configuration, and an absent setting means that they
    // are kept.
    EXPECT_TRUE((*entries)[0].Blob.has_value());
  }
}

// A repository's own configuration cannot send its history outside it: the
// snapshot is still written and the refusal is one log line. The same
// directory named by a file the user passes is written.
TEST(RecordHistory, AFoundConfigurationWritesNoHistoryOutsideItsRepository) {
  TempDir t;
  testing::ScopedHome home(t.Mkdir("home"));
  const std::string repo = t.Mkdir("app");
  t.Mkdir("app/.git");
  t.Write("app/src/a.ts", "export const a = 1;\n");
  const std::string victim = t.path() + "/victim";
  // The link is made before its target exists, which is allowed. It stores a path, so it goes on
  // working when the loop removes and recreates the directory.
  std::filesystem::create_symlink(victim, repo + "/hist");
  struct Case {
    std::string name;
    std::string dir;
    config::Origin origin;
    bool written;
  } cases[] = {
      {"absolute", victim, config::Origin::kFound, false},
      {"climbing", "../victim", config::Origin::kFound, false},
      {"through a link", "hist/h", config::Origin::kFound, false},
      {"named", victim, config::Origin::kNamed, true},
  };
  // "../victim" climbs from the repository to its sibling directory, and "hist/h" looks as if it
  // stays inside but passes through the link to the same place. The first and last cases share one
  // directory and differ only in origin.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with an empty directory, so whatever is found there afterwards was written
    // by that case.
    std::filesystem::remove_all(victim);
    std::filesystem::create_directories(victim);
    t.Write("app/skelda.yaml", "history:\n  dir: " + c.dir + "\n");
    auto loaded = config::LoadFrom(repo + "/skelda.yaml", c.origin);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message();
    auto cfg = std::make_shared<config::Config>(std::move(*loaded));
    auto e = engine::Engine::New(cfg);
    ASSERT_TRUE(e.ok());
    (*e)->RegisterExtractor(std::make_shared<FakeExtractor>("typescript"));
    RecordHistory(**e, *cfg);
    ASSERT_TRUE((*e)->GenerateSnapshot(base::Context(), repo, false).ok());
    ::testing::internal::CaptureStderr();
    // The result is kept and asserted only after the capture has ended. A failed assertion leaves
    // the test at once and would otherwise leave stderr captured.
    const bool wrote = (*e)->WriteArtifacts(repo).ok();
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(wrote);
    // Checked for refused directories as well: a refusal affects the history and not the
    // snapshot's own files.
    EXPECT_TRUE(std::filesystem::exists(repo + "/.tarvo/facts.jsonl"));
    // One comparison serves both outcomes: the directory must have content exactly when the case
    // expects a history.
    EXPECT_EQ(!std::filesystem::is_empty(victim), c.written);
    if (!c.written) {
      // Looks for the beginning of the message only, so the reason that follows it may differ
      // between the three refused cases.
      EXPECT_NE(log.find("[history] warning: cannot locate history dir: history.dir"), std::string::npos) << log;
    }
  }
}

TEST(ContextTokenBudget, FallsBackWhenTheBudgetIsNotPositive) {
  struct Case {
    int64_t configured;
    int64_t want;
  };
  // 1 is the smallest value that is kept and 0 the largest that is replaced, so the pair fixes the
  // boundary.
  for (const Case c : {Case{1, 1}, Case{32000, 32000}, Case{0, 16000}, Case{-5, 16000}}) {
    config::Config cfg = config::Default();
    cfg.output.max_context_tokens = c.configured;
    EXPECT_EQ(ContextTokenBudget(cfg), c.want) << c.configured;
  }
}

// The Python extractor runs before typescript, the Ruby extractor after it
// (and swift) and before rust, and every engine shares each one stateless
// value.
TEST(RegisterOSSPlugins, RubyTakesItsSlotAsOneSharedValue) {
  auto cfg = std::make_shared<config::Config>(config::Default());
  auto a = engine::Engine::New(cfg);
  auto b = engine::Engine::New(cfg);
  ASSERT_TRUE(a.ok() && b.ok());
  RegisterOSSPlugins(**a, *cfg);
  // The second engine is needed to see the sharing: the static extractors are built during the
  // first call and must be reused in this one.
  RegisterOSSPlugins(**b, *cfg);
  std::vector<std::string> names;
  for (const auto& x : (*a)->Extractors()) names.push_back(x->Name());
  // The full list is compared, so adding, removing or moving an extractor fails here until the
  // expected names are changed too.
  EXPECT_EQ(names, (std::vector<std::string>{"cpp", "asyncapi", "dotnet", "go", "manifests", "mdintent", "grpc", "hcl", "ansible", "java", "kotlin", "openapi", "php", "python", "typescript", "swift", "ruby", "rust", "scala", "dart"}));
  ASSERT_EQ((*a)->Extractors().size(), (*b)->Extractors().size());
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == "typescript") continue;  // a new value per engine
    // The elements are shared pointers, so equality means the same object and not merely the same
    // type or name.
    EXPECT_EQ((*a)->Extractors()[i], (*b)->Extractors()[i]) << names[i];
  }
}

}  // namespace
}  // namespace tarvo::bootstrap
