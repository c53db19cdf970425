#include "internal/intent/recipes.h"

namespace tarvo::intent {

bool RecipeRole::defaulted() const { return false; }
void Recipe::Normalize() {}
base::Result<RecipeLoad> LoadRecipesDir(std::string_view) { return RecipeLoad{}; }
RecipeReport RecipeProblems(const std::vector<Recipe>&) { return {}; }
std::vector<std::string> ruleRoleReferences(const ConstraintRule&) { return {}; }
std::vector<std::string> recipeReferencedRoles(const Recipe&) { return {}; }
std::vector<std::string> RequiredRoles(const Recipe&) { return {}; }

}  // namespace tarvo::intent
