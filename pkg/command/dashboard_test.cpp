/*
 * Drives the dashboard command with real engines and real snapshots on disk, but with a fake
 * server start and a fake browser opener. Run() passes a cancelled context, so the command goes
 * through its whole startup and returns at once; Serve() keeps it alive on a second thread until
 * Stop(), which the reload tests need. The fake start hands the served engine and the options to
 * the test, which then plays the page by calling opts_.Refresh itself. The engine pointer refers
 * to an object inside the running command and must not be followed after Stop() or Run().
 */
#include "pkg/command/dashboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/base/scoped_env.h"
#include "internal/engine/receipts.h"
#include "pkg/bootstrap/dashboard_state.h"
#include "pkg/bootstrap/engine.h"
#include "pkg/command/engine_factory_test.h"
#include "pkg/status/instances.h"
#include "pkg/status/report.h"

namespace tarvo::command {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr int kFakePort = 43210;

const char* const kUsage =
    "Usage: tarvo dashboard [--open] [repo_path|config_path]\n"
    "\n"
    "Start a local dashboard for this repository. An MCP server is not required.\n"
    "Use Refresh to load a newer snapshot written by Tarvo; the dashboard never regenerates source itself.\n"
    "\n"
    "Options:\n"
    "  --open         launch the dashboard in the default browser\n"
    "\n"
    "The server binds to 127.0.0.1 and stays attached until Ctrl-C.\n"
    "Run `tarvo --status` in another terminal to recover its URL.\n"
    "If Safari blocks local HTTP in HTTPS-Only mode, allow this local address or use another browser.\n";

// The command over real engines with a fake dashboard server that records
// what it was given, and a browser opener that records its argument vector.
class DashboardCommand : public testing::RunnerTest {
 protected:
  // The variable is controlled for the whole fixture because it decides the stable port; the
  // expected 7171 must not depend on the environment the tests run in.
  DashboardCommand() : stable_port_("TARVO_DASHBOARD_PORT", nullptr) {
    r_.bin.name = "tarvo";
    // Wraps the real loader, so loads_ counts the load at startup as well as those made by
    // Refresh.
    r_.dashboard_seams.load_snapshot = [this](engine::Engine& e, const config::Config& c) {
      ++loads_;
      return bootstrap::LoadDashboardSnapshot(e, c);
    };
    r_.dashboard_seams.graph_state = bootstrap::GraphStateFunc;
    r_.dashboard_seams.start = [this](dashboard::Engine& e,
                                      dashboard::Options o) -> base::Result<std::shared_ptr<dashboard::Server>> {
      served_ = &e;
      // Copied before o is moved into the server below. The copied Refresh shares ownership of the
      // reloader, but the engine it refers to still ends with the command.
      opts_ = o;
      if (!start_error_.empty()) return base::Error(start_error_);
      auto server = std::make_shared<dashboard::Server>(kFakePort, e, std::move(o));
      // Set last, after served_ and opts_: Serve() waits for this atomic flag, and seeing it true
      // makes the earlier writes visible to the test thread.
      started_ = true;
      return server;
    };
    r_.dashboard_seams.start_opener = [this](const std::vector<std::string>& argv) {
      opened_ = argv;
      return opener_result_;
    };
    // The space in the name shows up in the quoted generate command and in the instance label.
    repo_ = t_.Mkdir("my repo");
    t_.Write("my repo/src/a.ts", "export function a() {\n  return 1;\n}\n");
  }

  // Runs the command to its end with a context that is already cancelled.
  int Run(const std::vector<std::string>& args) {
    clearStreams();
    base::Context ctx = base::Context::background().child();
    // Cancelled beforehand, so the wait at the end of Dashboard returns immediately.
    ctx.cancel();
    return r_.Dashboard(ctx, args);
  }

