// The code that Python test files reach: one test_ref fact per test file,
// naming the repository symbols its tests call or name.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "internal/base/log.h"
#include "internal/extractors/pythonextractor/python.h"
#include "internal/extractors/pythonextractor/walker.h"
#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/factpath/factpath.h"
#include "internal/parallel/largest_first.h"

namespace tarvo::pythonextractor {
namespace {

// The slash in the suffix keeps out names that merely end the same way, such as
// "pkg/my__init__.py".
bool trIsInitFile(std::string_view path) { return path == "__init__.py" || path.ends_with("/__init__.py"); }

bool trEndsWithPyLower(std::string_view path) {
  // The length is unsigned, so without this test the subtraction below would wrap for a shorter
  // path.
  if (path.size() < 3) return false;
  const std::string_view tail = path.substr(path.size() - 3);
  return tail[0] == '.' && (tail[1] == 'p' || tail[1] == 'P') && (tail[2] == 'y' || tail[2] == 'Y');
}

}  // namespace

// Walks one test file and folds the relations of all its facts into a single fact. The targets are
// still as the walker wrote them; ExtractTestRefs resolves them later.
std::optional<facts::Fact> refsFromPyTest(std::string_view contents, std::string_view path) {
  const pyFileResult walked = extractFileAST(contents, path, false, false, false, nullptr);
  // The closing dot limits the match to this module: "pkg/test_a." does not cover targets in
  // "pkg/test_ab".
  const std::string ownPrefix = pyModulePath(path) + ".";
  std::set<std::pair<std::string, std::string>, std::less<>> taken;
  facts::Fact fact;
  for (const facts::Fact& f : walked.ff) {
    for (const facts::Relation& r : f.Rels()) {
      std::string_view kind = r.kind.view();
      if (kind == "instantiates") {
        // Creating an object counts as a call. The kind is changed before the duplicate test, so a
        // target both called and instantiated is kept once.
        kind = "calls";
      } else if (kind != "calls" && kind != "names") {
        continue;
      }
      const std::string_view target = r.target.view();
      if (target.empty() || target.starts_with(ownPrefix)) continue;
      // The pair is the key, so one target may still appear twice, once as "calls" and once as
      // "names".
      if (!taken.emplace(std::string(kind), std::string(target)).second) continue;
      fact.AddRelation(base::Str(kind), r.target);
    }
  }
  if (fact.Rels().empty()) return std::nullopt;
  fact.kind = base::Str("test_ref");
  fact.name = base::Str(path);
  fact.file = base::Str(path);
  fact.SetProp("language", "python");
  return fact;
}

base::Result<plugin::FactList> PythonExtractor::ExtractTestRefs(const base::Context& ctx, std::string_view root,
                                                                const plugin::FileList& test_files,
                                                                const plugin::FileList& files) {
  StringList tests;
  for (const std::string& t : test_files) {
    if (trEndsWithPyLower(t)) tests.push_back(t);
  }
  if (tests.empty()) return plugin::FactList{};

  sourceguard::Guard guard("[python-extractor]", "python:test_files");
  auto perTest = parallel::MapFilesLargestFirst(ctx, root, tests, [&](const std::string& path) {
    auto contents = guard.Read(root, path);
    // Tested before the general error case, so that a file the guard skipped is logged with the
    // guard's own message and not as a read failure.
    if (!contents.ok() && contents.error().is(sourceguard::kErrSkipped)) {
      base::log_line(contents.error().message());
      return std::optional<facts::Fact>();
    }
    if (!contents) {
      base::logf("[python-extractor] error reading test file {}: {}", path, contents.error());
      return std::optional<facts::Fact>();
    }
    // The second gate looks at the contents, which Read has only now supplied. A file refused here
    // gives no fact, like one that could not be read.
    if (auto skip = guard.Check(path, *contents)) {
      base::log_line(*skip);
      return std::optional<facts::Fact>();
    }
    return refsFromPyTest(*contents, path);
  });
  FactVec combined;
  for (auto& r : perTest) {
    if (r) combined.push_back(std::move(*r));
  }
  // Asked for only after the test files have gone through the guard, so the fact can take in what
  // was skipped.
  std::optional<facts::Fact> skipped = guard.CoverageFact(root);
  if (combined.empty()) return skipped ? plugin::FactList{std::move(*skipped)} : plugin::FactList{};
  // Taken before the __init__ facts are appended. The first testCount entries are the test facts,
  // and the last loop relies on that boundary.
  const size_t testCount = combined.size();

  StringList pyFiles;
  StringList initFiles;
  StringSet modules;
  StringSet dirs;
  for (const std::string& f : files) {
    if (!isPythonFile(f)) continue;
    pyFiles.push_back(f);
    // Modules and directories come from the full file list and not only from the tests, because
    // the targets to resolve lie mostly outside the test files.
    modules.insert(pyModulePath(f));
    dirs.insert(pyDirOf(f));
    if (trIsInitFile(f)) initFiles.push_back(f);
  }
  const StringSet pkgDirs = packageDirs(pyFiles);

  // The package __init__ files lend the pass their re-exports and their
  // symbols; their own facts are dropped at the end.
  auto perInit = parallel::MapFilesLargestFirst(ctx, root, initFiles, [&](const std::string& path) {
    FactVec ff;
    auto contents = sourceguard::ReadSource(root, path);
    // A file the guard keeps out was logged by the main pass.
    if (!contents || sourceguard::Judge(path, *contents, sourceguard::kCodeLimits) != sourceguard::Verdict::kRead) return ff;
    return extractFileAST(*contents, path, false, false, false, nullptr).ff;
  });
  // Must stay an append: inserting these facts earlier would shift the test facts out of the first
  // testCount places.
  for (auto& ff : perInit) {
    for (auto& f : ff) combined.push_back(std::move(f));
  }

  // Both passes work on the combined list, and the loop below reads the result by index, so the
  // test facts have to keep their positions through them.
  resolveImports(combined, dirs, modules, pkgDirs);
  resolveCallTargetsWith(combined, modules, pkgDirs, nullptr);

  plugin::FactList out;
  for (size_t i = 0; i < testCount; ++i) {
    facts::Fact& f = combined[i];
    // The fact is built anew so that only the relations that pass the filter are carried over.
    facts::Fact kept;
    kept.kind = f.kind;
    kept.name = f.name;
    kept.file = f.file;
    kept.line = f.line;
    kept.props = f.props;
    for (const facts::Relation& r : f.Rels()) {
      // Repository symbols are written with a path, as in "app/models.User", so a target without a
      // slash, such as "os.getcwd", is dropped.
      if (r.target.view().find('/') != std::string_view::npos) kept.AddRelation(r.kind, r.target);
    }
    // A test file whose targets were all dropped yields no fact.
    if (!kept.Rels().empty()) out.push_back(std::move(kept));
  }
  // The guard's fact goes in last and past the filter, which applies only to test facts.
  if (skipped) out.push_back(std::move(*skipped));
  return out;
}

}  // namespace tarvo::pythonextractor
