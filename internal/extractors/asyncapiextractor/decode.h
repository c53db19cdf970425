// Decoding AsyncAPI documents (YAML, JSON being read the same way) into
// dynamic values: mappings with text keys in ascending byte order, lists,
// texts, integers, other numbers, booleans and nulls.
#pragma once

#include <string_view>

#include "internal/base/error.h"
#include "internal/base/value.h"

namespace tarvo::asyncapiextractor {

// The top-level mapping of a document; an empty document is an empty
// mapping. Scalars follow the YAML core schema as this program reads it:
// only true and false are booleans, integers stay apart from floats, and a
// quoted scalar is always a text. Mapping keys are read as text, so that a
// YAML `200:` and a JSON "200" are one key. A key given twice, a key that is
// a list or a mapping, a top level that is not a mapping, and a document
// that expands past its bounds (deeper than 256 levels, or more values than
// its size allows, as aliases can multiply) are errors. A text that is a
// JSON object takes a faster JSON reader with the same results.
base::Result<base::Value> DecodeDocument(std::string_view text);

}  // namespace tarvo::asyncapiextractor
