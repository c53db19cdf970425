/*
 * Builds a graph of Python files from stored facts and answers reachability questions on it. Build
 * first collects the known files, then resolves import targets against them and adds edges to the
 * target, its packages and re-exported submodules, and finally sorts the successor lists. The
 * walks and path searches are breadth-first and rely on that sorting for repeatable results. Files
 * without successors have no entry in Edges, so a failed lookup there means a leaf and not an
 * error.
 */
#include "internal/explainers/importclosure/graph.h"

#include <algorithm>
#include <deque>

#include "internal/explainers/common/modules.h"
#include "internal/facts/vocab.h"

namespace tarvo::explainers::importclosure {

namespace {

// The leading slash ties the match to a file inside some directory: a bare "__init__.py" at the
// root does not end with this text.
constexpr std::string_view kInitFile = "/__init__.py";

// A breadth-first walk from start that never enters excluded (when given).
HopMap graphWalk(const Graph& g, std::string_view start, const std::string_view* excluded) {
  // The map is also the visited set. A file is entered when first discovered, and the queue runs
  // in hop order, so the recorded count is the smallest and cycles end.
  HopMap hops;
  hops.emplace(std::string(start), 0);
  // The queue holds views into the graph's own strings and the caller's start, so neither may
  // change during the walk.
  std::deque<std::pair<std::string_view, int>> queue{{start, 0}};
  while (!queue.empty()) {
    auto [file, hop] = queue.front();
    queue.pop_front();
    auto it = g.Edges.find(file);
    if (it == g.Edges.end()) continue;
    for (const std::string& next : it->second) {
      // Only successors are tested, so a start equal to excluded is still walked.
      if (excluded != nullptr && next == *excluded) continue;
      if (hops.emplace(next, hop + 1).second) queue.emplace_back(next, hop + 1);
    }
  }
  return hops;
}

}  // namespace

std::string_view fileDir(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Lists may hold strings directly or generic values, as they do after being read back from a file.
// Elements that are not strings are skipped.
std::vector<std::string> propStrings(const facts::Value* v) {
  std::vector<std::string> out;
  if (v == nullptr) return out;
  if (const auto* list = v->as_string_list()) {
    for (const base::Str& s : *list) out.emplace_back(s.view());
  } else if (const auto* values = v->as_list()) {
    for (const facts::Value& e : *values) {
      if (const base::Str* s = e.as_string()) out.emplace_back(s->view());
    }
  }
  return out;
}

// The module is a slash path without a suffix: "app/models" tries "app/models.py" and then
// "app/models/__init__.py", so a plain module wins over a package. The result points into Files
// and belongs to the graph.
const std::string* Graph::resolveFile(std::string_view module) const {
  std::string candidate(module);
  candidate += ".py";
  if (auto it = Files.find(candidate); it != Files.end()) return &*it;
  candidate.resize(module.size());
  candidate += kInitFile;
  if (auto it = Files.find(candidate); it != Files.end()) return &*it;
  return nullptr;
}

void Graph::addEdge(std::string_view from, std::string_view to) {
  if (from == to) return;
  std::string key(from);
  // The separator keeps pairs apart: without it "a" + "bc" and "ab" + "c" would share one key and
  // the second edge would be lost.
  key += '\0';
  key += to;
  if (!added_.insert(std::move(key)).second) return;
  auto it = Edges.find(from);
  if (it == Edges.end()) it = Edges.emplace(std::string(from), std::vector<std::string>{}).first;
  it->second.emplace_back(to);
}

// Walks the directory from the left. For "a/b/c.py" the prefixes are "a" and then "a/b", which
// gives the outermost package first.
std::vector<std::string> Graph::ancestorPackages(std::string_view file) const {
  std::vector<std::string> out;
  const std::string_view dir = fileDir(file);
  if (dir.empty()) return out;
  for (size_t pos = 0;;) {
    const size_t slash = dir.find('/', pos);
    std::string init(dir.substr(0, slash));
    init += kInitFile;
    // A level without a known __init__.py is passed over without ending the walk, so "x/y" is
    // found even when "x" has none.
    if (init != file && Files.contains(init)) out.push_back(std::move(init));
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  return out;
}

std::vector<std::string> Graph::reexportedSubmodules(const std::string* resolved,
                                                     const facts::Fact& dep) const {
  std::vector<std::string> out;
  const std::vector<std::string> names = propStrings(dep.Prop("reexports"));
  if (names.empty()) return out;
  std::string_view pkg;
  if (resolved != nullptr) {
    // A target that resolved to a plain module has no submodules to offer, even when the importing
    // file is itself an __init__.py.
    if (!resolved->ends_with(kInitFile)) return out;
    pkg = fileDir(*resolved);
  } else if (dep.file.view().ends_with(kInitFile)) {
    pkg = fileDir(dep.file.view());
  } else {
    return out;
  }
  for (const std::string& name : names) {
    // Only single names can be joined to the package path: "user" under "app/models" becomes
    // "app/models/user". Names that match no known file are dropped.
    if (name.empty() || name.find('.') != std::string::npos) continue;
    std::string module(pkg);
    module += '/';
    module += name;
    if (const std::string* file = resolveFile(module)) out.push_back(*file);
  }
  return out;
}

Graph Build(const facts::Store& store) {
  Graph g;
  // Files must be complete before any edge is added, because the resolving steps below accept only
  // files found in it.
  for (const facts::Fact& f : store.FactsRef()) {
    if (f.file.view().ends_with(".py")) g.Files.emplace(f.file.view());
  }
  for (const facts::Fact& dep : store.ByKind("dependency")) {
    if (dep.PropString("language") != "python" || dep.PropBool("deferred") ||
        dep.PropString("source") != "internal") {
      continue;
    }
    const std::string_view from = dep.file.view();
    const std::string_view dir = fileDir(from);
    for (const facts::Relation& rel : dep.Rels()) {
      if (rel.kind != "imports") continue;
      std::string target(rel.target.view());
      if (!target.empty() && target.front() == '.') {
        target = common::ResolveRelativeImport(dir, target);
      }
      const std::string* resolved = target.empty() ? nullptr : g.resolveFile(target);
      // Re-exports are followed even when the target did not resolve, since the importing
      // __init__.py can then supply the package.
      for (const std::string& sub : g.reexportedSubmodules(resolved, dep)) g.addEdge(from, sub);
      if (resolved != nullptr) {
        for (const std::string& pkg : g.ancestorPackages(*resolved)) g.addEdge(from, pkg);
        g.addEdge(from, *resolved);
      }
    }
  }
  // Edges were appended in fact order. Sorting makes the choice between equally short paths
  // independent of it.
  for (auto& [file, next] : g.Edges) std::sort(next.begin(), next.end());
  return g;
}

std::vector<std::string> Graph::EntryPoints() const {
  std::vector<std::string> out;
  for (const std::string& file : Files) {
    if (!file.ends_with(kInitFile)) continue;
    // The first fileDir strips the file name and the second the package's own directory, so the
    // search begins one level above. For "a/b/c/__init__.py" it tries "a/b" and then "a".
    std::string_view up = fileDir(fileDir(file));
    bool enclosed = false;
    while (!up.empty()) {
      std::string init(up);
      init += kInitFile;
      if (Files.contains(init)) {
        enclosed = true;
        break;
      }
      up = fileDir(up);
    }
    if (!enclosed && !facts::IsTestPath(file)) out.push_back(file);
  }
  std::sort(out.begin(), out.end());
  return out;
}

HopMap Graph::Closure(std::string_view start) const { return graphWalk(*this, start, nullptr); }

HopMap Graph::ClosureWithout(std::string_view start, std::string_view excluded) const {
  return graphWalk(*this, start, &excluded);
}

std::vector<std::string> Graph::Path(std::string_view from, std::string_view to) const {
  if (from == to) return {std::string(from)};
  // Maps a file to the one that discovered it and doubles as the visited set. The start is its own
  // parent.
  std::unordered_map<std::string_view, std::string_view> parent;
  parent.emplace(from, from);
  std::deque<std::string_view> queue{from};
  while (!queue.empty()) {
    const std::string_view file = queue.front();
    queue.pop_front();
    auto it = Edges.find(file);
    if (it == Edges.end()) continue;
    for (const std::string& next : it->second) {
      if (!parent.emplace(next, file).second) continue;
      if (next == to) {
        std::vector<std::string> path{next};
        // Follows the parents back to the start, which yields the path in reverse; hence the final
        // reversal.
        for (std::string_view at = file; at != from; at = parent[at]) path.emplace_back(at);
        path.emplace_back(from);
        std::reverse(path.begin(), path.end());
        return path;
      }
      queue.push_back(next);
    }
  }
  return {};
}

size_t Graph::packageFileCount(std::string_view dir) const {
  std::string prefix(dir);
  // The slash keeps "shop" from counting "shop.py" or "shopping/c.py".
  prefix += '/';
  size_t n = 0;
  for (const std::string& file : Files) n += file.starts_with(prefix) ? 1 : 0;
  return n;
}

}  // namespace tarvo::explainers::importclosure
