#include "internal/diff/silencing.h"

#include <string>
#include <vector>

#include "internal/explainers/constraints/membership.h"
#include "internal/facts/snapshot.h"

namespace tarvo::diff {
namespace {

using explainers::constraints::MembershipIndex;

// The rule id and witness read back from a constraint finding's title.
struct SilencedVerdict {
  std::string rule;
  std::string witness;
};

// Only a finding of the constraints explainer whose title names a rule can
// be silenced; every test is false for any other.
std::optional<SilencedVerdict> silencedVerdictOf(const facts::Insight& in) {
  if (in.source != "constraints") return std::nullopt;
  std::string rule = explainers::constraints::RuleIDFromTitle(in.title);
  if (rule.empty()) return std::nullopt;
  return SilencedVerdict{std::move(rule), explainers::constraints::WitnessFromTitle(in.title)};
}

std::vector<facts::Fact> silencingFactsOf(const facts::Snapshot* s) {
  if (s == nullptr || !s->facts) return {};
  return std::vector<facts::Fact>(s->facts->begin(), s->facts->end());
}

// The names of an evidence item that can stand for a verdict's entity.
template <class F>
bool anyEntityName(const facts::Insight& in, F&& test) {
  if (!in.evidence) return false;
  for (const facts::Evidence& e : *in.evidence) {
    for (const facts::Str* name : {&e.symbol, &e.fact}) {
      if (!name->empty() && test(name->view())) return true;
    }
  }
  return false;
}

// Whether `to` declares the rule anew against `from`: not at all in `from`,
// differently, or without an exemption `from` had for the witness. The
// mirror images are a new declaration (from the baseline to the current
// snapshot) and a changed one (from the current back to the baseline).
bool declaredAnew(const MembershipIndex& from, const MembershipIndex& to, const SilencedVerdict& v) {
  const auto [to_identity, to_declares] = to.Declaration(v.rule);
  if (!to_declares) return false;
  const auto [from_identity, from_declares] = from.Declaration(v.rule);
  if (!from_declares || from_identity != to_identity) return true;
  if (!v.witness.empty() && from.Exempts(v.rule, v.witness)) return !to.Exempts(v.rule, v.witness);
  return false;
}

}  // namespace

silencing::silencing(const facts::Snapshot* baseline, const facts::Snapshot* current)
    : baseline_(baseline), current_(current) {}
silencing::~silencing() = default;

std::pair<const MembershipIndex*, const MembershipIndex*> silencing::indexes() {
  if (!base_index_) {
    base_index_ =
        std::make_unique<MembershipIndex>(explainers::constraints::NewMembershipIndex(silencingFactsOf(baseline_)));
    current_index_ =
        std::make_unique<MembershipIndex>(explainers::constraints::NewMembershipIndex(silencingFactsOf(current_)));
  }
  return {base_index_.get(), current_index_.get()};
}

bool silencing::byNewDeclaration(const facts::Insight& in) {
  const auto v = silencedVerdictOf(in);
  if (!v) return false;
  const auto [b, c] = indexes();
  return declaredAnew(*b, *c, *v);
}

bool silencing::byDeclarationChange(const facts::Insight& in) {
  const auto v = silencedVerdictOf(in);
  if (!v) return false;
  const auto [b, c] = indexes();
  return declaredAnew(*c, *b, *v);
}

bool silencing::byMembershipChange(const facts::Insight& in) {
  const auto v = silencedVerdictOf(in);
  if (!v || !in.evidence || in.evidence->empty()) return false;
  const auto [b, c] = indexes();
  for (const std::string& component : b->ComponentsOfRule(v->rule)) {
    const bool left = anyEntityName(in, [&](std::string_view name) {
      return c->Measured(name) && b->Selects(component, name) && !c->Selects(component, name);
    });
    if (left) return true;
  }
  return false;
}

bool silencing::byUnattributable(const facts::Insight& in) {
  const auto v = silencedVerdictOf(in);
  if (!v) return false;
  const auto [b, c] = indexes();
  if (!b->Declaration(v->rule).second) return true;
  const auto& current_repos = c->Repos();
  if (current_repos.empty()) return false;
  return anyEntityName(in, [&](std::string_view name) {
    if (c->Measured(name)) return false;
    const auto [repo, known] = b->RepoOf(name);
    return known && !repo.empty() && !current_repos.contains(repo);
  });
}

silencing newSilencing(const facts::Snapshot* baseline, const facts::Snapshot* current) {
  return silencing(baseline, current);
}

}  // namespace tarvo::diff
