#include "internal/explainers/constraints/unreachable.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "internal/base/json_writer.h"
#include "internal/explainers/constraints/members.h"
#include "internal/explainers/constraints/selectors.h"
#include "internal/facts/store.h"

namespace tarvo::explainers::constraints {
namespace {

constexpr std::array<std::string_view, 4> kUnreachableVias = {"calls", "depends_on", "implements", "imports"};

// The rule's ownership entry for the component, else the component's, else
// "nothing".
std::string unreachableOwns(const rule& r, const component* c) {
  if (c == nullptr) return "nothing";
  if (auto it = r.owns.find(c->name); it != r.owns.end() && !it->second.empty()) return it->second;
  if (!c->owns.empty()) return c->owns;
  return "nothing";
}

const component* unreachableComponent(const resolver& res, std::string_view name) {
  const auto& comps = res.components();
  auto it = comps.find(name);
  return it == comps.end() ? nullptr : &it->second;
}

// How a full record's rule would read a role that resolves nothing.
std::string_view unreachableReading(std::string_view role) {
  if (role == "to") return "an edge that never lands there, so a forbidden edge reads as absent and a demanded one as missing";
  if (role == "only") return "an edge landing outside every allowed component, including the ones landing inside it";
  if (role == "steps") return "a step nothing reaches, so a skipped prerequisite reads as satisfied";
  if (role == "except") return "a reach from outside the exception, including the excepted component's own";
  if (role == "owners") return "an edge arriving from outside every owner, including the owners' own";
  return "compliance";
}

std::string unreachableJoin(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::vector<intent::EdgeRole> rule::edgeRoles() const {
  intent::ConstraintRule c;
  c.forbid = forbid;
  c.forbid_reach = forbid_reach;
  c.to = to;
  c.allow = allow;
  c.only = only;
  c.protect = protect;
  c.owners = owners;
  c.private_ = private_;
  c.except = except;
  c.forbid_fact = forbid_fact;
  c.cap = cap;
  c.require = require;
  c.require_defines = require_defines;
  c.require_name = require_name;
  c.require_edge = require_edge;
  c.direction = direction;
  c.protocol = protocol;
  c.steps = steps;
  c.guide = guide;
  c.via = via;
  return intent::EdgeRoles(std::move(c));
}

std::vector<std::string> rule::walkedVias() const {
  if (!private_.empty() || (!forbid_reach.empty() && via.empty())) {
    return {kUnreachableVias.begin(), kUnreachableVias.end()};
  }
  if (!via.empty()) return {via};
  return {};
}

std::string UnreachableRole::Problem() const {
  if (Side == "source") {
    return fmt::format(
        "{} sits in the {} role of {}, which resolves it as the source of a {} edge, and no fact it owns or contains "
        "carries one — it owns {}, over {} member(s)",
        Component, Role, Rule, Via, Owns, Members);
  }
  return fmt::format(
      "{} sits in the {} role of {}, which resolves it as the target of a {} edge, and no measured {} edge names a "
      "member, names a method it owns, or grounds onto a file it measured a member in — it owns {}, over {} member(s)",
      Component, Role, Rule, Via, Via, Owns, Members);
}

void WriteJSON(base::JsonWriter& w, const UnreachableRole& role) {
  w.begin_object();
  w.field("rule", role.Rule);
  w.field("component", role.Component);
  w.field("role", role.Role);
  w.field("side", role.Side);
  w.field("via", role.Via);
  w.field("owns", role.Owns);
  w.field("members", role.Members);
  if (!role.Source.empty()) w.field("source", role.Source);
  if (role.Partial) w.field("partial", true);
  w.end_object();
}

bool edgeSight::reaches(resolver& res, std::string_view via, const rule& r, const intent::EdgeRole& role) const {
  if (role.side == "source") {
    for (const Fact* f : res.sources(r, role.component)) {
      for (const auto& rel : f->Rels()) {
        if (rel.kind == via) return true;
      }
    }
    return false;
  }
  const auto t = targets.find(via);
  if (t != targets.end()) {
    for (const auto& name : res.memberNames(role.component)) {
      if (t->second.contains(name)) return true;
    }
    if (res.ownsMethods(r, role.component)) {
      for (const Fact* m : res.ownedMethodsOf(role.component).facts) {
        if (t->second.contains(m->name)) return true;
      }
    }
  }
  const auto g = grounded.find(via);
  if (g != grounded.end() && !g->second.empty()) {
    for (const Fact* f : res.memberFacts(role.component)) {
      if (!f->file.empty() && g->second.contains(std::string_view(f->file))) return true;
    }
  }
  return false;
}

edgeSight newEdgeSight(const factIndex& facts, const std::set<std::string, std::less<>>& vias,
                       const grounding& ground, const NameSet* asked) {
  edgeSight sight;
  // The few vias are told apart by comparing texts, cheaper than hashing
  // every one of the store's relation kinds.
  struct viaSlot {
    std::string_view via;
    NameSet* targets;
    fileSet* grounded;
    bool measured = false;
  };
  std::vector<viaSlot> slots;
  for (const auto& via : vias) slots.push_back({via, &sight.targets[via], &sight.grounded[via]});
  // Relation targets are mostly shared texts, and many edges name one
  // target: a small cache keyed by the text's address answers a repeat
  // without hashing the text again. An address seen equal is the same text.
  struct askedMemo {
    const char* text = nullptr;
    bool asked = false;
  };
  constexpr size_t kMemoSlots = size_t{1} << 16;
  std::vector<askedMemo> memo(asked == nullptr ? 0 : kMemoSlots);
  const auto isAsked = [&](const base::Str& target) {
    if (asked == nullptr) return true;
    const char* text = target.data();
    askedMemo& m = memo[(reinterpret_cast<uintptr_t>(text) >> 4) & (kMemoSlots - 1)];
    if (m.text != text) m = {text, asked->contains(target)};
    return m.asked;
  };
  for (const Fact& f : facts.all()) {
    for (const auto& rel : f.Rels()) {
      const std::string_view kind = rel.kind;
      auto slot = std::find_if(slots.begin(), slots.end(), [&](const viaSlot& s) { return s.via == kind; });
      if (slot == slots.end()) continue;
      slot->measured = true;
      if (isAsked(rel.target)) slot->targets->insert(rel.target);
      if (pathTargetEdge(kind, f)) {
        if (auto file = ground.resolve(rel.target, f.repo)) slot->grounded->insert(std::move(*file));
      }
    }
  }
  for (const viaSlot& s : slots) {
    if (s.measured) sight.measured.emplace(s.via);
  }
  return sight;
}

std::vector<UnreachableRole> unreachableRoles(const factIndex& facts, const std::vector<rule>& rules, resolver& res,
                                              const grounding& ground, const std::vector<const NameSet*>& skip) {
  std::vector<std::vector<intent::EdgeRole>> roles;
  roles.reserve(rules.size());
  std::set<std::string, std::less<>> vias;
  bool any_predicated = false;
  for (const rule& r : rules) {
    roles.push_back(r.edgeRoles());
    for (const auto& role : roles.back()) {
      const component* c = unreachableComponent(res, role.component);
      if (c != nullptr && c->predicated()) any_predicated = true;
    }
    for (auto& v : r.walkedVias()) vias.insert(std::move(v));
  }
  if (!any_predicated || vias.empty()) return {};
  // The component of a role that is examined, else null.
  const auto examined = [&](const intent::EdgeRole& role) -> const component* {
    const component* c = unreachableComponent(res, role.component);
    if (c == nullptr || !c->predicated()) return nullptr;
    if (std::any_of(skip.begin(), skip.end(),
                    [&](const NameSet* s) { return s != nullptr && s->contains(role.component); })) {
      return nullptr;
    }
    if (role.subject && role.census_measured && role.side == "target") return nullptr;
    if (res.memberNames(role.component).empty()) return nullptr;
    return c;
  };
  // The sight keeps only the targets some examined target role asks about:
  // the store's millions of other edge targets need not be held.
  NameSet asked;
  for (size_t i = 0; i < rules.size(); ++i) {
    for (const auto& role : roles[i]) {
      if (role.side == "source" || examined(role) == nullptr) continue;
      for (const auto& name : res.memberNames(role.component)) asked.insert(name);
      if (res.ownsMethods(rules[i], role.component)) {
        for (const Fact* m : res.ownedMethodsOf(role.component).facts) asked.insert(m->name);
      }
    }
  }
  const edgeSight sight = newEdgeSight(facts, vias, ground, &asked);

  std::vector<UnreachableRole> out;
  for (size_t i = 0; i < rules.size(); ++i) {
    const rule& r = rules[i];
    const std::vector<std::string> walked = r.walkedVias();
    for (const auto& role : roles[i]) {
      const component* c = examined(role);
      if (c == nullptr) continue;
      const NameSet& members = res.memberNames(role.component);
      std::vector<std::string> missing;
      for (const auto& via : walked) {
        if (sight.measured.contains(via) && !sight.reaches(res, via, r, role)) missing.push_back(via);
      }
      for (const auto& via : missing) {
        UnreachableRole rec;
        rec.Rule = r.id;
        rec.Component = role.component;
        rec.Role = role.role;
        rec.Side = role.side;
        rec.Via = via;
        rec.Owns = unreachableOwns(r, c);
        rec.Members = static_cast<int64_t>(members.size());
        rec.Source = r.source;
        rec.Partial = !role.breaches && missing.size() < walked.size();
        out.push_back(std::move(rec));
      }
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const UnreachableRole& a, const UnreachableRole& b) {
    return std::tie(a.Rule, a.Component, a.Role, a.Via) < std::tie(b.Rule, b.Component, b.Role, b.Via);
  });
  return out;
}

std::vector<UnreachableRole> UnreachableRoles(const facts::Store& store) {
  const factIndex facts(store);
  selectorIndexes selectors(facts);
  methodIndex methods(facts);
  std::vector<UnreachableRole> out;
  for (const declarationSet& decl : declarations(facts)) {
    if (decl.components.empty()) continue;
    const NameSet unasked = unaskedComponents(facts, decl.components);
    NameSet unevaluable;
    for (const auto& s : unevaluableSelectors(facts, decl.components, unasked)) unevaluable.insert(s.Component);

    ByComponent<NameSet> members;
    ByComponent<FactRefs> member_facts;
    ByComponent<FactRefs> source_facts;
    for (const auto& [name, c] : decl.components) {
      membership m = resolveMembership(facts, c, selectors);
      FactRefs sources = m.facts;
      const FactRefs carriers = carrierFacts(facts, c, selectors);
      sources.insert(sources.end(), carriers.begin(), carriers.end());
      sortFactsByNameThenFile(sources);
      members.emplace(name, std::move(m.names));
      member_facts.emplace(name, std::move(m.facts));
      source_facts.emplace(name, std::move(sources));
    }
    const grounding ground = newGrounding(facts, member_facts);
    resolver res(decl.components, members, member_facts, source_facts, ground, methods);
    auto roles = unreachableRoles(facts, decl.rules, res, ground, {&unasked, &unevaluable});
    out.insert(out.end(), std::make_move_iterator(roles.begin()), std::make_move_iterator(roles.end()));
  }
  return out;
}

std::string unreachableRoleTitle(const UnreachableRole& role) {
  if (role.Partial) {
    return fmt::format("Constraint rule {} judged no {} edge over {} in the {} role", role.Rule, role.Via,
                       role.Component, role.Role);
  }
  return fmt::format("Constraint rule {} cannot verdict: {} resolves no {} edge in the {} role", role.Rule,
                     role.Component, role.Via, role.Role);
}

Insight unreachableRoleInsight(const UnreachableRole& role, const component& c, const rule& r) {
  Insight in;
  in.title = unreachableRoleTitle(role);
  facts::Evidence rule_ev;
  rule_ev.fact = "rule: " + role.Rule;
  rule_ev.detail = "declared in " + role.Source;
  facts::Evidence comp_ev;
  comp_ev.fact = "component: " + role.Component;
  comp_ev.detail = "declared in " + c.source;
  if (role.Partial) {
    in.confidence = 0.4;
    in.description = fmt::format(
        "{}. The rule walks {}, and it reached a verdict over the kinds this role can be resolved on — so its "
        "verdicts stand and this is not a refusal. What it cannot do is cover {}, and every surface renders a rule "
        "that judged three of four edge kinds exactly as it renders one that judged all four. Because: {}",
        role.Problem(), unreachableJoin(r.walkedVias(), ", "), role.Via, r.because);
    in.evidence = std::vector<facts::Evidence>{rule_ev, comp_ev};
    in.actions = {fmt::format("Read this rule's verdict as covering every kind except {}", role.Via),
                  fmt::format("Narrow the rule to the edge kinds {} can be resolved on, with via: on the declaring page",
                              role.Component)};
    return in;
  }
  in.confidence = 1.0;
  in.description = fmt::format(
      "{}. The rule reads that nothing as {}, so it emitted no verdict at all: a role that resolves nothing must not "
      "have its silence, or its breaches, read as decided. The component selects {}. Because: {}",
      role.Problem(), unreachableReading(role.Role), selectorSummary(c), r.because);
  facts::Evidence file_ev;
  file_ev.file = c.source;
  file_ev.fact = "component: " + role.Component;
  file_ev.detail = "the declaring file";
  in.evidence = std::vector<facts::Evidence>{rule_ev, comp_ev, file_ev};
  in.actions = {fmt::format("Declare owns: methods on {} in {} if its members' methods carry the {} edges",
                            role.Component, c.source, role.Via),
                fmt::format("Point the rule at an edge kind this snapshot measures on {}, or bind the role to a path "
                            "component",
                            role.Component)};
  return in;
}

}  // namespace tarvo::explainers::constraints
