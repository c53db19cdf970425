// The answers every tool shares: the texts when nothing is loaded, and
// Markdown passed through the token cap; and how tools read integer
// arguments.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/mcp/mcp.h"

namespace tarvo::server {

inline constexpr std::string_view kNoSnapshot = "No snapshot available. Run generate_snapshot first.";
inline constexpr std::string_view kNoFacts = "No facts available. Run generate_snapshot first.";

// The tool error a tool gives while nothing is loaded.
mcp::ToolResult NoSnapshotResult();

// A Markdown answer cut to max_tokens (0 or less: no cap).
mcp::ToolResult MarkdownResult(std::string_view markdown, int64_t max_tokens);

// An integer argument as an int: values past the int range become its ends.
inline int ClampToInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

}  // namespace tarvo::server
