// JsonWriter: the one JSON encoder of the program.
//
// Every byte-exact file (facts.jsonl, insights.json, metadata, receipts,
// caches, the texts behind digests) is written through it, so its output is
// fixed to the byte:
//   - strings escape `"` and `\` with a backslash; \n \r \t \b \f by name;
//     other bytes below 0x20 as \u00xx (lowercase hex); "<", ">" and "&" as
//     \u003c, \u003e, \u0026; U+2028 and U+2029 as \u2028, \u2029; each byte
//     that is not part of valid UTF-8 (including encoded surrogates and
//     overlong forms) as \ufffd; everything else as its own bytes;
//   - integers in decimal; floats in the shortest text that reads back to the
//     same value, in plain decimal when the magnitude is 0 or within
//     [1e-6, 1e21) and in exponent form otherwise ("1e+21", "1.5e-7");
//     not-a-number and infinities are refused;
//   - maps (SortedMap) in ascending byte order of their keys, which is the
//     order they already hold.
//
// Compact style writes no blanks at all. Indented style puts each array
// element and object member on a line of its own, two blanks per level, one
// blank after each colon, writes empty containers as [] and {}, and ends
// without a line feed.
//
// The writer appends to a caller's buffer and allocates nothing of its own.
// It trusts its caller to nest calls properly (a key before each object
// member, ends matching begins). The first refused value makes the writer
// fail: ok() turns false, error() keeps that first error, and the buffer then
// holds text that must be thrown away.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <type_traits>

#include "internal/base/error.h"
#include "internal/base/str.h"
#include "internal/base/value.h"

