// Selector diagnostics: the components whose selector the snapshot cannot
// evaluate (no resolved ancestry, an undecodable pair, a threshold over a
// property never measured as a number, an unmeasured property), their lint
// texts and insights, and the one-line summary of a selector.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/explainers/constraints/records.h"

namespace tarvo::base {
class JsonWriter;
}

namespace tarvo::explainers::constraints {

struct UnevaluableSelector {
  std::string Component;
  std::string Prop;
  std::string Value;
  std::string Cause;  // no_resolved_ancestry, undecodable_predicate, non_numeric_threshold, unmeasured_property
  std::string Source;
  std::vector<std::string> NearMiss;
  friend bool operator==(const UnevaluableSelector&, const UnevaluableSelector&) = default;

  // The one-sentence lint text.
  std::string Problem() const;
};

// {"component":..,"prop":..,"value":..,"cause":..,"source":..,"near_miss":[..]},
// the last three left out when empty.
void WriteJSON(base::JsonWriter& w, const UnevaluableSelector& s);

// Ancestry findings first (by component), then per component by name its
// where pairs in order. Unasked components are skipped.
std::vector<UnevaluableSelector> unevaluableSelectors(const factIndex& facts, const ByComponent<component>& components,
                                                      const NameSet& unasked);
// Over every repository's declarations, in label order.
std::vector<UnevaluableSelector> UnevaluableSelectors(const facts::Store& store);
// Unasked component -> the service it names (the first declaring repository
// wins for a name declared twice).
std::map<std::string, std::string> UnaskedComponents(const facts::Store& store);

// Up to three present keys within edit distance 2, or sharing the first four
// bytes when both have four; sorted.
std::vector<std::string> nearMissProps(std::string_view prop, const std::set<std::string, std::less<>>& present);
bool isThreshold(std::string_view value);

std::string unevaluableSelectorTitle(const UnevaluableSelector& s);
Insight unevaluableSelectorInsight(const UnevaluableSelector& s, const component& c);

// "service S, match P Q, kind K, name N, ancestor A, where p=v, ..."
std::string selectorSummary(const component& c);

}  // namespace tarvo::explainers::constraints
