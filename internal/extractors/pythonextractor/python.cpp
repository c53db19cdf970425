// The Python extractor's front: detection, the framework flags, the per-file
// jobs and the order of the cross-file passes.
#include "internal/extractors/pythonextractor/python.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <future>
#include <iterator>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/base/log.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/ioclosure/ioclosure.h"
#include "internal/extractors/pythonextractor/clients.h"
#include "internal/extractors/pythonextractor/django.h"
#include "internal/extractors/pythonextractor/routes.h"
#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/extractors/tsutil/syntax_errors.h"
#include "internal/factpath/factpath.h"
#include "internal/parallel/largest_first.h"
#include "internal/parallel/map_files.h"

namespace tarvo::pythonextractor {
namespace {

const std::vector<std::string_view>& driverMarkerFiles() {
  static const std::vector<std::string_view> t{"pyproject.toml", "setup.py",  "requirements.txt", "Pipfile",
                                               "pytest.ini",     "mypy.ini",  "tox.ini",          "setup.cfg"};
  return t;
}

const std::vector<std::string_view>& driverEnvSegments() {
  static const std::vector<std::string_view> t{"site-packages", "__pycache__", ".venv", "venv"};
  return t;
}

const std::vector<std::string_view>& driverDependencyFiles() {
  static const std::vector<std::string_view> t{"requirements.txt", "pyproject.toml", "setup.cfg", "setup.py"};
  return t;
}

std::string_view driverBaseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string driverLower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Whether one of the readable root dependency files holds the token, in any
// case. Only the first readable file that holds it matters, so the answer
// is the same as reading them in order and stopping there.
bool driverRootFilesContain(std::string_view root, std::string_view token) {
  for (std::string_view name : driverDependencyFiles()) {
    auto data = factpath::ReadInRoot(root, name);
    if (!data.ok()) continue;
    if (driverLower(*data).find(token) != std::string::npos) return true;
  }
  return false;
}

const RE2& driverSectionRe() {
  static const RE2 re(R"(^\s*\[)");
  return re;
}
const RE2& driverEntrySectionRe() {
  static const RE2 re(R"(^\s*\[\s*project\.(scripts|gui-scripts|entry-points)\b)");
  return re;
}
const RE2& driverEntryLineRe() {
  static const RE2 re(R"re(^\s*[^=\[\]#]+=\s*["']([A-Za-z_][\w.]*):([A-Za-z_][\w.]*)["'])re");
  return re;
}

}  // namespace

std::string pyModulePath(std::string_view rel) {
  if (rel.ends_with(".py")) rel.remove_suffix(3);
  return std::string(rel);
}

std::string pyDirOf(std::string_view rel) {
  size_t slash = rel.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return factpath::Dir(rel);
}

bool isPythonFile(std::string_view path) { return driverLower(path).ends_with(".py"); }

bool pyDetectFiles(const plugin::FileList& files) {
  for (const std::string& path : files) {
    bool env = false;
    for (std::string_view seg : driverEnvSegments()) {
      if (detectnames::HasSegment(path, seg)) {
        env = true;
        break;
      }
    }
    if (env) continue;
    std::string_view base = driverBaseName(path);
    if (base.ends_with(".py")) return true;
    for (std::string_view m : driverMarkerFiles()) {
      if (base == m) return true;
    }
  }
  return false;
}

base::Result<bool> PythonExtractor::Detect(std::string_view root) {
  return pyDetectFiles(detectnames::Walk(std::string(root)));
}

base::Result<bool> PythonExtractor::DetectFiles(std::string_view, const plugin::FileList& files) {
  return pyDetectFiles(files);
}

bool PythonExtractor::OwnsFile(std::string_view path) { return isPythonFile(path); }

bool detectDjango(std::string_view root, const plugin::FileList& files) {
  if (driverRootFilesContain(root, "django")) return true;
  if (auto manage = factpath::ReadInRoot(root, "manage.py"); manage.ok()) {
    static const RE2 importsDjango(R"((?m)^\s*(?:import|from)\s+django\b)");
    if (RE2::PartialMatch(*manage, importsDjango)) return true;
  }
  for (const std::string& f : files) {
    const std::string_view base = driverBaseName(f);
    const std::string_view dir = std::string_view(f).substr(0, f.size() - base.size());
    const bool inSettings = dir == "settings/" || dir.ends_with("/settings/");
    const bool settings = base == "settings.py" || (base.ends_with(".py") && inSettings);
    if (!settings) continue;
    auto data = factpath::ReadInRoot(root, f);
    if (data.ok() && data->find("INSTALLED_APPS") != std::string::npos) return true;
  }
  return false;
}

bool detectDependencyToken(std::string_view root, std::string_view token) {
  return driverRootFilesContain(root, token);
}

