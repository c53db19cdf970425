/*
 * Exercises drift and staleness against real files in temporary directories and, in one test, a
 * real git repository. Drift tests record a tree's hashes, change the tree and compare again;
 * summaries are also checked on hand-built values. Staleness tests publish a bundle holding only
 * metadata, write a global receipt under a private HOME and ask how old the graph is and which
 * repositories changed. Several tests alter one metadata record and serve or compare it again, so
 * their steps depend on order.
 */
#include "internal/engine/drift.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/cancel.h"
#include "internal/base/format.h"
#include "internal/base/process.h"
#include "internal/engine/engine.h"
#include "internal/engine/gitinfo.h"
#include "internal/engine/identity.h"
#include "internal/engine/testutil.h"
#include "internal/engine/walk.h"

namespace tarvo::engine {
namespace {

using testing::Git;
using testing::NewEngine;
using testing::TempDir;
using std::chrono::hours;
using Clock = std::chrono::system_clock;

// Publishes a fresh bundle around an empty store, since these checks need only the metadata.
// Callers pass a copy of meta, so they can edit theirs and serve again; each call replaces the
// whole previous bundle.
void Serve(Engine& e, facts::SnapshotMeta meta, RepoPathMap paths = {}) {
  auto snap = std::make_shared<facts::Snapshot>();
  snap->meta = std::move(meta);
  auto b = std::make_shared<SnapshotBundle>();
  b->store = std::make_shared<facts::Store>();
  b->snapshot = snap;
  // repo_paths stays null when no paths are given, because null, not an empty map, marks a single
  // repository.
  if (!paths.empty()) b->repo_paths = std::make_shared<const RepoPathMap>(std::move(paths));
  e.PublishForTest(b);
}

// The hashes a snapshot of the tree would record now.
std::vector<facts::FileHash> Recorded(const Engine& e, const std::string& root) {
  // The walk uses the engine's own ignore globs, test globs and output directory. With other
  // settings, a file could enter one walk and not the other and appear as drift although nobody
  // touched it.
  const auto& cfg = e.Config();
  const auto ctx = base::Context::background();
  auto walk = WalkRepo(ctx, root, cfg.ignore, cfg.test_globs, cfg.output.dir);
  return FileHashesOf(root, ComputeFileHashes(ctx, root, walk.files));
}

TEST(Drift, NamesEditedCreatedAndDeletedFiles) {
  TempDir t;
  t.Write("a.go", "package a\n");
  t.Write("b/b.go", "package b\n");
  t.Write("c.go", "package c\n");
  t.Write(".tarvo/facts.jsonl", "{}\n");
  auto e = NewEngine();
  facts::SnapshotMeta meta;
  meta.file_hashes = Recorded(*e, t.path());
  // The digest has to match the engine's globs, or the comparison would end as unknown before any
  // file was looked at.
  meta.ignore_glob_hash = ComputeIgnoreGlobHash(e->Config().ignore, e->Config().test_globs);

  auto same = e->DriftFromMeta(t.path(), meta);
  ASSERT_TRUE(same.ok()) << same.error().message();
  EXPECT_FALSE(same->Any());
  EXPECT_FALSE(same->unknown);
  EXPECT_EQ(same->Count(), 0u);
  EXPECT_EQ(same->Summary(5), "");

  // One change of each kind, so that every list ends with exactly one path and a file put in the
  // wrong list shows.
  t.Write("b/b.go", "package b // edited\n");
  t.Write("0new.go", "package n\n");
  t.Write(".tarvo/facts.jsonl", "{\"changed\":1}\n");  // the output directory is not the tree
  std::filesystem::remove(t.path() + "/c.go");
  auto d = e->DriftFromMeta(t.path(), meta);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->modified, std::vector<std::string>{"b/b.go"});
  EXPECT_EQ(d->added, std::vector<std::string>{"0new.go"});
  EXPECT_EQ(d->removed, std::vector<std::string>{"c.go"});
  // The summary goes modified, added, removed, for the counts and for the examples alike, which is
  // not the order of the fields in Drift.
  EXPECT_EQ(d->Summary(5), "1 modified, 1 added, 1 removed (e.g. b/b.go, 0new.go, c.go)");

  // An older snapshot without a glob digest is compared all the same.
  meta.ignore_glob_hash.clear();
  EXPECT_EQ(e->DriftFromMeta(t.path(), meta)->Count(), 3u);
}

// Separates the two ways of giving no answer: a comparison that cannot be made succeeds with
// unknown set, while a tree that cannot be walked is an error.
TEST(Drift, SaysWhyItCannotCompare) {
  TempDir t;
  t.Write("a.go");
  auto e = NewEngine();

  auto none = e->Drift(t.path());  // nothing served
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->unknown);
  EXPECT_EQ(none->reason, "");

