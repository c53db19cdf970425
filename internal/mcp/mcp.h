// A small Model Context Protocol server: JSON-RPC 2.0, one message per line,
// serving tools to an AI agent.
//
// What it speaks:
//   - initialize: answers the client's protocolVersion when it is one of
//     kProtocolVersions, else the newest; capabilities {"tools":{}};
//     serverInfo {name, version}; the instructions text.
//   - notifications/initialized (ignored), ping ({}), tools/list (every tool
//     in registration order), tools/call, notifications/cancelled (cancels
//     that request's token; its response, if any, is not written).
//   - Errors: a line that is not JSON (invalid UTF-8 included), -32700 with
//     id null; a message that is not a JSON-RPC 2.0 request (not an object,
//     no string method, "jsonrpc" not "2.0", an id that is neither a string
//     nor a number, an id already in use by a running call, a batch, a line
//     over the length cap, nesting deeper than 256 levels), -32600; params
//     of the wrong shape or an unknown tool, -32602; an unknown method,
//     -32601. An error whose id could not be read carries id null.
//     Notifications (no id) are never answered and do not pass through the
//     middlewares; messages without a method that carry a result or an error
//     (responses) are ignored.
//   - Arguments that do not fit a tool's argument table are no protocol
//     error: the call gets a tool result flagged isError that names the
//     argument, and the tool does not run.
//
// Threads: Run reads lines in the calling thread; every tools/call runs on a
// worker thread of its own, so calls overlap and a slow tool never stops the
// reading; other methods are answered in the reading thread, in order. Each
// response is one line, written whole under one lock, then flushed. A call
// whose token is already cancelled when the library's handler reaches it
// does not run the tool.
//
// Registration (AddTool, AddReceivingMiddleware) happens before Run and is
// not synchronised with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/error.h"
#include "internal/base/io.h"
#include "internal/base/value.h"

namespace tarvo::mcp {

// Supported protocol versions, oldest first; the last is the newest.
inline constexpr std::string_view kProtocolVersions[] = {"2024-11-05", "2025-03-26", "2025-06-18"};

// JSON-RPC error codes.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

// ---------------------------------------------------------------------------
// Tools: argument tables, decoded arguments, results.

enum class ArgType {
  String,       // "type":"string"
  Integer,      // "type":"integer": a JSON number with no fractional part
                // (2 and 2.0 are accepted, 2.5 is not) within int64
  Number,       // "type":"number"
  Boolean,      // "type":"boolean"
  StringArray,  // "type":"array","items":{"type":"string"}
  Object,       // "type":"object": any JSON object
};

// The closed range a number argument takes, as its description states it;
// an end left at infinity is open.
struct ArgRange {
  double min = -std::numeric_limits<double>::infinity();
  double max = std::numeric_limits<double>::infinity();
};
// From min up, with no upper end.
inline ArgRange AtLeast(double min) { return ArgRange{min}; }

// One row of a tool's argument table. The key is the JSON property name;
// the description becomes the property's schema description.
struct ArgSpec {
  std::string key;
  ArgType type = ArgType::String;
  bool required = false;
  std::string description;
  // The documented values of a string argument, as its description names
  // them; empty for a free string. Any other value (compared trimmed and
  // without regard to ASCII case) fails the call, naming the argument and
  // these; a match reaches the tool in this spelling, and a blank one as
  // absent.
  std::vector<std::string> values = {};
  // The range of an integer or number argument; a value outside it fails
  // the call, naming the argument and the range. Absent: any value.
  std::optional<ArgRange> range = std::nullopt;
};

// The arguments of one call, decoded against the tool's argument table.
// A key the table does not name fails the call, naming it and the keys the
// tool takes; an optional
// argument that was absent or sent as null reads as absent. Getters of an
// absent key (or of a key whose type differs) give the zero value: "",
// 0, 0.0, false, an empty list, a null Value.
class Arguments {
 public:
  using Item = std::variant<std::string, int64_t, double, bool, std::vector<std::string>, base::Value>;

