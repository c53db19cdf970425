// One text as a YAML scalar that every YAML reader takes back as that same
// string: plain where that is safe, double-quoted otherwise.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/error.h"

namespace tarvo::workspace {

// Plain unless the text is empty, would resolve to null, a boolean (also
// the older yes/no/on/off forms), a number or a date, begins with an
// indicator character or blank, ends with a blank or ":", holds ": ", " #",
// or a character that is not printable. Quoted texts use double quotes and
// backslash escapes. Fails for text that is not valid UTF-8, which a YAML
// file cannot carry.
base::Result<std::string> YamlScalar(std::string_view s);

}  // namespace tarvo::workspace
