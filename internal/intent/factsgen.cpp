/*
 * Turns a declaration into a flat list of facts, one for each named service, seam, surface,
 * dependency, layer, component and rule. CompileFacts walks these in a fixed order, builds a map
 * of the element's own keys and hands it to factsgenFact, which adds the keys shared by the whole
 * declaration. A rule's map passes through the edge, member, naming and graph groups, and each
 * group picks its form independently of the others. The declaration is only read, and no state is
 * kept between calls.
 */
#include "internal/intent/factsgen.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/intent/constraints.h"
#include "internal/intent/graphlaws.h"
#include "internal/intent/intent.h"
#include "internal/intent/ownership.h"
#include "internal/intent/where.h"

namespace tarvo::intent {
namespace {

// The file of every declaration-level fact, and of components and rules
// that no constraints file declared.
constexpr std::string_view kIntentFileName = "tarvo-intent.yaml";

// The names joined by one blank, in the order given.
std::string factsgenJoinBlanks(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    // The blank goes before each name but the first, so {"c", "a", "b"} gives "c a b" with no
    // trailing blank, and an empty list gives an empty text.
    if (i > 0) out += ' ';
    out += names[i];
  }
  return out;
}

// A sorted copy joined by one blank; the declared list keeps its order.
std::string factsgenSortedText(const std::vector<std::string>& names) {
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  return factsgenJoinBlanks(sorted);
}

// A list of texts kept as a list, so facts.jsonl writes a JSON array.
base::Value factsgenListValue(const std::vector<std::string>& names) {
  return base::Value(base::StringList(names.begin(), names.end()));
}

// Writes the key even when the value is empty, for keys that belong to a form whether or not they
// were filled in.
void factsgenSetText(base::ValueMap& props, std::string_view key, const std::string& value) {
  props.set(key, base::Value(value));
}

// Leaves the key out when the value is empty, so a reader of the fact sees no key instead of an
// empty text.
void factsgenSetIfAny(base::ValueMap& props, std::string_view key, const std::string& value) {
  if (!value.empty()) props.set(key, base::Value(value));
}

// The fact of one element: the base keys first, the element's own keys laid
// over them (an element's `source` replaces the declaration's).
facts::Fact factsgenFact(const Declaration& declaration, std::string_view intent_kind, std::string name,
                         std::string_view file, const base::ValueMap& element) {
  base::ValueMap props;
  // The three extra places are for intent_kind, source and overridden.
  props.reserve(element.size() + 3);
  props.set("intent_kind", base::Value(intent_kind));
  props.set("source", base::Value(declaration.source));
  // Written only when true; a missing key means the declaration was not overridden.
  if (declaration.overridden) props.set("overridden", base::Value(true));
  // This loop has to come after the base keys, because the last set wins. With a declared source
  // of "tarvo-intent.yaml" and an element source of "tarvo/constraints/hex.yaml", the fact ends up
  // with the second.
  for (const auto& [key, value] : element) props.set(key, value);

  facts::Fact f;
  f.kind = "intent";
  f.name = std::move(name);
  f.file = file;
  f.props = std::move(props);
  return f;
}

// The returned view borrows from the argument, so that string must outlive the view. The callers
// here pass a member of the declaration.
std::string_view factsgenFileOf(const std::string& source_file) {
  return source_file.empty() ? kIntentFileName : std::string_view(source_file);
}

// A declared mode wins. Without one, a rule that carries guide gets "notify" and every other rule
// gets "ratchet".
std::string factsgenRuleMode(const ConstraintRule& rule) {
  if (!rule.mode.empty()) return rule.mode;
  return rule.guide.empty() ? "ratchet" : "notify";
}

base::ValueMap factsgenComponentProps(const ConstraintComponent& c) {
  base::ValueMap props;
  factsgenSetText(props, "component", c.name);
  // An element without patterns still gets match, as an empty text.
  factsgenSetText(props, "match", factsgenSortedText(c.match));
  factsgenSetIfAny(props, "service", c.service);
  factsgenSetIfAny(props, "kind", c.FactKind());
  factsgenSetIfAny(props, "name_pattern", c.name_pattern);
  // There may be no predicate at all, or one that encodes to an empty text, as when the where map
  // holds nothing but kind. Neither writes a where key.
  if (const auto predicate = c.Predicate()) factsgenSetIfAny(props, "where", EncodeWhere(*predicate));
  factsgenSetIfAny(props, "owns", c.owns);
  factsgenSetIfAny(props, "ancestor", c.ancestor);
  if (!c.public_.empty()) factsgenSetText(props, "public", factsgenSortedText(c.public_));
  graphComponentProps(props, c);
  // The recipe alone decides for all three keys. Instance and role are written even when empty
  // once a recipe is set, and are dropped without one.
  if (!c.recipe.empty()) {
    factsgenSetText(props, "recipe", c.recipe);
    factsgenSetText(props, "instance", c.instance);
    factsgenSetText(props, "role", c.role);
  }
  // Set only for components from a constraints file; factsgenFact then lets it replace the
  // declaration's source.
  factsgenSetIfAny(props, "source", c.source_file);
  return props;
}

base::ValueMap factsgenRuleProps(const ConstraintRule& r) {
  base::ValueMap props;
  factsgenSetText(props, "rule", r.id);
  factsgenSetText(props, "mode", factsgenRuleMode(r));
  factsgenSetText(props, "because", r.because);
  // All four groups write into the same map, so a rule with forms from two groups, such as forbid
  // and cap, gets the keys of both.
  edgeFormProps(props, r);
  memberFormProps(props, r);
  namingAndGuidanceProps(props, r);
  graphFormProps(props, r);
  factsgenSetIfAny(props, "owns", EncodeOwnership(r.owns));
  factsgenSetIfAny(props, "exempt", EncodeExemptions(r.exempt));
  if (!r.recipe.empty()) {
    factsgenSetText(props, "recipe", r.recipe);
    factsgenSetText(props, "instance", r.instance);
  }
  factsgenSetIfAny(props, "source", r.source_file);
  return props;
}

}  // namespace

