// The impact command: the blast radius of changing one node of the fact
// graph, by hop depth. It reuses the snapshot on disk while that still
// describes the working tree and otherwise snapshots in memory for this run
// only; the resolution and the walk are the impact analysis the MCP tool
// serves too.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/format.h"
#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/engine/engine.h"
#include "internal/impact/impact.h"
#include "internal/resolve/resolver.h"
#include "pkg/cli/pad.h"
#include "pkg/command/flags.h"
#include "pkg/command/impact_cmd.h"
#include "pkg/command/runner.h"
#include "pkg/command/target.h"

namespace tarvo::command {
namespace {

// Serves as both the flag set's name and the command name handed to resolveTarget.
constexpr std::string_view kImpactSubcommand = "impact";
// The by-kind, by-depth and by-module rows share this width, so their counts stand in one column:
// two spaces, the key padded to 40, a space, then the number.
constexpr size_t kImpactKeyWidth = 40;
// Applies to the module table alone; the kind tables pass 0 and print every row.
constexpr size_t kImpactModuleLimit = 5;

// The defaults are repeated in defineImpactFlags, so a change to one belongs in both places. The
// two numbers are 64-bit because IntVar parses into int64_t; they are narrowed to int only after
// run has checked their ranges.
struct ImpactOptions {
  bool json = false;
  bool list = false;
  int64_t max_depth = 3;
  int64_t max_nodes = 200;
  bool include_forward = false;
};

// Ends at the "Flags:" heading because the usage callback prints the flag list straight after it.
// The test compares this text word for word, so a change in wording has to be made there too.
std::string impactUsageText(std::string_view program) {
  return fmt::format(
      "Usage: {} impact [flags] <target> [repo_path|config_path]\n\n"
      "Report the blast radius of changing a node: everything that transitively\n"
      "depends on it, by hop depth. With no flags it prints a summary - the exact\n"
      "dependent count, the breakdown by kind and depth, and the modules holding the\n"
      "most dependents.\n"
      "\n"
      "The target is matched as a substring of a fact name. Narrow it with a scope\n"
      "prefix, quoted as one argument: 'kind:symbol Alpha', 'file:pkg/a Alpha',\n"
      "'repo:backend Alpha'. A target\n"
      "matching too many nodes to choose between is not guessed at: the candidates\n"
      "are printed and nothing is traversed. A target matching a few is resolved to\n"
      "the best of them, and the report says which.\n"
      "\n"
      "Use endpoint when what you have is a URL; use this when you have a symbol.\n"
      "\n"
      "Exit codes:\n"
      "  0  the report was produced\n"
      "  2  the command could not run, or nothing was traversed because the target\n"
      "     matched nothing, or too many nodes to pick from\n"
      "\n"
      "Flags:\n",
      program);
}

// Binds each flag to a field of o by address, so o must stay in place until parsing is done. The
// ranges named in the help text are not enforced here; run checks them after the parse.
void defineImpactFlags(FlagSet& flags, ImpactOptions& o) {
  flags.BoolVar(&o.json, "json", false,
                "emit the raw graph as JSON: every dependent with its file, line and depth, and the edges between "
                "them");
  flags.BoolVar(&o.list, "list", false, "list the dependents by depth instead of summarising them");
  flags.IntVar(&o.max_depth, "max-depth", 3, "hops of impact to follow (1-10)");
  flags.IntVar(&o.max_nodes, "max-nodes", 200, "cap on the nodes listed (1-500); the total reported stays exact");
  flags.BoolVar(&o.include_forward, "include-forward", false, "also report what the target itself depends on");
}

// Counts by key, written largest first (ties by key, bytewise), at most
// limit lines (0: all); nothing at all for an empty table.
void appendImpactTally(std::string& out, std::string_view title, const std::map<std::string, int64_t>& counts,
                       size_t limit) {
  if (counts.empty()) return;
  std::vector<std::pair<std::string, int64_t>> rows(counts.begin(), counts.end());
  // The rows arrive from the map in key order and a stable sort leaves equal counts as they were,
  // which is what orders ties by key. With m1=2, m2=1, m6=2 and .=1 the result is m1, m6, ., m2.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  // Cutting after the sort is what keeps the largest rows; cut earlier, the limit would keep the
  // first keys of the alphabet instead.
  if (limit > 0 && rows.size() > limit) rows.resize(limit);
  out += '\n';
  out += title;
  out += ":\n";
  for (const auto& [key, count] : rows) {
    out += "  ";
    cli::append_padded(out, key, kImpactKeyWidth);
    out += fmt::format(" {}\n", count);
  }
}

// Where a dependent lives: its file's directory ("." at the root), or its
// name when it has no file.
std::string impactModuleOf(const facts::TraversalNode& node) {
  // Each node without a file therefore counts as a module of its own in the tally, unless names
  // coincide.
  if (node.file.empty()) return std::string(node.name);
  return base::path::dir(std::string_view(node.file));
}

std::string impactLocation(const facts::TraversalNode& node) {
  if (node.line >= 1) return fmt::format("{}:{}", std::string_view(node.file), node.line);
  return std::string(node.file);
}

// The forward nodes past the target itself, by depth in their given order.
std::map<int, std::vector<const facts::TraversalNode*>> impactForwardByDepth(const facts::ImpactResult& result) {
  // Holds pointers into result.forward->nodes, so the map must not outlive the result, nor may
  // those nodes be changed while it is in use. The ordered map hands the depths out in ascending
  // order.
  std::map<int, std::vector<const facts::TraversalNode*>> by_depth;
  if (!result.forward) return by_depth;
  for (const auto& node : result.forward->nodes) {
    // Depth 0 is the target, which would otherwise be reported as a dependency of itself.
    if (node.depth >= 1) by_depth[node.depth].push_back(&node);
  }
  return by_depth;
}

// Shared by the dependents and the forward nodes. The number in the heading is the size of the
// given list, so under a node cap it counts what is listed at that depth.
void appendImpactDepthBlock(std::string& out, int depth, const std::vector<const facts::TraversalNode*>& nodes) {
  out += fmt::format("\ndepth {} ({}):\n", depth, nodes.size());
  for (const facts::TraversalNode* node : nodes) {
    out += fmt::format("  {} ({})  {}\n", std::string_view(node->name), std::string_view(node->kind),
                       impactLocation(*node));
  }
}

// How the target was read and the summary sentence; false after listing
// the candidates of a target that resolved to nothing (nothing follows).
bool writeImpactHead(std::string& out, const impact::Report& report) {
  if (const auto& res = report.resolution) {
    // An empty matched is the sign that no node was picked. run tests the same field to choose
    // exit status 2, so the two must keep agreeing on it.
    if (res->matched.empty()) {
      out += fmt::format("{} matches several nodes; none was picked. Candidates:\n", base::quote(res->query));
      for (const auto& c : res->candidates) out += fmt::format("  {} ({})  {}\n", c.name, c.kind, c.file);
      return false;
    }
    // Seeds are present when the target was a file and the walk began from the symbols it
    // declares; their number goes into the sentence in place of the quoted query.
    if (!report.seeds.empty()) {
      out += fmt::format("{} is a file, not a node; this is the impact of the {} symbols it declares\n", res->matched,
                         report.seeds.size());
    } else {
      out += fmt::format("resolved {} to {}\n", base::quote(res->query), res->matched);
    }
    if (!res->alternatives.empty()) out += fmt::format("  also matched: {}\n", fmt::join(res->alternatives, ", "));
  }
  // Reached without a resolution too, in which case this sentence is the whole head.
  out += report.result.summary.empty() ? std::string("No dependents found.") : report.result.summary;
  out += '\n';
  return true;
}

// Each section is skipped with its heading when it has no entries, so a report with neither adds
// not even a blank line.
void writeImpactRiders(std::string& out, const facts::ImpactResult& result) {
  if (!result.cross_repo_impact.empty()) {
    out += "\nother repositories with a dependent:\n";
    for (const auto& repo : result.cross_repo_impact) out += fmt::format("  {}\n", std::string_view(repo));
  }
  if (!result.governing_intent.empty()) {
    out += "\ngoverning pages:\n";
    for (const auto& page : result.governing_intent) {
      out += "  ";
      out += std::string_view(page.page);
      if (!page.type.empty() || !page.status.empty()) {
        // Joining with a space and trimming covers a page that has only one of the two: an empty
        // type and the status "accepted" give " accepted", printed as "(accepted)". With both
        // empty the brackets are left out by the test above.
        const std::string both = std::string(page.type) + " " + std::string(page.status);
        out += fmt::format("  ({})", base::trim_space(both));
      }
      out += '\n';
    }
  }
}

// What the walk counted but did not list, and what lies past its depth,
// each with the flag that reaches it.
void writeImpactCuts(std::string& out, const facts::ImpactResult& result) {
  if (result.cut.empty()) return;
  out += "\ncut:\n";
  for (const facts::ImpactCut& c : result.cut) {
    // node_limit is the one reason told apart by name; any other is worded as a depth cut, so a
    // further kind of cut needs a branch of its own. The upper bounds in the two texts, 500 and
    // 10, mirror the checks in run.
    if (c.reason == "node_limit") {
      out += fmt::format("  {} dependents not listed: {} (--max-nodes lists up to 500)\n", c.dependents, c.detail);
    } else {
      out += fmt::format("  {} dependents one hop past the depth limit: {} (--max-depth walks up to 10 hops)\n",
                         c.dependents, c.detail);
    }
  }
}

}  // namespace

std::string renderImpactSummary(const impact::Report& report) {
  std::string out;
  if (!writeImpactHead(out, report)) return out;
  const facts::ImpactResult& result = report.result;

  // Both tallies count the nodes held in by_depth, that is, those listed. Dependents left out by
  // the node cap do not enter them and are told by the cut section at the end.
  std::map<std::string, int64_t> kinds, modules;
  for (const auto& [depth, nodes] : result.by_depth) {
    for (const auto& node : nodes) {
      ++kinds[std::string(node.kind)];
      ++modules[impactModuleOf(node)];
    }
  }
  appendImpactTally(out, "by kind", kinds, 0);
  if (!result.by_depth.empty()) {
    out += "\nby depth:\n";
    // Written here and not through appendImpactTally because the rows must follow the depth, not
    // the count. The keys are still integers at this point, so 9 comes before 10.
    for (const auto& [depth, nodes] : result.by_depth) {
      out += "  ";
      cli::append_padded(out, std::to_string(depth), kImpactKeyWidth);
      out += fmt::format(" {}\n", nodes.size());
    }
  }
  appendImpactTally(out, "modules with the most dependents", modules, kImpactModuleLimit);
  writeImpactRiders(out, result);
  if (result.forward) {
    std::map<std::string, int64_t> forward_kinds;
    // Going through impactForwardByDepth keeps the target's own kind out of this tally.
    for (const auto& [depth, nodes] : impactForwardByDepth(result)) {
      for (const facts::TraversalNode* node : nodes) ++forward_kinds[std::string(node->kind)];
    }
    appendImpactTally(out, "what the target depends on, by kind", forward_kinds, 0);
  }
  writeImpactCuts(out, result);
  return out;
}

std::string renderImpactList(const impact::Report& report) {
  std::string out;
  if (!writeImpactHead(out, report)) return out;
  const facts::ImpactResult& result = report.result;
  for (const auto& [depth, nodes] : result.by_depth) {
    // The dependents are stored by value while the forward nodes come as pointers; collecting
    // addresses lets one block writer serve both without copying nodes.
    std::vector<const facts::TraversalNode*> listed;
    listed.reserve(nodes.size());
    for (const auto& node : nodes) listed.push_back(&node);
    appendImpactDepthBlock(out, depth, listed);
  }
  writeImpactRiders(out, result);
  // Tests the grouped map and not result.forward, since a forward walk that found only the target
  // would otherwise leave a heading with nothing under it.
  if (const auto forward = impactForwardByDepth(result); !forward.empty()) {
    out += "\nwhat the target depends on:\n";
    for (const auto& [depth, nodes] : forward) appendImpactDepthBlock(out, depth, nodes);
  }
  writeImpactCuts(out, result);
  return out;
}

namespace {

// The command itself, over the runner's writers; answers 0 or 2.
class ImpactRun {
 public:
  // Keeps references only, so the runner and both sinks must outlive the object.
  ImpactRun(Runner& r, base::ByteSink& out, base::ByteSink& err) : r_(r), out_(out), err_(err) {}