namespace tarvo::base {

enum class JsonStyle : uint8_t { Compact, Indented };

// The JSON text of a string (quotes included) appended to out.
void append_json_string(std::string& out, std::string_view s);
// The length of the leading run of s that the JSON text of s holds as it
// is; the text is s between quotes when that is all of s.
size_t json_plain_prefix(std::string_view s);

// The JSON text of a float appended to out. Returns false, appending
// nothing, for not-a-number and infinities.
bool append_json_number(std::string& out, double x);
// Likewise for a 32-bit float, shortest at its own precision.
bool append_json_number(std::string& out, float x);
// The JSON text of a float; empty for not-a-number and infinities.
std::string format_json_number(double x);

void append_json_integer(std::string& out, int64_t i);
void append_json_integer(std::string& out, uint64_t i);

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out, JsonStyle style = JsonStyle::Compact)
      : out_(out), style_(style) {}
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // The key of the next object member.
  void key(std::string_view k);

  void string(std::string_view s) {
    before_value();
    append_json_string(out_, s);
  }
  void integer(int64_t i) {
    before_value();
    append_json_integer(out_, i);
  }
  void unsigned_integer(uint64_t i) {
    before_value();
    append_json_integer(out_, i);
  }
  void number(double x);
  void number(float x);
  void boolean(bool b) {
    before_value();
    out_.append(b ? "true" : "false");
  }
  void null() {
    before_value();
    out_.append("null");
  }
  // Text that is already JSON, written as it is as the next value.
  void raw_value(std::string_view json) {
    before_value();
    out_.append(json);
  }
  // A dynamic value: absent containers as null, empty ones as [] and {}.
  void value(const Value& v);
  void value(const ValueMap& m);
  void value(const ValueList& l);
  void value(const StringMap& m);
  void value(const StringList& l);

  // Record members: field() always writes the member; field_omitempty()
  // leaves it out when the value is empty: "", 0, false, an empty container
  // or a null Value.
  void field(std::string_view k, std::string_view v) {
    key(k);
    string(v);
  }
  void field(std::string_view k, const char* v) {
    key(k);
    string(v);
  }
  void field(std::string_view k, const std::string& v) {
    key(k);
    string(v);
  }
  void field(std::string_view k, const Str& v) {
    key(k);
    string(v);
  }
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  void field(std::string_view k, I v) {
    key(k);
    if constexpr (std::is_signed_v<I>) {
      integer(v);
    } else {
      unsigned_integer(v);
    }
  }
  void field(std::string_view k, bool v) {
    key(k);
    boolean(v);
  }
  void field(std::string_view k, double v) {
    key(k);
    number(v);
  }
  void field(std::string_view k, float v) {
    key(k);
    number(v);
  }
  void field(std::string_view k, const Value& v) {
    key(k);
    value(v);
  }
  void field(std::string_view k, const ValueMap& v) {
    key(k);
    value(v);
  }
  void field(std::string_view k, const ValueList& v) {
    key(k);
    value(v);
  }
  void field(std::string_view k, const StringMap& v) {
    key(k);
    value(v);
  }
  void field(std::string_view k, const StringList& v) {
    key(k);
    value(v);
  }

  void field_omitempty(std::string_view k, std::string_view v) {
    if (!v.empty()) field(k, v);
  }
  void field_omitempty(std::string_view k, const char* v) { field_omitempty(k, std::string_view(v)); }
  void field_omitempty(std::string_view k, const std::string& v) {
    if (!v.empty()) field(k, v);
  }
  void field_omitempty(std::string_view k, const Str& v) {
    if (!v.empty()) field(k, v);
  }
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  void field_omitempty(std::string_view k, I v) {
    if (v != 0) field(k, v);
  }
  void field_omitempty(std::string_view k, bool v) {
    if (v) field(k, v);
  }
  void field_omitempty(std::string_view k, double v) {
    if (v != 0) field(k, v);
  }
  void field_omitempty(std::string_view k, float v) {
    if (v != 0) field(k, v);
  }
  void field_omitempty(std::string_view k, const Value& v) {
    if (!v.is_null()) field(k, v);
  }
  template <class C>
    requires(std::same_as<C, ValueMap> || std::same_as<C, ValueList> ||
             std::same_as<C, StringMap> || std::same_as<C, StringList>)
  void field_omitempty(std::string_view k, const C& v) {
    if (!v.empty()) field(k, v);
  }

  bool ok() const { return !error_; }
  // The first error, once !ok(): "json: unsupported value: NaN" (or "+Inf",
  // "-Inf").
  const Error& error() const { return *error_; }
  Status status() const { return error_ ? Status(*error_) : Status(); }

 private:
  // Separator and line break before a value; none right after a key.
  void before_value() {
    if (after_key_) {
      after_key_ = false;
    } else if (depth_ > 0) {
      if (has_items_) out_.push_back(',');
      if (style_ == JsonStyle::Indented) newline();
    }
    has_items_ = true;
  }
  void open(char bracket) {
    before_value();
    out_.push_back(bracket);
    ++depth_;
    has_items_ = false;
  }
  void close(char bracket) {
    --depth_;
    if (style_ == JsonStyle::Indented && has_items_) newline();
    out_.push_back(bracket);
    // The container just closed is an item of the one around it.
    has_items_ = true;
  }
  void newline();
  void fail(std::string_view what);

  std::string& out_;
  JsonStyle style_;
  bool has_items_ = false;
  bool after_key_ = false;
  int depth_ = 0;
  std::optional<Error> error_;
};

// A list of records, each written by the WriteJSON overload found for its
// type; an empty list is null unless empty_as_array.
template <class T>
void write_list(JsonWriter& w, const std::vector<T>& items, bool empty_as_array) {
  if (items.empty() && !empty_as_array) {
    w.null();
    return;
  }
  w.begin_array();
  for (const T& item : items) WriteJSON(w, item);
  w.end_array();
}

// A list of texts; an empty list is null unless empty_as_array.
inline void write_strings(JsonWriter& w, const std::vector<std::string>& items, bool empty_as_array) {
  if (items.empty() && !empty_as_array) {
    w.null();
    return;
  }
  w.begin_array();
  for (const std::string& s : items) w.string(s);
  w.end_array();
}

}  // namespace tarvo::base
