// The repository-wide index of PHP classes, traits, interfaces and methods,
// and the binding of Laravel route handlers to the methods that serve them.
#include <algorithm>
#include <utility>

#include "internal/extractors/phpextractor/passes.h"
#include "internal/parallel/map_files.h"

namespace tarvo::phpextractor {

// The returned prefix keeps its trailing backslash, so a short name can be appended directly:
// "A\B\C" gives "A\B\", and a name without a backslash gives an empty prefix. The view points into
// cls and must not outlive it.
std::string_view phpNamespacePrefix(std::string_view cls) {
  const size_t slash = cls.rfind('\\');
  return slash == std::string_view::npos ? std::string_view() : cls.substr(0, slash + 1);
}

namespace {

enum class indexedKind : char { none, method, interface, klass };

// A symbol whose symbol_kind is absent or is not a string counts as none, so the index skips it.
indexedKind indexedKindOf(const facts::Fact& f) {
  if (f.kind.view() != "symbol") return indexedKind::none;
  const base::Value* kind = f.Prop("symbol_kind");
  const base::Str* k = kind == nullptr ? nullptr : kind->as_string();
  if (k == nullptr) return indexedKind::none;
  const std::string_view sk = k->view();
  if (sk == "method") return indexedKind::method;
  if (sk == "interface") return indexedKind::interface;
  if (sk == "class") return indexedKind::klass;
  return indexedKind::none;
}

}  // namespace

classIndex newClassIndex(const FactVec& facts) {
  classIndex idx;
  StringList classOrder;  // keys of parents in first-seen order
  // Each fact's kind is read on the workers; the methods, and the classes
  // with the interfaces, are then indexed in fact order, each on a thread
  // of its own (the two share nothing).
  std::vector<indexedKind> kinds(facts.size(), indexedKind::none);
  parallel::ForEachRange(facts.size(), 4096, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) kinds[i] = indexedKindOf(facts[i]);
  });
  parallel::ForEachTask(2, [&](size_t task) {
    for (size_t i = 0; i < facts.size(); ++i) {
      const facts::Fact& f = facts[i];
      // Task 0 touches only methods; task 1 alone fills interfaces, parents, classOrder,
      // controllers and byShort. Keep that split, because no lock guards these containers.
      if (task == 0) {
        if (kinds[i] == indexedKind::method) idx.methods.emplace(f.name.view());
      } else if (kinds[i] == indexedKind::interface) {
        idx.interfaces.emplace(f.name.view());
      } else if (kinds[i] == indexedKind::klass) {
        // A class declared again reuses its entry: the parents of all its declarations collect in
        // one list, while classOrder names it once.
        auto [it, fresh] = idx.parents.try_emplace(f.name.str());
        if (fresh) classOrder.push_back(f.name.str());
        for (const facts::Relation& r : f.Rels()) {
          if (r.kind.view() == "implements") it->second.push_back(r.target.str());
        }
        // Traits stay in parents, so their methods can be found through a class, but they never
        // become controllers. The insert check also keeps byShort free of repeats; otherwise
        // controller() would take a class declared twice for two rivals and give up.
        if (!f.PropBool("trait") && idx.controllers.insert(f.name.str()).second) {
          idx.byShort[std::string(phpShortName(f.name.view()))].push_back(f.name.str());
        }
      }
    }
  });
  for (const std::string& cls : classOrder) {
    if (!idx.controllers.contains(cls)) continue;
    const std::string_view prefix = phpNamespacePrefix(cls);
    for (const std::string& p : idx.parents[cls]) {
      // The name is tried as written, then in the namespace of cls: "Repo" on "App\Home" becomes
      // "App\Repo". A parent that is a class or trait matches neither way and is skipped.
      std::string iface = p;
      if (!idx.interfaces.contains(iface)) iface = std::string(prefix) + p;
      if (!idx.interfaces.contains(iface)) continue;
      StringList& list = idx.implementers[iface];
      // A class declared twice is still one implementer.
      if (std::find(list.begin(), list.end(), cls) == list.end()) list.push_back(cls);
    }
  }
  return idx;
}

