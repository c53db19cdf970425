#include "internal/intent/builtin_recipes.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/intent/decode.h"

namespace tarvo::intent {
namespace {

// One file of the embedded recipes directory; bytes holds size bytes.
struct BuiltinRecipeFile {
  std::string_view name;
  const unsigned char* bytes;
  size_t size;
};

// Defines kBuiltinRecipeFiles, generated at build time from the files of
// internal/intent/recipes.
#include "builtin_recipe_files.inc"

// An entry of the embedded directory, as a directory listing gives it.
struct BuiltinRecipeEntry {
  std::string name;
  bool directory = false;
};

// The embedded directory holds files only, so listing it never fails; the
// callers still handle a failure, as they would for any directory.
base::Result<std::vector<BuiltinRecipeEntry>> listBuiltinRecipeDir() {
  std::vector<BuiltinRecipeEntry> entries;
  for (const BuiltinRecipeFile& file : kBuiltinRecipeFiles) entries.push_back({std::string(file.name), false});
  return entries;
}

base::Result<std::string> readBuiltinRecipeFile(std::string_view name) {
  for (const BuiltinRecipeFile& file : kBuiltinRecipeFiles) {
    if (file.name == name) return std::string(reinterpret_cast<const char*>(file.bytes), file.size);
  }
  return base::Error(fmt::format("open recipes/{}: file does not exist", name), base::ErrorKind::NotFound);
}

}  // namespace

RecipeList BuiltinRecipes() {
  RecipeList out;
  auto entries = listBuiltinRecipeDir();
  if (!entries.ok()) {
    out.texts.push_back(fmt::format("built-in recipes: {}", entries.error()));
    return out;
  }
  std::vector<std::string> names;
  for (const BuiltinRecipeEntry& entry : *entries) {
    if (!entry.directory) names.push_back(entry.name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    auto bytes = readBuiltinRecipeFile(name);
    if (!bytes.ok()) {
      out.texts.push_back(fmt::format("built-in recipe {}: {}", name, bytes.error()));
      continue;
    }
    auto decoded = DecodeRecipe(*bytes);
    if (!decoded.ok()) {
      out.texts.push_back(fmt::format("built-in recipe {}: {}", name, decoded.error()));
      continue;
    }
    Recipe recipe = std::move(*decoded);
    recipe.Normalize();
    recipe.path = "tarvo:recipes/" + name;
    out.recipes.push_back(std::move(recipe));
  }
  return out;
}

RecipeList MergeBuiltinRecipes(std::vector<Recipe> repository) {
  RecipeList builtins = BuiltinRecipes();
  std::map<std::string, std::string, std::less<>> repository_paths;
  for (const Recipe& recipe : repository) repository_paths.insert_or_assign(recipe.name, recipe.path);

  RecipeList merged{std::move(repository), std::move(builtins.texts)};
  for (Recipe& builtin : builtins.recipes) {
    if (auto it = repository_paths.find(builtin.name); it != repository_paths.end()) {
      merged.texts.push_back(
          fmt::format("{} replaces the recipe {} that ships with tarvo", it->second, base::quote(builtin.name)));
      continue;
    }
    merged.recipes.push_back(std::move(builtin));
  }
  return merged;
}

}  // namespace tarvo::intent
