// Decoding records straight from simdjson, for readers of large files.
//
// A record decoder parses each document with a JsonDocParser it keeps for the
// whole file, walks the object's members (`for (auto [key, value] : object)`,
// a later repeated key overriding an earlier one) and fills its fields with
// decode_field(), or converts whole dynamic parts with to_value(). Members it
// does not know it simply skips.
//
//   JsonDocParser parser;
//   auto doc = parser.parse(line.data(), line.size(), buffer_capacity_left);
//   if (!doc) return Error::wrap("decoding fact", doc.error());
//   simdjson::dom::object obj;
//   if (doc->get(obj)) return ...;  // not an object
//   for (auto [key, value] : obj) {
//     if (key == "name") st = decode_field(value, key, fact.name);
//     ...
//   }
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/base/str.h"
#include "internal/base/value.h"

namespace tarvo::base {

// Spare bytes past the end of a text that let JsonDocParser read it in place.
inline constexpr size_t kJsonPadding = simdjson::SIMDJSON_PADDING;

// Parses documents one after another, reusing its buffers. Not for use by
// two threads at once.
class JsonDocParser {
 public:
  // Parses the text data[0, len). capacity is the number of bytes readable
  // from data: with capacity >= len + kJsonPadding the text is read where it
  // lies (the spare bytes may hold anything), else it is first copied.
  //
  // The element, and all reached from it, stays valid until the next parse
  // or the end of the parser. Texts that simdjson does not take as a strict
  // reader would (integers beyond 64 bits, invalid UTF-8, lone surrogate
  // escapes, "-0") are read through the exact reader, at some cost in speed,
  // with the same meaning; its errors name the offending byte and offset.
  Result<simdjson::dom::element> parse(const char* data, size_t len, size_t capacity);
  Result<simdjson::dom::element> parse(std::string_view text) {
    return parse(text.data(), text.size(), text.size());
  }

 private:
  simdjson::dom::parser parser_;
  std::string normalized_;
};

// The dynamic value of an element: numbers as floats, arrays as ValueList,
// objects as ValueMap (a repeated key: the last one wins).
Value to_value(simdjson::dom::element e);
ValueMap to_value_map(simdjson::dom::object o);

// How a value shows in a type error: "string", "array", "number 1.5" ...
std::string json_describe(simdjson::dom::element e);
// The error of a member whose value has the wrong type for its field:
// "json: cannot unmarshal string into field line of type integer".
Error json_type_error(simdjson::dom::element e, std::string_view field, std::string_view type);

// Fills a typed record field from a member's value. A null leaves a scalar
// field unchanged and empties a container; a value of another type is an
// error naming the field: "json: cannot unmarshal string into field line of
// type integer". Integer fields take integer literals in their range only.
Status decode_field(simdjson::dom::element e, std::string_view field, std::string& out);
Status decode_field(simdjson::dom::element e, std::string_view field, Str& out);
Status decode_field(simdjson::dom::element e, std::string_view field, int64_t& out);
Status decode_field(simdjson::dom::element e, std::string_view field, int& out);
Status decode_field(simdjson::dom::element e, std::string_view field, bool& out);
Status decode_field(simdjson::dom::element e, std::string_view field, double& out);
// Any JSON value; null gives the null Value.
Status decode_field(simdjson::dom::element e, std::string_view field, Value& out);
Status decode_field(simdjson::dom::element e, std::string_view field, ValueMap& out);
// An array of strings; null elements become empty strings.
Status decode_field(simdjson::dom::element e, std::string_view field, StringList& out);

}  // namespace tarvo::base
