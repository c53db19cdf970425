/*
 * Reports members of a protocol component that make an edge into a later declared step without an
 * edge into every earlier one. verdictProtocol gathers, for each member name, the steps reached by
 * relations carried in its files and by its own and its methods' edges, then looks for gaps before
 * the last step reached. The census says which edge kinds each class of files, a repository plus a
 * lower-cased extension, has shown at all. A member whose classes never show the rule's kind is
 * put in one shared skip insight instead of being judged. Hash look-ups use a raw key with the
 * extension as written, and the lower-cased class is derived only on a miss.
 */
#include "internal/explainers/constraints/protocol.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include "internal/facts/lower.h"

namespace tarvo::explainers::constraints {
namespace {

// The rule edge kinds the census records; a bit each.
constexpr std::array<std::string_view, 4> kProtocolRuleEdgeKinds = {"calls", "depends_on", "implements", "imports"};

// Position i in the list becomes bit i, so "implements" at index 2 gives 4. Zero means the census
// does not record the kind. A uint8_t has room for eight kinds.
uint8_t protocolKindBit(std::string_view kind) {
  for (size_t i = 0; i < kProtocolRuleEdgeKinds.size(); ++i) {
    if (kind == kProtocolRuleEdgeKinds[i]) return static_cast<uint8_t>(1U << i);
  }
  return 0;
}

// The extension as written: the last "." met scanning back before any "/".
std::string_view protocolRawExtension(std::string_view file) {
  // Counting i down from size() to 1 and reading i - 1 keeps the unsigned index from wrapping.
  // "src/x.test.ts" gives ".ts", and "pkg.d/Makefile" gives nothing because the slash is met
  // first.
  for (size_t i = file.size(); i > 0; --i) {
    const char c = file[i - 1];
    if (c == '/') return {};
    if (c == '.') return file.substr(i - 1);
  }
  return {};
}

// Repository, NUL, extension as written: one key per raw class.
void protocolRawKey(std::string& key, const Fact& fact) {
  // Overwrites the caller's buffer, so a loop can reuse one string. The NUL keeps repository and
  // extension from running together, and protocolClassOfRawKey splits at the first one.
  key.assign(fact.repo.view());
  key.push_back('\0');
  key.append(protocolRawExtension(fact.file.view()));
}

// Several raw keys may fold into one class: ".TS" and ".ts" of one repository both become ".ts".
// Callers that collect by class therefore have to merge.
edgeClass protocolClassOfRawKey(std::string_view key) {
  const size_t nul = key.find('\0');
  edgeClass c;
  c.repo = std::string(key.substr(0, nul));
  c.ext = facts::ToLower(key.substr(nul + 1));
  return c;
}

// What one member has shown of the protocol so far.
struct protocolProgress {
  // One flag per step of the rule, in declared order.
  std::vector<char> reached;
  // The highest basis met so far on either side; both feed the wording of the violation, not the
  // decision.
  basis target_basis = 0;
  basis source_basis = 0;
  // Set once any fact of the member lies in a file class that shows the rule's edge kind. Without
  // it no verdict is given.
  bool measured = false;
};

class protocolJudge {
 public:
  // Keeps references only, so the rule and the resolver must outlive the judge, and the rule's
  // steps must not change while flags are sized to them.
  protocolJudge(const rule& r, resolver& res) : r_(r), res_(res) {}

  protocolProgress& of(std::string_view member) {
    auto it = progress_.find(member);
    if (it == progress_.end()) {
      it = progress_.emplace(base::Str(member), protocolProgress{}).first;
      // Sized here because reach() writes by step index without checking. References returned
      // earlier stay valid, since unordered_map does not move its elements when it grows.
      it->second.reached.assign(r_.steps.size(), 0);
    }
    return it->second;
  }

  // Marks every step the relation lands in, with `fact` as the edge's
  // source.
  void reach(protocolProgress& p, const Fact& fact, const facts::Relation& rel) {
    // Does not stop at the first hit: components may overlap, and one relation can then satisfy
    // several steps.
    for (size_t i = 0; i < r_.steps.size(); ++i) {
      const auto [b, lands] = res_.target(r_, fact, r_.steps[i], rel.kind.view(), rel.target.view());
      if (!lands) continue;
      p.reached[i] = 1;
      p.target_basis = std::max(p.target_basis, b);
    }
  }

  // Never creates an entry, so null means that neither a fact nor an edge of this member was seen.
  const protocolProgress* find(std::string_view member) const {
    auto it = progress_.find(member);
    return it == progress_.end() ? nullptr : &it->second;
  }

