// The Go extractor's front: detection, reading and parsing the files, the
// cross-package indexes, the package passes and the two passes over the
// whole result.
//
// The work is spread over threads in three places: files are parsed in
// parallel, each index is built per package in parallel and merged in
// directory order, and the files are extracted in parallel with their facts
// concatenated in directory order, each package's files in input order.
// Every merge is done in the order a single thread would use, so the facts
// are the same for any thread count. Work is handed out the largest first,
// so that a run does not end on one core with a large package or file.
//
// Trees cost far more memory than their source (about 27 bytes per source
// byte), so a run keeps them only up to a budget, whole packages, the
// largest first; a file past it keeps its source and is parsed again when a
// pass needs its tree: for the alias pass and the package indexes, which
// read only declarations, without its function bodies; for the
// repository-wide indexes only where its imports can matter to them; and
// whole for its own extraction.
#include "internal/extractors/goextractor/go.h"

#include <algorithm>
#include <atomic>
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
#include "internal/extractors/tsutil/childindex.h"
#include "internal/extractors/tsutil/syntax_errors.h"
#include "internal/factpath/factpath.h"
#include "internal/parallel/largest_first.h"
#include "internal/parallel/map_files.h"

namespace tarvo::goextractor {
namespace {

constexpr size_t kGoTreeBytesPerSourceByte = 27;
// Files up to this size are extracted with a child index of the whole file.
constexpr size_t kGoFileIndexBytes = 128 * 1024;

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

// Runs fn(order[k]) for every k, handing the items out in that order, and
// returns the results by item index (as goMapIndexes would).
template <class F>
auto goMapInOrder(const base::Context& ctx, const std::vector<size_t>& order, size_t threads, F&& fn) {
  auto byTurn = goMapIndexes(ctx, order.size(), threads, [&](size_t k) { return fn(order[k]); });
  decltype(byTurn) out(order.size());
  for (size_t k = 0; k < order.size(); ++k) out[order[k]] = std::move(byTurn[k]);
  return out;
}

size_t goSourceBytes(const goFiles& files) {
  size_t n = 0;
  for (const goFile* f : files) n += f->src.size();
  return n;
}

// What one file's read and parse gives.
struct goParseResult {
  std::unique_ptr<goFile> file;  // null when the file was not read or did not parse
  std::string message;           // the log line, when there is one
  std::string pkgName;
  tsutil::Damage syntaxErrors;   // what the parse lost
};

// The trees of some files for the length of a pass that reads only their
// top-level declarations: the files whose tree was dropped are parsed again
// without their function bodies (most of a file) and freed when the lease
// ends, on the thread that leased them.
class goTreeLease {
 public:
  explicit goTreeLease(const goFiles& files) {
    for (const goFile* f : files) {
      if (f->tree) continue;
      const_cast<goFile*>(f)->tree = parseGoDeclarations(*f);
      held_.push_back(f);
    }
  }
  ~goTreeLease() {
    for (const goFile* f : held_) const_cast<goFile*>(f)->tree.reset();
  }
  goTreeLease(const goTreeLease&) = delete;
  goTreeLease& operator=(const goTreeLease&) = delete;

