#include "pkg/dashboard/server.h"

#include <httplib.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/log.h"
#include "internal/base/utf8.h"
#include "pkg/dashboard/listener.h"
#include "pkg/dashboard/page.h"
#include "pkg/dashboard/page_model.h"
#include "pkg/status/tracker.h"

namespace tarvo::dashboard {
namespace {

constexpr const char* kStablePortVar = "TARVO_DASHBOARD_PORT";
constexpr int64_t kDefaultStablePort = 7171;
constexpr const char* kLoopback = "127.0.0.1";
// How long a process that lost the shared port waits before it tries again.
constexpr std::chrono::seconds kClaimRetry{5};
// The page takes no input but its query; a larger body is refused unread.
constexpr uint64_t kMaxBody = 64 * 1024;

constexpr std::string_view kRefreshFailed =
    "Could not load the latest snapshot. The previously loaded graph is still shown.";

// An optional sign, then decimal digits, in the range of a 64-bit integer.
std::optional<int64_t> parsePortNumber(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return std::nullopt;
  int64_t n = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    const int digit = s[i] - '0';
    if (n > (INT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return negative ? -n : n;
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A page loaded through another name (DNS rebinding: a site whose name
// resolves to 127.0.0.1) arrives with that name in Host; only the loopback
// names, each with an optional port, are this dashboard's.
bool loopbackHost(std::string_view host) {
  std::string_view name = host;
  std::string_view port;
  if (host.starts_with('[')) {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = host.substr(0, close + 1);
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      port = rest.substr(1);
      if (!allDigits(port)) return false;
    }
  } else if (const size_t colon = host.find(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon);
    port = host.substr(colon + 1);
    if (!allDigits(port)) return false;
  }
  if (port.size() > 5) return false;
  return name == "127.0.0.1" || name == "[::1]" || base::ascii_lower(name) == "localhost";
}

// The size of the request's body as announced: 0 without one, none when it
// cannot be told (a transfer coding, or a length that is no number).
std::optional<uint64_t> announcedBody(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return std::nullopt;
  if (!req.has_header("Content-Length")) return 0;
  if (req.get_header_value_count("Content-Length") != 1) return std::nullopt;
  const std::string value = req.get_header_value("Content-Length");
  if (!allDigits(value) || value.size() > 12) return std::nullopt;
  return std::stoull(value);
}

// A fresh nonce for the page's script: 16 random bytes in hex.
std::string scriptNonce() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < sizeof bytes) {
    // No kernel randomness: a nonce from the clock still differs per page.
    const auto t = std::chrono::steady_clock::now().time_since_epoch().count();
    std::memcpy(bytes, &t, sizeof t);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

void setPolicyHeaders(httplib::Response& res, std::string_view nonce) {
  res.set_header("Content-Security-Policy",
                 fmt::format("default-src 'none'; script-src 'nonce-{}'; style-src 'unsafe-inline'; img-src data:; "
                             "form-action 'self'; base-uri 'none'; frame-ancestors 'none'",
                             nonce));
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
}

void answerPlain(httplib::Response& res, int status, const char* body) {
  setPolicyHeaders(res, scriptNonce());
  res.status = status;
  res.set_content(body, "text/plain; charset=utf-8");
}

}  // namespace

namespace {

// A fresh listener with the settings both ports use; the handler is
// attached by the runtime. Each connection carries one request: the
// handler answers before a body would be read, so the connection ends with
// the answer rather than parse what is left of the body as the next
// request. A page is one request anyway.
std::unique_ptr<Listener> newListener() {
  auto listener = std::make_unique<Listener>();
  listener->http().set_payload_max_length(kMaxBody);
  return listener;
}

}  // namespace

struct Server::Runtime {
  explicit Runtime(Server& s) : server(s), model(s.eng_, s.opts_, s.port_, s.front_door_) {}

  Server& server;
  PageModel model;
  std::unique_ptr<Listener> private_http;
  std::thread private_loop;
  std::thread claim_loop;

  std::mutex mu;
  std::condition_variable wake;
  bool stopping = false;                  // guarded by mu
  Listener* stable_http = nullptr;  // guarded by mu: the shared listener while it serves

  // Every method and path reaches this one handler, before any routing.
  httplib::Server::HandlerResponse answer(const httplib::Request& req, httplib::Response& res);
  void attach(Listener& listener) {
    listener.http().set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return answer(req, res); });
  }
  void servePrivate();
  void claimStablePort(int64_t port);
  void stop();
};

httplib::Server::HandlerResponse Server::Runtime::answer(const httplib::Request& req, httplib::Response& res) {
  using httplib::Server;
  if (req.get_header_value_count("Host") != 1 || !loopbackHost(req.get_header_value("Host"))) {
    answerPlain(res, 403, "403 forbidden: this dashboard answers only for 127.0.0.1, localhost or [::1]\n");
    return Server::HandlerResponse::Handled;
  }
  // A body is never read (the page takes none); one connection carries one
  // request, so its bytes are never taken for a next request.
  if (const std::optional<uint64_t> body = announcedBody(req); !body || *body > kMaxBody) {
    answerPlain(res, 413, "413 request body too large\n");
    return Server::HandlerResponse::Handled;
  }
  const std::string_view target = req.target;
  if (target.substr(0, target.find('?')) != "/") {
    answerPlain(res, 404, "404 page not found\n");
    return Server::HandlerResponse::Handled;
  }

  bool refresh_failed = false;
  if (server.opts_.Refresh) {
    if (auto changed = server.opts_.Refresh(); !changed.ok()) {
      base::logf("dashboard: refreshing snapshot: {}", changed.error().message());
      refresh_failed = true;
    }
  }
  pageData page = model.buildPageForModule(req.get_param_value("module"));
  if (refresh_failed) page.RefreshError = kRefreshFailed;
  const std::string nonce = scriptNonce();
  setPolicyHeaders(res, nonce);
  res.status = 200;
  // Sent as it is: on the loopback interface compressing a page of some
  // megabytes (brotli at the library's quality, when the browser offers it)
  // costs seconds and saves nothing. A sized content provider is the
  // library's one path that never compresses.
  // The answer is written by this same task once the handler returns, and
  // a task serves one connection at a time, so the page is built into the
  // task's own buffer: a page of megabytes then reuses memory it already
  // touched instead of faulting in fresh pages for every request.
  thread_local std::string body;
  body.clear();
  renderPage(page, PageOptions{nonce, buildProjectURL()}, body);
  const std::string* text = &body;
  res.set_content_provider(text->size(), "text/html; charset=utf-8",
                           [text](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(text->data() + offset, std::min(length, text->size() - offset));
                           });
  return Server::HandlerResponse::Handled;
}

void Server::Runtime::servePrivate() {
  const bool ok = private_http->Serve();
  bool stopped;
  {
    std::lock_guard lock(mu);
    stopped = stopping;
  }
  if (!ok && !stopped) base::logf("dashboard: serve stopped: {}", "the listener closed");
}

void Server::Runtime::claimStablePort(int64_t port) {
  const std::string address = fmt::format("{}:{}", kLoopback, port);
  std::unique_lock lock(mu);
  while (!stopping) {
    lock.unlock();
    // A number that is no port never binds; the loop keeps trying all the
    // same, as it would for a port another process holds.
    std::unique_ptr<Listener> http = newListener();
    attach(*http);
    const bool bound = port > 0 && port <= 65535 && http->Bind(kLoopback, static_cast<int>(port)).ok();
    lock.lock();
    if (bound && !stopping) {
      stable_http = http.get();
      lock.unlock();
      server.front_door_ = true;
      if (server.opts_.Tracker != nullptr) server.opts_.Tracker->SetFrontDoor(true);
      base::logf("dashboard: serving the shared URL http://{}", address);
      http->Serve();
      server.front_door_ = false;
      if (server.opts_.Tracker != nullptr) server.opts_.Tracker->SetFrontDoor(false);
      lock.lock();
      stable_http = nullptr;
      if (stopping) break;
      base::logf("dashboard: shared URL listener stopped: {}", "the listener closed");
    }
    wake.wait_for(lock, kClaimRetry, [this] { return stopping; });
  }
}

void Server::Runtime::stop() {
  {
    std::lock_guard lock(mu);
    stopping = true;
  }
  wake.notify_all();
  if (claim_loop.joinable()) {
    {
      std::lock_guard lock(mu);
      if (stable_http != nullptr) stable_http->Stop();
    }
    claim_loop.join();
  }
  private_http->Stop();
  private_loop.join();
}

Server::Server(int port, Engine& eng, Options opts) : port_(port), eng_(eng), opts_(std::move(opts)) {}

Server::~Server() {
  if (runtime_ != nullptr) runtime_->stop();
}

std::string Server::URL() const { return fmt::format("http://127.0.0.1:{}", port_); }

int64_t ResolveStablePort(int64_t configured) {
  if (const char* raw = std::getenv(kStablePortVar); raw != nullptr) {
    const std::string_view value = base::trim_space(raw);
    if (value == "off" || value == "none") return 0;
    if (const auto n = parsePortNumber(value)) return *n < 0 ? 0 : *n;
    base::logf("dashboard: ignoring {}={}: not a port number", kStablePortVar, base::quote(value));
  }
  if (configured < 0) return 0;
  if (configured == 0) return kDefaultStablePort;
  return configured;
}

base::Result<std::shared_ptr<Server>> Start(Engine& eng, Options opts) {
  std::unique_ptr<Listener> http = newListener();
  if (auto st = http->Bind(kLoopback, 0); !st) return base::Error::wrap("binding dashboard port", st.error());
  const int port = http->Port();
  auto server = std::make_shared<Server>(port, eng, std::move(opts));
  server->runtime_ = std::make_unique<Server::Runtime>(*server);
  Server::Runtime& rt = *server->runtime_;
  rt.attach(*http);
  rt.private_http = std::move(http);
  rt.private_loop = std::thread([&rt] { rt.servePrivate(); });
  if (const int64_t stable = server->opts_.StablePort; stable > 0) {
    rt.claim_loop = std::thread([&rt, stable] { rt.claimStablePort(stable); });
  }
  return server;
}

}  // namespace tarvo::dashboard
