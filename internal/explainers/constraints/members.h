// Membership resolution: the facts a component's selector picks, and the
// matching vocabulary every view uses to ask whether a file or a fact lies
// in a component (path patterns, dependency carriers, unasked services,
// word tests), plus the advisory for components that select one
// inheritance level only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/explainers/constraints/graphlaw_support.h"
#include "internal/explainers/constraints/predicate.h"
#include "internal/explainers/constraints/records.h"

namespace tarvo::explainers::constraints {

// module, symbol, route, storage.
const std::array<std::string_view, 4>& memberKinds();
// test_ref, file_ref, lint, dependency.
const std::array<std::string_view, 4>& directKinds();

// By name, then file, bytewise, then sameNameFactBefore, so the order
// does not depend on the store's; stable.
void sortFactsByNameThenFile(FactRefs& facts);
// Of two facts of one name and file: by line, column, kind, then props, so
// the first of them is the same whatever order the store holds them in.
bool sameNameFactBefore(const Fact& a, const Fact& b);
// Two lists so sorted merged into one, so sorted: on equal keys the first
// list's facts come first, as a stable sort of first then second puts them.
FactRefs mergeByNameThenFile(const FactRefs& first, const FactRefs& second);

// A membership: the member names and the member facts by name then file.
struct membership {
  NameSet names;
  FactRefs facts;
};

// The facts of the store grouped by file, so that a component with path
// patterns touches only the facts standing at the files it can match.
struct memberFileIndex;

// The store-wide indexes selectors need, built on first use and shared by
// every component of one evaluation.
class selectorIndexes {
 public:
  explicit selectorIndexes(const factIndex& facts);
  ~selectorIndexes();
  selectorIndexes(const selectorIndexes&) = delete;
  selectorIndexes& operator=(const selectorIndexes&) = delete;

  const resolvedAncestry& resolved();
  // The route handlers of a handles list (cached per list).
  const NameSet& handlers(const std::vector<std::string>& methods);
  // The anchor keys of a governed_by value (cached per value).
  const anchorKeySet& governed(std::string_view governed_by);
  // The store positions, ascending, of every fact whose file (as recorded
  // or below its repository label) some pattern could match: a superset of
  // the facts matchConstraintFile accepts, never missing one.
  std::vector<uint32_t> fileCandidates(const std::vector<std::string>& patterns);

 private:
  const factIndex* facts_;
  std::optional<resolvedAncestry> resolved_;
  ByComponent<NameSet> handlers_;
  ByComponent<anchorKeySet> governed_;
  std::unique_ptr<memberFileIndex> files_;
};

membership resolveMembership(const factIndex& facts, const component& c, selectorIndexes& indexes);
// With indexes of its own.
membership resolveMembership(const factIndex& facts, const component& c);

bool matchMemberFile(const Fact& fact, const component& c);
bool matchConstraintFile(const std::vector<std::string>& patterns, const Fact& fact);
bool matchConstraintPath(std::string_view path, const std::vector<std::string>& patterns);
bool matchConstraintBasename(std::string_view path, std::string_view glob);

// Whether a dependency or file reference fact carries edges for a
// component whose members it does not name.
bool carrierFor(const Fact& dependency, const component& c);
// A module edge rolled up from symbol edges (coupling_kind
// "symbol-rollup"): a summary of edges judged where they stand, never an
// edge of its own.
bool summaryEdgeFact(const Fact& fact);
// The kinds that carry edges for the component of their file: a dependency
// (not a summary) and a file's own reference fact.
bool edgeCarrierKind(const Fact& fact);
// The facts carrying edges for the component, in no fixed order (callers
// sort them).
FactRefs carrierFacts(const factIndex& facts, const component& c, selectorIndexes& indexes);

// Components whose service no fact of the store carries.
NameSet unaskedComponents(const factIndex& facts, const ByComponent<component>& components);

// Whether the prop's text holds the value as one of its words.
bool propSetContains(std::string_view prop, std::string_view value, const Fact& fact);

// The names unchanged up to 8, else the first 8 and "and %d more".
std::vector<std::string> cappedNames(const std::vector<std::string>& names);

std::vector<Insight> oneLevelSuperclassAdvisories(const factIndex& facts, const std::vector<std::string>& names,
                                                  const ByComponent<component>& components,
                                                  const ByComponent<NameSet>& members, const NameSet& unasked,
                                                  const NameSet& unevaluable);

}  // namespace tarvo::explainers::constraints
