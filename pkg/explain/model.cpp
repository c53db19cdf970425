// Compute: one pass over the store's facts in place, grouped by kind as they
// come, then the snapshot's insights and the three analysis summaries.

#include <array>
#include <utility>

#include <fmt/format.h>

#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/facts/snapshot.h"
#include "internal/facts/store.h"
#include "pkg/explain/parts.h"

namespace tarvo::explain {
namespace {

using CountMap = std::map<std::string, int64_t, std::less<>>;

// Dependency fact names (package URLs, as the manifest extractor names
// them) of web frameworks whose routes a served API would show.
struct frameworkDependency {
  std::string_view dependency;
  std::string_view framework;
};
// Names are compared whole, so "pkg:pypi/flask" matches but a longer name that merely starts with
// it does not.
constexpr std::array<frameworkDependency, 4> kFrameworkDependencies{{
    {"pkg:pypi/fastapi", "FastAPI"},
    {"pkg:pypi/starlette", "Starlette"},
    {"pkg:pypi/flask", "Flask"},
    {"pkg:pypi/django", "Django"},
}};

std::string_view frameworkOf(std::string_view dependency) {
  for (const frameworkDependency& f : kFrameworkDependencies) {
    if (f.dependency == dependency) return f.framework;
  }
  return {};
}

// The kinds counted, in the order they are reported.
constexpr std::array<std::string_view, 6> kReportedKinds{"module", "symbol", "route", "storage", "dependency",
                                                         "service"};
// The values are indexes into kReportedKinds and must keep its order. kOtherKind has to stay last:
// it equals the number of reported kinds and so sizes the array of counts.
enum kindSlot : size_t { kModule, kSymbol, kRoute, kStorage, kDependency, kService, kOtherKind };

size_t kindSlotOf(std::string_view kind) {
  for (size_t i = 0; i < kReportedKinds.size(); ++i) {
    if (kReportedKinds[i] == kind) return i;
  }
  return kOtherKind;
}

constexpr std::array<std::string_view, 8> kReportedRelations{"declares",  "imports",      "calls",   "implements",
                                                             "depends_on", "instantiates", "injects", "has_method"};

// The slot of an unlisted relation is the size of the table, one past the last count, so a caller
// must check the slot before it indexes with it.
size_t relationSlotOf(std::string_view kind) {
  for (size_t i = 0; i < kReportedRelations.size(); ++i) {
    if (kReportedRelations[i] == kind) return i;
  }
  return kReportedRelations.size();
}

// A text prop's value, or the fallback when it is missing, empty or not a
// text.
std::string_view propOr(const facts::Fact& f, std::string_view key, std::string_view fallback) {
  const base::Str& v = f.PropString(key);
  return v.empty() ? fallback : v.view();
}

// The transparent comparison of CountMap lets the lookup use the view directly; a string is built
// only for a label not seen before.
void countLabel(CountMap& counts, std::string_view label) {
  if (auto it = counts.find(label); it != counts.end()) {
    ++it->second;
  } else {
    counts.emplace(std::string(label), 1);
  }
}

// Modules without a language are left out of the count. The order is the one sortedCounts gives,
// and only the labels are kept.
std::vector<std::string> languagesByPrevalence(const std::vector<const facts::Fact*>& modules) {
  CountMap counts;
  for (const facts::Fact* m : modules) {
    const base::Str& language = m->PropString("language");
    if (!language.empty()) countLabel(counts, language.view());
  }
  std::vector<std::string> out;
  for (LabelCount& lc : sortedCounts(counts)) out.push_back(std::move(lc.Label));
  return out;
}

// What the pass over the store keeps for the steps after it.
struct storePass {
  // There is no element for kOtherKind, so facts of other kinds must be skipped before this is
  // indexed.
  std::array<int64_t, kOtherKind> kinds{};
  std::array<int64_t, kReportedRelations.size()> relations{};
  // These point into the store's own facts and are valid only while the store is alive; Compute
  // holds it until the report is done.
  std::vector<const facts::Fact*> modules;
  std::vector<const facts::Fact*> dependencies;
  CountMap symbolKinds;
  CountMap methods;
  CountMap depSources;
};

// The slot of a text: a store shares one text per kind, so the slot of the
// last text met is kept, and most facts and relations are placed by
// comparing a pointer.
class lastSlot {
 public:
  explicit lastSlot(size_t (*slotOf)(std::string_view)) : slotOf_(slotOf) {}
  size_t of(const base::Str& text) {
    // An equal text at another address only costs a new lookup. The address stands for the text,
    // so the texts must stay in place while this object is in use.
    if (text.data() != last_) {
      last_ = text.data();
      slot_ = slotOf_(text.view());
    }
    return slot_;
  }