  // Runs the command on a thread of its own until Stop, once the fake
  // server has started; the engine and the reloader live only as long.
  void Serve(const std::vector<std::string>& args) {
    clearStreams();
    // args is captured by value because the thread outlives this call.
    serving_ = std::thread([this, args] { code_ = r_.Dashboard(serve_ctx_, args); });
    // Polls up to 1000 times at 10 ms, about ten seconds, so a command that fails before starting
    // its server ends in a failed assertion, not a hang.
    for (int i = 0; i < 1000 && !started_; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(started_);
  }
  int Stop() {
    // Cancel before join, or the join would wait forever. The join also makes code_ and err_
    // settled to read. The context stays cancelled, so a test can serve only once.
    serve_ctx_.cancel();
    serving_.join();
    return code_;
  }
  ~DashboardCommand() override {
    // A failed assertion can leave a test before its Stop(). Destroying a joinable std::thread
    // terminates the process, and the thread still uses this fixture's members.
    if (serving_.joinable()) Stop();
  }

  // A snapshot of the repository on disk, as a run of the program writes it.
  void WriteSnapshot() {
    // Uses an engine of its own, so the served engine can learn of the new snapshot only through
    // the files, as with a separate run.
    auto assembled = bootstrap::NewEngine(repo_ + "/skelda.yaml", notes_);
    ASSERT_TRUE(assembled.ok()) << assembled.error().message();
    assembled->config->repo = repo_;
    ASSERT_TRUE(assembled->engine->GenerateSnapshot(base::Context::background(), repo_, false).ok());
    ASSERT_TRUE(assembled->engine->WriteArtifacts(repo_).ok());
  }

  std::string SnapshotDir() const { return repo_ + "/.tarvo"; }

  base::ScopedEnv stable_port_;
  base::Context serve_ctx_ = base::Context::background().child();
  std::thread serving_;
  // Not a status the command returns, so a run that never finished cannot pass for success.
  int code_ = -1;
  std::string repo_;
  int loads_ = 0;
  std::atomic<bool> started_{false};
  dashboard::Engine* served_ = nullptr;
  dashboard::Options opts_;
  std::string start_error_;
  std::vector<std::string> opened_;
  base::Status opener_result_;
};

TEST_F(DashboardCommand, HelpPrintsTheUsage) {
  for (const char* flag : {"-h", "--help"}) {
    EXPECT_EQ(Run({flag}), 0);
    EXPECT_EQ(err_, kUsage);
  }
  EXPECT_EQ(engines_, 0);
}

TEST_F(DashboardCommand, FlagErrorsPrintTheUsageAndEndWithStatusTwo) {
  EXPECT_EQ(Run({"--bogus"}), 2);
  // The error appears twice: the flag set prints it with the usage, then the fatal message repeats
  // it. The word dashboard is doubled there because both the prefix and the message carry it.
  EXPECT_EQ(err_, std::string("flag provided but not defined: -bogus\n") + kUsage +
                      "tarvo dashboard: dashboard: flag provided but not defined: -bogus\n");
  EXPECT_EQ(Run({"--open=maybe"}), 2);
  EXPECT_THAT(err_, EndsWith("tarvo dashboard: dashboard: invalid boolean value \"maybe\" for -open: parse error\n"));
  EXPECT_EQ(engines_, 0);
}

TEST_F(DashboardCommand, TargetsAreCheckedBeforeAnythingIsLoaded) {
  // The number of words is checked first, so two valid targets fail without being looked up.
  EXPECT_EQ(Run({repo_, repo_}), 2);
  EXPECT_EQ(err_, "tarvo dashboard: dashboard accepts at most one repository or config path\n");
  EXPECT_EQ(Run({t_.path() + "/nothing here"}), 2);
  EXPECT_EQ(err_, "tarvo dashboard: cannot use target \"" + t_.path() + "/nothing here\": stat " + t_.path() +
                      "/nothing here: no such file or directory\n");
  EXPECT_EQ(engines_, 0);
  EXPECT_EQ(loads_, 0);
  EXPECT_FALSE(started_);
}

TEST_F(DashboardCommand, WithoutASnapshotItSaysWhereItWatchesAndHowToGenerate) {
  Serve({repo_});
  // The first request after a snapshot is written loads it.
  ASSERT_TRUE(opts_.Refresh);
  // No receipt exists, so the marker is empty and Refresh answers false without calling the
  // loader.
  EXPECT_THAT(opts_.Refresh(), ::testing::Truly([](const base::Result<bool>& r) { return r.ok() && !*r; }));
  WriteSnapshot();
  // The receipt's digest now differs from the empty marker kept since startup, which triggers the
  // load.
  auto changed = opts_.Refresh();
  ASSERT_TRUE(changed.ok()) << changed.error().message();
  EXPECT_TRUE(*changed);
  EXPECT_EQ(served_->ActiveRepo(), repo_);
  ASSERT_EQ(Stop(), 0);

  EXPECT_EQ(err_, "Loading dashboard snapshot from " + SnapshotDir() +
                      "...\n"
                      "Dashboard running\n"
                      "Snapshot: none yet (watching " + SnapshotDir() + ")\n"
                      "Generate: tarvo --generate \"" + repo_ + "\"\n"
                      "Open: http://127.0.0.1:43210\n"
                      "Bookmarkable URL: http://127.0.0.1:7171\n"
                      "Press Ctrl-C to stop.\n");
  // One load at startup and one after WriteSnapshot; the first Refresh added none.
  EXPECT_EQ(loads_, 2);
  EXPECT_NE(opts_.Tracker, nullptr);
  EXPECT_EQ(opts_.StablePort, 7171);
  EXPECT_EQ(opts_.SnapshotPath, SnapshotDir());
  EXPECT_EQ(opts_.GenerateCommand, "tarvo --generate \"" + repo_ + "\"");
  // Written out literally, so it has to be changed together with engine::kExtractorVersion.
  EXPECT_EQ(opts_.CurrentExtractorVersion, "v332");
  EXPECT_EQ(opts_.HistoryDir, "");
  EXPECT_TRUE(opened_.empty());
}

TEST_F(DashboardCommand, WithoutATargetTheGenerateCommandNamesNone) {
  const fs::path before = fs::current_path();
  fs::current_path(repo_);
  // Overrides the fixture's setting for this test; off gives stable port 0, and the bookmark line
  // is then omitted.
  base::ScopedEnv no_stable_port("TARVO_DASHBOARD_PORT", "off");
  const int code = Run({});
  // The working directory belongs to the whole process, so it is restored before an assertion can
  // end the test.
  fs::current_path(before);
  ASSERT_EQ(code, 0) << err_;
  EXPECT_EQ(opts_.GenerateCommand, "tarvo --generate");
  EXPECT_THAT(err_, HasSubstr("Generate: tarvo --generate\n"));
  EXPECT_THAT(err_, ::testing::Not(HasSubstr("Bookmarkable URL")));
  EXPECT_EQ(opts_.StablePort, 0);
}

TEST_F(DashboardCommand, ServesLikeAServerAndReloadsOnlyAChangedReceipt) {
  WriteSnapshot();
  Serve({repo_});
  ASSERT_TRUE(served_ != nullptr && !served_->ActiveRepo().empty());

  // The live-instance record, as --status in another terminal reads it.
  std::vector<status::Instance> live;
  // The server start sets started_ before the command calls PersistStartup, so the record may not
  // be there yet when Serve() returns.
  for (int i = 0; i < 1000 && live.empty(); ++i) {
    live = status::LiveInstances();
    if (live.empty()) std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].binary, "tarvo dashboard");
  EXPECT_EQ(live[0].client_pid, 0);
  EXPECT_EQ(live[0].dashboard_port, kFakePort);
  EXPECT_EQ(live[0].primary_repo, repo_);
  ASSERT_EQ(live[0].repos.size(), 1u);
  EXPECT_EQ(live[0].repos[0].label, "my repo");
  EXPECT_GT(live[0].fact_count, 0);
  EXPECT_THAT(status::StatusReport({std::chrono::system_clock::now(), 1}), HasSubstr("  my repo  "));
  EXPECT_THAT(status::StatusReport({std::chrono::system_clock::now(), 1}), HasSubstr("http://127.0.0.1:43210"));

