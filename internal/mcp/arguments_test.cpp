/*
 * Checks how a call's raw JSON arguments are decoded against a tool's argument table, and how a
 * long argument repeated in an answer is shortened. The decoding tables pair JSON text with the
 * exact error text or the value a tool would read; the shortening test builds its decoded
 * arguments by hand and compares the whole answer. Messages are compared in full, so a changed
 * wording in the library needs the matching row changed here.
 */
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
    // A refused call has no decoded value to read, so such a row ends after its message is
    // compared.
    if (!c.error.empty()) {
      ASSERT_FALSE(decoded.ok()) << c.args;
      EXPECT_EQ(decoded.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(decoded.ok()) << c.args << ": " << decoded.error().message();
    // Presence is checked apart from the text, because the getter gives "" for an absent key as
    // well; only has() shows that a blank value was dropped.
    EXPECT_EQ(decoded->has("output_mode"), c.has_mode) << c.args;
    EXPECT_EQ(decoded->string("output_mode"), c.mode) << c.args;
  }
}

}  // namespace
}  // namespace tarvo::mcp

namespace tarvo::mcp {
namespace {

TEST(DecodeArguments, ANumberOutsideItsRangeIsRefusedNamingTheRange) {
  const std::vector<ArgSpec> spec = {
      {"depth", ArgType::Integer, false, "Hops (1-10).", {}, ArgRange{1, 10}},
      {"offset", ArgType::Integer, false, "Skip.", {}, AtLeast(0)},
      {"floor", ArgType::Number, false, "Confidence (0-1).", {}, ArgRange{0, 1}},
      {"free", ArgType::Integer, false, "Any."},
  };
  // Both ends of a range belong to it: depth 1 and 10.0 decode, 11 does not. The last row breaks
  // two ranges in one call and expects both in one message, depth first although the call sends
  // floor first.
  struct Case {
    std::string args, error;  // error empty: decoded
  } cases[] = {
      {R"({"depth":1,"offset":0,"floor":1,"free":-7})", ""},
      {R"({"depth":10.0,"floor":0.25})", ""},
      {R"({"depth":-5})", R"(invalid arguments: argument "depth": -5 is outside its range 1-10)"},
      {R"({"depth":11})", R"(invalid arguments: argument "depth": 11 is outside its range 1-10)"},
      {R"({"offset":-1})", R"(invalid arguments: argument "offset": -1 is outside its range 0 or more)"},
      {R"({"floor":1e12})", R"(invalid arguments: argument "floor": 1e+12 is outside its range 0-1)"},
      {R"({"floor":-0.5,"depth":0})",
       R"(invalid arguments: argument "depth": 0 is outside its range 1-10; argument "floor": -0.5 is outside its )"
       R"(range 0-1)"},
  };
  for (const Case& c : cases) {
    auto got = DecodeArguments(spec, c.args);
    // A decoded call counts as "", so one comparison covers both outcomes and an unexpected
    // refusal prints its message.
    EXPECT_EQ(got.ok() ? "" : got.error().message(), c.error) << c.args;
  }
}

TEST(CutEchoedArguments, ALongArgumentComesBackCutWithANotice) {
  const std::string long_name(300, 'x');
  // The closing quote makes this 251 bytes, and a quoted message writes it as backslash and quote,
  // so the answer does not hold the argument byte for byte.
  const std::string quoted_name = std::string(250, 'y') + "\"";
  Arguments args;
  args.set("name", long_name);
  args.set("names", std::vector<std::string>{"short", quoted_name});
  // The ellipsis comes on top of the 200 bytes that are kept.
  const std::string cut = std::string(kEchoedArgumentLimit, 'x') + "\u2026";
  struct Case {
    std::string text, want;
  } cases[] = {
      // As given, and as a quoted message escapes it.
      {"No symbols matching \"" + long_name + "\"",
       "No symbols matching \"" + cut + "\"\n\n(The argument \"name\" is 300 bytes long; it is shown cut to its first "
       "200 bytes.)"},
      {"got \"" + std::string(250, 'y') + "\\\"\"",
       "got \"" + std::string(kEchoedArgumentLimit, 'y') + "\u2026\"\n\n(The argument \"names\" is 251 bytes long; it "
       "is shown cut to its first 200 bytes.)"},
      // Short ones and answers that do not repeat an argument stay as they are.
      {"found short", "found short"},
  };
  for (const Case& c : cases) {
    const ToolResult r = CutEchoedArguments(TextResult(c.text), args);
    ASSERT_EQ(r.content.size(), 1u);
    EXPECT_EQ(r.content[0].text, c.want);
  }
}

}  // namespace
}  // namespace tarvo::mcp
