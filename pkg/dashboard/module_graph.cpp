/*
 * Lays out a store's modules and their imports as boxes and edges with computed coordinates,
 * either as an overview of the most connected modules or as the neighbourhood of one focused
 * module. buildModuleGraphFocused runs the steps in order: collectModules gathers modules with
 * their distinct imports, the shown set is chosen and cut, layers are assigned, and boxes are
 * placed before edges are derived from them. In the overview condenseCycles first folds import
 * cycles into clusters, and dependencyLayers gives the resulting acyclic graph its columns.
 * Modules travel between the steps as indexes into one vector, so that vector must not be
 * reordered.
 */
#include "pkg/dashboard/module_graph.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include <fmt/core.h>

#include "internal/base/utf8_prefix.h"
#include "internal/explainers/common/module_graph.h"
#include "internal/facts/graph.h"
#include "internal/facts/store.h"

namespace tarvo::dashboard {

namespace {

// The working record of one module. Texts view the store's facts, which the
// build keeps alive.
struct moduleRaw {
  std::string_view name;
  std::string_view file;
  std::string_view repo;
  std::vector<int32_t> out;  // the modules it imports (indexes), each once
  int64_t in = 0;            // the modules that import it

  int64_t degree() const { return static_cast<int64_t>(out.size()) + in; }
  // The binary search relies on out being sorted, which collectModules sees to before it returns.
  bool imports(int32_t m) const { return std::binary_search(out.begin(), out.end(), m); }
};

// What condenseCycles finds among the shown modules. Keys are module
// indexes: a cluster is keyed by its representative.
struct condensedGraph {
  std::unordered_map<int32_t, int64_t> layer;                // key → layer
  std::map<int32_t, std::vector<int32_t>> clusters;          // representative → members, by name
  std::unordered_map<int32_t, int32_t> membership;           // member → representative
  std::unordered_map<int32_t, std::pair<int64_t, int64_t>> stats;  // representative → fan-in, fan-out

