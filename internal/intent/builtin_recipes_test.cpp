#include "internal/intent/builtin_recipes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/intent/decode.h"
#include "internal/intent/instantiate.h"

namespace tarvo::intent {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const Recipe& BuiltinNamed(const RecipeList& list, const std::string& name) {
  for (const Recipe& r : list.recipes) {
    if (r.name == name) return r;
  }
  static const Recipe kNone;
  ADD_FAILURE() << "no built-in recipe " << name;
  return kNone;
}

std::vector<std::string> BuiltinPaths(const std::vector<Recipe>& recipes) {
  std::vector<std::string> paths;
  for (const Recipe& r : recipes) paths.push_back(r.path);
  return paths;
}

ConstraintsFile BuiltinUse(const std::string& yaml) {
  auto decoded = DecodeConstraintsFile(yaml);
  EXPECT_TRUE(decoded.ok()) << decoded.error().message();
  ConstraintsFile file = decoded.ok() ? std::move(*decoded) : ConstraintsFile{};
  file.path = "tarvo/constraints/app.yaml";
  return file;
}

TEST(BuiltinRecipes, ElevenInFileOrderAndAllValid) {
  const RecipeList builtins = BuiltinRecipes();
  EXPECT_THAT(builtins.texts, IsEmpty());
  EXPECT_THAT(BuiltinPaths(builtins.recipes),
              ElementsAre("tarvo:recipes/clean.yaml", "tarvo:recipes/cqrs.yaml", "tarvo:recipes/event-driven.yaml",
                          "tarvo:recipes/layered.yaml", "tarvo:recipes/modular-monolith.yaml",
                          "tarvo:recipes/ports-and-adapters.yaml", "tarvo:recipes/rails-conventions.yaml",
                          "tarvo:recipes/rails-strict.yaml", "tarvo:recipes/ruby-conventions.yaml",
                          "tarvo:recipes/supply-chain.yaml", "tarvo:recipes/vanilla-rails.yaml"));
  for (const Recipe& r : builtins.recipes) {
    EXPECT_EQ("tarvo:recipes/" + r.name + ".yaml", r.path);
    for (const ConstraintRule& rule : r.rules) EXPECT_FALSE(rule.because.empty()) << r.name << " " << rule.id;
  }
  const RecipeReport report = RecipeProblems(builtins.recipes);
  EXPECT_THAT(report.problems, IsEmpty());
  EXPECT_THAT(report.warnings, IsEmpty());
}

// The rule ids, forms and modes of each built-in, as "id" or "id (mode)":
// a recipe that loses, reorders or re-modes a rule shows here.
TEST(BuiltinRecipes, RulesAndModes) {
  struct Case {
    const char* recipe;
    std::vector<std::string> rules;
  } cases[] = {
      {"clean",
       {"entities-depend-on-nothing", "entities-know-no-adapters", "entities-know-no-frameworks",
        "use-cases-know-no-adapters", "use-cases-know-no-frameworks", "adapters-know-no-frameworks (advisory)"}},
      {"cqrs",
       {"commands-do-not-use-queries", "queries-do-not-use-commands", "queries-never-write",
        "read-models-do-not-use-commands"}},
      {"event-driven",
       {"every-event-is-handled", "publishers-do-not-call-handlers", "handlers-do-not-publish-back (advisory)"}},
      {"layered",
       {"presentation-reaches-application-only", "application-does-not-reach-presentation",
        "domain-knows-no-infrastructure", "domain-knows-no-presentation", "infrastructure-does-not-drive-the-domain"}},
      {"modular-monolith",
       {"internals-stay-inside", "other-modules-enter-through-the-front-door", "modules-do-not-share-internals"}},
      {"ports-and-adapters",
       {"core-depends-on-ports-only", "core-names-no-adapter", "adapters-implement-ports",
        "adapters-do-not-call-each-other (advisory)"}},
      {"rails-conventions",
       {"jobs-do-not-render (advisory)", "models-do-not-render (advisory)", "policies-only-answer",
        "mailers-do-not-enqueue", "serializers-do-not-render", "view-components-do-not-enqueue",
        "view-components-do-not-render-controllers", "services-do-not-reach-helpers (advisory)",
        "models-do-not-reach-helpers (advisory)", "services-do-not-reach-controllers (advisory)",
        "request-api-stays-in-controllers (advisory)", "request-api-stays-out-of-services (advisory)"}},
      {"rails-strict",
       {"jobs-do-not-render", "models-do-not-render", "policies-only-answer", "mailers-do-not-enqueue",
        "serializers-do-not-render", "view-components-do-not-enqueue", "view-components-do-not-render-controllers",
        "services-do-not-reach-helpers", "models-do-not-reach-helpers", "request-api-stays-in-controllers",
        "request-api-stays-out-of-services", "parts-never-cycle", "concerns-stay-independent"}},
      {"ruby-conventions", {"no-get-prefix", "no-set-prefix", "no-is-prefix"}},
      {"supply-chain", {"dependencies-are-pinned"}},
      {"vanilla-rails",
       {"no-service-objects", "no-form-objects", "no-policy-objects", "no-decorators", "no-presenters",
        "models-do-not-render"}},
  };
  const RecipeList builtins = BuiltinRecipes();
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const ConstraintRule& r : BuiltinNamed(builtins, c.recipe).rules) {
      got.push_back(r.mode.empty() ? r.id : r.id + " (" + r.mode + ")");
    }
    EXPECT_EQ(got, c.rules) << c.recipe;
  }

  const Recipe& cqrs = BuiltinNamed(builtins, "cqrs");
  ASSERT_EQ(cqrs.rules.size(), 4u);
  EXPECT_EQ(cqrs.rules[2].to_name.size(), 23u);
  EXPECT_EQ(cqrs.rules[2].to_name.front(), "create");
  EXPECT_EQ(cqrs.rules[2].to_name.back(), "decrement!");
  const Recipe& strict = BuiltinNamed(builtins, "rails-strict");
  ASSERT_EQ(strict.rules.size(), 13u);
  EXPECT_THAT(strict.rules[9].to_name, ElementsAre("render", "redirect_to", "params", "session", "cookies", "flash"));
  EXPECT_EQ(strict.rules[9].receiver, "none");
  EXPECT_THAT(strict.rules[11].among,
              ElementsAre("jobs", "models", "mailers", "policies", "serializers", "view-components"));
}

