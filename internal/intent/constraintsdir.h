// The YAML and Ruby files of a repository's tarvo/constraints directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/intent/declaration.h"

namespace tarvo::intent {

struct ConstraintsLoad {
  std::vector<ConstraintsFile> files;  // kept files, in byte order of name
  std::vector<std::string> problems;
};

// An absent directory gives nothing; a listing or read failure is an error.
base::Result<ConstraintsLoad> LoadConstraintsDir(std::string_view root);

// The names of the entries of a declaration directory that are not
// directories and that keep accepts, in byte order.
base::Result<std::vector<std::string>> declarationFileNames(const std::string& dir,
                                                            bool (*keep)(std::string_view name));

// Whether a directory listing failed because the directory is not there (it
// does not exist, or a component of its path is not a directory).
bool dirAbsent(const base::Error& error);

}  // namespace tarvo::intent
