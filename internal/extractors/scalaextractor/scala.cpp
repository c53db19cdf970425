// The Scala extractor's driver: detection, file ownership and the pipeline
// that runs every step of an extraction in its fixed order (the package
// index, the per-file walk with its DSL recognisers on every core, the Play
// routes files, the target rewrite, IO propagation and module facts), and
// the test references of the Scala test files.
#include "internal/extractors/scalaextractor/scala.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "internal/base/log.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/jvmsrc/jvmsrc.h"
#include "internal/extractors/ioclosure/ioclosure.h"
#include "internal/extractors/scalaextractor/pipeline.h"
#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/extractors/tsutil/syntax_errors.h"
#include "internal/factpath/factpath.h"
#include "internal/parallel/largest_first.h"
#include "internal/parallel/map_files.h"

namespace tarvo::scalaextractor {

namespace {

// An entry of the path exists under the root, whatever it is; nothing is
// read and a final link is not followed.
bool scalaEntryExists(std::string_view root, std::string_view rel) {
  struct stat st;
  const std::string path = std::string(root.empty() ? "." : root) + "/" + std::string(rel);
  return ::lstat(path.c_str(), &st) == 0;
}

// A file at the root, not a directory, whose name ends in ".sbt".
bool scalaRootHasSbtFile(std::string_view root) {
  std::error_code ec;
  std::filesystem::directory_iterator it(std::string(root.empty() ? "." : root), ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.ends_with(".sbt")) continue;
    std::error_code typeEc;
    if (!std::filesystem::is_directory(it->symlink_status(typeEc)) && !typeEc) return true;
  }
  return false;
}

// A failed read carries its log line, written when the results are merged
// so that the lines come in file order whatever the workers' timing.
struct scalaFileResult {
  fileWalk parsed;
  std::string readError;
  // The package clauses at the head of the text read, for the package
  // index, which then does not open the file again.
  std::optional<std::pair<std::string, bool>> head;
};

}  // namespace

bool isScalaFile(std::string_view path) {
  return jvmsrc::EndsWithLower(path, ".scala") || jvmsrc::EndsWithLower(path, ".sc");
}

bool detectByBuild(std::string_view root) {
  for (const char* marker : {"build.sbt", "project/build.properties", "build.sc", "build.mill", "build.mill.scala"}) {
    if (scalaEntryExists(root, marker)) return true;
  }
  if (scalaRootHasSbtFile(root)) return true;
  for (const char* build : {"pom.xml", "build.gradle", "build.gradle.kts"}) {
    auto text = factpath::ReadInRoot(root, build);
    if (!text.ok()) continue;
    for (const std::string_view mention :
         {"scala-maven-plugin", "scala-library", "org.scala-lang", "scala-compiler", "scalaVersion"}) {
      if (text->find(mention) != std::string::npos) return true;
    }
  }
  return false;
}

base::Result<bool> ScalaExtractor::Detect(std::string_view root) {
  return DetectFiles(root, detectnames::Walk(std::string(root)));
}

base::Result<bool> ScalaExtractor::DetectFiles(std::string_view root, const plugin::FileList& files) {
  if (detectByBuild(root)) return true;
  for (const std::string& f : files) {
    if (detectnames::HasSegment(f, "build") || detectnames::HasSegment(f, "target") ||
        detectnames::HasSegment(f, "out")) {
      continue;
    }
    const size_t slash = f.rfind('/');
    if (isScalaFile(slash == std::string::npos ? std::string_view(f) : std::string_view(f).substr(slash + 1))) {
      return true;
    }
  }
  return false;
}

bool ScalaExtractor::OwnsFile(std::string_view path) { return isScalaFile(path); }

bool ScalaExtractor::AffectsKey(std::string_view path) {
  return jvmsrc::EndsWithLower(path, ".java") || jvmsrc::EndsWithLower(path, ".kt");
}

fileWalk extractFileFacts(std::string_view src, std::string_view rel) {
  const tsutil::ParsedSource tree = parseScala(src);
  if (!tree.ok()) return {};
  fileWalk out = walkFileAST(tree.root(), src, rel);
  out.syntaxErrors = tsutil::DamageOf(tree);
  for (facts::Fact& f : dslFactsFrom(tree.root(), src, rel)) out.facts.push_back(std::move(f));
  return out;
}