// The order of the branches is the precedence: a rule with both forbid and protect gets the forbid
// keys and no protect or owners.
void edgeFormProps(base::ValueMap& props, const ConstraintRule& r) {
  if (!r.forbid.empty()) {
    factsgenSetText(props, "forbid", r.forbid);
    factsgenSetText(props, "via", r.via);
    // Names take the place of the target: with to_name given, a declared to is not written. The
    // receiver is read only in this branch.
    if (!r.to_name.empty()) {
      factsgenSetText(props, "to_name", factsgenSortedText(r.to_name));
      factsgenSetIfAny(props, "receiver", r.receiver);
    } else {
      factsgenSetText(props, "to", r.to);
    }
  } else if (!r.forbid_reach.empty()) {
    factsgenSetText(props, "forbid_reach", r.forbid_reach);
    factsgenSetText(props, "to", r.to);
    // Optional here, while forbid, allow, protect, require_edge and protocol write via even when
    // it is empty.
    factsgenSetIfAny(props, "via", r.via);
  } else if (!r.allow.empty()) {
    factsgenSetText(props, "allow", r.allow);
    factsgenSetText(props, "only", factsgenSortedText(r.only));
    factsgenSetText(props, "via", r.via);
  } else if (!r.protect.empty()) {
    factsgenSetText(props, "protect", r.protect);
    factsgenSetText(props, "owners", factsgenSortedText(r.owners));
    factsgenSetText(props, "via", r.via);
  } else if (!r.private_.empty()) {
    factsgenSetText(props, "private", r.private_);
    if (!r.except.empty()) factsgenSetText(props, "except", factsgenSortedText(r.except));
  } else if (!r.require_edge.empty()) {
    factsgenSetText(props, "require_edge", r.require_edge);
    factsgenSetText(props, "direction", r.direction);
    factsgenSetText(props, "via", r.via);
    factsgenSetIfAny(props, "to", r.to);
    // when_via qualifies when_edge_to, so on its own it is dropped.
    if (!r.when_edge_to.empty()) {
      factsgenSetText(props, "when_edge_to", factsgenSortedText(r.when_edge_to));
      factsgenSetText(props, "when_via", r.when_via);
    }
  } else if (!r.protocol.empty()) {
    factsgenSetText(props, "protocol", r.protocol);
    // Steps are a sequence, so they are joined unsorted; sorting would turn "c a b" into "a b c"
    // and change the protocol.
    factsgenSetText(props, "steps", factsgenJoinBlanks(r.steps));
    factsgenSetText(props, "via", r.via);
    props.set("verification", base::Value("structural"));
  }
}