  bool has(std::string_view key) const { return find(key) != nullptr; }
  std::string string(std::string_view key) const;
  int64_t integer(std::string_view key) const;
  double number(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::vector<std::string> strings(std::string_view key) const;
  // An Object argument as a dynamic value (a ValueMap; numbers as floats).
  base::Value object(std::string_view key) const;

  void set(std::string key, Item v) { items_[std::move(key)] = std::move(v); }
  const Item* find(std::string_view key) const;
  // Every text the call passed (strings and the items of string lists),
  // with its key, in key order.
  std::vector<std::pair<std::string_view, std::string_view>> texts() const;

 private:
  std::map<std::string, Item, std::less<>> items_;
};

// One content block of a tool result. Text blocks are what tools make; a
// block of another kind is kept as the JSON object text of the whole block
// (e.g. {"type":"image",...}) and written as it is.
struct Content {
  enum class Kind { Text, Other };
  Kind kind = Kind::Text;
  std::string text;      // Kind::Text
  std::string raw_json;  // Kind::Other: a complete JSON object

  static Content Text(std::string text) { return Content{Kind::Text, std::move(text), {}}; }
  static Content Raw(std::string json_object) { return Content{Kind::Other, {}, std::move(json_object)}; }
};

// A call-tool result: {"content":[...],"isError":bool}.
struct ToolResult {
  std::vector<Content> content;
  bool is_error = false;
};

// One text block; flagged as a tool error when is_error.
ToolResult TextResult(std::string text, bool is_error = false);
// One text block flagged as a tool error.
inline ToolResult ErrorResult(std::string text) { return TextResult(std::move(text), true); }
// The sum of the byte lengths of the text blocks (other kinds count nothing).
size_t ResultBytes(const ToolResult& r);

// How much of an argument an answer may repeat: a longer text echoed back
// ("No symbols matching …") is cut to this many bytes.
inline constexpr size_t kEchoedArgumentLimit = 200;
// The result with every text of args longer than the limit that a text
// block repeats (as given, or as a quoted message writes it) cut to its
// first kEchoedArgumentLimit bytes, and one notice per cut argument at the
// end of the block: an answer never carries a caller's long text back whole.
ToolResult CutEchoedArguments(ToolResult r, const Arguments& args);

// ---------------------------------------------------------------------------
// Requests, the per-request context and the handler chain.

// The per-request context: the request's cancellation token (a child of
// Run's context, cancelled by notifications/cancelled for that id or when
// Run's context ends) and per-request values keyed by their type, which
// middlewares set for the layers and the tool inside them. Copies share the
// token; with_value gives a new context and leaves this one unchanged.
class CallContext {
 public:
  CallContext() = default;
  explicit CallContext(base::Context ctx) : ctx_(std::move(ctx)) {}

  const base::Context& ctx() const { return ctx_; }
  bool cancelled() const { return ctx_.cancelled(); }

