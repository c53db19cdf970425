/*
 * Finds component selectors that a snapshot cannot evaluate and turns each finding into a message,
 * JSON or an insight. The core pass compares ancestor and where selectors with what the facts
 * carry and records a cause string per finding; that string later picks the wording of both the
 * problem and the title. The store-level functions run the pass, or the lookup of unasked
 * components, once per declaration set and merge the results. Unasked components are left out of
 * the findings and can be listed separately.
 */
#include "internal/explainers/constraints/selectors.h"

#include <algorithm>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/json_writer.h"
#include "internal/base/nearest.h"
#include "internal/explainers/constraints/members.h"
#include "internal/explainers/constraints/predicate.h"
#include "internal/facts/store.h"
#include "internal/intent/where.h"

namespace tarvo::explainers::constraints {

// Any cause not named here gets the unmeasured-property wording at the end, so a new cause needs a
// branch both here and in unevaluableSelectorTitle.
std::string UnevaluableSelector::Problem() const {
  if (Cause == "no_resolved_ancestry") {
    return fmt::format(
        "ancestor {} needs resolved ancestry, and no provider contributed any to this snapshot — configure a "
        "resolving provider such as rubydex, or select another way",
        Value);
  }
  if (Cause == "non_numeric_threshold") {
    return fmt::format(
        "where compares {} against the threshold {}, and no measured fact carries {} as a number — the comparison "
        "can never hold",
        Prop, base::quote(Value), Prop);
  }
  // For this cause Prop is empty and Value holds the offending field, so only Value is quoted.
  if (Cause == "undecodable_predicate") {
    return fmt::format(
        "the compiled predicate carries the field {}, which is not a property test — the declaration and the fact "
        "it compiled to do not say the same thing",
        base::quote(Value));
  }
  return fmt::format("where names property {}, which no measured fact carries", base::quote(Prop));
}

// source and near_miss are left out when empty, while the other four keys are written even if
// blank, such as prop for an undecodable predicate.
void WriteJSON(base::JsonWriter& w, const UnevaluableSelector& s) {
  w.begin_object();
  w.key("component");
  w.string(s.Component);
  w.key("prop");
  w.string(s.Prop);
  w.key("value");
  w.string(s.Value);
  w.key("cause");
  w.string(s.Cause);
  if (!s.Source.empty()) {
    w.key("source");
    w.string(s.Source);
  }
  if (!s.NearMiss.empty()) {
    w.key("near_miss");
    base::write_strings(w, s.NearMiss, true);
  }
  w.end_object();
}

bool isThreshold(std::string_view value) { return intent::ParseThreshold(value).ok; }

// Suggests present properties that resemble an unknown one: "symbol_type" finds "symbol_kind" by
// its first four bytes, and "knd" finds "kind" at edit distance 1. Names shorter than four bytes
// can match by distance only.
std::vector<std::string> nearMissProps(std::string_view prop, const std::set<std::string, std::less<>>& present) {
  std::vector<std::string> out;
  for (const std::string& key : present) {  // already in byte order
    const bool shares_stem = prop.size() >= 4 && key.size() >= 4 && prop.substr(0, 4) == std::string_view(key).substr(0, 4);
    if (shares_stem || base::edit_distance(prop, key) <= 2) out.push_back(key);
    // Stops at the first three matches in byte order, which are not necessarily the three closest.
    if (out.size() == 3) break;
  }
  return out;
}

// Ancestor findings come first, then where findings, each by component name. A component using
// both kinds of selector can appear in both groups, and one with several bad where pairs gets a
// finding for each.
std::vector<UnevaluableSelector> unevaluableSelectors(const factIndex& facts, const ByComponent<component>& components,
                                                      const NameSet& unasked) {
  std::vector<const component*> with_where;
  std::vector<const component*> with_ancestor;
  for (const auto& [name, c] : components) {  // by name
    if (unasked.contains(std::string_view(name))) continue;
    if (!c.where.empty()) with_where.push_back(&c);
    if (!c.ancestor.empty()) with_ancestor.push_back(&c);
  }
  std::vector<UnevaluableSelector> out;
  // Leaves before the ancestry and census work when no asked component uses either kind of
  // selector.
  if (with_where.empty() && with_ancestor.empty()) return out;
  if (!storeMeasured(facts)) return out;
  // The test covers the whole store: once any ancestry is resolved, no ancestor selector is
  // reported here, even one naming an ancestor that no fact has.
  if (!with_ancestor.empty() && !newResolvedAncestry(facts).any()) {
    for (const component* c : with_ancestor) {
      out.push_back({c->name, "ancestor", c->ancestor, "no_resolved_ancestry", c->source, {}});
    }
  }
  // The census is taken on first use and shared by the components of a service, so a property
  // measured only in another service does not count as present.
  std::map<std::string, propCensus, std::less<>> censuses;  // by service
  for (const component* c : with_where) {
    auto it = censuses.find(c->service);
    if (it == censuses.end()) it = censuses.emplace(c->service, measureProps(facts, c->service)).first;
    const propCensus& census = it->second;
    // With no facts in the census every property would look unmeasured, so the component is passed
    // over.
    if (census.facts == 0) continue;
    for (const intent::WherePair& pair : c->where) {
      // Checked before the census lookup because such a pair is not a property test. The finding
      // leaves Prop blank and passes the field through Value.
      if (pair.unsatisfiable) {
        out.push_back({c->name, "", pair.value, "undecodable_predicate", c->source, {}});
      } else if (census.present.contains(pair.prop)) {
        // A plain value on a present property is not reported, even if no fact has that value;
        // only a threshold needs a numeric measurement.
        if (isThreshold(pair.value) && !census.numeric.contains(pair.prop)) {
          out.push_back({c->name, pair.prop, pair.value, "non_numeric_threshold", c->source, {}});
        }
      } else {
        out.push_back(
            {c->name, pair.prop, "", "unmeasured_property", c->source, nearMissProps(pair.prop, census.present)});
      }
    }
  }
  return out;
}

std::vector<UnevaluableSelector> UnevaluableSelectors(const facts::Store& store) {
  const factIndex facts(store);
  std::vector<UnevaluableSelector> out;
  for (const declarationSet& group : declarations(facts)) {
    auto found = unevaluableSelectors(facts, group.components, unaskedComponents(facts, group.components));
    out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  return out;
}

// Maps each unasked component to its service. If several declaration sets hold an unasked
// component of the same name, the first one's service is kept.
std::map<std::string, std::string> UnaskedComponents(const facts::Store& store) {
  const factIndex facts(store);
  std::map<std::string, std::string> out;
  for (const declarationSet& group : declarations(facts)) {
    const NameSet unasked = unaskedComponents(facts, group.components);
    for (const auto& [name, c] : group.components) {
      if (unasked.contains(std::string_view(name))) out.try_emplace(name, c.service);
    }
  }
  return out;
}

// Near misses and the source are not part of the title, nor is the field of an undecodable
// predicate, so two such fields on one component share a title.
std::string unevaluableSelectorTitle(const UnevaluableSelector& s) {
  if (s.Cause == "no_resolved_ancestry") {
    return fmt::format("Constraint component {} selects by ancestor {} without resolved ancestry", s.Component, s.Value);
  }
  if (s.Cause == "non_numeric_threshold") {
    return fmt::format("Constraint component {} compares non-numeric property {} against a threshold", s.Component,
                       s.Prop);
  }
  if (s.Cause == "undecodable_predicate") {
    return fmt::format("Constraint component {} compiled to a predicate that is not a property test", s.Component);
  }
  return fmt::format("Constraint component {} selects on unmeasured property {}", s.Component, s.Prop);
}

// c must be the component that s names: the title is built from s, while the description, evidence
// and actions take their name and source from c.
Insight unevaluableSelectorInsight(const UnevaluableSelector& s, const component& c) {
  Insight in;
  in.title = unevaluableSelectorTitle(s);
  std::string near_miss;
  if (!s.NearMiss.empty()) {
    near_miss = " Measured properties with similar names: ";
    for (size_t i = 0; i < s.NearMiss.size(); ++i) {
      if (i > 0) near_miss += ", ";
      near_miss += s.NearMiss[i];
    }
    near_miss += ".";
  }
  // The last two placeholders are optional sentences. near_miss brings its own leading space, so
  // an empty one leaves no gap.
  in.description = fmt::format(
      "The component's selector cannot be evaluated against this snapshot: {}. Its membership is therefore empty "
      "for a reason that has nothing to do with the code, and every rule naming {} would hold vacuously. Those "
      "rules emitted no verdict here: an unevaluable selector must not read as compliance.{}{}",
      s.Problem(), c.name, near_miss, componentRecipeProvenance(c));
  in.confidence = 1.0;
  facts::Evidence declared = componentEvidence(c);
  facts::Evidence file;
  file.file = c.source;
  file.fact = "component: " + c.name;
  file.detail = "the declaring file";
  in.evidence = std::vector<facts::Evidence>{std::move(declared), std::move(file)};
  in.actions = {fmt::format("Fix the selector in {}", c.source),
                "Select on a property this snapshot measures, or narrow the component with match/service instead"};
  return in;
}

std::string selectorSummary(const component& c) {
  std::vector<std::string> parts;
  if (!c.service.empty()) parts.push_back("service " + c.service);
  if (!c.match.empty()) {
    std::string m = "match";
    for (const auto& p : c.match) m += " " + p;
    parts.push_back(std::move(m));
  }
  if (!c.kind.empty()) parts.push_back("kind " + c.kind);
  if (!c.name_pattern.empty()) parts.push_back("name " + c.name_pattern);
  if (!c.ancestor.empty()) parts.push_back("ancestor " + c.ancestor);
  for (const auto& pair : c.where) {
    // An undecodable pair shows only its value, in angle brackets, so that it cannot be mistaken
    // for a property comparison.
    parts.push_back(pair.unsatisfiable ? "where <undecodable " + pair.value + ">"
                                       : "where " + pair.prop + "=" + pair.value);
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ", ";
    out += parts[i];
  }
  return out;
}

}  // namespace tarvo::explainers::constraints
