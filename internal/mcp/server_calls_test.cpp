// The MCP server's calls in flight: overlapping calls, cancellation,
// middlewares, and input and output that arrive or fail part way.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/base/io.h"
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
using testing::parse_lines;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Hands out `first`, then waits for the gate before handing out `rest`.
struct GatedSource : base::ByteSource {
  // Read empties first and then refills it from rest, so pos is an offset into whichever block is
  // current.
  std::string first, rest;
  std::shared_future<void> gate;
  size_t pos = 0;
  base::Result<size_t> Read(char* buf, size_t n) override {
    // The current block is used up, so wait for the gate and move rest into its place. When rest
    // was already taken, first comes out empty and Read returns 0, which is the end of input. A
    // ready shared_future stays ready, so the wait on that last pass returns at once.
    if (pos == first.size()) {
      gate.wait();
      first = std::move(rest);
      rest.clear();
      pos = 0;
      if (first.empty()) return size_t{0};
    }
    // Clamped to the caller's buffer: a block longer than n is spread over several reads, and pos
    // remembers where to go on.
    size_t k = std::min(n, first.size() - pos);
    first.copy(buf, k, pos);
    pos += k;
    return k;
  }
};

TEST(McpServer, CallsOverlap) {
  // "first" can only finish once "second" has run: with calls served one at
  // a time, first would time out.
  Server s({"t", "1"}, "");
  std::promise<void> second_ran;
  // A shared_future can be copied into the handler's capture; a plain future could not.
  auto second_done = second_ran.get_future().share();
  s.AddTool({"first", "", {}, [second_done](const CallContext&, const Arguments&) {
               // The time limit turns a server that runs calls one by one into a failed
               // expectation instead of a test that hangs.
               bool ok = second_done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
               return TextResult(ok ? "after second" : "timed out");
             }});
  s.AddTool({"second", "", {}, [&second_ran](const CallContext&, const Arguments&) {
               // A promise may be set only once, so this test can call "second" a single time.
               second_ran.set_value();
               return TextResult("second");
             }});
  auto rs = run(s, call_line(1, "first", json::object()) + "\n" + call_line(2, "second", json::object()) + "\n");
  // Run returned only after both calls finished.
  ASSERT_EQ(rs.size(), 2u);
  // Answers are looked up by id because overlapping calls may be written in either order.
  EXPECT_EQ(text_of(*by_id(rs, 1)), "after second");
  EXPECT_EQ(text_of(*by_id(rs, 2)), "second");
}

// Hands out one line per read and notes, for every line, how many calls
// had finished when it was read.
struct LineByLineSource : base::ByteSource {
  std::vector<std::string> lines;
  std::function<int()> finished;
  // Filled by Read and looked at by the test only after Run has returned, so it has no lock of its
  // own.
  std::vector<int> finished_at_read;
  // Atomic because the opener thread polls it while the server is still reading.
  std::atomic<size_t> delivered{0};
  base::Result<size_t> Read(char* buf, size_t n) override {
    const size_t i = delivered.load();
    if (i == lines.size()) return size_t{0};
    // Counted before the line is handed out: entry i is the number of finished calls at the moment
    // line i was asked for. The end of input returns earlier and adds no entry, so twelve lines
    // give exactly twelve entries.
    finished_at_read.push_back(finished());
    const std::string& line = lines[i];
    // A line is handed out whole and not split over reads, so the lines used here must fit into
    // the server's read buffer.
    EXPECT_LE(line.size(), n);
    line.copy(buf, line.size());
    // Raised after the copy, so a count of 5 means the fifth line has really been handed over.
    delivered = i + 1;
    return line.size();
  }
};

