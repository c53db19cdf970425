/*
 * Encodes a list of ownership overrides as text and decodes it back, ranks a rule's answer against
 * a component's, and lists what is wrong with declared ownerships. The two problem functions
 * return ready messages, an empty list meaning nothing to report, and both leave an unset owns
 * alone. A rule can override only what componentNames collects from it. Encoding checks nothing,
 * while decoding drops the fields it cannot accept.
 */
#include "internal/intent/ownership.h"

#include <algorithm>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/utf8.h"
#include "internal/intent/ruleforms.h"
#include "internal/intent/where.h"

namespace tarvo::intent {
namespace {

// Message text only: values are tested against ownerships(), so a change to that set has to be
// repeated here.
constexpr std::string_view kOwnershipList = "methods, nothing";

// The problem an override's component draws, if any; the first that applies.
std::optional<std::string> overrideComponentProblem(std::string_view entry, const std::string& component,
                                                    const NameSet& declared, std::string_view noun,
                                                    const NameSet& named, const NameSet& seen) {
  if (component.empty()) {
    return fmt::format("{}: needs a component — an override with no subject overrides nothing", entry);
  }
  // Comes before the duplicate check, so an undeclared component listed twice is called undeclared
  // both times.
  if (!declared.contains(component)) {
    return fmt::format("{}: component {} names no declared {}{}", entry, base::quote(component), noun,
                       declaredNameHint(component, declared));
  }
  if (!named.contains(component)) {
    return fmt::format("{}: component {} is not named by this rule, so this rule has no reach to override", entry,
                       base::quote(component));
  }
  // The caller adds an entry to seen only after this call, so an entry never collides with itself.
  if (seen.contains(component)) {
    return fmt::format(
        "{}: component {} is already given an ownership by this rule — precedence runs rule over component, and two "
        "rule-level answers for one component have no precedence between them",
        entry, base::quote(component));
  }
  return std::nullopt;
}

}  // namespace

// Single-valued forms come first, in table order, then the counterpart lists. Blanks are skipped
// but repeats stay, so a caller that wants a set must build one.
std::vector<std::string> ConstraintRule::componentNames() const {
  std::vector<std::string> names;
  for (const RuleForm& form : ruleForms()) {
    if (const std::string& subject = form.get(*this); !subject.empty()) names.push_back(subject);
  }
  for (const Counterpart& counterpart : counterparts()) {
    for (std::string& name : counterpart.get(*this)) {
      if (!name.empty()) names.push_back(std::move(name));
    }
  }
  return names;
}

// Sorting makes the text independent of the order of the overrides. Whole fields are compared, '='
// included, so "a-b=methods" lands before "a=methods".
std::string EncodeOwnership(const std::vector<ComponentOwnership>& overrides) {
  std::vector<std::string> fields;
  fields.reserve(overrides.size());
  for (const auto& o : overrides) fields.push_back(o.component + "=" + o.owns);
  std::sort(fields.begin(), fields.end());
  std::string out;
  for (const auto& field : fields) {
    // Even a blank override yields "=", so out is empty only before the first field.
    if (!out.empty()) out += ' ';
    out += field;
  }
  return out;
}

std::optional<std::map<std::string, std::string>> DecodeOwnership(std::string_view encoded) {
  std::map<std::string, std::string> overrides;
  for (const std::string_view field : base::split_space_fields(encoded)) {
    // The first '=' splits the field: "a=methods=x" gives the value "methods=x", which is no
    // ownership and is dropped.
    const auto eq = field.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    const std::string_view owns = field.substr(eq + 1);
    if (!ownerships().contains(owns)) continue;
    // The last valid field for a component wins.
    overrides.insert_or_assign(std::string(field.substr(0, eq)), std::string(owns));
  }
  if (overrides.empty()) return std::nullopt;
  return overrides;
}

std::string OwnershipPrecedence(std::string_view rule_override, std::string_view component_owns) {
  if (!rule_override.empty()) return std::string(rule_override);
  if (!component_owns.empty()) return std::string(component_owns);
  return "nothing";
}

// Each entry can draw two messages, one about its component and one about its value, in that
// order.
std::vector<std::string> ownershipProblems(std::string_view label, const NameSet& declared, std::string_view noun,
                                           const ConstraintRule& rule) {
  std::vector<std::string> problems;
  if (rule.owns.empty()) return problems;
  const auto names = rule.componentNames();
  const NameSet named(names.begin(), names.end());
  NameSet seen;
  for (size_t i = 0; i < rule.owns.size(); i++) {
    const ComponentOwnership& entry = rule.owns[i];
    const std::string entry_label = fmt::format("{} ({}): owns[{}]", label, rule.id, i);
    if (auto problem = overrideComponentProblem(entry_label, entry.component, declared, noun, named, seen)) {
      problems.push_back(std::move(*problem));
    }
    // Recorded even when the entry had a problem: after {"web", "all"}, a second "web" is still
    // reported as a duplicate.
    seen.insert(entry.component);
    if (entry.owns.empty()) {
      problems.push_back(fmt::format("{}: needs an owns (allowed: {}) — an override that states no ownership states "
                                     "nothing",
                                     entry_label, kOwnershipList));
    } else if (!ownerships().contains(entry.owns)) {
      problems.push_back(fmt::format("{}: owns {} is not an ownership (allowed: {})", entry_label,
                                     base::quote(entry.owns), kOwnershipList));
    }
  }
  return problems;
}

std::vector<std::string> componentOwnershipProblems(std::string_view label, const ConstraintComponent& component) {
  std::vector<std::string> problems;
  if (component.owns.empty()) return problems;
  if (!ownerships().contains(component.owns)) {
    problems.push_back(fmt::format("{} ({}): owns {} is not an ownership (allowed: {})", label, component.name,
                                   base::quote(component.owns), kOwnershipList));
  }
  // Independent of the value check above, so a component selected by path with an unknown value
  // draws both messages.
  if (!component.Predicate()) {
    problems.push_back(fmt::format(
        "{} ({}): owns belongs to a component selected by a where predicate — a component selected by path already "
        "contains the facts in the files it names, so ownership would widen nothing",
        label, component.name));
  }
  return problems;
}

}  // namespace tarvo::intent
