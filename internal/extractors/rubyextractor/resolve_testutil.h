// A throw-away repository directory for the tests of the association,
// reference and resolution passes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "internal/base/temp_tree_test.h"

namespace tarvo::rubyextractor::resolvetest {

class TempRepo : public base::TempTree {
 public:
  explicit TempRepo(const std::string& prefix = "tarvo-rb") : TempTree(prefix) {}

  const std::string& root() const { return path(); }
};

}  // namespace tarvo::rubyextractor::resolvetest
