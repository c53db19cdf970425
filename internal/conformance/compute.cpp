// Compute: packages touched by the delta against packages predicted from the
// pre-change graph.

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "internal/base/utf8.h"
#include "internal/conformance/conformance.h"
#include "internal/facts/graph.h"
#include "internal/facts/lower.h"

namespace tarvo::conformance {

namespace {

using PackageSet = std::set<std::string, std::less<>>;

// The two defaults replace a MaxDepth or MaxNodes below 1; the third value caps how many names a
// partial target match may yield.
constexpr int kDefaultDepth = 3;
constexpr int kDefaultNodes = 200;
constexpr size_t kMaxMatchedTargets = 25;

// Everything before the last separator, "." when there is none; empty for
// an empty path.
std::string_view computeDirOf(std::string_view file) {
  if (file.empty()) return {};
  const size_t slash = file.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return file.substr(0, slash);
}

// A module is its own package. Another fact takes the target of its first "declares" relation, and
// falls back to the directory of its file when it has none.
std::string_view computeFactPackage(const facts::Fact& f) {
  if (f.kind == "module") return f.name;
  for (const facts::Relation& r : f.Rels()) {
    if (r.kind == "declares") return r.target;
  }
  return computeDirOf(f.file);
}

// The package of the first fact bearing the name that has one.
std::string computeNamePackage(const facts::Store* store, std::string_view name) {
  std::string pkg;
  if (store == nullptr || name.empty()) return pkg;
  store->EachNamed(name, [&pkg](const facts::Fact& f) {
    // Several facts may share a name, so the guard keeps the first non-empty package and ignores
    // those that follow.
    if (pkg.empty()) pkg = computeFactPackage(f);
  });
  return pkg;
}

// Blanks around a package are dropped; the repository root (".") is no
// package of its own.
void computeAddPackage(PackageSet& set, std::string_view pkg) {
  pkg = base::trim_space(pkg);
  if (pkg.empty() || pkg == ".") return;
  // The transparent comparator lets the lookup use the view directly, so a string is allocated
  // only for a package that is new to the set.
  if (set.find(pkg) == set.end()) set.emplace(pkg);
}

std::vector<std::string> computeSorted(const PackageSet& set) { return {set.begin(), set.end()}; }

PackageSet computeTouchedByFacts(const diff::SnapshotDiff& delta) {
  PackageSet touched;
  for (const facts::Fact& f : delta.FactsAdded) computeAddPackage(touched, computeFactPackage(f));
  // A changed fact counts under its state after the change, so one that moved between packages
  // touches only the new one here.
  for (const diff::FactChange& c : delta.FactsChanged) computeAddPackage(touched, computeFactPackage(c.After));
  for (const facts::Fact& f : delta.FactsRemoved) computeAddPackage(touched, computeFactPackage(f));
  return touched;
}

// Names may repeat across the delta's lists; each is taken once.
void computeTakeName(std::vector<std::string>& out, std::unordered_set<std::string>& seen, std::string_view name) {
  if (name.empty()) return;
  if (seen.emplace(name).second) out.emplace_back(name);
}

}  // namespace

// Targets taken from the change itself: changed facts, removed facts and the sources of removed
// edges. Added facts and edges are left out, since the targets are looked up in the graph from
// before the change. Sorting makes the result independent of the delta's order.
std::vector<std::string> derivedTargets(const diff::SnapshotDiff& delta) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const diff::FactChange& c : delta.FactsChanged) computeTakeName(out, seen, c.After.name);
  for (const facts::Fact& f : delta.FactsRemoved) computeTakeName(out, seen, f.name);
  for (const diff::Edge& e : delta.EdgesRemoved) computeTakeName(out, seen, e.Source);
  std::sort(out.begin(), out.end());
  return out;
}

