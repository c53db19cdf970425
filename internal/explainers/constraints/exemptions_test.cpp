/*
 * Checks how a rule's exemptions act on the verdicts it produced, using hand-built rules and
 * insights without a store. An exemption's witness is turned into the title the rule would give
 * that violation, and an insight with exactly that title is replaced where it stands. Exemptions
 * left unmatched are reported dead after the verdicts, unless an advisory among them says that the
 * rule skipped work. The tests follow that path: matching, replacement, the texts of both
 * insights, and the cases that hold dead reports back.
 */
#include "internal/explainers/constraints/exemptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/explainers/constraints/graphlaw_support.h"

namespace tarvo::explainers::constraints {
namespace {

// The id "r" and the mode matter most here, because together they fix the wording of the title
// that a witness is matched against. The order of the exemptions is kept, and some tests depend on
// it.
rule ExemptRule(std::string mode, std::vector<intent::ConstraintExemption> exempt) {
  rule r;
  r.id = "r";
  r.mode = std::move(mode);
  r.because = "Layers point down.";
  r.source = "tarvo-intent.yaml";
  r.forbid = "a";
  r.exempt = std::move(exempt);
  return r;
}

// The fields are filled by position: witness, owner, reason, then date. The date differs from any
// rule date used below, so the two cannot be confused in the expected texts.
intent::ConstraintExemption ExemptionOf(std::string witness, std::string owner = "ana") {
  return {std::move(witness), std::move(owner), "legacy path", "2026-01-02"};
}

// Gives the verdict one evidence item with a recognisable fact, so a test can see whether it was
// carried into the replacement.
Insight ExemptVerdict(std::string title, std::string fact = "x") {
  Insight in;
  in.title = std::move(title);
  facts::Evidence e;
  e.fact = fact;
  in.evidence = std::vector<facts::Evidence>{e};
  return in;
}

// Keeps the output order, so comparing titles also checks where a replacement or a dead report
// ends up.
std::vector<std::string> ExemptTitles(const std::vector<Insight>& insights) {
  std::vector<std::string> out;
  for (const auto& in : insights) out.push_back(in.title);
  return out;
}

// A match leaves one title, the replacement. A miss leaves two: the untouched verdict followed by
// the dead report for the exemption.
TEST(Exemptions, WitnessMatchesTheWholeTitleInTheRulesMode) {
  struct Case {
    std::string mode;
    std::string verdict;
    std::string witness;
    std::vector<std::string> want;
  };
  // In ratchet mode witness "w" becomes "Constraint r violated: w". The last case's verdict begins
  // with exactly that text but continues with " -> x", so it is not excused.
  const std::vector<Case> cases = {
      {"advisory", "Advisory constraint r violated: w", "w", {"Exempted from constraint r: w"}},
      {"ratchet", "Constraint r violated: w", "w", {"Exempted from constraint r: w"}},
      {"strict", "Strict constraint r violated: w", "w", {"Exempted from constraint r: w"}},
      // The ratchet wording does not match an advisory rule's verdict.
      {"ratchet", "Advisory constraint r violated: w", "w",
       {"Advisory constraint r violated: w", "Constraint exemption on r matches nothing: w"}},
      // Letter case counts; there is no prefix matching.
      {"ratchet", "Constraint r violated: w", "W",
       {"Constraint r violated: w", "Constraint exemption on r matches nothing: W"}},
      {"ratchet", "Constraint r violated: w -> x", "w",
       {"Constraint r violated: w -> x", "Constraint exemption on r matches nothing: w"}},
  };
  for (const auto& c : cases) {
    const rule r = ExemptRule(c.mode, {ExemptionOf(c.witness)});
    EXPECT_EQ(ExemptTitles(exemptVerdicts({ExemptVerdict(c.verdict)}, r)), c.want) << c.mode << " " << c.verdict;
  }
}

// Both exemptions yield the same title, and the later one overwrites the earlier in the lookup, so
// the owner shown is "second". The first is not reported dead either, because matches are
// remembered by witness and the two share theirs.
TEST(Exemptions, ReplacementKeepsItsPlaceAndTheLaterDuplicateWins) {
  const rule r = ExemptRule("ratchet", {ExemptionOf("b", "first"), ExemptionOf("b", "second")});
  const auto out = exemptVerdicts({ExemptVerdict("Constraint r violated: a"), ExemptVerdict("Constraint r violated: b")}, r);
  ASSERT_EQ(ExemptTitles(out), (std::vector<std::string>{"Constraint r violated: a", "Exempted from constraint r: b"}));
  ASSERT_TRUE(out[1].evidence);
  EXPECT_EQ((*out[1].evidence)[0].detail, "exempted by second since 2026-01-02 — legacy path");
}

TEST(Exemptions, ExemptionInsightTextAndStampedEvidence) {
  rule r = ExemptRule("advisory", {ExemptionOf("w")});
  // The rule's own date, distinct from the exemption's 2026-01-02; it should surface only in the
  // stamped evidence.
  r.since = "2025-06-01";
  std::vector<Insight> verdicts = {ExemptVerdict("Advisory constraint r violated: w", "src/a.ts")};
  // Stamping comes before exempting, because the replacement copies the evidence the verdict has
  // at that moment. That gives three items: the exemption's own, the verdict's src/a.ts, and the
  // since stamp.
  stampSince(verdicts, r);
  const auto out = exemptVerdicts(verdicts, r);
  ASSERT_EQ(out.size(), 1u);
  const Insight& in = out[0];
  EXPECT_EQ(in.title, "Exempted from constraint r: w");
  EXPECT_EQ(in.description,
            "The rule would report this witness as a violation, and the declaration carves it out: exempted by ana "
            "since 2026-01-02, because: legacy path. An exemption is a recorded decision riding the law itself — "
            "counted here, never a violation in any enforcement mode — and the rule stands unchanged for every other "
            "witness. Rule because: Layers point down.");
  EXPECT_EQ(in.confidence, 0.9);
  // The replacement is a newly built insight that takes only evidence from the verdict, so these
  // two fields keep their defaults.
  EXPECT_TRUE(in.source.empty());
  EXPECT_FALSE(in.informational);
  ASSERT_TRUE(in.evidence);
  ASSERT_EQ(in.evidence->size(), 3u);
  EXPECT_EQ((*in.evidence)[0].fact, "rule: r");
  EXPECT_EQ((*in.evidence)[0].detail, "exempted by ana since 2026-01-02 — legacy path");
  EXPECT_EQ((*in.evidence)[1].fact, "src/a.ts");
  EXPECT_EQ((*in.evidence)[2].fact, "since: 2025-06-01");
  EXPECT_EQ(in.actions,
            (std::vector<std::string>{
                "Fix the underlying breach and delete the exemption from tarvo-intent.yaml if the decision is retired",
                "Leave the exemption in place if the carve-out stands — it is a declared decision, not debt"}));
}

// Even an empty verdict list produces reports. They follow the declaration, z before a, because
// the final pass walks the rule's list and not the lookup sorted by title.
TEST(Exemptions, DeadExemptionsInDeclaredOrder) {
  const rule r = ExemptRule("ratchet", {ExemptionOf("z"), ExemptionOf("a")});
  const auto out = exemptVerdicts({}, r);
  ASSERT_EQ(ExemptTitles(out), (std::vector<std::string>{"Constraint exemption on r matches nothing: z",
                                                      "Constraint exemption on r matches nothing: a"}));
  const Insight& in = out[0];
  EXPECT_EQ(in.description,
            "The exemption's witness matches no violation the rule reports: either the breach it excused is gone — "
            "the exemption outlived its violation and should be deleted — or the witness never matched anything "
            "(witnesses are matched exactly against the violation identity the rule titles with). This warning exists "
            "so a dead exemption cannot silently outlive its reason. Declared by ana since 2026-01-02, because: "
            "legacy path");
  EXPECT_EQ(in.confidence, 0.4);
  ASSERT_TRUE(in.evidence);
  ASSERT_EQ(in.evidence->size(), 1u);
  EXPECT_EQ((*in.evidence)[0].fact, "rule: r");
  EXPECT_EQ((*in.evidence)[0].detail, "declared in tarvo-intent.yaml");
  EXPECT_EQ(in.actions, (std::vector<std::string>{
                            "Delete the exemption from tarvo-intent.yaml if the violation it excused is gone",
                            "Fix the witness to the exact violation identity if it never matched"}));
}

// Two exemptions with different sources show whether a report is held back for the whole rule or
// for one source. The advisory itself matches neither, so it stays first in each result.
TEST(Exemptions, WorkTheRuleSkippedHoldsBackDeadReports) {
  const rule r = ExemptRule("ratchet", {ExemptionOf("src/a.ts -> lodash via imports"), ExemptionOf("src/b.ts -> x via imports")});
  const std::string dead_a = "Constraint exemption on r matches nothing: src/a.ts -> lodash via imports";
  const std::string dead_b = "Constraint exemption on r matches nothing: src/b.ts -> x via imports";
  struct Case {
    std::string advisory;
    std::set<std::string> skipped;
    std::vector<std::string> dead;
  };
  // The rule id is compared together with the text after it, so "require rule r2 skipped:" does
  // not count for r. In the ground-skip case the witness starting with "src/a.ts" followed by " ->
  // " is held back, while the one from src/b.ts is still reported. The advisory and the source set
  // are both needed: either one alone holds back nothing.
  const std::vector<Case> cases = {
      // Each form's own skip advisory, and the unevaluable insight, hold back every report.
      {"forbid_reach rule r skipped: 3 edges", {}, {}},
      {"require_edge rule r skipped: x", {}, {}},
      {"require rule r skipped: x", {}, {}},
      {"protocol rule r skipped: x", {}, {}},
      {"Constraint rule r cannot be evaluated: no runtime capture in this snapshot", {}, {}},
      // Another rule's skip advisory holds back nothing.
      {"require rule r2 skipped: x", {}, {dead_a, dead_b}},
      // A ground skip holds back only the exemptions a skipped edge could have matched.
      {"Constraint r reached no verdict on 1 imports target(s) naming nothing measured", {"src/a.ts"}, {dead_b}},
      {"Constraint r reached no verdict on 1 imports target(s) naming nothing measured", {}, {dead_a, dead_b}},
      // Skipped sources without the advisory hold back nothing.
      {"Constraint r violated: q", {"src/a.ts"}, {dead_a, dead_b}},
  };
  for (const auto& c : cases) {
    const auto out = exemptVerdicts({ExemptVerdict(c.advisory)}, r, c.skipped);
    std::vector<std::string> want = {c.advisory};
    want.insert(want.end(), c.dead.begin(), c.dead.end());
    EXPECT_EQ(ExemptTitles(out), want) << c.advisory;
  }
}

// Without exemptions the verdicts are returned at once, before any title is looked at.
TEST(Exemptions, RuleWithoutExemptionsIsUntouched) {
  const rule r = ExemptRule("ratchet", {});
  const auto out = exemptVerdicts({ExemptVerdict("Constraint r violated: a")}, r);
  EXPECT_EQ(ExemptTitles(out), (std::vector<std::string>{"Constraint r violated: a"}));
}

}  // namespace
}  // namespace tarvo::explainers::constraints
