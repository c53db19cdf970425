// The declaration of one external fact provider: a program (or a provider
// built into tarvo) that contributes facts beside the extractors.
#pragma once

#include <string>
#include <vector>

#include "internal/base/error.h"

namespace tarvo::providerspec {

struct Spec {
  std::string name;                  // unique in the list; labels its facts
  std::vector<std::string> command;  // program and leading arguments
  std::string expected_version;      // when set, the version it must report
  std::string files;                 // "" or "per-file"
  std::vector<std::string> extensions;  // file-name endings read per file
};

using SpecList = std::vector<Spec>;

// The names of the providers built into tarvo, sorted; a spec with one of
// these names and no command selects the built-in provider.
const std::vector<std::string>& BuiltinNames();

// The first problem of the list, or success. The list is not changed.
base::Status Validate(const SpecList& specs);

}  // namespace tarvo::providerspec
