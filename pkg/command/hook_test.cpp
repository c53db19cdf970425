/*
 * Exercises the agent hooks from the inside out. Table tests first pin down the pure parts:
 * decoding the input record, turning a verdict into a report, and encoding the reply. Next come
 * the marks that name a baseline's session and the decision whether to pin, both run on files and
 * git repositories in a temporary directory. The last group drives RunHook over a real engine,
 * where the state kept under .tarvo carries from one call to the next, so the order of calls
 * within those tests matters.
 */
#include "pkg/command/hook.h"

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/fs.h"
#include "internal/base/json_writer.h"
#include "internal/base/process.h"
#include "internal/base/utf8.h"
#include "internal/engine/output.h"
#include "internal/engine/testutil.h"
#include "internal/filelock/filelock.h"
#include "internal/hookstate/hookstate.h"
#include "pkg/check/render.h"
#include "pkg/command/agent_sessions.h"
#include "pkg/command/engine_factory_test.h"

namespace tarvo::command {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// ---- The input and reply records ----

TEST(HookInput, DecodesOneObjectOfTheRecordAndNothingElse) {
  struct Case {
    std::string text;
    std::optional<hookInput> want;  // nullopt: an error
  };
  // Unknown keys are skipped, and a missing or null field keeps its default, as does a bare null
  // for the whole record. A field of the wrong type, a second value after the object, a cut-off
  // object and empty input are errors; trailing white space is not.
  const std::vector<Case> cases = {
      {R"({"cwd":"/r","stop_hook_active":true,"session_id":"s","turn_id":"t","hook_event_name":"Stop","x":[{}]})",
       hookInput{"/r", true, "s", "t"}},
      {R"({"session_id":"s"})", hookInput{"", false, "s", ""}},
      {R"({"cwd":null,"stop_hook_active":null})", hookInput{}},
      {" {} \n", hookInput{}},
      {"null", hookInput{}},
      {"", std::nullopt},
      {R"({"cwd":"/r")", std::nullopt},
      {R"({"cwd":"/r"} {})", std::nullopt},
      {"[]", std::nullopt},
      {R"("cwd")", std::nullopt},
      {R"({"cwd":5})", std::nullopt},
      {R"({"stop_hook_active":"true"})", std::nullopt},
      {R"({"turn_id":{}})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = decodeHookInput(c.text);
    // Fatal on purpose: past this line got is dereferenced whenever a record is wanted.
    ASSERT_EQ(got.ok(), c.want.has_value()) << (got.ok() ? "" : got.error().message());
    if (c.want) {
      EXPECT_EQ(*got, *c.want);
    }
  }
}

// Counts what a reader takes.
class CountingSource : public base::ByteSource {
 public:
  // inner_ reads from data_, so data_ has to be declared first: members are initialised in
  // declaration order, whatever the order written here.
  explicit CountingSource(std::string data) : data_(std::move(data)), inner_(data_) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    auto got = inner_.Read(buf, n);
    // A failed read adds nothing, so taken is the number of bytes really handed out.
    if (got) taken += *got;
    return got;
  }
  size_t taken = 0;

 private:
  std::string data_;
  base::StringSource inner_;
};

// Builds a valid JSON object of exactly size bytes by padding a key the decoder ignores. The head
// is 19 bytes and the tail 2, so a size of 30 gets 9 x's. A size below 21 would wrap the unsigned
// subtraction.
std::string objectOfSize(size_t size) {
  const std::string head = R"({"cwd":"/r","pad":")";
  const std::string tail = "\"}";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// Checks both sides of the limit. The large object is valid JSON at twice the limit, so it can
// fail to decode only because the reader stopped partway through it.
TEST(HookInput, AnInputOverOneMebibyteIsCutAndDoesNotDecode) {
  CountingSource big(objectOfSize(2 * kMaxHookInput));
  EXPECT_FALSE(readHookInput(big).ok());
  // Exact equality shows that the reader takes everything up to the limit and not one byte beyond
  // it.
  EXPECT_EQ(big.taken, kMaxHookInput);

  // An object of exactly the limit still decodes, so the limit itself is allowed.
  CountingSource fits(objectOfSize(kMaxHookInput));
  auto got = readHookInput(fits);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->cwd, "/r");
}

