/*
 * Fetches an HTTPS address into memory with libcurl. Get refuses other schemes, sets up a handle
 * and runs one blocking transfer, during which libcurl calls back into functions that share a
 * Transfer on Get's stack: one collects the body up to the cap, one keeps the reason phrase, one
 * watches the context for cancellation. Afterwards Get weighs that state together with libcurl's
 * result code, because a body cut at the cap also ends the transfer with an error code.
 */
#include "internal/download/download.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

#include "internal/base/utf8.h"
#include "internal/base/url.h"
#include "internal/base/version.h"

namespace tarvo::download {
namespace {

// Loopback addresses are never sent through a proxy, whatever the
// environment names: a proxy could only see what was meant for this host.
constexpr std::string_view kLoopback = "localhost,127.0.0.1,::1";

// curl_global_init is not thread-safe in every libcurl build, so concurrent first calls of Get
// must run it once and wait for it.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Transfer {
  const base::Context* ctx;
  int64_t max_body;
  Overflow overflow;
  std::string body;
  bool over = false;
  std::string reason;  // the reason phrase of the last status line
};

// Returning anything but the full length aborts the transfer. With a cap of 10, 8 bytes held and a
// 4-byte chunk, room is 2: kTruncate keeps 2 more bytes, kFail keeps none, and both stop there. A
// chunk that fills the cap exactly is still accepted.
size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  const int64_t room = t->max_body - static_cast<int64_t>(t->body.size());
  if (static_cast<int64_t>(len) <= room) {
    t->body.append(data, len);
    return len;
  }
  if (t->overflow == Overflow::kTruncate) t->body.append(data, static_cast<size_t>(room));
  t->over = true;
  return CURL_WRITEFUNC_ERROR;
}

// Keeps the reason phrase of the latest status line: every redirect and
// interim answer starts a new one, and HTTP/2 sends none.
size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    t->reason.clear();
    // In "HTTP/1.1 404 Not Found" the spaces at 8 and 12 enclose the code; what follows is the
    // phrase, trimmed of its line end. A line without a second space leaves the reason empty.
    const size_t code = line.find(' ');
    const size_t phrase = code == std::string_view::npos ? code : line.find(' ', code + 1);
    if (phrase != std::string_view::npos) t->reason = base::trim_ascii_space(line.substr(phrase + 1));
  }
  return size * n;
}

// A non-zero return makes libcurl abort the transfer; Get then reports the context's error in
// place of libcurl's.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->ctx->cancelled() ? 1 : 0;
}

// Stands in when the server sent no phrase; for an unlisted status the empty result makes
// status_text the bare number, such as "418".
std::string_view StandardReason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

bool IsHttps(std::string_view url) {
  return url.size() >= 8 && base::ascii_lower(url.substr(0, 8)) == "https://";
}

std::string NoProxyList() {
  std::string list(kLoopback);
  for (const char* name : {"NO_PROXY", "no_proxy"}) {
    if (const char* v = std::getenv(name); v != nullptr && *v != '\0') {
      list = std::string(v) + "," + list;
      break;
    }
  }
  return list;
}

base::Error OnlyHttps(std::string_view url) {
  return base::Error(fmt::format("only https is allowed, not {}", base::url::WithoutUserInfo(url)));
}

}  // namespace

// Zero is a multiple of kMiB too, so the first test sends it to the other form: "0 bytes", not "0
// MiB".
std::string FormatCap(int64_t bytes) {
  if (bytes > 0 && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  return fmt::format("{} bytes", bytes);
}

base::Result<Response> Get(const base::Context& ctx, const Request& request, const Options& options) {
  if (!IsHttps(request.url)) return OnlyHttps(request.url);
  if (auto err = ctx.err()) return *err;
  GlobalInit();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return base::Error("download: cannot create a transfer");
  CURL* h = easy.get();

  Transfer t{&ctx, request.max_body, request.overflow, {}, false, {}};
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    // Append returns the list's head, which is the old pointer once the list is non-empty.
    // Ownership is therefore released before reset, which would otherwise free the very list it
    // takes over. On failure the existing list stays with headers and is freed on return.
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next == nullptr) return base::Error("download: cannot hold the request headers");
    (void)headers.release();
    headers.reset(next);
  }
  const std::string agent = fmt::format("tarvo/{}", base::kProductVersion);
  const std::string no_proxy = NoProxyList();
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  // The check at the top of Get sees the first address alone; this stops libcurl from following a
  // redirect to another scheme.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(options.low_speed_bytes));
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.low_speed_time.count()));
  if (request.time_limit.count() > 0) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()));
  }
  // libcurl keeps a pointer to this list, not a copy, so headers must live until the transfer is
  // done.
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  // Progress calls are off by default; without this OnProgress would not run and a cancel could
  // not stop a running transfer.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);

  const CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  char* effective = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);

  // The cap is tested first because OnBody's abort sets an error code in both overflow modes.
  // kFail becomes the cap message; kTruncate skips the error branch below and returns the cut body
  // as a response.
  if (t.over && request.overflow == Overflow::kFail) {
    return base::Error(fmt::format("response body exceeds {}", FormatCap(request.max_body)));
  }
  if (rc != CURLE_OK && !t.over) {
    if (auto err = ctx.err()) return *err;
    if (rc == CURLE_UNSUPPORTED_PROTOCOL) {
      // A redirect led off HTTPS: name where it wanted to go.
      char* next = nullptr;
      curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
      if (next != nullptr && *next != '\0') return OnlyHttps(next);
      if (effective != nullptr && !IsHttps(effective)) return OnlyHttps(effective);
    }
    std::string text = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    // The connect timeout, the time limit and the low-speed limit all end in this one code.
    const auto kind = rc == CURLE_OPERATION_TIMEDOUT ? base::ErrorKind::DeadlineExceeded : base::ErrorKind::Generic;
    return base::Error(base::url::WithoutUserInfo(text), kind);
  }

  Response r;
  r.status = static_cast<int>(status);
  const std::string_view reason = t.reason.empty() ? StandardReason(r.status) : std::string_view(t.reason);
  r.status_text = reason.empty() ? std::to_string(r.status) : fmt::format("{} {}", r.status, reason);
  r.body = std::move(t.body);
  r.truncated = t.over;
  if (effective != nullptr) r.url = effective;
  return r;
}

}  // namespace tarvo::download