 private:
  std::vector<const goFile*> held_;
};

// Parses the file whole where its tree was dropped, as its extraction
// would: a file read declarations first is confirmed by that parse (false
// when it is not).
bool goParseWhole(goFile& file) {
  if (file.tree) return true;
  tsutil::Damage damage;
  file.tree = parseGoTree(file.src, &damage);
  return !file.declarationsFirst || goConfirmDeclarationsFirst(file, damage);
}

// One package's share of the four indexes that need the alias index.
struct goPkgIndexes {
  StringSet funcKeys;
  StringMap fieldTypes;
  StringListMap returnTypes;
  StringListMap asserts;
  StringListMap embedded;
};

// What the extraction of a package's files needs of the whole package, read
// while the index pass holds its trees: the values each file is handed, the
// package variables that may hold a gRPC client (kept once the stub index
// exists) and the calls of the package's module fact.
struct goPkgShared {
  goPkgValues values;
  goVarClients varClients;
  StringList initRefs;
};

// One file's facts; done is false where the run was cancelled first.
struct goFileFacts {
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

namespace {

goPkgShared goPkgSharedOf(std::string_view pkgDir, const parsedPkg& pkg, std::string_view modulePath,
                          const StringMap& pkgNames) {
  goPkgShared r;
  r.varClients = packageVarClientCandidates(pkg.parsedFiles);
  for (const goFile* f : pkg.parsedFiles) {
    for (const auto& [name, values] : f->baseURLs) {
      StringList& list = r.values.baseURLs[name];
      list.insert(list.end(), values.begin(), values.end());
    }
  }
  r.values.pkgFuncs = goPkgDeclNames(pkg.parsedFiles, "function_declaration");
  r.values.pkgFuncNames = goNameFilter(r.values.pkgFuncs);
  r.values.pkgMethods = goPkgDeclNames(pkg.parsedFiles, "method_declaration");
  r.values.pkgScope = collectPackageScope(pkg.parsedFiles);
  r.initRefs = packageLevelInitRefs(pkg, pkgDir, modulePath, pkgNames, r.values.pkgFuncs, &r.values.pkgFuncNames);
  return r;
}

// The package's module fact, after the facts of its files.
facts::Fact goModuleFact(std::string_view pkgDir, const parsedPkg& pkg, std::string_view modulePath,
                         const StringList& initRefs) {
  facts::Fact module;
  module.kind = "module";
  module.name = pkgDir;
  module.file = pkgDir;
  module.SetProp("package", pkg.pkgName);
  module.SetProp("language", "go");
  if (pkgDir == "." && !modulePath.empty()) module.SetProp("modulePath", modulePath);
  for (const std::string& target : initRefs) module.AddRelation("calls", target);
  return module;
}

}  // namespace

namespace {

// The log lines of the read and the parse, and the files the parse found
// damaged, written in that order: at once, or, for a run whose
// declarations-first reads are yet to be confirmed, when the run ends with
// them confirmed (a run read again writes its own).
class goParseLog {
 public:
  explicit goParseLog(bool hold) : hold_(hold) {}
  ~goParseLog() {
    if (hold_ && !dropped_) Write();
  }
  goParseLog(const goParseLog&) = delete;
  goParseLog& operator=(const goParseLog&) = delete;

  void Line(std::string line) {
    if (hold_) {
      lines_.push_back(std::move(line));
    } else {
      base::log_line(line);
    }
  }
  tsutil::SyntaxErrorFiles& syntaxErrors() { return syntaxErrors_; }
  // After the parse: the damaged files' line, unless held.
  void ParseDone() {
    if (!hold_) syntaxErrors_.Log("go-extractor");
  }
  void Drop() { dropped_ = true; }

