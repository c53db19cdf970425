#include "internal/providers/builtin.h"

#include <filesystem>
#include <fstream>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/json_writer.h"
#include "internal/base/scoped_env.h"
#include "internal/providers/builtin_index.h"
#include "internal/providers/cache_testutil.h"
#include "internal/providers/rubydex/download.h"
#include "internal/providers/rubydex/testdata/standin/standin_control.h"
#include "internal/workspace/testtree.h"

namespace tarvo::providers {
namespace {

using ::testing::ElementsAre;
using testing::MemoryCache;

// Child < Parent, and one reference from Child to Parent.
constexpr const char* kWorkspaceGraph = R"({
  "documents": [{"id": 1, "uri": "file://{root}/app/child.rb"}, {"id": 2, "uri": "file://{root}/app/parent.rb"}],
  "declarations": [{"id": 10, "kind": 0, "name": "Child", "ancestors": [10, 11]},
                   {"id": 11, "kind": 0, "name": "Parent", "ancestors": [11]}],
  "definitions": [{"id": 100, "kind": 0, "declaration": 10, "doc": 1, "at": [0, 0, 2, 3]},
                  {"id": 101, "kind": 0, "declaration": 11, "doc": 2, "at": [0, 0, 1, 3]}],
  "constant_references": [{"id": 500, "doc": 1, "at": [1, 2, 1, 8], "name": "Parent", "resolves": 11}]
})";

// The census of a computed run over kWorkspaceGraph: two files and two declarations, with one skip
// because the fixture's PATH holds no bundle.
const char* const kCensus =
    R"({"files_seen":2,"declarations_parsed":2,"constructs_skipped":1,"skip_causes":[{"cause":"bundle not on PATH or not readable: workspace indexed without its gems","count":1}]})";

std::vector<std::string> Names(const std::vector<facts::Fact>& facts) {
  std::vector<std::string> out;
  for (const auto& f : facts) out.emplace_back(f.name.view());
  return out;
}

// Turns a census into one string so that a single comparison covers its counts and causes; an
// absent census reads "none", unlike one of zeros.
std::string CensusText(const std::optional<facts::ProviderCensus>& c) {
  if (!c) return "none";
  std::string out;
  base::JsonWriter w(out);
  facts::WriteJSON(w, *c);
  return out;
}

// A Ruby workspace, the user cache with the stand-in installed as the
// library (a link, so that it is the very module the test controls), no
// bundle on PATH, and an in-memory provider cache.
class BuiltInRubydex : public ::testing::Test {
 protected:
  BuiltInRubydex() {
    // An empty Gemfile is enough for the collector to index the workspace; without one it returns
    // no facts.
    repo_.Write("Gemfile");
    repo_.Mkdir("app");
    input_.repo_path = repo_.path();
    input_.files = {"app/child.rb", "app/parent.rb", "README.md"};
    // The hashes are plain labels. The index digest only takes them in as text, so changing a
    // label stands for editing the file.
    input_.hashes = {{"app/child.rb", "c1"}, {"app/parent.rb", "p1"}, {"README.md", "r1"}};
    input_.cache = &cache_;
    Script(kWorkspaceGraph);
    Install(rubydex::testing::StandinPath());
  }
  ~BuiltInRubydex() override {
    EXPECT_EQ(standin_.Live(), 0);
    EXPECT_EQ(standin_.BadFrees(), 0);
  }

  // Puts the temporary repository's path, known only at run time, in place of each {root}, so that
  // the document URIs lie inside the workspace. The 6 below is the length of that placeholder.
  void Script(std::string graph) {
    for (size_t at = graph.find("{root}"); at != std::string::npos; at = graph.find("{root}", at)) {
      graph.replace(at, 6, repo_.path());
    }
    standin_.Script(graph);
  }
  std::string Library() const { return *rubydex::LibraryPath(); }
  void Install(const std::string& module) const {
    std::filesystem::create_directories(std::filesystem::path(Library()).parent_path());
    // create_symlink fails on a path that exists, and a test may install another module over the
    // one from the constructor.
    std::filesystem::remove(Library());
    std::filesystem::create_symlink(module, Library());
  }
  // The spec names the provider and gives no command. An empty expected version accepts whichever
  // version the library has.
  outcome Run(const std::string& expected_version = "") {
    return runBuiltIn(base::Context::background(), {"rubydex", {}, expected_version, "", {}}, input_);
  }
  // A computed run that gets as far as indexing creates one graph, so an unchanged count means the
  // cache answered.
  long Indexings() const { return standin_.Calls("rdx_graph_new"); }

