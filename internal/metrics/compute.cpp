// Collection of packages, counted types and imports from the store, and the
// measures, zones and aggregates over them.

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "internal/facts/store.h"
#include "internal/facts/vocab.h"
#include "internal/metrics/metrics.h"
#include "internal/metrics/keys.h"
#include "pkg/mcputil/mcputil.h"

namespace tarvo::metrics {

namespace {

bool computeExcludedRole(std::string_view role) { return role == "test" || role == "tooling"; }

// One hit is enough: the role derived from the path, or the test path check.
bool looksNonProduction(std::string_view path) {
  return computeExcludedRole(facts::ModuleRoleForPath(path)) || facts::IsTestPath(path);
}

bool boolProp(const facts::Fact& f, std::string_view key) { return f.PropBool(key); }

// Counts of one package. A counted type adds to either classes or interfaces; dataHolders marks
// some of those again, so it stays at or below their sum.
struct pkgAcc {
  std::string repo;
  std::string name;
  int64_t classes = 0;
  int64_t interfaces = 0;
  int64_t dataHolders = 0;
};

// The state of one collection: production packages by (repository, name)
// with their accumulators in the order found, and the excluded modules.
class Collector {
 public:
  void addModule(const facts::Fact& f, Collected& out) {
    // Dropped before the role is read and without an entry in excluded, so even a generated module
    // with role "library" leaves no trace.
    if (mcputil::IsGeneratedPath(f.name.view())) return;
    std::string_view role = f.PropString("module_role").view();
    const std::string key = PackageKey(f.repo.view(), f.name.view());
    // A stated role outweighs the path: "spec/models" with role "library" stays a package, while
    // with "" or "unknown" its path excludes it.
    const bool judged_by_path = role.empty() || role == "unknown";
    if (computeExcludedRole(role) || (judged_by_path && looksNonProduction(f.name.view()))) {
      // Remembered by key so that a symbol declared in this module does not bring it back as a
      // package in addSymbol.
      excluded_.insert(key);
      out.excluded.emplace_back(f.name.view());
      return;
    }
    // The first fact for a key fixes its index in accs_, and with it the place in the result; a
    // repeated module changes nothing.
    if (!modules_.contains(key)) {
      modules_.emplace(key, accs_.size());
      accs_.push_back(pkgAcc{std::string(f.repo.view()), std::string(f.name.view())});
    }
  }

  void addSymbol(const facts::Fact& f) {
    // A conditional symbol counts once per repository, name and file. The same name in another
    // file has another key and counts again.
    if (boolProp(f, "conditional")) {
      std::string seen = PackageKey(f.repo.view(), f.name.view());
      seen.push_back('\0');
      seen.append(f.file.view());
      if (!conditional_seen_.insert(std::move(seen)).second) return;
    }
    std::string_view kind = f.PropString("symbol_kind").view();
    if (kind != "struct" && kind != "class" && kind != "interface") return;
    // TypeScript interfaces are left out of the type count altogether, whereas abstract TypeScript
    // classes still count as interfaces below.
    if (kind == "interface" && f.PropString("language").view() == "typescript") return;
    std::string_view pkg = declaringModule(f);
    if (pkg.empty()) return;
    const std::string key = PackageKey(f.repo.view(), pkg);
    if (mcputil::IsGeneratedPath(pkg) || excluded_.contains(key)) return;
    auto it = modules_.find(key);
    if (it == modules_.end()) {
      // Without a module fact there is no role to go by, so the path alone decides whether the
      // declaring directory becomes a package.
      if (looksNonProduction(pkg)) return;
      it = modules_.emplace(key, accs_.size()).first;
      accs_.push_back(pkgAcc{std::string(f.repo.view()), std::string(pkg)});
    }
    // Comes after the package is registered: a package holding nothing but enums or injection
    // modules is still listed, with zero types. Moving this test up would lose it.
    if (boolProp(f, "di_component") || boolProp(f, "di_module") || boolProp(f, "enum")) return;
    pkgAcc& acc = accs_[it->second];
    // Only a boolean "abstract" overrides the kind. An interface with false counts as a class; a
    // class with the text "true" has no boolean, falls back to its kind and counts as a class too.
    const base::Value* abstract_prop = f.Prop("abstract");
    const bool* abstract_flag = abstract_prop ? abstract_prop->as_bool() : nullptr;
    const bool abstract = abstract_flag ? *abstract_flag : kind == "interface";
    (abstract ? acc.interfaces : acc.classes) += 1;
    if (boolProp(f, "data_class") || boolProp(f, "record") || boolProp(f, "data_holder")) {
      acc.dataHolders += 1;
    }
  }

  // Turns the import relations of one fact into edges between packages, both ends looked up in the
  // importer's repository. Repeated edges are kept here and dropped in compute.
  void addDependency(const facts::Fact& f, Collected& out) const {
    std::string_view importer = importerOf(f.name.view());
    if (importer.empty()) return;
    std::string_view repo = f.repo.view();
    const std::string source = resolveToModule(repo, importer);
    if (source.empty()) return;
    for (const facts::Relation& r : f.Rels()) {
      if (r.kind.view() != "imports") continue;
      std::string target = resolveToModule(repo, r.target.view());
      // An import that lands in the importer's own package, such as "app/web/views" from
      // "app/web", is no coupling.
      if (target.empty() || target == source) continue;
      out.edges.push_back(importEdge{std::string(repo), source, std::move(target)});
    }
  }