  facts::SnapshotMeta no_hashes;
  auto d = e->DriftFromMeta(t.path(), no_hashes);
  ASSERT_TRUE(d.ok());
  EXPECT_TRUE(d->unknown);
  EXPECT_FALSE(d->Any());
  EXPECT_EQ(d->Summary(5),
            "the snapshot recorded no file hashes, so whether it still matches the working tree cannot be verified");

  facts::SnapshotMeta other_globs;
  // One recorded hash is enough to get past the check for missing hashes, so the differing glob
  // digest is what stops the comparison.
  other_globs.file_hashes = {{"a.go", "00", ""}};
  other_globs.ignore_glob_hash = "sha256:other";
  Serve(*e, other_globs);
  auto g = e->Drift(t.path());
  ASSERT_TRUE(g.ok());
  EXPECT_TRUE(g->unknown);
  EXPECT_TRUE(g->added.empty() && g->modified.empty() && g->removed.empty());
  EXPECT_EQ(g->Summary(5),
            "the snapshot was taken under different ignore globs than this server's config, so whether it still "
            "matches the working tree cannot be verified here");

  // Without a digest the glob check no longer applies, so the call gets as far as walking the
  // missing directory.
  other_globs.ignore_glob_hash.clear();
  auto w = e->DriftFromMeta(t.path() + "/missing", other_globs);
  ASSERT_FALSE(w.ok());
  EXPECT_THAT(w.error().message(), ::testing::StartsWith("walking " + t.path() + "/missing: "));
}

TEST(DriftSummary, CountsThenExamplesUpToTheLimit) {
  // Builds numbered names: names("f", 3) gives f1, f2, f3.
  auto names = [](std::string p, int n) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) out.push_back(p + std::to_string(i));
    return out;
  };
  // The arguments follow the field order of Drift (added, removed, modified), whereas the expected
  // texts begin with modified.
  auto drift = [](std::vector<std::string> added, std::vector<std::string> removed,
                  std::vector<std::string> modified) {
    Drift d;
    d.added = std::move(added);
    d.removed = std::move(removed);
    d.modified = std::move(modified);
    return d;
  };
  Drift unknown;
  unknown.unknown = true;
  unknown.reason = "custom";
  struct Case {
    Drift d;
    size_t limit;
    std::string want;
  };
  // In the third case five paths meet a limit of 3: m1 and m2 come first, a1 fills the last place,
  // and the ellipsis stands for a2 and r1. A limit equal to the count adds no ellipsis, and a
  // limit of 0 drops the whole parenthesis.
  const std::vector<Case> cases = {
      {drift({"c"}, {}, {"a", "b"}), 5, "2 modified, 1 added (e.g. a, b, c)"},
      {drift({}, {}, names("f", 7)), 5, "7 modified (e.g. f1, f2, f3, f4, f5, \u2026)"},
      {drift(names("a", 2), names("r", 1), names("m", 2)), 3, "2 modified, 2 added, 1 removed (e.g. m1, m2, a1, \u2026)"},
      {drift({}, names("r", 2), {}), 0, "2 removed"},
      {drift({}, names("r", 2), {}), 2, "2 removed (e.g. r1, r2)"},
      {unknown, 5, "custom"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.d.Summary(c.limit), c.want);
}

