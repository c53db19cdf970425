// How MCP tools shape their answers: the output_mode argument, the
// max_tokens cap with its truncation notice, JSON results, the test for
// generated or vendored paths and the one-line description of active
// filters. Stateless.
//
// JSON answers are indented by two blanks, records in field order, map keys
// in byte order, and <, > and & escaped (the JSON writer's rules).
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "internal/base/json_writer.h"
#include "internal/mcp/mcp.h"

namespace tarvo::facts {
class Store;
}

namespace tarvo::mcputil {

// How a tool reaches the store it answers from: the engine's currently
// published one, read-only, fetched on every call.
using StoreGetter = std::function<std::shared_ptr<facts::Store>()>;

// A text for one cell of a compact Markdown table: "|" written as "\|" and
// line breaks as blanks, so a name such as Foo#| keeps its row whole.
std::string MarkdownCell(std::string_view text);

// The schema description of max_tokens, the same in every tool that has it.
inline constexpr std::string_view kMaxTokensDescription =
    "Approximate token cap; output is truncated with a notice. Default: no cap.";

// The argument trimmed and lower-cased; default_mode when that is empty.
std::string ResolveOutputMode(std::string_view arg, std::string_view default_mode);

// The text unchanged when max_tokens is 0 or less or it fits in
// 4·max_tokens bytes; otherwise cut at the last line feed within that many
// bytes (at exactly that many when there is none past the first byte) and
// followed by the truncation notice, whose wording says whether the text
// was JSON.
std::string CapTokens(std::string_view text, int64_t max_tokens, bool is_json);

// Whether a slash path lies in a generated or dependency folder (vendor,
// node_modules, ...) or names a generated file (*.pb.go, *.min.js, ...).
bool IsGeneratedPath(std::string_view path);

// name="value" for every pair whose value is not empty, joined by ", ".
// An odd number of texts is a programming error and aborts.
std::string DescribeFilters(std::initializer_list<std::string_view> pairs);
std::string DescribeFilters(const std::vector<std::string_view>& pairs);

namespace detail {
template <class T>
void WriteValue(base::JsonWriter& w, const T& v) {
  if constexpr (requires { WriteJSON(w, v); }) {
    WriteJSON(w, v);
  } else {
    w.value(v);
  }
}
}  // namespace detail

// The value's indented JSON as the one text block; a value the writer
// refuses gives the tool error "failed to marshal results: ...". T needs a
// WriteJSON(base::JsonWriter&, const T&) found by argument lookup, or is a
// dynamic value.
template <class T>
mcp::ToolResult JSONResult(const T& v) {
  std::string out;
  base::JsonWriter w(out, base::JsonStyle::Indented);
  detail::WriteValue(w, v);
  if (!w.ok()) return mcp::ErrorResult(fmt::format("failed to marshal results: {}", w.error()));
  return mcp::TextResult(std::move(out));
}

// JSONResult with the JSON text passed through CapTokens.
template <class T>
mcp::ToolResult JSONResultCapped(const T& v, int64_t max_tokens) {
  mcp::ToolResult r = JSONResult(v);
  if (r.is_error || r.content.empty()) return r;
  r.content[0].text = CapTokens(r.content[0].text, max_tokens, true);
  return r;
}

}  // namespace tarvo::mcputil