  std::vector<pkgInput> inputs() const {
    std::vector<pkgInput> out;
    out.reserve(accs_.size());
    for (const pkgAcc& a : accs_) out.push_back(pkgInput{a.name, a.repo, a.classes, a.interfaces, a.dataHolders});
    return out;
  }

  // The part of a dependency's name before the first " -> "; empty when
  // there is none or it begins the name.
  static std::string_view importerOf(std::string_view name) {
    const size_t arrow = name.find(" -> ");
    if (arrow == std::string_view::npos || arrow == 0) return {};
    return name.substr(0, arrow);
  }

 private:
  bool isModule(std::string_view repo, std::string_view name) const {
    // Must build the same bytes as PackageKey, which filled modules_; with another layout the
    // look-ups would miss. The shared buffer also means that one Collector must not be used by two
    // threads at once, although this method is const.
    scratch_.assign(repo);
    scratch_.push_back('\0');
    scratch_.append(name);
    return modules_.contains(scratch_);
  }

  // The first declares target that is a package of the symbol's repository,
  // else the first non-empty one.
  std::string_view declaringModule(const facts::Fact& f) const {
    // Packages that earlier symbols added to modules_ count as matches too, so the order of the
    // symbols can affect which target is chosen.
    std::string_view fallback;
    for (const facts::Relation& r : f.Rels()) {
      if (r.kind.view() != "declares" || r.target.empty()) continue;
      if (isModule(f.repo.view(), r.target.view())) return r.target.view();
      if (fallback.empty()) fallback = r.target.view();
    }
    return fallback;
  }

  // The path itself when it is a package of the repository, else its
  // longest such directory prefix; empty when none is.
  std::string resolveToModule(std::string_view repo, std::string_view path) const {
    // Cuts one path part per round: "app/core/util" is tried first, then "app/core", then "app".
    // Whole parts are compared, so "app/corex" does not resolve to "app/core".
    while (!path.empty()) {
      if (isModule(repo, path)) return std::string(path);
      const size_t slash = path.rfind('/');
      if (slash == std::string_view::npos) break;
      path = path.substr(0, slash);
    }
    return {};
  }

