// The history tools: the recorded revisions of a repository and when lines
// matching a pattern entered or left them. They read the history store
// only, never the served graph, and keep no state of their own.

#include "internal/server/tools_history.h"

#include <fmt/format.h>

#include <utility>

#include "internal/base/format.h"
#include "internal/base/utf8.h"
#include "internal/server/server.h"
#include "pkg/history/blame.h"
#include "pkg/history/read.h"
#include "pkg/history/root.h"
#include "pkg/mcputil/mcputil.h"

namespace tarvo::server {
namespace {

constexpr std::string_view kHistoryToolDescription =
    "How the architecture CHANGED OVER TIME: one entry per recorded snapshot, oldest first, with what moved since "
    "the one before (revision id, time taken, git commit and branch, counts of facts, edges and findings that "
    "moved). Every other tool describes the tree as it is now; this one answers about the past, so prefer it over "
    "reading git log and guessing. generate_snapshot records history automatically, so a repository never "
    "snapshotted has none yet.";
constexpr std::string_view kBlameToolDescription =
    "WHEN something entered or left the architecture: \"when did this module start importing that one?\", "
    "\"which snapshot introduced this cycle?\". It reads what the graph held at each recorded point instead of "
    "inferring it from source history.";

constexpr std::string_view kHistoryRepoArg = "Repository whose history to read. Defaults to the snapshot's repo.";
// Stated to the client, and kept by the handler: the limit cuts from the old end, an absent value
// becomes kHistoryDefaultLimit, and an explicit 0 switches the cut off.
constexpr std::string_view kHistoryLimitArg = "Maximum revisions to return, newest kept. Default 20; 0 for all.";
constexpr std::string_view kHistoryAllArg =
    "Include working revisions (snapshots of uncommitted trees). Default false.";
constexpr std::string_view kBlamePatternArg =
    "A module or symbol name, a file path, or both endpoints of an edge (e.g. 'internal/server -> "
    "internal/facts'). Case-insensitive.";
constexpr std::string_view kBlameRepoArg = "Repository whose history to search. Defaults to the snapshot's repo.";
constexpr std::string_view kBlameFindingsArg =
    "Search recorded FINDINGS instead of facts, e.g. when a cycle first appeared. Default false.";
constexpr std::string_view kBlameFirstArg =
    "Stop at the first appearance, for 'when was this introduced'. Default false.";

constexpr int64_t kHistoryDefaultLimit = 20;
// A directory's blame lists every fact of it that ever changed, one line of
// fact JSON each: past these the answer says what it left out instead.
constexpr size_t kBlameLineCap = 200;
// Compared with the whole text built so far, headings included, before the next line is added. The
// line that crosses the bound is still written whole, so an answer can pass 64 KiB by that line
// and the closing notes.
constexpr size_t kBlameByteCap = 64 * 1024;

constexpr std::string_view kNoCommittedRevisions =
    "No committed revisions recorded yet. Pass all=true to include snapshots of uncommitted trees.";
constexpr std::string_view kBlameNeedsPattern =
    "architecture_blame needs a pattern — a module or symbol name, a file path, or an edge.";

// An entry recorded without git information gives an empty string. The callers rely on that: the
// listing pads it to a blank column and the blame heading leaves the commit out.
std::string historyCommit(const history::Entry& e) { return e.Git ? e.Git->commit : std::string(); }

}  // namespace

// Prints the entries in the order given and does no sorting or filtering itself, so the caller
// must pass them oldest first and already limited.
std::string renderHistoryEntries(const std::vector<history::Entry>& entries) {
  std::string out = "Architecture history (oldest first):\n\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    const history::Entry& e = entries[i];
    // The comparison is with the previous entry in this list, which need not be the previous one
    // recorded once working revisions are filtered out. The test on i keeps the first entry from
    // looking before the start of the vector.
    if (i > 0 && e.Epoch != entries[i - 1].Epoch) {
      out +=
          "  -- tarvo itself changed here (version, config or extractors); the delta below is rebuild noise, not "
          "somebody's edit --\n";
    }
    // Taking a substring from position 0 is valid for an empty commit too. The cut to 12 matches
    // the column width below, so a full hash can't push the ref out of line, whereas a ref longer
    // than 24 characters is printed whole.
    const std::string commit = historyCommit(e).substr(0, 12);
    const std::string ref = e.Git ? e.Git->ref : std::string();
    out += fmt::format("{:<7}  {}  {:<12} {:<24} {}", history::ShortID(e.ID), e.At, commit, ref,
                       e.Summary.Headline());
    if (e.Working()) out += "  [uncommitted tree]";
    out += '\n';
  }
  return out;
}

