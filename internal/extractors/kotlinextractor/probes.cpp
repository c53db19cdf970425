// The project probes of a Kotlin extraction, made once per run: whether the
// build names Kotlin or Android, whether the repository is an Android app,
// where its Kotlin sources are rooted and its Gradle namespace; and the
// resolution of an import through them and the JVM package index.
#include <re2/re2.h>
#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/extractors/kotlinextractor/kotlin.h"
#include "internal/extractors/kotlinextractor/pipeline.h"
#include "internal/factpath/factpath.h"
#include "internal/linescan/linescan.h"
#include "internal/parallel/first_positions.h"
#include "internal/parallel/map_files.h"

namespace tarvo::kotlinextractor {

namespace {

bool probesContains(std::string_view text, std::initializer_list<std::string_view> words) {
  for (const std::string_view w : words) {
    if (text.find(w) != std::string_view::npos) return true;
  }
  return false;
}

bool probesExists(std::string_view root, std::string_view rel, bool directory) {
  struct stat st;
  const std::string path = std::string(root.empty() ? "." : root) + "/" + std::string(rel);
  if (::stat(path.c_str(), &st) != 0) return false;
  return !directory || S_ISDIR(st.st_mode);
}

std::string probesReplaceDots(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '.') c = '/';
  }
  return out;
}

}  // namespace

bool detectByBuild(std::string_view root) {
  for (const char* build : {"build.gradle.kts", "build.gradle"}) {
    auto text = factpath::ReadInRoot(root, build);
    if (text.ok() && probesContains(*text, {"kotlin", "android"})) return true;
  }
  auto pom = factpath::ReadInRoot(root, "pom.xml");
  if (pom.ok() && probesContains(*pom, {"org.jetbrains.kotlin", "kotlin-maven-plugin", "src/main/kotlin"})) {
    return true;
  }
  return probesExists(root, "src/main/kotlin", true);
}

bool detectAndroidProject(std::string_view root) {
  return probesExists(root, "app/src/main/AndroidManifest.xml", false) ||
         probesExists(root, "src/main/AndroidManifest.xml", false);
}

bool isKotlinTestSource(std::string_view path) {
  return path.find("/src/test/") != std::string_view::npos || path.find("/src/androidTest/") != std::string_view::npos ||
         path.starts_with("src/test/") || path.starts_with("src/androidTest/");
}

fileSourceRoot kotlinFileSourceRoot(std::string_view repoRoot, std::string_view file) {
  fileSourceRoot out;
  auto source = factpath::OpenInRoot(repoRoot, file);
  if (!source.ok()) return out;
  linescan::Scanner scanner(*source);
  // The package layout's clauses are read from the same lines, so the head
  // is read once for both.
  jvmsrc::PackageClauses clauses;
  bool clausesDone = false;
  while (scanner.Scan()) {
    if (!clausesDone) clausesDone = !clauses.Line(scanner.Text());
    if (out.found) {
      if (clausesDone) break;
      continue;
    }
    auto [pkg, matched] = jvmsrc::MatchPackageClause(scanner.Text());
    if (!matched) continue;
    const std::string pkgPath = probesReplaceDots(pkg);
    const std::string dir = base::path::dir(file);
    out.found = true;
    // The package path must end the directory at a segment boundary: the
    // package b.c in src/ab/c does not root its sources at src/a.
    if (dir == pkgPath) {
      out.root = "";
    } else if (dir.size() > pkgPath.size() && dir.ends_with(pkgPath) && dir[dir.size() - pkgPath.size() - 1] == '/') {
      out.root = dir.substr(0, dir.size() - pkgPath.size());
    }
    if (clausesDone) break;
  }
  out.head = clauses.Result();
  if (out.found) return out;
  if (base::Status st = scanner.Err(); !st.ok()) {
    out.readError = "[kotlin-extractor] error reading " + std::string(file) + ": " + st.error().message();
  }
  return out;
}

