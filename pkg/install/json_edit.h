// Editing a user's JSON file in place: the change between two documents is
// applied to the text the first was read from, so every member and element
// that did not change keeps its bytes (key order, indentation, escapes,
// number forms), a removed one is cut out with its separator, and a new
// one is written in the file's own indentation.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "internal/base/error.h"

namespace tarvo::install {

// The text with the change from before to after applied. before must be
// what text parses to; text must be valid JSON nested no deeper than the
// readers allow. New object members go after the existing ones, in key
// order; a value whose type changed is written anew.
base::Result<std::string> editJSONInPlace(std::string_view text, const nlohmann::json& before,
                                          const nlohmann::json& after);

}  // namespace tarvo::install
