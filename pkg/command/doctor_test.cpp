/*
 * Checks the doctor command at two levels. The plain tests call the configuration search, the age
 * wording and the hooks block directly, with files in a scratch directory or hand-built states.
 * The DoctorRun tests go through Runner::Doctor and compare streams, exit codes and golden files,
 * with the clock and the memory limit replaced so the output is the same on each run. The hook
 * clock is shared by the whole process, so the fixture puts the former one back when it ends.
 */
#include "pkg/command/doctor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "internal/base/golden_test.h"
#include "internal/base/json_reader.h"
#include "internal/base/scoped_env.h"
#include "internal/engine/testutil.h"
#include "internal/hookstate/hookstate.h"
#include "internal/updatecheck/updatecheck.h"
#include "pkg/command/agent_sessions.h"
#include "pkg/command/engine_factory_test.h"
#include "pkg/command/hook.h"

namespace tarvo::command {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The marked entry sits two lists deep beside an unmarked one, so finding it takes a search
// through the nesting and past a foreign hook.
const std::string kTarvoHooks = R"({"permissions":{},"hooks":{"Stop":[{"hooks":[
  {"type":"command","command":"mine"},
  {"type":"command","command":"/bin/tarvo hook stop","timeout":60,"source":"tarvo"}]}]}})";
// The marker is at the top level, outside `hooks`, while the hook itself has another source. A
// search of the whole document would wrongly match.
const std::string kOtherHooks =
    R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"x","source":"someone"}]}]},"source":"tarvo"})";

TEST(HooksConfiguredIn, LooksAtEachClientInTheRepositoryThenAtHome) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;  // relative to the scratch directory
    std::string want;
  };
  // The case that is not JSON still contains the marker text, so it passes only if the file is
  // really parsed. In the case with both places, home holds Claude Code, first in its table, yet
  // the repository's Codex file must win.
  const std::vector<Case> cases = {
      {"nothing", {}, ""},
      {"claude, nested in a matcher group", {{"repo/.claude/settings.json", kTarvoHooks}}, ".claude/settings.json"},
      {"claude, only other sources", {{"repo/.claude/settings.json", kOtherHooks}}, ""},
      {"claude, hooks not an object", {{"repo/.claude/settings.json", R"({"hooks":[{"source":"tarvo"}]})"}}, ""},
      {"claude, not JSON", {{"repo/.claude/settings.json", R"({"hooks":{"Stop":[{"source":"tarvo"})"}}, ""},
      {"pi with hooks", {{"repo/.pi/extensions/tarvo.js", "const HOOKS = true;\n"}}, ".pi/extensions/tarvo.js"},
      {"pi without hooks", {{"repo/.pi/extensions/tarvo.js", "const HOOKS = false;\n"}}, ""},
      {"codex", {{"repo/.codex/hooks.json", kTarvoHooks}}, ".codex/hooks.json"},
      {"the repository first",
       {{"home/.claude/settings.json", kTarvoHooks}, {"repo/.codex/hooks.json", kTarvoHooks}},
       ".codex/hooks.json"},
      {"claude at home", {{"home/.claude/settings.json", kTarvoHooks}}, "~/.claude/settings.json"},
      {"codex at home", {{"home/.codex/hooks.json", kTarvoHooks}}, "~/.codex/hooks.json"},
      {"pi at home",
       {{"home/.pi/agent/extensions/tarvo.js", "const HOOKS = true;"}},
       "~/.pi/agent/extensions/tarvo.js"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so that files of one case cannot satisfy the next.
    engine::testing::TempDir t;
    const std::string repo = t.Mkdir("repo");
    const std::string home = t.Mkdir("home");
    for (const auto& [rel, text] : c.files) t.Write(rel, text);
    EXPECT_EQ(hooksConfiguredIn(repo, home), c.want);
  }
}

// Opening a FIFO without a writer blocks and /dev/zero has no end, so a search that opened either
// would hang here. The empty home keeps the machine's own files out.
TEST(HooksConfiguredIn, ReadsNoDeviceOrPipeALinkLeadsTo) {
  engine::testing::TempDir t;
  // Despite its name, repo holds the path of the .claude directory; the call below builds the
  // repository root again.
  const std::string repo = t.Mkdir("repo/.claude");
  ASSERT_EQ(::mkfifo((repo + "/settings.json").c_str(), 0644), 0);
  t.Mkdir("repo/.codex");
  std::filesystem::create_symlink("/dev/zero", t.path() + "/repo/.codex/hooks.json");
  EXPECT_EQ(hooksConfiguredIn(t.path() + "/repo", ""), "");  // returns at all: nothing was opened
}

