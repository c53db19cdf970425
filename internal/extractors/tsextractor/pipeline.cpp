// Extract: repository-wide questions first, then every TypeScript-family
// file in parallel, the per-file results merged in file order, the
// cross-file passes, coverage and one module fact per directory.
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/extractors/extcoverage/extcoverage.h"
#include "internal/extractors/ioclosure/ioclosure.h"
#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/extractors/tsextractor/aliases.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/filerefs.h"
#include "internal/extractors/tsextractor/fsroutes.h"
#include "internal/extractors/tsextractor/imports.h"
#include "internal/extractors/tsutil/syntax_errors.h"
#include "internal/factpath/factpath.h"
#include "internal/facts/vocab.h"
#include "internal/parallel/largest_first.h"
#include "internal/parallel/map_files.h"

namespace tarvo::tsextractor {
namespace {

using Contents = std::map<std::string, std::string, std::less<>>;

// A worker returns the outcome of its read as a value, so the logging can be done afterwards in
// one loop, in list order. When err is set, src stays empty and the file never reaches contents.
struct sourceResult {
  std::string src;
  std::optional<base::Error> err;
};

struct templateResult {
  std::optional<angularTemplate> record;
};

void appendTo(FactVec& to, FactVec& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// A total of zero means nothing of this sort was counted, and then no fact is written at all, so a
// repository without Angular gets no Angular coverage.
void addCoverage(FactVec& out, std::string_view root, std::string_view name, std::string_view edge_type,
                 const angularCounts& counts) {
  if (counts.total() <= 0) return;
  if (auto f = extcoverage::Fact(root, name, edge_type, counts.resolved, counts.unresolved)) {
    out.push_back(std::move(*f));
  }
}

}  // namespace

// No return in this body carries an error: a file that can't be read or is skipped is logged and
// contributes an empty result. The single-threaded stages after the parallel one edit out in
// place, so their order is part of the result.
base::Result<plugin::FactList> TSExtractor::Extract(const base::Context& ctx, std::string_view root,
                                                    const plugin::FileList& files) {
  // The package names come from a walk of their own; it runs while the
  // files are extracted.
  auto package_names_walk = std::async(std::launch::async, collectPackageNames, std::string(root));
  // The workers below share this one object by reference, so everything in it, including the
  // pointers to local objects, is set before extraction starts.
  tsRunContext run;
  run.nextjs = detectNextJS(root);
  run.vue = detectVue(root);
  run.nuxt = detectNuxt(root);
  run.sveltekit = detectSvelteKit(root);
  run.ember = detectEmber(root);
  run.react_navigation = detectReactNavigation(root);
  run.angular = detectAngular(root);
  run.orm = detectORMs(root);

  run.alias_roots = collectTSAliasRoots(root);
  if (run.sveltekit) run.alias_roots = withSvelteKitAliasFallbacks(root, std::move(run.alias_roots));

  std::vector<std::string> ts_list;
  std::vector<std::string> templates;
  for (const std::string& file : files) {
    if (isTypeScriptFile(file)) {
      ts_list.push_back(file);
      // The same files are kept twice: ts_list fixes the order and the index that ties results[i]
      // to a path, while ts_files answers whether a path exists.
      run.ts_files.insert(file);
    } else if (run.angular && isAngularTemplateFile(file) && !facts::IsTestPath(file)) {
      templates.push_back(file);
    }
  }

  run.next_projects = detectNextProjects(root, ts_list);
  if (run.nuxt) run.nuxt_components = nuxtAutoComponentIndex(run.ts_files);
  // The index is built only now because ts_files has to be complete. run keeps just its address,
  // so this local must live as long as run is used.
  const tsFileIndex file_index = newTSFileIndex(run.ts_files);
  run.file_index = &file_index;

  // One guard serves the reading, the later check of each text and the summary fact near the end,
  // so it has to outlive both parallel stages.
  sourceguard::Guard guard("[ts-extractor]", "typescript:source_files", kTSSourceLimits);
  Contents contents;
  {
    auto read = parallel::MapFiles(ctx, ts_list, [&](const std::string& file) {
      sourceResult r;
      auto src = guard.Read(root, file);
      if (src) {
        r.src = std::move(*src);
      } else {
        r.err = std::move(src.error());
      }
      return r;
    });
    for (size_t i = 0; i < ts_list.size(); ++i) {
      // A skip has a complete message of its own and is logged as it stands. Other failures get
      // the file name and a prefix. Either way the file is absent from contents, which the
      // extraction stage takes as "nothing to do".
      if (read[i].err && read[i].err->is(sourceguard::kErrSkipped)) {
        base::log_line(read[i].err->message());
        continue;
      }
      if (read[i].err) {
        base::logf("[ts-extractor] error reading {}: {}", ts_list[i], *read[i].err);
        continue;
      }
      contents.emplace(ts_list[i], std::move(read[i].src));
    }
  }

  // Both calls need the text of all files, so they sit between reading and extraction. The shared
  // pointer stays in this function and owns the index; run only borrows it.
  const std::shared_ptr<const grpcStubIndex> stubs = buildGRPCStubIndex(ts_list, contents);
  run.grpc_stubs = stubs.get();
  run.graphql = detectGraphQLServerUsage(ts_list, contents);

  // Files may be started in another order than the list, but results[i] still belongs to
  // ts_list[i]; the merge loops rely on that.
  std::vector<tsFileResult> results = parallel::MapFilesLargestFirst(ctx, root, ts_list, [&](const std::string& file) {
    tsFileResult r;
    auto it = contents.find(file);
    if (it == contents.end()) return r;
    const std::string& src = it->second;
    // This second test sees the text itself. A rejected file returns the empty result, so it adds
    // no facts and no module directory.
    if (auto skip = guard.Check(file, src)) {
      base::log_line(*skip);
      return r;
    }
    const AliasTable* aliases = aliasesForDir(run.alias_roots, base::path::dir(file));
    r = extractFile(src, file, run, aliases);
    if (!facts::IsTestPath(file)) {
      r.routers = collectRouterFile(src, file, aliases, run.ts_files);
      r.nest = readNestApp(src, file);
    }
    return r;
  });
  // Swapping with an empty map releases the source texts at once, before the merge builds up its
  // own data; no step below reads them.
  Contents().swap(contents);
  // This pass takes the results of all files together, so it must come before the merge loop moves
  // the facts out of them.
  confirmFileSymbols(results);

  AngularTemplates template_map;
  if (!templates.empty()) {
    auto scanned = parallel::MapFiles(ctx, templates, [&](const std::string& file) {
      templateResult r;
      auto src = sourceguard::ReadSource(root, file);
      if (!src) {
        base::logf("[ts-extractor] error reading {}: {}", file, src.error());
        return r;
      }
      r.record = scanAngularTemplate(*src, file);
      return r;
    });
    for (size_t i = 0; i < templates.size(); ++i) {
      if (scanned[i].record) template_map.insert_or_assign(templates[i], std::move(*scanned[i].record));
    }
  }

  FactVec out;
  std::set<std::string, std::less<>> module_dirs;
  std::vector<routerFile> routers;
  std::vector<nestApp> nest_apps;
  std::map<std::string, NameMap, std::less<>> handler_scopes;
  angularCounts di_counts;
  AngularTemplates inline_templates;
  std::vector<angularRouterFile> angular_routers;
  std::vector<angularHTTPFile> angular_http;
  clientCounts client_counts;
  tsutil::SyntaxErrorFiles syntax_errors;
  NameSet silent_declarations;
  NameMap default_exports;
  // Default exports are gathered in a pass of their own because a file may import from one later
  // in the list: file 0 can only be renamed correctly once the export of file 5 is known.
  for (size_t i = 0; i < results.size(); ++i) {
    if (!results[i].default_export.empty()) default_exports.emplace(ts_list[i], std::move(results[i].default_export));
  }
  for (size_t i = 0; i < results.size(); ++i) {
    tsFileResult& r = results[i];
    // The renaming works on the file's facts and handler scope, so it has to precede the lines
    // below that move both away.
    if (!r.default_imports.empty()) renameDefaultImports(r.default_imports, default_exports, r.facts, r.handler_scope);
    if (r.syntax_errors) syntax_errors.Note(ts_list[i], r.syntax_errors);
    if (r.routers) routers.push_back(std::move(*r.routers));
    if (r.nest) nest_apps.push_back(std::move(*r.nest));
    if (!r.handler_scope.empty()) handler_scopes.emplace(ts_list[i], std::move(r.handler_scope));
    di_counts.merge(r.angular);
    for (auto& [key, record] : r.angularInline) inline_templates.insert_or_assign(key, std::move(record));
    if (r.angularRouter) angular_routers.push_back(std::move(*r.angularRouter));
    if (r.angularHTTP) angular_http.push_back(std::move(*r.angularHTTP));
    mergeClientCounts(client_counts, r.clients);
    // Only a file with facts earns its directory a module. A declaration file without facts is
    // remembered, since an import found elsewhere may still bring it in.
    if (!r.facts.empty()) {
      module_dirs.insert(base::path::dir(ts_list[i]));
      appendTo(out, r.facts);
    } else if (ts_list[i].ends_with(".d.ts")) {
      silent_declarations.insert(ts_list[i]);
    }
  }
  std::vector<tsFileResult>().swap(results);
  {
    // The search runs over the merged facts, so every file has to be in out first. Directories of
    // the files it returns gain a module too.
    FactVec declarations = importedDeclarationFiles(out, silent_declarations);
    for (const facts::Fact& f : declarations) module_dirs.insert(base::path::dir(f.file.view()));
    appendTo(out, declarations);
  }
  syntax_errors.Log("ts-extractor");
  applyNestApps(nest_apps, out);

  // The mounts are kept apart until client reads have been compared with them, and are appended
  // before handlers are bound so that the binding covers them as well.
  FactVec mounts = composeRouterMounts(routers);
  routes::dropClientReadsOfServedRoutes(out, mounts);
  for (const facts::Fact& f : mounts) module_dirs.insert(base::path::dir(f.file.view()));
  appendTo(out, mounts);
  routes::bindRouteHandlers(out, handler_scopes);

  if (run.nuxt) resolveNuxtAutoComposableCalls(out);
  // Propagation sees the facts as the route and composable steps left them. The Angular facts
  // appended further down are not among its input.
  ioclosure::PropagateWith(out, nullptr, {});
  if (run.ember) composeEngineMounts(out);

  angularCounts route_counts;
  if (angularComposed composed = composeAngularRoutes(angular_routers);
      !composed.facts.empty() || composed.counts.total() > 0) {
    for (const facts::Fact& f : composed.facts) module_dirs.insert(base::path::dir(f.file.view()));
    appendTo(out, composed.facts);
    route_counts = std::move(composed.counts);
  }
  const angularCounts template_counts = attachAngularTemplates(out, template_map, inline_templates);
  angularCounts request_counts;
  if (angularComposed composed = composeAngularRequests(angular_http);
      !composed.facts.empty() || composed.counts.total() > 0) {
    for (const facts::Fact& f : composed.facts) module_dirs.insert(base::path::dir(f.file.view()));
    appendTo(out, composed.facts);
    request_counts = std::move(composed.counts);
  }
  // Both calls add to counts begun earlier, so the coverage facts must be written after them.
  if (run.angular) {
    di_counts.merge(reconcileAngularEdges(out, {"injects", "depends_on"}));
    route_counts.merge(resolveAngularLazyComponents(out));
  }

  addCoverage(out, root, "typescript:angular-di", "angular_inject", di_counts);
  addCoverage(out, root, "typescript:angular-templates", "angular_template_ref", template_counts);
  addCoverage(out, root, "typescript:angular-requests", "angular_http_call", request_counts);
  addCoverage(out, root, "typescript:angular-routes", "angular_route", route_counts);
  if (auto skipped = guard.CoverageFact(root)) out.push_back(std::move(*skipped));
  if (!clients_.empty()) {
    FactVec coverage = clientCoverageFacts(root, clients_, client_counts);
    appendTo(out, coverage);
  }
  if (run.orm.prisma) {
    FactVec prisma = extractPrismaStorage(root);
    appendTo(out, prisma);
  }

  // This waits for the walk started at the top to finish, and would rethrow an exception from it.
  // The names are needed only from here on.
  const PackageNames package_names = package_names_walk.get();
  std::map<std::string, std::string, std::less<>> project_names;
  if (run.angular) project_names = angularProjectNames(root);
  // Directories in byte order, so that the output is the same on every run.
  for (const std::string& dir : module_dirs) {
    facts::Fact module;
    module.kind = "module";
    module.name = dir;
    module.file = dir;
    module.SetProp("language", "typescript");
    if (std::string name = nearestPackageName(package_names, dir); !name.empty()) {
      module.SetProp("package_name", name);
    }
    // The property is set only when a project name is found for the directory, so a missing
    // workspace_project means none applied.
    if (!project_names.empty()) {
      if (std::string name = nearestPackageName(project_names, dir); !name.empty()) {
        module.SetProp("workspace_project", name);
      }
    }
    out.push_back(std::move(module));
  }
  return out;
}

}  // namespace tarvo::tsextractor
