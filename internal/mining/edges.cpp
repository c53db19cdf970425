// The edge families: how the edges of one via kind leaving a directory
// cluster spread over the other clusters (forbid-edge and allow-only).
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <unordered_map>

#include "internal/intent/slug.h"
#include "internal/mining/scope.h"

namespace tarvo::mining {

namespace {

inline constexpr std::string_view kViaKinds[] = {"calls", "depends_on", "implements", "imports"};
inline constexpr uint32_t kEdgeNoCluster = UINT32_MAX;

int edgeViaIndex(std::string_view kind) {
  for (size_t i = 0; i < std::size(kViaKinds); ++i) {
    if (kind == kViaKinds[i]) return static_cast<int>(i);
  }
  return -1;
}

// Names looked up by text, numbered by their byte order: an open-addressing
// table over the name list, since a store of millions of relations asks it
// millions of times.
class edgeNameIndex {
 public:
  explicit edgeNameIndex(const std::vector<std::string_view>& names) : names_(names) {
    size_t cap = 16;
    while (cap < names.size() * 2) cap <<= 1;
    mask_ = cap - 1;
    slots_.assign(cap, slot{0, UINT32_MAX});
  }
  void insert(uint32_t id) {
    const uint64_t h = std::hash<std::string_view>{}(names_[id]);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      if (slots_[i].id == UINT32_MAX) {
        slots_[i] = slot{h, id};
        return;
      }
      if (slots_[i].hash == h && names_[slots_[i].id] == names_[id]) return;
    }
  }
  uint32_t find(std::string_view name) const {
    const uint64_t h = std::hash<std::string_view>{}(name);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      const slot& s = slots_[i];
      if (s.id == UINT32_MAX) return UINT32_MAX;
      if (s.hash == h && names_[s.id] == name) return s.id;
    }
  }

 private:
  struct slot {
    uint64_t hash;
    uint32_t id;
  };
  const std::vector<std::string_view>& names_;
  std::vector<slot> slots_;
  size_t mask_ = 0;
};

// One edge between two clusters, all numbers: a store of millions of
// relations gives millions of edges. The source's name and file are its
// member's; names and clusters are numbered in byte order, so comparing
// numbers compares texts.
struct minedEdge {
  const member* src = nullptr;
  uint32_t target = 0;  // name number
  uint32_t srcCluster = 0;
  uint32_t tgtCluster = 0;
};

// The sort key of an edge: via and source name, then target name and the
// position met, which keeps equal edges in the order met.
struct edgeSortKey {
  uint64_t hi;
  uint64_t lo;
  bool operator<(const edgeSortKey& o) const { return hi != o.hi ? hi < o.hi : lo < o.lo; }
};

void edgeAppend(std::string& out, std::initializer_list<std::string_view> parts) {
  size_t n = 0;
  for (std::string_view p : parts) n += p.size();
  out.reserve(n);
  for (std::string_view p : parts) out.append(p);
}

Exception edgeException(std::string_view source, std::string_view file, std::string_view target,
                        std::string_view via, std::string_view tgtCluster) {
  Exception e;
  edgeAppend(e.Name, {source, " -> ", target});
  e.File.assign(file);
  edgeAppend(e.Detail, {via, " edge into ", tgtCluster});
  return e;
}

}  // namespace

