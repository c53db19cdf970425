// The MCP server's requests and answers: initialisation, the tool list,
// malformed input, argument checks and tool results.
#include <atomic>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/mcp/mcp.h"
#include "internal/mcp/server_testutil.h"

namespace tarvo::mcp {
namespace {

using nlohmann::json;
using testing::by_id;
using testing::call_line;
using testing::ping_line;
using testing::run;
using testing::text_of;

// A server with one "echo" tool over a small argument table; calls counts
// how often the handler ran.
struct EchoServer {
  Server server{{"test", "1.2.3"}, "Use the echo tool."};
  // Atomic because the server may run handlers on other threads than the test's. It also makes the
  // struct uncopyable, which matters since the handler keeps a pointer to this object.
  std::atomic<int> calls{0};

  EchoServer() {
    // One argument for each type the tests need. Only "name" is required, so a case can leave out
    // the rest.
    server.AddTool({"echo",
                    "Echoes its arguments.",
                    {{"name", ArgType::String, true, "Who."},
                     {"limit", ArgType::Integer, false, "How many."},
                     {"ratio", ArgType::Number, false, ""},
                     {"deep", ArgType::Boolean, false, ""},
                     {"paths", ArgType::StringArray, false, ""},
                     {"extra", ArgType::Object, false, ""}},
                    [this](const CallContext&, const Arguments& a) {
                      ++calls;
                      // Optional arguments are read without asking first: absent ones come back as
                      // 0, false, an empty list or null. has_limit is what tells an absent limit
                      // from a given 0.
                      json j = {{"name", a.string("name")},
                                {"limit", a.integer("limit")},
                                {"has_limit", a.has("limit")},
                                {"ratio", a.number("ratio")},
                                {"deep", a.boolean("deep")},
                                {"paths", a.strings("paths")},
                                {"extra_null", a.object("extra").is_null()}};
                      return TextResult(j.dump());
                    }});
  }
};

TEST(McpServer, InitializeAnswersSupportedVersionElseNewest) {
  struct Case {
    // In these initialisers a braced list of pairs that each begin with a string becomes a JSON
    // object, hence the extra braces.
    json params;
    std::string want;
  } cases[] = {
      {{{"protocolVersion", "2024-11-05"}}, "2024-11-05"},
      {{{"protocolVersion", "2025-03-26"}}, "2025-03-26"},
      {{{"protocolVersion", "2025-06-18"}}, "2025-06-18"},
      {{{"protocolVersion", "2099-01-01"}}, "2025-06-18"},
      {{{"protocolVersion", 7}}, "2025-06-18"},
      {json::object(), "2025-06-18"},
  };
  // Each case gets a new server, so no case starts on one that was already initialised.
  for (const auto& c : cases) {
    EchoServer e;
    auto rs = run(e.server, json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", c.params}}
                                    .dump() +
                                "\n");
    ASSERT_EQ(rs.size(), 1u);
    // A supported version is echoed. An unknown date, a number in place of a string and a missing
    // version all get 2025-06-18 and no error.
    EXPECT_EQ(rs[0]["result"]["protocolVersion"], c.want) << c.params.dump();
    EXPECT_EQ(rs[0]["result"]["capabilities"], json::parse(R"({"tools":{}})"));
    EXPECT_EQ(rs[0]["result"]["serverInfo"], json::parse(R"({"name":"test","version":"1.2.3"})"));
    EXPECT_EQ(rs[0]["result"]["instructions"], "Use the echo tool.");
  }
}

TEST(McpServer, ListsToolsInRegistrationOrderWithSchemas) {
  EchoServer e;
  // "zeta" goes in before "alpha" so that registration order differs from alphabetical order.
  // Neither is called, so their handlers can be empty.
  e.server.AddTool({"zeta", "Last.", {}, {}});
  e.server.AddTool({"alpha", "", {{"q", ArgType::String, false, "Query."}}, {}});
  auto rs = run(e.server, R"({"jsonrpc":"2.0","id":"l","method":"tools/list"})"
                          "\n" R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                          "\n" R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
                          "\n");
  // Three lines but two answers, since the initialized notification gets none.
  ASSERT_EQ(rs.size(), 2u);
  const auto& tools = rs[0]["result"]["tools"];
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_EQ(tools[0]["name"], "echo");
  EXPECT_EQ(tools[1]["name"], "zeta");
  EXPECT_EQ(tools[2]["name"], "alpha");
  EXPECT_EQ(tools[0]["description"], "Echoes its arguments.");
  // An empty description is left out of the listing and not written as an empty string.
  EXPECT_FALSE(tools[2].contains("description"));
  // A tool without arguments still has an object schema, with empty properties and no "required"
  // key.
  EXPECT_EQ(tools[1]["inputSchema"], json::parse(R"({"type":"object","properties":{}})"));
  EXPECT_EQ(rs[1], json::parse(R"({"jsonrpc":"2.0","id":2,"result":{}})"));

  // Properties in table order, arrays with their item type, descriptions
  // only where given, required keys listed.
  EXPECT_EQ(InputSchemaJson(e.server.tools()[0]->args),
            R"({"type":"object","properties":{)"
            R"("name":{"type":"string","description":"Who."},)"
            R"("limit":{"type":"integer","description":"How many."},)"
            R"("ratio":{"type":"number"},"deep":{"type":"boolean"},)"
            R"("paths":{"type":"array","items":{"type":"string"}},)"
            R"("extra":{"type":"object"}},"required":["name"]})");
}

TEST(McpServer, BadInputGetsItsErrorAndServingGoesOn) {
  // Longer than the 4096 bytes allowed below, before the rest of its line is even counted.
  std::string huge(5000, 'x');
  struct Case {
    std::string name;
    std::string line;
    int code;     // 0: no answer at all
    // Null for lines that do not parse, exceed a limit, are not a single object or have an object
    // as their id. Otherwise it is the request's own id, such as 1 or "u". With code 0 it is not
    // looked at.
    json id;      // the id the error answer carries
  } cases[] = {
      {"not json", "this is not json", kParseError, nullptr},
      {"truncated json", R"({"jsonrpc":"2.0","id":1,"method":)", kParseError, nullptr},
      {"invalid utf-8", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"p\xff\"}", kParseError, nullptr},
      {"huge line", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":")" + huge + R"("}})", kInvalidRequest,
       nullptr},
      {"deep nesting", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":)" + std::string(300, '[') +
                           std::string(300, ']') + "}}",
       kInvalidRequest, nullptr},
      {"not an object", "42", kInvalidRequest, nullptr},
      {"batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", kInvalidRequest, nullptr},
      {"missing method", R"({"jsonrpc":"2.0","id":1})", kInvalidRequest, 1},
      {"method not a string", R"({"jsonrpc":"2.0","id":1,"method":5})", kInvalidRequest, 1},
      {"wrong jsonrpc", R"({"jsonrpc":"1.0","id":1,"method":"ping"})", kInvalidRequest, 1},
      {"object id", R"({"jsonrpc":"2.0","id":{},"method":"ping"})", kInvalidRequest, nullptr},
      {"unknown method", R"({"jsonrpc":"2.0","id":"u","method":"resources/list"})", kMethodNotFound, "u"},
      {"params not an object", R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":[1]})", kInvalidParams,
       1},
      {"call without params", R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})", kInvalidParams, 1},
      {"call name not a string", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":3}})",
       kInvalidParams, 1},
      {"call arguments not an object",
       R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":[1]}})",
       kInvalidParams, 1},
      {"unknown tool", call_line(1, "nope", json::object()), kInvalidParams, 1},
      {"unknown notification", R"({"jsonrpc":"2.0","method":"notifications/whatever"})", 0, nullptr},
      {"response from the client", R"({"jsonrpc":"2.0","id":9,"result":{}})", 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EchoServer e;
    // Small enough for the huge line to exceed it, while the deep nesting line, with its 600
    // brackets, stays well below. That one is therefore refused for its depth and not for its
    // length.
    e.server.SetMaxLineBytes(4096);
    // The bad line, then a good call and a ping: both must still be served.
    auto rs = run(e.server, c.line + "\n" + call_line("c", "echo", {{"name", "n"}}) + "\n" + ping_line("p") + "\n");
    // Call and ping make two answers; an error for the first line makes three.
    ASSERT_EQ(rs.size(), c.code ? 3u : 2u);
    ASSERT_NE(by_id(rs, "p"), nullptr);
    ASSERT_NE(by_id(rs, "c"), nullptr);
    EXPECT_EQ((*by_id(rs, "c"))["result"]["isError"], false);
    if (!c.code) continue;
    // The error answer is found by its "error" member, as its id may be null and its place among
    // the answers is not fixed. A failed tool call would not match, because it is sent as a
    // result.
    const json* err = nullptr;
    for (const auto& r : rs) {
      if (r.contains("error")) err = &r;
    }
    ASSERT_NE(err, nullptr);
    EXPECT_EQ((*err)["error"]["code"], c.code);
    EXPECT_EQ((*err)["id"], c.id);
    // The wording is left open; the message only has to be there.
    EXPECT_FALSE((*err)["error"]["message"].get<std::string>().empty());
    // Only the good call may have reached the handler. The refused tools/call lines must not add
    // to the count.
    EXPECT_EQ(e.calls, 1);
  }
}

TEST(McpServer, ArgumentsAreCheckedAgainstTheTableBeforeTheToolRuns) {
  struct Case {
    // A null counts as absent: it makes the required "name" missing but is accepted for "limit"
    // and "paths". For an integer, 3.0 passes and 2.5 does not, and whole numbers that are too
    // large, such as 1e30 or 2^64 - 1, are out of range.
    json args;
    // The exact text is expected. Several faults are joined by semicolons in one message, so the
    // client can mend them together. Unknown names are listed sorted, "Name" before "bogus", and
    // matched by case, so "Name" does not stand in for "name".
    std::string error;  // empty: the tool runs
  } cases[] = {
      {json::object(), R"(invalid arguments: missing required argument "name")"},
      {{{"name", nullptr}}, R"(invalid arguments: missing required argument "name")"},
      {{{"name", 5}}, R"(invalid arguments: argument "name": expected string, got number)"},
      {{{"name", "n"}, {"limit", "10"}}, R"(invalid arguments: argument "limit": expected integer, got string)"},
      {{{"name", "n"}, {"limit", 2.5}},
       R"(invalid arguments: argument "limit": expected integer, got a number with a fraction)"},
      {{{"name", "n"}, {"limit", 1e30}}, R"(invalid arguments: argument "limit": integer out of range)"},
      {{{"name", "n"}, {"limit", 18446744073709551615ull}},
       R"(invalid arguments: argument "limit": integer out of range)"},
      {{{"name", "n"}, {"deep", "true"}}, R"(invalid arguments: argument "deep": expected boolean, got string)"},
      {{{"name", "n"}, {"ratio", true}}, R"(invalid arguments: argument "ratio": expected number, got boolean)"},
      {{{"name", "n"}, {"paths", "a"}},
       R"(invalid arguments: argument "paths": expected array of strings, got string)"},
      {{{"name", "n"}, {"paths", {"a", 1}}},
       R"(invalid arguments: argument "paths": item 1: expected string, got number)"},
      {{{"name", "n"}, {"extra", {1, 2}}}, R"(invalid arguments: argument "extra": expected object, got array)"},
      {{{"limit", "x"}},
       R"(invalid arguments: missing required argument "name"; argument "limit": expected integer, got string)"},
      {{{"name", "n"}, {"limit", 3.0}, {"unknown", {1}}},
       R"(invalid arguments: unknown argument "unknown": the tool takes "name", "limit", "ratio", "deep", "paths", "extra")"},
      {{{"name", "n"}, {"bogus", true}, {"Name", "n"}},
       R"(invalid arguments: unknown arguments "Name", "bogus": the tool takes "name", "limit", "ratio", "deep", "paths", "extra")"},
      {{{"name", "n"}, {"limit", 3.0}}, ""},
      {{{"name", "n"}, {"limit", nullptr}, {"paths", nullptr}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EchoServer e;
    auto rs = run(e.server, call_line(1, "echo", c.args) + "\n");
    ASSERT_EQ(rs.size(), 1u);
    // Bad arguments come back as a tool result and not as a JSON-RPC error, unlike the unknown
    // tool or the non-object arguments in the test above.
    ASSERT_TRUE(rs[0].contains("result")) << rs[0].dump();
    EXPECT_EQ(rs[0]["result"]["isError"], !c.error.empty());
    if (c.error.empty()) {
      EXPECT_EQ(e.calls, 1);
    } else {
      EXPECT_EQ(text_of(rs[0]), c.error);
      // One bad argument is enough to keep the tool from running, even an optional one.
      EXPECT_EQ(e.calls, 0);
    }
  }
}

TEST(McpServer, DecodedArgumentsReachTheTool) {
  EchoServer e;
  // The first call gives all six arguments, among them a name outside ASCII and a limit of 3.0.
  // The second gives only an empty name, which still counts as present and satisfies the required
  // check.
  auto rs = run(e.server, call_line(1, "echo",
                                    {{"name", "<ü>"},
                                     {"limit", 3.0},
                                     {"ratio", 0.5},
                                     {"deep", true},
                                     {"paths", {"a", "b"}},
                                     {"extra", {{"k", 1}}}}) +
                              "\n" + call_line(2, "echo", {{"name", ""}}) + "\n");
  ASSERT_EQ(rs.size(), 2u);
  // The handler's text is JSON itself and is parsed before comparing, so key order does not
  // matter. The limit arrives as the integer 3.
  EXPECT_EQ(json::parse(text_of(*by_id(rs, 1))),
            json::parse(R"({"name":"<ü>","limit":3,"has_limit":true,"ratio":0.5,"deep":true,)"
                        R"("paths":["a","b"],"extra_null":false})"));
  // What the handler sees for arguments left out: zero, false, an empty list and null, with
  // has_limit false.
  EXPECT_EQ(json::parse(text_of(*by_id(rs, 2))),
            json::parse(R"({"name":"","limit":0,"has_limit":false,"ratio":0,"deep":false,)"
                        R"("paths":[],"extra_null":true})"));
}

TEST(McpServer, ToolFailuresAreToolErrorsAndOtherContentIsKept) {
  Server s({"t", "1"}, "");
  // The return type is spelled out because a body that only throws would be deduced as returning
  // void.
  s.AddTool({"throws", "", {}, [](const CallContext&, const Arguments&) -> ToolResult {
               throw std::runtime_error("boom");
             }});
  s.AddTool({"mixed", "", {}, [](const CallContext&, const Arguments&) {
               ToolResult r = TextResult("0123456789");
               // Raw takes finished JSON text, which must show up in the answer as an object and
               // not as a quoted string.
               r.content.push_back(Content::Raw(R"({"type":"image","data":"AAAA","mimeType":"image/png"})"));
               return r;
             }});
  auto rs = run(s, call_line(1, "throws", json::object()) + "\n" + call_line(2, "mixed", json::object()) + "\n");
  ASSERT_EQ(rs.size(), 2u);
  // The exception stays inside its call: it becomes a result with isError set, its message follows
  // the tool's name, and the other call is answered as usual.
  EXPECT_EQ((*by_id(rs, 1))["result"]["isError"], true);
  EXPECT_EQ(text_of(*by_id(rs, 1)), R"(tool "throws" failed: boom)");
  EXPECT_EQ((*by_id(rs, 2))["result"]["content"][1],
            json::parse(R"({"type":"image","data":"AAAA","mimeType":"image/png"})"));

  ToolResult mixed = TextResult("0123456789");
  mixed.content.push_back(Content::Raw(R"({"type":"image"})"));
  // Only the ten characters of text count; the raw item adds nothing.
  EXPECT_EQ(ResultBytes(mixed), 10u);
}

TEST(McpServer, InvalidUtf8InResultsIsWrittenAsValidJson) {
  Server s({"t", "1"}, "");
  s.AddTool({"cut", "", {}, [](const CallContext&, const Arguments&) {
               // The byte C3 opens a two-byte UTF-8 character whose second byte is missing.
               return TextResult(std::string("ab\xc3", 3));  // a character cut in half
             }});
  auto rs = run(s, call_line(1, "cut", json::object()) + "\n");
  ASSERT_EQ(rs.size(), 1u);
  // The stray byte is replaced by U+FFFD, which is EF BF BD in UTF-8, and the valid "ab" before it
  // is kept. Written unchanged, the byte would make the answer line invalid JSON.
  EXPECT_EQ(text_of(rs[0]), "ab\xef\xbf\xbd");
}

}  // namespace
}  // namespace tarvo::mcp
