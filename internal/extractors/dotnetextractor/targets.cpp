// Resolution of written names to repository symbols.
//
// The per-file walks write relation targets as the source names them: a type
// as written, a call as receiver and member, a using as a namespace. Once
// every file is walked, the type symbols of the whole repository are indexed
// and those targets are rewritten to symbol names where one type answers;
// using directives are classified as internal, standard-library or external
// dependencies. The typed calls are resolved last with the same resolver.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/extractors/dotnetextractor/crossfile.h"

namespace tarvo::dotnetextractor {

namespace {

bool targetsIsTypeKind(std::string_view k) {
  return k == "class" || k == "interface" || k == "struct" || k == "enum" || k == "type";
}

std::string_view targetsAfterLastDot(std::string_view s) {
  size_t dot = s.rfind('.');
  return dot == std::string_view::npos ? s : s.substr(dot + 1);
}

bool targetsInStdlib(std::string_view import) {
  const StringSet& roots = csStdlibRoots();
  if (roots.contains(import)) return true;
  size_t dot = import.find('.');
  return dot != std::string_view::npos && roots.contains(import.substr(0, dot));
}

void targetsSetImports(facts::Fact& dep, const std::string& dir) {
  dep.SetProp("source", "internal");
  if (dep.relations.absent()) return;
  for (facts::Relation& r : dep.relations.mut()) {
    if (r.kind.view() == "imports") r.target = dir;
  }
}

// Arities past 31 share the last bit: no real type takes that many.
uint32_t arityBit(int64_t arity) { return uint32_t{1} << std::clamp<int64_t>(arity, 0, 31); }

}  // namespace

const StringSet& csStdlibRoots() {
  static const StringSet roots = {"System", "Microsoft.CSharp", "Microsoft.VisualBasic", "Microsoft.Win32"};
  return roots;
}

csTypeIndexes buildTypeIndexes(const FactVec& facts) {
  csTypeIndexes idx;
  // The type symbols, kept for the second pass so the props are read once.
  std::vector<const facts::Fact*> types;
  for (const facts::Fact& f : facts) {
    if (f.kind.view() != "symbol") continue;
    idx.symbolNames.emplace(f.name.view());
    std::string_view kind = f.PropString("symbol_kind").view();
    if (kind == "method" || kind == "function") idx.methodNames.emplace(targetsAfterLastDot(f.name.view()));
    else if (targetsIsTypeKind(kind)) types.push_back(&f);
  }
  // The first symbol a key names, or the key marked ambiguous when another
  // symbol has it too.
  const auto noteUnique = [](csHashMap& index, csHashSet& ambiguous, std::string_view key, const std::string& name) {
    if (auto it = index.find(key); it == index.end()) {
      index.emplace(std::string(key), name);
    } else if (it->second != name) {
      ambiguous.insert(std::string(key));
    }
  };
  // Per namespace, its directories in the order met, each with the number
  // of types it declares there.
  std::unordered_map<std::string, std::vector<std::pair<std::string, int>>> namespaceDirs;
  for (const facts::Fact* fp : types) {
    const facts::Fact& f = *fp;
    std::string name(f.name.view());
    if (f.PropBool("partial")) idx.partialTypes.insert(name);
    const base::Value* arity = f.Prop(kTypeArityProp);
    const int64_t* n = arity != nullptr ? arity->as_int() : nullptr;
    idx.typeArities[name] |= arityBit(n != nullptr ? *n : 0);
    std::string_view fqn = f.PropString("fqn").view();
    if (fqn.empty()) continue;
    std::string dir = csDirOf(f.file.view());
    idx.fullName.insert_or_assign(std::string(fqn), name);
    noteUnique(idx.simpleName, idx.ambiguousSimple, targetsAfterLastDot(fqn), name);
    idx.typeDir.insert_or_assign(std::string(fqn), dir);
    std::string_view ns = f.PropString("namespace").view();
    std::string_view path = fqn;
    if (!ns.empty() && path.size() > ns.size() && path.starts_with(ns) && path[ns.size()] == '.') {
      path.remove_prefix(ns.size() + 1);
    }
    if (path.find('.') != std::string_view::npos) noteUnique(idx.nestedPath, idx.ambiguousNested, path, name);
    if (ns.empty()) continue;
    std::vector<std::pair<std::string, int>>& dirs = namespaceDirs[std::string(ns)];
    auto at = std::find_if(dirs.begin(), dirs.end(), [&dir](const auto& d) { return d.first == dir; });
    if (at == dirs.end()) dirs.emplace_back(std::move(dir), 1);
    else ++at->second;
  }
  // A namespace declared in several directories stands for the one that
  // declares most of its types (the first of those on a tie), not for the
  // first file that opens it.
  for (auto& [ns, dirs] : namespaceDirs) {
    auto most = std::max_element(dirs.begin(), dirs.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    idx.namespaceDir.emplace(ns, std::move(most->first));
  }
  return idx;
}

namespace {

// resolveTypeName without copies: the answer points into the index, and the
// qualified name is built in the caller's buffer.
const std::string* targetsResolve(const csTypeIndexes& idx, std::string_view written, std::string_view ns,
                                  std::string& qualified) {
  if (written.find('.') != std::string_view::npos) {
    if (auto it = idx.fullName.find(written); it != idx.fullName.end()) return &it->second;
    // The walk's own symbol names ("Controllers.OrdersController" for a
    // call of an inherited member) are no names written in the source.
    if (idx.symbolNames.contains(written)) return nullptr;
    // A name written below the holder's namespace or one that encloses it:
    // `Details.Query` in App.Features.Profiles, then App.Features, then App.
    for (std::string_view outer = ns; !outer.empty();) {
      qualified.assign(outer);
      qualified += '.';
      qualified.append(written);
      if (auto it = idx.fullName.find(std::string_view(qualified)); it != idx.fullName.end()) return &it->second;
      const size_t dot = outer.rfind('.');
      if (dot == std::string_view::npos) break;
      outer = outer.substr(0, dot);
    }
    // A nested type by its path below its namespace, when one type has it.
    if (!idx.ambiguousNested.contains(written)) {
      if (auto it = idx.nestedPath.find(written); it != idx.nestedPath.end()) return &it->second;
    }
    return nullptr;
  }
  if (!ns.empty()) {
    qualified.assign(ns);
    qualified += '.';
    qualified.append(written);
    if (auto it = idx.fullName.find(std::string_view(qualified)); it != idx.fullName.end()) return &it->second;
  }
  if (!idx.ambiguousSimple.contains(written)) {
    if (auto it = idx.simpleName.find(written); it != idx.simpleName.end()) return &it->second;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> resolveTypeName(const csTypeIndexes& idx, std::string_view written, std::string_view ns) {
  std::string qualified;
  if (const std::string* t = targetsResolve(idx, written, ns, qualified)) return *t;
  return std::nullopt;
}

void classifyUsing(facts::Fact& dependency, const StringMap& namespaceDir, const StringMap& typeDir,
                   const StringSet& packageIds) {
  std::string_view import = dependency.PropString("import").view();
  if (import.empty()) return;
  if (auto it = typeDir.find(import); it != typeDir.end()) {
    targetsSetImports(dependency, it->second);
    return;
  }
  if (auto it = namespaceDir.find(import); it != namespaceDir.end()) {
    targetsSetImports(dependency, it->second);
    return;
  }
  for (std::string_view name = import;;) {
    if (packageIds.contains(name)) return;
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) break;
    name = name.substr(0, dot);
  }
  if (targetsInStdlib(import)) dependency.SetProp("source", "stdlib");
}

void resolveCSharpTargets(FactVec& facts, const StringSet& packageIds) {
  const csTypeIndexes idx = buildTypeIndexes(facts);
  std::string qualified, joined;  // reused buffers of targetsResolve and the call targets
  for (facts::Fact& f : facts) {
    if (f.kind.view() == "dependency") {
      classifyUsing(f, idx.namespaceDir, idx.typeDir, packageIds);
      continue;
    }
    if (f.kind.view() != "symbol" || f.relations.absent()) continue;
    // The walk's generic arities end here: read, then dropped from the fact.
    std::shared_ptr<const base::StringList> genericRefs;
    if (const base::Value* v = f.Prop(kGenericRefsProp)) genericRefs = v->string_list_ptr();
    f.DelProp(kGenericRefsProp);
    f.DelProp(kTypeArityProp);
    // Only the relations change below, so the namespace's view stays valid.
    const std::string_view ns = f.PropString("namespace").view();
    facts::RelationList rebuilt;
    rebuilt.reserve(f.relations->size());
    std::vector<const std::string*> remembered;
    for (const facts::Relation& r : *f.relations) {
      std::string_view kind = r.kind.view();
      std::string_view target = r.target.view();
      if (kind == "calls") {
        size_t dot = target.rfind('.');
        if (dot == std::string_view::npos || dot == 0) {
          if (idx.methodNames.contains(target)) rebuilt.push_back(r);
          continue;
        }
        std::string_view receiver = target.substr(0, dot);
        facts::Relation next = r;
        if (const std::string* t = targetsResolve(idx, receiver, ns, qualified)) {
          joined.assign(*t);
          joined += '.';
          joined.append(target.substr(dot + 1));
          next.target = joined;
          remembered.push_back(t);
        }
        if (idx.partialTypes.contains(receiver) && !idx.symbolNames.contains(next.target.view())) continue;
        rebuilt.push_back(std::move(next));
      } else if (kind == "injects" || kind == "implements" || kind == "instantiates") {
        facts::Relation next = r;
        // `new List<Tag>()` is no repository class List: a generic name is
        // only the repository type that takes as many type parameters.
        const int arity = genericRefArity(genericRefs.get(), target);
        if (const std::string* t = targetsResolve(idx, target, ns, qualified);
            t != nullptr && (arity == 0 || (idx.typeArities.find(*t)->second & arityBit(arity)) != 0)) {
          next.target = *t;
        }
        rebuilt.push_back(std::move(next));
      } else {
        rebuilt.push_back(r);
      }
    }
    if (!remembered.empty()) {
      // The calls targets so far, so a type called many times is added once
      // without a search of the list per call.
      std::unordered_set<std::string> calls;
      for (const facts::Relation& r : rebuilt) {
        if (r.kind.view() == "calls") calls.emplace(r.target.view());
      }
      for (const std::string* t : remembered) {
        if (*t == f.name.view() || calls.contains(*t)) continue;
        calls.insert(*t);
        rebuilt.push_back(facts::Relation{"calls", *t});
      }
    }
    f.relations.mut() = std::move(rebuilt);
  }
  resolveTypedCalls(facts, [&idx](std::string_view written, std::string_view ns) {
    return resolveTypeName(idx, written, ns);
  });
}

}  // namespace tarvo::dotnetextractor
