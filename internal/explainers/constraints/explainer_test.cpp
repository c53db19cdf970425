// The explainer end to end: a small TypeScript repository (testdata/
// silent-repo, its extracted code facts in silent-code.jsonl) whose
// declaration the snapshot answers in part with verdicts and in part only
// with advisories saying why it cannot.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/explainers/constraints/contracts.h"
#include "internal/explainers/constraints/testutil.h"
#include "internal/facts/store.h"
#include "internal/intent/intent.h"

namespace tarvo::explainers::constraints {
namespace {

using testing::ExplainBothWays;
using testing::FindTitle;
using testing::SampleRepoFacts;


// The titles are compared as one whole list, so an added, missing or reordered insight fails here.
// Of the eight, three are breaches (the forbidden import, the cap and the circle) and five say why
// a component or a rule got no answer. A change to the sample repository or to its declaration has
// to be carried into this list.
TEST(ConstraintsExplainer, SampleRepositoryGivesEveryInsight) {
  const auto insights = ExplainBothWays(SampleRepoFacts());
  // The derived module edge filed at the domain's directory restates the
  // import's breach at the module level: only the import is reported.
  EXPECT_EQ(linktest::Titles(insights),
            (std::vector<std::string>{
                "Constraint component ghost matches nothing",
                "Constraint component legacy selects on unmeasured property owner_team",
                "Constraint component payments names service billing not present in this snapshot",
                "Constraint domain-no-infra reached no verdict on 1 imports target(s) naming nothing measured",
                "Constraint domain-no-infra violated: src/domain -> src/infra/db via imports",
                "Constraint features-cap violated: features has 3 members over a cap of 2",
                "Constraint no-part-cycles violated: billing, orders, shipping depend on each other in a circle",
                "Constraint rule no-class-calls cannot verdict: classes resolves no calls edge in the forbid role",
            }));
  // Checked on the whole set, because the other tests look insights up by title and do not check
  // their source.
  for (const auto& in : insights) EXPECT_EQ(in.source, "constraints");
}

// Takes the three breaches and the skipped import one by one. FindTitle needs the full title and
// gives null when none matches, so each lookup is asserted before its fields are read; a reworded
// title therefore shows up as a null, not as a text difference.
TEST(ConstraintsExplainer, SampleRepositoryVerdicts) {
  const auto insights = ExplainBothWays(SampleRepoFacts());

  const facts::Insight* forbid =
      FindTitle(insights, "Constraint domain-no-infra violated: src/domain -> src/infra/db via imports");
  ASSERT_NE(forbid, nullptr);
  // A breach read straight from a measured edge has full confidence; compare 0.4 for the skipped
  // import below and 0.9 once the same edge is exempted.
  EXPECT_EQ(forbid->confidence, 1.0);
  EXPECT_EQ(forbid->description,
            "domain must not reach infra via imports, and the graph measures exactly this edge. The rule is declared, "
            "the source names no member and rides a dependency fact of a file the component's patterns name and the "
            "target names no measured fact and grounds on the measured file it names, so this is a decided-rule "
            "breach, not a heuristic. Because: The domain stays free of storage details.");
  // These two are ASSERTs because the next line dereferences the evidence and takes its first
  // element; an EXPECT would carry on into a missing list.
  ASSERT_TRUE(forbid->evidence);
  ASSERT_EQ(forbid->evidence->size(), 1u);
  const facts::Evidence& at = (*forbid->evidence)[0];
  EXPECT_EQ(at.file, "src/domain/order.ts");
  // The symbol is the witness without its " via imports" ending, and the fact below is the target
  // alone. The exemption test builds its witness from the same spelling.
  EXPECT_EQ(at.symbol, "src/domain -> src/infra/db");
  EXPECT_EQ(at.fact, "src/infra/db");
  EXPECT_EQ(at.detail, "forbidden imports edge");
  EXPECT_EQ(at.line, 1);  // the import's own line, so the gate can place it
  ASSERT_FALSE(forbid->actions.empty());
  // With no cut to propose, the first action says why, so the list is still not empty.
  EXPECT_EQ(forbid->actions[0],
            "No cut the graph can see: the far part declares no public surface and the offender's other edges name "
            "no part to move it to");

  const facts::Insight* skipped =
      FindTitle(insights, "Constraint domain-no-infra reached no verdict on 1 imports target(s) naming nothing measured");
  ASSERT_NE(skipped, nullptr);
  // The rule cannot decide an import whose target names nothing measured, so the insight is an
  // advisory with low confidence, not a breach.
  EXPECT_EQ(skipped->confidence, 0.4);
  // Just the tail is pinned: the sample names the unmeasured target, and the rule's own reason
  // closes the text.
  EXPECT_THAT(skipped->description,
              ::testing::EndsWith("Sample: lodash. Because: The domain stays free of storage details."));

  const facts::Insight* cap = FindTitle(insights, "Constraint features-cap violated: features has 3 members over a cap of 2");
  ASSERT_NE(cap, nullptr);
  // The overflow is what lies past the cap in name order: 3 members less a cap of 2 leaves one
  // name, src/features/search.
  EXPECT_EQ(cap->description,
            "features membership counts 3 against a declared cap of 2. The overflow, in name order: "
            "src/features/search. The rule is declared and the membership is exact, so this is a decided-rule "
            "breach, not a heuristic. Because: Two features are all the team can keep up.");

  const facts::Insight* circle =
      FindTitle(insights, "Constraint no-part-cycles violated: billing, orders, shipping depend on each other in a circle");
  ASSERT_NE(circle, nullptr);
  EXPECT_EQ(circle->confidence, 1.0);
  // Guards the index into the actions below, which would be undefined on an empty list.
  ASSERT_FALSE(circle->actions.empty());
  // One call across each pair: its file's import and the roll-up of the
  // call are the same edge, counted once.
  EXPECT_EQ(circle->actions[0], "Cut the circle at billing -> orders, its lightest edge (1 symbol edges)");
}

// The components part of the contract for one path, as JSON text. The facts go through a fresh
// store on each call, so nothing carries over between the plain and the exempted declaration. The
// check on Declared is an EXPECT, so on failure the text is still returned and the caller's
// comparison reports as well.
std::string ContractJSON(const std::vector<facts::Fact>& facts, std::string_view path) {
  facts::Store store;
  store.Add(facts);
  const Contract contract = ContractFor(store, path);
  EXPECT_TRUE(contract.Declared);
  std::string out;
  base::JsonWriter w(out);
  base::write_list(w, contract.Components, false);
  return out;
}

// Looks at one rule from two sides: the contract given for a file under it, and the insights once
// its breach is exempted. The first comparison covers the whole text, so it also shows that a rule
// without exemptions has no "exemptions" key.
TEST(ConstraintsExplainer, SampleRepositoryContractAndExemption) {
  EXPECT_EQ(ContractJSON(SampleRepoFacts(), "src/domain/order.ts"),
            R"([{"component":"domain","source":"tarvo-intent.yaml","rules":[{"rule":"domain-no-infra",)"
            R"("statement":"domain must not reach infra via imports","because":"The domain stays free of storage )"
            R"(details.","mode":"ratchet","source":"tarvo-intent.yaml"}]}])");

  // The witness as the verdict spells it, and as it was spelt before a
  // source ending at its target named the target once.
  for (const std::string witness :
       {"src/domain -> src/infra/db via imports", "src/domain -> src/infra/db -> src/infra/db via imports"}) {
    // Both spellings run the same checks, so a failure message needs the witness to tell which
    // pass it came from.
    SCOPED_TRACE(witness);
    // The callback changes the declaration from which the sample facts are made. It adds the
    // exemption to domain-no-infra alone, leaving the other rules as they were.
    const auto exempted = SampleRepoFacts([&](intent::Declaration& d) {
      for (auto& r : d.rules) {
        if (r.id == "domain-no-infra") {
          // The four values come out in the contract below as witness, owner, because and since,
          // in this order.
          r.exempt.push_back({witness, "platform-team", "The move to the repository layer is planned.", "2026-11-01"});
        }
      }
    });
    const auto insights = ExplainBothWays(exempted);
    // The title repeats the witness as the exemption spells it, so the longer spelling is expected
    // back unchanged, although the breach itself is titled with the shorter one.
    const facts::Insight* verdict = FindTitle(insights, "Exempted from constraint domain-no-infra: " + witness);
    ASSERT_NE(verdict, nullptr);
    EXPECT_EQ(verdict->confidence, 0.9);
    // An exempted edge must not be reported as a breach too. The next check makes sure that the
    // exemption is not also called unmatched, which is how a spelling that was no longer
    // recognised would show.
    EXPECT_EQ(FindTitle(insights, "Constraint domain-no-infra violated: src/domain -> src/infra/db via imports"),
              nullptr);
    EXPECT_EQ(FindTitle(insights, "Constraint exemption on domain-no-infra matches nothing: " + witness), nullptr);
    std::string json_witness;  // as the JSON writer escapes it
    for (char c : witness) json_witness += c == '>' ? std::string("\\u003e") : std::string(1, c);
    // The closing brackets are part of the match: they end the exemption, its list, the rule, the
    // rules, the component and the outer list. So the exemptions must follow the rule's source
    // directly and be its last key.
    EXPECT_THAT(ContractJSON(exempted, "src/domain/order.ts"),
                ::testing::HasSubstr(R"("source":"tarvo-intent.yaml","exemptions":[{"witness":")" + json_witness +
                                     R"(","owner":"platform-team","because":)"
                                     R"("The move to the repository layer is planned.","since":"2026-11-01"}]}]}])"));
  }
}

