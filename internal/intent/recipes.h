// Recipes: reusable rules written over named roles instead of concrete
// components, read from the repository's tarvo/recipes directory (and built
// in, see builtin_recipes.h), and their validation.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/intent/declaration.h"

namespace tarvo::intent {

// One role slot of a recipe, with its own (optional) selector.
struct RecipeRole {
  std::string name;
  bool optional = false;
  std::vector<std::string> match;
  std::string kind;
  std::string name_pattern;
  std::optional<WhereMap> where;
  std::vector<std::string> public_;  // key `public`
  std::vector<std::string> handles;
  std::string governed_by;

  // The role carries a selector of its own, so it needs no binding.
  bool defaulted() const;
};

struct Recipe {
  std::string path;  // not from YAML: "tarvo/recipes/<file>" or "tarvo:recipes/<file>"
  std::string name;  // key `recipe`
  std::vector<RecipeRole> roles;
  std::vector<ConstraintRule> rules;
  bool use_recipe = false;  // the key was given, whatever its value

  // Backslashes become slashes in every rule's `exemplars`.
  void Normalize();
};

struct RecipeLoad {
  std::vector<Recipe> recipes;
  std::vector<std::string> problems;
};

// The .yaml files of <root>/tarvo/recipes in byte order of name. An absent
// directory gives nothing; a listing or read failure is an error.
base::Result<RecipeLoad> LoadRecipesDir(std::string_view root);

struct RecipeReport {
  std::vector<std::string> problems;  // make a declaration invalid
  std::vector<std::string> warnings;  // do not
};
RecipeReport RecipeProblems(const std::vector<Recipe>& recipes);

// Every role name a rule names: form keys, counterparts, among, owns.
std::vector<std::string> ruleRoleReferences(const ConstraintRule& rule);
// The recipe's roles some rule references, each once, sorted.
std::vector<std::string> recipeReferencedRoles(const Recipe& recipe);
// The first role of the recipe with the name, or null.
const RecipeRole* recipeRoleNamed(const Recipe& recipe, std::string_view name);
// The referenced roles an instantiation must bind, sorted.
std::vector<std::string> RequiredRoles(const Recipe& recipe);

}  // namespace tarvo::intent
