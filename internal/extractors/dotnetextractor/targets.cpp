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
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/extractors/dotnetextractor/crossfile.h"
#include "internal/parallel/map_files.h"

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

// The namespace is a package's or lies inside one.
bool targetsInPackage(std::string_view import, const StringSet& packageIds) {
  for (std::string_view name = import;;) {
    if (packageIds.contains(name)) return true;
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    name = name.substr(0, dot);
  }
}

// The fact's "imports" relations go to the directories, in their order.
void targetsSetImports(facts::Fact& dep, const StringList& dirs) {
  dep.SetProp("source", "internal");
  if (dep.relations.absent()) return;
  facts::RelationList out;
  for (const facts::Relation& r : *dep.relations) {
    if (r.kind.view() != "imports") {
      out.push_back(r);
      continue;
    }
    for (const std::string& d : dirs) out.push_back(facts::Relation{r.kind, d});
  }
  dep.relations.mut() = std::move(out);
}

// Arities past 31 share the last bit: no real type takes that many.
uint32_t arityBit(int64_t arity) { return uint32_t{1} << std::clamp<int64_t>(arity, 0, 31); }

}  // namespace

const StringSet& csStdlibRoots() {
  static const StringSet roots = {"System", "Microsoft.CSharp", "Microsoft.VisualBasic", "Microsoft.Win32"};
  return roots;
}

namespace {

// The fewest facts worth a worker of their own.
constexpr size_t kMinFactsPerWorker = 2048;

// What a fact is to the type indexes.
enum class symbolRole : uint8_t { none, other, method, type };

// The type indexes' tables, each filled by a task of its own.
enum typeIndexTask : size_t { symbolNamesTask, methodNamesTask, aritiesTask, fullNamesTask, shortNamesTask,
                              namespacesTask, typeIndexTasks };

}  // namespace

csTypeIndexes buildTypeIndexes(const FactVec& facts) {
  csTypeIndexes idx;
  // Each fact's role is read on the workers; each table is then filled by a
  // task of its own over the facts it needs, in fact order, so the first or
  // last symbol a table keeps for a key is the one a single pass keeps.
  std::vector<symbolRole> role(facts.size(), symbolRole::none);
  parallel::ForEachRange(facts.size(), kMinFactsPerWorker, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const facts::Fact& f = facts[i];
      if (f.kind.view() != "symbol") continue;
      const std::string_view kind = f.PropString("symbol_kind").view();
      role[i] = kind == "method" || kind == "function" ? symbolRole::method
                : targetsIsTypeKind(kind)              ? symbolRole::type
                                                       : symbolRole::other;
    }
  });
  std::vector<const facts::Fact*> symbols, methods, types;
  for (size_t i = 0; i < facts.size(); ++i) {
    if (role[i] == symbolRole::none) continue;
    symbols.push_back(&facts[i]);
    if (role[i] == symbolRole::method) methods.push_back(&facts[i]);
    if (role[i] == symbolRole::type) types.push_back(&facts[i]);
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
  // The type's path below its namespace.
  const auto belowNamespace = [](std::string_view fqn, std::string_view ns) {
    if (!ns.empty() && fqn.size() > ns.size() && fqn.starts_with(ns) && fqn[ns.size()] == '.') {
      fqn.remove_prefix(ns.size() + 1);
    }
    return fqn;
  };
  parallel::ForEachTask(typeIndexTasks, [&](size_t task) {
    switch (static_cast<typeIndexTask>(task)) {
      case symbolNamesTask:
        idx.symbolNames.reserve(symbols.size());
        for (const facts::Fact* f : symbols) idx.symbolNames.emplace(f->name.view());
        break;
      case methodNamesTask:
        for (const facts::Fact* f : methods) idx.methodNames.emplace(targetsAfterLastDot(f->name.view()));
        break;
      case aritiesTask:
        for (const facts::Fact* f : types) {
          std::string name(f->name.view());
          if (f->PropBool("partial")) idx.partialTypes.insert(name);
          const base::Value* arity = f->Prop(kTypeArityProp);
          const int64_t* n = arity != nullptr ? arity->as_int() : nullptr;
          idx.typeArities[std::move(name)] |= arityBit(n != nullptr ? *n : 0);
        }
        break;
      case fullNamesTask:
        for (const facts::Fact* f : types) {
          const std::string_view fqn = f->PropString("fqn").view();
          if (fqn.empty()) continue;
          idx.fullName.insert_or_assign(std::string(fqn), std::string(f->name.view()));
          idx.typeDir.insert_or_assign(std::string(fqn), csDirOf(f->file.view()));
        }
        break;
      case shortNamesTask:
        for (const facts::Fact* f : types) {
          const std::string_view fqn = f->PropString("fqn").view();
          if (fqn.empty()) continue;
          const std::string_view path = belowNamespace(fqn, f->PropString("namespace").view());
          const std::string name(f->name.view());
          // A nested type is named through its owner, never by its simple
          // name alone: `Migration` is no name of PlanTier.Migration outside
          // PlanTier.
          if (path.find('.') != std::string_view::npos) {
            noteUnique(idx.nestedPath, idx.ambiguousNested, path, name);
          } else {
            noteUnique(idx.simpleName, idx.ambiguousSimple, path, name);
          }
        }
        break;
      case namespacesTask:
        for (const facts::Fact* f : types) {
          const std::string_view ns = f->PropString("namespace").view();
          if (ns.empty() || f->PropString("fqn").view().empty()) continue;
          std::string dir = csDirOf(f->file.view());
          StringList& dirs = idx.namespaceDirs[std::string(ns)];
          if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(std::move(dir));
          for (std::string_view outer = ns;;) {
            if (!idx.repoNamespaces.emplace(outer).second) break;
            const size_t dot = outer.rfind('.');
            if (dot == std::string_view::npos) break;
            outer = outer.substr(0, dot);
          }
        }
        break;
      case typeIndexTasks: break;
    }
  });
  return idx;
}