// Only the keys of parents count as known, which are classes and traits, so the method search
// never climbs into an interface. The result is empty when neither spelling is indexed.
std::string classIndex::resolve(std::string_view cls, std::string_view parentName) const {
  if (parents.contains(parentName)) return std::string(parentName);
  if (cls.find('\\') != std::string_view::npos) {
    std::string prefixed = std::string(phpNamespacePrefix(cls)) + std::string(parentName);
    if (parents.contains(prefixed)) return prefixed;
  }
  return {};
}

// Breadth first, so the class's own method wins over an inherited one and a nearer level over a
// farther one. Level 0 is cls itself, which leaves at most eight levels of ancestors.
std::string classIndex::declaringMethod(std::string_view cls, std::string_view method) const {
  StringList frontier{std::string(cls)};
  HashSet visited{std::string(cls)};
  for (int depth = 0; depth <= 8 && !frontier.empty(); ++depth) {
    StringList next;
    for (const std::string& c : frontier) {
      std::string candidate = c + "::" + std::string(method);
      if (methods.contains(candidate)) return candidate;
      const auto it = parents.find(c);
      if (it == parents.end()) continue;
      for (const std::string& p : it->second) {
        std::string r = resolve(c, p);
        // The visited set ends cycles such as two classes extending each other, and searches a
        // shared ancestor once.
        if (!r.empty() && visited.insert(r).second) next.push_back(std::move(r));
      }
    }
    frontier = std::move(next);
  }
  return {};
}

std::string classIndex::controller(std::string_view name) const {
  while (name.starts_with('\\')) name.remove_prefix(1);
  while (name.ends_with('\\')) name.remove_suffix(1);
  if (controllers.contains(name)) return std::string(name);
  // Trying the default namespace before the short names lets "UserController" bind even when an
  // Admin\UserController exists too.
  std::string prefixed = "App\\Http\\Controllers\\" + std::string(name);
  if (controllers.contains(prefixed)) return prefixed;
  const auto it = byShort.find(phpShortName(name));
  if (it == byShort.end()) return {};
  const std::string* match = nullptr;
  for (const std::string& c : it->second) {
    // The character before the suffix must be a backslash, so "Admin\Home" fits "App\Admin\Home"
    // but not "App\SuperAdmin\Home".
    const bool fits = c == name || (c.size() > name.size() && c.ends_with(name) && c[c.size() - name.size() - 1] == '\\');
    if (!fits) continue;
    if (match != nullptr) return {};  // ambiguous
    match = &c;
  }
  return match == nullptr ? std::string() : *match;
}

void bindLaravelHandlers(FactVec& facts) { bindLaravelHandlers(facts, newClassIndex(facts)); }

void bindLaravelHandlers(FactVec& facts, const classIndex& idx) {
  const base::Str handledBy("handled_by");
  for (facts::Fact& f : facts) {
    if (f.kind.view() != "route" || f.PropString("framework").view() != "laravel") continue;
    const std::string_view handler = f.PropString("handler").view();
    const size_t cut = handler.rfind("::");
    if (cut == std::string_view::npos || cut == 0) continue;
    const std::string cls = idx.controller(handler.substr(0, cut));
    if (cls.empty()) continue;
    // The method is copied before SetProp replaces the value that the handler view was read from.
    const std::string method(handler.substr(cut + 2));
    // The handler is rewritten to the full class name even when no declaring method is found; only
    // the relation depends on that search.
    f.SetProp("handler", base::Str(cls + "::" + method));
    const std::string decl = idx.declaringMethod(cls, method);
    if (!decl.empty() && !f.HasRelation("handled_by", decl)) f.AddRelation(handledBy, base::Str(decl));
  }
}

}  // namespace tarvo::phpextractor
