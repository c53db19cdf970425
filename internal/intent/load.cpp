#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal/factpath/factpath.h"
#include "internal/intent/builtin_recipes.h"
#include "internal/intent/constraintsdir.h"
#include "internal/intent/decode.h"
#include "internal/intent/instantiate.h"
#include "internal/intent/intent.h"
#include "internal/intent/recipes.h"
#include "internal/intent/validate.h"

namespace tarvo::intent {
namespace {

constexpr std::string_view kLoadIntentFileName = "tarvo-intent.yaml";

void appendLoadProblems(std::vector<std::string>& to, std::vector<std::string> from) {
  std::move(from.begin(), from.end(), std::back_inserter(to));
}

// The repository's intent file, decoded and normalized; nullopt when there
// is none. The file is read as a fact's file is, so a link out of the
// repository, a directory or a FIFO in its place is an error, not absence.
base::Result<std::optional<Declaration>> readIntentFile(std::string_view root) {
  const std::string path = factpath::Join(root, kLoadIntentFileName);
  auto bytes = factpath::ReadInRoot(root, kLoadIntentFileName);
  if (!bytes.ok()) {
    if (bytes.error().is(base::ErrorKind::NotFound)) return std::optional<Declaration>();
    return base::Error::wrap(fmt::format("reading {}", path), bytes.error());
  }
  auto decoded = DecodeDeclaration(*bytes);
  if (!decoded.ok()) return base::Error::wrap(fmt::format("{}: parsing intent declaration", path), decoded.error());
  std::optional<Declaration> declaration(std::move(*decoded));
  declaration->Normalize();
  declaration->source = std::string(kLoadIntentFileName);
  return declaration;
}

}  // namespace

base::Result<std::optional<Declaration>> LoadRepoFile(std::string_view repo_path) {
  auto own = readIntentFile(repo_path);
  if (!own.ok()) return own.error();
  std::optional<Declaration> declaration = std::move(*own);

  auto constraints = LoadConstraintsDir(repo_path);
  if (!constraints.ok()) return constraints.error();
  auto repository_recipes = LoadRecipesDir(repo_path);
  if (!repository_recipes.ok()) return repository_recipes.error();
  // What merging says about repository recipes replacing built-ins is no
  // fault of the declaration; neither are the recipes' warnings.
  std::vector<Recipe> recipes = MergeBuiltinRecipes(std::move(repository_recipes->recipes)).recipes;

  std::vector<std::string> problems = std::move(constraints->problems);
  appendLoadProblems(problems, std::move(repository_recipes->problems));
  appendLoadProblems(problems, RecipeProblems(recipes).problems);

  std::vector<ConstraintsFile>& files = constraints->files;
  if (!files.empty()) {
    if (!declaration) {
      declaration.emplace();
      declaration->source = "tarvo/constraints";
    }
    // The intent file's own components and rules stay first. They move out
    // of the files: recipe expansion reads only a file's path and its
    // use_recipe entries.
    for (ConstraintsFile& file : files) {
      std::move(file.components.begin(), file.components.end(), std::back_inserter(declaration->components));
      std::move(file.rules.begin(), file.rules.end(), std::back_inserter(declaration->rules));
      file.components.clear();
      file.rules.clear();
    }
  }

  Applied applied = ApplyRecipes(std::move(declaration), files, recipes);
  appendLoadProblems(problems, std::move(applied.problems));
  if (!problems.empty()) {
    return base::Error(fmt::format("{}: invalid intent declaration: {}", repo_path, joinProblems(problems)));
  }
  if (!applied.declaration) return std::optional<Declaration>();
  if (auto st = applied.declaration->Validate(); !st.ok()) {
    return base::Error::wrap(factpath::Join(repo_path, applied.declaration->source), st.error());
  }
  return std::move(applied.declaration);
}

}  // namespace tarvo::intent
