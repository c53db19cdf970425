/*
 * Turns a breached constraint into one English sentence that names a change to make. The edge and
 * storage builders look up a declared component in the resolver, try the most specific advice its
 * members and public patterns allow, and step down to vaguer wording. The cycle builder needs only
 * the weighted edges it is given. When nothing usable turns up, all three return the text of
 * noVisibleCut(), so callers get a non-empty sentence either way.
 */
#include "internal/explainers/constraints/cuts.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "internal/explainers/constraints/members.h"
#include "internal/explainers/constraints/naming.h"

namespace tarvo::explainers::constraints {
namespace {

// Null stands for both an empty and an undeclared name, so callers test once. The pointer leads
// into the resolver's own component map.
const component* cutDeclared(const resolver& res, std::string_view name) {
  if (name.empty()) return nullptr;
  const auto& comps = res.components();
  auto it = comps.find(name);
  return it == comps.end() ? nullptr : &it->second;
}

// A relation target up to its first "#" or "."; whole when it has neither
// or begins with one.
std::string_view cutOwnerPart(std::string_view target) {
  // "Invoice#save" gives "Invoice", while ".Invoice" has its separator at 0 and stays whole, which
  // avoids an empty owner name.
  const auto sep = target.find_first_of("#.");
  if (sep == std::string_view::npos || sep == 0) return target;
  return target.substr(0, sep);
}

}  // namespace

std::string_view noVisibleCut() {
  return "No cut the graph can see: the far part declares no public surface and the offender's other edges name "
         "no part to move it to";
}

std::string cutForEdge(const resolver& res, std::string_view far_component, std::string_view edge_target,
                       const Fact& offender) {
  const component* far = cutDeclared(res, far_component);
  if (far == nullptr) return std::string(noVisibleCut());
  if (!far->public_.empty()) {
    const std::string_view short_name = memberShortName(edge_target);
    for (const Fact* member : res.memberFacts(far_component)) {
      // The target itself is skipped, since advising a route through the very member being reached
      // would change nothing.
      if (member->name.view() == edge_target || memberShortName(member->name) != short_name) continue;
      if (!matchConstraintFile(far->public_, *member)) continue;
      return fmt::format("Reach {} through {}, the public member of {} with the same name", short_name,
                         member->name.view(), far_component);
    }
    return fmt::format("Route the call through the public surface of {} ({}) instead of {}", far_component,
                       fmt::join(far->public_, ", "), edge_target);
  }
  // Reached only when the far component has no public patterns; otherwise one of the returns above
  // has already answered.
  if (std::string target = mostReachedComponent(res, far_component, offender); !target.empty()) {
    return fmt::format("Move {} into {}, where the rest of its edges already go", offender.name.view(), target);
  }
  return std::string(noVisibleCut());
}

std::string mostReachedComponent(const resolver& res, std::string_view far_component, const Fact& fact) {
  const auto& relations = fact.Rels();
  std::string best;
  size_t best_count = 0;
  for (const auto& [name, c] : res.components()) {
    if (name == far_component) continue;
    const NameSet& members = res.memberNames(name);
    if (members.empty()) continue;
    size_t count = 0;
    // Counts relations, not distinct targets, so two relations to one member add 2. Targets must
    // equal a member name in full.
    for (const auto& rel : relations) {
      if (members.contains(rel.target.view())) ++count;
    }
    // Strictly greater keeps the earlier component on a tie, and a count of 0 can't displace the
    // empty result.
    if (count > best_count) {
      best = name;
      best_count = count;
    }
  }
  return best;
}

std::string cutForCycle(const std::vector<weightedEdge>& edges) {
  if (edges.empty()) return std::string(noVisibleCut());
  const weightedEdge* kept = &edges.front();
  for (const weightedEdge& e : edges) {
    // The names are joined without a separator, so ab -> c and a -> bc compare equal and the
    // earlier edge stays.
    if (e.weight < kept->weight || (e.weight == kept->weight && e.from + e.to < kept->from + kept->to)) kept = &e;
  }
  return fmt::format("Cut the circle at {} -> {}, its lightest edge ({} symbol edges)", kept->from, kept->to,
                     kept->weight);
}

std::string cutForStorage(const resolver& res, std::string_view reached_name, std::string_view table,
                          const rule& r) {
  const component* owner = nullptr;
  std::string_view owner_name;
  for (const auto& [name, c] : res.components()) {
    // The component the rule names as home is passed over even if it holds the name.
    if (name == r.storage_stays_home) continue;
    if (res.memberNames(name).contains(reached_name)) {
      owner = &c;
      owner_name = name;
      break;
    }
  }
  if (owner == nullptr) return std::string(noVisibleCut());
  if (owner->public_.empty()) {
    return fmt::format("Ask {}, which owns table {}, for an operation on its public surface instead of reaching {}",
                       owner_name, table, reached_name);
  }
  for (const Fact* member : res.memberFacts(owner_name)) {
    if (!matchConstraintFile(owner->public_, *member)) continue;
    for (const auto& rel : member->Rels()) {
      // Comparing the part before the separator lets a call to "Invoice#save" count as use of
      // "Invoice".
      if (cutOwnerPart(rel.target) != reached_name) continue;
      return fmt::format("Reach table {} through {}, the public member of {} that already uses {}", table,
                         member->name.view(), owner_name, reached_name);
    }
  }
  return fmt::format("Route the access to table {} through the public surface of {} ({})", table, owner_name,
                     fmt::join(owner->public_, ", "));
}

}  // namespace tarvo::explainers::constraints
