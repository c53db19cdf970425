// The Go extractor's front: detection, reading and parsing the files, the
// cross-package indexes, the package passes and the two passes over the
// whole result.
//
// The work is spread over threads in three places: files are parsed in
// parallel, each index is built per package in parallel and merged in
// directory order, and the package passes run in parallel with their facts
// concatenated in directory order. Every merge is done in the order a
// single thread would use, so the facts are the same for any thread count.
//
// Trees cost far more memory than their source (about 27 bytes per source
// byte), so a run keeps them only up to a budget, whole packages, the
// largest first; a file past it keeps its source and is parsed again when a
// pass needs its tree (the alias pass and the repository-wide indexes only
// for the files whose declarations or imports can matter to them).
#include "internal/extractors/goextractor/go.h"

#include <algorithm>
#include <map>
#include <set>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/log.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/goextractor/services.h"
#include "internal/extractors/ioclosure/ioclosure.h"
#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/extractors/tsutil/syntax_errors.h"
#include "internal/factpath/factpath.h"
#include "internal/parallel/map_files.h"

namespace tarvo::goextractor {
namespace {

constexpr size_t kGoTreeBytesPerSourceByte = 27;

std::string_view goBaseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Runs fn(i) for i in [0, n) and returns the results in index order: on one
// thread when threads is 1, else on the shared parallel map.
template <class F>
auto goMapIndexes(const base::Context& ctx, size_t n, size_t threads, F&& fn) {
  std::vector<size_t> indexes(n);
  std::iota(indexes.begin(), indexes.end(), size_t{0});
  if (threads == 1) {
    using R = std::remove_cvref_t<std::invoke_result_t<F&, size_t>>;
    std::vector<R> out(n);
    for (size_t i = 0; i < n; ++i) {
      if (ctx.cancelled()) break;
      out[i] = fn(i);
    }
    return out;
  }
  return parallel::MapFiles(ctx, indexes, fn);
}

// What one file's read and parse gives.
struct goParseResult {
  std::unique_ptr<goFile> file;  // null when the file was not read or did not parse
  std::string message;           // the log line, when there is one
  std::string pkgName;
  tsutil::Damage syntaxErrors;   // what the parse lost
};

// The trees of one package for the length of a pass: the files whose tree
// was dropped are parsed again here and freed when the lease ends.
class goTreeLease {
 public:
  explicit goTreeLease(const parsedPkg& pkg) : goTreeLease(pkg.parsedFiles, 1) {}
  // The missing trees of many packages are parsed on the workers: parsed
  // one after another they would leave every other core idle.
  goTreeLease(const goFiles& files, size_t threads) {
    for (const goFile* f : files) {
      if (!f->tree) held_.push_back(f);
    }
    // Never cancelled: the readers expect every tree present.
    goMapIndexes(base::Context(), held_.size(), threads, [&](size_t i) {
      const_cast<goFile*>(held_[i])->tree = parseGoTree(held_[i]->src);
      return 0;
    });
  }
  ~goTreeLease() {
    for (const goFile* f : held_) const_cast<goFile*>(f)->tree.reset();
  }
  goTreeLease(const goTreeLease&) = delete;
  goTreeLease& operator=(const goTreeLease&) = delete;

