// The edge families: how the edges of one via kind leaving a directory
// cluster spread over the other clusters (forbid-edge and allow-only).
//
// The edges counted are the ones an adopted rule judges, placed as the
// constraints evaluator places them: a cluster's component (its directory
// and everything under it) holds the facts of every file below it, so a
// file at the top of a directory that also has subdirectory clusters lies
// in two clusters; a target lands in every cluster a member fact bearing its
// name stands in, and a path-valued target (an import of a file, a class)
// in the cluster of the file it grounds on; a target that names nothing
// measured lands nowhere and is not counted, one that is measured but
// stands in no cluster lands outside every cluster.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <unordered_map>

#include "internal/explainers/constraints/grounding.h"
#include "internal/explainers/constraints/members.h"
#include "internal/explainers/constraints/witness.h"
#include "internal/intent/slug.h"
#include "internal/mining/placement.h"
#include "internal/mining/scope.h"

namespace tarvo::mining {

namespace {

inline constexpr std::string_view kViaKinds[] = {"calls", "depends_on", "implements", "imports"};
inline constexpr uint32_t kEdgeNoCluster = UINT32_MAX;
inline constexpr uint32_t kEdgeUnknown = UINT32_MAX;

int edgeViaIndex(std::string_view kind) {
  for (size_t i = 0; i < std::size(kViaKinds); ++i) {
    if (kind == kViaKinds[i]) return static_cast<int>(i);
  }
  return -1;
}

// Texts (source names and targets) numbered as met, then ranked in byte
// order once all are known, so that comparing ranks compares texts.
class edgeTexts {
 public:
  uint32_t id(std::string_view text) {
    auto [it, fresh] = ids_.try_emplace(text, static_cast<uint32_t>(texts_.size()));
    if (fresh) texts_.push_back(text);
    return it->second;
  }
  std::string_view text(uint32_t id) const { return texts_[id]; }
  size_t size() const { return texts_.size(); }
  std::vector<uint32_t> ranks() const {
    std::vector<uint32_t> order(texts_.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) { return texts_[a] < texts_[b]; });
    std::vector<uint32_t> rank(texts_.size());
    for (uint32_t r = 0; r < order.size(); ++r) rank[order[r]] = r;
    return rank;
  }

 private:
  std::unordered_map<std::string_view, uint32_t> ids_;
  std::vector<std::string_view> texts_;
};

// The clusters of the scope in byte order, and for each the cluster that
// holds it (the directory above a two-level cluster, when files stand at
// its top too), so that a cluster's component holds what it holds.
struct edgeClusters {
  std::vector<std::string_view> names;
  std::unordered_map<std::string_view, uint32_t> ids;
  std::vector<uint32_t> parent;

  explicit edgeClusters(const std::vector<std::string_view>& files) {
    for (std::string_view file : files) {
      const std::string_view c = clusterOf(file);
      if (!c.empty() && ids.try_emplace(c, 0).second) names.push_back(c);
    }
    std::sort(names.begin(), names.end());
    parent.assign(names.size(), kEdgeNoCluster);
    for (uint32_t i = 0; i < names.size(); ++i) ids[names[i]] = i;
    for (uint32_t i = 0; i < names.size(); ++i) {
      const size_t slash = names[i].find('/');
      if (slash == std::string_view::npos) continue;
      if (auto it = ids.find(names[i].substr(0, slash)); it != ids.end()) parent[i] = it->second;
    }
  }
  uint32_t of(std::string_view file) const {
    const std::string_view c = clusterOf(file);
    if (c.empty()) return kEdgeNoCluster;
    auto it = ids.find(c);
    return it == ids.end() ? kEdgeNoCluster : it->second;
  }
};

// Where an edge lands: the clusters its target stands in (its own and the
// ones holding them), ascending, and the first own one for the detail.
struct edgeLanding {
  std::vector<uint32_t> owns;
  std::vector<uint32_t> in;
  uint32_t own = kEdgeNoCluster;

  bool contains(uint32_t c) const { return std::binary_search(in.begin(), in.end(), c); }
};

// Landings interned, so an edge holds a number and equal ones share.
class edgeLandings {
 public:
  explicit edgeLandings(const edgeClusters& clusters) : clusters_(clusters) {}

