/*
 * Reads rule id and witness back out of verdict titles, and builds a lookup index over one set of
 * facts. NewMembershipIndex moves the facts into a store, resolves which names each declared
 * component selects, then records rule components, exempt witnesses and declaration identities.
 * The query methods afterwards only look things up in those tables or in the store, which the
 * index keeps alive through a shared pointer. Where repositories declare the same component name
 * or rule id, the tables keep the first one reached.
 */
#include "internal/explainers/constraints/membership.h"

#include <algorithm>
#include <array>
#include <optional>

#include "internal/base/format.h"
#include "internal/explainers/constraints/members.h"
#include "internal/explainers/constraints/witness.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::constraints {

namespace {

constexpr std::string_view kMembershipSeparator = " violated: ";

// The id and witness of a verdict title; both empty when it is none.
std::pair<std::string_view, std::string_view> membershipSplitTitle(std::string_view title) {
  static constexpr std::array<std::string_view, 3> prefixes{"Advisory constraint ", "Strict constraint ",
                                                            "Constraint "};
  // No prefix begins another, so at most one can match, and a failure after a match ends the
  // search with two empty views.
  for (std::string_view prefix : prefixes) {
    if (!title.starts_with(prefix)) continue;
    const std::string_view rest = title.substr(prefix.size());
    // The first separator cuts the title, so a witness may contain " violated: " itself: "r1
    // violated: x violated: y" gives "r1" and "x violated: y".
    const size_t cut = rest.find(kMembershipSeparator);
    if (cut == std::string_view::npos) return {};
    const std::string_view id = rest.substr(0, cut);
    // An id is one word; this turns away prose that happens to contain the separator, such as "my
    // rule violated: x".
    if (id.empty() || id.find(' ') != std::string_view::npos) return {};
    return {id, rest.substr(cut + kMembershipSeparator.size())};
  }
  return {};
}

}  // namespace

std::string RuleIDFromTitle(std::string_view title) { return std::string(membershipSplitTitle(title).first); }

std::string WitnessFromTitle(std::string_view title) { return std::string(membershipSplitTitle(title).second); }

std::string declarationIdentity(const Fact& fact) {
  std::vector<std::string> lines;
  // A fact without props has the empty identity.
  if (fact.props.get() != nullptr) {
    for (const auto& [key, value] : *fact.props) {
      if (nonIdentityProps().contains(key.view())) continue;
      std::string line(key.view());
      line += '=';
      base::append_value(line, value);
      lines.push_back(std::move(line));
    }
  }
  // Sorting makes the identity independent of the order in which the props are stored.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

std::vector<std::string> MembershipIndex::ComponentsOfRule(std::string_view rule_id) const {
  auto it = rule_components_.find(rule_id);
  return it == rule_components_.end() ? std::vector<std::string>{} : it->second;
}

std::pair<std::string, bool> MembershipIndex::Declaration(std::string_view rule_id) const {
  auto it = rule_declared_.find(rule_id);
  if (it == rule_declared_.end()) return {std::string(), false};
  return {it->second, true};
}

bool MembershipIndex::Exempts(std::string_view rule_id, std::string_view witness) const {
  auto it = rule_exempts_.find(rule_id);
  // The witness is respelled by currentWitness before the lookup; the stored set went through the
  // same call, and without it on both sides equal witnesses could miss each other.
  return it != rule_exempts_.end() && it->second.contains(currentWitness(witness));
}

bool MembershipIndex::Measured(std::string_view name) const {
  return store_ != nullptr && !name.empty() && store_->HasName(name);
}

std::pair<std::string, bool> MembershipIndex::RepoOf(std::string_view name) const {
  if (store_ == nullptr || name.empty()) return {std::string(), false};
  // The first fact bearing the name, in store order.
  std::optional<std::string> repo;
  store_->EachNamed(name, [&](const Fact& f) {
    // The visit goes on past the first fact, so the optional keeps later ones from overwriting it.
    // It also tells a fact with an empty repo label from a name not found.
    if (!repo) repo = std::string(f.repo.view());
  });
  if (!repo) return {std::string(), false};
  return {std::move(*repo), true};
}

bool MembershipIndex::Selects(std::string_view component_name, std::string_view name) const {
  auto it = members_.find(component_name);
  return it != members_.end() && it->second.contains(name);
}

MembershipIndex NewMembershipIndex(std::vector<Fact> facts) {
  auto owned = std::make_shared<facts::Store>();
  owned->Add(std::move(facts));
  const facts::Store& store = *owned;
  const factIndex index(store);
  MembershipIndex out;
  // Moving the pointer leaves the store where it is, so the references that store and index hold
  // stay valid.
  out.store_ = std::move(owned);
  selectorIndexes selectors(index);
  // Repositories in label order: a name declared twice keeps the first.
  for (const declarationSet& group : declarations(index)) {
    for (const auto& [name, c] : group.components) {
      if (out.members_.contains(name)) continue;
      out.members_.emplace(name, resolveMembership(index, c, selectors).names);
    }
    for (const rule& r : group.rules) {
      // Components and exemptions come from the first entry of an id, unlike the identities below,
      // where the last fact within a repository wins.
      if (out.rule_components_.contains(r.id)) continue;
      out.rule_components_.emplace(r.id, r.namedComponents());
      auto& witnesses = out.rule_exempts_[r.id];
      // Held in the present spelling, as Exempts asks.
      for (const auto& e : r.exempt) witnesses.insert(currentWitness(e.witness));
    }
  }
  // The identity of each rule id, from the first repository declaring it;
  // within one repository a later fact replaces an earlier one.
  std::map<std::pair<std::string, std::string>, std::string> identities;
  for (const Fact* f : index.ofKind("intent")) {
    if (f->PropString("intent_kind").view() != "rule") continue;
    const base::Str& id = f->PropString("rule");
    if (id.empty()) continue;
    identities[{std::string(f->repo.view()), std::string(id.view())}] = declarationIdentity(*f);
  }
  // The map is ordered by repository label, then id, so try_emplace meets the first label's
  // identity first and ignores those of later labels.
  for (auto& [key, identity] : identities) out.rule_declared_.try_emplace(key.second, std::move(identity));
  for (const std::string& label : index.repoLabels()) out.repos_.emplace(label);
  return out;
}

}  // namespace tarvo::explainers::constraints