  // Works from cheap to costly: parse, check the words, resolve the repository, load a snapshot,
  // analyse, render. Refusals of flags and words come before resolveTarget so that a mistyped call
  // builds no engine. The report goes to out_, everything said about the run to err_, which keeps
  // --json output parseable.
  int run(const base::Context& ctx, const std::vector<std::string>& args) {
    FlagSet flags(std::string(kImpactSubcommand), err_);
    ImpactOptions o;
    defineImpactFlags(flags, o);
    flags.positional_name = "target";
    // Has to be set before parsing, because the parser prints the usage itself on a bad flag. It
    // captures locals by reference and is valid only within this call.
    flags.usage = [&] {
      (void)err_.Write(impactUsageText(r_.Name()));
      flags.PrintDefaults();
    };
    // A status here ends the run either way: 0 after --help, 2 after a flag the parser refused.
    if (auto status = flags.ParseOrStatus(args)) return *status;
    const std::vector<std::string>& words = flags.Args();
    if (words.empty()) {
      flags.usage();
      return kFatalStatus;
    }
    if (o.json && o.list) return fail("--json and --list are two renderings of one report; pass one");
    if (o.max_depth < 1 || o.max_depth > 10) return fail(fmt::format("--max-depth {} is outside 1-10", o.max_depth));
    if (o.max_nodes < 1 || o.max_nodes > 500) return fail(fmt::format("--max-nodes {} is outside 1-500", o.max_nodes));
    if (words.size() > 2) {
      return fail(fmt::format(
          "expected <target> [repo_path|config_path], got {} arguments; quote a target that contains a space",
          words.size()));
    }
    // The parser already refuses a flag after the target, but past "--" it takes each word as
    // positional. This catches "-- alphaCore --json", which would otherwise treat --json as a
    // repository path.
    for (const auto& word : words) {
      if (word.starts_with("-")) {
        return fail(fmt::format("flags go before the target; {} came after it", base::quote(word)));
      }
    }
    const std::string& target_word = words[0];

    auto target = resolveTarget(r_, kImpactSubcommand, words.size() > 1 ? words[1] : std::string());
    if (!target) return kFatalStatus;
    say(target->label);
    engine::Engine& eng = *target->engine;
    // Must precede load, which may generate a snapshot; this run is to leave the output directory
    // as it found it.
    eng.SetPersistCache(false);
    if (int status = load(ctx, eng, target->repoPaths); status != 0) return status;

    auto report = analyze(eng, target_word, o);
    // An error, such as no fact matching the target, leaves out_ empty, unlike an unresolved
    // target, whose report is still written below.
    if (!report) return fail(report.error().message());
    std::string text;
    if (o.json) {
      text = report->JSON();
      text += '\n';
    } else {
      text = o.list ? renderImpactList(*report) : renderImpactSummary(*report);
    }
    (void)out_.Write(text);

    // Checked after the write so that the candidates, or the JSON, reach out_ even when the status
    // is 2. An ambiguous but resolved target only adds a notice and still answers 0.
    if (const auto& res = report->resolution) {
      if (res->matched.empty()) {
        return fail(fmt::format(
            "{} matches too many nodes to pick one, so nothing was traversed; pass an exact name or scope it with "
            "repo:, kind: or file:",
            base::quote(target_word)));
      }
      if (res->ambiguous) {
        say(fmt::format("{} matched several nodes; this report is about {}. Pass that name, or a scope, to ask "
                        "without the guess",
                        base::quote(target_word), res->matched));
      }
    }
    return 0;
  }

