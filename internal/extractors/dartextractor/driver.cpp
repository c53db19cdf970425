// The Dart extractor's driver: detection, file ownership and one
// extraction in its fixed order (the package index, the per-file walk on
// every core, part files walked again with their library's imports, the
// merge, the repository-wide passes and the module facts), and the test
// references.
#include "internal/extractors/dartextractor/driver.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>

#include "internal/base/log.h"
#include "internal/base/utf8.h"
#include "internal/extractors/dartextractor/resolve.h"
#include "internal/extractors/dartextractor/walker.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/tsutil/syntax_errors.h"
#include "internal/factpath/factpath.h"
#include "internal/parallel/largest_first.h"
#include "internal/parallel/map_files.h"

namespace tarvo::dartextractor {

namespace {

// The array size must match the number of entries. With a larger size the spare slots would be
// empty strings, which every name ends with, and each Dart file would then count as generated.
constexpr std::array<std::string_view, 11> kGeneratedDartSuffixes{
    ".g.dart",      ".freezed.dart", ".mocks.dart",  ".gr.dart",       ".config.dart", ".gform.dart",
    ".pb.dart",     ".pbenum.dart",  ".pbjson.dart", ".pbserver.dart", ".pbgrpc.dart"};

// Compares whole directory names, so ios/Pods/x.dart is skipped and rebuild/x.dart is not. The
// part after the last slash is not compared, so a file that is itself called build passes.
bool skipDetectPath(std::string_view path) {
  static constexpr std::array<std::string_view, 7> kSkipped{".git",      "Pods",       "build",       ".symlinks",
                                                            ".dart_tool", ".pub-cache", "node_modules"};
  size_t start = 0;
  for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', start)) {
    const std::string_view seg = path.substr(start, slash - start);
    if (std::find(kSkipped.begin(), kSkipped.end(), seg) != kSkipped.end()) return true;
    start = slash + 1;
  }
  return false;
}

// A file's bytes, or the log line of a failed read (written when the
// results are merged, so that lines come in file order).
struct readResult {
  std::string data;
  std::string error;
};

// Runs on several threads at once, so a failure is returned as text and not logged here. A skip
// reported by the guard brings its own message, while other errors get the extractor's prefix and
// the path. Whatever the cause, data is empty when error is set.
readResult readDart(std::string_view root, const std::string& path, sourceguard::Guard& guard) {
  auto data = guard.Read(root, path);
  if (!data.ok() && data.error().is(sourceguard::kErrSkipped)) return {{}, data.error().message()};
  if (!data.ok()) return {{}, "[dart-extractor] error reading " + path + ": " + data.error().message()};
  if (auto skip = guard.Check(path, *data)) return {{}, std::move(*skip)};
  return {std::move(*data), {}};
}

// Carries the read error next to the walk's result, so that one value per file comes back from the
// parallel pass.
struct walkedFile {
  fileResult result;
  std::string readError;
};

}  // namespace

bool isDartFile(std::string_view path) { return base::ascii_lower(path).ends_with(".dart"); }

// Looks at the lower-cased file name without its directories. Because the suffixes start with a
// dot, user.g.dart matches but a file named just g.dart does not.
bool isGeneratedDart(std::string_view path) {
  const std::string name = base::ascii_lower(detectnames::Base(path));
  for (const std::string_view suffix : kGeneratedDartSuffixes) {
    if (name.ends_with(suffix)) return true;
  }
  return false;
}

base::Result<bool> DartExtractor::Detect(std::string_view root) {
  return DetectFiles(root, detectnames::Walk(std::string(root)));
}

// Decides from the paths alone, without opening a file, and stops at the first pubspec.yaml or
// hand-written Dart file outside the skipped directories.
base::Result<bool> DartExtractor::DetectFiles(std::string_view /*root*/, const plugin::FileList& files) {
  for (const std::string& f : files) {
    if (skipDetectPath(f)) continue;
    const std::string_view base = detectnames::Base(f);
    if (base == "pubspec.yaml") return true;
    if (base.size() >= 5 && base.ends_with(".dart") && !isGeneratedDart(f)) return true;
  }
  return false;
}

