/*
 * Parses JSON with simdjson, falls back on the exact reader where simdjson refuses a text or would
 * misread it, and turns the resulting elements into dynamic values or typed record fields.
 * JsonDocParser::parse yields an element that points into the parser's buffers; to_value and
 * to_value_map convert it recursively, and the decode_field overloads fill one field each. These
 * must run before the parser's next parse. Type mismatches all go through json_type_error, so
 * their messages share one form.
 */
#include "internal/base/json_simd.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal/base/json_exact.h"
#include "internal/base/json_writer.h"

namespace tarvo::base {

namespace dom = simdjson::dom;

Result<dom::element> JsonDocParser::parse(const char* data, size_t len, size_t capacity) {
  const std::string_view text(data, len);
  // Has to be asked beforehand: simdjson reads -0 as the integer 0 without an error, so nothing
  // after the parse would reveal the lost sign.
  if (!may_hold_negative_zero(text)) {
    // The last argument tells simdjson to copy the text into a padded buffer of its own. It reads
    // past the end of its input, so reading in place needs the spare bytes: len 13 with capacity
    // 23 is copied.
    auto r = parser_.parse(data, len, capacity < len + kJsonPadding);
    // simdjson's own error is dropped here; the exact reader below either accepts the text or
    // reports the byte and offset.
    if (!r.error()) return r.value_unsafe();
  }
  // normalize_json appends, so the previous document's text must go first.
  normalized_.clear();
  if (Status st = normalize_json(text, normalized_); !st) return st.error();
  // Guarantees the padding behind the text, since the parse below is told not to copy. It may move
  // the buffer, so it has to come before data() is taken.
  normalized_.reserve(normalized_.size() + kJsonPadding);
  auto r = parser_.parse(normalized_.data(), normalized_.size(), false);
  // Reached when simdjson refuses even the rewritten text, for instance one nested deeper than its
  // own limit.
  if (r.error()) return Error(fmt::format("json: {}", simdjson::error_message(r.error())));
  return r.value_unsafe();
}

// The switch on type() has already settled the kind, which is what makes each value_unsafe() below
// valid. Recurses once per nesting level, so its depth is bounded by the depth simdjson accepted.
Value to_value(dom::element e) {
  switch (e.type()) {
    case dom::element_type::ARRAY: {
      const dom::array a = e.get_array().value_unsafe();
      ValueList list;
      list.reserve(a.size());
      for (dom::element x : a) list.push_back(to_value(x));
      return Value(std::move(list));
    }
    case dom::element_type::OBJECT: return Value(to_value_map(e.get_object().value_unsafe()));
    // Beyond 2^53 not every integer has a double: 9007199254740993 becomes 9007199254740992.
    case dom::element_type::INT64: return Value(static_cast<double>(e.get_int64().value_unsafe()));
    case dom::element_type::UINT64:
      return Value(static_cast<double>(e.get_uint64().value_unsafe()));
    case dom::element_type::DOUBLE: return Value(e.get_double().value_unsafe());
    case dom::element_type::STRING: return Value(e.get_string().value_unsafe());
    case dom::element_type::BOOL: return Value(e.get_bool().value_unsafe());
    case dom::element_type::NULL_VALUE: break;
  }
  return Value();
}

ValueMap to_value_map(dom::object o) {
  ValueMap m;
  const size_t n = o.size();
  m.reserve(n);
  // A small object is inserted in document order, where a later set() of the same key replaces the
  // earlier value.
  if (n <= 32) {
    for (auto [k, v] : o) m.set(k, to_value(v));
    return m;
  }
  // A large object in document order would make every set() shift the
  // members after its key (a lock file's tens of thousands of packages took
  // seconds): sorted first, each set() appends. The sort is stable, so of
  // repeated keys the last one still wins.
  std::vector<std::pair<std::string_view, dom::element>> members;
  members.reserve(n);
  for (auto [k, v] : o) members.emplace_back(k, v);
  std::stable_sort(members.begin(), members.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [k, v] : members) m.set(k, to_value(v));
  return m;
}

// How a value shows in a type error: its kind, and for numbers its text.
std::string json_describe(dom::element e) {
  switch (e.type()) {
    case dom::element_type::ARRAY: return "array";
    case dom::element_type::OBJECT: return "object";
    case dom::element_type::INT64: return fmt::format("number {}", e.get_int64().value_unsafe());
    case dom::element_type::UINT64: return fmt::format("number {}", e.get_uint64().value_unsafe());
    // Formatted anew from the parsed value, so 1.50 in the document shows as 1.5.
    case dom::element_type::DOUBLE:
      return "number " + format_json_number(e.get_double().value_unsafe());
    case dom::element_type::STRING: return "string";
    case dom::element_type::BOOL: return "bool";
    case dom::element_type::NULL_VALUE: break;
  }
  return "null";
}

Error json_type_error(dom::element e, std::string_view field, std::string_view type) {
  return Error(fmt::format("json: cannot unmarshal {} into field {} of type {}", json_describe(e), field, type));
}

namespace {

// Shared by both text overloads, which differ only in the type built from the view. The view
// points into the parser's buffers.
template <class S>
Status decode_text(dom::element e, std::string_view field, S& out) {
  if (e.is_null()) return {};
  std::string_view s;
  if (e.get(s)) return json_type_error(e, field, "string");
  out = S(s);
  return {};
}

}  // namespace

Status decode_field(dom::element e, std::string_view field, std::string& out) {
  return decode_text(e, field, out);
}

Status decode_field(dom::element e, std::string_view field, Str& out) {
  return decode_text(e, field, out);
}

// simdjson gives UINT64 only to integers above the signed maximum, so that type falls to the
// default and is refused as out of range. Floats are refused even when whole, such as 2.0.
Status decode_field(dom::element e, std::string_view field, int64_t& out) {
  switch (e.type()) {
    case dom::element_type::NULL_VALUE: return {};
    case dom::element_type::INT64: out = e.get_int64().value_unsafe(); return {};
    case dom::element_type::DOUBLE: {
      // The exact reader hands "-0" over as "-0.0"; as an integer it is 0.
      const double d = e.get_double().value_unsafe();
      // The sign test keeps a plain 0.0 an error.
      if (d == 0 && std::signbit(d)) {
        out = 0;
        return {};
      }
      break;
    }
    default: break;
  }
  return json_type_error(e, field, "integer");
}

Status decode_field(dom::element e, std::string_view field, int& out) {
  // Starts from the current value, so a null, which leaves i alone, writes the same number back.
  int64_t i = out;
  if (Status st = decode_field(e, field, i); !st) return st;
  if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) {
    return json_type_error(e, field, "integer");
  }
  out = static_cast<int>(i);
  return {};
}