TEST(StopHookReply, CarriesTheReportInOneOfThreeShapes) {
  struct Case {
    std::string name;
    stopReport report;
    std::string turn_id;
    std::string want;  // "" for no reply
  };
  // The report fields are, in order, outcome, reason, message and system message. Only the two
  // texts shape the reply; outcome and reason are for the recorded state.
  const std::vector<Case> cases = {
      {"nothing to say", {"clean", "", "", ""}, "t1", ""},
      {"a message without turns",
       {"reported", "k", "line 1\n\"two\"", ""},
       "",
       R"({"hookSpecificOutput":{"hookEventName":"Stop","additionalContext":"line 1\n\"two\""}})"},
      {"a message with a turn", {"reported", "k", "look", ""}, "t1", R"({"decision":"block","reason":"look"})"},
      {"a system message", {"declined", "k", "", "caveat"}, "t1", R"({"systemMessage":"caveat"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<stopHookOutput> reply = replyFor(c.report, c.turn_id);
    // Having nothing to say must give no reply, not an encoded empty object, so the case ends
    // before the encoder is reached.
    if (c.want.empty()) {
      EXPECT_FALSE(reply.has_value());
      continue;
    }
    ASSERT_TRUE(reply.has_value());
    auto line = encodeStopHookOutput(*reply);
    ASSERT_TRUE(line.ok());
    // Comparing the whole line also proves that unset fields are left out, and that line breaks
    // and quotes within a message are escaped.
    EXPECT_EQ(*line, c.want);
  }
}

facts::Insight finding(std::string source, std::string title, double confidence) {
  facts::Insight in;
  in.source = std::move(source);
  in.title = std::move(title);
  in.confidence = confidence;
  return in;
}

