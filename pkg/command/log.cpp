// The log command: one line per recorded revision of a repository's
// architecture history, oldest first, optionally beside the branch graph.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/duration.h"
#include "internal/base/format.h"
#include "internal/base/json_writer.h"
#include "pkg/command/flags.h"
#include "pkg/command/history_common.h"
#include "pkg/command/runner.h"
#include "pkg/command/target.h"
#include "pkg/history/graph.h"
#include "pkg/history/read.h"
#include "pkg/history/root.h"
#include "pkg/history/topology.h"

namespace tarvo::command {
namespace {

constexpr std::string_view kLogSubcommand = "log";
// The id column is padded to seven and followed by two spaces, so nine blanks start a stat line
// right under the date.
constexpr size_t kLogStatIndent = 9;
// Only the first six characters of an epoch are shown, so bbbbbb111111 prints as bbbbbb. A shorter
// epoch prints whole, because substr stops at the end.
constexpr size_t kEpochSeamPrefix = 6;

struct LogOptions {
  bool oneline = true;
  bool graph = false;
  bool stat = false;
  bool json = false;
  bool all = false;
  bool backfill = false;
  bool dry_run = false;
  std::string since;
  std::string sample;
  // Zero or a negative number lifts the limit on the listing.
  int64_t n = 20;
};

// The whole text is a fmt format string with one placeholder, so a literal brace added to it has
// to be doubled.
std::string logUsageText(std::string_view program) {
  return fmt::format(
      "Usage: {} log [flags] [repo_path|config_path]\n\n"
      "Show what this repository's architecture has done over time: one line per\n"
      "snapshot tarvo recorded, with what changed since the one before it.\n\n"
      "Read-only. It reports what was observed and never snapshots to fill a gap.\n\n"
      "Oldest first, which is the opposite of `git log`: a changelog answers \"what\n"
      "landed recently\", and this answers \"how did it get like this\", which runs\n"
      "forward. With --graph, lines therefore diverge downward at a branch and\n"
      "converge downward at a merge.\n\n"
      "With --backfill it instead BUILDS that timeline from the repository's own\n"
      "commit history, snapshotting past commits so a repo tarvo has never seen still\n"
      "has a past to read. It only reads the repository — trees are extracted to a\n"
      "temp dir — and re-running resumes rather than repeating.\n\n"
      "EXPERIMENTAL. Every snapshot is recorded as a revision; turn that off with\n"
      "`history:` / `enabled: false` in your config.\n\n"
      "Flags:\n",
      program);
}

void defineLogFlags(FlagSet& flags, LogOptions& o) {
  flags.BoolVar(&o.oneline, "oneline", true, "one line per revision");
  flags.BoolVar(&o.graph, "graph", false, "draw the branch topology beside the revisions");
  flags.BoolVar(&o.stat, "stat", false, "break each revision's delta down by fact kind");
  flags.StringVar(&o.since, "since", "", "only revisions taken after this time (RFC3339, or a duration like 72h)");
  flags.IntVar(&o.n, "n", 20, "show at most this many revisions (0 for all)");
  flags.BoolVar(&o.json, "json", false, "emit the entries as JSON");
  flags.BoolVar(&o.all, "all", false, "include working revisions (uncommitted trees)");
  flags.BoolVar(&o.backfill, "backfill", false, "build the timeline from the repository's own commit history");
  flags.StringVar(&o.sample, "sample", "all", "which commits to backfill: all, merges, tags or daily");
  flags.BoolVar(&o.dry_run, "dry-run", false, "with --backfill, list what would be snapshotted and stop");
}

// An RFC 3339 time is the cutoff itself; a duration counts back from now.
base::Result<std::chrono::system_clock::time_point> parseSince(std::string_view text) {
  // The time form is tried first, and only text that fails it is read as a duration.
  if (auto instant = base::parse_rfc3339(text)) return *instant;
  if (auto span = base::parse_go_duration(text)) {
    // The cast brings the span to the clock's own resolution, so the difference has the time_point
    // type this function returns. At noon on the 4th, 72h gives noon on the 1st.
    return std::chrono::system_clock::now() - std::chrono::duration_cast<std::chrono::system_clock::duration>(*span);
  }
  return base::Error(fmt::format("--since {} is neither a time (2026-08-01T00:00:00Z) nor a duration (72h)",
                                 base::quote(text)));
}

// Entries at or after the cutoff; an entry whose time does not read is kept,
// since nothing says it is older.
std::vector<history::Entry> takenAfter(const std::vector<history::Entry>& entries,
                                       std::chrono::system_clock::time_point cutoff) {
  std::vector<history::Entry> kept;
  for (const auto& e : entries) {
    auto at = base::parse_rfc3339(e.At);
    // The check on at has to come first, since a failed parse leaves no value to compare. Instants
    // are compared rather than text, so 12:05+02:00 and 10:05Z are the same cutoff.
    if (!at || *at >= cutoff) kept.push_back(e);
  }
  return kept;
}

std::vector<history::Entry> committedEntries(const std::vector<history::Entry>& entries) {
  std::vector<history::Entry> kept;
  for (const auto& e : entries) {
    if (!e.Working()) kept.push_back(e);
  }
  return kept;
}

// The decorations bring their own two trailing spaces, so an entry without any leaves no gap
// before the headline. The width of seven is a minimum: a longer id is not cut, it pushes the rest
// of its line to the right.
std::string revisionLine(const history::Entry& e) {
  return fmt::format("{:<7}  {}  {}{}\n", e.Short(), shortDate(e.At), decorations(e), e.Summary.Headline());
}

std::string statLines(std::string_view indent, const history::Entry& e) {
  std::string text;
  for (const auto& [kind, count] : e.Summary.ByKind) {
    // The sign is printed apart from the magnitude so that both directions line up: -2 becomes "-"
    // and 2, and 1 becomes "+" and 1. A zero would print as +0.
    text += fmt::format("{}{:<12} {}{}\n", indent, kind, count < 0 ? "-" : "+", std::llabs(count));
  }
  return text;
}

// The text has no line break and no indent, because the plain listing and the graph each place it
// differently.
std::string epochSeam(std::string_view older, std::string_view newer) {
  return fmt::format("══ epoch changed ({} → {}) — the delta below is rebuild noise, not a change to the code",
                     older.substr(0, kEpochSeamPrefix), newer.substr(0, kEpochSeamPrefix));
}

// The first entry has no predecessor, and testing i first keeps the index from wrapping below
// zero. Neighbours are those of the filtered list, so the comparison is between entries that are
// printed.
bool epochChanges(const std::vector<history::Entry>& entries, size_t i) {
  return i > 0 && entries[i - 1].Epoch != entries[i].Epoch;
}

std::string renderOneline(const std::vector<history::Entry>& entries, bool stat) {
  std::string text;
  std::string indent(kLogStatIndent, ' ');
  for (size_t i = 0; i < entries.size(); ++i) {
    if (epochChanges(entries, i)) text += "  " + epochSeam(entries[i - 1].Epoch, entries[i].Epoch) + "\n";
    text += revisionLine(entries[i]);
    if (stat) text += statLines(indent, entries[i]);
  }
  return text;
}

// Works in two passes: the first finds the widest lane prefix, the second pads every row to it so
// that the ids line up whatever the number of lanes.
std::string renderGraphLog(const std::vector<history::GraphRow>& rows, bool stat) {
  size_t width = 0;
  // size() counts bytes, which equal columns as long as the prefixes are plain ASCII. A fork drawn
  // as "* | " gives a width of 4.
  for (const auto& row : rows) width = std::max(width, row.Prefix.size());
  std::string filler;
  // Each lane takes two columns, so a width of 4 gives "| | " and the lanes seem to run on through
  // the seam line.
  for (size_t k = 0; k < width / 2; ++k) filler += "| ";
  // Stat lines clear the lanes as well as the id column: with a width of 4 they start after 13
  // blanks.
  std::string indent(width + kLogStatIndent, ' ');

  std::string text;
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    // The connector goes out before the seam, so that the seam stands directly above the row whose
    // delta it speaks of.
    if (!row.Before.empty()) text += row.Before + "\n";
    if (i > 0 && rows[i - 1].Entry.Epoch != row.Entry.Epoch) {
      // The inner braces take the padding width from the second argument.
      text += fmt::format("{:<{}}{}\n", filler, width, epochSeam(rows[i - 1].Entry.Epoch, row.Entry.Epoch));
    }
    text += fmt::format("{:<{}}", row.Prefix, width) + revisionLine(row.Entry);
    if (stat) text += statLines(indent, row.Entry);
    if (!row.After.empty()) text += row.After + "\n";
  }
  return text;
}

// The first entry that names two or more repositories settles both whether there is a note and the
// number in it; later entries are not looked at. Like the other notes it has no final line break,
// which Log adds.
std::string multiRepoNote(const std::vector<history::Entry>& entries) {
  for (const auto& e : entries) {
    if (e.Repos.size() < 2) continue;
    return fmt::format(
        "note: this history covers {} repositories. A multi-repo graph has one commit\n"
        "per repository rather than one overall, so the shape below follows the primary\n"
        "repository only; each row lists where the others stood.",
        e.Repos.size());
  }
  return "";
}

// A mode other than these two gives an empty string, which Log leaves out.
std::string topologyModeNote(std::string_view mode) {
  if (mode == history::kParentsByTime) {
    return "note: no commit ancestry is available, so the revisions below are strung together\n"
           "in the order they were taken. This is a timeline, not a history: it says what\n"
           "happened next, never which revision descends out of which.";
  }
  if (mode == history::kParentsRecorded) {
    return "note: the repository could not be read, so the shape below uses the parent\n"
           "commits each snapshot recorded. Revisions whose parent was never observed appear\n"
           "unconnected even where the repository would join them.";
  }
  return "";
}

// Parents are positions in rows. A row follows the one above when its single parent is i - 1; the
// first row that does not is enough for the note. With a fork where rows 1 and 2 both have parent
// 0, row 2 fails because 0 is not 1. A merge with two parents also fails.
std::string observationOrderNote(const std::vector<history::Row>& rows, std::string_view program) {
  for (size_t i = 1; i < rows.size(); ++i) {
    const auto& parents = rows[i].Parents;
    // A row with no known parent claims no descent, so it cannot contradict the printed order.
    if (parents.empty()) continue;
    if (parents.size() == 1 && parents.front() == static_cast<int>(i) - 1) continue;
    return fmt::format(
        "note: some revisions below do not follow the one printed above them — work moved\n"
        "between branches. Each summary is the delta from the PREVIOUS SNAPSHOT, not from\n"
        "the revision it descends from in the graph, so those rows report what changed\n"
        "since tarvo last looked. For the ancestry delta use `{} diff <a>..<b>`.",
        program);
  }
  return "";
}

base::Result<std::string> entriesJSON(const std::vector<history::Entry>& entries) {
  std::string text;
  base::JsonWriter w(text, base::JsonStyle::Indented);
  w.begin_array();
  for (const auto& e : entries) history::WriteJSON(w, e);
  w.end_array();
  // The document is built in memory and checked here, so a failed encoding puts nothing on
  // standard output. No entries give an empty array.
  if (!w.ok()) return w.error();
  return text + "\n";
}

}  // namespace

