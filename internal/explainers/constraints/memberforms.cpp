/*
 * Judges rules that can be settled from a component's member list: a component that must be empty,
 * one with a size cap, members that must carry a prop value, and classes that must define a
 * method. The verdict functions work from a roster, the distinct member names in byte order with
 * one fact per name, so their output follows name order. Prop and edge tests read that one fact;
 * the method test looks for qualified names in the set of symbol names instead. When several rules
 * ask about the same component, requireIndex keeps rosters and prop answers so they are worked out
 * once.
 */
#include "internal/explainers/constraints/memberforms.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "internal/explainers/constraints/forms.h"
#include "internal/explainers/constraints/members.h"
#include "internal/intent/constraints.h"

namespace tarvo::explainers::constraints {
namespace {

// A component's members as the member forms read them: the names ascending
// by byte value, each with the first member fact of that name. Read off the
// member facts, which come sorted by name: a rule of a component of a
// hundred thousand members builds it without hashing a name.
struct memberRoster {
  // Views, not copies: the text belongs to the member facts or the name set the roster was built
  // from, and those must outlive it. The order has to stay ascending, since factOf searches by
  // halving.
  std::vector<std::string_view> names;
  std::vector<const Fact*> facts;  // beside names; null for a name no fact bears

  // Takes a position below names.size(). A name without a fact yields a shared empty Fact, so
  // callers can read props, relations and the file without a null check.
  const Fact& factAt(size_t i) const {
    static const Fact kNoFact;
    return facts[i] == nullptr ? kNoFact : *facts[i];
  }
  // For callers that hold a name but no position. Both an unknown name and a known name without a
  // fact give the empty Fact.
  const Fact& factOf(std::string_view name) const {
    static const Fact kNoFact;
    auto it = std::lower_bound(names.begin(), names.end(), name);
    if (it == names.end() || *it != name) return kNoFact;
    const Fact* f = facts[static_cast<size_t>(it - names.begin())];
    return f == nullptr ? kNoFact : *f;
  }
};

// Empty when the component is undeclared or has no members.
memberRoster memberformsRoster(std::string_view component_name, const ByComponent<FactRefs>& member_facts,
                               const ByComponent<NameSet>& members) {
  // Tries one pass over the member facts first and falls back to sorting the name set. The name
  // set decides whether the component exists and how many names the roster must end up with.
  memberRoster roster;
  auto names = members.find(component_name);
  if (names == members.end()) return roster;
  roster.names.reserve(names->second.size());
  roster.facts.reserve(names->second.size());
  bool sorted = true;
  if (auto fs = member_facts.find(component_name); fs != member_facts.end()) {
    for (const Fact* f : fs->second) {
      const std::string_view name = f->name.view();
      // Facts of one name stand next to each other in a sorted list, so comparing with the last
      // name kept is enough to drop repeats and keep the first fact.
      if (!roster.names.empty() && roster.names.back() == name) continue;
      // In an unsorted list such as A, B, A the second A slips past the repeat check, but it is
      // smaller than B and clears the flag, which sends the whole roster down the slow path.
      if (!roster.names.empty() && name < roster.names.back()) sorted = false;
      roster.names.push_back(name);
      roster.facts.push_back(f);
    }
  }
  // Strictly ascending names in the same number as the set are taken as the complete roster. With
  // the set {A, B, C} and facts only for A and C the counts are 2 and 3, so the roster is rebuilt
  // and B gets a null fact.
  if (sorted && roster.names.size() == names->second.size()) return roster;
  // Member facts out of name order, or names no member fact bears: the
  // slow way, names sorted and each with its first fact.
  std::unordered_map<std::string_view, const Fact*> first;
  // try_emplace leaves an existing entry alone, so the earliest fact of a repeated name wins, the
  // same choice the fast path makes.
  for (size_t i = 0; i < roster.names.size(); ++i) first.try_emplace(roster.names[i], roster.facts[i]);
  roster.names.clear();
  roster.facts.clear();
  // The rebuild starts from the name set, so a fact whose name is not in the set drops out here.
  for (const base::Str& n : names->second) roster.names.push_back(n.view());
  std::sort(roster.names.begin(), roster.names.end());
  for (std::string_view n : roster.names) {
    auto it = first.find(n);
    roster.facts.push_back(it == first.end() ? nullptr : it->second);
  }
  return roster;
}

// The member's own name is its fact's name, so it stands as the symbol even
// for a name whose fact the list lacks.
facts::Evidence memberformsEvidence(const memberRoster& roster, std::string_view name, std::string detail) {
  facts::Evidence e;
  // When the roster has no fact for the name this is the file of an empty Fact, while the symbol
  // below still carries the name.
  e.file = roster.factOf(name).file;
  e.symbol = base::Str(name);
  e.detail = std::move(detail);
  return e;
}

// "a, b or c": the items joined with ", ", " or " before the last.
std::string memberformsOrList(const std::vector<std::string>& items) {
  // Returns early for zero or one item, because the code below calls back() and needs at least two
  // to place the " or ".
  if (items.size() < 2) return items.empty() ? std::string() : items.front();
  std::string out;
  // Joins everything but the last item: for a, b, c the loop builds "a, b" and the return adds "
  // or c". Two items give "a or b" with no comma.
  for (size_t i = 0; i + 1 < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += items[i];
  }
  return out + " or " + items.back();
}

// Whether every symbol member fact of the name is a class or struct.
std::unordered_map<std::string, bool> memberformsClassNames(const FactRefs& facts) {
  std::unordered_map<std::string, bool> is_class;
  for (const Fact* f : facts) {
    // A name with no symbol fact gets no entry at all, and verdictRequireDefines treats a missing
    // entry like false.
    if (f->kind != "symbol") continue;
    const std::string_view kind = f->PropString("symbol_kind");
    if (kind == "class" || kind == "struct") {
      // The two insert calls differ on purpose: this one cannot overwrite an earlier false, while
      // the one below overwrites an earlier true. One fact of another kind thus rules the name
      // out, whichever order the facts come in.
      is_class.try_emplace(std::string(f->name), true);
    } else {
      is_class.insert_or_assign(std::string(f->name), false);
    }
  }
  return is_class;
}

}  // namespace

// Remembers rosters and prop answers for rules that ask about the same components. It holds
// references to the two maps it was built from, so they must outlive it and stay unchanged, as a
// cached answer is not refreshed. Both lookups may write to the caches and do no locking.
class requireIndex {
 public:
  requireIndex(const ByComponent<FactRefs>& member_facts, const ByComponent<NameSet>& members)
      : member_facts_(member_facts), members_(members) {}