  // Declared ahead of the two environment overrides because their initializers read these paths.
  workspace::testing::TempTree repo_, userCache_, emptyBin_;
  base::ScopedEnv xdg_{"XDG_CACHE_HOME", userCache_.path().c_str()};
  base::ScopedEnv path_{"PATH", emptyBin_.path().c_str()};
  rubydex::testing::Standin standin_;
  MemoryCache cache_;
  Input input_;
};

// A missing library skips the provider with a reason the user can act on, and nothing is cached,
// so a later run tries again.
TEST_F(BuiltInRubydex, WithoutTheLibraryFileItIsSkippedWithTheInstallCommand) {
  std::filesystem::remove(Library());
  const outcome out = Run();
  EXPECT_TRUE(out.record.skipped);
  EXPECT_EQ(out.record.reason,
            "the Rubydex library is not installed at " + Library() + "; run `tarvo providers fetch rubydex`");
  EXPECT_TRUE(out.accepted.empty());
  EXPECT_EQ(cache_.puts, 0);
}

// The error from opening the library becomes the skip reason word for word.
TEST_F(BuiltInRubydex, ALibraryThatLacksASymbolIsTheReason) {
  Install(rubydex::testing::StandinWithoutFreeU64Path());
  const outcome out = Run();
  EXPECT_TRUE(out.record.skipped);
  EXPECT_EQ(out.record.reason, Library() + " does not export free_u64: the library is not the Rubydex build this "
                                           "tarvo was written against");
}

TEST_F(BuiltInRubydex, AComputedRunIsCheckedStampedOrderedAndCached) {
  const outcome out = Run();
  ASSERT_FALSE(out.record.skipped) << out.record.reason;
  EXPECT_EQ(out.record.version, "0.4.0");
  EXPECT_EQ(CensusText(out.record.census), kCensus);
  // ElementsAre also fixes the order, which is that of the checked output and not of the scripted
  // graph.
  EXPECT_THAT(Names(out.accepted),
              ElementsAre("rubydex-ancestor: Child -> Parent", "rubydex-ref: Child -> Parent"));
  for (const auto& f : out.accepted) {
    EXPECT_EQ(f.PropString("provider"), "rubydex");
    EXPECT_EQ(f.PropString("provider_version"), "0.4.0");
  }
  ASSERT_TRUE(out.record.reuse);
  EXPECT_EQ(out.record.reuse->computed, 2);
  EXPECT_EQ(out.record.reuse->cache, "miss");
  EXPECT_EQ(out.record.reuse->miss, "cold");

  // The index is keyed by the Ruby files with their hashes (README.md is not
  // one) and, without a Gemfile.lock, an empty lock digest.
  const std::string files = digestOf(std::vector<std::string>{"app/child.rb", "c1", "app/parent.rb", "p1"});
  // The literal is split because "\00" would be read as one octal escape and swallow the version's
  // first digit. Its length is 5+1+7+1+5+1 = 20, and the NUL after the files digest is the
  // separator before the empty lock digest.
  const std::string key = std::string("index\0rubydex\0" "0.4.0\0", 20) + files + std::string("\0", 1);
  ASSERT_EQ(cache_.next.count(key), 1u);
  EXPECT_EQ(Names(cache_.next[key]), Names(out.accepted));
  // Ten characters, a NUL and seven more make 18; the key carries neither version nor digest.
  const auto& meta = cache_.next[std::string("index-meta\0rubydex", 18)];
  ASSERT_EQ(meta.size(), 1u);
  EXPECT_EQ(meta[0].kind, "provider-index");
  EXPECT_EQ(meta[0].name, "rubydex");
  EXPECT_EQ(meta[0].PropString("meta"),
            R"({"version":"0.4.0","files_digest":")" + files + R"(","lock_digest":"","census":)" + kCensus + "}");
}

