// Unreachable roles: the via kinds on which a rule role's predicated
// component resolves no measured edge, so that silence (or emptiness) is
// never read as a verdict.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/explainers/constraints/grounding.h"
#include "internal/explainers/constraints/ownership.h"
#include "internal/explainers/constraints/records.h"

namespace tarvo::base {
class JsonWriter;
}

namespace tarvo::explainers::constraints {

struct UnreachableRole {
  std::string Rule;
  std::string Component;
  std::string Role;
  std::string Side;  // "source" or "target"
  std::string Via;
  std::string Owns;
  int64_t Members = 0;
  std::string Source;
  bool Partial = false;
  friend bool operator==(const UnreachableRole&, const UnreachableRole&) = default;

  // The one-sentence lint text.
  std::string Problem() const;
};

// {"rule","component","role","side","via","owns","members","source"?,"partial"?}.
void WriteJSON(base::JsonWriter& w, const UnreachableRole& role);

// The snapshot's measured edges for a set of via kinds.
struct edgeSight {
  std::set<std::string, std::less<>> measured;
  // Per via, the targets of its edges; only the asked names among them when
  // the sight was made for a set of asked names.
  std::unordered_map<std::string, NameSet, base::StrHash, base::StrEq> targets;
  std::unordered_map<std::string, fileSet, base::StrHash, base::StrEq> grounded;

  bool reaches(resolver& res, std::string_view via, const rule& r, const intent::EdgeRole& role) const;
};
// asked, when given, holds every name reaches will look up: the edges'
// other targets are not kept.
edgeSight newEdgeSight(const factIndex& facts, const std::set<std::string, std::less<>>& vias,
                       const grounding& ground, const NameSet* asked = nullptr);

// skip: sets of component names whose roles are not examined.
std::vector<UnreachableRole> unreachableRoles(const factIndex& facts, const std::vector<rule>& rules, resolver& res,
                                              const grounding& ground, const std::vector<const NameSet*>& skip);
// The lint entry, over every repository's declarations in label order.
std::vector<UnreachableRole> UnreachableRoles(const facts::Store& store);

std::string unreachableRoleTitle(const UnreachableRole& role);
Insight unreachableRoleInsight(const UnreachableRole& role, const component& c, const rule& r);

}  // namespace tarvo::explainers::constraints
