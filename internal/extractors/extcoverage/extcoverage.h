// Coverage of one kind of resolved edge, as an `extraction` fact: how many
// edges an extractor or binder resolved, how many it left unresolved and
// why. Facts are made only when something was detected.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/facts/fact.h"

namespace tarvo::extcoverage {

// Cause of an unresolved edge to its count.
using Causes = std::map<std::string, int64_t, std::less<>>;

// The `extraction` fact of a concern ("ruby:routes"): File is the last
// element of root, props `extractor` and `language` (the name before its
// first ":"), `edge_coverage` (one map: edge_type, detected, resolved,
// unresolved) and, when causes has entries, `unresolved_macros`
// ("a=2,b=1", causes in byte order). None when nothing was detected.
std::optional<facts::Fact> Fact(std::string_view root, std::string_view name, std::string_view edge_type,
                                int64_t resolved, const Causes& causes);

// The counters of one repository.
struct Counts {
  int64_t resolved = 0;
  int64_t unresolved = 0;
  int64_t with_misses = 0;  // items with at least one unresolved edge
};

// Counters per repository label ("" for a snapshot without labels).
class ByRepo {
 public:
  // The label's counters, zero on first use; the reference stays valid for
  // the life of this map, so a binder may keep it and count in place.
  Counts& For(std::string_view label);

  // One fact per label that detected anything, labels in byte order, with
  // Repo set to the label, `unresolved_macros` holding cause_key and the
  // label's unresolved count, and misses_key (when not empty) holding
  // with_misses when that is above 0.
  std::vector<facts::Fact> Facts(std::string_view name, std::string_view edge_type, std::string_view cause_key,
                                 std::string_view misses_key) const;

 private:
  std::map<std::string, Counts, std::less<>> counts_;
};

}  // namespace tarvo::extcoverage
