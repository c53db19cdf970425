// Import resolution and directory edges: the names code refers to resolved
// to the directory that declares them, use imports marked "internal" or
// "external", and one synthetic dependency per ordered pair of directories
// that such references couple.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "internal/extractors/phpextractor/passes.h"
#include "internal/parallel/map_files.h"

namespace tarvo::phpextractor {

namespace {

size_t phpSlashes(std::string_view s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '/')); }

// A directory nearer the root first, then the byte-wise smaller.
bool shorter(std::string_view a, std::string_view b) {
  const size_t na = phpSlashes(a), nb = phpSlashes(b);
  return na != nb ? na < nb : a < b;
}

StringList sortDedupDirs(StringList dirs) {
  std::stable_sort(dirs.begin(), dirs.end(), [](const std::string& a, const std::string& b) { return shorter(a, b); });
  dirs.erase(std::unique(dirs.begin(), dirs.end()), dirs.end());
  return dirs;
}

std::string_view phpFileDir(std::string_view file) {
  const size_t slash = file.rfind('/');
  return slash == std::string_view::npos ? std::string_view(".") : file.substr(0, slash);
}

// The directory of a fact as declaresTarget gives it, viewing the fact's
// own texts.
std::string_view phpDeclaresDir(const facts::Fact& f) {
  for (const facts::Relation& r : f.Rels()) {
    if (r.kind.view() == "declares") return r.target.view();
  }
  return phpFileDir(f.file.view());
}

// The first segment of a namespaced name ("App" of App\Models\User); empty
// for a name without a namespace.
std::string_view phpTopNamespace(std::string_view name) {
  const size_t slash = name.find('\\');
  return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
}

struct fqnIndex {
  HashMap qualified;
  NameLists bare;
  HashSet topNamespaces;  // the first segments of the repository's namespaces

  // A view into the index, valid while it lives. A name the index does not
  // hold falls back to a declaration of its short name only when it is
  // written without a namespace or in one of the repository's own: a name a
  // use binds to an outside namespace (Illuminate\Http\Request) is never
  // the repository's class of the same short name.
  std::string_view resolve(std::string_view name) const {
    std::string_view n = phpTrim(name);
    if (n.starts_with('\\')) n.remove_prefix(1);
    if (n.empty()) return {};
    if (const auto it = qualified.find(n); it != qualified.end()) return it->second;
    if (const std::string_view top = phpTopNamespace(n); !top.empty() && !topNamespaces.contains(top)) return {};
    if (const auto it = bare.find(phpShortName(n)); it != bare.end() && !it->second.empty()) return it->second.front();
    return {};
  }
};

bool phpIndexedKind(std::string_view k) {
  return k == "class" || k == "interface" || k == "enum" || k == "function" || k == "constant";
}

fqnIndex buildFQNIndex(const FactVec& facts) {
  fqnIndex idx;
  // The declarations are found on the workers and indexed in fact order.
  for (const size_t i : parallel::PositionsWhere(facts.size(), 4096, [&](size_t i) {
         const facts::Fact& f = facts[i];
         return f.kind.view() == "symbol" && phpIndexedKind(f.PropString("symbol_kind").view()) &&
                f.name.view().find("::") == std::string_view::npos;
       })) {
    const facts::Fact& f = facts[i];
    std::string dir(phpDeclaresDir(f));
    if (dir.empty()) continue;
    std::string_view key = f.name.view();
    if (key.starts_with('\\')) key.remove_prefix(1);
    auto [it, fresh] = idx.qualified.try_emplace(std::string(key), dir);
    if (!fresh && shorter(dir, it->second)) it->second = dir;
    if (const std::string_view top = phpTopNamespace(key); !top.empty()) idx.topNamespaces.emplace(top);
    idx.bare[std::string(phpShortName(key))].push_back(std::move(dir));
  }
  for (auto& [name, dirs] : idx.bare) dirs = sortDedupDirs(std::move(dirs));
  return idx;
}

// From directory to the directories it couples to, both in byte order; a
// pair already held costs two look-ups and no allocation.
using edgeSet = std::map<std::string, std::set<std::string, std::less<>>, std::less<>>;

void addEdge(edgeSet& edges, std::string_view from, std::string_view to) {
  if (from.empty() || to.empty() || from == to) return;
  auto it = edges.find(from);
  if (it == edges.end()) it = edges.emplace(std::string(from), std::set<std::string, std::less<>>{}).first;
  if (!it->second.contains(to)) it->second.emplace(to);
}

}  // namespace

std::string declaresTarget(const facts::Fact& f) { return std::string(phpDeclaresDir(f)); }

FactVec resolveImports(FactVec& facts, bool wordpress) {
  const fqnIndex idx = buildFQNIndex(facts);
  // Each fact changes only its own "source" and reads the index alone; the
  // ranges' edges are merged into one ordered set, so the result is that of
  // one thread.
  const size_t chunk = 4096;
  std::vector<edgeSet> parts((facts.size() + chunk - 1) / chunk);
  parallel::ForEachChunk(facts.size(), chunk, [&](size_t begin, size_t end) {
    edgeSet& edges = parts[begin / chunk];
    const base::Str sourceKey("source"), internal("internal"), external("external");
    for (size_t i = begin; i < end; ++i) {
      facts::Fact& f = facts[i];
      if (f.kind.view() == "symbol") {
        const std::string_view from = phpDeclaresDir(f);
        for (const facts::Relation& r : f.Rels()) {
          const std::string_view kind = r.kind.view();
          std::string_view target = r.target.view();
          if (kind == "calls") {
            if (target.starts_with("::")) continue;
            target = target.substr(0, target.find("::"));
          } else if (kind != "instantiates" && kind != "implements") {
            continue;
          }
          addEdge(edges, from, idx.resolve(target));
        }
      } else if (f.kind.view() == "dependency") {
        const std::string_view from = phpFileDir(f.file.view());
        for (const facts::Relation& r : f.Rels()) {
          if (r.kind.view() != "imports") continue;
          const std::string_view to = idx.resolve(r.target.view());
          const bool resolved = !to.empty();
          addEdge(edges, from, to);
          if (f.Prop("source") == nullptr) f.SetProp(sourceKey, resolved ? internal : external);
        }
      }
    }
  });
  edgeSet edges;
  for (edgeSet& part : parts) {
    for (auto& [from, tos] : part) {
      for (const std::string& to : tos) addEdge(edges, from, to);
    }
  }
  // The pairs are ordered by (from, to); the names "from -> to" sort the
  // same way only when no directory holds a byte below " ", so sort by name.
  const phpTexts& T = phpT();
  const base::Str internal("internal");
  FactVec out;
  for (const auto& [from, tos] : edges) {
    for (const std::string& to : tos) {
      facts::Fact e;
      e.kind = T.dependency;
      e.name = base::Str(from + " -> " + to);
      e.file = base::Str(from + "/_coupling.php");
      base::ValueMap& props = e.props.mut();
      props.set(T.language, T.php);
      props.set(T.source, internal);
      props.set("synthetic_coupling", true);
      if (wordpress) props.set(T.framework, "wordpress");
      e.AddRelation(T.imports, base::Str(to));
      out.push_back(std::move(e));
    }
  }
  std::sort(out.begin(), out.end(),
            [](const facts::Fact& a, const facts::Fact& b) { return a.name.view() < b.name.view(); });
  return out;
}

}  // namespace tarvo::phpextractor
