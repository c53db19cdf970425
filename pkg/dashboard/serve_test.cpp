// The dashboard server over real loopback sockets: what the one handler
// answers to hosts, paths, methods and bodies, the headers of the page, the
// refresh callback, and the competition of two servers for one shared port.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "internal/base/scoped_env.h"
#include "internal/engine/receipts.h"
#include "internal/history/writer_test_support.h"
#include "pkg/dashboard/loopback_testing.h"
#include "pkg/dashboard/server.h"

namespace tarvo::dashboard {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class serveEngine : public Engine {
 public:
  std::string ActiveRepo() const override { return ""; }
  engine::DashboardState DashboardState() const override { return {}; }
  base::Result<std::string> GetArtifact(std::string_view name) const override {
    return base::Error("no artifact " + std::string(name));
  }
  std::string OutputDir(std::string_view repo) const override { return std::string(repo) + "/.tarvo"; }
};

// One HTTP exchange on a fresh connection: the bytes sent as they are, the
// whole answer read until the server closes.
std::string roundTrip(int port, const std::string& request) {
  const int fd = loopback::Connect(port);
  EXPECT_GE(fd, 0);
  if (fd < 0) return "";
  size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string answer;
  char buf[65536];
  while (true) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) answer.append("<the server kept the connection open>");
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return answer;
}

std::string httpGet(int port, const std::string& target, const std::string& host_line) {
  return roundTrip(port, "GET " + target + " HTTP/1.1\r\n" + host_line + "Connection: close\r\n\r\n");
}

std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

std::string answerBody(const std::string& answer) {
  const size_t at = answer.find("\r\n\r\n");
  return at == std::string::npos ? "" : answer.substr(at + 4);
}

std::string answerHeader(const std::string& answer, const std::string& name) {
  const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
  const size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  const size_t from = at + name.size() + 4;
  return head.substr(from, head.find("\r\n", from) - from);
}

// A port nothing listens on right now.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return cond();
}

class DashboardServer : public ::testing::Test {
 protected:
  std::shared_ptr<Server> start(Options opts = {}) {
    auto s = Start(eng_, std::move(opts));
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().message());
    return s.ok() ? *s : nullptr;
  }

  // Nothing reads this user's usage or instance files.
  history::writertest::ScratchDir home_{"dashboard_serve_home"};
  base::ScopedEnv home_env_{"HOME", home_.path().c_str()};
  serveEngine eng_;
};

TEST_F(DashboardServer, OnlyLoopbackHostsGetThePage) {
  auto s = start();
  const int port = s->Port();
  EXPECT_EQ(s->URL(), fmt::format("http://127.0.0.1:{}", port));
  struct Case {
    std::string host_line;  // the Host header line(s) sent, "" for none
    int want;
  };
  const Case cases[] = {
      {"Host: 127.0.0.1\r\n", 200},
      {fmt::format("Host: 127.0.0.1:{}\r\n", port), 200},
      {"Host: localhost:7171\r\n", 200},
      {"Host: LocalHost\r\n", 200},
      {fmt::format("Host: [::1]:{}\r\n", port), 200},
      {"Host: [::1]\r\n", 200},
      {"Host: evil.example\r\n", 403},
      {"Host: 127.0.0.1.evil.example\r\n", 403},
      {"Host: localhost.evil.example:7171\r\n", 403},
      {"Host: 127.0.0.1:80x\r\n", 403},
      {"Host: [::1]evil\r\n", 403},
      {"Host: 127.0.0.2\r\n", 403},
      {"Host: \r\n", 403},
      {"", 403},
      {"Host: 127.0.0.1\r\nHost: evil.example\r\n", 403},
  };
  for (const Case& c : cases) {
    const std::string answer = httpGet(port, "/", c.host_line);
    EXPECT_EQ(statusLine(answer).substr(9, 3), std::to_string(c.want)) << c.host_line;
    if (c.want == 403) {
      EXPECT_THAT(answerBody(answer), StartsWith("403 forbidden")) << c.host_line;
      EXPECT_THAT(answerHeader(answer, "Content-Type"), StartsWith("text/plain")) << c.host_line;
    }
  }
  // HTTP/1.0 without a Host header is refused too.
  EXPECT_THAT(roundTrip(port, "GET / HTTP/1.0\r\n\r\n"), StartsWith("HTTP/1.1 403"));
}