 private:
  void Write() {
    for (const std::string& line : lines_) base::log_line(line);
    syntaxErrors_.Log("go-extractor");
  }
  bool hold_;
  bool dropped_ = false;
  std::vector<std::string> lines_;
  tsutil::SyntaxErrorFiles syntaxErrors_;
};

// One run of the pipeline. With declarationsFirst the files whose trees are
// dropped are read declarations first (parseGoFile); confirmed turns false
// when a whole parse does not confirm one of them, and the run's facts are
// then not to be used.
goRunResult goExtractOnce(const base::Context& ctx, std::string_view root, const plugin::FileList& files,
                          const goRunOptions& options, bool declarationsFirst, std::atomic<bool>& confirmed) {
  goParseLog parseLog(declarationsFirst);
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

  // The string values a file assigns to names serve only the HTTP-client
  // pass, which reads a package's values for its files that import
  // "net/http" and passes over every other file: a package none of whose
  // sources holds that import path's literal has no use for them.
  std::set<const parsedPkg*> clientPkgs;
  for (size_t i = 0; i < reads.size(); ++i) {
    if (reads[i].ok && reads[i].data.find("\"net/http\"") != std::string::npos) clientPkgs.insert(pkgOf[i]);
  }

  // Parse on all workers, the largest files first; a dropped tree goes once
  // the checks and the file flags that need it are done.
  std::vector<size_t> readBytes(reads.size());
  for (size_t i = 0; i < reads.size(); ++i) readBytes[i] = reads[i].data.size();
  std::vector<goParseResult> parsed = goMapInOrder(ctx, parallel::CostliestFirst(readBytes), options.threads, [&](size_t i) {
    goParseResult r;
    const std::string& rel = goPaths[i];
    if (!reads[i].ok) {
      r.message = std::move(reads[i].message);
      return r;
    }
    // A file whose tree is dropped after this parse and whose package reads
    // no string values is read declarations first: the passes before its
    // extraction read its declarations alone, and its extraction parses it
    // whole, once, as it would parse it again anyway.
    const bool kept = keptPkgs.count(pkgOf[i]) > 0;
    auto file = parseGoFile(rel, std::move(reads[i].data), declarationsFirst && !kept && !clientPkgs.count(pkgOf[i]));
    r.syntaxErrors = file->damage;
    std::string err = goNotGoFile(*file);
    if (!err.empty()) {
      r.message = "[go-extractor] error parsing " + rel + ": " + err;
      return r;
    }
    r.pkgName = file->packageName();
    if (clientPkgs.count(pkgOf[i])) file->baseURLs = collectBaseURLLiterals({file.get()});
    // A tree read declarations first is the one the declaration passes
    // would parse again: it is kept for them, and goes after the last.
    if (!kept && !file->declarationsFirst) file->tree.reset();
    r.file = std::move(file);
    return r;
  });
  reads.clear();

  // Merge in input order, so the log and the package records come out as
  // one thread would make them.
  std::vector<std::unique_ptr<goFile>> owned;
  owned.reserve(parsed.size());
  for (size_t i = 0; i < parsed.size(); ++i) {
    goParseResult& r = parsed[i];
    if (!r.message.empty()) parseLog.Line(std::move(r.message));
    if (r.syntaxErrors) parseLog.syntaxErrors().Note(goPaths[i], r.syntaxErrors);
    if (!r.file) continue;
    parsedPkg& pkg = *pkgOf[i];
    if (pkg.pkgName.empty()) pkg.pkgName = r.pkgName;
    pkg.parsedFiles.push_back(r.file.get());
    pkg.fileMap[goPaths[i]] = r.file.get();
    owned.push_back(std::move(r.file));
  }
  parsed.clear();
  parseLog.ParseDone();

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
    goTreeLease lease(typed);
    return collectAliases(typed, dirs[i], modulePath, idx.pkgNames);
  });
  for (auto& part : aliasParts) goReplaceEntries(idx.aliases, std::move(part));
  aliasParts.clear();

