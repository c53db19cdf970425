// The constraints explainer and its evaluation loop: decode the declared
// components and rules, resolve memberships once, build the shared indexes,
// dispatch every answerable rule to its form, stamp, exempt and label the
// verdicts, add the component advisories, and sort everything by title.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/explainers/constraints/forms.h"
#include "internal/explainers/constraints/grounding.h"
#include "internal/explainers/constraints/ownership.h"
#include "internal/explainers/constraints/records.h"
#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::base {
class JsonWriter;
}

namespace tarvo::explainers::constraints {

// A rule whose computation failed under the guard.
struct NotComputed {
  std::string Rule;
  std::string Cause;
  friend bool operator==(const NotComputed&, const NotComputed&) = default;
};

// {"rule":..,"cause":..}.
void WriteJSON(base::JsonWriter& w, const NotComputed& nc);

// The results of one evaluation.
struct evaluation {
  std::vector<Insight> insights;                      // sorted by title
  ByComponent<std::vector<Insight>> verdictsByRule;  // rule id -> final verdicts
  std::vector<rule> rules;                            // every decoded rule
  std::vector<NotComputed> notComputed;
};

// What one rule's form returned.
struct verdictList {
  std::vector<Insight> insights;
  // Sources of the edges a ground-skip advisory passed over.
  std::set<std::string> skipped_sources;
};

// The indexes of one repository's evaluation passed to the forms. An index
// no rule needs stays empty.
struct evaluationIndexes {
  const factIndex* facts = nullptr;
  resolver* res = nullptr;
  const grounding* ground = nullptr;
  ByComponent<NameSet> members;
  ByComponent<FactRefs> memberFacts;
  // Built over members and memberFacts, rebuilt with them.
  std::shared_ptr<requireIndex> requireCache;
  ByComponent<FactRefs> carriers;
  ByComponent<FactRefs> sourceFacts;
  FactRefs edgeFacts;
  kindNames measuredNames;
  fileSet exportedFiles;
  kindNames symbolNames;
  NameSet implementers;
  edgeCensus census;
  // Built when some rule is of the forbid_reach or forbid_cycles form.
  reachGraphs* reach = nullptr;
  common::ModuleGraph modules;
  common::ImportSites moduleSites;
  moduleRollups rollups;
  // Built when some rule is of the cap_runtime form.
  FactRefs captures;
};

// A rule's `where` may name any prop, an annotator's too.
class Explainer : public plugin::Explainer, public plugin::ReadsAnnotations {
 public:
  base::Result<plugin::InsightList> Explain(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "constraints"; }
};

// exclude (may be empty) leaves facts out of every membership and carrier
// set; recover_failures turns a failing rule into a NotComputed record. ctx,
// when given, is checked between rules: a cancelled evaluation throws
// base::Error's cancellation.
// timer, when given, is told the time each rule's verdicts took (what the
// benchmarks print per form).
using ruleTimer = std::function<void(const rule&, std::chrono::nanoseconds)>;
evaluation evaluate(const facts::Store& store, const FactFilter& exclude, bool recover_failures,
                    const base::Context* ctx = nullptr, const ruleTimer& timer = {});

// What evaluations of one store share: the decoded declarations and every
// index that does not depend on the memberships (the exclusion filter only
// changes memberships and carriers), built on first use. The store must
// not change while the context lives.
class evaluationContext {
 public:
  explicit evaluationContext(const facts::Store& store);
  ~evaluationContext();
  evaluationContext(const evaluationContext&) = delete;
  evaluationContext& operator=(const evaluationContext&) = delete;

  struct state;

 private:
  friend evaluation evaluate(evaluationContext& context, const FactFilter& exclude, bool recover_failures,
                             const base::Context* ctx, const ruleTimer& timer);
  std::unique_ptr<state> state_;
};

// The same evaluation over a context another evaluation may have filled.
evaluation evaluate(evaluationContext& context, const FactFilter& exclude, bool recover_failures,
                    const base::Context* ctx = nullptr, const ruleTimer& timer = {});

// Runs compute, guarded when recover is set: the cause is the failure's
// text ("unknown failure" for a non-standard exception), else empty.
std::pair<verdictList, std::string> verdictsFor(const rule& r, bool recover,
                                                const std::function<verdictList()>& compute);
// The rule's form's verdicts (the first set form field in dispatch order).
verdictList verdictsOf(const evaluationIndexes& indexes, const rule& r);

// Insights of equal title merged into the first (evidence appended), each
// evidence list sorted over all fields and exact repeats dropped.
std::vector<Insight> dedupVerdicts(std::vector<Insight> insights);

}  // namespace tarvo::explainers::constraints
