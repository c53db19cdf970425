// Mined rules are adoptable and hold on the snapshot they were mined from:
// each candidate's YAML decodes into a declaration without problems, and
// once adopted the constraints explainer reports exactly the candidate's
// exceptions as the rule's violations, and nothing else about the rule.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/explainers/constraints/evaluate.h"
#include "internal/intent/decode.h"
#include "internal/intent/intent.h"
#include "internal/linkers/linktest/explain.h"
#include "internal/linkers/linktest/linktest.h"
#include "internal/mining/mining.h"

namespace tarvo::mining {
namespace {

std::string adoptedFixture(const std::string& name) { return std::string(TARVO_TESTDATA) + "/" + name; }

// The insights about one rule: its verdicts and every advisory naming it.
std::vector<const facts::Insight*> adoptedAbout(const std::vector<facts::Insight>& insights, const std::string& id) {
  std::vector<const facts::Insight*> out;
  for (const auto& in : insights) {
    const std::string& t = in.title;
    if (t.find(" " + id + " ") != std::string::npos || t.find(" " + id + ":") != std::string::npos ||
        t.ends_with(" " + id)) {
      out.push_back(&in);
    }
  }
  return out;
}

// Whether the violation names the exception: its evidence or title carries
// the exception's name (an edge exception "a -> b" is the edge's symbol).
bool adoptedNames(const facts::Insight& in, const Exception& e) {
  if (in.title.find(e.Name) != std::string::npos) return true;
  if (!in.evidence) return false;
  return std::any_of(in.evidence->begin(), in.evidence->end(),
                     [&](const facts::Evidence& ev) { return ev.symbol == e.Name || ev.fact == e.Name; });
}

struct AdoptedCase {
  std::string fixture;
  Config cfg;
  size_t min_candidates;  // the fixture is meant to give at least these many
};

class AdoptedRules : public ::testing::TestWithParam<AdoptedCase> {};

TEST_P(AdoptedRules, EveryCandidateHoldsWhenAdopted) {
  const AdoptedCase& tc = GetParam();
  auto store = linktest::LoadFixture(adoptedFixture(tc.fixture));
  ASSERT_TRUE(store.ok()) << store.error().message();
  const Report report = Mine(**store, tc.cfg);
  ASSERT_GE(report.Candidates.size(), tc.min_candidates);
  const std::vector<facts::Fact> base_facts = (*store)->All();

  for (const Candidate& c : report.Candidates) {
    SCOPED_TRACE(c.Family + " " + c.Statement + "\n" + c.YAML());
    auto decoded = intent::DecodeDeclaration(c.YAML());
    ASSERT_TRUE(decoded.ok()) << decoded.error().message();
    intent::Declaration decl = *decoded;
    decl.Normalize();
    decl.source = "tarvo-intent.yaml";
    EXPECT_THAT(decl.Problems(), ::testing::IsEmpty());
    ASSERT_EQ(decl.rules.size(), 1u);
    EXPECT_EQ(decl.rules[0].id, c.Rule.id);
    EXPECT_EQ(decl.rules[0].because, c.Because());
    ASSERT_EQ(decl.components.size(), c.Components.size());
    for (size_t i = 0; i < c.Components.size(); ++i) {
      EXPECT_EQ(decl.components[i].name, c.Components[i].name);
      EXPECT_EQ(decl.components[i].match, c.Components[i].match);
    }

    std::vector<facts::Fact> facts = base_facts;
    for (facts::Fact& f : intent::CompileFacts(&decl)) facts.push_back(std::move(f));
    const auto insights = linktest::ExplainWith<explainers::constraints::Explainer>(std::move(facts));
    const auto about = adoptedAbout(insights, c.Rule.id);
    std::vector<std::string> titles;
    for (const auto* in : about) titles.push_back(in->title);
    const std::string violated = "Advisory constraint " + c.Rule.id + " violated: ";
    size_t violations = 0;
    for (const auto* in : about) {
      EXPECT_THAT(in->title, ::testing::StartsWith(violated)) << "not a violation";
      if (in->title.starts_with(violated)) ++violations;
    }
    EXPECT_EQ(violations, c.Exceptions.size()) << ::testing::PrintToString(titles);
    for (const Exception& e : c.Exceptions) {
      EXPECT_TRUE(std::any_of(about.begin(), about.end(), [&](const facts::Insight* in) { return adoptedNames(*in, e); }))
          << "no violation names " << e.Name << " among " << ::testing::PrintToString(titles);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, AdoptedRules,
    ::testing::Values(AdoptedCase{"layered-ts.jsonl", Config{2, 0.7, 3, false}, 4},
                      AdoptedCase{"layered-ts.jsonl", Config{1, 0.5, 5, true}, 4},
                      AdoptedCase{"ruby-classes.jsonl", Config{2, 0.7, 3, false}, 2},
                      AdoptedCase{"props.jsonl", Config{2, 0.7, 3, false}, 3},
                      AdoptedCase{"props.jsonl", Config{1, 0.6, 5, true}, 3}),
    [](const ::testing::TestParamInfo<AdoptedCase>& info) {
      std::string name = info.param.fixture.substr(0, info.param.fixture.find('.'));
      std::replace(name.begin(), name.end(), '-', '_');
      return name + (info.param.cfg.IncludeTautologies ? "_loose" : "_strict");
    });

}  // namespace
}  // namespace tarvo::mining