  // The landing of the own clusters given (any order, repeats allowed).
  uint32_t of(std::vector<uint32_t> own) {
    std::sort(own.begin(), own.end());
    own.erase(std::unique(own.begin(), own.end()), own.end());
    std::string key(reinterpret_cast<const char*>(own.data()), own.size() * sizeof(uint32_t));
    auto [it, fresh] = ids_.try_emplace(std::move(key), static_cast<uint32_t>(landings_.size()));
    if (!fresh) return it->second;
    edgeLanding l;
    l.own = own.empty() ? kEdgeNoCluster : own.front();
    l.owns = own;
    l.in = own;
    for (uint32_t c : own) {
      if (clusters_.parent[c] != kEdgeNoCluster) l.in.push_back(clusters_.parent[c]);
    }
    std::sort(l.in.begin(), l.in.end());
    l.in.erase(std::unique(l.in.begin(), l.in.end()), l.in.end());
    landings_.push_back(std::move(l));
    return it->second;
  }
  const edgeLanding& operator[](uint32_t id) const { return landings_[id]; }

 private:
  const edgeClusters& clusters_;
  std::unordered_map<std::string, uint32_t> ids_;
  std::vector<edgeLanding> landings_;
};

// One judged edge of a group: its source member, target, and landing.
// An inner edge's target stands in the group's own cluster as well as
// elsewhere: it leaves nothing, yet a forbid rule of a cluster it also
// lands in judges it.
struct minedEdge {
  const member* src = nullptr;
  uint32_t target = 0;   // text id
  uint32_t landing = 0;  // landing id
  bool inner = false;
};

// The sort key of an edge in a group: source cluster, via, source name and
// target ranks, then the position met, which keeps equal edges in the order
// met.
struct edgeSortKey {
  uint32_t cluster;
  uint32_t via;
  uint32_t source;
  uint32_t target;
  uint32_t at;
  bool operator<(const edgeSortKey& o) const {
    if (cluster != o.cluster) return cluster < o.cluster;
    if (via != o.via) return via < o.via;
    if (source != o.source) return source < o.source;
    if (target != o.target) return target < o.target;
    return at < o.at;
  }
  bool sameEdge(const edgeSortKey& o) const {
    return cluster == o.cluster && via == o.via && source == o.source && target == o.target;
  }
};

void edgeAppend(std::string& out, std::initializer_list<std::string_view> parts) {
  size_t n = 0;
  for (std::string_view p : parts) n += p.size();
  out.reserve(n);
  for (std::string_view p : parts) out.append(p);
}

// Whether a member fact at the file of a file's reference fact makes the
// same edge: the constraints evaluator judges the member's edge alone.
class edgeRestatements {
 public:
  explicit edgeRestatements(const scope& s) {
    for (size_t k = 0; k < kMemberKindCount; ++k) {
      for (const member& m : s.allFacts[k]) {
        if (!m.file.empty()) byFile_[m.fact->file.view()].push_back(m.fact);
      }
    }
  }
  bool restated(const facts::Fact& carrier, const facts::Relation& rel) const {
    if (carrier.kind.view() != "file_ref") return false;
    auto it = byFile_.find(carrier.file.view());
    if (it == byFile_.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(), [&](const facts::Fact* f) {
      return f->HasRelation(rel.kind.view(), rel.target.view());
    });
  }

 private:
  std::unordered_map<std::string_view, std::vector<const facts::Fact*>> byFile_;
};

}  // namespace