 private:
  size_t (*slotOf_)(std::string_view);
  const char* last_ = nullptr;
  size_t slot_ = 0;
};

// The facts' relation lists and props lie all over the heap: they are
// fetched a few facts ahead of the one being read. Always inlined: the
// optimiser drops calls to a function that does nothing but prefetch.
[[gnu::always_inline]] inline void prefetchFact(const facts::Fact* facts, size_t n, size_t i) {
  // The work is split in two: sixteen facts ahead the list and map objects are fetched, and eight
  // ahead those objects are read to find and fetch their elements. Reading them in the first step
  // would wait on the very memory that is being fetched. The bounds checks keep both steps inside
  // the list near its end.
  if (i + 16 < n) {
    const facts::Fact& f = facts[i + 16];
    __builtin_prefetch(f.relations.get());
    __builtin_prefetch(f.props.get());
  }
  if (i + 8 < n) {
    const facts::Fact& f = facts[i + 8];
    // The list may be absent or empty, and then there is no element to fetch.
    if (const facts::RelationList* rels = f.relations.get(); rels != nullptr && !rels->empty()) {
      __builtin_prefetch(rels->data());
    }
    if (const base::ValueMap* props = f.props.get(); props != nullptr && !props->empty()) {
      __builtin_prefetch(&*props->begin());
    }
  }
}

// Collects what later steps need in one walk, but writes the served and outbound route counts
// straight into the report.
storePass passOver(const facts::FactList& facts, Report& r) {
  storePass p;
  // Relations and kinds each keep their own last text, since they alternate in the loop and use
  // different tables.
  lastSlot relationSlot(relationSlotOf), kindSlot(kindSlotOf);
  const facts::Fact* all = facts.begin();
  for (size_t i = 0; i < facts.size(); ++i) {
    prefetchFact(all, facts.size(), i);
    const facts::Fact& f = all[i];
    // Relations are counted before the kind is tested, so those of facts with an unreported kind
    // are included.
    for (const facts::Relation& rel : f.Rels()) {
      if (const size_t slot = relationSlot.of(rel.kind); slot < p.relations.size()) ++p.relations[slot];
    }
    const size_t kind = kindSlot.of(f.kind);
    if (kind == kOtherKind) continue;
    ++p.kinds[kind];
    switch (kind) {
      case kModule:
        p.modules.push_back(&f);
        break;
      case kSymbol:
        countLabel(p.symbolKinds, propOr(f, "symbol_kind", "unknown"));
        break;
      case kRoute: {
        const base::Str& method = f.PropString("method");
        // Upper case puts "get" and "GET" under one label.
        countLabel(p.methods, method.empty() ? std::string("(unspecified)") : base::ascii_upper(method.view()));
        // Only the role "client" makes a route outbound; a missing or different role counts as
        // served.
        ++(f.PropString("role") == "client" ? r.RoutesOutbound : r.RoutesServed);
        break;
      }
      case kDependency:
        p.dependencies.push_back(&f);
        countLabel(p.depSources, propOr(f, "source", "unclassified"));
        break;
      default:
        break;
    }
  }
  return p;
}

// Sorts one insight into the counts and finding groups by its title; the
// first test that matches wins.
void classifyInsight(const facts::Insight& in, Report& r, std::array<FindingGroup, 5>& groups) {
  const std::string_view title = in.title;
  constexpr std::string_view kPattern = "Architecture pattern:";
  constexpr std::string_view kGodClass = "High fan-in symbol:";
  constexpr std::string_view kCallGraph = "Call-graph hotspot:";
  constexpr std::string_view kDeepChain = "Deep dependency chain:";
  constexpr std::string_view kSurface = "Large public surface:";
  constexpr std::string_view kComplexity = "High cyclomatic complexity:";
  if (title.starts_with("Cyclic dependency")) {
    ++r.Cycles;
  } else if (title.starts_with("Layer violation")) {
    ++r.LayerViolations;
  } else if (title.starts_with(kPattern)) {
    std::string pattern(base::trim_space(title.substr(kPattern.size())));
    r.Architectures.push_back({pattern, in.confidence});
    // The comparison is strict, so of two patterns with equal confidence the earlier insight stays
    // the main one. All of them are listed in Architectures.
    if (in.confidence > r.ArchConfidence) {
      r.ArchConfidence = in.confidence;
      r.Architecture = std::move(pattern);
    }
  } else if (title.starts_with("Cross-repo dependencies")) {
    // This is set rather than added to, so the last insight of this sort decides the number.
    r.CrossRepoEdges = firstParenInt(title);
  } else if (title.starts_with(kGodClass)) {
    // The group indexes used from here on are positions in the array that readInsights builds; the
    // two must change together.
    addFinding(groups[0], nameBetween(title, kGodClass, " ("), fmt::format("{} dependents", firstParenInt(title)));
  } else if (title.starts_with(kCallGraph)) {
    addFinding(groups[1], nameBetween(title, kCallGraph, " ("), fanDetail(metricInts(title, "(")));
  } else if (title.starts_with(kDeepChain)) {
    addFinding(groups[2], nameBetween(title, kDeepChain, " ("), fmt::format("depth {}", firstParenInt(title)));
  } else if (title.starts_with(kSurface)) {
    addFinding(groups[3], nameBetween(title, kSurface, " exports"), surfaceDetail(metricInts(title, " exports")));
  } else if (title.starts_with(kComplexity)) {
    addFinding(groups[4], nameBetween(title, kComplexity, " ("),
               fmt::format("complexity {}", firstParenInt(title)));
  }
}

// The directory holding a flagged licence file.
std::string vendoredDir(std::string_view file) {
  std::string dir = base::path::dir(file);
  // Dropping the slash gives one form of the directory whether or not the helper leaves a slash at
  // the end.
  if (dir.ends_with('/')) dir.pop_back();
  return dir;
}

// Count and Files cover all the evidence of the insight, while Top holds just the first five
// entries in the order given. Missing or empty evidence yields no report at all.
std::optional<VendoredReport> vendoredOf(const std::vector<facts::Insight>& insights) {
  for (const facts::Insight& in : insights) {
    if (in.source != "vendored-candidates") continue;
    VendoredReport v;
    if (in.evidence) {
      v.Count = static_cast<int64_t>(in.evidence->size());
      for (const facts::Evidence& ev : *in.evidence) {
        v.Files += leadingInt(ev.detail.view());
        if (v.Top.size() < 5) v.Top.push_back({vendoredDir(ev.file.view()), ev.detail.str()});
      }
    }
    // With seven pieces of evidence, Top holds five and two are omitted.
    v.Omitted = v.Count - static_cast<int64_t>(v.Top.size());
    if (v.Count > 0) return v;
    return std::nullopt;  // only the first such insight is read
  }
  return std::nullopt;
}

void readInsights(const std::vector<facts::Insight>& insights, Report& r) {
  // The order is fixed by the indexes in classifyInsight and is also the order in which the groups
  // are reported.
  std::array<FindingGroup, 5> groups{{{"god classes (high fan-in)", 0, {}},
                                      {"call-graph hotspots", 0, {}},
                                      {"deep dependency chains", 0, {}},
                                      {"large public surfaces", 0, {}},
                                      {"complexity outliers", 0, {}}}};
  for (const facts::Insight& in : insights) classifyInsight(in, r, groups);
  r.Vendored = vendoredOf(insights);
  // Groups without findings are dropped, so the report has no empty headings to deal with.
  for (FindingGroup& g : groups) {
    if (g.Count > 0) r.CodeHealth.push_back(std::move(g));
  }
}

}  // namespace

// The snapshot may be null: the counts still come from the store, and the fields read from the
// snapshot keep their defaults.
Report countReport(const facts::Store& store, const facts::Snapshot* snap) {
  Report r;
  r.TotalFacts = static_cast<int64_t>(store.Count());
  if (snap != nullptr) {
    r.RepoPath = snap->meta.repo_path;
    r.GeneratedAt = snap->meta.generated_at;
    r.Duration = snap->meta.duration;
    if (snap->meta.extractors) r.Extractors = *snap->meta.extractors;
  }

  const facts::FactList facts = store.FactsRef();
  // This must run before the check of RoutesServed below, since it fills that count.
  const storePass p = passOver(facts, r);
  r.Languages = languagesByPrevalence(p.modules);
  for (size_t i = 0; i < kReportedKinds.size(); ++i) {
    // Kinds that do not occur are left out, and the rest keep the order of the table rather than
    // being sorted by size.
    if (p.kinds[i] > 0) r.KindCounts.push_back({std::string(kReportedKinds[i]), p.kinds[i]});
  }
  for (size_t i = 0; i < kReportedRelations.size(); ++i) {
    if (p.relations[i] > 0) r.RelationCounts.push_back({std::string(kReportedRelations[i]), p.relations[i]});
  }
  r.SymbolKinds = sortedCounts(p.symbolKinds);
  // The total covers both roles: three served routes and two outbound calls make five.
  r.Routes = p.kinds[kRoute];
  if (r.Routes > 0) r.RoutesByMethod = sortedCounts(p.methods);
  // The test is on served routes, not on all routes: a repository with only outbound calls and a
  // dependency on Flask still gets "Flask" here. The first matching dependency in store order is
  // taken.
  if (r.RoutesServed == 0) {
    for (const facts::Fact* dep : p.dependencies) {
      if (const std::string_view fw = frameworkOf(dep->name.view()); !fw.empty()) {
        r.RouteGapFramework = fw;
        break;
      }
    }
  }
  r.Storage = p.kinds[kStorage];
  if (!p.dependencies.empty()) r.DepSources = sortedCounts(p.depSources);
  r.Modules = p.kinds[kModule];

  if (snap != nullptr && snap->insights) readInsights(*snap->insights, r);
  computeHotspots(p.modules, p.dependencies, r);
  return r;
}

// Each summary is attached only when it has something to show. An unset DeadCode therefore means
// no candidates, which does not tell whether there was anything to analyse.
void attachSummaries(const facts::Store& store, Report& r) {
  if (metrics::Summary s = metrics::Summarize(&store); s.Analyzed > 0) r.PackageMetrics = std::move(s);
  if (orphans::Summary s = orphans::Summarize(store); s.Candidates > 0) r.DeadCode = s;
  if (perf::Summary s = perf::Summarize(store); s.FunctionsAnalyzed > 0) r.Performance = std::move(s);
}

// Both shared pointers are held until the end, because the steps work on pointers and views into
// the store and the snapshot.
Report Compute(const Source& source) {
  std::shared_ptr<const facts::Store> store = source.Store();
  // An empty store stands in for a missing one, so the steps below can take a reference and the
  // report shows zero facts.
  if (!store) store = std::make_shared<const facts::Store>();
  const std::shared_ptr<const facts::Snapshot> snap = source.Snapshot();
  Report r = countReport(*store, snap.get());
  attachSummaries(*store, r);
  return r;
}

}  // namespace tarvo::explain
