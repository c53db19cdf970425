/*
 * Judges rules that demand at least one edge of a given kind for each member of a component,
 * either leaving the member or landing on it. verdictRequireEdge narrows the members to those the
 * rule applies to, puts them in the scope of a tally and runs one search, which marks the names it
 * finds an edge for. What stays unmarked becomes a violation, unless the snapshot cannot show such
 * edges for the files concerned; those names share one low-confidence skip insight instead. The
 * scope has to be filled before a search starts, since the tally ignores names outside it.
 */
#include "internal/explainers/constraints/requireedge.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "internal/explainers/constraints/memberforms.h"

namespace tarvo::explainers::constraints {
namespace {

// Any direction other than the exact word "inbound", the empty one included, is handled as
// outbound. The search and the wording both ask here, so they cannot disagree.
bool requireEdgeInbound(const rule& r) { return r.direction == "inbound"; }

// Returns a reference, so a component without an entry needs an empty list that outlives the call;
// hence the static.
const FactRefs& requireEdgeEntry(const ByComponent<FactRefs>& by, std::string_view name) {
  static const FactRefs kNone;
  auto it = by.find(name);
  return it == by.end() ? kNone : it->second;
}

// The names in scope and the ones found satisfied among them; done once
// every name in scope is satisfied, so that a walk can stop early.
struct requireEdgeTally {
  // Fixed before the search begins; satisfied stays a subset of it.
  NameSet scope;
  NameSet satisfied;

