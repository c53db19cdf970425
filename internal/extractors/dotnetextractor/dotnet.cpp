// The .NET extractor's driver: detection, file ownership and the pipeline
// that runs every step of an extraction in its fixed order (project index
// and projects, the C# pass, the language passes, the repository-wide
// resolution and compositions, IO marks, module facts and the project
// graph).
#include "internal/extractors/dotnetextractor/dotnet.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/log.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/dotnetextractor/crossfile.h"
#include "internal/extractors/dotnetextractor/hooks.h"
#include "internal/extractors/dotnetextractor/msbuild.h"
#include "internal/extractors/dotnetextractor/walker.h"
#include "internal/extractors/ioclosure/ioclosure.h"
#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/factpath/factpath.h"
#include "internal/facts/vocab.h"
#include "internal/parallel/largest_first.h"
#include "internal/parallel/map_files.h"

namespace tarvo::dotnetextractor {

namespace {

// Directory -> language -> files counted; filled on the calling thread only.
using dotnetTally = std::map<std::string, std::map<std::string, int, std::less<>>, std::less<>>;

// A failed read carries its log line, written when the results are merged
// so that the lines come in file order whatever the workers' timing.
struct dotnetFileResult {
  FactVec facts;
  aspnetScaffold scaffold;
  // Set before anything is parsed. Such a file adds neither facts nor a count for its directory,
  // so a directory holding only generated files gets no module from the tally.
  bool generated = false;
  std::string readError;
};

struct dotnetLangResult {
  FactVec facts;
  // Stays false for failed, skipped and cancelled files and for generated VB, which keeps them out
  // of the tally. A file that was scanned but yielded no facts has it true and still counts.
  bool read = false;
  std::string readError;
};

std::string dotnetReadError(std::string_view path, const base::Error& err) {
  return "[dotnet-extractor] error reading " + std::string(path) + ": " + err.message();
}

using dotnetScan = std::function<dotnetLangResult(std::string_view path, std::string_view content)>;

// Detection and ownership both ask this one question. It has to name the same classes as
// dotnetClassify: a class listed here alone would be owned and then dropped without a word.
bool dotnetAnyClass(std::string_view path) {
  return isCSharpFile(path) || isProjectFile(path) || isSolutionFile(path) || isRazorFile(path) ||
         isXamlFile(path) || isVBFile(path) || isFSharpFile(path);
}

struct dotnetLists {
  std::vector<std::string> cs, projects, solutions, razor, xaml, vb, fsharp;
};

// Each path lands in one list at most, the first whose test accepts it. The lists keep the order
// of the input, and the merge loops in Extract rely on that for a stable order of facts and log
// lines.
dotnetLists dotnetClassify(const plugin::FileList& files) {
  dotnetLists l;
  for (const std::string& f : files) {
    if (isCSharpFile(f)) l.cs.push_back(f);
    else if (isProjectFile(f)) l.projects.push_back(f);
    else if (isSolutionFile(f)) l.solutions.push_back(f);
    else if (isRazorFile(f)) l.razor.push_back(f);
    else if (isXamlFile(f)) l.xaml.push_back(f);
    else if (isVBFile(f)) l.vb.push_back(f);
    else if (isFSharpFile(f)) l.fsharp.push_back(f);
  }
  return l;
}

// Runs the scan over the files in parallel; then, in file order, keeps the
// facts of the files read and counts them into the tally.
std::pair<FactVec, int> runLangPass(const base::Context& ctx, std::string_view root, dotnetTally& tally,
                                    std::string_view lang, const std::vector<std::string>& files,
                                    const dotnetScan& scan, sourceguard::Guard& guard) {
  // The workers may finish in any order, but results[i] belongs to files[i]; the merge below
  // depends on that pairing to find each file's directory.
  std::vector<dotnetLangResult> results = parallel::MapFilesLargestFirst(ctx, root, files, [&](const std::string& path) {
    auto data = guard.Read(root, path);
    if (!data.ok() && data.error().is(sourceguard::kErrSkipped)) {
      dotnetLangResult skipped;
      skipped.readError = data.error().message();
      return skipped;
    }
    if (!data.ok()) {
      dotnetLangResult failed;
      failed.readError = dotnetReadError(path, data.error());
      return failed;
    }
    if (auto skip = guard.Check(path, *data)) {
      dotnetLangResult skipped;
      skipped.readError = std::move(*skip);
      return skipped;
    }
    return scan(path, *data);
  });
  FactVec out;
  int read = 0;
  // Back on the calling thread, so the tally needs no lock. The error line is written before the
  // read test because a file with an error has read false.
  for (size_t i = 0; i < results.size(); ++i) {
    if (!results[i].readError.empty()) base::log_line(results[i].readError);
    if (!results[i].read) continue;
    for (facts::Fact& f : results[i].facts) out.push_back(std::move(f));
    ++tally[csDirOf(files[i])][std::string(lang)];
    ++read;
  }
  return {std::move(out), read};
}

// The most frequent language; a tie goes to the bytewise smaller name.
std::string dotnetModuleLanguage(const std::map<std::string, int, std::less<>>& counts) {
  std::string best;
  int bestCount = -1;
  for (const auto& [lang, n] : counts) {
    // The map is walked in bytewise order, so with csharp 2 and razor 2 csharp is met first and
    // the equal count does not replace it. Starting from -1 lets the first entry win whatever its
    // count.
    if (n > bestCount || (n == bestCount && lang < best)) {
      best = lang;
      bestCount = n;
    }
  }
  return best;
}

// The innermost project whose directory is dir or one of its ancestors.
const projectInfo* dotnetProjectFor(const std::vector<projectInfo>& index, std::string_view dir) {
  // The first match is returned, so the index must list deeper directories before their ancestors:
  // for a/b/c, the project in a/b has to come before the one in a.
  for (const projectInfo& p : index) {
    if (dir == p.dir) return &p;
    // The slash test keeps a project in a/b from claiming a/bc. A project at the root has the
    // directory ".", which prefixes no "sub", so it names only the root's module.
    if (dir.size() > p.dir.size() && dir.starts_with(p.dir) && dir[p.dir.size()] == '/') return &p;
  }
  return nullptr;
}

}  // namespace

base::Result<bool> CSharpExtractor::Detect(std::string_view root) {
  return DetectFiles(root, detectnames::Walk(std::string(root)));
}

base::Result<bool> CSharpExtractor::DetectFiles(std::string_view, const plugin::FileList& files) {
  for (const std::string& f : files) {
    // Build output alone does not make a repository a .NET one. The segments are compared with
    // their case, so Bin/A.cs still counts. OwnsFile has no such exclusion.
    if (detectnames::HasSegment(f, "obj") || detectnames::HasSegment(f, "bin")) continue;
    if (dotnetAnyClass(f)) return true;
  }
  return false;
}

bool CSharpExtractor::OwnsFile(std::string_view path) { return dotnetAnyClass(path); }

// Files that cannot be read and cancelled runs do not turn into an error: they leave a log line or
// an empty result, and the list built from the rest is returned.
base::Result<plugin::FactList> CSharpExtractor::Extract(const base::Context& ctx, std::string_view root,
                                                        const plugin::FileList& files) {
  const dotnetLists lists = dotnetClassify(files);
  const std::vector<projectInfo> index = buildProjectIndex(lists.projects);
  const projectList projects = parseProjects(root, lists.projects, lists.solutions);

  // One guard serves the C# workers and the four language passes, and is asked for its coverage
  // fact only after the last of them has finished.
  sourceguard::Guard guard("[dotnet-extractor]", "dotnet:source_files");
  tsutil::SyntaxErrorFiles syntaxErrors;
  std::vector<dotnetFileResult> csResults = parallel::MapFilesLargestFirst(ctx, root, lists.cs, [&](const std::string& path) {
    dotnetFileResult r;
    auto data = guard.Read(root, path);
    if (!data.ok() && data.error().is(sourceguard::kErrSkipped)) {
      r.readError = data.error().message();
      return r;
    }
    if (!data.ok()) {
      r.readError = dotnetReadError(path, data.error());
      return r;
    }
    if (auto skip = guard.Check(path, *data)) {
      r.readError = std::move(*skip);
      return r;
    }
    if (isGeneratedSource(path, *data)) {
      r.generated = true;
      return r;
    }
    auto [fileFacts, scaffold] = extractFileASTFull(*data, path, &syntaxErrors);
    r.facts = std::move(fileFacts);
    r.scaffold = std::move(scaffold);
    return r;
  });
  // Logged once here, after every worker has returned, since the workers share the collection
  // while they run.
  syntaxErrors.Log("dotnet-extractor");

  FactVec out;
  aspnetScaffold scaffold;
  dotnetTally tally;
  size_t kept = 0;
  for (size_t i = 0; i < csResults.size(); ++i) {
    dotnetFileResult& r = csResults[i];
    if (!r.readError.empty()) base::log_line(r.readError);
    // Only generated files are left out. One that failed to read goes on to the tally, so its
    // directory still gets a C# module; kept therefore counts unreadable files too, and the
    // difference below is the number of generated ones.
    if (r.generated) continue;
    for (facts::Fact& f : r.facts) out.push_back(std::move(f));
    scaffold.merge(r.scaffold);
    ++tally[csDirOf(lists.cs[i])]["csharp"];
    ++kept;
  }
  csResults.clear();
  if (lists.cs.size() > kept) {
    base::logf("[dotnet-extractor] skipped {} generated file(s) of {}", lists.cs.size() - kept, lists.cs.size());
  }

  const auto readAll = [](FactVec fs) { return dotnetLangResult{std::move(fs), true, {}}; };
  const struct {
    std::string_view lang;
    const std::vector<std::string>* files;
    dotnetScan scan;
  } passes[] = {
      {"razor", &lists.razor,
       [&](std::string_view path, std::string_view content) { return readAll(razorFacts(content, path)); }},
      {"xaml", &lists.xaml,
       [&](std::string_view path, std::string_view content) { return readAll(xamlFacts(content, path)); }},
      {"vbnet", &lists.vb,
       [&](std::string_view path, std::string_view content) {
         // The default result has read false, so generated VB is missing from the tally and from
         // the "parsed" count, just as generated C# gets no entry.
         if (isGeneratedVB(path, content)) return dotnetLangResult{};
         return readAll(scanVB(content, path));
       }},
      {"fsharp", &lists.fsharp,
       [&](std::string_view path, std::string_view content) { return readAll(scanFSharp(content, path)); }},
  };
  for (const auto& pass : passes) {
    auto [passFacts, read] = runLangPass(ctx, root, tally, pass.lang, *pass.files, pass.scan, guard);
    // A language without files logs nothing; one whose files all failed still logs "parsed 0".
    if (pass.files->empty()) continue;
    for (facts::Fact& f : passFacts) out.push_back(std::move(f));
    base::logf("[dotnet-extractor] parsed {} {} file(s) of {}", read, pass.lang, pass.files->size());
  }

  // Partial types are joined before resolution, so that resolution and the composers after it work
  // on the merged symbols and not on the separate parts.
  out = mergePartialTypes(std::move(out));
  StringSet packageIds;
  std::vector<std::pair<std::string, StringList>> references;
  for (const auto& project : projects) {
    for (const nugetRef& package : project->packages) packageIds.insert(package.id);
    references.emplace_back(project->dir, project->refs);
  }
  resolveCSharpTargets(out, packageIds, csProjectGraph(references));

  // Each argument is a finished list before append runs, so a composer that reads out is done with
  // it when the push_back calls may move its storage.
  const auto append = [&out](FactVec more) {
    for (facts::Fact& f : more) out.push_back(std::move(f));
  };
  append(composeControllerRoutes(out, scaffold));
  append(composeStorageFacts(out, scaffold.storage.decls, scaffold.storage.entities));
  append(clientRouteFacts(scaffold.clients));
  if (!scaffold.conventional.empty() || scaffold.conventionalSkipped > 0) {
    std::set<std::string, std::less<>> symbols;
    for (const facts::Fact& f : out) {
      if (f.kind == "symbol") symbols.emplace(f.name.view());
    }
    append(conventionalRouteFacts(scaffold.conventional, symbols));
    base::logf(
        "[dotnet-extractor] conventional routing: {} registration(s) resolved, {} left generic (a "
        "{{controller}}/{{action}} template needs each controller's area)",
        scaffold.conventional.size(), scaffold.conventionalSkipped);
  }

  // Runs after call targets are resolved and the composed facts are in the list. Module and NuGet
  // facts are added later and take no part in it.
  ioclosure::PropagateWith(out, nullptr, {});

  moduleTable modules;
  for (const auto& [dir, counts] : tally) {
    facts::Fact m;
    m.kind = "module";
    m.name = dir;
    m.file = dir;
    m.SetProp("language", base::Value(dotnetModuleLanguage(counts)));
    m.SetProp("module_role", base::Value(facts::ModuleRoleForPath(dir)));
    if (const projectInfo* p = dotnetProjectFor(index, dir)) m.SetProp("project", base::Value(p->name));
    modules.emplace(dir, std::move(m));
  }
  // Takes the module table by reference and can add to it: a directory holding only a project file
  // gets its module here. So the modules move into out after this call, and the NuGet facts follow
  // them.
  FactVec nuget = applyMSBuild(modules, projects);
  for (auto& [dir, m] : modules) out.push_back(std::move(m));
  append(std::move(nuget));
  if (auto skipped = guard.CoverageFact(root)) out.push_back(std::move(*skipped));
  return plugin::FactList(std::move(out));
}

}  // namespace tarvo::dotnetextractor
