#include "internal/intent/instantiate.h"

namespace tarvo::intent {

Expansion ExpandInstantiations(const std::vector<ConstraintsFile>&, const std::vector<Recipe>&) { return {}; }
std::vector<ConstraintComponent> expandBindings(std::string_view, const Recipe&, const RecipeInstantiation&) {
  return {};
}
std::vector<ConstraintRule> expandRules(const std::map<std::string, std::vector<ConstraintExemption>>&,
                                        std::string_view, const Recipe&, const RecipeInstantiation&) {
  return {};
}
std::string unboundOptionalRole(const Recipe&, const RecipeInstantiation&, const ConstraintRule&) { return {}; }
std::vector<std::string> UnboundOptionalRules(const std::vector<Recipe>&, const std::vector<ConstraintsFile>&) {
  return {};
}
Applied ApplyRecipes(std::optional<Declaration> declaration, const std::vector<ConstraintsFile>&,
                     const std::vector<Recipe>&) {
  return {std::move(declaration), {}};
}

}  // namespace tarvo::intent
