/*
 * Judges measured edges against four rule forms and turns each breach into an Insight.
 * verdictForbid and verdictAllowOnly start at the near component: the resolver yields its sources,
 * and their relations are then placed. verdictProtect and verdictPrivate start at the far
 * component: they walk a flattened edge list, classify the target first and ask about the source
 * last. The first two also gather targets they could not judge, which end in one advisory, and
 * name the sources concerned in skipped_sources. Breaches of all four are merged by title.
 */
#include "internal/explainers/constraints/edgeforms.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

#include "internal/explainers/constraints/cuts.h"
#include "internal/explainers/constraints/evaluate.h"
#include "internal/explainers/constraints/members.h"
#include "internal/explainers/constraints/witness.h"
#include "internal/intent/constraints.h"

namespace tarvo::explainers::constraints {
namespace {

// The relation kinds the private form examines, whatever the rule's via.
constexpr std::array<std::string_view, 4> kEdgeFormKinds = {"calls", "depends_on", "implements", "imports"};

// One verdict on the edge from `source` to `target`. The evidence carries
// the source fact's line so that the offending edge (for a dependency fact,
// the import) can be placed.
Insight edgeFormVerdict(const rule& r, const Fact& source, std::string_view target, std::string_view kind,
                        std::string description, std::string detail, std::vector<std::string> actions) {
  Insight in;
  // The title holds the source's name, the target and the kind but not the file. Facts named
  // Handler in src/api/a.ts and src/api/b.ts that both call Db.query therefore merge into one
  // verdict with two evidence entries.
  in.title = r.titled(edgeWitness(source.name.view(), target, kind));
  in.description = std::move(description);
  in.confidence = r.confidence();
  in.evidence = std::vector<facts::Evidence>{edgeSourceEvidence(source, target, detail)};
  in.actions = std::move(actions);
  return in;
}

std::string edgeFormJoin(const std::vector<std::string>& items, std::string_view sep) {
  return fmt::format("{}", fmt::join(items, sep));
}

// Merges verdicts by title and appends the ground-skip advisory last.
std::vector<Insight> edgeFormFinish(const rule& r, std::vector<Insight> verdicts,
                                    const std::set<std::string>& ungrounded) {
  // Since ungrounded is a set, an unmeasured target imported by several sources counts once in the
  // advisory.
  std::vector<Insight> out = dedupVerdicts(std::move(verdicts));
  if (!ungrounded.empty()) out.push_back(groundSkipInsight(r, ungrounded));
  return out;
}

// The allow: component is tried before those in only:, so an edge that stays inside it is
// permitted without being listed. The basis returned beside the yes or no is dropped, as a
// permitted edge gets no sentence.
bool allowPlaced(const rule& r, resolver& res, const Fact& fact, std::string_view target) {
  if (res.target(r, fact, r.allow, r.via, target).second) return true;
  for (const std::string& other : r.only) {
    if (res.target(r, fact, other, r.via, target).second) return true;
  }
  return false;
}

// Callers pass the rule's own component as first and its owners or exceptions as rest, so a source
// inside the component is accepted even when rest is empty.
bool edgeFormSourceInAny(const rule& r, resolver& res, const Fact& fact, std::string_view first,
                         const std::vector<std::string>& rest) {
  if (res.source(r, fact, first).second) return true;
  for (const std::string& name : rest) {
    if (res.source(r, fact, name).second) return true;
  }
  return false;
}

// The hidden member names and files of the private form's component: a
// name is hidden when every member fact of it is known non-exported, a file
// when every member fact in it is and nothing in the store is exported
// from it.
struct privateVisibility {
  // The keys are views of text held by the member facts, so this struct must not outlive them.
  std::unordered_map<std::string_view, bool> names;
  std::unordered_map<std::string_view, bool> files;

