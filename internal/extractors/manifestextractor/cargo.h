// Helpers of the Cargo.toml reader, shared with the Python reader (the Poetry
// tables write their values the same way) and with the tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvo::manifestextractor {

// What a Cargo table header opens.
struct CargoSection {
  enum Kind { kNone, kTable, kSingle };
  Kind kind = kNone;
  std::string name;  // the dependency of a single-dependency table, quotes kept
  bool dev = false;
};

// Classifies a trimmed header line: [dependencies] and
// [target.'cfg(unix)'.dependencies] open dependency tables,
// [dependencies.serde] one dependency's own table, [dependencies.serde.features]
// neither.
CargoSection cargoDepSection(std::string_view header);

// A dotted table path split at the dots outside quotes, each part trimmed;
// quotes stay in the parts and empty parts are kept.
std::vector<std::string> splitTOMLPath(std::string_view path);

// The version requirement of a dependency value (the text after "="): a
// quoted string's contents (what follows the closing quote, such as a
// comment, is not part of it), or the "version" of an inline table.
std::string tomlVersion(std::string_view value);

// The contents of a quoted TOML string value, anything after its closing
// quote dropped; a value that is not one closed quoted string is unquoted.
std::string tomlStringValue(std::string_view value);

}  // namespace tarvo::manifestextractor
