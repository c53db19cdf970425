// Impact analysis: what reaches a target over incoming edges, grouped by
// depth and summarised in one line.
#include <algorithm>
#include <set>

#include "internal/base/path.h"
#include "internal/facts/graph.h"

namespace tarvo::facts {

namespace {

const std::pair<std::string_view, std::string_view> kIrregularPlurals[] = {
    {"storage", "storage"},
    {"dependency", "dependencies"},
};

// Whether a fact lies at the path a relation target names: its file is that
// path, or that path with an extension (the form an import names a script
// by), or it lies in that directory (a module). The files of a union's
// facts begin with their repository label, which is looked through.
bool LiesAt(const Fact& f, std::string_view path) {
  const auto at = [path](std::string_view file) {
    if (file == path) return true;
    const std::string_view ext = base::path::ext(file);
    if (!ext.empty() && file.substr(0, file.size() - ext.size()) == path) return true;
    const std::string_view dir = base::path::split(file).first;
    return !dir.empty() && dir.substr(0, dir.size() - 1) == path;
  };
  const std::string_view file = f.file.view();
  if (at(file)) return true;
  const std::string_view repo = f.repo.view();
  return file.size() > repo.size() && file.starts_with(repo) && file[repo.size()] == '/' &&
         at(file.substr(repo.size() + 1));
}

// "12 total dependents (showing 10) — depth 1: 2 modules, 1 symbol; depth 2: 7 symbols"
std::string BuildImpactSummary(const std::map<int, std::vector<TraversalNode>>& by_depth,
                               int64_t total) {
  if (total == 0) return "No dependents found.";
  std::string head = std::to_string(total) + " total dependents";
  size_t listed = 0;
  for (const auto& [depth, nodes] : by_depth) listed += nodes.size();
  if (int64_t(listed) < total) head += " (showing " + std::to_string(listed) + ")";

  std::vector<std::string> parts;
  for (int depth = 1; depth <= 10; ++depth) {
    auto it = by_depth.find(depth);
    if (it == by_depth.end() || it->second.empty()) continue;
    std::map<std::string, int> counts;  // ascending byte order
    for (const TraversalNode& n : it->second) ++counts[n.kind.empty() ? "unknown" : n.kind.str()];
    std::string part = "depth " + std::to_string(depth) + ": ";
    bool first = true;
    for (const auto& [kind, count] : counts) {
      if (!first) part += ", ";
      first = false;
      part += std::to_string(count) + " " + (count == 1 ? kind : PluralKind(kind));
    }
    parts.push_back(std::move(part));
  }
  if (parts.empty()) return head;
  std::string out = head + " \u2014 ";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += "; ";
    out += parts[i];
  }
  return out;
}

// What the walk counted but did not list, and what lies past its depth.
// seeds: the seeds listed; beyond: the dependents one hop past the depth
// limit, those that hop counts.
std::vector<ImpactCut> ImpactCuts(const std::map<int, std::vector<TraversalNode>>& by_depth, int64_t seeds,
                                  int64_t total, int64_t beyond, int max_depth, int limit) {
  std::vector<ImpactCut> cut;
  int64_t listed = 0;
  for (const auto& [depth, nodes] : by_depth) listed += static_cast<int64_t>(nodes.size());
  if (listed < total) {
    cut.push_back({"node_limit", total - listed,
                   "the node limit of " + std::to_string(limit) + " lists the " +
                       (seeds == 1 ? std::string("seed") : std::to_string(seeds) + " seeds") + " and the first " +
                       std::to_string(listed) + " dependents, nearest first; the total counts them all"});
  }
  if (beyond > 0) {
    cut.push_back({"max_depth", beyond,
                   "what depends on the dependents at depth " + std::to_string(max_depth) +
                       " is neither walked nor counted"});
  }
  return cut;
}

}  // namespace

std::string PluralKind(std::string_view kind) {
  for (const auto& [k, plural] : kIrregularPlurals) {
    if (k == kind) return std::string(plural);
  }
  if (kind.ends_with("s")) return std::string(kind);
  return std::string(kind) + "s";
}

std::vector<std::string> Graph::ImpactSeeds(std::string_view name) const {
  std::vector<std::string> seeds{std::string(name)};
  const uint32_t id = Lookup(name);
  if (id == kNoNode || !IsDeclaredType(id)) return seeds;
  const Range r = AdjOf(id, false);
  for (size_t i = 0; i < r.n; ++i) {
    if (RelName(r.rel[i]) == "has_method") seeds.push_back(names_[r.nbr[i]].str());
  }
  if (size_t dot = name.rfind('.'); dot != std::string_view::npos) {
    std::string ctor = std::string(name.substr(0, dot + 1)) + "New" + std::string(name.substr(dot + 1));
    if (Declares(ctor)) seeds.push_back(std::move(ctor));
  }
  return seeds;
}

std::vector<std::string> Graph::RollupSeeds(std::string_view name) const { return ImpactSeeds(name); }

// The repository of a name: that of the facts bearing it (the chosen one
// first); for a relation target none of them tells, that of the first fact
// lying at the path it names; empty when no fact tells.
Str Graph::RepoOf(std::string_view name) const {
  const uint32_t id = Lookup(name);
  if (std::optional<size_t> idx = FactIndexForID(id, ""); idx && !facts_[*idx].repo.empty()) {
    return facts_[*idx].repo;
  }
  auto [b, e] = FactIdxsOf(id);
  for (const int32_t* p = b; p != e; ++p) {
    if (!facts_[*p].repo.empty()) return facts_[*p].repo;
  }
  // A relation target no such fact bears (a file, an import path, a module
  // directory) stands for the facts that lie at it.
  for (const Fact& f : facts_) {
    if (!f.repo.empty() && !f.file.empty() && LiesAt(f, name)) return f.repo;
  }
  return Str();
}