// Builds the answer in a fixed order: first appearance, the changed lines by revision, the notice
// of what was cut, and the search totals. The caps bear on the changed lines only, so the notice
// and the totals are written however much was left out.
std::string renderBlameResult(const history::Blame& b) {
  std::string out;
  // Absent when the events hold no appearance, for instance when a matching line was only ever
  // removed; the answer then starts directly with the events.
  if (auto introduced = b.Introduced()) {
    out += fmt::format("First appeared in revision {} ({}", history::ShortID(introduced->ID), introduced->At);
    if (const std::string commit = historyCommit(*introduced); !commit.empty()) out += ", commit " + commit;
    out += ").\n\n";
  }
  if (b.Events.empty()) {
    out += fmt::format("Nothing matching {} in {} searched revision(s).\n", base::quote(b.Pattern), b.Scanned);
  }
  size_t shown = 0, cut_lines = 0, cut_revisions = 0;
  for (const history::BlameEvent& e : b.Events) {
    // Past a cap the loop goes on without printing, because the notice needs the totals of every
    // remaining event. Such a revision gets no heading line either and counts as one left out
    // whole.
    if (shown >= kBlameLineCap || out.size() >= kBlameByteCap) {
      cut_lines += e.Added.size() + e.Removed.size();
      ++cut_revisions;
      continue;
    }
    out += fmt::format("{}  {}  {}\n", history::ShortID(e.Entry.ID), e.Entry.At, historyCommit(e.Entry));
    const size_t lines = e.Added.size() + e.Removed.size();
    // One index runs over both lists, additions first. With 2 added and 1 removed line, i = 2 is
    // past the additions and picks Removed[0].
    for (size_t i = 0; i < lines; ++i) {
      // Cuts inside a revision whose heading is already printed, so its lines are counted but the
      // revision is not. With 250 lines in one revision the check stops at i = 200 and adds 50;
      // later events then stop at the check above.
      if (shown >= kBlameLineCap || out.size() >= kBlameByteCap) {
        cut_lines += lines - i;
        break;
      }
      const bool added = i < e.Added.size();
      out += fmt::format("  {} {}\n", added ? '+' : '-', added ? e.Added[i] : e.Removed[i - e.Added.size()]);
      ++shown;
    }
  }
  if (cut_lines > 0) {
    out += fmt::format(
        "\n[cut: {} more changed line(s){} not shown, past the first {} lines. A directory's pattern matches every "
        "fact in it: narrow the pattern to one file, symbol or edge (e.g. 'internal/server -> internal/facts'), or "
        "pass first=true to stop at the first appearance.]\n",
        cut_lines, cut_revisions > 0 ? fmt::format(" and {} more revision(s)", cut_revisions) : std::string(), shown);
  }
  out += fmt::format("\nSearched {} revision(s).", b.Scanned);
  // Skipped revisions are reported apart from the scanned ones, since an empty result says nothing
  // about them.
  if (b.Skipped > 0) {
    out += fmt::format(
        " {} could NOT be searched — their stored contents have aged out, so anything that appeared and vanished "
        "within them is invisible here; treat 'not found' as 'not found in what was readable'.",
        b.Skipped);
  }
  out += '\n';
  return out;
}

// Shared by both tools. The history root is returned beside the entries because the blame search
// needs it as well; the listing uses the entries alone.
base::Result<std::pair<std::vector<history::Entry>, std::string>> Server::readHistory(
    std::string_view repo_path) const {
  const std::string path = repo_path.empty() ? currentRepoPath() : std::string(repo_path);
  if (path.empty()) {
    return base::Error("no repository to read a history for — run generate_snapshot first, or pass repo_path");
  }
  // A server can be made without a configuration; the root is then located from the path alone,
  // with an empty history directory.
  auto root = cfg_ ? history::Root(path, cfg_->history.dir, cfg_->Paths()) : history::Root(path, "");
  if (!root) return base::Error::wrap("cannot locate the history", root.error());
  auto entries = history::Read(*root);
  if (!entries) {
    // Only the missing history gets its own wording, which names the path and tells how a history
    // comes about. Other read errors go back unchanged.
    if (entries.error().is(history::kErrNoHistory)) {
      return base::Error(fmt::format(
          "no architecture history recorded for {} yet — it accumulates as generate_snapshot runs", path));
    }
    return entries.error();
  }
  // The order matters to the callers: the listing drops its surplus from the front as the oldest
  // and compares neighbours for the epoch line.
  return std::pair{history::SortedByTime(*entries), std::move(*root)};
}

