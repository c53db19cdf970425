// The plan command: the pre-edit contract of an intended change. It reads
// the targets and an optional patch, loads the repository's snapshot from
// the output directory (saying whether the working tree still matches it),
// and prints the plan report. It writes nothing into the working tree, the
// snapshot or the extractor cache, and its exit status does not depend on
// what the report finds.
#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "internal/config/config.h"
#include "internal/engine/drift.h"
#include "internal/engine/engine.h"
#include "internal/engine/restore.h"
#include "internal/facts/snapshot.h"
#include "internal/intent/intent.h"
#include "pkg/command/flags.h"
#include "pkg/command/plan_cmd.h"
#include "pkg/command/runner.h"
#include "pkg/command/target.h"
#include "pkg/plan/generator.h"
#include "pkg/plan/plan.h"

namespace tarvo::command {
namespace {

constexpr std::string_view kPlanSubcommand = "plan";
// How many example paths the staleness line names.
constexpr size_t kPlanDriftExamples = 5;

// Holds the flags as typed: paths and symbols are still comma-separated text, and patch is the
// name of a file, not its contents.
struct PlanOptions {
  std::string paths;
  std::string symbols;
  std::string patch;
  bool json = false;
  bool no_radius = false;
};

std::string planUsageText(std::string_view program) {
  // Only this first line goes through fmt; the rest is appended as it is, so braces in it need no
  // doubling.
  std::string text = fmt::format("Usage: {} plan [flags] [path...] [repo_path|config_path]\n\n", program);
  text +=
      "The pre-edit contract: which declared constraints govern an intended change,\n"
      "its blast radius over the current snapshot, the verdicts that would appear or\n"
      "vanish if each path left every part (one re-evaluation over the loaded\n"
      "snapshot), and, for a --patch, the constraint verdicts that WOULD appear,\n"
      "evaluated over a scratch copy BEFORE any edit lands in the tree. The working tree and its snapshot are never\n"
      "written; a report, never a gate.\n"
      "\n"
      "Positional arguments naming an existing directory or a .yaml/.yml file pick\n"
      "the repository or config (first match wins); every other positional is a\n"
      "path target. Use --paths for a target that is itself a directory.\n"
      "\n"
      "Exit codes:\n"
      "  0  the report was produced (its verdicts are for the caller to weigh)\n"
      "  2  the command could not run (bad patch, missing snapshot for --symbols,\n"
      "     invalid declaration)\n"
      "\n"
      "Flags:\n";
  return text;
}

void definePlanFlags(FlagSet& flags, PlanOptions& o) {
  flags.StringVar(&o.paths, "paths", "", "comma-separated repo-relative paths the intended change touches");
  flags.StringVar(&o.symbols, "symbols", "", "comma-separated exact fact names the intended change touches");
  flags.StringVar(&o.patch, "patch", "", "a unified diff file to evaluate counterfactually over a scratch copy");
  flags.BoolVar(&o.json, "json", false, "emit the report as JSON instead of text");
  flags.BoolVar(&o.no_radius, "no-radius", false,
                "skip the re-evaluation that names the verdicts a move of each path would change");
}

// What the plan says about the snapshot on disk, and the facts it holds.
struct PlanSnapshot {
  plan::SnapshotInfo info;
  std::vector<facts::Fact> facts;
  // Tells a missing snapshot from one that holds no facts, which an empty vector alone could not.
  bool loaded = false;
};

// Never fails; it falls back in steps. Without a snapshot only the note is set. With one, the time
// and the facts are filled in first, so a failed restore or comparison costs just the staleness
// line.
PlanSnapshot loadPlanSnapshot(engine::Engine& eng, const std::string& root, const std::string& label,
                              const std::string& dir) {
  PlanSnapshot s;
  auto snap = engine::LoadSnapshotDir(dir);
  // Any failure to load ends up here, not only a missing directory.
  if (!snap) {
    s.info.Note = fmt::format(
        "no snapshot at {} — governance answers from the declarations alone; blast radius is unmeasured", dir);
    return s;
  }
  s.loaded = true;
  const facts::Snapshot& snapshot = **snap;
  s.info.GeneratedAt = snapshot.meta.generated_at;
  // The fact list may be null. The facts are copied because the loaded snapshot goes away when
  // this function returns.
  if (snapshot.facts) s.facts.assign(snapshot.facts->begin(), snapshot.facts->end());
  // Staleness is best effort: a snapshot that cannot be restored or
  // compared is reported as it was recorded.
  if (!eng.RestoreFromDir(dir, engine::RepoPathMap{{label, root}}, label)) return s;
  auto drift = eng.Drift(root);
  // A comparison that ends as unknown is reported too. An empty Staleness therefore means either
  // that no drift was found or that the check could not be made.
  if (drift && (drift->unknown || drift->Any())) s.info.Staleness = drift->Summary(kPlanDriftExamples);
  return s;
}

}  // namespace

// The first argument that is an existing directory or YAML file becomes the target and all others
// stay paths in their order. If repo and lib are both directories, "a.go repo lib" gives the
// target repo and the paths a.go and lib.
PlanPositionals splitPlanPositionals(const std::vector<std::string>& args) {
  PlanPositionals p;
  bool picked = false;
  for (const std::string& arg : args) {
    if (!picked) {
      const std::string_view name(arg);
      // The file has to exist: a YAML name that matches nothing on disk is kept as a path the
      // change would touch.
      const bool config_file = FileExists(arg) && (name.ends_with(".yaml") || name.ends_with(".yml"));
      if (IsDirectory(arg) || config_file) {
        p.target = arg;
        picked = true;
        continue;
      }
    }
    p.paths.push_back(arg);
  }
  return p;
}

// Input that can be checked cheaply comes first, so a bad flag, an unreadable patch or an empty
// request ends the command before an engine is set up.
int Runner::Plan(const base::Context& ctx, const std::vector<std::string>& args) {
  FlagSet flags(std::string(kPlanSubcommand), *err);
  PlanOptions o;
  definePlanFlags(flags, o);
  flags.usage = [&] { (void)err->Write(planUsageText(Name()) + flags.Defaults()); };
  if (auto status = flags.ParseOrStatus(args)) return *status;

  PlanPositionals positionals = splitPlanPositionals(flags.Args());
  std::vector<std::string> paths = splitList(o.paths);
  // Paths from --paths come first, followed by the positional ones.
  for (std::string& p : positionals.paths) paths.push_back(std::move(p));
  std::vector<std::string> symbols = splitList(o.symbols);

  std::string patch;
  if (!o.patch.empty()) {
    auto read = base::read_file(o.patch);
    if (!read) return cmdFatal(*this, kPlanSubcommand, "reading the patch: {}", read.error());
    patch = std::move(*read);
  }
  // Contents are tested, not the flag, so an empty patch file counts as no patch and, with no
  // other target, leads to the usage text.
  if (paths.empty() && symbols.empty() && patch.empty()) {
    flags.usage();
    return kFatalStatus;
  }

  auto target = resolveTarget(*this, kPlanSubcommand, positionals.target);
  if (!target) return kFatalStatus;
  (void)err->Write(fmt::format("{} plan: {}\n", Name(), target->label));
  // The engine belongs to target, and cfg and declared below point into it, so target has to stay
  // alive until the report is done.
  engine::Engine& eng = *target->engine;
  // Set before the engine is put to use, so that this command leaves the extractor cache as it
  // was.
  eng.SetPersistCache(false);
  const config::Config& cfg = eng.Config();

  // A configuration naming several repositories plans only its first.
  const std::string root = target->repoPaths.front();
  // The last part of the root path is the repository's name throughout: in the restore map, in the
  // lookup of declared intent and in the request.
  const std::string label = base::path::base(root);
  const std::string snapshot_dir = base::path::join(root, cfg.output.dir);

  PlanSnapshot snapshot = loadPlanSnapshot(eng, root, label, snapshot_dir);
  // Path targets can be answered from the declarations alone, but a symbol name has nothing to
  // match without recorded facts.
  if (!snapshot.loaded && !symbols.empty()) {
    return cmdFatal(*this, kPlanSubcommand,
                    "symbol targets resolve against a snapshot, and none exists at {} — run `{} baseline pin {}` first",
                    snapshot_dir, Name(), root);
  }

  // Stays null when the configuration declares nothing for this repository.
  const intent::Declaration* declared = nullptr;
  if (auto it = cfg.intent.find(label); it != cfg.intent.end() && it->second) declared = &*it->second;
  auto store = plan::ContractStore(root, snapshot.facts, declared);
  if (!store) return cmdFatal(*this, kPlanSubcommand, "{}", store.error());

  plan::Request req;
  // From here on the local lists and the patch text have been moved from, so later code has to
  // read them through req, as the test on req.Patch does.
  req.Paths = std::move(paths);
  req.Symbols = std::move(symbols);
  req.Patch = std::move(patch);
  req.Root = root;
  req.Repo = label;
  req.Store = std::move(*store);
  req.Snapshot = std::move(snapshot.info);
  req.OutputDir = cfg.output.dir;
  req.NoRadius = o.no_radius;
  if (!req.Patch.empty()) {
    // Each snapshot run of the counterfactual gets an engine of its own,
    // built the way target resolution built the command's.
    req.Factory = [this, config_path = target->configPath,
                   origin = target->configOrigin]() -> base::Result<std::unique_ptr<plan::Generator>> {
      // Turns a runner without a factory into an ordinary error instead of a call on an empty one.
      if (!new_engine) return base::Error("failed to create engine: no engine factory");
      auto built = new_engine(config_path, origin);
      if (!built) return built.error();
      (*built)->SetPersistCache(false);
      // The generator takes over the engine handle, so the engine lasts as long as the run that
      // uses it.
      return std::unique_ptr<plan::Generator>(std::make_unique<plan::EngineGenerator<std::shared_ptr<engine::Engine>>>(std::move(*built)));
    };
  }

  auto report = plan::Compute(ctx, req);
  if (!report) return cmdFatal(*this, kPlanSubcommand, "{}", report.error());

  if (o.json) {
    // Encoded in full before anything is written, so a failure leaves standard output empty.
    auto doc = plan::JSON(*report);
    if (!doc) return cmdFatal(*this, kPlanSubcommand, "encoding the report: {}", doc.error());
    (void)out->Write(*doc + "\n");
    return 0;
  }
  (void)out->Write(plan::Render(*report));
  return 0;
}

}  // namespace tarvo::command
