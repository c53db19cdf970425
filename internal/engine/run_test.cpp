/*
 * Runs whole snapshot runs through Engine::GenerateSnapshot on small repositories in a temporary
 * directory and checks what is published, logged and left on disk. The fixture holds a
 * configuration, two fake extractors and a fake explainer; tests adjust these, call Generate, then
 * read the engine's served state. The engine is built on first use from the shared configuration,
 * so an extractor or renderer a test adds must also be registered with it. Table-driven tests
 * reset the engine between cases, but the configuration, the fixture's fakes and their call
 * counters live on for the whole test. Failure and cancellation tests check both that nothing new
 * is published and what remains in the .tarvo directory.
 */
#include "internal/engine/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/process.h"
#include "internal/config/config.h"
#include "internal/engine/engine.h"
#include "internal/engine/testfakes.h"
#include "internal/engine/testutil.h"
#include "internal/facts/graph.h"
#include "pkg/plugin/fatal.h"

namespace tarvo::engine {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;
using testing::FakeExplainer;
using testing::FakeExtractor;
using testing::Git;
using testing::LogLines;
using testing::TempDir;

// Calls on_line with every line written to standard error while it lives.
class StderrLines {
 public:
  // Points descriptor 2 at a pipe and keeps a duplicate of the old one to restore later. The
  // callback runs on the reader thread while the code under test is still running, so whatever it
  // touches must bear use from another thread. Once fds[1] is closed, descriptor 2 is the only
  // write end this class leaves open, which lets the reader see end of file later.
  explicit StderrLines(std::function<void(const std::string&)> on_line) : on_line_(std::move(on_line)) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read_fd_ = fds[0];
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[1]);
    // The thread starts last because it reads read_fd_ and on_line_, which must be set by then.
    reader_ = std::thread([this] {
      std::string buf;
      char chunk[4096];
      ssize_t n;
      while ((n = ::read(read_fd_, chunk, sizeof chunk)) > 0) {
        buf.append(chunk, static_cast<size_t>(n));
        // A read may end in the middle of a line, so only complete lines are handed on and the
        // rest waits in buf. With "ab\ncd" the callback gets "ab" and "cd" stays until its line
        // feed arrives; text with no line feed at the end of the stream is dropped.
        for (size_t nl; (nl = buf.find('\n')) != std::string::npos; buf.erase(0, nl + 1)) {
          on_line_(buf.substr(0, nl));
        }
      }
    });
  }
  ~StderrLines() {
    ::dup2(saved_, STDERR_FILENO);  // closes the pipe's last write end
    ::close(saved_);
    // The join must follow the restoring of standard error: only when no write end is open does
    // read return 0 and end the loop. With the order reversed the join would wait forever. The
    // read end is closed after the join, since the thread uses it until then.
    reader_.join();
    ::close(read_fd_);
  }

 private:
  std::function<void(const std::string&)> on_line_;
  int read_fd_ = -1;
  int saved_ = -1;
  std::thread reader_;
};

facts::Insight InsightOf(double confidence) {
  facts::Insight i;
  i.title = "finding";
  i.confidence = confidence;
  return i;
}

// Each repository holds two sources, a README no extractor reads, a test
// file and a vendored directory that the ignore globs keep out.
class Run : public ::testing::Test {
 protected:
  // The extractors decide by suffix alone, so go_ claims x_test.go as well as a.go. No renderer is
  // enabled here; the tests that need one add it themselves.
  void SetUp() override {
    cfg_ = std::make_shared<config::Config>(config::Default());
    cfg_->extractors = {"go", "python"};
    cfg_->explainers = {"ex"};
    cfg_->renderers = {};
    go_ = std::make_shared<FakeExtractor>("go");
    go_->owns = [](std::string_view p) { return p.ends_with(".go"); };
    py_ = std::make_shared<FakeExtractor>("python");
    py_->owns = [](std::string_view p) { return p.ends_with(".py"); };
    ex_ = std::make_shared<FakeExplainer>("ex", std::vector{InsightOf(0.99), InsightOf(1.0)});
  }

  // Returns the absolute path. The argument may have several parts, as in "two/app", which lets a
  // test give two repositories the same directory name.
  std::string Repo(const std::string& rel) {
    for (const char* f : {"a.go", "b.py", "README.md", "x_test.go", "vendor/v.go"}) t_.Write(rel + "/" + f);
    return t_.path() + "/" + rel;
  }

