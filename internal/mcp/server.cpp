// The protocol loop: line framing, JSON-RPC envelopes, the handler chain,
// one worker thread per tool call, and cancellation by request id.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "internal/base/format.h"
#include "internal/base/json_text.h"
#include "internal/base/json_writer.h"
#include "internal/mcp/mcp.h"

namespace tarvo::mcp {

using nlohmann::json;

namespace {

// Deeper nesting than this is refused before parsing, so that no later
// recursive walk of a message can exhaust a thread's stack.
constexpr int kMaxNesting = 256;

// Reads call-tool params; on failure, reason says what is wrong.
bool parse_call_params(std::string_view params_json, std::string* name, std::string* arguments,
                       std::string* reason) {
  if (params_json.empty()) {
    *reason = "invalid params: missing params";
    return false;
  }
  // With exceptions turned off, malformed text gives a discarded value, which is not an object, so
  // the next check refuses it too.
  json p = json::parse(params_json, nullptr, false);
  if (!p.is_object()) {
    *reason = "invalid params: expected an object";
    return false;
  }
  auto n = p.find("name");
  if (n == p.end() || !n->is_string()) {
    *reason = "invalid params: \"name\" must be a string";
    return false;
  }
  // A null "arguments" counts as absent, and both are passed on as "{}". The outputs are written
  // only after this last check, so a failed parse leaves name and arguments untouched.
  auto a = p.find("arguments");
  if (a != p.end() && !a->is_null() && !a->is_object()) {
    *reason = "invalid params: \"arguments\" must be an object";
    return false;
  }
  *name = n->get<std::string>();
  *arguments = (a == p.end() || a->is_null()) ? "{}" : a->dump();
  return true;
}

// An exact match is echoed back. Anything else, the empty string included, gets the last entry: a
// request for "2024-01-01" is answered with "2025-06-18".
std::string_view choose_version(std::string_view requested) {
  for (auto v : kProtocolVersions) {
    if (v == requested) return v;
  }
  return std::end(kProtocolVersions)[-1];
}

void write_tool_result(base::JsonWriter& w, const ToolResult& r) {
  w.begin_object();
  w.key("content");
  w.begin_array();
  for (const auto& c : r.content) {
    if (c.kind == Content::Kind::Text) {
      w.begin_object();
      w.field("type", "text");
      w.field("text", c.text);
      w.end_object();
    } else {
      // The block is copied unescaped, so it must be complete JSON. An empty one becomes {}
      // because writing nothing would leave a hole in the array.
      w.raw_value(c.raw_json.empty() ? std::string_view("{}") : std::string_view(c.raw_json));
    }
  }
  w.end_array();
  w.field("isError", r.is_error);
  w.end_object();
}

// One response line (without its line feed). id_json is the request's id as
// JSON text, "null" when it could not be read.
std::string response_line(std::string_view id_json, const Response& r) {
  // An error wins over a tool result, and a tool result over result_json. A default Response has
  // none of them and comes out as "result":{}, which is how ping is answered.
  std::string out;
  base::JsonWriter w(out);
  w.begin_object();
  w.field("jsonrpc", "2.0");
  w.key("id");
  // The id is already JSON text: a string id carries its quotes here and must not be quoted again.
  w.raw_value(id_json);
  if (r.error) {
    w.key("error");
    w.begin_object();
    w.field("code", r.error->code);
    w.field("message", r.error->message);
    w.end_object();
  } else {
    w.key("result");
    if (r.tool_result) {
      write_tool_result(w, *r.tool_result);
    } else {
      w.raw_value(r.result_json.empty() ? std::string_view("{}") : std::string_view(r.result_json));
    }
  }
  w.end_object();
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------

struct Server::Impl {
  Implementation impl;
  std::string instructions;
  // Running calls hold pointers into this vector from worker threads, so it must not change while
  // Run is active.
  std::vector<Tool> tools;
  std::vector<Middleware> middlewares;
  size_t max_line = kDefaultMaxLineBytes;
  CallLimits call_limits = DefaultCallLimits();

  const Tool* find_tool(std::string_view name) const {
    for (const auto& t : tools) {
      if (t.name == name) return &t;
    }
    return nullptr;
  }

  Response initialize(const Request& req) const;
  Response list_tools() const;
  Response call_tool(const CallContext& ctx, const Request& req) const;
  Response handle(const CallContext& ctx, const Request& req) const;
  Handler chain() const;
};

// Missing or unusable params do not fail the handshake: requested stays empty, and choose_version
// then offers the newest version.
Response Server::Impl::initialize(const Request& req) const {
  std::string requested;
  if (!req.params_json.empty()) {
    json p = json::parse(req.params_json, nullptr, false);
    if (p.is_object()) {
      auto v = p.find("protocolVersion");
      if (v != p.end() && v->is_string()) requested = v->get<std::string>();
    }
  }
  std::string out;
  base::JsonWriter w(out);
  w.begin_object();
  w.field("protocolVersion", choose_version(requested));
  w.key("capabilities");
  w.begin_object();
  w.key("tools");
  w.begin_object();
  w.end_object();
  w.end_object();
  w.key("serverInfo");
  w.begin_object();
  w.field("name", impl.name);
  w.field("version", impl.version);
  w.end_object();
  w.field_omitempty("instructions", instructions);
  w.end_object();
  Response r;
  r.result_json = std::move(out);
  return r;
}

Response Server::Impl::list_tools() const {
  std::string out;
  base::JsonWriter w(out);
  w.begin_object();
  w.key("tools");
  w.begin_array();
  for (const auto& t : tools) {
    w.begin_object();
    w.field("name", t.name);
    w.field_omitempty("description", t.description);
    w.key("inputSchema");
    w.raw_value(InputSchemaJson(t.args));
    w.end_object();
  }
  w.end_array();
  w.end_object();
  Response r;
  r.result_json = std::move(out);
  return r;
}

Response Server::Impl::call_tool(const CallContext& ctx, const Request& req) const {
  std::string name = req.tool_name, arguments = req.arguments_json, reason;
  // HandleLine has parsed well-formed params already. For malformed ones it drops the reason and
  // leaves is_tool_call false, so they are parsed again here to get the text of the error.
  if (!req.is_tool_call && !parse_call_params(req.params_json, &name, &arguments, &reason)) {
    return Response::Error(kInvalidParams, reason);
  }
  const Tool* tool = find_tool(name);
  if (!tool) return Response::Error(kInvalidParams, fmt::format("unknown tool {}", base::quote(name)));
  // A call may be cancelled while it waits in the pool's queue. This check comes before decoding,
  // so the tool is not started for it.
  if (auto err = ctx.ctx().err()) return Response::Error(kInternalError, err->message());
  auto args = DecodeArguments(tool->args, arguments);
  if (!args.ok()) return Response::Tool(ErrorResult(args.error().message()));
  if (!tool->handler) return Response::Tool(ErrorResult(fmt::format("tool {} has no handler", base::quote(name))));
  // Whatever the handler throws becomes a tool result flagged as an error, so the client still
  // gets an answer under its id.
  try {
    return Response::Tool(CutEchoedArguments(tool->handler(ctx, *args), *args));
  } catch (const std::exception& e) {
    return Response::Tool(ErrorResult(fmt::format("tool {} failed: {}", base::quote(name), e.what())));
  } catch (...) {
    return Response::Tool(ErrorResult(fmt::format("tool {} failed", base::quote(name))));
  }
}

Response Server::Impl::handle(const CallContext& ctx, const Request& req) const {
  if (req.method == "tools/call") return call_tool(ctx, req);
  if (req.method == "initialize") return initialize(req);
  if (req.method == "ping") return Response{};
  if (req.method == "tools/list") return list_tools();
  return Response::Error(kMethodNotFound, fmt::format("method not found: {}", base::quote(req.method)));
}

// Each middleware wraps what was built before it. With A added first and B second the result is
// B(A(handle)), so B sees the request first and the response last. The innermost handler keeps
// this, so the Impl must outlive the chain.
Handler Server::Impl::chain() const {
  Handler h = [this](const CallContext& ctx, const Request& req) { return handle(ctx, req); };
  for (const auto& mw : middlewares) h = mw(std::move(h));
  return h;
}

// ---------------------------------------------------------------------------
// One Run: the reading loop and the calls it started.

namespace {

}  // namespace

CallLimits DefaultCallLimits() {
  // hardware_concurrency may return 0 when the count is unknown, and the floor of two covers that.
  // Eight cores give 8 workers and 32 waiting calls.
  const size_t cores = std::max(2u, std::thread::hardware_concurrency());
  return CallLimits{cores, 4 * cores};
}

namespace {

// Tool calls run on at most `workers` threads, started as calls need them;
// at most `queued` more wait for one. Past that, the reading loop waits for
// room before it reads on, so a client that floods the pipe is held back by
// the pipe itself instead of costing a thread or a queue slot per call.
class CallPool {
 public:
  // At least one worker is kept, since limits of 0 and 0 would otherwise leave no room for a task
  // and Submit would wait until cancellation. Limits of 2 and 8 allow 10 tasks in flight.
  CallPool(const base::Context& ctx, CallLimits limits)
      : ctx_(ctx), workers_max_(std::max<size_t>(1, limits.workers)), in_flight_max_(workers_max_ + limits.queued) {}
  // A std::thread destroyed while joinable ends the program, so the workers are joined here too.
  // After an earlier Drain this finds nothing in flight and no threads left.
  ~CallPool() { Drain(); }

  // Waits for room, then queues the task; false (the task not queued) when
  // the session is cancelled meanwhile.
  bool Submit(std::function<void()> task);
  // Waits for every queued and running task, then ends the workers.
  void Drain();

 private:
  void Work();

  base::Context ctx_;
  const size_t workers_max_;
  const size_t in_flight_max_;
  std::mutex mu_;
  std::condition_variable work_cv_;  // a task was queued, or the pool stops
  std::condition_variable room_cv_;  // a task finished
  std::deque<std::function<void()>> queue_;
  size_t in_flight_ = 0;  // queued and running
  size_t idle_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// The context is looked at only while the pool is full. With room left, a task is queued even
// after cancellation, and call_tool then refuses to run the tool.
bool CallPool::Submit(std::function<void()> task) {
  std::unique_lock lock(mu_);
  // A cancelled session stops waiting soon, though nothing signals the
  // condition for it.
  while (in_flight_ >= in_flight_max_) {
    if (ctx_.cancelled()) return false;
    room_cv_.wait_for(lock, std::chrono::milliseconds(50));
  }
  queue_.push_back(std::move(task));
  ++in_flight_;
  // A thread is added only when none is idle and the ceiling is not reached. If all workers are
  // busy the notify wakes nobody, but nothing is lost: a worker checks the queue before it sleeps
  // again.
  if (idle_ == 0 && threads_.size() < workers_max_) {
    threads_.emplace_back([this] { Work(); });
  } else {
    work_cv_.notify_one();
  }
  return true;
}

// A worker holds the mutex except while it waits or runs a task, so the queue and the counters
// change only under it.
void CallPool::Work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    work_cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    --idle_;
    // The queue is tested rather than stop_, so a worker told to stop still takes what is queued
    // before it leaves.
    if (queue_.empty()) return;  // stopping, nothing left
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    // The task runs unlocked, so that other workers can take tasks and the reading loop can submit
    // more meanwhile.
    lock.unlock();
    task();
    lock.lock();
    --in_flight_;
    // Submit and Drain wait on the same condition for different counts, so every waiter is woken
    // to test its own.
    room_cv_.notify_all();
  }
}

void CallPool::Drain() {
  std::vector<std::thread> threads;
  {
    std::unique_lock lock(mu_);
    room_cv_.wait(lock, [this] { return in_flight_ == 0; });
    // Set under the mutex, so a worker cannot miss it between testing its condition and going to
    // sleep.
    stop_ = true;
    // The threads are taken out and joined after the lock is released, because a worker needs the
    // mutex to wake up and return.
    threads.swap(threads_);
  }
  work_cv_.notify_all();
  for (std::thread& t : threads) t.join();
}

class Session {
 public:
  Session(const base::Context& ctx, base::ByteSink& out, Handler chain, size_t max_line, CallLimits limits)
      : ctx_(ctx), out_(out), chain_(std::move(chain)), max_line_(max_line), pool_(ctx, limits) {}

  base::Status Serve(base::ByteSource& in);

 private:
  struct Call {
    base::Context token;
    bool cancelled_by_client = false;
  };

  void HandleLine(std::string_view line);
  void HandleNotification(const std::string& method, const json& params);
  void StartCall(std::string id_json, Request req);
  void Reply(std::string_view id_json, const Response& r);

  base::Context ctx_;
  base::ByteSink& out_;
  // Called from the reading thread and from several workers at once, so middlewares and tool
  // handlers must stand overlapping calls.
  Handler chain_;
  size_t max_line_;

  std::mutex out_mu_;
  std::optional<base::Error> write_err_;

  std::mutex calls_mu_;
  std::map<std::string, Call> calls_;  // running tools/call requests by id JSON

  CallPool pool_;  // last: its workers use everything above
};

// The line is built before the lock is taken, so a large result does not hold up other writers
// while it is serialised. Only the first write error is kept, and later replies are still
// attempted. HandleLine's thread may come here holding calls_mu_, so nothing may take calls_mu_
// while holding out_mu_.
void Session::Reply(std::string_view id_json, const Response& r) {
  std::string line = response_line(id_json, r);
  line.push_back('\n');
  std::lock_guard lock(out_mu_);
  auto st = out_.Write(line);
  if (st.ok()) st = out_.Flush();
  if (!st.ok() && !write_err_) write_err_ = st.error();
}

void Session::HandleNotification(const std::string& method, const json& params) {
  if (method != "notifications/cancelled" || !params.is_object()) return;
  auto id = params.find("requestId");
  if (id == params.end() || !(id->is_string() || id->is_number())) return;
  std::lock_guard lock(calls_mu_);
  // The key is made with dump(), as in HandleLine, so 7 and "7" are different ids. An id that is
  // not found belongs to a call already finished or never started, and the notice is ignored.
  auto it = calls_.find(id->dump());
  if (it == calls_.end()) return;
  // The flag is set under the lock the worker takes to remove its entry: either the worker sees it
  // and drops the answer, or the entry is gone and the answer goes out.
  it->second.cancelled_by_client = true;
  it->second.token.cancel();
}

// The checks go from the outside in: nesting, syntax, shape, id, then method and version. The id
// is read early so that later errors can carry it; before that point they carry null.
void Session::HandleLine(std::string_view line) {
  if (base::json_nests_deeper_than(line, kMaxNesting)) {
    Reply("null", Response::Error(kInvalidRequest,
                                  fmt::format("invalid request: nested deeper than {} levels", kMaxNesting)));
    return;
  }
  json msg;
  try {
    msg = json::parse(line);
  } catch (const json::exception& e) {
    Reply("null", Response::Error(kParseError, "parse error: " + base::json_library_message(e.what())));
    return;
  }
  if (msg.is_array()) {
    Reply("null", Response::Error(kInvalidRequest, "invalid request: batches are not supported"));
    return;
  }
  if (!msg.is_object()) {
    Reply("null", Response::Error(kInvalidRequest, "invalid request: expected a JSON object"));
    return;
  }
  auto id_it = msg.find("id");
  bool has_id = id_it != msg.end();
  // An explicit "id":null is refused here; only a message with no id at all counts as a
  // notification.
  if (has_id && !(id_it->is_string() || id_it->is_number())) {
    Reply("null", Response::Error(kInvalidRequest, "invalid request: id must be a string or a number"));
    return;
  }
  std::string id_json = has_id ? id_it->dump() : "null";
  auto method_it = msg.find("method");
  if (method_it == msg.end()) {
    // A response to a request of ours: we send none, so there is nothing to
    // match it with.
    if (has_id && (msg.contains("result") || msg.contains("error"))) return;
    Reply(id_json, Response::Error(kInvalidRequest, "invalid request: missing method"));
    return;
  }
  auto version = msg.find("jsonrpc");
  if (version == msg.end() || *version != "2.0") {
    // From here on a message without an id is dropped without a word, since notifications get no
    // answer.
    if (has_id) Reply(id_json, Response::Error(kInvalidRequest, "invalid request: jsonrpc must be \"2.0\""));
    return;
  }
  if (!method_it->is_string()) {
    if (has_id) Reply(id_json, Response::Error(kInvalidRequest, "invalid request: method must be a string"));
    return;
  }
  std::string method = method_it->get<std::string>();
  auto params_it = msg.find("params");
  bool has_params = params_it != msg.end() && !params_it->is_null();

  if (!has_id) {
    // Absent params are passed as a JSON null, which HandleNotification ignores because it is not
    // an object.
    HandleNotification(method, has_params ? *params_it : json());
    return;
  }
  if (has_params && !params_it->is_object()) {
    Reply(id_json, Response::Error(kInvalidParams, "invalid params: expected an object"));
    return;
  }

  Request req;
  req.method = std::move(method);
  // This is the parsed value written out again, not the client's own bytes: spacing is gone and
  // object keys come in sorted order.
  if (has_params) req.params_json = params_it->dump();
  if (req.method == "tools/call") {
    std::string reason;
    // A failure is not answered here. The request goes on with is_tool_call false, so the
    // middlewares see it and call_tool words the error.
    req.is_tool_call = parse_call_params(req.params_json, &req.tool_name, &req.arguments_json, &reason);
    StartCall(std::move(id_json), std::move(req));
    return;
  }
  // Everything but a tool call is quick: answer it here, in order.
  Response r;
  try {
    r = chain_(CallContext(ctx_.child()), req);
  } catch (const std::exception& e) {
    r = Response::Error(kInternalError, fmt::format("internal error: {}", e.what()));
  }
  Reply(id_json, r);
}

void Session::StartCall(std::string id_json, Request req) {
  base::Context token = ctx_.child();
  {
    std::lock_guard lock(calls_mu_);
    // The call is registered before it is queued, so a cancellation arriving next finds it even
    // while it waits. emplace leaves an existing entry alone, so a duplicate id is refused without
    // disturbing the running call.
    if (!calls_.emplace(id_json, Call{token}).second) {
      Reply(id_json,
            Response::Error(kInvalidRequest, fmt::format("invalid request: id {} is already in use", id_json)));
      return;
    }
  }
  auto work = [this, token, id_json, req = std::move(req)] {
    Response r;
    try {
      r = chain_(CallContext(token), req);
    } catch (const std::exception& e) {
      r = Response::Error(kInternalError, fmt::format("internal error: {}", e.what()));
    } catch (...) {
      r = Response::Error(kInternalError, "internal error");
    }
    bool drop = false;
    {
      // The entry goes before the answer is written, so the client may use the id again as soon as
      // it has read the response.
      std::lock_guard lock(calls_mu_);
      auto it = calls_.find(id_json);
      if (it != calls_.end()) {
        drop = it->second.cancelled_by_client;
        calls_.erase(it);
      }
    }
    // The client gave up on a cancelled request: it expects no answer.
    if (!drop) Reply(id_json, r);
  };
  std::string queued_id = id_json;
  bool queued = false;
  try {
    queued = pool_.Submit(std::move(work));
  } catch (const std::system_error& e) {
    std::lock_guard calls_lock(calls_mu_);
    calls_.erase(queued_id);
    Reply(queued_id, Response::Error(kInternalError, fmt::format("cannot start the call: {}", e.what())));
    return;
  }
  // No answer is written in this case; only the registration is undone.
  if (!queued) {  // the session ended while the call waited for room
    std::lock_guard calls_lock(calls_mu_);
    calls_.erase(queued_id);
  }
}

base::Status Session::Serve(base::ByteSource& in) {
  // Bytes of a line whose line feed has not arrived yet. It survives from one read to the next, as
  // a message may be split anywhere.
  std::string pending;
  bool skipping = false;  // inside a line that was too long, up to its end
  std::vector<char> buf(64 * 1024);
  std::optional<base::Error> read_err;

  // The refusal goes out as soon as the cap is passed, without waiting for the end of the line,
  // and the collected bytes are let go.
  auto too_long = [&] {
    Reply("null", Response::Error(kInvalidRequest,
                                  fmt::format("invalid request: message longer than {} bytes", max_line_)));
    pending.clear();
    pending.shrink_to_fit();
    skipping = true;
  };
  auto finish_line = [&] {
    std::string_view line(pending);
    // Lines ending in CR LF are accepted, and lines of only spaces and tabs are passed over
    // without an answer.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find_first_not_of(" \t") != std::string_view::npos) HandleLine(line);
    pending.clear();
  };

  while (!ctx_.cancelled()) {
    auto n = in.Read(buf.data(), buf.size());
    if (!n.ok()) {
      // A read that fails after cancellation is just the way the source stops, so it is not
      // recorded as an input error.
      if (!ctx_.cancelled()) read_err = n.error();
      break;
    }
    if (*n == 0) break;
    std::string_view chunk(buf.data(), *n);
    while (!chunk.empty()) {
      size_t nl = chunk.find('\n');
      std::string_view part = chunk.substr(0, nl);
      if (!skipping) {
        // Tested before appending, so pending never grows past the cap. With a cap of 10, 8 bytes
        // held and 3 more arriving make 11, and the line is refused.
        if (pending.size() + part.size() > max_line_) {
          too_long();
        } else {
          pending.append(part);
        }
      }
      if (nl == std::string_view::npos) break;
      chunk.remove_prefix(nl + 1);
      // This line feed ends the refused line, even if it was refused in this same pass, and the
      // next line is read normally.
      if (skipping) {
        skipping = false;
      } else {
        finish_line();
      }
    }
  }
  // Input may end without a final line feed; the last line is still handled then, but not after a
  // cancellation or a read error, when it may be incomplete.
  if (!skipping && !pending.empty() && !ctx_.cancelled() && !read_err) finish_line();

  // Running calls still write answers and may record a write error, so the outcome is read only
  // after they have ended.
  pool_.Drain();
  if (auto err = ctx_.err()) return *err;
  if (read_err) return *read_err;
  std::lock_guard lock(out_mu_);
  if (write_err_) return *write_err_;
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------

Server::Server(Implementation impl, std::string instructions) : impl_(std::make_unique<Impl>()) {
  impl_->impl = std::move(impl);
  impl_->instructions = std::move(instructions);
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
Server::~Server() = default;

void Server::AddTool(Tool tool) {
  for (auto& t : impl_->tools) {
    if (t.name == tool.name) {
      t = std::move(tool);
      return;
    }
  }
  impl_->tools.push_back(std::move(tool));
}

void Server::AddReceivingMiddleware(Middleware mw) { impl_->middlewares.push_back(std::move(mw)); }

void Server::SetMaxLineBytes(size_t n) { impl_->max_line = n; }

void Server::SetCallLimits(CallLimits limits) { impl_->call_limits = limits; }

const Implementation& Server::implementation() const { return impl_->impl; }

const std::string& Server::instructions() const { return impl_->instructions; }

// The pointers lead into the server's own vector, and a later AddTool may move its elements, so
// they should not be kept across one.
std::vector<const Tool*> Server::tools() const {
  std::vector<const Tool*> out;
  for (const auto& t : impl_->tools) out.push_back(&t);
  return out;
}

base::Status Server::Run(const base::Context& ctx, base::ByteSource& in, base::ByteSink& out) {
  // The chain is built anew for each Run, so every middleware function is called once per Run and
  // not once per request.
  Session s(ctx, out, impl_->chain(), impl_->max_line, impl_->call_limits);
  return s.Serve(in);
}

base::Status Server::RunStdio(const base::Context& ctx) {
  // The default action of SIGPIPE would end the process before the write could report an error.
  // The setting covers the whole process and stays in place after this returns.
  std::signal(SIGPIPE, SIG_IGN);
  StdinSource in(ctx);
  StdoutSink out;
  return Run(ctx, in, out);
}

}  // namespace tarvo::mcp
