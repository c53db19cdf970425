// Reading a JSON document into a dynamic value.
//
// Numbers come back as 64-bit floats (Type::Float), whether they were written
// as integers or not; arrays as ValueList, objects as ValueMap (a repeated key:
// the last one wins), then strings, booleans and null. Syntax errors name the
// offending byte and its offset. Readers of large line-oriented files decode
// records straight from simdjson instead (json_simd.h).
#pragma once

#include <string_view>

#include "internal/base/error.h"
#include "internal/base/value.h"

namespace tarvo::base {

Result<Value> parse_json(std::string_view text);

}  // namespace tarvo::base