  bool hiddenName(std::string_view name) const {
    auto it = names.find(name);
    return it != names.end() && it->second;
  }
  bool hiddenFile(std::string_view file) const {
    auto it = files.find(file);
    return it != files.end() && it->second;
  }
};

// The result does not depend on the order of the members: an exported fact overwrites with false,
// while a hidden one writes true only where no entry exists. With Core.twice hidden in a.ts and
// exported in b.ts, the name ends false whichever comes first.
privateVisibility privateVisibilityOf(const FactRefs& members, const std::vector<std::string>& public_patterns,
                                      const fileSet& exported_files) {
  privateVisibility vis;
  for (const Fact* f : members) {
    std::optional<bool> exported;
    if (const bool* b = f->PropAny("exported").as_bool()) exported = *b;
    // Once public patterns are declared, the path replaces the measured property in both
    // directions: exported false becomes visible inside the patterns, exported true hidden outside
    // them. A fact without a file keeps its property.
    if (!public_patterns.empty() && !f->file.empty()) exported = matchConstraintPath(f->file.view(), public_patterns);
    const std::string_view name = f->name.view();
    const std::string_view file = f->file.view();
    // Unknown visibility counts as exported, so a missing measurement can lift hiding but not
    // cause it.
    if (exported.value_or(true)) {
      vis.names[name] = false;
      vis.files[file] = false;
      continue;
    }
    vis.names.try_emplace(name, true);
    // A file listed in exported_files gets no entry here, and hiddenFile reads a missing entry as
    // not hidden.
    if (!vis.files.contains(file) && !exported_files.contains(file)) vis.files[file] = true;
  }
  return vis;
}

// The wording that varies with how the target was reached. phrase stands between target and
// component, as in "Core.secret is a non-exported member of core", and target_sentence follows
// "The rule is declared,".
struct privateCase {
  std::string_view phrase;
  std::string_view target_sentence;
};

constexpr privateCase kPrivateExact = {"is a non-exported member of", "the target membership is exact"};
constexpr privateCase kPrivateMethod = {
    "is a method of a non-exported member of",
    "the target is a method of a member, which the declaration says is the member's"};
constexpr privateCase kPrivateFile = {
    "is a measured file of",
    "the target names no member and grounds on that file, whose every measured fact is non-exported"};

// Per-rule answers by target number (see flatEdges). A path grounding
// depends on the edge's repository as well: the slot keeps the last
// repository's answer (by its interned buffer) and recomputes on another,
// which in a one-repository store never happens.
struct edgeFormPathSlot {
  const char* repo = nullptr;
  bool known = false;
  bool answer = false;
};

// compute runs only when the slot has no answer for this edge's repository. slots needs one entry
// for each target number, as the index is not checked, and must not be shared between rules,
// because an answer belongs to one component.
template <class Compute>
bool edgeFormPathAnswer(std::vector<edgeFormPathSlot>& slots, const flatEdge& e, Compute&& compute) {
  edgeFormPathSlot& slot = slots[e.target];
  const char* repo = e.fact->repo.c_str();
  if (!slot.known || slot.repo != repo) slot = {repo, true, compute()};
  return slot.answer;
}

// What a target name is to a component under one rule: no member, a
// member (or an owned method's member) the component exports, or a hidden
// member reached exactly or through a method.
enum class privateReach : uint8_t { none, visible, exact, method };

// The member behind a target, decided once per rule: the component's
// member names, and its owned methods when the rule lets it own them.
struct edgeFormMembers {
  // Both pointers refer to containers the resolver hands out by reference, so they last only as
  // long as it keeps them. owned is null when the rule does not let the component own methods;
  // check it before reading.
  const NameSet* names;
  const ownedFacts* owned;

  edgeFormMembers(const rule& r, resolver& res, std::string_view component_name)
      : names(&res.memberNames(component_name)),
        owned(res.ownsMethods(r, component_name) ? &res.ownedMethodsOf(component_name) : nullptr) {}

  bool isMember(std::string_view name) const { return names->contains(name); }
  bool isOwnedMethod(std::string_view name) const { return owned != nullptr && owned->ownerOf.contains(name); }

