// What a user sees after a full snapshot of a small .NET solution: project
// modules with their MSBuild props, NuGet packages, one symbol for a partial
// class, a repository call resolved through a field's type inside a loop,
// and network I/O that climbs to the callers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/tarvo/e2e_util.h"
#include "internal/engine/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::cmd {
namespace {

using engine::testing::TempDir;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(DotnetEndToEnd, ASnapshotOfASolutionCarriesProjectsPackagesPartialsTypedLoopCallsAndIO) {
  TempDir t;
  const std::string repo = e2e::CopyFixture(TARVO_DOTNET_SHOP_FIXTURE, t.path() + "/repo");
  const e2e::Generated run = e2e::Generate(repo, t.path() + "/home");
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_THAT(run.log, HasSubstr("[dotnet-extractor] skipped 2 generated file(s) of 9"));

  facts::Store store;
  ASSERT_TRUE(store.ReadJSONLFile(repo + "/.tarvo/facts.jsonl").ok());

  if (const auto api = e2e::OneFact(store, "module", "src/Api")) {
    EXPECT_EQ(api->PropString("project").view(), "Api");
    EXPECT_EQ(api->PropString("target_framework").view(), "net8.0");
    EXPECT_EQ(api->PropString("output_type").view(), "Exe");
    EXPECT_EQ(api->PropString("solution").view(), "Shop");
    EXPECT_TRUE(e2e::Flag(*api, "msbuild"));
    EXPECT_THAT(e2e::Targets(*api, "depends_on"), ElementsAre("src/Core"));
  }
  if (const auto tests = e2e::OneFact(store, "module", "tests/Core.Tests")) {
    EXPECT_EQ(tests->PropString("module_role").view(), "test");
  }

  // The package and the using directive of one name are two facts: the
  // project file's carries the NuGet props.
  bool nuget = false;
  for (const facts::Fact& dep : e2e::FactsOf(store, "dependency", "src/Api -> Serilog")) {
    if (dep.file != "src/Api/Api.csproj") continue;
    nuget = true;
    EXPECT_EQ(dep.PropString("package_manager").view(), "nuget");
    EXPECT_EQ(dep.PropString("version").view(), "3.1.1");
  }
  EXPECT_TRUE(nuget) << "no NuGet fact for Serilog";

  if (const auto service = e2e::OneFact(store, "symbol", "src/Core.OrderService")) {
    const base::Value* decls = service->Prop("partial_declarations");
    ASSERT_NE(decls, nullptr);
    // The store reads JSON numbers back as floats.
    const double count = decls->as_int() != nullptr ? static_cast<double>(*decls->as_int())
                         : decls->as_float() != nullptr ? *decls->as_float()
                                                       : -1;
    EXPECT_EQ(count, 2);
    EXPECT_THAT(e2e::Targets(*service, "injects"), Contains("src/Core.IOrderRepository"));
  }
  if (const auto save_all = e2e::OneFact(store, "symbol", "src/Core.OrderService.SaveAllAsync")) {
    const base::Value* in_loop = save_all->Prop("calls_in_scaling_loop");
    ASSERT_NE(in_loop, nullptr);
    std::vector<std::string> names;
    if (const base::StringList* strs = in_loop->as_string_list()) {
      for (const base::Str& s : *strs) names.push_back(s.str());
    } else if (const base::ValueList* vals = in_loop->as_list()) {
      for (const base::Value& v : *vals) {
        if (v.as_string() != nullptr) names.push_back(v.as_string()->str());
      }
    }
    EXPECT_THAT(names, ElementsAre("src/Core.IOrderRepository.SaveAsync"));
  }
  if (const auto fetch = e2e::OneFact(store, "symbol", "src/Api/Clients.CatalogClient.FetchNamesAsync")) {
    EXPECT_TRUE(e2e::Flag(*fetch, "io_direct"));
    EXPECT_TRUE(e2e::Flag(*fetch, "performs_io"));
  }
  if (const auto count = e2e::OneFact(store, "symbol", "src/Api.Program.CountAsync")) {
    EXPECT_FALSE(e2e::Flag(*count, "io_direct"));
    EXPECT_TRUE(e2e::Flag(*count, "performs_io"));
  }
}

}  // namespace
}  // namespace tarvo::cmd
