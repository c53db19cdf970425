#include "internal/intent/constraints.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tarvo::intent {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* kApiConstraintsFile = "tarvo/constraints/api.yaml";

ConstraintComponent PathSelected(std::string name, std::string match, std::string source_file = "") {
  ConstraintComponent c;
  c.name = std::move(name);
  c.match = {std::move(match)};
  c.source_file = std::move(source_file);
  return c;
}

// A rule that every check accepts when components a and b are declared.
ConstraintRule LayeredForbid(std::string id, std::string source_file = "") {
  ConstraintRule r;
  r.id = std::move(id);
  r.forbid = "a";
  r.to = "b";
  r.via = "calls";
  r.because = "a stays below b";
  r.source_file = std::move(source_file);
  return r;
}

std::vector<ConstraintComponent> ComponentsAB() {
  return {PathSelected("a", "src/a/**"), PathSelected("b", "src/b/**")};
}

ConstraintExemption SignedExemption(std::string witness, std::string owner = "ops", std::string because = "legacy",
                              std::string since = "2024-01-01") {
  return {std::move(witness), std::move(owner), std::move(because), std::move(since)};
}

TEST(Grammars, LowercaseToken) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {
      {"jobs", true},  {"billing-api", true}, {"2fa", true},  {"Jobs", false},
      {"jobs_api", false}, {"jobs api", false}, {"", false}, {"j\xc3\xb6" "bs", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isLowercaseToken(c.text), c.want) << c.text;
}

