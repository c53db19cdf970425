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
#include "internal/intent/testutil.h"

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
  testing::ExpectGolden(testing::ProblemLines(declaration.Problems()), base_path + ".problems");
}

INSTANTIATE_TEST_SUITE_P(Declarations, DeclarationGolden, ::testing::ValuesIn(DeclarationCases()),
                         [](const auto& info) { return testing::GoldenCaseName(info.param); });

}  // namespace
}  // namespace tarvo::intent