std::string detectKotlinSourceRoot(std::string_view root, const std::vector<std::string>& files,
                                   jvmsrc::KnownPackages* heads) {
  std::vector<std::string> sources;
  std::vector<std::string_view> own;  // the caller's path of each source
  for (const std::string& f : files) {
    if (!isKotlinFile(f)) continue;
    sources.push_back(f);
    own.push_back(f);
  }
  // The heads are read on every core and counted in file order.
  std::vector<fileSourceRoot> roots =
      parallel::MapFiles(base::Context(), sources, [&](const std::string& f) { return kotlinFileSourceRoot(root, f); });
  std::map<std::string, int, std::less<>> counts;
  std::optional<std::string> first;
  for (size_t i = 0; i < sources.size(); ++i) {
    fileSourceRoot& r = roots[i];
    if (!r.readError.empty()) base::log_line(r.readError);
    if (heads != nullptr && r.head) heads->emplace(own[i], std::move(*r.head));
    if (!r.found) continue;
    if (!first) first = r.root;
    if (!isKotlinTestSource(sources[i])) ++counts[r.root];
  }
  std::string best;
  int bestCount = 0;
  for (const auto& [candidate, n] : counts) {
    // Ascending order: a later root wins only with a higher count.
    if (n > bestCount) {
      best = candidate;
      bestCount = n;
    }
  }
  if (bestCount > 0) return best;
  return first.value_or("");
}

std::string detectKotlinBasePackage(std::string_view root) {
  static const RE2 namespacePattern(R"re(namespace\s*=?\s*['"]([^'"]+)['"])re");
  for (const char* candidate : {"app/build.gradle.kts", "app/build.gradle", "build.gradle.kts", "build.gradle"}) {
    auto text = factpath::ReadInRoot(root, candidate);
    if (!text.ok()) continue;
    std::string pkg;
    if (RE2::PartialMatch(*text, namespacePattern, &pkg)) return pkg;
  }
  return "";
}

std::pair<std::string, bool> resolveKotlinImport(std::string_view import, const jvmsrc::PackageIndex& index,
                                                 std::string_view sourceRoot, std::string_view basePackage,
                                                 const jvmsrc::PackageLayout* layout, std::string_view fromDir) {
  auto [dir, found] = layout != nullptr ? jvmsrc::ResolveImport(import, *layout, fromDir) : jvmsrc::ResolveImport(import, index);
  if (found) return {dir, false};
  if (!basePackage.empty() && !sourceRoot.empty() && import.size() > basePackage.size() &&
      import.starts_with(basePackage) && import[basePackage.size()] == '.') {
    return {base::path::clean(std::string(sourceRoot) + probesReplaceDots(import)), false};
  }
  return {std::string(import), true};
}

namespace {

// The fewest facts worth a worker of their own.
constexpr size_t kMinFactsPerWorker = 2048;

// A name the walk of one file gave through an import that grounding moved:
// the symbol the import named, and the one it names now.
struct movedImport {
  std::string from;
  std::string to;
};
using movedImports = std::unordered_map<std::string_view, std::vector<movedImport>>;

// The name with a moved import's symbol replaced, when it is that symbol or
// a member of it; null when no import of the file moved it.
std::optional<std::string> movedName(std::string_view name, const std::vector<movedImport>& moves) {
  for (const movedImport& m : moves) {
    if (!name.starts_with(m.from)) continue;
    if (name.size() == m.from.size()) return m.to;
    if (name[m.from.size()] == '.') return m.to + std::string(name.substr(m.from.size()));
  }
  return std::nullopt;
}

// What a file's walk named through a moved import follows it: call
// targets and the loop lists that repeat them, typed receivers and
// supertype candidates, still unresolved at this point.
void followMovedImports(kotlinFilePass& pass, const movedImports& moved) {
  if (moved.empty()) return;
  const kotlinTexts& T = kotlinT();
  const auto movesOf = [&](const facts::Fact& f) -> const std::vector<movedImport>* {
    const auto it = moved.find(f.file.view());
    return it == moved.end() ? nullptr : &it->second;
  };
  // Each fact follows its own file's moves: the facts are shared out among
  // the workers in ranges.
  parallel::ForEachRange(pass.facts.size(), kMinFactsPerWorker, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      facts::Fact& f = pass.facts[i];
      const std::vector<movedImport>* moves = movesOf(f);
      if (moves == nullptr || f.kind != T.symbol) continue;
      if (!f.relations.absent()) {
        for (facts::Relation& r : f.relations.mut()) {
          if (r.kind != T.calls) continue;
          if (auto to = movedName(r.target.view(), *moves)) r.target = base::Str(*to);
        }
      }
      for (const base::Str& key : {T.callsInLoop, T.callsInScalingLoop}) {
        facts::RenameInStringList(f, key.view(),
                                  [&](std::string_view name) { return movedName(name, *moves).value_or(""); });
      }
    }
  });
  for (typedCallsOf& t : pass.typed) {
    const std::vector<movedImport>* moves = movesOf(pass.facts[t.fact]);
    if (moves == nullptr) continue;
    for (typedCall& c : t.calls) {
      if (auto to = movedName(c.typ, *moves)) c.typ = std::move(*to);
    }
  }
  for (superCandidatesOf& s : pass.supers) {
    const std::vector<movedImport>* moves = movesOf(pass.facts[s.fact]);
    if (moves == nullptr) continue;
    for (std::string& c : s.candidates) {
      if (auto to = movedName(c, *moves)) c = std::move(*to);
    }
  }
}

}  // namespace