ImpactResult Graph::ImpactFrom(std::string_view target, const std::vector<std::string>& seeds,
                               const std::vector<std::string>& forward_starts, int max_depth,
                               int limit, bool include_forward, const std::vector<std::string>& files) const {
  max_depth = ClampArg(max_depth, 3, 10);
  limit = ClampArg(limit, 200, 500);
  DependentsWalk dependents = WalkDependents(seeds, files, max_depth, limit);
  TraversalResult& walk = dependents.walk;

  ImpactResult res;
  res.target = target;
  res.total_dependents = dependents.total;
  res.edges = std::move(walk.edges);
  res.edges_filtered = walk.edges_filtered;
  res.stats = walk.stats;

  std::set<Str> repos;
  int64_t seeds_listed = 0;
  for (TraversalNode& n : walk.nodes) {
    if (n.depth <= 0) {
      ++seeds_listed;
      continue;
    }
    if (!n.repo.empty()) repos.insert(n.repo);
    res.by_depth[n.depth].push_back(std::move(n));
  }
  // Other repositories are those besides the first seed's. When its own
  // cannot be told, no dependent is known to lie in another one.
  if (!repos.empty()) {
    const Str home = seeds.empty() ? Str() : RepoOf(seeds.front());
    if (home.empty()) {
      repos.clear();
    } else {
      repos.erase(home);
    }
  }
  res.cross_repo_impact.assign(repos.begin(), repos.end());
  res.cut = ImpactCuts(res.by_depth, seeds_listed, dependents.total, dependents.beyond, max_depth, limit);

  res.summary = BuildImpactSummary(res.by_depth, res.total_dependents);
  if (!res.cross_repo_impact.empty()) {
    res.summary += " \u2014 spans repos: ";
    for (size_t i = 0; i < res.cross_repo_impact.size(); ++i) {
      if (i > 0) res.summary += ", ";
      res.summary += res.cross_repo_impact[i];
    }
  }
  res.governing_intent = GoverningIntent(target);
  if (!res.governing_intent.empty()) {
    res.summary += " \u2014 governed by " + std::to_string(res.governing_intent.size()) +
                   " intent page(s)";
  }
  if (include_forward) res.forward = Walk(forward_starts, false, {}, {}, max_depth, limit);
  return res;
}

ImpactResult Graph::ImpactSet(std::string_view target, int max_depth, int limit,
                              bool include_forward) const {
  return ImpactFrom(target, ImpactSeeds(target), {std::string(target)}, max_depth, limit,
                    include_forward);
}

ImpactResult Graph::ImpactSetOf(std::string_view target_label,
                                const std::vector<std::string>& names, int max_depth, int limit,
                                bool include_forward, std::string_view file) const {
  std::vector<std::string> seeds;
  std::set<std::string, std::less<>> seen;
  for (const std::string& name : names) {
    for (std::string& s : ImpactSeeds(name)) {
      if (seen.insert(s).second) seeds.push_back(std::move(s));
    }
  }
  if (seeds.empty()) seeds.push_back(std::string(target_label));
  return ImpactFrom(target_label, seeds, seeds, max_depth, limit, include_forward,
                    ImportForms(file.empty() ? target_label : file));
}

void WriteJSON(base::JsonWriter& w, const ImpactResult& r) {
  w.begin_object();
  WriteImpactMembers(w, r);
  w.end_object();
}

void WriteImpactMembers(base::JsonWriter& w, const ImpactResult& r) {
  w.field("target", r.target);

  // Depth keys in the byte order of their decimal texts: "1", "10", "2".
  std::vector<std::pair<std::string, const std::vector<TraversalNode>*>> depths;
  for (const auto& [depth, nodes] : r.by_depth) depths.emplace_back(std::to_string(depth), &nodes);
  std::stable_sort(depths.begin(), depths.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  w.key("by_depth");
  w.begin_object();
  for (const auto& [key, nodes] : depths) {
    w.key(key);
    w.begin_array();
    for (const TraversalNode& n : *nodes) WriteJSON(w, n);
    w.end_array();
  }
  w.end_object();

  w.key("edges");
  if (r.edges.empty() && !r.edges_filtered) {
    w.null();
  } else {
    w.begin_array();
    for (const TraversalEdge& e : r.edges) WriteJSON(w, e);
    w.end_array();
  }
  w.field("total_dependents", r.total_dependents);
  w.field("summary", r.summary);
  w.key("stats");
  WriteJSON(w, r.stats);
  if (r.forward) {
    w.key("forward_dependencies");
    WriteJSON(w, *r.forward);
  }
  if (!r.cross_repo_impact.empty()) {
    w.key("cross_repo_impact");
    w.begin_array();
    for (const Str& repo : r.cross_repo_impact) w.string(repo);
    w.end_array();
  }
  if (!r.governing_intent.empty()) {
    w.key("governing_intent");
    w.begin_array();
    for (const GoverningPage& p : r.governing_intent) WriteJSON(w, p);
    w.end_array();
  }
  if (!r.cut.empty()) {
    w.key("cut");
    w.begin_array();
    for (const ImpactCut& c : r.cut) {
      w.begin_object();
      w.field("reason", c.reason);
      w.field("dependents", c.dependents);
      w.field("detail", c.detail);
      w.end_object();
    }
    w.end_array();
  }
}

}  // namespace tarvo::facts
