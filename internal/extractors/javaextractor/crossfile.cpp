// Target canonicalisation, import resolution and table constants: the
// cross-file passes that turn the walk's qualified names into repository
// symbols and directories.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/javaextractor/crossfile.h"
#include "internal/parallel/map_files.h"

namespace tarvo::javaextractor {

namespace {

// The text before the last "/", or "." without one.
std::string crossFileDir(std::string_view file) {
  const size_t slash = file.rfind('/');
  return slash == std::string_view::npos ? "." : std::string(file.substr(0, slash));
}

// The name without its last dotted segment, when a "." follows the first
// character; nothing otherwise.
std::string_view crossQualifier(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(0, dot);
}

// The facts a worker tests at least, when a serial pass looks for the few
// facts it touches.
constexpr size_t kCrossFileChunk = 4096;

const std::string* crossFind(const HashMap& m, std::string_view key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}

bool isClassKind(std::string_view kind) { return kind == "class" || kind == "interface" || kind == "enum"; }

bool crossRewritten(const base::Str& kind) {
  return kind == "injects" || kind == "implements" || kind == "instantiates";
}

// An import is resolved; a repository class named by an injection,
// supertype or instantiation becomes its symbol name.
void crossRewrite(facts::Fact& f, const HashMap& fqnIndex, const HashMap& classDir, const HashMap& packageDir,
                  const jvmsrc::PackageLayout& layout) {
  if (f.kind == "dependency") {
    resolveImport(f, classDir, packageDir, &layout);
    return;
  }
  bool rewrite = false;
  for (const facts::Relation& r : f.Rels()) {
    if (crossRewritten(r.kind) && fqnIndex.count(r.target.view()) > 0) {
      rewrite = true;
      break;
    }
  }
  if (!rewrite) return;
  for (facts::Relation& r : f.relations.mut()) {
    if (!crossRewritten(r.kind)) continue;
    if (const std::string* name = crossFind(fqnIndex, r.target.view())) r.target = *name;
  }
}

}  // namespace

HashMap canonicalizeTargets(FactVec& facts, const jvmsrc::PackageLayout& layout) {
  HashMap fqnIndex;
  HashMap classDir;
  HashMap packageDir;
  // Class symbols are few among the facts: they are found on the workers and
  // indexed in fact order.
  const std::vector<size_t> classes = parallel::PositionsWhere(facts.size(), kCrossFileChunk, [&](size_t i) {
    const facts::Fact& f = facts[i];
    return f.kind == "symbol" && isClassKind(f.PropString("symbol_kind").view()) && !f.PropString("fqn").empty();
  });
  std::vector<std::string_view> fqns(classes.size());
  std::vector<std::string> dirs(classes.size());
  parallel::ForEachRange(classes.size(), kCrossFileChunk / 4, [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      fqns[k] = facts[classes[k]].PropString("fqn").view();
      dirs[k] = crossFileDir(facts[classes[k]].file.view());
    }
  });
  // The three indexes each take the classes in fact order, each on a
  // thread of its own: they read only the lists above.
  parallel::ForEachTask(3, [&](size_t task) {
    if (task == 0) {
      fqnIndex.reserve(classes.size());
      for (size_t k = 0; k < classes.size(); ++k) fqnIndex[std::string(fqns[k])] = std::string(facts[classes[k]].name.view());
    } else if (task == 1) {
      // The qualifier (a package, or an outer class) takes the class's
      // directory unless the directory it has is preferred, by the package
      // index's own rule: a package split between main and test sources
      // keeps its main directory whatever the order of the files.
      packageDir = HashMap(layout.index.begin(), layout.index.end());
      for (size_t k = 0; k < classes.size(); ++k) {
        const std::string_view qualifier = crossQualifier(fqns[k]);
        if (qualifier.empty()) continue;
        auto [it, fresh] = packageDir.try_emplace(std::string(qualifier), dirs[k]);
        if (!fresh && it->second != dirs[k] && jvmsrc::preferDir(dirs[k], it->second)) it->second = dirs[k];
      }
    } else {
      classDir.reserve(classes.size());
      for (size_t k = 0; k < classes.size(); ++k) classDir[std::string(fqns[k])] = dirs[k];
    }
  });
  // Each fact is rewritten from the indexes alone.
  parallel::ForEachChunk(facts.size(), 2048, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) crossRewrite(facts[i], fqnIndex, classDir, packageDir, layout);
  });
  return fqnIndex;
}

void resolveImport(facts::Fact& dependency, const HashMap& classDir, const HashMap& packageDir,
                   const jvmsrc::PackageLayout* layout) {
  const std::string_view import = dependency.PropString("import").view();
  if (import.empty()) return;
  const std::string* dir = crossFind(classDir, import);
  if (dir == nullptr) dir = crossFind(packageDir, import);
  if (dir == nullptr && !dependency.PropBool("wildcard")) {
    // A static member import, or an import of a nested class of a known
    // class, resolves through what it is a member of; a class of a known
    // package only to a directory of the package that holds a source named
    // after it (one in another JVM language), never to a package directory
    // that does not declare it (R, BuildConfig and other generated classes).
    if (const std::string_view owner = crossQualifier(import); !owner.empty()) dir = crossFind(classDir, owner);
  }
  std::string target;
  if (dir != nullptr) {
    target = *dir;
  } else if (layout == nullptr || dependency.PropBool("wildcard")) {
    return;
  } else if (auto [declaring, found] = jvmsrc::DeclaringDirectory(import, *layout, nullptr); found) {
    target = std::move(declaring);
  } else {
    return;
  }
  dependency.SetProp("source", "internal");
  for (facts::Relation& r : dependency.relations.mut()) {
    if (r.kind == "imports") r.target = target;
  }
}

void resolveTableConstants(FactVec& facts) {
  HashMap values;
  HashSet ambiguous;
  const auto stringProp = [](const facts::Fact& f, std::string_view key) -> const base::Str* {
    const base::Value* v = f.Prop(key);
    return v != nullptr ? v->as_string() : nullptr;
  };
  const std::vector<size_t> constants = parallel::PositionsWhere(facts.size(), kCrossFileChunk, [&](size_t i) {
    return facts[i].kind == "symbol" && stringProp(facts[i], "value") != nullptr;
  });
  for (const size_t i : constants) {
    const facts::Fact& f = facts[i];
    const base::Str* s = stringProp(f, "value");
    const std::string_view simple = facts::ShortName(f.name.view());
    auto it = values.find(simple);
    if (it == values.end()) {
      values.emplace(std::string(simple), std::string(s->view()));
    } else if (it->second != s->view()) {
      ambiguous.emplace(simple);
    }
  }
  if (values.empty()) return;
  const std::vector<size_t> tables = parallel::PositionsWhere(facts.size(), kCrossFileChunk, [&](size_t i) {
    return facts[i].kind == "storage" && stringProp(facts[i], "table") != nullptr;
  });
  for (const size_t i : tables) {
    facts::Fact& f = facts[i];
    const std::string table(stringProp(f, "table")->view());
    if (ambiguous.count(table) > 0) continue;
    const std::string* value = crossFind(values, table);
    if (value == nullptr) continue;
    f.SetProp("table", *value);
    f.SetProp("table_constant", table);
  }
}

}  // namespace tarvo::javaextractor
