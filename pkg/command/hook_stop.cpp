// The stop hook: the session's change graded against the pinned baseline
// through the change gate, in memory (no artifact, no extractor cache is
// written), and told to the agent once per report and session.
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/diff/diff.h"
#include "internal/engine/engine.h"
#include "internal/engine/output.h"
#include "internal/engine/restore.h"
#include "internal/hookstate/hookstate.h"
#include "pkg/check/census.h"
#include "pkg/check/ledger.h"
#include "pkg/check/render.h"
#include "pkg/check/sources.h"
#include "pkg/check/suppressions.h"
#include "pkg/command/agent_sessions.h"
#include "pkg/command/hook.h"
#include "pkg/command/target.h"

namespace tarvo::command {
namespace {

constexpr std::string_view kRegressionText =
    "tarvo graded the architectural change made in this session and found a structural regression. This was not "
    "necessarily intended: review it before considering the task finished, and either fix it or say why it is "
    "deliberate.\n\n";

// Ends with a blank line because judgeStop appends the rendered verdict straight after it. For the
// program "tv" the suggested command reads `tv check --fail-on=…`.
std::string exactFindingsText(std::string_view program) {
  std::string text =
      "tarvo graded the architectural change made in this session. NOTHING FAILED: this repository has no failure "
      "policy set, so the gate had no grounds to fail anything and the run exited 0. The change did introduce "
      "findings tarvo measures exactly.\n\nWHETHER THIS IS ACCEPTABLE IS THE USER'S DECISION, NOT YOURS. Before "
      "presenting this task as finished: show them the findings below, say plainly that nothing was enforced and "
      "that this is a report rather than a failed build, and ask them to decide — accept it as intended, have you "
      "change it, or set a policy (`";
  text += program;
  text +=
      " check --fail-on=…`) so that a future run does fail on it. Do not revert or refactor on your own "
      "initiative over these, and do not report the session as clean without mentioning them.\n\n";
  return text;
}

constexpr std::string_view kOtherSessionText =
    "tarvo graded this session's change against a baseline another agent session, still running on this "
    "repository, pinned. The result can include that session's changes, so treat it as a caveat, not a clean bill.";

// The reason lands inside a sentence, just before a full stop, so it should be a phrase without
// closing punctuation.
std::string declinedText(std::string_view program, std::string_view reason) {
  return fmt::format(
      "tarvo could not grade this session's architectural change: {1}. This is not a verdict on the change. To "
      "restore grading, re-pin the baseline (`{0} baseline pin`); `{0} doctor` shows whether the hooks grade again.",
      program, reason);
}

// The verdict means something only when graded is true. output_dir can be set while graded is
// false, which lets the caller still record a stop that could not be graded.
struct stopGrade {
  std::string output_dir;  // "" when the run never learnt it
  bool graded = false;
  check::Verdict verdict;
};

// Grades the working directory's change against its pinned baseline; any
// failure leaves it not graded.
stopGrade gradeQuietly(const Runner& r, const base::Context& ctx, const std::string& dir) {
  stopGrade g;
  if (!IsDirectory(dir)) return g;
  auto target = hookEngine(r, dir);
  if (!target) return g;
  g.output_dir = target->output_dir;
  engine::Engine& eng = *target->engine;
  const std::vector<std::string>& paths = target->repo_paths;
  const std::string& repo = paths.front();

  const std::string baseline_dir = engine::ResolveBaselineDir(g.output_dir, "pinned");
  auto baseline = engine::LoadSnapshotDir(baseline_dir);
  if (!baseline) return g;

  // Must come before the first GenerateSnapshot, or a stop could write the extractor cache.
  eng.SetPersistCache(false);
  for (size_t i = 0; i < paths.size(); ++i) {
    // The flag is false for the first path and true for each later one. One failing path drops the
    // whole grade instead of comparing a partial snapshot.
    if (!eng.GenerateSnapshot(ctx, paths[i], i > 0)) return g;
  }
  auto bundle = eng.Current();
  // A run that yields no facts counts as not graded, so an empty result is not compared with the
  // baseline as if everything had been deleted.
  if (!bundle || !bundle->snapshot || !bundle->store || bundle->store->Count() == 0) return g;

  const facts::Snapshot current = servedSnapshot(eng, *bundle, repo);
  const std::vector<facts::Insight>& findings = *current.insights;

  check::Policy policy;
  // A failed load leaves the policy as constructed, and grading goes on without suppressions.
  if (auto suppressions = check::LoadSuppressions(repo)) policy.Suppressions = std::move(*suppressions);

  diff::SnapshotDiff delta = diff::ComputeChanged(baseline->get(), &current, std::nullopt);
  // The warning has to go into delta before it is moved into a shared const pointer below.
  if (const std::string other = otherSessionBefore(baseline_dir, "pinned", AgentPID()); !other.empty()) {
    delta.AddWarningKind(diff::kOtherSession, other);
    delta.Comparability.Comparable = false;
  }

  check::Verdict v =
      check::EvaluateCurrent(std::make_shared<const diff::SnapshotDiff>(std::move(delta)), findings, {}, policy);
  v = check::AttachCensus(std::move(v), current.meta, findings, policy);
  v = check::AttachLedger(bundle->store.get(), findings, std::chrono::system_clock::now(), std::move(v), policy);
  v = check::AttachSources(std::move(v), paths, [&eng](std::string_view path) { return eng.MetaFor(path); });
  g.graded = true;
  g.verdict = std::move(v);
  return g;
}

}  // namespace

// Turns a verdict into the outcome to record, the key that repeats are judged by and at most one
// of the two texts. The first matching branch wins: regression, exact findings, another session's
// baseline, incomparable. Exact findings over another session's baseline are thus told as
// findings, with system_message left empty.
stopReport judgeStop(bool graded, const check::Verdict& v, std::string_view program) {
  stopReport report;
  if (!graded) {
    report.outcome = hookstate::kOutcomeUnavailable;
    return report;
  }
  const bool regression = v.Status == check::kRegression;
  // With no failure policy set, what is measured exactly is still the
  // user's to hear about.
  const bool exact = v.Status == check::kClean && !check::UnenforcedAtFloor(v).empty();
  const bool other_session =
      std::find(v.AdvisoryKinds.begin(), v.AdvisoryKinds.end(), diff::kOtherSession) != v.AdvisoryKinds.end();
  if (regression) {
    report.reason = check::ReportKey(v);
    report.message = std::string(kRegressionText) + check::Render(v);
  } else if (exact) {
    report.reason = check::ReportKey(v);
    report.message = exactFindingsText(program) + check::Render(v);
  } else if (other_session) {
    // The suffix keeps the key non-empty and apart from a plain one: a verdict whose ReportKey is
    // "" gives "|other_session".
    report.reason = check::ReportKey(v) + "|" + std::string(diff::kOtherSession);
    report.system_message = kOtherSessionText;
  } else if (v.Status == check::kIncomparable) {
    report.reason = check::ReportKey(v);
    report.system_message = declinedText(program, check::DeclineReason(v));
  }
  // The outcome is chosen apart from the text: a clean verdict over another session's baseline
  // carries the caveat but is recorded as clean.
  if (regression || exact) {
    report.outcome = hookstate::kOutcomeReported;
  } else if (v.Status == check::kIncomparable) {
    report.outcome = hookstate::kOutcomeDeclined;
  } else {
    report.outcome = hookstate::kOutcomeClean;
  }
  return report;
}

// A message goes out as a block decision when the client sent a turn id, and as additional context
// otherwise. With both texts empty there is no reply at all, rather than an empty object.
std::optional<stopHookOutput> replyFor(const stopReport& report, std::string_view turn_id) {
  if (report.message.empty() && report.system_message.empty()) return std::nullopt;
  stopHookOutput reply;
  reply.systemMessage = report.system_message;
  if (!report.message.empty()) {
    if (!turn_id.empty()) {
      reply.decision = "block";
      reply.reason = report.message;
    } else {
      reply.hookSpecificOutput = stopHookContextOut{"Stop", report.message};
    }
  }
  return reply;
}

void runStopHook(Runner& r, const base::Context& ctx, const HookEnv& env) {
  if (env.input == nullptr) return;
  auto in = readHookInput(*env.input);
  if (!in || in->cwd.empty()) return;
  if (skipFolderOfRepos(r, in->cwd, hookstate::kStop)) return;
  if (in->stop_hook_active) {
    // The client is already continuing after a stop: counted, not graded.
    hookstate::RecordSuppressed(outputDirFor(r, in->cwd), hookstate::kStop);
    return;
  }

  const stopGrade g = gradeQuietly(r, ctx, in->cwd);
  const stopReport report = judgeStop(g.graded, g.verdict, r.Name());
  // Asked before recording, because the call below overwrites the reason and session this answer
  // depends on. Recorded first, a new report would look already told.
  const bool show =
      !g.output_dir.empty() && hookstate::ShouldReport(g.output_dir, hookstate::kStop, report.reason, in->session_id);
  // Runs even when nothing will be shown. A clean stop stores an empty reason, so the same finding
  // coming back later is told again in the same session.
  hookstate::RecordFiredWithReport(g.output_dir, hookstate::kStop, report.outcome, report.reason, in->session_id);
  if (!show) return;
  const std::optional<stopHookOutput> reply = replyFor(report, in->turn_id);
  if (!reply) return;
  auto line = encodeStopHookOutput(*reply);
  if (!line) return;
  *line += '\n';
  (void)r.out->Write(*line);
}

}  // namespace tarvo::command
