// Recipe instantiation: the use_recipe entries of the constraints files are
// checked against the loaded recipes and expanded into instance-named
// components and rules that carry their provenance.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/intent/declaration.h"
#include "internal/intent/recipes.h"

namespace tarvo::intent {

struct Expansion {
  std::vector<ConstraintComponent> components;
  std::vector<ConstraintRule> rules;
  std::vector<std::string> problems;
};
Expansion ExpandInstantiations(const std::vector<ConstraintsFile>& files, const std::vector<Recipe>& recipes);

std::vector<ConstraintComponent> expandBindings(std::string_view label, const Recipe& recipe,
                                                const RecipeInstantiation& use);
std::vector<ConstraintRule> expandRules(const std::map<std::string, std::vector<ConstraintExemption>>& exemptions,
                                        std::string_view label, const Recipe& recipe,
                                        const RecipeInstantiation& use);
// The first role that keeps rule out of force for this instance, or "".
std::string unboundOptionalRole(const Recipe& recipe, const RecipeInstantiation& use, const ConstraintRule& rule);
// A notice per recipe rule not in force, sorted.
std::vector<std::string> UnboundOptionalRules(const std::vector<Recipe>& recipes,
                                              const std::vector<ConstraintsFile>& files);

struct Applied {
  std::optional<Declaration> declaration;
  std::vector<std::string> problems;
};
// The declaration with the generated components and rules appended (a new
// one, source "tarvo/constraints", when none was given and something was
// generated).
Applied ApplyRecipes(std::optional<Declaration> declaration, const std::vector<ConstraintsFile>& files,
                     const std::vector<Recipe>& recipes);

}  // namespace tarvo::intent
