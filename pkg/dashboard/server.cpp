#include "pkg/dashboard/server.h"

#include <cstdlib>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/log.h"
#include "internal/base/utf8.h"

namespace tarvo::dashboard {
namespace {

constexpr const char* kStablePortVar = "TARVO_DASHBOARD_PORT";
constexpr int64_t kDefaultStablePort = 7171;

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

}  // namespace

Server::Server(int port, Engine& eng, Options opts) : port_(port), eng_(eng), opts_(std::move(opts)) {}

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

base::Result<std::shared_ptr<Server>> Start(Engine&, Options) {
  return base::Error("dashboard server not built yet");
}

}  // namespace tarvo::dashboard
