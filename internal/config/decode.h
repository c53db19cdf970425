// The YAML text of a configuration decoded over a record, node by node, so
// that an absent key, a null value and an empty one stay three cases. Used by
// Load; kept apart so that the decoding rules sit in one place.
#pragma once

#include <string_view>

#include "internal/base/error.h"
#include "internal/config/config.h"

namespace tarvo::config {

// Decodes text over config, and sets extractors_explicit when the text gives
// `extractors` as a list (an empty one too, a null one not). Errors carry the YAML reader's message or name
// the key that has the wrong kind of value, with its line:
// "line 4: output.max_context_tokens: expected an integer, got \"many\"".
// On failure config may hold part of the file.
base::Status DecodeYaml(std::string_view text, Config& config);

}  // namespace tarvo::config
