/*
 * Checks component member names against require_name and forbid_name rules and turns each breach
 * into an Insight. Each verdict function looks up the component's names, walks them in byte order
 * with their first fact, tests them against the rule's pattern and builds the result through
 * namingVerdict. A require_name rule with a non-empty requires_ goes to the paired form, which
 * splits a member name, captures the text behind the pattern's star and looks for a partner built
 * from it. An unknown component yields no verdicts.
 */
#include "internal/explainers/constraints/naming.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <unordered_map>

#include "internal/intent/constraints.h"

namespace tarvo::explainers::constraints {
namespace {

// The component's member names in ascending byte order, each with its first
// member fact (null when no member fact bears the name). Verdicts come out
// in this order whatever the order of the facts.
struct namingMember {
  // A view into the name set, so the set must outlive the member.
  std::string_view name;
  const Fact* fact = nullptr;
};

std::vector<namingMember> namingMembersInOrder(const ByComponent<FactRefs>& member_facts,
                                               const NameSet& names, std::string_view component_name) {
  std::unordered_map<std::string_view, const Fact*> first_fact;
  if (auto it = member_facts.find(component_name); it != member_facts.end()) {
    // try_emplace keeps the first fact of a name, so when a name stands in two files the evidence
    // points to the one listed first.
    for (const Fact* f : it->second) first_fact.try_emplace(f->name.view(), f);
  }
  std::vector<namingMember> out;
  out.reserve(names.size());
  for (const base::Str& name : names) {
    auto found = first_fact.find(name.view());
    out.push_back({name.view(), found == first_fact.end() ? nullptr : found->second});
  }
  // Names in the set are distinct, so there are no ties and the order is fully determined.
  std::sort(out.begin(), out.end(), [](const namingMember& a, const namingMember& b) { return a.name < b.name; });
  return out;
}

// Null means the component is not in the map, while an empty set means it has no members; the
// callers give no verdicts for either.
const NameSet* namingMemberNames(const ByComponent<NameSet>& members, std::string_view component_name) {
  auto it = members.find(component_name);
  return it == members.end() ? nullptr : &it->second;
}

Insight namingVerdict(const rule& r, const namingMember& m, std::string_view witness, std::string description,
                      std::string detail, std::vector<std::string> actions) {
  Insight in;
  // The witness becomes the tail of the title, which WitnessFromTitle can later read back, so
  // changing its wording changes what exemptions have to match.
  in.title = r.titled(witness);
  in.description = std::move(description);
  in.confidence = r.confidence();
  facts::Evidence ev;
  // Without a fact the evidence still names the symbol but leaves the file unset.
  if (m.fact != nullptr) ev.file = m.fact->file;
  ev.symbol = base::Str(m.name);
  ev.detail = base::Str(detail);
  in.evidence = std::vector<facts::Evidence>{ev};
  in.actions = std::move(actions);
  return in;
}

// A member without a fact counts as not exported.
bool namingExported(const Fact* fact) { return fact != nullptr && fact->PropBool("exported"); }

}  // namespace

std::string_view memberShortName(std::string_view name) {
  const auto sep = name.find_last_of(".#");
  // A trailing separator would leave an empty short name, so "a." is returned whole; splitOwner
  // instead gives "a." and "".
  if (sep == std::string_view::npos || sep + 1 == name.size()) return name;
  return name.substr(sep + 1);
}

std::pair<std::string_view, std::string_view> splitOwner(std::string_view name) {
  const auto sep = name.find_last_of(".#");
  if (sep == std::string_view::npos) return {std::string_view(), name};
  // The separator stays with the owner, so owner plus short part always rebuilds the name: "a.b#c"
  // gives "a.b#" and "c". The paired form relies on this to build the partner's name.
  return {name.substr(0, sep + 1), name.substr(sep + 1)};
}

std::optional<std::string_view> capturedBase(std::string_view short_name, std::string_view pattern) {
  const auto star = pattern.find('*');
  if (star == std::string_view::npos) return std::nullopt;
  const std::string_view prefix = pattern.substr(0, star);
  const std::string_view suffix = pattern.substr(star + 1);
  // Keeps prefix and suffix from overlapping and the length below from wrapping around. For
  // "get_*_id" they take 4 and 3 characters, so "get_id" with 6 is refused, while "get_user_id"
  // with 11 leaves the 4 of "user".
  if (short_name.size() < prefix.size() + suffix.size()) return std::nullopt;
  if (!short_name.starts_with(prefix) || !short_name.ends_with(suffix)) return std::nullopt;
  const std::string_view base = short_name.substr(prefix.size(), short_name.size() - prefix.size() - suffix.size());
  if (base.empty()) return std::nullopt;
  return base;
}

std::vector<Insight> verdictRequireName(const rule& r, const ByComponent<FactRefs>& member_facts,
                                        const ByComponent<NameSet>& members) {
  // The two forms read the pattern differently: here a name outside it is a breach, in the paired
  // form such a name is simply not concerned.
  if (!r.requires_.empty()) return verdictRequireNamePairs(r, member_facts, members);
  const NameSet* names = namingMemberNames(members, r.require_name);
  if (names == nullptr) return {};
  std::vector<Insight> out;
  for (const namingMember& m : namingMembersInOrder(member_facts, *names, r.require_name)) {
    // The whole qualified name is tested, so "pkg.TestFoo" breaks "Test*" although its short name
    // would fit.
    if (intent::MatchBoundedName(m.name, r.pattern)) continue;
    out.push_back(namingVerdict(
        r, m, fmt::format("{} does not match {}", m.name, r.pattern),
        fmt::format("{} is a member of {}, so its name must match {} — and it does not. The rule is declared, "
                    "membership is exact, and the pattern dialect is bounded, so this is a decided-rule breach, "
                    "not a heuristic. Because: {}",
                    m.name, r.require_name, r.pattern, r.because),
        "name outside the declared convention " + r.pattern,
        {"Rename the member into the convention if the rule stands",
         "Amend the pattern on its declaring page if the decision behind it changed"}));
  }
  return out;
}

std::vector<Insight> verdictRequireNamePairs(const rule& r, const ByComponent<FactRefs>& member_facts,
                                             const ByComponent<NameSet>& members) {
  const NameSet* names = namingMemberNames(members, r.require_name);
  if (names == nullptr) return {};
  std::vector<Insight> out;
  for (const namingMember& m : namingMembersInOrder(member_facts, *names, r.require_name)) {
    const auto [owner, short_name] = splitOwner(m.name);
    // The pattern is held against the short name alone; the owner is put back in front of the
    // partner, so both must share it.
    const auto base = capturedBase(short_name, r.pattern);
    // No captured text means the member asks for no partner, as with "open_" under "open_*".
    if (!base) continue;
    std::string partner(owner);
    const auto star = r.requires_.find('*');
    if (star == std::string::npos) {
      // Without a star the partner is the same for all matching members of one owner.
      partner += r.requires_;
    } else {
      // Puts the captured text in place of the first star: for "Mod.open_x" with "open_*" and
      // "close_*", "Mod." is followed by "close_" and "x", giving "Mod.close_x".
      partner.append(r.requires_, 0, star).append(*base).append(r.requires_, star + 1);
    }
    // The partner must be a member of this same component; one that exists elsewhere does not
    // satisfy the rule.
    if (names->contains(std::string_view(partner))) continue;
    out.push_back(namingVerdict(
        r, m, fmt::format("{} has no {}", m.name, partner),
        fmt::format("{} matches {}, so the convention asks for {} beside it in {}, and no member of that name is "
                    "measured. The rule is declared and membership is exact, so this is a decided-rule breach, "
                    "not a heuristic. Because: {}",
                    m.name, r.pattern, partner, r.require_name, r.because),
        "no measured " + partner,
        {fmt::format("Define {} if the convention stands", partner),
         "Amend the rule on its declaring page if the decision behind it changed"}));
  }
  return out;
}

std::vector<Insight> verdictForbidName(const rule& r, const ByComponent<FactRefs>& member_facts,
                                       const ByComponent<NameSet>& members) {
  const NameSet* names = namingMemberNames(members, r.forbid_name);
  if (names == nullptr) return {};
  const bool exported_only = r.surface == "exported";
  std::vector<Insight> out;
  for (const namingMember& m : namingMembersInOrder(member_facts, *names, r.forbid_name)) {
    // Either the qualified or the short name is enough, so "Internal*" catches
    // "api.InternalHelper". This is wider than require_name, which reads the whole name.
    const bool matches =
        intent::MatchBoundedName(m.name, r.pattern) || intent::MatchBoundedName(memberShortName(m.name), r.pattern);
    if (!matches) continue;
    // Under the exported surface, members not known to be exported are passed over; any other
    // surface value judges every member.
    if (exported_only && !namingExported(m.fact)) continue;
    out.push_back(namingVerdict(
        r, m, fmt::format("{} matches the forbidden {}", m.name, r.pattern),
        fmt::format("{} is a member of {}, so its name must not match {} — and it does. The rule is declared, "
                    "membership is exact, and the pattern dialect is bounded, so this is a decided-rule breach, "
                    "not a heuristic. Because: {}",
                    m.name, r.forbid_name, r.pattern, r.because),
        "name inside the forbidden pattern " + r.pattern,
        {"Rename the member out of the pattern if the rule stands",
         "Amend the pattern on its declaring page if the decision behind it changed"}));
  }
  return out;
}

}  // namespace tarvo::explainers::constraints
