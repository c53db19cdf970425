// Whole declarations under testdata/decl/: each <case>.yaml is decoded,
// normalized and checked, and its problems, one a line, are compared with
// <case>.problems. Run with TARVO_UPDATE_GOLDEN=1 to rewrite the .problems
// files after an intended change, and review the diff.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/base/fs.h"
#include "internal/intent/declaration.h"
#include "internal/intent/decode.h"

namespace tarvo::intent {
namespace {

const std::string kDeclFixtures = std::string(TARVO_TESTDATA) + "/decl";

std::vector<std::string> DeclarationCases() {
  std::vector<std::string> cases;
  for (const auto& entry : std::filesystem::directory_iterator(kDeclFixtures)) {
    if (entry.path().extension() == ".yaml") cases.push_back(entry.path().stem().string());
  }
  std::sort(cases.begin(), cases.end());
  return cases;
}

class DeclarationGolden : public ::testing::TestWithParam<std::string> {};

TEST_P(DeclarationGolden, ProblemsMatchExpected) {
  const std::string base_path = kDeclFixtures + "/" + GetParam();
  auto yaml = base::read_file(base_path + ".yaml");
  ASSERT_TRUE(yaml.ok()) << yaml.error().message();
  auto decoded = DecodeDeclaration(*yaml);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message();
  Declaration declaration = std::move(*decoded);
  declaration.Normalize();
  std::string got;
  for (const std::string& problem : declaration.Problems()) got += problem + "\n";

  const std::string expected_path = base_path + ".problems";
  if (const char* update = std::getenv("TARVO_UPDATE_GOLDEN"); update && *update) {
    std::ofstream(expected_path, std::ios::binary) << got;
    GTEST_SKIP() << "rewrote " << expected_path;
  }
  auto want = base::read_file(expected_path);
  ASSERT_TRUE(want.ok()) << expected_path << " is missing: run with TARVO_UPDATE_GOLDEN=1";
  EXPECT_EQ(got, *want);
}

INSTANTIATE_TEST_SUITE_P(Declarations, DeclarationGolden, ::testing::ValuesIn(DeclarationCases()),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::erase(name, '_');
                           return name;
                         });

}  // namespace
}  // namespace tarvo::intent