FactVec extractEntryPoints(std::string_view root, const plugin::FileList& files) {
  FactVec out;
  for (const std::string& path : files) {
    if (driverBaseName(path) != "pyproject.toml") continue;
    auto data = factpath::ReadInRoot(root, path);
    if (!data.ok()) continue;
    std::string_view rest = *data;
    bool inEntries = false;
    facts::Fact f;
    while (true) {
      size_t nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      if (RE2::PartialMatch(line, driverSectionRe())) {
        inEntries = RE2::PartialMatch(line, driverEntrySectionRe());
      } else if (inEntries) {
        std::string mod, attr;
        if (RE2::PartialMatch(line, driverEntryLineRe(), &mod, &attr)) {
          f.AddRelation("calls", mod + "." + attr);
        }
      }
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
    if (f.Rels().empty()) continue;
    f.kind = "file_ref";
    f.name = path;
    f.file = path;
    f.SetProp("language", "python");
    out.push_back(std::move(f));
  }
  return out;
}

// A function under a bare decorator that is one of the repository's
// registering functions (@connect_on_app_finalize, whose body hands its
// argument to a set) is called from its file's top level. Decorators are
// matched by their last name, as references are.
void registerDecoratedFunctions(FactVec& all, const std::vector<pyFileResult>& results, const StringList& pyFiles) {
  std::unordered_set<std::string> registering;
  for (const pyFileResult& r : results) {
    for (const std::string& f : r.registeringFunctions) registering.insert(f.substr(f.rfind('.') + 1));
  }
  if (registering.empty()) return;
  std::unordered_map<std::string, size_t> fileRefAt;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].kind == "file_ref") fileRefAt.emplace(all[i].file.str(), i);
  }
  for (size_t i = 0; i < results.size(); ++i) {
    for (const auto& [decorator, function] : results[i].decorations) {
      if (!registering.contains(decorator)) continue;
      auto at = fileRefAt.find(pyFiles[i]);
      if (at == fileRefAt.end()) {
        facts::Fact f;
        f.kind = "file_ref";
        f.name = pyFiles[i];
        f.file = pyFiles[i];
        f.SetProp("language", "python");
        all.push_back(std::move(f));
        at = fileRefAt.emplace(pyFiles[i], all.size() - 1).first;
      }
      all[at->second].AddRelation("calls", function);
    }
  }
}

pySymbolIndex mergeSymbolIndexes(const std::vector<pyFileResult>& results) {
  // A key seen again replaces the earlier value. The three maps take
  // nothing of each other: each is merged on a thread of its own, in file
  // order.
  pySymbolIndex merged;
  parallel::ForEachTask(3, [&](size_t part) {
    for (const pyFileResult& r : results) {
      if (!r.idx) continue;
      if (part == 0) {
        for (const auto& [k, v] : r.idx->classes) merged.classes[k] = v;
      } else if (part == 1) {
        for (const auto& [k, v] : r.idx->moduleDefs) merged.moduleDefs[k] = v;
      } else {
        for (const auto& [k, v] : r.idx->globals) merged.globals[k] = v;
      }
    }
    if (part != 0) return;
    // The classes are taken in ascending key order, so every implementor
    // list comes out the same on every run.
    for (const auto& [key, info] : merged.classes) {
      if (!info || info->isAbstract) continue;
      for (const std::string& base : info->bases) merged.implMap[base].push_back(key);
    }
  });
  return merged;
}

