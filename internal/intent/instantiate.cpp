/*
 * Turns the use_recipe entries of constraints files into components and rules, and adds them to a
 * declaration. ApplyRecipes calls ExpandInstantiations, which passes the entries in file order to
 * one InstanceExpander; each entry is checked in full before expandBindings and expandRules build
 * its output. An entry with a problem adds nothing, but later entries are still examined unless
 * the budget runs out. Names are prefixed with the instance name on components, rule ids and role
 * references alike, so they keep matching. UnboundOptionalRules is a separate pass that lists the
 * rules left out because an optional role is unbound.
 */
#include "internal/intent/instantiate.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/intent/constraints.h"
#include "internal/intent/ruleforms.h"

namespace tarvo::intent {
namespace {

// At most this many components and rules are generated per load. Recipes
// cannot nest, so an expansion grows only with the entries written; the cap
// keeps a generated or hostile constraints directory from growing a
// declaration without bound.
constexpr size_t kExpansionBudget = 100000;

std::string recipeNameList(const std::vector<std::string>& names) { return fmt::format("{}", fmt::join(names, ", ")); }

// Instance "billing" and name "store" give "billing/store". Component names and the references to
// them must both go through here, or a rule would point at a component that does not exist.
std::string instanceQualified(std::string_view instance, std::string_view name) {
  return fmt::format("{}/{}", instance, name);
}

// Every non-empty role reference of the rule gets the instance prefix;
// empty names and every literal key stay as they are.
void qualifyRoleReferences(std::string_view instance, ConstraintRule& rule) {
  // The guard keeps an empty name from turning into a bare "instance/" reference.
  auto qualify = [instance](std::string& name) {
    if (!name.empty()) name = instanceQualified(instance, name);
  };
  // The tables of forms and counterparts supply the getters and setters, so a form added to them
  // is prefixed without a change here.
  for (const RuleForm& form : ruleForms()) {
    std::string name = form.get(rule);
    if (name.empty()) continue;
    form.set(rule, instanceQualified(instance, name));
  }
  for (const Counterpart& part : counterparts()) {
    // Works on a copy of the list and stores it back through the setter.
    std::vector<std::string> names = part.get(rule);
    if (names.empty()) continue;
    std::for_each(names.begin(), names.end(), qualify);
    part.set(rule, std::move(names));
  }
  // These two are changed directly in the rule, without a table. In owns only the component name
  // is a role reference, so the other fields keep their text.
  std::for_each(rule.among.begin(), rule.among.end(), qualify);
  for (ComponentOwnership& entry : rule.owns) qualify(entry.component);
}

// The role's own selector fills what the binding leaves empty.
ConstraintComponent instanceComponent(std::string_view label, const Recipe& recipe, const RecipeInstantiation& use,
                                      const RecipeRole& role, RecipeBinding binding) {
  // The binding is this function's own copy and may be moved from. The role belongs to the recipe,
  // which other instances use too, so its values are copied.
  ConstraintComponent c;
  c.name = instanceQualified(use.as, role.name);
  // Service, owns and ancestor come from the binding alone; the role supplies no fallback for
  // them.
  c.service = std::move(binding.service);
  c.match = binding.match.empty() ? role.match : std::move(binding.match);
  c.kind = binding.kind.empty() ? role.kind : std::move(binding.kind);
  c.name_pattern = binding.name_pattern.empty() ? role.name_pattern : std::move(binding.name_pattern);
  c.where = binding.where ? std::move(binding.where) : role.where;
  c.owns = std::move(binding.owns);
  c.ancestor = std::move(binding.ancestor);
  c.public_ = binding.public_.empty() ? role.public_ : std::move(binding.public_);
  c.handles = binding.handles.empty() ? role.handles : std::move(binding.handles);
  c.governed_by = binding.governed_by.empty() ? role.governed_by : std::move(binding.governed_by);
  // Records where the component came from: the constraints file, the recipe, the instance and the
  // role's name without prefix.
  c.source_file = std::string(label);
  c.recipe = recipe.name;
  c.instance = use.as;
  c.role = role.name;
  return c;
}

bool instantiationModeKnown(std::string_view mode) {
  return enforcementModes().contains(mode) || guidanceModes().contains(mode);
}

// Checks and expands the entries of every file in order, keeping the state
// the entries share: the instance names met so far and the budget left.
class InstanceExpander {
 public:
  explicit InstanceExpander(const std::vector<Recipe>& recipes) {
    for (const Recipe& recipe : recipes) {
      // The first recipe of a name wins, and a repeated name is not listed twice. The map holds
      // pointers into the caller's vector, which must therefore outlive this object and stay
      // unchanged.
      if (byName_.emplace(recipe.name, &recipe).second) loaded_.push_back(recipe.name);
    }
    // Sorted so that the list in messages does not depend on load order.
    std::sort(loaded_.begin(), loaded_.end());
  }