 private:
  // One line of the command's own, without the update notice of the
  // shared fatal path.
  void say(std::string_view message) { (void)err_.Write(fmt::format("{} impact: {}\n", r_.Name(), message)); }
  // Returns the status so that a caller can report and leave in one statement.
  int fail(std::string_view message) {
    say(message);
    return kFatalStatus;
  }

  // Serves the snapshot on disk while it still describes every member's
  // tree; otherwise takes one in memory, written nowhere.
  int load(const base::Context& ctx, engine::Engine& eng, const std::vector<std::string>& paths) {
    SnapshotCurrency currency = snapshotIsCurrent(eng, paths);
    if (currency.reason.empty()) {
      // The restore hook is optional. Without it an error takes its place, and the run falls
      // through to a snapshot in memory like any other failed restore.
      base::Status restored = r_.restore_snapshot ? r_.restore_snapshot(eng, paths)
                                                  : base::Status(base::Error("no snapshot restore in this build"));
      if (restored) {
        say(fmt::format("reading the snapshot written {}, which matches the working tree", currency.newest));
        return 0;
      }
      // A failed restore is not fatal: it becomes the reason printed for taking a fresh snapshot.
      currency.reason = "the snapshot on disk could not be read: " + restored.error().message();
    }
    say("taking a snapshot for this run, " + currency.reason);
    for (size_t i = 0; i < paths.size(); ++i) {
      // Linking is deferred for all repositories but the last: three paths give true, true, false.
      // The loop thus ends with deferral off, and the early return below switches it off by hand
      // for the same reason.
      eng.SetDeferLinking(i + 1 < paths.size());
      if (auto generated = eng.GenerateSnapshot(ctx, paths[i], i > 0); !generated) {
        eng.SetDeferLinking(false);
        return fail(fmt::format("snapshot generation failed for {}: {}", paths[i], generated.error()));
      }
    }
    return 0;
  }

  static base::Result<impact::Report> analyze(const engine::Engine& eng, std::string_view target,
                                              const ImpactOptions& o) {
    // The bundle keeps the store alive for the resolver's whole use.
    const auto bundle = eng.Current();
    resolve::Resolver resolver;
    resolver.store = bundle->store.get();
    if (bundle->repo_paths) resolver.repo_paths.insert(bundle->repo_paths->begin(), bundle->repo_paths->end());
    if (bundle->snapshot) resolver.repo_path = bundle->snapshot->meta.repo_path;
    // The casts lose nothing, since run has already held the values to 1-10 and 1-500.
    return impact::Analyze(resolver, target, static_cast<int>(o.max_depth), static_cast<int>(o.max_nodes),
                           o.include_forward);
  }

  Runner& r_;
  base::ByteSink& out_;
  base::ByteSink& err_;
};

}  // namespace

// Dereferences both sinks, so out and err must be set on the runner before the call.
int Runner::Impact(const base::Context& ctx, const std::vector<std::string>& args) {
  return ImpactRun(*this, *out, *err).run(ctx, args);
}

}  // namespace tarvo::command
