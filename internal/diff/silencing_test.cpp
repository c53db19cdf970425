/*
 * Checks which list of a snapshot diff a constraint finding lands in when its rule, exemption,
 * component or repository changed. Most tests build a baseline and a current snapshot from a few
 * shared facts, put the finding into one of them, run Compute and look its title up across the
 * finding lists. Held by the baseline alone, the finding has disappeared; held by the current
 * snapshot alone, it has appeared. The last test calls the silencing methods directly, to see the
 * indexes they share and their answers when a snapshot is absent.
 */
#include "internal/diff/silencing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/diff/deltatest.h"
#include "internal/explainers/constraints/membership.h"
#include "internal/facts/snapshot.h"

namespace tarvo::diff::silencingtest {
namespace {

using deltatest::ComponentDecl;
using deltatest::MakeEvidence;
using deltatest::MakeFact;
using deltatest::MakeFinding;
using deltatest::MakeSnapshot;
using deltatest::RuleDecl;

constexpr std::string_view kVerdict = "Constraint r violated: src/api -> src/db";

Insight verdict(std::string_view source = "constraints", std::string_view title = kVerdict) {
  return MakeFinding(source, title,
                     std::vector{MakeEvidence("rule: r"), MakeEvidence("", "src/api", "src/api/index.ts")});
}

// The id stays "r" while the extra props are laid over the base ones, so a case can reword because
// or add mode or exempt and still compare the same rule.
Fact rule(std::initializer_list<std::pair<std::string_view, base::Value>> extra = {}) {
  Fact f =
      RuleDecl("r", {{"forbid", base::Value("api")}, {"to", base::Value("db")}, {"because", base::Value("layers")}});
  return deltatest::WithProps(std::move(f), extra);
}

// A finding of another explainer with the verdict's title, on code the
// change leaves alone.
Insight lookalike() {
  return MakeFinding("layers", kVerdict, std::vector{MakeEvidence("", "src/api", "src/api/index.ts")});
}

// This witness is the one in kVerdict's title; kExemptOther differs on the left side and must
// leave that verdict's bucket unchanged.
const base::Value kExemptWitness(R"([{"witness":"src/api -> src/db","owner":"o"}])");
const base::Value kExemptOther(R"([{"witness":"src/web -> src/db","owner":"o"}])");

// The code and components both snapshots share, and the declarations given.
std::vector<Fact> repoWith(std::vector<Fact> decls, bool api_module = true) {
  std::vector<Fact> out = {MakeFact("module", "src/db", "src/db/index.ts"), ComponentDecl("db", "src/db/**")};
  // Without this module the snapshot no longer measures src/api, which separates an entity that is
  // gone from one that merely left its component.
  if (api_module) out.push_back(MakeFact("module", "src/api", "src/api/index.ts"));
  out.insert(out.end(), decls.begin(), decls.end());
  return out;
}

// The name of the list of the diff that holds the finding titled so.
std::string bucketOf(const SnapshotDiff& d, std::string_view title) {
  const std::pair<const char*, const std::vector<Insight>*> lists[] = {
      {"new", &d.FindingsNew},
      {"resolved", &d.FindingsResolved},
      {"new_incidental", &d.FindingsNewIncidental},
      {"resolved_incidental", &d.FindingsResolvedIncidental},
      {"silenced", &d.FindingsSilenced},
      {"undeclared", &d.FindingsUndeclared},
      {"declared", &d.FindingsDeclared},
      {"unattributed", &d.FindingsUnattributed},
  };
  // Hits are joined with a comma, so a finding filed twice reads like "resolved,silenced" and
  // fails the comparison instead of hiding behind its first list.
  std::string found;
  for (const auto& [name, list] : lists) {
    for (const Insight& in : *list) {
      if (in.title == title) found += found.empty() ? name : std::string(",") + name;
    }
  }
  return found.empty() ? "none" : found;
}

struct BucketCase {
  std::string name;
  std::vector<Fact> baseline;
  std::vector<Fact> current;
  std::string want;
  Insight finding = verdict();
};

TEST(SilencingTest, VerdictsThatDisappeared) {
  const Fact api = ComponentDecl("api", "src/api/**");
  const BucketCase cases[] = {
      {"rule deleted", repoWith({api, rule()}), repoWith({api}), "undeclared"},
      {"mode changed", repoWith({api, rule()}), repoWith({api, rule({{"mode", base::Value("strict")}})}), "undeclared"},
      {"only the rationale reworded", repoWith({api, rule()}),
       repoWith({api, rule({{"because", base::Value("other")}})}), "resolved"},
      {"witness newly exempted", repoWith({api, rule()}), repoWith({api, rule({{"exempt", kExemptWitness}})}),
       "undeclared"},
      {"another witness exempted", repoWith({api, rule()}), repoWith({api, rule({{"exempt", kExemptOther}})}),
       "resolved"},
      {"entity left the component", repoWith({api, rule()}), repoWith({ComponentDecl("api", "src/web/**"), rule()}),
       "silenced"},
      {"entity gone with the component edit", repoWith({api, rule()}),
       repoWith({ComponentDecl("api", "src/web/**"), rule()}, false), "resolved"},
      {"baseline declares no such rule", repoWith({api}), repoWith({api}), "unattributed"},
      {"a non-constraint finding", repoWith({api, rule()}), repoWith({api}), "resolved_incidental", lookalike()},
      {"a constraints title without a rule id", repoWith({api, rule()}), repoWith({api}), "resolved",
       verdict("constraints", "Constraint component api matches nothing")},
  };
  for (const BucketCase& tc : cases) {
    const facts::Snapshot b = MakeSnapshot(tc.baseline, {tc.finding});
    const facts::Snapshot c = MakeSnapshot(tc.current);
    EXPECT_EQ(bucketOf(Compute(&b, &c), tc.finding.title), tc.want) << tc.name;
  }
}

// Here the comparison runs from baseline to current. With the exemption removed, r keeps its
// identity on both sides, but the baseline exempted the witness and the current snapshot does not,
// hence "declared".
TEST(SilencingTest, VerdictsThatAppeared) {
  const Fact api = ComponentDecl("api", "src/api/**");
  const BucketCase cases[] = {
      {"rule newly declared", repoWith({api}), repoWith({api, rule()}), "declared"},
      {"declared differently", repoWith({api, rule({{"mode", base::Value("advisory")}})}), repoWith({api, rule()}),
       "declared"},
      {"exemption removed", repoWith({api, rule({{"exempt", kExemptWitness}})}), repoWith({api, rule()}), "declared"},
      {"only the rationale reworded", repoWith({api, rule({{"because", base::Value("other")}})}),
       repoWith({api, rule()}), "new"},
      {"a non-constraint finding", repoWith({api}), repoWith({api, rule()}), "new_incidental", lookalike()},
  };
  for (const BucketCase& tc : cases) {
    const facts::Snapshot b = MakeSnapshot(tc.baseline);
    const facts::Snapshot c = MakeSnapshot(tc.current, {tc.finding});
    EXPECT_EQ(bucketOf(Compute(&b, &c), tc.finding.title), tc.want) << tc.name;
  }
}

// A repository measured by the baseline and missing from the current union
// takes its verdicts with it; a snapshot without repository labels never
// attributes that way.
TEST(SilencingTest, EntityGoneWithItsRepository) {
  // The entity belongs to repository web while repository api declares the rule, so losing web
  // leaves the declaration in place.
  const Insight finding = MakeFinding("constraints", "Constraint r violated: web.Handler -> db",
                                      std::vector{MakeEvidence("", "web.Handler", "web/h.go")});
  const std::vector<Fact> decls = {ComponentDecl("api", "**", "api"),
                                   RuleDecl("r", {{"forbid", base::Value("api")}}, "api")};
  std::vector<Fact> base_facts = decls;
  base_facts.push_back(MakeFact("symbol", "api.Main", "api/main.go", "api"));
  base_facts.push_back(MakeFact("symbol", "web.Handler", "web/h.go", "web"));

  std::vector<Fact> only_api = decls;
  only_api.push_back(MakeFact("symbol", "api.Main", "api/main.go", "api"));
  // Another web symbol keeps web among the current repositories; web.Handler is then missing from
  // a repository that was measured, so its verdict is resolved, not unattributed.
  std::vector<Fact> web_still_measured = only_api;
  web_still_measured.push_back(MakeFact("symbol", "web.Other", "web/o.go", "web"));

  const facts::Snapshot b = MakeSnapshot(base_facts, {finding});
  const facts::Snapshot gone = MakeSnapshot(only_api);
  const facts::Snapshot kept = MakeSnapshot(web_still_measured);
  EXPECT_EQ(bucketOf(Compute(&b, &gone), finding.title), "unattributed");
  EXPECT_EQ(bucketOf(Compute(&b, &kept), finding.title), "resolved");

  std::vector<Fact> unlabelled = base_facts;
  for (Fact& f : unlabelled) f.repo = "";
  const facts::Snapshot ub = MakeSnapshot(unlabelled, {finding});
  // Drops web.Handler, which must stay the last fact pushed into base_facts for this to remove the
  // right one.
  std::vector<Fact> unlabelled_now(unlabelled.begin(), unlabelled.end() - 1);
  const facts::Snapshot uc = MakeSnapshot(unlabelled_now);
  EXPECT_EQ(bucketOf(Compute(&ub, &uc), finding.title), "resolved");
}

TEST(SilencingTest, IndexesBuiltOnceAndAbsentSnapshotsDeclareNothing) {
  const facts::Snapshot b = MakeSnapshot(repoWith({ComponentDecl("api", "src/api/**"), rule()}));
  // A silencing can be neither copied nor moved; this compiles because the returned object is
  // constructed directly in s.
  silencing s = newSilencing(&b, nullptr);
  // A null snapshot yields an index without facts, not a null pointer, so both halves can be
  // dereferenced.
  const auto first = s.indexes();
  ASSERT_NE(first.first, nullptr);
  ASSERT_NE(first.second, nullptr);
  EXPECT_EQ(s.indexes(), first);
  EXPECT_TRUE(first.first->Declaration("r").second);
  EXPECT_FALSE(first.second->Declaration("r").second);

  EXPECT_TRUE(s.byDeclarationChange(verdict()));
  EXPECT_FALSE(s.byNewDeclaration(verdict()));
  // One has another source, the other a title that yields no rule id. Were "my rule" taken as an
  // id, byUnattributable would answer true, since the baseline declares no such rule.
  for (const Insight& other : {verdict("layers"), verdict("constraints", "Constraint my rule violated: x")}) {
    EXPECT_FALSE(s.byDeclarationChange(other)) << other.title;
    EXPECT_FALSE(s.byMembershipChange(other)) << other.title;
    EXPECT_FALSE(s.byUnattributable(other)) << other.title;
  }
  silencing none = newSilencing(nullptr, nullptr);
  // An absent baseline declares no rule, so it cannot account for the verdict.
  EXPECT_TRUE(none.byUnattributable(verdict()));
  EXPECT_FALSE(none.byNewDeclaration(verdict()));
}

}  // namespace
}  // namespace tarvo::diff::silencingtest
