/*
 * Exercises the fatal-line writers, argument resolution, list splitting and snapshot currency, the
 * last with a real engine. The TargetTest fixture moves the process into a scratch directory with
 * HOME beneath it, records the config paths given to the engine factory, and captures both output
 * streams as strings. The currency tests resolve a target, write snapshots, and compare them with
 * the tree, in some cases after changing sources or stored metadata. Working directory and HOME
 * belong to the whole process, so fixture tests must not run on parallel threads of one process.
 */
#include "pkg/command/target.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/error.h"
#include "internal/base/json_writer.h"
#include "internal/base/scoped_env.h"
#include "internal/diff/diff.h"
#include "internal/engine/engine.h"
#include "internal/facts/snapshot.h"
#include "internal/workspace/workspace.h"
#include "pkg/bootstrap/engine.h"

namespace tarvo::command {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Keeps every write apart, so a test can tell one write from several.
struct WritesSink : base::ByteSink {
  std::vector<std::string> writes;
  base::Result<void> Write(std::string_view bytes) override {
    writes.emplace_back(bytes);
    return {};
  }
};

TEST(CmdFatal, OneLineOnStandardErrorUnderTheSubcommandAndStatusTwo) {
  std::string out;
  base::StringSink out_sink(out);
  WritesSink err;
  Runner r;
  r.out = &out_sink;
  r.err = &err;

  // Until bin.name is set the line begins with tarvo; the second call shows the name tv taking its
  // place.
  EXPECT_EQ(cmdFatal(r, "log", "reading {}: {}", "/h/log.jsonl", base::Error("boom")), 2);
  r.bin.name = "tv";
  r.own = {"upgrade"};  // a self-upgrading build adds its notice, of which none is pending here
  EXPECT_EQ(cmdFatal(r, "check", "failed to create engine: {}", base::Error("bad yaml")), 2);

  EXPECT_EQ(out, "");
  // Exactly two entries: each fatal line went out with its newline in a single write, and no
  // notice followed.
  EXPECT_EQ(err.writes, (std::vector<std::string>{"tarvo log: reading /h/log.jsonl: boom\n",
                                                  "tv check: failed to create engine: bad yaml\n"}));
}

TEST(WriteFatal, WritesToTheGivenWriterAlone) {
  std::string out, err, to;
  base::StringSink out_sink(out), err_sink(err), to_sink(to);
  Runner r;
  r.out = &out_sink;
  r.err = &err_sink;
  writeFatal(r, to_sink, "gc", "{} removed", 3);
  EXPECT_EQ(to, "tarvo gc: 3 removed\n");
  EXPECT_EQ(out + err, "");
}


// A scratch directory as the working directory, HOME inside it, and a
// runner whose engine factory builds the real engine.
class TargetTest : public ::testing::Test {
 protected:
  TargetTest() : saved_cwd_(std::filesystem::current_path()) {
    // mkdtemp replaces the X characters in place, so it needs this writable buffer.
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvo-target-XXXXXX").string();
    // Tests compare dir_ with paths resolved from the working directory. If the temporary
    // directory were reached through a symlink, the uncanonical form would be a second spelling of
    // the same path and the comparisons would fail.
    dir_ = std::filesystem::canonical(::mkdtemp(tmpl.data())).string();
    std::filesystem::create_directories(dir_ + "/home");
    home_.emplace("HOME", (dir_ + "/home").c_str());
    std::filesystem::current_path(dir_);
    r_.out = &out_sink_;
    r_.err = &err_sink_;
    r_.new_engine = [this](std::string_view path,
                           config::Origin origin) -> base::Result<std::shared_ptr<engine::Engine>> {
      // Recorded before the build is tried, so an empty list proves that a refused argument never
      // reached the factory.
      configs_.emplace_back(path);
      auto assembled = bootstrap::NewEngine(path, notes_, origin);
      if (!assembled) return assembled.error();
      std::shared_ptr<bootstrap::Engine> facade = std::move(assembled->engine);
      engine::Engine& inner = facade->Inner();
      // The aliasing constructor points at the inner engine but shares ownership of the facade, so
      // the facade lives as long as the target holding this pointer. The reference is taken first
      // because facade is moved from here.
      return std::shared_ptr<engine::Engine>(std::move(facade), &inner);
    };
  }
  ~TargetTest() override {
    // The process leaves the scratch directory before it is deleted, and the error_code overload
    // keeps a failed removal from throwing out of the destructor.
    std::filesystem::current_path(saved_cwd_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    if (notes_) std::fclose(notes_);
  }

  std::string write(const std::string& rel, const std::string& content) {
    const std::filesystem::path p = std::filesystem::path(dir_) / rel;
    std::filesystem::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the path is returned.
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  // A TypeScript repository of two modules.
  std::string tsRepo(const std::string& rel) {
    write(rel + "/src/a.ts", "export const a = 1;\n");
    write(rel + "/src/b.ts", "import { a } from './a';\nexport const b = a + 1;\n");
    write(rel + "/src/c.ts", "export const c = 3;\n");
    return dir_ + "/" + rel;
  }
  // Snapshots the repositories in turn, each alone, and writes their
  // output directories.
  void snapshotEach(engine::Engine& eng, const std::vector<std::string>& repos) {
    for (const std::string& repo : repos) {
      auto snap = eng.GenerateSnapshot(base::Context::background(), repo, false);
      // A failed ASSERT returns from this helper only; the calling test carries on with its next
      // statement.
      ASSERT_TRUE(snap.ok()) << snap.error().message();
      ASSERT_TRUE(eng.WriteArtifacts(repo).ok());
    }
  }

  std::string dir_;
  std::filesystem::path saved_cwd_;
  std::optional<base::ScopedEnv> home_;
  // The sinks are built over these strings, so the strings must be declared, and thus constructed,
  // before them.
  std::string out_, err_;
  base::StringSink out_sink_{out_}, err_sink_{err_};
  std::FILE* notes_ = std::tmpfile();
  std::vector<std::string> configs_;
  Runner r_;
};

TEST_F(TargetTest, NoArgumentWithoutConfigUsesDefaultsOverTheWorkingDirectory) {
  auto t = resolveTarget(r_, "check", "");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->label, "built-in default config");
  EXPECT_EQ(t->configPath, "skelda.yaml");
  EXPECT_EQ(t->repoPaths, std::vector<std::string>{dir_});
  EXPECT_EQ(t->historyDir, "");
  EXPECT_EQ(out_ + err_, "");
}

TEST_F(TargetTest, AFolderOfRepositoriesIndexedAsOneIsWarnedAbout) {
  // An empty .git directory in each child is enough for the fold check to name api and web.
  std::filesystem::create_directories(dir_ + "/api/.git");
  std::filesystem::create_directories(dir_ + "/web/.git");
  auto t = resolveTarget(r_, "check", "");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->repoPaths, std::vector<std::string>{dir_});
  EXPECT_EQ(out_, "");
  EXPECT_EQ(err_, workspace::FoldWarning("tarvo", dir_, {"api", "web"}));
  EXPECT_THAT(err_, StartsWith("\n"));
}

TEST_F(TargetTest, ADirectoryWithItsOwnConfigWinsOverTheRepositoriesItLists) {
  const std::string repo = tsRepo("svc");
  // Neither listed repository exists in the scratch directory. The result names svc alone because
  // resolveTarget clears the list before it asks for paths.
  const std::string config = write("svc/skelda.yaml", "repos:\n  - elsewhere\n  - other\nhistory:\n  dir: hist\n");
  auto t = resolveTarget(r_, "check", "svc");
  ASSERT_TRUE(t) << err_;
  EXPECT_EQ(configs_, std::vector<std::string>{config});
  EXPECT_EQ(t->configPath, config);
  EXPECT_EQ(t->label, "repo " + repo + " (config " + config + ")");
  EXPECT_EQ(t->repoPaths, std::vector<std::string>{repo});
  EXPECT_EQ(t->historyDir, "hist");
}

TEST_F(TargetTest, ADirectoryIsARepositoryAndAnExistingFileTheConfiguration) {
  // A directory without a configuration of its own falls back to the
  // working directory's name.
  tsRepo("plain");
  auto plain = resolveTarget(r_, "check", "plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->label, "repo " + dir_ + "/plain (built-in default config)");

  const std::string config = write("my.yaml", "output:\n  dir: out\n");
  auto file = resolveTarget(r_, "check", "my.yaml");
  ASSERT_TRUE(file) << err_;
  EXPECT_EQ(file->configPath, "my.yaml");
  // The directory call passed on the default name, and the file call passed the argument as typed,
  // without making it absolute.
  EXPECT_EQ(configs_, (std::vector<std::string>{"skelda.yaml", "my.yaml"}));
}

TEST_F(TargetTest, APathNamingNothingIsFatalAndBuildsNoEngine) {
  // A typo must never grade the working directory instead.
  tsRepo("here");
  for (const std::string arg : {"../nowhere", "nowhere.yaml", "here/typo"}) {
    err_.clear();
    EXPECT_FALSE(resolveTarget(r_, "check", arg)) << arg;
    EXPECT_EQ(err_, "tarvo check: \"" + arg +
                        "\" is neither a directory (a repository) nor an existing file (a config)\n");
  }
  EXPECT_EQ(out_, "");
  // The argument is rejected before the engine factory is called, so nothing was recorded.
  EXPECT_TRUE(configs_.empty());
}

TEST_F(TargetTest, APathNamingNothingIsFatalUnderTheSubcommandGiven) {
  // Each case pairs a full command line with the name its error must carry. The two baseline
  // actions report under baseline alone, while the constraints actions report under both words.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"impact", "src/a.ts", "nowhere"}, "impact"},
      {{"constraints", "mine", "nowhere"}, "constraints mine"},
      {{"constraints", "lint", "nowhere"}, "constraints lint"},
      {{"constraints", "explain", "src", "nowhere"}, "constraints explain"},
      {{"baseline", "pin", "nowhere"}, "baseline"},
      {{"baseline", "show", "nowhere"}, "baseline"},
      {{"endpoint", "GET /x", "nowhere"}, "endpoint"},
      {{"check", "nowhere"}, "check"},
  };
  for (const auto& [args, subcommand] : cases) {
    err_.clear();
    EXPECT_EQ(r_.Dispatch({}, args), kFatalStatus) << subcommand;
    // explain names the path it made absolute.
    EXPECT_THAT(err_, StartsWith("tarvo " + subcommand + ": \""));
    EXPECT_THAT(err_, EndsWith("nowhere\" is neither a directory (a repository) nor an existing file (a config)\n"));
  }
  EXPECT_TRUE(configs_.empty());
}

TEST_F(TargetTest, AConfigurationThatDoesNotParseIsFatalUnderCheck) {
  write("bad.yaml", "repos: [\n");
  EXPECT_FALSE(resolveTarget(r_, "check", "bad.yaml"));
  EXPECT_EQ(out_, "");
  EXPECT_THAT(err_, StartsWith("tarvo check: failed to create engine: "));
  EXPECT_THAT(err_, HasSubstr("bad.yaml"));
  // A single newline shows that the parse error brought no line breaks of its own into the fatal
  // line.
  EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1);
}

