// The .NET extractor: modules with their MSBuild projects, NuGet
// dependencies, C# types and members with their calls, metrics and IO marks,
// and the facts of the Razor, XAML, VB.NET and F# scanners, from a
// repository's .NET files.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/cancel.h"
#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::dotnetextractor {

// The file classes, on the lower-cased path.
bool isCSharpFile(std::string_view path);
bool isRazorComponent(std::string_view path);  // .razor
bool isRazorView(std::string_view path);       // .cshtml
bool isRazorFile(std::string_view path);       // either
bool isXamlFile(std::string_view path);        // .xaml, .axaml
bool isVBFile(std::string_view path);
bool isFSharpFile(std::string_view path);

// Stateless: one value serves every run.
class CSharpExtractor : public plugin::Extractor,
                        public plugin::FileListDetector,
                        public plugin::FileOwner,
                        public plugin::TestRefExtractor {
 public:
  std::string Name() override { return "dotnet"; }
  base::Result<bool> Detect(std::string_view root) override;
  base::Result<bool> DetectFiles(std::string_view root, const plugin::FileList& files) override;
  bool OwnsFile(std::string_view path) override;
  base::Result<plugin::FactList> Extract(const base::Context& ctx, std::string_view root,
                                         const plugin::FileList& files) override;
  // One test_ref fact per C# test file naming what its tests call
  // (testrefs.cpp).
  base::Result<plugin::FactList> ExtractTestRefs(const base::Context& ctx, std::string_view root,
                                                 const plugin::FileList& test_files,
                                                 const plugin::FileList& files) override;
};

}  // namespace tarvo::dotnetextractor
