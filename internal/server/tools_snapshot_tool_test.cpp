/*
 * Drives the generate_snapshot handler end to end over small repositories in a temporary tree,
 * with a real engine and server and a fake extractor. Each call goes through one helper that
 * returns the answer text, the captured log and the usage record, and the tests then look at the
 * store and at the files on disk. Because append mode depends on what earlier calls loaded, the
 * order of calls within a test matters. The last tests check the changed-file share and the drift
 * warning directly, without an engine.
 */
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/format.h"
#include "internal/engine/engine.h"
#include "internal/engine/testfakes.h"
#include "internal/engine/testutil.h"
#include "internal/server/server.h"
#include "internal/server/tools_snapshot.h"

namespace tarvo::server {
namespace {

namespace fs = std::filesystem;
using engine::testing::FakeExtractor;
using engine::testing::Git;
using engine::testing::TempDir;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// This and the text below repeat the two closing hints in full. They are matched with EndsWith, so
// the tests also fail if something is added after the hint.
constexpr std::string_view kAboutToChange =
    "\n\n**About to change code?** Call set_baseline now to freeze this snapshot as the baseline, then after "
    "editing re-run generate_snapshot and diff_snapshot to see exactly what your change did \u2014 no need to "
    "re-read files to confirm it.";
constexpr std::string_view kVerify =
    "\n\n**Verify your change:** a baseline is pinned \u2014 call diff_snapshot to see exactly what changed since "
    "set_baseline (new/resolved findings, new coupling, added/removed symbols). Re-pin from here with set_baseline "
    "if you're starting a new change.";

// Each answer starts with a record of its own, so what one call recorded cannot be mistaken for
// the result of another.
struct Answer {
  std::string text;
  bool is_error = false;
  std::string log;
  std::shared_ptr<CallRecord> record = std::make_shared<CallRecord>();
};

// An engine with one extractor that makes a module fact per .go file, a
// server over it configured for repository "a", and HOME in the temporary
// tree so that the receipts land there.
class GenerateSnapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept as an optional, so that TearDown can tell an unset HOME from an empty one and restore
    // either.
    if (const char* old = std::getenv("HOME")) old_home_ = old;
    ::setenv("HOME", t_.Mkdir("home").c_str(), 1);
    a_ = Repo("a");
    b_ = Repo("b");
    cfg_ = std::make_shared<config::Config>(config::Default());
    cfg_->repo = a_;
    cfg_->extractors = {"go"};
    // With no explainers or renderers configured, the fact counts in the tests come from
    // extraction and linking alone.
    cfg_->explainers = {};
    cfg_->renderers = {};
    auto made = engine::Engine::New(cfg_);
    // Stops the setup before the result is moved from and used.
    ASSERT_TRUE(made.ok());
    eng_ = std::move(*made);
    auto go = std::make_shared<FakeExtractor>("go");
    // Only .go files belong to the extractor, so a repository made by Repo contributes a single
    // module fact, for its main.go.
    go->owns = [](std::string_view p) { return p.ends_with(".go"); };
    eng_->RegisterExtractor(go);
    s_ = Server::New(eng_, cfg_);
  }
  void TearDown() override {
    // The server is released while HOME still points into the temporary tree.
    s_.reset();
    if (old_home_) {
      ::setenv("HOME", old_home_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

  // Writes the same main.go in every repository, so equal file names must be kept apart by the
  // store. With git set, the directory also becomes a git repository, which the cluster tests rely
  // on.
  std::string Repo(const std::string& rel, bool git = false) {
    t_.Write(rel + "/main.go", "package main\n\nfunc main() {}\n");
    const std::string dir = t_.path() + "/" + rel;
    if (git) Git(dir, {"init", "-q", "-b", "main"});
    return dir;
  }

  // Builds a fresh tool for each call, but the server and engine persist, so state carries over
  // between the calls of one test.
  Answer Call(std::map<std::string, mcp::Arguments::Item> values) {
    mcp::Arguments args;
    for (auto& [k, v] : values) args.set(k, std::move(v));
    Answer a;
    const mcp::Tool tool = GenerateSnapshotTool(*s_);
    ::testing::internal::CaptureStderr();
    // The record travels in the call context, where the handler looks it up to fill in what the
    // run generated.
    const mcp::ToolResult r = tool.handler(mcp::CallContext().with_value(a.record), args);
    a.log = ::testing::internal::GetCapturedStderr();
    for (const auto& c : r.content) a.text += c.text;
    a.is_error = r.is_error;
    return a;
  }

  // Files come back in store order, which lets a test compare the whole content of the store at
  // once.
  std::vector<std::string> StoredFiles() const {
    std::vector<std::string> out;
    for (const auto& f : eng_->Store()->All()) out.push_back(f.file.str());
    return out;
  }

  // Declared first and so destroyed last: the server and the engine are gone before the temporary
  // directory is.
  TempDir t_;
  std::optional<std::string> old_home_;
  std::string a_, b_;
  std::shared_ptr<config::Config> cfg_;
  std::shared_ptr<engine::Engine> eng_;
  std::unique_ptr<Server> s_;
};

TEST_F(GenerateSnapshot, FirstCallIndexesTheConfiguredRepositoryAndRecordsTheRun) {
  // No arguments at all, so the path comes from the configured repository.
  const Answer first = Call({});
  ASSERT_FALSE(first.is_error) << first.text << first.log;
  EXPECT_THAT(first.text, StartsWith("Snapshot generated successfully.\n\n- Repository: " + a_ + "\n- Facts: 1\n"));
  EXPECT_THAT(first.text, EndsWith(kAboutToChange));
  EXPECT_TRUE(fs::is_regular_file(a_ + "/.tarvo/facts.jsonl"));
  EXPECT_TRUE(s_->SnapshotsGenerated());

  // Recomputed from the snapshot by the same four-bytes-per-token rule, so the check does not
  // depend on the exact size of main.go.
  const int64_t tokens = eng_->Snapshot()->meta.source_bytes / 4;
  EXPECT_GT(tokens, 0);
  EXPECT_EQ(s_->LoadedCorpusTokens(), tokens);
  ASSERT_TRUE(first.record->snapshot.has_value());
  EXPECT_EQ(first.record->repo, a_);
  EXPECT_EQ(first.record->snapshot->corpus_tokens, tokens);
  EXPECT_EQ(first.record->snapshot->prior_corpus_tokens, 0);
  EXPECT_FALSE(first.record->snapshot->append);
  EXPECT_FALSE(first.record->snapshot->unchanged);
  EXPECT_EQ(first.record->snapshot->changed_fraction, -1);  // no metadata before

  // Again, unchanged: the same snapshot id, nothing changed.
  const Answer again = Call({{"repo_path", a_}});
  ASSERT_TRUE(again.record->snapshot.has_value());
  // The first call wrote its metadata under .tarvo, so this run finds an equal id and equal
  // hashes. The fraction is therefore 0 and not the -1 of a run without earlier metadata.
  EXPECT_TRUE(again.record->snapshot->unchanged);
  EXPECT_EQ(again.record->snapshot->changed_fraction, 0);
  // Indexing the served path again is not a switch, so append mode must stay off.
  EXPECT_THAT(again.text, Not(HasSubstr("Auto-appended")));

  // Pinning a baseline puts its facts in the output directory, and the closing hint changes from
  // set_baseline to diff_snapshot.
  ASSERT_TRUE(eng_->SetBaseline(a_).ok());
  EXPECT_THAT(Call({}).text, EndsWith(kVerify));
}

TEST_F(GenerateSnapshot, SwitchingRepositoriesAppendsUnlessFresh) {
  ASSERT_FALSE(Call({}).is_error);
  // Taken while only the first repository is loaded; it is the prior count expected from the
  // second run.
  const int64_t a_tokens = s_->LoadedCorpusTokens();

  // No append argument is given. The switch is noticed because the first call generated a snapshot
  // of another path.
  const Answer b = Call({{"repo_path", b_}});
  ASSERT_FALSE(b.is_error) << b.text;
  EXPECT_THAT(b.text, StartsWith("\u26a0\ufe0f **Auto-appended to the existing multi-repo store.** You snapshotted "
                                 "\"b\" while \"a\" was loaded, without append=true, so tarvo merged them into one "
                                 "store. If you meant a FRESH single-repo snapshot of \"b\", re-run with "
                                 "fresh=true.\n\n---\n\nSnapshot generated successfully.\n"));
  EXPECT_THAT(b.text, HasSubstr("\n\n**Multi-repo mode active (auto-enabled: different repo detected).** "));
  // An appended run ends with the multi-repo paragraph in place of the baseline hint.
  EXPECT_THAT(b.text, Not(HasSubstr("About to change code?")));
  EXPECT_THAT(b.log, HasSubstr("[server] auto-enabled append mode: switching from " + a_ + " to " + b_ + "\n"));
  EXPECT_EQ(eng_->Store()->Count(), 4u);  // a fact of each and a service fact per repository
  ASSERT_TRUE(b.record->snapshot.has_value());
  EXPECT_TRUE(b.record->snapshot->append);
  EXPECT_EQ(b.record->snapshot->prior_corpus_tokens, a_tokens);

  // fresh keeps the automatic append off although another repository is being served.
  const Answer fresh = Call({{"repo_path", a_}, {"fresh", true}});
  ASSERT_FALSE(fresh.is_error);
  EXPECT_THAT(fresh.text, StartsWith("Snapshot generated successfully."));
  EXPECT_THAT(fresh.text, EndsWith(kAboutToChange));
  // A single file without a repository prefix shows that the combined store was replaced and not
  // merely extended.
  EXPECT_THAT(StoredFiles(), ::testing::ElementsAre("main.go"));
}

TEST_F(GenerateSnapshot, ARestoredGraphOfAnotherRepositoryIsReplaced) {
  // Published straight into the engine, without a call of the tool, so the server still reports
  // that it has generated nothing. That is the condition that separates replacing from appending.
  auto store = std::make_shared<facts::Store>();
  store->Add({engine::testing::MakeFact("module", "restored", "old.go")});
  auto snapshot = std::make_shared<facts::Snapshot>();
  snapshot->meta.repo_path = a_;
  auto bundle = std::make_shared<engine::SnapshotBundle>();
  bundle->store = store;
  bundle->snapshot = snapshot;
  eng_->PublishForTest(bundle);

  const Answer r = Call({{"repo_path", b_}});
  ASSERT_FALSE(r.is_error) << r.text;
  EXPECT_THAT(r.log, HasSubstr("[server] discarding auto-loaded snapshot from " + a_ +
                               "; generating fresh single-repo snapshot for " + b_ + "\n"));
  EXPECT_THAT(r.text, StartsWith("Snapshot generated successfully.\n\n- Repository: " + b_ + "\n"));
  // The fact for old.go must be gone; an append would have kept it beside the new one.
  EXPECT_THAT(StoredFiles(), ::testing::ElementsAre("main.go"));
}

TEST_F(GenerateSnapshot, ArgumentErrors) {
  const std::string missing = t_.path() + "/missing";
  // Two directories whose paths differ but whose last element is the same, for the label clash
  // below.
  Repo("x/api");
  Repo("y/api");
  struct Case {
    std::string name;
    std::map<std::string, mcp::Arguments::Item> args;
    std::string want;  // a prefix of the message
  };
  // The messages are matched as prefixes, because the last one continues with the engine's own
  // error text. That case passes the argument checks and fails only when the run starts.
  const Case cases[] = {
      {"both path arguments", {{"repo_path", a_}, {"repo_paths", std::vector<std::string>{b_}}},
       "pass repo_path or repo_paths, not both"},
      {"a set with fresh", {{"repo_paths", std::vector<std::string>{b_}}, {"fresh", true}},
       "repo_paths already starts a fresh store unless append=true; drop fresh"},
      {"a set member that is no directory", {{"repo_paths", std::vector<std::string>{a_, missing}}},
       "repo path " + missing + " is not a directory"},
      {"two members with one label",
       {{"repo_paths", std::vector<std::string>{t_.path() + "/x/api", t_.path() + "/y/api"}}},
       t_.path() + "/x/api and " + t_.path() + "/y/api would share the repo label \"api\" (a repository is "
                                               "labelled by its directory name) and merge into one service node; "
                                               "list only one of them"},
      {"append without a path", {{"append", true}},
       "append=true needs repo_path (or repo_paths): the repository to add to the current store. Without it, "
       "tarvo would index the default path (" + a_ + ") instead."},
      {"fresh and append", {{"repo_path", b_}, {"fresh", true}, {"append", true}},
       "fresh and append are mutually exclusive: fresh forces a single-repo reset; append adds to the existing "
       "store. Pick one."},
      {"a repository that is not there", {{"repo_path", missing}}, "snapshot generation failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer r = Call(c.args);
    EXPECT_TRUE(r.is_error);
    EXPECT_THAT(r.text, StartsWith(c.want));
  }
  // None of the failed calls may mark a snapshot as generated, or a later call for another
  // repository would wrongly be appended.
  EXPECT_FALSE(s_->SnapshotsGenerated());
}

TEST_F(GenerateSnapshot, RepoPathsIndexOneLinkedSet) {
  // The second entry is the first with a trailing slash. It becomes the same absolute path and is
  // dropped, so the answer speaks of two repositories.
  const Answer r = Call({{"repo_paths", std::vector<std::string>{a_, a_ + "/", b_}}});
  ASSERT_FALSE(r.is_error) << r.text;
  EXPECT_THAT(r.text, StartsWith("**Indexed 2 repositories in one call (a, b).** Each one is a service node and the "
                                 "calls between them are linked.\n\n---\n\nSnapshot generated successfully.\n\n"
                                 "- Repositories (2): a (" + a_ + "), b (" + b_ + ")\n"));
  EXPECT_THAT(r.text, HasSubstr("\n\n**Multi-repo mode active.** Repo labels: a, b\n"));
  EXPECT_TRUE(fs::is_regular_file(a_ + "/.tarvo/facts.jsonl"));
  EXPECT_TRUE(fs::is_regular_file(b_ + "/.tarvo/facts.jsonl"));
  // The switch has to be off again after the set, or the next single run would be published
  // without links.
  EXPECT_FALSE(eng_->DeferLinking());
  EXPECT_EQ(eng_->Store()->Count(), 4u);  // a fact of each and a service fact per repository
  EXPECT_EQ(r.record->repo, b_);  // the last repository is reported

  // One path with append=true: the first run of a set follows the caller's choice, so the two
  // repositories already loaded stay.
  const Answer more = Call({{"repo_paths", std::vector<std::string>{Repo("c")}}, {"append", true}});
  EXPECT_THAT(more.text, StartsWith("**Indexed 1 repositories in one call (c).** Each one is a service node and the "
                                    "calls between them are linked. They were added to the repositories already "
                                    "loaded.\n\n---\n\n"));
  // The 4 facts from before plus a module fact and a service fact for the new repository.
  EXPECT_EQ(eng_->Store()->Count(), 6u);
}

TEST_F(GenerateSnapshot, AFolderOfRepositoriesIsIndexedAsACluster) {
  const std::string team = t_.Mkdir("team");
  Repo("team/api", true);
  Repo("team/web", true);
  // The tail that the first two answers share. It reaches into the summary, so it also checks that
  // nothing comes between the separator and the summary.
  const std::string one_call =
      " To index " + team + " as one repository instead, call generate_snapshot(repo_path=" + base::quote(team) +
      ", no_cluster=true).\n\n---\n\nSnapshot generated successfully.\n";

  // There is no cluster.yaml in the folder yet, so this call writes one listing both repositories.
  const Answer first = Call({{"repo_path", team}});
  ASSERT_FALSE(first.is_error) << first.text;
  EXPECT_THAT(first.text, StartsWith("**" + team + " holds 2 git repositories (api, web), indexed as a cluster.** Each "
                                     "one is a service node and the calls between them are linked. Wrote " + team +
                                     "/cluster.yaml listing them." + one_call));
  EXPECT_THAT(first.text, HasSubstr("\n\n**Multi-repo mode active (folder of repositories).** Repo labels: api, web\n"));
  EXPECT_TRUE(fs::is_regular_file(team + "/cluster.yaml"));

  // fresh does not stop the cluster; the file written before is read.
  const Answer second = Call({{"repo_path", team}, {"fresh", true}});
  EXPECT_THAT(second.text, HasSubstr(" Repositories were read from the cluster config already there, " + team +
                                     "/cluster.yaml." + one_call));

  // Without fresh this call would be appended to the cluster loaded now.
  const Answer folded = Call({{"repo_path", team}, {"no_cluster", true}, {"fresh", true}});
  ASSERT_FALSE(folded.is_error);
  EXPECT_THAT(folded.text, StartsWith("\u26a0\ufe0f **" + team + " holds 2 git repositories (api, web), indexed here "
                                      "as ONE repository.** It has no service nodes and no edges between them. To "
                                      "analyse them as a cluster, index them in one call: generate_snapshot(repo_"
                                      "paths=[\"" + team + "/api\",\"" + team + "/web\"]).\n\n---\n\nSnapshot "
                                      "generated successfully.\n\n- Repository: " + team + "\n"));

  // With append the folder is neither expanded into a cluster nor given the warning about being
  // indexed as one repository.
  const Answer appended = Call({{"repo_path", team}, {"append", true}});
  EXPECT_THAT(appended.text, StartsWith("Snapshot generated successfully."));

  const std::string broken = t_.Mkdir("broken");
  Repo("broken/one", true);
  Repo("broken/two", true);
  // An unclosed list is invalid YAML. The config exists, so it has to be read, and the failure
  // must end the call instead of falling back to the folder's names.
  t_.Write("broken/cluster.yaml", "repos: [unclosed\n");
  const Answer unreadable = Call({{"repo_path", broken}});
  EXPECT_TRUE(unreadable.is_error);
  EXPECT_THAT(unreadable.text, StartsWith("reading the cluster config in " + broken + ": "));
}

TEST(ChangedFraction, ShareOfChangedOrVanishedFiles) {
  const std::map<std::string, std::string> previous = {{"a.go", "1"}, {"b.go", "2"}, {"c.go", "3"}, {"d.go", "4"}};
  struct Case {
    std::string name;
    std::map<std::string, std::string> previous;
    std::vector<facts::FileHash> now;
    double want;
  };
  // The rows cover both reasons for -1, the exact ends 0 and 1, and a share in between: one
  // changed file of four gives 0.25.
  const Case cases[] = {
      {"no previous metadata", {}, {{"a.go", "1", ""}}, -1},
      {"no files now", previous, {}, -1},
      {"nothing changed", previous, {{"a.go", "1", ""}, {"b.go", "2", ""}, {"c.go", "3", ""}, {"d.go", "4", ""}}, 0},
      {"one changed, one new, two gone",
       previous,
       {{"a.go", "1", ""}, {"b.go", "x", ""}, {"e.go", "5", ""}, {"f.go", "6", ""}},
       // b changed, e and f new, c and d gone: 5 of 4, capped
       1},
      {"a quarter", previous, {{"a.go", "1", ""}, {"b.go", "2", ""}, {"c.go", "3", ""}, {"d.go", "x", ""}}, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(ChangedFraction(c.previous, c.now), c.want);
  }
}

TEST(DriftWarning, SaysWhetherTheTreeMovedSinceTheSnapshot) {
  engine::Drift changed;
  changed.modified = {"a.go"};
  engine::Drift unknown;
  unknown.unknown = true;
  // The inner lambda copies the drift, so the returned source stays valid after the argument of
  // this helper is gone.
  const auto source = [&](const engine::Drift& d) {
    return DriftSource([d](std::string_view) -> base::Result<engine::Drift> { return d; });
  };
  // The expected text takes its middle part from Summary(5), so the test pins the wording around
  // the summary and not the summary's own format.
  EXPECT_EQ(DriftWarning(source(changed), "/r", "diff_snapshot"),
            "the working tree has changed since the current snapshot was taken: " + changed.Summary(5) +
                " \u2014 this result describes neither the snapshot's state nor the tree's; re-run generate_snapshot "
                "and diff_snapshot again");
  EXPECT_EQ(DriftWarning(source(unknown), "/r", "diff_snapshot"),
            "could not verify that the current snapshot still matches the working tree \u2014 " + unknown.Summary(5));
  EXPECT_EQ(DriftWarning(source(engine::Drift{}), "/r", "diff_snapshot"), "");
  // The source would report a change, so the empty result shows that a missing path alone is
  // enough to stop the warning.
  EXPECT_EQ(DriftWarning(source(changed), "", "diff_snapshot"), "");
  // nullptr converts to an empty std::function, the case of a server without a drift source.
  EXPECT_EQ(DriftWarning(nullptr, "/r", "diff_snapshot"), "");

  ::testing::internal::CaptureStderr();
  // A failing source must leave the answer without a warning, and the cause must show up in the
  // log.
  const std::string failed = DriftWarning(
      [](std::string_view) -> base::Result<engine::Drift> { return base::Error("walk failed"); }, "/r", "x");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(failed, "");
  EXPECT_THAT(log, HasSubstr("[drift] could not determine drift for /r: walk failed\n"));
}

}  // namespace
}  // namespace tarvo::server
