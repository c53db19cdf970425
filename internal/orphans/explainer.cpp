#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/explainers/vendoredcandidates/vendoredcandidates.h"
#include "internal/facts/store.h"
#include "internal/orphans/libraryapi.h"
#include "internal/orphans/markers.h"
#include "internal/orphans/orphans.h"
#include "internal/orphans/rules.h"
#include "internal/orphans/sourceguard.h"

namespace tarvo::orphans {

namespace {

constexpr int kInsightsPerRepo = 50;

int explainConfidenceRank(const Orphan& o) {
  if (o.Confidence == "high") return 0;
  if (o.Confidence == "medium") return 1;
  return 2;
}

// Orphans outside dependency trees first, then the surer, the unexported
// and the isolated ones: the safest cleanups lead.
bool moreActionable(const Orphan& a, const Orphan& b) {
  const bool aDep = explainers::vendoredcandidates::UnderDependencyParent(a.File.view());
  const bool bDep = explainers::vendoredcandidates::UnderDependencyParent(b.File.view());
  if (aDep != bDep) return !aDep;
  if (explainConfidenceRank(a) != explainConfidenceRank(b)) return explainConfidenceRank(a) < explainConfidenceRank(b);
  if (a.Exported != b.Exported) return !a.Exported;
  const bool aIso = a.Class == "isolated";
  const bool bIso = b.Class == "isolated";
  if (aIso != bIso) return aIso;
  if (a.Package != b.Package) return a.Package < b.Package;
  return a.Name < b.Name;
}

std::string explainLocation(const Orphan& o) {
  return o.Line > 0 ? fmt::format("{}:{}", o.File.view(), o.Line) : o.File.str();
}

facts::Insight explainOrphanInsight(const Orphan& o, double confidence) {
  facts::Insight in;
  in.title = fmt::format("Dead code candidate: {} {}", o.Kind.view(), o.Name.view());
  in.description = fmt::format(
      "{} {} is {} — nothing in the snapshot graph references it ({} confidence). References are "
      "matched by short name and biased conservative, so verify against dynamic/reflective dispatch and "
      "consumers outside the snapshot before removing.",
      o.Kind.view(), base::quote(o.Name.view()), o.Class.view(), o.Confidence.view());
  in.confidence = confidence;
  std::vector<facts::Evidence> evidence(1);
  evidence[0].symbol = o.Name;
  evidence[0].file = o.File;
  evidence[0].detail = fmt::format("{} · {} · {}", o.Kind.view(), o.Class.view(), explainLocation(o));
  if (!o.Note.empty()) {
    facts::Evidence note;
    note.symbol = o.Name;
    note.detail = o.Note;
    evidence.push_back(std::move(note));
  }
  in.evidence = std::move(evidence);
  in.actions = {"Confirm no dynamic/reflective or out-of-snapshot callers, then remove the symbol"};
  return in;
}

std::vector<facts::Insight> orphansToInsights(const std::vector<Orphan>& orphans) {
  std::vector<Orphan> sorted = orphans;
  std::stable_sort(sorted.begin(), sorted.end(), moreActionable);
  std::map<std::string_view, int> perRepo;
  int capped = 0;
  int low = 0;
  std::vector<facts::Insight> out;
  for (const Orphan& o : sorted) {
    double confidence = 0;
    if (o.Confidence == "high") {
      confidence = 0.8;
    } else if (o.Confidence == "medium") {
      confidence = 0.6;
    } else {
      ++low;
      continue;
    }
    int& count = perRepo[o.Repo.view()];
    if (count >= kInsightsPerRepo) {
      ++capped;
      continue;
    }
    ++count;
    out.push_back(explainOrphanInsight(o, confidence));
  }
  if (capped + low > 0) {
    facts::Insight rollup;
    rollup.title = fmt::format("Additional dead-code candidates: {} more (see find_orphans)", capped + low);
    rollup.description = fmt::format(
        "{} further high/medium-confidence orphan(s) were omitted from individual insights and {} "
        "low-confidence orphan(s) (methods/types/consts/vars — usage not edge-tracked) were not surfaced "
        "individually. Use the find_orphans tool (output_mode=full) for the complete list.",
        capped, low);
    rollup.confidence = 0.4;
    rollup.actions = {"Run find_orphans with confidence=high and visibility=unexported for the safest cleanup set"};
    out.push_back(std::move(rollup));
  }
  return out;
}

}  // namespace

// The explain stage runs every annotator and then every explainer, so
// Annotate's orphans are kept for this explainer's Explain on the same
// store, which takes them (they serve once) and otherwise drops them. The
// answer cannot go stale in between: the finder reads the symbols' own
// props from a fixed set (kind, flags, components, language) and the
// relations of the facts, while the other annotators only add module
// metrics and perf_risk, and this one orphan_class, none of which it
// reads. A store is known by its address, fact count and fact list, so an
// added or removed fact, or another store, is detected afresh.
struct Explainer::keptOrphans {
  const facts::Store* store = nullptr;
  size_t count = 0;
  const facts::Fact* list = nullptr;
  std::vector<Orphan> orphans;

