// Outbound HTTP calls of Dart code as client routes: calls on http, dio and
// dart:io client objects whose first argument is a literal URL, and
// retrofit-style interface methods annotated with an HTTP verb.
#include <curl/curl.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "internal/extractors/dartextractor/walker.h"

namespace tarvo::dartextractor {

namespace {

// Keys are method names of the client objects, compared exactly; a method outside this map gives
// no route. "read" and "readBytes" of package:http send a GET and return only the body.
const std::unordered_map<std::string_view, std::string_view>& dartClientVerbs() {
  static const std::unordered_map<std::string_view, std::string_view> m{
      {"get", "GET"},     {"post", "POST"}, {"put", "PUT"},  {"patch", "PATCH"},
      {"delete", "DELETE"}, {"head", "HEAD"}, {"read", "GET"}, {"readBytes", "GET"}};
  return m;
}

bool isHTTPVerbAnnotation(std::string_view name) {
  return name == "GET" || name == "POST" || name == "PUT" || name == "PATCH" || name == "DELETE" || name == "HEAD";
}

// Entries must be lower-case, since they are looked for in lowered text. The same list serves the
// receiver test and the whole-file check in extractHTTPClients; a hint added to only one of them
// would make that check skip files with matching calls.
constexpr std::array<std::string_view, 7> kDartClientReceiverHints{"http", "dio", "client", "api",
                                                                   "request", "rest", "gateway"};

// A hint may sit anywhere in the receiver, so "_dio" and "apiClient" both pass. A bare call such
// as get('/x') has an empty receiver and is refused.
bool looksLikeHTTPClient(std::string_view receiver) {
  return !receiver.empty() && lowerContainsAny(receiver, kDartClientReceiverHints);
}

// The URL a call's first argument spells: a literal, or Uri.parse, Uri.http
// or Uri.https of literals.
std::string urlArgument(TSNode arguments, std::string_view src) {
  const TSNode a = positionalArg(arguments, 0);
  if (ts_node_is_null(a)) return {};
  if (const std::string_view v = stringLiteralValue(a, src); !v.empty()) return std::string(v);
  const std::string_view t = trimSpace(nodeText(a, src));
  if (!t.starts_with("Uri.")) return {};
  const TSNode inner = firstOfKind(a, dartK().arguments);
  if (ts_node_is_null(inner)) return {};
  const std::string_view s0 = stringLiteralValue(positionalArg(inner, 0), src);
  if (s0.empty()) return {};
  if (t.starts_with("Uri.parse")) return std::string(s0);
  const std::string_view s1 = stringLiteralValue(positionalArg(inner, 1), src);
  // With no literal path only the host is left. A bare host such as "api.example.com" has neither
  // scheme nor leading slash, so splitClientURL turns it down and no route is made.
  if (s1.empty()) return std::string(s0);
  const std::string_view scheme = t.starts_with("Uri.http(") ? "http" : "https";
  return std::string(scheme) + "://" + std::string(s0) + std::string(s1);
}

// A URL with a scheme fills all three fields; a path such as "/users" leaves host empty and
// external false.
struct clientURL {
  std::string path;
  std::string host;
  bool external = false;
};

// libcurl hands out two kinds of memory with different release calls: the URL handle here, and the
// text of each part below.
struct curlURLDeleter {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
struct curlTextDeleter {
  void operator()(char* p) const { curl_free(p); }
};
using curlText = std::unique_ptr<char, curlTextDeleter>;

curlText curlPart(CURLU* h, CURLUPart part, unsigned flags) {
  char* out = nullptr;
  // A part the URL lacks is reported as an error too, for instance when no port is written, so a
  // null result means absent as well as failed.
  if (curl_url_get(h, part, &out, flags) != CURLUE_OK) {
    curl_free(out);
    return nullptr;
  }
  return curlText(out);
}

// An absolute URL by the URL parser: its decoded path and its host with the
// port; the user info never leaves this function.
std::optional<clientURL> splitClientURL(std::string_view u) {
  if (u.starts_with("http://") || u.starts_with("https://")) {
    const std::unique_ptr<CURLU, curlURLDeleter> h(curl_url());
    if (!h || curl_url_set(h.get(), CURLUPART_URL, std::string(u).c_str(), 0) != CURLUE_OK) return std::nullopt;
    const curlText host = curlPart(h.get(), CURLUPART_HOST, 0);
    if (!host || *host == '\0') return std::nullopt;
    // Decoding turns "/a%20b" into "/a b". libcurl refuses a path that decodes to control bytes,
    // and the call then gives no route. The query is a separate part and is not read.
    const curlText path = curlPart(h.get(), CURLUPART_PATH, CURLU_URLDECODE);
    if (!path) return std::nullopt;
    clientURL out;
    out.path = *path == '\0' ? "/" : path.get();
    out.host = host.get();
    if (const curlText port = curlPart(h.get(), CURLUPART_PORT, 0)) out.host += ":" + std::string(port.get());
    out.external = true;
    return out;
  }
  // The query and fragment are cut, so "/users?page=1" becomes "/users"; with neither present,
  // find_first_of returns npos and the whole text is kept.
  if (u.starts_with('/')) return clientURL{std::string(u.substr(0, u.find_first_of("?#"))), {}, false};
  return std::nullopt;
}

// Both kinds of client route end here. The fact is named by the path alone, with the host as a
// property, and a URL that splitClientURL cannot place adds nothing.
void emitClientRoute(walker& w, std::string_view url, std::string_view verb, TSNode node, std::string_view handler) {
  const std::optional<clientURL> parts = splitClientURL(url);
  if (!parts) return;
  facts::Fact f = dartFact(dartT().route, parts->path, w.path, lineOf(node));
  f.SetProp("role", "client");
  f.SetProp("source", "dart-http-client");
  f.SetProp("framework", "dart");
  f.SetProp("method", verb);
  if (parts->external) {
    f.SetProp("external", true);
    f.SetProp("host", parts->host);
  }
  if (!handler.empty()) f.SetProp("handler", handler);
  w.facts.push_back(std::move(f));
}

// An annotation and the method it belongs to are siblings in the tree, not parent and child, so
// the method is found by looking further along the same list.
void retrofitRoutes(walker& w, TSNode root) {
  const dartKindSets& K = dartK();
  forEachSiblingList(root, [&](std::span<const TSNode> kids) {
    for (size_t i = 0; i < kids.size(); ++i) {
      if (!K.annotation.Has(kids[i])) continue;
      const std::string name = annotationName(kids[i], w.src);
      if (!isHTTPVerbAnnotation(name)) continue;
      const std::string_view path = stringLiteralValue(positionalArg(argumentsOf(kids[i]), 0), w.src);
      if (path.empty()) continue;
      std::string_view handler;
      // Other annotations may stand between the verb and the method and are stepped over. If
      // nothing follows them, the route is still emitted, without a handler.
      size_t j = i + 1;
      while (j < kids.size() && K.annotation.Has(kids[j])) ++j;
      if (j < kids.size()) handler = signatureName(firstOfKind(kids[j], K.function_signature), w.src);
      emitClientRoute(w, path, name, kids[i], handler);
    }
  });
}

void callSiteRoutes(walker& w, TSNode root) {
  const dartKindSets& K = dartK();
  forEachSiblingList(root, [&](std::span<const TSNode> kids) {
    selectorRun run;
    for (size_t i = 0; i < kids.size(); ++i) {
      // Step runs for each sibling, before any of the skips below, because run carries its state
      // from one sibling to the next and calleeOf needs the resulting position.
      const size_t at = run.Step(kids, i);
      if (!isCallSelector(kids[i])) continue;
      const callee ce = calleeOf(kids, i, at, w.src);
      const auto verb = dartClientVerbs().find(ce.name);
      // For dio.get('/users') the name is "get" and the receiver "dio". Both tests come before the
      // URL is built, as a map's get or a cache's read would otherwise look like a request.
      if (verb == dartClientVerbs().end() || !looksLikeHTTPClient(ce.receiver)) continue;
      const std::string url = urlArgument(argumentsOf(childOfKind(kids[i], K.argument_part)), w.src);
      if (!url.empty()) emitClientRoute(w, url, verb->second, kids[i], {});
    }
  });
}

}  // namespace

void walker::extractHTTPClients(TSNode root) {
  // The two searches are independent: a file that imports both retrofit and dio goes through both.
  // The text check for a verb spares the tree walk in files that cannot hold such an annotation.
  if ((imports("package:retrofit/") || imports("package:chopper/")) &&
      mentionsAny(src, {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD"})) {
    retrofitRoutes(*this, root);
  }
  // A call site's receiver is a piece of the text: where the text names no
  // client hint, no receiver can, and the tree walk is skipped.
  if ((imports("package:http/") || imports("package:dio/") || imports("package:http_client") || imports("dart:io")) &&
      lowerContainsAny(src, kDartClientReceiverHints)) {
    callSiteRoutes(*this, root);
  }
}

}  // namespace tarvo::dartextractor
