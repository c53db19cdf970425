// The recipes tarvo ships, embedded in the executable at build time and read
// like a read-only directory.
#pragma once

#include <string>
#include <vector>

#include "internal/intent/recipes.h"

namespace tarvo::intent {

struct RecipeList {
  std::vector<Recipe> recipes;
  std::vector<std::string> texts;  // problems, then (when merging) notices
};

// The eleven built-in recipes in file-name order, parsed afresh.
RecipeList BuiltinRecipes();
// The repository's recipes, then every built-in no repository recipe
// replaces; a notice per replaced built-in.
RecipeList MergeBuiltinRecipes(std::vector<Recipe> repository);

}  // namespace tarvo::intent
