// The "package-metrics" explainer: insights for the packages off the main
// sequence and for the most depended-upon package, and the measures written
// onto module facts.

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/facts/store.h"
#include "internal/metrics/keys.h"
#include "internal/metrics/metrics.h"
#include "internal/parallel/map_files.h"

namespace tarvo::metrics {

namespace {

// Insights made per repository before the rest is rolled up.
constexpr int64_t kInsightsPerRepo = 50;
// The most depended-upon package is reported only above this Ca.
constexpr int64_t kHubMinCa = 4;
// The least run of facts the edit's look-up gives a worker.
constexpr size_t kEditFactsPerRange = 16384;

// The singular needs a matching verb, which explainOffMain adds: "1 package depends", "2 packages
// depend".
std::string explainPluralPackages(int64_t n) { return n == 1 ? "1 package" : fmt::format("{} packages", n); }

facts::Evidence explainEvidence(const std::string& package, std::string detail) {
  facts::Evidence ev;
  ev.fact = package;
  ev.detail = std::move(detail);
  return ev;
}

// Any zone other than useless gets the rigid wording, so callers must pass only packages that are
// off the main sequence, as metricsToInsights does.
facts::Insight explainOffMain(const PackageMetric& m) {
  const bool useless = Classify(m) == kZoneUseless;
  const std::string zone =
      useless ? std::string("useless (zone of uselessness: unstable + abstract — abstractions almost nothing "
                            "depends on)")
              : fmt::format("rigid (zone of pain: stable + concrete — {} depend{} on it, so it is hard to change "
                            "without editing dependents)",
                            explainPluralPackages(m.Ca), m.Ca == 1 ? "s" : "");
  facts::Insight in;
  in.title = fmt::format("Off main sequence: {} (D={:.2f})", m.Package, m.Distance);
  in.description = fmt::format("Package {} sits {:.2f} from the main sequence (I={:.2f}, A={:.2f}) — {}.",
                               base::quote(m.Package), m.Distance, m.Instability, m.Abstractness, zone);
  // Starts at 0.6 at the painful distance and grows with the excess, up to 0.9. The tests pin
  // distance 0.75 to 0.65 and distance 1 to 0.9.
  in.confidence = std::min((m.Distance - kPainfulDistance) + 0.6, 0.9);
  in.evidence = std::vector<facts::Evidence>{
      explainEvidence(m.Package, fmt::format("Ca={} Ce={} N={} I={:.2f} A={:.2f} D={:.2f}", m.Ca, m.Ce,
                                             m.ClassesInterfaces, m.Instability, m.Abstractness, m.Distance))};
  in.actions = {useless ? "Useless: remove the unused abstraction, or find concrete consumers for it."
                        : "Stable hub: keep its public contract small, cohesive and stable; split it if it spans "
                          "multiple responsibilities. (Abstractness is only an approximation for "
                          "dynamically-typed languages, so \"extract interfaces\" may not apply.)"};
  return in;
}

// Stands for packages of all repositories together and leaves evidence unset, since no single
// package backs it.
facts::Insight explainRollUp(int64_t omitted) {
  facts::Insight in;
  in.title = fmt::format("Off main sequence: {} more package(s)", omitted);
  in.description =
      "Additional off-main-sequence packages were omitted from individual insights. Use the package_metrics "
      "tool (sort_by=distance) for the full ranked list.";
  in.confidence = 0.4;
  in.actions = {"Run package_metrics with sort_by=distance"};
  return in;
}

facts::Insight explainHub(const PackageMetric& m) {
  facts::Insight in;
  in.title = fmt::format("Most depended-upon package: {} (Ca={})", m.Package, m.Ca);
  in.description = fmt::format(
      "{} is depended upon by {} other packages — a change-risk concentrator. Edits ripple across dependents, "
      "so keep its public contract stable.",
      base::quote(m.Package), m.Ca);
  in.confidence = 0.6;
  in.evidence = std::vector<facts::Evidence>{
      explainEvidence(m.Package, fmt::format("Ca={} I={:.2f}", m.Ca, m.Instability))};
  in.actions = {"Stabilize the package's public contract; split it if it spans multiple responsibilities"};
  return in;
}

// Whether candidate replaces the current most depended-upon record: a
// greater Ca, or the same Ca under a smaller (name, repository).
bool explainBeatsHub(const PackageMetric& candidate, const PackageMetric* current) {
  // A package nobody depends on never becomes the hub, so a list without dependencies leaves the
  // hub null.
  if (candidate.Ca <= 0) return false;
  if (current == nullptr || candidate.Ca > current->Ca) return true;
  if (candidate.Ca < current->Ca) return false;
  // The tie-break makes the choice independent of list order: at equal Ca, "a" beats "b" wherever
  // it stands.
  if (candidate.Package != current->Package) return candidate.Package < current->Package;
  return candidate.Repo < current->Repo;
}

}  // namespace

// Gives the off-main insights first, then at most one roll-up, then at most one hub. The same
// package can appear both as off-main and as hub, as src/core does in the tests.
std::vector<facts::Insight> metricsToInsights(const std::vector<PackageMetric>& list) {
  // The candidates and the hub point into list, which stays untouched until the insights have been
  // built from them.
  std::vector<const PackageMetric*> candidates;
  const PackageMetric* hub = nullptr;
  for (const PackageMetric& m : list) {
    if (isOffMainSequence(m)) candidates.push_back(&m);
    if (explainBeatsHub(m, hub)) hub = &m;
  }
  // Sorting before the cap means each repository keeps its most distant packages. Two repositories
  // with the same name and distance stay in list order, as the sort is stable.
  std::stable_sort(candidates.begin(), candidates.end(), [](const PackageMetric* a, const PackageMetric* b) {
    if (a->Distance != b->Distance) return a->Distance > b->Distance;
    return a->Package < b->Package;
  });
  std::vector<facts::Insight> out;
  std::map<std::string, int64_t, std::less<>> made_per_repo;
  int64_t omitted = 0;
  for (const PackageMetric* m : candidates) {
    int64_t& made = made_per_repo[m->Repo];
    // The cap counts per repository while omitted runs across all of them: with 120 packages in
    // one repository and 10 in another, 50 and 10 get insights and 70 go to the roll-up.
    if (made >= kInsightsPerRepo) {
      ++omitted;
      continue;
    }
    ++made;
    out.push_back(explainOffMain(*m));
  }
  if (omitted > 0) out.push_back(explainRollUp(omitted));
  // Strictly above the limit, so a hub with Ca 4 is not reported and one with Ca 5 is.
  if (hub != nullptr && hub->Ca > kHubMinCa) out.push_back(explainHub(*hub));
  return out;
}

// Uses the metrics left by Prepare if they belong to this store, otherwise computes them anew.
// What was kept serves at most one call: any Explain clears it, even one for a different store.
base::Result<plugin::InsightList> Explainer::Explain(const base::Context&, facts::Store& store) {
  std::optional<std::vector<PackageMetric>> kept;
  {
    std::lock_guard lock(keptMu_);
    // Store address and fact count are the whole test. Edits that only change props keep the
    // count, so metrics taken before the edits are still accepted afterwards.
    if (kept_ && keptStore_ == &store && keptCount_ == store.Count()) kept = std::move(kept_);
    // Needed even after the move above, because a moved-from optional still holds a value and
    // would pass for a kept answer next time.
    kept_.reset();
    keptStore_ = nullptr;
  }
  // Building the insights and computing the metrics both happen outside the lock, which covers
  // only the hand-over.
  if (kept) return metricsToInsights(*kept);
  return metricsToInsights(Compute(&store));
}

// Computes the metrics once for two uses: the returned edit writes them onto module facts, and the
// next Explain on the same store turns them into insights.
base::Result<plugin::StoreEdit> Explainer::Prepare(const base::Context&, const facts::Store& store,
                                                   const plugin::WalkedSources*) {
  // Shared ownership, because the edit can run after Prepare has returned and needs the table
  // then.
  auto typed = std::make_shared<std::unordered_map<std::string, PackageMetric>>();
  std::vector<PackageMetric> metrics = Compute(&store);
  for (const PackageMetric& m : metrics) {
    // Packages without types stay out of the table, so their module facts get no props. The copy
    // has to be made before the list is moved into kept_ below.
    if (m.ClassesInterfaces > 0) typed->emplace(PackageKey(m.Repo, m.Package), m);
  }
  {
    std::lock_guard lock(keptMu_);
    kept_ = std::move(metrics);
    keptStore_ = &store;
    keptCount_ = store.Count();
  }
  // Comes after the metrics are kept, so Explain can use them even when there is nothing to edit.
  if (typed->empty()) return plugin::StoreEdit();
  return plugin::StoreEdit([typed](facts::Store& target) {
    // The module facts of typed packages are found on the workers, and
    // edited in store order.
    const auto metricOf = [&typed](const facts::Fact& f) -> const PackageMetric* {
      // The table is keyed by package alone, so without this check other facts with the same
      // repository and name would be edited too.
      if (f.kind.view() != "module") return nullptr;
      auto it = typed->find(PackageKey(f.repo.view(), f.name.view()));
      return it == typed->end() ? nullptr : &it->second;
    };
    const facts::FactList list = target.FactsRef();
    // The workers only look up in the table and read facts; all writing is left to UpdateAt.
    const std::vector<size_t> at = parallel::PositionsWhere(
        list.size(), kEditFactsPerRange, [&](size_t i) { return metricOf(list[i]) != nullptr; });
    target.UpdateAt(at, [&](size_t, facts::Fact& f) {
      // No null check: the positions hold only facts for which metricOf found an entry, and the
      // props set here touch neither kind, repository nor name.
      const PackageMetric& m = *metricOf(f);
      // Ca and Ce go in as integers and the other three as floating-point values; readers that ask
      // for the wrong type find nothing, as PropsOf in the tests shows.
      f.SetProp("afferent", base::Value(m.Ca));
      f.SetProp("efferent", base::Value(m.Ce));
      f.SetProp("instability", base::Value(m.Instability));
      f.SetProp("abstractness", base::Value(m.Abstractness));
      f.SetProp("distance", base::Value(m.Distance));
    });
  });
}

base::Status Explainer::Annotate(const base::Context& ctx, facts::Store& store) {
  return plugin::AnnotateInTurn(*this, ctx, store, nullptr);
}

}  // namespace tarvo::metrics
