#include "internal/explainers/constraints/ownership.h"

#include "internal/explainers/constraints/members.h"
#include "internal/facts/graph.h"
#include "internal/facts/store.h"
#include "internal/intent/ownership.h"

namespace tarvo::explainers::constraints {

namespace {

template <class T>
const T& ownershipEntry(const ByComponent<T>& map, std::string_view name) {
  static const T none;
  auto it = map.find(name);
  return it == map.end() ? none : it->second;
}

// Numbers texts by the address of their interned buffer (c_str(), which
// reads nothing), so a text met again costs one probe of one array; two
// buffers of one text get two numbers, which only repeats an answer.
class flatTextNumbers {
 public:
  flatTextNumbers() { slots_.assign(size_t{1} << bits_, slot{}); }

  uint32_t number(const base::Str& text, std::vector<std::string_view>& texts) {
    if ((texts.size() + 1) * 2 > slots_.size()) grow();
    slot& s = find(text.c_str());
    if (s.key == nullptr) {
      s.key = text.c_str();
      s.number = static_cast<uint32_t>(texts.size());
      texts.push_back(text.view());
    }
    return s.number;
  }

 private:
  struct slot {
    const char* key = nullptr;
    uint32_t number = 0;
  };

  slot& find(const char* key) {
    const uint64_t h = reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ULL;
    const size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(h >> (64 - bits_));; i = (i + 1) & mask) {
      if (slots_[i].key == nullptr || slots_[i].key == key) return slots_[i];
    }
  }

  void grow() {
    std::vector<slot> old = std::move(slots_);
    ++bits_;
    slots_.assign(size_t{1} << bits_, slot{});
    for (const slot& s : old) {
      if (s.key != nullptr) find(s.key) = s;
    }
  }

  unsigned bits_ = 12;
  std::vector<slot> slots_;
};

}  // namespace

flatEdges flattenEdges(const FactRefs& edge_facts) {
  flatEdges flat;
  size_t count = 0;
  for (const Fact* f : edge_facts) count += f->Rels().size();
  flat.edges.reserve(count);
  flatTextNumbers targets, kinds;
  for (const Fact* f : edge_facts) {
    for (const facts::Relation& rel : f->Rels()) {
      flat.edges.push_back({f, targets.number(rel.target, flat.targets), kinds.number(rel.kind, flat.kinds)});
    }
  }
  return flat;
}

const flatEdges& resolver::flatEdgesOf(const FactRefs& edge_facts) {
  if (flat_ == nullptr || flat_of_ != &edge_facts) {
    flat_ = std::make_shared<const flatEdges>(flattenEdges(edge_facts));
    flat_of_ = &edge_facts;
  }
  return *flat_;
}

methodIndex::methodIndex(const factIndex& facts) : facts_(&facts) {}
methodIndex::~methodIndex() = default;

const FactRefs& methodIndex::methodsOfOwner(std::string_view owner) {
  if (auto it = by_owner_.find(owner); it != by_owner_.end()) return it->second;
  // The graph, not the facts' own relations: it also spells the has_method
  // edges that method names imply. Built without the engine's aliases, over
  // exactly the facts this evaluation reads.
  if (graph_ == nullptr) graph_ = std::make_shared<const facts::Graph>(facts::NewGraph(facts_->all()));
  FactRefs methods;
  for (const facts::Edge& e : graph_->ForwardEdges(owner)) {
    if (e.rel_kind != "has_method") continue;
    facts_->store().EachNamed(e.target, [&](const Fact& f) { methods.push_back(&f); });
  }
  sortFactsByNameThenFile(methods);
  return by_owner_.emplace(std::string(owner), std::move(methods)).first->second;
}

resolver::resolver(const ByComponent<component>& components, const ByComponent<NameSet>& member_names,
                   const ByComponent<FactRefs>& member_facts, const ByComponent<FactRefs>& source_facts,
                   const grounding& ground, methodIndex& methods)
    : components_(&components),
      member_names_(&member_names),
      member_facts_(&member_facts),
      source_facts_(&source_facts),
      grounding_(&ground),
      methods_(&methods) {}

const NameSet& resolver::memberNames(std::string_view component_name) const {
  return ownershipEntry(*member_names_, component_name);
}

const FactRefs& resolver::memberFacts(std::string_view component_name) const {
  return ownershipEntry(*member_facts_, component_name);
}

const FactRefs& resolver::sourceFacts(std::string_view component_name) const {
  return ownershipEntry(*source_facts_, component_name);
}

bool resolver::ownsMethods(const rule& r, std::string_view component_name) const {
  std::string_view rule_override;
  if (!r.owns.empty()) {
    if (auto it = r.owns.find(std::string(component_name)); it != r.owns.end()) rule_override = it->second;
  }
  std::string_view declared;
  if (auto it = components_->find(component_name); it != components_->end()) declared = it->second.owns;
  return intent::OwnershipPrecedence(rule_override, declared) == "methods";
}

