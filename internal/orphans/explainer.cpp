#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/explainers/vendoredcandidates/vendoredcandidates.h"
#include "internal/facts/store.h"
#include "internal/orphans/libraryapi.h"
#include "internal/orphans/inorder.h"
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

// A symbol by repository and name, as the edit finds it: every symbol fact
// of the store is looked up.
using repoName = std::pair<base::Str, base::Str>;
struct repoNameHash {
  size_t operator()(const repoName& k) const noexcept {
    const size_t a = std::hash<base::Str>()(k.first);
    return a ^ (std::hash<base::Str>()(k.second) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};

// What the reading of the sources decided, by symbol: the props the edit
// writes.
struct sourceVerdict {
  bool named = false;
  bool library = false;
  bool marker = false;
};
using verdicts = std::unordered_map<repoName, sourceVerdict, repoNameHash>;
// The class of each high-confidence orphan, which the edit writes.
using orphanClasses = std::unordered_map<repoName, base::Str, repoNameHash>;

// One symbol fact the edit changes: its position in the store's list and
// what it writes there.
struct factEdit {
  uint32_t at = 0;
  const base::Str* orphanClass = nullptr;
  const sourceVerdict* verdict = nullptr;
};

// Symbol facts per range of the look-up of the facts to edit.
constexpr size_t kFactsPerRange = 8192;

// The symbol facts of the list that the edit changes, in list order: every
// symbol fact is looked up, on the workers.
std::vector<factEdit> editsIn(const facts::FactList& list, const orphanClasses& classes, const verdicts& decided) {
  return findInOrder<factEdit>(list.size(), kFactsPerRange, [&](size_t begin, size_t end, std::vector<factEdit>& out) {
    for (size_t i = begin; i < end; ++i) {
      const facts::Fact& f = list[i];
      if (f.kind != "symbol") continue;
      const repoName key{f.repo, f.name};
      factEdit e{static_cast<uint32_t>(i)};
      if (const auto it = classes.find(key); it != classes.end()) e.orphanClass = &it->second;
      if (const auto it = decided.find(key); it != decided.end()) e.verdict = &it->second;
      if (e.orphanClass != nullptr || e.verdict != nullptr) out.push_back(e);
    }
  });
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
  auto decided = std::make_shared<verdicts>();
  {
    collected c;
    if (sources == nullptr) {
      c = collect(store);
    } else {
      const guardSources from{sources->root, sources->repo, sources->prefix, sources->files, sources->tests};
      // The repository's inert markers first, judged from its annotation
      // types alone: what they mark is gathered without them.
      std::vector<std::string> markers;
      if (collected types = collectAnnotationTypes(store); markInertMarkers(ctx, types, from) > 0) {
        for (const symInput& in : types.inputs) {
          if (!in.InertMarker) continue;
          markers.emplace_back(simpleName(in.Name.view()));
          decided->emplace(repoName{in.Repo, in.Name}, sourceVerdict{false, false, true});
        }
      }
      c = collect(store, markers);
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
  auto classes = std::make_shared<orphanClasses>();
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
  // The facts to edit are found here, beside the other analyses; the edit
  // finds them again only in a store other than this one.
  const facts::FactList read = store.FactsRef();
  auto edits = std::make_shared<const std::vector<factEdit>>(editsIn(read, *classes, *decided));
  const facts::Fact* readList = read.begin();
  const size_t readCount = read.size();
  return plugin::StoreEdit([classes, decided, edits, readList, readCount](facts::Store& target) {
    const facts::FactList list = target.FactsRef();
    std::shared_ptr<const std::vector<factEdit>> found = edits;
    if (list.begin() != readList || list.size() != readCount) {
      found = std::make_shared<const std::vector<factEdit>>(editsIn(list, *classes, *decided));
    }
    // The keys as texts of their own, which every edited map shares.
    const base::Str orphanClass("orphan_class");
    const base::Str named(kNamedElsewhereProp);
    const base::Str library(kLibraryApiProp);
    const base::Str marker(kInertMarkerPropName);
    std::vector<size_t> positions;
    positions.reserve(found->size());
    for (const factEdit& e : *found) positions.push_back(e.at);
    target.UpdateAt(positions, [&](size_t k, facts::Fact& f) {
      const factEdit* e = &(*found)[k];
      if (e->orphanClass != nullptr) f.props.mut().set(orphanClass, base::Value(*e->orphanClass));
      if (const sourceVerdict* v = e->verdict) {
        if (v->named) f.props.mut().set(named, base::Value(true));
        if (v->library) f.props.mut().set(library, base::Value(true));
        if (v->marker) f.props.mut().set(marker, base::Value(true));
      }
    });
  });
}

}  // namespace tarvo::orphans
