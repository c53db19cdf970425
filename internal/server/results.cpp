/*
 * Builds shared tool answers: a fixed error while nothing is loaded, and Markdown capped before it
 * is wrapped.
 */
#include "internal/server/results.h"

#include "pkg/mcputil/mcputil.h"

namespace tarvo::server {

mcp::ToolResult NoSnapshotResult() { return mcp::ErrorResult(std::string(kNoSnapshot)); }

mcp::ToolResult MarkdownResult(std::string_view markdown, int64_t max_tokens) {
  return mcp::TextResult(mcputil::CapTokens(markdown, max_tokens, false));
}

}  // namespace tarvo::server
