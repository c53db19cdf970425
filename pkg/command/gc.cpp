// The gc command: what a repository's local history holds, and the removal
// of what it no longer needs.
#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/format.h"
#include "internal/history/gc.h"
#include "pkg/command/flags.h"
#include "pkg/command/gc_cmd.h"
#include "pkg/command/history_common.h"
#include "pkg/command/runner.h"
#include "pkg/command/target.h"
#include "pkg/history/root.h"

namespace tarvo::command {
namespace {

constexpr std::string_view kGCSubcommand = "gc";

// The age stays text here, and empty means it was not given; GC turns it into a duration, so that
// a bad one can be quoted back in the error.
struct GCFlags {
  bool dry_run = false;
  bool prune_working = false;
  std::string thin_older_than;
};

// The text stops at the Flags heading because the usage callback in GC calls PrintDefaults
// straight after writing it.
std::string gcUsageText(std::string_view program) {
  return fmt::format(
      "Usage: {} gc [flags] [repo_path|config_path]\n\n"
      "Report what this repository's architecture history holds, and remove what it no\n"
      "longer needs.\n\n"
      "With no flags it removes only garbage — segment directories no revision refers\n"
      "to. Thinning and pruning discard things a reader could still reach, so each\n"
      "needs asking for.\n\n"
      "Revisions whose contents are dropped keep their summary line: the timeline stays\n"
      "complete, and only replay is lost. `log --backfill` can rebuild them.\n\n"
      "Flags:\n",
      program);
}

void defineGCFlags(FlagSet& flags, GCFlags& f) {
  flags.BoolVar(&f.dry_run, "dry-run", false, "report what would be removed and change nothing");
  flags.StringVar(&f.thin_older_than, "thin-older-than", "",
                  "drop the stored contents of revisions older than this (e.g. 90d, 720h); their summary lines stay");
  flags.BoolVar(&f.prune_working, "prune-working", false,
                "remove working revisions (snapshots of uncommitted trees) from the log entirely");
}

// Nested rows are indented two more and padded two less than the outer ones (4 + 12 against 2 +
// 14), which keeps the counts in one column. The header-only and working rows appear only when
// their count is above zero.
std::string gcHoldings(const history::GCReport& report) {
  std::string text = fmt::format("  {:<14} {}\n", "revisions", report.RevisionCount);
  // "with contents" overflows its field by one, so its count stands one
  // column right of the others; the layout is kept as users know it.
  text += fmt::format("    {:<12} {}  (replayable)\n", "with contents", report.WithContents);
  if (report.HeaderOnly > 0) {
    text += fmt::format("    {:<12} {}  (contents dropped; `log --backfill` can rebuild them)\n", "header only",
                        report.HeaderOnly);
  }
  if (report.WorkingCount > 0) {
    text += fmt::format("    {:<12} {}  (snapshots of uncommitted trees)\n", "working", report.WorkingCount);
  }
  text += fmt::format("  {:<14} {}\n", "segments", report.SegmentCount);
  text += fmt::format("  {:<14} {}\n", "stored", humanBytes(report.StoredBytes));
  return text;
}

// Four kinds of removal decide whether there is anything to tell; the byte count does not.
// Dropping one working revision from the log while its segment stays is still reported, and ends
// with 0 B reclaimed.
std::string gcRemovals(bool dry_run, const history::GCReport& report) {
  if (report.Orphaned.empty() && report.Aged.empty() && report.PrunedWorking == 0 && report.StaleTemps == 0) {
    return "\nNothing to remove.\n";
  }
  std::string text = fmt::format("\n{}:\n", dry_run ? "Would remove" : "Removed");
  if (!report.Orphaned.empty()) {
    text += fmt::format("  {} orphaned segment(s) — on disk, referred to by no revision\n", report.Orphaned.size());
  }
  if (!report.Aged.empty()) {
    text += fmt::format("  {} segment(s) past the age cutoff; those revisions keep their summary line\n",
                        report.Aged.size());
  }
  if (report.PrunedWorking != 0) text += fmt::format("  {} working revision(s) from the log\n", report.PrunedWorking);
  if (report.StaleTemps != 0) {
    text += fmt::format("  {} temporary file(s) a stopped writer left\n", report.StaleTemps);
  }
  text += fmt::format("  {} reclaimed\n", humanBytes(report.ReclaimedBytes));
  return text;
}

}  // namespace

// With no revisions the text ends after one sentence, so a repository that never recorded anything
// shows no table of zeros.
std::string renderGC(bool dry_run, std::string_view root, const history::GCReport& report) {
  std::string text = fmt::format("{}\n\n", root);
  if (report.RevisionCount == 0) return text + "No revisions recorded.\n";
  return text + gcHoldings(report) + gcRemovals(dry_run, report);
}

// Works in stages that each may end the command: parse the flags, resolve the target, find the
// history root, build the options, collect. The report is written only once collection has
// succeeded, so a fatal error leaves standard output empty.
int Runner::GC(const std::vector<std::string>& args) {
  FlagSet flags(std::string(kGCSubcommand), *err);
  GCFlags f;
  defineGCFlags(flags, f);
  // This must be set before parsing, since parsing is what calls it, on a help request or a flag
  // error. It refers to the local flags and so is good only within this call.
  flags.usage = [&] {
    (void)err->Write(gcUsageText(Name()));
    flags.PrintDefaults();
  };
  // A value here means the command is over: 0 after -h, 2 after an unknown flag. An empty result
  // means carry on.
  if (auto status = flags.ParseOrStatus(args)) return *status;

  const std::string arg = flags.Args().empty() ? "" : flags.Args().front();
  auto target = logTarget(*this, kGCSubcommand, arg);
  if (!target) return kFatalStatus;
  auto root = history::Root(target->repo_path, target->config.history.dir, target->config.Paths());
  if (!root) return cmdFatal(*this, kGCSubcommand, "cannot locate the history: {}", root.error());

  history::GCOptions opts;
  opts.DryRun = f.dry_run;
  opts.PruneWorking = f.prune_working;
  // An empty age leaves ThinOlderThan as GCOptions sets it, so --thin-older-than= acts like
  // leaving the flag out. The check comes before history::GC runs, so a rejected age removes
  // nothing.
  if (!f.thin_older_than.empty()) {
    auto age = parseAge(f.thin_older_than);
    if (!age) {
      return cmdFatal(*this, kGCSubcommand, "--thin-older-than {} is neither a day count (90d) nor a duration (720h)",
                      base::quote(f.thin_older_than));
    }
    opts.ThinOlderThan = *age;
  }
  auto report = history::GC(*root, opts);
  if (!report) return cmdFatal(*this, kGCSubcommand, "{}", report.error());
  (void)out->Write(renderGC(f.dry_run, *root, *report));
  return 0;
}

}  // namespace tarvo::command