csProjectGraph::csProjectGraph(const std::vector<std::pair<std::string, StringList>>& projects) {
  std::map<std::string, StringSet, std::less<>> direct;
  for (const auto& [dir, refs] : projects) {
    StringSet& to = direct[dir];
    to.insert(refs.begin(), refs.end());
  }
  for (const auto& [dir, refs] : direct) {
    dirs_.push_back(dir);
    // What the project reaches through its references, on an explicit
    // stack: reference cycles end where they meet a project already seen.
    StringSet& seen = reach_[dir];
    StringList stack(refs.begin(), refs.end());
    while (!stack.empty()) {
      std::string next = std::move(stack.back());
      stack.pop_back();
      if (!seen.insert(next).second) continue;
      if (auto it = direct.find(next); it != direct.end()) stack.insert(stack.end(), it->second.begin(), it->second.end());
    }
  }
  // The root project holds what no other project does, so it comes last.
  std::stable_sort(dirs_.begin(), dirs_.end(), [](const std::string& a, const std::string& b) {
    return (b == ".") < (a == ".") ? false : (a == ".") != (b == ".") ? b == "." : a.size() > b.size();
  });
}

const std::string* csProjectGraph::projectOf(std::string_view dir) const {
  for (const std::string& p : dirs_) {
    if (p == "." || dir == p || (dir.size() > p.size() && dir.starts_with(p) && dir[p.size()] == '/')) return &p;
  }
  return nullptr;
}

bool csProjectGraph::Sees(std::string_view fromDir, std::string_view toDir) const {
  if (dirs_.empty()) return true;
  const std::string* from = projectOf(fromDir);
  const std::string* to = projectOf(toDir);
  // Code outside every project is built apart from the projects: it sees
  // what lies outside them too, and no project sees it.
  if (from == nullptr || to == nullptr) return from == to;
  if (*from == *to) return true;
  const auto it = reach_.find(*from);
  return it != reach_.end() && it->second.contains(*to);
}