  // False once the budget is spent: nothing further is examined.
  bool expand(const ConstraintsFile& file, size_t index, const RecipeInstantiation& use) {
    const std::string label = fmt::format("{}: use_recipe[{}]", file.path, index);
    // Remembers the count so that the test further down sees only the problems of this entry, not
    // those of earlier ones.
    const size_t before = out_.problems.size();
    // Runs before the recipe look-up, so a valid instance name is taken even when the recipe is
    // unknown, and a second entry using it is still reported.
    checkInstanceName(label, file.path, use);
    const Recipe* recipe = findRecipe(label, use);
    // Without a recipe there are no roles or rules to check against. True lets the following
    // entries go on.
    if (recipe == nullptr) return true;
    // An empty mode is valid and leaves each rule its own mode. The allowed modes in the message
    // are written by hand and must follow the two sets that instantiationModeKnown asks.
    if (!use.mode.empty() && !instantiationModeKnown(use.mode)) {
      problem(fmt::format(
          "{}: mode {} is not an enforcement or guidance mode (allowed: advisory, notify, ratchet, strict)", label,
          base::quote(use.mode)));
    }
    checkBindings(label, *recipe, use);
    auto exemptions = collectExemptions(label, *recipe, use);
    // All checks have run by now, so an entry's faults are reported together. Any one of them
    // stops its expansion.
    if (out_.problems.size() != before) return true;

    std::vector<ConstraintComponent> components = expandBindings(file.path, *recipe, use);
    std::vector<ConstraintRule> rules = expandRules(exemptions, file.path, *recipe, use);
    // Tested before anything is appended, so an instance is taken whole or not at all. With 99,990
    // already generated, 10 more reach the limit exactly and pass, while 12 more are refused and
    // the total stays at 99,990.
    if (generated_ + components.size() + rules.size() > kExpansionBudget) {
      problem(fmt::format(
          "{}: expansion stopped — instance {} would pass the budget of {} generated components and rules per load",
          label, base::quote(use.as), kExpansionBudget));
      return false;
    }
    generated_ += components.size() + rules.size();
    std::move(components.begin(), components.end(), std::back_inserter(out_.components));
    std::move(rules.begin(), rules.end(), std::back_inserter(out_.rules));
    return true;
  }

  // Moves the result out, so it must be the last call on the object.
  Expansion take() { return std::move(out_); }

 private:
  void problem(std::string text) { out_.problems.push_back(std::move(text)); }

  void checkInstanceName(const std::string& label, const std::string& path, const RecipeInstantiation& use) {
    // A name that fails this test is not recorded, so repeating it gives the same problem again
    // and not a collision.
    if (!isLowercaseToken(use.as)) {
      problem(fmt::format("{}: as {} must be a lowercase token — the instance name prefixes every expanded rule id",
                          label, base::quote(use.as)));
    } else if (auto it = instances_.find(use.as); it != instances_.end()) {
      problem(fmt::format("{}: instance {} is already declared by {} — the expanded rule ids would collide", label,
                          base::quote(use.as), it->second));
    } else {
      // Keeps the file path so that a later duplicate can name the place of the first declaration.
      instances_.emplace(use.as, path);
    }
  }