 private:
  std::vector<const goFile*> held_;
};

// One package's share of the four indexes that need the alias index.
struct goPkgIndexes {
  StringSet funcKeys;
  StringMap fieldTypes;
  StringListMap returnTypes;
  StringListMap asserts;
  StringListMap embedded;
};

struct goPkgFacts {
  FactVec facts;
  bool done = false;
};

void goAppendLists(StringListMap& into, StringListMap&& from) {
  for (auto& [k, v] : from) {
    StringList& list = into[k];
    list.insert(list.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
  }
}

template <class M>
void goReplaceEntries(M& into, M&& from) {
  for (auto& [k, v] : from) into[k] = std::move(v);
}

// The names of the package's functions ("function_declaration") or of its
// methods ("method_declaration"), each with prefix in front.
StringSet goPkgDeclNames(const goFiles& files, std::string_view kind, std::string_view prefix = {}) {
  StringSet out;
  for (const goFile* f : files) {
    for (TSNode c : goNamedChildren(f->root())) {
      if (goKind(c) != kind) continue;
      std::string_view name = goText(goField(c, "name"), f->src);
      if (!name.empty()) out.emplace(std::string(prefix) + std::string(name));
    }
  }
  return out;
}

}  // namespace

FactVec extractPackage(const goPosTable& pos, std::string_view pkgDir, const parsedPkg& pkg,
                       std::string_view modulePath, const goIndexes& idx) {
  goPkgValues values;
  values.varClients = collectPackageVarClients(pkg.parsedFiles, idx.grpcStubs ? &*idx.grpcStubs : nullptr);
  values.baseURLs = collectBaseURLLiterals(pkg.parsedFiles);
  values.pkgFuncs = goPkgDeclNames(pkg.parsedFiles, "function_declaration");
  values.pkgMethods = goPkgDeclNames(pkg.parsedFiles, "method_declaration");
  values.pkgScope = collectPackageScope(pkg.parsedFiles);

  FactVec out;
  for (const std::string& rel : pkg.relFiles) {
    auto it = pkg.fileMap.find(rel);
    if (it == pkg.fileMap.end()) continue;
    FactVec facts = extractFile(pos, *it->second, rel, pkgDir, modulePath, idx, values);
    out.insert(out.end(), std::make_move_iterator(facts.begin()), std::make_move_iterator(facts.end()));
  }

  facts::Fact module;
  module.kind = "module";
  module.name = pkgDir;
  module.file = pkgDir;
  module.SetProp("package", pkg.pkgName);
  module.SetProp("language", "go");
  if (pkgDir == "." && !modulePath.empty()) module.SetProp("modulePath", modulePath);
  for (const std::string& target : packageLevelInitRefs(pkg, pkgDir, modulePath, idx.pkgNames, values.pkgFuncs)) {
    module.AddRelation("calls", target);
  }
  out.push_back(std::move(module));
  return out;
}

goRunResult goExtract(const base::Context& ctx, std::string_view root, const plugin::FileList& files,
                      const goRunOptions& options) {
  const goPosTable pos;
  const std::string modulePath = readModulePath(root);

  // The package table, with every .go path entered before it is read.
  goPkgTable pkgs;
  std::vector<std::string> goPaths;
  std::vector<parsedPkg*> pkgOf;
  for (const std::string& rel : files) {
    if (!rel.ends_with(".go")) continue;
    parsedPkg& pkg = pkgs[goPkgDirOf(rel)];
    pkg.relFiles.push_back(rel);
    goPaths.push_back(rel);
    pkgOf.push_back(&pkg);
  }

  // Read every file first, so that the packages whose trees are kept can be
  // chosen by their size before anything is parsed.
  const std::string rootText(root);
  struct goReadResult {
    std::string data;
    std::string message;
    bool ok = false;
  };
  sourceguard::Guard guard("[go-extractor]", "go:source_files");
  std::vector<goReadResult> reads = goMapIndexes(ctx, goPaths.size(), options.threads, [&](size_t i) {
    goReadResult r;
    auto data = guard.Read(rootText, goPaths[i]);
    if (!data.ok() && data.error().is(sourceguard::kErrSkipped)) {
      r.message = data.error().message();
      return r;
    }
    if (!data.ok()) {
      r.message = "[go-extractor] error reading " + goPaths[i] + ": " + data.error().message();
      return r;
    }
    if (auto skip = guard.Check(goPaths[i], *data)) {
      r.message = std::move(*skip);
      return r;
    }
    r.data = std::move(*data);
    r.ok = true;
    return r;
  });

  // Whole packages keep their trees, the largest first while they fit the
  // budget: a package past it is parsed again for each pass that visits
  // it, and the workers hold such packages at the same time, so the
  // dropped ones had better be the small ones. The choice depends on the
  // sources alone, never on which worker finished first.
  std::map<const parsedPkg*, size_t> pkgCost;
  for (size_t i = 0; i < reads.size(); ++i) {
    if (reads[i].ok) pkgCost[pkgOf[i]] += reads[i].data.size() * kGoTreeBytesPerSourceByte;
  }
  std::vector<std::pair<std::string_view, size_t>> bySize;  // directory, cost
  for (const auto& [dir, pkg] : pkgs) {
    auto it = pkgCost.find(&pkg);
    if (it != pkgCost.end()) bySize.emplace_back(dir, it->second);
  }
  std::stable_sort(bySize.begin(), bySize.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
  std::set<const parsedPkg*> keptPkgs;
  size_t used = 0;
  for (const auto& [dir, cost] : bySize) {
    if (cost > options.treeBudget - used) continue;
    used += cost;
    keptPkgs.insert(&pkgs.find(dir)->second);
  }

  // Parse on all workers; a dropped tree goes once the checks and the file
  // flags that need it are done.
  std::vector<goParseResult> parsed = goMapIndexes(ctx, goPaths.size(), options.threads, [&](size_t i) {
    goParseResult r;
    const std::string& rel = goPaths[i];
    if (!reads[i].ok) {
      r.message = std::move(reads[i].message);
      return r;
    }
    auto file = parseGoFile(rel, std::move(reads[i].data));
    r.syntaxErrors = file->damage;
    std::string err = goNotGoFile(*file);
    if (!err.empty()) {
      r.message = "[go-extractor] error parsing " + rel + ": " + err;
      return r;
    }
    r.pkgName = file->packageName();
    if (!keptPkgs.count(pkgOf[i])) file->tree.reset();
    r.file = std::move(file);
    return r;
  });
  reads.clear();

  // Merge in input order, so the log and the package records come out as
  // one thread would make them.
  std::vector<std::unique_ptr<goFile>> owned;
  owned.reserve(parsed.size());
  tsutil::SyntaxErrorFiles syntaxErrors;
  for (size_t i = 0; i < parsed.size(); ++i) {
    goParseResult& r = parsed[i];
    if (!r.message.empty()) base::log_line(r.message);
    if (r.syntaxErrors) syntaxErrors.Note(goPaths[i], r.syntaxErrors);
    if (!r.file) continue;
    parsedPkg& pkg = *pkgOf[i];
    if (pkg.pkgName.empty()) pkg.pkgName = r.pkgName;
    pkg.parsedFiles.push_back(r.file.get());
    pkg.fileMap[goPaths[i]] = r.file.get();
    owned.push_back(std::move(r.file));
  }
  parsed.clear();
  syntaxErrors.Log("go-extractor");

  // The directories in ascending byte order (the table's own order).
  std::vector<std::string> dirs;
  std::vector<const parsedPkg*> pkgList;
  for (const auto& [dir, pkg] : pkgs) {
    dirs.push_back(dir);
    pkgList.push_back(&pkg);
  }

  goIndexes idx;
  for (const auto& [dir, pkg] : pkgs) {
    if (!pkg.pkgName.empty()) idx.pkgNames[dir] = pkg.pkgName;
  }

  // Only type declarations make aliases, and a package without a single
  // alias makes none: most packages are passed over here, and the rest
  // hand over only their files that declare types, so few dropped trees
  // are parsed again for this pass.
  auto aliasParts = goMapIndexes(ctx, dirs.size(), options.threads, [&](size_t i) {
    const goFiles& fs = pkgList[i]->parsedFiles;
    if (std::none_of(fs.begin(), fs.end(), [](const goFile* f) { return f->declaresTypeAlias; })) {
      return StringMap{};
    }
    goFiles typed;
    for (const goFile* f : fs) {
      if (f->declaresTypes) typed.push_back(f);
    }
    goTreeLease lease(typed, 1);
    return collectAliases(typed, dirs[i], modulePath, idx.pkgNames);
  });
  for (auto& part : aliasParts) goReplaceEntries(idx.aliases, std::move(part));
  aliasParts.clear();

  // The field-type pass is where a cancelled run gives up with no facts.
  if (ctx.cancelled()) return {{}, ctx.err()};
  auto indexParts = goMapIndexes(ctx, dirs.size(), options.threads, [&](size_t i) {
    goTreeLease lease(*pkgList[i]);
    const goFiles& fs = pkgList[i]->parsedFiles;
    goPkgIndexes r;
    r.funcKeys = goPkgDeclNames(fs, "function_declaration", dirs[i] + ".");
    r.fieldTypes = collectFieldTypes(fs, dirs[i], modulePath, idx.pkgNames, idx.aliases);
    r.returnTypes = collectReturnTypes(fs, dirs[i], modulePath, idx.pkgNames, idx.aliases);
    r.asserts = collectInterfaceAssertions(fs, dirs[i], modulePath, idx.pkgNames, idx.aliases);
    r.embedded = collectEmbeddedTypes(fs, dirs[i], modulePath, idx.pkgNames, idx.aliases);
    return r;
  });
  if (ctx.cancelled()) return {{}, ctx.err()};
  for (auto& part : indexParts) {
    idx.funcKeys.merge(part.funcKeys);
    goReplaceEntries(idx.fieldTypes, std::move(part.fieldTypes));
    goReplaceEntries(idx.returnTypes, std::move(part.returnTypes));
    goAppendLists(idx.asserts, std::move(part.asserts));
    goAppendLists(idx.embedded, std::move(part.embedded));
  }
  indexParts.clear();
  promoteReturnTypes(idx.returnTypes, idx.embedded);

  // The two repository-wide indexes only look at files by their imports:
  // each gets just those (in directory order, within a package in input
  // order), and only their dropped trees are parsed again, on the workers.
  {
    goFiles grpcFiles;
    goFiles leased;
    goPkgTable routerPkgs;
    for (size_t i = 0; i < pkgList.size(); ++i) {
      const parsedPkg& pkg = *pkgList[i];
      parsedPkg* routerPkg = nullptr;
      for (const goFile* f : pkg.parsedFiles) {
        if (f->importsGRPCLib) grpcFiles.push_back(f);
        if (f->importsRouterLib) {
          if (!routerPkg) {
            routerPkg = &routerPkgs[dirs[i]];
            routerPkg->pkgName = pkg.pkgName;
            routerPkg->relFiles = pkg.relFiles;
          }
          routerPkg->parsedFiles.push_back(f);
          routerPkg->fileMap[f->rel] = f;
        }
        if (f->importsGRPCLib || f->importsRouterLib) leased.push_back(f);
      }
    }
    goTreeLease lease(leased, options.threads);
    idx.grpcStubs = buildGoGRPCStubIndex(grpcFiles);
    idx.routePrefixes = buildRoutePrefixIndex(routerPkgs, modulePath, idx.pkgNames, idx.fieldTypes);
  }

  auto pkgFacts = goMapIndexes(ctx, dirs.size(), options.threads, [&](size_t i) {
    goPkgFacts r;
    if (options.beforePackage) options.beforePackage(dirs[i]);
    if (ctx.cancelled()) return r;
    r.done = true;
    if (pkgList[i]->pkgName.empty()) return r;
    goTreeLease lease(*pkgList[i]);
    r.facts = extractPackage(pos, dirs[i], *pkgList[i], modulePath, idx);
    return r;
  });

  // A package not done marks where the run was cancelled: the packages
  // before it are returned as they are.
  FactVec out;
  for (goPkgFacts& r : pkgFacts) {
    if (!r.done) return {std::move(out), ctx.err()};
    out.insert(out.end(), std::make_move_iterator(r.facts.begin()), std::make_move_iterator(r.facts.end()));
  }
  pkgFacts.clear();

  resolvePromotedCalls(out, idx.embedded);
  ioclosure::PropagateWith(out, &idx.asserts, [](std::string_view name) { return goObservability(name); });
  if (auto skipped = guard.CoverageFact(root)) out.push_back(std::move(*skipped));
  return {std::move(out), std::nullopt};
}

base::Result<bool> GoExtractor::Detect(std::string_view root) {
  return DetectFiles(root, detectnames::Walk(std::string(root)));
}

base::Result<bool> GoExtractor::DetectFiles(std::string_view, const plugin::FileList& files) {
  for (const std::string& f : files) {
    if (goBaseName(f) == "go.mod" || f.ends_with(".go")) return true;
  }
  return false;
}

bool GoExtractor::OwnsFile(std::string_view path) {
  std::string_view base = goBaseName(path);
  return path.ends_with(".go") || base == "go.mod" || base == "go.sum";
}

base::Result<plugin::FactList> GoExtractor::Extract(const base::Context& ctx, std::string_view root,
                                                    const plugin::FileList& files) {
  goRunResult r = goExtract(ctx, root, files, goRunOptions{});
  if (r.err) return *r.err;
  return std::move(r.facts);
}

base::Result<plugin::FactList> GoExtractor::ExtractTestRefs(const base::Context& ctx, std::string_view root,
                                                            const plugin::FileList& test_files,
                                                            const plugin::FileList& files) {
  return goExtractTestRefs(ctx, root, test_files, files);
}

}  // namespace tarvo::goextractor
