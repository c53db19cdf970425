// Small helpers for the readers that parse JSON with the JSON library
// (nlohmann) and then walk the value recursively.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::base {

// True when the text nests arrays and objects deeper than max, so that a
// reader can refuse it before a recursive walk exhausts a thread's stack.
// Brackets inside strings do not count; the text need not be valid JSON.
bool json_nests_deeper_than(std::string_view s, int max);

// The message of a JSON library error without its tag: "syntax error ..."
// for "[json.exception.parse_error.101] syntax error ...".
std::string json_library_message(std::string_view what);

}  // namespace tarvo::base
