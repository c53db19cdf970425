#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/io.h"
#include "internal/server/server.h"
#include "internal/server/testutil.h"

namespace tarvo::server {
namespace {

std::string CallLine(int id, std::string_view tool) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" +
         std::string(tool) + R"(","arguments":{}}})";
}

// The texts of each response's content blocks by request id; a protocol
// error as the one text "error <code>".
std::map<int, std::vector<std::string>> Responses(const std::string& out) {
  std::map<int, std::vector<std::string>> by_id;
  size_t at = 0;
  for (size_t nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) {
    const base::Value r = testing::ParseJson(out.substr(at, nl - at));
    const double* id = testing::JsonAt(r, "id").as_float();
    auto& texts = by_id[id ? static_cast<int>(*id) : -1];
    if (const double* code = testing::JsonAt(r, "error", "code").as_float()) {
      texts.push_back("error " + std::to_string(static_cast<int>(*code)));
      continue;
    }
    const base::ValueList* content = testing::JsonAt(r, "result", "content").as_list();
    if (content == nullptr) continue;
    for (const base::Value& block : *content) {
      const base::Str* text = testing::JsonAt(block, "text").as_string();
      texts.push_back(text ? std::string(text->view()) : "<" + testing::JsonText(block, "type") + ">");
    }
  }
  return by_id;
}

// A server without tools of its own, given fake ones: "echo" answers
// "hello"; "fail" answers a tool error; "generate_snapshot" fills the call
// record as a generation would; "set_baseline" answers "pinned". Every
// reported ToolCall is kept.
struct RecordingServer {
  std::shared_ptr<config::Config> cfg = std::make_shared<config::Config>(config::Default());
  std::unique_ptr<Server> s;
  std::mutex mu;
  std::vector<ToolCall> calls;
  std::atomic<int> tool_runs{0};

  RecordingServer() {
    cfg->repo = "/work/configured";
    s = Server::New(nullptr, cfg);
    s->SetToolCallback([this](const ToolCall& c) {
      std::lock_guard lock(mu);
      calls.push_back(c);
    });
    auto& m = s->MCP();
    m.AddTool({"echo", "", {}, [this](const mcp::CallContext&, const mcp::Arguments&) {
                 ++tool_runs;
                 mcp::ToolResult r = mcp::TextResult("hello");
                 r.content.push_back(mcp::Content::Raw(R"({"type":"image","data":"AAAA","mimeType":"image/png"})"));
                 return r;
               }});
    m.AddTool({"fail", "", {}, [this](const mcp::CallContext&, const mcp::Arguments&) {
                 ++tool_runs;
                 return mcp::ErrorResult("no facts");
               }});
    m.AddTool({"generate_snapshot", "", {}, [this](const mcp::CallContext& ctx, const mcp::Arguments&) {
                 ++tool_runs;
                 s->RememberCorpus("/work/b", 250);
                 if (auto rec = ctx.value<CallRecord>()) {
                   std::lock_guard lock(rec->mu);
                   rec->repo = "/work/b";
                   rec->snapshot = SnapshotValue{.corpus_tokens = 250, .append = true};
                 }
                 return mcp::TextResult("generated");
               }});
    m.AddTool({"set_baseline", "", {}, [this](const mcp::CallContext&, const mcp::Arguments&) {
                 ++tool_runs;
                 return mcp::TextResult("pinned");
               }});
  }

  std::map<int, std::vector<std::string>> Run(const std::vector<std::string>& lines) {
    std::string in;
    for (const auto& l : lines) in += l + "\n";
    std::string out;
    base::StringSource src(in);
    base::StringSink sink(out);
    EXPECT_TRUE(s->MCP().Run(base::Context::background(), src, sink).ok());
    return Responses(out);
  }
};

using ::testing::ElementsAre;

TEST(Middleware, NoticesGoInFrontAndTheUpdateLineAtTheEndOfQualifyingResults) {
  RecordingServer f;
  int asked = 0;
  f.s->SetUpdateCheck(nullptr, [&asked](std::string_view version) {
    ++asked;
    return "update for " + std::string(version);
  });
  f.s->AddNotice("first notice");
  f.s->AddNotice("second notice");

  // Calls run one at a time here, so that the order of the queue is known.
  auto r = f.Run({CallLine(1, "generate_snapshot")});
  EXPECT_THAT(r[1], ElementsAre("generated"));
  r = f.Run({CallLine(2, "set_baseline")});
  EXPECT_THAT(r[2], ElementsAre("pinned"));
  r = f.Run({CallLine(3, "fail")});
  EXPECT_THAT(r[3], ElementsAre("no facts"));
  // The notices waited for the first qualifying result.
  r = f.Run({CallLine(4, "echo")});
  EXPECT_THAT(r[4], ElementsAre("\u26A0\uFE0F first notice\nsecond notice\n\n", "hello", "<image>",
                                "\n\nupdate for v332"));
  r = f.Run({CallLine(5, "echo")});
  EXPECT_THAT(r[5], ElementsAre("hello", "<image>"));
  EXPECT_EQ(asked, 2);  // asked on each qualifying result, shown once
}

