#include "internal/explainers/constraints/ownership.h"

#include <algorithm>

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
// buffers of one text get two numbers, which only repeats an answer. The
// probes miss the cache on a large store, so callers announce the next
// keys with prefetch().
class flatTextNumbers {
 public:
  explicit flatTextNumbers(size_t expected) {
    while ((size_t{1} << bits_) < expected * 2) ++bits_;
    slots_.assign(size_t{1} << bits_, slot{});
  }

  void prefetch(const base::Str& text) const { __builtin_prefetch(&slots_[home(text.c_str())]); }

  uint32_t number(const base::Str& text, base::HugeVector<std::string_view>& texts) {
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

  size_t home(const char* key) const {
    const uint64_t h = reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ULL;
    return static_cast<size_t>(h >> (64 - bits_));
  }

  slot& find(const char* key) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = home(key);; i = (i + 1) & mask) {
      if (slots_[i].key == nullptr || slots_[i].key == key) return slots_[i];
    }
  }

  void grow() {
    base::HugeVector<slot> old = std::move(slots_);
    ++bits_;
    slots_.assign(size_t{1} << bits_, slot{});
    for (const slot& s : old) {
      if (s.key != nullptr) find(s.key) = s;
    }
  }

  unsigned bits_ = 12;
  base::HugeVector<slot> slots_;
};

// Numbers relation kinds by their text: a handful of texts that facts made
// outside the store may each hold in a buffer of their own, so numbering by
// address could give every relation its own kind. The last kind met is
// checked first, since relations of one fact mostly share it.
class flatKindNumbers {
 public:
  uint32_t number(const base::Str& kind, std::vector<std::string_view>& kinds) {
    if (kind.c_str() == last_key_ && last_key_ != nullptr) return last_;
    auto [it, fresh] = numbers_.try_emplace(kind.view(), static_cast<uint32_t>(kinds.size()));
    if (fresh) kinds.push_back(kind.view());
    last_key_ = kind.c_str();
    return last_ = it->second;
  }

 private:
  std::unordered_map<std::string_view, uint32_t> numbers_;
  const char* last_key_ = nullptr;
  uint32_t last_ = 0;
};

}  // namespace

flatEdges flattenEdges(const FactRefs& edge_facts) {
  flatEdges flat;
  base::HugeVector<const base::Str*> keys;
  size_t count = 0;
  for (const Fact* f : edge_facts) count += f->Rels().size();
  flat.edges.reserve(count);
  keys.reserve(count);
  flatKindNumbers kinds;
  // The facts come in name order, scattered over memory: each fact is
  // fetched a few steps before its relations are, and those a few steps
  // before they are read.
  constexpr size_t kFactAhead = 16, kRelsAhead = 8;
  const size_t facts = edge_facts.size();
  for (size_t i = 0; i < facts; ++i) {
    if (i + kFactAhead < facts) __builtin_prefetch(edge_facts[i + kFactAhead]);
    if (i + kRelsAhead < facts) {
      if (const auto& rels = edge_facts[i + kRelsAhead]->Rels(); !rels.empty()) __builtin_prefetch(rels.data());
    }
    const Fact* f = edge_facts[i];
    for (const facts::Relation& rel : f->Rels()) {
      flat.edges.push_back({f, 0, kinds.number(rel.kind, flat.kinds)});
      keys.push_back(&rel.target);
    }
  }
  // Most targets are met once or twice: expect a distinct text per two
  // edges, and grow past that.
  flatTextNumbers targets(count / 2);
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) targets.prefetch(*keys[i + kAhead]);
    flat.edges[i].target = targets.number(*keys[i], flat.targets);
  }
  flat.indexTargets();
  return flat;
}

void flatEdges::indexTargets() {
  const size_t n = targets.size();
  size_t slots = 16;
  while (slots < n * 2) slots *= 2;
  text_slots_.assign(slots, 0);
  next_same.assign(n, kNoNumber);
  const size_t mask = slots - 1;
  first_of.resize(n);
  // Walked backwards, so each chain runs in ascending number order.
  for (uint32_t k = static_cast<uint32_t>(n); k-- > 0;) {
    for (size_t i = std::hash<std::string_view>{}(targets[k]) & mask;; i = (i + 1) & mask) {
      uint32_t& slot = text_slots_[i];
      if (slot == 0) {
        slot = k + 1;
        break;
      }
      if (targets[slot - 1] == targets[k]) {
        next_same[k] = slot - 1;
        slot = k + 1;
        break;
      }
    }
  }
  for (const uint32_t slot : text_slots_) {
    if (slot == 0) continue;
    for (uint32_t k = slot - 1; k != kNoNumber; k = next_same[k]) first_of[k] = slot - 1;
  }
}

uint32_t flatEdges::firstNumberOf(std::string_view text) const {
  if (text_slots_.empty()) return kNoNumber;
  const size_t mask = text_slots_.size() - 1;
  for (size_t i = std::hash<std::string_view>{}(text) & mask;; i = (i + 1) & mask) {
    const uint32_t slot = text_slots_[i];
    if (slot == 0) return kNoNumber;
    if (targets[slot - 1] == text) return slot - 1;
  }
}

const flatEdges& flatEdgesSlot::ofList(const FactRefs& edge_facts) {
  if (table == nullptr || of != &edge_facts) {
    table = std::make_shared<const flatEdges>(flattenEdges(edge_facts));
    of = &edge_facts;
  }
  return *table;
}

namespace {

// The store's own graph when it is exactly the one this index would build:
// over the same fact list and without target aliases, which settle edge
// targets differently. Otherwise a graph built here.
std::shared_ptr<const facts::Graph> methodGraph(const factIndex& facts) {
  const facts::Store& store = facts.store();
  if (auto built = store.GetGraph(); built != nullptr && store.Aliases() == nullptr &&
                                     built->Facts().begin() == facts.all().begin() &&
                                     built->Facts().size() == facts.all().size()) {
    return built;
  }
  return std::make_shared<const facts::Graph>(facts::NewGraph(facts.all()));
}

}  // namespace

methodIndex::methodIndex(const factIndex& facts) : facts_(&facts) {}
methodIndex::~methodIndex() = default;

const FactRefs& methodIndex::methodsOfOwner(std::string_view owner) {
  if (auto it = by_owner_.find(owner); it != by_owner_.end()) return it->second;
  // The graph, not the facts' own relations: it also spells the has_method
  // edges that method names imply. Built without the engine's aliases, over
  // exactly the facts this evaluation reads.
  if (graph_ == nullptr) graph_ = methodGraph(*facts_);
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
  if (edgeCarrierKind(fact)) {
    if (auto it = components_->find(component_name); it != components_->end() && carrierFor(fact, it->second)) {
      return {fact.kind == "file_ref" ? 3 : 2, true};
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

bool resolver::restatedByMember(std::string_view component_name, const Fact& source, const facts::Relation& rel) {
  if (source.kind != "file_ref") return false;
  auto it = members_by_file_.find(component_name);
  if (it == members_by_file_.end()) {
    std::unordered_map<std::string_view, FactRefs> by_file;
    for (const Fact* m : memberFacts(component_name)) {
      if (!m->file.empty()) by_file[m->file.view()].push_back(m);
    }
    it = members_by_file_.emplace(std::string(component_name), std::move(by_file)).first;
  }
  auto at = it->second.find(source.file.view());
  if (at == it->second.end()) return false;
  return std::any_of(at->second.begin(), at->second.end(),
                     [&](const Fact* m) { return m->HasRelation(rel.kind.view(), rel.target.view()); });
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
