// The verdict as a SARIF 2.1.0 log for code-scanning tools.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/error.h"

namespace tarvo::check {

struct Verdict;
struct Tool;

// The published schema location and the driver's information location when
// the tool names none; both are build settings.
extern const std::string_view kSarifSchema;
extern const std::string_view kDefaultInformationURI;

// One run whose results are the verdict's placed findings, each
// fingerprinted "tarvo/v1" with the finding's identity.
base::Result<std::string> SARIF(const Verdict& v, const Tool& tool);

}  // namespace tarvo::check