// Both handlers capture this, so the server must outlive any call made through the registered
// tools.
void Server::registerHistoryTools() {
  mcp::Tool history_tool;
  history_tool.name = "architecture_history";
  history_tool.description = std::string(kHistoryToolDescription);
  history_tool.args = {
      {"repo_path", mcp::ArgType::String, false, std::string(kHistoryRepoArg)},
      {"limit", mcp::ArgType::Integer, false, std::string(kHistoryLimitArg), {}, mcp::AtLeast(0)},
      {"all", mcp::ArgType::Boolean, false, std::string(kHistoryAllArg)},
  };
  history_tool.handler = [this](const mcp::CallContext&, const mcp::Arguments& args) -> mcp::ToolResult {
    auto read = readHistory(args.string("repo_path"));
    if (!read) return mcp::ErrorResult(read.error().message());
    std::vector<history::Entry> entries = std::move(read->first);
    // Runs before the limit, so that limit counts the revisions that can be shown. The other way
    // round, 20 recent working revisions would use up the default and hide older committed ones.
    if (!args.boolean("all")) std::erase_if(entries, [](const history::Entry& e) { return e.Working(); });
    // An absent limit is the default; zero or less asks for everything.
    const int64_t limit = args.has("limit") ? args.integer("limit") : kHistoryDefaultLimit;
    // The sign is tested before the cast, which would turn a negative limit into a huge size. The
    // strict comparison keeps end() - limit inside the vector: 25 entries with limit 20 lose the
    // first 5, while 20 or fewer are left alone.
    if (limit > 0 && static_cast<size_t>(limit) < entries.size()) {
      entries.erase(entries.begin(), entries.end() - limit);
    }
    if (entries.empty()) return mcp::TextResult(std::string(kNoCommittedRevisions));
    return mcp::TextResult(renderHistoryEntries(entries));
  };
  mcp_->AddTool(std::move(history_tool));

  mcp::Tool blame_tool;
  blame_tool.name = "architecture_blame";
  blame_tool.description = std::string(kBlameToolDescription);
  blame_tool.args = {
      {"pattern", mcp::ArgType::String, true, std::string(kBlamePatternArg)},
      {"repo_path", mcp::ArgType::String, false, std::string(kBlameRepoArg)},
      {"findings", mcp::ArgType::Boolean, false, std::string(kBlameFindingsArg)},
      {"first", mcp::ArgType::Boolean, false, std::string(kBlameFirstArg)},
      {"max_tokens", mcp::ArgType::Integer, false, std::string(mcputil::kMaxTokensDescription)},
  };
  blame_tool.handler = [this](const mcp::CallContext&, const mcp::Arguments& args) -> mcp::ToolResult {
    const std::string pattern = args.string("pattern");
    // Trimming serves this check only. The pattern goes to the search as it was given, so a
    // leading space is part of what must match.
    if (base::trim_space(pattern).empty()) return mcp::ErrorResult(std::string(kBlameNeedsPattern));
    auto read = readHistory(args.string("repo_path"));
    if (!read) return mcp::ErrorResult(read.error().message());
    // The search gets the complete list of entries, working revisions included; the filter and the
    // limit belong to the listing alone.
    auto blame =
        history::BlameLines(read->second, read->first, pattern, args.boolean("findings"), args.boolean("first"));
    if (!blame) return mcp::ErrorResult(fmt::format("blame failed: {}", blame.error().message()));
    // The token cap is applied to the rendered text, after the line and byte caps have already had
    // their effect.
    return mcp::TextResult(mcputil::CapTokens(renderBlameResult(*blame), args.integer("max_tokens"), false));
  };
  mcp_->AddTool(std::move(blame_tool));
}

}  // namespace tarvo::server
