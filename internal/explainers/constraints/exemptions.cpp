#include "internal/explainers/constraints/exemptions.h"

#include <fmt/format.h>

#include <map>
#include <utility>

#include "internal/explainers/constraints/witness.h"

namespace tarvo::explainers::constraints {
namespace {

// The skip advisories of the forms that give up on part of a rule's work:
// exemptions of such a rule may name a violation that was never judged.
bool exemptSkippedPartOfWork(std::string_view title, const rule& r) {
  for (std::string_view form : {"forbid_reach", "require_edge", "require", "protocol"}) {
    if (title.starts_with(fmt::format("{} rule {} skipped:", form, r.id))) return true;
  }
  return false;
}

// The unevaluable insight of a graph law: the rule judged nothing.
bool exemptRuleUnevaluable(std::string_view title, const rule& r) {
  return title.starts_with(fmt::format("Constraint rule {} cannot be evaluated: ", r.id));
}

// The ground-skip advisory: some edges of the rule were passed over.
bool exemptGroundSkipped(std::string_view title, const rule& r) {
  return title.starts_with(fmt::format("Constraint {} reached no verdict on ", r.id));
}

// Whether an edge witness ("source -> target via kind") starts at one of
// the sources. A source name may itself hold " -> " (a dependency fact is
// named "from -> to"), so the witness is not split at its first arrow.
bool exemptWitnessFromAny(std::string_view witness, const std::set<std::string>& sources) {
  for (const std::string& source : sources) {
    if (witness.size() > source.size() + 4 && witness.starts_with(source) &&
        witness.substr(source.size(), 4) == " -> ") {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<Insight> exemptVerdicts(std::vector<Insight> insights, const rule& r,
                                    const std::set<std::string>& skipped_sources) {
  if (r.exempt.empty()) return insights;
  // An exemption written before a witness spelled each name once still
  // names its verdict.
  std::map<std::string, const intent::ConstraintExemption*, std::less<>> by_title;
  for (const auto& ex : r.exempt) by_title[r.titled(currentWitness(ex.witness))] = &ex;

  std::set<std::string, std::less<>> matched;
  bool skipped_work = false;
  bool ground_skipped = false;
  std::vector<Insight> out;
  out.reserve(insights.size() + r.exempt.size());
  for (auto& in : insights) {
    if (exemptSkippedPartOfWork(in.title, r) || exemptRuleUnevaluable(in.title, r)) skipped_work = true;
    if (exemptGroundSkipped(in.title, r)) ground_skipped = true;
    if (auto it = by_title.find(in.title); it != by_title.end()) {
      const intent::ConstraintExemption& ex = *it->second;
      matched.insert(ex.witness);
      out.push_back(exemptedInsight(ex.witness, ex.owner, ex.because, ex.since, r, in));
      continue;
    }
    out.push_back(std::move(in));
  }
  if (skipped_work) return out;
  for (const auto& ex : r.exempt) {
    if (matched.contains(ex.witness)) continue;
    // A skipped edge from this source could have been the excused violation.
    if (ground_skipped) {
      if (exemptWitnessFromAny(ex.witness, skipped_sources)) continue;
    }
    out.push_back(deadExemptionInsight(ex.witness, ex.owner, ex.because, ex.since, r));
  }
  return out;
}

Insight exemptedInsight(std::string_view witness, std::string_view owner, std::string_view because,
                        std::string_view since, const rule& r, const Insight& verdict) {
  Insight in;
  in.title = fmt::format("Exempted from constraint {}: {}", r.id, witness);
  in.description = fmt::format(
      "The rule would report this witness as a violation, and the declaration carves it out: exempted by {} "
      "since {}, because: {}. An exemption is a recorded decision riding the law itself — counted here, never a "
      "violation in any enforcement mode — and the rule stands unchanged for every other witness. Rule because: {}",
      owner, since, because, r.because);
  in.confidence = 0.9;
  std::vector<facts::Evidence> evidence;
  facts::Evidence first;
  first.fact = "rule: " + r.id;
  first.detail = fmt::format("exempted by {} since {} — {}", owner, since, because);
  evidence.push_back(std::move(first));
  if (verdict.evidence) evidence.insert(evidence.end(), verdict.evidence->begin(), verdict.evidence->end());
  in.evidence = std::move(evidence);
  in.actions = {"Fix the underlying breach and delete the exemption from " + r.source + " if the decision is retired",
                "Leave the exemption in place if the carve-out stands — it is a declared decision, not debt"};
  return in;
}

Insight deadExemptionInsight(std::string_view witness, std::string_view owner, std::string_view because,
                             std::string_view since, const rule& r) {
  Insight in;
  in.title = fmt::format("Constraint exemption on {} matches nothing: {}", r.id, witness);
  in.description = fmt::format(
      "The exemption's witness matches no violation the rule reports: either the breach it excused is gone — the "
      "exemption outlived its violation and should be deleted — or the witness never matched anything (witnesses "
      "are matched exactly against the violation identity the rule titles with). This warning exists so a dead "
      "exemption cannot silently outlive its reason. Declared by {} since {}, because: {}",
      owner, since, because);
  in.confidence = 0.4;
  in.evidence = std::vector<facts::Evidence>{ruleEvidence(r)};
  in.actions = {"Delete the exemption from " + r.source + " if the violation it excused is gone",
                "Fix the witness to the exact violation identity if it never matched"};
  return in;
}

}  // namespace tarvo::explainers::constraints