Status decode_field(dom::element e, std::string_view field, bool& out) {
  if (e.is_null()) return {};
  if (e.get(out)) return json_type_error(e, field, "boolean");
  return {};
}

Status decode_field(dom::element e, std::string_view field, double& out) {
  if (e.is_null()) return {};
  // get() converts integers as well, so 2 is read as 2.0.
  if (e.get(out)) return json_type_error(e, field, "number");
  return {};
}

Status decode_field(dom::element e, std::string_view, Value& out) {
  out = to_value(e);
  return {};
}

Status decode_field(dom::element e, std::string_view field, ValueMap& out) {
  if (e.is_null()) {
    out = ValueMap();
    return {};
  }
  dom::object o;
  if (e.get(o)) return json_type_error(e, field, "object");
  // Replaces the former members rather than merging with them; a type error returns earlier and
  // leaves them in place.
  out = to_value_map(o);
  return {};
}

Status decode_field(dom::element e, std::string_view field, StringList& out) {
  // Cleared before the type is known, so unlike the map overload a failure also loses the old
  // entries, and a bad element leaves those decoded before it.
  out.clear();
  if (e.is_null()) return {};
  dom::array a;
  if (e.get(a)) return json_type_error(e, field, "array of strings");
  out.reserve(a.size());
  for (dom::element x : a) {
    std::string_view s;
    if (x.is_null()) {
      out.emplace_back();
    } else if (x.get(s)) {
      return json_type_error(x, field, "array of strings");
    } else {
      out.emplace_back(s);
    }
  }
  return {};
}

}  // namespace tarvo::base
