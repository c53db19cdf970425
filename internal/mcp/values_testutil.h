// The checks every tool with documented argument values or ranges shares:
// each value its description names is accepted, and any other is refused by
// name before the tool runs; a number outside the range its description
// states likewise.
#pragma once

#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "internal/base/format.h"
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

// The "(A-B)" a description states, such as "(1-500)" or "(0.0-1.0)".
inline std::optional<ArgRange> StatedRange(std::string_view text) {
  const auto number = [](std::string_view s) -> std::optional<double> {
    if (s.empty() || !std::isdigit(static_cast<unsigned char>(s.front()))) return std::nullopt;
    for (char c : s) {
      if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return std::nullopt;
    }
    return std::stod(std::string(s));
  };
  for (size_t open = text.find('('); open != std::string_view::npos; open = text.find('(', open + 1)) {
    const size_t close = text.find(')', open);
    if (close == std::string_view::npos) break;
    const std::string_view inner = text.substr(open + 1, close - open - 1);
    const size_t dash = inner.find('-');
    if (dash == std::string_view::npos) continue;
    const auto lo = number(inner.substr(0, dash)), hi = number(inner.substr(dash + 1));
    if (lo && hi) return ArgRange{*lo, *hi};
  }
  return std::nullopt;
}

// The number of the tool's arguments that have a range. The range the
// description states is the one the call enforces; its ends are accepted,
// and a value just past either is refused, naming the argument.
inline int ExpectStatedRangesOnly(const Tool& tool) {
  int ranged = 0;
  for (const ArgSpec& arg : tool.args) {
    if (arg.type != ArgType::Integer && arg.type != ArgType::Number) continue;
    const std::string label = tool.name + " " + arg.key;
    if (const auto stated = StatedRange(arg.description)) {
      EXPECT_TRUE(arg.range.has_value()) << label;
      if (!arg.range) continue;
      EXPECT_EQ(arg.range->min, stated->min) << label;
      EXPECT_EQ(arg.range->max, stated->max) << label;
    }
    if (!arg.range) continue;
    ++ranged;
    bool others_required = false;
    for (const ArgSpec& other : tool.args) others_required |= other.required && other.key != arg.key;
    const auto decode = [&](double v) {
      return DecodeArguments(tool.args, "{\"" + arg.key + "\":" + base::format_float_v(v) + "}");
    };
    for (const double end : {arg.range->min, arg.range->max}) {
      if (std::isfinite(end) && !others_required) EXPECT_TRUE(decode(end).ok()) << label << " " << end;
    }
    const double step = arg.type == ArgType::Integer ? 1 : 0.5;
    for (const double outside : {arg.range->min - step, arg.range->max + step}) {
      if (!std::isfinite(outside)) continue;
      auto refused = decode(outside);
      EXPECT_FALSE(refused.ok()) << label << " " << outside;
      if (refused.ok()) continue;
      EXPECT_NE(refused.error().message().find("argument \"" + arg.key + "\": " + base::format_float_v(outside) +
                                               " is outside its range "),
                std::string::npos)
          << refused.error().message();
    }
  }
  return ranged;
}

}  // namespace tarvo::mcp::testing