  const Recipe* findRecipe(const std::string& label, const RecipeInstantiation& use) {
    // The pointer leads into the caller's recipes. A null result means that the problem has
    // already been added.
    if (auto it = byName_.find(use.recipe); it != byName_.end()) return it->second;
    const std::string loaded = loaded_.empty() ? "none — tarvo/recipes/ declares nothing" : recipeNameList(loaded_);
    problem(fmt::format("{}: recipe {} names no loaded recipe (loaded: {})", label, base::quote(use.recipe), loaded));
    return nullptr;
  }

  // Checks both directions: bound keys that are no role of the recipe, and required roles that are
  // not bound. Neither loop stops at its first fault.
  void checkBindings(const std::string& label, const Recipe& recipe, const RecipeInstantiation& use) {
    std::vector<std::string> role_names;
    for (const RecipeRole& role : recipe.roles) role_names.push_back(role.name);
    for (const auto& [key, binding] : use.bind) {
      if (recipeRoleNamed(recipe, key) != nullptr) continue;
      problem(fmt::format("{}: bind {} names no role of recipe {} (roles: {})", label, base::quote(key), recipe.name,
                          recipeNameList(role_names)));
    }
    for (const std::string& role : RequiredRoles(recipe)) {
      if (use.bind.contains(role)) continue;
      problem(fmt::format("{}: recipe {}'s rules reference role {} and the instantiation binds no paths to it", label,
                          recipe.name, base::quote(role)));
    }
  }

  // The result is keyed by the rule id as the recipe writes it, without instance prefix;
  // expandRules looks it up in the same way.
  std::map<std::string, std::vector<ConstraintExemption>> collectExemptions(const std::string& label,
                                                                            const Recipe& recipe,
                                                                            const RecipeInstantiation& use) {
    std::map<std::string, std::vector<ConstraintExemption>> exemptions;
    std::vector<std::string> rule_ids;
    for (const ConstraintRule& rule : recipe.rules) rule_ids.push_back(rule.id);
    for (size_t j = 0; j < use.exempt.size(); ++j) {
      const InstanceExemption& e = use.exempt[j];
      if (std::find(rule_ids.begin(), rule_ids.end(), e.rule) != rule_ids.end()) {
        // Several exemptions for one rule collect under its id in the order written.
        exemptions[e.rule].push_back(ConstraintExemption{e.witness, e.owner, e.because, e.since});
        continue;
      }
      problem(fmt::format("{}: exempt[{}] names rule {}, which recipe {} does not declare (rules: {})", label, j,
                          base::quote(e.rule), recipe.name, recipeNameList(rule_ids)));
    }
    return exemptions;
  }