  bool of(const facts::Store& s) const { return store == &s && count == s.Count() && list == s.FactsRef().begin(); }
};

base::Result<plugin::InsightList> Explainer::Explain(const base::Context&, facts::Store& store) {
  std::shared_ptr<keptOrphans> kept;
  {
    std::lock_guard lock(keptMu_);
    kept = std::move(kept_);
  }
  if (kept != nullptr && kept->of(store)) return orphansToInsights(kept->orphans);
  return orphansToInsights(Detect(store));
}

base::Status Explainer::Annotate(const base::Context& ctx, facts::Store& store) {
  return plugin::AnnotateInTurn(*this, ctx, store, nullptr);
}

base::Status Explainer::AnnotateSources(const base::Context& ctx, facts::Store& store,
                                        const plugin::WalkedSources& sources) {
  return plugin::AnnotateInTurn(*this, ctx, store, &sources);
}

base::Result<plugin::StoreEdit> Explainer::Prepare(const base::Context& ctx, const facts::Store& store,
                                                   const plugin::WalkedSources* sources) {
  auto kept = std::make_shared<keptOrphans>();
  using repoName = std::pair<base::Str, base::Str>;
  // What the reading of the sources decided, by symbol: the props the
  // edit writes.
  struct sourceVerdict {
    bool named = false;
    bool library = false;
    bool marker = false;
  };
  auto decided = std::make_shared<std::map<repoName, sourceVerdict>>();
  {
    collected c = collect(store);
    if (sources != nullptr) {
      const guardSources from{sources->root, sources->repo, sources->prefix, sources->files, sources->tests};
      // The repository's inert markers first: what they mark is judged
      // without them, so the inputs are gathered again when there are any.
      if (markInertMarkers(ctx, c, from) > 0) {
        std::vector<std::string> markers;
        for (const symInput& in : c.inputs) {
          if (!in.InertMarker) continue;
          markers.emplace_back(simpleName(in.Name.view()));
          decided->emplace(repoName{in.Repo, in.Name}, sourceVerdict{false, false, true});
        }
        c = collect(store, markers);
      }
      std::vector<sourceVerdict> before(c.inputs.size());
      for (size_t i = 0; i < c.inputs.size(); ++i) before[i] = {c.inputs[i].NamedElsewhere, c.inputs[i].LibraryAPI};
      if (guardBySource(ctx, c, from) + markLibraryApi(ctx, c, from) > 0) {
        for (size_t i = 0; i < c.inputs.size(); ++i) {
          const symInput& in = c.inputs[i];
          const sourceVerdict now{in.NamedElsewhere && !before[i].named, in.LibraryAPI && !before[i].library};
          if (!now.named && !now.library) continue;
          sourceVerdict& v = (*decided)[repoName{in.Repo, in.Name}];
          v.named = now.named;
          v.library = now.library;
        }
      }
    }
    const args filter = DefaultFilter();
    kept->orphans = classify(c, candidates(c.inputs, filter), filter);
    sortOrphans(kept->orphans);
  }
  auto classes = std::make_shared<std::map<repoName, base::Str>>();
  for (const Orphan& o : kept->orphans) {
    if (o.Confidence == "high") classes->emplace(repoName{o.Repo, o.Name}, o.Class);
  }
  // The edit changes props only, so the store keeps its count and its list.
  kept->store = &store;
  kept->count = store.Count();
  kept->list = store.FactsRef().begin();
  {
    std::lock_guard lock(keptMu_);
    kept_ = std::move(kept);
  }
  if (classes->empty() && decided->empty()) return plugin::StoreEdit();
  return plugin::StoreEdit([classes, decided](facts::Store& target) {
    const base::Str named(kNamedElsewhereProp);
    const base::Str library(kLibraryApiProp);
    target.UpdateWhere([&](facts::Fact& f) {
      if (f.kind != "symbol") return;
      const repoName key{f.repo, f.name};
      if (const auto it = classes->find(key); it != classes->end()) f.SetProp("orphan_class", base::Value(it->second));
      if (const auto it = decided->find(key); it != decided->end()) {
        if (it->second.named) f.SetProp(named.view(), base::Value(true));
        if (it->second.library) f.SetProp(library.view(), base::Value(true));
        if (it->second.marker) f.SetProp(kInertMarkerPropName, base::Value(true));
      }
    });
  });
}

}  // namespace tarvo::orphans