  // Builds the roster on the first request. The returned reference stays valid as more components
  // are added, because unordered_map does not move its elements when it grows; verdictRequire
  // relies on that while it makes further lookups.
  const memberRoster& roster(std::string_view component) {
    auto it = rosters_.find(component);
    if (it == rosters_.end()) {
      it = rosters_.emplace(std::string(component), memberformsRoster(component, member_facts_, members_)).first;
    }
    return it->second;
  }

  // By roster position: whether the member's prop holds the word.
  const std::vector<bool>& holding(std::string_view component, std::string_view prop, std::string_view word) {
    // The zero bytes keep the three parts apart. Without them prop "ab" with word "c" and prop "a"
    // with word "bc" would share a key and one would get the other's answer.
    key_.assign(component).push_back('\0');
    key_.append(prop).push_back('\0');
    key_.append(word);
    auto it = holding_.find(key_);
    if (it != holding_.end()) return it->second;
    // Going through roster() ties position i of the answer to position i of the roster callers
    // walk. That call leaves key_ untouched, so the key is still good for the emplace below.
    const memberRoster& members = roster(component);
    std::vector<bool> holds(members.names.size());
    for (size_t i = 0; i < holds.size(); ++i) holds[i] = propSetContains(prop, word, members.factAt(i));
    // The key is copied into the map, so key_ keeps its buffer for the next lookup.
    return holding_.emplace(key_, std::move(holds)).first->second;
  }

