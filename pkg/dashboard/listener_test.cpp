// The listener over real loopback sockets with small limits: a head sent a
// byte at a time is cut off at its deadline, and clients that never finish
// their heads are dropped, oldest first, so a new request is answered. Every
// loop is bounded; nothing waits on the clock to pass a check.
#include "pkg/dashboard/listener.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pkg/dashboard/loopback_testing.h"

namespace tarvo::dashboard {
namespace {

using std::chrono::milliseconds;

int connectTo(int port) {
  const int fd = loopback::Connect(port);
  EXPECT_GE(fd, 0);
  return fd;
}

void sendAll(int fd, const std::string& bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// Everything the server sends until it closes (or 10 s pass without a byte).
std::string readAll(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// Whether the server closed the connection without an answer: a read sees
// the end or a reset, not bytes, and not the 10 s receive timeout of a
// connection still open.
bool closedByServer(int fd) {
  char buf[256];
  const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

class ListenerTest : public ::testing::Test {
 protected:
  void Start(ListenerLimits limits) {
    listener_ = std::make_unique<Listener>(limits);
    listener_->http().set_pre_routing_handler([](const httplib::Request&, httplib::Response& res) {
      res.set_content("ok", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    });
    ASSERT_TRUE(listener_->Bind("127.0.0.1", 0).ok());
    ASSERT_GT(listener_->Port(), 0);
    loop_ = std::thread([this] { served_ = listener_->Serve(); });
  }
  void TearDown() override {
    if (!listener_) return;
    listener_->Stop();
    loop_.join();
    EXPECT_TRUE(served_);
  }

  std::string Get() {
    const int fd = connectTo(listener_->Port());
    sendAll(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::string answer = readAll(fd);
    ::close(fd);
    return answer;
  }

  std::unique_ptr<Listener> listener_;
  std::thread loop_;
  bool served_ = false;
};

TEST_F(ListenerTest, AHeadSentAByteAtATimeIsCutOffAtItsDeadline) {
  Start({.head_deadline = milliseconds(200), .io_timeout = milliseconds(5000), .max_connections = 4});
  const int fd = connectTo(listener_->Port());
  const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(400, 'a');
  bool cut = false;
  for (size_t i = 0; i < head.size() && !cut; ++i) {
    cut = ::send(fd, head.data() + i, 1, MSG_NOSIGNAL) != 1;
    std::this_thread::sleep_for(milliseconds(25));
  }
  // The head never ended, so whatever the timing the server must have
  // closed the connection without an answer.
  EXPECT_TRUE(cut || closedByServer(fd));
  ::close(fd);
  EXPECT_EQ(Get().substr(0, 15), "HTTP/1.1 200 OK");
}

TEST_F(ListenerTest, ClientsThatNeverEndTheirHeadsAreDroppedOldestFirstForNewOnes) {
  Start({.head_deadline = milliseconds(60'000), .io_timeout = milliseconds(60'000), .max_connections = 4});
  std::vector<int> slow;
  for (int i = 0; i < 10; ++i) {
    slow.push_back(connectTo(listener_->Port()));
    sendAll(slow.back(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  }
  // Far more stalled clients than the bound, and a request still gets its
  // answer; the stalled ones were dropped to make room.
  EXPECT_EQ(Get().substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_TRUE(closedByServer(slow.front()));
  for (int fd : slow) ::close(fd);
  EXPECT_EQ(Get().substr(0, 15), "HTTP/1.1 200 OK");
}

TEST_F(ListenerTest, StopEndsServingAndStalledConnections) {
  Start({.head_deadline = milliseconds(60'000), .io_timeout = milliseconds(60'000), .max_connections = 4});
  const int fd = connectTo(listener_->Port());
  sendAll(fd, "GET / HTTP/1.1\r\n");
  listener_->Stop();
  loop_.join();
  EXPECT_TRUE(served_);
  EXPECT_TRUE(closedByServer(fd));
  ::close(fd);
  listener_.reset();
}

}  // namespace
}  // namespace tarvo::dashboard