// A flood of pipelined calls costs a bounded number of threads and queue
// slots: two run at once, two more wait, the fifth line waits for room, and
// the sixth is read only once a call has finished. Every call is still answered once, by its id.
TEST(McpServer, CallsInFlightAreBoundedAndReadingWaitsForRoom) {
  Server s({"t", "1"}, "");
  s.SetCallLimits({2, 2});
  std::mutex mu;
  int running = 0, max_running = 0, started = 0, finished = 0;
  std::promise<void> open;
  // One gate serves all twelve calls. Those that start after it has opened pass straight through.
  std::shared_future<void> gate = open.get_future().share();
  s.AddTool({"slow", "", {}, [&](const CallContext&, const Arguments&) {
               {
                 // The inner block gives the lock back before the wait. Held across gate.wait(),
                 // it would keep the second call from counting itself and the opener from seeing
                 // started reach 2, so the gate would never open.
                 std::lock_guard lock(mu);
                 ++started;
                 max_running = std::max(max_running, ++running);
               }
               gate.wait();
               std::lock_guard lock(mu);
               --running;
               // Counted inside the handler, so the number is already up when the server sees the
               // call as done and makes room for another line.
               ++finished;
               return TextResult("done");
             }});
  LineByLineSource in;
  // The ids run from 0 to 11 and equal the line index, which the checks below rely on.
  for (int i = 0; i < 12; ++i) in.lines.push_back(call_line(i, "slow", json::object()) + "\n");
  in.finished = [&] {
    std::lock_guard lock(mu);
    return finished;
  };
  std::string out;
  base::StringSink sink(out);
  std::thread opener([&] {
    // Two calls running and the fifth line read: the pool is full.
    for (;;) {
      {
        std::lock_guard lock(mu);
        // Both conditions are needed: two handlers must stand at the gate, and the line with index
        // 4 must have been read beyond the four calls that fit.
        if (started >= 2 && in.delivered.load() >= 5) break;
      }
      // The lock is released before yielding, so the handlers and in.finished can take it between
      // polls.
      std::this_thread::yield();
    }
    open.set_value();
  });
  ASSERT_TRUE(s.Run(base::Context::background(), in, sink).ok());
  opener.join();
  // Equality shows more than the upper bound: the gate stays shut until two calls have started, so
  // two must have been inside together.
  EXPECT_EQ(max_running, 2);
  ASSERT_EQ(in.finished_at_read.size(), 12u);
  for (size_t i = 5; i < 12; ++i) EXPECT_GE(in.finished_at_read[i], static_cast<int>(i) - 4) << "line " << i;
  const auto rs = parse_lines(out);
  ASSERT_EQ(rs.size(), 12u);
  for (int i = 0; i < 12; ++i) {
    ASSERT_NE(by_id(rs, i), nullptr) << i;
    EXPECT_EQ(text_of(*by_id(rs, i)), "done");
  }
}

TEST(McpServer, CancelledNotificationCancelsThatCallOnly) {
  Server s({"t", "1"}, "");
  std::promise<void> started;
  std::atomic<int> saw_cancel{0};
  s.AddTool({"wait", "", {}, [&](const CallContext& ctx, const Arguments&) {
               // This opens the source's gate, so the cancellation is read only when "w" is
               // already running.
               started.set_value();
               bool cancelled = ctx.ctx().wait_for(std::chrono::seconds(10));
               if (cancelled) ++saw_cancel;
               return TextResult(cancelled ? "cancelled" : "not cancelled");
             }});
  s.AddTool({"quick", "", {}, [](const CallContext& ctx, const Arguments&) {
               // Reports the state of its own context, and would say "cancelled" if cancelling "w"
               // had spread to other calls.
               return TextResult(ctx.cancelled() ? "cancelled" : "fine");
             }});
  GatedSource in;
  in.first = call_line("w", "wait", json::object()) + "\n";
  // The second notification names an id that no call has. It must neither draw an answer nor stop
  // the "q" call after it from being served.
  in.rest = R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"w","reason":"x"}})"
            "\n" R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"gone"}})"
            "\n" +
            call_line("q", "quick", json::object()) + "\n";
  in.gate = started.get_future().share();
  std::string out;
  base::StringSink sink(out);
  ASSERT_TRUE(s.Run(base::Context::background(), in, sink).ok());
  EXPECT_EQ(saw_cancel, 1);
  // The client gave up on "w": no answer for it.
  auto rs = parse_lines(out);
  // Three of the four lines stay unanswered: the cancelled call and the two notifications, which
  // carry no id to answer to.
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(text_of(*by_id(rs, "q")), "fine");
}