  // Builds the engine on the first call and after engine_.reset(), registering the same fakes
  // again. A reset therefore clears the served snapshot and store but not the fakes' counters.
  // Registering is not enabling: an extractor takes part only if cfg_->extractors names it as
  // well.
  Engine& engine() {
    if (!engine_) {
      auto e = Engine::New(cfg_);
      EXPECT_TRUE(e.ok());
      engine_ = std::move(*e);
      engine_->RegisterExtractor(go_);
      engine_->RegisterExtractor(py_);
      engine_->RegisterExplainer(ex_);
    }
    return *engine_;
  }

  // Runs and returns the log it wrote.
  std::string Generate(const std::string& path, bool append,
                       base::Result<std::shared_ptr<const facts::Snapshot>>* out = nullptr) {
    // Called before the capture starts, so that nothing written while the engine is built ends up
    // in the returned log.
    Engine& e = engine();
    ::testing::internal::CaptureStderr();
    auto r = e.GenerateSnapshot({}, path, append);
    std::string log = ::testing::internal::GetCapturedStderr();
    // A caller that passes out checks the outcome itself, which is how the failing runs are
    // tested. Without it the run has to succeed.
    if (out) {
      *out = std::move(r);
    } else {
      EXPECT_TRUE(r.ok()) << r.error().message();
    }
    return log;
  }

  std::vector<std::string> Files(std::string_view repo) {
    std::vector<std::string> out;
    // The extracted files only: a union also holds the linker's service facts.
    for (const auto& f : engine().Store()->ByRepo(repo)) {
      if (f.PropString("synthetic") != "crossrepo") out.push_back(f.file.str());
    }
    return out;
  }

  TempDir t_;
  std::shared_ptr<config::Config> cfg_;
  std::shared_ptr<FakeExtractor> go_, py_;
  std::shared_ptr<FakeExplainer> ex_;
  std::unique_ptr<Engine> engine_;
};

