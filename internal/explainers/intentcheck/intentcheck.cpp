/*
 * Judges declared seams against measured cross-repository edges and joins the result with the
 * verdicts on claims, relations, anchors and dependencies. The retired pages are found first,
 * because they decide whether a declared seam counts as living or retired. Seams and edges are
 * then grouped by consuming repository and compared through keys made of target and mechanism. The
 * verdicts go into one list whose order is the order of the calls in Explain. Collected override
 * marks are pointers into the fact list, so that list must outlive them.
 */
#include "internal/explainers/intentcheck/intentcheck.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/explainers/intentcheck/dependencies.h"
#include "internal/explainers/intentcheck/pages.h"

namespace tarvo::explainers::intentcheck {
namespace {

using seamKeySet = std::unordered_set<std::string, base::StrHash, base::StrEq>;
using seamsByOwner = std::map<std::string, std::vector<declaredSeam>, std::less<>>;
using edgesByOwner = std::unordered_map<std::string, std::vector<measuredEdge>, base::StrHash, base::StrEq>;

// Joins the pair with a NUL byte so that different pairs cannot run together: without it ("ab",
// "c") and ("a", "bc") would both give "abc". The reserved size is exact, for example 7 + 1 + 4 =
// 12 bytes for billing and http.
std::string seamKey(std::string_view target, std::string_view via) {
  std::string key;
  key.reserve(target.size() + 1 + via.size());
  key.append(target).push_back('\0');
  key.append(via);
  return key;
}

// Accepts the mark as text or as a bool. Any non-empty text counts as set, whatever it says, and a
// bool counts by its value; an absent property, an empty text or another type means no override.
bool seamOverridden(const facts::Fact& f) {
  const base::Value* v = f.Prop("overridden");
  if (v == nullptr) return false;
  if (const base::Str* s = v->as_string()) return !s->empty();
  if (const bool* b = v->as_bool()) return *b;
  return false;
}

// What one pass over the facts yields. The seam maps are ordered by owner, which is what puts the
// verdicts in label order, and the pointers in `overridden` are borrowed from the list given to
// seamCollect.
struct seamDeclarations {
  bool carries_intent = false;
  RepoSet repos;
  seamsByOwner active;
  seamsByOwner retired;
  std::vector<const facts::Fact*> overridden;
};

// Needs the complete set of retired pages up front: the fact that retires a page may stand after
// the page's seams in the list, and each seam is filed as living or retired as soon as it is met.
seamDeclarations seamCollect(const facts::FactList& all, const PageSet& retired) {
  seamDeclarations d;
  // Spares a set lookup while neighbouring facts share a repository. The facts need not be
  // grouped, since the lookup below still keeps a repository from being added twice.
  std::string_view last_repo;
  for (const facts::Fact& f : all) {
    if (!f.repo.empty() && f.repo.view() != last_repo) {
      last_repo = f.repo.view();
      if (!d.repos.contains(last_repo)) d.repos.emplace(last_repo);
    }
    if (f.kind != "intent") continue;
    d.carries_intent = true;
    // Stands before the filter on seams because any kind of intent fact can carry the mark, a
    // declared dependency for instance.
    if (seamOverridden(f)) d.overridden.push_back(&f);
    if (f.PropString("intent_kind") != "consumes") continue;
    declaredSeam seam{f.PropString("target").str(), f.PropString("via").str(), f.PropString("source").str()};
    const base::Str& owner_prop = f.PropString("intent_owner");
    // A page can declare a seam on behalf of another repository, and then intent_owner names the
    // consumer. When that property is empty, the repository of the fact itself owns the seam.
    const std::string_view owner = owner_prop.empty() ? f.repo.view() : owner_prop.view();
    // The set holds page paths both with and without the repository prefix, so a source written in
    // either form is recognised.
    seamsByOwner& into = retired.contains(seam.source) ? d.retired : d.active;
    auto it = into.find(owner);
    if (it == into.end()) it = into.emplace(std::string(owner), std::vector<declaredSeam>{}).first;
    it->second.push_back(std::move(seam));
  }
  return d;
}

edgesByOwner seamMeasuredEdges(const facts::FactList& all) {
  edgesByOwner out;
  for (const facts::Fact& f : all) {
    if (f.kind != "dependency" || f.PropString("type") != "cross_repo") continue;
    const std::string_view name = f.name.view();
    const size_t arrow = name.find(" -> ");
    // The name must hold exactly one arrow: "api -> billing" gives the target "billing", while "a
    // -> b -> c" leaves the target unclear and is skipped. The 4 is the length of " -> ".
    if (arrow == std::string_view::npos || name.find(" -> ", arrow + 4) != std::string_view::npos) continue;
    measuredEdge edge;
    edge.target = std::string(name.substr(arrow + 4));
    // An edge without any readable mechanism is still kept, with an empty list. It gives no
    // verdict of its own and does not keep a declared seam from being reported missing.
    for (std::string_view via : propTexts(f, "via")) edge.vias.emplace_back(via);
    edge.name = f.name.str();
    out[f.repo.str()].push_back(std::move(edge));
  }
  return out;
}

// Gives callers an empty list for an owner without edges, so they can loop without a special case.
// The static vector keeps that reference valid after the return; otherwise the reference lives as
// long as `edges`.
const std::vector<measuredEdge>& seamEdgesOf(const edgesByOwner& edges, std::string_view owner) {
  static const std::vector<measuredEdge> none;
  auto it = edges.find(owner);
  return it == edges.end() ? none : it->second;
}

facts::Insight seamMisVia(std::string_view owner, const measuredEdge& e, std::string_view via) {
  return factInsight(fmt::format("Intent mis-via: {} reaches {} via {}", owner, e.target, via),
                     fmt::format("{} declares a seam to {}, but not via {} \u2014 the measured edge uses a mechanism "
                                 "the declaration does not name. Correct the declaration or the code; the mismatch "
                                 "itself is exact.",
                                 owner, e.target, base::quote(via)),
                     1.0, e.name, fmt::format("measured via {}; declared vias for {} do not include it", via, e.target),
                     {"Add the via to the declaration if intended", "Remove or migrate the call sites if not"});
}

// Used when the owner declares no living seam to the target at all. The mechanism appears in the
// title alone, so two mechanisms of one edge give two insights with equal descriptions.
facts::Insight seamUnexpected(std::string_view owner, const measuredEdge& e, std::string_view via) {
  return factInsight(fmt::format("Unexpected seam: {} -> {} via {}", owner, e.target, via),
                     fmt::format("{} declares its consumed seams, and {} is not among them \u2014 the graph measures "
                                 "an edge the declaration does not admit. The mismatch is set difference between "
                                 "stated and measured: exact.",
                                 owner, e.target),
                     1.0, e.name, "measured cross-repo edge with no matching declaration",
                     {"Declare the seam if it is intended", "Remove the dependency if it is not"});
}

// There is no edge to cite, so the evidence is the declaration itself, such as "consumes billing
// via http", with the place it was declared as detail. An absence has two possible causes, hence
// 0.8.
facts::Insight seamMissing(std::string_view owner, const declaredSeam& s) {
  return factInsight(fmt::format("Missing intended seam: {} -> {} via {}", owner, s.target, s.via),
                     fmt::format("{} declares it consumes {} via {}, and the graph measures no such edge. Either the "
                                 "architecture drifted from the declaration, or the call is dynamic and extraction "
                                 "cannot see it \u2014 this finding cannot tell which, so its confidence is capped.",
                                 owner, s.target, s.via),
                     0.8, fmt::format("consumes {} via {}", s.target, s.via), "declared in " + s.source,
                     {"Remove the declaration if the seam is gone",
                      "Record an extraction-gap verdict if the call is dynamic"});
}

facts::Insight seamSuperseded(std::string_view owner, const measuredEdge& e, std::string_view via,
                              std::string_view source) {
  return factInsight(
      fmt::format("Superseded intent still measured: {} -> {} via {}", owner, e.target, via),
      "The graph measures this seam, and the only declaration covering it lives on a superseded page \u2014 the "
      "decision behind it was retired, and no living declaration replaced it. Either the code has not caught up "
      "with the superseding decision, or the successor's intent is not declared where tarvo can see it \u2014 this "
      "finding cannot tell which, so its confidence is capped.",
      0.8, e.name, "matching declaration is on superseded page " + std::string(source),
      {"Migrate the code if the superseding decision retires the seam",
       "Declare the seam on the superseding page if it survives the decision"});
}

// Judges just the owners with at least one living seam; a repository that declares none has stated
// nothing its edges could contradict. For each owner, verdicts on measured edges come before those
// on missing seams.
void seamVerdicts(const seamDeclarations& d, const edgesByOwner& edges, plugin::InsightList& out) {
  static const std::vector<declaredSeam> none;
  for (const auto& [owner, active] : d.active) {
    seamKeySet declared, retired_keys;
    std::set<std::string_view> declared_targets;
    for (const declaredSeam& s : active) {
      declared.insert(seamKey(s.target, s.via));
      declared_targets.insert(s.target);
    }
    // Retired seams of the same owner are looked up so that an edge matching one is passed over
    // here. seamSupersededVerdicts reports it, and without this check it would be reported twice.
    auto retired = d.retired.find(owner);
    for (const declaredSeam& s : retired == d.retired.end() ? none : retired->second) {
      retired_keys.insert(seamKey(s.target, s.via));
    }
    // Every measured target, also one whose edge recorded no mechanism.
    std::unordered_map<std::string_view, bool> target_has_mechanism;
    const std::vector<measuredEdge>& measured = seamEdgesOf(edges, owner);
    for (const measuredEdge& e : measured) {
      // Several edges can lead to one target, and one mechanism on any of them is enough. An edge
      // without mechanisms still makes an entry, with the value false.
      target_has_mechanism[e.target] |= !e.vias.empty();
      for (const std::string& via : e.vias) {
        const std::string key = seamKey(e.target, via);
        if (declared.contains(key) || retired_keys.contains(key)) continue;
        // With billing via http as the one declared seam, a measured billing via kafka is a
        // mis-via, and ledger via grpc is unexpected.
        out.push_back(declared_targets.contains(e.target) ? seamMisVia(owner, e, via) : seamUnexpected(owner, e, via));
      }
    }
    for (const declaredSeam& s : active) {
      // A target with no fact in the store is outside the snapshot, so the lack of an edge to it
      // proves nothing. The owner is not tested this way.
      if (!d.repos.contains(s.target)) continue;
      // Any measured mechanism of the target was judged above as a seam of
      // its own, the declared one included.
      if (auto it = target_has_mechanism.find(s.target); it != target_has_mechanism.end() && it->second) continue;
      out.push_back(seamMissing(owner, s));
    }
  }
}

// Covers owners with retired seams, including those without a living one, which seamVerdicts
// passes over. An edge is reported when its key is retired and no living declaration of the same
// owner holds it.
void seamSupersededVerdicts(const seamDeclarations& d, const edgesByOwner& edges, plugin::InsightList& out) {
  static const std::vector<declaredSeam> none;
  for (const auto& [owner, retired] : d.retired) {
    seamKeySet active_keys, reported;
    auto active = d.active.find(owner);
    for (const declaredSeam& s : active == d.active.end() ? none : active->second) {
      active_keys.insert(seamKey(s.target, s.via));
    }
    std::unordered_map<std::string, std::string_view, base::StrHash, base::StrEq> retired_source;
    // When several retired pages declare the same seam, the later entry wins and names the page in
    // the evidence. The stored views point into `d`, which is not changed here.
    for (const declaredSeam& s : retired) retired_source[seamKey(s.target, s.via)] = s.source;
    for (const measuredEdge& e : seamEdgesOf(edges, owner)) {
      for (const std::string& via : e.vias) {
        std::string key = seamKey(e.target, via);
        auto source = retired_source.find(key);
        if (source == retired_source.end() || active_keys.contains(key) || reported.contains(key)) continue;
        out.push_back(seamSuperseded(owner, e, via, source->second));
        // Marks the key so that a second edge, or a mechanism listed twice, gives no second
        // verdict. The key is moved, so this has to stay after its last lookup.
        reported.insert(std::move(key));
      }
    }
  }
}

// Takes the list by value because it reorders it. Sorting by repository and then by fact name
// makes the choice of fact independent of store order: of "consumes billing via http" and "depends
// on express", the first is cited.
void seamOverrideNotices(std::vector<const facts::Fact*> overridden, plugin::InsightList& out) {
  std::stable_sort(overridden.begin(), overridden.end(), [](const facts::Fact* a, const facts::Fact* b) {
    if (a->repo.view() != b->repo.view()) return a->repo.view() < b->repo.view();
    return a->name.view() < b->name.view();
  });
  const facts::Fact* previous = nullptr;
  for (const facts::Fact* f : overridden) {
    // The sort has put facts of one repository side by side, so a look at the last one reported is
    // enough to give one notice per repository.
    if (previous != nullptr && previous->repo.view() == f->repo.view()) continue;
    previous = f;
    facts::Insight notice = factInsight(
        fmt::format("Intent override: cluster config replaces {}'s own declaration", f->repo.view()),
        fmt::format("{} carries its own {}, and the cluster config's intent entry overrides it wholesale for this "
                    "run \u2014 the repo file was not consulted. Informational: an override must never be only in a "
                    "log.",
                    f->repo.view(), "tarvo-intent.yaml"),
        1.0, f->name.view(), "declaration source: cluster config (overriding repo file)",
        {"Delete the cluster entry when the repo file should own its declaration"});
    notice.informational = true;
    out.push_back(std::move(notice));
  }
}

void seamAppend(plugin::InsightList& out, plugin::InsightList more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

// A page is retired by its own status or by a "superseded-by" relation it holds. The relation
// retires the page that carries it, not the one it points to.
PageSet retiredPages(const facts::Store& store) {
  PageSet out;
  for (const facts::Fact& f : store.FactsRef()) {
    if (f.kind != "intent") continue;
    const base::Str& kind = f.PropString("intent_kind");
    const bool retired = (kind == "page" && f.PropString("status") == "superseded") ||
                         (kind == "relation" && f.PropString("rel") == "superseded-by");
    if (!retired) continue;
    // Both spellings go in, for example "api/docs/adr/0001.md" and "docs/adr/0001.md", because
    // declared seams cite their page without the repository prefix.
    out.emplace(f.file.view());
    out.emplace(unprefixedFile(f));
  }
  return out;
}

base::Result<plugin::InsightList> Explainer::Explain(const base::Context&, facts::Store& store) {
  plugin::InsightList out;
  // Held for the whole call: the override marks gathered from it are pointers to its facts and are
  // read in the last step.
  const facts::FactList all = store.FactsRef();
  const PageSet retired = retiredPages(store);
  seamDeclarations declared = seamCollect(all, retired);
  if (!declared.carries_intent) return out;
  const edgesByOwner edges = seamMeasuredEdges(all);

  // The calls from here on fix the order of the output, which tests compare as ordered lists.
  // `declared.repos` is still needed further down, and the override list may be moved out because
  // nothing reads it afterwards.
  seamVerdicts(declared, edges, out);
  seamSupersededVerdicts(declared, edges, out);
  seamAppend(out, claimVerdicts(store, declared.repos, retired));
  seamAppend(out, relationVerdicts(store));
  seamAppend(out, anchorVerdicts(store, declared.repos, retired));
  seamAppend(out, dependencyVerdicts(store));
  seamOverrideNotices(std::move(declared.overridden), out);
  return out;
}

}  // namespace tarvo::explainers::intentcheck
