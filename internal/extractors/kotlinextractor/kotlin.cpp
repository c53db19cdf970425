// The Kotlin extractor's driver: detection, file ownership and the pipeline
// that runs every step of an extraction in its fixed order (the project
// probes and the package index, the per-file walk with its route scans on
// every core, the typed calls, IO propagation and module facts).
#include "internal/extractors/kotlinextractor/kotlin.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/jvmsrc/jvmsrc.h"
#include "internal/extractors/ioclosure/ioclosure.h"
#include "internal/extractors/kotlinextractor/pipeline.h"
#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/extractors/tsutil/syntax_errors.h"
#include "internal/factpath/factpath.h"
#include "internal/parallel/largest_first.h"
#include "internal/parallel/map_files.h"

namespace tarvo::kotlinextractor {

namespace {

// A failed read carries its log line, written when the results are merged
// so that the lines come in file order whatever the workers' timing.
struct kotlinFileResult {
  kotlinFileFacts parsed;
  std::string readError;
};

}  // namespace

bool isKotlinFile(std::string_view path) { return jvmsrc::EndsWithLower(path, ".kt"); }

base::Result<bool> KotlinExtractor::Detect(std::string_view root) {
  return DetectFiles(root, detectnames::Walk(std::string(root)));
}

base::Result<bool> KotlinExtractor::DetectFiles(std::string_view root, const plugin::FileList& files) {
  if (detectByBuild(root)) return true;
  for (const std::string& f : files) {
    if (detectnames::HasSegment(f, "build") || detectnames::HasSegment(f, "target")) continue;
    if (jvmsrc::EndsWithLower(f, ".kt") || jvmsrc::EndsWithLower(f, ".kts")) return true;
  }
  return false;
}

bool KotlinExtractor::OwnsFile(std::string_view path) { return isKotlinFile(path); }

bool KotlinExtractor::AffectsKey(std::string_view path) {
  return jvmsrc::EndsWithLower(path, ".java") || jvmsrc::EndsWithLower(path, ".scala") ||
         jvmsrc::EndsWithLower(path, ".sc");
}

kotlinProbes probeProject(std::string_view root, const std::vector<std::string>& files,
                          const jvmsrc::PackageIndex& index, const std::string* sourceRoot) {
  kotlinProbes probes;
  probes.android = detectAndroidProject(root);
  probes.sourceRoot = sourceRoot != nullptr ? *sourceRoot : detectKotlinSourceRoot(root, files);
  probes.basePackage = detectKotlinBasePackage(root);
  probes.pkgIndex = &index;
  return probes;
}

// The fewest file results worth a worker of their own when they are freed.
constexpr size_t kMinFilesPerWorker = 256;

kotlinFilePass runFilePass(const base::Context& ctx, std::string_view root, const std::vector<std::string>& kotlinFiles,
                           const kotlinProbes& probes) {
  sourceguard::Guard guard("[kotlin-extractor]", "kotlin:source_files");
  std::vector<kotlinFileResult> results = parallel::MapFilesLargestFirst(ctx, root, kotlinFiles, [&](const std::string& path) {
    kotlinFileResult r;
    auto data = guard.Read(root, path);
    if (!data.ok() && data.error().is(sourceguard::kErrSkipped)) {
      r.readError = data.error().message();
      return r;
    }
    if (!data.ok()) {
      r.readError = "[kotlin-extractor] error reading " + path + ": " + data.error().message();
      return r;
    }
    if (auto skip = guard.Check(path, *data)) {
      r.readError = std::move(*skip);
      return r;
    }
    FactVec routes = extractRetrofitFacts(*data, path);
    for (facts::Fact& f : extractServletRouteFacts(*data, path)) routes.push_back(std::move(f));
    r.parsed = extractFileWithClients(*data, path, probes, std::move(routes));
    return r;
  });
  kotlinFilePass pass;
  tsutil::SyntaxErrorFiles syntaxErrors;
  size_t total = 0, typed = 0, supers = 0, imports = 0;
  for (const kotlinFileResult& r : results) {
    total += r.parsed.facts.size();
    typed += r.parsed.typed.size();
    supers += r.parsed.supers.size();
    imports += r.parsed.internalImports.size();
  }
  pass.facts.reserve(total + 1);  // the coverage fact too
  pass.typed.reserve(typed);
  pass.supers.reserve(supers);
  pass.internalImports.reserve(imports);
  for (size_t i = 0; i < results.size(); ++i) {
    kotlinFileResult& r = results[i];
    if (!r.readError.empty()) base::log_line(r.readError);
    if (r.parsed.syntaxErrors) syntaxErrors.Note(kotlinFiles[i], r.parsed.syntaxErrors);
    const size_t offset = pass.facts.size();
    for (facts::Fact& f : r.parsed.facts) pass.facts.push_back(std::move(f));
    for (typedCallsOf& t : r.parsed.typed) {
      t.fact += offset;
      pass.typed.push_back(std::move(t));
    }
    for (superCandidatesOf& s : r.parsed.supers) {
      s.fact += offset;
      pass.supers.push_back(std::move(s));
    }
    for (importOf& m : r.parsed.internalImports) {
      m.fact += offset;
      pass.internalImports.push_back(std::move(m));
    }
    pass.dirs.insert(base::path::dir(kotlinFiles[i]));
  }
  // What is left of each file's result is freed on the workers, where it
  // was made.
  parallel::ForEachRange(results.size(), kMinFilesPerWorker, [&results](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) results[i] = kotlinFileResult();
  });
  if (auto skipped = guard.CoverageFact(root)) pass.facts.push_back(std::move(*skipped));
  syntaxErrors.Log("kotlin-extractor");
  return pass;
}

void runCrossFilePass(kotlinFilePass& pass, const jvmsrc::PackageLayout& layout) {
  groundKotlinImports(pass, layout);
  pass.internalImports.clear();
  resolveTypedCalls(pass.facts, pass.typed, pass.supers);
  ioclosure::PropagateWith(pass.facts, nullptr, {});
  const kotlinTexts& T = kotlinT();
  // The list grows once: a growth by doubling would move every fact.
  pass.facts.reserve(pass.facts.size() + pass.dirs.size());
  for (const std::string& dir : pass.dirs) {
    facts::Fact m;
    m.kind = T.module;
    m.name = dir;
    m.file = m.name;
    kotlinSetProp(m, T.language, T.kotlin);
    kotlinSetProp(m, T.moduleRole, jvmsrc::ModuleRole(dir));
    pass.facts.push_back(std::move(m));
  }
}

base::Result<plugin::FactList> KotlinExtractor::Extract(const base::Context& ctx, std::string_view root,
                                                        const plugin::FileList& files) {
  // One read of each Kotlin file's head serves the source root and the
  // package layout.
  jvmsrc::KnownPackages heads;
  const std::string sourceRoot = detectKotlinSourceRoot(root, files, &heads);
  const jvmsrc::PackageLayout layout = jvmsrc::BuildPackageLayout(root, files, &heads);
  kotlinProbes probes = probeProject(root, files, layout.index, &sourceRoot);
  probes.pkgLayout = &layout;
  std::vector<std::string> kotlinFiles;
  for (const std::string& f : files) {
    if (isKotlinFile(f)) kotlinFiles.push_back(f);
  }
  kotlinFilePass pass = runFilePass(ctx, root, kotlinFiles, probes);
  runCrossFilePass(pass, layout);
  return plugin::FactList(std::move(pass.facts));
}

}  // namespace tarvo::kotlinextractor
