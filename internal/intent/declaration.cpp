/*
 * Turns backslashes into forward slashes, in place, in the path lists of a constraints file or a
 * whole declaration, with one helper doing the replacement for both.
 */
#include "internal/intent/declaration.h"

#include <algorithm>

namespace tarvo::intent {

void normalizePaths(std::vector<std::string>& paths) {
  for (std::string& p : paths) std::replace(p.begin(), p.end(), '\\', '/');
}

void ConstraintsFile::Normalize() {
  for (ConstraintComponent& c : components) normalizePaths(c.match);
  for (ConstraintRule& r : rules) normalizePaths(r.exemplars);
  for (RecipeInstantiation& instantiation : use_recipe) {
    // Role names, the keys of bind, stay as written.
    for (auto& entry : instantiation.bind) normalizePaths(entry.second.match);
  }
}

void Declaration::Normalize() {
  for (Layer& l : layers) normalizePaths(l.paths);
  for (ConstraintComponent& c : components) normalizePaths(c.match);
  for (ConstraintRule& r : rules) normalizePaths(r.exemplars);
}

}  // namespace tarvo::intent