  // A module outside any cluster is its own key. The focused view leaves the condensed graph
  // empty, so there this returns every module unchanged.
  int32_t keyOf(int32_t m) const {
    auto it = membership.find(m);
    return it == membership.end() ? m : it->second;
  }
};

struct condensedRecord {
  int32_t key = 0;
  std::vector<int32_t> out;  // keys, each once
};

// The longest-path layer of every record (Kahn's order over records that
// form no cycle): each import points at least one layer to the right.
std::unordered_map<int32_t, int64_t> dependencyLayers(const std::vector<condensedRecord>& records) {
  // Take A importing B and C, and B importing C: A raises C to 1, then B raises it to 2. C joins
  // the queue once its last importer has been handled, so its layer is final before it is passed
  // on to what C imports.
  std::unordered_map<int32_t, int64_t> layer;
  std::unordered_map<int32_t, int64_t> indegree;
  std::unordered_map<int32_t, const condensedRecord*> record_of;
  for (const condensedRecord& r : records) {
    layer[r.key] = 0;
    indegree[r.key] = 0;
    record_of[r.key] = &r;
  }
  for (const condensedRecord& r : records) {
    for (int32_t t : r.out) {
      if (auto it = indegree.find(t); it != indegree.end()) ++it->second;
    }
  }
  std::vector<int32_t> queue;
  for (const condensedRecord& r : records) {
    if (indegree[r.key] == 0) queue.push_back(r.key);
  }
  // The queue grows inside the loop, hence the index rather than iterators; u is a copy because
  // push_back may move the elements.
  for (size_t head = 0; head < queue.size(); ++head) {
    const int32_t u = queue[head];
    for (int32_t t : record_of[u]->out) {
      if (!record_of.contains(t)) continue;
      layer[t] = std::max(layer[t], layer[u] + 1);
      if (--indegree[t] == 0) queue.push_back(t);
    }
  }
  return layer;
}

// Collapses every import cycle among the shown modules into a cluster and
// layers the condensed graph.
condensedGraph condenseCycles(const std::vector<moduleRaw>& mods, const std::vector<int32_t>& shown) {
  condensedGraph g;
  std::set<int32_t> shown_set(shown.begin(), shown.end());
  explainers::common::ModuleGraph successors;
  std::unordered_map<std::string_view, int32_t> index_of;
  for (int32_t s : shown) {
    index_of.emplace(mods[s].name, s);
    std::vector<std::string>& next = successors[std::string(mods[s].name)];
    for (int32_t t : mods[s].out) {
      if (t != s && shown_set.contains(t)) next.emplace_back(mods[t].name);
    }
  }
  for (const std::vector<std::string>& component : explainers::common::StronglyConnectedComponents(successors)) {
    if (component.size() < 2) continue;
    std::vector<int32_t> members;
    for (const std::string& name : component) members.push_back(index_of.at(name));
    std::sort(members.begin(), members.end(),
              [&](int32_t a, int32_t b) { return mods[a].name < mods[b].name; });
    // The member with the highest degree represents the cluster. Members are sorted by name and
    // the comparison is strict, so a tie goes to the first name. Degrees count imports among all
    // collected modules, not just the shown ones.
    int32_t rep = members.front();
    for (int32_t m : members) {
      if (mods[m].degree() > mods[rep].degree()) rep = m;
    }
    for (int32_t m : members) g.membership[m] = rep;
    g.clusters[rep] = std::move(members);
  }

  // Each key becomes one record, and imports inside a cluster are dropped, which leaves the
  // records free of cycles. If A and B import each other and B also imports C, B has degree 3
  // against A's 2 and represents both; what remains is the import from B to C, with layers 0 and
  // 1.
  std::vector<condensedRecord> records;
  std::unordered_map<int32_t, size_t> record_at;
  for (int32_t s : shown) {
    const int32_t ks = g.keyOf(s);
    // record_at holds positions rather than pointers, since records may reallocate as it grows.
    // The positions are stale once the sort below has run.
    auto [it, fresh] = record_at.try_emplace(ks, records.size());
    if (fresh) records.push_back(condensedRecord{ks, {}});
    for (int32_t t : mods[s].out) {
      if (!shown_set.contains(t)) continue;
      const int32_t kt = g.keyOf(t);
      std::vector<int32_t>& out = records[it->second].out;
      if (kt != ks && std::find(out.begin(), out.end(), kt) == out.end()) out.push_back(kt);
    }
  }
  std::sort(records.begin(), records.end(), [&](const condensedRecord& a, const condensedRecord& b) {
    return mods[a.key].name < mods[b.key].name;
  });
  if (!g.clusters.empty()) {
    std::unordered_map<int32_t, int64_t> fan_in;
    for (const condensedRecord& r : records) {
      for (int32_t t : r.out) ++fan_in[t];
    }
    // Cluster figures count distinct boxes, not single imports: three members that import the same
    // one outside module give a fan-out of 1.
    for (const condensedRecord& r : records) {
      if (g.clusters.contains(r.key)) {
        g.stats[r.key] = {fan_in[r.key], static_cast<int64_t>(r.out.size())};
      }
    }
  }
  g.layer = dependencyLayers(records);
  return g;
}

// The modules of the store and their imports; empty without module facts.
std::vector<moduleRaw> collectModules(const facts::FactList& all, const facts::Graph* graph) {
  std::vector<moduleRaw> mods;
  std::unordered_map<std::string_view, int32_t> index;
  for (const facts::Fact& f : all) {
    if (f.kind.view() != "module" || f.PropString("module_role").view() == "test") continue;
    // When several facts carry one name, the first supplies file and repository and the later ones
    // add no second module.
    if (index.try_emplace(f.name.view(), static_cast<int32_t>(mods.size())).second) {
      mods.push_back(moduleRaw{f.name.view(), f.file.view(), f.repo.view(), {}, 0});
    }
  }
  // Imports of the module itself and of names that were not collected are dropped, so out holds
  // valid indexes into mods.
  auto keep = [&](int32_t from, std::string_view kind, std::string_view target) {
    if (kind != "imports" || target == mods[from].name) return;
    if (auto it = index.find(target); it != index.end()) mods[from].out.push_back(it->second);
  };
  if (graph != nullptr) {
    // The graph keys edges by name, so each module's name is read once.
    for (size_t i = 0; i < mods.size(); ++i) {
      for (const facts::Edge& e : graph->ForwardEdges(mods[i].name)) {
        keep(static_cast<int32_t>(i), e.rel_kind.view(), e.target.view());
      }
    }
  } else {
    for (const facts::Fact& f : all) {
      if (f.kind.view() != "module") continue;
      auto it = index.find(f.name.view());
      if (it == index.end()) continue;
      for (const facts::Relation& r : f.Rels()) keep(it->second, r.kind.view(), r.target.view());
    }
  }
  for (moduleRaw& m : mods) {
    // Repeated imports are removed before in is counted, so a module that names the same import
    // twice adds 1 to its target's fan-in. The sorted order also serves moduleRaw::imports.
    std::sort(m.out.begin(), m.out.end());
    m.out.erase(std::unique(m.out.begin(), m.out.end()), m.out.end());
    for (int32_t t : m.out) ++mods[t].in;
  }
  return mods;
}

// Fan-in and fan-out cover all collected modules, so they can exceed the edges drawn at the box.
// The tooltip carries the full name because Display may be shortened.
moduleNode moduleBox(const moduleRaw& m, std::string_view role) {
  moduleNode n;
  n.Name = m.name;
  n.Display = moduleLabel(m.name);
  n.File = m.file;
  n.Repo = m.repo;
  n.Role = role;
  n.Tooltip = m.name;
  n.FanIn = m.in;
  n.FanOut = static_cast<int64_t>(m.out.size());
  n.Degree = n.FanIn + n.FanOut;
  return n;
}

void sortEdgesByEndpoints(std::vector<moduleEdge>& edges) {
  std::stable_sort(edges.begin(), edges.end(), [](const moduleEdge& a, const moduleEdge& b) {
    if (a.Source != b.Source) return a.Source < b.Source;
    return a.Target < b.Target;
  });
}

}  // namespace

std::string moduleNode::MembersAttr() const {
  std::string out;
  for (size_t i = 0; i < Members.size(); ++i) {
    if (i > 0) out += '|';
    out += Members[i];
  }
  return out;
}

// Lengths are in bytes. A name under 26 stays whole; a longer one is reduced to its last two path
// segments if those fit, so "internal/explainers/common/module_graph" becomes
// "common/module_graph". Otherwise the label is an ellipsis and at most 24 bytes of the tail.
std::string moduleLabel(std::string_view name) {
  constexpr size_t kShort = 26;
  if (name.size() < kShort) return std::string(name);
  if (const size_t last = name.rfind('/'); last != std::string_view::npos) {
    // With the last slash at 0, last - 1 would wrap round to the largest size_t and the search
    // would find that same slash again.
    const size_t before = last == 0 ? std::string_view::npos : name.rfind('/', last - 1);
    const std::string_view two = before == std::string_view::npos ? name : name.substr(before + 1);
    if (two.size() < kShort) return std::string(two);
  }
  // The tail is cut by bytes; a character the cut would split is dropped
  // whole, so the label stays valid UTF-8.
  return "\u2026" + std::string(base::utf8_suffix(name, 24));
}

// members includes the representative, so a cluster of three reads "+2".
std::string clusterLabel(std::string_view representative, const std::vector<std::string>& members) {
  return fmt::format("\u27f2 {} +{}", moduleLabel(representative), static_cast<int64_t>(members.size()) - 1);
}

std::string clusterTooltip(const std::vector<std::string>& members) {
  std::string joined;
  for (size_t i = 0; i < members.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += members[i];
  }
  return fmt::format(
      "{} modules import each other in a cycle: {}\nClick to see them, or click a name to explore just that one.",
      members.size(), joined);
}

// Gives null without a store, modules or imports. An empty focus or a name that is not found
// yields the overview; FocusName still holds the requested name, so Focused tells whether it was
// found.
std::shared_ptr<const moduleGraphView> buildModuleGraphFocused(const facts::Store* store, std::string_view focus) {
  if (store == nullptr) return nullptr;
  const facts::FactList all = store->FactsRef();
  const std::shared_ptr<const facts::Graph> graph = store->GetGraph();
  const std::vector<moduleRaw> mods = collectModules(all, graph.get());
  if (mods.empty()) return nullptr;

  std::vector<int32_t> connected;
  for (size_t i = 0; i < mods.size(); ++i) {
    if (mods[i].degree() > 0) connected.push_back(static_cast<int32_t>(i));
  }
  if (connected.empty()) return nullptr;
  // This order decides which modules survive the size limits and the row order within a column;
  // the name makes ties repeatable.
  std::sort(connected.begin(), connected.end(), [&](int32_t a, int32_t b) {
    if (mods[a].degree() != mods[b].degree()) return mods[a].degree() > mods[b].degree();
    return mods[a].name < mods[b].name;
  });

  auto view = std::make_shared<moduleGraphView>();
  view->Total = static_cast<int64_t>(connected.size());
  view->FocusName = focus;
  const size_t searchable = std::min(connected.size(), kSearchModules);
  view->AllModules.reserve(searchable);
  for (size_t i = 0; i < searchable; ++i) view->AllModules.emplace_back(mods[connected[i]].name);
  view->AllModulesTruncated = connected.size() > kSearchModules;

  int32_t focus_index = -1;
  if (!focus.empty()) {
    // The search covers all modules, not just the connected ones, so a module without imports can
    // be focused and is then shown alone.
    for (size_t i = 0; i < mods.size(); ++i) {
      if (mods[i].name == focus) {
        focus_index = static_cast<int32_t>(i);
        break;
      }
    }
  }
  view->Focused = focus_index >= 0;

  std::vector<int32_t> shown;
  std::vector<bool> consumer(mods.size(), false);
  if (view->Focused) {
    std::vector<bool> wanted(mods.size(), false);
    for (int32_t t : mods[focus_index].out) wanted[t] = true;
    // A module that both imports the focus and is imported by it counts as a consumer and goes to
    // the left; the focus's import of it is then drawn backwards as a curve.
    for (int32_t c : connected) {
      if (mods[c].imports(focus_index)) wanted[c] = consumer[c] = true;
    }
    // The focus goes first and its neighbours follow by degree, so the limit below cuts from the
    // least connected end.
    shown.push_back(focus_index);
    for (int32_t c : connected) {
      if (c != focus_index && wanted[c]) shown.push_back(c);
    }
  } else {
    shown = connected;
  }
  shown.resize(std::min(shown.size(), view->Focused ? kNeighbourhoodModules : kOverviewModules));
  view->Limited = static_cast<int64_t>(shown.size()) < view->Total;

  // Layers and roles, by key (a cluster member's key is its representative).
  condensedGraph condensed;
  std::unordered_map<int32_t, int64_t> layer_of;
  std::unordered_map<int32_t, std::string_view> role_of;
  if (view->Focused) {
    for (int32_t s : shown) {
      if (s == focus_index) {
        layer_of[s] = 1;
        role_of[s] = "selected";
      } else if (consumer[s]) {
        layer_of[s] = 0;
        role_of[s] = "consumer";
      } else {
        layer_of[s] = 2;
        role_of[s] = "dependency";
      }
    }
  } else {
    condensed = condenseCycles(mods, shown);
    layer_of = condensed.layer;
    for (int32_t s : shown) role_of[s] = "module";
  }
  view->ClusterCount = static_cast<int64_t>(condensed.clusters.size());

  std::vector<std::vector<int32_t>> columns;
  std::set<int32_t> placed;
  int64_t highest = 0;
  for (int32_t s : shown) {
    const int32_t key = condensed.keyOf(s);
    // A cluster is placed once, at its first member in shown. A column can stay empty: a focus
    // that nothing imports still stands in column 1.
    if (!placed.insert(key).second) continue;
    const int64_t layer = layer_of.at(key);
    highest = std::max(highest, layer);
    if (columns.size() <= static_cast<size_t>(layer)) columns.resize(static_cast<size_t>(layer) + 1);
    columns[static_cast<size_t>(layer)].push_back(key);
  }
  size_t tallest = 0;
  for (const auto& column : columns) tallest = std::max(tallest, column.size());
  view->Width = kModuleColumnPitch * highest + 210;
  view->Height = kModuleRowPitch * static_cast<int64_t>(tallest) + 22;

  std::unordered_map<int32_t, int64_t> node_of;  // key → node id
  for (size_t k = 0; k < columns.size(); ++k) {
    for (size_t r = 0; r < columns[k].size(); ++r) {
      const int32_t key = columns[k][r];
      moduleNode n;
      if (auto cluster = condensed.clusters.find(key); cluster != condensed.clusters.end()) {
        n.Name = mods[key].name;
        for (int32_t m : cluster->second) n.Members.emplace_back(mods[m].name);
        n.Display = clusterLabel(n.Name, n.Members);
        n.Role = "cluster";
        n.Tooltip = clusterTooltip(n.Members);
        const auto [fan_in, fan_out] = condensed.stats[key];
        n.FanIn = fan_in;
        n.FanOut = fan_out;
        n.Degree = fan_in + fan_out;
      } else {
        n = moduleBox(mods[key], role_of.at(key));
      }
      // The ID is the box's position in Nodes. The edge code below looks boxes up by it, so Nodes
      // must keep this order.
      n.ID = static_cast<int64_t>(view->Nodes.size());
      n.X = kModuleColumnPitch * static_cast<int64_t>(k) + kModuleMargin;
      n.Y = kModuleRowPitch * static_cast<int64_t>(r) + kModuleMargin;
      node_of[key] = n.ID;
      view->Nodes.push_back(std::move(n));
    }
  }

  std::set<std::pair<int64_t, int64_t>> drawn;
  for (int32_t s : shown) {
    const int32_t ks = condensed.keyOf(s);
    for (int32_t t : mods[s].out) {
      const int32_t kt = condensed.keyOf(t);
      if (ks == kt) continue;
      auto from = node_of.find(ks);
      auto to = node_of.find(kt);
      if (from == node_of.end() || to == node_of.end()) continue;
      // Several imports between the same two boxes, as from different members of a cluster,
      // collapse into one edge.
      if (!drawn.emplace(from->second, to->second).second) continue;
      const moduleNode& a = view->Nodes[static_cast<size_t>(from->second)];
      const moduleNode& b = view->Nodes[static_cast<size_t>(to->second)];
      moduleEdge e;
      e.Source = a.ID;
      e.Target = b.ID;
      e.X1 = a.X + kModuleBoxWidth;
      e.Y1 = a.Y + kModuleBoxHeight / 2;
      e.Y2 = b.Y + kModuleBoxHeight / 2;
      // In the overview layers rise along each import between boxes, so the edge runs straight
      // from the right side of a to the left side of b.
      if (b.X > a.X) {
        e.X2 = b.X;
      } else {
        // Back or within a column (only in a neighbourhood): a curve that
        // bulges to the right of both boxes.
        e.X2 = b.X + kModuleBoxWidth;
        e.Curve = true;
        // The bulge grows with the vertical distance and stops at 190: boxes 90 apart give 90 / 3
        // + 20 = 50, while boxes 600 apart would give 220 and are held to 190.
        e.CX = std::max(a.X, b.X) + kModuleBoxWidth + std::min(std::abs(b.Y - a.Y) / 3 + 20, int64_t{190});
        e.CY = (a.Y + b.Y + kModuleBoxHeight) / 2;
        view->Width = std::max(view->Width, e.CX + kModuleMargin);
      }
      e.SourceName = a.Name;
      e.TargetName = b.Name;
      e.SourceFile = a.File;
      e.TargetFile = b.File;
      view->Edges.push_back(std::move(e));
    }
  }
  sortEdgesByEndpoints(view->Edges);

  // A neighbourhood keeps all its edges; the overview keeps those whose two ends have the highest
  // degrees together. The sort is stable over the endpoint order, so ties at the cut resolve the
  // same way each time.
  if (!view->Focused && view->Edges.size() > kOverviewEdges) {
    view->OmittedEdges = static_cast<int64_t>(view->Edges.size() - kOverviewEdges);
    auto weight = [&](const moduleEdge& e) {
      return view->Nodes[static_cast<size_t>(e.Source)].Degree + view->Nodes[static_cast<size_t>(e.Target)].Degree;
    };
    std::stable_sort(view->Edges.begin(), view->Edges.end(),
                     [&](const moduleEdge& a, const moduleEdge& b) { return weight(a) > weight(b); });
    view->Edges.resize(kOverviewEdges);
    // The cut left the edges ordered by weight, so endpoint order is restored before the last
    // sort, which keeps it among edges of equal CX.
    sortEdgesByEndpoints(view->Edges);
  }
  // Curves, the largest control points first, are drawn before the straight
  // edges, which keep their order.
  std::stable_sort(view->Edges.begin(), view->Edges.end(),
                   [](const moduleEdge& a, const moduleEdge& b) { return a.CX > b.CX; });
  return view;
}

}  // namespace tarvo::dashboard