TEST(Middleware, AccountingReportsEveryCallWithTheToolsOwnBytes) {
  RecordingServer f;
  f.s->SetUpdateCheck(nullptr, [](std::string_view) { return std::string("newer"); });
  f.s->AddNotice("a notice");
  f.Run({CallLine(1, "echo"), CallLine(2, "fail"), CallLine(3, "generate_snapshot"),
         "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"ping\"}",
         "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"tools/call\",\"params\":{\"name\":\"nope\"}}"});

  std::map<std::string, ToolCall> by_tool;
  for (const auto& c : f.calls) by_tool[c.tool] = c;
  ASSERT_EQ(f.calls.size(), 4u);  // no report for ping

  const ToolCall& echo = by_tool["echo"];
  EXPECT_TRUE(echo.ok);
  // Only the tool's own text block: not the image, the notice or the update line.
  EXPECT_EQ(echo.response_bytes, 5);
  EXPECT_EQ(echo.repo, "/work/configured");
  EXPECT_FALSE(echo.snapshot.has_value());

  const ToolCall& fail = by_tool["fail"];
  EXPECT_FALSE(fail.ok);
  EXPECT_EQ(fail.response_bytes, 8);

  const ToolCall& gen = by_tool["generate_snapshot"];
  EXPECT_TRUE(gen.ok);
  EXPECT_EQ(gen.repo, "/work/b");
  EXPECT_EQ(gen.corpus_tokens, 250);  // counted after the tool ran
  ASSERT_TRUE(gen.snapshot.has_value());
  EXPECT_EQ(gen.snapshot->corpus_tokens, 250);
  EXPECT_TRUE(gen.snapshot->append);

  const ToolCall& unknown = by_tool["nope"];
  EXPECT_FALSE(unknown.ok);  // the library's protocol error
  EXPECT_EQ(unknown.response_bytes, 0);
}

// A source that hands out its lines one at a time, each only when the test
// releases it.
struct StepSource : base::ByteSource {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> ready;
  bool closed = false;
  std::string pending;

  void Push(std::string line) {
    std::lock_guard lock(mu);
    ready.push_back(std::move(line) + "\n");
    cv.notify_all();
  }
  void Close() {
    std::lock_guard lock(mu);
    closed = true;
    cv.notify_all();
  }
  base::Result<size_t> Read(char* buf, size_t n) override {
    std::unique_lock lock(mu);
    if (pending.empty()) {
      cv.wait(lock, [&] { return !ready.empty() || closed; });
      if (ready.empty()) return size_t{0};
      pending = std::move(ready.front());
      ready.erase(ready.begin());
    }
    const size_t k = std::min(n, pending.size());
    pending.copy(buf, k);
    pending.erase(0, k);
    return k;
  }
};

TEST(Middleware, CallsWaitForTheStartUpRestoreWhichHoldsTheGenerationLock) {
  RecordingServer f;
  std::promise<void> arrived;
  std::future<void> arrived_future = arrived.get_future();
  // Outermost: tells the restore that the call is in the chain.
  f.s->MCP().AddReceivingMiddleware([&arrived](mcp::Handler next) -> mcp::Handler {
    return [&arrived, next](const mcp::CallContext& ctx, const mcp::Request& req) {
      if (req.method == "tools/call") arrived.set_value();
      return next(ctx, req);
    };
  });
  int runs_during_restore = -1;
  f.s->RestoreInBackground([&] {
    arrived_future.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    runs_during_restore = f.tool_runs.load();
    return CorpusMap{{"/work/a", 400}, {"/work/none", 0}};
  });
  EXPECT_FALSE(f.s->GenMu().try_lock());  // taken before RestoreInBackground returned

  auto r = f.Run({CallLine(1, "echo")});
  EXPECT_THAT(r[1], ElementsAre("hello", "<image>"));
  EXPECT_EQ(runs_during_restore, 0);
  ASSERT_EQ(f.calls.size(), 1u);
  EXPECT_EQ(f.calls[0].corpus_tokens, 400);  // seeded before the call went on
  ASSERT_TRUE(f.s->GenMu().try_lock());      // released by the restore task
  f.s->GenMu().unlock();
}

TEST(Middleware, ACallCancelledWhileWaitingForTheRestoreEndsAtOnceUnreported) {
  RecordingServer f;
  std::promise<void> finish_restore;
  auto finish = finish_restore.get_future().share();
  f.s->RestoreInBackground([finish] {
    finish.wait();
    return std::optional<CorpusMap>();
  });

  StepSource src;
  std::string out;
  base::StringSink sink(out);
  std::thread serving([&] { EXPECT_TRUE(f.s->MCP().Run(base::Context::background(), src, sink).ok()); });
  src.Push(CallLine(1, "echo"));
  src.Push(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})");
  src.Close();
  // Run returns once its calls are done, and the cancelled one is done
  // while the restore still runs.
  serving.join();
  finish_restore.set_value();

  EXPECT_EQ(f.tool_runs.load(), 0);
  EXPECT_TRUE(f.calls.empty());
  EXPECT_EQ(out, "");  // a cancelled request gets no answer
}

}  // namespace
}  // namespace tarvo::server
