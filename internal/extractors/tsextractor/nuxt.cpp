// Nuxt detection and the three Nuxt conventions that do without imports:
// page routes from the paths under pages/, components used in templates
// by their file names under components/, and composables called by name.
#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "internal/base/path.h"
#include "internal/base/str.h"
#include "internal/extractors/tsextractor/ember.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/fsroutes.h"
#include "internal/extractors/tsextractor/hooks.h"
#include "internal/extractors/tsextractor/vue.h"
#include "internal/extractors/tsextractor/webroles.h"
#include "internal/factpath/factpath.h"

namespace tarvo::tsextractor {
namespace nuxtconv {
namespace {

constexpr std::array<std::string_view, 3> kNuxtConfigs = {"nuxt.config.js", "nuxt.config.ts", "nuxt.config.mjs"};
// Compared with a lower-cased extension, so entries must be lower case and start with the dot.
constexpr std::array<std::string_view, 6> kPageExts = {".js", ".ts", ".jsx", ".mjs", ".tsx", ".vue"};

std::string_view lastSegment(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// A short name of the form use + capital (useCart).
bool composableName(std::string_view name) {
  // The length test comes first because the fourth character is read; "use" and "user" both fail.
  return name.size() > 3 && name.starts_with("use") && name[3] >= 'A' && name[3] <= 'Z';
}

}  // namespace
}  // namespace nuxtconv

// A config file settles the matter; otherwise a nuxt dependency in the package at rel is enough.
bool detectNuxtAt(std::string_view root, const std::string& rel) {
  for (std::string_view config : nuxtconv::kNuxtConfigs) {
    // Presence inside the root only: a link that leads out of it is no
    // configuration of this repository.
    const std::string entry = rel.empty() ? std::string(config) : rel + "/" + std::string(config);
    if (factpath::InRoot(root, entry).ok()) return true;
  }
  return pkgListsDependency(root, rel, "nuxt");
}

bool detectNuxt(std::string_view root) {
  const std::optional<std::string> ts_root = findTSRoot(root);
  if (ts_root && detectNuxtAt(root, relativeToRoot(root, *ts_root))) return true;
  // The repository root is a second chance only when it was not the directory just tested.
  if (!ts_root || *ts_root != root) return detectNuxtAt(root, "");
  return false;
}

// Turns a path into a route name from the first "pages" directory on, so a later "pages" is an
// ordinary segment: "pages/foo/pages/bar.vue" gives "/foo/pages/bar". Brackets of dynamic segments
// are kept as written.
std::optional<facts::Fact> detectNuxtRoute(std::string_view file) {
  const std::string ext = lowerExtension(file);
  if (std::find(nuxtconv::kPageExts.begin(), nuxtconv::kPageExts.end(), ext) == nuxtconv::kPageExts.end()) {
    return std::nullopt;
  }
  const std::vector<std::string_view> segments = base::split_views(file, '/');
  size_t pages = 0;
  while (pages + 1 < segments.size() && segments[pages] != "pages") ++pages;
  // The file name itself never counts as the pages directory. Past this point there are at least
  // two segments.
  if (pages + 1 >= segments.size()) return std::nullopt;

  std::string_view base = segments.back();
  base.remove_suffix(base::path::ext(base).size());
  // The order matters for doubled suffixes: "x.server.client" loses both, while "x.client.server"
  // keeps ".client".
  if (base.size() >= 7 && base.ends_with(".client")) base.remove_suffix(7);
  if (base.size() >= 7 && base.ends_with(".server")) base.remove_suffix(7);
  // Everything from the first "@" is dropped, so "settings@modal" becomes "settings".
  base = base.substr(0, base.find('@'));

  std::string route;
  // A flag rather than a test for an empty route, because an empty segment still counts:
  // "pages//x.vue" gives "//x".
  bool first = true;
  auto add = [&](std::string_view segment) {
    if (!first) route += '/';
    route += segment;
    first = false;
  };
  for (size_t i = pages + 1; i + 1 < segments.size(); ++i) {
    const std::string_view dir = segments[i];
    // Directories in parentheses only group files and add no segment to the URL.
    if (dir.starts_with('(') && dir.ends_with(')')) continue;
    add(dir);
  }
  // An index file stands for its directory; directly under pages the route stays empty and the
  // name becomes "/".
  if (base != "index") add(base);

  facts::Fact fact;
  fact.kind = "route";
  fact.name = "/" + route;
  fact.file = file;
  fact.line = 1;
  fact.SetProp("method", "GET");
  fact.SetProp("type", "page");
  fact.SetProp("router", "pages");
  fact.SetProp("language", "typescript");
  fact.SetProp("framework", "nuxt");
  return fact;
}

// Collects every claim on a name before building the index, so the result does not depend on file
// order. A name that two components claim is left out altogether, rather than resolved to one of
// them.
NameMap nuxtAutoComponentIndex(const NameSet& ts_files) {
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> claims;
  for (const std::string& file : ts_files) {
    if (!isVueFile(file)) continue;
    const std::vector<std::string_view> segments = base::split_views(file, '/');
    size_t components = segments.size();
    // Searching from the end picks the innermost components directory, and the prefix is built
    // only from what lies below it.
    for (size_t i = segments.size(); i-- > 0;) {
      if (segments[i] == "components") {
        components = i;
        break;
      }
    }
    if (components + 1 >= segments.size()) continue;
    const std::string target = vueComponentName(file);
    const std::string short_name = fileSymbolName(file);
    std::string prefixed;
    for (size_t i = components + 1; i < segments.size(); ++i) {
      std::string_view segment = segments[i];
      // Cuts the file's extension, but also anything after the last dot in a directory name.
      if (const size_t dot = segment.rfind('.'); dot != std::string_view::npos) segment = segment.substr(0, dot);
      prefixed += toPascal(segment);
    }
    claims[short_name].insert(target);
    // "components/base/Button.vue" claims both "Button" and "BaseButton". For a file directly
    // under components the two names usually agree and one claim is enough.
    if (!prefixed.empty() && prefixed != short_name) claims[prefixed].insert(target);
  }
  NameMap index;
  for (auto& [name, targets] : claims) {
    if (targets.size() == 1) index.emplace(name, *targets.begin());
  }
  return index;
}

// Points calls with an unknown target at the one composable that has the same short name. For
// example, "pages.useCart" becomes "composables.useCart" if no symbol has the first name and
// exactly one composable is called useCart.
void resolveNuxtAutoComposableCalls(FactVec& facts) {
  // These views, and those in candidates, refer to the facts' names; that holds because the code
  // below changes only relations and neither renames nor adds facts.
  std::unordered_set<std::string_view> known;
  for (const facts::Fact& f : facts) {
    if (f.kind == "symbol") known.insert(f.name.view());
  }
  std::unordered_map<std::string_view, std::set<std::string_view>> candidates;
  for (const facts::Fact& f : facts) {
    if (f.kind != "symbol") continue;
    const std::vector<std::string_view> segments = base::split_views(f.file.view(), '/');
    bool in_composables = false;
    // A composables directory counts at any depth, but the last segment, the file name, is not
    // tested.
    for (size_t i = 0; i + 1 < segments.size() && !in_composables; ++i) in_composables = segments[i] == "composables";
    if (!in_composables) continue;
    const std::string_view short_name = nuxtconv::lastSegment(f.name.view());
    if (nuxtconv::composableName(short_name)) candidates[short_name].insert(f.name.view());
  }
  std::unordered_map<std::string, base::Str> unique;
  for (const auto& [short_name, names] : candidates) {
    // The set holds full names, so several facts with the same name still count as one candidate.
    if (names.size() == 1) unique.emplace(std::string(short_name), base::Str(*names.begin()));
  }
  if (unique.empty()) return;
  for (facts::Fact& f : facts) {
    const facts::RelationList& rels = f.Rels();
    auto rewrite = [&](const facts::Relation& rel) -> const base::Str* {
      // A target that names an existing symbol stays, even if a composable shares its short name.
      if (rel.kind != "calls" || known.contains(rel.target.view())) return nullptr;
      auto it = unique.find(std::string(nuxtconv::lastSegment(rel.target.view())));
      return it == unique.end() ? nullptr : &it->second;
    };
    // Facts without a matching call are skipped before their relation list is copied or opened for
    // writing.
    if (std::none_of(rels.begin(), rels.end(), [&](const facts::Relation& r) { return rewrite(r) != nullptr; })) {
      continue;
    }
    // Only targets change in the copy; the order, the other relations and any resulting duplicates
    // stay.
    facts::RelationList rebuilt = rels;
    for (facts::Relation& rel : rebuilt) {
      if (const base::Str* target = rewrite(rel)) rel.target = *target;
    }
    f.relations.mut() = std::move(rebuilt);
  }
}

}  // namespace tarvo::tsextractor