bool csProjectGraph::OneProject(const StringList& dirs) const {
  if (dirs.empty()) return false;
  const std::string* first = projectOf(dirs.front());
  for (const std::string& d : dirs) {
    if (projectOf(d) != first) return false;
  }
  return true;
}

namespace {

const std::string* targetsFind(const csHashMap& index, std::string_view key) {
  const auto it = index.find(key);
  return it == index.end() ? nullptr : &it->second;
}

// `prefix.written` in the full-name index, built in the caller's buffer.
const std::string* targetsBelow(const csTypeIndexes& idx, std::string_view prefix, std::string_view written,
                                std::string& qualified) {
  if (prefix.empty()) return nullptr;
  qualified.assign(prefix);
  qualified += '.';
  qualified.append(written);
  return targetsFind(idx.fullName, qualified);
}

std::string_view targetsOuter(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(0, dot);
}

// resolveTypeName without copies: the answer points into the index, and the
// qualified name is built in the caller's buffer. A name is looked up as C#
// looks it up: the types nested in the types around it, the namespace and
// each one around it, then what the file's usings import; the repository's
// one type of that simple name only where no using of an outside namespace
// could mean another.
const std::string* targetsResolve(const csTypeIndexes& idx, std::string_view written, const csLookupScope& scope,
                                  std::string& qualified) {
  const std::string_view ns = scope.ns;
  const csFileScope* file = scope.file;
  if (written.find('.') != std::string_view::npos) {
    if (const std::string* t = targetsFind(idx.fullName, written)) return t;
    // The walk's own symbol names ("Controllers.OrdersController" for a
    // call of an inherited member) are no names written in the source.
    if (idx.symbolNames.contains(written)) return nullptr;
    // A name written below the holder's namespace or one that encloses it:
    // `Details.Query` in App.Features.Profiles, then App.Features, then App.
    for (std::string_view outer = ns; !outer.empty(); outer = targetsOuter(outer)) {
      if (const std::string* t = targetsBelow(idx, outer, written, qualified)) return t;
    }
    if (file != nullptr) {
      const std::string_view head = written.substr(0, written.find('.'));
      if (auto it = file->aliases.find(head); it != file->aliases.end()) {
        if (const std::string* t = targetsBelow(idx, it->second, written.substr(head.size() + 1), qualified)) return t;
      }
      for (const std::string& u : file->namespaces) {
        if (const std::string* t = targetsBelow(idx, u, written, qualified)) return t;
      }
    }
    // A nested type by its path below its namespace, when one type has it.
    if (!idx.ambiguousNested.contains(written)) {
      if (const std::string* t = targetsFind(idx.nestedPath, written)) return t;
    }
    return nullptr;
  }
  // The types nested in the owner and in each type around it.
  for (std::string_view outer = scope.owner; outer.size() > ns.size(); outer = targetsOuter(outer)) {
    if (const std::string* t = targetsBelow(idx, outer, written, qualified)) return t;
  }
  for (std::string_view outer = ns; !outer.empty(); outer = targetsOuter(outer)) {
    if (const std::string* t = targetsBelow(idx, outer, written, qualified)) return t;
  }
  // A type of the global namespace is seen everywhere.
  if (const std::string* t = targetsFind(idx.fullName, written)) return t;
  if (file != nullptr) {
    if (auto it = file->aliases.find(written); it != file->aliases.end()) {
      if (const std::string* t = targetsFind(idx.fullName, it->second)) return t;
    }
    for (const std::string& u : file->namespaces) {
      if (const std::string* t = targetsBelow(idx, u, written, qualified)) return t;
    }
    for (const std::string& s : file->staticTypes) {
      if (const std::string* t = targetsBelow(idx, s, written, qualified)) return t;
    }
    if (file->outside) return nullptr;
  }
  if (!idx.ambiguousSimple.contains(written)) {
    if (const std::string* t = targetsFind(idx.simpleName, written)) return t;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> resolveTypeName(const csTypeIndexes& idx, std::string_view written,
                                           const csLookupScope& scope) {
  std::string qualified;
  if (const std::string* t = targetsResolve(idx, written, scope, qualified)) return *t;
  return std::nullopt;
}

std::optional<std::string> resolveTypeName(const csTypeIndexes& idx, std::string_view written, std::string_view ns) {
  return resolveTypeName(idx, written, csLookupScope{ns, {}, nullptr});
}

void classifyUsing(facts::Fact& dependency, const csTypeIndexes& idx, const StringSet& packageIds,
                   const csProjectGraph& projects) {
  std::string_view import = dependency.PropString("import").view();
  if (import.empty()) return;
  if (auto it = idx.typeDir.find(import); it != idx.typeDir.end()) {
    targetsSetImports(dependency, {it->second});
    return;
  }
  if (auto it = idx.namespaceDirs.find(import); it != idx.namespaceDirs.end()) {
    // A namespace one directory declares is that directory's, whatever the
    // project files say: their references may name paths a checkout lays
    // out otherwise. So is one that several directories of one project
    // declare, unless the standard library or a package may provide it
    // (mono's own System.Web is not what another project compiles against).
    // One that several projects declare (a framework namespace the
    // repository extends, Microsoft.Extensions.DependencyInjection) is
    // imported from the ones this file's project sees. The directory of the
    // using itself is named only when it is all there is.
    const std::string from = csDirOf(dependency.file.view());
    const auto importFrom = [&](bool all) {
      StringList seen;
      bool own = false;
      for (const std::string& d : it->second) {
        if (!all && !projects.Sees(from, d)) continue;
        if (d == from) {
          own = true;
        } else {
          seen.push_back(d);
        }
      }
      if (seen.empty() && own) seen.push_back(from);
      return seen;
    };
    const bool oneProject = it->second.size() == 1 || (projects.OneProject(it->second) &&
                                                        !targetsInStdlib(import) &&
                                                        !targetsInPackage(import, packageIds));
    const StringList seen = importFrom(oneProject);
    if (!seen.empty()) {
      targetsSetImports(dependency, seen);
      return;
    }
  }
  if (targetsInPackage(import, packageIds)) return;
  if (targetsInStdlib(import)) dependency.SetProp("source", "stdlib");
}

namespace {

// The usings of every file, each with the repository's global usings.
std::unordered_map<std::string_view, csFileScope> targetsFileScopes(const FactVec& facts, const csTypeIndexes& idx) {
  std::unordered_map<std::string_view, csFileScope> byFile;
  csFileScope global;
  for (const facts::Fact& f : facts) {
    if (f.kind.view() != "dependency" || f.file.empty()) continue;
    const std::string_view import = f.PropString("import").view();
    if (import.empty() || f.PropString("package_manager").view() == "nuget") continue;
    csFileScope& scope = f.PropBool("global") ? global : byFile[f.file.view()];
    if (const std::string_view alias = f.PropString("alias").view(); !alias.empty()) {
      scope.aliases.emplace(std::string(alias), std::string(import));
    } else if (f.PropBool("static")) {
      scope.staticTypes.emplace_back(import);
    } else {
      scope.namespaces.emplace_back(import);
      if (!idx.repoNamespaces.contains(import) && !idx.fullName.contains(import)) scope.outside = true;
    }
  }
  for (auto& [file, scope] : byFile) {
    scope.namespaces.insert(scope.namespaces.end(), global.namespaces.begin(), global.namespaces.end());
    scope.staticTypes.insert(scope.staticTypes.end(), global.staticTypes.begin(), global.staticTypes.end());
    scope.aliases.insert(global.aliases.begin(), global.aliases.end());
    scope.outside = scope.outside || global.outside;
  }
  if (!global.namespaces.empty() || !global.staticTypes.empty() || !global.aliases.empty()) {
    byFile.emplace(std::string_view(), std::move(global));
  }
  return byFile;
}

// The scope of a name written in the holder: its namespace, the type it is
// or belongs to (its fqn, built in owner) and its file's usings.
csLookupScope targetsScopeOf(const facts::Fact& holder,
                             const std::unordered_map<std::string_view, csFileScope>& files, std::string& owner) {
  const std::string_view ns = holder.PropString("namespace").view();
  owner.clear();
  if (const std::string_view fqn = holder.PropString("fqn").view(); !fqn.empty()) {
    owner = fqn;
  } else if (const std::string_view receiver = holder.PropString("receiver").view(); !receiver.empty()) {
    if (!ns.empty()) {
      owner = ns;
      owner += '.';
    }
    owner += receiver;
  }
  const csFileScope* file = nullptr;
  if (auto it = files.find(holder.file.view()); it != files.end()) {
    file = &it->second;
  } else if (auto g = files.find(std::string_view()); g != files.end()) {
    file = &g->second;
  }
  return csLookupScope{ns, owner, file};
}

}  // namespace

namespace {

// The buffers one thread's resolution reuses: targetsResolve's qualified
// name, the call targets and the scope's owner.
struct targetsBuffers {
  std::string qualified, joined, owner;
};

// One fact's written targets rewritten to symbol names; a using classified.
// Reads only the indexes and changes only the fact, so facts are resolved
// on several threads at once.
void targetsResolveFact(facts::Fact& f, const csTypeIndexes& idx,
                        const std::unordered_map<std::string_view, csFileScope>& files, const StringSet& packageIds,
                        const csProjectGraph& projects, targetsBuffers& buf) {
  if (f.kind.view() == "dependency") {
    classifyUsing(f, idx, packageIds, projects);
    return;
  }
  if (f.kind.view() != "symbol" || f.relations.absent()) return;
  // The walk's generic arities end here: read, then dropped from the fact.
  std::shared_ptr<const base::StringList> genericRefs;
  if (const base::Value* v = f.Prop(kGenericRefsProp)) genericRefs = v->string_list_ptr();
  f.DelProp(kGenericRefsProp);
  f.DelProp(kTypeArityProp);
  // Only the relations change below, so the scope's views stay valid.
  const csLookupScope scope = targetsScopeOf(f, files, buf.owner);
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
      if (const std::string* t = targetsResolve(idx, receiver, scope, buf.qualified)) {
        buf.joined.assign(*t);
        buf.joined += '.';
        buf.joined.append(target.substr(dot + 1));
        next.target = buf.joined;
        remembered.push_back(t);
      }
      if (idx.partialTypes.contains(receiver) && !idx.symbolNames.contains(next.target.view())) continue;
      rebuilt.push_back(std::move(next));
    } else if (kind == "injects" || kind == "implements" || kind == "instantiates") {
      facts::Relation next = r;
      // `new List<Tag>()` is no repository class List: a generic name is
      // only the repository type that takes as many type parameters.
      const int arity = genericRefArity(genericRefs.get(), target);
      if (const std::string* t = targetsResolve(idx, target, scope, buf.qualified);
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

}  // namespace

void resolveCSharpTargets(FactVec& facts, const StringSet& packageIds, const csProjectGraph& projects) {
  const csTypeIndexes idx = buildTypeIndexes(facts);
  // Keyed by views of the facts' files, which nothing below changes.
  const std::unordered_map<std::string_view, csFileScope> files = targetsFileScopes(facts, idx);
  parallel::ForEachRange(facts.size(), kMinFactsPerWorker, [&](size_t begin, size_t end) {
    targetsBuffers buf;
    for (size_t i = begin; i < end; ++i) targetsResolveFact(facts[i], idx, files, packageIds, projects, buf);
  });
  resolveTypedCalls(facts, [&idx, &files](std::string_view written, const facts::Fact& holder) {
    // The resolver runs on several threads: each has its own owner buffer.
    thread_local std::string owner;
    return resolveTypeName(idx, written, targetsScopeOf(holder, files, owner));
  });
}

}  // namespace tarvo::dotnetextractor
