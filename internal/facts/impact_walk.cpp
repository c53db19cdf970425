// The reverse walk of an impact query: the dependents of the seeds, and
// through the dependents that stand for a file the importers of that file.
#include <algorithm>
#include <unordered_map>

#include "internal/base/path.h"
#include "internal/facts/graph.h"

namespace tarvo::facts {

namespace {

void importFormsOf(std::string_view file, std::vector<std::string_view>& out) {
  out.push_back(file);
  const std::string_view ext = base::path::ext(file);
  if (ext.empty()) return;
  const std::string_view stem = file.substr(0, file.size() - ext.size());
  out.push_back(stem);
  const auto [dir, leaf] = base::path::split(stem);
  if ((leaf == "index" || leaf == "__init__") && dir.size() > 1) out.push_back(dir.substr(0, dir.size() - 1));
}

// A symbol named like its file (User in User.ts) is what importing the
// file brings in.
bool namedLikeFile(const Fact& f) {
  const std::string_view name = f.name.view();
  const size_t cut = name.find_last_of("./");
  const std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
  const std::string_view file = base::path::split(f.file.view()).second;
  const std::string_view ext = base::path::ext(file);
  return !last.empty() && file.substr(0, file.size() - ext.size()) == last;
}

// A Java or Kotlin class is imported by its qualified name: the importers
// of a class file are the import facts naming that class.
bool jvmSource(std::string_view file) { return file.ends_with(".java") || file.ends_with(".kt"); }

}  // namespace

std::vector<std::string> ImportForms(std::string_view file) {
  std::vector<std::string_view> forms;
  importFormsOf(file, forms);
  return {forms.begin(), forms.end()};
}

void Graph::FileImportNodes(uint32_t id, std::vector<uint32_t>& out) const {
  // An import fact's name is its directory and what it imports, so one node
  // stands for every file of the directory importing that: each one's
  // importers count.
  auto [b, e] = FactIdxsOf(id);
  std::string_view last_file;
  for (const int32_t* p = b; p != e; ++p) {
    const Fact& f = facts_[*p];
    if (f.file.empty() || f.file.view() == last_file) continue;
    const std::string_view kind = f.kind.view();
    if (kind != "dependency" && kind != "file_ref" && !(kind == "symbol" && namedLikeFile(f))) continue;
    std::vector<std::string_view> forms;
    std::string_view file = f.file.view();
    importFormsOf(file, forms);
    // A union's files begin with their repository label, which its imports
    // may not name.
    const std::string_view repo = f.repo.view();
    if (!repo.empty() && file.size() > repo.size() && file.starts_with(repo) && file[repo.size()] == '/') {
      importFormsOf(file.substr(repo.size() + 1), forms);
    }
    for (std::string_view form : forms) {
      const uint32_t node = Lookup(form);
      if (node != kNoNode && node != id) out.push_back(node);
    }
    last_file = file;
  }
}

Graph::DependentsWalk Graph::WalkDependents(const std::vector<std::string>& seeds,
                                            const std::vector<std::string>& files, int max_depth,
                                            int limit) const {
  DependentsWalk out;
  TraversalResult& res = out.walk;
  // Visited: counted at a depth; listed: in the node list; file: its
  // importers already followed; beyond: counted one hop past the limit.
  enum : uint8_t { kVisited = 1, kListed = 2, kFile = 4, kBeyond = 8 };
  std::vector<uint8_t> state(names_.size(), 0);
  struct item {
    uint32_t id;
    int depth;
  };
  std::vector<item> queue;
  struct walkedEdge {
    uint32_t src;
    uint32_t tgt;
    uint16_t rel;
  };
  std::vector<walkedEdge> walked;
  const uint16_t imports = RelID("imports");

  // What a node is to the walk, asked once per node: a module (entered and
  // left through what imports it, never through what it declares), or a
  // module edge rolled up from symbol edges (which the walk follows where
  // they stand, so the roll-up would add every file of a directory).
  // The answer sits in the node's state, beside the walk's own marks.
  enum : uint8_t { kAsked = 16, kModule = 32, kRollup = 64 };
  const auto roleOf = [&](uint32_t id) {
    uint8_t& r = state[id];
    if (r & kAsked) return r;
    r |= kAsked;
    auto [b, e] = FactIdxsOf(id);
    for (const int32_t* p = b; p != e; ++p) {
      const Fact& f = facts_[*p];
      if (f.kind == "module") r |= kModule;
      if (f.kind == "dependency" && f.PropString("coupling_kind") == "symbol-rollup") r |= kRollup;
    }
    return r;
  };
  // Whether a module's own facts import the node: the graph also makes a
  // module import what its files' import facts do, which restates those
  // facts, and the walk follows them file by file instead.
  const auto importsItself = [&](uint32_t module, uint32_t node) {
    auto [b, e] = FactIdxsOf(module);
    for (const int32_t* p = b; p != e; ++p) {
      for (const Relation& rel : facts_[*p].Rels()) {
        if (rel.kind == "imports" && rel.target == names_[node]) return true;
      }
    }
    return false;
  };
  const uint16_t declares = RelID("declares");
  // Whether the walk takes the step from a node at a depth to a dependent
  // of it. A module the walk reached depends on what it imports, so it is
  // left through what imports it, never through what it declares; a module
  // asked about stands for what it declares.
  const auto admits = [&](uint32_t dependent, uint16_t rel, uint32_t from, int depth) {
    const uint8_t to = roleOf(dependent);
    if (to & kRollup) return false;
    if ((to & kModule) && rel == imports && !importsItself(dependent, from)) return false;
    return rel != declares || depth == 0 || !(roleOf(from) & kModule);
  };
  // The import facts by the qualified class name they import, made on the
  // first Java or Kotlin class file the walk meets.
  bool jvm_indexed = false;
  std::unordered_map<std::string_view, std::vector<uint32_t>> jvm_importers;
  const auto jvmImporters = [&](uint32_t id, std::vector<uint32_t>& out) {
    auto [b, e] = FactIdxsOf(id);
    for (const int32_t* p = b; p != e; ++p) {
      const Fact& f = facts_[*p];
      if (f.kind != "symbol" || !jvmSource(f.file.view())) continue;
      const std::string_view fqn = f.PropString("fqn");
      if (fqn.empty() || !namedLikeFile(f)) continue;
      if (!jvm_indexed) {
        jvm_indexed = true;
        for (const Fact& d : facts_) {
          if (d.kind != "dependency") continue;
          const std::string_view imported = d.PropString("import");
          if (imported.empty()) continue;
          if (const uint32_t node = Lookup(d.name.view()); node != kNoNode) jvm_importers[imported].push_back(node);
        }
      }
      if (auto it = jvm_importers.find(fqn); it != jvm_importers.end()) out.insert(out.end(), it->second.begin(), it->second.end());
      return;
    }
  };

  for (const std::string& name : seeds) {
    const uint32_t id = Lookup(name);
    if (id == kNoNode) {
      res.nodes.push_back(NodeFor(name, 0, ""));
      continue;
    }
    if (state[id] & kVisited) continue;
    state[id] |= kVisited | kListed;
    queue.push_back({id, 0});
    res.nodes.push_back(NodeForID(id, 0, ""));
  }
  out.starts = static_cast<int64_t>(queue.size());
  // The seeds take one place of the limit, however many there are: a file
  // declaring two hundred symbols still lists its dependents.
  int64_t listed = res.nodes.empty() ? 0 : 1;

  // A dependent reached at depth from the node it depends on.
  const auto reach = [&](uint32_t nbr, uint16_t rel, uint32_t reached, int depth) {
    ++res.stats.edges_traversed;
    walked.push_back({nbr, reached, rel});
    if (state[nbr] & kVisited) return;
    state[nbr] |= kVisited;
    res.stats.max_depth_reached = std::max(res.stats.max_depth_reached, depth);
    if (listed < limit) {
      ++listed;
      res.nodes.push_back(NodeForID(nbr, depth, RelName(rel)));
      state[nbr] |= kListed;
    } else {
      res.stats.truncated = true;
    }
    queue.push_back({nbr, depth});
  };
  // Past the depth limit a dependent is only counted, once.
  const auto count = [&](uint32_t nbr, uint16_t, uint32_t, int) {
    if (state[nbr] & (kVisited | kBeyond)) return;
    state[nbr] |= kBeyond;
    ++out.beyond;
  };
  // The importers of a file, each file followed once.
  const auto importersOf = [&](uint32_t file, int depth, auto&& visit) {
    if (imports == kNoRel || (state[file] & kFile)) return;
    state[file] |= kFile;
    const Range r = AdjOf(file, true);
    for (size_t i = 0; i < r.n; ++i) {
      if (r.rel[i] == imports && admits(r.nbr[i], imports, file, depth)) visit(r.nbr[i], r.rel[i], file, depth);
    }
  };
  // The dependents one step from a node: its reverse neighbours, then the
  // importers of the file it stands for.
  std::vector<uint32_t> stand_ins;
  const auto eachNext = [&](const item& at, auto&& visit) {
    const Range r = AdjOf(at.id, true);
    for (size_t i = 0; i < r.n; ++i) {
      if (admits(r.nbr[i], r.rel[i], at.id, at.depth)) visit(r.nbr[i], r.rel[i], at.id, at.depth + 1);
    }
    stand_ins.clear();
    FileImportNodes(at.id, stand_ins);
    for (uint32_t file : stand_ins) importersOf(file, at.depth + 1, visit);
    if (imports == kNoRel) return;
    stand_ins.clear();
    jvmImporters(at.id, stand_ins);
    for (uint32_t importer : stand_ins) visit(importer, imports, at.id, at.depth + 1);
  };

  for (const std::string& name : files) {
    if (const uint32_t id = Lookup(name); id != kNoNode) importersOf(id, 1, reach);
  }
  // Breadth first, so every node is reached at its least depth: the nodes
  // of one depth are all expanded before any of the next, and once those at
  // the limit are, nothing more is reached.
  for (size_t head = 0; head < queue.size(); ++head) {
    const item at = queue[head];
    if (at.depth >= max_depth) {
      eachNext(at, count);
    } else {
      eachNext(at, reach);
    }
  }
  out.total = static_cast<int64_t>(queue.size()) - out.starts;
  res.stats.nodes_visited = static_cast<int64_t>(queue.size());

  res.edges.reserve(walked.size());
  for (const walkedEdge& e : walked) {
    if (res.stats.truncated && !((state[e.src] & kListed) && (state[e.tgt] & kListed))) continue;
    res.edges.push_back(TraversalEdge{names_[e.src], names_[e.tgt], RelName(e.rel)});
  }
  res.edges_filtered = res.stats.truncated;
  return out;
}

}  // namespace tarvo::facts