  // The field-type pass is where a cancelled run gives up with no facts.
  if (ctx.cancelled()) return {{}, ctx.err()};
  std::vector<size_t> pkgBytes(dirs.size());
  for (size_t i = 0; i < dirs.size(); ++i) pkgBytes[i] = goSourceBytes(pkgList[i]->parsedFiles);
  std::vector<goPkgShared> shared(dirs.size());
  auto indexParts = goMapInOrder(ctx, parallel::CostliestFirst(pkgBytes), options.threads, [&](size_t i) {
    goTreeLease lease(pkgList[i]->parsedFiles);
    const goFiles& fs = pkgList[i]->parsedFiles;
    // Each index below reads every file's imports: they are read once.
    for (const goFile* f : fs) const_cast<goFile*>(f)->imports = buildFileImports(*f, modulePath, &idx.pkgNames);
    goPkgIndexes r;
    r.funcKeys = goPkgDeclNames(fs, "function_declaration", dirs[i] + ".");
    r.fieldTypes = collectFieldTypes(fs, dirs[i], modulePath, idx.pkgNames, idx.aliases);
    r.returnTypes = collectReturnTypes(fs, dirs[i], modulePath, idx.pkgNames, idx.aliases);
    r.asserts = collectInterfaceAssertions(fs, dirs[i], modulePath, idx.pkgNames, idx.aliases);
    r.embedded = collectEmbeddedTypes(fs, dirs[i], modulePath, idx.pkgNames, idx.aliases);
    if (!pkgList[i]->pkgName.empty()) shared[i] = goPkgSharedOf(dirs[i], *pkgList[i], modulePath, idx.pkgNames);
    // The last pass that reads declarations alone: whatever reads a tree
    // after it reads it whole.
    for (const goFile* f : fs) {
      const_cast<goFile*>(f)->imports.reset();
      if (f->declarationsFirst) const_cast<goFile*>(f)->tree.reset();
    }
    return r;
  });
  if (ctx.cancelled()) return {{}, ctx.err()};
  // Each index takes its share of every package in directory order; the
  // five are apart, so each is merged on a worker of its own.
  auto mergeIndex = [&](size_t which) {
    for (goPkgIndexes& part : indexParts) {
      switch (which) {
        case 0: idx.funcKeys.merge(part.funcKeys); break;
        case 1: goReplaceEntries(idx.fieldTypes, std::move(part.fieldTypes)); break;
        case 2: goReplaceEntries(idx.returnTypes, std::move(part.returnTypes)); break;
        case 3: goAppendLists(idx.asserts, std::move(part.asserts)); break;
        default: goAppendLists(idx.embedded, std::move(part.embedded)); break;
      }
    }
  };
  // On the shared workers: a task thread of its own would hand its free
  // pages back to the system as it ends, which here, with the other
  // workers idle, costs more than the merge.
  goMapIndexes(base::Context(), 5, options.threads, [&](size_t which) {
    mergeIndex(which);
    return 0;
  });
  indexParts.clear();
  promoteReturnTypes(idx.returnTypes, idx.embedded);

  // The two repository-wide indexes only look at files by their imports:
  // each gets just those (in directory order, within a package in input
  // order). Their dropped trees are parsed whole on the workers and kept
  // for the files' extraction, which would parse them whole again.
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
    goMapIndexes(base::Context(), leased.size(), options.threads, [&](size_t i) {
      if (!goParseWhole(*const_cast<goFile*>(leased[i]))) confirmed = false;
      return 0;
    });
    // The route index is built beside the stub index, whose files are read
    // on the workers and merged (in any order the merge gives the index of
    // all of them).
    auto build = [&](size_t task) {
      if (task == 1) {
        idx.routePrefixes = buildRoutePrefixIndex(routerPkgs, modulePath, idx.pkgNames, idx.fieldTypes);
        return;
      }
      auto parts = goMapIndexes(base::Context(), grpcFiles.size(), options.threads,
                                [&](size_t i) { return buildGoGRPCStubIndex({grpcFiles[i]}); });
      for (auto& part : parts) mergeGoGRPCStubIndex(idx.grpcStubs, std::move(part));
      if (idx.grpcStubs) idx.grpcStubs->methodFilter = goNameFilter(idx.grpcStubs->methodNames);
    };
    goMapIndexes(base::Context(), 2, options.threads, [&](size_t task) {
      build(task);
      return 0;
    });
  }

  for (goPkgShared& p : shared) {
    p.values.varClients = selectVarClients(p.varClients, idx.grpcStubs ? &*idx.grpcStubs : nullptr);
    p.varClients.clear();
  }