const ownedFacts& resolver::ownedMethodsOf(std::string_view component_name) {
  if (auto it = owned_.find(component_name); it != owned_.end()) return it->second;
  const NameSet& members = memberNames(component_name);
  ownedFacts owned;
  // Members in name-then-file order: a method two members reach belongs to
  // the first of them, and one that is a member itself stays a member.
  for (const Fact* member : memberFacts(component_name)) {
    for (const Fact* method : methods_->methodsOfOwner(member->name)) {
      if (members.contains(method->name) || owned.ownerOf.contains(method->name.view())) continue;
      owned.ownerOf.emplace(method->name.str(), member->name.str());
      owned.facts.push_back(method);
    }
  }
  sortFactsByNameThenFile(owned.facts);
  return owned_.emplace(std::string(component_name), std::move(owned)).first->second;
}

FactRefs resolver::sources(const rule& r, std::string_view component_name) {
  const FactRefs& stored = sourceFacts(component_name);
  if (!ownsMethods(r, component_name)) return stored;
  FactRefs all = stored;
  const FactRefs& methods = ownedMethodsOf(component_name).facts;
  all.insert(all.end(), methods.begin(), methods.end());
  sortFactsByNameThenFile(all);
  return all;
}

std::pair<basis, bool> resolver::source(const rule& r, const Fact& fact, std::string_view component_name) {
  if (memberNames(component_name).contains(fact.name)) return {0, true};
  if (ownsMethods(r, component_name) && ownedMethodsOf(component_name).ownerOf.contains(fact.name.view())) {
    return {1, true};
  }
  if (fact.kind == "dependency") {
    if (auto it = components_->find(component_name); it != components_->end() && carrierFor(fact, it->second)) {
      return {2, true};
    }
  }
  return {0, false};
}

bool resolver::sourceIn(const rule& r, const Fact& fact, const std::vector<std::string>& component_names) {
  for (const std::string& name : component_names) {
    if (source(r, fact, name).second) return true;
  }
  return false;
}

std::optional<std::string> resolver::memberOfSource(const rule& r, const Fact& fact,
                                                    std::string_view component_name) {
  return memberBehind(r, component_name, fact.name);
}

std::pair<basis, bool> resolver::target(const rule& r, const Fact& fact, std::string_view component_name,
                                        std::string_view kind, std::string_view target_name) {
  if (memberNames(component_name).contains(target_name) && memberAtCarriedFile(component_name, target_name, fact)) {
    return {0, true};
  }
  if (ownsMethods(r, component_name) && ownedMethodsOf(component_name).ownerOf.contains(target_name)) {
    return {1, true};
  }
  if (grounding_->inComponent(kind, target_name, component_name, *components_, fact)) return {2, true};
  return {0, false};
}

bool resolver::memberAtCarriedFile(std::string_view component_name, std::string_view member, const Fact& fact) {
  std::string_view target_file = fact.PropString("target_file");
  if (target_file.empty()) return true;
  auto it = carried_.find(component_name);
  if (it == carried_.end()) {
    std::unordered_map<std::string, fileSet, base::StrHash, base::StrEq> files;
    for (const Fact* m : memberFacts(component_name)) {
      std::string_view file = m->file;
      if (file.empty()) continue;
      fileSet& at = files[m->name.str()];
      at.emplace(file);
      std::string_view repo = m->repo;
      if (!repo.empty() && file.size() > repo.size() && file.starts_with(repo) && file[repo.size()] == '/') {
        at.emplace(file.substr(repo.size() + 1));
      }
    }
    it = carried_.emplace(std::string(component_name), std::move(files)).first;
  }
  auto at = it->second.find(member);
  if (at == it->second.end()) return false;
  if (at->second.contains(target_file)) return true;
  std::string_view repo = fact.repo;
  if (repo.empty()) return false;
  std::string prefixed;
  prefixed.reserve(repo.size() + 1 + target_file.size());
  prefixed.append(repo).push_back('/');
  prefixed.append(target_file);
  return at->second.contains(prefixed);
}

std::optional<std::string> resolver::memberBehind(const rule& r, std::string_view component_name,
                                                  std::string_view name) {
  if (memberNames(component_name).contains(name)) return std::string(name);
  if (!ownsMethods(r, component_name)) return std::nullopt;
  const ownedFacts& owned = ownedMethodsOf(component_name);
  if (auto it = owned.ownerOf.find(name); it != owned.ownerOf.end()) return it->second;
  return std::nullopt;
}

}  // namespace tarvo::explainers::constraints
