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
#include "internal/mining/scope.h"
#include "internal/mining/testutil.h"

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

// The shapes real applications have: imports of files by path, a file's
// top-level references, a directory whose top files sit beside its
// subdirectories, a name reopened in two libraries, and a module edge
// rolled up from symbol calls.
TEST(MinedEdges, CountTheEdgesAnAdoptedRuleJudges) {
  auto store = linktest::LoadFixture(adoptedFixture("real-shapes.jsonl"));
  ASSERT_TRUE(store.ok()) << store.error().message();
  const Report report = Mine(**store, Config{2, 0.6, 5, false});
  std::vector<std::string> statements;
  for (const Candidate& c : report.Candidates) {
    statements.push_back(c.Statement);
    for (const Exception& e : c.Exceptions) EXPECT_THAT(e.Name, ::testing::Not(::testing::HasSubstr("module-edge")));
  }
  EXPECT_THAT(statements,
              ::testing::IsSupersetOf({
                  // The import of app/models/Document grounds on its file.
                  "3/4 imports edges leaving app/scenes/ land outside app/models/",
                  // Home's top-level call of Group counts once; its call of
                  // Button is its symbol's.
                  "5/6 calls edges leaving app/scenes/ land outside app/models/",
                  // server/ holds server/policies and server/models.
                  "5/5 calls edges leaving server/ land in lib/log",
                  "3/5 calls edges leaving server/policies/ land in server/models",
                  // Rails stands in lib/railties and lib/activejob.
                  "6/6 calls edges leaving app/jobs/ land in lib/activejob",
              }));
  // Nothing says a scene's edges land in app/, the directory holding it.
  for (const std::string& s : statements) EXPECT_THAT(s, ::testing::Not(::testing::EndsWith(" land in app"))) << s;
}

const Candidate* adoptedFind(const Report& r, std::string_view statement) {
  for (const Candidate& c : r.Candidates) {
    if (c.Statement == statement) return &c;
  }
  return nullptr;
}

// A candidate stating other exceptions than its rule finds is restated with
// what the evaluator finds, or dropped and counted when it then falls below
// the thresholds; the others are left as they are.
TEST(MinedRules, ConfirmRestatesWhatTheEvaluatorFinds) {
  auto store = linktest::LoadFixture(adoptedFixture("real-shapes.jsonl"));
  ASSERT_TRUE(store.ok()) << store.error().message();
  const Report mined = Mine(**store, Config{2, 0.6, 5, false});
  const std::string forbid = "3/4 imports edges leaving app/scenes/ land outside app/models/";
  const std::string naming = "3/3 symbol facts under app/jobs/ are named *Job";
  ASSERT_NE(adoptedFind(mined, forbid), nullptr);
  ASSERT_NE(adoptedFind(mined, naming), nullptr);

  Report report = mined;
  EXPECT_EQ(Confirm(report, **store).Restated, 0);
  EXPECT_EQ(report.Candidates.size(), mined.Candidates.size());

  // As a miner counting other edges and members would state them.
  auto tamper = [&](Report& r) {
    for (Candidate& c : r.Candidates) {
      if (c.Statement == forbid) {
        c.Exceptions.clear();
        c.Statement = "4/4 imports edges leaving app/scenes/ land outside app/models/";
        c.Numerator = 4;
      } else if (c.Statement == naming) {
        c.Exceptions.push_back(Exception{"MailJob", "app/jobs/mail_job.rb", "name outside *Job"});
        c.Statement = "2/3 symbol facts under app/jobs/ are named *Job";
        c.Numerator = 2;
      }
    }
  };
  report = mined;
  tamper(report);
  const Confirmed confirmed = Confirm(report, **store);
  EXPECT_EQ(confirmed.Restated, 2);
  EXPECT_EQ(confirmed.Dropped, 0);
  for (const std::string& statement : {forbid, naming}) {
    const Candidate* was = adoptedFind(mined, statement);
    const Candidate* now = adoptedFind(report, statement);
    ASSERT_NE(now, nullptr) << statement;
    EXPECT_EQ(now->Denominator, was->Denominator);
    EXPECT_EQ(now->Numerator, was->Numerator);
    EXPECT_EQ(testing::Names(now->Exceptions), testing::Names(was->Exceptions));
    EXPECT_EQ(now->YAML(), was->YAML());
  }

  // Restated with its one exception, the forbid rule is over a ceiling of 0.
  report = mined;
  report.Config.MaxExceptions = 0;
  tamper(report);
  const int64_t over = report.Suppressed[kForbidEdge].OverExceptionCeiling;
  EXPECT_EQ(Confirm(report, **store).Dropped, 1);
  EXPECT_EQ(adoptedFind(report, forbid), nullptr);
  EXPECT_EQ(report.Suppressed[kForbidEdge].OverExceptionCeiling, over + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, AdoptedRules,
    ::testing::Values(AdoptedCase{"layered-ts.jsonl", Config{2, 0.7, 3, false}, 4},
                      AdoptedCase{"layered-ts.jsonl", Config{1, 0.5, 5, true}, 4},
                      AdoptedCase{"ruby-classes.jsonl", Config{2, 0.7, 3, false}, 2},
                      AdoptedCase{"props.jsonl", Config{2, 0.7, 3, false}, 3},
                      AdoptedCase{"props.jsonl", Config{1, 0.6, 5, true}, 3},
                      AdoptedCase{"real-shapes.jsonl", Config{2, 0.6, 5, false}, 6}),
    [](const ::testing::TestParamInfo<AdoptedCase>& info) {
      std::string name = info.param.fixture.substr(0, info.param.fixture.find('.'));
      std::replace(name.begin(), name.end(), '-', '_');
      return name + (info.param.cfg.IncludeTautologies ? "_loose" : "_strict");
    });

}  // namespace
}  // namespace tarvo::mining
