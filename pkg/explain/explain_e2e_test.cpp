// `tarvo --explain DIR` through the program's entry point, over a copy of a
// small TypeScript service: the report on standard output, the progress on
// standard error, nothing written into the repository.
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/tarvo/start.h"
#include "internal/engine/testutil.h"
#include "pkg/bootstrap/testutil.h"
#include "pkg/explain/testsource.h"

namespace tarvo::explain {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::ContainsRegex;
using ::testing::Not;
using ::testing::StartsWith;

TEST(ExplainProgram, ReportsATypeScriptService) {
  engine::testing::TempDir t;
  bootstrap::testing::ScopedHome home(t.Mkdir("home"));
  const std::string repo = t.path() + "/shop";
  fs::copy(testing::Testdata("ts-shop"), repo, fs::copy_options::recursive);

  bootstrap::testing::MemFile out;
  bootstrap::testing::MemFile err;
  ::testing::internal::CaptureStderr();
  const int code = cmd::Main({"--explain", repo}, base::Context(), {out.get(), err.get()});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(code, 0) << log;

  const std::string report = out.text();
  const std::string rule = [] {
    std::string r;
    for (int i = 0; i < 60; ++i) r += "\u2550";
    return r;
  }();
  EXPECT_THAT(report, StartsWith(rule + "\n Repository explanation: " + repo + "\n" + rule + "\n\nOverview\n"));
  EXPECT_THAT(report, HasSubstr("  Languages:           typescript\n"));
  for (const char* section : {"\nArchitectural kinds\n", "\nRelations\n", "\nSymbol breakdown\n",
                              "\nAPI & data surface\n", "\nDependencies\n", "\nArchitecture\n",
                              "\nImpact analysis (hotspots)\n"}) {
    EXPECT_THAT(report, HasSubstr(section));
  }
  // The routes it serves and those it calls, its pattern and its most
  // coupled modules; the counts are the extractors' and explainers'
  // business, the layout is the report's.
  EXPECT_THAT(report, ContainsRegex("\nAPI & data surface\n"
                                    "  routes +[1-9][0-9]*\n"
                                    "    served +[1-9][0-9]*\n"
                                    "    outbound calls +[1-9][0-9]*\n"
                                    "    GET +[1-9]"));
  EXPECT_THAT(report, HasSubstr("\nArchitecture\n  Pattern:             hexagonal ("));
  EXPECT_THAT(report, HasSubstr("  Top hotspots (by coupling):\n"
                                "    module                            fan-in  fan-out crit     blast radius\n"));
  EXPECT_THAT(report, ContainsRegex("\n    src/domain +[1-9][0-9]* +0 (high|medium) +[1-9]"));
  EXPECT_THAT(report, Not(HasSubstr("Analyzing")));

  EXPECT_THAT(err.text(), HasSubstr("\nAnalyzing " + repo + " \u2026\n"));
  EXPECT_THAT(log, Not(HasSubstr("Repository explanation")));
  EXPECT_FALSE(fs::exists(repo + "/.tarvo/facts.jsonl"));
}

}  // namespace
}  // namespace tarvo::explain