void memberFormProps(base::ValueMap& props, const ConstraintRule& r) {
  if (!r.forbid_fact.empty()) {
    factsgenSetText(props, "forbid_fact", r.forbid_fact);
  } else if (!r.cap.empty()) {
    factsgenSetText(props, "cap", r.cap);
    props.set("max_members", base::Value(r.max_members));
  } else if (!r.require_defines.empty()) {
    factsgenSetText(props, "require_defines", r.require_defines);
    factsgenSetText(props, "method", r.method);
    // Kept in declared order, unlike the sorted lists of the edge forms.
    if (!r.any_of.empty()) factsgenSetText(props, "any_of", factsgenJoinBlanks(r.any_of));
  } else if (!r.forbid_cycles.empty()) {
    factsgenSetText(props, "forbid_cycles", r.forbid_cycles);
    factsgenSetText(props, "among", factsgenJoinBlanks(r.among));
  } else if (!r.independent.empty()) {
    factsgenSetText(props, "independent", r.independent);
  } else if (!r.require.empty()) {
    factsgenSetText(props, "require", r.require);
    // Validation guarantees the pair; an unvalidated rule without it still
    // compiles, with empty texts.
    const PropMatch must = r.must_prop_contain.value_or(PropMatch{});
    factsgenSetText(props, "must_prop", must.prop);
    factsgenSetText(props, "must_value", must.value);
    // The property condition and the edge condition below are independent; a rule may carry
    // either, both or neither.
    if (r.when_prop_contains) {
      factsgenSetText(props, "when_prop", r.when_prop_contains->prop);
      factsgenSetText(props, "when_value", r.when_prop_contains->value);
    }
    if (!r.when_edge_to.empty()) {
      factsgenSetText(props, "when_edge_to", factsgenSortedText(r.when_edge_to));
      // In this form via belongs to the edge condition, so a via declared without when_edge_to is
      // left out.
      factsgenSetText(props, "via", r.via);
    }
  }
}

void namingAndGuidanceProps(base::ValueMap& props, const ConstraintRule& r) {
  if (!r.require_name.empty()) {
    factsgenSetText(props, "require_name", r.require_name);
    factsgenSetText(props, "pattern", r.pattern);
    factsgenSetIfAny(props, "requires", r.requires_);
  } else if (!r.forbid_name.empty()) {
    factsgenSetText(props, "forbid_name", r.forbid_name);
    factsgenSetText(props, "pattern", r.pattern);
    factsgenSetIfAny(props, "surface", r.surface);
  } else if (!r.guide.empty()) {
    factsgenSetText(props, "guide", r.guide);
    factsgenSetText(props, "message", r.message);
    if (!r.exemplars.empty()) factsgenSetText(props, "exemplars", factsgenSortedText(r.exemplars));
  }
}

std::vector<facts::Fact> CompileFacts(const Declaration* declaration) {
  std::vector<facts::Fact> out;
  if (declaration == nullptr) return out;
  const Declaration& d = *declaration;
  // An upper bound, with 1 for the service, so the pushes below do not reallocate.
  out.reserve(1 + d.consumes.size() + d.serves.size() + d.dependencies.size() + d.layers.size() +
              d.components.size() + d.rules.size());

  // The name decides: a service with just a description yields no fact.
  if (!d.service.name.empty()) {
    base::ValueMap props;
    factsgenSetText(props, "service_name", d.service.name);
    factsgenSetText(props, "description", d.service.description);
    out.push_back(factsgenFact(d, "service", "service " + d.service.name, kIntentFileName, props));
  }
  for (const Seam& seam : d.consumes) {
    base::ValueMap props;
    factsgenSetText(props, "target", seam.repo);
    factsgenSetText(props, "via", seam.via);
    // The name holds both repo and via, so two seams to one repo over different channels get
    // different names.
    out.push_back(factsgenFact(d, "consumes", "consumes " + seam.repo + " via " + seam.via, kIntentFileName, props));
  }
  for (const Surface& surface : d.serves) {
    base::ValueMap props;
    factsgenSetText(props, "via", surface.via);
    factsgenSetText(props, "description", surface.description);
    out.push_back(factsgenFact(d, "serves", "serves " + surface.via, kIntentFileName, props));
  }
  for (const Dependency& dep : d.dependencies) {
    base::ValueMap props;
    factsgenSetText(props, "package_name", dep.name);
    factsgenSetText(props, "purpose", dep.purpose);
    props.set("safety_path", base::Value(dep.safety_path));
    factsgenSetIfAny(props, "ecosystem", dep.ecosystem);
    out.push_back(factsgenFact(d, "dependency", "depends on " + dep.name, kIntentFileName, props));
  }
  for (size_t i = 0; i < d.layers.size(); ++i) {
    const Layer& layer = d.layers[i];
    base::ValueMap props;
    factsgenSetText(props, "layer_name", layer.name);
    // The position in the declared list is the layer's order, counted from 0, so moving a layer
    // changes the facts of the layers it passes.
    props.set("order", base::Value(static_cast<int64_t>(i)));
    props.set("paths", factsgenListValue(layer.paths));
    out.push_back(factsgenFact(d, "layer", "layer " + layer.name, kIntentFileName, props));
  }
  // Equal names are neither merged nor rejected; each component gives its own fact.
  for (const ConstraintComponent& c : d.components) {
    out.push_back(factsgenFact(d, "component", "component: " + c.name, factsgenFileOf(c.source_file),
                               factsgenComponentProps(c)));
  }
  for (const ConstraintRule& r : d.rules) {
    out.push_back(factsgenFact(d, "rule", "rule: " + r.id, factsgenFileOf(r.source_file), factsgenRuleProps(r)));
  }
  return out;
}

}  // namespace tarvo::intent
