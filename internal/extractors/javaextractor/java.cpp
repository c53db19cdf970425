// The Java extractor's driver: detection, file ownership and the pipeline
// that runs every step of an extraction in its fixed order (the per-file
// walk on every core, the package index, the cross-file passes, module
// facts).
#include "internal/extractors/javaextractor/java.h"

#include <sys/stat.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/log.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/ioclosure/ioclosure.h"
#include "internal/extractors/javaextractor/crossfile.h"
#include "internal/extractors/jvmsrc/jvmsrc.h"
#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/extractors/tsutil/syntax_errors.h"
#include "internal/factpath/factpath.h"
#include "internal/facts/vocab.h"
#include "internal/parallel/largest_first.h"
#include "internal/parallel/map_files.h"

namespace tarvo::javaextractor {

namespace {

// A failed read carries its log line, written when the results are merged
// so that the lines come in file order whatever the workers' timing.
struct javaFileResult {
  javaFileFacts parsed;
  std::string readError;
  // The package clauses at the head of the text read, for the package
  // layout, which then does not open the file again.
  std::optional<std::pair<std::string, bool>> head;
};

}  // namespace

bool isJavaFile(std::string_view path) { return jvmsrc::EndsWithLower(path, ".java"); }

base::Result<bool> JavaExtractor::Detect(std::string_view root) {
  struct stat st;
  const std::string pom = std::string(root.empty() ? "." : root) + "/pom.xml";
  if (::stat(pom.c_str(), &st) == 0) return true;
  return DetectFiles(root, detectnames::Walk(std::string(root)));
}

base::Result<bool> JavaExtractor::DetectFiles(std::string_view, const plugin::FileList& files) {
  for (const std::string& f : files) {
    if (detectnames::HasSegment(f, "build") || detectnames::HasSegment(f, "target")) continue;
    if (isJavaFile(f)) return true;
  }
  return false;
}

bool JavaExtractor::OwnsFile(std::string_view path) { return isJavaFile(path); }

bool JavaExtractor::AffectsKey(std::string_view path) {
  return jvmsrc::EndsWithLower(path, ".kt") || jvmsrc::EndsWithLower(path, ".scala") || jvmsrc::EndsWithLower(path, ".sc");
}

namespace {

// The methods the files declare returning an Optional and never anything
// else (a name two classes declare with other types is no Optional).
HashSet optionalOnlyMethods(const std::vector<javaFileResult>& results) {
  HashSet optional;
  for (const javaFileResult& r : results) optional.insert(r.parsed.optionalReturns.begin(), r.parsed.optionalReturns.end());
  // Only those few names can leave the set: every file's other returns are
  // looked up in it (or it in them), never collected into a set of their own.
  for (const javaFileResult& r : results) {
    if (optional.empty()) break;
    const HashSet& other = r.parsed.otherReturns;
    if (other.size() <= optional.size()) {
      for (const std::string& name : other) optional.erase(name);
    } else {
      std::erase_if(optional, [&other](const std::string& name) { return other.contains(name); });
    }
  }
  return optional;
}

// The fewest file results worth a worker of their own when they are freed.
constexpr size_t kMinFilesPerWorker = 256;

}  // namespace

javaFilePass runFilePass(const base::Context& ctx, std::string_view root, const std::vector<std::string>& javaFiles) {
  sourceguard::Guard guard("[java-extractor]", "java:source_files");
  // A second walk takes only files the first one read: the guard judged
  // them once already.
  const auto walkFile = [&](const std::string& path, const HashSet* optionalMethods) {
    javaFileResult r;
    // The first walk judges the file's size at the read; a later walk
    // reads only what the first one kept.
    auto data = optionalMethods == nullptr ? guard.Read(root, path) : factpath::ReadInRoot(root, path);
    if (!data.ok() && data.error().is(sourceguard::kErrSkipped)) {
      r.readError = data.error().message();
      return r;
    }
    if (!data.ok()) {
      r.readError = "[java-extractor] error reading " + path + ": " + data.error().message();
      return r;
    }
    if (optionalMethods == nullptr) {
      r.head = jvmsrc::packageOfText(*data);
      if (auto skip = guard.Check(path, *data)) {
        r.readError = std::move(*skip);
        return r;
      }
    }
    r.parsed = extractFileAST(*data, path, optionalMethods);
    return r;
  };
  std::vector<javaFileResult> results =
      parallel::MapFilesLargestFirst(ctx, root, javaFiles, [&](const std::string& path) { return walkFile(path, nullptr); });
  // A file that ran a stream-named operation on a call of a method another
  // file declares returning an Optional is walked again, knowing that.
  const HashSet optional = optionalOnlyMethods(results);
  std::vector<size_t> again;
  for (size_t i = 0; i < results.size() && !optional.empty(); ++i) {
    for (const std::string& name : results[i].parsed.pendingOptional) {
      if (optional.contains(name)) {
        again.push_back(i);
        break;
      }
    }
  }
  std::vector<javaFileResult> rewalked = parallel::MapFiles(
      ctx, again, [&](size_t i) { return walkFile(javaFiles[i], &optional); });
  for (size_t j = 0; j < again.size(); ++j) {
    rewalked[j].head = std::move(results[again[j]].head);
    results[again[j]] = std::move(rewalked[j]);
  }
  javaFilePass pass;
  tsutil::SyntaxErrorFiles syntaxErrors;
  size_t total = 0, typed = 0;
  for (const javaFileResult& r : results) {
    total += r.parsed.facts.size();
    typed += r.parsed.typed.size();
  }
  pass.facts.reserve(total + 1);  // the coverage fact too
  pass.typed.reserve(typed);
  for (size_t i = 0; i < results.size(); ++i) {
    javaFileResult& r = results[i];
    if (!r.readError.empty()) base::log_line(r.readError);
    if (r.parsed.syntaxErrors) syntaxErrors.Note(javaFiles[i], r.parsed.syntaxErrors);
    const size_t offset = pass.facts.size();
    for (facts::Fact& f : r.parsed.facts) pass.facts.push_back(std::move(f));
    for (typedCallsOf& t : r.parsed.typed) {
      t.fact += offset;
      pass.typed.push_back(std::move(t));
    }
    pass.dirs.insert(javaDirOf(javaFiles[i]));
    if (r.head) pass.packages.emplace(javaFiles[i], std::move(*r.head));
  }
  // What is left of each file's result (its name sets, the moved-from
  // lists) is freed on the workers, where it was made.
  parallel::ForEachRange(results.size(), kMinFilesPerWorker, [&results](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) results[i] = javaFileResult();
  });
  if (auto skipped = guard.CoverageFact(root)) pass.facts.push_back(std::move(*skipped));
  syntaxErrors.Log("java-extractor");
  return pass;
}

