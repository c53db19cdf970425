/*
 * Loads reusable rule recipes from a repository, validates them and answers questions about their
 * roles. Loading decodes files one after another and stamps each recipe with its
 * repository-relative path; validation is a separate pass over the loaded recipes, so a recipe can
 * load and still be invalid. That pass shares one map of names between recipes, which is how a
 * name declared in two files is caught. The role helpers at the end build on ruleRoleReferences,
 * which the validator uses as well, so both agree on what counts as a reference.
 */
#include "internal/intent/recipes.h"

#include <algorithm>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/factpath/factpath.h"
#include "internal/intent/constraints.h"
#include "internal/intent/constraintsdir.h"
#include "internal/intent/decode.h"
#include "internal/intent/ruleform_problems.h"
#include "internal/intent/ruleforms.h"

namespace tarvo::intent {
namespace {

constexpr std::string_view kRecipesDir = "tarvo/recipes";

// Recipe files end in ".yaml", case-sensitively; ".yml" is not read.
bool isRecipeFileName(std::string_view name) { return name.ends_with(".yaml"); }

// Problems of one recipe; seen maps every valid recipe name met so far to
// the path that declared it first.
void appendRecipeProblems(const Recipe& recipe, std::map<std::string, std::string, std::less<>>& seen,
                          RecipeReport& report) {
  auto problem = [&report](std::string text) { report.problems.push_back(std::move(text)); };
  const std::string& path = recipe.path;
  // A malformed name is not entered in seen, so two files with the same malformed name get one
  // token problem each and no duplicate problem.
  if (!isLowercaseToken(recipe.name)) {
    problem(fmt::format("{}: recipe {} must be a lowercase token", path, base::quote(recipe.name)));
  } else if (auto it = seen.find(recipe.name); it != seen.end()) {
    problem(fmt::format("{}: recipe {} is already declared by {}", path, base::quote(recipe.name), it->second));
  } else {
    seen.emplace(recipe.name, path);
  }
  if (recipe.use_recipe) {
    problem(fmt::format(
        "{}: use_recipe inside a recipe is not supported — a recipe expands into rules, never into other recipes; "
        "instantiations live in {}/*.yaml files",
        path, "tarvo/constraints"));
  }

  // Filled before the rules are looked at, because ruleFormProblems checks a rule against the
  // complete set of declared roles.
  NameSet roles;
  for (size_t i = 0; i < recipe.roles.size(); ++i) {
    const std::string& name = recipe.roles[i].name;
    const std::string label = fmt::format("{}: roles[{}]", path, i);
    if (!isLowercaseToken(name)) {
      problem(fmt::format("{}: name {} must be a lowercase token", label, base::quote(name)));
    } else if (roles.contains(name)) {
      problem(fmt::format("{}: role {} is declared twice in this recipe", label, base::quote(name)));
    }
    // Malformed names go in too, so the set handed to ruleFormProblems holds every name the recipe
    // declares.
    roles.insert(name);
  }
  if (recipe.roles.empty()) {
    problem(fmt::format("{}: recipe {} declares no roles — a recipe with no role slots binds nothing", path,
                        base::quote(recipe.name)));
  }
  if (recipe.rules.empty()) {
    problem(fmt::format("{}: recipe {} declares no rules — a recipe with no rules instantiates nothing", path,
                        base::quote(recipe.name)));
  }

  NameSet ids;
  NameSet referenced;
  for (size_t i = 0; i < recipe.rules.size(); ++i) {
    const ConstraintRule& rule = recipe.rules[i];
    const std::string label = fmt::format("{}: rules[{}]", path, i);
    if (!isLowercaseToken(rule.id)) {
      problem(fmt::format("{}: id {} must be a lowercase token", label, base::quote(rule.id)));
    } else if (!ids.insert(rule.id).second) {
      problem(fmt::format("{}: id {} is declared twice in this recipe", label, base::quote(rule.id)));
    }
    if (!rule.exempt.empty()) {
      problem(fmt::format(
          "{} ({}): exempt is not recipe vocabulary — exemptions name concrete witnesses, so they attach at the "
          "instantiation (use_recipe exempt:), scoped to a rule",
          label, rule.id));
    }
    for (std::string& text : ruleFormProblems(label, roles, "role", rule)) problem(std::move(text));
    // Undeclared names may land here as well; that does no harm, since the loop below asks about
    // declared roles only.
    for (std::string& name : ruleRoleReferences(rule)) referenced.insert(std::move(name));
  }

  for (const RecipeRole& role : recipe.roles) {
    // A malformed role already has its problem above, so a dead-role warning would be noise.
    if (!isLowercaseToken(role.name) || referenced.contains(role.name)) continue;
    report.warnings.push_back(fmt::format(
        "{}: warning — role {} is referenced by no rule (dead role): a binding for it would select facts no rule "
        "governs",
        path, base::quote(role.name)));
  }
}

}  // namespace

// A where map that is present but empty does not count as a selector, and neither does the
// optional flag.
bool RecipeRole::defaulted() const {
  return !match.empty() || !kind.empty() || !name_pattern.empty() || (where && !where->empty()) ||
         !public_.empty() || !handles.empty() || !governed_by.empty();
}

void Recipe::Normalize() {
  for (ConstraintRule& rule : rules) normalizePaths(rule.exemplars);
}

base::Result<RecipeLoad> LoadRecipesDir(std::string_view root) {
  // The joined path is for error messages; labels and problem texts use the repository-relative
  // form instead.
  const std::string dir = factpath::Join(root, kRecipesDir);
  // The directory is checked as a fact's path is: a tarvo/recipes that
  // leads out of the repository through a link is refused, not listed.
  auto resolved = factpath::InRoot(root, kRecipesDir);
  base::Result<std::vector<std::string>> names =
      resolved.ok() ? declarationFileNames(*resolved, &isRecipeFileName) : base::Result<std::vector<std::string>>(resolved.error());
  if (!names.ok()) {
    // The error passes through dirAbsent first, so a repository without recipes gives an empty
    // load and other listing errors are reported.
    if (dirAbsent(names.error())) return RecipeLoad{};
    return base::Error::wrap(fmt::format("reading {}", dir), names.error());
  }

  RecipeLoad load;
  for (const std::string& name : *names) {
    const std::string label = fmt::format("{}/{}", kRecipesDir, name);
    auto bytes = factpath::ReadInRoot(root, label);
    // A read failure abandons the whole load, including recipes already decoded, while a decoding
    // failure below costs one file.
    if (!bytes.ok()) return base::Error::wrap(fmt::format("reading {}/{}", dir, name), bytes.error());
    auto decoded = DecodeRecipe(*bytes);
    if (!decoded.ok()) {
      load.problems.push_back(fmt::format("{}: not parseable as YAML: {}", label, decoded.error()));
      continue;
    }
    Recipe recipe = std::move(*decoded);
    recipe.Normalize();
    // Set after decoding, since the path does not come from the YAML; validation uses it as the
    // prefix of its messages.
    recipe.path = label;
    load.recipes.push_back(std::move(recipe));
  }
  return load;
}

RecipeReport RecipeProblems(const std::vector<Recipe>& recipes) {
  RecipeReport report;
  // Lives across the whole loop, so the earliest recipe in the vector owns a name and later ones
  // are reported against it.
  std::map<std::string, std::string, std::less<>> seen;
  for (const Recipe& recipe : recipes) appendRecipeProblems(recipe, seen, report);
  return report;
}

// Walks the form and counterpart tables rather than naming their fields here. Blanks are dropped
// and repeats kept: forbid_cycles a with among [a, b] gives a, a, b.
std::vector<std::string> ruleRoleReferences(const ConstraintRule& rule) {
  std::vector<std::string> names;
  auto add = [&names](const std::string& name) {
    if (!name.empty()) names.push_back(name);
  };
  for (const RuleForm& form : ruleForms()) add(form.get(rule));
  for (const Counterpart& part : counterparts()) {
    for (const std::string& name : part.get(rule)) add(name);
  }
  for (const std::string& name : rule.among) add(name);
  for (const ComponentOwnership& entry : rule.owns) add(entry.component);
  return names;
}

std::vector<std::string> recipeReferencedRoles(const Recipe& recipe) {
  NameSet roles;
  for (const RecipeRole& role : recipe.roles) roles.insert(role.name);
  NameSet referenced;
  for (const ConstraintRule& rule : recipe.rules) {
    for (std::string& name : ruleRoleReferences(rule)) {
      // Names the recipe does not declare are filtered out here, and the set removes repeats.
      if (roles.contains(name)) referenced.insert(std::move(name));
    }
  }
  return {referenced.begin(), referenced.end()};
}

// The pointer refers into recipe.roles and is good while that vector is left unchanged.
const RecipeRole* recipeRoleNamed(const Recipe& recipe, std::string_view name) {
  for (const RecipeRole& role : recipe.roles) {
    if (role.name == name) return &role;
  }
  return nullptr;
}

std::vector<std::string> RequiredRoles(const Recipe& recipe) {
  std::vector<std::string> required;
  for (std::string& name : recipeReferencedRoles(recipe)) {
    const RecipeRole* role = recipeRoleNamed(recipe, name);
    // An optional role may stay unbound and a defaulted one selects by itself. If a role is
    // declared twice, its first declaration decides.
    if (role != nullptr && !role->optional && !role->defaulted()) required.push_back(std::move(name));
  }
  return required;
}

}  // namespace tarvo::intent
