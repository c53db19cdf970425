/*
 * Rebuilds a repository's declared layer order from the intent facts in the store and assigns
 * modules to its layers. declaredPatterns gathers and sorts the layer facts, then uses
 * matchDeclaredLayerPath to place each module. Its result feeds vacuousDeclarationInsights, which
 * reports layers that received no module, and MemberCounts, which turns it into ranked rows. The
 * store is only read.
 */
#include "internal/explainers/layers/declared.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/explainers/common/modules.h"
#include "internal/explainers/layers/layers.h"
#include "internal/explainers/layers/scope.h"

namespace tarvo::explainers::layers {
namespace {

struct entry {
  std::string name;
  int64_t order = 0;
  std::vector<std::string> paths;
};

// Counts are integers when produced and floats once read back.
int64_t OrderOf(const facts::Fact& f) {
  const base::Value& v = f.PropAny("order");
  if (const int64_t* i = v.as_int()) return *i;
  // Casting a NaN or an infinity to an integer is undefined, so both become 0. A fraction is cut
  // toward zero: 2.9 reads as 2.
  if (const double* d = v.as_float()) return std::isfinite(*d) ? static_cast<int64_t>(std::trunc(*d)) : 0;
  return 0;
}

// Accepts a typed string list or a general value list, from which only the string members are
// taken. Any other type gives no paths, and a layer without paths matches no module.
std::vector<std::string> PathsOf(const facts::Fact& f) {
  std::vector<std::string> out;
  const base::Value& v = f.PropAny("paths");
  if (const base::StringList* l = v.as_string_list()) {
    for (const base::Str& s : *l) out.push_back(s.str());
  } else if (const base::ValueList* l = v.as_list()) {
    for (const base::Value& e : *l) {
      if (const base::Str* s = e.as_string()) out.push_back(s->str());
    }
  }
  return out;
}

constexpr size_t kModuleSamples = 5;

// Shared by both kinds of advisory, so a layer is cited the same way whether it alone is empty or
// the whole order is.
facts::Evidence LayerEvidence(const layerDef& layer) {
  facts::Evidence ev;
  ev.fact = "layer " + layer.Name;
  ev.detail = fmt::format("declared paths: {}", fmt::join(layer.Patterns, ", "));
  return ev;
}

}  // namespace

// Tries the declared paths in turn and stops at the first hit. Each is copied because its
// backslashes are rewritten in place; the module path is not rewritten and must already use
// forward slashes.
bool matchDeclaredLayerPath(std::string_view path, const std::vector<std::string>& declared) {
  for (std::string p : declared) {
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p.size() >= 3 && p.ends_with("/**")) {
      const std::string_view base = std::string_view(p).substr(0, p.size() - 3);
      if (path == base || (path.starts_with(base) && path.size() > base.size() &&
                           path[base.size()] == '/')) {
        return true;
      }
    } else if (path == p) {
      return true;
    }
  }
  return false;
}

// Works in two passes: collect and sort the label's layers, then match its modules against them.
// An empty result means nothing was declared, while a pattern with empty Modules means the
// declared paths matched nothing.
std::vector<archPattern> declaredPatterns(const facts::Store& store, std::string_view label) {
  std::vector<entry> entries;
  for (const facts::Fact& f : store.ByKind("intent")) {
    if (f.PropString("intent_kind") != "layer") continue;
    const base::Str& owner_prop = f.PropString("intent_owner");
    // An explicit owner takes precedence over the fact's repository label, which is used only when
    // no owner is given.
    const std::string_view owner = owner_prop.empty() ? f.repo.view() : owner_prop.view();
    if (owner != label) continue;
    entries.push_back(entry{f.PropString("layer_name").str(), OrderOf(f), PathsOf(f)});
  }
  if (entries.empty()) return {};

  // Equal orders (a declaration and a page for one repository) have no
  // defined relative order; keeping store order at least makes it stable.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const entry& a, const entry& b) { return a.order < b.order; });
  const int64_t n = static_cast<int64_t>(entries.size());
  archPattern p;
  p.Name = fmt::format("declared ({})", label);
  p.Confidence = 1;
  for (const entry& e : entries) {
    // The first declared layer gets the highest level: three layers with orders 0, 1 and 2 get
    // levels 2, 1 and 0. If a name repeats, the later entry replaces the level and paths, though n
    // still counts both.
    p.Layers.insert_or_assign(e.name, layerDef{e.name, e.paths, static_cast<int>(n - e.order - 1), false});
  }

  const std::string prefix = std::string(label) + "/";
  for (const facts::Fact& m : store.ByKind("module")) {
    if (m.repo != label) continue;
    std::string_view rel = m.name.view();
    // Only the copy used for matching loses the prefix. Modules below stays keyed by the full fact
    // name, so it can be looked up with the name a module fact carries.
    if (rel.starts_with(prefix)) rel.remove_prefix(prefix.size());
    for (const entry& e : entries) {
      if (matchDeclaredLayerPath(rel, e.paths)) {
        p.Modules[m.name.str()] = e.name;
        break;
      }
    }
  }
  return {std::move(p)};
}