// The fewest imports worth a worker of their own.
constexpr size_t kMinImportsPerWorker = 1024;

void groundKotlinImports(kotlinFilePass& pass, const jvmsrc::PackageLayout& layout) {
  const kotlinTexts& T = kotlinT();
  FactVec& facts = pass.facts;
  // "dir.Name" of every top-level declaration: a symbol's name is its
  // directory, ".", then its names. Views of the symbols' names, which
  // nothing below changes (an import fact is renamed, never a symbol), read
  // and numbered on the workers.
  const auto declaredKey = [&](const facts::Fact& f) -> std::string_view {
    if (f.kind != T.symbol) return {};
    for (const facts::Relation& r : f.Rels()) {
      if (r.kind != T.declares) continue;
      const std::string_view name = f.name.view();
      const std::string_view dir = r.target.view();
      if (name.size() <= dir.size() + 1 || !name.starts_with(dir) || name[dir.size()] != '.') return {};
      return name.substr(0, name.find('.', dir.size() + 1));
    }
    return {};
  };
  const std::vector<size_t> declaring = parallel::PositionsWhere(
      facts.size(), kMinFactsPerWorker, [&](size_t i) { return !declaredKey(facts[i]).empty(); });
  const parallel::FirstPositions declared(declaring.size(), [&](size_t k) { return declaredKey(facts[declaring[k]]); });
  const jvmsrc::DeclaresName declares = [&](std::string_view dir, std::string_view name) {
    std::string key(dir);
    key += '.';
    key += name;
    return declared.Find(key) != parallel::FirstPositions::npos;
  };
  // Each import is resolved on its own (the layout and the declarations are
  // only read), on the workers; the facts are then changed in order.
  std::vector<std::pair<std::string, bool>> resolved(pass.internalImports.size());
  parallel::ForEachRange(resolved.size(), kMinImportsPerWorker, [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      const importOf& m = pass.internalImports[k];
      resolved[k] = jvmsrc::ResolveDeclaredImport(m.written, layout, declares,
                                                  base::path::dir(facts[m.fact].file.view()));
    }
  });
  // Every import is a dependency fact of its own, so each is changed on a
  // worker; the moves are then gathered by file in import order.
  std::vector<std::vector<movedImport>> movesOfImport(resolved.size());
  parallel::ForEachRange(resolved.size(), kMinImportsPerWorker, [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      const importOf& m = pass.internalImports[k];
      facts::Fact& f = facts[m.fact];
      const std::string& import = m.written;
      auto& [target, found] = resolved[k];
      if (!found) {
        target = import;
        kotlinSetProp(f, T.source, T.external);
      }
      for (facts::Relation& r : f.relations.mut()) {
        if (r.kind != T.imports) continue;
        if (found && r.target != target && !import.ends_with(".*")) {
          movesOfImport[k].push_back({symbolNameFromResolvedPath(r.target.view()), symbolNameFromResolvedPath(target)});
        }
        r.target = base::Str(target);
      }
      const std::string_view name = f.name.view();
      const size_t arrow = name.find(" -> ");
      if (arrow != std::string_view::npos) f.name = base::Str(std::string(name.substr(0, arrow + 4)) + target);
    }
  });
  movedImports moved;
  for (size_t k = 0; k < resolved.size(); ++k) {
    if (movesOfImport[k].empty()) continue;
    std::vector<movedImport>& into = moved[facts[pass.internalImports[k].fact].file.view()];
    for (movedImport& mv : movesOfImport[k]) into.push_back(std::move(mv));
  }
  followMovedImports(pass, moved);
}

}  // namespace tarvo::kotlinextractor