// Checks the metadata of a complete run against the five files that Repo writes, then the
// declaration in force and the log.
TEST_F(Run, FullRunPublishesFrozenLinkedStoreAndMetadata) {
  const std::string repo = Repo("app");
  cfg_->repo = repo;  // the empty path stands for the configured one
  cfg_->intent["app"] = intent::Declaration{};
  base::Result<std::shared_ptr<const facts::Snapshot>> r = base::Error("unset");
  const std::string log = Generate("", false, &r);
  ASSERT_TRUE(r.ok()) << r.error().message();

  const auto& snap = *r;
  // Compares pointers: the snapshot returned is the very object being served, not an equal copy.
  EXPECT_EQ(engine().Snapshot(), snap);
  const auto store = engine().Store();
  EXPECT_EQ(store, engine().WorkingStore());
  EXPECT_TRUE(store->Frozen());
  ASSERT_NE(store->GetGraph(), nullptr);
  ASSERT_TRUE(snap->facts.has_value());
  EXPECT_EQ(snap->facts->size(), store->Count());

  const facts::SnapshotMeta& m = snap->meta;
  EXPECT_EQ(m.repo_path, repo);
  EXPECT_EQ(m.repo_label, "app");
  EXPECT_THAT(m.generated_at, MatchesRegex(R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z)"));
  EXPECT_EQ(m.extractors, (facts::StringList{"go", "python"}));
  EXPECT_EQ(m.explainers, (facts::StringList{"ex"}));
  EXPECT_EQ(m.renderers, facts::StringList{});  // empty, not absent
  EXPECT_EQ(m.files_seen, 3);                    // a.go, b.py, README.md
  // README.md is seen but not parsed. x_test.go is counted as skipped and yet yields a fact, which
  // is why the log speaks of 3 facts while only 2 files count as parsed.
  EXPECT_EQ(m.files_parsed, 2);
  EXPECT_EQ(m.source_bytes, 2);
  EXPECT_EQ(m.files_skipped, 1);  // x_test.go
  EXPECT_EQ(m.dirs_skipped, 1);   // vendor
  // One hash for each file seen; the test file is not among them.
  EXPECT_EQ(m.file_hashes.size(), 3u);
  EXPECT_EQ(m.fact_count, static_cast<int64_t>(store->Count()));
  EXPECT_EQ(m.insight_count, 2);
  EXPECT_EQ(m.heuristic_insights, 1);  // 0.99 counts, 1.0 does not
  EXPECT_EQ(m.tarvo_version, "0.4.29");
  EXPECT_EQ(m.extractor_version, "v332");
  EXPECT_THAT(m.snapshot_id, StartsWith("sha256:"));
  EXPECT_THAT(m.config_hash, StartsWith("sha256:"));
  EXPECT_THAT(m.ignore_glob_hash, StartsWith("sha256:"));
  EXPECT_NE(m.snapshot_id, m.config_hash);
  ASSERT_TRUE(m.census.has_value());
  EXPECT_EQ(m.census->excluded_kinds, (std::map<std::string, int64_t>{{".md", 1}}));
  EXPECT_TRUE(m.unseen.has_value());
  ASSERT_EQ(engine().Current()->members->size(), 1u);
  EXPECT_FALSE(engine().RepoPaths().has_value());

  // One repository keeps plain paths and carries its label.
  EXPECT_THAT(Files("app"), ElementsAre("a.go", "b.py", "x_test.go"));
  EXPECT_EQ(store->CountByRepo("app"), static_cast<int64_t>(store->Count()));

  // The configured declaration is in force; the repository has none of its own.
  ASSERT_TRUE(engine().Intent("app").has_value());
  // The source shows that the declaration came from cfg_->intent, where it is keyed by the
  // repository's label, "app".
  EXPECT_EQ(engine().Intent("app")->source, "cluster-config");
  EXPECT_FALSE(engine().Intent("app")->overridden);

  EXPECT_THAT(log, HasSubstr("[engine] found 3 files (1 test files, 1 skipped) in " + repo + "\n"));
  EXPECT_THAT(log, HasSubstr("[engine] extracted 3 facts using 2 extractors\n"));
  EXPECT_THAT(log, HasSubstr("[engine] extractor cache: 0 reused\n"));
  EXPECT_THAT(log, HasSubstr("[engine] built graph index ("));
  EXPECT_THAT(log, HasSubstr("[engine] produced 2 insights using 1 explainers\n"));
  EXPECT_THAT(log, HasSubstr("[engine] produced 0 artifacts using 0 renderers\n"));
  EXPECT_THAT(log, HasSubstr("[engine] snapshot generated in " + m.duration + "\n"));
  // The stage times vary from run to run, so only the order of the stages and the presence of a
  // value are checked.
  EXPECT_THAT(LogLines(log), Contains(MatchesRegex(R"(\[engine\] timings: walk=[^ ]+ hash=[^ ]+ extract=[^ ]+ )"
                                                R"(link=[^ ]+ graph=[^ ]+ explain=[^ ]+ render=[^ ]+)")));
  EXPECT_THAT(LogLines(log), Contains(MatchesRegex(R"(\[engine\] memory after snapshot: )"
                                                R"(heap=[0-9]+ MiB sys=[0-9]+ MiB \(3 facts\))")));
  EXPECT_THAT(log, Not(HasSubstr("prefixed")));
  EXPECT_THAT(log, Not(HasSubstr("cluster config overrides")));
}

// Renderers that do not show the snapshot id render while its hash runs; as
// soon as one enabled renderer may show it, every renderer is given the
// snapshot with its id. Either way each sees the whole snapshot and the
// published one carries the id and every artifact in renderer order.
TEST_F(Run, RenderersAreGivenTheSnapshotIdUnlessNoneShowsIt) {
  // The second base marks the renderer as one that does not show the id; the behaviour is
  // otherwise that of FakeRenderer, so both kinds record what they were given in the same way.
  struct IdFreeRenderer : testing::FakeRenderer, plugin::RendersWithoutSnapshotID {
    using FakeRenderer::FakeRenderer;
  };
  struct Case {
    const char* name;
    // One renderer is made for each element; true makes it an IdFreeRenderer.
    std::vector<bool> shows_no_id;
  };
  const Case cases[] = {{"one that may show it", {false}},
                        {"one that does not", {true}},
                        {"both kinds", {true, false}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new engine is needed for each case, or the renderers of the case before would still be
    // registered.
    engine_.reset();
    cfg_->renderers.clear();
    std::vector<std::shared_ptr<testing::FakeRenderer>> renderers;
    for (size_t i = 0; i < c.shows_no_id.size(); ++i) {
      const std::string name = "r" + std::to_string(i);
      const std::vector<facts::Artifact> artifact{{name + ".md", name, "text/markdown"}};
      renderers.push_back(c.shows_no_id[i] ? std::make_shared<IdFreeRenderer>(name, artifact)
                                           : std::make_shared<testing::FakeRenderer>(name, artifact));
      cfg_->renderers.push_back(name);
      engine().RegisterRenderer(renderers.back());
    }
    // True only when no element is false. {true} gives true, so the renderer must see an empty id;
    // {true, false} gives false, so both renderers must see the real one, including the one that
    // would not show it.
    const bool beside = std::find(c.shows_no_id.begin(), c.shows_no_id.end(), false) == c.shows_no_id.end();
    base::Result<std::shared_ptr<const facts::Snapshot>> r = base::Error("unset");
    // The suffix keeps the repositories apart: the cases use app-1a, app-1b and app-2a, so no case
    // finds the output directory of another.
    Generate(Repo(std::string("app-") + std::to_string(c.shows_no_id.size()) + (beside ? "b" : "a")), false, &r);
    ASSERT_TRUE(r.ok()) << r.error().message();
    const facts::Snapshot& snap = **r;
    EXPECT_THAT(snap.meta.snapshot_id, StartsWith("sha256:"));
    for (const auto& renderer : renderers) {
      EXPECT_EQ(renderer->calls, 1);
      EXPECT_EQ(renderer->seen_id, beside ? "" : snap.meta.snapshot_id);
      EXPECT_EQ(renderer->seen_facts, snap.facts->size());
      EXPECT_EQ(renderer->seen_insights, 2u);
    }
    ASSERT_TRUE(snap.artifacts.has_value());
    std::vector<std::string> names;
    for (const facts::Artifact& a : *snap.artifacts) names.push_back(a.name);
    // The artifact names follow the configured order, r0.md before r1.md, whichever renderer
    // finishes first.
    std::vector<std::string> want;
    for (const std::string& n : cfg_->renderers) want.push_back(n + ".md");
    EXPECT_EQ(names, want);
    EXPECT_EQ(snap.meta.renderers, cfg_->renderers);
  }
}

// An ordinary extractor error is recorded and the run goes on, unlike the FatalError in
// FailedRunPublishesNothingAndWritesNoCache. All 25 errors are counted, while the sample stops at
// 20, from bad00 to bad19.
TEST_F(Run, ParseErrorsAreAllCountedAndTheFirstTwentySampled) {
  cfg_->extractors.clear();
  std::vector<std::shared_ptr<FakeExtractor>> bad;
  for (int i = 0; i < 25; ++i) {
    // The two-digit number makes the order by name the same as the order of registration, so the
    // first and last entries of the sample are the same under either.
    auto e = std::make_shared<FakeExtractor>(fmt::format("bad{:02d}", i));
    e->error = base::Error("broken");
    cfg_->extractors.push_back(e->Name());
    bad.push_back(e);
  }
  for (auto& e : bad) engine().RegisterExtractor(e);
  base::Result<std::shared_ptr<const facts::Snapshot>> r = base::Error("unset");
  Generate(Repo("app"), false, &r);
  ASSERT_TRUE(r.ok());
  const facts::SnapshotMeta& m = (*r)->meta;
  EXPECT_EQ(m.parse_errors, 25);
  ASSERT_EQ(m.parse_error_sample.size(), 20u);
  EXPECT_EQ(m.parse_error_sample.front().extractor, "bad00");
  EXPECT_EQ(m.parse_error_sample.back().extractor, "bad19");
  EXPECT_EQ(m.extractors, facts::StringList{});  // empty, not absent
}

// With linking deferred the run still publishes a frozen store, but without graph, insights,
// artifacts or hashes. Leaving these out lets a reader tell such a snapshot from a finished one.
TEST_F(Run, DeferredRunPublishesUnlinkedUnionWithoutLinkFields) {
  engine().SetDeferLinking(true);
  base::Result<std::shared_ptr<const facts::Snapshot>> r = base::Error("unset");
  const std::string log = Generate(Repo("app"), false, &r);
  ASSERT_TRUE(r.ok());
  const facts::Snapshot& s = **r;
  const facts::SnapshotMeta& m = s.meta;
  EXPECT_EQ(engine().Snapshot(), *r);
  EXPECT_TRUE(engine().Store()->Frozen());
  EXPECT_EQ(engine().Store()->GetGraph(), nullptr);
  EXPECT_EQ(ex_->calls, 0);
  // Absent, since no explaining took place, whereas the renderers are an empty list. The two must
  // not be treated alike.
  EXPECT_FALSE(m.explainers.has_value());
  EXPECT_EQ(m.renderers, facts::StringList{});
  EXPECT_EQ(m.snapshot_id, "");
  EXPECT_EQ(m.config_hash, "");
  EXPECT_EQ(m.ignore_glob_hash, "");
  EXPECT_FALSE(m.coverage.has_value());
  EXPECT_FALSE(m.unseen.has_value());
  EXPECT_EQ(m.insight_count, 0);
  EXPECT_FALSE(s.insights.has_value());
  EXPECT_FALSE(s.artifacts.has_value());
  // Walking and parsing are recorded as in a full run.
  EXPECT_EQ(m.files_seen, 3);
  EXPECT_EQ(m.files_parsed, 2);
  EXPECT_TRUE(m.census.has_value());
  EXPECT_EQ(m.extractor_version, "v332");
  EXPECT_THAT(LogLines(log), Contains(MatchesRegex(R"(\[engine\] app extracted into the union in [^ ]+ )"
                                                R"(\(3 facts so far\); linking and explaining deferred )"
                                                R"(to the cluster's last turn)")));
  EXPECT_THAT(LogLines(log), Contains(MatchesRegex(R"(\[engine\] timings: walk=[^ ]+ hash=[^ ]+ extract=[^ ]+)")));
  EXPECT_THAT(log, Not(HasSubstr("built graph index")));
}

// Follows one engine through three runs: a alone, b appended, then a appended again. File paths
// gain the label as a prefix once the snapshot is a union, so a.go of both members can stand side
// by side.
TEST_F(Run, AppendModeBuildsAndReplacesMembersOfTheUnion) {
  const std::string a = Repo("a"), b = Repo("b");
  Generate(a, false);
  EXPECT_THAT(Files("a"), ElementsAre("a.go", "b.py", "x_test.go"));

  // The first append converts the single snapshot to the union form.
  std::string log = Generate(b, true);
  EXPECT_THAT(log, HasSubstr("[engine] retroactively tagged 3 existing facts with repo label \"a\"\n"));
  EXPECT_THAT(log, HasSubstr("[engine] prefixed 3 facts with repo label \"b\"\n"));
  EXPECT_THAT(Files("a"), ElementsAre("a/a.go", "a/b.py", "a/x_test.go"));
  EXPECT_THAT(Files("b"), ElementsAre("b/a.go", "b/b.py", "b/x_test.go"));
  EXPECT_EQ(engine().RepoPaths(), (RepoPathMap{{"a", a}, {"b", b}}));
  EXPECT_EQ(engine().Current()->members->size(), 2u);
  EXPECT_EQ(engine().Snapshot()->meta.files_parsed, 2);  // b's own files, prefixed

  // Running a member again replaces its facts and keeps the other's.
  // Its prior facts include the service fact the linker made for it.
  log = Generate(a, true);
  // Four facts are dropped: the three extracted from a, and the service fact added when a and b
  // were linked.
  EXPECT_THAT(log, HasSubstr("[engine] replacing \"a\" in the union: dropped its 4 prior facts\n"));
  EXPECT_THAT(log, Not(HasSubstr("retroactively")));
  EXPECT_THAT(Files("a"), ElementsAre("a/a.go", "a/b.py", "a/x_test.go"));
  EXPECT_THAT(Files("b"), ElementsAre("b/a.go", "b/b.py", "b/x_test.go"));
  EXPECT_EQ(engine().Store()->Count(), 8u);  // six extracted, one service fact per member
  EXPECT_EQ(engine().RepoPaths(), (RepoPathMap{{"a", a}, {"b", b}}));
}

// Appending the repository that is already served alone must replace its facts, not double them.
// The count stays 3 because a union of one member holds no service fact here, yet the paths are
// prefixed as in a larger union.
TEST_F(Run, AppendAfterItsOwnSingleSnapshotDropsTheCarriedFacts) {
  const std::string a = Repo("a");
  Generate(a, false);
  const std::string log = Generate(a, true);
  EXPECT_THAT(log, HasSubstr("[engine] replacing \"a\" in the union: dropped its 3 prior facts\n"));
  EXPECT_EQ(engine().Store()->Count(), 3u);
  EXPECT_THAT(Files("a"), ElementsAre("a/a.go", "a/b.py", "a/x_test.go"));
  EXPECT_EQ(engine().RepoPaths(), (RepoPathMap{{"a", a}}));
}

// Labels key both the facts and the repository paths, so two members sharing one would be mixed
// up. Each case checks that both labels keep three extracted files of their own.
TEST_F(Run, CollidingLabelsStayDistinct) {
  struct Case {
    std::string name, first, second;
    bool git;
    bool first_append;
    std::string first_label, second_label;
  };
  const std::vector<Case> cases = {
      // Two clones of one remote: the second takes its directory name.
      {"remote", "api", "web", true, false, "app", "web"},
      // Directory names alike as well: a numbered form.
      {"dirname", "one/app", "two/app", false, true, "app", "app-2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case without a union, since members left from the previous case could collide as
    // well.
    engine_.reset();
    const std::string first = Repo(c.name + "/" + c.first), second = Repo(c.name + "/" + c.second);
    if (c.git) {
      for (const auto& dir : {first, second}) {
        Git(dir, {"init", "-q", "-b", "main"});
        // Both clones get the same remote, whose last part gives the label "app". The first keeps
        // it and the second falls back to its directory name, "web".
        Git(dir, {"remote", "add", "origin", "https://githost.example/team/app.git"});
        Git(dir, {"add", "."});
        Git(dir, {"commit", "-q", "-m", "one"});
      }
    }
    // In the "dirname" case the first run is itself an append with nothing served yet, so this
    // also covers starting a union from an empty engine.
    Generate(first, c.first_append);
    const std::string log = Generate(second, true);
    // The wording is the same in both cases, although in the second no remote is set and the label
    // comes from the directory.
    EXPECT_THAT(log, HasSubstr("[engine] repo label from remote collides with \"" + first +
                               "\"; using directory name \"" + c.second_label + "\"\n"));
    EXPECT_EQ(engine().Snapshot()->meta.repo_label, c.second_label);
    EXPECT_EQ(engine().RepoPaths(), (RepoPathMap{{c.first_label, first}, {c.second_label, second}}));
    EXPECT_EQ(Files(c.first_label).size(), 3u);
    EXPECT_EQ(Files(c.second_label).size(), 3u);
  }
}

// Facts carried over from another extractor version must not be published under the current one.
// The append therefore drops the prior state and runs as if b were the only repository.
TEST_F(Run, AppendAfterAnotherExtractorVersionStartsAfresh) {
  const std::string a = Repo("a"), b = Repo("b");
  // The empty string stands for a snapshot that records no version; it counts as a mismatch too.
  for (const std::string old : {"v331", ""}) {
    SCOPED_TRACE(old);
    Generate(a, false);
    // The published snapshot is const, so a copy is changed and put in its place to imitate one
    // written by another version.
    auto stale = std::make_shared<facts::Snapshot>(*engine().Snapshot());
    stale->meta.extractor_version = old;
    engine().SetSnapshot(stale);

    const std::string log = Generate(b, true);
    EXPECT_THAT(log, HasSubstr("[engine] discarding prior state (extractor version \"" + old +
                               "\" != \"v332\") — append would mislabel carried facts\n"));
    EXPECT_EQ(engine().Store()->CountByRepo("a"), 0);
    EXPECT_THAT(Files("b"), ElementsAre("a.go", "b.py", "x_test.go"));  // not prefixed
    EXPECT_FALSE(engine().RepoPaths().has_value());
    EXPECT_EQ(engine().Current()->members->size(), 1u);
  }
}

TEST_F(Run, FailedRunPublishesNothingAndWritesNoCache) {
  struct Case {
    std::string name;
    std::function<std::string()> setup;  // the repository path
    std::string want;                    // the error text, or its beginning with a trailing "*"
  };
  // The setup runs after the engine is reset, so an extractor it registers goes to the new engine.
  // "ruby" stays enabled in cfg_ after the first case, with nothing registered under that name in
  // the later engines; the errors expected there do not depend on it.
  const std::vector<Case> cases = {
      {"fatal",
       [&] {
         cfg_->extractors.push_back("ruby");
         auto ruby = std::make_shared<FakeExtractor>("ruby");
         // Wrapping the error in FatalError is what makes it end the run, and the message then
         // names the extractor.
         ruby->error = plugin::FatalError(base::Error("boom"));
         engine().RegisterExtractor(ruby);
         return Repo("fatal");
       },
       "extraction: extractor ruby: boom"},
      {"walk", [&] { return t_.path() + "/missing"; }, "walking repo: *"},
      {"intent",
       [&] {
         // The declaration lies in the repository itself, and the expected error gives the file,
         // the index of the rule and its id.
         t_.Write("intent/tarvo-intent.yaml", "rules: [{id: r, forbid_fact: ghost, because: x}]\n");
         return Repo("intent");
       },
       t_.path() + "/intent/tarvo-intent.yaml: invalid intent declaration: rules[0] (r): *"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine_.reset();
    const std::string path = c.setup();
    base::Result<std::shared_ptr<const facts::Snapshot>> r = base::Error("unset");
    Generate(path, false, &r);
    ASSERT_FALSE(r.ok());
    // Drops the star and compares only the beginning, for errors whose ending the test does not
    // fix. "walking repo: *" accepts any message that starts with "walking repo: ".
    if (c.want.ends_with('*')) {
      EXPECT_THAT(r.error().message(), StartsWith(c.want.substr(0, c.want.size() - 1)));
    } else {
      EXPECT_EQ(r.error().message(), c.want);
    }
    // The engine is new in each case, so a null snapshot and an empty store show that the failed
    // run published nothing at all.
    EXPECT_EQ(engine().Snapshot(), nullptr);
    EXPECT_EQ(engine().Store()->Count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(path + "/.tarvo/extractor_cache.json"));
  }
}

TEST_F(Run, CancellationDuringHashingEndsTheRunUnpublished) {
  const std::string repo = Repo("app");
  {
    // Large enough that hashing is still running when the cancel lands.
    const int fd = ::open((repo + "/big.go").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Gives the file a length of 512 MiB without writing any data; the gap reads as zeros, so the
    // setup stays quick while hashing has a lot to read.
    ASSERT_EQ(::ftruncate(fd, 512LL << 20), 0);
    ::close(fd);
  }
  Engine& e = engine();
  base::Context ctx = base::Context().child();
  base::Result<std::shared_ptr<const facts::Snapshot>> r = base::Error("unset");
  {
    // The cancel has to land while the run is under way, and the "found" line marks the moment the
    // walk is done. gtest's capture hands over its text only at the end, too late for this. The
    // inner scope ends the watch, and joins its thread, before the result is checked.
    StderrLines watch([&](const std::string& line) {
      if (line.find("[engine] found ") != std::string::npos) ctx.cancel();
    });
    r = e.GenerateSnapshot(ctx, repo, false);
  }
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "context canceled");
  EXPECT_EQ(e.Snapshot(), nullptr);
  // No extraction took place, so the run really stopped before that stage and not merely before
  // publishing.
  EXPECT_EQ(go_->extract_calls, 0);
}

// What a killed run left in the output directory goes when the next run
// begins, links without what they name; the temporary file of a write
// still at work (younger than an hour) stays.
TEST_F(Run, ARunRemovesTheTemporaryFilesAKilledRunLeft) {
  const std::string repo = Repo("app");
  const std::string out = repo + "/.tarvo";
  const std::string victim = t_.Write("outside/victim", "keep");
  const std::vector<std::string> stale = {".facts.jsonl.tmp-a1", ".extractor_cache.json.tmp-b2",
                                          ".tmp-previous-c3", ".tmp-previous-d4"};
  t_.Write("app/.tarvo/.facts.jsonl.tmp-a1", "torn");
  t_.Write("app/.tarvo/.extractor_cache.json.tmp-b2", "spool");
  t_.Write("app/.tarvo/.tmp-previous-c3/facts.jsonl", "staged");
  // A link whose name matches the pattern but which points outside the output directory: the
  // cleanup must remove the link and leave the directory behind it alone.
  std::filesystem::create_symlink(t_.path() + "/outside", out + "/.tmp-previous-d4");
  t_.Write("app/.tarvo/.insights.json.tmp-e5", "a write at work");
  // Access and modification time, 1000 seconds after the epoch and so far older than an hour. The
  // e5 file keeps its fresh time and must survive.
  const timespec long_ago[2] = {{1000, 0}, {1000, 0}};
  for (const std::string& name : stale) {
    // AT_SYMLINK_NOFOLLOW sets the time of the link itself; without it the directory it points to
    // would be aged and the link would still look new.
    ASSERT_EQ(::utimensat(AT_FDCWD, (out + "/" + name).c_str(), long_ago, AT_SYMLINK_NOFOLLOW), 0) << name;
  }

  const std::string log = Generate(repo, false);
  EXPECT_THAT(log, HasSubstr("[engine] removed 4 temporary files a stopped run left in " + out + "\n"));
  for (const std::string& name : stale) {
    // symlink_status looks at the entry itself. A plain exists follows links, so a link left
    // behind with its target gone would pass for removed.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(out + "/" + name))) << name;
  }
  EXPECT_TRUE(std::filesystem::exists(out + "/.insights.json.tmp-e5"));
  EXPECT_EQ(testing::Slurp(victim), "keep");
}

// A signal while the plug-ins work: the run publishes nothing, the snapshot
// served before it stays, the extractor cache keeps the last whole run's
// entries and no temporary file is left in the output directory.
TEST_F(Run, ACancelledRunPublishesNothingAndLeavesNoTemporaryFile) {
  auto renderer = std::make_shared<testing::FakeRenderer>("r");
  cfg_->renderers = {"r"};
  engine().RegisterRenderer(renderer);
  engine().SetBatchRun(true);  // the run stages its facts.jsonl in the output directory
  const std::string repo = Repo("app");
  // A complete run, written out below, supplies the snapshot, facts.jsonl and cache that the
  // cancelled runs are compared with.
  Generate(repo, false);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(engine().WriteArtifacts(repo).ok());
  ::testing::internal::GetCapturedStderr();
  const auto before = engine().Snapshot();
  ASSERT_NE(before, nullptr);
  const std::string facts_before = testing::Slurp(repo + "/.tarvo/facts.jsonl");
  const std::string cache_file = repo + "/.tarvo/extractor_cache.json";
  const std::string cache_before = testing::Slurp(cache_file);
  ASSERT_FALSE(cache_before.empty());
  t_.Write("app/c.go");  // what the cancelled extraction reads would change the cache

  base::Context ctx;
  // The lambda holds ctx by reference, so each case can assign a new context and the same hook
  // cancels the current one.
  const auto cancel = [&] { ctx.cancel(); };
  struct Case {
    const char* stage;
    // Points at the hook inside a fake, which calls it from within its stage. The cancel thus
    // comes at a known point in the work and needs no timing.
    std::function<void()>* hook;
    bool cache_kept;  // a later stage runs after the cache of a whole extraction was saved
  };
  const Case cases[] = {
      {"extract", &go_->on_extract, true},
      {"explain", &ex_->before_explain, false},
      {"render", &renderer->on_render, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    // A cancelled context stays cancelled, so each case needs its own.
    ctx = base::Context().child();
    *c.hook = cancel;
    ::testing::internal::CaptureStderr();
    auto r = engine().GenerateSnapshot(ctx, repo, false);
    ::testing::internal::GetCapturedStderr();
    *c.hook = nullptr;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "snapshot cancelled, nothing published: context canceled");
    // Compares with the pointer saved at the start, so the same object must still be served after
    // all three cancelled runs.
    EXPECT_EQ(engine().Snapshot(), before);
    // Checked for the extract stage alone. In the later stages extraction has finished with c.go
    // included, so the cache may rightly have changed.
    if (c.cache_kept) EXPECT_EQ(testing::Slurp(cache_file), cache_before);
    EXPECT_EQ(testing::Slurp(repo + "/.tarvo/facts.jsonl"), facts_before);
    // Looks for any name containing ".tmp-", which covers the facts file staged by a batch run as
    // well as the cache's temporary file.
    for (const auto& entry : std::filesystem::directory_iterator(repo + "/.tarvo")) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
  }
}

// The calls of go_ tell the runs apart: one after the run without a cache, two after the run that
// fills it, and still two after the run that reuses it.
TEST_F(Run, ExtractorCacheIsReusedUnlessIncrementalIsOff) {
  const std::string repo = Repo("app");
  const std::string cache_file = repo + "/.tarvo/extractor_cache.json";

  cfg_->incremental = false;
  std::string log = Generate(repo, false);
  EXPECT_FALSE(std::filesystem::exists(cache_file));
  EXPECT_THAT(log, Not(HasSubstr("extractor cache")));

  // Unset, the option leaves the cache on. The engine is not rebuilt, so the change also has to
  // reach one that has already run.
  cfg_->incremental.reset();
  Generate(repo, false);
  EXPECT_TRUE(std::filesystem::exists(cache_file));
  EXPECT_EQ(go_->extract_calls, 2);
  // Taken after the run that filled the cache, so that only calls made by the next run would show.
  // The test file goes through this separate pass and does not add to extract_calls.
  const int test_ref_calls = go_->test_ref_calls;
  log = Generate(repo, false);
  EXPECT_EQ(go_->extract_calls, 2);  // served from the cache
  EXPECT_EQ(go_->test_ref_calls, test_ref_calls);  // and so is the test-reference pass
  EXPECT_THAT(log, HasSubstr("[engine] extractor go: reused 1 cached test-ref facts from 1 files\n"));
  // Three entries, one for each file that yields a fact: a.go, b.py and, through the
  // test-reference pass, x_test.go.
  EXPECT_THAT(log, HasSubstr("[engine] extractor cache: 3 reused\n"));
  EXPECT_THAT(Files("app"), ElementsAre("a.go", "b.py", "x_test.go"));
}

}  // namespace
}  // namespace tarvo::engine
