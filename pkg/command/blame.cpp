/*
 * Searches a repository's recorded revisions, together with those of a shared store when one is
 * set, for a pattern and prints where matching lines came and went. Runner::Blame parses the
 * flags, has historyWithStore load both sources, drops working revisions unless asked to keep
 * them, merges the rest into one union and hands it to BlameUnion. The result goes out as JSON or
 * through renderBlame, which shortens each stored line to a head and escapes it. An error while
 * loading or searching ends the command before anything is written to its output.
 */
#include "pkg/command/blame.h"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "internal/base/format.h"
#include "internal/base/json_reader.h"
#include "internal/base/json_writer.h"
#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "pkg/command/flags.h"
#include "pkg/command/history_common.h"
#include "pkg/command/target.h"
#include "pkg/history/patch.h"
#include "pkg/history/read.h"
#include "pkg/history/root.h"
#include "pkg/history/union.h"

namespace tarvo::command {
namespace {

constexpr std::string_view kBlameName = "blame";
// Limits only lines that cannot be decoded; a head built from decoded keys is not cut.
constexpr size_t kBlameHeadBytes = 120;

std::string blamePlural(int64_t n) { return n == 1 ? "" : "s"; }

// The keys of a stored line its head is made of.
struct BlameLineHead {
  std::string kind;
  std::string name;
  std::string file;
  int64_t line = 0;
  std::string title;
};

// A text key: absent or null leaves it empty; any other type fails.
bool blameTextKey(const base::ValueMap& m, std::string_view key, std::string& out) {
  const base::Value* v = m.find(key);
  if (v == nullptr || v->is_null()) return true;
  const base::Str* s = v->as_string();
  if (s == nullptr) return false;
  out = std::string(s->view());
  return true;
}

// The line key: a whole number that fits 64 bits.
bool blameLineKey(const base::ValueMap& m, int64_t& out) {
  const base::Value* v = m.find("line");
  // The caller's 0 stays in place for an absent key, and blameLineText reads 0 as having no
  // location.
  if (v == nullptr || v->is_null()) return true;
  if (const int64_t* i = v->as_int()) {
    out = *i;
    return true;
  }
  const double* d = v->as_float();
  // A double passes only if it is whole and converts without overflow: 7.0 gives 7, while 7.5
  // fails the trunc test. The bound lies just under 2^63, about 9.22e18, because casting a value
  // outside the int64_t range is undefined. NaN fails the first comparison and infinity the
  // second.
  if (d == nullptr || std::trunc(*d) != *d || std::fabs(*d) >= 9.2e18) return false;
  out = static_cast<int64_t>(*d);
  return true;
}

// All or nothing: text that isn't JSON, a value that isn't an object, or one key of the wrong type
// gives nullopt, so the caller shows the raw line rather than a half-filled head.
std::optional<BlameLineHead> decodeBlameLineHead(std::string_view line) {
  auto parsed = base::parse_json(line);
  if (!parsed) return std::nullopt;
  BlameLineHead head;
  // A bare null counts as an object without keys and gives an empty head, not a failure.
  if (parsed->is_null()) return head;
  const base::ValueMap* m = parsed->as_map();
  if (m == nullptr) return std::nullopt;
  if (!blameTextKey(*m, "kind", head.kind) || !blameTextKey(*m, "name", head.name) ||
      !blameTextKey(*m, "file", head.file) || !blameTextKey(*m, "title", head.title) || !blameLineKey(*m, head.line)) {
    return std::nullopt;
  }
  return head;
}

std::string blameUsage(const Runner& r) {
  return fmt::format(
      "Usage: {} blame [flags] <pattern> [repo_path|config_path]\n\n"
      "Show when something entered the architecture and when it left.\n\n"
      "The pattern is matched, case-insensitively, against the recorded facts — a\n"
      "module or symbol name, a file path, or both endpoints of an edge. With\n"
      "--findings it is matched against recorded findings instead.\n\n"
      "With a shared store (--store, or history.shared_dir) the search runs over the\n"
      "union of the local history and the store, and every event names where its\n"
      "revision came from.\n\n"
      "Only revisions whose contents are still stored can be searched; older ones\n"
      "keep their summary line and are reported as unread rather than as absent.\n\n"
      "Flags:\n",
      r.Name());
}

// Takes the vector by value, so a caller passing a named list keeps it whole, while std::move
// hands it over without copying the elements.
template <class T>
std::vector<T> committedOnly(std::vector<T> items, bool (*working)(const T&)) {
  std::erase_if(items, working);
  return items;
}

// These wrappers exist because committedOnly takes a plain function pointer, to which a pointer to
// a member function doesn't convert.
bool entryIsWorking(const history::Entry& e) { return e.Working(); }
bool revisionIsWorking(const history::UnionRevision& rev) { return rev.Entry.Working(); }

}  // namespace

base::Result<std::string> resolveStoreDir(std::string_view store, std::string_view repo_path,
                                          const config::Config& cfg) {
  if (store.empty()) return cfg.SharedDir(repo_path);
  // An absolute option is used as given and may lie outside the repository, whereas "rel" under
  // /src/shop becomes /src/shop/rel. Only the configured directory, used when the option is empty,
  // can fail to resolve.
  if (store.starts_with("/")) return std::string(store);
  return base::path::join(repo_path, store);
}

std::optional<HistoryWithStore> historyWithStore(const Runner& r, std::string_view target, std::string_view store,
                                                 std::string_view subcommand, int& status) {
  // Preset so that the early returns below already report failure; only the no-history report
  // replaces it, and the end of the function sets 0.
  status = kFatalStatus;
  auto resolved = logTarget(r, subcommand, target);
  if (!resolved) return std::nullopt;
  HistoryWithStore out;
  out.repo_path = resolved->repo_path;
  auto root = history::Root(out.repo_path, resolved->config.history.dir, resolved->config.Paths());
  if (!root) {
    cmdFatal(r, subcommand, "cannot locate the history: {}", root.error());
    return std::nullopt;
  }
  out.root = *root;
  auto resolved_store = resolveStoreDir(store, out.repo_path, resolved->config);
  if (!resolved_store) {
    cmdFatal(r, subcommand, "{}", resolved_store.error());
    return std::nullopt;
  }
  const std::string& store_dir = *resolved_store;
  auto entries = history::Read(out.root);
  if (!entries) {
    // Only an absent history is tolerated. Any other read error is fatal even with a store, since
    // the local half of the search would otherwise drop out unnoticed.
    if (!entries.error().is(history::kErrNoHistory)) {
      cmdFatal(r, subcommand, "{}", entries.error());
      return std::nullopt;
    }
    // With a store the entries simply stay empty and the store alone is searched; without one
    // there is nothing left to search.
    if (store_dir.empty()) {
      status = reportNoHistory(r, out.repo_path, out.root, resolved->config);
      return std::nullopt;
    }
  } else {
    out.entries = history::SortedByTime(*entries);
  }
  if (!store_dir.empty()) {
    auto share = history::OpenShare(store_dir);
    if (!share) {
      cmdFatal(r, subcommand, "{}", share.error());
      return std::nullopt;
    }
    out.share = std::move(*share);
  }
  status = 0;
  return out;
}

// A line as the listing shows it, escaped as printable text: the names in
// it come from the repository and must not start lines of their own.
std::string blameLineText(std::string_view line, bool full) {
  if (full) return std::string(line);
  auto head = decodeBlameLineHead(line);
  if (!head) return base::clip(line, kBlameHeadBytes);
  // A title replaces kind, name and location altogether.
  if (!head->title.empty()) return head->title;
  std::string location;
  // Both parts are needed: a file without a positive line, or a line without a file, shows no
  // location at all.
  if (!head->file.empty() && head->line > 0) location = fmt::format("{}:{}", head->file, head->line);
  if (location.empty()) return fmt::format("{:<11} {}", head->kind, head->name);
  return fmt::format("{:<11} {}  ({})", head->kind, head->name, location);
}

// Escaping has to come last: decoding turns a JSON \n inside a name into a real newline, which an
// earlier pass would not have seen. It covers whole lines printed with full as well.
std::string blameLine(std::string_view line, bool full) { return base::printable_text(blameLineText(line, full)); }

// Both notes may appear, skipped before pruned. Each ends in its own newline, so renderBlame can
// append the result as it is, even when empty.
std::string unreadNote(const history::Blame& b) {
  std::string out;
  if (b.Skipped > 0) {
    out += fmt::format(
        "{} older revision{} could not be searched: their contents are no longer stored,\n"
        "so anything that appeared and vanished within them is invisible here.\n",
        b.Skipped, blamePlural(b.Skipped));
  }
  if (b.Pruned > 0) {
    out += fmt::format(
        "{} revision{} were pruned from the shared store by retention — removed on record,\nnot missing.\n", b.Pruned,
        blamePlural(b.Pruned));
  }
  return out;
}

std::string renderBlame(const history::Blame& b, bool full, bool with_store) {
  std::string out;
  if (b.Events.empty()) {
    out += fmt::format("Nothing matching {} in {} searched revision{}.\n", base::quote(b.Pattern), b.Scanned,
                       blamePlural(b.Scanned));
  } else {
    for (const history::BlameEvent& e : b.Events) {
      std::string origins;
      if (with_store) origins = fmt::format("  [{}]", fmt::join(e.Origins, ", "));
      // The decorations are trimmed because the format brings its own separators; origins carries
      // its two leading spaces itself, so without a store nothing trails the line.
      out += fmt::format("{:<7}  {}  {}{}\n", history::ShortID(e.Entry.ID), shortDate(e.Entry.At),
                         base::printable_text(base::trim_ascii_space(decorations(e.Entry))), origins);
      for (const auto& line : e.Added) out += fmt::format("    + {}\n", blameLine(line, full));
      for (const auto& line : e.Removed) out += fmt::format("    - {}\n", blameLine(line, full));
    }
    const auto events = static_cast<int64_t>(b.Events.size());
    out += fmt::format("\n{} event{} across {} searched revision{}.\n", events, blamePlural(events), b.Scanned,
                       blamePlural(b.Scanned));
  }
  out += unreadNote(b);
  return out;
}

int Runner::Blame(const std::vector<std::string>& args) {
  FlagSet flags(std::string(kBlameName), *err);
  bool findings = false;
  bool first = false;
  bool json = false;
  bool full = false;
  bool all = false;
  std::string store;
  flags.BoolVar(&findings, "findings", false, "search the recorded findings instead of the facts");
  flags.BoolVar(&first, "first", false, "stop at the first appearance");
  flags.BoolVar(&json, "json", false, "emit the events as JSON");
  flags.BoolVar(&full, "full", false, "print the whole matching line rather than its head");
  flags.BoolVar(&all, "all", false, "include working revisions (uncommitted trees)");
  flags.StringVar(&store, "store", "", "also search a shared history store (default: history.shared_dir)");
  flags.usage = [&] {
    (void)err->Write(blameUsage(*this));
    flags.PrintDefaults();
  };
  // A value here means the command is over: 0 after help, 2 after an unknown flag.
  if (auto status = flags.ParseOrStatus(args)) return *status;

  const auto& rest = flags.Args();
  const std::string pattern = rest.empty() ? std::string() : rest[0];
  // An empty string passed as the pattern is treated like a missing one.
  if (pattern.empty()) {
    return cmdFatal(*this, kBlameName, "needs something to look for, e.g. `{} blame internal/server`", Name());
  }
  const std::string target = rest.size() > 1 ? rest[1] : std::string();

  int status = 0;
  auto loaded = historyWithStore(*this, target, store, kBlameName, status);
  if (!loaded) return status;
  // Points into loaded, which must stay alive and unmoved until the end of the call; null when
  // there is no store.
  const history::Share* share = loaded->store();

  std::vector<history::Entry> kept = all ? loaded->entries : committedOnly(loaded->entries, &entryIsWorking);
  auto repo = history::UnionRepo(kept, share, "");
  if (!repo) return cmdFatal(*this, kBlameName, "{}", repo.error());
  std::vector<history::UnionRevision> revisions = history::BuildUnion(kept, share, *repo);
  // Filtering the local entries was not enough: the store's revisions enter only through
  // BuildUnion, and they can be working trees too.
  if (!all) revisions = committedOnly(std::move(revisions), &revisionIsWorking);

  auto result = history::BlameUnion(loaded->root, revisions, share, pattern, findings, first);
  if (!result) return cmdFatal(*this, kBlameName, "{}", result.error());

  if (json) {
    // Encoded into a string first, so a failure leaves the output empty rather than holding half a
    // document.
    std::string text;
    base::JsonWriter w(text, base::JsonStyle::Indented);
    history::WriteJSON(w, *result);
    if (!w.ok()) return cmdFatal(*this, kBlameName, "failed to encode the result: {}", w.error());
    text += '\n';
    (void)out->Write(text);
  } else {
    (void)out->Write(renderBlame(*result, full, share != nullptr));
  }
  // Finding no match is an answer, not an error, and ends with 0 as well.
  return 0;
}

}  // namespace tarvo::command