TEST(HumanSince, WholeUnitsOfTheLargestThatFits) {
  // A fixed instant, so no real time passes between making a stamp and measuring it. The cases sit
  // on both sides of each change of unit, and 71 hours show truncation: 71 / 24 gives 2, where
  // rounding would give 3.
  const auto now = std::chrono::system_clock::time_point(hours(500000));
  struct Case {
    std::chrono::seconds ago;
    std::string want;
  };
  const std::vector<Case> cases = {
      {seconds(-30), "less than a minute"},
      {seconds(0), "less than a minute"},
      {seconds(59), "less than a minute"},
      {seconds(60), "1 minute(s)"},
      {minutes(59), "59 minute(s)"},
      {minutes(60), "1 hour(s)"},
      {hours(23), "23 hour(s)"},
      {hours(24), "1 day(s)"},
      {hours(71), "2 day(s)"},
  };
  for (const Case& c : cases) EXPECT_EQ(humanSince(now - c.ago, now), c.want) << c.ago.count();
}

// The count is taken as given, so 0 makes a record that exists without a run behind it.
hookstate::Record fired(int64_t count, std::string outcome, std::chrono::system_clock::time_point at) {
  hookstate::Record r;
  r.first_fired = hookstate::Stamp::Local(at - hours(48));
  r.last_fired = hookstate::Stamp::Local(at);
  r.count = count;
  r.last_outcome = std::move(outcome);
  return r;
}

