// baseline: pins, shows and clears the baseline that check compares with by
// default.
#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/format.h"
#include "internal/base/utf8.h"
#include "internal/engine/engine.h"
#include "internal/engine/output.h"
#include "internal/engine/restore.h"
#include "internal/facts/snapshot.h"
#include "pkg/command/agent_sessions.h"
#include "pkg/command/flags.h"
#include "pkg/command/runner.h"
#include "pkg/command/target.h"

namespace tarvo::command {
namespace {

constexpr std::string_view kBaselineSubcommand = "baseline";

std::string baselineUsage(std::string_view program) {
  return fmt::format(
      "Usage: {} baseline <pin|show|clear> [config_path]\n\n"
      "  pin    freeze the current .tarvo snapshot as the diff baseline\n"
      "  show   report whether a baseline exists, and what it describes\n"
      "  clear  remove the pinned baseline\n",
      program);
}

std::string baselineOrUnknown(std::string_view text) {
  return base::trim_space(text).empty() ? std::string("(unknown)") : std::string(text);
}

std::string baselineLower(std::string_view s) {
  std::string lower(s);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// What a loaded baseline describes, one line per property.
std::string describeBaseline(const facts::Snapshot& snap) {
  const facts::Receipt receipt = snap.meta.Receipt();
  std::string text = fmt::format("  Generated: {}\n", baselineOrUnknown(snap.meta.generated_at));
  text += fmt::format("  Repo:      {}\n", baselineOrUnknown(snap.meta.repo_path));
  if (receipt.git) {
    const facts::GitInfo& git = *receipt.git;
    std::string commit = git.commit.size() > 12 ? git.commit.substr(0, 12) : git.commit;
    text += fmt::format("  Git:       {} @ {} — {}\n", baselineOrUnknown(git.ref), baselineOrUnknown(commit),
                        git.dirty ? "dirty (uncommitted changes)" : "clean");
    if (!git.remote.empty()) text += fmt::format("  Remote:    {}\n", git.remote);
  }
  const size_t facts_loaded = snap.facts ? snap.facts->size() : 0;
  const size_t insights_loaded = snap.insights ? snap.insights->size() : 0;
  text += fmt::format("  Facts:     {} · Insights: {}\n", facts_loaded, insights_loaded);
  text += fmt::format("  Snapshot:  {}\n", baselineOrUnknown(receipt.snapshot_id));
  return text;
}

}  // namespace

int Runner::Baseline(const std::vector<std::string>& args) {
  FlagSet flags(std::string(kBaselineSubcommand), *err);
  flags.usage = [&] { (void)err->Write(baselineUsage(Name())); };
  if (auto status = flags.ParseOrStatus(args)) return *status;
  const std::vector<std::string>& words = flags.Args();
  if (words.empty()) {
    (void)err->Write(baselineUsage(Name()));
    return kFatalStatus;
  }

  // The engine comes first, whatever the action says.
  auto target = resolveTarget(*this, kBaselineSubcommand, words.size() > 1 ? words[1] : std::string());
  if (!target) return kFatalStatus;
  engine::Engine& eng = *target->engine;
  const std::string& repo = target->repoPaths.front();
  const std::string dir = engine::ResolveBaselineDir(eng.OutputDir(repo), "pinned");
  const std::string action = baselineLower(words.front());

  if (action == "show") {
    auto snap = engine::LoadSnapshotDir(dir);
    if (!snap) {
      (void)out->Write(fmt::format(
          "No baseline pinned ({} does not hold a snapshot).\nRun `{} --generate` then `{} baseline pin`.\n", dir,
          Name(), Name()));
      return kFatalStatus;
    }
    (void)out->Write(fmt::format("Baseline at {}\n", dir) + describeBaseline(**snap));
    return 0;
  }
  if (action == "clear") {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (ec) return cmdFatal(*this, kBaselineSubcommand, "could not clear baseline: {}", ec.message());
    (void)out->Write(fmt::format("Baseline cleared ({} removed).\n", dir));
    return 0;
  }
  if (action != "pin") {
    (void)err->Write(fmt::format("{} baseline: unknown action {}\n", Name(), base::quote(action)));
    (void)err->Write(baselineUsage(Name()));
    return kFatalStatus;
  }

  (void)err->Write(fmt::format("{} baseline: {}\n", Name(), target->label));
  const int64_t agent = AgentPID();
  eng.SetSessionClient(agent);
  // Asked before the pin overwrites the mark it reads.
  const std::optional<engine::SessionMark> replaced = otherSessionPin(dir, agent);

  const SnapshotCurrency currency = snapshotIsCurrent(eng, target->repoPaths);
  if (!currency.reason.empty()) {
    (void)err->Write(fmt::format("{} baseline: regenerating, {}\n", Name(), currency.reason));
    const base::Context ctx = base::Context::background();
    const std::vector<std::string>& paths = target->repoPaths;
    for (size_t i = 0; i < paths.size(); ++i) {
      // The cluster is linked once, by its last member's run.
      eng.SetDeferLinking(i + 1 < paths.size());
      auto snap = eng.GenerateSnapshot(ctx, paths[i], i > 0);
      if (!snap) {
        eng.SetDeferLinking(false);
        return cmdFatal(*this, kBaselineSubcommand, "snapshot generation failed for {}: {}", paths[i],
                        snap.error());
      }
    }
    eng.SetDeferLinking(false);
    for (const std::string& path : paths) {
      if (auto st = eng.WriteArtifacts(path); !st) {
        return cmdFatal(*this, kBaselineSubcommand, "failed to write artifacts for {}: {}", path, st.error());
      }
    }
  } else {
    (void)err->Write(fmt::format(
        "{} baseline: the snapshot written {} matches every working tree under this build and config; pinned "
        "without regenerating\n",
        Name(), currency.newest));
  }

  if (auto st = eng.SetBaseline(repo); !st) {
    return cmdFatal(*this, kBaselineSubcommand, "could not pin baseline: {}", st.error());
  }
  (void)out->Write(fmt::format("Baseline pinned for {}\n", repo));
  if (replaced) {
    (void)err->Write(fmt::format(
        "{} baseline: this replaced a baseline another running agent session pinned at {}; that session's diffs "
        "and its end-of-session grade now compare against this one\n",
        Name(), replaced->at));
  }
  if (auto snap = engine::LoadSnapshotDir(dir)) (void)out->Write(describeBaseline(**snap));
  (void)out->Write(fmt::format("\nNow make your changes, then run:\n    {} check {}\n", Name(), repo));
  return 0;
}

}  // namespace tarvo::command
