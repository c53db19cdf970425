// The decoded forms of the intent facts the constraints explainer reads back
// out of the fact store: `component` (a named selector over measured facts)
// and `rule` (one architecture law over components), the read-only view of
// the store every evaluation shares, the mode tests and verdict titles, and
// the sentences that say how an edge end belongs to a component.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/base/str.h"
#include "internal/facts/fact.h"
#include "internal/intent/declaration.h"
#include "internal/intent/ruleforms.h"
#include "internal/intent/where.h"

namespace tarvo::facts {
class Store;
}

namespace tarvo::explainers::constraints {

using facts::Fact;
using facts::Insight;
// Facts are never copied: lists point into the store's own fact list, which
// the `factIndex` keeps alive.
using FactRefs = std::vector<const Fact*>;
// A set of names (member names, component names); look-ups take string_view.
using NameSet = std::unordered_set<base::Str, base::StrHash, base::StrEq>;
// Component name -> T, walked in ascending byte order of the names.
template <class T>
using ByComponent = std::map<std::string, T, std::less<>>;
// Tests a fact for the exclusion filter of an evaluation.
using FactFilter = std::function<bool(const Fact&)>;

// The store as one evaluation reads it: the fact list taken once (the store
// does not change while explainers run) and indexed by kind in one pass.
class factIndex {
 public:
  explicit factIndex(const facts::Store& store);

  const facts::Store& store() const { return *store_; }
  const facts::FactList& all() const { return facts_; }
  // The facts of one kind in store order; empty for a kind no fact has.
  const FactRefs& ofKind(std::string_view kind) const;
  // The distinct non-empty repository labels, ascending.
  const std::vector<std::string>& repoLabels() const { return labels_; }
  // Whether some fact has a kind other than "intent".
  bool measured() const { return measured_; }

 private:
  const facts::Store* store_;
  facts::FactList facts_;
  std::unordered_map<std::string, FactRefs, base::StrHash, base::StrEq> by_kind_;
  std::vector<std::string> labels_;
  bool measured_ = false;
};

// The names borne by facts of some kinds, asked of the store's own name
// index rather than copied into a set of every such name.
class kindNames {
 public:
  kindNames() = default;
  kindNames(const factIndex& facts, std::vector<std::string> kinds);
  // Whether a fact of one of the kinds bears the name.
  bool contains(std::string_view name) const;

 private:
  const facts::Store* store_ = nullptr;
  std::vector<std::string> kinds_;
  // The name index holds no empty name: whether a fact of the kinds has one.
  bool empty_named_ = false;
};

// Whether the store holds a fact of a kind other than "intent".
bool storeMeasured(const factIndex& facts);

// One decoded component. An empty text or list means the selector part is
// not given.
struct component {
  std::string name;
  std::string service;
  std::vector<std::string> match;
  std::string kind;
  std::string name_pattern;
  std::vector<intent::WherePair> where;
  std::string owns;
  std::string ancestor;
  std::vector<std::string> public_;  // prop `public`
  std::vector<std::string> handles;
  std::string governed_by;
  std::string source;
  std::string recipe;
  std::string instance;
  std::string role;
  // The repository label of the intent fact that declared the component.
  std::string repo;

