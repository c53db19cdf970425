// The Dart extractor: pub packages and modules, dependencies, classes,
// mixins, extensions, enums, typedefs, functions and members with their
// calls, metrics, Flutter roles and IO marks, navigation routes, HTTP
// client routes and storage facts, from a repository's Dart sources; and
// the test references of its Dart test files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/extractors/dartextractor/pubspec.h"
#include "internal/extractors/sourceguard/sourceguard.h"
#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::dartextractor {

struct fileResult;

// The lower-cased path ends in ".dart".
bool isDartFile(std::string_view path);
// The lower-cased base name ends in a generated-code suffix (".g.dart",
// ".freezed.dart", ".pb.dart" ...).
bool isGeneratedDart(std::string_view path);

// Stateless: one value serves every run.
class DartExtractor : public plugin::Extractor,
                      public plugin::FileListDetector,
                      public plugin::FileOwner,
                      public plugin::TestRefExtractor {
 public:
  std::string Name() override { return "dart"; }
  base::Result<bool> Detect(std::string_view root) override;
  // A pubspec.yaml or a hand-written ".dart" file outside tool and build
  // directories.
  base::Result<bool> DetectFiles(std::string_view root, const plugin::FileList& files) override;
  bool OwnsFile(std::string_view path) override;
  // Never fails: unreadable files are logged and give nothing.
  base::Result<plugin::FactList> Extract(const base::Context& ctx, std::string_view root,
                                         const plugin::FileList& files) override;
  // One test_ref fact per Dart test file that names code under test.
  base::Result<plugin::FactList> ExtractTestRefs(const base::Context& ctx, std::string_view root,
                                                 const plugin::FileList& test_files,
                                                 const plugin::FileList& files) override;
};

// The steps of one extraction, each callable alone (for the benchmark):
// the Dart files of a list, the per-file walk on every core with the part
// files walked again (each file past the guard), and the merge with the
// repository-wide passes and the module facts.
std::vector<std::string> dartFilesOf(const plugin::FileList& files);
std::vector<fileResult> runFilePass(const base::Context& ctx, std::string_view root,
                                    const std::vector<std::string>& dartFiles, const packageIndex& index,
                                    sourceguard::Guard& guard);
plugin::FactList runCrossFilePasses(std::vector<fileResult> results, const std::vector<std::string>& dartFiles,
                                    const packageIndex& index);

// The test_ref fact of one test file; a fact without kind when it names
// nothing.
facts::Fact extractTestRefs(std::string_view src, std::string_view path);

}  // namespace tarvo::dartextractor