scalaFilePass runFilePass(const base::Context& ctx, std::string_view root, const std::vector<std::string>& scalaFiles) {
  sourceguard::Guard guard("[scala-extractor]", "scala:source_files");
  std::vector<scalaFileResult> results = parallel::MapFilesLargestFirst(ctx, root, scalaFiles, [&](const std::string& path) {
    scalaFileResult r;
    auto data = guard.Read(root, path);
    if (!data.ok() && data.error().is(sourceguard::kErrSkipped)) {
      r.readError = data.error().message();
      return r;
    }
    if (!data.ok()) {
      r.readError = "[scala-extractor] error reading " + path + ": " + data.error().message();
      return r;
    }
    r.head = jvmsrc::packageOfText(*data);
    if (auto skip = guard.Check(path, *data)) {
      r.readError = std::move(*skip);
      return r;
    }
    r.parsed = extractFileFacts(*data, path);
    return r;
  });
  scalaFilePass pass;
  tsutil::SyntaxErrorFiles syntaxErrors;
  size_t total = 0;
  for (const scalaFileResult& r : results) total += r.parsed.facts.size();
  pass.facts.reserve(total + 1);  // the coverage fact too
  for (size_t i = 0; i < results.size(); ++i) {
    scalaFileResult& r = results[i];
    if (!r.readError.empty()) base::log_line(r.readError);
    if (r.parsed.syntaxErrors) syntaxErrors.Note(scalaFiles[i], r.parsed.syntaxErrors);
    for (facts::Fact& f : r.parsed.facts) pass.facts.push_back(std::move(f));
    pass.dirs.insert(scalaDir(scalaFiles[i]));
    if (!r.parsed.pkg.empty()) pass.filePackages[scalaFiles[i]] = std::move(r.parsed.pkg);
    if (r.head) pass.packages.emplace(scalaFiles[i], std::move(*r.head));
  }
  if (auto skipped = guard.CoverageFact(root)) pass.facts.push_back(std::move(*skipped));
  syntaxErrors.Log("scala-extractor");
  return pass;
}

void runCrossFilePass(scalaFilePass& pass, std::string_view root, const jvmsrc::PackageIndex& index,
                      const std::vector<std::string>& files) {
  FactVec routes = extractPlayRoutes(root, files);
  // The list grows once, by the routes and a module fact per directory: a
  // growth by doubling would move every fact of the repository.
  pass.facts.reserve(pass.facts.size() + routes.size() + pass.dirs.size());
  for (facts::Fact& f : routes) pass.facts.push_back(std::move(f));
  canonicalizeTargets(pass.facts, index, pass.filePackages);
  ioclosure::PropagateWith(pass.facts, nullptr, {});
  const scalaTexts& T = scalaT();
  for (const std::string& dir : pass.dirs) {
    facts::Fact m;
    m.kind = T.module;
    m.name = dir;
    m.file = m.name;
    scalaSetProp(m, T.language, T.scala);
    scalaSetProp(m, T.moduleRole, jvmsrc::ModuleRole(dir));
    if (std::string build = jvmsrc::BuildModule(dir); !build.empty()) scalaSetProp(m, T.jvmModule, std::move(build));
    pass.facts.push_back(std::move(m));
  }
}

base::Result<plugin::FactList> ScalaExtractor::Extract(const base::Context& ctx, std::string_view root,
                                                       const plugin::FileList& files) {
  std::vector<std::string> scalaFiles;
  for (const std::string& f : files) {
    if (isScalaFile(f)) scalaFiles.push_back(f);
  }
  scalaFilePass pass = runFilePass(ctx, root, scalaFiles);
  const jvmsrc::PackageIndex index = jvmsrc::BuildPackageIndex(root, files, &pass.packages);
  runCrossFilePass(pass, root, index, files);
  return plugin::FactList(std::move(pass.facts));
}

base::Result<plugin::FactList> ScalaExtractor::ExtractTestRefs(const base::Context& ctx, std::string_view root,
                                                               const plugin::FileList& test_files,
                                                               const plugin::FileList& /*files*/) {
  std::vector<std::string> kept;
  for (const std::string& f : test_files) {
    if (isScalaFile(f)) kept.push_back(f);
  }
  if (kept.empty()) return plugin::FactList{};
  sourceguard::Guard guard("[scala-extractor]", "scala:test_files");
  std::vector<scalaFileResult> results = parallel::MapFilesLargestFirst(ctx, root, kept, [&](const std::string& path) {
    scalaFileResult r;
    auto data = guard.Read(root, path);
    if (!data.ok() && data.error().is(sourceguard::kErrSkipped)) {
      r.readError = data.error().message();
      return r;
    }
    if (!data.ok()) {
      r.readError = "[scala-extractor] error reading test file " + path + ": " + data.error().message();
      return r;
    }
    if (auto skip = guard.Check(path, *data)) {
      r.readError = std::move(*skip);
      return r;
    }
    r.parsed.facts = testRefsFromFile(*data, path);
    return r;
  });
  FactVec out;
  for (scalaFileResult& r : results) {
    if (!r.readError.empty()) base::log_line(r.readError);
    for (facts::Fact& f : r.parsed.facts) out.push_back(std::move(f));
  }
  if (auto skipped = guard.CoverageFact(root)) out.push_back(std::move(*skipped));
  return plugin::FactList(std::move(out));
}

}  // namespace tarvo::scalaextractor