TEST_F(BuiltInRubydex, AnUnchangedWorkspaceIsServedWithoutTheLibrary) {
  const outcome first = Run();
  cache_.Turn();
  // With the library gone a computed run would be skipped, so a run that succeeds can only have
  // come from the cache.
  std::filesystem::remove(Library());
  const long before = Indexings();

  const outcome second = Run();
  ASSERT_FALSE(second.record.skipped) << second.record.reason;
  EXPECT_EQ(Indexings(), before);
  EXPECT_EQ(Names(second.accepted), Names(first.accepted));
  EXPECT_EQ(second.record.version, "0.4.0");
  EXPECT_EQ(CensusText(second.record.census), kCensus);
  ASSERT_TRUE(second.record.reuse);
  EXPECT_EQ(second.record.reuse->reused, 2);
  EXPECT_EQ(second.record.reuse->cache, "hit");
  // Both entries carried into the cache the next run reads.
  EXPECT_EQ(cache_.next.size(), 2u);
  // Turn reset the counter, so the two entries in next were carried over by Get and not written
  // anew.
  EXPECT_EQ(cache_.puts, 0);
}

// Each case computes once, turns the cache, makes one change and runs again, then compares the
// cache result and the named cause.
TEST_F(BuiltInRubydex, AMissNamesWhatChanged) {
  struct Case {
    std::string name;
    std::function<void()> change;
    std::string cache, miss;  // miss empty: served
  };
  const std::vector<Case> cases = {
      {"markdown edited", [this] { input_.hashes["README.md"] = "r2"; }, "hit", ""},
      {"ruby file edited", [this] { input_.hashes["app/child.rb"] = "c2"; }, "miss", "files"},
      {"rake file added", [this] { input_.files.push_back("lib/tasks/db.rake"); }, "miss", "files"},
      {"lock file added", [this] { repo_.Write("Gemfile.lock", "GEM\n"); }, "miss", "lockfile"},
      // The gems then come from elsewhere: an index made with Bundler is no
      // answer for a run that may not start it.
      {"bundler withheld", [this] { input_.repository_code_withheld = "pass --allow"; }, "miss", "lockfile"},
      {"ruby and lock changed",
       [this] {
         // Both digests differ here; the lock file is named because it is compared before the
         // files.
         input_.hashes["app/parent.rb"] = "p2";
         repo_.Write("Gemfile.lock", "GEM\n");
       },
       "miss", "lockfile"},
      {"index entry gone",
       [this] {
         // Erases the index but keeps the meta: the sixth character of "index-meta" is a hyphen,
         // not a NUL. All digests then agree, which ends in the "files" branch.
         for (auto it = cache_.prev.begin(); it != cache_.prev.end();) {
           it = it->first.starts_with(std::string_view("index\0", 6)) ? cache_.prev.erase(it) : std::next(it);
         }
       },
       "miss", "files"},
      {"meta unreadable",
       [this] {
         // A meta that does not parse counts as none, so the miss is "cold" although the index is
         // still there.
         facts::Fact f;
         f.kind = "provider-index";
         f.name = "rubydex";
         f.SetProp("meta", facts::Value("{not json"));
         cache_.prev[rubydexMetaKey()] = {f};
       },
       "miss", "cold"},
  };
  for (const Case& c : cases) {
    // Undoes what earlier cases did to the workspace and the input, so that each case differs from
    // the first run in its own change only.
    std::filesystem::remove(repo_.At("Gemfile.lock"));
    input_ = Input{};
    input_.repo_path = repo_.path();
    input_.files = {"app/child.rb", "app/parent.rb", "README.md"};
    input_.hashes = {{"app/child.rb", "c1"}, {"app/parent.rb", "p1"}, {"README.md", "r1"}};
    input_.cache = &cache_;
    cache_.prev.clear();
    cache_.next.clear();
    (void)Run();
    cache_.Turn();

    // Has to follow Turn, which replaces prev, because two of the cases edit prev directly.
    c.change();
    const outcome out = Run();
    ASSERT_TRUE(out.record.reuse) << c.name;
    EXPECT_EQ(out.record.reuse->cache, c.cache) << c.name;
    EXPECT_EQ(out.record.reuse->miss, c.miss) << c.name;
  }
}