  // This context with a value of type T (replacing an earlier T).
  template <class T>
  CallContext with_value(std::shared_ptr<T> v) const {
    CallContext c = *this;
    c.values_[std::type_index(typeid(T))] = std::static_pointer_cast<void>(std::move(v));
    return c;
  }
  // The value of type T, or null.
  template <class T>
  std::shared_ptr<T> value() const {
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  base::Context ctx_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

// An incoming request as the chain sees it.
struct Request {
  std::string method;
  std::string params_json;  // the raw params ("" when absent)
  // tools/call whose params are well-formed call-tool params ({"name":
  // string, "arguments": object or absent}): the tool name and the raw
  // arguments ("{}" when absent). False for every other request, and for a
  // tools/call whose params are malformed (the library answers -32602).
  bool is_tool_call = false;
  std::string tool_name;
  std::string arguments_json;
};

struct RpcError {
  int code = kInternalError;
  std::string message;
};

// What a handler answers: a protocol error, a call-tool result (tools/call)
// or the JSON text of any other result.
struct Response {
  std::optional<RpcError> error;
  std::optional<ToolResult> tool_result;
  std::string result_json;

  static Response Error(int code, std::string message) {
    Response r;
    r.error = RpcError{code, std::move(message)};
    return r;
  }
  static Response Tool(ToolResult t) {
    Response r;
    r.tool_result = std::move(t);
    return r;
  }
};

using Handler = std::function<Response(const CallContext&, const Request&)>;
// A receiving middleware: given the chain inside it, the handler that wraps
// it. It sees every request (method, raw params, context) and may pass a
// changed context on, change the response, or answer on its own.
using Middleware = std::function<Handler(Handler next)>;

using ToolHandler = std::function<ToolResult(const CallContext&, const Arguments&)>;

struct Tool {
  std::string name;
  std::string description;
  std::vector<ArgSpec> args;  // the input schema, in this order
  ToolHandler handler;
};

// The input schema of an argument table:
// {"type":"object","properties":{key:{"type":...,"description":...},...},
//  "required":[keys of required rows]} with properties in table order and
// "required" left out when no row is required.
std::string InputSchemaJson(const std::vector<ArgSpec>& args);

// Decodes a call's raw arguments (a JSON object text) against a table.
// The error is the text of the isError result, e.g.
// "invalid arguments: missing required argument \"name\"" or
// "invalid arguments: argument \"limit\": expected integer, got string".
base::Result<Arguments> DecodeArguments(const std::vector<ArgSpec>& args, std::string_view arguments_json);

// ---------------------------------------------------------------------------
// The server.

struct Implementation {
  std::string name;
  std::string version;
};

// The bounds on tool calls in flight: `workers` threads run them (one per
// core, at least two, by default) and at most `queued` more wait (four per worker by
// default). A call past both is not read until one finishes, so a client
// that pipelines without bound meets back-pressure on its pipe.
struct CallLimits {
  size_t workers = 0;
  size_t queued = 0;
};
CallLimits DefaultCallLimits();

class Server {
 public:
  static constexpr size_t kDefaultMaxLineBytes = size_t{64} << 20;

  Server(Implementation impl, std::string instructions);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Registers a tool; a later tool with the same name replaces the earlier
  // one in its place.
  void AddTool(Tool tool);
  // Wraps the chain built so far: the middleware added last sees a request
  // first. Innermost is the library's own handler, which answers initialize,
  // ping and tools/list, and for tools/call decodes the arguments against the
  // tool's table and calls the tool.
  void AddReceivingMiddleware(Middleware mw);
  // Lines longer than this (without the line feed) are answered with
  // -32600 and skipped.
  void SetMaxLineBytes(size_t n);
  // How many tool calls run at once and how many more may wait; past
  // that, reading waits until a call finishes.
  void SetCallLimits(CallLimits limits);

  const Implementation& implementation() const;
  const std::string& instructions() const;
  // The registered tools in registration order.
  std::vector<const Tool*> tools() const;

  // Serves requests read from in, writing responses to out, until the input
  // ends or ctx is cancelled; then waits for running calls to finish (after
  // a cancellation their tokens are cancelled too) and returns. Returns ctx's
  // error when it ended by cancellation, a read error of in, else the first
  // write error of out (reading goes on after one), else success. A blocking
  // Read of in is not interrupted by ctx: use StdinSource for a pipe.
  base::Status Run(const base::Context& ctx, base::ByteSource& in, base::ByteSink& out);

  // Run over standard input and output (StdinSource, StdoutSink). Ignores
  // SIGPIPE, so that a client that went away is a write error.
  base::Status RunStdio(const base::Context& ctx);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A file descriptor read with poll, so that Read ends (with ctx's error) soon
// after ctx is cancelled even while no input arrives.
class StdinSource : public base::ByteSource {
 public:
  explicit StdinSource(base::Context ctx, int fd = 0) : ctx_(std::move(ctx)), fd_(fd) {}
  base::Result<size_t> Read(char* buf, size_t n) override;

 private:
  base::Context ctx_;
  int fd_;
};

// A file descriptor written unbuffered: each Write is written whole.
class StdoutSink : public base::ByteSink {
 public:
  explicit StdoutSink(int fd = 1) : fd_(fd) {}
  base::Result<void> Write(std::string_view bytes) override;

 private:
  int fd_;
};

}  // namespace tarvo::mcp
