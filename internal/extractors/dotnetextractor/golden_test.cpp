// End-to-end runs of Extract over the small solution under testdata/shop and
// the web service with its desktop, VB.NET and F# neighbours under
// testdata/aspnet, as the engine drives them. The whole output is compared with its expected.jsonl;
// run with TARVO_UPDATE_GOLDEN=1 to rewrite it after an intended change, and
// review the diff.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/golden_test.h"
#include "internal/config/config.h"
#include "internal/engine/walk.h"
#include "internal/extractors/dotnetextractor/dotnet.h"
#include "internal/facts/testing.h"

namespace tarvo::dotnetextractor {
namespace {

using facts::testing::FactLines;
using facts::testing::FindFact;

const std::string kDotnetGoldenRoot = std::string(TARVO_TESTDATA) + "/shop";
const std::string kAspnetGoldenRoot = std::string(TARVO_TESTDATA) + "/aspnet";

// The files the engine hands over under the built-in configuration, less
// the golden itself: the test project's sources match the test globs and go
// only to the test-reference pass, its project file stays.
struct goldenWalk {
  plugin::FileList sources;
  plugin::FileList tests;
};

goldenWalk walkGolden(const std::string& root) {
  const config::Config cfg = config::Default();
  engine::WalkResult walked = engine::WalkRepo(base::Context(), root, cfg.ignore, cfg.test_globs, cfg.output.dir);
  goldenWalk w;
  for (std::string& f : walked.files) {
    if (f != "expected.jsonl") w.sources.push_back(std::move(f));
  }
  w.tests = std::move(walked.test_files);
  return w;
}

plugin::FileList goldenSources() { return walkGolden(kDotnetGoldenRoot).sources; }

// The files are walked in parallel: two runs must write the same lines, and
// the generated files are reported once with the repository's counts.
TEST(DotnetGoldenFixture, OutputMatchesExpectedAndIsStable) {
  CSharpExtractor ex;
  ::testing::internal::CaptureStderr();
  auto facts = ex.Extract(base::Context(), kDotnetGoldenRoot, goldenSources());
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(facts.ok());
  EXPECT_THAT(log, ::testing::HasSubstr("[dotnet-extractor] skipped 2 generated file(s) of 9"));
  EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("error reading")));
  const std::string got = FactLines(*facts);
  auto again = ex.Extract(base::Context(), kDotnetGoldenRoot, goldenSources());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(FactLines(*again), got) << "a second run differs";
  base::testing::ExpectGoldenFile(kDotnetGoldenRoot + "/expected.jsonl", got);
}