  // Holds indexes, not pointers, because accs_ moves its elements when it grows.
  std::unordered_map<std::string, size_t> modules_;  // key -> index into accs_
  std::vector<pkgAcc> accs_;
  std::unordered_set<std::string> excluded_;
  std::unordered_set<std::string> conditional_seen_;
  mutable std::string scratch_;  // the key of the last look-up, its capacity reused
};

}  // namespace

// Walks the facts three times, and the order matters. Modules come first, so exclusions and
// packages are known before symbols are judged; symbols may add packages; dependencies come last
// and resolve against the full set. A null store gives an empty result.
Collected collect(const facts::Store* store) {
  Collected out;
  if (store == nullptr) return out;
  const facts::FactList all = store->FactsRef();
  Collector c;
  for (const facts::Fact& f : all) {
    if (f.kind.view() == "module") c.addModule(f, out);
  }
  for (const facts::Fact& f : all) {
    if (f.kind.view() == "symbol") c.addSymbol(f);
  }
  for (const facts::Fact& f : all) {
    if (f.kind.view() == "dependency") c.addDependency(f, out);
  }
  out.inputs = c.inputs();
  return out;
}

// Three decimals, halves away from zero: 0.0625 becomes 62.5, then 63, then 0.063.
double round3(double x) { return std::round(x * 1000) / 1000; }

std::vector<PackageMetric> compute(const std::vector<pkgInput>& inputs, const std::vector<importEdge>& edges) {
  // Distinct edges only; each end's count grows once per distinct partner.
  std::unordered_set<std::string> seen;
  std::unordered_map<std::string, int64_t> ca;
  std::unordered_map<std::string, int64_t> ce;
  for (const importEdge& e : edges) {
    // collect already leaves such edges out; the test keeps the counts right for an edge list from
    // elsewhere.
    if (e.From.empty() || e.To.empty() || e.From == e.To) continue;
    std::string key = PackageKey(e.Repo, e.From);
    // The separator keeps the end of one name from running into the start of the next, which could
    // make two different edges look alike.
    key.push_back('\0');
    key.append(e.To);
    if (!seen.insert(std::move(key)).second) continue;
    ca[PackageKey(e.Repo, e.To)] += 1;
    ce[PackageKey(e.Repo, e.From)] += 1;
  }
  std::vector<PackageMetric> out;
  out.reserve(inputs.size());
  for (const pkgInput& in : inputs) {
    PackageMetric m;
    m.Package = in.Name;
    m.Repo = in.Repo;
    const std::string key = PackageKey(in.Repo, in.Name);
    if (auto it = ca.find(key); it != ca.end()) m.Ca = it->second;
    if (auto it = ce.find(key); it != ce.end()) m.Ce = it->second;
    const int64_t n = in.Classes + in.Interfaces;
    m.ClassesInterfaces = n;
    // Share of outgoing couplings: Ca 15 and Ce 1 give 1/16. The guard avoids 0/0 and makes an
    // uncoupled package count as stable.
    const double i = m.Ca + m.Ce > 0 ? static_cast<double>(m.Ce) / static_cast<double>(m.Ca + m.Ce) : 0;
    const double a = n > 0 ? static_cast<double>(in.Interfaces) / static_cast<double>(n) : 0;
    const double dh = n > 0 ? static_cast<double>(in.DataHolders) / static_cast<double>(n) : 0;
    m.Instability = round3(i);
    m.Abstractness = round3(a);
    // Uses the unrounded a and i. With a = 0 and i = 0.0625 this is 0.9375, rounded to 0.938; from
    // the rounded 0.063 it would be 0.937.
    m.Distance = round3(std::abs(a + i - 1));
    m.DataHolderRatio = round3(dh);
    out.push_back(std::move(m));
  }
  // Needs the Ca of the whole list, hence a second pass. isOffMainSequence reads the floor from
  // the record, so it must be set before records are classified.
  const int64_t floor = rigidCaFloor(out);
  for (PackageMetric& m : out) m.RigidCaFloor = floor;
  return out;
}

std::vector<PackageMetric> Compute(const facts::Store* store) {
  const Collected c = collect(store);
  return compute(c.inputs, c.edges);
}

// The Ca at about the 90th percentile of packages with types, but at least 5. Type-less packages
// are left out and would otherwise shift the rank.
int64_t rigidCaFloor(const std::vector<PackageMetric>& list) {
  constexpr int64_t kMinFloor = 5;
  std::vector<int64_t> cas;
  for (const PackageMetric& m : list) {
    if (m.ClassesInterfaces > 0) cas.push_back(m.Ca);
  }
  if (cas.empty()) return kMinFloor;
  std::sort(cas.begin(), cas.end());
  const size_t count = cas.size();
  // Twenty values give 189 / 10 = 18, the 19th smallest. Below ten values the quotient reaches
  // count, and the cap picks the largest.
  const size_t idx = std::min((9 * count + 9) / 10, count - 1);
  return std::max(cas[idx], kMinFloor);
}

bool isOffMainSequence(const PackageMetric& m) {
  return m.Distance > kPainfulDistance && m.ClassesInterfaces >= kMinPainfulTypes && m.Ca + m.Ce != 0 &&
         m.DataHolderRatio < 0.6 && (m.Instability >= 0.5 || m.Ca >= m.RigidCaFloor);
}

Zone Classify(const PackageMetric& m) {
  // The same 0.5 splits both zones, so a package below it got here through its Ca.
  if (isOffMainSequence(m)) return m.Instability >= 0.5 ? kZoneUseless : kZonePain;
  // The type count is tested because a type-less package can have distance 0 and should still be
  // neutral.
  if (m.ClassesInterfaces > 0 && m.Distance <= 0.2) return kZoneMainSequence;
  return kZoneNeutral;
}

Aggregate aggregateMetrics(const std::vector<PackageMetric>& list) {
  Aggregate agg;
  // Computed afresh from the list, while OffMain relies on the floor stored in each record; for an
  // unchanged list from compute both are the same.
  agg.RigidCaFloor = rigidCaFloor(list);
  int64_t best_ca = 0;
  double sum_i = 0;
  double sum_d = 0;
  for (const PackageMetric& m : list) {
    // Stands before the type-less skip, so those packages compete too. The strict comparison keeps
    // the first of equals and leaves MostCoupled empty when no Ca is above 0.
    if (m.Ca > best_ca) {
      best_ca = m.Ca;
      agg.MostCoupled = m;
    }
    if (m.ClassesInterfaces == 0) {
      agg.Typeless += 1;
      continue;
    }
    agg.Analyzed += 1;
    // Sums the rounded measures, so a mean can differ slightly from one over exact values.
    sum_i += m.Instability;
    sum_d += m.Distance;
    if (isOffMainSequence(m)) agg.OffMain += 1;
  }
  if (agg.Analyzed > 0) {
    agg.MeanInstability = round3(sum_i / static_cast<double>(agg.Analyzed));
    agg.MeanDistance = round3(sum_d / static_cast<double>(agg.Analyzed));
  }
  return agg;
}

// The keys come out in the order of these calls. RigidCaFloor is not written.
void WriteJSON(base::JsonWriter& w, const PackageMetric& m) {
  w.begin_object();
  w.field("package", m.Package);
  w.field_omitempty("repo", m.Repo);
  w.field("classes_interfaces", m.ClassesInterfaces);
  w.field("afferent_couplings", m.Ca);
  w.field("efferent_couplings", m.Ce);
  w.field("instability", m.Instability);
  w.field("abstractness", m.Abstractness);
  w.field("distance", m.Distance);
  w.field("data_holder_ratio", m.DataHolderRatio);
  w.end_object();
}

}  // namespace tarvo::metrics
