// The text form of the endpoint command's report.
#pragma once

#include <string>

#include "internal/endpoint/endpoint.h"

namespace tarvo::command {

// The summary line, then "routes", "controllers", "models", "associated
// models", "tables" and "callers", each only when it lists something: a
// blank line, the title and ":", one line per item indented by two blanks.
std::string renderEndpointText(const endpoint::Impact& impact);

}  // namespace tarvo::command
