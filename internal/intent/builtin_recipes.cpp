#include "internal/intent/builtin_recipes.h"

namespace tarvo::intent {

RecipeList BuiltinRecipes() { return {}; }
RecipeList MergeBuiltinRecipes(std::vector<Recipe> repository) { return {std::move(repository), {}}; }

}  // namespace tarvo::intent