// Has two exclusive outcomes: if at least one module was classified, one advisory for each empty
// layer; otherwise a single advisory for the whole order. An order whose layers all have members
// yields nothing.
std::vector<facts::Insight> vacuousDeclarationInsights(
    const archPattern& order, const std::vector<const facts::Fact*>& modules) {
  std::vector<facts::Insight> out;
  // Layers is keyed by name, so it walks the layers in sorted name order.
  if (!order.Modules.empty()) {
    std::set<std::string> populated;
    // Gathers the layers that own a module; a declared name missing from this set is an empty
    // layer.
    for (const auto& [module, layer] : order.Modules) populated.insert(layer);
    for (const auto& [name, layer] : order.Layers) {
      if (populated.contains(name)) continue;
      facts::Insight in;
      in.title = fmt::format("Declared layer {} classifies no modules", base::quote(name));
      in.description = fmt::format(
          "Its sibling layers classify {} modules between them, so the declaration is being read "
          "— this one entry selects nothing. A layer with no members takes part in no verdict: an "
          "import into it cannot be a violation, and one out of it cannot be either. Either the "
          "code it named moved, or the paths never matched.",
          order.Modules.size());
      in.confidence = 0.4;
      in.evidence = std::vector<facts::Evidence>{LayerEvidence(layer)};
      in.actions = {"Fix the layer's paths if the code moved",
                    "Remove the layer from the order if the distinction is retired"};
      out.push_back(std::move(in));
    }
    return out;
  }

  facts::Insight in;
  in.title = fmt::format("Declared layer order {} classifies no modules", order.Name);
  in.description = fmt::format(
      "The declaration names {} layers and not one of their paths matches any of the {} modules "
      "measured here, so the order governs nothing: no import can violate it, and "
      "--fail-on=layers has nothing to grade. A declaration in force and a declaration matching "
      "nothing report the same way otherwise, which is what this advisory exists to prevent. "
      "Layer paths are repo-relative and forward-slash on every host, in one of two forms: an "
      "exact module path, or a prefix/** subtree.",
      order.Layers.size(), modules.size());
  in.confidence = 0.4;
  std::vector<facts::Evidence> evidence;
  // Declared paths come first in the evidence and measured module names after them, so a reader
  // can compare the two sides directly.
  for (const auto& [name, layer] : order.Layers) evidence.push_back(LayerEvidence(layer));
  std::vector<std::string> names;
  names.reserve(modules.size());
  for (const facts::Fact* m : modules) names.push_back(m->name.str());
  // Sorting makes the sample independent of the order in which modules arrive; with 12 modules,
  // the five smallest names are cited.
  std::sort(names.begin(), names.end());
  for (size_t i = 0; i < names.size() && i < kModuleSamples; ++i) {
    facts::Evidence ev;
    ev.fact = names[i];
    ev.detail = "a module path this snapshot measured";
    evidence.push_back(std::move(ev));
  }
  in.evidence = std::move(evidence);
  in.actions = {"Compare the declared paths against the module paths listed in the evidence",
                "Check the paths are relative to the repo root, not to a sub-directory",
                "Run `tarvo constraints lint` to see what each layer selects before snapshotting"};
  out.push_back(std::move(in));
  return out;
}

// Produces one row per declared layer, grouped by label in sorted order. Labels without a
// declaration add no rows, since declaredPatterns returns nothing for them.
std::vector<LayerCount> MemberCounts(const facts::Store& store) {
  std::vector<base::Str> labels = store.RepoLabels();
  std::sort(labels.begin(), labels.end());
  // The empty label is put after the sorted ones to pick up layers that have neither an owner nor
  // a repository label.
  labels.push_back(base::Str());
  std::vector<LayerCount> out;
  for (const base::Str& label : labels) {
    for (const archPattern& order : declaredPatterns(store, label)) {
      std::map<std::string, int64_t> members;
      for (const auto& [module, layer] : order.Modules) ++members[layer];
      std::vector<const layerDef*> ranked;
      for (const auto& [name, layer] : order.Layers) ranked.push_back(&layer);
      // Sorting by descending level restores declaration order, with names settling ties. The
      // pointers refer into order.Layers, which must stay unchanged while they are in use.
      std::stable_sort(ranked.begin(), ranked.end(), [](const layerDef* a, const layerDef* b) {
        if (a->Level != b->Level) return a->Level > b->Level;
        return a->Name < b->Name;
      });
      for (size_t i = 0; i < ranked.size(); ++i) {
        auto it = members.find(ranked[i]->Name);
        // The row's order is its rank, not the declared number: orders 10 and 20 come out as 0 and
        // 1. A layer without modules still gets a row, with a count of 0.
        out.push_back(LayerCount{label.str(), ranked[i]->Name, static_cast<int64_t>(i),
                                 it == members.end() ? 0 : it->second, ranked[i]->Patterns});
      }
    }
  }
  return out;
}

// Lists the production modules of the label's scope, whether or not a layer claims them. Names
// keep the form stored in the fact, and duplicates are not removed.
std::vector<std::string> ModuleNames(const facts::Store& store, std::string_view label) {
  const Scope scope = scopeFacts(store, label);
  std::vector<std::string> names;
  for (const facts::Fact* m : ProductionModules(scope)) names.push_back(m->name.str());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tarvo::explainers::layers
