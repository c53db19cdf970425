// The rule-form vocabulary: the 21 rule forms and the five counterpart lists
// through which every reader or rewriter of a rule's component names goes,
// the edge roles a rule declares, and the closed word sets declarations may
// use. All tables are constant and safe to read from any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/facts/vocab.h"
#include "internal/intent/declaration.h"

namespace tarvo::intent {

// A closed set of words, iterated in ascending byte order.
using WordSet = facts::NameSet;
static_assert(std::is_same_v<WordSet, NameSet>);

const WordSet& enforcementModes();       // ratchet, advisory, strict
const WordSet& guidanceModes();          // notify, advisory
const WordSet& edgeDirections();         // inbound, outbound
const WordSet& measuredFactKinds();      // module, symbol, route, storage, test_ref, file_ref, lint, dependency
const WordSet& handlesMethods();         // GET, POST, PUT, PATCH, DELETE, HEAD, OPTIONS, ANY
const WordSet& runtimeMetrics();         // queries
const WordSet& uniqueAcrossProps();      // table, name
const WordSet& ownerships();             // nothing, methods
const WordSet& pageOrigins();            // slack, langfuse, notion, github, web, repo, other
const WordSet& pageRelations();          // depends-on, supersedes, superseded-by, part-of, relates-to
const WordSet& selectorOnlyWhereKeys();  // kind

// The four kinds of edge a rule reads, in this order: calls, depends_on,
// implements, imports. Read by the evaluation as well.
const std::array<std::string_view, 4>& RuleEdgeKinds();
bool IsRuleEdgeKind(std::string_view kind);
// "calls, depends_on, implements, imports", as messages list them.
std::string_view ruleEdgeKindList();

// The side of a walked edge a component's members stand on.
std::string_view sourceSide(const ConstraintRule&);
std::string_view targetSide(const ConstraintRule&);
// "target" when `direction` is exactly "inbound", else "source".
std::string_view requireEdgeSubjectSide(const ConstraintRule& r);
// "source" on an inbound require_edge rule, else "target".
std::string_view counterpartToSide(const ConstraintRule& r);

struct RuleForm {
  std::string_view key;
  std::string ConstraintRule::*field;
  bool edge;
  std::string_view (*subjectSide)(const ConstraintRule&);  // null on membership forms
  bool censusMeasured;

  const std::string& get(const ConstraintRule& r) const { return r.*field; }
  void set(ConstraintRule& r, std::string value) const { r.*field = std::move(value); }
};

// The 21 forms in their fixed order (the order of every walk over them).
const std::array<RuleForm, 21>& ruleForms();

struct Counterpart {
  std::string_view key;
  std::vector<std::string> (*get)(const ConstraintRule&);  // `to` gives one name, maybe empty
  void (*set)(ConstraintRule&, std::vector<std::string>);
  std::string_view (*side)(const ConstraintRule&);
};

// to, owners, only, except, steps.
const std::array<Counterpart, 5>& counterparts();

struct EdgeRole {
  std::string component;
  std::string role;  // the form key of a subject role, the counterpart key otherwise
  std::string side;  // "source" or "target"
  bool subject = false;
  bool census_measured = false;
  bool breaches = false;
  friend bool operator==(const EdgeRole&, const EdgeRole&) = default;
};

// The subject roles of the edge forms set on r, then one role per non-empty
// counterpart name, in table and list order. Nothing is merged or sorted.
std::vector<EdgeRole> EdgeRoles(ConstraintRule r);

// The 21 form keys, and the 14 membership-form keys, in table order joined
// by ", ".
std::string ruleFormKeys();
std::string membershipFormKeys();

// What follows "names no declared component" for a name that is not
// declared: " — did you mean "infra"?" with the nearest declared spelling,
// "" when none is near.
std::string declaredNameHint(std::string_view name, const NameSet& declared);

// Problems (sorted) of where-selected components standing in edge roles of
// rule where no predicate can reach the edge. components: the first
// component of each declared name.
std::vector<std::string> edgeRoleProblems(std::string_view label,
                                          const std::map<std::string, const ConstraintComponent*>& components,
                                          std::string_view noun, const ConstraintRule& rule);

}  // namespace tarvo::intent