TEST(Grammars, BoundedNamePatterns) {
  struct Case {
    const char* pattern;
    bool want;
  } cases[] = {
      {"get*", true}, {"*Controller", true}, {"OrderService", true}, {"*", false},
      {"**", false},  {"*a*", false},        {"a*b", false},         {"", false},
      {"a?", false},  {"{a}", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidNamePattern(c.pattern), c.want) << c.pattern;
}

TEST(Grammars, MatchBoundedName) {
  struct Case {
    const char* name;
    const char* pattern;
    bool want;
  } cases[] = {
      {"OrdersController", "*Controller", true},
      {"Orders", "Orders*", true},
      {"anything", "*", true},
      {"", "*", true},
      {"OrdersService", "*Controller", false},
      {"Order", "Orders*", false},
      {"Orders", "Orders", true},
      {"OrdersX", "Orders", false},
      // The pattern is not validated: a star inside is an ordinary character.
      {"a*b", "a*b", true},
      {"axb", "a*b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchBoundedName(c.name, c.pattern), c.want) << c.name << " ~ " << c.pattern;
}

TEST(Grammars, ConstraintPathPatterns) {
  struct Case {
    const char* pattern;
    bool want;
  } cases[] = {
      {"src/payments", true},  {"src/payments/**", true}, {"**/*.test.ts", true}, {"**/api_*", true},
      {"src/*.ts", false},     {"/**", false},            {"**/", false},         {"a/**/b", false},
      {"**/a*b*", false},      {"**/dir/x.ts", false},    {"**", false},          {"", false},
      {"src/**/**", false},    {"src/[ab]", false},
  };
  for (const Case& c : cases) EXPECT_EQ(validConstraintMatch(c.pattern), c.want) << c.pattern;
}

TEST(Grammars, BasenameGlobs) {
  struct Case {
    const char* glob;
    bool want;
  } cases[] = {
      {"*.test.ts", true}, {"api_*", true}, {"a*b", true},  {"x.ts", true}, {"", false},
      {"*", false},        {"**x", false},  {"a/b", false}, {"a\\b", false}, {"a?b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidBasenameGlob(c.glob), c.want) << c.glob;
}

TEST(Grammars, ConstantPaths) {
  struct Case {
    const char* path;
    bool want;
  } cases[] = {
      {"ApplicationRecord", true}, {"ViewComponent::Base", true}, {"A::Bc", true}, {"A_1::B2", true},
      {"::Base", false},           {"Base::", false},             {"view_component", false},
      {"A::b", false},             {"", false},                   {"A:::B", false}, {"A:B", false},
  };
  for (const Case& c : cases) EXPECT_EQ(validConstantPath(c.path), c.want) << c.path;
}

TEST(SelectorIdentity, OnlySelectingKeysCount) {
  ConstraintComponent base = PathSelected("api", "src/api/**");
  base.match.push_back("**/*.api.ts");
  base.public_ = {"src/api/index.ts", "src/api/types.ts"};
  base.where = WhereMap{{"team", {WhereValue::Kind::kText, "core"}}};
  struct Case {
    const char* what;
    std::function<void(ConstraintComponent&)> change;
    bool same;
  } cases[] = {
      {"match order", [](ConstraintComponent& c) { std::swap(c.match[0], c.match[1]); }, true},
      {"handles", [](ConstraintComponent& c) { c.handles = {"GET"}; }, true},
      {"governed_by", [](ConstraintComponent& c) { c.governed_by = "docs/api.md"; }, true},
      {"source file", [](ConstraintComponent& c) { c.source_file = kApiConstraintsFile; }, true},
      {"public order", [](ConstraintComponent& c) { std::swap(c.public_[0], c.public_[1]); }, false},
      {"where value", [](ConstraintComponent& c) { (*c.where)["team"].text = "edge"; }, false},
      {"kind", [](ConstraintComponent& c) { c.kind = "module"; }, false},
      {"owns", [](ConstraintComponent& c) { c.owns = "methods"; }, false},
      {"a match moved into service",
       [](ConstraintComponent& c) {
         c.service = c.match.back();
         c.match.pop_back();
       },
       false},
  };
  for (const Case& c : cases) {
    ConstraintComponent other = base;
    c.change(other);
    EXPECT_EQ(selectorOf(base) == selectorOf(other), c.same) << c.what;
  }
}

TEST(ComponentChecks, EveryFaultInOrder) {
  ConstraintComponent c = PathSelected("Api", "src/*.ts");
  c.service = "Billing";
  c.kind = "symbols";
  c.name_pattern = "a*b";
  c.ancestor = "application_record";
  c.public_ = {"src/api/**", "**/"};
  EXPECT_THAT(
      constraintProblems({c}, {}),
      ElementsAre(
          R"(components[0]: name "Api" must be a lowercase token)",
          R"(components[0] (Api): service "Billing" must be a lowercase token)",
          R"(components[0].match[0]: "src/*.ts" must be an exact path, a prefix/** subtree, or a **/name basename glob carrying at most one * around a non-empty literal (no other glob forms))",
          R"(components[0]: kind "symbols" is not a measured fact kind (allowed: dependency, file_ref, lint, module, route, storage, symbol, test_ref))",
          R"(components[0] (Api): name_pattern "a*b" must be an exact name, a prefix*, or a *suffix (no other pattern forms))",
          R"(components[0] (Api): ancestor "application_record" must be a constant path such as ApplicationRecord or ViewComponent::Base)",
          R"(components[0] (Api): ancestor selects classes, so kind must be symbol or absent, not "symbols")",
          R"(components[0].public[1]: "**/" must be an exact path, a prefix/** subtree, or a **/name basename glob)"));
}

TEST(ComponentChecks, NameTokens) {
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"Jobs", R"(components[0]: name "Jobs" must be a lowercase token)"},
      {"jobs_api", R"(components[0]: name "jobs_api" must be a lowercase token)"},
      {"jobs api", R"(components[0]: name "jobs api" must be a lowercase token)"},
      {"", R"(components[0]: name "" must be a lowercase token)"},
      {"caf\xc3\xa9", "components[0]: name \"caf\xc3\xa9\" must be a lowercase token"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(constraintProblems({PathSelected(c.name, "src")}, {}), ElementsAre(c.want)) << c.name;
  }
  EXPECT_THAT(constraintProblems({PathSelected("billing-api", "src"), PathSelected("2fa", "lib")}, {}), IsEmpty());
}

TEST(ComponentChecks, AncestorFaultsAreIndependent) {
  ConstraintComponent kind_only = PathSelected("models", "app/models/**");
  kind_only.ancestor = "ApplicationRecord";
  kind_only.kind = "module";
  EXPECT_THAT(constraintProblems({kind_only}, {}),
              ElementsAre(R"(components[0] (models): ancestor selects classes, so kind must be symbol or absent, not "module")"));

  ConstraintComponent path_only;
  path_only.name = "models";
  path_only.ancestor = "application_record";
  EXPECT_THAT(constraintProblems({path_only}, {}),
              ElementsAre(R"(components[0] (models): ancestor "application_record" must be a constant path such as ApplicationRecord or ViewComponent::Base)"));

  path_only.ancestor = "ViewComponent::Base";
  path_only.kind = "symbol";
  EXPECT_THAT(constraintProblems({path_only}, {}), IsEmpty());
}

TEST(ComponentChecks, WhatCountsAsSelecting) {
  const std::string needs = "needs at least one match pattern";
  ConstraintComponent c;
  c.name = "c";
  EXPECT_THAT(constraintProblems({c}, {}),
              ElementsAre("components[0] (c): needs at least one match pattern, a service, or a where predicate"));

  struct Case {
    const char* what;
    std::function<void(ConstraintComponent&)> set;
    bool selects;
  } cases[] = {
      {"handles", [](ConstraintComponent& x) { x.handles = {"GET"}; }, true},
      {"ancestor", [](ConstraintComponent& x) { x.ancestor = "ApplicationRecord"; }, true},
      {"governed_by", [](ConstraintComponent& x) { x.governed_by = "docs/adr/*.md"; }, true},
      {"service", [](ConstraintComponent& x) { x.service = "billing"; }, true},
      {"where kind only",
       [](ConstraintComponent& x) { x.where = WhereMap{{"kind", {WhereValue::Kind::kText, "symbol"}}}; }, false},
  };
  for (const Case& k : cases) {
    ConstraintComponent x;
    x.name = "c";
    k.set(x);
    const auto problems = constraintProblems({x}, {});
    if (k.selects) {
      EXPECT_THAT(problems, Not(Contains(HasSubstr(needs)))) << k.what;
    } else {
      EXPECT_THAT(problems, Contains(HasSubstr(needs))) << k.what;
    }
  }
}

TEST(ComponentChecks, NameDeclaredTwiceWithAnotherSelector) {
  struct Case {
    const char* first_file;
    const char* second_file;
    const char* want;
  } cases[] = {
      {"", "", R"(components[1]: component "api" is declared twice in this declaration with a different selector)"},
      {kApiConstraintsFile, "",
       R"(components[0]: component "api" is already declared by tarvo/constraints/api.yaml with a different selector)"},
      {"", kApiConstraintsFile,
       R"(tarvo/constraints/api.yaml: components[0]: component "api" is already declared by tarvo-intent.yaml with a different selector)"},
  };
  for (const Case& c : cases) {
    const std::vector<ConstraintComponent> components = {PathSelected("api", "src/api/**", c.first_file),
                                                         PathSelected("api", "lib/api/**", c.second_file)};
    EXPECT_THAT(constraintProblems(components, {}), ElementsAre(c.want)) << c.first_file << " / " << c.second_file;
  }

  // Only the first declaration is compared with: a third that repeats the
  // first is fine, a third like the second is a problem again.
  const std::vector<ConstraintComponent> three = {PathSelected("api", "src/api/**"),
                                                  PathSelected("api", "src/api/**", kApiConstraintsFile),
                                                  PathSelected("api", "lib/api/**", kApiConstraintsFile)};
  EXPECT_THAT(constraintProblems(three, {}),
              ElementsAre(R"(tarvo/constraints/api.yaml: components[1]: component "api" is already declared by tarvo-intent.yaml with a different selector)"));
}

TEST(Locations, CountPerSourceFileWithoutRecipeEntries) {
  ConstraintComponent from_recipe = PathSelected("billing/api", "src/billing/**", kApiConstraintsFile);
  from_recipe.recipe = "layered";
  from_recipe.instance = "billing";
  from_recipe.role = "api";
  from_recipe.service = "Bad";
  ConstraintComponent third = PathSelected("Third", "src/third", kApiConstraintsFile);
  const std::vector<ConstraintComponent> components = {
      PathSelected("a", "src/a/**"),          PathSelected("one", "src/one", kApiConstraintsFile),
      from_recipe,                              PathSelected("b", "src/b/**"),
      PathSelected("two", "src/two", kApiConstraintsFile), PathSelected("other", "src/o", "tarvo/constraints/z.yaml"),
      third,
  };

  ConstraintRule recipe_rule = LayeredForbid("billing/no-up", kApiConstraintsFile);
  recipe_rule.recipe = "layered";
  recipe_rule.instance = "billing";
  recipe_rule.exempt = {SignedExemption("w", "")};
  ConstraintRule first_rule = LayeredForbid("first");
  first_rule.exempt = {SignedExemption("w", "ops", "")};
  const std::vector<ConstraintRule> rules = {first_rule, LayeredForbid("in-api", kApiConstraintsFile), recipe_rule,
                                             LayeredForbid("Second", kApiConstraintsFile)};

  const auto problems = constraintProblems(components, rules);
  EXPECT_THAT(problems, Contains(R"(tarvo/constraints/api.yaml: use_recipe billing (recipe layered) role api (billing/api): service "Bad" must be a lowercase token)"));
  EXPECT_THAT(problems, Contains(R"(tarvo/constraints/api.yaml: components[2]: name "Third" must be a lowercase token)"));
  EXPECT_THAT(problems, Contains("rules[0] (first): exempt[0]: missing because — an exemption with no recorded "
                                 "reason is how a violation goes permanently silent"));
  EXPECT_THAT(problems, Contains("tarvo/constraints/api.yaml: use_recipe billing (recipe layered) rule no-up "
                                 "(billing/no-up): exempt[0]: missing owner — an exemption is a decision someone signs"));
  EXPECT_THAT(problems, Contains(R"(tarvo/constraints/api.yaml: rules[1]: id "Second" must be a lowercase token)"));
  // A recipe-made name carries its instance and a slash; it is not a token.
  EXPECT_THAT(problems, Not(Contains(HasSubstr("name \"billing/api\""))));
  EXPECT_THAT(problems, Not(Contains(HasSubstr("id \"billing/no-up\""))));
}

TEST(RuleChecks, ValidRuleHasNoProblems) {
  EXPECT_THAT(constraintProblems(ComponentsAB(), {LayeredForbid("no-upcalls")}), IsEmpty());
}

TEST(RuleChecks, RepeatedIds) {
  struct Case {
    const char* first_file;
    const char* second_file;
    const char* want;
  } cases[] = {
      {"", "", R"(rules[1]: id "r" is declared twice in this declaration)"},
      {kApiConstraintsFile, "", R"(rules[0]: id "r" is already declared by tarvo/constraints/api.yaml)"},
      {"", kApiConstraintsFile, R"(tarvo/constraints/api.yaml: rules[0]: id "r" is already declared by tarvo-intent.yaml)"},
      {kApiConstraintsFile, kApiConstraintsFile, R"(tarvo/constraints/api.yaml: rules[1]: id "r" is already declared by tarvo/constraints/api.yaml)"},
  };
  for (const Case& c : cases) {
    // Identical rules apart from where they stand: still a repeat.
    EXPECT_THAT(constraintProblems(ComponentsAB(), {LayeredForbid("r", c.first_file), LayeredForbid("r", c.second_file)}),
                ElementsAre(c.want))
        << c.first_file << " / " << c.second_file;
  }

  // An id that is no token gets only the token problem, repeated or not.
  EXPECT_THAT(constraintProblems(ComponentsAB(), {LayeredForbid("No"), LayeredForbid("No")}),
              ElementsAre(R"(rules[0]: id "No" must be a lowercase token)",
                          R"(rules[1]: id "No" must be a lowercase token)"));
}

TEST(RuleChecks, ExemptionProblems) {
  ConstraintRule r = LayeredForbid("r");
  r.exempt = {
      SignedExemption("   "),
      SignedExemption("x", "", " ", ""),
      SignedExemption(" x"),
      SignedExemption("x", "ops", "legacy", "2024-1-05"),
      SignedExemption("y", "ops", "legacy", "2023-02-30"),
      SignedExemption("\t"),
      SignedExemption("z", "ops", "legacy", "2024-02-29"),
      SignedExemption("leap", "ops", "legacy", "2023-02-29"),
  };
  const std::string missing_witness =
      ": missing witness — the exact violation identity the rule would otherwise report, matched exactly (no glob "
      "forms)";
  EXPECT_THAT(
      constraintProblems(ComponentsAB(), {r}),
      ElementsAre("rules[0] (r): exempt[0]" + missing_witness,
                  "rules[0] (r): exempt[1]: missing owner — an exemption is a decision someone signs",
                  "rules[0] (r): exempt[1]: missing because — an exemption with no recorded reason is how a violation "
                  "goes permanently silent",
                  R"(rules[0] (r): exempt[1]: since "" must be YYYY-MM-DD)",
                  R"(rules[0] (r): exempt[3]: witness "x" is already exempted on this rule)",
                  R"(rules[0] (r): exempt[3]: since "2024-1-05" must be YYYY-MM-DD)",
                  R"(rules[0] (r): exempt[4]: since "2023-02-30" must be YYYY-MM-DD)",
                  "rules[0] (r): exempt[5]" + missing_witness,
                  R"(rules[0] (r): exempt[7]: since "2023-02-29" must be YYYY-MM-DD)"));
}

TEST(RuleChecks, GuideRuleWithExemption) {
  ConstraintRule g;
  g.id = "g";
  g.guide = "a";
  g.message = "prefer the shared client";
  g.because = "one place to retry";
  g.exempt = {SignedExemption("")};
  EXPECT_THAT(constraintProblems(ComponentsAB(), {g}),
              ElementsAre("rules[0] (g): exempt belongs to the law forms — guidance emits no violations to exempt",
                          "rules[0] (g): exempt[0]: missing witness — the exact violation identity the rule would "
                          "otherwise report, matched exactly (no glob forms)"));
}

TEST(RuleChecks, ComponentProblemsComeBeforeRuleProblems) {
  const std::vector<ConstraintComponent> components = {PathSelected("a", "src/a/**"), PathSelected("B", "src/b")};
  ConstraintRule r = LayeredForbid("R");
  r.to = "B";
  EXPECT_THAT(constraintProblems(components, {r}),
              ElementsAre(R"(components[1]: name "B" must be a lowercase token)",
                          R"(rules[0]: id "R" must be a lowercase token)"));
}

TEST(ExemptionEncoding, SortedCompactAndEscaped) {
  EXPECT_EQ(EncodeExemptions({}), "");
  const std::vector<ConstraintExemption> exemptions = {
      {"b", "ops", "legacy", ""},
      {"a&<>\u2028", "", "", "2024-02-29"},
  };
  EXPECT_EQ(EncodeExemptions(exemptions),
            R"([{"witness":"a\u0026\u003c\u003e\u2028","owner":"","because":"","since":"2024-02-29"},)"
            R"({"witness":"b","owner":"ops","because":"legacy","since":""}])");
  EXPECT_EQ(exemptions[0].witness, "b");  // the caller's list keeps its order
}

TEST(ExemptionEncoding, DecodeReadsBackInStoredOrder) {
  const std::vector<ConstraintExemption> exemptions = {
      {"b \"q\"", "ops", "legacy\n", ""},
      {"a&", "", "why", "2024-02-29"},
  };
  const auto decoded = DecodeExemptions(EncodeExemptions(exemptions));
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_EQ(decoded[0].witness, "a&");
  EXPECT_EQ(decoded[0].since, "2024-02-29");
  EXPECT_EQ(decoded[1].witness, "b \"q\"");
  EXPECT_EQ(decoded[1].because, "legacy\n");

  const auto stored = DecodeExemptions(R"([{"witness":"z","note":1},{"since":"2024-01-01","witness":"a"}])");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].witness, "z");
  EXPECT_EQ(stored[1].witness, "a");
  EXPECT_EQ(stored[1].since, "2024-01-01");
  EXPECT_EQ(stored[1].owner, "");
}

TEST(ExemptionEncoding, DecodeNeverFails) {
  for (const char* text : {"", "null", "[", "{\"witness\":\"a\"}", "\"a\"", "[1]", "[{\"witness\":3}]",
                           "[{\"witness\":\"a\"},[]]", "[{\"witness\":\"a\"}] x"}) {
    EXPECT_THAT(DecodeExemptions(text), IsEmpty()) << text;
  }
}

}  // namespace
}  // namespace tarvo::intent