// The facts a user looks for first, checked by name so that a refreshed
// golden cannot quietly lose them.
TEST(DotnetGoldenFixture, CarriesTheHeadlineFacts) {
  const std::vector<facts::testing::Want> wants = {
      {"module", "src/Api", "project", "Api"},
      {"module", "src/Api", "target_framework", "net8.0"},
      {"module", "src/Api", "output_type", "Exe"},
      {"module", "src/Api", "solution", "Shop"},
      {"module", "src/Api", "language", "csharp"},
      {"module", "src/Api", "msbuild", "true"},
      {"module", "src/Api", "depends_on", "->src/Core"},
      {"module", "src/Core", "output_type", "!"},
      {"module", "src/Core", "solution", "Shop"},
      {"module", "src/Api/Clients", "project", "Api"},
      {"module", "tests/Core.Tests", "module_role", "test"},
      {"module", "tests/Core.Tests", "depends_on", "->src/Core"},
      {"dependency", "src/Api -> Serilog", "package_manager", "nuget", "src/Api/Api.csproj"},
      {"dependency", "src/Api -> Serilog", "version", "3.1.1", "src/Api/Api.csproj"},
      {"dependency", "src/Api -> Serilog", "source", "external", "src/Api/Api.csproj"},
      {"dependency", "src/Api -> Serilog", "source", "external", "src/Api/Program.cs"},
      {"dependency", "src/Api -> Serilog", "package_manager", "!", "src/Api/Program.cs"},
      {"dependency", "src/Api -> Newtonsoft.Json", "version", "13.0.1"},
      {"dependency", "src/Api -> Shop.Core", "source", "internal"},
      {"dependency", "src/Api -> Shop.Core", "imports", "->src/Core"},
      {"dependency", "src/Api -> Shop.Core.IOrderRepository", "alias", "Repo"},
      {"dependency", "src/Api -> Shop.Core.IOrderRepository", "imports", "->src/Core"},
      {"dependency", "src/Api -> System.Math", "static", "true"},
      {"dependency", "src/Api -> System.Math", "source", "stdlib"},
      {"dependency", "src/Api -> System.Linq", "global", "true"},
      {"dependency", "tests/Core.Tests -> Microsoft.NET.Test.Sdk", "package_manager", "nuget"},
      {"symbol", "src/Core.OrderService", "partial_declarations", "2"},
      {"symbol", "src/Core.OrderService", "fqn", "Shop.Core.OrderService"},
      {"symbol", "src/Core.OrderService", "injects", "->src/Core.IOrderRepository"},
      {"symbol", "src/Core.OrderService.SaveAllAsync", "calls_in_scaling_loop", ""},
      {"symbol", "src/Core.OrderService.SaveAllAsync", "calls", "->src/Core.IOrderRepository.SaveAsync"},
      {"symbol", "src/Core.OrderService.Total", "namespace", "Shop.Core"},
      {"symbol", "src/Core.Order", "fqn", "Shop.Core.Order"},
      {"symbol", "src/Core.Order.Line", "fqn", "Shop.Core.Order.Line"},
      {"symbol", "src/Core.Order.Line.Kind", "fqn", "Shop.Core.Order.Line.Kind"},
      {"symbol", "src/Core.Money", "symbol_kind", "struct"},
      {"symbol", "src/Core.Money", "record", "true"},
      {"symbol", "src/Api/Clients.CatalogClient", "namespace", "Shop.Api.Clients"},
      {"symbol", "src/Api/Clients.CatalogClient.FetchNamesAsync", "io_direct", "true"},
      {"symbol", "src/Api/Clients.CatalogClient.FetchNamesAsync", "performs_io", "true"},
      {"symbol", "src/Api.Program.CountAsync", "calls", "->src/Api/Clients.CatalogClient.FetchNamesAsync"},
      {"symbol", "src/Api.Program.CountAsync", "io_direct", "!"},
      {"symbol", "src/Api.Program.CountAsync", "performs_io", "true"},
      {"symbol", "src/Api.Program.Main", "performs_io", "true"},
      {"symbol", "src/Core.OrderService.Total", "performs_io", "!"},
  };
  CSharpExtractor ex;
  ::testing::internal::CaptureStderr();
  auto facts = ex.Extract(base::Context(), kDotnetGoldenRoot, goldenSources());
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(facts.ok());
  facts::testing::ExpectWants(*facts, wants);
  // One symbol for the partial class, and the generated files give nothing,
  // not even a module for the directory that holds only AssemblyInfo.cs.
  EXPECT_EQ(FindFact(*facts, "module", "src/Api/Properties"), nullptr);
  int partials = 0;
  for (const facts::Fact& f : *facts) {
    if (f.kind == "symbol" && f.name == "src/Core.OrderService") ++partials;
    EXPECT_NE(f.file, "src/Core/OrderDto.g.cs") << f.name.view();
    EXPECT_NE(f.file, "src/Api/Properties/AssemblyInfo.cs") << f.name.view();
  }
  EXPECT_EQ(partials, 1);
}

// The service: Extract's facts followed by those of the test-reference
// pass over the files the test globs set aside, as the engine runs both.
std::string aspnetGoldenLines(const goldenWalk& w, std::string* log) {
  CSharpExtractor ex;
  ::testing::internal::CaptureStderr();
  auto facts = ex.Extract(base::Context(), kAspnetGoldenRoot, w.sources);
  auto refs = ex.ExtractTestRefs(base::Context(), kAspnetGoldenRoot, w.tests, w.sources);
  *log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(facts.ok());
  EXPECT_TRUE(refs.ok());
  if (!facts.ok() || !refs.ok()) return "";
  return FactLines(*facts) + FactLines(*refs);
}

TEST(DotnetGoldenFixture, ServiceOutputMatchesExpectedAndIsStable) {
  const goldenWalk w = walkGolden(kAspnetGoldenRoot);
  EXPECT_THAT(w.tests, ::testing::ElementsAre("tests/Web.Tests/OrderServiceTests.cs"));
  std::string log;
  const std::string got = aspnetGoldenLines(w, &log);
  for (const char* line : {"[dotnet-extractor] parsed 2 razor file(s) of 2",
                           "[dotnet-extractor] parsed 3 xaml file(s) of 3",
                           "[dotnet-extractor] parsed 1 vbnet file(s) of 1",
                           "[dotnet-extractor] parsed 1 fsharp file(s) of 1",
                           "[dotnet-extractor] conventional routing: 2 registration(s) resolved, 1 left generic"}) {
    EXPECT_THAT(log, ::testing::HasSubstr(line));
  }
  EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("error reading")));
  std::string again_log;
  EXPECT_EQ(aspnetGoldenLines(w, &again_log), got) << "a second run differs";
  base::testing::ExpectGoldenFile(kAspnetGoldenRoot + "/expected.jsonl", got);
}

}  // namespace
}  // namespace tarvo::dotnetextractor