TEST(McpServer, CancellingTheRunContextEndsRunAndItsCalls) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Server s({"t", "1"}, "");
  std::promise<void> started;
  std::atomic<bool> saw_cancel{false};
  s.AddTool({"wait", "", {}, [&](const CallContext& ctx, const Arguments&) {
               started.set_value();
               saw_cancel = ctx.ctx().wait_for(std::chrono::seconds(10));
               return TextResult("done");
             }});
  base::Context ctx = base::Context::background().child();
  std::string out;
  // Like out, written by the runner thread and read here only after the join, which orders the two
  // without a lock.
  base::Status st;
  std::thread runner([&] {
    // The source gets the same context as Run. After the one line the pipe is open but empty, so
    // no further data and no end of input will come to finish a waiting read.
    StdinSource in(ctx, fds[0]);
    base::StringSink sink(out);
    st = s.Run(ctx, in, sink);
  });
  std::string line = call_line(1, "wait", json::object()) + "\n";
  ASSERT_EQ(write(fds[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  // Wait until the handler is running, so that the cancellation meets a call in progress and not a
  // line still unread.
  ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ctx.cancel();
  runner.join();  // the pipe stays open: Run must not wait for its end
  // Closed only after the join, because the runner's source uses fds[0] until then.
  close(fds[0]);
  close(fds[1]);
  EXPECT_TRUE(saw_cancel);
  // Run reports cancellation as an error of its own kind, unlike the end of input, which gives an
  // ok status.
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().is(base::ErrorKind::Cancelled));
}

TEST(McpServer, MiddlewaresWrapInRegistrationOrderAndCarryValues) {
  // The type itself is the key: with_value stores a Note and value<Note>() finds it without a
  // name.
  struct Note {
    std::string text;
  };
  Server s({"t", "1"}, "");
  std::mutex mu;
  std::vector<std::string> trace;
  auto log = [&](std::string t) {
    std::lock_guard lock(mu);
    trace.push_back(std::move(t));
  };
  s.AddTool({"show", "", {{"x", ArgType::Integer, true, ""}}, [&](const CallContext& ctx, const Arguments& a) {
               log("tool");
               auto note = ctx.value<Note>();
               return TextResult((note ? note->text : "no note") + " " + std::to_string(a.integer("x")));
             }});
  // Added first: innermost. Puts a value into the context it passes on.
  s.AddReceivingMiddleware([&](Handler next) -> Handler {
    // next is a parameter of the enclosing lambda and is gone once the wrapping is done, so it is
    // captured by value. log and trace outlive the server's run and can be held by reference.
    return [&, next](const CallContext& ctx, const Request& req) {
      log("inner " + req.method);
      // The ping passes through here too and has no tool or arguments to check.
      if (req.is_tool_call) {
        EXPECT_EQ(req.tool_name, "show");
        EXPECT_EQ(json::parse(req.arguments_json), json::parse(R"({"x":7})"));
        EXPECT_EQ(json::parse(req.params_json)["name"], "show");
      }
      // Hands on a new context instead of changing ctx, so the note is seen further in but not by
      // the outer middleware.
      return next(ctx.with_value(std::make_shared<Note>(Note{"noted"})), req);
    };
  });
  // Added last: outermost. Changes the result on the way out.
  s.AddReceivingMiddleware([&](Handler next) -> Handler {
    return [&, next](const CallContext& ctx, const Request& req) {
      log("outer " + req.method);
      EXPECT_EQ(ctx.value<Note>(), nullptr);
      Response r = next(ctx, req);
      log("outer done");
      // Only a tool call's response has content to add to; the ping's must go out as an empty
      // result.
      if (r.tool_result) r.tool_result->content.push_back(Content::Text("+banner"));
      return r;
    };
  });
  auto rs = run(s, ping_line(1) + "\n" + call_line(2, "show", {{"x", 7}}) + "\n");
  ASSERT_EQ(rs.size(), 2u);
  EXPECT_EQ((*by_id(rs, 1))["result"], json::object());
  const auto& content = (*by_id(rs, 2))["result"]["content"];
  ASSERT_EQ(content.size(), 2u);
  EXPECT_EQ(content[0]["text"], "noted 7");
  EXPECT_EQ(content[1]["text"], "+banner");
  // The ping runs through completely before the call enters the chain. "outer done" follows "tool"
  // because the outer middleware logs again once next has returned; the inner one logs only on the
  // way in.
  EXPECT_THAT(trace, ElementsAre("outer ping", "inner ping", "outer done", "outer tools/call", "inner tools/call",
                                 "tool", "outer done"));
}

TEST(McpServer, MiddlewareMayAnswerWithAProtocolError) {
  Server s({"t", "1"}, "");
  std::atomic<int> ran{0};
  s.AddTool({"t", "", {}, [&](const CallContext&, const Arguments&) {
               ++ran;
               return TextResult("x");
             }});
  s.AddReceivingMiddleware([](Handler next) -> Handler {
    return [next](const CallContext& ctx, const Request& req) {
      // Returning without calling next ends the chain here, so the tool does not run and ran stays
      // 0.
      if (req.is_tool_call) return Response::Error(kInternalError, "context canceled");
      return next(ctx, req);
    };
  });
  auto rs = run(s, call_line(1, "t", json::object()) + "\n");
  ASSERT_EQ(rs.size(), 1u);
  // The whole answer is compared: the failure is a JSON-RPC error object with the request's id,
  // not a tool result marked isError.
  EXPECT_EQ(rs[0], json::parse(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"context canceled"}})"));
  EXPECT_EQ(ran, 0);
}

