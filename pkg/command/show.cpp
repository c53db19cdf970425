// The show and diff commands: recorded revisions replayed as snapshot diffs.
// Every snapshot is rebuilt before anything is written, so a failure never
// follows partial output.
#include <fmt/format.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/format.h"
#include "internal/base/json_writer.h"
#include "internal/diff/diff.h"
#include "internal/facts/snapshot.h"
#include "pkg/command/blame.h"
#include "pkg/command/flags.h"
#include "pkg/command/history_common.h"
#include "pkg/command/runner.h"
#include "pkg/command/target.h"
#include "pkg/history/blobs.h"
#include "pkg/history/read.h"
#include "pkg/history/root.h"
#include "pkg/history/union.h"

namespace tarvo::command {
namespace {

constexpr std::string_view kShowSubcommand = "show";
constexpr std::string_view kDiffSubcommand = "diff";

using SnapshotPtr = std::shared_ptr<facts::Snapshot>;

struct RevAndRepo {
  std::string rev;
  std::string target;
  std::string stray;  // the first word past the revision that names no path
};

// The target is the last argument naming an existing path; the revision the
// first other non-empty one. A path always wins, even over a revision name,
// except that for a range the bare ".." (oldest to newest) is always the
// range: it would otherwise always be taken for the parent directory.
RevAndRepo splitRevAndRepo(const std::vector<std::string>& args, bool range = false) {
  RevAndRepo split;
  bool have_rev = false;
  for (const auto& arg : args) {
    // Set for diff only. Show passes no range flag, so there a bare ".." is the parent directory
    // like any other path.
    bool whole_range = range && arg == "..";
    if (!arg.empty() && !whole_range && (IsDirectory(arg) || FileExists(arg))) {
      split.target = arg;
    } else if (!have_rev && !arg.empty()) {
      split.rev = arg;
      have_rev = true;
    } else if (split.stray.empty() && !arg.empty()) {
      // Only the first leftover is kept, as the message names one word. For 9c0d4e1 ../nowhere the
      // rev is 9c0d4e1 and the stray ../nowhere; ../nowhere alone would become the rev and fail
      // later, when it is resolved.
      split.stray = arg;
    }
  }
  return split;
}

struct LocalRevisions {
  LogTarget target;
  std::string root;
  std::vector<history::Entry> entries;  // oldest first
};

// nullopt when the command ends here, with *status its exit status.
std::optional<LocalRevisions> historyFor(const Runner& r, std::string_view target, int* status) {
  *status = kFatalStatus;
  // The status starts out as fatal, so the failing returns below need not set it; only the
  // no-history case replaces it. Messages carry the name show, the one command that comes here;
  // diff loads through historyWithStore.
  auto resolved = logTarget(r, kShowSubcommand, target);
  if (!resolved) return std::nullopt;
  auto root = history::Root(resolved->repo_path, resolved->config.history.dir, resolved->config.Paths());
  if (!root) {
    cmdFatal(r, kShowSubcommand, "cannot locate the history: {}", root.error());
    return std::nullopt;
  }
  auto read = history::Read(*root);
  if (!read) {
    // A repository without a history is reported apart from a read error, and the report chooses
    // the exit status itself.
    if (read.error().is(history::kErrNoHistory)) {
      *status = reportNoHistory(r, resolved->repo_path, *root, resolved->config);
    } else {
      cmdFatal(r, kShowSubcommand, "{}", read.error());
    }
    return std::nullopt;
  }
  *status = 0;
  // predecessorOf relies on this sorting: it takes the neighbour one place earlier as the
  // predecessor.
  return LocalRevisions{std::move(*resolved), *root, history::SortedByTime(*read)};
}

// The stored snapshot of a local revision; null after a fatal message.
SnapshotPtr reconstruct(const Runner& r, std::string_view subcommand, std::string_view root, std::string_view label,
                        const history::Entry& e) {
  auto loaded = history::Load(root, e);
  if (loaded) return *loaded;
  if (loaded.error().is(history::kErrContentsGone)) {
    // An entry without a commit has no hash to name, so the sentence then asks for a new snapshot
    // of "the tree it was taken over".
    std::string commit = e.Commit().empty() ? "the tree it was taken over" : e.Commit();
    cmdFatal(r, subcommand,
             "{} is no longer stored in full — only its summary line survives.\n"
             "Older revisions keep their header and drop their contents; re-snapshot {} to replay it.",
             label, commit);
  } else {
    cmdFatal(r, subcommand, "reconstructing {}: {}", label, loaded.error());
  }
  return nullptr;
}

struct RebuiltRevision {
  SnapshotPtr snapshot;  // null after a fatal message
  std::string origin;    // "local" or "store:<source>"
};

// Entries are matched on ID and Seq together, so one ID under two sequence numbers stays two
// revisions. The result points into the given vector and is valid only while that is alive and
// unchanged.
const history::UnionRevision* findUnionRevision(const std::vector<history::UnionRevision>& revisions,
                                                const history::Entry& e) {
  for (const auto& rev : revisions) {
    if (rev.Entry.ID == e.ID && rev.Entry.Seq == e.Seq) return &rev;
  }
  return nullptr;
}

// A union revision from its local contents when they are stored, else from
// the shared store's payload.
RebuiltRevision reconstructUnion(const Runner& r, std::string_view root, const history::Share* share,
                                 const std::vector<history::UnionRevision>& revisions, std::string_view label,
                                 const history::Entry& e) {
  // Without a store rev stays null, both blocks below are skipped and the plain local rebuild at
  // the end runs.
  const history::UnionRevision* rev = share != nullptr ? findUnionRevision(revisions, e) : nullptr;
  if (rev != nullptr && rev->Local && rev->Entry.Blob) {
    auto loaded = history::Load(root, rev->Entry);
    if (loaded) return {*loaded, "local"};
    // Contents dropped locally are no failure yet, since the store may still hold them. Any other
    // load error ends the command here and is not covered up by the store's copy.
    if (!loaded.error().is(history::kErrContentsGone)) {
      cmdFatal(r, kDiffSubcommand, "reconstructing {}: {}", label, loaded.error());
      return {nullptr, ""};
    }
  }
  if (rev != nullptr && rev->Record) {
    auto loaded = share->LoadSnapshot(*rev->Record);
    if (!loaded) {
      cmdFatal(r, kDiffSubcommand, "reconstructing {} from the shared store: {}", label, loaded.error());
      return {nullptr, ""};
    }
    return {*loaded, "store:" + rev->Record->Source};
  }
  // Also reached when the local contents are gone and the store has no record: the load is tried
  // again, and reconstruct words the failure.
  return {reconstruct(r, kDiffSubcommand, root, label, e), "local"};
}

// The text form opens with the heading; the JSON form leaves it out, and with it the origin of
// each side that diff puts there.
int emitDiff(const Runner& r, std::string_view heading, const diff::SnapshotDiff& d, bool json,
             std::string_view subcommand) {
  if (json) {
    std::string text;
    base::JsonWriter w(text, base::JsonStyle::Indented);
    diff::WriteJSON(w, d);
    if (!w.ok()) return cmdFatal(r, subcommand, "failed to encode the delta: {}", w.error());
    (void)r.out->Write(text + "\n");
    return 0;
  }
  std::string text = fmt::format("# {}\n\n", base::printable_line(heading));
  text += d.Empty() ? std::string("No architectural change.\n") : d.RenderCompact();
  (void)r.out->Write(text);
  return 0;
}

// An ordered map, so kinds come out sorted by name and the same snapshot gives the same text each
// time. A snapshot without a fact list yields an empty map.
std::map<std::string, int64_t> factsByKind(const facts::Snapshot& s) {
  std::map<std::string, int64_t> counts;
  if (s.facts) {
    for (const auto& f : *s.facts) ++counts[std::string(f.kind)];
  }
  return counts;
}

int64_t factTotal(const facts::Snapshot& s) { return s.facts ? static_cast<int64_t>(s.facts->size()) : 0; }
int64_t findingTotal(const facts::Snapshot& s) {
  return s.insights ? static_cast<int64_t>(s.insights->size()) : 0;
}

// Keys are written in alphabetical order. The number under facts equals the sum of the counts
// under facts_by_kind, as each fact adds one to its kind.
base::Result<std::string> initialJSON(const facts::Snapshot& s, const history::Entry& e) {
  std::string text;
  base::JsonWriter w(text, base::JsonStyle::Indented);
  w.begin_object();
  w.field("at", e.At);
  w.field("facts", factTotal(s));
  w.key("facts_by_kind");
  w.begin_object();
  for (const auto& [kind, count] : factsByKind(s)) w.field(kind, count);
  w.end_object();
  w.field("findings", findingTotal(s));
  w.field("initial", true);
  w.field("no_predecessor", "this is the first recorded revision, so there is no delta");
  w.key("receipt");
  facts::WriteJSON(w, s.meta.Receipt());
  w.field("revision", e.ID);
  w.end_object();
  if (!w.ok()) return w.error();
  return text + "\n";
}

std::string initialText(std::string_view heading, const facts::Snapshot& s) {
  std::string text = fmt::format("# {}\n\n", base::printable_line(heading));
  text +=
      "This is the FIRST recorded revision, so there is nothing before it to compare\n"
      "against. What follows is what the graph held at this point, not what changed.\n\n";
  text += fmt::format("  facts     {}\n", factTotal(s));
  for (const auto& [kind, count] : factsByKind(s)) {
    // Pads the kind to 12 columns and adds one blank, so module gets seven blanks before its
    // count. A longer kind is not cut and pushes its count to the right.
    text += fmt::format("    {:<12} {}\n", base::printable_text(kind), count);
  }
  text += fmt::format("  findings  {}\n", findingTotal(s));
  // The version decides about this line: a snapshot without one gets no "built by" line, even if
  // it lists extractors.
  if (!s.meta.tarvo_version.empty()) {
    std::string extractors;
    if (s.meta.extractors) {
      for (const auto& name : *s.meta.extractors) {
        if (!extractors.empty()) extractors += ", ";
        extractors += name;
      }
    }
    text += fmt::format("  built by  tarvo {} · extractors {}\n", base::printable_text(s.meta.tarvo_version),
                        base::printable_text(extractors));
  }
  return text;
}

int emitInitial(const Runner& r, std::string_view heading, const facts::Snapshot& s, bool json,
                const history::Entry& e) {
  if (json) {
    auto text = initialJSON(s, e);
    if (!text) return cmdFatal(r, kShowSubcommand, "failed to encode the revision: {}", text.error());
    (void)r.out->Write(*text);
    return 0;
  }
  (void)r.out->Write(initialText(heading, s));
  return 0;
}

// Strips blanks only; tabs stay. For "  abc " begin is 2 and end 4, so three characters from 2 are
// kept. A string of blanks gives an empty one, which Diff relies on to spot an omitted left side.
std::string trimBlanks(std::string_view s) {
  size_t begin = s.find_first_not_of(' ');
  if (begin == std::string_view::npos) return "";
  size_t end = s.find_last_not_of(' ');
  return std::string(s.substr(begin, end - begin + 1));
}

// The decorations are trimmed before the test for empty, so blanks alone add no trailing
// separator. When there are some, the heading ends like "· (cccccccccccc, main)".
std::string showHeading(const history::Entry& e) {
  std::string heading = fmt::format("revision {} · {}", e.Short(), shortDate(e.At));
  std::string decorated = trimBlanks(decorations(e));
  if (!decorated.empty()) heading += " · " + decorated;
  return heading;
}

// The entry recorded just before e in time order, or null for the oldest.
const history::Entry* predecessorOf(const std::vector<history::Entry>& entries, const history::Entry& e) {
  // An entry missing from the list also gives null and would be shown as the first revision, so e
  // must come from entries, as it does in Show. The entry at index 1 gives the address of the one
  // at index 0.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].ID == e.ID && entries[i].Seq == e.Seq) return i == 0 ? nullptr : &entries[i - 1];
  }
  return nullptr;
}

// The closure lives inside the FlagSet it refers to and also holds err by reference, so flags must
// not be moved after this call and err must outlive it. The text goes first because it ends in
// "Flags:", the title of the printed defaults.
void installUsage(FlagSet& flags, base::ByteSink& err, std::string text) {
  flags.usage = [&flags, &err, text = std::move(text)] {
    (void)err.Write(text);
    flags.PrintDefaults();
  };
}

}  // namespace

