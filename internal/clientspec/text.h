// Small text helpers of the client spec checks.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::clientspec {

// s without leading and trailing ASCII white space.
std::string TrimSpace(std::string_view s);
// Whether s is an identifier: an ASCII letter, "_" or "$", then letters,
// digits, "_" or "$".
bool IsIdentifier(std::string_view s);

}  // namespace tarvo::clientspec
