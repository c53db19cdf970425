/*
 * Turns a target as typed into one or more graph nodes, walks the graph from them and renders the
 * result as JSON. Analyze first asks the resolver for a node; if that fails, DeclaredIn looks for
 * a file whose symbols can seed the walk instead. A node name that is only a reference to a script
 * file goes through CanonicalTarget, which swaps it for its extension-less module name. An
 * ambiguous name ends without a walk, and the report then carries just the resolution and the
 * target.
 */
#include "internal/impact/impact.h"

#include <algorithm>
#include <utility>

#include "internal/base/utf8.h"
#include "internal/facts/fact.h"

namespace tarvo::impact {

namespace {

// The list is lower case and the comparison exact, so the caller lowers the extension first.
bool IsScriptExtension(std::string_view ext) {
  for (std::string_view e : {".js", ".ts", ".cjs", ".jsx", ".mjs", ".tsx"}) {
    if (ext == e) return true;
  }
  return false;
}

// The extension of the last path element, from its last ".", as written.
std::string_view ExtOf(std::string_view name) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  // In "a.b/c" the last dot is at 1 and the slash at 3, so the dot belongs to a directory and
  // there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return name.substr(dot);
}

}  // namespace

// Tries the normalized path itself, then the paths the resolver expands it to. The first path with
// a symbol fact wins, so names from different files are not mixed.
std::pair<std::string, std::vector<std::string>> DeclaredIn(const resolve::Resolver& resolver,
                                                            std::string_view target) {
  if (resolver.store == nullptr) return {};
  const std::string rel = resolver.NormalizeToRelative(target);
  std::vector<std::string> paths{rel};
  for (std::string& p : resolver.ExpandFilePrefix(rel)) paths.push_back(std::move(p));
  for (const std::string& path : paths) {
    std::vector<std::string> names;
    for (const facts::Fact& f : resolver.store->ByFile(path)) {
      if (f.kind == "symbol") names.push_back(f.name.str());
    }
    if (names.empty()) continue;
    std::sort(names.begin(), names.end());
    // unique drops adjacent repeats only, so the sort has to come first.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return {path, std::move(names)};
  }
  return {};
}

std::pair<std::string, std::optional<resolve::NameResolution>> CanonicalTarget(
    const facts::Store& store, std::string_view name) {
  const std::vector<facts::Fact> named = store.LookupByExactName(name);
  if (named.empty()) return {std::string(name), std::nullopt};
  for (const facts::Fact& f : named) {
    // One fact of another kind means the name is a real node, which must not be renamed.
    if (f.kind != "file_ref" && f.kind != "test_ref") return {std::string(name), std::nullopt};
  }
  const std::string_view ext = ExtOf(name);
  // Only the extension is lowered; the stem keeps its capitals, so "web/ui/Button.TSX" becomes
  // "web/ui/Button".
  if (!IsScriptExtension(base::ascii_lower(ext))) return {std::string(name), std::nullopt};
  const std::string_view stem = name.substr(0, name.size() - ext.size());

  // The stem counts as known if a fact bears it or a relation points at it. The second test scans
  // the facts' relations, so it runs only when the lookup finds nothing.
  bool known = !store.LookupByExactName(stem).empty();
  if (!known) {
    const facts::FactList all = store.FactsRef();
    for (const facts::Fact& f : all) {
      for (const facts::Relation& r : f.Rels()) {
        if (r.target == stem) {
          known = true;
          break;
        }
      }
      if (known) break;
    }
  }
  if (!known) return {std::string(name), std::nullopt};

  resolve::NameResolution res;
  res.query = std::string(name);
  res.matched = std::string(stem);
  res.auto_picked = true;
  return {std::string(stem), std::move(res)};
}

base::Result<Report> Analyze(const resolve::Resolver& resolver, std::string_view target,
                             int max_depth, int max_nodes, bool include_forward) {
  const facts::Store* store = resolver.store;
  // The order of these checks decides which error is seen: an empty target over an empty store
  // reports kErrNoFacts, not the missing target.
  if (store == nullptr || store->Count() == 0) return kErrNoFacts;
  const std::shared_ptr<const facts::Graph> graph = store->GetGraph();
  if (!graph) return kErrNoGraph;
  if (target.empty()) return base::Error("target is required");

  base::Result<resolve::Resolved> resolved = resolver.NodeName(target);
  if (!resolved.ok()) {
    auto [file, symbols] = DeclaredIn(resolver, target);
    // The resolver's error is kept, since it describes the target the caller typed.
    if (symbols.empty()) return resolved.error();
    Report rep;
    rep.resolution.emplace();
    rep.resolution->query = std::string(target);
    rep.resolution->matched = file;
    // The walk must read symbols before the next line moves them into the report.
    rep.result = graph->ImpactSetOf(file, symbols, max_depth, max_nodes, include_forward);
    rep.seeds = std::move(symbols);
    return rep;
  }

  Report rep;
  std::string name = std::move(resolved->name);
  rep.resolution = std::move(resolved->resolution);
  std::string script;  // the script file the name was read as, if any
  if (!name.empty()) {
    auto [canonical, res] = CanonicalTarget(*store, name);
    if (canonical != name) {
      // script takes the old name with its extension while name takes the module's, as both are
      // needed below.
      script = std::exchange(name, std::move(canonical));
      // A resolution from the resolver is kept, because its query is tied to what was typed and
      // not to the name found on the way.
      if (!rep.resolution) rep.resolution = std::move(res);
    }
  }
  if (rep.Resolved() && !script.empty()) {
    // A script file is its import path, what it declares and the importers
    // of either: the same walk as for a file that is no node.
    std::vector<std::string> names{name};
    // These names join the walk but not rep.seeds, so the JSON has no "seeds" for a script target.
    for (std::string& s : DeclaredIn(resolver, script).second) names.push_back(std::move(s));
    rep.result = graph->ImpactSetOf(name, names, max_depth, max_nodes, include_forward, script);
    return rep;
  }
  if (rep.Resolved()) {
    rep.result = graph->ImpactSet(name, max_depth, max_nodes, include_forward);
    return rep;
  }
  // Ambiguous: the agent has to choose; nothing is walked.
  rep.result.target = target;
  rep.result.edges_filtered = true;  // an empty edge list, not null
  return rep;
}

void WriteJSON(base::JsonWriter& w, const Report& r) {
  w.begin_object();
  if (r.resolution) {
    w.key("resolution");
    resolve::WriteJSON(w, *r.resolution);
  }
  // Seeds are set only when the target was read as a file that is no node; otherwise the key is
  // left out.
  if (!r.seeds.empty()) {
    w.key("seeds");
    w.begin_array();
    for (const std::string& s : r.seeds) w.string(s);
    w.end_array();
  }
  // The impact result's members follow at the same level.
  facts::WriteImpactMembers(w, r.result);
  w.end_object();
}

std::string Report::JSON() const {
  std::string out;
  base::JsonWriter w(out, base::JsonStyle::Indented);
  WriteJSON(w, *this);
  return out;
}

}  // namespace tarvo::impact