TEST(JudgeStop, ChoosesTheReasonTheTextAndTheOutcome) {
  struct Case {
    std::string name;
    bool graded;
    check::Verdict verdict;
    std::string outcome, reason;
    std::string message_start;       // "" for no message
    std::string system_message_has;  // "" for none
  };
  check::Verdict regression;
  regression.Status = check::kRegression;
  regression.Failures = {finding("cycles", "Cyclic dependency detected (2 modules)", 1.0)};
  check::Verdict exact;
  exact.Status = check::kClean;
  exact.Advisories = {finding("cycles", "Cyclic dependency detected (2 modules)", 1.0)};
  check::Verdict heuristic;
  heuristic.Status = check::kClean;
  heuristic.Advisories = {finding("hotspots", "Call-graph hotspot: f (fan-in 9, fan-out 9)", 0.6)};
  // Starts from the heuristic verdict so that no exact finding competes with the caveat.
  // other_exact below adds the same kind to an exact finding, to show which of the two wins.
  check::Verdict other = heuristic;
  other.AdvisoryKinds = {"other_session"};
  check::Verdict other_exact = exact;
  other_exact.AdvisoryKinds = {"other_session"};
  check::Verdict declined;
  declined.Status = check::kIncomparable;
  declined.BlockingKinds = {"version_mismatch"};
  check::Verdict usage;
  usage.Status = check::kUsageError;

  // The first case passes a regression with graded false, proving that the verdict is then
  // ignored. A reported key joins status and findings, as in "clean|cycles:…". The heuristic
  // verdict's key is "", so adding the other session's suffix gives "|other_session". A usage
  // error matches no branch that writes text and falls through to the clean outcome.
  const std::vector<Case> cases = {
      {"nothing to grade against", false, regression, "unavailable", "", "", ""},
      {"a regression", true, regression, "reported", "regression|cycles:Cyclic dependency detected (2 modules)",
       "tarvo graded the architectural change made in this session and found a structural regression.", ""},
      {"exact findings under no policy", true, exact, "reported", "clean|cycles:Cyclic dependency detected (2 modules)",
       "tarvo graded the architectural change made in this session. NOTHING FAILED", ""},
      {"heuristic findings only", true, heuristic, "clean", "", "", ""},
      {"another session's baseline", true, other, "clean", "|other_session", "",
       "a baseline another agent session, still running on this repository, pinned."},
      {"exact findings over another session's baseline", true, other_exact, "reported",
       "clean|cycles:Cyclic dependency detected (2 modules)", "tarvo graded", ""},
      {"declined", true, declined, "declined", "version_mismatch", "",
       "tarvo could not grade this session's architectural change: version_mismatch ("},
      {"usage error", true, usage, "clean", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const stopReport got = judgeStop(c.graded, c.verdict, "tarvo");
    EXPECT_EQ(got.outcome, c.outcome);
    EXPECT_EQ(got.reason, c.reason);
    // An empty expectation means that the text must be absent, not that it goes unchecked.
    if (c.message_start.empty()) {
      EXPECT_EQ(got.message, "");
    } else {
      EXPECT_THAT(got.message, StartsWith(c.message_start));
      // The start check covers only the introduction; this one makes sure the full rendering of
      // the verdict follows it.
      EXPECT_THAT(got.message, HasSubstr(check::Render(c.verdict)));
    }
    if (c.system_message_has.empty()) {
      EXPECT_EQ(got.system_message, "");
    } else {
      EXPECT_THAT(got.system_message, HasSubstr(c.system_message_has));
    }
  }
}

// Uses a name other than "tarvo", so a command with the usual name written into the text would
// fail here.
TEST(JudgeStop, TextsNameTheProgram) {
  check::Verdict exact;
  exact.Status = check::kClean;
  exact.Advisories = {finding("cycles", "Cyclic dependency detected (2 modules)", 1.0)};
  EXPECT_THAT(judgeStop(true, exact, "tv").message,
              HasSubstr("set a policy (`tv check --fail-on=…`) so that a future run does fail on it. Do not revert or "
                        "refactor on your own initiative over these, and do not report the session as clean without "
                        "mentioning them.\n\n"));
  check::Verdict declined;
  declined.Status = check::kIncomparable;
  declined.BlockingKinds = {"ignore_globs"};
  EXPECT_THAT(judgeStop(true, declined, "tv").system_message,
              HasSubstr(". This is not a verdict on the change. To restore grading, re-pin the baseline (`tv baseline "
                        "pin`); `tv doctor` shows whether the hooks grade again."));
}

// ---- Another session's marks ----

// A process id that no longer runs: a child that was waited for.
int64_t deadPID() {
  const pid_t pid = ::fork();
  // _exit ends the child at once, without running the test program's exit handlers or flushing the
  // output buffers it copied from the parent.
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Because the child has been reaped, its id no longer belongs even to a zombie process, which a
  // liveness check could still find.
  return pid;
}

TEST(OtherSession, OnlyALiveOtherAgentsMarkCounts) {
  engine::testing::TempDir t;
  // The test process is certain to be running for the whole test, so its own id serves as the live
  // agent.
  const int64_t live = ::getpid();
  const int64_t dead = deadPID();
  // The timestamp is fixed because the expected sentences below quote it word for word.
  auto writeMark = [&](std::string_view file, int64_t pid) {
    std::string text;
    base::JsonWriter w(text);
    engine::WriteJSON(w, engine::SessionMark{pid, "2026-01-02T03:04:05Z"});
    t.Write(std::string(file), text);
  };
  struct Case {
    std::string name;
    std::string file;  // "" for no mark
    int64_t writer;
    int64_t self;
    std::string mode;
    std::string want;
  };
  const std::string pinned =
      "the baseline was pinned at 2026-01-02T03:04:05Z by another agent session that is still running on this "
      "repository";
  // A mark counts when its writer is a live process other than self. Self 7 is simply a different
  // id, and self 0, no known agent, still sees the live writer. Writer 0 names no agent and never
  // counts. The mode picks the file: pin.json for "pinned" in any case or for an empty mode,
  // run.json for "previous", and neither for a path.
  const std::vector<Case> cases = {
      {"live other pinned", "pin.json", live, 7, "pinned", pinned},
      {"mode in any case", "pin.json", live, 7, " Pinned ", pinned},
      {"no mode", "pin.json", live, 0, "", pinned},
      {"this session", "pin.json", live, live, "", ""},
      {"dead writer", "pin.json", dead, 7, "", ""},
      {"no agent recorded", "pin.json", 0, 7, "", ""},
      {"no mark", "", 0, 7, "", ""},
      {"previous run", "run.json", live, 7, "previous",
       "the previous run was taken at 2026-01-02T03:04:05Z by another agent session that is still running on this "
       "repository"},
      {"previous reads run.json only", "pin.json", live, 7, "previous", ""},
      {"a path as mode", "pin.json", live, 7, "/some/dir", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both marks go, so that one left by an earlier case cannot satisfy the present one.
    std::filesystem::remove(t.path() + "/pin.json");
    std::filesystem::remove(t.path() + "/run.json");
    if (!c.file.empty()) writeMark(c.file, c.writer);
    EXPECT_EQ(otherSessionBefore(t.path(), c.mode, c.self), c.want);
    // The pin's mark counts whatever the mode.
    const bool pin_counts = c.file == "pin.json" && c.writer == live && c.self != live;
    // The last two cases show the difference: a live pin.json gives no text for the mode
    // "previous" or for a path, yet otherSessionPin still finds it.
    EXPECT_EQ(otherSessionPin(t.path(), c.self).has_value(), pin_counts);
  }
}

// ---- The pin decision ----

class AutoPin : public ::testing::Test {
 protected:
  AutoPin() {
    repo_ = t_.Mkdir("repo");
    t_.Write("repo/a.ts", "export const a = 1;\n");
    // Without this entry the baseline files written by pin() would themselves make the work tree
    // dirty, and the cases that expect no new pin would fail.
    t_.Write("repo/.gitignore", ".tarvo/\n");
    engine::testing::Git(repo_, {"init", "-q", "-b", "main"});
    engine::testing::Git(repo_, {"add", "."});
    engine::testing::Git(repo_, {"commit", "-q", "-m", "one"});
    baseline_ = repo_ + "/.tarvo/baseline";
  }

  // Returns "" when git fails, and callers then put that into the baseline as its commit.
  std::string head() const {
    // GIT_CONFIG_NOSYSTEM keeps the machine's system-wide git settings out of the result.
    auto r = base::run_process({"git", "-C", repo_, "rev-parse", "HEAD"}, {"GIT_CONFIG_NOSYSTEM=1"});
    return r.ok() ? std::string(base::trim_space(r->out)) : "";
  }
  void commit() {
    t_.Write("repo/b.ts", "export const b = 2;\n");
    engine::testing::Git(repo_, {"add", "."});
    engine::testing::Git(repo_, {"commit", "-q", "-m", "two"});
  }
  // A baseline taken at the given commit, or without git information.
  void pin(std::optional<facts::GitInfo> git, bool marker) {
    // Filled in as a member, not a local, so that a case can copy the baseline's metadata and
    // change one part of it.
    meta_.repo_path = repo_;
    meta_.tarvo_version = "0.4.29";
    meta_.extractor_version = "v332";
    meta_.git = std::move(git);
    std::string text;
    base::JsonWriter w(text);
    facts::WriteJSON(w, meta_);
    t_.Write("repo/.tarvo/baseline/facts.jsonl", "{\"kind\":\"module\",\"name\":\"a\"}\n");
    t_.Write("repo/.tarvo/baseline/snapshot.meta.json", text);
    // This empty file is what tells the hook's own pin from a person's. Passing false does not
    // remove an earlier one, so a test that needs it gone must clear the directory first.
    if (marker) t_.Write("repo/.tarvo/baseline/.auto-pinned", "");
  }

  engine::testing::TempDir t_;
  std::string repo_, baseline_;
  facts::SnapshotMeta meta_;
};

TEST_F(AutoPin, PinsOnlyWhatItPinnedItselfAndWhatNoLongerDescribesTheCode) {
  // Read once up front: no case here commits, so this stays the current commit throughout the
  // table.
  const std::string first = head();
  struct Case {
    std::string name;
    std::function<void()> setup;
    bool current_unusable;
    bool want;
  };
  // "0000" stands in for a commit that is not HEAD, and the third git field says whether the tree
  // was dirty when pinned. A person's pin stays even though the commit moved, while the hook's own
  // pin is kept only if it is at HEAD, clean then and now, and still comparable.
  const std::vector<Case> cases = {
      {"no baseline", [] {}, false, true},
      {"a person's pin, commit moved",
       [&] {
         pin(facts::GitInfo{"main", "0000", false, ""}, false);
       },
       false, false},
      {"own pin, same commit, clean",
       [&] {
         pin(facts::GitInfo{"main", first, false, ""}, true);
       },
       false, false},
      {"own pin, commit moved",
       [&] {
         pin(facts::GitInfo{"main", "0000", false, ""}, true);
       },
       false, true},
      {"own pin, taken from a dirty tree",
       [&] {
         pin(facts::GitInfo{"main", first, true, ""}, true);
       },
       false, true},
      {"own pin without git information", [&] { pin(std::nullopt, true); }, false, true},
      {"own pin, tree dirty now",
       [&] {
         pin(facts::GitInfo{"main", first, false, ""}, true);
         t_.Write("repo/a.ts", "export const a = 3;\n");
       },
       false, true},
      {"own pin, no longer comparable",
       [&] {
         pin(facts::GitInfo{"main", first, false, ""}, true);
       },
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(repo_ + "/.tarvo");
    // Undoes the edit to a.ts made by the dirty-tree case, which would otherwise make the case
    // after it pass for the wrong reason.
    engine::testing::Git(repo_, {"checkout", "-q", "--", "."});
    c.setup();
    std::optional<facts::SnapshotMeta> current;
    // Runs after setup because it copies the metadata that pin() has just written. Changing only
    // the version makes that one difference the reason for the new pin.
    if (c.current_unusable) {
      current = meta_;
      current->tarvo_version = "9.9.9";
    }
    // Without current metadata the decision rests on the baseline, its marker and git alone.
    EXPECT_EQ(shouldAutoPin(baseline_, repo_, ".tarvo", current), c.want);
  }
}

// Starts from a pin that is kept, then changes one condition at a time, so each true result has a
// single cause.
TEST_F(AutoPin, AnotherCommitOrAWorkTreeWithoutGitPins) {
  pin(facts::GitInfo{"main", head(), false, ""}, true);
  EXPECT_FALSE(shouldAutoPin(baseline_, repo_, ".tarvo", std::nullopt));
  // Moves HEAD while leaving the tree clean, which separates a moved commit from a dirty tree.
  commit();
  EXPECT_TRUE(shouldAutoPin(baseline_, repo_, ".tarvo", std::nullopt));
  std::filesystem::remove_all(repo_ + "/.git");
  // head() runs after .git is gone, so a failing rev-parse leaves the baseline with an empty
  // commit.
  pin(facts::GitInfo{"main", head(), false, ""}, true);
  EXPECT_TRUE(shouldAutoPin(baseline_, repo_, ".tarvo", std::nullopt));
}

// ---- The forms, in process, over a real engine ----

// What a detached start was asked to run.
struct StartedProcess {
  std::vector<std::vector<std::string>> argvs;
};

// A TypeScript repository under git, a runner over the real engine, and a
// hook environment whose input the test writes.
class HookRun : public testing::RunnerTest {
 protected:
  HookRun() : saved_cwd_(std::filesystem::current_path()) {
    // Resolved through canonical because the temporary directory may sit behind a symlink, and the
    // tests compare this path with the one passed to the detached process.
    repo_ = std::filesystem::canonical(t_.path()).string() + "/repo";
    std::filesystem::current_path(t_.path());
    t_.Write("repo/src/users/index.ts", kUsers);
    t_.Write("repo/src/orders/index.ts",
             "import { user } from \"../users\";\nexport function order(): number { return user(); }\n");
    t_.Write("repo/.gitignore", ".tarvo/\n");
    engine::testing::Git(repo_, {"init", "-q", "-b", "main"});
    engine::testing::Git(repo_, {"add", "."});
    engine::testing::Git(repo_, {"commit", "-q", "-m", "start"});
    // The hooks are shared by the whole process, so they are saved before being changed and put
    // back by the destructor.
    saved_hooks_ = AgentSessions();
    // Agent id 0 means that no agent is known. It keeps the results independent of whatever
    // process started the tests.
    AgentSessions().agent_pid = [] { return int64_t{0}; };
    env_.executable = [] { return base::Result<std::string>(std::string("/opt/tarvo/bin/tarvo")); };
    // Records the command line and starts nothing. The detached half is run in process by
    // pinDetached instead, which keeps the tests free of timing.
    env_.start_detached = [this](const DetachedProcess& p) -> base::Status {
      started_.argvs.push_back(p.argv);
      return {};
    };
    env_.refresh_update_check = [this](const base::Context&) { ++refreshes_; };
  }
  // The working directory and the session hooks outlive the fixture, so a test that left them
  // changed would disturb the ones after it.
  ~HookRun() override {
    AgentSessions() = saved_hooks_;
    std::filesystem::current_path(saved_cwd_);
  }

  // Runs one hook call with fresh output streams and returns its exit code. env_.input points at a
  // local source, so it is cleared before that source goes out of scope.
  int hook(std::vector<std::string> args, std::string input = "") {
    clearStreams();
    input_ = std::move(input);
    base::StringSource source(input_);
    env_.input = &source;
    const int code = RunHook(r_, base::Context::background(), args, env_);
    env_.input = nullptr;
    return code;
  }
  // Returns what the hook printed, "" when it stayed silent. An empty turn stands for a client
  // without turns, and so selects the additional-context form of the reply.
  std::string stop(std::string_view session, std::string_view turn = "") {
    hook({"stop"}, fmt::format(R"({{"cwd":"{}","session_id":"{}","turn_id":"{}"}})", repo_, session, turn));
    return out_;
  }
  void pinDetached(std::vector<std::string> extra = {}) {
    // These are the arguments session-start passes to its detached process; extra supplies the
    // optional agent id after the directory.
    std::vector<std::string> args = {"session-start", "--detached-run", repo_};
    args.insert(args.end(), extra.begin(), extra.end());
    hook(args);
  }
  // Users and orders import each other: a cycle the gate measures exactly.
  void addCycle() {
    t_.Write("repo/src/users/index.ts",
             "import { order } from \"../orders\";\nexport function user(): number { return order(); }\n");
  }
  // Restores the exact original bytes, so the work tree matches the pinned commit again and the
  // next stop is clean.
  void removeCycle() { t_.Write("repo/src/users/index.ts", kUsers); }
  static constexpr const char* kUsers = "export function user(): number { return 1; }\n";

  std::string outDir() const { return repo_ + "/.tarvo"; }
  // An event with no record gives a default one, so callers can compare fields without a null
  // check.
  hookstate::Record record(std::string_view event) const {
    const hookstate::State s = hookstate::Load(outDir());
    const hookstate::Record* r = s.Get(event);
    return r ? *r : hookstate::Record{};
  }

  std::filesystem::path saved_cwd_;
  std::string repo_;
  AgentSessionHooks saved_hooks_;
  HookEnv env_;
  std::string input_;
  StartedProcess started_;
  int refreshes_ = 0;
};

// A hook must not disturb the agent that calls it, so unusable input ends in exit code 0 with
// nothing on either stream.
TEST_F(HookRun, NoFormAnUnknownFormOrABadInputDoNothing) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> runs = {
      {{}, ""},
      {{"nope"}, ""},
      {{"stop"}, "{"},
      {{"stop"}, R"({"cwd":""})"},
      {{"session-start"}, "not json"},
      {{"session-start"}, R"({"cwd":"/no/such/dir"})"},
      {{"session-start", "--detached-run"}, ""},
  };
  for (const auto& [args, input] : runs) {
    SCOPED_TRACE(args.empty() ? "(none)" : args.front() + " " + input);
    EXPECT_EQ(hook(args, input), 0);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(err_, "");
  }
  // No state directory, no detached process and no engine: each of these calls is turned away
  // before any work starts.
  EXPECT_FALSE(std::filesystem::exists(outDir()));
  EXPECT_TRUE(started_.argvs.empty());
  EXPECT_EQ(engines_, 0);
}

TEST_F(HookRun, SessionStartStartsTheDetachedPinAndReturns) {
  AgentSessions().agent_pid = [] { return int64_t{4242}; };
  EXPECT_EQ(hook({"session-start"}, fmt::format(R"({{"cwd":"{}","session_id":"s1"}})", repo_)), 0);
  EXPECT_EQ(out_, "");
  ASSERT_EQ(started_.argvs.size(), 1u);
  // The agent's id goes along as the last argument. The foreground call is the one that looks it
  // up, and the detached run needs it to write the pin's mark.
  EXPECT_EQ(started_.argvs[0], (std::vector<std::string>{"/opt/tarvo/bin/tarvo", "hook", "session-start",
                                                         "--detached-run", repo_, "4242"}));
  EXPECT_EQ(engines_, 0);  // no analysis in the foreground
  EXPECT_FALSE(std::filesystem::exists(outDir()));
}

TEST_F(HookRun, UpdateCheckRunsTheRefresh) {
  EXPECT_EQ(hook({"update-check"}), 0);
  EXPECT_EQ(refreshes_, 1);
  EXPECT_EQ(out_, "");
}

TEST_F(HookRun, AFolderOfRepositoriesIsRecordedAndLeftAlone) {
  const std::string folder = t_.Mkdir("folder");
  // Two child repositories under a parent that is not one itself are what make this a folder of
  // repositories.
  for (const char* child : {"one", "two"}) {
    t_.Write(std::string("folder/") + child + "/x.ts", "export const x = 1;\n");
    engine::testing::Git(folder + "/" + child, {"init", "-q"});
  }
  hook({"session-start"}, fmt::format(R"({{"cwd":"{}"}})", folder));
  hook({"stop"}, fmt::format(R"({{"cwd":"{}"}})", folder));
  EXPECT_TRUE(started_.argvs.empty());
  EXPECT_EQ(out_, "");
  // The outcome is kept under the folder's own .tarvo, so the skip leaves a trace even though
  // nothing is analysed or pinned.
  const hookstate::State s = hookstate::Load(folder + "/.tarvo");
  ASSERT_NE(s.Get("stop"), nullptr);
  ASSERT_NE(s.Get("session-start"), nullptr);
  EXPECT_EQ(s.Get("stop")->last_outcome, "not_a_repository");
  EXPECT_EQ(s.Get("session-start")->last_outcome, "not_a_repository");
  EXPECT_FALSE(std::filesystem::exists(folder + "/.tarvo/baseline"));
}

TEST_F(HookRun, TheDetachedRunPinsOnceAndMarksItsPin) {
  pinDetached();
  EXPECT_EQ(refreshes_, 1);
  EXPECT_TRUE(std::filesystem::exists(outDir() + "/baseline/.auto-pinned"));
  EXPECT_TRUE(std::filesystem::exists(outDir() + "/facts.jsonl"));
  // No pid argument: no agent, so pin.json names none.
  const auto mark = engine::ReadSessionMark(outDir() + "/baseline", "pin.json");
  ASSERT_TRUE(mark.has_value());
  EXPECT_EQ(mark->agent_pid, 0);
  EXPECT_EQ(record("session-start").last_outcome, "pinned");
  const std::string pinned = engine::testing::Slurp(outDir() + "/baseline/pin.json");

  // The baseline still describes the code, so this run is skipped: the count rises to 2 and the
  // mark stays byte for byte the same. The malformed id does no harm.
  pinDetached({"not-a-pid"});
  EXPECT_EQ(record("session-start").last_outcome, "skipped");
  EXPECT_EQ(record("session-start").count, 2);
  EXPECT_EQ(engine::testing::Slurp(outDir() + "/baseline/pin.json"), pinned);

  // A new commit re-pins what the hook pinned, now for the agent given.
  t_.Write("repo/src/c.ts", "export const c = 3;\n");
  engine::testing::Git(repo_, {"add", "."});
  engine::testing::Git(repo_, {"commit", "-q", "-m", "more"});
  pinDetached({"31337"});
  EXPECT_EQ(record("session-start").last_outcome, "pinned");
  EXPECT_EQ(engine::ReadSessionMark(outDir() + "/baseline", "pin.json")->agent_pid, 31337);
}

TEST_F(HookRun, APinWaitsForNoOneAndNeverReplacesALiveSessionsBaseline) {
  // The lock file lives in the state directory, which no hook has created yet at this point.
  ASSERT_TRUE(base::make_dirs(outDir()).ok());
  {
    // Held only within this block. The run inside has to give up at once instead of waiting, and
    // leaving the block releases the lock so that the next run can pin.
    auto held = filelock::TryAcquire(outDir() + "/session-pin");
    ASSERT_TRUE(held.ok() && held->has_value());
    pinDetached();
  }
  EXPECT_EQ(record("session-start").last_outcome, "skipped");
  EXPECT_FALSE(std::filesystem::exists(outDir() + "/baseline"));

  pinDetached();
  ASSERT_EQ(record("session-start").last_outcome, "pinned");
  // Another live agent (this very process) pinned it: left as it is, even
  // once the commit moved.
  std::string mark;
  base::JsonWriter w(mark);
  // The fixture's own pin names no agent, so the mark is replaced by one with a live id. The run
  // below acts for agent 7, which makes that live id another session's.
  engine::WriteJSON(w, engine::SessionMark{::getpid(), "2026-01-02T03:04:05Z"});
  t_.Write("repo/.tarvo/baseline/pin.json", mark);
  t_.Write("repo/src/c.ts", "export const c = 3;\n");
  engine::testing::Git(repo_, {"add", "."});
  engine::testing::Git(repo_, {"commit", "-q", "-m", "more"});
  pinDetached({"7"});
  EXPECT_EQ(record("session-start").last_outcome, "skipped");
  // The moved commit alone would have caused a new pin, so an unchanged mark shows that the live
  // session took precedence.
  EXPECT_EQ(engine::testing::Slurp(outDir() + "/baseline/pin.json"), mark);
}

TEST_F(HookRun, WithoutABaselineTheStopIsUnavailableAndSilent) {
  EXPECT_EQ(stop("s1"), "");
  const hookstate::Record r = record("stop");
  // The stop is recorded although nothing was graded, because the output directory was known
  // before the baseline was found missing.
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.last_outcome, "unavailable");
  EXPECT_EQ(r.last_session, "s1");
  EXPECT_FALSE(std::filesystem::exists(outDir() + "/facts.jsonl"));
}

TEST_F(HookRun, AStopTheClientMarksActiveIsCountedNotGraded) {
  // Seeds a told report so that the test can see what an active stop leaves untouched.
  hookstate::RecordFiredWithReport(outDir(), "stop", "reported", "clean|cycles:x", "s1");
  const int engines_before = engines_;
  hook({"stop"}, fmt::format(R"({{"cwd":"{}","session_id":"s2","stop_hook_active":true}})", repo_));
  EXPECT_EQ(out_, "");
  const hookstate::Record r = record("stop");
  // The count goes from 1 to 2, but the session stays "s1" although the call came from "s2": a
  // suppressed stop does not replace the last report.
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(r.last_outcome, "reported");
  EXPECT_EQ(r.last_reason, "clean|cycles:x");
  EXPECT_EQ(r.last_session, "s1");
  EXPECT_FALSE(std::filesystem::exists(outDir() + "/facts.jsonl"));
  EXPECT_LE(engines_ - engines_before, 1);  // the output directory, no snapshot
}

TEST_F(HookRun, AReportIsToldOncePerSessionUntilSomethingElseIsRecorded) {
  pinDetached();
  ASSERT_EQ(record("session-start").last_outcome, "pinned");
  // Kept for the comparison at the end. The detached pin wrote these facts, and none of the stops
  // that follow may change them.
  const std::string facts_before = engine::testing::Slurp(outDir() + "/facts.jsonl");
  EXPECT_EQ(stop("s1"), "");
  EXPECT_EQ(record("stop").last_outcome, "clean");

  addCycle();
  const std::string told = stop("s1");
  EXPECT_THAT(told, StartsWith(R"({"hookSpecificOutput":{"hookEventName":"Stop","additionalContext":"tarvo graded)"));
  EXPECT_THAT(told, HasSubstr("Cyclic dependency"));
  // The only line break is the final byte. Those within the message are escaped, so the client can
  // read each reply as a single line.
  EXPECT_EQ(told.find('\n'), told.size() - 1);
  EXPECT_EQ(record("stop").last_outcome, "reported");
  // Same reason and same session as the stop before, so it is still recorded but nothing is
  // printed.
  EXPECT_EQ(stop("s1"), "");
  EXPECT_EQ(stop("s2"), told);  // a new session hears it again
  EXPECT_THAT(stop("s3", "turn-9"), StartsWith(R"({"decision":"block","reason":"tarvo graded)"));

  removeCycle();
  // This stop passes no turn id, unlike the one before it, yet that has no bearing here: a clean
  // stop prints nothing in either form. What counts is the empty reason it records.
  EXPECT_EQ(stop("s3"), "");
  addCycle();
  EXPECT_EQ(stop("s3"), told);  // the clean stop in between re-armed it
  // Seven stops: s1 clean, s1 told, s1 silent, s2 told, s3 told with a turn, s3 clean, s3 told
  // again. The silent ones count as well.
  EXPECT_EQ(record("stop").count, 7);

  // Grading writes nothing of its own snapshot.
  EXPECT_EQ(engine::testing::Slurp(outDir() + "/facts.jsonl"), facts_before);
  EXPECT_FALSE(std::filesystem::exists(outDir() + "/previous"));
}

TEST_F(HookRun, ABaselineOfAnotherLiveSessionIsACaveatOncePerSession) {
  pinDetached();
  std::string mark;
  base::JsonWriter w(mark);
  // The fixture reports agent id 0, so this live process id looks like a different session.
  engine::WriteJSON(w, engine::SessionMark{::getpid(), "2026-01-02T03:04:05Z"});
  t_.Write("repo/.tarvo/baseline/pin.json", mark);

  const std::string told = stop("s1");
  EXPECT_EQ(told,
            "{\"systemMessage\":\"tarvo graded this session's change against a baseline another agent session, still "
            "running on this repository, pinned. The result can include that session's changes, so treat it as a "
            "caveat, not a clean bill.\"}\n");
  EXPECT_EQ(record("stop").last_reason, "|other_session");
  EXPECT_EQ(stop("s1"), "");
  // An exact finding takes precedence.
  addCycle();
  // Told although s1 has already heard the caveat: the recorded reason changes from
  // "|other_session" to the finding's own key, which makes it a new report.
  EXPECT_THAT(stop("s1"), StartsWith(R"({"hookSpecificOutput":)"));
}

TEST_F(HookRun, ABaselineTheGateCannotCompareIsDeclinedOnce) {
  pinDetached();
  const std::string meta_path = outDir() + "/baseline/snapshot.meta.json";
  std::string meta = engine::testing::Slurp(meta_path);
  const std::string version = "\"tarvo_version\": \"";
  const size_t at = meta.find(version);
  ASSERT_NE(at, std::string::npos);
  // Prefixing the recorded version is enough to make the baseline incomparable, and it works
  // whatever version the engine wrote: "1.2" would become "0.0.1-1.2".
  meta.insert(at + version.size(), "0.0.1-");
  t_.Write("repo/.tarvo/baseline/snapshot.meta.json", meta);

  const std::string told = stop("s1");
  EXPECT_THAT(told, StartsWith("{\"systemMessage\":\"tarvo could not grade this session's architectural change: "
                               "version_mismatch"));
  EXPECT_EQ(record("stop").last_outcome, "declined");
  // The reason and session are those of the decline just told, so the advice to re-pin is not
  // repeated at each stop.
  EXPECT_EQ(stop("s1"), "");
}

}  // namespace
}  // namespace tarvo::command
