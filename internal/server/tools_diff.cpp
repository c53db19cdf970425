// The baseline, diff and receipt tools. They read the engine's published
// bundle and the files of the repository's output directory; they never run
// the engine, and set_baseline pins whatever the output directory holds on
// disk.

#include "internal/server/tools_diff.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "internal/base/process.h"
#include "internal/base/utf8.h"
#include "internal/config/config.h"
#include "internal/diff/diff.h"
#include "internal/diff/receipt.h"
#include "internal/engine/census.h"
#include "internal/engine/output.h"
#include "internal/engine/restore.h"
#include "internal/facts/lower.h"
#include "internal/server/results.h"
#include "internal/server/server.h"
#include "internal/server/tools_insights.h"
#include "internal/server/tools_snapshot.h"
#include "pkg/mcputil/mcputil.h"

namespace tarvo::server {

namespace {

constexpr std::string_view kSetBaselineDescription =
    "Pin the current snapshot as the baseline diff_snapshot compares against. Call it once at the START of a "
    "task, after generate_snapshot. It survives later generate_snapshot runs, so it holds across several edit "
    "rounds, unlike 'previous', which only ever holds the run before.";
constexpr std::string_view kDiffSnapshotDescription =
    "What a change did to the architecture: the deterministic answer that replaces re-reading files. A DELTA, "
    "not a linter: findings that appeared or were resolved, coupling edges added or removed, symbols, modules and "
    "routes added or removed. Anything present both before and after stays silent. Loop: generate_snapshot, "
    "set_baseline, edit, generate_snapshot, diff_snapshot. New findings keep their original confidence and "
    "caveats; below 1 is a candidate to verify, not a verdict.";
constexpr std::string_view kSnapshotReceiptDescription =
    "Proof of WHAT the current snapshot was generated over (tarvo version, git state, extractors, a content "
    "fingerprint) and how complete extraction was (files parsed and skipped, parse errors, unresolved cross-repo "
    "edges). Read it before trusting an impact_analysis or a diff, and to spot thin extraction (a missed "
    "detection, a bad ignore glob, a failing extractor).";
constexpr std::string_view kCompareReceiptsDescription =
    "Check that the current snapshot and a baseline are comparable BEFORE trusting a diff between them. Returns "
    "a comparability verdict (same repo, tarvo version, extractor set, ignore globs; a mismatch means "
    "diff_snapshot would report spurious churn) and metric deltas (files parsed, parse errors, coverage gaps, "
    "unresolved edges, fact and insight counts) that flag regressions in tarvo's own extraction. Also the signal "
    "to poll when improving tarvo's coverage.";

// The stated default holds because BaselineChoiceOf reads an empty argument as 'pinned'.
constexpr std::string_view kDiffBaselineArg =
    "'pinned' (DEFAULT, the snapshot frozen by set_baseline), 'previous' (the run before, rotated automatically), "
    "or a directory containing facts.jsonl.";
constexpr std::string_view kDiffFocusArg =
    "Only entries referencing this module, file or symbol (substring match). Use it to verify just what you "
    "touched.";
constexpr std::string_view kDiffOutputModeArg =
    "'summary' (DEFAULT, headline regressions and improvements plus a structural tally), 'compact' (adds finding "
    "descriptions, evidence, changed edges and facts), or 'full' (complete JSON).";
constexpr std::string_view kDiffTargetArg =
    "The symbol, type or package you INTENDED to change. Turns the diff into a conformance check: impact analysis "
    "on the PRE-change graph predicts the radius, and any package the change reached outside it is reported as "
    "spillover. Omit for a plain delta.";
constexpr std::string_view kDiffExpectedPackagesArg =
    "Packages you expected to touch beyond the predicted radius. Touched packages that are neither expected nor "
    "predicted are spillover.";
// The range and default written here are repeated in the ArgRange of diff_snapshot and in the
// ClampOr calls of ConformanceRequestOf. Change all of them together, and likewise for the node
// limit below.
constexpr std::string_view kDiffMaxDepthArg =
    "Depth of the predicted radius (1-10). Default 3. Only with target or expected_packages.";
constexpr std::string_view kDiffMaxNodesArg =
    "Nodes per impact traversal (1-500). Default 200. Only with target or expected_packages.";
constexpr std::string_view kReceiptOutputModeArg =
    "'summary' (DEFAULT, headline provenance and quality metrics) or 'full' (complete JSON receipt).";
constexpr std::string_view kCompareBaselineArg =
    "'pinned' (DEFAULT, the snapshot frozen by set_baseline), 'previous' (the run before), or a directory "
    "containing receipt.json or snapshot.meta.json.";
constexpr std::string_view kCompareOutputModeArg =
    "'summary' (DEFAULT, markdown: verdict, metric deltas, quality regressions) or 'full' (complete JSON).";

constexpr std::string_view kNoRepoForBaseline =
    "No snapshot available. Run generate_snapshot first, then set_baseline.";
constexpr std::string_view kBaselinePinned =
    "Baseline pinned from the current snapshot.\n\nNow make your changes, re-run generate_snapshot, then call "
    "diff_snapshot to see what changed (new findings, new coupling, added/removed symbols). The baseline persists "
    "across re-snapshots until you pin a new one.";
// This and the next text answer a failed load of a baseline named by word. They tell the agent
// which calls create such a baseline and leave out the loader's message.
constexpr std::string_view kDiffNoPinned =
    "No pinned baseline found. Call set_baseline after your first generate_snapshot, then make changes, re-run "
    "generate_snapshot, and diff_snapshot again. (Or pass baseline='previous' to compare against the "
    "immediately-preceding snapshot.)";
constexpr std::string_view kDiffNoPrevious =
    "No previous snapshot yet \u2014 generate_snapshot must have run at least twice. (Or use set_baseline + "
    "baseline='pinned' for a stable task baseline.)";
constexpr std::string_view kCompareNoPinned =
    "No pinned baseline found. Call set_baseline after your first generate_snapshot, then compare_receipts "
    "again. (Or pass baseline='previous'.)";
constexpr std::string_view kCompareNoPrevious =
    "No previous snapshot yet \u2014 generate_snapshot must have run at least twice.";
constexpr std::string_view kNoDiskSnapshot =
    "this repository has no snapshot of its own on disk, so whether the graph still matches its working tree "
    "cannot be verified";

constexpr std::string_view kReceiptDash = "\u2014";  // an empty value of the receipt

// Which baseline an argument names, compared trimmed and lower-cased.
enum class BaselineChoice { Pinned, Previous, Directory };

// Sorts an argument for the error texts and notes only; the directory itself comes from
// engine::ResolveBaselineDir, so both must treat the same words alike. Empty or blank gives
// Pinned, " PREVIOUS " gives Previous, and "./old" gives Directory.
BaselineChoice BaselineChoiceOf(std::string_view arg) {
  const std::string lower = facts::ToLower(base::trim_space(arg));
  if (lower.empty() || lower == "pinned") return BaselineChoice::Pinned;
  if (lower == "previous") return BaselineChoice::Previous;
  return BaselineChoice::Directory;
}

// The snapshot diff_snapshot and compare_receipts compare against the
// baseline: the loaded facts with the repository's own metadata.
facts::Snapshot CurrentSnapshotOf(const engine::SnapshotBundle& bundle, const std::string& repo_path) {
  // Stands in for a bundle without a member map, so that MetaFor gets an empty map to look in;
  // static, so it outlives the call.
  static const std::map<std::string, facts::SnapshotMeta> kNoMembers;
  facts::Snapshot current;
  current.meta = engine::MetaFor(bundle.snapshot ? &bundle.snapshot->meta : nullptr,
                                 bundle.members ? *bundle.members : kNoMembers, repo_path);
  // The store is used without a null check: callers pass a bundle from ServedBundle, which
  // guarantees one. Insights stay empty here, and a caller that compares findings has to set them.
  current.facts = bundle.store->FactsRef();
  return current;
}

// The bundle when it serves a snapshot with facts; null otherwise.
std::shared_ptr<const engine::SnapshotBundle> ServedBundle(const engine::Engine* eng) {
  // The handler keeps the bundle returned here, so the snapshot and store it reads from it belong
  // to the same publication even when a new one appears meanwhile. An empty store counts as no
  // snapshot, since it leaves nothing to compare or report.
  if (eng == nullptr) return nullptr;
  auto bundle = eng->Current();
  if (!bundle || !bundle->snapshot || !bundle->store || bundle->store->Count() == 0) return nullptr;
  return bundle;
}

// The conformance check of the change (the diff, focused as asked) against
// the radius predicted on the baseline's pre-change graph, when the request
// asks for one.
std::optional<ConformanceReport> ConformanceReportFor(const ConformanceRequest& request,
                                                      const facts::Snapshot& baseline,
                                                      const facts::Store& current,
                                                      const diff::SnapshotDiff& delta) {
  // Without a request nothing is built, which spares a plain delta the copy of the baseline's
  // facts.
  if (!request.Asked()) return std::nullopt;
  facts::Store before;
  // The baseline arrives as a list of facts, so they are copied into a store of their own for the
  // analysis of the pre-change graph; a baseline without facts leaves that store empty.
  if (baseline.facts) before.Add(std::vector<facts::Fact>(baseline.facts->begin(), baseline.facts->end()));
  conformance::Options opts;
  opts.Target = request.target;
  opts.ExpectedPackages = request.expected_packages;
  opts.MaxDepth = request.max_depth;
  opts.MaxNodes = request.max_nodes;
  ConformanceReport out;
  out.report = conformance::Compute(&before, &current, &delta, std::move(opts));
  out.markdown = out.report.Render();
  return out;
}

// The diff as full mode writes it: the diff's own keys, and the conformance
// report beside them when there is one.
struct DiffAnswer {
  // Both pointers borrow locals of the handler, so an answer must be written out before the
  // handler returns. The report pointer is dereferenced unchecked; that there is no report is told
  // by the empty optional behind it, not by null.
  const diff::SnapshotDiff* diff;
  const std::optional<ConformanceReport>* report;
};

// The braces are written here because diff::WriteJSONMembers adds only the members, which leaves
// room for the conformance key in the same object. Without a report the key is absent rather than
// null.
void WriteJSON(base::JsonWriter& w, const DiffAnswer& a) {
  w.begin_object();
  diff::WriteJSONMembers(w, *a.diff);
  if (*a.report) {
    w.key("conformance");
    conformance::WriteJSON(w, (*a.report)->report);
  }
  w.end_object();
}

// The repository's output directory under the server's configuration (the
// engine's when the server has none).
std::string OutputDirOf(std::string_view repo_path, const config::Config* cfg, const engine::Engine* eng) {
  // The server's configuration wins over the engine's, and .tarvo is used when there is neither:
  // /work/app then gives /work/app/.tarvo.
  const std::string dir = cfg ? cfg->output.dir : eng ? eng->Config().output.dir : std::string(".tarvo");
  return base::path::join(repo_path, dir);
}

// The two bounds are treated differently: a value below low gives fallback, while one above high
// gives high. With 1, 10 and 3, a 0 becomes 3, 7 stays 7 and 50 becomes 10. The minimum is taken
// in 64 bits before the cast, so a huge argument cannot wrap around in the int.
int ClampOr(int64_t v, int low, int high, int fallback) {
  if (v < low) return fallback;
  return static_cast<int>(std::min<int64_t>(v, high));
}

}  // namespace

// Turns the tool arguments into the request for the check. The depth and node limits are filled in
// even when neither target nor expected_packages was sent; whether a check runs at all is decided
// later by Asked().
ConformanceRequest ConformanceRequestOf(const mcp::Arguments& args) {
  ConformanceRequest r;
  r.target = args.string("target");
  r.expected_packages = args.strings("expected_packages");
  r.max_depth = ClampOr(args.integer("max_depth"), 1, 10, 3);
  r.max_nodes = ClampOr(args.integer("max_nodes"), 1, 500, 200);
  return r;
}

// Puts the conformance section above the diff text, so that it is read first, and returns the text
// alone when there is no report or nothing was rendered.
std::string conformanceFirst(const std::optional<ConformanceReport>& report, std::string_view text) {
  if (!report || report->markdown.empty()) return std::string(text);
  // Leading line feeds are dropped because the section now opens the answer, and one line feed is
  // added before the diff: "\n## Check\n" and "# Diff" give "## Check\n\n# Diff".
  std::string_view rendered = report->markdown;
  while (!rendered.empty() && rendered.front() == '\n') rendered.remove_prefix(1);
  std::string out(rendered);
  out += '\n';
  out += text;
  return out;
}

// Writes the markdown form of a receipt in two parts: where the snapshot came from, then how
// complete the extraction was. Depending on the line, absent data becomes a dash or a fixed text,
// or the line is left out, so that a missing value is not taken for a measured one.
std::string renderReceipt(const facts::Receipt& r) {
  const auto or_dash = [](const std::string& s) { return s.empty() ? kReceiptDash : std::string_view(s); };
  std::string out = "# Snapshot receipt\n\n## Provenance\n\n";
  out += fmt::format("- **Snapshot ID:** `{}`\n", or_dash(r.snapshot_id));
  out += fmt::format("- **tarvo version:** {}\n", or_dash(r.tarvo_version));
  out += fmt::format("- **Generated:** {} ({})\n", or_dash(r.generated_at), r.duration);
  // Paths and names from a repository pass through printable_text because they may hold line feeds
  // or terminal escapes, which would otherwise break up the list or reach the reader's terminal.
  out += fmt::format("- **Repository:** {}\n", base::printable_text(or_dash(r.repo_path)));
  if (r.git) {
    // Twelve characters of the commit are shown: 0123456789abcdef becomes 0123456789ab. A shorter
    // or empty commit is taken as it is, since substr from 0 does not throw.
    out += fmt::format("- **Git:** {} @ `{}` \u2014 {}\n", or_dash(r.git->ref), r.git->commit.substr(0, 12),
                       r.git->dirty ? "**dirty (uncommitted changes)**" : "clean");
  } else {
    out += "- **Git:** not a git repository\n";
  }
  out += fmt::format("- **Extractors:** {}\n", r.extractors ? fmt::format("{}", fmt::join(*r.extractors, ", ")) : "");
  if (!r.config_hash.empty()) out += fmt::format("- **Config hash:** `{}`\n", r.config_hash);
  out += fmt::format("- **Facts:** {} \u00b7 **Insights:** {}\n\n", r.fact_count, r.insight_count);

  const facts::ReceiptQuality& q = r.quality;
  out += "## Extraction quality\n\n";
  out += fmt::format(
      "- **Files:** {} parsed / {} seen \u00b7 {} file(s) + {} directory tree(s) skipped by ignore globs\n",
      q.files_parsed, q.files_seen, q.files_skipped, q.dirs_skipped);
  out += fmt::format("- **Parse errors:** {}\n", q.parse_errors);
  out += fmt::format("- **Heuristic insights:** {} of {} (confidence < 1.0; the rest are structural facts)\n",
                     q.heuristic_insights, r.insight_count);
  // Coverage is optional, and its line is left out when there is none; zeros would claim that it
  // had been measured.
  if (q.coverage) {
    out += fmt::format("- **Cross-repo coverage:** {} service(s), {} coverage gap(s), {} unresolved edge(s)\n",
                       q.coverage->services_total, q.coverage->coverage_gaps, q.coverage->unresolved_edges);
  }
  if (!q.parse_error_sample.empty()) {
    out += "\n**Parse-error sample:**\n";
    // Extractor go, message "bad token" and file a.go give "- [go] bad token (a.go)"; without a
    // file the line ends after the message. The message goes through OneLine so that it cannot
    // spill out of its list item.
    for (const facts::ParseError& e : q.parse_error_sample) {
      out += fmt::format("- [{}] {}{}\n", base::printable_text(e.extractor), OneLine(e.msg),
                         e.file.empty() ? "" : " (" + base::printable_text(e.file) + ")");
    }
  }
  out += "\n_Use output_mode='full' for the complete JSON receipt (output hashes, skipped-path sample, per-metric "
         "detail)._\n";
  return out;
}

// ---- The shared methods ----

std::string Server::currentRepoPath() const {
  // A published snapshot may carry no repository path, and such a one falls through to the
  // configuration. A failure to make the configured path absolute gives an empty string, which
  // set_baseline answers as having no repository.
  if (eng_) {
    const auto snapshot = eng_->Snapshot();
    if (snapshot && !snapshot->meta.repo_path.empty()) return snapshot->meta.repo_path;
  }
  if (!cfg_) return "";
  auto abs = base::path::abs(cfg_->repo);
  return abs ? *abs : std::string();
}

// Leaves the meaning of the words to the engine and only supplies the output directory. A
// directory that cannot be read shows up later, when the tools call LoadSnapshotDir and it fails.
std::string Server::resolveBaselineDir(std::string_view repo_path, std::string_view baseline) const {
  return engine::ResolveBaselineDir(OutputDirOf(repo_path, cfg_.get(), eng_.get()), baseline);
}

std::optional<engine::SessionMark> Server::otherSessionMark(const std::string& dir, std::string_view file_name) const {
  auto mark = engine::ReadSessionMark(dir, file_name);
  if (!mark || mark->agent_pid <= 0) return std::nullopt;
  // The process id to compare the mark with. When it is not known, another session's mark cannot
  // be told from this session's own, so nullopt is returned.
  const int64_t client = eng_ ? eng_->SessionClient() : 0;
  if (client <= 0 || client == mark->agent_pid) return std::nullopt;
  // A mark whose process has ended counts as this session's own.
  if (!base::ProcessLive(mark->agent_pid)) return std::nullopt;
  return mark;
}

// run.json tells who made the previous run and pin.json who pinned. The matching mark is read from
// the baseline's own directory, so dir must be the one resolved from the same argument. A baseline
// given as a path gets no note.
std::string Server::baselineNote(const std::string& dir, std::string_view baseline) const {
  switch (BaselineChoiceOf(baseline)) {
    case BaselineChoice::Previous:
      if (auto mark = otherSessionMark(dir, "run.json")) {
        return fmt::format(
            "the previous run was taken at {} by another agent session that is still running on this repository, "
            "so this compares against that session's snapshot, not this session's last one",
            mark->at);
      }
      return "";
    case BaselineChoice::Pinned:
      if (auto mark = otherSessionMark(dir, "pin.json")) {
        return fmt::format(
            "the baseline was pinned at {} by another agent session that is still running on this repository, so "
            "it may include that session's changes, or have replaced a baseline this session pinned",
            mark->at);
      }
      return "";
    case BaselineChoice::Directory:
      return "";
  }
  return "";
}

// Not knowing is an answer here, not an error: having no engine and finding no metadata file both
// give a Drift with unknown set and a reason. Metadata that is there but cannot be parsed does
// return an error, and the engine's own results are passed on as they come.
base::Result<engine::Drift> Server::driftOf(std::string_view repo_path) const {
  engine::Drift unknown;
  unknown.unknown = true;
  unknown.reason = std::string(kNoDiskSnapshot);
  if (!eng_) return unknown;
  const auto snapshot = eng_->Snapshot();
  // Paths are compared as plain strings, so another spelling of the same directory goes on to the
  // metadata on disk below.
  if (snapshot && snapshot->meta.repo_path == repo_path) return eng_->Drift(repo_path);

  auto text = engine::ReadOutputFile(OutputDirOf(repo_path, cfg_.get(), eng_.get()), "snapshot.meta.json");
  if (!text) return unknown;
  auto meta = facts::ParseSnapshotMeta(*text);
  if (!meta) return meta.error();
  return eng_->DriftFromMeta(repo_path, *meta);
}

// ---- The tools ----

void Server::registerSetBaselineTool() {
  mcp::Tool tool;
  tool.name = "set_baseline";
  tool.description = std::string(kSetBaselineDescription);
  tool.handler = [this](const mcp::CallContext&, const mcp::Arguments&) -> mcp::ToolResult {
    const std::string path = currentRepoPath();
    if (path.empty() || !eng_) return mcp::ErrorResult(std::string(kNoRepoForBaseline));
    // Read before the pin replaces it.
    const auto replaced = otherSessionMark(resolveBaselineDir(path, "pinned"), "pin.json");
    if (auto st = eng_->SetBaseline(path); !st.ok()) {
      return mcp::ErrorResult(fmt::format("could not set baseline: {}", st.error().message()));
    }
    std::string out(kBaselinePinned);
    if (replaced) {
      out += fmt::format(
          "\n\nThis replaced a baseline another running agent session pinned at {}; that session's diffs now compare "
          "against this one.",
          replaced->at);
    }
    return mcp::TextResult(std::move(out));
  };
  mcp_->AddTool(std::move(tool));
}

void Server::registerDiffSnapshotTool() {
  mcp::Tool tool;
  tool.name = "diff_snapshot";
  tool.description = std::string(kDiffSnapshotDescription);
  tool.args = {
      {"baseline", mcp::ArgType::String, false, std::string(kDiffBaselineArg)},
      {"focus", mcp::ArgType::String, false, std::string(kDiffFocusArg)},
      {"output_mode", mcp::ArgType::String, false, std::string(kDiffOutputModeArg), {"summary", "compact", "full"}},
      {"max_tokens", mcp::ArgType::Integer, false, std::string(mcputil::kMaxTokensDescription)},
      {"target", mcp::ArgType::String, false, std::string(kDiffTargetArg)},
      {"expected_packages", mcp::ArgType::StringArray, false, std::string(kDiffExpectedPackagesArg)},
      {"max_depth", mcp::ArgType::Integer, false, std::string(kDiffMaxDepthArg), {}, mcp::ArgRange{1, 10}},
      {"max_nodes", mcp::ArgType::Integer, false, std::string(kDiffMaxNodesArg), {}, mcp::ArgRange{1, 500}},
  };
  tool.handler = [this](const mcp::CallContext&, const mcp::Arguments& args) -> mcp::ToolResult {
    const auto bundle = ServedBundle(eng_.get());
    if (!bundle) return NoSnapshotResult();
    const std::string path = currentRepoPath();
    facts::Snapshot current = CurrentSnapshotOf(*bundle, path);
    // The diff compares findings as well as facts, and CurrentSnapshotOf leaves them out; without
    // this line the findings of the baseline would look resolved.
    current.insights = bundle->snapshot->insights;

    const std::string arg(base::trim_space(args.string("baseline")));
    const std::string dir = resolveBaselineDir(path, arg);
    auto baseline = engine::LoadSnapshotDir(dir);
    if (!baseline) {
      // For the two words a failed load is answered with the steps that create such a baseline. A
      // directory leaves the switch and gets the loader's own message, with the argument quoted.
      switch (BaselineChoiceOf(arg)) {
        case BaselineChoice::Pinned:
          return mcp::ErrorResult(std::string(kDiffNoPinned));
        case BaselineChoice::Previous:
          return mcp::ErrorResult(std::string(kDiffNoPrevious));
        case BaselineChoice::Directory:
          break;
      }
      return mcp::ErrorResult(
          fmt::format("could not load baseline from {}: {}", base::quote(arg), baseline.error().message()));
    }
    const std::string note = baselineNote(dir, arg);

    diff::SnapshotDiff d = diff::Compute(baseline->get(), &current);
    if (const std::string focus = args.string("focus"); !focus.empty()) {
      d = d.Focused(NormalizeToRelative(focus));
    }
    // Runs on the diff after focusing, so with both focus and target set only the changes the
    // focus left are checked for spillover.
    const auto report = ConformanceReportFor(ConformanceRequestOf(args), **baseline, *bundle->store, d);

    const DriftSource drift = [eng = eng_](std::string_view p) { return eng->Drift(p); };
    // The warnings are added after focusing and after the check, so they belong to the diff that
    // gets rendered and the focus cannot filter them out.
    d.AddWarning(DriftWarning(drift, path, "diff_snapshot"));
    if (!note.empty()) d.AddWarningKind(diff::kOtherSession, note);

    const int64_t max_tokens = args.integer("max_tokens");
    const std::string mode = mcputil::ResolveOutputMode(args.string("output_mode"), "summary");
    if (mode == "full") return mcputil::JSONResultCapped(DiffAnswer{&d, &report}, max_tokens);
    if (mode == "compact") return MarkdownResult(conformanceFirst(report, d.RenderCompact()), max_tokens);
    return MarkdownResult(conformanceFirst(report, d.RenderSummary()), max_tokens);
  };
  mcp_->AddTool(std::move(tool));
}

void Server::registerSnapshotReceiptTool() {
  mcp::Tool tool;
  tool.name = "snapshot_receipt";
  tool.description = std::string(kSnapshotReceiptDescription);
  tool.args = {
      {"output_mode", mcp::ArgType::String, false, std::string(kReceiptOutputModeArg), {"summary", "full"}},
      {"max_tokens", mcp::ArgType::Integer, false, std::string(mcputil::kMaxTokensDescription)},
  };
  tool.handler = [this](const mcp::CallContext&, const mcp::Arguments& args) -> mcp::ToolResult {
    const auto bundle = ServedBundle(eng_.get());
    if (!bundle) return NoSnapshotResult();
    // Taken from the served snapshot's own metadata, not from the per-repository metadata that
    // CurrentSnapshotOf picks for the diff and the receipt comparison.
    const facts::Receipt receipt = bundle->snapshot->meta.Receipt();
    const int64_t max_tokens = args.integer("max_tokens");
    if (mcputil::ResolveOutputMode(args.string("output_mode"), "summary") == "full") {
      return mcputil::JSONResultCapped(receipt, max_tokens);
    }
    return MarkdownResult(renderReceipt(receipt), max_tokens);
  };
  mcp_->AddTool(std::move(tool));
}

void Server::registerCompareReceiptsTool() {
  mcp::Tool tool;
  tool.name = "compare_receipts";
  tool.description = std::string(kCompareReceiptsDescription);
  tool.args = {
      {"baseline", mcp::ArgType::String, false, std::string(kCompareBaselineArg)},
      {"output_mode", mcp::ArgType::String, false, std::string(kCompareOutputModeArg), {"summary", "full"}},
      {"max_tokens", mcp::ArgType::Integer, false, std::string(mcputil::kMaxTokensDescription)},
  };
  tool.handler = [this](const mcp::CallContext&, const mcp::Arguments& args) -> mcp::ToolResult {
    const auto bundle = ServedBundle(eng_.get());
    if (!bundle) return NoSnapshotResult();
    const std::string path = currentRepoPath();
    // A directory is taken exactly as typed; only the two words are trimmed.
    const std::string arg = args.string("baseline");
    auto baseline = engine::LoadSnapshotDir(resolveBaselineDir(path, arg));
    if (!baseline) {
      switch (BaselineChoiceOf(arg)) {
        case BaselineChoice::Pinned:
          return mcp::ErrorResult(std::string(kCompareNoPinned));
        case BaselineChoice::Previous:
          return mcp::ErrorResult(std::string(kCompareNoPrevious));
        case BaselineChoice::Directory:
          break;
      }
      return mcp::ErrorResult(
          fmt::format("could not load baseline from {}: {}", base::quote(arg), baseline.error().message()));
    }
    // The current side uses the repository's own metadata, so its baseline is set against figures
    // for the same repository and not against those of a graph served for several.
    const facts::Snapshot current = CurrentSnapshotOf(*bundle, path);
    const diff::ReceiptComparison cmp = diff::CompareSnapshotReceipts(**baseline, current);
    const int64_t max_tokens = args.integer("max_tokens");
    if (mcputil::ResolveOutputMode(args.string("output_mode"), "summary") == "full") {
      return mcputil::JSONResultCapped(cmp, max_tokens);
    }
    return MarkdownResult(cmp.Render(), max_tokens);
  };
  mcp_->AddTool(std::move(tool));
}

}  // namespace tarvo::server
