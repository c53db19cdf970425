// The cross-file rewrite: call, type and import targets, written by each
// file's walk as that file sees them, become the names the repository's own
// symbols bear and, for imports of its own packages, their directories.
//
// The pass runs once over every fact of a repository, so its tables are
// keyed by views into the facts and the package index (both outlive the
// call and neither is changed where the views point), look-ups that need a
// joined key build it in one buffer each worker reuses, and a fact's
// relations are copied only when one of them changes.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/extractors/scalaextractor/pipeline.h"
#include "internal/parallel/map_files.h"

namespace tarvo::scalaextractor {

namespace {

// What a type-like symbol's full name leads to: the first such symbol's
// name and the directory of its file.
struct crossSymbol {
  base::Str name;
  std::string_view dir;
};

struct crossTables {
  std::unordered_map<std::string_view, crossSymbol> byFqn;
  // The package index, with the packages and enclosing types that only the
  // symbols' full names reveal.
  std::unordered_map<std::string_view, std::string_view> packageDirs;

  const crossSymbol* symbol(std::string_view fqn) const {
    auto it = byFqn.find(fqn);
    return it == byFqn.end() ? nullptr : &it->second;
  }
  const std::string_view* packageDir(std::string_view pkg) const {
    auto it = packageDirs.find(pkg);
    return it == packageDirs.end() ? nullptr : &it->second;
  }
};

// What one thread of the rewrite reuses: the joined keys and targets are
// built here, never in a fresh string, and one text per directory an
// import is rewritten to is shared.
struct crossScratch {
  const crossTables& t;
  std::string key = {};
  std::string joined = {};
  std::unordered_map<std::string_view, base::Str> dirTexts = {};

