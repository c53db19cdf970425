/*
 * Checks a declaration section by section and gathers the problems as messages instead of stopping
 * at the first one. The section helpers append to one shared vector, in the fixed order consumes,
 * serves, layers, dependencies, inline use_recipe, and the component and rule problems from
 * constraintProblems follow. Messages carry the section name and index, so an entry without a name
 * can still be found. Validate() calls Problems() and folds a non-empty list into one error
 * through joinProblems.
 */
#include "internal/intent/validate.h"

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/utf8.h"
#include "internal/facts/vocab.h"
#include "internal/intent/constraints.h"
#include "internal/intent/declaration.h"
#include "internal/intent/graphlaws.h"

namespace tarvo::intent {

namespace {

// The directory whose files may instantiate recipes.
constexpr std::string_view kConstraintsDirLabel = "tarvo/constraints";

// The two checks are independent: a seam with neither repo nor via yields two messages, the
// missing repo first.
void declarationSeamProblems(const std::vector<Seam>& consumes, std::vector<std::string>& problems) {
  for (size_t i = 0; i < consumes.size(); ++i) {
    const Seam& s = consumes[i];
    if (s.repo.empty()) problems.push_back(fmt::format("consumes[{}]: missing repo", i));
    if (!facts::LinkerMechanisms().contains(s.via)) {
      problems.push_back(fmt::format("consumes[{}]: via {} is not a linker mechanism (allowed: {})", i,
                                     base::quote(s.via), allowedViaKinds()));
    }
  }
}

void declarationSurfaceProblems(const std::vector<Surface>& serves, std::vector<std::string>& problems) {
  for (size_t i = 0; i < serves.size(); ++i) {
    if (facts::LinkerMechanisms().contains(serves[i].via)) continue;
    problems.push_back(fmt::format("serves[{}]: via {} is not a linker mechanism (allowed: {})", i,
                                   base::quote(serves[i].via), allowedViaKinds()));
  }
}

void declarationLayerProblems(const std::vector<Layer>& layers, std::vector<std::string>& problems) {
  for (size_t i = 0; i < layers.size(); ++i) {
    const Layer& l = layers[i];
    if (l.name.empty()) problems.push_back(fmt::format("layers[{}]: missing name", i));
    // An empty list needs its own check, because layerPathProblems loops over the paths and has
    // nothing to report when there are none. The layer name may be empty here and then prints as
    // "()".
    if (l.paths.empty()) problems.push_back(fmt::format("layers[{}] ({}): no paths", i, l.name));
    for (std::string& p : layerPathProblems(fmt::format("layers[{}] ({})", i, l.name), l.paths)) {
      problems.push_back(std::move(p));
    }
  }
}

void declarationDependencyProblems(const std::vector<Dependency>& dependencies, std::vector<std::string>& problems) {
  for (size_t i = 0; i < dependencies.size(); ++i) {
    const Dependency& d = dependencies[i];
    if (d.name.empty()) problems.push_back(fmt::format("dependencies[{}]: missing name", i));
    // A purpose made only of whitespace counts as missing.
    if (base::trim_space(d.purpose).empty()) {
      problems.push_back(fmt::format(
          "dependencies[{}] ({}): missing purpose — declaring a dependency without saying what it is for restates "
          "the manifest",
          i, d.name));
    }
    // The ecosystem is optional: an empty one passes, and only a stated one must be among the
    // measured ecosystems.
    if (!d.ecosystem.empty() && !facts::MeasuredEcosystems().contains(d.ecosystem)) {
      problems.push_back(fmt::format("dependencies[{}] ({}): ecosystem {} is not one tarvo measures (allowed: {})", i,
                                     d.name, base::quote(d.ecosystem), allowedEcosystems()));
    }
  }
}

}  // namespace

bool ValidLayerPath(std::string_view path) {
  if (path.empty()) return false;
  if (path.ends_with("/**")) path.remove_suffix(3);
  return !path.empty() && path.find_first_of("*?[]{}\\") == std::string_view::npos;
}

// The reported index is the position in the full list, valid paths included, so it points at the
// entry as declared. The label is put in front unchanged and names the owner, as in "layers[0]
// (core)".
std::vector<std::string> layerPathProblems(std::string_view label, const std::vector<std::string>& paths) {
  std::vector<std::string> problems;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (ValidLayerPath(paths[i])) continue;
    problems.push_back(fmt::format(
        "{}.paths[{}]: {} must be an exact path (src/lib) or a prefix/** subtree (src/lib/**) — a layer names a "
        "region of the tree, so no other glob form is read",
        label, i, base::quote(paths[i])));
  }
  return problems;
}

std::string allowedViaKinds() { return joinSortedKeys(facts::LinkerMechanisms()); }
std::string allowedEcosystems() { return joinSortedKeys(facts::MeasuredEcosystems()); }

// The order of these calls is the order of the messages, which the tests compare exactly; a new
// section check has to take its place in that order.
std::vector<std::string> Declaration::Problems() const {
  std::vector<std::string> problems;
  declarationSeamProblems(consumes, problems);
  declarationSurfaceProblems(serves, problems);
  declarationLayerProblems(layers, problems);
  declarationDependencyProblems(dependencies, problems);
  if (use_recipe) {
    problems.push_back(fmt::format(
        "use_recipe is not inline vocabulary — instantiations live in {}/*.yaml files, beside the code each bounded "
        "context governs",
        kConstraintsDirLabel));
  }
  for (std::string& p : constraintProblems(components, rules)) problems.push_back(std::move(p));
  return problems;
}

// An empty problem list gives a default Status, which callers see as ok.
base::Status Declaration::Validate() const {
  const std::vector<std::string> problems = Problems();
  if (problems.empty()) return {};
  return base::Error(fmt::format("invalid intent declaration: {}", joinProblems(problems)));
}

std::string joinProblems(const std::vector<std::string>& problems) {
  std::string joined;
  for (const std::string& p : problems) {
    if (!joined.empty()) joined += "; ";
    joined += p;
  }
  return joined;
}

}  // namespace tarvo::intent