 private:
  const ByComponent<FactRefs>& member_facts_;
  const ByComponent<NameSet>& members_;
  std::unordered_map<std::string, memberRoster, base::StrHash, base::StrEq> rosters_;
  std::unordered_map<std::string, std::vector<bool>, base::StrHash, base::StrEq> holding_;
  // Scratch space for holding(), kept as a field so a lookup that hits need not allocate a new
  // string.
  std::string key_;
};

std::shared_ptr<requireIndex> newRequireIndex(const ByComponent<FactRefs>& member_facts,
                                              const ByComponent<NameSet>& members) {
  // The class body is in this file, so code elsewhere obtains an index through this function and
  // passes it back to verdictRequire.
  return std::make_shared<requireIndex>(member_facts, members);
}

// Without a growth allowance the evidence passes through unchanged. Otherwise two entries go at
// the end, the count first: a count of 12 with a growth of 3 adds "count: 12" and "growth: 3".
std::vector<facts::Evidence> capEvidence(std::vector<facts::Evidence> evidence, int64_t count, const rule& r) {
  if (r.growth <= 0) return evidence;
  facts::Evidence counted;
  counted.fact = fmt::format("count: {}", count);
  counted.detail = "members of " + r.cap;
  facts::Evidence growth;
  growth.fact = fmt::format("growth: {}", r.growth);
  growth.detail = "allowed over the baseline's count";
  evidence.push_back(std::move(counted));
  evidence.push_back(std::move(growth));
  return evidence;
}

std::pair<std::string, bool> factEdgeTo(std::string_view kind, const std::vector<std::string>& patterns,
                                        const Fact& fact) {
  // No patterns means no edge condition, so the fact counts as selected with an empty target.
  // Callers must read the flag, not the target, to learn whether it was selected.
  if (patterns.empty()) return {"", true};
  // The first relation of the right kind that matches any pattern wins, in the fact's own relation
  // order; the order of the patterns does not affect which target is reported.
  for (const facts::Relation& rel : fact.Rels()) {
    if (rel.kind != kind) continue;
    for (const std::string& p : patterns) {
      if (intent::MatchBoundedName(rel.target, p)) return {std::string(rel.target), true};
    }
  }
  return {"", false};
}

// Words the rule's conditions for the breach text. The result is empty or starts with a space, so
// it can follow the component name directly. With prop "tags", value "api", via "calls" and
// targets A and B it gives " whose tags contains api and that makes a calls edge to A or B".
std::string requireScope(const rule& r) {
  std::vector<std::string> parts;
  if (!r.when_prop.empty()) parts.push_back(fmt::format("whose {} contains {}", r.when_prop, r.when_value));
  if (!r.when_edge_to.empty()) {
    parts.push_back(fmt::format("that makes a {} edge to {}", r.via, fmt::join(r.when_edge_to, " or ")));
  }
  if (parts.empty()) return "";
  return fmt::format(" {}", fmt::join(parts, " and "));
}

Insight requireEdgeAntecedentSkipInsight(size_t member_count, const rule& r) {
  // Serves two rule forms that keep the component and the edge kind in different fields:
  // require_edge reads when_via, require reads via. The four choices below must follow the same
  // flag or the text would mix the two forms.
  const bool edge_form = !r.require_edge.empty();
  const std::string_view form = edge_form ? "require_edge" : "require";
  const std::string& comp = edge_form ? r.require_edge : r.require;
  const std::string& kind = edge_form ? r.when_via : r.via;
  Insight in;
  in.title = fmt::format("{} rule {} skipped: no member of {} makes a {} edge the antecedent selects", form, r.id,
                         comp, kind);
  in.description = fmt::format(
      "The rule selects members by the {} edges they make to {}, and not one of the {} members of {} makes one on "
      "the fact the rule reads — so the antecedent selected nobody and the rule reported nothing about anyone. "
      "Either no member makes that call, or the component's facts are not the facts that carry its edges: a "
      "class's calls ride its own methods' facts, so a component of classes cannot answer an edge antecedent even "
      "where the calls are measured. No verdict was reached — skipped, never silently compliant — and this "
      "advisory exists so that silence cannot be read as compliance. Where some members answer and others cannot, "
      "no advisory fires: telling a blind member from one that simply makes no such call needs a notion of which "
      "fact owns which edge that these facts do not carry. Because: {}",
      kind, fmt::join(r.when_edge_to, " or "), member_count, comp, r.because);
  // Well below the 1.0 of a decided breach, since the insight reports that nobody was selected and
  // leaves the cause open.
  in.confidence = 0.4;
  facts::Evidence component;
  component.fact = "component: " + comp;
  component.detail = fmt::format("{} member(s), none selected by the {} edge antecedent", member_count, kind);
  in.evidence = std::vector<facts::Evidence>{ruleEvidence(r), std::move(component)};
  in.actions = {
      "Select the facts that carry the edges — the methods rather than the classes that own them — if the rule "
      "should verdict here",
      "Check the targets name the far end as the graph writes it — a call target arrives qualified, so *suffix is "
      "the form that usually matches",
      "State the antecedent as when_prop_contains, over a prop these facts do carry, if their edges are measured "
      "elsewhere"};
  return in;
}

// A non-empty any_of takes precedence and method is then ignored. wantedSentence must make the
// same choice, or the message would name other methods than the ones looked up.
std::vector<std::string> wantedMethods(const rule& r) {
  if (!r.any_of.empty()) return r.any_of;
  return {r.method};
}

std::string wantedSentence(const rule& r) {
  if (!r.any_of.empty()) return fmt::format("any of {}", fmt::join(r.any_of, ", "));
  return r.method;
}

std::vector<Insight> verdictForbidFact(const rule& r, const ByComponent<FactRefs>& member_facts,
                                       const ByComponent<NameSet>& members) {
  // An undeclared component gives an empty roster, so the loop does not run and no verdict is
  // returned. Otherwise there is one verdict per distinct name, however many facts share it.
  const memberRoster roster = memberformsRoster(r.forbid_fact, member_facts, members);
  std::vector<Insight> out;
  for (std::string_view name : roster.names) {
    out.push_back(ruleVerdict(
        r, fmt::format("{} is measured in {}", name, r.forbid_fact),
        fmt::format("{} must have no members, and the graph measures this fact inside it. The rule is declared and "
                    "the membership is exact, so this is a decided-rule breach, not a heuristic. Because: {}",
                    r.forbid_fact, r.because),
        {memberformsEvidence(roster, name, "member of forbidden component " + r.forbid_fact)},
        {"Remove or relocate the fact if the rule stands",
         "Retire the rule on its declaring page if the decision behind it changed"}));
  }
  return out;
}

std::vector<Insight> verdictCap(const rule& r, const ByComponent<FactRefs>& member_facts,
                                const ByComponent<NameSet>& members) {
  const memberRoster roster = memberformsRoster(r.cap, member_facts, members);
  // Counts distinct names, not facts, so a name borne by three facts uses one place under the cap.
  const auto count = static_cast<int64_t>(roster.names.size());
  // Exactly max_members members still pass.
  if (count <= r.max_members) return {};
  // The roster is in name order, so the overflow is whatever sorts last, not what was added last:
  // a cap of 2 over a, b, c, d reports c and d. A negative cap is raised to 0 here, because a
  // negative offset would start before the first name.
  const std::vector<std::string> overflow(roster.names.begin() + std::max<int64_t>(r.max_members, 0),
                                          roster.names.end());
  std::vector<facts::Evidence> evidence;
  for (const std::string& name : overflow) {
    evidence.push_back(memberformsEvidence(roster, name, "beyond the declared cap"));
  }
  // Runs after the overflow entries are in place, so the count and growth entries, when the rule
  // has a growth allowance, close the list.
  evidence = capEvidence(std::move(evidence), count, r);
  return {ruleVerdict(
      r, fmt::format("{} has {} members over a cap of {}", r.cap, count, r.max_members),
      fmt::format("{} membership counts {} against a declared cap of {}. The overflow, in name order: {}. The rule "
                  "is declared and the membership is exact, so this is a decided-rule breach, not a heuristic. "
                  "Because: {}",
                  r.cap, count, r.max_members, fmt::join(overflow, ", "), r.because),
      std::move(evidence),
      {"Shrink the surface back under the cap if the rule stands",
       "Raise max_members on the declaring page if the decision behind it changed"})};
}

std::vector<Insight> verdictRequire(const rule& r, const ByComponent<FactRefs>& member_facts,
                                    const ByComponent<NameSet>& members, requireIndex* index) {
  std::optional<memberRoster> own;
  // With an index the roster is borrowed from it; without one it is built into own, which has to
  // live as long as this reference. Both branches yield references, so no roster is copied.
  const memberRoster& roster =
      index != nullptr ? index->roster(r.require) : own.emplace(memberformsRoster(r.require, member_facts, members));
  // Through the index, each prop test is read once for every rule that asks.
  const std::vector<bool>* when = nullptr;
  const std::vector<bool>* must = nullptr;
  if (index != nullptr) {
    // The edge antecedent is asked first: it decides whether anything was
    // selected at all.
    if (!r.when_prop.empty() && r.when_edge_to.empty()) when = &index->holding(r.require, r.when_prop, r.when_value);
    // No such exception for the required prop: it is read only after a member has been selected,
    // so the cached answers fit with or without conditions.
    must = &index->holding(r.require, r.must_prop, r.must_value);
  }
  const std::string scope = requireScope(r);
  std::vector<Insight> out;
  bool any_edge_selected = false;
  for (size_t i = 0; i < roster.names.size(); ++i) {
    if (when != nullptr && !(*when)[i]) continue;
    const std::string_view name = roster.names[i];
    const Fact& fact = roster.factAt(i);
    auto [target, selected] = factEdgeTo(r.via, r.when_edge_to, fact);
    if (!selected) continue;
    // Set before the prop condition is tested, so a member that makes the edge but fails the prop
    // test still shows that the edge condition selected somebody. Without an edge condition
    // factEdgeTo selects everyone.
    any_edge_selected = true;
    // Runs only when the cached answers were not used above, so the prop condition is tested once
    // per member.
    if (when == nullptr && !r.when_prop.empty() && !propSetContains(r.when_prop, r.when_value, fact)) continue;
    if (must != nullptr ? (*must)[i] : propSetContains(r.must_prop, r.must_value, fact)) continue;
    // The target is empty when the rule has no edge condition, and the detail then names just the
    // missing value. Otherwise it also names the edge that brought the member under the rule.
    std::string detail = target.empty()
                             ? fmt::format("missing {} {}", r.must_prop, r.must_value)
                             : fmt::format("{} edge to {}, missing {} {}", r.via, target, r.must_prop, r.must_value);
    out.push_back(ruleVerdict(
        r, fmt::format("{} must have {} containing {}", name, r.must_prop, r.must_value),
        fmt::format("{} is a member of {}{}, so it must have {} containing {} — and the measured fact does not. The "
                    "rule is declared, membership is exact, and containment is whole-member, so this is a "
                    "decided-rule breach, not a heuristic. Because: {}",
                    name, r.require, scope, r.must_prop, r.must_value, r.because),
        {memberformsEvidence(roster, name, std::move(detail))},
        {fmt::format("Add the required {} if the rule stands", r.must_prop),
         "Amend the rule in its declaring file if the decision behind it changed"}));
  }
  // An edge condition that matched nobody returns one advisory in place of an empty list. No
  // breach is lost, as out is still empty if no member got past the edge test. An empty roster
  // gives no advisory, there being no member to speak of.
  if (!r.when_edge_to.empty() && !roster.names.empty() && !any_edge_selected) {
    return {requireEdgeAntecedentSkipInsight(roster.names.size(), r)};
  }
  return out;
}

std::vector<Insight> verdictRequireDefines(const rule& r, const ByComponent<FactRefs>& member_facts,
                                           const ByComponent<NameSet>& members, const kindNames& symbol_names,
                                           const NameSet& implementers) {
  const memberRoster roster = memberformsRoster(r.require_defines, member_facts, members);
  if (roster.names.empty()) return {};
  const auto facts_of = member_facts.find(r.require_defines);
  // The class test needs the full fact list, not the roster, because the roster keeps only the
  // first fact of a name and a later one may be of another kind.
  const auto is_class = facts_of == member_facts.end() ? std::unordered_map<std::string, bool>{}
                                                       : memberformsClassNames(facts_of->second);
  const std::vector<std::string> methods = wantedMethods(r);
  const std::string wanted = wantedSentence(r);
  std::vector<Insight> out;
  for (std::string_view name : roster.names) {
    auto cls = is_class.find(std::string(name));
    // Passes over names that have no symbol fact, names that are not purely class or struct, and
    // names in implementers, whose methods may come from elsewhere.
    if (cls == is_class.end() || !cls->second || implementers.contains(name)) continue;
    std::vector<std::string> looked_for;
    bool defined = false;
    for (const std::string& m : methods) {
      // Both spellings count as a definition: for class Foo and method save the lookups are
      // "Foo#save" and "Foo.save". With any_of, one hit on any of the methods is enough.
      std::string instance = std::string(name) + "#" + m;
      std::string singleton = std::string(name) + "." + m;
      if (symbol_names.contains(instance) || symbol_names.contains(singleton)) {
        defined = true;
        break;
      }
      // Filled only after both lookups fail, since the strings are moved away here. When nothing
      // is found the list holds two names per method, and the message reads for example "Foo#save
      // or Foo.save".
      looked_for.push_back(std::move(instance));
      looked_for.push_back(std::move(singleton));
    }
    if (defined) continue;
    out.push_back(ruleVerdict(
        r, fmt::format("{} does not define {}", name, wanted),
        fmt::format("{} is a class member of {}, so it must define {} — and no measured symbol {} exists. Classes "
                    "that inherit, include or extend anything are out of this rule's scope, so the definition is "
                    "visibly absent, not composed in. The rule is declared and membership is exact, so this is a "
                    "decided-rule breach, not a heuristic. Because: {}",
                    name, r.require_defines, wanted, memberformsOrList(looked_for), r.because),
        {memberformsEvidence(roster, name, "no measured definition of " + wanted)},
        {fmt::format("Define {} on the class if the rule stands", wanted),
         "Amend the rule on its declaring page if the decision behind it changed"}));
  }
  return out;
}

}  // namespace tarvo::explainers::constraints
