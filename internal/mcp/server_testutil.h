// Shared pieces of the MCP server's tests: request lines, running a server
// over a text and reading back its responses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/base/io.h"
#include "internal/mcp/mcp.h"

namespace tarvo::mcp::testing {

using nlohmann::json;

// The responses a run wrote, one JSON value per line.
inline std::vector<json> parse_lines(const std::string& out) {
  std::vector<json> lines;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    EXPECT_NE(nl, std::string::npos) << "response not ended by a line feed";
    // EXPECT_NE only records the failure and goes on, so the loop has to be left here: npos + 1
    // wraps to 0 and the scan would start over at the first line.
    if (nl == std::string::npos) break;
    lines.push_back(json::parse(out.substr(pos, nl - pos)));
    pos = nl + 1;
  }
  return lines;
}

// Gives the first response whose id equals the given one, type included, or null. The pointer
// leads into the list, which must outlive it.
inline const json* by_id(const std::vector<json>& rs, const json& id) {
  for (const auto& r : rs) {
    if (r.contains("id") && r["id"] == id) return &r;
  }
  return nullptr;
}

inline std::vector<json> run(Server& s, const std::string& input, base::Context ctx = base::Context::background()) {
  std::string out;
  base::StringSource in(input);
  base::StringSink sink(out);
  auto st = s.Run(ctx, in, sink);
  // A failed run is recorded, yet what it wrote before failing is still parsed and returned.
  EXPECT_TRUE(st.ok()) << st.error().message();
  return parse_lines(out);
}

inline std::string call_line(const json& id, std::string_view tool, const json& args) {
  // Without an indent dump() stays on one line and adds no line feed at its end.
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
              {"params", {{"name", tool}, {"arguments", args}}}}
             .dump();
}

inline std::string ping_line(const json& id) { return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "ping"}}.dump(); }

// Expects a response with a result whose content has a first item.
inline std::string text_of(const json& response) { return response["result"]["content"][0]["text"].get<std::string>(); }

}  // namespace tarvo::mcp::testing
