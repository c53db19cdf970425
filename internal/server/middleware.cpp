// The four layers around every tool call, from the inside out: the wait for
// the start-up restore, the accounting for the usage tracker, the freshness
// banner with the queued notices, and the one-time update line. Each acts
// on tools/call alone; every other request passes through untouched.

#include <memory>
#include <string_view>

#include "internal/engine/cache.h"
#include "internal/server/drift.h"
#include "internal/server/server.h"

namespace tarvo::server {

namespace {

constexpr std::string_view kToolsCall = "tools/call";

// Tools whose answers stay exactly as the tool wrote them: no reload check
// before, no banner, notices or update line after.
bool BannerSuppressed(std::string_view tool) {
  return tool == "generate_snapshot" || tool == "set_baseline";
}

// A result that may carry the banner, the notices and the update line.
bool Qualifies(const mcp::Request& req, const mcp::Response& resp) {
  return !resp.error && !BannerSuppressed(req.tool_name) && resp.tool_result &&
         !resp.tool_result->is_error;
}

bool IsCallTool(const mcp::Request& req) { return req.method == kToolsCall && req.is_tool_call; }

}  // namespace

mcp::Middleware Server::RestoreMiddleware() {
  return [this](mcp::Handler next) -> mcp::Handler {
    return [this, next = std::move(next)](const mcp::CallContext& ctx, const mcp::Request& req) {
      if (req.method != kToolsCall) return next(ctx, req);
      if (const auto done = restored_; done && !done->Wait(ctx.ctx())) {
        const auto err = ctx.ctx().err();
        return mcp::Response::Error(mcp::kInternalError, err ? err->message() : "context canceled");
      }
      return next(ctx, req);
    };
  };
}

mcp::Middleware Server::ValueMiddleware() {
  return [this](mcp::Handler next) -> mcp::Handler {
    return [this, next = std::move(next)](const mcp::CallContext& ctx, const mcp::Request& req) {
      if (!IsCallTool(req)) return next(ctx, req);
      auto record = std::make_shared<CallRecord>();
      mcp::Response resp = next(ctx.with_value(record), req);
      // A call cancelled before it reached a tool (waiting for the restore)
      // is not a use of the tool.
      if (resp.error && ctx.cancelled()) return resp;

      ToolCall call;
      call.tool = req.tool_name;
      call.repo = ActiveRepo();
      call.corpus_tokens = LoadedCorpusTokens();  // after the tool, so a generation counts
      call.ok = !resp.error;
      if (resp.tool_result) {
        call.ok = !resp.error && !resp.tool_result->is_error;
        call.response_bytes = static_cast<int64_t>(mcp::ResultBytes(*resp.tool_result));
      }
      {
        std::lock_guard lock(record->mu);
        if (!record->repo.empty()) call.repo = record->repo;
        call.snapshot = record->snapshot;
      }
      FireToolCallback(call);
      return resp;
    };
  };
}

mcp::Middleware Server::FreshnessMiddleware() {
  return [this](mcp::Handler next) -> mcp::Handler {
    return [this, next = std::move(next)](const mcp::CallContext& ctx, const mcp::Request& req) {
      if (!IsCallTool(req)) return next(ctx, req);
      if (!BannerSuppressed(req.tool_name)) ReloadIfRewritten();
      mcp::Response resp = next(ctx, req);
      if (!Qualifies(req, resp)) return resp;
      const std::string banner = FreshnessBanner();
      const std::string block = NoticeBlock(TakeNotices(), banner);
      if (!block.empty()) {
        auto& content = resp.tool_result->content;
        content.insert(content.begin(), mcp::Content::Text(block + "\n\n"));
      }
      return resp;
    };
  };
}

mcp::Middleware Server::UpdateMiddleware() {
  return [this](mcp::Handler next) -> mcp::Handler {
    return [this, next = std::move(next)](const mcp::CallContext& ctx, const mcp::Request& req) {
      if (!IsCallTool(req)) return next(ctx, req);
      if (!BannerSuppressed(req.tool_name)) ReloadIfRewritten();
      mcp::Response resp = next(ctx, req);
      if (!Qualifies(req, resp) || !update_line_) return resp;
      const std::string line = update_line_(engine::ExtractorVersion());
      bool said = false;
      if (!line.empty() && update_said_.compare_exchange_strong(said, true)) {
        resp.tool_result->content.push_back(mcp::Content::Text("\n\n" + line));
      }
      return resp;
    };
  };
}

}  // namespace tarvo::server
