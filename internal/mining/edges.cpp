// The edge families: how the edges of one via kind leaving a directory
// cluster spread over the other clusters (forbid-edge and allow-only).
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>

#include "internal/intent/slug.h"
#include "internal/mining/scope.h"

namespace tarvo::mining {

namespace {

inline constexpr std::string_view kViaKinds[] = {"calls", "depends_on", "implements", "imports"};

// One edge between two clusters, kept small: a store of millions of
// relations gives millions of edges. The source's name and file are its
// member's.
struct minedEdge {
  const member* src = nullptr;
  std::string_view target;
  std::string_view tgtCluster;
  uint32_t srcClusterLen = 0;
  uint32_t via = 0;  // index into kViaKinds, whose order is byte order

  std::string_view source() const { return src->name; }
  std::string_view sourceFile() const { return src->file; }
  std::string_view srcCluster() const { return src->file.substr(0, srcClusterLen); }
};

int edgeViaIndex(std::string_view kind) {
  for (size_t i = 0; i < std::size(kViaKinds); ++i) {
    if (kind == kViaKinds[i]) return static_cast<int>(i);
  }
  return -1;
}

Exception edgeException(const minedEdge& e) {
  return Exception{std::string(e.source()) + " -> " + std::string(e.target), std::string(e.sourceFile()),
                   std::string(kViaKinds[e.via]) + " edge into " + std::string(e.tgtCluster)};
}

}  // namespace

std::vector<Candidate> scope::mineEdges() {
  // Name -> file of the member, the first member kind winning.
  std::unordered_map<std::string_view, std::string_view> fileOf;
  for (const auto& list : members) {
    for (const member& m : list) fileOf.try_emplace(m.name, m.file);
  }
  std::vector<minedEdge> edges;
  for (const auto& list : allFacts) {
    for (const member& m : list) {
      if (m.file.empty()) continue;
      const std::string_view src = clusterOf(m.file);
      if (src.empty()) continue;
      for (const facts::Relation& rel : m.fact->Rels()) {
        const int via = edgeViaIndex(rel.kind.view());
        if (via < 0) continue;
        auto it = fileOf.find(rel.target.view());
        if (it == fileOf.end()) continue;
        const std::string_view tgt = clusterOf(it->second);
        if (tgt.empty() || tgt == src) continue;
        edges.push_back(minedEdge{&m, it->first, tgt, static_cast<uint32_t>(src.size()), static_cast<uint32_t>(via)});
      }
    }
  }
  // Sorted by via, source and target; of equal ones the first met stays.
  std::stable_sort(edges.begin(), edges.end(), [](const minedEdge& a, const minedEdge& b) {
    if (a.via != b.via) return a.via < b.via;
    if (a.src->name != b.src->name) return a.src->name < b.src->name;
    return a.target < b.target;
  });
  edges.erase(std::unique(edges.begin(), edges.end(),
                          [](const minedEdge& a, const minedEdge& b) {
                            return a.via == b.via && a.src->name == b.src->name && a.target == b.target;
                          }),
              edges.end());
  std::map<std::pair<std::string_view, uint32_t>, std::vector<uint32_t>> groups;
  for (uint32_t i = 0; i < edges.size(); ++i) groups[{edges[i].srcCluster(), edges[i].via}].push_back(i);

  std::vector<Candidate> out;
  for (const auto& [key, group] : groups) {
    const std::string_view a = key.first;
    // A directory no path pattern can name is never proposed.
    if (unmatchablePath(a)) continue;
    const std::string_view via = kViaKinds[key.second];
    const int64_t n = static_cast<int64_t>(group.size());
    std::map<std::string_view, std::vector<uint32_t>> byTarget;
    for (uint32_t i : group) byTarget[edges[i].tgtCluster].push_back(i);

    // forbid-edge: a cluster that (almost) none of the edges reach.
    for (const auto& [b, into] : byTarget) {
      const int64_t k = static_cast<int64_t>(into.size());
      if (static_cast<double>(k) / static_cast<double>(n) > 1.0 - cfg.MinConfidence) continue;
      if (unmatchablePath(b)) continue;
      if (!passesFloors(kForbidEdge, n, static_cast<size_t>(k))) continue;
      Candidate c;
      c.Family = "forbid-edge";
      c.Service = service;
      c.Exceptions.reserve(into.size());
      for (uint32_t i : into) c.Exceptions.push_back(edgeException(edges[i]));
      for (uint32_t i : group) {
        if (c.Witnesses.size() == 3) break;
        const minedEdge& e = edges[i];
        if (e.tgtCluster == b) continue;
        c.Witnesses.push_back(Witness{std::string(e.source()), std::string(e.sourceFile()), std::string(e.target)});
      }
      c.Statement = statement(fmt::format("{}/{} {} edges leaving {}/ land outside {}/", n - k, n, via, a, b));
      c.Numerator = n - k;
      c.Denominator = n;
      c.Confidence = static_cast<double>(n - k) / static_cast<double>(n);
      c.Identity = identityKey({"forbid-edge", service, a, b, via});
      c.Components = {dirComponent(a), dirComponent(b)};
      c.Rule = advisoryRule();
      c.Rule.id = intent::slug({"mined-forbid", a, "to", b, via});
      c.Rule.forbid = c.Components[0].name;
      c.Rule.to = c.Components[1].name;
      c.Rule.via = std::string(via);
      c.Rule.because = minedBecause(c.Statement, c.Exceptions);
      out.push_back(std::move(c));
    }

    // allow-only: the few clusters that take nearly all of the edges.
    std::vector<std::pair<std::string_view, int64_t>> ranked;
    for (const auto& [b, into] : byTarget) ranked.emplace_back(b, static_cast<int64_t>(into.size()));
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
    std::vector<std::string_view> taken;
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
    if (std::any_of(taken.begin(), taken.end(), unmatchablePath)) continue;
    std::sort(taken.begin(), taken.end());
    if (!passesFloors(kAllowOnly, n, static_cast<size_t>(n - inside))) continue;
    Candidate c;
    c.Family = "allow-only";
    c.Service = service;
    for (uint32_t i : group) {
      const minedEdge& e = edges[i];
      if (!std::binary_search(taken.begin(), taken.end(), e.tgtCluster)) c.Exceptions.push_back(edgeException(e));
    }
    std::stable_sort(c.Exceptions.begin(), c.Exceptions.end(),
                     [](const Exception& x, const Exception& y) { return x.Name < y.Name; });
    std::string allowed;
    for (size_t i = 0; i < taken.size(); ++i) {
      if (i > 0) allowed += ", ";
      allowed += taken[i];
    }
    c.Statement = statement(fmt::format("{}/{} {} edges leaving {}/ land in {}", inside, n, via, a, allowed));
    c.Numerator = inside;
    c.Denominator = n;
    c.Confidence = static_cast<double>(inside) / static_cast<double>(n);
    c.Identity = identityKey({"allow-only", service, a, via});
    c.Components.push_back(dirComponent(a));
    c.Rule = advisoryRule();
    c.Rule.id = intent::slug({"mined-allow", a, via});
    c.Rule.allow = c.Components[0].name;
    for (std::string_view t : taken) {
      c.Components.push_back(dirComponent(t));
      c.Rule.only.push_back(c.Components.back().name);
    }
    c.Rule.via = std::string(via);
    c.Rule.because = minedBecause(c.Statement, c.Exceptions);
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace tarvo::mining