// Points HOME at a directory of the test, so that the machine-wide receipt
// is the test's own.
class Stale : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string before setenv runs, because the pointer getenv returned may not survive
    // a change of the variable.
    if (const char* old = std::getenv("HOME")) old_home_ = old;
    ::setenv("HOME", t_.Mkdir("home").c_str(), 1);
  }
  void TearDown() override {
    if (old_home_) {
      ::setenv("HOME", old_home_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  void WriteGlobalReceipt(const std::string& json) {
    t_.Write("home/.tarvo/receipt.json", json);
  }

  TempDir t_;
  // Empty when HOME was not set at all, so that TearDown unsets it again instead of leaving an
  // empty value for later tests in the process.
  std::optional<std::string> old_home_;
};

// The limit itself still counts as fresh. With now at noon on 5 March, a graph from 11:00 the day
// before is 25 hours old and too old; one from 12:00 is exactly 24 hours old and is not.
TEST_F(Stale, AgeComparesWithTheMaximum) {
  auto e = NewEngine();
  const auto now = *base::parse_rfc3339("2025-03-05T12:00:00Z");
  EXPECT_FALSE(e->Staleness(hours(24), now).generated_at);  // nothing loaded

  facts::SnapshotMeta meta;
  meta.repo_path = t_.Mkdir("repo");
  meta.generated_at = "2025-03-04T11:00:00Z";
  Serve(*e, meta);
  auto s = e->Staleness(hours(24), now);
  ASSERT_TRUE(s.generated_at);
  EXPECT_EQ(s.age, hours(25));
  EXPECT_TRUE(s.too_old);
  EXPECT_TRUE(s.Stale());

  meta.generated_at = "2025-03-04T12:00:00Z";
  Serve(*e, meta);
  s = e->Staleness(hours(24), now);
  EXPECT_EQ(s.age, hours(24));
  EXPECT_FALSE(s.too_old);
  EXPECT_FALSE(s.Stale());  // not a git tree: no changes either
}

// A receipt may supply the missing time once one of its entries names the served repository. The
// entry for /else/x does no harm, and the path ending in "/." still matches, so the age is 12:00
// less 10:00, two hours.
TEST_F(Stale, GenerationTimeFromAReceiptThatDescribesTheServedGraph) {
  auto e = NewEngine();
  const std::string repo = t_.Mkdir("repo");
  facts::SnapshotMeta meta;
  meta.repo_path = repo;  // restored without generated_at
  Serve(*e, meta);
  const auto now = *base::parse_rfc3339("2025-03-05T12:00:00Z");

  WriteGlobalReceipt(R"({"generated_at":"2025-03-05T10:00:00Z","repos":[{"label":"x","path":"/else/x"},
    {"label":"r","path":")" + repo + R"(/."}]})");
  auto s = e->Staleness(hours(24), now);
  ASSERT_TRUE(s.generated_at);
  EXPECT_EQ(s.age, hours(2));

  // With the matching entry gone, the receipt's time says nothing about this graph and the
  // generation time stays absent.
  WriteGlobalReceipt(R"({"generated_at":"2025-03-05T10:00:00Z","repos":[{"label":"x","path":"/else/x"}]})");
  EXPECT_FALSE(e->Staleness(hours(24), now).generated_at);
}

TEST_F(Stale, ChangedReposComparedWithTheRecordedGitState) {
  const std::string repo = t_.Mkdir("app");
  Git(repo, {"init", "-q", "-b", "main"});
  t_.Write("app/main.go", "package main\n");
  Git(repo, {"add", "."});
  Git(repo, {"commit", "-q", "-m", "one"});
  // Editing a committed file leaves the tree dirty for the whole test; only the recorded state
  // varies between cases.
  t_.Write("app/main.go", "package main // dirty\n");
  const auto present = GitState(repo, ".tarvo");
  ASSERT_TRUE(present && present->dirty);

  struct Case {
    std::string name;
    facts::GitInfo recorded;
    std::vector<std::string> want;  // reasons
  };
  // A moved commit hides the dirty tree, so one repository yields one reason at most. A tree
  // already dirty when recorded is no change while the commit is the same.
  const std::vector<Case> cases = {
      {"commit moved and dirty", {"main", "0123", false, ""}, {"commit moved"}},
      {"clean then, dirty now", {"main", present->commit, false, ""}, {"uncommitted changes"}},
      {"dirty then and now", {"main", present->commit, true, ""}, {}},
  };
  auto e = NewEngine();
  const auto now = Clock::now();
  for (const auto& c : cases) {
    // A receipt of another workspace is passed over; the snapshot's own
    // entry is examined.
    WriteGlobalReceipt(R"({"repos":[{"label":"x","path":"/else/x","git":{"commit":"zz","dirty":false}}]})");
    facts::SnapshotMeta meta;
    meta.repo_path = repo;
    meta.git = c.recorded;
    Serve(*e, meta);
    auto s = e->Staleness(hours(24), now);
    std::vector<std::string> got;
    for (const auto& ch : s.changed) {
      EXPECT_EQ(ch.label, "app") << c.name;
      got.push_back(ch.reason);
    }
    EXPECT_EQ(got, c.want) << c.name;
    // Neither the metadata nor the receipt carries a generation time, so age cannot make the graph
    // stale and the result rests on the changes alone.
    EXPECT_EQ(s.Stale(), !c.want.empty()) << c.name;
  }

  // A receipt that lists the loaded repository supplies the recorded state.
  WriteGlobalReceipt(R"({"repos":[{"label":"mine","path":")" + repo +
                     R"(","git":{"commit":"0123","dirty":false}}]})");
  facts::SnapshotMeta meta;
  meta.repo_path = repo;
  // The snapshot's own record agrees with the tree, so "commit moved" can come only from the
  // receipt's commit 0123, as the label "mine" confirms.
  meta.git = present;
  Serve(*e, meta);
  auto s = e->Staleness(hours(24), now);
  ASSERT_EQ(s.changed.size(), 1u);
  EXPECT_EQ(s.changed[0].label, "mine");
  EXPECT_EQ(s.changed[0].reason, "commit moved");
}

}  // namespace
}  // namespace tarvo::engine
