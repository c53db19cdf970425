// Helpers the intent package's tests share.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/base/fs.h"
#include "internal/base/golden_test.h"

namespace tarvo::intent::testing {

// The problems, one per line.
inline std::string ProblemLines(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& p : problems) text += p + "\n";
  return text;
}

// Compares got with the golden file at path; with TARVO_UPDATE_GOLDEN=1 the
// file is rewritten instead and the test is skipped.
inline void ExpectGolden(const std::string& got, const std::string& path) {
  base::testing::ExpectGoldenFile(path, got);
}

// A test name from a golden case's file name (test names take no '_').
inline std::string GoldenCaseName(std::string name) {
  std::erase(name, '_');
  return name;
}

}  // namespace tarvo::intent::testing
