// The providers subcommand's shared pieces: the state line of a built-in
// provider (also shown by doctor) and the one replaceable installer of the
// Rubydex library.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "internal/base/cancel.h"
#include "internal/base/error.h"

namespace tarvo::command {

// "0.4.0 at <path>" once the Rubydex library is installed, else
// "not installed; run `tarvo providers fetch rubydex`"; "ready" for any
// other built-in provider.
std::string builtInStatus(std::string_view name);

// Downloads, checks and installs the library, answering its path; tests
// replace it. The default is the pinned download.
using RubydexFetcher = std::function<base::Result<std::string>(const base::Context& ctx)>;
RubydexFetcher& RubydexFetch();

}  // namespace tarvo::command