  const std::string receipt = SnapshotDir() + "/receipt.json";
  const std::string first_id = served_->DashboardState().snapshot->meta.snapshot_id;
  // True only if Refresh neither failed nor reloaded.
  auto unchanged = [&] {
    auto r = opts_.Refresh();
    return r.ok() && !*r;
  };
  EXPECT_TRUE(unchanged());
  const std::string bytes = engine::testing::Slurp(receipt);
  // Deleting and rewriting the file with equal bytes must not reload: the comparison is by content
  // digest, not by file time.
  fs::remove(receipt);
  t_.Write("my repo/.tarvo/receipt.json", bytes);  // the same bytes again
  EXPECT_TRUE(unchanged());
  fs::remove(receipt);
  EXPECT_TRUE(unchanged());  // no receipt: the loaded graph stays
  EXPECT_EQ(served_->DashboardState().snapshot->meta.snapshot_id, first_id);

  // A receipt whose snapshot cannot be read is tried again on every request.
  t_.Write("my repo/.tarvo/receipt.json", "{\"rewritten\": true}");
  // Without the facts the changed receipt cannot be loaded.
  fs::remove(SnapshotDir() + "/facts.jsonl");
  // Two rounds show that a failed load keeps the old marker; had it advanced, the second call
  // would answer false instead of an error.
  for (int i = 0; i < 2; ++i) {
    auto r = opts_.Refresh();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "snapshot artifacts appeared at " + SnapshotDir() + " but could not be loaded");
  }
  // A further source file makes the next snapshot differ, so its id can be told from first_id.
  t_.Write("my repo/src/b.ts", "export const b = 2;\n");
  WriteSnapshot();
  auto reloaded = opts_.Refresh();
  ASSERT_TRUE(reloaded.ok() && *reloaded);
  EXPECT_NE(served_->DashboardState().snapshot->meta.snapshot_id, first_id);
  // The successful load stored the new digest, so the next request is quiet again.
  EXPECT_TRUE(unchanged());

