#include "internal/base/json_reader.h"

#include <simdjson.h>

#include "internal/base/json_exact.h"
#include "internal/base/json_simd.h"

namespace tarvo::base {

namespace {

// Documents up to this size reuse one parser per thread; a larger one gets a
// parser of its own, so that its buffers (several times the text) are freed
// again instead of staying with the thread.
constexpr size_t kReusedParserLimit = 1 << 20;

Result<Value> parse_with(simdjson::dom::parser& parser, std::string_view text) {
  if (!may_hold_negative_zero(text)) {
    auto r = parser.parse(text.data(), text.size(), true);
    if (!r.error()) return to_value(r.value_unsafe());
  }
  return decode_json_exact(text);
}

}  // namespace

Result<Value> parse_json(std::string_view text) {
  if (text.size() > kReusedParserLimit) {
    simdjson::dom::parser parser;
    return parse_with(parser, text);
  }
  thread_local simdjson::dom::parser parser;
  return parse_with(parser, text);
}

}  // namespace tarvo::base
