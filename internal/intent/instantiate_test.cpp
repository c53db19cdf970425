/*
 * Checks how use_recipe entries become instance-named components and rules, and which problem
 * texts an unsound entry yields. Recipes and constraints files mostly come from inline YAML and go
 * through ExpandInstantiations, or straight into expandBindings and expandRules where one stage is
 * of interest. The expected lists compare order as well as content, so reordering roles, rules,
 * entries or problems fails here. The last test goes through ApplyRecipes to see where the
 * generated parts land in a Declaration.
 */
#include "internal/intent/instantiate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/intent/decode.h"

namespace tarvo::intent {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Decodes a recipe and gives it the path that a repository recipe of its name would have. A
// decoding failure is recorded without stopping the test, which goes on with an empty Recipe;
// later mismatches are then only consequences of the first message. The error text is evaluated
// only on failure, so error() is not called on a decoded value.
Recipe InstanceRecipe(const std::string& yaml) {
  auto decoded = DecodeRecipe(yaml);
  EXPECT_TRUE(decoded.ok()) << decoded.error().message();
  Recipe recipe = decoded.ok() ? std::move(*decoded) : Recipe{};
  recipe.path = "tarvo/recipes/" + recipe.name + ".yaml";
  return recipe;
}

// The decoder sees only text, so the path is filled in here. Problems begin with it and generated
// components and rules carry it as source_file, which lets the tests tell entries of different
// files apart.
ConstraintsFile InstanceFile(const std::string& name, const std::string& yaml) {
  auto decoded = DecodeConstraintsFile(yaml);
  EXPECT_TRUE(decoded.ok()) << decoded.error().message();
  ConstraintsFile file = decoded.ok() ? std::move(*decoded) : ConstraintsFile{};
  file.path = "tarvo/constraints/" + name;
  return file;
}

// Roles jobs and controllers, helpers optional, a fallback role with a
// selector of its own; three rules, one of them touching helpers.
const char* const kRailsLike = R"(
recipe: rails-like
roles:
  - name: jobs
  - name: controllers
  - name: helpers
    optional: true
  - name: vendor
    optional: true
    match: [vendor/**]
    kind: module
    where: {layer: vendor}
rules:
  - id: jobs-do-not-render
    forbid: jobs
    to: controllers
    via: calls
    because: A job has no request.
  - id: jobs-skip-helpers
    forbid: jobs
    to: helpers
    via: calls
    mode: advisory
    because: Helpers are for views.
  - id: vendor-stays-out
    forbid: controllers
    to: vendor
    via: calls
    because: Vendor code is not ours.
)";

// Reduces components to their names in generation order, so that one ElementsAre checks count,
// order and naming together.
std::vector<std::string> ExpandedComponentNames(const std::vector<ConstraintComponent>& components) {
  std::vector<std::string> names;
  for (const ConstraintComponent& c : components) names.push_back(c.name);
  return names;
}
std::vector<std::string> ExpandedRuleIds(const std::vector<ConstraintRule>& rules) {
  std::vector<std::string> ids;
  for (const ConstraintRule& r : rules) ids.push_back(r.id);
  return ids;
}

TEST(RecipeExpansion, NamesAreInstanceQualifiedAndCarryProvenance) {
  const std::vector<Recipe> recipes = {InstanceRecipe(kRailsLike)};
  const std::vector<ConstraintsFile> files = {InstanceFile("app.yaml", R"(
use_recipe:
  - recipe: rails-like
    as: web
    bind:
      jobs: {match: [app/jobs/**]}
      controllers: {match: [app/controllers/**], service: shop}
      helpers: {match: [app/helpers/**]}
)")};
  const Expansion got = ExpandInstantiations(files, recipes);
  EXPECT_THAT(got.problems, IsEmpty());
  // The entry binds nothing to vendor, yet web/vendor appears, because that role has a selector of
  // its own. Components follow the order of the recipe's roles, and with all four roles filled all
  // three rules are in force.
  EXPECT_THAT(ExpandedComponentNames(got.components), ElementsAre("web/jobs", "web/controllers", "web/helpers", "web/vendor"));
  EXPECT_THAT(ExpandedRuleIds(got.rules), ElementsAre("web/jobs-do-not-render", "web/jobs-skip-helpers", "web/vendor-stays-out"));

  const ConstraintComponent& controllers = got.components[1];
  EXPECT_EQ(controllers.service, "shop");
  EXPECT_THAT(controllers.match, ElementsAre("app/controllers/**"));
  EXPECT_EQ(controllers.source_file, "tarvo/constraints/app.yaml");
  EXPECT_EQ(controllers.recipe, "rails-like");
  EXPECT_EQ(controllers.instance, "web");
  EXPECT_EQ(controllers.role, "controllers");

  const ConstraintRule& render = got.rules[0];
  EXPECT_EQ(render.forbid, "web/jobs");
  EXPECT_EQ(render.to, "web/controllers");
  EXPECT_EQ(render.via, "calls");
  EXPECT_EQ(render.because, "A job has no request.");
  EXPECT_EQ(render.source_file, "tarvo/constraints/app.yaml");
  EXPECT_EQ(render.recipe, "rails-like");
  EXPECT_EQ(render.instance, "web");
  EXPECT_EQ(got.rules[1].mode, "advisory");
  // Without a mode on the entry a rule keeps what the recipe gave it: advisory for the second
  // rule, and empty, not some default, for the first, which names none.
  EXPECT_EQ(got.rules[0].mode, "");
}

// Separates the rule fields that hold role names, which must get the instance prefix, from those
// that hold plain text. The recipe uses the role names a, b and c in both kinds of field, so a
// rewrite that goes too far shows up as clearly as one that misses a field.
TEST(RecipeExpansion, EveryRoleReferenceIsRewrittenAndNothingElse) {
  const Recipe recipe = InstanceRecipe(R"(
recipe: all-keys
roles: [{name: a}, {name: b}, {name: c}]
rules:
  - id: cycles
    forbid_cycles: a
    among: [b, c]
    owns: [{component: b, owns: methods}]
    because: x
  - id: steps
    protocol: a
    steps: [b, '', c]
    via: calls
    because: x
  - id: names
    forbid: a
    to_name: [b, c]
    receiver: none
    via: calls
    because: x
  - id: guide
    guide: a
    message: see b
    exemplars: [b, c]
    because: x
  - id: allow
    allow: a
    only: [b]
    because: x
  - id: protect
    protect: a
    owners: [b, c]
    because: x
  - id: private
    private: a
    except: [c]
    because: x
)");
  RecipeInstantiation use;
  use.recipe = "all-keys";
  use.as = "i";
  // All three roles are bound, so no rule can drop out and the indices below match the order of
  // the rules in the recipe.
  for (const char* role : {"a", "b", "c"}) use.bind[role].match = {"src/**"};
  const std::vector<ConstraintRule> rules = expandRules({}, "tarvo/constraints/x.yaml", recipe, use);
  ASSERT_EQ(rules.size(), 7u);
  EXPECT_EQ(rules[0].forbid_cycles, "i/a");
  EXPECT_THAT(rules[0].among, ElementsAre("i/b", "i/c"));
  ASSERT_EQ(rules[0].owns.size(), 1u);
  EXPECT_EQ(rules[0].owns[0].component, "i/b");
  EXPECT_EQ(rules[0].owns[0].owns, "methods");
  EXPECT_EQ(rules[1].protocol, "i/a");
  // An empty step stays empty. Prefixing it blindly would give "i/", the name of a component that
  // does not exist.
  EXPECT_THAT(rules[1].steps, ElementsAre("i/b", "", "i/c"));
  EXPECT_EQ(rules[2].forbid, "i/a");
  // These entries are names to match in code, not roles, although they read "b" and "c". The same
  // holds for the message and the exemplars further down.
  EXPECT_THAT(rules[2].to_name, ElementsAre("b", "c"));
  EXPECT_EQ(rules[2].to, "");
  EXPECT_EQ(rules[2].receiver, "none");
  EXPECT_EQ(rules[3].guide, "i/a");
  EXPECT_EQ(rules[3].message, "see b");
  EXPECT_THAT(rules[3].exemplars, ElementsAre("b", "c"));
  EXPECT_THAT(rules[4].only, ElementsAre("i/b"));
  EXPECT_THAT(rules[5].owners, ElementsAre("i/b", "i/c"));
  EXPECT_THAT(rules[6].except, ElementsAre("i/c"));
  // The recipe is left as written.
  EXPECT_EQ(recipe.rules[0].forbid_cycles, "a");
  // Further instances expand the same recipe, so prefixes written into it would pile up: "b" would
  // become "i/b" and then "j/i/b" for an instance j.
  EXPECT_THAT(recipe.rules[0].among, ElementsAre("b", "c"));
}

// Problems come file by file and entry by entry, and the index in use_recipe[n] starts again at 0
// in each file. Within an entry the order is instance name, recipe, mode, unknown binds, unbound
// roles, exemptions. Unknown binds and unbound roles are sorted by name: alpha precedes zeta
// although it is written second, and controllers precedes jobs although the recipe declares jobs
// first. An exemption must use the recipe's own rule id, so the instance-qualified
// "api/jobs-do-not-render" is refused.
TEST(RecipeExpansion, EntryProblemsInOrderAndOnlySoundEntriesExpand) {
  const std::vector<Recipe> recipes = {InstanceRecipe(kRailsLike)};
  const std::vector<ConstraintsFile> files = {
      InstanceFile("a.yaml", R"(
use_recipe:
  - recipe: missing
    as: Web_1
  - recipe: rails-like
    as: web
    bind: {jobs: {match: [app/jobs/**]}, controllers: {}}
  - recipe: rails-like
    as: api
    mode: warn
    bind: {zeta: {}, alpha: {}}
    exempt:
      - {rule: api/jobs-do-not-render, witness: w, owner: o, because: b}
)"),
      InstanceFile("b.yaml", R"(
use_recipe:
  - recipe: rails-like
    as: web
    bind: {jobs: {}, controllers: {}}
)"),
  };
  const Expansion got = ExpandInstantiations(files, recipes);
  EXPECT_THAT(
      got.problems,
      ElementsAre(
          "tarvo/constraints/a.yaml: use_recipe[0]: as \"Web_1\" must be a lowercase token — the instance name "
          "prefixes every expanded rule id",
          "tarvo/constraints/a.yaml: use_recipe[0]: recipe \"missing\" names no loaded recipe (loaded: rails-like)",
          "tarvo/constraints/a.yaml: use_recipe[2]: mode \"warn\" is not an enforcement or guidance mode (allowed: "
          "advisory, notify, ratchet, strict)",
          "tarvo/constraints/a.yaml: use_recipe[2]: bind \"alpha\" names no role of recipe rails-like (roles: jobs, "
          "controllers, helpers, vendor)",
          "tarvo/constraints/a.yaml: use_recipe[2]: bind \"zeta\" names no role of recipe rails-like (roles: jobs, "
          "controllers, helpers, vendor)",
          "tarvo/constraints/a.yaml: use_recipe[2]: recipe rails-like's rules reference role \"controllers\" and the "
          "instantiation binds no paths to it",
          "tarvo/constraints/a.yaml: use_recipe[2]: recipe rails-like's rules reference role \"jobs\" and the "
          "instantiation binds no paths to it",
          "tarvo/constraints/a.yaml: use_recipe[2]: exempt[0] names rule \"api/jobs-do-not-render\", which recipe "
          "rails-like does not declare (rules: jobs-do-not-render, jobs-skip-helpers, vendor-stays-out)",
          "tarvo/constraints/b.yaml: use_recipe[0]: instance \"web\" is already declared by tarvo/constraints/a.yaml "
          "— the expanded rule ids would collide"));
  // Only the first web expands; a role bound to an empty selector counts as
  // bound, and helpers, unbound and without a selector, takes its rule along.
  EXPECT_THAT(ExpandedComponentNames(got.components), ElementsAre("web/jobs", "web/controllers", "web/vendor"));
  EXPECT_THAT(ExpandedRuleIds(got.rules), ElementsAre("web/jobs-do-not-render", "web/vendor-stays-out"));
  // The second web lives in b.yaml, so a component with that path would mean that the colliding
  // entry had been expanded after all.
  for (const ConstraintComponent& c : got.components) EXPECT_EQ(c.source_file, "tarvo/constraints/a.yaml");
}

// With no recipe loaded the list of known names would be empty, so the message says that in words
// and points to the directory where recipes are declared.
TEST(RecipeExpansion, NoLoadedRecipeSaysSo) {
  const Expansion got = ExpandInstantiations({InstanceFile("a.yaml", "use_recipe: [{recipe: layered, as: x}]")}, {});
  EXPECT_THAT(got.problems, ElementsAre("tarvo/constraints/a.yaml: use_recipe[0]: recipe \"layered\" names no loaded "
                                        "recipe (loaded: none — tarvo/recipes/ declares nothing)"));
}

// A mode on the entry replaces the mode of each generated rule, even the advisory that the recipe
// sets on jobs-skip-helpers. Binding helpers keeps that rule in force, hence the three rules
// expected below.
TEST(RecipeExpansion, ModeOverride) {
  const std::vector<Recipe> recipes = {InstanceRecipe(kRailsLike)};
  for (const char* mode : {"advisory", "notify", "ratchet", "strict"}) {
    const std::string yaml = std::string("use_recipe: [{recipe: rails-like, as: web, mode: ") + mode +
                             ", bind: {jobs: {}, controllers: {}, helpers: {}}}]";
    const Expansion got = ExpandInstantiations({InstanceFile("a.yaml", yaml)}, recipes);
    EXPECT_THAT(got.problems, IsEmpty()) << mode;
    ASSERT_EQ(got.rules.size(), 3u) << mode;
    for (const ConstraintRule& r : got.rules) EXPECT_EQ(r.mode, mode) << r.id;
  }
}

// The recipe is passed in directly, so use.recipe can stay empty; expandBindings needs only the
// instance name and the bindings here.
TEST(RecipeExpansion, OwnSelectorsFillWhatTheBindingLeavesEmpty) {
  const Recipe recipe = InstanceRecipe(kRailsLike);
  RecipeInstantiation use;
  use.as = "web";
  use.bind["jobs"] = {};
  use.bind["controllers"] = {};

  // Unbound, the role becomes a component of its own selector.
  std::vector<ConstraintComponent> got = expandBindings("tarvo/constraints/a.yaml", recipe, use);
  // Four roles give three components: jobs and controllers are bound, vendor brings its own
  // selector, and helpers has neither a binding nor a selector. That puts vendor at index 2.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].name, "web/vendor");
  EXPECT_THAT(got[2].match, ElementsAre("vendor/**"));
  EXPECT_EQ(got[2].kind, "module");
  ASSERT_TRUE(got[2].where.has_value());
  EXPECT_EQ(got[2].where->at("layer").text, "vendor");
  EXPECT_EQ(got[2].role, "vendor");

  // Bound, the binding's non-empty fields win; a where map it spells out,
  // even empty, stays.
  RecipeBinding& vendor = use.bind["vendor"];
  vendor.match = {"third_party/**"};
  // An empty map is not the same as no map: where then has a value, so the role's {layer: vendor}
  // is dropped. Left as nullopt, it would let the role's own map through.
  vendor.where = WhereMap{};
  vendor.ancestor = "Vendor::Base";
  got = expandBindings("tarvo/constraints/a.yaml", recipe, use);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_THAT(got[2].match, ElementsAre("third_party/**"));
  // The binding leaves kind empty, so module still comes from the role, while match and ancestor
  // come from the binding. Fields are merged one by one, not as a whole selector.
  EXPECT_EQ(got[2].kind, "module");
  ASSERT_TRUE(got[2].where.has_value());
  EXPECT_THAT(*got[2].where, IsEmpty());
  EXPECT_EQ(got[2].ancestor, "Vendor::Base");
}

// The entry names the rule as the recipe does, without the "web/" prefix, and the exemption is
// still found on web/vendor-stays-out. w2 is written before w1 so that sorting by witness would be
// noticed.
TEST(RecipeExpansion, ExemptionsLandOnTheirInstanceRuleInEntryOrder) {
  const std::vector<Recipe> recipes = {InstanceRecipe(kRailsLike)};
  const Expansion got = ExpandInstantiations({InstanceFile("a.yaml", R"(
use_recipe:
  - recipe: rails-like
    as: web
    bind: {jobs: {}, controllers: {}}
    exempt:
      - {rule: vendor-stays-out, witness: w2, owner: o, because: b2, since: 2024-01-02}
      - {rule: vendor-stays-out, witness: w1, owner: o, because: b1}
)")},
                                             recipes);
  EXPECT_THAT(got.problems, IsEmpty());
  ASSERT_EQ(got.rules.size(), 2u);
  // The other rule of the same instance gets nothing, so exemptions are kept apart by rule id.
  EXPECT_THAT(got.rules[0].exempt, IsEmpty());
  ASSERT_EQ(got.rules[1].id, "web/vendor-stays-out");
  ASSERT_EQ(got.rules[1].exempt.size(), 2u);
  EXPECT_EQ(got.rules[1].exempt[0].witness, "w2");
  EXPECT_EQ(got.rules[1].exempt[0].since, "2024-01-02");
  EXPECT_EQ(got.rules[1].exempt[1].witness, "w1");
}

// An unbound optional role without a selector takes out the rules that refer to it. The files are
// passed as b.yaml, then a.yaml, and the notices come back sorted by text. The entry for recipe x
// yields no notice, since no such recipe is loaded.
TEST(RecipeExpansion, UnboundOptionalRoleTakesItsRulesOutOfForce) {
  const std::vector<Recipe> recipes = {InstanceRecipe(kRailsLike)};
  const std::vector<ConstraintsFile> files = {
      InstanceFile("b.yaml", "use_recipe: [{recipe: rails-like, as: web, bind: {jobs: {}, controllers: {}}}]"),
      InstanceFile("a.yaml", "use_recipe: [{recipe: rails-like, as: api, bind: {zeta: {}}}, {recipe: x, as: y}]"),
  };
  EXPECT_EQ(unboundOptionalRole(recipes[0], files[0].use_recipe[0], recipes[0].rules[1]), "helpers");
  // vendor is optional and unbound too, but its own selector stands in for a binding, so the rule
  // that refers to it stays in force.
  EXPECT_EQ(unboundOptionalRole(recipes[0], files[0].use_recipe[0], recipes[0].rules[2]), "");
  // Notices do not care whether the entry itself is sound.
  EXPECT_THAT(UnboundOptionalRules(recipes, files),
              ElementsAre("tarvo/constraints/a.yaml: use_recipe api leaves optional role \"helpers\" unbound, so "
                          "rule jobs-skip-helpers is not in force",
                          "tarvo/constraints/b.yaml: use_recipe web leaves optional role \"helpers\" unbound, so "
                          "rule jobs-skip-helpers is not in force"));
}

TEST(RecipeExpansion, GeneratedCountIsBounded) {
  // 999 roles with selectors of their own and one rule: 1,000 per instance,
  // so the 101st instance would pass 100,000.
  Recipe recipe;
  recipe.name = "wide";
  for (int i = 0; i < 999; ++i) {
    RecipeRole& role = recipe.roles.emplace_back();
    role.name = "r" + std::to_string(i);
    role.match = {"src/**"};
  }
  recipe.rules.resize(1);
  recipe.rules[0].id = "r0-is-empty";
  recipe.rules[0].forbid_fact = "r0";
  ConstraintsFile file;
  file.path = "tarvo/constraints/wide.yaml";
  for (int i = 0; i < 150; ++i) {
    RecipeInstantiation& use = file.use_recipe.emplace_back();
    use.recipe = "wide";
    use.as = "i" + std::to_string(i);
  }
  file.use_recipe.back().as = "Invalid";  // never examined
  const Expansion got = ExpandInstantiations({file}, {recipe});
  // Reaching the budget exactly is allowed: 100 instances of 999 components and 1 rule make
  // 100,000. Instance i100 is left out whole, not cut off halfway, so the total stops at this
  // number.
  EXPECT_EQ(got.components.size() + got.rules.size(), 100000u);
  // A single problem is expected. Expansion ends at index 100, so the remaining 49 entries are
  // skipped without a message of their own, and the bad name on the last one goes unreported.
  EXPECT_THAT(got.problems,
              ElementsAre("tarvo/constraints/wide.yaml: use_recipe[100]: expansion stopped — instance \"i100\" would "
                          "pass the budget of 100000 generated components and rules per load"));
}

// Covers the three outcomes: nothing generated, a new declaration made, and an existing one
// extended.
TEST(RecipeApplication, DeclarationOnlyWhenSomethingWasGenerated) {
  const std::vector<Recipe> recipes = {InstanceRecipe(kRailsLike)};
  const ConstraintsFile broken = InstanceFile("a.yaml", "use_recipe: [{recipe: rails-like, as: web}]");
  Applied none = ApplyRecipes(std::nullopt, {broken}, recipes);
  EXPECT_FALSE(none.declaration.has_value());
  // One problem for jobs and one for controllers, the required roles left unbound. vendor could
  // have been generated from its own selector, but an entry with problems contributes nothing, so
  // no declaration comes into being.
  EXPECT_EQ(none.problems.size(), 2u);

  const ConstraintsFile sound =
      InstanceFile("a.yaml", "use_recipe: [{recipe: rails-like, as: web, bind: {jobs: {}, controllers: {}}}]");
  Applied made = ApplyRecipes(std::nullopt, {sound}, recipes);
  ASSERT_TRUE(made.declaration.has_value());
  EXPECT_EQ(made.declaration->source, "tarvo/constraints");
  EXPECT_THAT(ExpandedComponentNames(made.declaration->components), ElementsAre("web/jobs", "web/controllers", "web/vendor"));
  EXPECT_THAT(made.problems, IsEmpty());

  Declaration own;
  own.source = "tarvo-intent.yaml";
  own.components.resize(1);
  own.components[0].name = "core";
  own.rules.resize(1);
  own.rules[0].id = "core-rule";
  Applied appended = ApplyRecipes(own, {sound}, recipes);
  ASSERT_TRUE(appended.declaration.has_value());
  // An existing declaration keeps its source; "tarvo/constraints" is used only for one created on
  // the spot. Generated parts go after the declaration's own, so existing indices such as rules[0]
  // still point at the same rule.
  EXPECT_EQ(appended.declaration->source, "tarvo-intent.yaml");
  EXPECT_THAT(ExpandedComponentNames(appended.declaration->components),
              ElementsAre("core", "web/jobs", "web/controllers", "web/vendor"));
  EXPECT_THAT(ExpandedRuleIds(appended.declaration->rules),
              ElementsAre("core-rule", "web/jobs-do-not-render", "web/vendor-stays-out"));
}

}  // namespace
}  // namespace tarvo::intent