TEST_F(BuiltInRubydex, AWorkspaceWithoutAGemfileIsAnEmptyResultCachedLikeAnyOther) {
  std::filesystem::remove(repo_.At("Gemfile"));
  const outcome first = Run();
  EXPECT_FALSE(first.record.skipped);
  EXPECT_TRUE(first.accepted.empty());
  EXPECT_EQ(CensusText(first.record.census),
            R"({"files_seen":0,"declarations_parsed":0,"constructs_skipped":1,"skip_causes":[{"cause":"no Gemfile: not a workspace Rubydex can index","count":1}]})");
  cache_.Turn();
  const outcome second = Run();
  ASSERT_TRUE(second.record.reuse);
  EXPECT_EQ(second.record.reuse->cache, "hit");
  // Zero facts is still a hit: serving asks whether the entry exists, not whether it holds
  // anything.
  EXPECT_EQ(second.record.reuse->reused, 0);
}

// The version is compared only after collecting, so a mismatch costs one indexing. The record
// still states the version found, and the cache is left unwritten.
TEST_F(BuiltInRubydex, AnotherExpectedVersionRunsTheCollectorThenSkips) {
  (void)Run();
  cache_.Turn();
  const long before = Indexings();
  const outcome out = Run("0.5.0");
  EXPECT_EQ(Indexings(), before + 1);  // the cache did not answer
  EXPECT_TRUE(out.record.skipped);
  EXPECT_EQ(out.record.reason, "version mismatch: this tarvo carries 0.4.0, expected 0.5.0");
  EXPECT_EQ(out.record.version, "0.4.0");
  EXPECT_TRUE(out.accepted.empty());
  EXPECT_EQ(cache_.puts, 0);
}

TEST_F(BuiltInRubydex, OneInvalidFactVoidsTheWholeOutput) {
  // An ancestor without a name makes a relation without a target; its fact
  // sorts second, after the one of A.
  Script(R"({
    "documents": [{"id": 1, "uri": "file://{root}/app/a.rb"}],
    "declarations": [{"id": 10, "kind": 0, "name": "A", "ancestors": [10, 11]},
                     {"id": 12, "kind": 0, "name": "B", "ancestors": [12, 13]},
                     {"id": 11, "kind": 0, "name": "Base"}, {"id": 13, "kind": 0, "name": ""}],
    "definitions": [{"id": 100, "kind": 0, "declaration": 10, "doc": 1, "at": [0, 0, 1, 3]},
                    {"id": 101, "kind": 0, "declaration": 12, "doc": 1, "at": [2, 0, 3, 3]}]
  })");
  const outcome out = Run();
  EXPECT_TRUE(out.record.skipped);
  // Facts are counted from 0: A's relation to Base is fact 0 and B's relation to the nameless
  // ancestor is fact 1. The valid fact 0 is dropped with it.
  EXPECT_EQ(out.record.reason, "invalid output: fact 1: relation \"implements\" has no target");
  EXPECT_TRUE(out.accepted.empty());
  EXPECT_EQ(cache_.puts, 0);
}

// Serving and recording both dereference the cache, so runBuiltIn has to pass over both when it is
// null, and reuse stays unset.
TEST_F(BuiltInRubydex, WithoutACacheItRunsAndKeepsNoReuse) {
  input_.cache = nullptr;
  const outcome out = Run();
  ASSERT_FALSE(out.record.skipped) << out.record.reason;
  EXPECT_EQ(out.accepted.size(), 2u);
  EXPECT_FALSE(out.record.reuse);
}

}  // namespace
}  // namespace tarvo::providers
