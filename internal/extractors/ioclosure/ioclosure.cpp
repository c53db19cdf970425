#include "internal/extractors/ioclosure/ioclosure.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/parallel/first_positions.h"
#include "internal/parallel/map_files.h"

namespace tarvo::ioclosure {
namespace {

using Name = std::string_view;
// Symbols are nodes by name: every fact of one name is one node, numbered
// by the first of the symbol facts that bears the name (numbers of later
// facts of a name stand for no node).
using Node = uint32_t;
using NodeIndex = parallel::FirstPositions;

// The fewest facts or nodes worth a worker of their own.
constexpr size_t kMinChunk = 4096;

struct Member {
  Name owner, sep, member;
};

Member SplitMember(Name n) {
  size_t i = n.rfind("::");
  if (i != Name::npos && i > 0) return {n.substr(0, i), n.substr(i, 2), n.substr(i + 2)};
  i = n.rfind('.');
  if (i != Name::npos && i > 0) return {n.substr(0, i), n.substr(i, 1), n.substr(i + 1)};
  return {{}, {}, n};
}

std::optional<Node> Find(const NodeIndex& index, Name name) {
  const size_t at = index.Find(name);
  if (at == NodeIndex::npos) return std::nullopt;
  return static_cast<Node>(at);
}

// What one symbol fact says: its flags and the nodes its relations name.
struct SymbolFacts {
  bool abstract = false;
  bool direct = false;
  // Callees whose IO reaches this symbol: each once, never itself, never
  // one its extractor found to be called at most once.
  std::vector<Node> callees;
  std::vector<Node> implemented;
};

void CallsOnce(const facts::Fact& f, const NodeIndex& index, std::vector<Node>& out) {
  const base::Value* v = f.Prop("calls_once");
  if (v == nullptr) return;
  const auto add = [&](Name s) {
    if (auto n = Find(index, s)) out.push_back(*n);
  };
  if (const base::StringList* l = v->as_string_list()) {
    for (const base::Str& s : *l) add(s.view());
  } else if (const base::ValueList* l = v->as_list()) {
    for (const base::Value& e : *l) {
      if (const base::Str* s = e.as_string()) add(s->view());
    }
  }
}

SymbolFacts ReadSymbol(const facts::Fact& f, Node self, const NodeIndex& index) {
  SymbolFacts out;
  out.abstract = f.PropString("symbol_kind") == "interface" || f.PropBool("abstract");
  out.direct = f.PropBool("io_direct");
  for (const facts::Relation& r : f.Rels()) {
    const bool calls = r.kind == "calls";
    if (!calls && r.kind != "implements") continue;
    auto target = Find(index, r.target.view());
    if (!target) continue;
    if (calls) {
      if (*target != self) out.callees.push_back(*target);
    } else {
      out.implemented.push_back(*target);
    }
  }
  if (out.callees.empty()) return out;
  std::sort(out.callees.begin(), out.callees.end());
  out.callees.erase(std::unique(out.callees.begin(), out.callees.end()), out.callees.end());
  std::vector<Node> once;
  CallsOnce(f, index, once);
  if (!once.empty()) {
    std::sort(once.begin(), once.end());
    std::erase_if(out.callees, [&](Node n) { return std::binary_search(once.begin(), once.end(), n); });
  }
  return out;
}

// Lists of nodes by node, built from (key, value) pairs.
struct Adjacency {
  std::vector<uint32_t> start;  // one more than the nodes
  std::vector<Node> items;

  std::span<const Node> of(Node n) const {
    return std::span<const Node>(items).subspan(start[n], start[n + 1] - start[n]);
  }
};

Adjacency BuildAdjacency(size_t nodes, const std::vector<std::pair<Node, Node>>& pairs) {
  Adjacency a;
  a.start.assign(nodes + 1, 0);
  for (const auto& [key, _] : pairs) ++a.start[key + 1];
  for (size_t i = 0; i < nodes; ++i) a.start[i + 1] += a.start[i];
  a.items.resize(pairs.size());
  std::vector<uint32_t> at(a.start.begin(), a.start.end() - 1);
  for (const auto& [key, value] : pairs) a.items[at[key]++] = value;
  return a;
}

}  // namespace

void ReachCallers(std::vector<char>& reached, const std::vector<std::pair<uint32_t, uint32_t>>& calls) {
  const Adjacency callers = BuildAdjacency(reached.size(), calls);
  std::vector<Node> stack;
  for (Node n = 0; n < reached.size(); ++n) {
    if (reached[n]) stack.push_back(n);
  }
  while (!stack.empty()) {
    const Node c = stack.back();
    stack.pop_back();
    for (Node d : callers.of(c)) {
      if (reached[d]) continue;
      reached[d] = 1;
      stack.push_back(d);
    }
  }
}

// Whether a symbol performs IO is reachability: from the symbols doing it
// directly, backwards along calls and from implementing members to the
// abstract ones they implement, never through a stopped symbol. The answer
// is the same whatever order the edges are found in, so the reading of
// each fact runs on the workers and only the walk over node numbers on one.
void PropagateWith(std::span<facts::Fact> facts, const Implementations* extra, const StopFn& stop) {
  std::vector<size_t> symbolFacts;
  for (size_t i = 0; i < facts.size(); ++i) {
    if (facts[i].kind == "symbol") symbolFacts.push_back(i);
  }
  if (symbolFacts.empty()) return;

  const auto names = [&](size_t k) { return facts[symbolFacts[k]].name.view(); };
  const NodeIndex index(symbolFacts.size(), names);
  const auto nodeOf = [&](size_t k) { return static_cast<Node>(index.FirstOf(k)); };
  const size_t nodes = symbolFacts.size();

  std::vector<SymbolFacts> read(symbolFacts.size());
  parallel::ForEachRange(symbolFacts.size(), kMinChunk, [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) read[k] = ReadSymbol(facts[symbolFacts[k]], nodeOf(k), index);
  });