 private:
  const rule& r_;
  resolver& res_;
  std::unordered_map<base::Str, protocolProgress, base::StrHash, base::StrEq> progress_;
};

std::string protocolStepOrder(const rule& r) { return fmt::format("{}", fmt::join(r.steps, " -> ")); }

// last and nearest are zero-based indexes into r.steps; the text shows last + 1. The missing list
// names every gap, while title and evidence name only the nearest one.
Insight protocolViolation(const rule& r, const Fact& fact, std::string_view name, const protocolProgress& p,
                          size_t last, const std::vector<std::string>& missing, size_t nearest) {
  const std::string& reached = r.steps[last];
  const std::string& prerequisite = r.steps[nearest];
  const std::string missing_list = fmt::format("{}", fmt::join(missing, ", "));
  Insight in;
  in.title = r.titled(fmt::format("{} {} {} without {}", name, r.via, reached, prerequisite));
  in.description = fmt::format(
      "{} is a member of {} and makes a measured {} edge into {}, step {} of the declared order {} — so it must also "
      "make {} edges into every earlier step, and the graph measures none into {}. This is structural protocol "
      "conformance, not runtime ordering: the verdict says the member references a later step's surface without "
      "referencing every prerequisite step's surface, which a static fact graph can decide; whether the steps "
      "execute in order at runtime it cannot see and does not claim. The rule is declared, {}, and facts of this "
      "member's file kind demonstrably source {} edges elsewhere in this snapshot, so each absence is measured, "
      "never extraction blindness. Because: {}",
      name, r.protocol, r.via, reached, last + 1, protocolStepOrder(r), r.via, missing_list,
      edgeBasis(p.source_basis, p.target_basis), r.via, r.because);
  in.confidence = r.confidence();
  facts::Evidence ev;
  ev.file = fact.file;
  ev.symbol = base::Str(name);
  ev.fact = base::Str(prerequisite);
  ev.detail = fmt::format("reaches step {} with no {} edge into prerequisite {}", reached, r.via, prerequisite);
  in.evidence = std::vector<facts::Evidence>{std::move(ev)};
  in.actions = {fmt::format("Wire the member's {} edge(s) into {} if the rule stands", r.via, missing_list),
                "Amend the step order on the declaring page if the decision behind it changed"};
  return in;
}

// Returns a reference to a static empty list for an unknown component, so callers can hold the
// result and loop over it without a null check.
const FactRefs& protocolEntry(const ByComponent<FactRefs>& by, std::string_view name) {
  static const FactRefs kNone;
  auto it = by.find(name);
  return it == by.end() ? kNone : it->second;
}

}  // namespace

memberFactIndex indexMemberFacts(const FactRefs& member_facts) {
  memberFactIndex index;
  index.reserve(member_facts.size());
  // try_emplace keeps the first fact of a name, so with several facts sharing a name the input
  // order decides which file the evidence cites.
  for (const Fact* f : member_facts) index.try_emplace(f->name, f);
  return index;
}

carriedRelations carriedRelationsByFile(const FactRefs& carriers) {
  carriedRelations by_file;
  for (const Fact* f : carriers) {
    if (f->Rels().empty()) continue;
    auto& rels = by_file[f->file];
    // Stores pointers to the facts' own relations, so the carriers must outlive the returned map.
    // Relations of several carriers in one file end up in one list.
    for (const facts::Relation& rel : f->Rels()) rels.push_back(&rel);
  }
  return by_file;
}

edgeClass edgeClassOf(const Fact& fact) {
  return {std::string(fact.repo.view()), facts::ToLower(protocolRawExtension(fact.file.view()))};
}

// For example ".ts files in web", or just "extensionless files" when both parts are empty.
std::string describeEdgeClass(const edgeClass& c) {
  std::string out = c.ext.empty() ? std::string("extensionless files") : c.ext + " files";
  if (!c.repo.empty()) out += " in " + c.repo;
  return out;
}

edgeCensus edgeClassCensus(const FactRefs& edge_facts) {
  // Gathered by raw class first: a million facts cost a million hash
  // look-ups, not a million lower-casings and tree searches.
  std::unordered_map<std::string, uint8_t, base::StrHash, base::StrEq> by_raw;
  // One buffer serves all facts, and a new key string is stored only the first time a raw class is
  // seen.
  std::string key;
  for (const Fact* f : edge_facts) {
    uint8_t bits = 0;
    for (const facts::Relation& rel : f->Rels()) bits |= protocolKindBit(rel.kind.view());
    // A class whose facts show none of the four kinds gets no census entry at all, which
    // blindSourceClasses treats differently from an entry that lacks one kind.
    if (bits == 0) continue;
    protocolRawKey(key, *f);
    auto it = by_raw.find(std::string_view(key));
    if (it == by_raw.end()) it = by_raw.emplace(key, 0).first;
    it->second |= bits;
  }
  edgeCensus census;
  for (const auto& [raw, bits] : by_raw) {
    // Raw keys that differ only in case meet here and their kinds are united: calls seen in ".TS"
    // and imports seen in ".ts" both end up under ".ts".
    auto& kinds = census[protocolClassOfRawKey(raw)];
    for (size_t i = 0; i < kProtocolRuleEdgeKinds.size(); ++i) {
      if ((bits & (1U << i)) != 0) kinds.emplace(kProtocolRuleEdgeKinds[i]);
    }
  }
  return census;
}

// Caches the answer per raw key, null for absent classes included, so lower-casing and the tree
// search run once per key. The cached pointers lead into the census, which must outlive the lookup
// unchanged. key_ is a scratch buffer, so calls on one lookup must not overlap.
const edgeCensus::mapped_type* censusLookup::kindsOf(const Fact& fact) {
  protocolRawKey(key_, fact);
  if (auto it = by_raw_.find(std::string_view(key_)); it != by_raw_.end()) return it->second;
  const auto entry = census_->find(protocolClassOfRawKey(key_));
  const edgeCensus::mapped_type* kinds = entry == census_->end() ? nullptr : &entry->second;
  by_raw_.emplace(key_, kinds);
  return kinds;
}

bool censusLookup::measures(const Fact& fact, std::string_view kind) {
  const auto* kinds = kindsOf(fact);
  // False both for a class the census does not know and for one that shows only other kinds.
  return kinds != nullptr && kinds->contains(kind);
}

std::vector<std::string> blindSourceClasses(const FactRefs& sources, const edgeCensus& census,
                                            std::string_view kind) {
  // Raw class -> whether it is blind, asked once per raw class.
  std::unordered_map<std::string, bool, base::StrHash, base::StrEq> seen;
  std::set<edgeClass> blind;
  std::string key;
  for (const Fact* f : sources) {
    protocolRawKey(key, *f);
    if (seen.contains(std::string_view(key))) continue;
    edgeClass c = protocolClassOfRawKey(key);
    const auto entry = census.find(c);
    // Blind means that the class shows some rule edge kind but not this one. A class missing from
    // the census is not reported, although measures() would answer false for it.
    const bool is_blind = entry != census.end() && !entry->second.empty() && !entry->second.contains(kind);
    seen.emplace(key, is_blind);
    if (is_blind) blind.insert(std::move(c));
  }
  std::vector<std::string> out;
  out.reserve(blind.size());
  for (const edgeClass& c : blind) out.push_back(describeEdgeClass(c));
  // The set is ordered by class, but the descriptions start with the extension, so they are sorted
  // again as text.
  std::stable_sort(out.begin(), out.end());
  return out;
}

std::vector<facts::Evidence> visibilitySkipEvidence(const std::vector<std::string>& names,
                                                    const memberFactIndex& member_index, const rule& r) {
  // The rule's own evidence comes first, then one entry per name in the order given. A name
  // without a member fact still gets an entry, with its file left unset.
  std::vector<facts::Evidence> evidence{ruleEvidence(r)};
  for (const std::string& name : names) {
    facts::Evidence ev;
    if (auto it = member_index.find(name); it != member_index.end()) ev.file = it->second->file;
    ev.symbol = base::Str(name);
    ev.detail = r.via + " edge visibility unmeasured";
    evidence.push_back(std::move(ev));
  }
  return evidence;
}

Insight protocolSkipInsight(const NameSet& skipped, const memberFactIndex& member_index, const rule& r) {
  std::vector<std::string> names(skipped.begin(), skipped.end());
  // Sorted so that title, description and evidence come out the same on every run, whatever order
  // the set yields.
  std::sort(names.begin(), names.end());
  Insight in;
  in.title = fmt::format("protocol rule {} skipped: {} edge visibility unmeasured for {} member(s)", r.id, r.via,
                         names.size());
  in.description = fmt::format(
      "The rule binds members of {} to the declared step order {} over {} edges, but the snapshot measures no {} "
      "edges from any fact of the skipped members' file kinds, so a member referencing no step cannot be told apart "
      "from a step-skipping caller whose extractor does not measure the references. The skipped member(s), in name "
      "order: {}. No verdict was reached for them — skipped, never silently compliant, never falsely violated — and "
      "this advisory exists so that the skip cannot be read as compliance. Because: {}",
      r.protocol, protocolStepOrder(r), r.via, r.via, fmt::join(names, ", "), r.because);
  // A fixed value, whereas a violation takes its confidence from the rule.
  in.confidence = 0.4;
  in.evidence = visibilitySkipEvidence(names, member_index, r);
  in.actions = {"Regenerate with an extractor that measures " + r.via +
                    " edges for these file kinds if the rule should verdict here",
                "Narrow the protocol component's selectors on the declaring page to the measurable members"};
  return in;
}

// Works in three steps: relations carried by the members' files, then edges of the members and
// their methods, then a verdict per name in sorted order. The first two only add to the judge, so
// no verdict may be taken before both have finished.
std::vector<Insight> verdictProtocol(const rule& r, const ByComponent<FactRefs>& member_facts,
                                     const ByComponent<FactRefs>& carriers, const ByComponent<NameSet>& members,
                                     const edgeCensus& census, resolver& res) {
  const auto names_of = members.find(r.protocol);
  // A component without members yields nothing at all, not even a skip insight.
  if (names_of == members.end() || names_of->second.empty()) return {};
  std::vector<std::string> names(names_of->second.begin(), names_of->second.end());
  std::sort(names.begin(), names.end());
  const FactRefs& facts_of = protocolEntry(member_facts, r.protocol);
  const memberFactIndex index = indexMemberFacts(facts_of);
  const carriedRelations carried = carriedRelationsByFile(protocolEntry(carriers, r.protocol));

  protocolJudge judge(r, res);
  censusLookup lookup(census);
  for (const Fact* f : facts_of) {
    protocolProgress& p = judge.of(f->name.view());
    // A name may have several facts, and one in a measuring file class is enough. The second pass
    // never sets this flag, so edges found there cannot make an unmeasured member judgeable.
    if (lookup.measures(*f, r.via)) p.measured = true;
    auto at = carried.find(f->file.view());
    if (at == carried.end()) continue;
    // A relation carried by a file counts for every member fact in that file, with the member fact
    // passed as the source. Two classes in one file thus share its imports.
    for (const facts::Relation* rel : at->second) {
      if (rel->kind.view() == r.via) judge.reach(p, *f, *rel);
    }
  }
  for (const Fact* x : res.sources(r, r.protocol)) {
    const std::optional<std::string> member = res.memberOfSource(r, *x, r.protocol);
    if (!member) continue;
    // The member differs from the source's own name only when the edge was made by a method the
    // member owns, which is recorded as basis 1.
    const bool owned_method = *member != x->name.view();
    for (const facts::Relation& rel : x->Rels()) {
      if (rel.kind.view() != r.via) continue;
      protocolProgress& p = judge.of(*member);
      judge.reach(p, *x, rel);
      if (owned_method) p.source_basis = 1;
    }
  }

  std::vector<Insight> out;
  NameSet skipped;
  for (const std::string& name : names) {
    const protocolProgress* p = judge.find(name);
    // Tested before the steps, so a member that cannot be measured is listed as skipped and never
    // passes silently as conforming.
    if (p == nullptr || !p->measured) {
      skipped.insert(base::Str(name));
      continue;
    }
    const auto last_it = std::find(p->reached.rbegin(), p->reached.rend(), 1);
    // A member that reaches no step has nothing to prove and gets no insight.
    if (last_it == p->reached.rend()) continue;
    // Turns the reverse position into a forward index: for flags 1,0,1,0 the distance to rend is
    // 3, so last is 2.
    const size_t last = static_cast<size_t>(p->reached.rend() - last_it) - 1;
    std::vector<std::string> missing;
    size_t nearest = 0;
    // Only steps before the last one reached are required; later ones may be absent. Flags 0,0,1
    // give last 2, both earlier steps missing, and nearest 1, because the ascending loop leaves
    // the gap closest to the reached step.
    for (size_t j = 0; j < last; ++j) {
      if (p->reached[j] != 0) continue;
      missing.push_back(r.steps[j]);
      nearest = j;
    }
    if (missing.empty()) continue;
    auto fact = index.find(name);
    static const Fact kProtocolNoFact;
    out.push_back(protocolViolation(r, fact == index.end() ? kProtocolNoFact : *fact->second, name, *p, last,
                                    missing, nearest));
  }
  // All unmeasured members share a single insight, placed after the violations.
  if (!skipped.empty()) out.push_back(protocolSkipInsight(skipped, index, r));
  return out;
}

}  // namespace tarvo::explainers::constraints