// Filters run in a fixed order: working revisions, then the time cutoff, then the count. The count
// therefore applies to what the others let through. Listings go to standard output, while notes
// and errors go to standard error, so the output can be piped.
int Runner::Log(const base::Context& ctx, const std::vector<std::string>& args) {
  FlagSet flags(std::string(kLogSubcommand), *err);
  LogOptions opts;
  defineLogFlags(flags, opts);
  // Has to be set before parsing, because -h and a bad flag print it from inside the parser.
  flags.usage = [&] {
    (void)err->Write(logUsageText(Name()));
    flags.PrintDefaults();
  };
  if (auto status = flags.ParseOrStatus(args)) return *status;
  // Backfill leaves before any history is read, and it gets the since text unparsed.
  if (opts.backfill) {
    // The listing's default of 20 is no cap on what a backfill walks.
    const int64_t limit = flags.IsSet("n") ? opts.n : 0;
    return runBackfill(ctx, flags.Args().empty() ? "" : flags.Args().front(), opts.since, opts.sample, limit,
                       opts.dry_run);
  }

  std::string arg = flags.Args().empty() ? "" : flags.Args().front();
  auto target = logTarget(*this, kLogSubcommand, arg);
  if (!target) return kFatalStatus;
  auto root = history::Root(target->repo_path, target->config.history.dir, target->config.Paths());
  if (!root) return cmdFatal(*this, kLogSubcommand, "cannot locate the history: {}", root.error());
  auto read = history::Read(*root);
  if (!read) {
    // Having no history yet is answered with a report of its own instead of a fatal error.
    if (read.error().is(history::kErrNoHistory)) return reportNoHistory(*this, target->repo_path, *root, target->config);
    return cmdFatal(*this, kLogSubcommand, "{}", read.error());
  }

  // The sorted copy is what gets filtered; the result of the read stays whole for the hidden count
  // below.
  std::vector<history::Entry> entries = history::SortedByTime(*read);
  if (!opts.all) entries = committedEntries(entries);
  if (!opts.since.empty()) {
    auto cutoff = parseSince(opts.since);
    if (!cutoff) return cmdFatal(*this, kLogSubcommand, "{}", cutoff.error());
    entries = takenAfter(entries, *cutoff);
  }
  // The list is oldest first, so dropping from the front keeps the newest n: four entries with -n
  // 2 lose the first two. The size check also keeps end() - n inside the vector.
  if (opts.n > 0 && static_cast<size_t>(opts.n) < entries.size()) {
    entries.erase(entries.begin(), entries.end() - opts.n);
  }

  // Comes before the empty check, so that a JSON reader gets an empty array rather than a
  // sentence.
  if (opts.json) {
    auto text = entriesJSON(entries);
    if (!text) return cmdFatal(*this, kLogSubcommand, "failed to encode the history: {}", text.error());
    (void)out->Write(*text);
    return 0;
  }
  if (entries.empty()) {
    // Nothing got through the filters here, so every entry that was read counts as hidden.
    size_t hidden = read->size();
    (void)err->Write(fmt::format("No committed revisions recorded yet ({} revision{} hidden by the filters — try --all).\n",
                                 hidden, hidden == 1 ? "" : "s"));
    return 0;
  }
  if (!opts.graph) {
    (void)out->Write(renderOneline(entries, opts.stat));
    return 0;
  }

  // Built from the filtered entries, so rows and parent positions refer only to what will be
  // drawn.
  history::Topology topology = history::BuildTopology(entries, target->repo_path);
  std::string notes;
  for (const auto& note :
       {multiRepoNote(entries), topologyModeNote(topology.Mode), observationOrderNote(topology.Rows, Name())}) {
    if (!note.empty()) notes += note + "\n";
  }
  if (!notes.empty()) (void)err->Write(notes);
  (void)out->Write(renderGraphLog(history::RenderGraph(topology.Rows), opts.stat));
  return 0;
}

}  // namespace tarvo::command