  // Searches may come upon members that the rule's antecedent has removed. Dropping them here
  // keeps satisfied within scope, which done() relies on; marking a name twice changes nothing.
  void satisfy(std::string_view name) {
    if (scope.contains(name)) satisfied.insert(base::Str(name));
  }
  // Comparing sizes is enough because satisfied is a subset of scope: with a and b in scope and
  // only a satisfied, 1 differs from 2 and the walk goes on.
  bool done() const { return satisfied.size() == scope.size(); }
};

// The members at each file, for the grounded side of inbound edges: the
// names groundedMembers gives, found by one look-up instead of a pass over
// the members per edge.
using requireEdgeFileMembers = std::unordered_map<base::Str, std::vector<base::Str>, base::StrHash, base::StrEq>;

// Several members may stand at one file and all are kept, so an edge grounded on that file
// satisfies each of them. A name listed twice does no harm, as the tally is a set.
requireEdgeFileMembers requireEdgeMembersByFile(const FactRefs& member_facts) {
  requireEdgeFileMembers by_file;
  for (const Fact* m : member_facts) by_file[m->file].push_back(m->name);
  return by_file;
}

// Satisfies the members standing at the file the edge's path target
// grounds onto; false when the edge is no path edge.
bool requireEdgeGround(requireEdgeTally& tally, const requireEdgeFileMembers& by_file, const grounding& ground,
                       std::string_view kind, std::string_view target, const Fact& source) {
  // Whether this is a path edge depends on the source fact as well as on the kind, so a false
  // answer must not be remembered for the target: another source may still qualify.
  if (!pathTargetEdge(kind, source)) return false;
  const std::optional<std::string>& path = ground.resolvedRef(target, source.repo.view());
  // True means that the edge was dealt with as a path edge, not that a member was satisfied; a
  // path that resolves to nothing is settled too and need not be tried again for this repository.
  if (!path) return true;
  if (auto it = by_file.find(std::string_view(*path)); it != by_file.end()) {
    for (const base::Str& name : it->second) tally.satisfy(name.view());
  }
  return true;
}

// Inbound edges from the whole edge list, over the flat edge table: the
// member behind a target is asked once per target, its grounding once per
// (target, repository).
void requireEdgeInboundAll(const rule& r, const FactRefs& edge_facts, resolver& res, const grounding& ground,
                           const requireEdgeFileMembers& by_file, requireEdgeTally& tally) {
  const flatEdges& flat = res.flatEdgesOf(edge_facts);
  const auto via = std::find(flat.kinds.begin(), flat.kinds.end(), std::string_view(r.via));
  // No edge in the table has the demanded kind, so nothing can be satisfied and the caller finds
  // the whole scope open.
  if (via == flat.kinds.end()) return;
  const auto via_kind = static_cast<uint32_t>(via - flat.kinds.begin());
  // What is known of each target: not asked yet, no member behind it but perhaps a file it grounds
  // on, or a member found and marked. Further edges to a settled target add nothing and are
  // skipped.
  enum : uint8_t { kUnasked, kNoMember, kSettled };
  std::vector<uint8_t> behind(flat.targets.size(), kUnasked);
  // Holds the last repository label each target was grounded under, since the same path text may
  // resolve differently per repository. One label is remembered, so targets hit in turn from two
  // repositories are grounded again, which costs time but changes no result.
  std::vector<const char*> grounded_in(flat.targets.size(), nullptr);
  for (const flatEdge& e : flat.edges) {
    if (e.kind != via_kind) continue;
    uint8_t& known = behind[e.target];
    if (known == kSettled) continue;
    const std::string_view target = flat.targets[e.target];
    if (known == kUnasked) {
      // A member found by name takes precedence; grounding on a file is tried only when there is
      // none. requireEdgeInboundFrom keeps the same order, and both must agree.
      if (std::optional<std::string> member = res.memberBehind(r, r.require_edge, target)) {
        tally.satisfy(*member);
        known = kSettled;
        if (tally.done()) return;
        continue;
      }
      known = kNoMember;
    }
    const char* repo = e.fact->repo.c_str();
    // Compares addresses, not text. Equal labels stored at different addresses merely cause a
    // repeated look-up.
    if (grounded_in[e.target] == repo) continue;
    if (requireEdgeGround(tally, by_file, ground, r.via, target, *e.fact)) grounded_in[e.target] = repo;
    if (tally.done()) return;
  }
}

// The search for a rule that names a source component in `to`: it walks the relations of those
// sources alone and asks the resolver for each edge, without the per-target memory of
// requireEdgeInboundAll.
void requireEdgeInboundFrom(const rule& r, const FactRefs& sources, resolver& res, const grounding& ground,
                            const requireEdgeFileMembers& by_file, requireEdgeTally& tally) {
  for (const Fact* f : sources) {
    for (const facts::Relation& rel : f->Rels()) {
      if (rel.kind.view() != r.via) continue;
      if (std::optional<std::string> member = res.memberBehind(r, r.require_edge, rel.target.view())) {
        tally.satisfy(*member);
      } else {
        requireEdgeGround(tally, by_file, ground, rel.kind.view(), rel.target.view(), *f);
      }
      // Leaves both loops, as nothing further can change the tally.
      if (tally.done()) return;
    }
  }
}

// Whether the relation is a via edge that lands where the rule demands.
bool requireEdgeLands(const rule& r, resolver& res, const Fact& fact, const facts::Relation& rel) {
  if (rel.kind.view() != r.via) return false;
  // Without a `to`, any edge of the kind will do, wherever it points. The kind is tested first so
  // that the resolver is not asked about unrelated relations.
  return r.to.empty() || res.target(r, fact, r.to, rel.kind.view(), rel.target.view()).second;
}

// Works in three steps: note which member names have a fact whose `via` edges the census can see,
// mark members by the edges of their own source facts, then try the relations carried by their
// files for those still open. Names without a visible fact end up in skipped.
void requireEdgeOutbound(const rule& r, const FactRefs& member_facts, const FactRefs& carriers,
                         const edgeCensus& census, resolver& res, requireEdgeTally& tally, NameSet& skipped) {
  NameSet measured;
  censusLookup lookup(census);
  for (const Fact* f : member_facts) {
    // One visible fact is enough for a name that several facts bear.
    if (lookup.measures(*f, r.via)) measured.insert(f->name);
  }
  for (const Fact* x : res.sources(r, r.require_edge)) {
    const std::optional<std::string> member = res.memberOfSource(r, *x, r.require_edge);
    if (!member || tally.satisfied.contains(*member)) continue;
    for (const facts::Relation& rel : x->Rels()) {
      if (!requireEdgeLands(r, res, *x, rel)) continue;
      tally.satisfy(*member);
      break;
    }
  }
  // A dependency may be recorded on another fact of the member's file. Such a relation counts for
  // every member at that file: if a and b share it, one carried edge can satisfy both.
  const carriedRelations carried = carriedRelationsByFile(carriers);
  for (const Fact* f : member_facts) {
    if (tally.satisfied.contains(f->name)) continue;
    auto at = carried.find(f->file.view());
    if (at == carried.end()) continue;
    for (const facts::Relation* rel : at->second) {
      // The landing is judged with the member's fact as the source, not the fact that carries the
      // relation.
      if (!requireEdgeLands(r, res, *f, *rel)) continue;
      tally.satisfy(f->name.view());
      break;
    }
  }
  // Walks the scope and not the facts, so a name that has no fact at all also counts as
  // unmeasured.
  for (const base::Str& name : tally.scope) {
    if (!measured.contains(name)) skipped.insert(name);
  }
}

// The title holds the witness, and the description joins the scope and demand clauses into one
// sentence; a change to the wording of either helper has to keep that sentence readable.
Insight requireEdgeViolation(const rule& r, const Fact& fact, const std::string& name) {
  const bool inbound = requireEdgeInbound(r);
  Insight in;
  in.title = r.titled(requireEdgeWitness(name, r));
  in.description = fmt::format(
      "{} is a member of {}{}, so {} — and the graph measures none. The rule is declared, membership is exact, and {} "
      "demonstrably source {} edges elsewhere in this snapshot, so the absence is measured, never extraction "
      "blindness. Because: {}",
      name, r.require_edge, requireEdgeScope(r), requireEdgeDemand(r),
      inbound ? "the searched sources' file kinds" : "facts of this member's file kind", r.via, r.because);
  in.confidence = r.confidence();
  facts::Evidence ev;
  ev.file = fact.file;
  ev.symbol = base::Str(name);
  ev.detail = "no measured " + r.direction + " " + r.via + " edge";
  // The member fact's own line places the member the edge is missing from.
  ev.line = fact.line;
  in.evidence = std::vector<facts::Evidence>{std::move(ev)};
  // An inbound edge starts at some other fact, so the remedy lies with a counterpart; an outbound
  // one has to be added at the member itself.
  in.actions = {inbound ? "Wire a counterpart that makes the demanded edge, or retire the member, if the rule stands"
                        : "Add the demanded edge from the member, or retire it, if the rule stands",
                "Amend the rule on its declaring page if the decision behind it changed"};
  return in;
}

}  // namespace

// Begins with a space because it is set directly behind the component name. With when_via "calls"
// and when_edge_to a and b it gives " that makes a calls edge to a or b"; without an antecedent it
// is empty and leaves no gap.
std::string requireEdgeScope(const rule& r) {
  if (r.when_edge_to.empty()) return "";
  return fmt::format(" that makes a {} edge to {}", r.when_via, fmt::join(r.when_edge_to, " or "));
}

// The component in `to` changes its part with the direction: it is where an inbound edge comes
// from and where an outbound one goes. For member m, via "calls" and to "db" the texts are "m has
// no inbound calls edge from db" and "m has no outbound calls edge into db".
std::string requireEdgeWitness(std::string_view member, const rule& r) {
  if (requireEdgeInbound(r)) {
    if (!r.to.empty()) return fmt::format("{} has no inbound {} edge from {}", member, r.via, r.to);
    return fmt::format("{} has no inbound {} edge", member, r.via);
  }
  if (!r.to.empty()) return fmt::format("{} has no outbound {} edge into {}", member, r.via, r.to);
  return fmt::format("{} has no outbound {} edge", member, r.via);
}

// Worded as a clause to follow "so" in the violation's description, where "it" is the member.
std::string requireEdgeDemand(const rule& r) {
  if (requireEdgeInbound(r)) {
    if (!r.to.empty()) return fmt::format("at least one measured {} edge from {} must land on it", r.via, r.to);
    return fmt::format("at least one measured {} edge must land on it", r.via);
  }
  if (!r.to.empty()) return fmt::format("it must make at least one measured {} edge into {}", r.via, r.to);
  return fmt::format("it must make at least one measured {} edge", r.via);
}

Insight requireEdgeSkipInsight(const NameSet& skipped, const std::vector<std::string>& blind_classes,
                               const memberFactIndex& member_index, const rule& r) {
  std::vector<std::string> names(skipped.begin(), skipped.end());
  // The set has no fixed order; sorting keeps the text and the evidence the same from run to run.
  std::sort(names.begin(), names.end());
  // The cause lies on different sides. Inbound, it is the searched sources, whose blind classes
  // are listed; outbound, it is the members' own file kinds, and blind_classes is empty and
  // unused.
  const std::string cause =
      requireEdgeInbound(r)
          ? fmt::format("the searched sources include file kinds the snapshot measures other edge kinds from but "
                        "never {} ({}), so a missing {} edge cannot be told apart from one those extractors cannot "
                        "see",
                        r.via, fmt::join(blind_classes, ", "), r.via)
          : fmt::format("the snapshot measures no {} edges from any fact of the skipped members' file kinds, so a "
                        "member making none cannot be told apart from one whose extractor does not measure them",
                        r.via);
  Insight in;
  in.title = fmt::format("require_edge rule {} skipped: {} edge visibility unmeasured for {} member(s)", r.id, r.via,
                         names.size());
  in.description = fmt::format(
      "The rule demands an {} {} edge for every member of {}, but {}. The skipped member(s), in name order: {}. No "
      "verdict was reached for them — skipped, never silently compliant, never falsely violated — and this advisory "
      "exists so that the skip cannot be read as compliance. Because: {}",
      r.direction, r.via, r.require_edge, cause, fmt::join(names, ", "), r.because);
  // Well below the 0.9 of an advisory rule's violation, because this reports a lack of knowledge
  // and not a finding.
  in.confidence = 0.4;
  in.evidence = visibilitySkipEvidence(names, member_index, r);
  in.actions = {"Regenerate with an extractor that measures " + r.via +
                    " edges for these file kinds if the rule should verdict here",
                "Narrow the component selectors on the declaring page to the measurable members"};
  return in;
}

std::vector<Insight> verdictRequireEdge(const rule& r, const FactRefs& edge_facts,
                                        const ByComponent<FactRefs>& member_facts,
                                        const ByComponent<FactRefs>& carriers, const ByComponent<NameSet>& members,
                                        const edgeCensus& census, resolver& res, const grounding& ground) {
  const auto names_of = members.find(r.require_edge);
  // An unknown component and one without members both give no insight here.
  if (names_of == members.end() || names_of->second.empty()) return {};
  std::vector<std::string> names(names_of->second.begin(), names_of->second.end());
  std::sort(names.begin(), names.end());
  const FactRefs& facts_of = requireEdgeEntry(member_facts, r.require_edge);
  const memberFactIndex index = indexMemberFacts(facts_of);
  // Stands in for a name without a member fact, so that fact_of can return a reference in every
  // case; being static, it outlives the call.
  static const Fact kRequireEdgeNoFact;
  const auto fact_of = [&](std::string_view name) -> const Fact& {
    auto it = index.find(name);
    return it == index.end() ? kRequireEdgeNoFact : *it->second;
  };

  if (!r.when_edge_to.empty()) {
    // A member that makes none of the when_edge_to edges is outside the rule: it is neither a
    // violation nor skipped.
    std::erase_if(names, [&](const std::string& name) {
      return !factEdgeTo(r.when_via, r.when_edge_to, fact_of(name)).second;
    });
    // Reports the member count before the narrowing: if none of 3 members meets the antecedent,
    // the insight says 3. Returning nothing would look the same as a rule that was met.
    if (names.empty()) return {requireEdgeAntecedentSkipInsight(names_of->second.size(), r)};
  }

  requireEdgeTally tally;
  for (const std::string& name : names) tally.scope.insert(base::Str(name));
  NameSet skipped;
  std::vector<std::string> blind;
  if (requireEdgeInbound(r)) {
    // The sources are held in a local list so that the reference below stays valid; without a `to`
    // that reference goes to edge_facts, which avoids copying the whole list.
    const FactRefs to_sources = r.to.empty() ? FactRefs{} : res.sources(r, r.to);
    const FactRefs& sources = r.to.empty() ? edge_facts : to_sources;
    blind = blindSourceClasses(sources, census, r.via);
    // One blind class among the sources is enough to skip the whole scope, since the edge a member
    // lacks might start in just those files. No search runs then, so no member can be reported as
    // violating.
    if (!blind.empty()) {
      skipped = tally.scope;
    } else {
      const requireEdgeFileMembers by_file = requireEdgeMembersByFile(facts_of);
      if (r.to.empty()) {
        requireEdgeInboundAll(r, edge_facts, res, ground, by_file, tally);
      } else {
        requireEdgeInboundFrom(r, sources, res, ground, by_file, tally);
      }
    }
  } else {
    requireEdgeOutbound(r, facts_of, requireEdgeEntry(carriers, r.require_edge), census, res, tally, skipped);
  }

  std::vector<Insight> out;
  // Follows the sorted names, so violations come out in name order, with the one skip insight for
  // all skipped members after them.
  for (const std::string& name : names) {
    if (tally.satisfied.contains(name) || skipped.contains(name)) continue;
    out.push_back(requireEdgeViolation(r, fact_of(name), name));
  }
  if (!skipped.empty()) out.push_back(requireEdgeSkipInsight(skipped, blind, index, r));
  return out;
}

}  // namespace tarvo::explainers::constraints
