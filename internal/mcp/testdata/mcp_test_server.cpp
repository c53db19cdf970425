// A server with two tools, started by the SDK client test over stdio.
//   echo: repeats "text" ("times" times, joined by blanks; upper-cased when
//         "upper"), followed by " [tag,tag]" when "tags" are given.
//   fail: always answers a tool error.
#include <string>

#include "internal/base/cancel.h"
#include "internal/base/log.h"
#include "internal/base/utf8.h"
#include "internal/mcp/mcp.h"

using namespace tarvo;

int main() {
  base::Context ctx = base::Context::background().child();
  base::install_signal_cancel(ctx);

  mcp::Server server({"mcp-test-server", "0.0.1"}, "Tools for testing the MCP protocol layer.");
  server.AddTool({
      "echo",
      "Repeats a text.",
      {
          {"text", mcp::ArgType::String, true, "The text to repeat."},
          {"times", mcp::ArgType::Integer, false, "How many times. Default 1."},
          {"upper", mcp::ArgType::Boolean, false, "Upper-case the answer."},
          {"tags", mcp::ArgType::StringArray, false, "Tags appended in brackets."},
      },
      [](const mcp::CallContext&, const mcp::Arguments& args) {
        int64_t times = args.has("times") ? args.integer("times") : 1;
        std::string out;
        for (int64_t i = 0; i < times; ++i) {
          if (i > 0) out += ' ';
          out += args.string("text");
        }
        if (args.boolean("upper")) out = base::ascii_upper(out);
        auto tags = args.strings("tags");
        if (!tags.empty()) {
          out += " [";
          for (size_t i = 0; i < tags.size(); ++i) out += (i ? "," : "") + tags[i];
          out += "]";
        }
        return mcp::TextResult(out);
      },
  });
  server.AddTool({
      "fail",
      "Always fails.",
      {},
      [](const mcp::CallContext&, const mcp::Arguments&) { return mcp::ErrorResult("this tool always fails"); },
  });

  auto st = server.RunStdio(ctx);
  if (!st.ok() && !st.error().is(base::ErrorKind::Cancelled)) {
    base::logf("mcp_test_server: {}", st.error().message());
    return 1;
  }
  return 0;
}