TEST(BuiltinRecipes, RequiredRoles) {
  const RecipeList builtins = BuiltinRecipes();
  EXPECT_THAT(RequiredRoles(BuiltinNamed(builtins, "rails-conventions")),
              ElementsAre("controllers", "jobs", "mailers", "models", "policies", "serializers", "view-components"));
  EXPECT_THAT(RequiredRoles(BuiltinNamed(builtins, "supply-chain")), IsEmpty());
}

TEST(BuiltinRecipes, RailsConventionsWithoutOptionalRoles) {
  const std::vector<Recipe> recipes = BuiltinRecipes().recipes;
  const std::string required =
      "controllers: {}, jobs: {}, models: {}, mailers: {}, policies: {}, serializers: {}, view-components: {}";
  const ConstraintsFile helpers_only =
      BuiltinUse("use_recipe: [{recipe: rails-conventions, as: app, bind: {helpers: {}, " + required + "}}]");
  const Expansion expansion = ExpandInstantiations({helpers_only}, recipes);
  EXPECT_THAT(expansion.problems, IsEmpty());
  EXPECT_EQ(expansion.rules.size(), 9u);
  EXPECT_THAT(UnboundOptionalRules(recipes, {helpers_only}),
              ElementsAre("tarvo/constraints/app.yaml: use_recipe app leaves optional role \"services\" unbound, so "
                          "rule request-api-stays-out-of-services is not in force",
                          "tarvo/constraints/app.yaml: use_recipe app leaves optional role \"services\" unbound, so "
                          "rule services-do-not-reach-controllers is not in force",
                          "tarvo/constraints/app.yaml: use_recipe app leaves optional role \"services\" unbound, so "
                          "rule services-do-not-reach-helpers is not in force"));

  const ConstraintsFile neither =
      BuiltinUse("use_recipe: [{recipe: rails-conventions, as: app, bind: {" + required + "}}]");
  EXPECT_THAT(UnboundOptionalRules(recipes, {neither}),
              ElementsAre("tarvo/constraints/app.yaml: use_recipe app leaves optional role \"helpers\" unbound, so "
                          "rule models-do-not-reach-helpers is not in force",
                          "tarvo/constraints/app.yaml: use_recipe app leaves optional role \"services\" unbound, so "
                          "rule request-api-stays-out-of-services is not in force",
                          "tarvo/constraints/app.yaml: use_recipe app leaves optional role \"services\" unbound, so "
                          "rule services-do-not-reach-controllers is not in force",
                          "tarvo/constraints/app.yaml: use_recipe app leaves optional role \"services\" unbound, so "
                          "rule services-do-not-reach-helpers is not in force"));
}

