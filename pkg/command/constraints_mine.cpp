// constraints mine: the near-invariants of the snapshot on disk, printed as
// candidate declarations for an operator to review. It reads the snapshot
// and never generates one, never writes a declaration, and writes only the
// files its flags name (the JSON-lines artifact and the ESLint scaffolds).
#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "internal/base/atomic_file.h"
#include "internal/base/format.h"
#include "internal/engine/engine.h"
#include "internal/engine/restore.h"
#include "internal/eslintscaffold/eslintscaffold.h"
#include "internal/facts/snapshot.h"
#include "internal/facts/store.h"
#include "internal/mining/mining.h"
#include "pkg/command/flags.h"
#include "pkg/command/runner.h"
#include "pkg/command/target.h"

namespace tarvo::command {
namespace {

constexpr std::string_view kMineSubcommand = "constraints mine";

std::string mineUsageText(std::string_view program) {
  return fmt::format(
      "Usage: {} constraints mine [flags] [repo_path|config_path]\n"
      "\n"
      "Mine the current snapshot's fact store for near-invariants — high-regularity\n"
      "properties with named exceptions — and report them as candidate constraint\n"
      "declarations. Every candidate carries its regularity as numerator/denominator,\n"
      "names every exception, and renders a would-be rule `constraints lint` accepts.\n"
      "Candidates are proposals for operator review: mining never writes a\n"
      "declaration, never touches tarvo/constraints/, and never feeds the check path.\n"
      "With --scaffold-eslint DIR, candidates whose statement is a file-local syntactic\n"
      "check (a naming regularity over JS/TS declarations, a forbidden import between\n"
      "two directories) are also written as ESLint rule scaffolds under DIR, so an\n"
      "AST-shaped rule starts life in the linter and a graph-shaped one in tarvo.\n"
      "\n"
      "Exit codes:\n"
      "  0  report produced (even with zero candidates)\n"
      "  2  the command could not run (no snapshot, bad flag)\n"
      "\n"
      "Flags:\n",
      program);
}

// The process's file-creation mask, read without changing it where the
// kernel tells it (changing it would race any thread creating a file).
mode_t mineUmask() {
  // The line reads like "Umask:", a tab and 0022. Past the six characters of the prefix, stoul
  // skips the tab and parses base 8, giving 022.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  // Reached when no such line can be read, as on a system without /proc. The call reports the old
  // mask only by installing a new one, so the old one is put back at once.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

}  // namespace

// Flags are checked before an engine is resolved. The snapshot's facts are then copied into a
// store, mined and confirmed, and the resulting report feeds the text, the JSONL artifact and the
// scaffolds in that order. The text comes first, so a failure in a later step returns an error
// after the report has already been printed.
int Runner::ConstraintsMine(const std::vector<std::string>& args) {
  FlagSet flags("constraints mine", *err);
  int64_t min_support = 0, max_exceptions = 0, top = 0;
  double min_confidence = 0;
  bool include_tautologies = false;
  std::string jsonl, scaffold_dir;
  flags.IntVar(&min_support, "min-support", 10,
               "smallest denominator a candidate may rest on; families below it are suppressed and counted");
  flags.FloatVar(&min_confidence, "min-confidence", 0.9, "smallest regularity ratio a candidate may carry (0..1]");
  flags.IntVar(&max_exceptions, "max-exceptions", 20,
               "most named exceptions a candidate may carry; families above it are suppressed and counted");
  flags.BoolVar(&include_tautologies, "include-tautologies", false,
                "also print candidates whose statement holds by construction; suppressed and counted by default");
  flags.IntVar(&top, "top", 50, "how many ranked candidates the text report prints (0 = all)");
  flags.StringVar(&jsonl, "jsonl", "", "also write the full report as a JSONL artifact to this path");
  flags.StringVar(&scaffold_dir, "scaffold-eslint", "",
                  "write ESLint rule scaffolds (rule, RuleTester test, index.js) for the candidates a file-local "
                  "rule can express into this directory; the rest are listed with the reason they stay constraint "
                  "proposals");
  flags.usage = [&] { (void)err->Write(mineUsageText(Name()) + flags.Defaults()); };
  if (auto status = flags.ParseOrStatus(args)) return *status;

  // Written so that NaN fails too: it compares false with everything.
  if (!(min_confidence > 0 && min_confidence <= 1)) {
    return cmdFatal(*this, kMineSubcommand,
                    "--min-confidence {} is outside (0..1] — a floor of nothing admits everything, and one above 1 "
                    "admits nothing",
                    base::format_float_v(min_confidence));
  }
  // Support is the denominator of the ratio, so the smallest meaningful floor is 1. Zero is
  // accepted for the exceptions below, where it admits only candidates without any.
  if (min_support < 1) return cmdFatal(*this, kMineSubcommand, "--min-support {} must be at least 1", min_support);
  if (max_exceptions < 0) {
    return cmdFatal(*this, kMineSubcommand, "--max-exceptions {} must not be negative", max_exceptions);
  }

  const std::vector<std::string>& words = flags.Args();
  // An absent argument is passed on as an empty view, leaving the default to resolveTarget. The
  // view points into the words held by flags, which outlive the call.
  auto target = resolveTarget(*this, kMineSubcommand, words.empty() ? std::string_view() : std::string_view(words.front()));
  if (!target) return kFatalStatus;
  (void)err->Write(fmt::format("{} constraints mine: {}\n", Name(), target->label));
  engine::Engine& eng = *target->engine;
  eng.SetPersistCache(false);

  // A target may list several repositories; the output directory is derived from the first.
  const std::string dir = eng.OutputDir(target->repoPaths.front());
  auto snap = engine::LoadSnapshotDir(dir);
  if (!snap) {
    // The load error is appended, so a snapshot that is there but unreadable can be told from one
    // that was not generated.
    return cmdFatal(*this, kMineSubcommand,
                    "no snapshot at {} — mining reads an existing snapshot and never generates one; run `{} "
                    "--generate` first ({})",
                    dir, Name(), snap.error());
  }

  // The compiled declarations are the law, not evidence: they never feed
  // the miner.
  facts::Store store;
  {
    std::vector<facts::Fact> evidence;
    // Without facts the store stays empty and the run carries on; zero candidates is a report, not
    // an error.
    if ((*snap)->facts) {
      evidence.reserve((*snap)->facts->size());
      for (const facts::Fact& f : *(*snap)->facts) {
        // Leaving these in would let a declared rule count as support for itself. A fact of kind
        // "module" is kept, one of kind "intent" is dropped.
        if (f.kind != "intent") evidence.push_back(f);
      }
    }
    store.Add(std::move(evidence));
  }
  // The store has its own copies, so the snapshot can be released before mining. Nothing below may
  // read it.
  snap->reset();

  mining::Config cfg;
  cfg.MinSupport = min_support;
  cfg.MinConfidence = min_confidence;
  cfg.MaxExceptions = max_exceptions;
  cfg.IncludeTautologies = include_tautologies;
  // The limits in cfg were validated above. The report is not const because the confirming step
  // works on it next.
  mining::Report report = mining::Mine(store, cfg);
  // Each candidate adopted and judged on this very store, so that what it
  // states is what its rule will find.
  const mining::Confirmed confirmed = mining::Confirm(report, store);
  // The notice goes to the error stream, leaving standard output to the report.
  if (confirmed.Restated > 0 || confirmed.Dropped > 0) {
    (void)err->Write(fmt::format("{} constraints mine: {} candidate(s) restated and {} dropped to agree with what "
                                 "their rules find\n",
                                 Name(), confirmed.Restated, confirmed.Dropped));
  }

  (void)out->Write(fmt::format("Snapshot: {}\n", dir));
  // The limit applies to this text alone. With the default of 50 and 80 candidates, the text shows
  // 50 while the artifact and the scaffolds still work from the full report.
  report.WriteText(*out, top);

  if (!jsonl.empty()) {
    // Written beside the path and renamed over it, so a failed run leaves
    // an earlier artifact whole.
    std::string text;
    // Encoding into memory first means an encoding error returns before the artifact's path is
    // touched.
    base::StringSink sink(text);
    if (base::Status st = report.WriteJSONL(sink); !st) {
      return cmdFatal(*this, kMineSubcommand, "writing {}: {}", jsonl, st.error());
    }
    // The mode is passed explicitly, so the mask is applied by hand to give what an ordinary file
    // creation would: 0666 with mask 022 becomes 0644, with 077 it becomes 0600.
    if (base::Status st = base::write_file_atomic(jsonl, text, 0666 & ~mineUmask()); !st) {
      return cmdFatal(*this, kMineSubcommand, "writing {}: {}", jsonl, st.error());
    }
    (void)out->Write(fmt::format("\nJSONL artifact: {}\n", jsonl));
  }

  if (!scaffold_dir.empty()) {
    const eslintscaffold::Written w = eslintscaffold::Write(scaffold_dir, report.Candidates);
    // Err is a status that tests true on success, so the negation is the failure case.
    if (!w.Err) {
      return cmdFatal(*this, kMineSubcommand, "writing ESLint scaffolds under {}: {}", scaffold_dir, w.Err.error());
    }
    // The summary is gathered in one string and written once, after the scaffolds are on disk.
    std::string text = fmt::format("\nESLint scaffolds: {} rule(s) under {} ({} files)\n", w.Scaffolds.size(),
                                   scaffold_dir, w.Files.size());
    for (const eslintscaffold::Scaffold& s : w.Scaffolds) {
      text += fmt::format("  {}  <- {}\n", s.RuleID, s.Candidate.Statement);
    }
    // A skipped candidate is not a failure. It is listed with its reason and the command still
    // exits 0.
    if (!w.Skips.empty()) {
      text += fmt::format("Left as constraint proposals: {}\n", w.Skips.size());
      for (const eslintscaffold::Skip& s : w.Skips) text += fmt::format("  {}: {}\n", s.Identity, s.Reason);
    }
    (void)out->Write(text);
  }
  return 0;
}

}  // namespace tarvo::command
