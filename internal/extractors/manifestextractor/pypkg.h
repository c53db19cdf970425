// Helpers of the requirements.txt and pyproject.toml readers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/manifestextractor/manifest.h"

namespace tarvo::manifestextractor {

// The version map that applies to a Python manifest (uv.lock, else
// poetry.lock), or the path of a Pipfile.lock, whose format is not read.
struct PythonResolution {
  const VersionMap* map = nullptr;
  std::string unread;
};
PythonResolution pythonResolution(readCtx& ctx, std::string_view manifest);

// The locked version of a requirement (as written, then normalised), else
// the version of an exact "==" pin, else "".
std::string pythonResolved(std::string_view name, std::string_view spec, const VersionMap* map);

// The entries of the requirement strings quoted on one line of a
// [project] dependencies array.
DepList pep621Entries(std::string_view line, std::string_view manifest, const VersionMap* map,
                      std::string_view unread);

// The trimmed, non-empty texts between matching single or double quotes.
std::vector<std::string> quotedSpans(std::string_view line);

// A requirement string's name and version specifier: markers after ";" and
// extras in "[...]" dropped; a direct reference ("name @ url") has no
// specifier.
struct PythonRequirement {
  std::string name;
  std::string spec;
};
PythonRequirement splitPythonRequirement(std::string_view req);

}  // namespace tarvo::manifestextractor
