// The exact JSON reader behind parse_json and JsonDocParser.
//
// simdjson is the fast path, but it refuses some texts a strict reader takes
// (integers beyond 64 bits, such as the float 2e19 written in plain decimal;
// raw bytes that are not UTF-8; lone surrogate escapes) and it reads "-0" as
// the integer 0, losing the sign. This reader takes them the way they are
// meant: big integers as floats, bad bytes and lone surrogates as U+FFFD,
// "-0" as the float -0. Numbers beyond the float range are an error, and so
// is nesting deeper than 10000 levels. Its syntax errors name the offending
// byte and its offset ("invalid character 'x' after object key at offset 7").
//
// It is slower: the fast path sends it only the texts it could not read.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/base/value.h"

namespace tarvo::base {

// Decodes one document: numbers as floats, arrays as lists, objects as maps
// (a repeated key: the last one wins).
Result<Value> decode_json_exact(std::string_view text);

// Rewrites one document as compact text with the same meaning that simdjson
// reads as this reader would: strings re-escaped as valid UTF-8, integers
// beyond 64 bits and out-of-range underflows as floats, "-0" as "-0.0".
// Member order and repeated keys are kept. Appends to out.
Status normalize_json(std::string_view text, std::string& out);

// True when text may hold the number -0 written without a fraction or an
// exponent, which simdjson reads as the integer 0. A false true only costs
// time; a false false never happens.
bool may_hold_negative_zero(std::string_view text);

}  // namespace tarvo::base