TEST(SplitList, TrimsAndDropsEmptyPieces) {
  struct Case {
    std::string value;
    std::vector<std::string> want;
  };
  // Covers blanks around and between commas, commas alone, empty input, a single piece, and a
  // repeated piece that stays repeated.
  const std::vector<Case> cases = {
      {" a, ,b ", {"a", "b"}},
      {",,,", {}},
      {"", {}},
      {"x", {"x"}},
      {"a,a,\tb\n", {"a", "a", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitList(c.value), c.want) << c.value;
}

TEST_F(TargetTest, ReadSnapshotMetaNeedsFactsAndReadableMetadata) {
  EXPECT_FALSE(readSnapshotMeta(dir_ + "/none").ok());
  // An empty facts file is enough, since only its existence is checked; the failure that follows
  // comes from the metadata.
  write("out/facts.jsonl", "");
  EXPECT_FALSE(readSnapshotMeta(dir_ + "/out").ok());  // no snapshot.meta.json
  write("out/snapshot.meta.json", R"({"repo_path":"/r","snapshot_id":"abc","generated_at":"2024-01-01T00:00:00Z"})");
  auto meta = readSnapshotMeta(dir_ + "/out");
  ASSERT_TRUE(meta.ok()) << meta.error().message();
  EXPECT_EQ(meta->snapshot_id, "abc");
  write("out/snapshot.meta.json", "{not json");
  EXPECT_FALSE(readSnapshotMeta(dir_ + "/out").ok());
}

TEST_F(TargetTest, SnapshotIsCurrentUntilTheTreeMoves) {
  const std::string repo = tsRepo("repo");
  auto t = resolveTarget(r_, "check", "repo");
  ASSERT_TRUE(t);
  engine::Engine& eng = *t->engine;
  // Nothing has been written yet, so the check stops at the stored metadata before any comparison.
  EXPECT_EQ(snapshotIsCurrent(eng, {repo}).reason, "repo holds no snapshot");
  snapshotEach(eng, {repo});

  const SnapshotCurrency fresh = snapshotIsCurrent(eng, {repo});
  EXPECT_EQ(fresh.reason, "");
  auto meta = readSnapshotMeta(eng.OutputDir(repo));
  ASSERT_TRUE(meta.ok());
  // With one member, newest is that member's own stored time.
  EXPECT_EQ(fresh.newest, meta->generated_at);
  // An empty list of members collects no time and is reported as a reason to regenerate, not as
  // current.
  EXPECT_EQ(snapshotIsCurrent(eng, {}).reason, "no members");

  // Two of the three files change, which gives the count of 2; both names fit within the limit of
  // three that snapshotIsCurrent passes to Summary.
  write("repo/src/a.ts", "export const a = 2;\n");
  write("repo/src/c.ts", "export const c = 4;\n");
  const SnapshotCurrency moved = snapshotIsCurrent(eng, {repo});
  EXPECT_EQ(moved.newest, "");
  EXPECT_EQ(moved.reason, "repo moved since its snapshot: 2 modified (e.g. src/a.ts, src/c.ts)");
}

TEST_F(TargetTest, AnotherProviderSetStillCountsAsCurrent) {
  const std::string repo = tsRepo("repo");
  auto t = resolveTarget(r_, "check", "repo");
  ASSERT_TRUE(t);
  engine::Engine& eng = *t->engine;
  snapshotEach(eng, {repo});

  const std::string meta_path = eng.OutputDir(repo) + "/snapshot.meta.json";
  auto meta = readSnapshotMeta(eng.OutputDir(repo));
  ASSERT_TRUE(meta.ok());
  facts::ProviderRecord extra;
  extra.name = "extra-provider";
  // Only the stored copy gains a provider, so it now differs from CurrentMeta in its provider set
  // while the source tree stays as it was.
  meta->providers.push_back(extra);
  auto now = eng.CurrentMeta(repo);
  ASSERT_TRUE(now);
  ASSERT_TRUE(diff::CompareMeta(*meta, *now).HasKind(diff::kProviderSet));  // the edit is seen
  std::string text;
  base::JsonWriter w(text);
  facts::WriteJSON(w, *meta);
  write(meta_path, text);  // an absolute path replaces the directory

  EXPECT_EQ(snapshotIsCurrent(eng, {repo}).reason, "");

  // The added provider is still there and was accepted just above, so the config hash alone
  // accounts for the new answer.
  meta->config_hash = "another";
  text.clear();
  base::JsonWriter again(text);
  facts::WriteJSON(again, *meta);
  write(meta_path, text);
  EXPECT_EQ(snapshotIsCurrent(eng, {repo}).reason, "repo's snapshot was written under another config");
}

TEST_F(TargetTest, MembersOfDifferentUnionsAreAnUnfinishedFanOut) {
  const std::string api = tsRepo("api");
  const std::string web = tsRepo("web");
  write("web/src/d.ts", "export const d = 4;\n");  // so the two snapshots differ
  auto t = resolveTarget(r_, "check", "");
  ASSERT_TRUE(t);
  engine::Engine& eng = *t->engine;
  // Each run covers one repository, so the two snapshots get different ids, the state an
  // interrupted fan-out would leave behind.
  snapshotEach(eng, {api, web});
  EXPECT_EQ(snapshotIsCurrent(eng, {api, web}).reason,
            "web holds a different union than the first member (a fan-out that did not finish)");
  // On its own, api has no other id to disagree with, so the same files on disk pass.
  EXPECT_EQ(snapshotIsCurrent(eng, {api}).reason, "");
}

}  // namespace
}  // namespace tarvo::command
