// The repository-wide index of PHP classes, traits, interfaces and methods,
// rebuilt from the merged facts by each pass that needs it.
#include <algorithm>
#include <utility>

#include "internal/extractors/phpextractor/passes.h"

namespace tarvo::phpextractor {

std::string_view phpNamespacePrefix(std::string_view cls) {
  const size_t slash = cls.rfind('\\');
  return slash == std::string_view::npos ? std::string_view() : cls.substr(0, slash + 1);
}

classIndex newClassIndex(const FactVec& facts) {
  classIndex idx;
  StringList classOrder;  // keys of parents in first-seen order
  for (const facts::Fact& f : facts) {
    if (f.kind.view() != "symbol") continue;
    const base::Value* kind = f.Prop("symbol_kind");
    const base::Str* k = kind == nullptr ? nullptr : kind->as_string();
    if (k == nullptr) continue;
    const std::string_view sk = k->view();
    if (sk == "method") {
      idx.methods.emplace(f.name.view());
    } else if (sk == "interface") {
      idx.interfaces.emplace(f.name.view());
    } else if (sk == "class") {
      auto [it, fresh] = idx.parents.try_emplace(f.name.str());
      if (fresh) classOrder.push_back(f.name.str());
      for (const facts::Relation& r : f.Rels()) {
        if (r.kind.view() == "implements") it->second.push_back(r.target.str());
      }
      if (!f.PropBool("trait") && idx.controllers.insert(f.name.str()).second) {
        idx.byShort[std::string(phpShortName(f.name.view()))].push_back(f.name.str());
      }
    }
  }
  for (const std::string& cls : classOrder) {
    if (!idx.controllers.contains(cls)) continue;
    const std::string_view prefix = phpNamespacePrefix(cls);
    for (const std::string& p : idx.parents[cls]) {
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

std::string classIndex::resolve(std::string_view cls, std::string_view parentName) const {
  if (parents.contains(parentName)) return std::string(parentName);
  if (cls.find('\\') != std::string_view::npos) {
    std::string prefixed = std::string(phpNamespacePrefix(cls)) + std::string(parentName);
    if (parents.contains(prefixed)) return prefixed;
  }
  return {};
}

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
        if (!r.empty() && visited.insert(r).second) next.push_back(std::move(r));
      }
    }
    frontier = std::move(next);
  }
  return {};
}

}  // namespace tarvo::phpextractor
