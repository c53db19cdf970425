/*
 * Reports what importing each top-level Python package loads, and which package initialisations
 * are responsible for much of it. Explain builds the file graph, renumbers it with indexGraph so
 * that walks can use plain arrays, and then treats entry points one by one. A breadth-first walk
 * feeds the summary insight, and a dominator computation finds the __init__.py files through which
 * many others are exclusively reached. The index points into the external import table, so that
 * table must outlive it. Insights from all entry points are ranked together and capped at the end.
 */
#include "internal/explainers/importclosure/importclosure.h"

#include <algorithm>
#include <deque>
#include <set>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "internal/explainers/common/cap.h"

namespace tarvo::explainers::importclosure {

namespace {

using facts::Evidence;
using facts::Insight;

constexpr std::string_view kClosureInitFile = "/__init__.py";
// An initialisation is reported when it alone reaches more than this many.
constexpr size_t kClosureMinLost = 10;
// Limits how many initialisations are reported for one entry point.
constexpr size_t kClosureMaxHits = 5;
// Limits the files shown as evidence; the counts in the title and metrics still cover all of them.
constexpr size_t kClosureLostEvidence = 8;

Evidence closureFileEvidence(std::string_view file, std::string detail) {
  Evidence ev;
  ev.file = file;
  ev.detail = std::move(detail);
  return ev;
}

Evidence closureFactEvidence(std::string_view fact, std::string detail) {
  Evidence ev;
  ev.fact = fact;
  ev.detail = std::move(detail);
  return ev;
}

std::string closureJoin(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// The entry point's walk: files in breadth-first order with their hops.
struct closureWalk {
  std::vector<int> order;
  std::vector<int> hops;  // by position in order
};

closureWalk walkFrom(const closureIndex& index, int entry) {
  closureWalk w;
  // Indexed by file id, with -1 for a file not yet reached. The result is rewritten below to
  // follow positions in order, so callers can step through both lists together.
  std::vector<int> hop(index.files.size(), -1);
  hop[entry] = 0;
  w.order.push_back(entry);
  // The order list serves as its own queue: it grows while the loop reads it, and the loop ends
  // when no new file is added. Access is by index because growth can move the elements.
  for (size_t i = 0; i < w.order.size(); ++i) {
    const int at = w.order[i];
    for (int to : index.next[at]) {
      if (hop[to] >= 0) continue;
      hop[to] = hop[at] + 1;
      w.order.push_back(to);
    }
  }
  w.hops.reserve(w.order.size());
  for (int id : w.order) w.hops.push_back(hop[id]);
  return w;
}

// Describes one entry point's load. The loaded count includes the entry file itself, and the share
// in percent relates only files inside the package to the package's known files.
Insight summary(std::string_view entry, std::string_view dir, const closureIndex& index,
                const closureWalk& walk, size_t total, const ExternalDistances& extDist) {
  const size_t loaded = walk.order.size();
  const std::string init = std::string(dir) + std::string(kClosureInitFile);
  const std::string prefix = std::string(dir) + "/";
  size_t inPackage = 0;
  int depth = 0;
  for (size_t i = 0; i < walk.order.size(); ++i) {
    const std::string_view file = index.files[walk.order[i]];
    if (file == init || file.starts_with(prefix)) ++inPackage;
    depth = std::max(depth, walk.hops[i]);
  }
  // Whole-number division rounds down, so 2 of 3 files give 66. The check avoids dividing by zero.
  const size_t percent = total >= 1 ? inPackage * 100 / total : 0;

  Insight in;
  std::vector<Evidence> evidence;
  evidence.push_back(closureFileEvidence(
      entry, fmt::format("entry point: {} modules load when this package is imported", loaded)));
  // Sorted names keep the evidence order independent of the map's own order.
  for (const std::string_view pkg : sortedKeys(extDist)) {
    evidence.push_back(closureFactEvidence(
        pkg, fmt::format("third-party package on the import path, {} hop(s) in", extDist.at(pkg))));
  }
  in.title = fmt::format("Importing {} loads {} module(s)", dir, loaded);
  in.description = fmt::format(
      "Importing {} executes {} module(s): {} of the {} in the package ({}%), plus {} from outside "
      "it. It reaches a depth of {} and puts {} third-party package(s) on the import path. Imports "
      "that do not run at import time (function-local, TYPE_CHECKING) are excluded.",
      dir, loaded, inPackage, total, percent, loaded - inPackage, depth, extDist.size());
  in.evidence = std::move(evidence);
  in.metrics.set("modules_loaded", loaded);
  in.metrics.set("modules_in_package", inPackage);
  in.metrics.set("modules_total", total);
  in.metrics.set("percent_loaded", percent);
  in.metrics.set("max_depth", depth);
  in.metrics.set("third_party_count", extDist.size());
  in.confidence = 1.0;
  in.informational = true;
  return in;
}

// Explains one dominating initialisation: the file itself, the chain that leads to it, a sample of
// the files that depend on it, and the packages it brings along. The file must be in the index, as
// ids.at would throw otherwise.
Insight barrelInsight(const closureIndex& index, int entry, std::string_view dir, const hit& h) {
  Insight in;
  in.title = fmt::format("{} loads {} module(s) only via {}", dir, h.lost.size(), h.file);
  in.description = fmt::format(
      "Importing {} runs {}, and {} of the module(s) it loads are reachable only through it. A "
      "package __init__.py executes whenever anything beneath it is imported, so a re-export "
      "written for convenience is paid for by every importer, including one that wanted a single "
      "leaf module.",
      dir, h.file, h.lost.size());
  if (!h.lostExt.empty()) {
    in.description += fmt::format(" It also brings {} third-party package(s): {}.", h.lostExt.size(),
                                  closureJoin(h.lostExt, ", "));
  }
  std::vector<Evidence> evidence;
  evidence.push_back(closureFileEvidence(
      h.file,
      fmt::format("package initialisation that {} loaded module(s) depend on reaching", h.lost.size())));
  // This is a shortest chain from the entry to the file, both included, so step 0 is the entry
  // point.
  const std::vector<int> chain = indexPath(index, entry, index.ids.at(h.file));
  for (size_t step = 0; step < chain.size(); ++step) {
    evidence.push_back(closureFileEvidence(
        index.files[chain[step]], fmt::format("step {} of the chain that puts it on the import path", step)));
  }
  // The lost files are sorted by name, so the sample is the first eight by name and not the
  // nearest or largest.
  for (size_t i = 0; i < h.lost.size() && i < kClosureLostEvidence; ++i) {
    evidence.push_back(closureFileEvidence(h.lost[i], "loaded only because that package initialises"));
  }
  for (const std::string& pkg : h.lostExt) {
    evidence.push_back(closureFactEvidence(pkg, "third-party package that comes with it"));
  }
  in.evidence = std::move(evidence);
  in.actions = {"Import the leaf modules directly, so the package __init__.py is not on the path",
                "Narrow the __init__.py to the names its own importers actually use",
                "Defer the heavy re-exports into the functions that need them"};
  in.metrics.set("modules_dominated", h.lost.size());
  in.metrics.set("third_party_dominated", h.lostExt.size());
  in.confidence = 0.7;
  return in;
}

// Builds the closing entry for insights beyond the cap; Explain hands it to Cap as a callback. Its
// confidence of 0.5 is below that of the other two kinds.
Insight closureOverflow(size_t n) {
  Insight in;
  in.title = fmt::format("Additional import closures: {} more", n);
  in.description = fmt::format(
      "{} further packages were measured and are not listed individually. They rank below those "
      "above, which are the initialisations dominating the most of their closure.",
      n);
  in.confidence = 0.5;
  in.informational = true;
  return in;
}

}  // namespace

// Lists the third-party packages that each file imports at load time. The filters match those of
// Build, except that the source must be external instead of internal.
ExternalImports externalImports(const facts::Store& store) {
  ExternalImports out;
  std::set<std::pair<std::string, std::string>, std::less<>> seen;
  for (const facts::Fact& dep : store.ByKind("dependency")) {
    if (dep.PropString("language") != "python" || dep.PropBool("deferred") ||
        dep.PropString("source") != "external") {
      continue;
    }
    for (const facts::Relation& rel : dep.Rels()) {
      if (rel.kind != "imports") continue;
      const std::string_view target = rel.target.view();
      const size_t dot = target.find('.');
      // Only the top-level name counts: "numpy.linalg" becomes "numpy". A target that starts with
      // a dot is kept whole, since cutting there would leave an empty name.
      const std::string pkg(dot == std::string_view::npos || dot == 0 ? target : target.substr(0, dot));
      if (pkg.empty()) continue;
      // A file that imports several modules of one package gets that package once.
      if (!seen.emplace(std::string(dep.file.view()), pkg).second) continue;
      out[std::string(dep.file.view())].push_back(pkg);
    }
  }
  return out;
}

std::vector<std::string_view> sortedKeys(const ExternalDistances& m) {
  std::vector<std::string_view> keys;
  keys.reserve(m.size());
  for (const auto& [k, v] : m) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  return keys;
}

closureIndex indexGraph(const Graph& graph, const ExternalImports& ext) {
  closureIndex index;
  // Gives a file the next free number when it is first seen. ids, files and next grow together, so
  // one number is valid in all three; a file that is only imported gets an empty successor list.
  auto idOf = [&index](std::string_view file) {
    auto [it, fresh] = index.ids.emplace(file, static_cast<int>(index.files.size()));
    if (fresh) {
      index.files.push_back(file);
      index.next.emplace_back();
    }
    return it->second;
  };
  for (const auto& [file, next] : graph.Edges) {
    const int from = idOf(file);
    // The numbers are gathered in a separate list because idOf may grow index.next and move its
    // elements. A reference to index.next[from] held across those calls would dangle.
    std::vector<int> ids;
    ids.reserve(next.size());
    for (const std::string& to : next) ids.push_back(idOf(to));
    index.next[from] = std::move(ids);
  }
  // Sized only now, when all numbers have been given out. A null entry means that the file has no
  // external imports.
  index.external.assign(index.files.size(), nullptr);
  for (const auto& [file, pkgs] : ext) {
    // Files with external imports but no edge in the graph have no number and are left out. The
    // stored pointer refers to the caller's table.
    if (auto it = index.ids.find(file); it != index.ids.end()) index.external[it->second] = &pkgs;
  }
  return index;
}

// The breadth-first search of Graph::Path on numbers. It returns an empty list when there is no
// route.
std::vector<int> indexPath(const closureIndex& index, int from, int to) {
  if (from == to) return {from};
  // -1 marks a file not yet seen. The start is its own parent, which keeps it from being entered
  // again through a cycle.
  std::vector<int> parent(index.files.size(), -1);
  parent[from] = from;
  std::deque<int> queue{from};
  while (!queue.empty()) {
    const int at = queue.front();
    queue.pop_front();
    for (int next : index.next[at]) {
      if (parent[next] >= 0) continue;
      parent[next] = at;
      if (next == to) {
        std::vector<int> path{next};
        for (int step = at; step != from; step = parent[step]) path.push_back(step);
        path.push_back(from);
        std::reverse(path.begin(), path.end());
        return path;
      }
      queue.push_back(next);
    }
  }
  return {};
}

// Cooper, Harvey and Kennedy's iterative dominator computation over the part
// of the graph reachable from the entry, numbered in reverse postorder; a
// file's lost set is its subtree in the dominator tree. This replaces one
// walk per __init__.py, which is quadratic in a repository's packages.
std::vector<hit> dominatingHits(const closureIndex& index, std::string_view entryFile, size_t limit) {
  std::vector<hit> hits;
  auto found = index.ids.find(entryFile);
  if (found == index.ids.end()) return hits;
  const int entry = found->second;

  // Postorder by an explicit-stack depth-first walk.
  std::vector<int> local(index.files.size(), -1);  // graph id -> reverse-postorder number
  std::vector<int> post;
  std::vector<char> seen(index.files.size(), 0);
  // A stack entry is a file and the position of the successor to try next, so a file resumes where
  // it stopped after a branch is finished. Deep import chains therefore use heap memory and not
  // the call stack.
  std::vector<std::pair<int, size_t>> stack{{entry, 0}};
  seen[entry] = 1;
  while (!stack.empty()) {
    // These are references into the top entry. Pushing can move the stack's storage, so the
    // position is advanced first and neither name is used after the push.
    auto& [at, pos] = stack.back();
    if (pos < index.next[at].size()) {
      const int to = index.next[at][pos++];
      if (!seen[to]) {
        seen[to] = 1;
        stack.emplace_back(to, 0);
      }
      continue;
    }
    post.push_back(at);
    stack.pop_back();
  }
  const int m = static_cast<int>(post.size());
  std::vector<int> node(m);  // reverse-postorder number -> graph id
  // The entry finishes last and so gets number 0. For a chain entry, a, b the postorder is b, a,
  // entry and the numbers become 0, 1 and 2. Files out of reach keep -1 in local, and no reachable
  // file has such a successor.
  for (int i = 0; i < m; ++i) {
    node[i] = post[m - 1 - i];
    local[node[i]] = i;
  }
  // Predecessors in one flat array: those of v at predAt[v] .. predAt[v + 1].
  std::vector<int> predAt(m + 1, 0);
  // Counts are stored one place to the right, so that the running sum turns them into start
  // positions. In-degrees 0, 1 and 2 give predAt = 0, 0, 1, 3.
  for (int v = 0; v < m; ++v) {
    for (int to : index.next[node[v]]) ++predAt[local[to] + 1];
  }
  for (int v = 0; v < m; ++v) predAt[v + 1] += predAt[v];
  std::vector<int> preds(predAt[m]);
  {
    // A copy of the start positions serves as write cursors, one per file; predAt itself must stay
    // intact for the loops below.
    std::vector<int> fill(predAt.begin(), predAt.end() - 1);
    for (int v = 0; v < m; ++v) {
      for (int to : index.next[node[v]]) preds[fill[local[to]]++] = v;
    }
  }

  // Holds the nearest dominator by number, with -1 for undecided. The entry is its own dominator,
  // which gives intersect a place to stop.
  std::vector<int> idom(m, -1);
  idom[0] = 0;
  // Finds the nearest common dominator by moving the larger number up until both meet. This works
  // because a file's dominator has a smaller number than the file. If 1 and 2 are both dominated
  // by 0, they meet at 0, so a file imported by both depends on neither alone.
  auto intersect = [&idom](int a, int b) {
    while (a != b) {
      while (a > b) a = idom[a];
      while (b > a) b = idom[b];
    }
    return a;
  };
  // Repeats until a full pass changes nothing. Import cycles can make one pass insufficient,
  // because a predecessor may get its value later than the file that needs it.
  for (bool changed = true; changed;) {
    changed = false;
    for (int v = 1; v < m; ++v) {
      int nd = -1;
      for (int i = predAt[v]; i < predAt[v + 1]; ++i) {
        const int p = preds[i];
        // A predecessor on a cycle may still be undecided in the first pass and is skipped. At
        // least one other is decided by then: the file that discovered this one in the walk has a
        // smaller number.
        if (idom[p] < 0) continue;
        nd = nd < 0 ? p : intersect(p, nd);
      }
      if (nd != idom[v]) {
        idom[v] = nd;
        changed = true;
      }
    }
  }

  // A dominator comes before what it dominates in reverse postorder, so
  // one backward pass sums every subtree.
  std::vector<size_t> size(m, 1);
  // For a chain 0, 1, 2 the sizes become 3, 2 and 1. The entry is left out of the loop because it
  // is its own dominator and would add its size to itself.
  for (int v = m - 1; v > 0; --v) size[idom[v]] += size[v];

  std::vector<int> candidates;
  // Starts at 1 because the entry dominates everything it loads and would be a hit without saying
  // anything new.
  for (int v = 1; v < m; ++v) {
    // The subtraction leaves out the file itself, so the smallest subtree that passes has 11
    // files.
    if (size[v] - 1 >= kClosureMinLost && index.files[node[v]].ends_with(kClosureInitFile)) {
      candidates.push_back(v);
    }
  }
  // File names break ties between equal sizes. The numbers themselves are no basis for order, as
  // they follow the walk.
  std::sort(candidates.begin(), candidates.end(), [&](int a, int b) {
    if (size[a] != size[b]) return size[a] > size[b];
    return index.files[node[a]] < index.files[node[b]];
  });
  // The cut comes before the lost lists are collected, so that work is done for at most limit
  // files.
  if (candidates.size() > limit) candidates.resize(limit);
  if (candidates.empty()) return hits;

  std::vector<std::vector<int>> children(m);
  // Turns the parent links into child lists, which the collection below needs to go down the tree.
  for (int v = 1; v < m; ++v) children[idom[v]].push_back(v);
  for (int v : candidates) {
    hit h;
    h.file = index.files[node[v]];
    // Starting from the children keeps the initialisation out of its own lost list. One hit can
    // lie below another in the tree; the inner one's files then appear in both lists.
    std::vector<int> todo(children[v].begin(), children[v].end());
    while (!todo.empty()) {
      const int at = todo.back();
      todo.pop_back();
      h.lost.emplace_back(index.files[node[at]]);
      todo.insert(todo.end(), children[at].begin(), children[at].end());
    }
    std::sort(h.lost.begin(), h.lost.end());
    std::unordered_set<std::string_view> pkgs;
    // Adds a file's external packages to the hit, each name once even when several files import
    // it.
    auto addExt = [&](int id) {
      if (index.external[id] == nullptr) return;
      for (const std::string& pkg : *index.external[id]) {
        if (pkgs.insert(pkg).second) h.lostExt.push_back(pkg);
      }
    };
    // The initialisation's own external imports count too, although it is not in the lost list.
    addExt(node[v]);
    for (const std::string& f : h.lost) addExt(index.ids.at(f));
    std::sort(h.lostExt.begin(), h.lostExt.end());
    hits.push_back(std::move(h));
  }
  return hits;
}

base::Result<plugin::InsightList> Explainer::Explain(const base::Context& ctx, facts::Store& store) {
  const Graph graph = Build(store);
  if (graph.Edges.empty()) return plugin::InsightList{};
  const ExternalImports ext = externalImports(store);
  const closureIndex index = indexGraph(graph, ext);

  plugin::InsightList insights;
  for (const std::string& entry : graph.EntryPoints()) {
    // Cancellation is checked once per entry point. It returns the error and drops the insights
    // gathered so far.
    if (auto err = ctx.err()) return *err;
    auto found = index.ids.find(entry);
    if (found == index.ids.end()) continue;  // imports nothing, imported by nothing
    const closureWalk walk = walkFrom(index, found->second);
    // An entry that loads nothing beyond itself gets no summary. This happens when other files
    // import it but it imports none.
    if (walk.order.size() == 1) continue;
    const std::string_view dir = fileDir(entry);
    const size_t total = graph.packageFileCount(dir);

    ExternalDistances extDist;
    for (size_t i = 0; i < walk.order.size(); ++i) {
      const std::vector<std::string>* pkgs = index.external[walk.order[i]];
      if (pkgs == nullptr) continue;
      for (const std::string& pkg : *pkgs) {
        // A package is one hop beyond the file that imports it: a package imported by the entry
        // itself is at distance 1. When several files import it, the smallest distance is kept.
        auto [at, fresh] = extDist.emplace(pkg, walk.hops[i] + 1);
        if (!fresh) at->second = std::min(at->second, walk.hops[i] + 1);
      }
    }
    insights.push_back(summary(entry, dir, index, walk, total, extDist));
    for (const hit& h : dominatingHits(index, entry, kClosureMaxHits)) {
      insights.push_back(barrelInsight(index, found->second, dir, h));
    }
  }
  // Ranks the list before it goes to Cap. Summaries have confidence 1.0 and so come before the
  // initialisations at 0.7; titles order the entries within each group.
  std::stable_sort(insights.begin(), insights.end(), [](const Insight& a, const Insight& b) {
    if (a.confidence != b.confidence) return a.confidence > b.confidence;
    return a.title < b.title;
  });
  return common::Cap(std::move(insights), common::kDefaultCap, closureOverflow);
}

}  // namespace tarvo::explainers::importclosure