  // Every file of a named package is extracted on its own, the largest
  // first; a dropped tree is parsed again for it, and each tree is freed as
  // soon as its file is done (nothing after this reads a tree).
  struct goFileJob {
    size_t pkg;
    goFile* file;
  };
  std::vector<goFileJob> jobs;
  std::vector<size_t> jobBytes;
  std::vector<std::map<const goFile*, size_t>> jobOf(dirs.size());
  for (size_t i = 0; i < dirs.size(); ++i) {
    const parsedPkg& pkg = *pkgList[i];
    if (pkg.pkgName.empty()) continue;
    for (const std::string& rel : pkg.relFiles) {
      auto it = pkg.fileMap.find(rel);
      if (it == pkg.fileMap.end() || !jobOf[i].emplace(it->second, jobs.size()).second) continue;
      jobs.push_back({i, const_cast<goFile*>(it->second)});
      jobBytes.push_back(it->second->src.size());
    }
  }
  std::vector<std::atomic<bool>> pkgStarted(dirs.size());
  auto fileFacts = goMapInOrder(ctx, parallel::CostliestFirst(jobBytes), options.threads, [&](size_t j) {
    goFileFacts r;
    const size_t p = jobs[j].pkg;
    if (options.beforePackage && !pkgStarted[p].exchange(true)) options.beforePackage(dirs[p]);
    if (ctx.cancelled()) return r;
    goFile& file = *jobs[j].file;
    if (!goParseWhole(file)) confirmed = false;
    {
      // The recognisers walk the file again and again (each function for its
      // local types, metrics, function values; the client, storage and
      // messaging passes the whole file): the children and fields of each
      // node are read once for all of them. A large file's index would cost
      // about half its tree again while the other trees are still held (the
      // largest files come first), so it gets one function's at a time
      // instead (extractFile).
      const tsutil::ChildIndex children(file.src.size() <= kGoFileIndexBytes ? file.root() : TSNode{});
      const tsutil::ChildIndexScope indexed(children);
      r.facts = extractFile(pos, file, file.rel, dirs[p], modulePath, idx, shared[p].values);
    }
    file.tree.reset();
    r.done = true;
    return r;
  });

  if (!confirmed) {
    parseLog.Drop();
    return {};
  }

  // The first package with a file not done marks where the run was
  // cancelled: the packages before it are returned as they are.
  FactVec out;
  size_t factCount = dirs.size();
  for (const goFileFacts& r : fileFacts) factCount += r.facts.size();
  out.reserve(factCount);
  for (size_t i = 0; i < dirs.size(); ++i) {
    const parsedPkg& pkg = *pkgList[i];
    if (pkg.pkgName.empty()) continue;
    // A path listed twice gives its facts twice, as before each listing was
    // extracted: copied for every listing but the last.
    std::map<size_t, size_t> listings;
    for (const std::string& rel : pkg.relFiles) {
      auto it = pkg.fileMap.find(rel);
      if (it != pkg.fileMap.end()) ++listings[jobOf[i].at(it->second)];
    }
    for (const std::string& rel : pkg.relFiles) {
      auto it = pkg.fileMap.find(rel);
      if (it == pkg.fileMap.end()) continue;
      const size_t j = jobOf[i].at(it->second);
      goFileFacts& r = fileFacts[j];
      if (!r.done) return {std::move(out), ctx.err()};
      if (--listings[j] == 0) {
        out.insert(out.end(), std::make_move_iterator(r.facts.begin()), std::make_move_iterator(r.facts.end()));
      } else {
        out.insert(out.end(), r.facts.begin(), r.facts.end());
      }
    }
    out.push_back(goModuleFact(dirs[i], pkg, modulePath, shared[i].initRefs));
  }
  fileFacts.clear();
  shared.clear();

  resolvePromotedCalls(out, idx.embedded, options.threads);
  ioclosure::PropagateWith(out, &idx.asserts, [](std::string_view name) { return goObservability(name); });
  if (auto skipped = guard.CoverageFact(root)) out.push_back(std::move(*skipped));
  return {std::move(out), std::nullopt};
}

}  // namespace

goRunResult goExtract(const base::Context& ctx, std::string_view root, const plugin::FileList& files,
                      const goRunOptions& options) {
  std::atomic<bool> confirmed = true;
  if (options.declarationsFirst) {
    goRunResult r = goExtractOnce(ctx, root, files, options, true, confirmed);
    if (confirmed) return r;
    base::log_line(
        "[go-extractor] a file read by its declarations first parsed differently whole; reading every file whole "
        "again");
  }
  confirmed = true;  // nothing is read declarations first now
  goRunResult r = goExtractOnce(ctx, root, files, options, false, confirmed);
  r.readAgain = options.declarationsFirst;
  return r;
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