TEST(McpServer, LinesMayArriveInPiecesAndEndWithoutLineFeed) {
  // A source that hands out one byte per read.
  struct Trickle : base::ByteSource {
    std::string data;
    size_t pos = 0;
    base::Result<size_t> Read(char* buf, size_t n) override {
      // Returning 0 means the end of input once all data has been given out.
      if (pos == data.size() || n == 0) return size_t{0};
      buf[0] = data[pos++];
      return size_t{1};
    }
  } in;
  // The first ping ends in CR LF, then come an empty line and one of three spaces, which must draw
  // no answer. The last ping has no line feed and is complete only because the input ends.
  in.data = ping_line(1) + "\r\n\n   \n" + ping_line(2);
  Server s({"t", "1"}, "");
  std::string out;
  base::StringSink sink(out);
  ASSERT_TRUE(s.Run(base::Context::background(), in, sink).ok());
  auto rs = parse_lines(out);
  ASSERT_EQ(rs.size(), 2u);
  // Checked by position, so the two pings must also be answered in the order they came.
  EXPECT_EQ(rs[0]["id"], 1);
  EXPECT_EQ(rs[1]["id"], 2);
}

TEST(McpServer, WriteFailureIsReturnedAfterServing) {
  struct Broken : base::ByteSink {
    // Each write fails, so neither ping can be answered and the failure can reach the caller only
    // through Run's status.
    base::Result<void> Write(std::string_view) override { return base::Error("write: broken pipe"); }
  } sink;
  Server s({"t", "1"}, "");
  const std::string input = ping_line(1) + "\n" + ping_line(2) + "\n";
  base::StringSource in(input);
  auto st = s.Run(base::Context::background(), in, sink);
  ASSERT_FALSE(st.ok());
  EXPECT_THAT(st.error().message(), HasSubstr("broken pipe"));
}

}  // namespace
}  // namespace tarvo::mcp