  // The symbol of pkg.name; none for an empty package.
  const crossSymbol* symbolIn(std::string_view pkg, std::string_view name) {
    if (pkg.empty()) return nullptr;
    key.assign(pkg).append(1, '.').append(name);
    return t.symbol(key);
  }
  base::Str join(std::string_view head, std::string_view member) {
    joined.assign(head).append(1, '.').append(member);
    return base::Str(joined);
  }
  const base::Str& dirText(std::string_view dir) {
    auto [it, fresh] = dirTexts.try_emplace(dir);
    if (fresh) it->second = base::Str(dir);
    return it->second;
  }
};

std::string_view crossFileDir(std::string_view file) {
  const size_t slash = file.rfind('/');
  return slash == std::string_view::npos ? std::string_view(".") : file.substr(0, slash);
}

bool crossTypeLike(std::string_view symbolKind) {
  return symbolKind == "class" || symbolKind == "interface" || symbolKind == "enum" || symbolKind == "type";
}

// The first fact of a full name wins every table, so the order of the
// files decides, never the order of a hash.
// The facts a worker tests at least, when the tables look for the types.
constexpr size_t kTableChunk = 4096;

crossTables crossBuildTables(const FactVec& facts, const jvmsrc::PackageIndex& index) {
  crossTables t;
  const scalaTexts& T = scalaT();
  // The types are few among the facts: they are found on the workers, and
  // each table takes them in fact order on a thread of its own.
  const std::vector<size_t> types = parallel::PositionsWhere(facts.size(), kTableChunk, [&](size_t i) {
    const facts::Fact& f = facts[i];
    return f.kind == T.symbol && crossTypeLike(f.PropString("symbol_kind").view()) && !f.PropString("fqn").empty();
  });
  parallel::ForEachTask(2, [&](size_t task) {
    if (task == 0) {
      t.byFqn.reserve(types.size());
      for (const size_t i : types) {
        const facts::Fact& f = facts[i];
        t.byFqn.try_emplace(f.PropString("fqn").view(), crossSymbol{f.name, crossFileDir(f.file.view())});
      }
      return;
    }
    t.packageDirs.reserve(index.size() * 2);
    for (const auto& [pkg, dir] : index) t.packageDirs.emplace(pkg, dir);
    for (const size_t i : types) {
      const facts::Fact& f = facts[i];
      const std::string_view fqn = f.PropString("fqn").view();
      if (const size_t dot = fqn.rfind('.'); dot != std::string_view::npos && dot > 0) {
        t.packageDirs.try_emplace(fqn.substr(0, dot), crossFileDir(f.file.view()));
      }
    }
  });
  return t;
}

// A member target under an imported or local type name becomes the
// member of the repository's symbol; nullopt leaves it as it is.
std::optional<base::Str> crossCallTarget(std::string_view target, std::string_view pkg, crossScratch& w) {
  const crossTables& t = w.t;
  const size_t dot = target.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == target.size()) return std::nullopt;
  const std::string_view prefix = target.substr(0, dot);
  // A target that starts with a directory is already the repository's.
  if (prefix.find('/') != std::string_view::npos) return std::nullopt;
  const std::string_view member = target.substr(dot + 1);
  if (const crossSymbol* s = t.symbol(prefix)) return w.join(s->name.view(), member);
  if (const crossSymbol* s = w.symbolIn(pkg, prefix)) return w.join(s->name.view(), member);
  return std::nullopt;
}

std::optional<base::Str> crossTypeTarget(std::string_view target, std::string_view pkg, crossScratch& w) {
  const crossTables& t = w.t;
  if (target.empty()) return std::nullopt;
  const size_t dot = target.rfind('.');
  if (dot == std::string_view::npos) {
    if (const crossSymbol* s = w.symbolIn(pkg, target)) return s->name;
    return std::nullopt;
  }
  if (const crossSymbol* s = t.symbol(target)) return s->name;
  // A type of a known package that no Scala symbol declares (a Java or
  // Kotlin class) takes the name it would bear in that package's directory.
  const std::string_view simple = target.substr(dot + 1);
  if (!startsUpper(simple)) return std::nullopt;
  if (const std::string_view* dir = t.packageDir(target.substr(0, dot))) return w.join(*dir, simple);
  return std::nullopt;
}

// The directory of the import as a whole, or of what it is a member of.
const std::string_view* crossImportDir(std::string_view import, bool wildcard, const crossTables& t) {
  if (const crossSymbol* s = t.symbol(import)) return &s->dir;
  if (const std::string_view* dir = t.packageDir(import)) return dir;
  if (wildcard) return nullptr;
  const size_t dot = import.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return nullptr;
  const std::string_view owner = import.substr(0, dot);
  if (const crossSymbol* s = t.symbol(owner)) return &s->dir;
  return t.packageDir(owner);
}

void crossResolveImport(facts::Fact& dependency, crossScratch& w) {
  const scalaTexts& T = scalaT();
  const std::string_view import = dependency.PropString("import").view();
  if (import.empty() || dependency.PropString("source") == "stdlib") return;
  const std::string_view* dir = crossImportDir(import, dependency.PropBool("wildcard"), w.t);
  if (dir == nullptr) return;
  static const base::Str internal("internal");
  scalaSetProp(dependency, T.source, internal);
  const base::Str& target = w.dirText(*dir);
  for (facts::Relation& r : dependency.relations.mut()) {
    if (r.kind == T.imports) r.target = target;
  }
}

// The relations of one fact whose targets change, by position.
using crossEdits = std::vector<std::pair<size_t, base::Str>>;

void crossRewriteRelations(facts::Fact& f, std::string_view pkg, crossScratch& w, crossEdits& edits) {
  const scalaTexts& T = scalaT();
  edits.clear();
  const facts::RelationList& rels = f.Rels();
  for (size_t i = 0; i < rels.size(); ++i) {
    const facts::Relation& r = rels[i];
    std::optional<base::Str> to;
    if (r.kind == T.calls) {
      to = crossCallTarget(r.target.view(), pkg, w);
    } else if (r.kind == T.implements || r.kind == T.instantiates || r.kind == "injects") {
      to = crossTypeTarget(r.target.view(), pkg, w);
    }
    if (to) edits.emplace_back(i, std::move(*to));
  }
  if (edits.empty()) return;
  facts::RelationList& mut = f.relations.mut();
  for (auto& [i, target] : edits) mut[i].target = std::move(target);
}

}  // namespace

// The fewest facts worth a worker of their own.
constexpr size_t kMinFactsPerWorker = 2048;

void canonicalizeTargets(FactVec& facts, const jvmsrc::PackageIndex& index, const HashMap& filePackages) {
  const crossTables t = crossBuildTables(facts, index);
  const scalaTexts& T = scalaT();
  // Each fact is rewritten from the tables alone, so the facts are shared
  // out among the workers in ranges.
  parallel::ForEachRange(facts.size(), kMinFactsPerWorker, [&](size_t begin, size_t end) {
    crossScratch w{t};
    crossEdits edits;
    // The facts of one file come together, so its package is looked up once.
    std::string_view lastFile;
    std::string_view pkg;
    bool looked = false;
    for (size_t i = begin; i < end; ++i) {
      facts::Fact& f = facts[i];
      if (f.kind == T.dependency) {
        crossResolveImport(f, w);
        continue;
      }
      if (f.Rels().empty()) continue;
      if (!looked || f.file.view() != lastFile) {
        lastFile = f.file.view();
        auto it = filePackages.find(lastFile);
        pkg = it == filePackages.end() ? std::string_view() : std::string_view(it->second);
        looked = true;
      }
      crossRewriteRelations(f, pkg, w, edits);
    }
  });
}

}  // namespace tarvo::scalaextractor
