// Compute: the targets of an intended change, what governs each and how far
// a change there reaches, and the counterfactual of a patch.
#include "pkg/plan/plan.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/base/utf8.h"
#include "internal/explainers/constraints/contracts.h"
#include "internal/explainers/constraints/radius.h"
#include "internal/facts/name_table.h"
#include "internal/facts/store.h"
#include "pkg/plan/counterfactual.h"
#include "pkg/plan/patch.h"

namespace tarvo::plan {

namespace {

constexpr std::array<std::string_view, 4> kPlanEdgeKinds = {"calls", "depends_on", "implements", "imports"};
constexpr std::array<std::string_view, 4> kPlanMemberKinds = {"module", "symbol", "route", "storage"};

bool isEdgeKind(std::string_view kind) {
  return std::find(kPlanEdgeKinds.begin(), kPlanEdgeKinds.end(), kind) != kPlanEdgeKinds.end();
}

bool isMemberKind(std::string_view kind) {
  return std::find(kPlanMemberKinds.begin(), kPlanMemberKinds.end(), kind) != kPlanMemberKinds.end();
}

using planNameSet = std::unordered_set<std::string>;

// Trimmed, non-empty, distinct, ascending.
std::vector<std::string> sortedUnique(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  out.reserve(in.size());
  for (const std::string& s : in) {
    std::string_view t = base::trim_space(s);
    if (!t.empty()) out.emplace_back(t);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::string> pathTargets(const Request& req, const std::vector<PatchFile>& patch) {
  std::vector<std::string> all = req.Paths;
  for (const PatchFile& f : patch) all.push_back(f.Path);
  return sortedUnique(all);
}

// The file names the target as recorded, or below the repository prefix of
// the fact (its own label, or the plan's repository when it has none).
bool fileMatchesTarget(const facts::Fact& f, std::string_view target, std::string_view repo) {
  const std::string_view file = f.file.view();
  if (file.empty()) return false;
  if (file == target) return true;
  const std::string_view prefix = f.repo.empty() ? repo : f.repo.view();
  return file.size() == prefix.size() + 1 + target.size() && file.starts_with(prefix) &&
         file[prefix.size()] == '/' && file.substr(prefix.size() + 1) == target;
}

// The facts whose file matches a path target. The store's file index is
// asked for every file text that can match (the target itself, and the
// target below each repository label and below the plan's repository), so
// the answer is the one a scan of every fact gives.
std::vector<facts::Fact> factsAtPath(const facts::Store& store, std::string_view target, std::string_view repo) {
  std::set<std::string> files = {std::string(target)};
  std::vector<facts::Str> labels = store.RepoLabels();
  if (!repo.empty()) files.insert(std::string(repo) + "/" + std::string(target));
  for (const facts::Str& label : labels) files.insert(label.str() + "/" + std::string(target));
  std::vector<facts::Fact> out;
  for (const std::string& file : files) {
    for (facts::Fact& f : store.ByFile(file)) {
      if (fileMatchesTarget(f, target, repo)) out.push_back(std::move(f));
    }
  }
  return out;
}

planNameSet memberNamesFor(const facts::Store& store, const std::string& target, bool symbol,
                           const std::vector<facts::Fact>& at_path) {
  planNameSet names;
  if (symbol) {
    bool found = false;
    store.EachNamed(target, [&](const facts::Fact& f) { found = found || isMemberKind(f.kind.view()); });
    if (found) names.insert(target);
    return names;
  }
  for (const facts::Fact& f : at_path) {
    if (isMemberKind(f.kind.view())) names.insert(f.name.str());
  }
  return names;
}

// Who points at a name over the radius's edge kinds. The contract store has
// no graph index, so its reverse look-up would scan every fact once per
// name and kind; this map is built in one scan for all the names a plan
// asks about, and names the same sources. A store with a graph index is
// asked directly.
class incomingSources {
 public:
  incomingSources(const facts::Store& store, const planNameSet& wanted) : store_(store) {
    if (store.GetGraph() != nullptr) {
      indexed_ = true;
      return;
    }
    // An open-addressing table over the few wanted names: most relation
    // targets miss it at their first slot.
    names_.assign(wanted.begin(), wanted.end());
    sources_.resize(names_.size());
    for (uint32_t i = 0; i < names_.size(); ++i) table_.Insert(facts::NameTable::Hash(names_[i]), i);
    list_ = store.FactsRef();
    for (const facts::Fact& f : list_) {
      for (const facts::Relation& r : f.Rels()) {
        const uint32_t id = find(r.target.view());
        if (id != facts::NameTable::kNone && isEdgeKind(r.kind.view())) sources_[id].push_back(f.name.view());
      }
    }
  }

  template <class Fn>
  void each(const std::string& target, Fn&& fn) const {
    if (indexed_) {
      for (std::string_view kind : kPlanEdgeKinds) {
        for (const facts::Fact& f : store_.ReverseLookup(target, kind)) fn(f.name.view());
      }
      return;
    }
    const uint32_t id = find(target);
    if (id == facts::NameTable::kNone) return;
    for (std::string_view name : sources_[id]) fn(name);
  }

 private:
  uint32_t find(std::string_view name) const {
    return table_.Find(name, facts::NameTable::Hash(name), [this](uint32_t id) -> const std::string& { return names_[id]; });
  }

  const facts::Store& store_;
  bool indexed_ = false;
  facts::FactList list_;  // keeps the names the lists view alive
  std::vector<std::string> names_;
  facts::NameTable table_;
  std::vector<std::vector<std::string_view>> sources_;  // by the id of names_
};

std::vector<std::string> capSorted(const std::set<std::string>& names, bool& truncated) {
  std::vector<std::string> out;
  for (const std::string& n : names) {
    if (out.size() == kRadiusSample) {
      truncated = true;
      break;
    }
    out.push_back(n);
  }
  return out;
}

BlastRadius blastRadius(const facts::Store& store, const planNameSet& members, bool path,
                        const std::vector<facts::Fact>& at_path, const incomingSources& incoming) {
  std::set<std::string> out_set;
  std::set<std::string> in_set;
  auto take_out = [&](const facts::Fact& f) {
    for (const facts::Relation& r : f.Rels()) {
      if (!isEdgeKind(r.kind.view())) continue;
      std::string target = r.target.str();
      if (members.count(target) == 0) out_set.insert(std::move(target));
    }
  };
  for (const std::string& m : members) {
    store.EachNamed(m, [&](const facts::Fact& f) {
      if (isMemberKind(f.kind.view())) take_out(f);
    });
  }
  if (path) {
    for (const facts::Fact& f : at_path) {
      if (f.kind.view() == "dependency") take_out(f);
    }
  }
  for (const std::string& m : members) {
    incoming.each(m, [&](std::string_view source) {
      std::string name(source);
      if (members.count(name) == 0) in_set.insert(std::move(name));
    });
  }
  BlastRadius r;
  r.FanIn = static_cast<int64_t>(in_set.size());
  r.FanOut = static_cast<int64_t>(out_set.size());
  r.In = capSorted(in_set, r.Truncated);
  r.Out = capSorted(out_set, r.Truncated);
  return r;
}

// A target on its way to its report: the members are worked out before the
// incoming map is built, so the map holds only what some target asks for.
struct pendingTarget {
  TargetReport report;
  std::vector<facts::Fact> at_path;
  planNameSet members;
};

// declared: whether the store declares any component; without one the
// contract holds no binding, and its look-ups over the store are skipped.
pendingTarget targetReport(const facts::Store& store, const std::string& target, bool symbol, std::string_view repo,
                           bool declared) {
  pendingTarget t;
  t.report.Target = target;
  t.report.Kind = symbol ? "symbol" : "path";
  if (declared) t.report.Components = explainers::constraints::ContractFor(store, target).Components;
  t.report.NoRuleGoverns = std::none_of(t.report.Components.begin(), t.report.Components.end(),
                                        [](const explainers::constraints::ComponentBinding& b) {
                                          return !b.Rules.empty() || !b.Guidance.empty();
                                        });
  if (!symbol) t.at_path = factsAtPath(store, target, repo);
  t.members = memberNamesFor(store, target, symbol, t.at_path);
  t.report.Measured = !t.members.empty();
  return t;
}

}  // namespace

base::Result<Report> Compute(const base::Context& ctx, const Request& req) {
  if (req.Paths.empty() && req.Symbols.empty() && req.Patch.empty()) {
    return base::Error("nothing to plan: give --paths, --symbols, or --patch");
  }
  const bool has_patch = !req.Patch.empty();
  std::vector<PatchFile> patch;
  if (has_patch) {
    auto parsed = ParsePatch(req.Patch);
    if (!parsed) return parsed.error();
    patch = std::move(*parsed);
    if (auto scoped = ValidatePatchScope(patch, req.OutputDir); !scoped) return scoped.error();
    // Nothing below can fail before the counterfactual would: say so now
    // rather than after the targets' work.
    if (!req.Factory) return base::Error("the counterfactual needs an engine factory and none is wired");
  }

  static const facts::Store kEmptyStore;
  const facts::Store& store = req.Store ? *req.Store : kEmptyStore;

  Report report;
  report.Repo = req.Repo;
  report.Snapshot = req.Snapshot;
  report.ConstraintsDeclared = explainers::constraints::ContractFor(store, "").Declared;

  std::vector<pendingTarget> pending;
  const bool declared = report.ConstraintsDeclared;
  for (const std::string& p : pathTargets(req, patch)) pending.push_back(targetReport(store, p, false, req.Repo, declared));
  for (const std::string& s : sortedUnique(req.Symbols)) pending.push_back(targetReport(store, s, true, req.Repo, declared));

  planNameSet wanted;
  for (const pendingTarget& t : pending) wanted.insert(t.members.begin(), t.members.end());
  if (!wanted.empty()) {
    const incomingSources incoming(store, wanted);
    for (pendingTarget& t : pending) {
      if (!t.report.Measured) continue;
      t.report.Blast = blastRadius(store, t.members, t.report.Kind == "path", t.at_path, incoming);
    }
  }
  const bool radius = report.ConstraintsDeclared && !has_patch && !req.NoRadius;
  if (!pending.empty()) {
    std::vector<TargetReport> targets;
    targets.reserve(pending.size());
    for (pendingTarget& t : pending) {
      if (radius && t.report.Kind == "path" && t.report.Measured) {
        t.report.Radius = explainers::constraints::BlastRadiusFor(store, {t.report.Target});
      }
      targets.push_back(std::move(t.report));
    }
    report.Targets = std::move(targets);
  }

  if (has_patch) {
    auto cf = counterfactual(ctx, req, patch);
    if (!cf) return cf.error();
    report.Counterfactual = std::move(*cf);
  }
  return report;
}

}  // namespace tarvo::plan