// Resolves one revision in the local history, rebuilds it and the entry before it, and prints the
// delta between the two. With no entry before it, the revision's totals are printed instead. A
// shared store is not asked here.
int Runner::Show(const std::vector<std::string>& args) {
  FlagSet flags(std::string(kShowSubcommand), *err);
  bool json = false;
  std::string focus;
  flags.BoolVar(&json, "json", false, "emit the delta as JSON");
  flags.StringVar(&focus, "focus", "", "narrow the delta to entries referencing this module, file or symbol");
  installUsage(flags, *err,
               fmt::format("Usage: {} show [flags] [<revision>] [repo_path|config_path]\n\n"
                           "Show what one recorded revision did to the architecture.\n\n"
                           "A revision is a snapshot id or its prefix, a git commit, HEAD~N, @<seq>, a ref\n"
                           "name, or `latest` (the default).\n\nFlags:\n",
                           Name()));
  if (auto status = flags.ParseOrStatus(args)) return *status;

  RevAndRepo split = splitRevAndRepo(flags.Args());
  if (!split.stray.empty()) return cmdFatal(*this, kShowSubcommand, "{}", notAPathMessage(split.stray));
  int status = 0;
  auto local = historyFor(*this, split.target, &status);
  if (!local) return status;
  // An omitted revision arrives as an empty word, which Resolve takes as the newest entry.
  auto resolved = history::Resolve(local->entries, split.rev);
  if (!resolved) return cmdFatal(*this, kShowSubcommand, "{}", resolved.error());
  const history::Entry& entry = *resolved;

  std::string heading = showHeading(entry);
  SnapshotPtr current = reconstruct(*this, kShowSubcommand, local->root, "revision " + entry.Short(), entry);
  if (!current) return kFatalStatus;
  const history::Entry* before = predecessorOf(local->entries, entry);
  if (before == nullptr) return emitInitial(*this, heading, *current, json, entry);

  SnapshotPtr baseline =
      reconstruct(*this, kShowSubcommand, local->root, "the revision before " + entry.Short(), *before);
  if (!baseline) return kFatalStatus;
  // The older snapshot goes first, so what only current holds is reported as added. Swapped, an
  // addition would read as a removal.
  diff::SnapshotDiff delta = diff::Compute(baseline.get(), current.get());
  if (!focus.empty()) delta = delta.Focused(focus);
  return emitDiff(*this, heading, delta, json, kShowSubcommand);
}

