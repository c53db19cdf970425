// The check every tool with documented argument values shares: each value
// its description names is accepted, and any other is refused by name
// before the tool runs.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "internal/mcp/mcp.h"

namespace tarvo::mcp::testing {

// The number of the tool's arguments that have documented values.
inline int ExpectDocumentedValuesOnly(const Tool& tool) {
  int enums = 0;
  for (const ArgSpec& arg : tool.args) {
    if (arg.values.empty()) continue;
    ++enums;
    const std::string label = tool.name + " " + arg.key;
    EXPECT_EQ(arg.type, ArgType::String) << label;
    bool others_required = false;
    for (const ArgSpec& other : tool.args) others_required |= other.required && other.key != arg.key;
    for (const std::string& value : arg.values) {
      // The list is the one the description gives the agent.
      EXPECT_NE(arg.description.find(value), std::string::npos) << label << ": " << value;
      auto accepted = DecodeArguments(tool.args, "{\"" + arg.key + "\":\"" + value + "\"}");
      if (!others_required) {
        EXPECT_TRUE(accepted.ok()) << label << ": " << value;
      }
    }
    auto refused = DecodeArguments(tool.args, "{\"" + arg.key + "\":\"apocalyptic\"}");
    EXPECT_FALSE(refused.ok()) << label;
    if (!refused.ok()) {
      EXPECT_NE(refused.error().message().find("argument \"" + arg.key + "\": expected one of \""), std::string::npos)
          << refused.error().message();
    }
  }
  return enums;
}

}  // namespace tarvo::mcp::testing
