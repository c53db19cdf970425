// plan_check: the plan of a change before it is made, over the served facts
// and the working tree's declaration; a patch is measured on a scratch copy
// by engines of its own, so the served engine and its bundle stay untouched.

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/path.h"
#include "internal/config/config.h"
#include "internal/engine/drift.h"
#include "internal/server/results.h"
#include "internal/server/server.h"
#include "internal/server/tools_intent.h"
#include "pkg/mcputil/mcputil.h"
#include "pkg/plan/generator.h"
#include "pkg/plan/plan.h"

namespace tarvo::server {

namespace {

constexpr std::string_view kPlanCheckDescription =
    "Plan a change BEFORE editing. For each target (paths that may not exist yet, or exact fact names): the "
    "constraint components and rules governing it, with mode and declared because:, plus its blast radius (fan-in "
    "and fan-out, capped samples with exact counts). With patch, the counterfactual: the diff is applied to a "
    "scratch copy (the working tree and its .tarvo are never touched), facts are regenerated there, and the "
    "constraint verdicts that WOULD appear are reported as new, resolved or unchanged, each naming the rule, the "
    "would-be witness and its because:. Components and rules are read from the working tree (tarvo-intent.yaml, "
    "tarvo/constraints/), so an edit to them counts without regenerating. A report, not a gate: like tarvo check, "
    "the verdict is the caller's to weigh. Returns JSON.";
constexpr std::string_view kPlanPathsArg = "Repo-relative file paths the change touches; they may not exist yet.";
constexpr std::string_view kPlanSymbolsArg = "Exact fact names the change touches.";
constexpr std::string_view kPlanPatchArg =
    "A unified diff to evaluate on a scratch copy; the working tree is never touched.";
constexpr std::string_view kPlanRepoArg =
    "Repo label, in a multi-repo snapshot. Inferred from label-prefixed paths and fact names when omitted; needed "
    "for a patch, whose paths are relative to one repository.";

// The example paths the staleness line names.
constexpr size_t kPlanStalenessPaths = 5;

// One entry of the path list: the label it named (empty when none) and the
// path relative to that repository.
struct PlanSplit {
  // Stays empty for a path without a known prefix. planTarget accepts that only when repo was
  // given, and rel then holds the whole normalised path.
  std::string label;
  std::string rel;
};

// The server's plan factory as the plan asks for it; absent when the server
// has none.
plan::EngineFactory PlanFactoryOf(const PlanFactory& factory) {
  // An empty factory is passed on as an empty function, so the absence stays visible to the plan
  // instead of turning into a callable that fails.
  if (!factory) return {};
  // Copies the factory into the closure, since the parameter is only a reference and the closure
  // is returned. No engine is made until the closure is called.
  return [factory]() -> base::Result<std::unique_ptr<plan::Generator>> {
    base::Result<std::unique_ptr<engine::Engine>> made = factory();
    if (!made.ok()) return made.error();
    // The generator takes ownership of the new engine, so the engine lives exactly as long as the
    // plan holds the generator.
    return std::unique_ptr<plan::Generator>(std::make_unique<plan::EngineGenerator<std::unique_ptr<engine::Engine>>>(std::move(*made)));
  };
}

std::string JoinLabels(const std::vector<std::string>& labels, std::string_view sep) {
  return fmt::format("{}", fmt::join(labels, sep));
}

// Settles the repository first, then narrows the facts to it, builds the contract store from them,
// and fills one request that plan::Compute turns into the report. Each step that can fail ends the
// call with a tool error carrying its message.
mcp::ToolResult PlanCheck(Server& s, const mcp::CallContext& call, const mcp::Arguments& args) {
  // One bundle for the whole plan: its store, its repositories, its snapshot.
  const auto bundle = s.Eng() ? s.Eng()->Current() : nullptr;
  const std::shared_ptr<facts::Store> store = bundle ? bundle->store : nullptr;
  if (!store || store->Count() == 0) return mcp::ErrorResult(std::string(kNoFacts));
  const std::vector<std::string> paths = args.strings("paths");
  const std::vector<std::string> symbols = args.strings("symbols");
  const std::string patch = args.string("patch");
  // One of the three is enough. A patch alone passes here, but its paths are not read when the
  // repository is chosen, so with several repositories it also needs repo.
  if (paths.empty() && symbols.empty() && patch.empty()) {
    return mcp::ErrorResult("nothing to plan: give paths, symbols, or patch");
  }

  base::Result<PlanScope> scope = planTarget(s, *bundle, *store, paths, symbols, args.string("repo"));
  if (!scope.ok()) return mcp::ErrorResult(scope.error().message());

  // Works on a copy of the facts: the erase below would otherwise remove other repositories' facts
  // from the store that is being served.
  std::vector<facts::Fact> facts = store->All();
  // Set only when several repositories are served. With a single one the label is just the
  // directory's base name, which the facts need not carry, and filtering by it could drop them
  // all.
  if (scope->narrow) {
    std::erase_if(facts, [&](const facts::Fact& f) { return f.repo != scope->label; });
  }
  // The server's own configuration wins over the engine's. The engine cannot be null here, because
  // a bundle was obtained from it above.
  const config::Config& cfg = s.Cfg() ? *s.Cfg() : s.Eng()->Config();
  const intent::Declaration* configured = nullptr;
  // The pointer refers into cfg and is only borrowed for the call below. It stays null when this
  // label has no declaration configured.
  if (const auto it = cfg.intent.find(scope->label); it != cfg.intent.end() && it->second) configured = &*it->second;
  base::Result<std::shared_ptr<facts::Store>> contract = plan::ContractStore(scope->repo_path, facts, configured);
  if (!contract.ok()) return mcp::ErrorResult(contract.error().message());

  plan::Request req;
  // Empties the scope's path list. The repository path and the label are copied instead, because
  // the path is needed again for the drift check.
  req.Paths = std::move(scope->paths);
  req.Symbols = symbols;
  req.Patch = patch;
  req.Root = scope->repo_path;
  req.Repo = scope->label;
  // The plan reads this contract store, not the served one, which is how declarations edited in
  // the working tree take effect.
  req.Store = std::move(*contract);
  if (bundle->snapshot) req.Snapshot.GeneratedAt = bundle->snapshot->meta.generated_at;
  // A drift check that fails says nothing; an unverifiable state counts.
  if (const base::Result<engine::Drift> drift = s.driftOf(scope->repo_path);
      drift.ok() && (drift->unknown || drift->Any())) {
    // Filled only when the tree has drifted or its state is unknown, so an empty value covers both
    // no drift and a check that failed.
    req.Snapshot.Staleness = drift->Summary(kPlanStalenessPaths);
  }
  req.OutputDir = cfg.output.dir;
  req.Factory = PlanFactoryOf(s.PlanFactoryFn());
  req.NoRadius = false;

  base::Result<plan::Report> report = plan::Compute(call.ctx(), req);
  if (!report.ok()) return mcp::ErrorResult(report.error().message());
  base::Result<std::string> json = plan::JSON(*report);
  if (!json.ok()) return mcp::ErrorResult(fmt::format("failed to marshal results: {}", json.error().message()));
  // The cap is applied to the finished JSON text, after the whole report has been computed.
  return mcp::TextResult(mcputil::CapTokens(*json, args.integer("max_tokens"), true));
}

}  // namespace

// Collects every repository the request names, and goes on only if that is exactly one. The split
// paths are held back until then, since their relative form is of use only once the repository is
// settled.
base::Result<PlanScope> planTarget(const Server& s, const engine::SnapshotBundle& bundle, const facts::Store& store,
                                   const std::vector<std::string>& paths, const std::vector<std::string>& symbols,
                                   std::string_view repo) {
  PlanScope scope;
  // A missing map counts the same as a single repository. For a current path of "/work/golf" the
  // label becomes "golf".
  if (!bundle.repo_paths || bundle.repo_paths->size() < 2) {
    scope.repo_path = s.currentRepoPath();
    if (scope.repo_path.empty()) return base::Error("no snapshot available; run generate_snapshot first");
    for (const std::string& p : paths) scope.paths.push_back(s.NormalizeToRelative(p));
    scope.label = base::path::base(scope.repo_path);
    return scope;
  }

  const engine::RepoPathMap& repo_paths = *bundle.repo_paths;
  std::vector<std::string> labels;  // the map keeps them in byte order
  for (const auto& [label, path] : repo_paths) labels.push_back(label);
  const std::string listed = JoinLabels(labels, ", ");
  // Checked before the paths, so a mistyped label is reported as such and not as a conflict with
  // the paths' prefixes.
  if (!repo.empty() && !repo_paths.contains(std::string(repo))) {
    return base::Error(
        fmt::format("repo {} is not in this snapshot; its repositories are {}", base::quote(repo), listed));
  }

  // A set, so that naming one repository many times counts once; its size decides between none,
  // one and several below.
  std::set<std::string> named;
  if (!repo.empty()) named.insert(std::string(repo));
  // Longest first, so that a label never claims a path of a longer label
  // it is a prefix of.
  std::vector<std::string> by_length = labels;
  // With labels "golf" and "golf/ui", the path "golf/ui/a.ts" has to go to the longer one; in byte
  // order "golf" would be tried first and take it.
  std::stable_sort(by_length.begin(), by_length.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::vector<PlanSplit> splits;
  for (const std::string& p : paths) {
    const std::string normalised = s.NormalizeToRelative(p);
    PlanSplit split;
    for (const std::string& label : by_length) {
      // "golf/src/a.go" splits into "golf" and "src/a.go". The strict size test keeps the index in
      // range and leaves a path equal to the bare label unsplit.
      if (normalised.size() > label.size() && normalised.starts_with(label) && normalised[label.size()] == '/') {
        split.label = label;
        split.rel = normalised.substr(label.size() + 1);
        break;
      }
    }
    if (split.label.empty()) {
      if (repo.empty()) {
        return base::Error(
            fmt::format("path {} names no repository: prefix it with its repo label ({}) or pass repo",
                        base::quote(normalised), listed));
      }
      // With repo given, an unprefixed path is taken as already relative to that repository.
      split.rel = normalised;
    } else {
      // A prefix counts even when repo is given, so repo "web" with the path "api/x.ts" leaves two
      // names and is refused below.
      named.insert(split.label);
    }
    splits.push_back(std::move(split));
  }
  // Symbols help to choose only when repo is missing. A name found in two repositories adds both
  // and makes the plan ambiguous; a name found nowhere adds nothing.
  if (repo.empty()) {
    for (const std::string& symbol : symbols) {
      for (const facts::Fact& f : store.LookupByExactName(symbol)) {
        if (!f.repo.empty()) named.insert(f.repo.str());
      }
    }
  }

  // Reached without repo when there are no paths and the symbols match no labelled fact, or when
  // only a patch was given.
  if (named.empty()) {
    return base::Error(fmt::format("cannot tell which repository this plan is for: pass repo ({})", listed));
  }
  if (named.size() > 1) {
    return base::Error(fmt::format(
        "the targets are in {}; a plan covers one repository's declarations, so plan each separately",
        JoinLabels({named.begin(), named.end()}, " and ")));
  }
  scope.label = *named.begin();
  const auto it = repo_paths.find(scope.label);
  // A symbol's facts may carry a label the union no longer serves.
  if (it == repo_paths.end()) {
    return base::Error(fmt::format("repo {} is not in this snapshot; its repositories are {}",
                                   base::quote(scope.label), listed));
  }
  scope.repo_path = it->second;
  // Moves the relative paths over in the order they were requested.
  for (PlanSplit& split : splits) scope.paths.push_back(std::move(split.rel));
  scope.narrow = true;
  return scope;
}

mcp::Tool PlanCheckTool(Server& s) {
  mcp::Tool tool;
  tool.name = "plan_check";
  tool.description = std::string(kPlanCheckDescription);
  tool.args = {
      {"paths", mcp::ArgType::StringArray, false, std::string(kPlanPathsArg)},
      {"symbols", mcp::ArgType::StringArray, false, std::string(kPlanSymbolsArg)},
      {"patch", mcp::ArgType::String, false, std::string(kPlanPatchArg)},
      {"repo", mcp::ArgType::String, false, std::string(kPlanRepoArg)},
      {"max_tokens", mcp::ArgType::Integer, false, std::string(mcputil::kMaxTokensDescription)},
  };
  // All arguments are optional in the schema; that at least one target is present is enforced in
  // PlanCheck. The server is held by reference and has to outlive the tool.
  tool.handler = [&s](const mcp::CallContext& call, const mcp::Arguments& args) { return PlanCheck(s, call, args); };
  return tool;
}

}  // namespace tarvo::server
