// The cross-file passes over the merged facts: bare type names qualified,
// bare method calls resolved through the repository's indexes, inherited
// calls found through supertypes, and performs_io spread along calls.
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/extractors/swiftextractor/pipeline.h"

namespace tarvo::swiftextractor {
namespace {

using crossNameSet = std::unordered_set<std::string, base::StrHash, base::StrEq>;
template <class V>
using crossNameMap = std::unordered_map<std::string, V, base::StrHash, base::StrEq>;

bool crossSymbolKindIs(const facts::Fact& f, std::string_view kind) { return f.PropString("symbol_kind") == kind; }

const StringList* crossLookup(const NameIndex& index, std::string_view key) {
  const auto it = index.find(key);
  return it == index.end() || it->second.empty() ? nullptr : &it->second;
}

}  // namespace

std::string_view simpleName(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

void canonicalizeTargets(FactVec& facts, const TextMap& typeDir) {
  crossNameMap<const std::string*> prefixOf;
  prefixOf.reserve(typeDir.size());
  for (const auto& [name, prefix] : typeDir) prefixOf.emplace(name, &prefix);
  auto rewritten = [&](const facts::Relation& r) -> const std::string* {
    const std::string_view k = r.kind.view();
    if (k != "calls" && k != "injects" && k != "depends_on" && k != "instantiates") return nullptr;
    if (r.target.view().find('.') != std::string_view::npos) return nullptr;
    const auto it = prefixOf.find(r.target.view());
    return it == prefixOf.end() ? nullptr : it->second;
  };
  for (facts::Fact& f : facts) {
    bool changes = false;
    for (const facts::Relation& r : f.Rels()) {
      if (rewritten(r) != nullptr) {
        changes = true;
        break;
      }
    }
    if (!changes) continue;
    for (facts::Relation& r : f.relations.mut()) {
      if (const std::string* prefix = rewritten(r)) r.target = base::Str(*prefix + "." + std::string(r.target.view()));
    }
  }
}

void resolveMethodCalls(FactVec& facts, const NameIndex& methodIndex, const NameIndex& funcIndex) {
  auto candidate = [](const facts::Relation& r) {
    const std::string_view t = r.target.view();
    return r.kind.view() == "calls" && !t.empty() && t.find('.') == std::string_view::npos && !isCapitalized(t);
  };
  for (facts::Fact& f : facts) {
    bool any = false;
    for (const facts::Relation& r : f.Rels()) any = any || candidate(r);
    if (!any) continue;
    facts::RelationList kept;
    kept.reserve(f.Rels().size());
    for (const facts::Relation& r : f.Rels()) {
      if (!candidate(r)) {
        kept.push_back(r);
        continue;
      }
      const StringList* names = crossLookup(methodIndex, r.target.view());
      if (names == nullptr) names = crossLookup(funcIndex, r.target.view());
      if (names == nullptr) continue;
      if (names->size() == 1) {
        kept.push_back({r.kind, base::Str(names->front())});
      } else {
        kept.push_back(r);
      }
    }
    f.relations.mut() = std::move(kept);
  }
}

void resolveInheritedCalls(FactVec& facts) {
  // Views into the facts' names, which this pass never changes.
  std::unordered_map<std::string_view, std::unordered_map<std::string_view, std::string_view>> methodsByType;
  std::unordered_map<std::string_view, std::vector<std::string_view>> supertypesOf;
  std::unordered_set<std::string_view> symbolNames;
  for (const facts::Fact& f : facts) {
    if (f.kind != "symbol") continue;
    symbolNames.insert(f.name.view());
    const std::string_view kind = f.PropString("symbol_kind").view();
    if (kind == "method") {
      const std::string_view recv = simpleName(f.PropString("receiver").view());
      if (recv.empty()) continue;
      methodsByType[recv].try_emplace(simpleName(f.name.view()), f.name.view());
    } else if (kind == "class" || kind == "struct" || kind == "interface") {
      std::vector<std::string_view>* supers = nullptr;
      for (const facts::Relation& r : f.Rels()) {
        if (r.kind != "implements") continue;
        if (supers == nullptr) supers = &supertypesOf[simpleName(f.name.view())];
        supers->push_back(r.target.view());
      }
    }
  }
  crossNameMap<std::string> found;
  for (facts::Fact& f : facts) {
    if (f.kind != "symbol" || !crossSymbolKindIs(f, "method")) continue;
    const std::string_view recv = simpleName(f.PropString("receiver").view());
    if (recv.empty() || !supertypesOf.contains(recv)) continue;
    bool any = false;
    for (const facts::Relation& r : f.Rels()) any = any || (r.kind == "calls" && !symbolNames.contains(r.target.view()));
    if (!any) continue;
    for (facts::Relation& r : f.relations.mut()) {
      if (r.kind != "calls" || symbolNames.contains(r.target.view())) continue;
      const std::string wanted(simpleName(r.target.view()));
      // Many methods of a type call the same names: one search per type
      // and name.
      std::string key(recv);
      key += '\0';
      key += wanted;
      if (const auto memo = found.find(key); memo != found.end()) {
        if (!memo->second.empty() && memo->second != f.name.view()) r.target = base::Str(memo->second);
        continue;
      }
      std::deque<std::string_view> queue{recv};
      std::unordered_set<std::string_view> visited;
      std::string result;
      while (!queue.empty()) {
        const std::string_view type = queue.front();
        queue.pop_front();
        if (!visited.insert(type).second) continue;
        if (const auto mt = methodsByType.find(type); mt != methodsByType.end()) {
          if (const auto m = mt->second.find(wanted); m != mt->second.end()) {
            result = std::string(m->second);
            break;
          }
        }
        if (const auto st = supertypesOf.find(type); st != supertypesOf.end()) {
          for (const std::string_view s : st->second) queue.push_back(s);
        }
      }
      if (!result.empty() && result != f.name.view()) r.target = base::Str(result);
      found.emplace(std::move(key), std::move(result));
    }
  }
}

// The fixpoint of "a function performs IO when it does so itself or calls
// one that does" reached with a worklist over reverse call edges: each name
// is marked once and each edge followed once, so a long chain met in
// reverse order stays linear. Names are numbered once, so the edges are
// integers.
void computePerformsIO(FactVec& facts, const NameIndex& methodIndex, const NameIndex& funcIndex) {
  crossNameMap<uint32_t> idOf;
  std::vector<std::vector<size_t>> positions;
  for (size_t i = 0; i < facts.size(); ++i) {
    const facts::Fact& f = facts[i];
    if (f.kind != "symbol") continue;
    const std::string_view kind = f.PropString("symbol_kind").view();
    if (kind != "method" && kind != "function") continue;
    const auto [it, added] = idOf.try_emplace(std::string(f.name.view()), static_cast<uint32_t>(positions.size()));
    if (added) positions.emplace_back();
    positions[it->second].push_back(i);
  }
  const size_t n = positions.size();
  std::vector<std::vector<uint32_t>> callers(n);
  std::vector<uint32_t> listedBy(n, UINT32_MAX);
  std::vector<bool> io(n, false);
  std::vector<uint32_t> work;
  auto idsOf = [&](const StringList& names, std::vector<uint32_t>& out) {
    for (const std::string& c : names) {
      if (const auto it = idOf.find(c); it != idOf.end()) out.push_back(it->second);
    }
  };
  std::vector<uint32_t> cands;
  for (uint32_t id = 0; id < n; ++id) {
    bool direct = false;
    for (size_t pos : positions[id]) {
      const facts::Fact& f = facts[pos];
      direct = direct || f.PropBool("io_direct");
      for (const facts::Relation& r : f.Rels()) {
        if (r.kind != "calls") continue;
        cands.clear();
        if (const auto self = idOf.find(r.target.view()); self != idOf.end()) {
          cands.push_back(self->second);
        } else {
          const StringList* names = crossLookup(methodIndex, r.target.view());
          if (names == nullptr) names = crossLookup(funcIndex, r.target.view());
          // A bare name that many types define would join all of them.
          if (names == nullptr || names->size() > 6) continue;
          idsOf(*names, cands);
        }
        for (const uint32_t c : cands) {
          if (c == id || listedBy[c] == id) continue;
          listedBy[c] = id;
          callers[c].push_back(id);
        }
      }
    }
    if (direct) {
      io[id] = true;
      work.push_back(id);
    }
  }
  while (!work.empty()) {
    const uint32_t callee = work.back();
    work.pop_back();
    for (const uint32_t caller : callers[callee]) {
      if (!io[caller]) {
        io[caller] = true;
        work.push_back(caller);
      }
    }
  }
  for (facts::Fact& f : facts) {
    if (f.kind != "symbol") continue;
    const auto it = idOf.find(f.name.view());
    if ((it != idOf.end() && io[it->second]) || f.PropBool("io_direct")) f.SetProp("performs_io", true);
  }
}

}  // namespace tarvo::swiftextractor
