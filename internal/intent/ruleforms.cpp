/*
 * Keeps the tables that describe how a constraint rule names components, and derives from them a
 * rule's edge roles and the roles a predicate cannot fill. EdgeRoles walks the form table and then
 * the counterpart table; edgeRoleProblems takes its result, looks up each role's component, checks
 * that ownership is stated and, when the rule walks imports, checks the side the role stands on.
 * The key lists shown in messages are built from the same form table, so they follow its rows.
 * Nothing here changes after it is built, and no call has to come before another.
 */
#include "internal/intent/ruleforms.h"

#include <algorithm>
#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/nearest.h"

namespace tarvo::intent {

// The local static is built once, on the first call, and callers share it by reference. The set
// sorts its words itself, so the order written here has no effect on iteration.
const WordSet& enforcementModes() {
  static const WordSet words{"ratchet", "advisory", "strict"};
  return words;
}

const WordSet& guidanceModes() {
  static const WordSet words{"notify", "advisory"};
  return words;
}

// The side functions below test for "inbound" alone, so to them "outbound" acts the same as an
// empty direction.
const WordSet& edgeDirections() {
  static const WordSet words{"inbound", "outbound"};
  return words;
}

const WordSet& measuredFactKinds() {
  static const WordSet words{"module", "symbol", "route", "storage", "test_ref", "file_ref", "lint", "dependency"};
  return words;
}

const WordSet& handlesMethods() {
  static const WordSet words{"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS", "ANY"};
  return words;
}

const WordSet& runtimeMetrics() {
  static const WordSet words{"queries"};
  return words;
}

const WordSet& uniqueAcrossProps() {
  static const WordSet words{"table", "name"};
  return words;
}

// edgeRoleOwnsOverrides drops an override whose value is not one of these. The ownership message
// in edgeRoleProblems spells both words out itself, so a new word has to be added there too.
const WordSet& ownerships() {
  static const WordSet words{"nothing", "methods"};
  return words;
}

const WordSet& pageOrigins() {
  static const WordSet words{"slack", "langfuse", "notion", "github", "web", "repo", "other"};
  return words;
}

const WordSet& pageRelations() {
  static const WordSet words{"depends-on", "supersedes", "superseded-by", "part-of", "relates-to"};
  return words;
}

const WordSet& selectorOnlyWhereKeys() {
  static const WordSet words{"kind"};
  return words;
}

namespace {

// ruleEdgeKindList repeats these names as one literal, so a change here needs the same change
// there.
constexpr std::array<std::string_view, 4> kRuleEdgeKindOrder{"calls", "depends_on", "implements", "imports"};

// Member pointers and plain functions only, so both tables are constant
// initialised: no start-up order to get wrong, nothing to lock.
constexpr std::array<RuleForm, 21> kRuleFormTable{{
    {"forbid", &ConstraintRule::forbid, true, &sourceSide, false},
    {"forbid_reach", &ConstraintRule::forbid_reach, true, &sourceSide, false},
    {"allow", &ConstraintRule::allow, true, &sourceSide, false},
    {"protect", &ConstraintRule::protect, true, &targetSide, false},
    {"private", &ConstraintRule::private_, true, &targetSide, false},
    {"forbid_fact", &ConstraintRule::forbid_fact, false, nullptr, false},
    {"cap", &ConstraintRule::cap, false, nullptr, false},
    {"require", &ConstraintRule::require, false, nullptr, false},
    {"require_edge", &ConstraintRule::require_edge, true, &requireEdgeSubjectSide, true},
    {"require_defines", &ConstraintRule::require_defines, false, nullptr, false},
    {"forbid_cycles", &ConstraintRule::forbid_cycles, false, nullptr, false},
    {"independent", &ConstraintRule::independent, false, nullptr, false},
    {"require_name", &ConstraintRule::require_name, false, nullptr, false},
    {"forbid_name", &ConstraintRule::forbid_name, false, nullptr, false},
    {"protocol", &ConstraintRule::protocol, true, &sourceSide, true},
    {"guide", &ConstraintRule::guide, false, nullptr, false},
    {"storage_stays_home", &ConstraintRule::storage_stays_home, false, nullptr, false},
    {"cap_runtime", &ConstraintRule::cap_runtime, false, nullptr, false},
    {"require_consumer", &ConstraintRule::require_consumer, false, nullptr, false},
    {"unique_across", &ConstraintRule::unique_across, false, nullptr, false},
    {"require_governed", &ConstraintRule::require_governed, false, nullptr, false},
}};

// Taking the member pointer as a template argument gives each list its own plain function, whose
// address can stand in the constexpr table.
template <std::vector<std::string> ConstraintRule::*List>
std::vector<std::string> counterpartListGet(const ConstraintRule& r) {
  return r.*List;
}

template <std::vector<std::string> ConstraintRule::*List>
void counterpartListSet(ConstraintRule& r, std::vector<std::string> names) {
  r.*List = std::move(names);
}

// `to` holds one name but reads and writes as a list, so that every rewriter
// treats all five counterparts alike.
std::vector<std::string> counterpartToGet(const ConstraintRule& r) { return {r.to}; }

// Keeps the first name only: {"a", "b"} stores "a", and an empty list clears the field. The empty
// test has to come first because front() on an empty vector is undefined.
void counterpartToSet(ConstraintRule& r, std::vector<std::string> names) {
  r.to = names.empty() ? std::string() : std::move(names.front());
}

constexpr std::array<Counterpart, 5> kCounterpartTable{{
    {"to", &counterpartToGet, &counterpartToSet, &counterpartToSide},
    {"owners", &counterpartListGet<&ConstraintRule::owners>, &counterpartListSet<&ConstraintRule::owners>,
     &sourceSide},
    {"only", &counterpartListGet<&ConstraintRule::only>, &counterpartListSet<&ConstraintRule::only>, &targetSide},
    {"except", &counterpartListGet<&ConstraintRule::except>, &counterpartListSet<&ConstraintRule::except>,
     &sourceSide},
    {"steps", &counterpartListGet<&ConstraintRule::steps>, &counterpartListSet<&ConstraintRule::steps>,
     &targetSide},
}};

std::string joinRuleFormKeys(bool membership_only) {
  std::string out;
  for (const RuleForm& form : kRuleFormTable) {
    if (membership_only && form.edge) continue;
    // Testing the output instead of the row number avoids a leading separator when the first rows
    // are skipped, as the five edge forms at the head of the table are with membership_only.
    if (!out.empty()) out += ", ";
    out += form.key;
  }
  return out;
}

// The edge kinds a rule's verdict walks: every kind for the forms that read
// all edges, otherwise the one kind its via names.
std::vector<std::string_view> edgeRoleWalkedKinds(const ConstraintRule& r) {
  // A rule with private or independent reads all kinds even when via is set; forbid_reach does so
  // only without via, so with via "calls" it walks calls alone.
  if (!r.private_.empty() || !r.independent.empty() || (!r.forbid_reach.empty() && r.via.empty())) {
    return {kRuleEdgeKindOrder.begin(), kRuleEdgeKindOrder.end()};
  }
  // The returned view points into r.via, so the result must not outlive the rule.
  if (!r.via.empty()) return {r.via};
  // With nothing walked, edgeRoleProblems can still report missing ownership but no imports
  // problem.
  return {};
}

// Component -> valid owns value of the rule's overrides; a later entry for
// the same component wins.
std::map<std::string, std::string, std::less<>> edgeRoleOwnsOverrides(const ConstraintRule& r) {
  std::map<std::string, std::string, std::less<>> out;
  for (const ComponentOwnership& o : r.owns) {
    // An invalid entry is skipped, so it cannot displace an earlier valid one: "methods" followed
    // by "bogus" for the same component leaves "methods".
    if (o.component.empty() || !ownerships().contains(o.owns)) continue;
    out[o.component] = o.owns;
  }
  return out;
}

}  // namespace

const std::array<std::string_view, 4>& RuleEdgeKinds() { return kRuleEdgeKindOrder; }

bool IsRuleEdgeKind(std::string_view kind) {
  return std::find(kRuleEdgeKindOrder.begin(), kRuleEdgeKindOrder.end(), kind) != kRuleEdgeKindOrder.end();
}

std::string_view ruleEdgeKindList() { return "calls, depends_on, implements, imports"; }

std::string_view sourceSide(const ConstraintRule&) { return "source"; }
std::string_view targetSide(const ConstraintRule&) { return "target"; }

// Looks at direction alone and not at whether require_edge is set; EdgeRoles calls it through the
// require_edge row only after finding that field non-empty.
std::string_view requireEdgeSubjectSide(const ConstraintRule& r) {
  return r.direction == "inbound" ? "target" : "source";
}

// On a require_edge rule this is the opposite of requireEdgeSubjectSide, so the subject and `to`
// stand at the two ends of one edge. The require_edge test keeps a stray direction on a forbid
// rule from turning its `to` into a source.
std::string_view counterpartToSide(const ConstraintRule& r) {
  return !r.require_edge.empty() && r.direction == "inbound" ? "source" : "target";
}

const std::array<RuleForm, 21>& ruleForms() { return kRuleFormTable; }

const std::array<Counterpart, 5>& counterparts() { return kCounterpartTable; }

std::vector<EdgeRole> EdgeRoles(ConstraintRule r) {
  std::vector<EdgeRole> roles;
  for (const RuleForm& form : kRuleFormTable) {
    // Membership forms have to be skipped before the role is built, because their subjectSide is
    // null and is called below.
    if (!form.edge || form.get(r).empty()) continue;
    roles.push_back(EdgeRole{.component = form.get(r),
                             .role = std::string(form.key),
                             .side = std::string(form.subjectSide(r)),
                             .subject = true,
                             .census_measured = form.censusMeasured,
                             .breaches = form.key == "require_edge"});
  }
  for (const Counterpart& part : kCounterpartTable) {
    // A `to` gets the breaches mark only next to require_edge, while the other four counterparts
    // have it on whatever form they appear. With forbid "jobs" and to "db", db gets false; with
    // require_edge "api" it gets true.
    const bool breaches = part.key != "to" || !r.require_edge.empty();
    const std::string side(part.side(r));
    for (std::string& name : part.get(r)) {
      // An unset `to` reads as one empty string and the lists may hold blanks; both are dropped
      // here.
      if (name.empty()) continue;
      roles.push_back(EdgeRole{.component = std::move(name),
                               .role = std::string(part.key),
                               .side = side,
                               .subject = false,
                               .census_measured = false,
                               .breaches = breaches});
    }
  }
  return roles;
}

std::string ruleFormKeys() { return joinRuleFormKeys(false); }

std::string declaredNameHint(std::string_view name, const NameSet& declared) {
  const std::vector<std::string_view> names(declared.begin(), declared.end());
  const std::string_view near = base::nearest_spelling(name, names);
  return near.empty() ? std::string() : fmt::format(" — did you mean {}?", base::quote(near));
}
std::string membershipFormKeys() { return joinRuleFormKeys(true); }

// Each role yields at most one problem, ownership being checked before reach over imports. Nothing
// is merged, so a component named twice in a list can give the same text twice.
std::vector<std::string> edgeRoleProblems(std::string_view label,
                                          const std::map<std::string, const ConstraintComponent*>& components,
                                          std::string_view noun, const ConstraintRule& rule) {
  const std::vector<EdgeRole> roles = EdgeRoles(rule);
  if (roles.empty()) return {};
  const auto overrides = edgeRoleOwnsOverrides(rule);
  const std::vector<std::string_view> walked = edgeRoleWalkedKinds(rule);
  const bool walks_imports = std::find(walked.begin(), walked.end(), "imports") != walked.end();

  std::vector<std::string> problems;
  for (const EdgeRole& role : roles) {
    const auto found = components.find(role.component);
    // A name without a declared component is passed over, so a misspelled name yields nothing
    // here.
    if (found == components.end() || found->second == nullptr) continue;
    const ConstraintComponent& component = *found->second;
    const auto predicate = component.Predicate();
    if (!predicate || predicate->empty()) continue;
    // Exempts a symbol component only as the subject; as a counterpart it goes on to the checks
    // below.
    if (component.kind == "symbol" && role.subject) continue;
    // Either source of ownership is enough and its value does not matter here: an override of
    // "nothing" passes as well as "methods".
    if (!overrides.contains(role.component) && component.owns.empty()) {
      problems.push_back(fmt::format(
          "{} ({}): {} {} is selected by a where predicate and sits in the {} role, and nothing declares what it "
          "owns — a predicate selects the facts that carry a property, while a class's calls ride its "
          "Owner#method facts, so a verdict about that edge has to state whether its members' methods are the "
          "member's; declare owns: ({}) on the {}, or an owns: override on this rule, or bind this role to a match "
          "or service {} and keep the predicate for the forms that read a member's own props ({})",
          label, rule.id, noun, base::quote(role.component), role.role, "methods, nothing", noun, noun,
          membershipFormKeys()));
      // The ownership problem stands in for the imports one, so a role gets this text alone even
      // on a rule that walks imports.
      continue;
    }
    if (!walks_imports) continue;
    // Match patterns do not help on the source side, so they are not looked at here.
    if (role.side == "source") {
      problems.push_back(fmt::format(
          "{} ({}): {} {} is selected by a where predicate and cannot sit in the {} role of a rule walking {} — "
          "every {} edge rides a dependency fact, which carries none of the props a predicate tests, and no "
          "ownership reaches a file's dependency facts; bind this role to a match or service {} instead",
          label, rule.id, noun, base::quote(role.component), role.role, "imports", "imports", noun));
    } else if (component.match.empty() || !component.name_pattern.empty()) {
      problems.push_back(fmt::format(
          "{} ({}): {} {} is selected by a where predicate and cannot sit in the {} role of a rule walking {} — an "
          "{} target names a path, so it reaches a component only through the measured file it names, and that "
          "join needs match patterns and refuses a name_pattern; add match patterns to the {} and drop any "
          "name_pattern, or bind this role to a path {} instead",
          label, rule.id, noun, base::quote(role.component), role.role, "imports", "imports", noun, noun));
    }
  }
  // Sorting by text replaces role order, so an owner's problem may come before the subject's.
  std::sort(problems.begin(), problems.end());
  return problems;
}

}  // namespace tarvo::intent
