// The session-start hook: the foreground form only starts a detached copy
// of the program and returns, so the client never waits for a snapshot;
// the detached run pins the baseline the session will be graded against.
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/atomic_file.h"
#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "internal/diff/diff.h"
#include "internal/engine/engine.h"
#include "internal/engine/gitinfo.h"
#include "internal/engine/output.h"
#include "internal/engine/restore.h"
#include "internal/filelock/filelock.h"
#include "internal/hookstate/hookstate.h"
#include "internal/workspace/workspace.h"
#include "pkg/check/verdict.h"
#include "pkg/command/agent_sessions.h"
#include "pkg/command/hook.h"

namespace tarvo::command {
namespace {

constexpr std::string_view kDetachedRun = "--detached-run";

// The agent pid argument; anything but a decimal number of a process reads
// as 0, no agent.
int64_t parseAgentPID(std::string_view text) {
  int64_t pid = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (ec != std::errc() || end != text.data() + text.size() || pid < 0) return 0;
  return pid;
}

void startSessionPin(Runner& r, const HookEnv& env) {
  if (env.input == nullptr) return;
  auto in = readHookInput(*env.input);
  if (!in || in->cwd.empty() || !IsDirectory(in->cwd)) return;
  if (skipFolderOfRepos(r, in->cwd, hookstate::kSessionStart)) return;
  if (!env.executable || !env.start_detached) return;
  auto self = env.executable();
  if (!self) return;
  (void)env.start_detached(
      {{*self, "hook", "session-start", std::string(kDetachedRun), in->cwd, std::to_string(AgentPID())}});
}

// Under the session-pin lock: pins when a pin is due and no other live
// session owns the baseline; answers the outcome to record.
std::string_view pinIfDue(const base::Context& ctx, const hookTarget& target, int64_t agent_pid) {
  engine::Engine& eng = *target.engine;
  const std::string baseline_dir = engine::ResolveBaselineDir(target.output_dir, "pinned");
  // A live session's baseline is never replaced under it.
  if (otherSessionPin(baseline_dir, agent_pid)) return hookstate::kOutcomeSkipped;
  const std::string& repo = target.repo_paths.front();
  if (!shouldAutoPin(baseline_dir, repo, eng.Config().output.dir, eng.CurrentMeta(repo))) {
    return hookstate::kOutcomeSkipped;
  }
  for (size_t i = 0; i < target.repo_paths.size(); ++i) {
    if (!eng.GenerateSnapshot(ctx, target.repo_paths[i], i > 0)) return hookstate::kOutcomeSkipped;
  }
  for (const std::string& path : target.repo_paths) {
    if (!eng.WriteArtifacts(path)) return hookstate::kOutcomeSkipped;
  }
  if (!eng.SetBaseline(repo)) return hookstate::kOutcomeSkipped;
  (void)base::write_file_atomic(base::path::join(baseline_dir, kAutoPinnedMarker), "", 0644);
  return hookstate::kOutcomePinned;
}

}  // namespace

bool baselineIsUnusable(const facts::SnapshotMeta& baseline, const facts::SnapshotMeta& current) {
  for (const diff::WarningKind& kind : diff::CompareMeta(baseline, current).Kinds) {
    if (check::IsBlockingKind(kind)) return true;
  }
  return false;
}

bool shouldAutoPin(const std::string& baseline_dir, const std::string& repo, std::string_view output_dir_name,
                   const std::optional<facts::SnapshotMeta>& current) {
  auto baseline = engine::LoadSnapshotDir(baseline_dir);
  if (!baseline) return true;
  // A baseline a person pinned carries no marker and is theirs to replace.
  if (!FileExists(base::path::join(baseline_dir, kAutoPinnedMarker))) return false;
  const facts::SnapshotMeta& then = (*baseline)->meta;
  if (current && baselineIsUnusable(then, *current)) return true;
  const std::optional<facts::GitInfo> now = engine::GitState(repo, output_dir_name);
  if (!now) return true;
  if (!then.git || now->dirty || then.git->dirty) return true;
  return now->commit != then.git->commit;
}

void pinBaselineSingleFlight(Runner& r, const base::Context& ctx, const std::string& dir, int64_t agent_pid,
                             const HookEnv& env) {
  if (workspace::IsFolderOfRepos(dir)) return;
  if (env.refresh_update_check) env.refresh_update_check(ctx);
  auto target = hookEngine(r, dir);
  if (!target) return;
  target->engine->SetSessionClient(agent_pid);
  if (!base::make_dirs(target->output_dir, 0755)) return;

  std::string_view outcome = hookstate::kOutcomeSkipped;
  {
    auto lock = filelock::TryAcquire(base::path::join(target->output_dir, kSessionPinLock));
    if (lock && *lock) outcome = pinIfDue(ctx, *target, agent_pid);
  }  // the lock is given up before the outcome is recorded
  hookstate::RecordFired(target->output_dir, hookstate::kSessionStart, outcome);
}

void runSessionStartHook(Runner& r, const base::Context& ctx, const std::vector<std::string>& args,
                         const HookEnv& env) {
  if (args.empty() || args.front() != kDetachedRun) {
    startSessionPin(r, env);
    return;
  }
  if (args.size() < 2) return;
  const int64_t agent_pid = args.size() > 2 ? parseAgentPID(args[2]) : 0;
  pinBaselineSingleFlight(r, ctx, args[1], agent_pid, env);
}

}  // namespace tarvo::command
