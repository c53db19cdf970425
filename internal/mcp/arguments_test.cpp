#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/mcp/mcp.h"

namespace tarvo::mcp {
namespace {

TEST(DecodeArguments, AStringOutsideItsDocumentedValuesIsRefusedByName) {
  const std::vector<ArgSpec> spec = {
      {"output_mode", ArgType::String, false, "'summary' or 'full'.", {"summary", "full"}},
      {"name", ArgType::String, false, "Any text."},
  };
  struct Case {
    std::string args;
    std::string error = {};  // empty: decoded
    std::string mode = {};   // what the tool reads
    bool has_mode = true;
  } cases[] = {
      {R"({"output_mode":"full"})", "", "full"},
      {R"({"output_mode":" FULL "})", "", "full"},  // in the documented spelling
      {R"({"output_mode":"  "})", "", "", false},   // blank: the tool's default
      {R"({"name":"xml"})", "", "", false},          // a free string takes anything
      {R"({"output_mode":"xml"})", R"(invalid arguments: argument "output_mode": expected one of "summary", "full", got "xml")"},
      {R"({"output_mode":"full, summary"})",
       R"(invalid arguments: argument "output_mode": expected one of "summary", "full", got "full, summary")"},
      {R"({"output_mode":7})", R"(invalid arguments: argument "output_mode": expected string, got number)"},
  };
  for (const Case& c : cases) {
    auto decoded = DecodeArguments(spec, c.args);
    if (!c.error.empty()) {
      ASSERT_FALSE(decoded.ok()) << c.args;
      EXPECT_EQ(decoded.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(decoded.ok()) << c.args << ": " << decoded.error().message();
    EXPECT_EQ(decoded->has("output_mode"), c.has_mode) << c.args;
    EXPECT_EQ(decoded->string("output_mode"), c.mode) << c.args;
  }
}

}  // namespace
}  // namespace tarvo::mcp