// Covers the four insights where a component or a rule could not be answered: a selector without
// members, a service without facts, an unmeasured property and a role that resolves no edge. Each
// has its own title, so that a reader can tell the causes apart.
TEST(ConstraintsExplainer, SampleRepositoryExplainsEverySilence) {
  const auto insights = ExplainBothWays(SampleRepoFacts());

  const facts::Insight* ghost = FindTitle(insights, "Constraint component ghost matches nothing");
  ASSERT_NE(ghost, nullptr);
  // Ghost and payments get 0.4, since their texts leave two causes open. Legacy and no-class-calls
  // below get 1.0.
  EXPECT_EQ(ghost->confidence, 0.4);
  EXPECT_EQ(ghost->description,
            "The component's selector (match src/ghost/**) selects no measured fact, so every rule naming it holds "
            "vacuously — a dead selector enforcing nothing. Either the code moved out from under the selector or it "
            "never matched; this advisory exists so that silence cannot be read as compliance.");
  ASSERT_TRUE(ghost->evidence);
  ASSERT_EQ(ghost->evidence->size(), 1u);
  EXPECT_EQ((*ghost->evidence)[0].fact, "component: ghost");
  EXPECT_EQ((*ghost->evidence)[0].detail, "declared in tarvo-intent.yaml");
  EXPECT_EQ(ghost->actions, (std::vector<std::string>{
                                "Fix the match patterns if the code moved",
                                "Remove the component and the rules naming it if the decision is retired"}));

  const facts::Insight* payments =
      FindTitle(insights, "Constraint component payments names service billing not present in this snapshot");
  ASSERT_NE(payments, nullptr);
  EXPECT_EQ(payments->confidence, 0.4);
  // The text says "unasked, never failed": an absent service must not read as a rule that was kept
  // or broken.
  EXPECT_EQ(payments->description,
            "No loaded fact carries the repo label billing, so the snapshot cannot answer for the service and every "
            "rule naming payments emitted no verdict — unasked, never failed. Either the repo was left out of this "
            "multi-repo snapshot or the label is wrong; this advisory exists so that silence cannot be read as "
            "compliance.");
  EXPECT_EQ(payments->actions,
            (std::vector<std::string>{"Append the missing repo to the snapshot if the rule should verdict here",
                                      "Fix the service label on the declaring file if it names the wrong repo"}));

  const facts::Insight* legacy =
      FindTitle(insights, "Constraint component legacy selects on unmeasured property owner_team");
  ASSERT_NE(legacy, nullptr);
  EXPECT_EQ(legacy->confidence, 1.0);

  // Classes carry no calls; their methods do.
  const facts::Insight* blocked = FindTitle(
      insights, "Constraint rule no-class-calls cannot verdict: classes resolves no calls edge in the forbid role");
  ASSERT_NE(blocked, nullptr);
  EXPECT_EQ(blocked->confidence, 1.0);
  // The sample has one class, hence "over 1 member(s)". The text gives the role, the edge kind it
  // looked for and the component's selector, then ends with the rule's reason, as the verdicts do.
  EXPECT_EQ(blocked->description,
            "classes sits in the forbid role of no-class-calls, which resolves it as the source of a calls edge, and "
            "no fact it owns or contains carries one — it owns nothing, over 1 member(s). The rule reads that nothing "
            "as compliance, so it emitted no verdict at all: a role that resolves nothing must not have its silence, "
            "or its breaches, read as decided. The component selects kind symbol, where symbol_kind=class. Because: "
            "Classes reach infrastructure through their services.");
  ASSERT_TRUE(blocked->evidence);
  // Three entries in a fixed order: the rule, where it is declared, and the declaring file as a
  // file of its own.
  ASSERT_EQ(blocked->evidence->size(), 3u);
  EXPECT_EQ((*blocked->evidence)[0].fact, "rule: no-class-calls");
  EXPECT_EQ((*blocked->evidence)[1].detail, "declared in tarvo-intent.yaml");
  EXPECT_EQ((*blocked->evidence)[2].file, "tarvo-intent.yaml");
  EXPECT_EQ((*blocked->evidence)[2].detail, "the declaring file");
  EXPECT_EQ(blocked->actions,
            (std::vector<std::string>{
                "Declare owns: methods on classes in tarvo-intent.yaml if its members' methods carry the calls edges",
                "Point the rule at an edge kind this snapshot measures on classes, or bind the role to a path "
                "component"}));
}

}  // namespace
}  // namespace tarvo::explainers::constraints