// Splits the range, merges the local entries with those of a store if one is set, resolves both
// sides over that one list, rebuilds left then right and prints the delta. The sides keep the
// order in which they were typed, so a range written newest to oldest is compared that way round.
int Runner::Diff(const std::vector<std::string>& args) {
  FlagSet flags(std::string(kDiffSubcommand), *err);
  bool json = false;
  std::string focus;
  std::string store;
  flags.BoolVar(&json, "json", false, "emit the delta as JSON");
  flags.StringVar(&focus, "focus", "", "narrow the delta to entries referencing this module, file or symbol");
  flags.StringVar(&store, "store", "", "also resolve revisions from a shared history store (default: history.shared_dir)");
  installUsage(flags, *err,
               fmt::format("Usage: {} diff [flags] <revA>..<revB> [repo_path|config_path]\n\n"
                           "Show the architecture delta between two recorded revisions.\n\n"
                           "Each side is a snapshot id or its prefix, a git commit, HEAD~N, @<seq>, a ref\n"
                           "name, or `latest`. An omitted side means the oldest (left) or newest (right).\n\n"
                           "With a shared store (--store, or history.shared_dir) both sides resolve over\n"
                           "the union of the local history and the store, and the header names where\n"
                           "each side came from.\n\n"
                           "Flags:\n",
                           Name()));
  if (auto status = flags.ParseOrStatus(args)) return *status;

  RevAndRepo split = splitRevAndRepo(flags.Args(), true);
  if (!split.stray.empty()) return cmdFatal(*this, kDiffSubcommand, "{}", notAPathMessage(split.stray));
  if (split.rev.empty()) {
    return cmdFatal(*this, kDiffSubcommand, "needs a revision range, e.g. `{} diff HEAD~5..HEAD`", Name());
  }
  // The first ".." splits: 9c0d4e1.. gives position 7, so left is 9c0d4e1 and right is empty; a
  // bare ".." gives position 0 and two empty sides.
  size_t dots = split.rev.find("..");
  if (dots == std::string::npos) {
    return cmdFatal(*this, kDiffSubcommand, "{} is not a range — use <revA>..<revB> (either side may be empty)",
                    base::quote(split.rev));
  }
  std::string left = split.rev.substr(0, dots);
  std::string right = split.rev.substr(dots + 2);

  int status = 0;
  auto loaded = historyWithStore(*this, split.target, store, kDiffSubcommand, status);
  // Also ends here with status 0 when no history was found, which is reported but is no error.
  if (!loaded) return status;
  const history::Share* share = loaded->store();
  auto repo = history::UnionRepo(loaded->entries, share, "");
  if (!repo) return cmdFatal(*this, kDiffSubcommand, "{}", repo.error());
  std::vector<history::UnionRevision> revisions = history::BuildUnion(loaded->entries, share, *repo);
  // Keeps ordered.front() below within bounds: from here on there is at least one revision.
  if (revisions.empty()) return cmdFatal(*this, kDiffSubcommand, "no revisions recorded");

  // Resolve works on plain entries, so they are copied out in the same order. The revisions stay,
  // as reconstructUnion needs them to tell what is stored locally and what in the store.
  std::vector<history::Entry> ordered;
  ordered.reserve(revisions.size());
  for (const auto& rev : revisions) ordered.push_back(rev.Entry);
  // Resolve would take an empty left as the newest, so the oldest is filled in here; blanks count
  // as omitted. An empty right goes through as it is and becomes the newest.
  if (trimBlanks(left).empty()) left = ordered.front().ID;
  auto left_entry = history::Resolve(ordered, left);
  if (!left_entry) return cmdFatal(*this, kDiffSubcommand, "left side: {}", left_entry.error());
  auto right_entry = history::Resolve(ordered, right);
  if (!right_entry) return cmdFatal(*this, kDiffSubcommand, "right side: {}", right_entry.error());

  RebuiltRevision a =
      reconstructUnion(*this, loaded->root, share, revisions, "revision " + left_entry->Short(), *left_entry);
  if (!a.snapshot) return kFatalStatus;
  RebuiltRevision b =
      reconstructUnion(*this, loaded->root, share, revisions, "revision " + right_entry->Short(), *right_entry);
  if (!b.snapshot) return kFatalStatus;

  diff::SnapshotDiff delta = diff::Compute(a.snapshot.get(), b.snapshot.get());
  if (!focus.empty()) delta = delta.Focused(focus);
  std::string heading = fmt::format("{}..{} · {} → {}", left_entry->Short(), right_entry->Short(),
                                    shortDate(left_entry->At), shortDate(right_entry->At));
  // Without a store both origins are "local", so the heading leaves them out.
  if (share != nullptr) heading += fmt::format(" · left from {}, right from {}", a.origin, b.origin);
  return emitDiff(*this, heading, delta, json, kDiffSubcommand);
}

}  // namespace tarvo::command