void runCrossFilePasses(javaFilePass& pass, std::string_view root, const std::vector<std::string>& files,
                        const jvmsrc::PackageLayout& layout) {
  const HashMap fqnIndex = canonicalizeTargets(pass.facts, layout);
  resolveTableConstants(pass.facts);
  resolveTypedCalls(pass.facts, pass.typed, fqnIndex);
  ioclosure::PropagateWith(pass.facts, nullptr, {});
  FactVec spi = extractSPIRefs(root, files, fqnIndex);
  // The list grows once, by these and the module facts that follow (one a
  // directory): a growth by doubling would move every fact.
  pass.facts.reserve(pass.facts.size() + spi.size() + pass.dirs.size());
  for (facts::Fact& f : spi) pass.facts.push_back(std::move(f));
  applySpringContextPaths(pass.facts, jvmsrc::SpringContextPaths(root, files));
}

void applySpringContextPaths(FactVec& facts, const std::map<std::string, std::string, std::less<>>& contexts) {
  if (contexts.empty()) return;
  for (facts::Fact& f : facts) {
    if (f.kind != "route" || f.PropString("framework") != "spring") continue;
    const auto it = contexts.find(jvmsrc::ServiceRootOf(f.file.view()));
    if (it != contexts.end()) facts::PrefixRoute(f, it->second);
  }
}

void appendModuleFacts(FactVec& facts, const std::set<std::string>& dirs) {
  const javaTexts& T = javaT();
  for (const std::string& dir : dirs) {
    facts::Fact m;
    m.kind = T.module;
    m.name = dir;
    m.file = m.name;
    javaSetProp(m, T.language, T.java);
    javaSetProp(m, T.moduleRole, jvmsrc::ModuleRole(dir));
    facts.push_back(std::move(m));
  }
}

base::Result<plugin::FactList> JavaExtractor::Extract(const base::Context& ctx, std::string_view root,
                                                      const plugin::FileList& files) {
  std::vector<std::string> javaFiles;
  for (const std::string& f : files) {
    if (OwnsFile(f)) javaFiles.push_back(f);
  }
  javaFilePass pass = runFilePass(ctx, root, javaFiles);
  const jvmsrc::PackageLayout layout = jvmsrc::BuildPackageLayout(root, files, &pass.packages);
  runCrossFilePasses(pass, root, files, layout);
  appendModuleFacts(pass.facts, pass.dirs);
  return plugin::FactList(std::move(pass.facts));
}

}  // namespace tarvo::javaextractor
