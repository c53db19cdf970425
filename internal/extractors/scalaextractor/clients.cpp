// Outbound HTTP requests written with a client library's request builder,
// such as basicRequest.get(uri"/api/users"), requests.post("/orders") or
// ws.url("/health"): one client route per call whose first argument is a
// literal path or http(s) URL. URLs are kept without user info, query or
// fragment, so no credential or token reaches a fact.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "internal/base/url.h"
#include "internal/extractors/scalaextractor/dsl.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::scalaextractor {

namespace {

constexpr std::array<std::string_view, 8> scalaHTTPClientImports = {"sttp.client",
                                                                    "sttp.model",
                                                                    "play.api.libs.ws",
                                                                    "org.http4s.client",
                                                                    "org.apache.pekko.http.scaladsl.Http",
                                                                    "akka.http.scaladsl.Http",
                                                                    "scalaj.http",
                                                                    "requests."};

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> clientVerbs = {{{"get", "GET"},
                                                                                       {"post", "POST"},
                                                                                       {"put", "PUT"},
                                                                                       {"delete", "DELETE"},
                                                                                       {"patch", "PATCH"},
                                                                                       {"head", "HEAD"},
                                                                                       {"options", "OPTIONS"}}};

}  // namespace

bool importsScalaHTTPClient(std::string_view src) {
  return std::any_of(scalaHTTPClientImports.begin(), scalaHTTPClientImports.end(),
                     [&](std::string_view text) { return src.find(text) != std::string_view::npos; });
}

std::pair<TSNode, std::string_view> dslWalker::splitFieldExpressionDSL(TSNode fieldExpression) const {
  const uint32_t n = ts_node_named_child_count(fieldExpression);
  if (n == 0) return {TSNode{}, {}};
  const TSNode receiver = n >= 2 ? ts_node_named_child(fieldExpression, n - 2) : TSNode{};
  return {receiver, text(ts_node_named_child(fieldExpression, n - 1))};
}

std::string_view dslWalker::firstStringArgument(TSNode call) const {
  const scalaKindSets& K = scalaK();
  TSNode args{};
  for (const TSNode child : tsutil::Children(call)) {
    if (K.arguments.Has(child)) {
      args = child;
      break;
    }
  }
  if (ts_node_is_null(args)) return {};
  std::string_view candidate;
  TSTreeCursor& cur = tsutil::ThreadCursorAt(args);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      const TSNode child = ts_tree_cursor_current_node(&cur);
      if (K.string.Has(child)) {
        candidate = dslTrimQuotes(text(child));
      } else if (K.interpolated_string_expression.Has(child)) {
        const std::string_view t = text(child);
        if (t.find('$') != std::string_view::npos) return {};
        const size_t quote = t.find('"');
        candidate = quote == std::string_view::npos ? std::string_view() : dslTrimQuotes(t.substr(quote));
      }
    } while (candidate.empty() && ts_tree_cursor_goto_next_sibling(&cur));
  }
  if (candidate.find('$') != std::string_view::npos) return {};
  if (!candidate.starts_with('/') && !candidate.starts_with("http")) return {};
  return candidate;
}

dslWalker::clientRequest dslWalker::clientCall(TSNode call) const {
  const scalaKindSets& K = scalaK();
  clientRequest req;
  TSNode fn = firstNamedChild(call);
  if (K.generic_function.Has(fn)) fn = firstNamedChild(fn);
  if (!K.field_expression.Has(fn)) return req;
  const std::string_view member = splitFieldExpressionDSL(fn).second;
  for (const auto& [verb, method] : clientVerbs) {
    if (verb == member) req.method = method;
  }
  if (req.method.empty() && (member == "url" || member == "uri")) req.method = "*";
  if (req.method.empty()) return req;
  const std::string_view url = firstStringArgument(call);
  if (url.empty()) return req;
  req.url = cleanClientURL(url);
  req.ok = true;
  return req;
}

std::string cleanClientURL(std::string_view url) {
  std::string out = base::url::WithoutUserInfo(url);
  out.resize(std::min(out.find_first_of("?#"), out.size()));
  return out;
}

std::pair<std::string_view, bool> externalHost(std::string_view url) {
  for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (!url.starts_with(scheme)) continue;
    const std::string_view rest = url.substr(scheme.size());
    return {rest.substr(0, rest.find('/')), true};
  }
  return {{}, false};
}

FactVec extractHTTPClients(TSNode root, std::string_view src, std::string_view relFile, std::string_view dir) {
  if (ts_node_is_null(root) || !importsScalaHTTPClient(src)) return {};
  const scalaKindSets& K = scalaK();
  const scalaTexts& T = scalaT();
  const dslTexts& D = dslT();
  dslWalker w(src, relFile, dir);
  tsutil::Preorder(root, [&](TSNode n) {
    if (!K.call_expression.Has(n)) return tsutil::Visit::kDescend;
    const dslWalker::clientRequest req = w.clientCall(n);
    if (!req.ok) return tsutil::Visit::kDescend;
    facts::Fact& f = w.emit(T.route, req.url, scalaLine(n));
    scalaSetProp(f, T.language, T.scala);
    scalaSetProp(f, T.source, D.httpClient);
    scalaSetProp(f, D.role, D.client);
    scalaSetProp(f, D.method, req.method);
    scalaSetProp(f, D.path, f.name);
    if (const auto [host, external] = externalHost(req.url); external) {
      scalaSetProp(f, D.external, true);
      scalaSetProp(f, D.host, host);
    }
    return tsutil::Visit::kDescend;
  });
  return std::move(w.out);
}

}  // namespace tarvo::scalaextractor