  // Sets member_bit on the target numbers of the members and method_bit on
  // those of the owned methods: a rule walks millions of edges but names a
  // few thousand members, so the members are looked up, not the targets.
  void markTargets(const flatEdges& flat, std::vector<uint8_t>& flags, uint8_t member_bit,
                   uint8_t method_bit) const {
    // The bits are or-ed in, so with member_bit 1 and method_bit 2 a name that is both gets 3, and
    // the reader decides which takes precedence. flags must already be sized to the number of
    // targets.
    for (const auto& name : *names) flat.eachNumberOf(name.view(), [&](uint32_t n) { flags[n] |= member_bit; });
    if (owned == nullptr) return;
    for (const auto& [method, owner] : owned->ownerOf) {
      flat.eachNumberOf(method, [&](uint32_t n) { flags[n] |= method_bit; });
    }
  }
};

}  // namespace

facts::Evidence edgeSourceEvidence(const Fact& source, std::string_view fact, std::string_view detail) {
  facts::Evidence ev;
  ev.file = source.file;
  ev.symbol = source.name;
  ev.fact = base::Str(fact);
  ev.detail = base::Str(detail);
  ev.line = source.line;
  return ev;
}

bool matchesAnyBoundedName(std::string_view target, const std::vector<std::string>& patterns) {
  // For Runner#exec the separator is at 6 and the short part is exec. A target ending in a
  // separator leaves an empty short part, which is still a valid view.
  const size_t sep = target.find_last_of(".#");
  for (const std::string& pattern : patterns) {
    if (intent::MatchBoundedName(target, pattern)) return true;
    if (sep != std::string_view::npos && pattern.find_first_of(".#") == std::string::npos &&
        intent::MatchBoundedName(target.substr(sep + 1), pattern)) {
      return true;
    }
  }
  return false;
}

// Reports the edges of the rule's kind that leave the forbid: component and reach the far end,
// which is either a component the resolver must place the target in or a list of names matched
// against the target's text. skipped_sources belongs to the caller; it is added to and not
// cleared.
std::vector<Insight> verdictForbid(const rule& r, resolver& res, const grounding& ground,
                                   std::set<std::string>& skipped_sources) {
  // A non-empty to_name takes precedence over to:. That branch matches text, needs no grounding
  // and adds nothing to the advisory.
  const bool by_name = !r.to_name.empty();
  const std::string far_end = by_name ? edgeFormJoin(r.to_name, " or ") : r.to;
  std::vector<Insight> verdicts;
  std::set<std::string> ungrounded;
  for (const Fact* f : res.sources(r, r.forbid)) {
    const auto [source_basis, accepted] = res.source(r, *f, r.forbid);
    if (!accepted) continue;
    for (const facts::Relation& rel : f->Rels()) {
      // A call recorded by both a file's reference fact and a member of that file would otherwise
      // appear twice under different source names; restatedByMember leaves it to the member.
      if (rel.kind.view() != r.via || res.restatedByMember(r.forbid, *f, rel)) continue;
      const std::string_view target = rel.target.view();
      std::string basis_sentence;
      if (by_name) {
        if (!matchesAnyBoundedName(target, r.to_name)) continue;
        // With receiver none, exec is judged and os.exec passed over. Other values, including an
        // empty one, keep both.
        if (r.receiver == "none" && target.find_first_of(".#") != std::string_view::npos) continue;
        basis_sentence = "the edge target the near end recorded matches the named literal";
      } else {
        const auto [target_basis, lands] = res.target(r, *f, r.to, rel.kind.view(), target);
        // Missing the forbidden component is no breach. The edge counts towards the advisory only
        // if its target is also ungroundable, since then nobody can say where it leads.
        if (!lands) {
          if (ground.ungroundable(rel.kind.view(), target, *f)) {
            ungrounded.emplace(target);
            skipped_sources.emplace(f->name.view());
          }
          continue;
        }
        basis_sentence = edgeBasis(source_basis, target_basis);
      }
      verdicts.push_back(
          edgeFormVerdict(r, *f, target, r.via,
                          fmt::format("{} must not reach {} via {}, and the graph measures "
                                      "exactly this edge. The rule is declared, "
                                      "{}, so this is a decided-rule breach, not a heuristic. "
                                      "Because: {}",
                                      r.forbid, far_end, r.via, basis_sentence, r.because),
                          "forbidden " + r.via + " edge",
                          {cutForEdge(res, by_name ? std::string_view{} : std::string_view(r.to), target, *f),
                           "Remove or reroute the edge if the rule stands",
                           "Amend the rule on its declaring page if the decision behind it "
                           "changed"}));
    }
  }
  return edgeFormFinish(r, std::move(verdicts), ungrounded);
}

// The reverse of verdictForbid: landing in no permitted component is the breach. Failing to place
// a target therefore proves nothing until the target is known to be measured or to resolve, which
// is why that test comes before allowPlaced.
std::vector<Insight> verdictAllowOnly(const rule& r, resolver& res, const kindNames& measured_names,
                                      const grounding& ground, std::set<std::string>& skipped_sources) {
  const std::string only = edgeFormJoin(r.only, ", ");
  std::vector<Insight> verdicts;
  std::set<std::string> ungrounded;
  for (const Fact* f : res.sources(r, r.allow)) {
    const auto [source_basis, accepted] = res.source(r, *f, r.allow);
    if (!accepted) continue;
    for (const facts::Relation& rel : f->Rels()) {
      if (rel.kind.view() != r.via || res.restatedByMember(r.allow, *f, rel)) continue;
      const std::string_view target = rel.target.view();
      const bool measured = measured_names.contains(target);
      // Unknown targets split two ways: an import such as left-pad is ungroundable and goes to the
      // advisory, while a call such as leftPad to an undeclared function is dropped without trace.
      if (!measured && !ground.resolves(rel.kind.view(), target, *f)) {
        if (ground.ungroundable(rel.kind.view(), target, *f)) {
          ungrounded.emplace(target);
          skipped_sources.emplace(f->name.view());
        }
        continue;
      }
      if (allowPlaced(r, res, *f, target)) continue;
      const std::string_view target_part = measured ? "the target names a measured fact"
                                                    : "the target names no measured fact and grounds on the "
                                                      "measured file it names";
      verdicts.push_back(
          edgeFormVerdict(r, *f, target, r.via,
                          fmt::format("{} may reach only {} via {}, and the graph measures "
                                      "this edge landing in none of them. The "
                                      "rule is declared, {}, and {}, so this is a decided-rule "
                                      "breach, not a heuristic. Because: {}",
                                      r.allow, only, r.via, sourcePhrase(source_basis), target_part, r.because),
                          "disallowed " + r.via + " edge",
                          {"Reroute the edge into an allowed component if the rule stands",
                           "Widen only: on the declaring page if the decision behind it "
                           "changed"}));
    }
  }
  return edgeFormFinish(r, std::move(verdicts), ungrounded);
}

// Starts from the edges because an offender can sit anywhere, even in no component. Tables filled
// before the loop classify the target, so the source is resolved only for edges that land. A
// target that cannot be grounded just does not land; this form gives no advisory.
std::vector<Insight> verdictProtect(const rule& r, const FactRefs& edge_facts, resolver& res) {
  const std::string owners = edgeFormJoin(r.owners, ", ");
  std::vector<Insight> verdicts;
  // resolver::target, taken apart so that what depends on the target name
  // alone is asked once per name and the path grounding once per
  // (repository, name).
  const flatEdges& flat = res.flatEdgesOf(edge_facts);
  const edgeFormMembers protected_members(r, res, r.protect);
  enum : uint8_t { kMember = 1, kMethod = 2 };
  std::vector<uint8_t> by_name(flat.targets.size(), 0);
  protected_members.markTargets(flat, by_name, kMember, kMethod);
  std::vector<edgeFormPathSlot> by_path(flat.targets.size());
  std::vector<uint8_t> via_kind(flat.kinds.size());
  for (size_t k = 0; k < flat.kinds.size(); ++k) via_kind[k] = flat.kinds[k] == r.via;
  // The number is the basis that reverseBasis words: 0 for a member by name, 1 for an owned
  // method, 2 for a file the target grounds on. The basis beside false is not read.
  const auto landing = [&](const flatEdge& e) -> std::pair<basis, bool> {
    const std::string_view target = flat.targets[e.target];
    const uint8_t known = by_name[e.target];
    // The member bit alone does not decide, as memberAtCarriedFile also looks at the fact carrying
    // the edge. When it refuses, the edge can still land as an owned method or by path.
    if ((known & kMember) != 0 && res.memberAtCarriedFile(r.protect, target, *e.fact)) return {0, true};
    if ((known & kMethod) != 0) return {1, true};
    const std::string_view kind = flat.kinds[e.kind];
    if (!pathTargetEdge(kind, *e.fact)) return {0, false};
    if (edgeFormPathAnswer(
            by_path, e, [&] { return res.ground().inComponent(kind, target, r.protect, res.components(), *e.fact); })) {
      return {2, true};
    }
    return {0, false};
  };
  for (const flatEdge& e : flat.edges) {
    if (!via_kind[e.kind]) continue;
    const Fact* f = e.fact;
    const std::string_view target = flat.targets[e.target];
    const auto [target_basis, lands] = landing(e);
    if (!lands) continue;
    if (edgeFormSourceInAny(r, res, *f, r.protect, r.owners)) continue;
    verdicts.push_back(edgeFormVerdict(
        r, *f, target, r.via,
        fmt::format("Only {} may reach members of {} via {}, and the graph "
                    "measures this edge arriving from "
                    "outside every owner. The rule is declared, {}, so this is "
                    "a decided-rule breach, not a "
                    "heuristic. Because: {}",
                    owners, r.protect, r.via, reverseBasis(target_basis, "owners:"), r.because),
        "unowned " + r.via + " edge",
        {cutForEdge(res, r.protect, target, *f), "Route the access through an owning component if the rule stands",
         "Add the source's component to owners: on the declaring page if the "
         "decision behind it changed"}));
  }
  return dedupVerdicts(std::move(verdicts));
}

// Reads kEdgeFormKinds in place of the rule's via, so a rule written for calls also reports a
// depends_on edge. A component that is unknown or has no member facts yields no verdicts.
std::vector<Insight> verdictPrivate(const rule& r, const FactRefs& edge_facts, resolver& res,
                                    const ByComponent<FactRefs>& member_facts, const fileSet& exported_files) {
  const auto comp = res.components().find(r.private_);
  const auto members = member_facts.find(r.private_);
  if (comp == res.components().end() || members == member_facts.end()) return {};
  const privateVisibility vis = privateVisibilityOf(members->second, comp->second.public_, exported_files);
  const std::string except_clause =
      r.except.empty() ? std::string() : fmt::format(" (or except: {})", edgeFormJoin(r.except, ", "));
  const auto hidden_file = [&vis](std::string_view file) { return vis.hiddenFile(file); };
  // The member behind a target depends on the name alone, so the members
  // and owned methods mark their target numbers up front (a member's own
  // name wins over its being another's method); the file grounding depends
  // on the repository and the name, and is asked once per pair.
  const edgeFormMembers private_members(r, res, r.private_);
  const flatEdges& flat = res.flatEdgesOf(edge_facts);
  // The reach plus one; 0 where the target names no member.
  std::vector<uint8_t> by_name(flat.targets.size(), 0);
  // member is the one whose visibility counts and name the target to mark; for an owned method
  // these are Repo and Repo#save. visible is stored as 2, exact as 3 and method as 4, which leaves
  // 0 for unmarked targets.
  const auto mark = [&](std::string_view name, std::string_view member, privateReach hidden) {
    const privateReach reach = vis.hiddenName(member) ? hidden : privateReach::visible;
    flat.eachNumberOf(name, [&](uint32_t n) { by_name[n] = static_cast<uint8_t>(reach) + 1; });
  };
  // Methods go before members because mark overwrites; in the reverse order a member that is also
  // another's method would take that owner's visibility.
  if (private_members.owned != nullptr) {
    for (const auto& [method, owner] : private_members.owned->ownerOf) mark(method, owner, privateReach::method);
  }
  for (const auto& name : *private_members.names) mark(name.view(), name.view(), privateReach::exact);
  std::vector<edgeFormPathSlot> by_path(flat.targets.size());
  std::vector<uint8_t> examined_kind(flat.kinds.size());
  for (size_t k = 0; k < flat.kinds.size(); ++k) {
    examined_kind[k] = std::find(kEdgeFormKinds.begin(), kEdgeFormKinds.end(), flat.kinds[k]) != kEdgeFormKinds.end();
  }
  std::vector<Insight> verdicts;
  for (const flatEdge& e : flat.edges) {
    if (!examined_kind[e.kind]) continue;
    const Fact* f = e.fact;
    const std::string_view kind = flat.kinds[e.kind];
    const uint8_t known = by_name[e.target];
    const privateReach reach = known == 0 ? privateReach::none : static_cast<privateReach>(known - 1);
    const privateCase* reached = nullptr;
    // A visible member ends the matter before any path grounding, so the hidden state of a file
    // cannot turn it into a breach.
    if (reach == privateReach::visible) continue;
    if (reach == privateReach::exact) {
      reached = &kPrivateExact;
    } else if (reach == privateReach::method) {
      reached = &kPrivateMethod;
    } else if (pathTargetEdge(kind, *f)) {
      if (!edgeFormPathAnswer(
              by_path, e, [&] { return res.ground().resolvedPathIn(kind, flat.targets[e.target], hidden_file, *f); })) {
        continue;
      }
      reached = &kPrivateFile;
    } else {
      continue;
    }
    const std::string_view target = flat.targets[e.target];
    if (edgeFormSourceInAny(r, res, *f, r.private_, r.except)) continue;
    // Title and texts use the edge's own kind, since r.via may name a different one.
    verdicts.push_back(edgeFormVerdict(
        r, *f, target, kind,
        fmt::format("{} {} {}, reachable only from inside the component{}, and "
                    "the graph measures this {} edge "
                    "arriving from outside. The rule is declared, {}, and the "
                    "visibility is the extractor's own "
                    "measurement, so this is a decided-rule breach, not a "
                    "heuristic. Because: {}",
                    target, reached->phrase, r.private_, except_clause, kind, reached->target_sentence, r.because),
        fmt::format("reach into a non-exported member via {}", kind),
        {cutForEdge(res, r.private_, target, *f),
         "Route the access through the component's exported surface if the "
         "rule stands",
         "Add the source's component to except: on the declaring page if the "
         "decision behind it changed"}));
  }
  return dedupVerdicts(std::move(verdicts));
}

}  // namespace tarvo::explainers::constraints