// Outcomes are written as literal strings, which also pins the values of the hookstate constants
// that diagnosis compares with. The two folder cases reach the same message from different hooks,
// one by the fallback to session-start and one straight from stop.
TEST(DoctorHooksBlock, TheDiagnosisOfTheFiringRecord) {
  const auto now = std::chrono::system_clock::time_point(hours(500000));
  struct Case {
    std::string name;
    std::map<std::string, hookstate::Record> events;
    std::string want_end;
  };
  const std::vector<Case> cases = {
      {"never",
       {},
       "\n  NEITHER HOOK HAS EVER RUN.\n  The configuration exists but nothing is invoking it. Start a session in "
       "this\n  repository and re-run; if it still says this, the agent is not reading the\n  hooks — a shape tarvo "
       "writes that your agent version ignores would look\n  exactly like this. Please report it.\n"},
      {"counted zero", {{"stop", fired(0, "clean", now)}}, "exactly like this. Please report it.\n"},
      {"only session start",
       {{"session-start", fired(3, "pinned", now)}},
       "  A baseline is being pinned and nothing is grading against it.\n"},
      {"only stop", {{"stop", fired(1, "clean", now)}}, "  Both hooks are firing. The loop is closed.\n"},
      {"both",
       {{"session-start", fired(2, "skipped", now)}, {"stop", fired(5, "reported", now)}},
       "  Both hooks are firing. The loop is closed.\n"},
      {"declined", {{"stop", fired(1, "declined", now)}}, "  `tv baseline pin` and check `tv check` for the reason.\n"},
      {"unavailable",
       {{"session-start", fired(1, "skipped", now)}, {"stop", fired(1, "unavailable", now)}},
       "  also do it on the next session.\n"},
      {"a folder", {{"session-start", fired(1, "not_a_repository", now)}}, "  run there).\n"},
      {"a folder seen by stop", {{"stop", fired(1, "not_a_repository", now)}}, "  run there).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No install time or hook command is set, so both lines drop out and the blank line directly
    // follows the configured place, as StartsWith expects.
    hookstate::State s;
    s.events = c.events;
    const std::string got = doctorHooksBlock("tv", ".claude/settings.json", s, now);
    EXPECT_THAT(got, StartsWith("  configured in .claude/settings.json\n\n  session-start   pins the baseline"));
    EXPECT_THAT(got, EndsWith(c.want_end));
  }
  hookstate::State s;
  s.events = {{"stop", fired(0, "clean", now)}};
  EXPECT_THAT(doctorHooksBlock("tv", ".claude/settings.json", s, now),
              HasSubstr("  stop            grades the change when the session ends\n                  NEVER FIRED\n"));
  // The same state with an empty place: the install advice replaces the whole block, events
  // included.
  EXPECT_EQ(doctorHooksBlock("tv", "", s, now),
            "  not configured for this repository.\n"
            "  Run `tv install --hooks` to have the loop run itself: a baseline pinned\n"
            "  at session start, and the change graded when the session ends.\n");
}

// A scratch repository and home, and a runner whose doctor reads a fixed
// memory limit and a fixed clock.
class DoctorRun : public testing::RunnerTest {
 protected:
  // The host's values of these three variables are set aside, so the reports don't depend on the
  // machine running the tests.
  DoctorRun() : ci_("CI", nullptr), no_check_("TARVO_NO_UPDATE_CHECK", nullptr), cache_("XDG_CACHE_HOME", nullptr) {
    // Links in the scratch path are resolved, so that the replacement in doctor looks for one
    // settled spelling. canonical needs an existing path, hence it is applied to the parent before
    // repo is made.
    repo_ = std::filesystem::canonical(t_.path()).string() + "/repo";
    t_.Mkdir("repo");
    // The figures agree: 16384 MiB is 17179869184 bytes, 90% of that is 15461882265.6, cut to
    // 15461882265, which is 14745 whole MiB.
    r_.doctor_seams.memory_limit = [] {
      return MemoryLimitReading{15461882265, "90% of 16384 MiB system RAM; override with GOMEMLIMIT",
                                "soft memory limit 14745 MiB (90% of 16384 MiB system RAM; override with GOMEMLIMIT)"};
    };
    // Saved before it is replaced. The new function captures this fixture, so the destructor must
    // put the old one back before the object is gone.
    saved_clock_ = hookstate::Clock();
    hookstate::Clock() = [this] { return now_; };
  }
  ~DoctorRun() override { hookstate::Clock() = saved_clock_; }

  int doctor(std::vector<std::string> args) {
    // Leaves the streams with this call's output alone, so a test can run doctor several times.
    clearStreams();
    const int code = r_.Doctor(args);
    // The scratch path differs run by run.
    for (size_t at = out_.find(repo_); at != std::string::npos; at = out_.find(repo_))
      out_.replace(at, repo_.size(), "<repo>");
    return code;
  }

  base::ScopedEnv ci_, no_check_, cache_;
  std::string repo_;
  std::chrono::system_clock::time_point now_ = std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + hours(12);
  std::function<std::chrono::system_clock::time_point()> saved_clock_;
};

TEST_F(DoctorRun, AnUnconfiguredRepositoryInTextAndJSON) {
  EXPECT_EQ(doctor({repo_}), 0);
  base::testing::ExpectGoldenFile(TARVO_TESTDATA "/doctor/unconfigured.txt", out_);
  EXPECT_EQ(doctor({"--json", repo_}), 0);
  base::testing::ExpectGoldenFile(TARVO_TESTDATA "/doctor/unconfigured.json", out_);
  EXPECT_FALSE(std::filesystem::exists(repo_ + "/.tarvo"));  // it only reads
}

TEST_F(DoctorRun, ALoopThatRunsWithANewerReleaseCached) {
  t_.Write("repo/.claude/settings.json", kTarvoHooks);
  // The clock is moved before each record to give it its own age: 50 hours for the install, 90
  // minutes for session start, 7 minutes for stop. It must be back at now_ before doctor runs.
  hookstate::Clock() = [this] { return now_ - hours(50); };
  hookstate::RecordInstalled(repo_ + "/.tarvo", "/opt/tarvo/bin/tarvo");
  hookstate::Clock() = [this] { return now_ - minutes(90); };
  hookstate::RecordFired(repo_ + "/.tarvo", "session-start", "pinned");
  hookstate::Clock() = [this] { return now_ - minutes(7); };
  hookstate::RecordFiredWithReport(repo_ + "/.tarvo", "stop", "clean", "", "s1");
  // The second stop run replaces the outcome of the first, and its reason is the one looked for in
  // the JSON below.
  hookstate::RecordFiredWithReport(repo_ + "/.tarvo", "stop", "reported", "clean|cycles:x", "s1");
  hookstate::Clock() = [this] { return now_; };

  updatecheck::Settings settings;
  settings.version = "0.4.29";
  settings.manifest_url = "https://releases.example/version.json";
  auto cache = updatecheck::CachePath();
  ASSERT_TRUE(cache.ok());
  t_.Mkdir("home/.tarvo");
  // The cached tag has a leading v, while the JSON expected below shows 0.5.0 without it; the text
  // report adds its own.
  ASSERT_TRUE(updatecheck::WriteState(*cache, {now_ - hours(1), {"v0.5.0", "v400"}}).ok());
  r_.own = {"upgrade"};
  // The seam keeps a bare pointer, so settings must live through both doctor calls.
  r_.doctor_seams.update_settings = &settings;

  EXPECT_EQ(doctor({repo_}), 0);
  // The stamps are local time: the offset in the text is this machine's.
  const std::string installed = hookstate::Stamp::Local(now_ - hours(50)).Text();
  const size_t at = out_.find(installed);
  // Stops here if the stamp is absent, as replacing at npos would throw.
  ASSERT_NE(at, std::string::npos) << out_;
  out_.replace(at, installed.size(), "<installed>");
  base::testing::ExpectGoldenFile(TARVO_TESTDATA "/doctor/looped.txt", out_);

  EXPECT_EQ(doctor({"-json", repo_}), 0);
  auto doc = base::parse_json(out_);
  ASSERT_TRUE(doc.ok()) << out_;
  const base::ValueMap& m = *doc->as_map();
  EXPECT_EQ(*m.find("hooks_configured")->as_bool(), true);
  EXPECT_THAT(out_, HasSubstr("\"update\": {\n    \"available\": true,\n    \"current\": \"0.4.29\",\n    \"latest\": "
                              "\"0.5.0\",\n    \"extractor_moved\": true\n  }\n}\n"));
  EXPECT_THAT(out_, HasSubstr("\"last_reason\": \"clean|cycles:x\""));
}

// Pins a baseline through the real session-start hook, sees it accepted, then alters its metadata
// alone and expects a refusal in both formats.
TEST_F(DoctorRun, ABaselineTheGateWouldDeclineSaysHowToRePin) {
  t_.Write("repo/src/a.ts", "export const a = 1;\n");
  t_.Write("repo/.gitignore", ".tarvo/\n");
  engine::testing::Git(repo_, {"init", "-q", "-b", "main"});
  engine::testing::Git(repo_, {"add", "."});
  engine::testing::Git(repo_, {"commit", "-q", "-m", "one"});
  HookEnv env;
  RunHook(r_, base::Context::background(), {"session-start", "--detached-run", repo_}, env);
  ASSERT_TRUE(std::filesystem::exists(repo_ + "/.tarvo/baseline/.auto-pinned"));

  EXPECT_EQ(doctor({repo_}), 0);
  EXPECT_THAT(out_, HasSubstr("Baseline\n  comparable — the gate can grade against it\n\n"));

  const std::string meta_path = repo_ + "/.tarvo/baseline/snapshot.meta.json";
  std::string meta = engine::testing::Slurp(meta_path);
  const std::string key = "\"tarvo_version\": \"";
  ASSERT_NE(meta.find(key), std::string::npos);
  // Put in front of the recorded version, the prefix makes it differ from the running one whatever
  // that is, so the test needs no change at a release.
  meta.insert(meta.find(key) + key.size(), "0.0.1-");
  t_.Write("repo/.tarvo/baseline/snapshot.meta.json", meta);
  EXPECT_EQ(doctor({repo_}), 0);
  EXPECT_THAT(out_, HasSubstr("Baseline\n  NOT COMPARABLE: version_mismatch ("));
  EXPECT_THAT(out_,
              HasSubstr("\n  Nothing will be graded against it until it is re-pinned:\n      tarvo baseline pin\n\n"));
  EXPECT_EQ(doctor({"--json", repo_}), 0);
  EXPECT_THAT(out_, HasSubstr("\"baseline_unusable\": \"version_mismatch ("));
}

// Help exits with 0 and the errors with 2, yet the usage text goes to the error stream in either
// case. The existing file shows that a path must be a directory, not merely exist.
TEST_F(DoctorRun, FlagErrorsAndAPathThatIsNoDirectoryExitTwo) {
  const std::string usage =
      "Usage: tarvo doctor [flags] [repo_path]\n\n"
      "Report whether tarvo's agent hooks are actually firing in this repository.\n\n"
      "`install --hooks` can write a configuration the agent ignores — it reports\n"
      "success either way. This asks the only question that settles it: when did the\n"
      "hooks last run?\n\nFlags:\n"
      "  -json\n    \tmachine-readable output\n";
  EXPECT_EQ(doctor({"-h"}), 0);
  EXPECT_EQ(err_, usage);
  EXPECT_EQ(doctor({"--verbose"}), 2);
  EXPECT_EQ(err_, "flag provided but not defined: -verbose\n" + usage);
  const std::string file = t_.Write("repo/notes.txt", "x");
  EXPECT_EQ(doctor({file}), 2);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(err_, "tarvo doctor: \"" + file + "\" is not a directory\n");
}

}  // namespace
}  // namespace tarvo::command
