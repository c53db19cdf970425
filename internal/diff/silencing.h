// Why a constraint finding appeared or disappeared for a reason other than
// a code change: its rule was newly declared or declared differently, an
// exemption came or went, its entity left the rule's component, or the
// baseline cannot account for it at all.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "internal/facts/fact.h"

namespace tarvo::facts {
struct Snapshot;
}
namespace tarvo::explainers::constraints {
class MembershipIndex;
}

namespace tarvo::diff {

// Lives for one diff computation; both membership indexes are built on the
// first test that reaches a constraint finding with a rule id.
class silencing {
 public:
  // Either snapshot may be absent (nullptr); both must outlive the context.
  silencing(const facts::Snapshot* baseline, const facts::Snapshot* current);
  ~silencing();
  silencing(const silencing&) = delete;
  silencing& operator=(const silencing&) = delete;

  // Baseline first; built on the first call.
  std::pair<const explainers::constraints::MembershipIndex*, const explainers::constraints::MembershipIndex*>
  indexes();

  // Asked of a new finding.
  bool byNewDeclaration(const facts::Insight& in);
  // Asked of a finding that disappeared, in this order.
  bool byDeclarationChange(const facts::Insight& in);
  bool byMembershipChange(const facts::Insight& in);
  bool byUnattributable(const facts::Insight& in);

 private:
  const facts::Snapshot* baseline_;
  const facts::Snapshot* current_;
  std::unique_ptr<explainers::constraints::MembershipIndex> base_index_;
  std::unique_ptr<explainers::constraints::MembershipIndex> current_index_;
};

silencing newSilencing(const facts::Snapshot* baseline, const facts::Snapshot* current);

}  // namespace tarvo::diff
