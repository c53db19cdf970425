// The records a repository's declared architecture decodes into: the intent
// file, the files of the constraints directory and the configuration's
// `intent` entries. Fields are named after their YAML keys. Fields marked
// "not from YAML" are filled by loading and recipe expansion.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"

namespace tarvo::intent {

// A set of names, iterated in ascending byte order.
using NameSet = std::set<std::string, std::less<>>;

struct Service {
  std::string name;
  std::string description;
};

// An entry of `consumes`: a repository this service consumes, and through
// which linker mechanism.
struct Seam {
  std::string repo;
  std::string via;
};

// An entry of `serves`.
struct Surface {
  std::string via;
  std::string description;
};

// A named region of the tree; a layer's position in the list is its order.
struct Layer {
  std::string name;
  std::vector<std::string> paths;
};

struct Dependency {
  std::string name;
  std::string purpose;
  std::string ecosystem;
  bool safety_path = false;
};

struct PropMatch {
  std::string prop;
  std::string value;
};

// A rule-level ownership override of one component the rule names.
struct ComponentOwnership {
  std::string component;
  std::string owns;
};

// One exempted witness of a rule. The same four keys serve YAML and JSON.
struct ConstraintExemption {
  std::string witness;
  std::string owner;
  std::string because;
  std::string since;
};

// A value of a `where` map as the YAML reader found it. Only scalars are
// property tests; `text` is their text form (a float in its shortest
// round-trip digits, never with an exponent). For the other kinds `text` is
// a canonical rendering that only tells two values apart.
struct WhereValue {
  enum class Kind { kText, kInteger, kBoolean, kFloat, kNull, kList, kMap, kOutOfRange };
  Kind kind = Kind::kNull;
  std::string text;

  bool scalar() const {
    return kind == Kind::kText || kind == Kind::kInteger || kind == Kind::kBoolean || kind == Kind::kFloat;
  }
  friend bool operator==(const WhereValue&, const WhereValue&) = default;
};

// Property name -> the value it must hold, as decoded (keys in byte order).
using WhereMap = std::map<std::string, WhereValue>;
// Property name -> value text: the scalar tests of a where map.
using WherePredicate = std::map<std::string, std::string>;

struct ConstraintComponent {
  std::string name;
  std::string service;
  std::vector<std::string> match;
  std::string kind;
  std::string name_pattern;
  std::optional<WhereMap> where;  // absent or null: nullopt; `{}` is a problem
  std::string owns;
  std::string ancestor;
  std::vector<std::string> public_;  // key `public`
  std::vector<std::string> handles;
  std::string governed_by;
  // Not from YAML.
  std::string source_file;  // the declaring constraints file; empty for the intent file
  std::string recipe;
  std::string instance;
  std::string role;

  // The kind of fact selected: `kind`, else the where map's scalar `kind`.
  std::string FactKind() const;
  // The scalar where tests other than `kind`; nullopt when none.
  std::optional<WherePredicate> Predicate() const;
  // Whether the component selects anything at all.
  bool Selects() const;
};

struct ConstraintRule {
  std::string id;
  std::string forbid;
  std::string forbid_reach;
  std::string to;
  std::vector<std::string> to_name;
  std::string allow;
  std::vector<std::string> only;
  std::string protect;
  std::vector<std::string> owners;
  std::string private_;  // key `private`
  std::vector<std::string> except;
  std::string forbid_fact;
  std::string cap;
  int64_t max_members = 0;
  std::string require;
  std::optional<PropMatch> when_prop_contains;
  std::vector<std::string> when_edge_to;
  std::string when_via;
  std::optional<PropMatch> must_prop_contain;
  std::string require_defines;
  std::string method;
  std::vector<std::string> any_of;
  std::string storage_stays_home;
  std::string cap_runtime;
  std::string metric;
  int64_t max = 0;
  std::string require_consumer;
  std::string unique_across;
  std::string by;
  std::string require_governed;
  std::string since;
  int64_t growth = 0;
  std::string forbid_cycles;
  std::vector<std::string> among;
  std::string independent;
  std::string require_name;
  std::string forbid_name;
  std::string pattern;
  std::string surface;
  std::string requires_;  // key `requires`
  std::string receiver;
  std::string require_edge;
  std::string direction;
  std::string protocol;
  std::vector<std::string> steps;
  std::string guide;
  std::string message;
  std::vector<std::string> exemplars;
  std::vector<ComponentOwnership> owns;
  std::string via;
  std::string mode;
  std::string because;
  std::vector<ConstraintExemption> exempt;
  // The record's keys that no field above reads, as written (a misspelled
  // form key among them), for the checks to name.
  std::vector<std::string> unknown_keys;
  // Not from YAML.
  std::string source_file;
  std::string recipe;
  std::string instance;

  // Every form key's value in form order, then the members of `to`,
  // `owners`, `only`, `except` and `steps`; empty names skipped, repeats
  // kept. `among` and the `owns` entries are not among them.
  std::vector<std::string> componentNames() const;
};

// A role of a recipe instance bound to a selector; the keys mean what they
// mean on a component.
struct RecipeBinding {
  std::string service;
  std::vector<std::string> match;
  std::string kind;
  std::string name_pattern;
  std::optional<WhereMap> where;
  std::string owns;
  std::string ancestor;
  std::vector<std::string> public_;
  std::vector<std::string> handles;
  std::string governed_by;
};

// An exemption scoped to one rule of an instantiated recipe.
struct InstanceExemption {
  std::string rule;  // the recipe's own rule id, without the instance prefix
  std::string witness;
  std::string owner;
  std::string because;
  std::string since;
};

// One `use_recipe` entry of a constraints file.
struct RecipeInstantiation {
  std::string recipe;
  std::string as;
  std::map<std::string, RecipeBinding> bind;  // role -> selector
  std::string mode;
  std::vector<InstanceExemption> exempt;
};

// One YAML or Ruby file of the constraints directory.
struct ConstraintsFile {
  std::string path;  // not from YAML: "tarvo/constraints/<name>"
  std::vector<ConstraintComponent> components;
  std::vector<ConstraintRule> rules;
  std::vector<RecipeInstantiation> use_recipe;

  // Backslashes become slashes in component `match`, rule `exemplars` and
  // every binding's `match`.
  void Normalize();
};

// A repository's declaration. Copied whole when a configuration entry
// replaces a repository's own.
struct Declaration {
  Service service;
  std::vector<Seam> consumes;
  std::vector<Surface> serves;
  std::vector<Layer> layers;
  std::vector<Dependency> dependencies;
  std::vector<ConstraintComponent> components;
  std::vector<ConstraintRule> rules;
  // The key `use_recipe` was given, whatever its value: instantiations live
  // only in constraints files, so its presence is a problem.
  bool use_recipe = false;
  // Not from YAML: "tarvo-intent.yaml", "tarvo/constraints" or
  // "cluster-config", and whether a configuration entry replaced the
  // repository's own declaration.
  std::string source;
  bool overridden = false;

  // Backslashes become slashes in layer paths, component `match` and rule
  // `exemplars`; `public` lists are left as written.
  void Normalize();
  // Every problem of the declaration, in a fixed order; empty when valid.
  std::vector<std::string> Problems() const;
  // "invalid intent declaration: <problems joined by "; ">" when any.
  base::Status Validate() const;
};

// In place: every backslash of every non-empty entry becomes a slash.
void normalizePaths(std::vector<std::string>& paths);

}  // namespace tarvo::intent