void scope::mineEdges(candidateQueue& out) {
  const edgeClusters clusters(files);
  edgeLandings landings(clusters);

  // Member name -> the clusters its member facts stand in.
  std::unordered_map<std::string_view, std::vector<uint32_t>> memberClusters;
  auto addMember = [&](const member& m) {
    if (m.file.empty()) return;
    std::vector<uint32_t>& at = memberClusters[m.name];
    const uint32_t c = clusters.of(m.file);
    if (c != kEdgeNoCluster && std::find(at.begin(), at.end(), c) == at.end()) at.push_back(c);
  };
  for (size_t k = 0; k < kMemberKindCount; ++k) {
    for (const member& m : allFacts[k]) addMember(m);
  }
  for (const member& m : carriers) {
    if (m.fact->kind.view() == "service") addMember(m);
  }

  // The sources: member facts, dependencies that are not roll-ups of other
  // edges, and the other carriers, each list in name-then-file order.
  std::vector<const std::vector<member>*> sources;
  for (const auto& list : allFacts) sources.push_back(&list);
  sources.push_back(&carriers);
  std::optional<edgeRestatements> restatements;
  if (!carriers.empty()) restatements.emplace(*this);

  edgeTexts texts;
  // Per target text: its landing from member names, and whether something
  // measured bears it; both asked once.
  std::vector<uint32_t> nameLanding;
  std::vector<int8_t> nameMeasured;
  auto byName = [&](uint32_t target) {
    if (target >= nameLanding.size()) {
      nameLanding.resize(texts.size(), kEdgeUnknown);
      nameMeasured.resize(texts.size(), -1);
    }
    if (nameLanding[target] == kEdgeUnknown) {
      const std::string_view name = texts.text(target);
      auto it = memberClusters.find(name);
      nameLanding[target] = landings.of(it == memberClusters.end() ? std::vector<uint32_t>{} : it->second);
      nameMeasured[target] = it != memberClusters.end() || place->measured(name) ? 1 : 0;
    }
  };
  // A path-valued target's landing depends on the edge's repository too:
  // kept per target for the last repository asked.
  struct pathSlot {
    const char* repo = nullptr;
    uint32_t landing = kEdgeUnknown;
    bool grounded = false;
  };
  std::vector<pathSlot> byPath;
  std::vector<uint32_t> own;

  std::vector<minedEdge> edges;
  std::vector<edgeSortKey> keys;
  for (const std::vector<member>* list : sources) {
    const bool dependencies = list == &allFacts[kDependencyList];
    for (const member& m : *list) {
      if (m.file.empty()) continue;
      const facts::Fact& f = *m.fact;
      if (dependencies && explainers::constraints::summaryEdgeFact(f)) continue;
      std::array<uint32_t, 2> from{clusters.of(m.file), kEdgeNoCluster};
      if (from[0] == kEdgeNoCluster) continue;
      from[1] = clusters.parent[from[0]];
      uint32_t source = kEdgeUnknown;
      const std::string_view targetFile = f.PropString("target_file").view();
      for (const facts::Relation& rel : f.Rels()) {
        const int via = edgeViaIndex(rel.kind.view());
        if (via < 0) continue;
        if (restatements && restatements->restated(f, rel)) continue;
        const uint32_t target = texts.id(rel.target.view());
        byName(target);
        uint32_t landing = nameLanding[target];
        bool measured = nameMeasured[target] == 1;
        if (!targetFile.empty()) {
          // The edge names the file its target stands at: only the member
          // facts there count.
          own.clear();
          for (size_t k = 0; k < kMemberKindCount; ++k) {
            for (auto it = std::lower_bound(allFacts[k].begin(), allFacts[k].end(), rel.target.view(),
                                            [](const member& x, std::string_view n) { return x.name < n; });
                 it != allFacts[k].end() && it->name == rel.target.view(); ++it) {
              if (it->file == targetFile) own.push_back(clusters.of(it->file));
            }
          }
          std::erase(own, kEdgeNoCluster);
          landing = landings.of(own);
        }
        if (explainers::constraints::pathTargetEdge(rel.kind.view(), f)) {
          if (target >= byPath.size()) byPath.resize(texts.size());
          pathSlot& slot = byPath[target];
          if (slot.landing == kEdgeUnknown || slot.repo != f.repo.c_str()) {
            own.clear();
            slot.repo = f.repo.c_str();
            slot.grounded = place->groundedPaths(rel.kind.view(), rel.target.view(), f, [&](std::string_view path) {
              std::string_view rel_path = path;
              const std::string_view repo = f.repo.view();
              if (!repo.empty() && path.size() > repo.size() && path.starts_with(repo) && path[repo.size()] == '/') {
                rel_path.remove_prefix(repo.size() + 1);
              }
              const uint32_t c = clusters.of(rel_path);
              if (c != kEdgeNoCluster) own.push_back(c);
            });
            slot.landing = landings.of(own);
          }
          if (slot.grounded) {
            measured = true;
            if (!landings[slot.landing].owns.empty()) {
              own.assign(landings[landing].owns.begin(), landings[landing].owns.end());
              own.insert(own.end(), landings[slot.landing].owns.begin(), landings[slot.landing].owns.end());
              landing = landings.of(own);
            }
          }
        }
        if (!measured) continue;
        if (source == kEdgeUnknown) source = texts.id(m.name);
        const edgeLanding& l = landings[landing];
        for (uint32_t a : from) {
          if (a == kEdgeNoCluster) continue;
          const bool inner = l.contains(a);
          if (inner && std::none_of(l.in.begin(), l.in.end(), [&](uint32_t b) {
                return b != a && b != clusters.parent[a];
              })) {
            continue;
          }
          keys.push_back(edgeSortKey{a, static_cast<uint32_t>(via), source, target, static_cast<uint32_t>(edges.size())});
          edges.push_back(minedEdge{&m, target, landing, inner});
        }
      }
    }
  }
  std::vector<pathSlot>().swap(byPath);

  // Sorted by cluster, via, source and target; of equal ones the first met
  // stays.
  const std::vector<uint32_t> rank = texts.ranks();
  for (edgeSortKey& k : keys) {
    k.source = rank[k.source];
    k.target = rank[k.target];
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end(), [](const edgeSortKey& a, const edgeSortKey& b) { return a.sameEdge(b); }),
             keys.end());

  std::vector<int8_t> unmatchable(clusters.names.size(), -1);
  auto isUnmatchable = [&](uint32_t c) {
    if (unmatchable[c] < 0) unmatchable[c] = unmatchablePath(clusters.names[c]) ? 1 : 0;
    return unmatchable[c] == 1;
  };
  std::vector<std::optional<MinedComponent>> components(clusters.names.size());
  auto componentOf = [&](uint32_t c) -> const MinedComponent& {
    if (!components[c]) components[c] = dirComponent(clusters.names[c]);
    return *components[c];
  };
  auto targetDetail = [&](std::string_view via, const minedEdge& e) {
    const uint32_t c = landings[e.landing].own;
    return c == kEdgeNoCluster ? fmt::format("{} edge into no directory cluster", via)
                               : fmt::format("{} edge into {}", via, clusters.names[c]);
  };

  std::vector<minedEdge> group;
  std::vector<uint32_t> perTarget(clusters.names.size(), 0);
  std::vector<uint32_t> perInner(clusters.names.size(), 0);
  std::vector<uint32_t> touched;
  for (size_t start = 0; start < keys.size();) {
    size_t end = start;
    while (end < keys.size() && keys[end].cluster == keys[start].cluster && keys[end].via == keys[start].via) ++end;
    group.clear();
    for (size_t i = start; i < end; ++i) group.push_back(edges[keys[i].at]);
    const uint32_t aId = keys[start].cluster;
    const std::string_view via = kViaKinds[keys[start].via];
    start = end;
    // A directory no path pattern can name is never proposed.
    if (isUnmatchable(aId)) continue;
    const std::string_view a = clusters.names[aId];
    // The edges leaving the cluster.
    const int64_t leaving = std::count_if(group.begin(), group.end(), [](const minedEdge& e) { return !e.inner; });
    if (leaving == 0) continue;

    // The edges of the group by target cluster, in cluster order: leaving
    // ones, and inner ones apart.
    touched.clear();
    for (const minedEdge& e : group) {
      for (uint32_t b : landings[e.landing].in) {
        if (b == aId) continue;
        if (perTarget[b] == 0 && perInner[b] == 0) touched.push_back(b);
        ++(e.inner ? perInner[b] : perTarget[b]);
      }
    }
    std::sort(touched.begin(), touched.end());

    // forbid-edge: a cluster that (almost) none of the edges reach. The
    // directory holding the group's own is not one: its component holds
    // every edge inside the group's cluster too. The edges judged are the
    // leaving ones and the inner ones that land in it too.
    for (uint32_t bId : touched) {
      if (bId == clusters.parent[aId]) continue;
      const int64_t k = perTarget[bId] + perInner[bId];
      const int64_t n = leaving + perInner[bId];
      if (static_cast<double>(k) / static_cast<double>(n) > 1.0 - cfg.MinConfidence) continue;
      if (isUnmatchable(bId)) continue;
      if (!passesFloors(kForbidEdge, n, static_cast<size_t>(k))) continue;
      const std::string_view b = clusters.names[bId];
      // Built in place: a run gathers hundreds of thousands.
      Candidate& c = out.emplace_back();
      c.Family = "forbid-edge";
      c.Service = service;
      c.Exceptions.reserve(static_cast<size_t>(k));
      c.Witnesses.reserve(3);
      for (const minedEdge& e : group) {
        if (!landings[e.landing].contains(bId)) {
          if (!e.inner && c.Witnesses.size() < 3) {
            c.Witnesses.push_back(
                Witness{std::string(e.src->name), std::string(e.src->file), std::string(texts.text(e.target))});
          }
          continue;
        }
        Exception& x = c.Exceptions.emplace_back();
        x.Name = explainers::constraints::edgeEnds(e.src->name, texts.text(e.target));
        x.File.assign(e.src->file);
        if (c.Exceptions.size() == 1) {
          edgeAppend(x.Detail, {via, " edge into ", b});
        } else {
          x.Detail = c.Exceptions.front().Detail;
        }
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

    // allow-only: the few clusters that take nearly all of the edges, taken
    // by count; an edge landing in a cluster taken already is not counted
    // again, and a cluster adding none is passed over.
    // Inner edges are the group's own cluster's: allowed already.
    const int64_t n = leaving;
    std::erase_if(group, [](const minedEdge& e) { return e.inner; });
    std::vector<std::pair<uint32_t, int64_t>> ranked;
    ranked.reserve(touched.size());
    for (uint32_t b : touched) {
      if (perTarget[b] > 0) ranked.emplace_back(b, static_cast<int64_t>(perTarget[b]));
    }
    for (uint32_t b : touched) perTarget[b] = perInner[b] = 0;
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
    std::vector<uint32_t> taken;
    std::vector<bool> covered(group.size(), false);
    int64_t inside = 0;
    bool tooMany = false;
    for (const auto& [cluster, k] : ranked) {
      if (static_cast<double>(inside) / static_cast<double>(n) >= cfg.MinConfidence) break;
      // The directory holding the group's own says nothing of where its
      // edges go: its siblings are named instead.
      if (cluster == clusters.parent[aId]) continue;
      int64_t added = 0;
      for (size_t i = 0; i < group.size(); ++i) {
        if (!covered[i] && landings[group[i].landing].contains(cluster)) ++added;
      }
      if (added == 0) continue;
      if (taken.size() == 4) {  // a fifth cluster would be needed: no candidate
        tooMany = true;
        break;
      }
      taken.push_back(cluster);
      for (size_t i = 0; i < group.size(); ++i) {
        if (!covered[i] && landings[group[i].landing].contains(cluster)) covered[i] = true;
      }
      inside += added;
    }
    if (taken.empty() || tooMany) continue;
    if (static_cast<double>(inside) / static_cast<double>(n) < cfg.MinConfidence) continue;
    if (std::any_of(taken.begin(), taken.end(), isUnmatchable)) continue;
    std::sort(taken.begin(), taken.end());
    if (!passesFloors(kAllowOnly, n, static_cast<size_t>(n - inside))) continue;
    Candidate& c = out.emplace_back();
    c.Family = "allow-only";
    c.Service = service;
    c.Exceptions.reserve(static_cast<size_t>(n - inside));
    for (size_t i = 0; i < group.size(); ++i) {
      if (covered[i]) continue;
      const minedEdge& e = group[i];
      Exception& x = c.Exceptions.emplace_back();
      x.Name = explainers::constraints::edgeEnds(e.src->name, texts.text(e.target));
      x.File.assign(e.src->file);
      x.Detail = targetDetail(via, e);
    }
    std::stable_sort(c.Exceptions.begin(), c.Exceptions.end(),
                     [](const Exception& x, const Exception& y) { return x.Name < y.Name; });
    std::string allowed;
    for (size_t i = 0; i < taken.size(); ++i) {
      if (i > 0) allowed += ", ";
      allowed += clusters.names[taken[i]];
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
