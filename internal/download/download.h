// HTTPS downloads into memory, for the few places the program reaches the
// network: the update check, the self-upgrade and the native library of the
// built-in Ruby provider.
//
// Every request and every redirect is HTTPS with the peer's certificate
// verified; anything else is refused before a byte is sent. A transfer
// connects within 30 s, is aborted when it runs below 1 KiB/s for 60 s,
// holds at most its body cap in memory and ends early when its context is
// cancelled. Header values may be secrets: none appears in a log line or an
// error, and libcurl does not send an "Authorization" header on after a
// redirect to another host.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/error.h"

namespace tarvo::download {

inline constexpr int64_t kMiB = 1024 * 1024;
inline constexpr int64_t kDefaultMaxBody = 128 * kMiB;

// The fixed parts of the client. Tests trust their own certificate and
// shorten the stall limits.
struct Options {
  // A PEM file of certificates trusted in place of the system's; empty for
  // the system's store.
  std::string ca_file;
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
  // A transfer slower than low_speed_bytes per second for low_speed_time
  // is aborted.
  int64_t low_speed_bytes = 1024;
  std::chrono::seconds low_speed_time{60};
};

// What happens to a body longer than the request's cap.
enum class Overflow {
  kFail,      // the request fails: a cut body is never handed on
  kTruncate,  // the first max_body bytes are the body (a reader that
              // decodes one value from a bounded prefix)
};

struct Request {
  std::string url;
  // Extra request headers, name and value ("Accept", "Authorization").
  std::vector<std::pair<std::string, std::string>> headers;
  int64_t max_body = kDefaultMaxBody;
  Overflow overflow = Overflow::kFail;
  // The whole transfer's limit beyond the context's; zero for none.
  std::chrono::milliseconds time_limit{0};
};

struct Response {
  int status = 0;
  // The status as a line of text: "200 OK", "404 Not Found".
  std::string status_text;
  std::string body;
  // The body was cut at the cap (Overflow::kTruncate only).
  bool truncated = false;
  // The address that answered, after redirects.
  std::string url;

  bool ok() const { return status >= 200 && status < 300; }
};

// Sends a GET and reads the answer, following up to 10 redirects. Any
// status is a response; errors are transport failures, refusals and caps:
//   "only https is allowed, not http://host/x" (the request or a redirect);
//   libcurl's own text for a connection, certificate or stall failure;
//   "response body exceeds 128 MiB";
//   the context's error when it is cancelled or past its deadline (kinds
//   Cancelled and DeadlineExceeded; the time limit gives DeadlineExceeded).
// Addresses in errors are shown without user information.
base::Result<Response> Get(const base::Context& ctx, const Request& request, const Options& options = {});

// The text of a size cap: "128 MiB" for whole mebibytes, else "<n> bytes".
std::string FormatCap(int64_t bytes);

}  // namespace tarvo::download
