// constraints ledger: the declared rules of the last snapshot with the
// breaches they raised and the excuses that covered them. A report, never
// a gate: it exits 0 whenever the snapshot and the suppressions read.
#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/base/path.h"
#include "internal/engine/drift.h"
#include "internal/engine/engine.h"
#include "internal/engine/restore.h"
#include "internal/facts/snapshot.h"
#include "internal/facts/store.h"
#include "pkg/check/ledger.h"
#include "pkg/check/suppressions.h"
#include "pkg/command/flags.h"
#include "pkg/command/runner.h"
#include "pkg/command/target.h"

namespace tarvo::command {
namespace {

std::string ledgerUsageText(std::string_view program) {
  return fmt::format(
      "Usage: {} constraints ledger [--json] [repo_path]\n\n"
      "Every declared rule, its enforcement mode, the breaches it raised in the\n"
      "current snapshot, and how many of those a suppression or an exemption\n"
      "excused — with each excuse's owner, reason and age.\n\n"
      "The rate is evidence for a human: a rule whose breaches are mostly signed\n"
      "away is a rule to reconsider, and that is invisible one verdict at a time.\n"
      "A report, never a gate — nothing here fails a build.\n"
      "\n"
      "Flags:\n",
      program);
}

// The drift summary when the snapshot no longer describes the working tree;
// "" when it does or when that cannot be told.
std::string ledgerStaleness(engine::Engine& eng, const std::string& repo, const std::string& dir,
                            const facts::SnapshotMeta& meta) {
  // The directory's base name is both the key of the path map and the label handed to the restore,
  // so the two must stay the same string. For /work/shop both are "shop".
  const std::string label = base::path::base(repo);
  if (!eng.RestoreFromDir(dir, engine::RepoPathMap{{label, repo}}, label)) return "";
  auto drift = eng.DriftFromMeta(repo, meta);
  // A comparison that errors is silent, and so is one that finds no change. A drift marked unknown
  // still goes on to Summary, so the reader hears that the check was inconclusive.
  if (!drift || (!drift->unknown && !drift->Any())) return "";
  return drift->Summary(5);
}

}  // namespace

// Arguments are settled first, then the target, the snapshot and the suppressions, each failure
// returning before anything reaches standard output. The ledger is computed from what was loaded,
// and one of two renderers prints it.
int Runner::ConstraintsLedger(const std::vector<std::string>& args) {
  FlagSet flags("constraints ledger", *err);
  bool json = false;
  flags.BoolVar(&json, "json", false, "print the ledger as JSON");
  flags.usage = [&] { (void)err->Write(ledgerUsageText(Name()) + flags.Defaults()); };
  if (auto status = flags.ParseOrStatus(args)) return *status;

  const std::vector<std::string>& words = flags.Args();
  // Without an argument the current directory is the repository. Words after the first are
  // ignored.
  auto repo_abs = base::path::abs(words.empty() ? std::string(".") : words.front());
  if (!repo_abs) return cmdFatal(*this, "constraints ledger", "{}", repo_abs.error());
  const std::string repo = *repo_abs;

  auto target = resolveTarget(*this, "constraints ledger", repo);
  if (!target) return kFatalStatus;
  engine::Engine& eng = *target->engine;
  // Set before ledgerStaleness restores into this engine, its last use here.
  eng.SetPersistCache(false);

  const std::string dir = eng.OutputDir(repo);
  auto snap = engine::LoadSnapshotDir(dir);
  if (!snap) {
    (void)err->Write(fmt::format("constraints ledger: no snapshot for {}; generate one first\n", repo));
    return kFatalStatus;
  }
  auto suppressions = check::LoadSuppressions(repo);
  if (!suppressions) {
    (void)err->Write(fmt::format("constraints ledger: {}\n", suppressions.error()));
    return kFatalStatus;
  }

  const facts::Snapshot& snapshot = **snap;
  facts::Store store;
  // The facts may be absent, which leaves the store empty and the ledger without rules. The range
  // is copied because the snapshot is const and Add takes a vector of its own.
  if (snapshot.facts) store.Add(std::vector<facts::Fact>(snapshot.facts->begin(), snapshot.facts->end()));
  // Gives the reference below something to bind to when the snapshot carries no insights, so the
  // null pointer is not dereferenced.
  static const std::vector<facts::Insight> kNoFindings;
  const std::vector<facts::Insight>& findings = snapshot.insights ? *snapshot.insights : kNoFindings;
  const check::Ledger ledger =
      check::ComputeLedger(&store, *suppressions, findings, std::chrono::system_clock::now());
  // Staleness only annotates the report: the ledger is already computed and a stale snapshot still
  // exits 0.
  const std::string staleness = ledgerStaleness(eng, repo, dir, snapshot.meta);

  if (json) {
    std::string text;
    base::JsonWriter w(text, base::JsonStyle::Indented);
    // The object is opened and closed here because WriteLedgerMembers adds only members, which
    // lets the two fields below sit beside them. Each is omitted when empty, so a snapshot that
    // matches the tree yields no staleness key.
    w.begin_object();
    check::WriteLedgerMembers(w, ledger);
    w.field_omitempty("generated_at", snapshot.meta.generated_at);
    w.field_omitempty("staleness", staleness);
    w.end_object();
    // Checked before the text is written out, so a failed encoding prints no partial document.
    if (!w.ok()) return cmdFatal(*this, "constraints ledger", "failed to encode the ledger: {}", w.error());
    text += '\n';
    (void)out->Write(text);
    return 0;
  }
  (void)out->Write(check::renderLedger(staleness, ledger, snapshot.meta.generated_at));
  return 0;
}

}  // namespace tarvo::command