  // Selected by a where pair, an ancestor, handled routes or governing pages.
  bool predicated() const;
};

// One decoded rule, fields in declaration-vocabulary order.
struct rule {
  std::string id;
  std::string because;
  std::string source;
  std::string mode;
  std::string recipe;
  std::string instance;
  std::string forbid;
  std::string to;
  std::string forbid_reach;
  std::string allow;
  std::vector<std::string> only;
  std::string protect;
  std::vector<std::string> owners;
  std::string private_;  // prop `private`
  std::vector<std::string> except;
  std::string forbid_fact;
  std::string cap;
  int64_t max_members = 0;
  std::string require;
  std::string when_prop;
  std::string when_value;
  std::vector<std::string> when_edge_to;
  std::string must_prop;
  std::string must_value;
  std::string require_defines;
  std::string method;
  std::vector<std::string> any_of;
  std::string forbid_cycles;
  std::vector<std::string> among;
  std::string independent;
  std::string require_name;
  std::string pattern;
  std::string requires_;  // prop `requires`
  std::string receiver;
  std::string forbid_name;
  std::string surface;
  std::string require_edge;
  std::string direction;
  std::string when_via;
  std::vector<std::string> to_name;
  std::string protocol;
  std::vector<std::string> steps;
  std::string guide;
  std::string message;
  std::vector<std::string> exemplars;
  std::string via;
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
  // Per-rule ownership overrides, component name -> "methods" or "nothing".
  std::map<std::string, std::string> owns;
  std::vector<intent::ConstraintExemption> exempt;
  // The repository label of the intent fact that declared the rule.
  std::string repo;

  // The verdict title of one witness, worded by the mode.
  std::string titled(std::string_view witness) const;
  bool advisory() const { return mode == "advisory"; }
  bool strict() const { return mode == "strict"; }
  // 0.9 for an advisory rule, else 1.0.
  double confidence() const { return advisory() ? 0.9 : 1.0; }
  // Whether one of the 14 component fields or the lists only, owners,
  // except, steps holds the name.
  bool names(std::string_view component_name) const;
  // The non-empty values of those 14 fields in that order, then the entries
  // of only, owners, except and steps; repeats kept.
  std::vector<std::string> namedComponents() const;
  // The edge roles of the rule's edge forms. Defined beside the
  // unreachable roles, like walkedVias.
  std::vector<intent::EdgeRole> edgeRoles() const;
  // The via kinds the rule walks.
  std::vector<std::string> walkedVias() const;
};

// What one repository declares: the scope in which its rules name
// components.
struct declarationSet {
  std::string repo;
  ByComponent<component> components;  // the first component fact of a name wins
  std::vector<rule> rules;            // by id, equal ids in store order
};

// The intent facts grouped by their repository label (ascending; the
// unlabelled ones under ""), each group decoded into its components and
// rules. A store without component or rule facts gives no group.
std::vector<declarationSet> declarations(const factIndex& facts);
std::vector<declarationSet> declarations(const facts::Store& store);

component decodeComponent(const Fact& fact);
rule decodeRule(const Fact& fact);

// The rule fact props that do not take part in a rule's declaration
// identity: because, source, recipe, instance, exempt.
const std::set<std::string, std::less<>>& nonIdentityProps();

// Prop readers shared by the decoders: the text of a text value, else "";
// the words of a text value split at runs of white space; an integer, a
// float truncated toward zero, else 0.
std::string propText(const Fact& fact, std::string_view key);
std::vector<std::string> propWords(const Fact& fact, std::string_view key);
int64_t propInteger(const Fact& fact, std::string_view key);

// How an edge end belongs to its component: 0 exact member, 1 an owned
// method of a member, 2 by file (a dependency carrier on the source side, a
// grounded path on the target side), 3 a file's own reference fact (source
// side only).
using basis = int;

std::string_view sourcePhrase(basis b);
std::string_view targetPhrase(basis b);
std::string edgeBasis(basis source, basis target);
std::string reverseBasis(basis target, std::string_view label);

// " This component binds role %s of recipe %s, instantiated in %s." for a
// recipe-made component, else "".
std::string componentRecipeProvenance(const component& c);

// A verdict of the rule: the witness titled by its mode, its confidence,
// and the texts given.
Insight ruleVerdict(const rule& r, std::string_view witness, std::string description,
                    std::vector<facts::Evidence> evidence, std::vector<std::string> actions);

// Evidence of a rule or component advisory: fact "rule: "/"component: "
// and the id or name, detail "declared in " and the declaring file.
facts::Evidence ruleEvidence(const rule& r);
facts::Evidence componentEvidence(const component& c);

}  // namespace tarvo::explainers::constraints