  std::map<std::string, const Recipe*, std::less<>> byName_;
  std::vector<std::string> loaded_;
  // Maps an instance name to the file that declared it first. It spans all files, so names must be
  // unique across the whole load.
  std::map<std::string, std::string, std::less<>> instances_;
  // Components and rules counted together over all entries accepted so far.
  size_t generated_ = 0;
  Expansion out_;
};

}  // namespace

Expansion ExpandInstantiations(const std::vector<ConstraintsFile>& files, const std::vector<Recipe>& recipes) {
  InstanceExpander expander(recipes);
  for (const ConstraintsFile& file : files) {
    for (size_t i = 0; i < file.use_recipe.size(); ++i) {
      // Once the budget is spent, the caller gets what was expanded before, plus the problem that
      // says why it stopped.
      if (!expander.expand(file, i, file.use_recipe[i])) return expander.take();
    }
  }
  return expander.take();
}

std::vector<ConstraintComponent> expandBindings(std::string_view label, const Recipe& recipe,
                                                const RecipeInstantiation& use) {
  std::vector<ConstraintComponent> components;
  components.reserve(recipe.roles.size());
  // Walks the recipe's roles, not the bindings, so components come out in role order.
  for (const RecipeRole& role : recipe.roles) {
    RecipeBinding binding;
    if (auto it = use.bind.find(role.name); it != use.bind.end()) {
      // A copy, since the entry is const and instanceComponent moves fields out of what it
      // receives.
      binding = it->second;
    } else if (!role.defaulted()) {
      // An unbound role without a default gives no component. A defaulted one goes on with an
      // empty binding, and its own selector fills the fields.
      continue;
    }
    components.push_back(instanceComponent(label, recipe, use, role, std::move(binding)));
  }
  return components;
}

std::vector<ConstraintRule> expandRules(const std::map<std::string, std::vector<ConstraintExemption>>& exemptions,
                                        std::string_view label, const Recipe& recipe,
                                        const RecipeInstantiation& use) {
  std::vector<ConstraintRule> rules;
  rules.reserve(recipe.rules.size());
  for (const ConstraintRule& source : recipe.rules) {
    // Must look at the source rule, because bindings are keyed by plain role names and the copy
    // below gets prefixed ones. A rule resting on an unbound optional role is dropped whole.
    if (!unboundOptionalRole(recipe, use, source).empty()) continue;
    // Works on a copy, so the recipe stays unprefixed for its next instance.
    ConstraintRule rule = source;
    rule.id = instanceQualified(use.as, source.id);
    qualifyRoleReferences(use.as, rule);
    if (!use.mode.empty()) rule.mode = use.mode;
    // Looked up by the source id, as rule.id already carries the prefix.
    auto it = exemptions.find(source.id);
    // Replaces whatever the recipe's rule had: without a matching entry the list becomes empty.
    rule.exempt = it != exemptions.end() ? it->second : std::vector<ConstraintExemption>{};
    rule.source_file = std::string(label);
    rule.recipe = recipe.name;
    rule.instance = use.as;
    rules.push_back(std::move(rule));
  }
  return rules;
}

// Returns the first role the rule refers to that is unbound, optional and without a default, or an
// empty string if there is none. Callers use the empty result to mean that the rule is in force.
std::string unboundOptionalRole(const Recipe& recipe, const RecipeInstantiation& use, const ConstraintRule& rule) {
  for (std::string& name : ruleRoleReferences(rule)) {
    if (use.bind.contains(name)) continue;
    const RecipeRole* role = recipeRoleNamed(recipe, name);
    // A name that matches no role is passed over here.
    if (role != nullptr && role->optional && !role->defaulted()) return name;
  }
  return {};
}

std::vector<std::string> UnboundOptionalRules(const std::vector<Recipe>& recipes,
                                              const std::vector<ConstraintsFile>& files) {
  std::map<std::string, const Recipe*, std::less<>> by_name;
  for (const Recipe& recipe : recipes) by_name.insert_or_assign(recipe.name, &recipe);
  std::vector<std::string> notices;
  for (const ConstraintsFile& file : files) {
    for (const RecipeInstantiation& use : file.use_recipe) {
      auto found = by_name.find(use.recipe);
      // An unknown recipe gives no notice here, since expansion already reports it as a problem.
      if (found == by_name.end()) continue;
      for (const ConstraintRule& rule : found->second->rules) {
        const std::string role = unboundOptionalRole(*found->second, use, rule);
        if (role.empty()) continue;
        notices.push_back(fmt::format("{}: use_recipe {} leaves optional role {} unbound, so rule {} is not in force",
                                      file.path, use.as, base::quote(role), rule.id));
      }
    }
  }
  // Each notice begins with its file path, so sorting groups them by file.
  std::sort(notices.begin(), notices.end());
  return notices;
}

Applied ApplyRecipes(std::optional<Declaration> declaration, const std::vector<ConstraintsFile>& files,
                     const std::vector<Recipe>& recipes) {
  Expansion expansion = ExpandInstantiations(files, recipes);
  // With nothing generated the declaration goes back as it came, absent if it was absent, while
  // the problems are still handed on.
  if (expansion.components.empty() && expansion.rules.empty()) {
    return {std::move(declaration), std::move(expansion.problems)};
  }
  if (!declaration) {
    // Generated parts need a declaration to hold them, so one is created when the caller has none,
    // with the constraints directory as its source.
    declaration.emplace();
    declaration->source = "tarvo/constraints";
  }
  // Generated parts go after those already present, whose order and positions do not change.
  std::move(expansion.components.begin(), expansion.components.end(), std::back_inserter(declaration->components));
  std::move(expansion.rules.begin(), expansion.rules.end(), std::back_inserter(declaration->rules));
  return {std::move(declaration), std::move(expansion.problems)};
}

}  // namespace tarvo::intent
