// The answers every tool shares: the text when nothing is loaded, and
// Markdown passed through the token cap.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/mcp/mcp.h"

namespace tarvo::server {

inline constexpr std::string_view kNoSnapshot = "No snapshot available. Run generate_snapshot first.";

// The tool error a tool gives while nothing is loaded.
mcp::ToolResult NoSnapshotResult();

// A Markdown answer cut to max_tokens (0 or less: no cap).
mcp::ToolResult MarkdownResult(std::string_view markdown, int64_t max_tokens);

}  // namespace tarvo::server