base::Result<plugin::FactList> PythonExtractor::Extract(const base::Context& ctx, std::string_view root,
                                                        const plugin::FileList& files) {
  // 1. The framework flags, once per run.
  const bool isDjango = detectDjango(root, files);
  const bool hasFlask = detectDependencyToken(root, "flask");
  const bool hasFastAPI = detectDependencyToken(root, "fastapi");

  // 2. The Python files and the module set.
  StringList pyFiles;
  for (const std::string& f : files) {
    if (isPythonFile(f)) pyFiles.push_back(f);
  }
  StringSet modules;
  for (const std::string& f : pyFiles) modules.insert(pyModulePath(f));

  // The app labels that Django's default table names take.
  const pyDjangoApps djangoApps = isDjango ? pyDjangoApps::Build(root, pyFiles) : pyDjangoApps();

  // The indexes of the paths alone are built while the files are walked.
  StringSet dirs;
  for (const std::string& f : pyFiles) dirs.insert(pyDirOf(f));
  const StringSet pkgDirs = packageDirs(pyFiles);
  auto pathIndexes = std::async(std::launch::async, [&] { return pyPathIndexes::Build(dirs, modules, pkgDirs); });

  // 3. One job per file, results in file order.
  sourceguard::Guard guard("[python-extractor]", "python:source_files");
  // The largest files first, so that none is left running alone at the end.
  std::vector<pyFileResult> results = parallel::MapFilesLargestFirst(ctx, root, pyFiles, [&](const std::string& rel) {
    auto data = guard.Read(root, rel);
    if (!data.ok() && data.error().is(sourceguard::kErrSkipped)) {
      base::log_line(data.error().message());
      return pyFileResult{};
    }
    if (!data.ok()) {
      base::logf("[python-extractor] error reading {}: {}", rel, data.error());
      return pyFileResult{};
    }
    if (auto skip = guard.Check(rel, *data)) {
      base::log_line(*skip);
      return pyFileResult{};
    }
    pyFileResult r = extractFileIndexed(*data, rel, isDjango, hasFlask, hasFastAPI, modules, &djangoApps);
    FactVec grpc = extractPyGRPCClientFacts(*data, rel);
    r.ff.insert(r.ff.end(), std::make_move_iterator(grpc.begin()), std::make_move_iterator(grpc.end()));
    return r;
  });

  // 4–5. The merged index and its implementors.
  const pySymbolIndex merged = mergeSymbolIndexes(results);
  // 6. Deferred implementor calls, per file (each file's own facts).
  parallel::ForEachChunk(results.size(), 8, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) applyPendingImplementors(results[i].ff, results[i].pending, merged);
  });

  // 7. Concatenate.
  FactVec all;
  std::vector<pyRouterTopology> topos;
  topos.reserve(results.size());
  std::vector<pyDjangoClass> djangoClasses;
  tsutil::SyntaxErrorFiles syntaxErrors;
  size_t total = 0;
  for (const pyFileResult& r : results) total += r.ff.size();
  all.reserve(total);
  for (size_t i = 0; i < results.size(); ++i) {
    pyFileResult& r = results[i];
    djangoClasses.insert(djangoClasses.end(), std::make_move_iterator(r.djangoClasses.begin()),
                         std::make_move_iterator(r.djangoClasses.end()));
    if (r.syntaxErrors) syntaxErrors.Note(pyFiles[i], r.syntaxErrors);
    const int offset = static_cast<int>(all.size());
    for (pyRouteRef& ref : r.topo.routes) ref.idx += offset;
    for (pyPathRef& ref : r.topo.paths) ref.idx += offset;
    for (pyRouteRef& ref : r.topo.djangoPatterns) ref.idx += offset;
    all.insert(all.end(), std::make_move_iterator(r.ff.begin()), std::make_move_iterator(r.ff.end()));
    topos.push_back(std::move(r.topo));
  }
  registerDecoratedFunctions(all, results, pyFiles);
  // What the files left (their indexes, the moved-from facts) is freed on
  // the workers, each file's own.
  parallel::ForEachChunk(results.size(), 64, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) results[i] = pyFileResult{};
  });
  results.clear();
  syntaxErrors.Log("python-extractor");

  // 8–10. Imports, then the entry points (which take no part in import
  // resolution but in every pass after it).
  StringSet projectDirs;
  for (const std::string& f : files) {
    const std::string_view base = driverBaseName(f);
    if (base == "pyproject.toml" || base == "setup.py" || base == "setup.cfg") projectDirs.insert(pyDirOf(f));
  }
  pyPathIndexes paths = pathIndexes.get();
  resolveImports(all, paths, dirs, modules, pkgDirs, projectDirs);
  FactVec entries = extractEntryPoints(root, files);
  all.insert(all.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));

  // 11–13. Call and implements targets, the re-export index.
  const pyTargetIndexes targets =
      pyTargetIndexes::Build(all, std::move(paths.modIndex), std::move(paths.modRoots), pkgDirs);
  resolveCallTargetsWith(all, targets, &merged.globals);
  resolveImplementsTargets(all, targets);

  // 14–17. Route constants and router prefixes.
  constResolver resolver(topos, targets);
  resolveRoutePaths(all, topos, resolver);
  resolveRouterPrefixes(topos, resolver);
  if (isDjango) {
    all = composeDjangoIncludes(std::move(all), topos);
    bindDjangoViews(all, targets);
  }
  all = composeRouterPrefixes(std::move(all), topos, targets);

  // 18. Routes whose path stayed pending are dropped.
  std::erase_if(all, [](const facts::Fact& f) {
    if (f.kind != "route") return false;
    const base::Value* v = f.Prop("path_pending");
    const bool* b = v ? v->as_bool() : nullptr;
    return b && *b;
  });

  // Django models whose model base is reached through the repository's
  // own classes, now that every implements target is resolved.
  addInheritedDjangoModels(all, djangoClasses);

  // 19. I/O propagation.
  ioclosure::PropagateWith(all, nullptr, {});

  // 20. One module fact per directory, in ascending order.
  for (const std::string& d : dirs) {
    facts::Fact m;
    m.kind = "module";
    m.name = d;
    m.file = d;
    m.SetProp("language", "python");
    all.push_back(std::move(m));
  }

  // 21. Configured references.
  // No symbol is added or dropped after the target indexes are built.
  FactVec configured = extractConfiguredPythonRefs(ctx, root, files, targets);
  all.insert(all.end(), std::make_move_iterator(configured.begin()), std::make_move_iterator(configured.end()));
  if (auto skipped = guard.CoverageFact(root)) all.push_back(std::move(*skipped));
  return all;
}

}  // namespace tarvo::pythonextractor
