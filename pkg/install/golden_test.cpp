// Every file each target writes, in each client's format, for both scopes,
// with and without hooks, compared byte for byte with the files under
// testdata/golden/<scope>-<hooks>/<target>/ (with the run's plan in
// results.txt). TARVO_UPDATE_GOLDEN=1 rewrites them instead.
#include <cstdlib>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "internal/base/golden_test.h"
#include "pkg/install/testutil.h"

namespace tarvo::install {
namespace {

using testing::FilesBelow;
using testing::ReadOr;
using testing::TempTree;

struct GoldenCase {
  bool global;
  bool hooks;
  std::string target;
};

std::string CaseName(const GoldenCase& c) {
  return std::string(c.global ? "global" : "local") + (c.hooks ? "-hooks" : "-plain") + "/" + c.target;
}

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, FilesMatch) {
  const GoldenCase& c = GetParam();
  TempTree t;
  // What the clients (and the user) would have made before the install.
  if (c.global) {
    // Clients keep files of their own there: an empty directory would be
    // one the user made, which the run records as theirs.
    for (const char* dir : {".codex", ".pi", ".config/opencode"}) t.Write(std::string(dir) + "/own-settings", "");
  } else {
    t.Write("AGENTS.md", "# Agents\n\nKeep changes small.\n");
  }
  std::map<std::string, std::string> seed;
  for (const std::string& f : FilesBelow(t.path())) seed[f] = ReadOr(t.At(f));

  Options o = c.global ? testing::GlobalOptions(t.path()) : testing::LocalOptions(t.path());
  o.hooks = c.hooks;
  o.targets = {c.target};
  auto results = Install(o);
  ASSERT_TRUE(results.ok()) << results.error().message();

  const std::string dir = std::string(TARVO_TESTDATA) + "/golden/" + CaseName(c);
  if (const char* update = std::getenv("TARVO_UPDATE_GOLDEN"); update != nullptr && *update != '\0') {
    std::filesystem::remove_all(dir);
  }
  std::vector<std::string> written = {"results.txt"};
  base::testing::ExpectGoldenFile(dir + "/results.txt", testing::PlanText(*results, t.path(), c.global ? "~" : "<repo>"));
  for (const std::string& f : FilesBelow(t.path())) {
    const std::string text = ReadOr(t.At(f));
    if (seed.count(f) && seed[f] == text) continue;
    written.push_back(f);
    base::testing::ExpectGoldenFile(dir + "/" + f, text);
  }
  std::sort(written.begin(), written.end());
  EXPECT_EQ(FilesBelow(dir), written) << "golden files that the install no longer writes";
}

std::vector<GoldenCase> AllCases() {
  std::vector<GoldenCase> out;
  for (bool global : {false, true}) {
    for (bool hooks : {false, true}) {
      for (const std::string& target : AllTargets()) out.push_back({global, hooks, target});
    }
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Targets, Golden, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                           std::string name = CaseName(info.param);
                           for (char& ch : name) {
                             if (ch == '/' || ch == '-') ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace tarvo::install
