// endpoint_impact: what changing an HTTP endpoint reaches, from the route to
// the tables behind it, with the client call sites that reach the route.
#include <algorithm>
#include <climits>
#include <memory>

#include <fmt/format.h>

#include "internal/linkers/crossrepo/signals/http/endpoint.h"
#include "internal/linkers/vocab/vocab.h"
#include "internal/server/server.h"
#include "internal/server/tools_graph.h"
#include "pkg/mcputil/mcputil.h"

namespace tarvo::server {

namespace {

const char* const kEndpointDescription =
    "What changing an HTTP endpoint reaches: the route, the controller serving it, the models that controller "
    "touches, the models associated with those, and the tables behind them. Use this when you have a URL, "
    "impact_analysis when you have a symbol. It answers about what the application serves: client call sites "
    "and mock-server routes are excluded.";

}  // namespace

// The handler keeps a reference to the server, so the server must outlive the returned tool.
// Engine, store and configuration are looked up inside the handler, which lets a call see whatever
// is current when it runs.
mcp::Tool EndpointImpactTool(Server& s) {
  mcp::Tool t;
  t.name = "endpoint_impact";
  t.description = kEndpointDescription;
  t.args = {
      {"endpoint", mcp::ArgType::String, true,
       "Path substring, optionally prefixed with a verb: 'GET /v1/candidates' or '/v1/candidates'."},
      {"max_routes", mcp::ArgType::Integer, false,
       "Matched endpoints to follow (1-200); a bare prefix can match hundreds. Default 25.", {}, mcp::ArgRange{1, 200}},
  };
  t.handler = [&s](const mcp::CallContext&, const mcp::Arguments& args) -> mcp::ToolResult {
    // Holding the shared pointer keeps these facts alive for the whole call, even if another store
    // is published meanwhile. This check precedes the one on the endpoint, an order the tests rely
    // on.
    const std::shared_ptr<facts::Store> store = s.Eng() ? s.Eng()->Store() : nullptr;
    if (!store || store->Count() == 0) return mcp::ErrorResult("No facts available. Run generate_snapshot first.");
    const std::string endpoint = args.string("endpoint");
    if (endpoint.empty()) return mcp::ErrorResult("endpoint is required");
    // The default serves only when there is no configuration. A configured vocabulary replaces it
    // whole, and one that fails to load ends the call instead of falling back.
    vocab::Set vocabulary = vocab::Default();
    if (const config::Config* cfg = s.Cfg()) {
      base::Result<vocab::Set> configured = cfg->LinkingVocab();
      if (!configured.ok()) return mcp::ErrorResult(fmt::format("invalid linking vocabulary: {}", configured.error()));
      vocabulary = std::move(*configured);
    }
    // No graph check: without a graph the chain stops at the models.
    const int max_routes = static_cast<int>(std::clamp<int64_t>(args.integer("max_routes"), INT_MIN, INT_MAX));
    // The route count was clamped before being narrowed to int, because a bare cast could wrap:
    // 4294967297 would turn into 1 instead of INT_MAX.
    return mcputil::JSONResult(signals::http::AnalyzeEndpoint(*store, vocabulary, endpoint, max_routes));
  };
  return t;
}

}  // namespace tarvo::server
