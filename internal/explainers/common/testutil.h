// Fact builders for the package's tests.
#pragma once

#include <string_view>

#include "internal/facts/fact.h"

namespace tarvo::explainers::common::testing {

// A module fact named and filed by its directory, with the module role
// when one is given.
inline facts::Fact Module(std::string_view name, std::string_view role = "") {
  facts::Fact f;
  f.kind = "module";
  f.name = name;
  f.file = name;
  if (!role.empty()) f.SetProp("module_role", role);
  return f;
}

}  // namespace tarvo::explainers::common::testing