bool DartExtractor::OwnsFile(std::string_view path) {
  if (detectnames::Base(path) == "pubspec.yaml") return true;
  return isDartFile(path) && !isGeneratedDart(path);
}

// Keeps the order of the input. Later steps pair results[i] with entry i of this list, so it must
// not be reordered between them.
std::vector<std::string> dartFilesOf(const plugin::FileList& files) {
  std::vector<std::string> out;
  for (const std::string& f : files) {
    if (isDartFile(f) && !isGeneratedDart(f)) out.push_back(f);
  }
  return out;
}

namespace {

// Runs after part files have been walked again, so it reports the errors of the results that are
// kept.
void logSyntaxErrors(const std::vector<fileResult>& results, const std::vector<std::string>& dartFiles) {
  tsutil::SyntaxErrorFiles syntaxErrors;
  for (size_t i = 0; i < results.size() && i < dartFiles.size(); ++i) {
    if (results[i].syntaxErrors) syntaxErrors.Note(dartFiles[i], results[i].syntaxErrors);
  }
  syntaxErrors.Log("dart-extractor");
}

}  // namespace

std::vector<fileResult> runFilePass(const base::Context& ctx, std::string_view root,
                                    const std::vector<std::string>& dartFiles, const packageIndex& index,
                                    sourceguard::Guard& guard) {
  static const Names kNoImports;
  std::vector<walkedFile> walked = parallel::MapFilesLargestFirst(ctx, root, dartFiles, [&](const std::string& path) {
    readResult r = readDart(root, path, guard);
    // After a failed read this walks empty input instead of leaving the file out, which keeps
    // results and dartFiles aligned by index.
    return walkedFile{extractFile(r.data, path, index, kNoImports), std::move(r.error)};
  });
  std::vector<fileResult> results;
  results.reserve(walked.size());
  for (walkedFile& w : walked) {
    if (!w.readError.empty()) base::log_line(w.readError);
    results.push_back(std::move(w.result));
  }
  // A part file is compiled within its library and sees the library's
  // imports, which its own walk could not know: it is walked again with
  // them.
  std::map<std::string, const Names*, std::less<>> libraries;
  for (size_t i = 0; i < results.size(); ++i) {
    // The map points into results, so that vector must not grow or shrink from here on. Replacing
    // an element in place, as the loop below does, keeps the pointers valid.
    if (!results[i].parts.empty()) libraries.emplace(dartFiles[i], &results[i].importURIs);
  }
  if (libraries.empty()) {
    logSyntaxErrors(results, dartFiles);
    return results;
  }
  for (size_t i = 0; i < results.size(); ++i) {
    if (results[i].partOf.empty()) continue;
    const auto lib = libraries.find(results[i].partOf);
    // A part whose library is not among the walked files, or whose library imports nothing, keeps
    // its first result, since a second walk would have nothing to add.
    if (lib == libraries.end() || lib->second->empty()) continue;
    // A copy, so the names passed to the walk do not depend on elements of results that this loop
    // overwrites.
    const Names inherited = *lib->second;
    readResult r = readDart(root, dartFiles[i], guard);
    if (!r.error.empty()) base::log_line(r.error);
    // The new result replaces the old one as a whole; appending it would list the part's symbols
    // twice.
    results[i] = extractFile(r.data, dartFiles[i], index, inherited);
  }
  logSyntaxErrors(results, dartFiles);
  return results;
}

