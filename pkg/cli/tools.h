// The MCP tools this build serves, as `--list` shows them.
#pragma once

#include <string>
#include <vector>

namespace tarvo::cli {

struct ToolEntry {
  std::string name;         // the MCP tool name
  std::string description;  // one line
};

// A fresh copy of the 22 tools of the build, in their listing order.
std::vector<ToolEntry> OSSTools();

// "Available tools:\n\n" and one line per tool: two blanks, the name padded
// to the name column (22, or the longest name when that is longer), two
// blanks and the description.
std::string RenderToolList();
std::string RenderToolList(const std::vector<ToolEntry>& tools);

}  // namespace tarvo::cli
