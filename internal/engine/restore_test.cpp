/*
 * Checks how a written output directory is read back, on its own through LoadSnapshotDir and as
 * the served graph through Engine::RestoreFromDir, and how CurrentMeta describes a working tree.
 * Most restore cases start from WriteOutput, which publishes a small hand-made snapshot in one
 * engine and has it write the artifacts. The tests then damage, remove or link single files and
 * read the result, with a new engine where serving is tested. What must hold is that facts are
 * required, that undecodable insights or metadata are dropped whole, and that files which disagree
 * with decodable metadata are refused.
 */
#include "internal/engine/restore.h"

#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/path.h"
#include "internal/config/config.h"
#include "internal/engine/engine.h"
#include "internal/engine/identity.h"
#include "internal/engine/testfakes.h"
#include "internal/engine/testutil.h"
#include "internal/facts/graph.h"
#include "internal/facts/snapshot.h"

namespace tarvo::engine {
namespace {

using ::testing::HasSubstr;
using testing::NewEngine;
using testing::TempDir;

// An output directory as the artifact writer leaves it: two facts (one
// already labelled) related by an import, and one insight with evidence.
std::string WriteOutput(const std::string& repo) {
  auto e = NewEngine();
  auto store = std::make_shared<facts::Store>();
  facts::Fact a = testing::MakeFact("module", "app", "src/app.py", 1);
  a.AddRelation("imports", "lib");
  facts::Fact b = testing::MakeFact("module", "lib", "src/lib.py", 1);
  // Only this fact carries a label of its own, so a restore that labels facts can be seen to leave
  // it alone: the label tests find one fact under "mine" and one under "other".
  b.repo = "other";
  store->Add({a, b});
  store->Freeze();
  auto snap = std::make_shared<facts::Snapshot>();
  snap->meta.repo_path = repo;
  snap->meta.snapshot_id = "sha256:restored";
  // Agrees with the two facts added above; the "more facts" case below expects the refusal to say
  // 2 recorded against 3 read.
  snap->meta.fact_count = 2;
  snap->facts = store->FactsRef();
  facts::Insight in;
  // Angle brackets are characters some JSON writers escape, so the title also shows that text
  // comes back unchanged.
  in.title = "Cycle <a>";
  in.source = "cycles";
  in.description = "d";
  // 0.75 has an exact binary form, so the value read back can be compared with plain equality.
  in.confidence = 0.75;
  facts::Evidence ev;
  ev.file = "src/app.py";
  ev.symbol = "app";
  ev.line = 3;
  ev.end_column = 9;
  in.evidence = std::vector<facts::Evidence>{ev};
  in.actions = {"split it"};
  in.informational = true;
  in.metrics = base::ValueMap{{"size", base::Value(int64_t{2})}};
  snap->insights = std::vector<facts::Insight>{in};
  snap->artifacts = std::vector<facts::Artifact>{};
  auto bundle = std::make_shared<SnapshotBundle>();
  bundle->store = store;
  bundle->snapshot = snap;
  // WriteArtifacts takes no snapshot as an argument, so the bundle has to be published in the
  // engine first.
  e->PublishForTest(bundle);
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
  // returns a string.
  EXPECT_TRUE(e->WriteArtifacts(repo).ok());
  return repo + "/.tarvo";
}

TEST(LoadSnapshotDir, ReadsBackFactsInsightsAndMeta) {
  TempDir repo;
  const std::string out = WriteOutput(repo.path());
  auto snap = LoadSnapshotDir(out);
  ASSERT_TRUE(snap.ok()) << snap.error().message();
  ASSERT_TRUE((*snap)->facts);
  EXPECT_EQ((*snap)->facts->size(), 2u);
  EXPECT_EQ((*snap)->meta.snapshot_id, "sha256:restored");
  // WriteOutput sets no output hashes, so this entry comes from the write itself.
  EXPECT_EQ((*snap)->meta.output_hashes.count("facts.jsonl"), 1u);
  ASSERT_TRUE((*snap)->insights);
  ASSERT_EQ((*snap)->insights->size(), 1u);
  const facts::Insight& in = (*snap)->insights->front();
  EXPECT_EQ(in.title, "Cycle <a>");
  EXPECT_EQ(in.source, "cycles");
  EXPECT_EQ(in.confidence, 0.75);
  EXPECT_TRUE(in.informational);
  EXPECT_EQ(in.actions, std::vector<std::string>{"split it"});
  ASSERT_TRUE(in.evidence);
  ASSERT_EQ(in.evidence->size(), 1u);
  EXPECT_EQ((*in.evidence)[0].symbol, std::string_view("app"));
  EXPECT_EQ((*in.evidence)[0].line, 3);
  EXPECT_EQ((*in.evidence)[0].end_column, 9);
  EXPECT_EQ(in.MetricInt("size"), 2);
  // The snapshot written had an empty artifact list, but the one read back has none at all, since
  // renderer artifacts are not read.
  EXPECT_FALSE((*snap)->artifacts);
}

TEST(LoadSnapshotDir, UndecodableInsightsOrMetaAreLeftOut) {
  TempDir repo;
  const std::string out = WriteOutput(repo.path());
  // In turn: broken syntax, an object where a list is expected, a title that is a number, and an
  // evidence entry that is not an object. One bad element is enough to leave out all insights.
  for (const char* bad : {"{not json", "{\"title\":\"x\"}", "[{\"title\":1}]", "[{\"evidence\":[1]}]"}) {
    repo.Write(".tarvo/insights.json", bad);
    // This is valid JSON whose repo_path could be read before fact_count turns out to have the
    // wrong type; "/x" must not survive. The metadata has to be broken in each pass too, because
    // decodable metadata beside a changed insights.json would make the directory torn and the load
    // fail.
    repo.Write(".tarvo/snapshot.meta.json", "{\"repo_path\":\"/x\",\"fact_count\":\"two\"}");
    auto snap = LoadSnapshotDir(out);
    ASSERT_TRUE(snap.ok()) << bad;
    EXPECT_FALSE((*snap)->insights) << bad;
    EXPECT_EQ((*snap)->meta.repo_path, "") << "no partial metadata";
    EXPECT_EQ((*snap)->facts->size(), 2u);
  }
}

TEST(LoadSnapshotDir, FailsWithoutFactsOrOnBrokenFacts) {
  TempDir dir;
  auto none = LoadSnapshotDir(dir.path());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "no snapshot at " + dir.path() + ": stat " + dir.path() +
                                        "/facts.jsonl: no such file or directory");
  dir.Write("facts.jsonl", "{broken\n");
  auto broken = LoadSnapshotDir(dir.path());
  ASSERT_FALSE(broken.ok());
  // Only the prefix is compared here, as the rest of the message comes from the facts reader.
  EXPECT_THAT(broken.error().message(), ::testing::StartsWith("reading facts from " + dir.path() + "/facts.jsonl: "));
}

// A restore reads only a real directory and regular files: an artifact
// linked to a device or to a file outside, or a directory that is a link,
// is never followed, so a hostile output directory cannot hold or feed it.
TEST(LoadSnapshotDir, LinksAndDevicesAreNotRead) {
  TempDir dir;
  const std::string facts = R"({"kind":"module","name":"m"})" "\n";
  const std::string out = dir.Write("repo/.tarvo/facts.jsonl", facts);
  const std::string outdir = dir.path() + "/repo/.tarvo";
  dir.Write("secret/facts.jsonl", facts);
  dir.Write("secret/snapshot.meta.json", R"({"repo_label":"stolen"})");
  // /dev/zero never reaches an end, so following this link would show as a read that does not
  // finish.
  std::filesystem::create_symlink("/dev/zero", outdir + "/insights.json");
  // The target is decodable metadata, so a followed link would be visible as the label "stolen".
  std::filesystem::create_symlink(dir.path() + "/secret/snapshot.meta.json", outdir + "/snapshot.meta.json");
  auto snap = LoadSnapshotDir(outdir);
  ASSERT_TRUE(snap.ok()) << snap.error().message();
  EXPECT_EQ((*snap)->facts->size(), 1u);
  EXPECT_FALSE((*snap)->insights);
  EXPECT_EQ((*snap)->meta.repo_label, "");

  // Insights and metadata behind links are merely left out, but facts are required, so the same
  // kind of link in place of facts.jsonl fails the load.
  std::filesystem::remove(out);
  std::filesystem::create_symlink("/dev/zero", out);
  auto zero = LoadSnapshotDir(outdir);
  ASSERT_FALSE(zero.ok());
  EXPECT_EQ(zero.error().message(), "no snapshot at " + outdir + ": open " + out + ": not a regular file");

  // The directory behind the link holds a good facts.jsonl, so the failure can only come from the
  // link itself.
  std::filesystem::create_symlink(dir.path() + "/secret", dir.path() + "/repo/linked");
  auto linked = LoadSnapshotDir(dir.path() + "/repo/linked");
  ASSERT_FALSE(linked.ok());
  EXPECT_THAT(linked.error().message(), ::testing::HasSubstr("is a symbolic link"));
}

// A run killed between its renames leaves facts.jsonl or insights.json of
// one run beside the snapshot.meta.json of the one before: a restore
// refuses the directory, naming the file, and serves nothing of it.
TEST(RestoreFromDir, ATornOutputDirectoryIsRefused) {
  const std::string three_facts = R"({"kind":"module","name":"a"})" "\n"
                                  R"({"kind":"module","name":"b"})" "\n"
                                  R"({"kind":"module","name":"c"})" "\n";
  // Two facts, the same number as recorded, so the count agrees and only the digest can tell the
  // files apart.
  const std::string two_other_facts = R"({"kind":"module","name":"x"})" "\n"
                                      R"({"kind":"module","name":"y"})" "\n";
  struct Case {
    const char* name;
    // Runs after WriteOutput and changes one file, leaving snapshot.meta.json as written.
    std::function<void(TempDir&)> tear;
    std::string want;  // after "snapshot at <out> is torn: "; OUT stands for <out>
  };
  const Case cases[] = {
      {"more facts", [&](TempDir& r) { r.Write(".tarvo/facts.jsonl", three_facts); },
       "facts.jsonl is not the one snapshot.meta.json describes (2 facts recorded, 3 read)"},
      {"other facts", [&](TempDir& r) { r.Write(".tarvo/facts.jsonl", two_other_facts); },
       "facts.jsonl is not the one snapshot.meta.json describes (digest sha256:"},
      {"other insights", [](TempDir& r) { r.Write(".tarvo/insights.json", "[]"); },
       "insights.json is not the one snapshot.meta.json describes (digest sha256:"},
      {"no insights", [](TempDir& r) { std::filesystem::remove(r.path() + "/.tarvo/insights.json"); },
       "insights.json is not the one snapshot.meta.json describes (open OUT/insights.json: no such file or "
       "directory)"},
      {"insights a device", [](TempDir& r) {
         // The name must be free first: create_symlink fails when something already exists there.
         std::filesystem::remove(r.path() + "/.tarvo/insights.json");
         std::filesystem::create_symlink("/dev/zero", r.path() + "/.tarvo/insights.json");
       },
       "insights.json is not the one snapshot.meta.json describes (open OUT/insights.json: not a regular file)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir repo;
    const std::string out = WriteOutput(repo.path());
    c.tear(repo);
    std::string want = "snapshot at " + out + " is torn: " + c.want;
    // Errors from opening a file name its full path, which is known only once this case's
    // directory exists.
    if (const size_t at = want.find("OUT"); at != std::string::npos) want.replace(at, 3, out);
    auto loaded = LoadSnapshotDir(out);
    ASSERT_FALSE(loaded.ok());
    // A prefix match, because the digest cases stop at "sha256:" and the digests themselves are
    // not spelled out.
    EXPECT_THAT(loaded.error().message(), ::testing::StartsWith(want));
    auto e = NewEngine();
    auto st = e->RestoreFromDir(out, {}, "");
    ASSERT_FALSE(st.ok());
    EXPECT_THAT(st.error().message(), ::testing::StartsWith(want));
    EXPECT_THAT(st.error().message(), ::testing::EndsWith("); generate the snapshot again"));
    // A refused restore publishes nothing, so a new engine still has no snapshot.
    EXPECT_EQ(e->Snapshot(), nullptr);
  }
}

// Counts its calls; stands for a binder that only derives an index.
class FakeIndexBinder : public plugin::IndexBinder {
 public:
  // The flag picks both the name, which the log line is checked for, and whether Bind fails.
  explicit FakeIndexBinder(bool fail) : fail_(fail) {}
  std::string Name() override { return fail_ ? "broken" : "import-aliases"; }
  plugin::BindStage Stage() override { return "post-link"; }
  void DerivesIndexOnly() override {}
  base::Status Bind(const base::Context&, facts::Store& store) override {
    // Counted before the failure is returned, so a failing binder also shows that it was called.
    ++calls;
    // Taken at the time of the call: a count of 2 shows that the restored facts were in the store
    // before the index was rebuilt.
    facts_seen = store.Count();
    if (fail_) return base::Error("boom");
    return {};
  }
  int calls = 0;
  size_t facts_seen = 0;

 private:
  bool fail_;
};

TEST(RestoreFromDir, PublishesAFrozenGraphLabelledAndIndexed) {
  TempDir repo;
  const std::string out = WriteOutput(repo.path());
  auto e = NewEngine();
  auto failing = std::make_shared<FakeIndexBinder>(true);
  auto index = std::make_shared<FakeIndexBinder>(false);
  auto plain = std::make_shared<testing::FakeBinder>("plain", "post-link");
  // Registered ahead of the working index binder, so the test also shows that one failed rebuild
  // does not keep a later one from running.
  e->RegisterBinder(failing);
  e->RegisterBinder(plain);
  e->RegisterBinder(index);
  // Held from before the restore, to show below that the restored graph is a separate store and
  // the working store was not replaced.
  const auto working = e->WorkingStore();

  ::testing::internal::CaptureStderr();
  auto st = e->RestoreFromDir(out, {{"mine", repo.path()}}, "mine");
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(st.ok()) << st.error().message();

  EXPECT_THAT(log, HasSubstr("[engine] restore: rebuilding the broken index failed: boom\n"));
  EXPECT_THAT(log, HasSubstr("[engine] restored 2 facts, 1 insights from " + out + "\n"));
  EXPECT_EQ(failing->calls, 1);
  EXPECT_EQ(index->calls, 1);
  EXPECT_EQ(index->facts_seen, 2u);
  // This binder has the same stage as the index binders, yet a restore does not run it.
  EXPECT_EQ(plain->calls, 0);

  auto store = e->Store();
  EXPECT_NE(store, working);
  EXPECT_EQ(e->WorkingStore(), working);
  EXPECT_TRUE(store->Frozen());
  ASSERT_TRUE(store->GetGraph());
  EXPECT_EQ(store->ByRepo("mine").size(), 1u);
  EXPECT_EQ(store->ByRepo("other").size(), 1u);
  ASSERT_TRUE(e->Snapshot());
  EXPECT_EQ(e->Snapshot()->meta.snapshot_id, "sha256:restored");
  EXPECT_EQ(e->Snapshot()->facts->size(), 2u);
  EXPECT_EQ(e->RepoPaths(), (RepoPathMap{{"mine", repo.path()}}));
}

TEST(RestoreFromDir, WithoutMetaRepoPathIsTheParentDirectory) {
  TempDir repo;
  const std::string out = WriteOutput(repo.path());
  // Also removes the recorded digests and count, so there is nothing to check the facts against
  // and the restore succeeds.
  std::filesystem::remove(out + "/snapshot.meta.json");
  auto e = NewEngine();
  ASSERT_TRUE(e->RestoreFromDir(out, {}, "").ok());
  const facts::SnapshotMeta& meta = e->Snapshot()->meta;
  facts::SnapshotMeta want;
  want.repo_path = repo.path();
  std::string got_json, want_json;
  base::JsonWriter gw(got_json), ww(want_json);
  // Comparing the whole encoded metadata catches any written field that was filled in besides
  // repo_path.
  facts::WriteJSON(gw, meta);
  facts::WriteJSON(ww, want);
  EXPECT_EQ(got_json, want_json);
  EXPECT_FALSE(e->RepoPaths());
  // No label given: facts keep the repository they had.
  EXPECT_EQ(e->Store()->ByRepo("").size(), 0u);
  EXPECT_EQ(e->Store()->ByRepo("other").size(), 1u);
}

// Three extractors separate the conditions for being listed: "python" is enabled and detected,
// "go" is not detected, and "not-configured" is left out although nothing marks it undetected.
// Only the first may appear.
TEST(CurrentMeta, DescribesTheWorkingTreeWithoutExtracting) {
  TempDir repo;
  repo.Write("src/app.py", "print(1)\n");
  auto e = NewEngine();
  auto enabled = std::make_shared<testing::FakeExtractor>("python");
  auto undetected = std::make_shared<testing::FakeExtractor>("go");
  undetected->detected = false;
  auto disabled = std::make_shared<testing::FakeExtractor>("not-configured");
  e->RegisterExtractor(enabled);
  e->RegisterExtractor(undetected);
  e->RegisterExtractor(disabled);

  auto meta = e->CurrentMeta(repo.path());
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->repo_path, repo.path());
  EXPECT_EQ(meta->repo_label, base::path::base(repo.path()));
  EXPECT_EQ(meta->extractors, (facts::StringList{"python"}));
  EXPECT_EQ(enabled->extract_calls, 0);
  // This version and the next are literals, so a change to either has to be made here as well.
  EXPECT_EQ(meta->tarvo_version, "0.4.29");
  EXPECT_EQ(meta->extractor_version, "v332");
  EXPECT_FALSE(meta->git);
  EXPECT_THAT(meta->generated_at, ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"));
  // Both hashes are recomputed from the engine's own configuration, so these lines check which
  // inputs are used and not the hash values themselves.
  EXPECT_EQ(meta->ignore_glob_hash, ComputeIgnoreGlobHash(e->Config().ignore, e->Config().test_globs));
  EXPECT_EQ(meta->config_hash, ComputeConfigHash(ConfigHashInputsOf(e->Config())));
  EXPECT_EQ(meta->fact_count, 0);
  EXPECT_TRUE(meta->output_hashes.empty());
}

}  // namespace
}  // namespace tarvo::engine