  EXPECT_EQ(Stop(), 0);
  EXPECT_TRUE(status::LiveInstances().empty());  // removed on the way out
  // The Open line follows the snapshot line directly, so no Generate hint is printed when a
  // snapshot was loaded.
  EXPECT_THAT(err_, HasSubstr("Snapshot: " + SnapshotDir() + "\nOpen: "));
}

TEST_F(DashboardCommand, OpenStartsTheBrowserAndAFailureOnlySaysSo) {
  ASSERT_EQ(Run({"--open", repo_}), 0);
  // These are the arguments of the branch without __APPLE__; on macOS BrowserCommand returns open
  // -u.
  EXPECT_THAT(opened_, ElementsAre("xdg-open", "http://127.0.0.1:43210"));
  EXPECT_EQ(BrowserCommand("http://x"), (std::vector<std::string>{"xdg-open", "http://x"}));

  opener_result_ = base::Error("exec xdg-open: no such file or directory");
  // A failed opener is only reported after the startup lines, and the status stays 0 because the
  // page can still be opened by hand.
  ASSERT_EQ(Run({"--open", repo_}), 0);
  EXPECT_THAT(err_, EndsWith("Press Ctrl-C to stop.\nCould not open browser: exec xdg-open: no such file or directory\n"));

  // The real opener reports a program that cannot start.
  base::Status missing = StartOpener({"tarvo-no-such-opener", "http://x"});
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error().message(), StartsWith("exec tarvo-no-such-opener: "));
}

TEST_F(DashboardCommand, ADashboardThatCannotStartEndsTheCommand) {
  r_.dashboard_seams.start = [](dashboard::Engine&, dashboard::Options) -> base::Result<std::shared_ptr<dashboard::Server>> {
    return base::Error("binding dashboard port: listen tcp 127.0.0.1:0: address not available");
  };
  EXPECT_EQ(Run({repo_}), 2);
  EXPECT_EQ(err_, "Loading dashboard snapshot from " + SnapshotDir() +
                      "...\ntarvo dashboard: starting dashboard: binding dashboard port: listen tcp 127.0.0.1:0: "
                      "address not available\n");
  // The instance record is written only after the server has started, so a failed start leaves
  // none behind.
  EXPECT_TRUE(status::LiveInstances().empty());
  EXPECT_THAT(opened_, IsEmpty());
}

}  // namespace
}  // namespace tarvo::command
