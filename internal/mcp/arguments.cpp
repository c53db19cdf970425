// Argument tables: the input schema they stand for, and decoding a call's
// arguments against them before a tool runs.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "internal/base/format.h"
#include "internal/base/json_reader.h"
#include "internal/base/json_writer.h"
#include "internal/base/utf8.h"
#include "internal/mcp/mcp.h"

namespace tarvo::mcp {

using nlohmann::json;

namespace {

// The type name written into the input schema. The switch has no default, so a compiler can warn
// when a new ArgType lacks a case; the return after it serves only values outside the enumeration.
const char* schema_type(ArgType t) {
  switch (t) {
    case ArgType::String:
      return "string";
    case ArgType::Integer:
      return "integer";
    case ArgType::Number:
      return "number";
    case ArgType::Boolean:
      return "boolean";
    case ArgType::StringArray:
      return "array";
    case ArgType::Object:
      return "object";
  }
  return "string";
}

// Wording for error messages: the schema's plain "array" would not tell the caller that the items
// must be strings.
const char* expected_text(ArgType t) {
  return t == ArgType::StringArray ? "array of strings" : schema_type(t);
}

// The JSON type of a value as JSON Schema names it.
const char* json_type(const json& v) {
  // Whole and fractional numbers both give "number", so a message about a fraction needs its own
  // wording in DecodeArguments.
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return "number";
    case json::value_t::string:
      return "string";
    case json::value_t::array:
      return "array";
    case json::value_t::object:
      return "object";
    default:
      return "value";
  }
}

// An integer argument: any JSON number without a fractional part that fits
// in 64 bits, as JSON Schema's "integer" counts it (2.0 is an integer).
std::optional<int64_t> as_int64(const json& v, bool* out_of_range) {
  *out_of_range = false;
  // The library counts unsigned values as integers too, hence the second test. Its parser stores
  // non-negative whole numbers as unsigned, so this branch takes the negative ones.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    // The upper half of the unsigned range has no signed counterpart: 9223372036854775807 passes,
    // 9223372036854775808 is out of range.
    if (u > uint64_t{INT64_MAX}) {
      *out_of_range = true;
      return std::nullopt;
    }
    return static_cast<int64_t>(u);
  }
  // Besides 2.0 or 1e3, whole numbers too large for 64 bits arrive here, because the parser falls
  // back to a double for them.
  if (v.is_number_float()) {
    double d = v.get<double>();
    // An infinity equals its own floor, so the fraction test alone would let it through. Failing
    // here leaves out_of_range false, which the caller reports as a fraction.
    if (!std::isfinite(d) || std::floor(d) != d) return std::nullopt;
    // 2^63 is the first double past the range; -2^63 is inside it.
    if (d >= 9223372036854775808.0 || d < -9223372036854775808.0) {
      *out_of_range = true;
      return std::nullopt;
    }
    // The cast is defined only because both limits were tested above; converting a double outside
    // the target's range is undefined behaviour.
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

std::string arg_name(std::string_view key) { return base::quote(key); }

// The documented value a string names, in its documented spelling; "" for a
// blank one (the tool's default); nullopt for any other.
std::optional<std::string> documented_value(const ArgSpec& a, std::string_view given) {
  const std::string_view trimmed = base::trim_space(given);
  if (trimmed.empty()) return std::string();
  const std::string lower = base::ascii_lower(trimmed);
  // Compares without regard to ASCII case but returns the table's spelling, so a tool can compare
  // exactly. With "json" in the table, " JSON " comes back as "json".
  for (const std::string& allowed : a.values) {
    if (base::ascii_lower(allowed) == lower) return allowed;
  }
  return std::nullopt;
}

// "1-10", "0 or more", "at most 5": the range as a description states it.
std::string range_text(const ArgRange& r) {
  // An infinite bound stands for no bound on that side. The last return assumes that max is
  // finite; with both bounds infinite no finite number is out of range, so no text is asked for.
  const bool low = std::isfinite(r.min), high = std::isfinite(r.max);
  if (low && high) return fmt::format("{}-{}", base::format_float_v(r.min), base::format_float_v(r.max));
  if (low) return fmt::format("{} or more", base::format_float_v(r.min));
  return fmt::format("at most {}", base::format_float_v(r.max));
}

// The problem of a number outside the argument's range; "" inside it.
std::string range_problem(const ArgSpec& a, double v, std::string_view shown) {
  // Both bounds belong to the range: with 1-10, the values 1 and 10 pass and 11 is a problem. An
  // argument without a range accepts any number.
  if (!a.range || (v >= a.range->min && v <= a.range->max)) return {};
  return fmt::format("argument {}: {} is outside its range {}", arg_name(a.key), shown, range_text(*a.range));
}

}  // namespace

// ---------------------------------------------------------------------------

const Arguments::Item* Arguments::find(std::string_view key) const {
  // The pointer leads into items_, so it must not be kept across a change to this object.
  auto it = items_.find(key);
  return it == items_.end() ? nullptr : &it->second;
}

// An absent argument and one stored as another type both give the empty string, so a caller can't
// tell them from an empty one. The getters below fall back in the same way to 0, false or an empty
// value.
std::string Arguments::string(std::string_view key) const {
  auto* v = find(key);
  auto* s = v ? std::get_if<std::string>(v) : nullptr;
  return s ? *s : std::string();
}

int64_t Arguments::integer(std::string_view key) const {
  auto* v = find(key);
  auto* i = v ? std::get_if<int64_t>(v) : nullptr;
  return i ? *i : 0;
}

double Arguments::number(std::string_view key) const {
  auto* v = find(key);
  if (!v) return 0;
  if (auto* d = std::get_if<double>(v)) return *d;
  // A value stored as an integer can be read as a number too; integer() makes no such conversion
  // the other way.
  if (auto* i = std::get_if<int64_t>(v)) return static_cast<double>(*i);
  return 0;
}

bool Arguments::boolean(std::string_view key) const {
  auto* v = find(key);
  auto* b = v ? std::get_if<bool>(v) : nullptr;
  return b ? *b : false;
}

std::vector<std::string> Arguments::strings(std::string_view key) const {
  auto* v = find(key);
  auto* l = v ? std::get_if<std::vector<std::string>>(v) : nullptr;
  return l ? *l : std::vector<std::string>();
}

base::Value Arguments::object(std::string_view key) const {
  auto* v = find(key);
  auto* o = v ? std::get_if<base::Value>(v) : nullptr;
  return o ? *o : base::Value();
}

// Gives one pair for a string and one for each entry of a string array, repeating the key; other
// types are skipped. The views point into this object and hold only while it lives unchanged.
std::vector<std::pair<std::string_view, std::string_view>> Arguments::texts() const {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  for (const auto& [key, item] : items_) {
    if (const auto* s = std::get_if<std::string>(&item)) out.emplace_back(key, *s);
    if (const auto* list = std::get_if<std::vector<std::string>>(&item)) {
      for (const std::string& s : *list) out.emplace_back(key, s);
    }
  }
  return out;
}

namespace {

// Replaces every occurrence of from in text by to; whether any was.
bool replaceEvery(std::string& text, std::string_view from, std::string_view to) {
  // An empty pattern matches at every position without moving forward, so the loop below would
  // never end.
  if (from.empty()) return false;
  size_t at = text.find(from);
  if (at == std::string::npos) return false;
  std::string out;
  out.reserve(text.size());
  size_t done = 0;
  // Searches the original text from behind the last match, so inserted text is never scanned
  // again, even if it contains from. Replacing "aa" by "b" in "aaa" gives "ba".
  for (; at != std::string::npos; at = text.find(from, done)) {
    out.append(text, done, at - done).append(to);
    done = at + from.size();
  }
  out.append(text, done);
  text = std::move(out);
  return true;
}

}  // namespace

// Shortens long argument values wherever the result's text repeats them, so a call with a huge
// argument does not get it all back. Works on its own copy of the result; args must outlive the
// loop, as texts() hands out views.
ToolResult CutEchoedArguments(ToolResult r, const Arguments& args) {
  for (const auto& [key, value] : args.texts()) {
    // A value of exactly the limit is left whole.
    if (value.size() <= kEchoedArgumentLimit) continue;
    const std::string cut = base::clip(value, kEchoedArgumentLimit);
    // A message quotes a value with escapes: its quoted form, without the
    // quotes, is cut the same way.
    const std::string quoted = base::quote(value), quoted_cut = base::quote(cut);
    // Drops the surrounding quotes, since a message may set the escaped value inside a longer
    // quoted text.
    const std::string_view quoted_inner = std::string_view(quoted).substr(1, quoted.size() - 2);
    const std::string_view quoted_cut_inner = std::string_view(quoted_cut).substr(1, quoted_cut.size() - 2);
    for (Content& c : r.content) {
      if (c.kind != Content::Kind::Text) continue;
      bool echoed = replaceEvery(c.text, value, cut);
      // When escaping changes nothing, the first replacement has already covered this form. The
      // call stands before "|| echoed" so that it runs even after a raw match; the other way round
      // it would be skipped.
      if (quoted_inner != value) echoed = replaceEvery(c.text, quoted_inner, quoted_cut_inner) || echoed;
      if (echoed) {
        // Added once for this value and text item, however many times the value was replaced
        // there. The size given is that of the full value.
        c.text += fmt::format("\n\n(The argument {} is {} bytes long; it is shown cut to its first {} bytes.)",
                              arg_name(key), value.size(), kEchoedArgumentLimit);
      }
    }
  }
  return r;
}

ToolResult TextResult(std::string text, bool is_error) {
  ToolResult r;
  r.content.push_back(Content::Text(std::move(text)));
  r.is_error = is_error;
  return r;
}

// Counts text items alone; content of another kind adds nothing to the sum.
size_t ResultBytes(const ToolResult& r) {
  size_t n = 0;
  for (const auto& c : r.content) {
    if (c.kind == Content::Kind::Text) n += c.text.size();
  }
  return n;
}

// Writes properties in table order. Allowed values and ranges get no keyword of their own here;
// DecodeArguments is what enforces them.
std::string InputSchemaJson(const std::vector<ArgSpec>& args) {
  std::string out;
  base::JsonWriter w(out);
  w.begin_object();
  w.field("type", "object");
  w.key("properties");
  w.begin_object();
  for (const auto& a : args) {
    w.key(a.key);
    w.begin_object();
    w.field("type", schema_type(a.type));
    if (a.type == ArgType::StringArray) {
      w.key("items");
      w.begin_object();
      w.field("type", "string");
      w.end_object();
    }
    w.field_omitempty("description", a.description);
    w.end_object();
  }
  w.end_object();
  // Looks ahead so that "required" is left out altogether when it would be an empty array.
  bool any_required = false;
  for (const auto& a : args) any_required = any_required || a.required;
  if (any_required) {
    w.key("required");
    w.begin_array();
    for (const auto& a : args) {
      if (a.required) w.string(a.key);
    }
    w.end_array();
  }
  w.end_object();
  return out;
}

// Checks the whole table before giving up, so one reply names the problems of all arguments. The
// caller gets either a complete Arguments or an error, never a partly filled one.
base::Result<Arguments> DecodeArguments(const std::vector<ArgSpec>& args, std::string_view arguments_json) {
  // Empty text counts as a call without arguments, and so does a JSON null below. Parsing without
  // exceptions yields a discarded value on bad input, which must be tested before anything else is
  // read from it.
  json in = json::parse(arguments_json.empty() ? std::string_view("{}") : arguments_json, nullptr,
                        /*allow_exceptions=*/false);
  if (in.is_discarded()) return base::Error("invalid arguments: not valid JSON");
  if (in.is_null()) in = json::object();
  if (!in.is_object()) {
    return base::Error(fmt::format("invalid arguments: expected an object, got {}", json_type(in)));
  }

  Arguments out;
  std::vector<std::string> problems;
  // A key the table does not name is a typo or a guess, never something to
  // pass over: the call would answer as if it had not been given.
  std::vector<std::string> unknown;
  // The library's default object keeps its keys sorted, so unknown names are listed alphabetically
  // and not as sent.
  for (auto it = in.begin(); it != in.end(); ++it) {
    const bool known = std::any_of(args.begin(), args.end(), [&](const ArgSpec& a) { return a.key == it.key(); });
    if (!known) unknown.push_back(arg_name(it.key()));
  }
  if (!unknown.empty()) {
    std::vector<std::string> names;
    for (const auto& a : args) names.push_back(arg_name(a.key));
    problems.push_back(fmt::format("unknown argument{} {}: the tool takes {}", unknown.size() == 1 ? "" : "s",
                                   fmt::join(unknown, ", "), names.empty() ? "none" : fmt::format("{}", fmt::join(names, ", "))));
  }
  for (const auto& a : args) {
    auto it = in.find(a.key);
    // An explicit null is treated as not given: an error for a required argument, otherwise simply
    // left unset.
    if (it == in.end() || it->is_null()) {
      if (a.required) problems.push_back(fmt::format("missing required argument {}", arg_name(a.key)));
      continue;
    }
    const json& v = *it;
    auto wrong = [&](std::string_view got) {
      problems.push_back(
          fmt::format("argument {}: expected {}, got {}", arg_name(a.key), expected_text(a.type), got));
    };
    switch (a.type) {
      case ArgType::String:
        if (!v.is_string()) {
          wrong(json_type(v));
        } else if (a.values.empty()) {
          // Free text is stored as it came, neither trimmed nor refused when empty.
          out.set(a.key, v.get<std::string>());
        } else if (auto value = documented_value(a, v.get_ref<const std::string&>())) {
          // A blank choice is left unset and is no problem; string() then returns "", just as for
          // an argument that was not sent.
          if (!value->empty()) out.set(a.key, std::move(*value));
        } else {
          std::vector<std::string> quoted;
          for (const std::string& allowed : a.values) quoted.push_back(base::quote(allowed));
          problems.push_back(fmt::format("argument {}: expected one of {}, got {}", arg_name(a.key),
                                         fmt::join(quoted, ", "),
                                         base::quote_clipped(v.get_ref<const std::string&>(), kEchoedArgumentLimit)));
        }
        break;
      case ArgType::Integer: {
        bool out_of_range = false;
        // Three failures are told apart: 1e19 is whole but too large and gives "integer out of
        // range", 2.5 gives "got a number with a fraction", and "7" in quotes gives "got string".
        auto i = as_int64(v, &out_of_range);
        if (i) {
          if (std::string problem = range_problem(a, static_cast<double>(*i), std::to_string(*i)); !problem.empty()) {
            problems.push_back(std::move(problem));
          } else {
            out.set(a.key, *i);
          }
        } else if (out_of_range) {
          problems.push_back(fmt::format("argument {}: integer out of range", arg_name(a.key)));
        } else if (v.is_number()) {
          wrong("a number with a fraction");
        } else {
          wrong(json_type(v));
        }
        break;
      }
      case ArgType::Number:
        if (v.is_number()) {
          // Whole numbers are turned into doubles as well, so a Number argument has one stored
          // type.
          const double d = v.get<double>();
          if (std::string problem = range_problem(a, d, base::format_float_v(d)); !problem.empty()) {
            problems.push_back(std::move(problem));
          } else {
            out.set(a.key, d);
          }
        } else {
          wrong(json_type(v));
        }
        break;
      case ArgType::Boolean:
        if (v.is_boolean()) {
          out.set(a.key, v.get<bool>());
        } else {
          wrong(json_type(v));
        }
        break;
      case ArgType::StringArray: {
        if (!v.is_array()) {
          wrong(json_type(v));
          break;
        }
        std::vector<std::string> list;
        list.reserve(v.size());
        bool ok = true;
        for (size_t i = 0; i < v.size(); ++i) {
          if (!v[i].is_string()) {
            // Items count from 0 and the first bad one ends the check: ["a", 1, 2] reports only
            // item 1. The list is then not stored.
            problems.push_back(fmt::format("argument {}: item {}: expected string, got {}", arg_name(a.key), i,
                                           json_type(v[i])));
            ok = false;
            break;
          }
          list.push_back(v[i].get<std::string>());
        }
        if (ok) out.set(a.key, std::move(list));
        break;
      }
      case ArgType::Object: {
        if (!v.is_object()) {
          wrong(json_type(v));
          break;
        }
        // Goes through text because the tool receives a base::Value, not this library's type; the
        // second parser may refuse what the first took, so its error is passed on.
        auto parsed = base::parse_json(v.dump());
        if (!parsed.ok()) {
          problems.push_back(fmt::format("argument {}: {}", arg_name(a.key), parsed.error().message()));
          break;
        }
        out.set(a.key, std::move(parsed).value());
        break;
      }
    }
  }
  if (!problems.empty()) {
    std::string msg = "invalid arguments: ";
    // Unknown names come first, then the others in table order, joined by "; " behind a single
    // prefix.
    for (size_t i = 0; i < problems.size(); ++i) {
      if (i > 0) msg += "; ";
      msg += problems[i];
    }
    return base::Error(std::move(msg));
  }
  return out;
}

}  // namespace tarvo::mcp
