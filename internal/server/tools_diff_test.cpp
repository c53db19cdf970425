/*
 * Exercises the diff and receipt tools in-process, calling the handlers a real Server registers
 * over an Engine, with no transport between. Tests get a snapshot in place in two ways: Serve
 * publishes one in memory, and Generate also writes it to the repository's .tarvo directory. A
 * baseline is read from disk while the served snapshot is the other side of the comparison, so
 * most diff tests run Generate, then set_baseline, then publish a change. Session tests overwrite
 * the mark files with ids of real child processes. The tests at the end need no server and check
 * the request parsing and Markdown rendering directly.
 */
#include "internal/server/tools_diff.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/path.h"
#include "internal/engine/engine.h"
#include "internal/engine/testutil.h"
#include "internal/server/server.h"
#include "internal/server/testutil.h"

namespace tarvo::server {
namespace {

using engine::testing::TempDir;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Matched exactly, both alone and with the sentence about a replaced session pin appended, so a
// change of wording in the tool has to be made here too.
constexpr std::string_view kPinned =
    "Baseline pinned from the current snapshot.\n\nNow make your changes, re-run generate_snapshot, then call "
    "diff_snapshot to see what changed (new findings, new coupling, added/removed symbols). The baseline persists "
    "across re-snapshots until you pin a new one.";
// Matched as a prefix of the answer, as is the text for a missing previous run.
constexpr std::string_view kNoPinned =
    "No pinned baseline found. Call set_baseline after your first generate_snapshot, then make changes, re-run "
    "generate_snapshot, and diff_snapshot again. (Or pass baseline='previous' to compare against the "
    "immediately-preceding snapshot.)";
constexpr std::string_view kNoPrevious =
    "No previous snapshot yet \u2014 generate_snapshot must have run at least twice. (Or use set_baseline + "
    "baseline='pinned' for a stable task baseline.)";

// What Call brings back: the text of the content items joined in order, and the tool's own error
// flag.
struct DiffToolAnswer {
  std::string text;
  bool is_error = false;
};

// The texts of a JSON list.
std::vector<std::string> JsonTexts(const base::Value& v) {
  // A value that is not a list gives an empty result and items that are not strings are dropped. A
  // Not(Contains(...)) check on the result therefore also passes when the list is absent.
  std::vector<std::string> out;
  if (const base::ValueList* list = v.as_list()) {
    for (const auto& item : *list) {
      if (const base::Str* s = item.as_string()) out.emplace_back(s->view());
    }
  }
  return out;
}

// A child process that sleeps until the test ends it: a live agent session
// other than this server's client.
class SleepingChild {
 public:
  // The parent gets the child's id and goes on. The child sees 0, blocks in pause, and would leave
  // through _exit, so it does not run the test program's exit handlers or go on with the tests.
  SleepingChild() {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  // SIGKILL needs no cooperation from the child, and waitpid then reaps it so no zombie is left.
  // The guard matters when fork failed: kill with -1 would signal every process the user is
  // allowed to signal.
  ~SleepingChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// A process id that named a process which has ended and been reaped.
pid_t EndedPid() {
  const pid_t child = ::fork();
  // _exit ends the child at once, without flushing stdio buffers copied from the parent, which
  // could print test output twice.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// A repository "r" in a temporary tree, configured as the server's repo,
// and an engine whose served snapshot the tests publish and write to the
// output directory as a snapshot run would.
class DiffTools : public ::testing::Test {
 protected:
  // The repository is created and named in the config before the engine is made from it. The
  // engine and the server get the same config object, which the fixture keeps, so a test can
  // change cfg_ later and the server sees it.
  void SetUp() override {
    repo_ = t_.Mkdir("r");
    t_.Write("r/main.go", "package main\n");
    cfg_ = std::make_shared<config::Config>(config::Default());
    cfg_->repo = repo_;
    auto made = engine::Engine::New(cfg_);
    ASSERT_TRUE(made.ok());
    eng_ = std::move(*made);
    s_ = Server::New(eng_, cfg_);
  }

  // Serves modules of the given names, with the receipt fields given.
  void Serve(const std::vector<std::string>& modules, facts::SnapshotMeta meta = {}) {
    // Each name becomes one module fact placed at name/main.go, so "lib" gives lib/main.go; those
    // files are not created. An empty list publishes an empty store, which the tools answer as if
    // there were no snapshot.
    auto store = std::make_shared<facts::Store>();
    for (const auto& name : modules) {
      facts::Fact f;
      f.kind = "module";
      f.name = name;
      f.file = name + "/main.go";
      store->Add(f);
    }
    auto snapshot = std::make_shared<facts::Snapshot>();
    // The caller's receipt fields go in first; the repository path and fact count are then
    // overwritten, so values passed for those two have no effect.
    snapshot->meta = std::move(meta);
    snapshot->meta.repo_path = repo_;
    snapshot->meta.fact_count = static_cast<int64_t>(modules.size());
    snapshot->facts = store->FactsRef();
    // With no insights in it, a diff between two served snapshots comes from their modules alone.
    snapshot->insights = std::vector<facts::Insight>{};
    auto bundle = std::make_shared<engine::SnapshotBundle>();
    bundle->store = store;
    bundle->snapshot = snapshot;
    // Publishing changes only what the engine serves. Nothing reaches the disk, so set_baseline
    // has nothing to pin until Generate has run.
    eng_->PublishForTest(bundle);
  }
  // Serves the modules and writes them to the output directory, rotating
  // the run before into "previous".
  void Generate(const std::vector<std::string>& modules) {
    // Has to come before WriteArtifacts, which takes no snapshot argument and writes the one being
    // served.
    Serve(modules);
    ::testing::internal::CaptureStderr();
    // The result is kept and checked after the capture has ended, so a failed write does not leave
    // stderr captured for the rest of the run.
    const auto st = eng_->WriteArtifacts(repo_);
    ::testing::internal::GetCapturedStderr();
    // A fatal assertion in a helper returns from the helper, not from the test that called it.
    ASSERT_TRUE(st.ok()) << st.error().message();
  }

  // Looks the tool up by name among those registered and runs its handler directly with a default
  // call context. Arguments left out of the map are not set at all, which is how the tests reach
  // the tools' defaults.
  DiffToolAnswer Call(std::string_view tool_name, std::map<std::string, mcp::Arguments::Item> values = {}) {
    mcp::Arguments args;
    for (auto& [k, v] : values) args.set(k, std::move(v));
    for (const mcp::Tool* tool : s_->MCP().tools()) {
      if (tool->name != tool_name) continue;
      const mcp::ToolResult r = tool->handler(mcp::CallContext(), args);
      DiffToolAnswer a{"", r.is_error};
      for (const auto& c : r.content) a.text += c.text;
      return a;
    }
    // A misspelled tool name fails the test but does not stop it; the caller gets an empty answer
    // that is not marked as an error.
    ADD_FAILURE() << "no tool " << tool_name;
    return {};
  }

  std::string Out(const std::string& rel = "") const {
    return base::path::join(repo_, ".tarvo", rel);
  }
  // Writes a session mark with a fixed time. A pid of 42 gives
  // {"agent_pid":42,"at":"2026-01-02T03:04:05Z"}; a pid of 0 or less leaves the agent_pid member
  // out, as in a mark that does not say who wrote it.
  void WriteMark(const std::string& dir, const std::string& file, int64_t pid) const {
    std::filesystem::create_directories(dir);
    const std::string pid_member = pid > 0 ? "\"agent_pid\":" + std::to_string(pid) + "," : "";
    const std::string text = "{" + pid_member + "\"at\":\"2026-01-02T03:04:05Z\"}";
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // mark is complete before a tool reads it.
    std::ofstream(base::path::join(dir, file), std::ios::binary) << text;
  }

  // Declared first and so destroyed last: the directory tree outlives the server and engine that
  // work in it.
  TempDir t_;
  std::string repo_;
  std::shared_ptr<config::Config> cfg_;
  std::shared_ptr<engine::Engine> eng_;
  std::unique_ptr<Server> s_;
};

TEST_F(DiffTools, ToolsAfterTheInsightToolsInOrderWithOptionalArguments) {
  std::vector<std::string> names;
  for (const mcp::Tool* tool : s_->MCP().tools()) names.push_back(tool->name);
  // Guards the iterator arithmetic below, since end() - 5 is undefined on a shorter list.
  ASSERT_GE(names.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(names.end() - 5, names.end()),
            (std::vector<std::string>{"query_insights", "set_baseline", "diff_snapshot", "snapshot_receipt",
                                      "compare_receipts"}));
  for (const mcp::Tool* tool : s_->MCP().tools()) {
    if (tool->name == "set_baseline") {
      EXPECT_TRUE(tool->args.empty());
    }
    if (tool->name == "diff_snapshot" || tool->name == "snapshot_receipt" || tool->name == "compare_receipts") {
      for (const auto& arg : tool->args) EXPECT_FALSE(arg.required) << tool->name << " " << arg.key;
    }
  }
}

TEST_F(DiffTools, NothingServedOrAnEmptyStoreIsAToolError) {
  // The first round runs with nothing published, the second with an empty store; both must give
  // the same error.
  for (int round = 0; round < 2; ++round) {
    for (const char* tool : {"diff_snapshot", "snapshot_receipt", "compare_receipts"}) {
      const DiffToolAnswer a = Call(tool);
      EXPECT_TRUE(a.is_error) << tool;
      EXPECT_EQ(a.text, "No snapshot available. Run generate_snapshot first.") << tool;
    }
    Serve({});
  }
}

TEST_F(DiffTools, HostileNamesArePrintableInTheDelta) {
  Generate({"app"});
  // The name is in the second run alone, so comparing with "previous" has to print it as an
  // addition.
  Generate({"app", std::string(testing::kHostileName)});
  for (const char* mode : {"summary", "compact"}) {
    SCOPED_TRACE(mode);
    const DiffToolAnswer a = Call("diff_snapshot", {{"baseline", std::string("previous")}, {"output_mode", std::string(mode)}});
    EXPECT_FALSE(a.is_error) << a.text;
    testing::ExpectPrintableAnswer(a.text);
  }
}

TEST_F(DiffTools, SetBaselineWithoutFactsOnDiskSaysWhyItCouldNotPin) {
  // Serve rather than Generate, so that a snapshot is available but the output directory holds no
  // facts.
  Serve({"app"});
  const DiffToolAnswer a = Call("set_baseline");
  EXPECT_TRUE(a.is_error);
  EXPECT_THAT(a.text, StartsWith("could not set baseline: no snapshot to pin as baseline"));
}

TEST_F(DiffTools, BaselineArgumentPicksPinnedPreviousOrADirectory) {
  Generate({"app"});
  struct Case {
    std::string arg;
    std::string want_error;  // empty: the diff loads
  };
  const std::string missing = t_.path() + "/nowhere";
  // With nothing pinned and a single run, each way of naming a baseline fails with its own
  // message. An empty argument means pinned, keywords ignore case and surrounding blanks, and a
  // directory is trimmed before it is used, as the quoted path in the last message shows.
  const std::vector<Case> before = {
      {"", std::string(kNoPinned)},
      {"PINNED", std::string(kNoPinned)},
      {"  Previous ", std::string(kNoPrevious)},
      {" " + missing + "\t", "could not load baseline from \"" + missing + "\": no snapshot at " + missing},
  };
  for (const auto& c : before) {
    const DiffToolAnswer a = Call("diff_snapshot", {{"baseline", c.arg}});
    EXPECT_TRUE(a.is_error) << c.arg;
    EXPECT_THAT(a.text, StartsWith(c.want_error)) << c.arg;
  }

  ASSERT_EQ(Call("set_baseline").text, kPinned);
  Generate({"app", "lib"});  // the first run becomes "previous"
  // The first two now load the pin and the last two the rotated run, once by keyword and once by
  // its path with blanks around it.
  for (const std::string& arg : std::vector<std::string>{"", "PINNED", "  Previous ", " " + Out("previous") + " "}) {
    const DiffToolAnswer a = Call("diff_snapshot", {{"baseline", arg}});
    EXPECT_FALSE(a.is_error) << arg << ": " << a.text;
  }
}

TEST_F(DiffTools, FullModeIsTheDiffJsonWithoutAConformanceReport) {
  Generate({"app"});
  ASSERT_FALSE(Call("set_baseline").is_error);
  // Written after the snapshot reached the disk, so the tree no longer matches what was captured
  // and the diff must warn about it.
  t_.Write("r/new.go", "package main\n");  // the tree moved since the served snapshot

  const DiffToolAnswer full = Call("diff_snapshot", {{"output_mode", std::string("FULL")}});
  ASSERT_FALSE(full.is_error) << full.text;
  const base::Value v = testing::ParseJson(full.text);
  ASSERT_NE(testing::JsonAt(v, "comparability").as_map(), nullptr) << full.text;
  // Neither a target nor expected packages were passed, so Asked() is false and no report is
  // attached.
  EXPECT_TRUE(testing::JsonAt(v, "conformance").is_null());
  EXPECT_THAT(JsonTexts(testing::JsonAt(v, "comparability", "warnings")), Contains(HasSubstr("working tree")));

  // Any mode but full and compact is the summary.
  EXPECT_EQ(Call("diff_snapshot", {{"output_mode", std::string("tabular")}}).text, Call("diff_snapshot").text);
}

TEST_F(DiffTools, ADeclaredTargetPutsTheScopeSectionFirst) {
  Generate({"app"});
  ASSERT_FALSE(Call("set_baseline").is_error);
  // Publishing is enough here: the pin on disk holds app, the served snapshot app and lib, so lib
  // is the one package touched.
  Serve({"app", "lib"});  // the change adds the package lib, outside app's radius
  const std::string plain = Call("diff_snapshot").text;
  const std::string plain_compact = Call("diff_snapshot", {{"output_mode", std::string("compact")}}).text;

  // The target predicts app while the change touches lib: 0 of 1 touched packages match, giving
  // ratio 0, with lib as spillover and app as predicted but untouched. The closing blank line is
  // part of the text because the plain answer follows directly.
  const std::string spilled =
      "## Scope\n\n**Reached beyond the declared scope.** 0 of 1 package(s) touched were predicted or declared, "
      "match ratio 0.\n\nSpillover \u2014 touched but neither predicted nor declared:\n  - lib\n\nA package here "
      "was changed by something the declaration did not describe.\nThat is worth reading even when every finding "
      "is clean.\n\nPredicted but not touched (usually fine \u2014 the change was narrower than its blast "
      "radius):\n  - app\n\n";
  // Comparing with the plain answers taken above shows that declaring a target adds the section in
  // front and leaves the rest of the answer unchanged.
  EXPECT_EQ(Call("diff_snapshot", {{"target", std::string("app")}}).text, spilled + plain);
  EXPECT_EQ(Call("diff_snapshot", {{"target", std::string("app")}, {"output_mode", std::string("compact")}}).text,
            spilled + plain_compact);

  // Expecting lib keeps the change within its declared scope.
  const std::string within = Call("diff_snapshot", {{"target", std::string("app")},
                                                    {"expected_packages", std::vector<std::string>{"lib"}}})
                                 .text;
  // Declaring lib makes the one touched package an expected one, so 1 of 1 matches and the ratio
  // is 1.
  EXPECT_THAT(within, StartsWith("## Scope\n\nStayed within the declared scope. 1 of 1 package(s) touched were "
                                 "predicted or declared, match ratio 1.\n"));

  // Full mode carries the report as a member of the JSON instead of Markdown in front, so the
  // whole answer must still parse.
  const DiffToolAnswer full =
      Call("diff_snapshot", {{"target", std::string("app")}, {"output_mode", std::string("full")}});
  const base::Value v = testing::ParseJson(full.text);
  const base::Value& c = testing::JsonAt(v, "conformance");
  ASSERT_NE(c.as_map(), nullptr) << full.text;
  EXPECT_THAT(JsonTexts(testing::JsonAt(c, "analyzed_targets")), ::testing::ElementsAre("app"));
  EXPECT_THAT(JsonTexts(testing::JsonAt(c, "spillover")), ::testing::ElementsAre("lib"));
  EXPECT_THAT(JsonTexts(testing::JsonAt(c, "unrealized")), ::testing::ElementsAre("app"));
  ASSERT_NE(testing::JsonAt(v, "comparability").as_map(), nullptr);
}

TEST_F(DiffTools, AnotherLiveSessionsPinIsReportedNeverRefused) {
  SleepingChild other;
  ASSERT_GT(other.pid(), 0);
  struct Case {
    std::string name;
    int64_t client;
    int64_t pin_pid;
    bool reported;
  };
  // A pin is reported when the mark has a pid, this server knows its client, the two differ and
  // the pin's process is still running. Each case after the first breaks one of these conditions.
  const std::vector<Case> cases = {
      {"live other session", ::getpid(), other.pid(), true},
      {"this server's own client", other.pid(), other.pid(), false},
      {"ended process", ::getpid(), EndedPid(), false},
      {"no pid in the mark", ::getpid(), 0, false},
      {"no client known", 0, other.pid(), false},
  };
  Generate({"app"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Pins a real baseline so the diff can load, and does it before the mark is written so that
    // the mark under test is the one left in place.
    ASSERT_FALSE(Call("set_baseline").is_error);
    eng_->SetSessionClient(c.client);
    WriteMark(Out("baseline"), "pin.json", c.pin_pid);

    EXPECT_EQ(s_->otherSessionMark(Out("baseline"), "pin.json").has_value(), c.reported);
    const DiffToolAnswer full = Call("diff_snapshot", {{"output_mode", std::string("full")}});
    ASSERT_FALSE(full.is_error) << full.text;
    const base::Value v = testing::ParseJson(full.text);
    const auto kinds = JsonTexts(testing::JsonAt(v, "comparability", "warning_kinds"));
    if (c.reported) {
      EXPECT_THAT(kinds, Contains("other_session"));
      const bool* comparable = testing::JsonAt(v, "comparability", "comparable").as_bool();
      ASSERT_NE(comparable, nullptr);
      // A foreign pin makes the snapshots not comparable, yet the diff above still succeeded: it
      // is a warning, not an error.
      EXPECT_FALSE(*comparable);
      EXPECT_THAT(JsonTexts(testing::JsonAt(v, "comparability", "warnings")),
                  Contains(StartsWith("the baseline was pinned at 2026-01-02T03:04:05Z by another agent session")));
    } else {
      EXPECT_THAT(kinds, Not(Contains("other_session")));
    }

    // Pinning again succeeds in every case, and the answer mentions the mark it found in place,
    // naming the time that mark recorded.
    const DiffToolAnswer pinned = Call("set_baseline");
    const std::string sentence =
        "\n\nThis replaced a baseline another running agent session pinned at 2026-01-02T03:04:05Z; that "
        "session's diffs now compare against this one.";
    EXPECT_EQ(pinned.text, std::string(kPinned) + (c.reported ? sentence : ""));
  }
}

TEST_F(DiffTools, BaselineNoteReadsTheMarkTheArgumentNames) {
  SleepingChild other;
  // With this process as the client, the sleeping child's pid counts as another session.
  eng_->SetSessionClient(::getpid());
  const std::string dir = t_.Mkdir("marks");
  WriteMark(dir, "run.json", other.pid());
  // The argument chooses the mark file: "previous" reads run.json, while "pinned" or an empty
  // argument reads pin.json. Only run.json exists at this point, which is why the "pinned" check
  // below is empty until the second mark is written.
  EXPECT_EQ(s_->baselineNote(dir, " PREVIOUS "),
            "the previous run was taken at 2026-01-02T03:04:05Z by another agent session that is still running on "
            "this repository, so this compares against that session's snapshot, not this session's last one");
  EXPECT_EQ(s_->baselineNote(dir, "pinned"), "");  // no pin.json
  WriteMark(dir, "pin.json", other.pid());
  EXPECT_THAT(s_->baselineNote(dir, ""), StartsWith("the baseline was pinned at 2026-01-02T03:04:05Z"));
  EXPECT_EQ(s_->baselineNote(dir, dir), "");  // a directory argument says nothing
}

TEST_F(DiffTools, CompareReceiptsLoadErrorsByArgument) {
  Serve({"app"});
  // Has metadata and a receipt but no facts. That is not enough to load as a baseline, and the
  // error must mention facts.jsonl.
  const std::string receipts_only = t_.Mkdir("receipts");
  t_.Write("receipts/snapshot.meta.json", "{}");
  t_.Write("receipts/receipt.json", "{}");
  struct Case {
    std::string arg;
    std::string want;
  };
  // Keywords are trimmed and matched without case as in diff_snapshot, but its directory argument
  // is trimmed and this one is not: the leading blank stays in both the quoted path and the
  // reason.
  const std::vector<Case> cases = {
      {" Pinned",
       "No pinned baseline found. Call set_baseline after your first generate_snapshot, then compare_receipts "
       "again. (Or pass baseline='previous'.)"},
      {"previous", "No previous snapshot yet \u2014 generate_snapshot must have run at least twice."},
      {receipts_only, "could not load baseline from \"" + receipts_only + "\": no snapshot at " + receipts_only},
      // A directory is used as typed, blanks included.
      {" " + receipts_only, "could not load baseline from \" " + receipts_only + "\": no snapshot at  "},
  };
  for (const auto& c : cases) {
    const DiffToolAnswer a = Call("compare_receipts", {{"baseline", c.arg}});
    EXPECT_TRUE(a.is_error) << c.arg;
    EXPECT_THAT(a.text, StartsWith(c.want)) << c.arg;
  }
  EXPECT_THAT(Call("compare_receipts", {{"baseline", receipts_only}}).text, HasSubstr("facts.jsonl"));
}

TEST_F(DiffTools, SnapshotReceiptRendersOrWritesTheServedMeta) {
  facts::SnapshotMeta meta;
  meta.snapshot_id = "snap-1";
  Serve({"app"}, meta);
  const DiffToolAnswer summary = Call("snapshot_receipt");
  EXPECT_FALSE(summary.is_error);
  EXPECT_THAT(summary.text, StartsWith("# Snapshot receipt\n\n## Provenance\n\n- **Snapshot ID:** `snap-1`\n"));

  // The output mode is trimmed and matched without case too, so " Full" gives the JSON receipt.
  const DiffToolAnswer full = Call("snapshot_receipt", {{"output_mode", std::string(" Full")}});
  EXPECT_EQ(testing::JsonText(testing::ParseJson(full.text), "snapshot_id"), "snap-1");
}

TEST_F(DiffTools, DriftOfARepositoryWithoutItsOwnSnapshotIsUnknown) {
  Serve({"app"});
  const std::string other = t_.Mkdir("other");
  // A snapshot is being served, but for another repository. It says nothing about this one, so the
  // result is a successful "unknown" with a reason rather than an error.
  auto drift = s_->driftOf(other);
  ASSERT_TRUE(drift.ok());
  EXPECT_TRUE(drift->unknown);
  EXPECT_EQ(drift->reason,
            "this repository has no snapshot of its own on disk, so whether the graph still matches its working "
            "tree cannot be verified");

  // Valid JSON of the wrong shape, an array in place of an object. Metadata that exists but cannot
  // be used is an error, unlike metadata that is absent.
  t_.Write("other/.tarvo/snapshot.meta.json", "[1,2]");
  EXPECT_FALSE(s_->driftOf(other).ok());
}

TEST_F(DiffTools, CurrentRepoPathIsTheServedOneElseTheConfiguredMadeAbsolute) {
  // Changed after the server was built and before anything is served, so the answer must come from
  // the shared config, made absolute. Once a snapshot is published, its own repository path wins.
  cfg_->repo = "some/where";
  auto abs = base::path::abs("some/where");
  ASSERT_TRUE(abs.ok());
  EXPECT_EQ(s_->currentRepoPath(), *abs);
  Serve({"app"});
  EXPECT_EQ(s_->currentRepoPath(), repo_);
  EXPECT_EQ(s_->resolveBaselineDir(repo_, " Previous"), repo_ + "/.tarvo/previous");
}

TEST(ConformanceRequest, RadiusBoundsAreClampedToTheirRanges) {
  struct Case {
    int64_t depth, nodes;
    int want_depth, want_nodes;
  };
  // Zero and negative values give the defaults 3 and 200, not the lower bound 1. Values that are
  // too large are cut to the top of the range, so 50 becomes 10 and 9999 becomes 500, and values
  // within range pass unchanged.
  const std::vector<Case> cases = {
      {0, 0, 3, 200}, {-4, -1, 3, 200}, {50, 9999, 10, 500}, {1, 1, 1, 1}, {7, 321, 7, 321},
  };
  for (const auto& c : cases) {
    mcp::Arguments args;
    args.set("max_depth", c.depth);
    args.set("max_nodes", c.nodes);
    const ConformanceRequest r = ConformanceRequestOf(args);
    EXPECT_EQ(r.max_depth, c.want_depth) << c.depth;
    EXPECT_EQ(r.max_nodes, c.want_nodes) << c.nodes;
  }
  // No arguments means no report is asked for; expected packages alone, without a target, are
  // enough to ask for one.
  mcp::Arguments only_expected;
  EXPECT_FALSE(ConformanceRequestOf(only_expected).Asked());
  only_expected.set("expected_packages", std::vector<std::string>{"pkg/a"});
  EXPECT_TRUE(ConformanceRequestOf(only_expected).Asked());
}

TEST(ConformanceFirst, TheScopeSectionLeadsWhenThereIsOne) {
  EXPECT_EQ(conformanceFirst(std::nullopt, "# Diff\n"), "# Diff\n");
  EXPECT_EQ(conformanceFirst(ConformanceReport{}, "# Diff\n"), "# Diff\n");
  // The two leading line breaks are dropped. The section already ends in one line feed, so the one
  // added between the parts makes a blank line before the diff.
  EXPECT_EQ(conformanceFirst(ConformanceReport{"\n\n## Scope\n\nx\n", {}}, "# Diff\n"), "## Scope\n\nx\n\n# Diff\n");
}

TEST(RenderReceipt, EveryLineInOrder) {
  facts::Receipt r;
  r.snapshot_id = "s1";
  r.tarvo_version = "0.4.29";
  r.generated_at = "2026-01-02T03:04:05Z";
  r.duration = "1.5s";
  r.repo_path = "/w/app";
  // Empty text renders as a dash, the 40-digit commit is cut to its first 12 digits, and the flag
  // adds the dirty note.
  r.git = facts::GitInfo{"", "0123456789abcdef0123456789abcdef01234567", true, ""};
  r.extractors = facts::StringList{"go", "typescript"};
  r.config_hash = "cafe";
  r.fact_count = 12;
  r.insight_count = 3;
  r.quality.files_seen = 9;
  r.quality.files_parsed = 7;
  r.quality.files_skipped = 1;
  r.quality.dirs_skipped = 2;
  r.quality.parse_errors = 2;
  r.quality.heuristic_insights = 1;
  // Rendered in this order as services, coverage gaps and unresolved edges.
  r.quality.coverage = facts::CoverageSummary{2, 1, 4};
  // Messages are made to fit one Markdown line: the line break becomes a space and the pipe is
  // escaped. The second entry has no file name, so its parentheses are left out.
  r.quality.parse_error_sample = {{"go", "a.go", "bad\ntoken | here"}, {"ts", "", "broken"}};
  EXPECT_EQ(renderReceipt(r),
            "# Snapshot receipt\n\n## Provenance\n\n"
            "- **Snapshot ID:** `s1`\n"
            "- **tarvo version:** 0.4.29\n"
            "- **Generated:** 2026-01-02T03:04:05Z (1.5s)\n"
            "- **Repository:** /w/app\n"
            "- **Git:** \u2014 @ `0123456789ab` \u2014 **dirty (uncommitted changes)**\n"
            "- **Extractors:** go, typescript\n"
            "- **Config hash:** `cafe`\n"
            "- **Facts:** 12 \u00b7 **Insights:** 3\n\n"
            "## Extraction quality\n\n"
            "- **Files:** 7 parsed / 9 seen \u00b7 1 file(s) + 2 directory tree(s) skipped by ignore globs\n"
            "- **Parse errors:** 2\n"
            "- **Heuristic insights:** 1 of 3 (confidence < 1.0; the rest are structural facts)\n"
            "- **Cross-repo coverage:** 2 service(s), 1 coverage gap(s), 4 unresolved edge(s)\n"
            "\n**Parse-error sample:**\n"
            "- [go] bad token \\| here (a.go)\n"
            "- [ts] broken\n"
            "\n_Use output_mode='full' for the complete JSON receipt (output hashes, skipped-path sample, per-metric "
            "detail)._\n");

  // Shows which lines depend on data. The config hash, cross-repo coverage and error sample
  // disappear when unset, while the other lines stay, with a dash for missing text, zeros for
  // counts and nothing after "Extractors".
  facts::Receipt bare;
  bare.duration = "0s";
  EXPECT_EQ(renderReceipt(bare),
            "# Snapshot receipt\n\n## Provenance\n\n"
            "- **Snapshot ID:** `\u2014`\n"
            "- **tarvo version:** \u2014\n"
            "- **Generated:** \u2014 (0s)\n"
            "- **Repository:** \u2014\n"
            "- **Git:** not a git repository\n"
            "- **Extractors:** \n"
            "- **Facts:** 0 \u00b7 **Insights:** 0\n\n"
            "## Extraction quality\n\n"
            "- **Files:** 0 parsed / 0 seen \u00b7 0 file(s) + 0 directory tree(s) skipped by ignore globs\n"
            "- **Parse errors:** 0\n"
            "- **Heuristic insights:** 0 of 0 (confidence < 1.0; the rest are structural facts)\n"
            "\n_Use output_mode='full' for the complete JSON receipt (output hashes, skipped-path sample, per-metric "
            "detail)._\n");
}

}  // namespace
}  // namespace tarvo::server
