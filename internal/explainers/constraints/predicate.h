// Where predicates over fact props, the census of the props a repository
// measures, and the two class-ancestry indexes: the one-level superclass
// index read off symbol facts and the resolved ancestry that resolving
// providers contribute as dependency facts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/explainers/constraints/records.h"
#include "internal/intent/where.h"

namespace tarvo::explainers::constraints {

// Every pair holds for the fact; an empty list holds.
bool matchesWhere(const Fact& fact, const std::vector<intent::WherePair>& pairs);
// One pair: unsatisfiable or empty-keyed pairs never hold; "<any>" asks for
// presence; a threshold compares the prop's number; any other value must
// equal one of the prop's tokens.
bool matchesWherePair(std::string_view prop, std::string_view value, bool unsatisfiable, const Fact& fact);

// The prop's value as text tokens (booleans, numbers, words of a text, list
// elements); empty when the fact lacks the prop or holds another type.
std::vector<std::string> propTokens(std::string_view prop, const Fact& fact);
// The prop's value as a number: integers and floats, and texts that read
// whole (after trimming white space) as a finite or infinite double.
std::optional<double> propNumber(std::string_view prop, const Fact& fact);
// The text rule of propNumber on its own.
std::optional<double> parseNumberText(std::string_view text);

// What one repository measures.
struct propCensus {
  std::set<std::string, std::less<>> present;  // every prop key of a counted fact
  std::set<std::string, std::less<>> numeric;  // keys some counted fact holds as a number
  int64_t facts = 0;
};
// Facts other than intent facts, of the label's repository (all when the
// label is empty).
propCensus measureProps(const factIndex& facts, std::string_view label);

// Parent class name as the child wrote it -> sorted names of the symbol
// facts naming it in their superclass prop and implementing it.
class ancestry {
 public:
  std::map<std::string, std::vector<std::string>, std::less<>> childrenOf;
  // The children of every member that are not members, sorted (repeats kept).
  std::vector<std::string> outsideChildren(const NameSet& members) const;
};
ancestry newAncestry(const factIndex& facts);

// Module or class name -> sorted names of the classes including or
// extending it, from resolved dependency facts.
class resolvedAncestry {
 public:
  std::map<std::string, std::vector<std::string>, std::less<>> childrenOf;
  bool any() const { return !childrenOf.empty(); }
  // Every transitive includer, walked breadth first with an explicit queue;
  // the name itself only when a cycle leads back to it.
  NameSet descendantsOf(std::string_view name) const;
};
resolvedAncestry newResolvedAncestry(const factIndex& facts);

}  // namespace tarvo::explainers::constraints