plugin::FactList runCrossFilePasses(std::vector<fileResult> results, const std::vector<std::string>& dartFiles,
                                    const packageIndex& index) {
  FactVec all;
  size_t total = 0;
  for (const fileResult& r : results) total += r.facts.size();
  // There can be no more modules than files, so this leaves room for the module facts added at the
  // end.
  all.reserve(total + dartFiles.size());
  ConstMap consts;
  for (fileResult& r : results) {
    for (facts::Fact& f : r.facts) all.push_back(std::move(f));
    // The first file to define a key wins. If two files both have a Routes.home, the value from
    // the earlier one in dartFiles is kept, which makes the outcome independent of thread timing.
    for (auto& [key, value] : r.stringConsts) consts.try_emplace(key, std::move(value));
  }
  results.clear();
  // These passes need the facts of the whole repository in one list, so they wait for the merge.
  // They also run before the module facts are appended and therefore do not meet them.
  attributeSymbolsToModules(all);
  resolveRoutePathRefs(all, consts);
  resolveCallTargets(all);
  computeDartPerformsIO(all);
  // One module per directory of Dart files; the first file seen in a
  // directory names its package.
  std::map<std::string, std::string> modules;
  for (const std::string& path : dartFiles) {
    std::string dir = dirOf(path);
    if (modules.contains(dir)) continue;
    const pubPackage* pkg = packageForFile(index, path);
    modules.emplace(std::move(dir), pkg != nullptr ? pkg->Name : std::string());
  }
  const dartTexts& T = dartT();
  // The map is sorted by directory, so module facts come out in path order whatever the order of
  // the files.
  for (const auto& [dir, pkg] : modules) {
    facts::Fact m = dartFact(T.module, dir, dir, 0);
    // An empty name stands for a directory outside any known package, and the property is then
    // left off.
    if (!pkg.empty()) m.SetProp("pub_package", pkg);
    all.push_back(std::move(m));
  }
  return all;
}

base::Result<plugin::FactList> DartExtractor::Extract(const base::Context& ctx, std::string_view root,
                                                      const plugin::FileList& files) {
  const std::vector<std::string> dartFiles = dartFilesOf(files);
  // Without Dart files there is nothing to attribute to a package, so the pubspec scan is skipped
  // as well.
  if (dartFiles.empty()) return plugin::FactList{};
  const packageIndex index = buildPackageIndex(root, scanPubspecs(std::string(root)));
  sourceguard::Guard guard("[dart-extractor]", "dart:source_files");
  plugin::FactList out = runCrossFilePasses(runFilePass(ctx, root, dartFiles, index, guard), dartFiles, index);
  // Asked for after the file pass, because the guard learns what was skipped while the files are
  // being read.
  if (auto skipped = guard.CoverageFact(root)) out.push_back(std::move(*skipped));
  return out;
}

base::Result<plugin::FactList> DartExtractor::ExtractTestRefs(const base::Context& ctx, std::string_view root,
                                                              const plugin::FileList& test_files,
                                                              const plugin::FileList& /*files*/) {
  const std::vector<std::string> kept = dartFilesOf(test_files);
  if (kept.empty()) return plugin::FactList{};
  sourceguard::Guard guard("[dart-extractor]", "dart:test_files");
  // Workers must return a fact for every file, so a default one with an empty kind stands for a
  // file that gave nothing; the loop below filters those out.
  std::vector<facts::Fact> refs = parallel::MapFiles(ctx, kept, [&](const std::string& path) {
    auto data = guard.Read(root, path);
    if (!data.ok() && data.error().is(sourceguard::kErrSkipped)) {
      base::log_line(data.error().message());
      return facts::Fact{};
    }
    if (!data.ok()) return facts::Fact{};
    if (auto skip = guard.Check(path, *data)) {
      base::log_line(*skip);
      return facts::Fact{};
    }
    return extractTestRefs(*data, path);
  });
  plugin::FactList out;
  for (facts::Fact& f : refs) {
    if (!f.kind.empty()) out.push_back(std::move(f));
  }
  if (auto skipped = guard.CoverageFact(root)) out.push_back(std::move(*skipped));
  return out;
}

}  // namespace tarvo::dartextractor
