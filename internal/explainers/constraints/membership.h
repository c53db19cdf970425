// Verdict titles read back (rule id and witness) and the membership index:
// a snapshot-level summary of which rules exist, what each declares, whom
// each exempts, which components each names and which names each component
// selects.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/explainers/constraints/records.h"

namespace tarvo::explainers::constraints {

// The rule id of a verdict title, or "" when the title is none.
std::string RuleIDFromTitle(std::string_view title);
// The witness of a verdict title, or "" when the title is none.
std::string WitnessFromTitle(std::string_view title);

// The "key=value" lines of a rule fact's props, the non-identity props left
// out, sorted and joined by "\n".
std::string declarationIdentity(const Fact& fact);

class MembershipIndex {
 public:
  // The rule's component names; none for an undeclared rule.
  std::vector<std::string> ComponentsOfRule(std::string_view rule_id) const;
  std::pair<std::string, bool> Declaration(std::string_view rule_id) const;
  bool Exempts(std::string_view rule_id, std::string_view witness) const;
  bool Measured(std::string_view name) const;
  std::pair<std::string, bool> RepoOf(std::string_view name) const;
  const std::set<std::string, std::less<>>& Repos() const { return repos_; }
  bool Selects(std::string_view component_name, std::string_view name) const;

 private:
  friend MembershipIndex NewMembershipIndex(std::vector<Fact> facts);
  using textMap = std::unordered_map<std::string, std::string, base::StrHash, base::StrEq>;
  ByComponent<NameSet> members_;
  ByComponent<std::vector<std::string>> rule_components_;
  textMap rule_declared_;
  ByComponent<std::set<std::string, std::less<>>> rule_exempts_;
  // The facts themselves: their name index answers Measured and RepoOf
  // without a copy of every name.
  std::shared_ptr<const facts::Store> store_;
  std::set<std::string, std::less<>> repos_;
};

// Components and rules of several repositories: a rule id or component name
// declared by more than one takes the first repository in label order.
MembershipIndex NewMembershipIndex(std::vector<Fact> facts);

}  // namespace tarvo::explainers::constraints
