// The command that installs the Rubydex library, as the messages that send
// a user to it spell it.
#pragma once

#include <string_view>

namespace tarvo::rubydex {

inline constexpr std::string_view kFetchCommand = "tarvo providers fetch rubydex";

}  // namespace tarvo::rubydex