TEST_F(DashboardServer, ClientsThatDribbleTheirHeadsDoNotStopThePage) {
  auto s = start();
  const int port = s->Port();
  // More stalled clients than the server serves at once, each with half a
  // request head and no more.
  std::vector<int> stalled;
  for (int i = 0; i < 48; ++i) {
    const int fd = loopback::Connect(port);
    ASSERT_GE(fd, 0);
    const std::string half = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Dribble: a";
    ASSERT_EQ(::send(fd, half.data(), half.size(), MSG_NOSIGNAL), static_cast<ssize_t>(half.size()));
    stalled.push_back(fd);
  }
  EXPECT_EQ(statusLine(httpGet(port, "/", "Host: 127.0.0.1\r\n")), "HTTP/1.1 200 OK");
  for (const int fd : stalled) ::close(fd);
}

TEST_F(DashboardServer, EveryOtherPathIsNotFoundAndEveryMethodGetsThePage) {
  auto s = start();
  const int port = s->Port();
  for (const char* target : {"/favicon.ico", "/..%2f", "//", "/%2F", "/index.html", "/?", "%2F", "*", "/static/x.js"}) {
    const std::string answer = httpGet(port, target, "Host: 127.0.0.1\r\n");
    if (std::string_view(target) == "/?") {
      EXPECT_THAT(answer, StartsWith("HTTP/1.1 200")) << target;
      continue;
    }
    EXPECT_THAT(answer, StartsWith("HTTP/1.1 404")) << target;
    EXPECT_EQ(answerBody(answer), "404 page not found\n") << target;
  }
  for (const char* method : {"GET", "POST", "PUT", "DELETE", "OPTIONS", "PATCH"}) {
    const std::string answer =
        roundTrip(port, fmt::format("{} /?module= HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n", method));
    EXPECT_THAT(answer, StartsWith("HTTP/1.1 200")) << method;
    EXPECT_THAT(answerBody(answer), HasSubstr("<title>tarvo \u2014 dashboard</title>")) << method;
  }
  const std::string head = roundTrip(port, "HEAD / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  EXPECT_THAT(head, StartsWith("HTTP/1.1 200"));
  EXPECT_EQ(answerBody(head), "");
}

TEST_F(DashboardServer, BodiesOverTheLimitAreRefusedAndNoBodyIsTakenForARequest) {
  auto s = start();
  const int port = s->Port();
  const std::string big(64 * 1024 + 1, 'x');
  const std::string refused = roundTrip(
      port, fmt::format("POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: {}\r\n\r\n{}", big.size(), big));
  EXPECT_THAT(refused, StartsWith("HTTP/1.1 413"));
  const std::string chunked =
      roundTrip(port, "POST / HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
  EXPECT_THAT(chunked, StartsWith("HTTP/1.1 413"));

  // A body within the limit is ignored, and the connection ends with the
  // page, unasked: a request hidden in the body, past what the server read
  // with the head, is never answered.
  const std::string smuggled =
      std::string(20000, 'x') + "\r\n\r\nGET /favicon.ico HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
  const std::string answer = roundTrip(
      port, fmt::format("POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: {}\r\n\r\n{}", smuggled.size(), smuggled));
  EXPECT_THAT(answer, StartsWith("HTTP/1.1 200"));
  EXPECT_EQ(answerHeader(answer, "Connection"), "close");
  EXPECT_THAT(answer, Not(HasSubstr("404 page not found")));
  EXPECT_THAT(answer, Not(HasSubstr("kept the connection open")));
}

TEST_F(DashboardServer, ThePageCarriesItsPolicyAndAFreshNonce) {
  auto s = start();
  const std::string first = httpGet(s->Port(), "/", "Host: 127.0.0.1\r\n");
  const std::string second = httpGet(s->Port(), "/", "Host: 127.0.0.1\r\n");
  EXPECT_EQ(answerHeader(first, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(answerHeader(first, "X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(answerHeader(first, "Referrer-Policy"), "no-referrer");
  const std::string csp = answerHeader(first, "Content-Security-Policy");
  ASSERT_THAT(csp, StartsWith("default-src 'none'; script-src 'nonce-"));
  EXPECT_THAT(csp, HasSubstr("'; style-src 'unsafe-inline'; img-src data:; form-action 'self'; base-uri 'none'; "
                             "frame-ancestors 'none'"));
  const std::string nonce = csp.substr(csp.find("nonce-") + 6, 32);
  EXPECT_THAT(answerBody(first), HasSubstr("<script nonce=\"" + nonce + "\">"));
  EXPECT_NE(answerHeader(second, "Content-Security-Policy"), csp);
  // The 404 answer carries the same walls.
  EXPECT_EQ(answerHeader(httpGet(s->Port(), "/favicon.ico", "Host: 127.0.0.1\r\n"), "X-Content-Type-Options"), "nosniff");
}

TEST_F(DashboardServer, TheModuleValueIsALookUpKeyPrintedEscaped) {
  auto s = start();
  const std::string page = answerBody(httpGet(s->Port(), "/?module=%3C%2Fscript%3E%3Cscript%3Ealert(1)%3C%2Fscript%3E",
                                    "Host: 127.0.0.1\r\n"));
  EXPECT_THAT(page, HasSubstr("<title>"));
  EXPECT_THAT(page, Not(HasSubstr("<script>alert(1)")));
}

TEST_F(DashboardServer, AFailingRefreshStillServesThePageUnderTheAlert) {
  Options opts;
  int calls = 0;
  opts.Refresh = [&calls]() -> base::Result<bool> {
    ++calls;
    return base::Error("snapshot artifacts appeared at /r/.tarvo but could not be loaded");
  };
  auto s = start(std::move(opts));
  ::testing::internal::CaptureStderr();
  const std::string answer = httpGet(s->Port(), "/", "Host: 127.0.0.1\r\n");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(answer, StartsWith("HTTP/1.1 200"));
  EXPECT_THAT(answerBody(answer), HasSubstr("Could not load the latest snapshot. The previously loaded graph is still shown."));
  EXPECT_THAT(log, HasSubstr("dashboard: refreshing snapshot: snapshot artifacts appeared at /r/.tarvo but could not "
                             "be loaded\n"));
  // Not-found answers build no page and so ask for no refresh.
  httpGet(s->Port(), "/favicon.ico", "Host: 127.0.0.1\r\n");
  EXPECT_EQ(calls, 1);
}

TEST_F(DashboardServer, WithoutAStablePortNoSharedURLIsShown) {
  auto s = start();
  const std::string page = answerBody(httpGet(s->Port(), "/", "Host: 127.0.0.1\r\n"));
  EXPECT_THAT(page, Not(HasSubstr("Shared dashboard URL")));
  EXPECT_FALSE(s->FrontDoor());
}

// Two processes of one user on one stable port are two servers here: the
// sockets behave the same within a process. The first holds the port alone
// (without SO_REUSEPORT the second cannot bind it too), every connection to
// it reaches the first, and the second takes over once the first is gone.
TEST_F(DashboardServer, TheSecondServerTakesTheSharedPortOnlyAfterTheFirstIsGone) {
  const int stable = freePort();
  Options opts;
  opts.StablePort = stable;
  auto first = start(opts);
  ASSERT_TRUE(waitFor([&] { return first->FrontDoor(); }, std::chrono::seconds(5)));
  auto second = start(opts);
  const std::string shared = answerBody(httpGet(stable, "/", "Host: 127.0.0.1\r\n"));
  EXPECT_THAT(shared, HasSubstr(fmt::format("http://127.0.0.1:{}</a> \u00B7 this server is the front door", stable)));
  for (int i = 0; i < 8; ++i) {
    const std::string page = answerBody(httpGet(stable, "/", "Host: 127.0.0.1\r\n"));
    EXPECT_THAT(page, HasSubstr(fmt::format("Dashboard port</span><span class=\"v\">{}<", first->Port()))) << i;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(second->FrontDoor());
  EXPECT_THAT(answerBody(httpGet(second->Port(), "/", "Host: 127.0.0.1\r\n")), Not(HasSubstr("this server is the front door")));

  // The second server retries on its own interval; the limit only ends a
  // run that would otherwise wait for ever, however loaded the machine is.
  first.reset();
  ASSERT_TRUE(waitFor([&] { return second->FrontDoor(); }, std::chrono::seconds(60)));
  EXPECT_THAT(answerBody(httpGet(stable, "/", "Host: 127.0.0.1\r\n")),
              HasSubstr(fmt::format("Dashboard port</span><span class=\"v\">{}<", second->Port())));
}

}  // namespace
}  // namespace tarvo::dashboard
