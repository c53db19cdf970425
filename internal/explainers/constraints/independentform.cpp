/*
 * Finds members of a component that reach back to a class including them. verdictIndependent takes
 * the includers of each member from the resolved ancestry, gathers the facts that belong to those
 * members, and reports each relation whose target is owned by one of the includers. Names are held
 * as views into the facts throughout, so the facts must outlive the call. Without any resolved
 * ancestry it reports that it cannot judge, instead of staying silent.
 */
#include "internal/explainers/constraints/independentform.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/explainers/constraints/predicate.h"

namespace tarvo::explainers::constraints {
namespace {

Insight independentUnevaluable(const rule& r) {
  Insight in;
  in.title = fmt::format("Constraint rule {} cannot be evaluated: no resolved ancestry in this snapshot", r.id);
  in.description = fmt::format(
      "independent reads who includes each member off the ancestry a resolving provider emitted, and no provider "
      "contributed any to this snapshot. The rule emitted no verdict: a mixin that looks independent because nobody "
      "resolved its includers must not read as compliance. Configure a resolving provider such as rubydex, then "
      "regenerate. Because: {}",
      r.because);
  in.confidence = 1.0;
  in.evidence = std::vector<facts::Evidence>{ruleEvidence(r)};
  in.actions = {"Configure a resolving provider and regenerate the snapshot"};
  return in;
}

// The fact f may be the member itself or something belonging to it, such as one of its methods, so
// the evidence points at f while the title names the member.
Insight independentViolation(const rule& r, std::string_view member, std::string_view includer, const Fact& f,
                             const facts::Relation& rel) {
  Insight in;
  in.title = r.titled(fmt::format("{} reaches its includer {}", member, includer));
  in.description = fmt::format(
      "{} is included by {} (resolved ancestry), and {} {} {}. A mixin that reaches the class including it is one "
      "half of that class hiding in a module, so neither can be read or reused alone. The rule is declared and "
      "membership is exact, so this is a decided-rule breach, not a heuristic. Because: {}",
      member, includer, f.name.view(), rel.kind.view(), rel.target.view(), r.because);
  in.confidence = r.confidence();
  facts::Evidence e;
  e.file = f.file;
  e.symbol = f.name;
  e.detail = fmt::format("{} {}", rel.kind.view(), rel.target.view());
  in.evidence = std::vector<facts::Evidence>{std::move(e)};
  in.actions = {fmt::format("Move what {} needs from {} into the module, or pass it in", member, includer),
                "Amend the rule on its declaring page if the decision behind it changed"};
  return in;
}

using independentViews = std::unordered_set<std::string_view>;

// The members with includers a candidate belongs to: those its name lies
// inside (the name itself, or a prefix ending before a "#" or "."), and, for
// a dependency fact filed in a member file, those its name contains.
void independentOwnersOf(const Fact& f, const independentViews& included, const std::vector<std::string_view>& ordered,
                         const independentViews& member_files, std::vector<std::string_view>& out) {
  // The caller passes the same vector for every candidate, so the previous owners must go first.
  out.clear();
  const std::string_view name = f.name.view();
  const auto add = [&](std::string_view m) {
    // A member can match both as a prefix and by the search below; a second entry would report the
    // same breach twice.
    if (std::find(out.begin(), out.end(), m) == out.end()) out.push_back(m);
  };
  // For "Billing.Tax#rate" this looks up "Billing" and then "Billing.Tax", so a fact can belong to
  // both an outer and a nested member. Starting at 1 keeps a leading separator from giving an
  // empty prefix.
  for (size_t i = 1; i < name.size(); ++i) {
    if (name[i] != '#' && name[i] != '.') continue;
    if (auto it = included.find(name.substr(0, i)); it != included.end()) add(*it);
  }
  if (auto it = included.find(name); it != included.end()) add(*it);
  if (f.kind.view() != "dependency" || !member_files.contains(f.file.view())) return;
  for (std::string_view m : ordered) {
    if (name.find(m) != std::string_view::npos) add(m);
  }
}

}  // namespace

// Cuts at the first separator: "Order#total" gives "Order". A name that starts with a separator,
// or has none, comes back whole, so a non-empty name never yields an empty owner.
std::string_view ownerPart(std::string_view name) {
  const size_t cut = name.find_first_of("#.");
  if (cut == std::string_view::npos || cut == 0) return name;
  return name.substr(0, cut);
}

std::vector<Insight> verdictIndependent(const rule& r, const factIndex& facts,
                                        const ByComponent<FactRefs>& member_facts,
                                        const ByComponent<FactRefs>& source_facts) {
  const resolvedAncestry ancestry = newResolvedAncestry(facts);
  // This comes before membership is read, so even an empty component gets the notice when no
  // ancestry exists.
  if (!ancestry.any()) return {independentUnevaluable(r)};

  // Lets the lambda return a reference when the component has no entry; a local empty list would
  // dangle.
  static const FactRefs kNoFacts;
  const auto facts_of = [&](const ByComponent<FactRefs>& by) -> const FactRefs& {
    auto it = by.find(r.independent);
    return it == by.end() ? kNoFacts : it->second;
  };
  const FactRefs& members = facts_of(member_facts);

  independentViews member_names;
  independentViews member_files;
  for (const Fact* f : members) {
    member_names.insert(f->name.view());
    if (!f->file.empty()) member_files.insert(f->file.view());
  }
  // The hash set has no stable order, and the findings follow this one, so sorting keeps the
  // report the same between runs.
  std::vector<std::string_view> sorted(member_names.begin(), member_names.end());
  std::sort(sorted.begin(), sorted.end());

  // Only members someone includes can breach; the candidate walk looks for
  // those alone.
  std::unordered_map<std::string_view, NameSet> includers;
  std::vector<std::string_view> included_order;
  independentViews included;
  for (std::string_view m : sorted) {
    if (m.empty()) continue;
    NameSet of = ancestry.descendantsOf(m);
    if (of.empty()) continue;
    includers.emplace(m, std::move(of));
    included_order.push_back(m);
    included.insert(m);
  }
  // Ancestry exists but nobody includes a member, so there is nothing to breach and silence is a
  // real answer here.
  if (included.empty()) return {};

  FactRefs candidates;
  std::unordered_set<const Fact*> taken;
  for (const Fact* f : facts_of(source_facts)) {
    // A source fact can turn up again among the symbols below; the set of pointers keeps its first
    // place and drops the repeat.
    if (taken.insert(f).second) candidates.push_back(f);
  }
  for (const Fact* f : facts.ofKind("symbol")) {
    const std::string_view name = f->name.view();
    // Adds what is declared inside a member, such as "Order#total" for "Order". Symbols bearing a
    // member's own name are passed over here.
    if (member_names.contains(name) || !member_names.contains(ownerPart(name))) continue;
    if (taken.insert(f).second) candidates.push_back(f);
  }

  // Candidates by member, in candidate order, so that each member walks only
  // its own facts.
  std::unordered_map<std::string_view, FactRefs> belonging;
  std::vector<std::string_view> owners;
  for (const Fact* f : candidates) {
    independentOwnersOf(*f, included, included_order, member_files, owners);
    for (std::string_view m : owners) belonging[m].push_back(f);
  }

  std::vector<Insight> out;
  for (std::string_view m : included_order) {
    auto it = belonging.find(m);
    if (it == belonging.end()) continue;
    // Cannot throw: includers and included_order were filled together.
    const NameSet& of = includers.at(m);
    for (const Fact* f : it->second) {
      for (const facts::Relation& rel : f->Rels()) {
        // A relation may name a method of the includer, so "Order#total" is reduced to "Order"
        // before the look-up. The relation's kind is not filtered, and each matching relation
        // gives its own finding.
        const std::string_view owner = ownerPart(rel.target.view());
        if (of.contains(owner)) out.push_back(independentViolation(r, m, owner, *f, rel));
      }
    }
  }
  return out;
}

}  // namespace tarvo::explainers::constraints