  // (callee, caller): IO of the callee reaches the caller.
  std::vector<std::pair<Node, Node>> reaches;
  // (interface, implementer).
  std::vector<std::pair<Node, Node>> implementedBy;
  std::vector<char> abstract(nodes, 0), io(nodes, 0);
  for (size_t k = 0; k < symbolFacts.size(); ++k) {
    const Node self = nodeOf(k);
    SymbolFacts& r = read[k];
    abstract[self] |= static_cast<char>(r.abstract);
    io[self] |= static_cast<char>(r.direct);
    for (Node callee : r.callees) reaches.emplace_back(callee, self);
    for (Node iface : r.implemented) implementedBy.emplace_back(iface, self);
  }
  // What was read is freed on the workers, where it was made.
  parallel::ForEachRange(read.size(), kMinChunk, [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) read[k] = SymbolFacts();
  });
  if (extra != nullptr) {
    for (const auto& [iface, impls] : *extra) {
      auto i = Find(index, iface);
      if (!i) continue;
      for (const std::string& impl : impls) {
        if (auto j = Find(index, impl)) implementedBy.emplace_back(*i, *j);
      }
    }
  }

  if (!implementedBy.empty()) {
    const Adjacency impls = BuildAdjacency(nodes, implementedBy);
    // Every type implementing each implemented type, directly or through
    // other implementers: one walk per implemented type, which all its
    // members share.
    std::vector<std::pair<Node, Node>> closurePairs;
    std::vector<Node> mark(nodes, 0);  // the implemented type + 1 that last saw the node
    std::vector<Node> queue;
    for (Node owner = 0; owner < nodes; ++owner) {
      if (impls.of(owner).empty()) continue;
      mark[owner] = owner + 1;
      queue.assign(impls.of(owner).begin(), impls.of(owner).end());
      for (size_t q = 0; q < queue.size(); ++q) {
        const Node t = queue[q];
        if (mark[t] == owner + 1) continue;
        mark[t] = owner + 1;
        closurePairs.emplace_back(owner, t);
        for (Node next : impls.of(t)) queue.push_back(next);
      }
    }
    const Adjacency implementers = BuildAdjacency(nodes, closurePairs);
    // An abstract member is reached by the same member of every type that
    // implements its owner.
    std::vector<std::vector<std::pair<Node, Node>>> found(nodes);
    parallel::ForEachRange(nodes, kMinChunk, [&](size_t begin, size_t end) {
      std::string probe;
      for (size_t n = begin; n < end; ++n) {
        if (nodeOf(n) != n) continue;
        const Member m = SplitMember(names(n));
        if (m.owner.empty()) continue;
        auto owner = Find(index, m.owner);
        if (!owner || implementers.of(*owner).empty()) continue;
        if (!abstract[*owner] && !abstract[n]) continue;
        for (Node t : implementers.of(*owner)) {
          probe.assign(names(t)).append(m.sep).append(m.member);
          if (auto member = Find(index, probe); member && *member != n) {
            found[n].emplace_back(*member, static_cast<Node>(n));
          }
        }
      }
    });
    for (const auto& pairs : found) reaches.insert(reaches.end(), pairs.begin(), pairs.end());
  }

  const Adjacency callers = BuildAdjacency(nodes, reaches);
  std::vector<char> stopped(nodes, 0);
  if (stop) {
    parallel::ForEachRange(nodes, kMinChunk, [&](size_t begin, size_t end) {
      for (size_t n = begin; n < end; ++n) {
        if (nodeOf(n) == n) stopped[n] = static_cast<char>(stop(names(n)));
      }
    });
  }
  std::vector<Node> stack;
  for (Node n = 0; n < nodes; ++n) {
    if (io[n]) stack.push_back(n);
  }
  while (!stack.empty()) {
    const Node c = stack.back();
    stack.pop_back();
    if (stopped[c]) continue;
    for (Node d : callers.of(c)) {
      if (io[d] || stopped[d]) continue;
      io[d] = 1;
      stack.push_back(d);
    }
  }

  parallel::ForEachRange(symbolFacts.size(), kMinChunk, [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      if (!io[nodeOf(k)]) continue;
      facts::Fact& f = facts[symbolFacts[k]];
      const base::Value* v = f.Prop("performs_io");
      if (v != nullptr && v->as_bool() && *v->as_bool()) continue;
      f.SetProp("performs_io", true);
    }
  });
}

}  // namespace tarvo::ioclosure
