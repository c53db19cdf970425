// The hook subcommand: what agent clients run as their session hooks.
// "hook session-start" pins a baseline in a detached copy of the program,
// so the session can later be graded against its start; "hook stop" grades
// the session's change against that baseline and answers the agent in the
// client's hook protocol when there is something to hear. "hook
// update-check" is the background run of the update check.
//
// Every form exits 0 and writes nothing to standard output but its reply:
// a failing hook must never disturb the agent. What each run concluded is
// counted in the hook state file (internal/hookstate), which doctor reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/error.h"
#include "internal/base/io.h"
#include "internal/facts/snapshot.h"
#include "pkg/check/verdict.h"
#include "pkg/command/runner.h"
#include "pkg/command/update.h"

namespace tarvo::engine {
class Engine;
}

namespace tarvo::command {

// The hook input the client writes on standard input. Unknown keys are
// ignored; missing ones (or null) read as empty or false.
struct hookInput {
  std::string cwd;                // the repository to act on
  bool stop_hook_active = false;  // the client is already continuing after a stop hook
  std::string session_id;
  std::string turn_id;  // sent by clients that know turns
  bool operator==(const hookInput&) const = default;
};

// No more than this is read of the input; a longer one does not decode.
inline constexpr size_t kMaxHookInput = size_t{1} << 20;

// One JSON object of the record; an error for anything else (empty, cut
// off, trailing bytes, a key of the wrong type).
base::Result<hookInput> decodeHookInput(std::string_view bytes);
// decodeHookInput of at most kMaxHookInput bytes of in.
base::Result<hookInput> readHookInput(base::ByteSource& in);

// The stop hook's reply, one compact JSON line. Exactly one shape is used:
// a system message alone, a "block" decision with its reason, or the
// additional context of the "Stop" event.
struct stopHookContextOut {
  std::string hookEventName = "Stop";
  std::string additionalContext;
};
struct stopHookOutput {
  std::string systemMessage;  // the members are left out when empty
  std::string decision;
  std::string reason;
  std::optional<stopHookContextOut> hookSpecificOutput;
};
// The reply as compact JSON without a line break; an error when a text
// cannot be written as JSON.
base::Result<std::string> encodeStopHookOutput(const stopHookOutput& reply);

// What one stop concluded from its grading: the outcome it records, the
// report key that makes it once per session, and what it says: a message
// for the agent or a system message for the user (at most one of them).
struct stopReport {
  std::string outcome;
  std::string reason;
  std::string message;
  std::string system_message;
};
// graded is false when there was nothing to grade against (the verdict is
// then not read). program names the commands the texts suggest.
stopReport judgeStop(bool graded, const check::Verdict& verdict, std::string_view program);
// The reply that carries the report; nullopt when it says nothing. A
// message goes into a "block" decision when the client sent a turn id.
std::optional<stopHookOutput> replyFor(const stopReport& report, std::string_view turn_id);

// What the hooks take from the process; tests replace it.
struct HookEnv {
  base::ByteSource* input = nullptr;  // the hook input
  std::function<base::Result<std::string>()> executable;
  DetachedStarter start_detached;
  // The update check's refresh, waited for.
  std::function<void(const base::Context&)> refresh_update_check;
};

// Standard input, base::executable_path, StartDetached, updatecheck::Refresh.
HookEnv ProcessHookEnv();

// The hook subcommand; always answers 0.
int RunHook(Runner& r, const base::Context& ctx, const std::vector<std::string>& args, const HookEnv& env);

// The engine of a working directory as the hooks and doctor build it: from
// its skelda.yaml when it has one, else as start-up resolves the default
// name, with the directory as the one repository.
struct hookTarget {
  std::shared_ptr<engine::Engine> engine;
  std::vector<std::string> repo_paths;  // absolute, never empty
  std::string output_dir;               // of the first repository
};
base::Result<hookTarget> hookEngine(const Runner& r, const std::string& dir);
// hookEngine's output directory of an existing directory; "" on any failure.
std::string outputDirFor(const Runner& r, const std::string& dir);

// Whether the session-start hook pins now: when no baseline loads; never
// over a baseline without the ".auto-pinned" marker (a person pinned it);
// else when the baseline is unusable against current (nullopt: unknown),
// when git cannot describe the repository, when either tree was dirty, or
// when the commit moved.
bool shouldAutoPin(const std::string& baseline_dir, const std::string& repo, std::string_view output_dir_name,
                   const std::optional<facts::SnapshotMeta>& current);
// Whether the gate would decline to compare the two: a blocking kind among
// their comparability warnings.
bool baselineIsUnusable(const facts::SnapshotMeta& baseline, const facts::SnapshotMeta& current);

// ---- The forms, for RunHook and the tests ----

// The foreground session-start hook (reads the input, starts the detached
// run and returns), or with "--detached-run <dir> [<agent pid>]" the
// detached run itself.
void runSessionStartHook(Runner& r, const base::Context& ctx, const std::vector<std::string>& args, const HookEnv& env);
// The detached run's work: one pin per output directory at a time,
// recorded as "pinned" or "skipped".
void pinBaselineSingleFlight(Runner& r, const base::Context& ctx, const std::string& dir, int64_t agent_pid,
                             const HookEnv& env);
void runStopHook(Runner& r, const base::Context& ctx, const HookEnv& env);
// True, after recording "not_a_repository" for the event, when dir is a
// folder of repositories: graded as one it would snapshot all of them.
bool skipFolderOfRepos(const Runner& r, const std::string& dir, std::string_view event);

// The marker of a baseline the session-start hook pinned, and the lock
// that keeps one pin per output directory.
inline constexpr std::string_view kAutoPinnedMarker = ".auto-pinned";
inline constexpr std::string_view kSessionPinLock = "session-pin";

}  // namespace tarvo::command
