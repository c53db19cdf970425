// The blast radius of a change: which constraint verdicts would appear and
// which would vanish if the facts of some files left every component. Every
// declared rule runs once more with those files' facts excluded from the
// memberships (the counterfactual) and is compared, rule by rule and title by
// title, with a baseline: a snapshot's recorded insights, or a full
// evaluation of the same store.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/explainers/constraints/evaluate.h"
#include "internal/facts/fact.h"

namespace tarvo::base {
class JsonWriter;
}
namespace tarvo::facts {
class Store;
}

namespace tarvo::explainers::constraints {

// One verdict that appears or vanishes.
struct RadiusVerdict {
  std::string Rule;
  std::string Title;
  std::string Because;  // the rule's, from the current declarations
  std::string Cut;      // the verdict's first suggested action
  std::vector<facts::Evidence> Evidence;
  friend bool operator==(const RadiusVerdict&, const RadiusVerdict&) = default;
};

struct BlastRadius {
  std::vector<std::string> Files;  // normalised, ascending
  int64_t RulesRun = 0;
  std::vector<RadiusVerdict> Appear;  // by title
  std::vector<RadiusVerdict> Vanish;  // by title
  std::vector<constraints::NotComputed> NotComputed;  // by rule id
  friend bool operator==(const BlastRadius&, const BlastRadius&) = default;
};

// {"rule","title","because","cut","evidence"}, the last three left out when
// empty.
void WriteJSON(base::JsonWriter& w, const RadiusVerdict& v);
// {"files","rules_run","appear","vanish","not_computed"}: the lists always
// written, empty ones as [], except not_computed, left out when empty.
void WriteJSON(base::JsonWriter& w, const BlastRadius& r);

// The caller's paths with one leading "./" removed, empty ones and repeats
// dropped, ascending.
std::vector<std::string> radiusFiles(const std::vector<std::string>& paths);

// The radius against the constraint verdicts a snapshot recorded: insights
// of source "constraints" whose title carries " violated: ", filed by rule.
BlastRadius BlastRadiusAgainst(const facts::Store& store, const std::vector<std::string>& files,
                               const std::vector<Insight>& baseline);
// The radius against a full evaluation of the same store.
BlastRadius BlastRadiusFor(const facts::Store& store, const std::vector<std::string>& files);

// The comparison of one radius once both sides are evaluated: the baseline's
// verdicts by rule, its rule list and its failed rules against the
// counterfactual's. files are normalised already.
BlastRadius compareRadius(std::vector<std::string> files, const evaluation& baseline,
                          const evaluation& counterfactual);

}  // namespace tarvo::explainers::constraints