// Tries three steps in turn: a blank Target uses the names derived from the delta, an exact name
// in the baseline is returned alone, and anything else matches as a case-insensitive substring of
// fact names. The result may be empty when nothing matches.
std::vector<std::string> Options::resolveTargets(const facts::Store& baseline, const diff::SnapshotDiff& delta) const {
  const std::string_view target = base::trim_space(Target);
  if (target.empty()) return derivedTargets(delta);
  if (baseline.HasName(target)) return {std::string(target)};

  const std::string needle = facts::ToLower(target);
  std::vector<std::string> out;
  // The views stay valid: the fact list is held for the whole walk.
  const facts::FactList all = baseline.FactsRef();
  std::unordered_set<std::string_view> seen;
  std::string lowered;
  for (const facts::Fact& f : all) {
    if (f.name.empty()) continue;
    const std::string_view name = f.name;
    if (seen.count(name) > 0) continue;
    lowered.clear();
    facts::AppendLower(lowered, name);
    if (lowered.find(needle) == std::string::npos) continue;
    seen.emplace(name);
    out.emplace_back(name);
    // The cap applies in fact order, before the sort, so the names kept are the first ones found
    // and not the first alphabetically.
    if (out.size() == kMaxMatchedTargets) break;
  }
  std::sort(out.begin(), out.end());
  return out;
}

Report Compute(const facts::Store* baseline, const facts::Store* current, const diff::SnapshotDiff* delta,
               Options opts) {
  Report r;
  // Without a delta or a baseline the report stays at its defaults. A null current store is
  // accepted, and then added edges contribute no package.
  if (delta == nullptr || baseline == nullptr) return r;
  r.Declared = !base::trim_space(opts.Target).empty() || !opts.ExpectedPackages.empty();

  const PackageSet touched = computeTouchedByFacts(*delta);
  PackageSet actual = touched;
  // Sources of added edges are looked up in the current store, because the source may not exist in
  // the baseline. They go into actual but not into touched, which matters for the allowed set
  // below.
  for (const diff::Edge& e : delta->EdgesAdded) computeAddPackage(actual, computeNamePackage(current, e.Source));

  r.Targets = opts.resolveTargets(*baseline, *delta);
  const int depth = opts.MaxDepth < 1 ? kDefaultDepth : opts.MaxDepth;
  const int nodes = opts.MaxNodes < 1 ? kDefaultNodes : opts.MaxNodes;

  PackageSet predicted;
  if (!r.Targets.empty()) {
    // The pre-change graph; built only when there is something to ask it.
    const size_t threads = std::max(1u, std::thread::hardware_concurrency());
    const facts::Graph graph = facts::NewGraphWithAliases(baseline->FactsRef(), nullptr, threads);
    for (const std::string& target : r.Targets) {
      computeAddPackage(predicted, computeNamePackage(baseline, target));
      const facts::ImpactResult impact = graph.ImpactSet(target, depth, nodes, false);
      // The totals are summed per target, so a dependent reached from two targets is counted
      // twice.
      r.PredictedDependents += impact.total_dependents;
      for (const auto& [level, list] : impact.by_depth) {
        for (const facts::TraversalNode& n : list) {
          std::string pkg = computeNamePackage(baseline, n.name);
          // A node whose name gives no package in the baseline is placed by the directory of its
          // file.
          if (pkg.empty()) pkg = computeDirOf(n.file);
          computeAddPackage(predicted, pkg);
        }
      }
    }
  }
  for (const std::string& pkg : opts.ExpectedPackages) computeAddPackage(predicted, pkg);

  PackageSet allowed = predicted;
  // With nothing declared, packages of the changed facts themselves are accepted, so spillover can
  // come only from the source of an added edge whose package was neither touched nor predicted.
  if (!r.Declared) allowed.insert(touched.begin(), touched.end());

  for (const std::string& pkg : actual) {
    (allowed.count(pkg) > 0 ? r.Matched : r.Spillover).push_back(pkg);
  }
  // This compares with predicted and not with allowed, so packages let in only because they were
  // touched are never reported as unrealized.
  for (const std::string& pkg : predicted) {
    if (actual.count(pkg) == 0) r.Unrealized.push_back(pkg);
  }
  r.PredictedPackages = computeSorted(predicted);
  r.ActualPackages = computeSorted(actual);

  // An empty actual set counts as a full match, which also avoids dividing by zero.
  const double ratio =
      actual.empty() ? 1.0 : static_cast<double>(r.Matched.size()) / static_cast<double>(actual.size());
  // Rounds to two decimals: 2 of 3 gives 66.67 + 0.5 = 67.17, cut to 67, so 0.67.
  r.MatchRatio = std::trunc(ratio * 100 + 0.5) / 100;
  return r;
}

}  // namespace tarvo::conformance