void scope::mineEdges(candidateQueue& out) {
  // Every name in byte order, from the already sorted fact lists.
  std::vector<std::string_view> names;
  {
    size_t total = 0;
    for (const auto& list : allFacts) total += list.size();
    names.reserve(total);
    std::vector<std::string_view> merged;
    for (const auto& list : allFacts) {
      const size_t mid = names.size();
      for (const member& m : list) {
        if (names.size() == mid || names.back() != m.name) names.push_back(m.name);
      }
      if (mid > 0) {
        merged.clear();
        merged.reserve(names.size());
        std::merge(names.begin(), names.begin() + mid, names.begin() + mid, names.end(), std::back_inserter(merged));
        merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
        names.swap(merged);
      }
    }
  }
  // The number of each fact list's names, by a walk beside the merged list.
  auto numberList = [&](const std::vector<member>& list) {
    std::vector<uint32_t> ids(list.size());
    size_t j = 0;
    for (size_t i = 0; i < list.size(); ++i) {
      while (names[j] != list[i].name) ++j;
      ids[i] = static_cast<uint32_t>(j);
    }
    return ids;
  };

  // Clusters numbered in byte order.
  std::unordered_map<std::string_view, uint32_t> clusterIds;
  std::vector<std::string_view> clusters;
  for (const auto& list : allFacts) {
    for (const member& m : list) {
      const std::string_view c = clusterOf(m.file);
      if (!c.empty() && clusterIds.try_emplace(c, 0).second) clusters.push_back(c);
    }
  }
  std::sort(clusters.begin(), clusters.end());
  for (uint32_t i = 0; i < clusters.size(); ++i) clusterIds[clusters[i]] = i;
  auto clusterNumber = [&](std::string_view file) {
    const std::string_view c = clusterOf(file);
    return c.empty() ? kEdgeNoCluster : clusterIds.find(c)->second;
  };

  // Name -> cluster of the member's file, the first member kind winning; a
  // member whose file has no cluster takes no edges.
  std::vector<uint32_t> targetCluster(names.size(), kEdgeNoCluster);
  std::vector<bool> isMember(names.size(), false);
  edgeNameIndex index(names);
  for (size_t k = 0; k < kMemberKindCount; ++k) {
    const std::vector<member>& ms = members[k];
    const std::vector<uint32_t> ids = numberList(ms);
    for (size_t i = 0; i < ms.size(); ++i) {
      const uint32_t id = ids[i];
      if (isMember[id]) continue;
      isMember[id] = true;
      index.insert(id);
      targetCluster[id] = clusterNumber(ms[i].file);
    }
  }
  std::vector<bool>().swap(isMember);

  std::vector<minedEdge> edges;
  std::vector<edgeSortKey> keys;
  const char* lastKind = nullptr;
  int lastVia = -1;
  for (const auto& list : allFacts) {
    const std::vector<uint32_t> ids = numberList(list);
    for (size_t i = 0; i < list.size(); ++i) {
      const member& m = list[i];
      if (m.file.empty()) continue;
      const uint32_t src = clusterNumber(m.file);
      if (src == kEdgeNoCluster) continue;
      for (const facts::Relation& rel : m.fact->Rels()) {
        // The store keeps one copy of each relation kind: the kind met last
        // is known by its address.
        if (rel.kind.c_str() != lastKind) {
          lastKind = rel.kind.c_str();
          lastVia = edgeViaIndex(rel.kind.view());
        }
        const int via = lastVia;
        if (via < 0) continue;
        const uint32_t target = index.find(rel.target.view());
        if (target == UINT32_MAX) continue;
        const uint32_t tgt = targetCluster[target];
        if (tgt == kEdgeNoCluster || tgt == src) continue;
        keys.push_back(edgeSortKey{static_cast<uint64_t>(via) << 32 | ids[i],
                                   static_cast<uint64_t>(target) << 32 | static_cast<uint32_t>(edges.size())});
        edges.push_back(minedEdge{&m, target, src, tgt});
      }
    }
  }
  // Sorted by via, source and target; of equal ones the first met stays.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end(),
                         [](const edgeSortKey& a, const edgeSortKey& b) {
                           return a.hi == b.hi && (a.lo >> 32) == (b.lo >> 32);
                         }),
             keys.end());
  // Grouped by source cluster, then via, keeping the sorted order inside.
  const size_t groupCount = clusters.size() * std::size(kViaKinds);
  std::vector<uint32_t> groupStart(groupCount + 1, 0);
  for (const edgeSortKey& k : keys) {
    const minedEdge& e = edges[static_cast<uint32_t>(k.lo)];
    ++groupStart[e.srcCluster * std::size(kViaKinds) + (k.hi >> 32) + 1];
  }
  for (size_t g = 0; g < groupCount; ++g) groupStart[g + 1] += groupStart[g];
  std::vector<minedEdge> sorted(keys.size());
  {
    std::vector<uint32_t> fill(groupStart.begin(), groupStart.end() - 1);
    for (const edgeSortKey& k : keys) {
      const minedEdge& e = edges[static_cast<uint32_t>(k.lo)];
      sorted[fill[e.srcCluster * std::size(kViaKinds) + (k.hi >> 32)]++] = e;
    }
  }
  std::vector<minedEdge>().swap(edges);
  std::vector<edgeSortKey>().swap(keys);

  std::vector<int8_t> unmatchable(clusters.size(), -1);
  auto isUnmatchable = [&](uint32_t c) {
    if (unmatchable[c] < 0) unmatchable[c] = unmatchablePath(clusters[c]) ? 1 : 0;
    return unmatchable[c] == 1;
  };
  std::vector<std::optional<MinedComponent>> components(clusters.size());
  auto componentOf = [&](uint32_t c) -> const MinedComponent& {
    if (!components[c]) components[c] = dirComponent(clusters[c]);
    return *components[c];
  };

  std::vector<uint32_t> perTarget(clusters.size(), 0);
  std::vector<uint32_t> touched;
  std::vector<uint32_t> intoStart(clusters.size() + 1, 0);
  std::vector<uint32_t> into;
  for (size_t g = 0; g < groupCount; ++g) {
    if (groupStart[g] == groupStart[g + 1]) continue;
    const minedEdge* group = sorted.data() + groupStart[g];
    const int64_t n = groupStart[g + 1] - groupStart[g];
    const uint32_t aId = static_cast<uint32_t>(g / std::size(kViaKinds));
    const std::string_view a = clusters[aId];
    // A directory no path pattern can name is never proposed.
    if (isUnmatchable(aId)) continue;
    const std::string_view via = kViaKinds[g % std::size(kViaKinds)];

    // The edges of the group by target cluster, in cluster order.
    touched.clear();
    for (int64_t i = 0; i < n; ++i) {
      if (perTarget[group[i].tgtCluster]++ == 0) touched.push_back(group[i].tgtCluster);
    }
    std::sort(touched.begin(), touched.end());
    into.resize(static_cast<size_t>(n));
    {
      uint32_t at = 0;
      for (uint32_t b : touched) {
        intoStart[b] = at;
        at += perTarget[b];
      }
      for (int64_t i = 0; i < n; ++i) into[intoStart[group[i].tgtCluster]++] = static_cast<uint32_t>(i);
      for (uint32_t b : touched) intoStart[b] -= perTarget[b];
    }
    auto exceptionOf = [&](const minedEdge& e) {
      return edgeException(e.src->name, e.src->file, names[e.target], via, clusters[e.tgtCluster]);
    };

    // forbid-edge: a cluster that (almost) none of the edges reach.
    for (uint32_t bId : touched) {
      const int64_t k = perTarget[bId];
      if (static_cast<double>(k) / static_cast<double>(n) > 1.0 - cfg.MinConfidence) continue;
      if (isUnmatchable(bId)) continue;
      if (!passesFloors(kForbidEdge, n, static_cast<size_t>(k))) continue;
      const std::string_view b = clusters[bId];
      // Built in place: a run gathers hundreds of thousands.
      Candidate& c = out.emplace_back();
      c.Family = "forbid-edge";
      c.Service = service;
      c.Exceptions.resize(static_cast<size_t>(k));
      {
        Exception* x = c.Exceptions.data();
        for (uint32_t j = intoStart[bId]; j < intoStart[bId] + k; ++j, ++x) {
          const minedEdge& e = group[into[j]];
          edgeAppend(x->Name, {e.src->name, " -> ", names[e.target]});
          x->File.assign(e.src->file);
          if (x == c.Exceptions.data()) {
            edgeAppend(x->Detail, {via, " edge into ", b});
          } else {
            x->Detail = c.Exceptions.front().Detail;
          }
        }
      }
      c.Witnesses.reserve(3);
      for (int64_t i = 0; i < n && c.Witnesses.size() < 3; ++i) {
        const minedEdge& e = group[i];
        if (e.tgtCluster == bId) continue;
        c.Witnesses.push_back(Witness{std::string(e.src->name), std::string(e.src->file), std::string(names[e.target])});
      }
      c.Statement = statement(fmt::format("{}/{} {} edges leaving {}/ land outside {}/", n - k, n, via, a, b));
      c.Numerator = n - k;
      c.Denominator = n;
      c.Confidence = static_cast<double>(n - k) / static_cast<double>(n);
      c.Identity = identityKey({"forbid-edge", service, a, b, via});
      c.Components.reserve(2);
      c.Components.push_back(componentOf(aId));
      c.Components.push_back(componentOf(bId));
      c.Rule = advisoryRule();
      c.Rule.id = intent::slug({"mined-forbid", a, "to", b, via});
      c.Rule.forbid = c.Components[0].name;
      c.Rule.to = c.Components[1].name;
      c.Rule.via = std::string(via);
    }

    // allow-only: the few clusters that take nearly all of the edges.
    std::vector<std::pair<uint32_t, int64_t>> ranked;
    ranked.reserve(touched.size());
    for (uint32_t b : touched) ranked.emplace_back(b, static_cast<int64_t>(perTarget[b]));
    for (uint32_t b : touched) perTarget[b] = 0;
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
    std::vector<uint32_t> taken;
    int64_t inside = 0;
    for (const auto& [cluster, k] : ranked) {
      if (static_cast<double>(inside) / static_cast<double>(n) >= cfg.MinConfidence) break;
      if (taken.size() == 4) {  // a fifth cluster would be needed: no candidate
        taken.push_back(cluster);
        break;
      }
      taken.push_back(cluster);
      inside += k;
    }
    if (taken.empty() || taken.size() > 4) continue;
    if (static_cast<double>(inside) / static_cast<double>(n) < cfg.MinConfidence) continue;
    if (std::any_of(taken.begin(), taken.end(), isUnmatchable)) continue;
    std::sort(taken.begin(), taken.end());
    if (!passesFloors(kAllowOnly, n, static_cast<size_t>(n - inside))) continue;
    Candidate& c = out.emplace_back();
    c.Family = "allow-only";
    c.Service = service;
    c.Exceptions.reserve(static_cast<size_t>(n - inside));
    for (int64_t i = 0; i < n; ++i) {
      const minedEdge& e = group[i];
      if (!std::binary_search(taken.begin(), taken.end(), e.tgtCluster)) c.Exceptions.push_back(exceptionOf(e));
    }
    std::stable_sort(c.Exceptions.begin(), c.Exceptions.end(),
                     [](const Exception& x, const Exception& y) { return x.Name < y.Name; });
    std::string allowed;
    for (size_t i = 0; i < taken.size(); ++i) {
      if (i > 0) allowed += ", ";
      allowed += clusters[taken[i]];
    }
    c.Statement = statement(fmt::format("{}/{} {} edges leaving {}/ land in {}", inside, n, via, a, allowed));
    c.Numerator = inside;
    c.Denominator = n;
    c.Confidence = static_cast<double>(inside) / static_cast<double>(n);
    c.Identity = identityKey({"allow-only", service, a, via});
    c.Components.reserve(taken.size() + 1);
    c.Components.push_back(componentOf(aId));
    c.Rule = advisoryRule();
    c.Rule.id = intent::slug({"mined-allow", a, via});
    c.Rule.allow = c.Components[0].name;
    for (uint32_t t : taken) {
      c.Components.push_back(componentOf(t));
      c.Rule.only.push_back(c.Components.back().name);
    }
    c.Rule.via = std::string(via);
  }
}

}  // namespace tarvo::mining