TEST(BuiltinRecipes, SupplyChainNeedsNoBinding) {
  const Expansion got =
      ExpandInstantiations({BuiltinUse("use_recipe: [{recipe: supply-chain, as: deps}]")}, BuiltinRecipes().recipes);
  EXPECT_THAT(got.problems, IsEmpty());
  ASSERT_EQ(got.components.size(), 1u);
  const ConstraintComponent& c = got.components[0];
  EXPECT_EQ(c.name, "deps/unpinned-dependencies");
  EXPECT_EQ(c.kind, "dependency");
  ASSERT_TRUE(c.where.has_value());
  EXPECT_EQ(*c.where, (WhereMap{{"pinned", {WhereValue::Kind::kBoolean, "false"}},
                                {"type", {WhereValue::Kind::kText, "package"}}}));
  ASSERT_EQ(got.rules.size(), 1u);
  EXPECT_EQ(got.rules[0].id, "deps/dependencies-are-pinned");
  EXPECT_EQ(got.rules[0].forbid_fact, "deps/unpinned-dependencies");
}

TEST(BuiltinRecipes, RepositoryRecipeReplacesTheBuiltInOfItsName) {
  auto decoded = DecodeRecipe(R"(
recipe: layered
roles: [{name: top}, {name: bottom}]
rules: [{id: down-only, forbid: bottom, to: top, via: calls, because: Layers call down.}]
)");
  ASSERT_TRUE(decoded.ok()) << decoded.error().message();
  Recipe layers = std::move(*decoded);
  layers.path = "tarvo/recipes/layers.yaml";
  Recipe extra = layers;
  extra.name = "house-style";
  extra.path = "tarvo/recipes/house.yaml";

  const RecipeList merged = MergeBuiltinRecipes({extra, layers});
  EXPECT_THAT(merged.texts,
              ElementsAre("tarvo/recipes/layers.yaml replaces the recipe \"layered\" that ships with tarvo"));
  ASSERT_EQ(merged.recipes.size(), 12u);
  EXPECT_EQ(merged.recipes[0].path, "tarvo/recipes/house.yaml");
  EXPECT_EQ(merged.recipes[1].path, "tarvo/recipes/layers.yaml");
  EXPECT_EQ(merged.recipes[2].path, "tarvo:recipes/clean.yaml");
  for (size_t i = 2; i < merged.recipes.size(); ++i) EXPECT_NE(merged.recipes[i].name, "layered");

  const Expansion got = ExpandInstantiations(
      {BuiltinUse("use_recipe: [{recipe: layered, as: app, bind: {top: {}, bottom: {}}}]")}, merged.recipes);
  EXPECT_THAT(got.problems, IsEmpty());
  EXPECT_THAT(got.rules.size(), 1u);

  EXPECT_EQ(MergeBuiltinRecipes({}).recipes.size(), 11u);
}

}  // namespace
}  // namespace tarvo::intent
