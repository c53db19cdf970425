/*
 * Turns the facts of a store into typed constraint declarations and supplies the wording used to
 * report on them. A factIndex groups facts by kind; declarations() takes the "intent" ones from
 * it, decodes them through the prop helpers into rules and components, and gathers these per repo.
 * The prop helpers turn missing or wrongly typed properties into empty values or zero, so decoding
 * has no error path of its own. The index and kindNames keep pointers to the store and its facts,
 * so the store must outlive them and stay unchanged while they are in use. The remaining functions
 * build phrases, evidence and verdicts from decoded records.
 */
#include "internal/explainers/constraints/records.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "internal/base/utf8.h"
#include "internal/facts/store.h"
#include "internal/intent/constraints.h"
#include "internal/intent/ownership.h"

namespace tarvo::explainers::constraints {

factIndex::factIndex(const facts::Store& store) : store_(&store), facts_(store.FactsRef()) {
  // The set drops duplicate labels and yields them sorted, so labels_ has a stable order whatever
  // the order of the facts.
  std::set<std::string_view> labels;
  for (const Fact& f : facts_) {
    // Looking up by view first means a key string is built just once per distinct kind, not once
    // per fact.
    auto it = by_kind_.find(f.kind.view());
    if (it == by_kind_.end()) it = by_kind_.emplace(std::string(f.kind.view()), FactRefs{}).first;
    it->second.push_back(&f);
    if (!f.repo.empty()) labels.insert(f.repo.view());
    // One fact of a kind other than "intent" is enough: a store holding nothing but declarations
    // counts as unmeasured.
    if (f.kind.view() != "intent") measured_ = true;
  }
  labels_.assign(labels.begin(), labels.end());
}

const FactRefs& factIndex::ofKind(std::string_view kind) const {
  // An unknown kind needs something to refer to after the call returns, so all misses share this
  // one static empty list.
  static const FactRefs none;
  auto it = by_kind_.find(kind);
  return it == by_kind_.end() ? none : it->second;
}

bool storeMeasured(const factIndex& facts) { return facts.measured(); }

kindNames::kindNames(const factIndex& facts, std::vector<std::string> kinds)
    : store_(&facts.store()), kinds_(std::move(kinds)) {
  // Walks the member kinds_, since the parameter was moved from in the initializer list.
  for (const std::string& kind : kinds_) {
    const FactRefs& of = facts.ofKind(kind);
    // Empty names are settled here once, so contains("") can answer from the flag without asking
    // the store.
    empty_named_ = empty_named_ || std::any_of(of.begin(), of.end(), [](const Fact* f) { return f->name.empty(); });
  }
}

// Tells whether some fact with this name has one of the listed kinds. The kind is tested per fact
// because facts of different kinds may share a name.
bool kindNames::contains(std::string_view name) const {
  if (name.empty()) return empty_named_;
  if (store_ == nullptr) return false;
  bool found = false;
  store_->EachNamed(name, [&](const Fact& f) {
    // The visitor returns nothing and so cannot stop the walk; testing found first skips the kind
    // search after a hit.
    found = found || std::find(kinds_.begin(), kinds_.end(), f.kind.view()) != kinds_.end();
  });
  return found;
}

// True when at least one of these four conditions is set. Selection by match, kind or name_pattern
// does not count as a predicate here.
bool component::predicated() const {
  return !where.empty() || !ancestor.empty() || !handles.empty() || !governed_by.empty();
}

// Advisory is tested before strict, and a rule that is neither gets the plain wording. A strict
// rule "r1" with witness "a" gives "Strict constraint r1 violated: a".
std::string rule::titled(std::string_view witness) const {
  if (advisory()) return fmt::format("Advisory constraint {} violated: {}", id, witness);
  if (strict()) return fmt::format("Strict constraint {} violated: {}", id, witness);
  return fmt::format("Constraint {} violated: {}", id, witness);
}

namespace {

// The 14 single-component fields a rule names components by, in order.
constexpr std::string rule::* kRecordsNamingFields[] = {
    &rule::forbid,   &rule::forbid_reach,    &rule::to,           &rule::allow,        &rule::protect,
    &rule::private_, &rule::forbid_fact,     &rule::cap,          &rule::require,      &rule::require_defines,
    &rule::require_name, &rule::require_edge, &rule::protocol,    &rule::guide,
};
// The four lists, in order.
constexpr std::vector<std::string> rule::* kRecordsNamingLists[] = {
    &rule::only,
    &rule::owners,
    &rule::except,
    &rule::steps,
};

}  // namespace

// Checks the same two tables as namedComponents, so a new field that names components belongs in a
// table to reach both. Pass a non-empty name, because an unset field compares equal to an empty
// one.
bool rule::names(std::string_view component_name) const {
  for (auto field : kRecordsNamingFields) {
    if (this->*field == component_name) return true;
  }
  for (auto list : kRecordsNamingLists) {
    const auto& items = this->*list;
    if (std::find(items.begin(), items.end(), component_name) != items.end()) return true;
  }
  return false;
}

// Order follows the tables, single fields first and then lists. A component named in two places
// appears twice.
std::vector<std::string> rule::namedComponents() const {
  std::vector<std::string> out;
  for (auto field : kRecordsNamingFields) {
    if (!(this->*field).empty()) out.push_back(this->*field);
  }
  for (auto list : kRecordsNamingLists) {
    for (const auto& name : this->*list) {
      if (!name.empty()) out.push_back(name);
    }
  }
  return out;
}

// Returns a copy, and an empty string for a property that is absent or not a string; callers
// cannot tell these from a property set to empty text.
std::string propText(const Fact& fact, std::string_view key) {
  const base::Value* v = fact.Prop(key);
  if (v == nullptr) return {};
  const base::Str* s = v->as_string();
  return s == nullptr ? std::string() : std::string(s->view());
}

std::vector<std::string> propWords(const Fact& fact, std::string_view key) {
  const base::Value* v = fact.Prop(key);
  const base::Str* s = v == nullptr ? nullptr : v->as_string();
  if (s == nullptr) return {};
  std::vector<std::string> out;
  for (std::string_view word : base::split_space_fields(s->view())) out.emplace_back(word);
  return out;
}

// Accepts integers and floats; numeric text such as "5" is not parsed and gives 0. Absent also
// gives 0, so a caller cannot tell it from an explicit zero.
int64_t propInteger(const Fact& fact, std::string_view key) {
  const base::Value* v = fact.Prop(key);
  if (v == nullptr) return 0;
  if (const int64_t* i = v->as_int()) return *i;
  if (const double* d = v->as_float()) {
    // A float past the integer range (or not a number) has no integer value.
    if (!std::isfinite(*d) || std::fabs(*d) >= 9.2233720368547758e18) return 0;
    // Drops the fraction towards zero: 3.9 becomes 3 and -3.9 becomes -3. The range check above
    // must come first, since casting a double that does not fit is undefined behaviour.
    return static_cast<int64_t>(std::trunc(*d));
  }
  return 0;
}

component decodeComponent(const Fact& fact) {
  component c;
  c.name = propText(fact, "component");
  c.service = propText(fact, "service");
  c.match = propWords(fact, "match");
  c.kind = propText(fact, "kind");
  c.name_pattern = propText(fact, "name_pattern");
  // The where text is parsed here, while owns on a component stays as raw text, unlike owns on a
  // rule.
  c.where = intent::DecodeWhere(propText(fact, "where"));
  c.owns = propText(fact, "owns");
  c.ancestor = propText(fact, "ancestor");
  c.public_ = propWords(fact, "public");
  c.handles = propWords(fact, "handles");
  c.governed_by = propText(fact, "governed_by");
  c.source = propText(fact, "source");
  c.recipe = propText(fact, "recipe");
  c.instance = propText(fact, "instance");
  c.role = propText(fact, "role");
  c.repo = std::string(fact.repo.view());
  return c;
}

rule decodeRule(const Fact& fact) {
  rule r;
  // Both helpers take a pointer to member, so each line below pairs a field with its property key.
  // The two can differ: id is read from "rule", and private_ and requires_ drop the underscore.
  auto text = [&](std::string rule::*field, std::string_view key) { r.*field = propText(fact, key); };
  auto words = [&](std::vector<std::string> rule::*field, std::string_view key) {
    r.*field = propWords(fact, key);
  };
  text(&rule::id, "rule");
  text(&rule::because, "because");
  text(&rule::source, "source");
  text(&rule::mode, "mode");
  text(&rule::recipe, "recipe");
  text(&rule::instance, "instance");
  text(&rule::forbid, "forbid");
  text(&rule::to, "to");
  text(&rule::forbid_reach, "forbid_reach");
  text(&rule::allow, "allow");
  words(&rule::only, "only");
  text(&rule::protect, "protect");
  words(&rule::owners, "owners");
  text(&rule::private_, "private");
  words(&rule::except, "except");
  text(&rule::forbid_fact, "forbid_fact");
  text(&rule::cap, "cap");
  // A missing limit decodes to 0, as it does for max and growth below.
  r.max_members = propInteger(fact, "max_members");
  text(&rule::require, "require");
  text(&rule::when_prop, "when_prop");
  text(&rule::when_value, "when_value");
  words(&rule::when_edge_to, "when_edge_to");
  text(&rule::must_prop, "must_prop");
  text(&rule::must_value, "must_value");
  text(&rule::require_defines, "require_defines");
  text(&rule::method, "method");
  words(&rule::any_of, "any_of");
  text(&rule::forbid_cycles, "forbid_cycles");
  words(&rule::among, "among");
  text(&rule::independent, "independent");
  text(&rule::require_name, "require_name");
  text(&rule::pattern, "pattern");
  text(&rule::requires_, "requires");
  text(&rule::receiver, "receiver");
  text(&rule::forbid_name, "forbid_name");
  text(&rule::surface, "surface");
  text(&rule::require_edge, "require_edge");
  text(&rule::direction, "direction");
  text(&rule::when_via, "when_via");
  words(&rule::to_name, "to_name");
  text(&rule::protocol, "protocol");
  words(&rule::steps, "steps");
  text(&rule::guide, "guide");
  text(&rule::message, "message");
  words(&rule::exemplars, "exemplars");
  text(&rule::via, "via");
  text(&rule::storage_stays_home, "storage_stays_home");
  text(&rule::cap_runtime, "cap_runtime");
  text(&rule::metric, "metric");
  r.max = propInteger(fact, "max");
  text(&rule::require_consumer, "require_consumer");
  text(&rule::unique_across, "unique_across");
  text(&rule::by, "by");
  text(&rule::require_governed, "require_governed");
  text(&rule::since, "since");
  r.growth = propInteger(fact, "growth");
  // Assigned only when decoding yields a value; otherwise r.owns keeps its default.
  if (auto owns = intent::DecodeOwnership(propText(fact, "owns"))) r.owns = std::move(*owns);
  r.exempt = intent::DecodeExemptions(propText(fact, "exempt"));
  r.repo = std::string(fact.repo.view());
  return r;
}

// Returns one set per repo label, ordered by label because the map is sorted. Intent facts of
// other kinds are skipped before a group is made, so a repo without rules or components gets no
// set.
std::vector<declarationSet> declarations(const factIndex& facts) {
  std::map<std::string, declarationSet, std::less<>> groups;
  for (const Fact* f : facts.ofKind("intent")) {
    const std::string kind = propText(*f, "intent_kind");
    if (kind != "rule" && kind != "component") continue;
    auto it = groups.find(f->repo.view());
    if (it == groups.end()) {
      it = groups.emplace(std::string(f->repo.view()), declarationSet{}).first;
      it->second.repo = it->first;
    }
    if (kind == "rule") {
      it->second.rules.push_back(decodeRule(*f));
    } else {
      component c = decodeComponent(*f);
      // The first component with a given name in a repo wins; try_emplace leaves a later duplicate
      // out.
      it->second.components.try_emplace(c.name, std::move(c));
    }
  }
  std::vector<declarationSet> out;
  out.reserve(groups.size());
  for (auto& [label, group] : groups) {
    // Stability matters when ids repeat: rules read as b, a(1), a(2) come out as a(1), a(2), b,
    // keeping the order of the facts among equals.
    std::stable_sort(group.rules.begin(), group.rules.end(),
                     [](const rule& a, const rule& b) { return a.id < b.id; });
    out.push_back(std::move(group));
  }
  return out;
}

// The index is a temporary that ends with this call; build one and use the other overload when it
// is needed again.
std::vector<declarationSet> declarations(const facts::Store& store) { return declarations(factIndex(store)); }

// The set is built on first use and shared afterwards. std::less<> allows lookup by string_view
// without building a string.
const std::set<std::string, std::less<>>& nonIdentityProps() {
  static const std::set<std::string, std::less<>> props{"because", "source", "recipe", "instance", "exempt"};
  return props;
}

// The numbers are read per side: basis 2 means something else in targetPhrase, and 3 has wording
// only here. Values without a case read as exact.
std::string_view sourcePhrase(basis b) {
  switch (b) {
    case 1:
      return "the source is a method of a member, which the declaration says is the member's";
    case 2:
      return "the source names no member and rides a dependency fact of a file the component's patterns name";
    case 3:
      return "the source is the reference fact of a file the component's patterns name";
    default:
      return "the source membership is exact";
  }
}

std::string_view targetPhrase(basis b) {
  switch (b) {
    case 1:
      return "the target is a method of a member, which the declaration says is the member's";
    case 2:
      return "the target names no measured fact and grounds on the measured file it names";
    default:
      return "the target membership is exact";
  }
}

// Two exact sides collapse into one short sentence. Otherwise both sides are spelled out, so (0,
// 1) starts with "the source membership is exact and the target is a method of a member".
std::string edgeBasis(basis source, basis target) {
  if (source == 0 && target == 0) return "both memberships are exact";
  return fmt::format("{} and {}", sourcePhrase(source), targetPhrase(target));
}

std::string reverseBasis(basis target, std::string_view label) {
  return fmt::format("{} and the source resolves onto no {} component", targetPhrase(target), label);
}

// The leading space lets the sentence be appended directly to other text, and a component without
// a recipe adds nothing.
std::string componentRecipeProvenance(const component& c) {
  if (c.recipe.empty()) return {};
  return fmt::format(" This component binds role {} of recipe {}, instantiated in {}.", c.role, c.recipe, c.source);
}

facts::Evidence ruleEvidence(const rule& r) {
  facts::Evidence e;
  e.fact = "rule: " + r.id;
  e.detail = "declared in " + r.source;
  return e;
}

facts::Evidence componentEvidence(const component& c) {
  facts::Evidence e;
  e.fact = "component: " + c.name;
  e.detail = "declared in " + c.source;
  return e;
}

// Title and confidence are taken from the rule itself, while the caller supplies the rest. The
// by-value arguments are moved into the insight, so a caller passing temporaries avoids copies.
Insight ruleVerdict(const rule& r, std::string_view witness, std::string description,
                    std::vector<facts::Evidence> evidence, std::vector<std::string> actions) {
  Insight in;
  in.title = r.titled(witness);
  in.description = std::move(description);
  in.confidence = r.confidence();
  in.evidence = std::move(evidence);
  in.actions = std::move(actions);
  return in;
}

}  // namespace tarvo::explainers::constraints
