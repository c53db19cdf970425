#include "pkg/dashboard/listener.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>

namespace tarvo::dashboard {
namespace {

using ListenClock = std::chrono::steady_clock;

// The library's request handling, reached for one connection at a time.
class RequestServer : public httplib::Server {
 public:
  using httplib::Server::process_request;
  // The library writes a content provider's answer only while its own
  // listening socket is set (it takes an unset one for a shutdown): it is
  // set to ours while it listens.
  void SetListening(int fd) { svr_sock_ = fd; }
};

// One connection in flight. fd is closed, and set to -1, under the
// listener's lock, so that a drop never shuts down a reused descriptor.
struct LiveConnection {
  int fd = -1;
  ListenClock::time_point accepted;
  std::atomic<bool> head_read{false};
  std::atomic<bool> finished{false};
};

// A connection's stream: reads wait for the head deadline until the blank
// line that ends the head has been read, and for the I/O timeout after.
class DeadlineStream : public httplib::Stream {
 public:
  DeadlineStream(LiveConnection& c, ListenClock::time_point head_deadline, std::chrono::milliseconds io_timeout)
      : c_(c), fd_(c.fd), head_deadline_(head_deadline), io_timeout_(io_timeout) {}

  bool is_readable() const override { return pos_ < len_ || (!headLate() && wait(POLLIN, readTimeout())); }
  bool is_writable() const override { return wait(POLLOUT, io_timeout_); }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ == len_) {
      if (headLate() || !wait(POLLIN, readTimeout())) return -1;
      ssize_t n;
      do {
        n = ::recv(fd_, buf_, sizeof buf_, 0);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      pos_ = 0;
      len_ = static_cast<size_t>(n);
    }
    const size_t n = std::min(size, len_ - pos_);
    std::memcpy(ptr, buf_ + pos_, n);
    pos_ += n;
    noteHead(ptr, n);
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do {
      n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  // Whether the head deadline passed before the head was read: then no more
  // is read, however fast the bytes come now.
  bool headLate() const { return !c_.head_read.load() && ListenClock::now() >= head_deadline_; }

  // What a read may still wait: the rest of the head deadline while the
  // head is being read.
  std::chrono::milliseconds readTimeout() const {
    if (c_.head_read.load()) return io_timeout_;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(head_deadline_ - ListenClock::now());
    return std::clamp(left, std::chrono::milliseconds(0), io_timeout_);
  }

  bool wait(short events, std::chrono::milliseconds timeout) const {
    pollfd p{fd_, events, 0};
    const auto until = ListenClock::now() + timeout;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - ListenClock::now());
      const int r = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
      if (r < 0 && errno == EINTR) continue;
      return r > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
  }

  // The head ends at the first empty line: "\r\n\r\n", or "\n\n" from a
  // client that leaves out the carriage returns.
  void noteHead(const char* bytes, size_t n) {
    if (c_.head_read.load()) return;
    for (size_t i = 0; i < n; ++i) {
      const char ch = bytes[i];
      if (ch == '\n') {
        if (++line_feeds_ == 2) {
          c_.head_read.store(true);
          return;
        }
      } else if (ch != '\r') {
        line_feeds_ = 0;
      }
    }
  }

  template <class Query>
  void address(Query query, std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (query(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
      ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
      const auto* in = reinterpret_cast<const sockaddr_in6*>(&addr);
      ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
      port = ntohs(in->sin6_port);
    }
    ip = text;
  }

  LiveConnection& c_;
  const int fd_;
  const ListenClock::time_point head_deadline_;
  const std::chrono::milliseconds io_timeout_;
  char buf_[4096];
  size_t pos_ = 0;
  size_t len_ = 0;
  int line_feeds_ = 0;
};

struct ConnectionWorker {
  std::shared_ptr<LiveConnection> connection;
  std::thread thread;
};

}  // namespace

struct Listener::Impl {
  explicit Impl(ListenerLimits l) : limits(l) {}

  ListenerLimits limits;
  RequestServer http;
  int listen_fd = -1;
  int wake_fd = -1;
  int port = 0;
  std::atomic<bool> stopping{false};

  std::mutex mu;
  std::condition_variable slot_freed;
  std::list<ConnectionWorker> workers;  // guarded by mu

  void serve(const std::shared_ptr<LiveConnection>& c) {
    DeadlineStream strm(*c, c->accepted + limits.head_deadline, limits.io_timeout);
    bool closed = false;
    http.process_request(strm, /*close_connection=*/true, closed, nullptr);
    {
      std::lock_guard lock(mu);
      ::shutdown(c->fd, SHUT_RDWR);
      ::close(c->fd);
      c->fd = -1;
      c->finished.store(true);
    }
    slot_freed.notify_all();
  }

  // Joins the workers that are done; mu held.
  void reap(std::unique_lock<std::mutex>& lock) {
    for (auto it = workers.begin(); it != workers.end();) {
      if (!it->connection->finished.load()) {
        ++it;
        continue;
      }
      std::thread t = std::move(it->thread);
      it = workers.erase(it);
      lock.unlock();
      t.join();
      lock.lock();
    }
  }

  // Waits until a new connection may be served: at the bound, the one that
  // has been reading its head the longest is dropped; when every one is
  // past its head (being answered), a slot frees soon.
  void makeRoom(std::unique_lock<std::mutex>& lock) {
    while (!stopping.load()) {
      reap(lock);
      if (workers.size() < limits.max_connections) return;
      LiveConnection* slowest = nullptr;
      for (const ConnectionWorker& w : workers) {
        LiveConnection& c = *w.connection;
        if (c.fd < 0 || c.head_read.load()) continue;
        if (slowest == nullptr || c.accepted < slowest->accepted) slowest = &c;
      }
      if (slowest != nullptr) ::shutdown(slowest->fd, SHUT_RDWR);
      slot_freed.wait_for(lock, std::chrono::milliseconds(50));
    }
  }

  void closeAll() {
    std::unique_lock lock(mu);
    for (const ConnectionWorker& w : workers) {
      if (w.connection->fd >= 0) ::shutdown(w.connection->fd, SHUT_RDWR);
    }
    while (!workers.empty()) {
      std::thread t = std::move(workers.front().thread);
      workers.pop_front();
      lock.unlock();
      t.join();
      lock.lock();
    }
  }
};

Listener::Listener(ListenerLimits limits) : impl_(std::make_unique<Impl>(limits)) {
  impl_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Listener::~Listener() {
  Stop();
  impl_->closeAll();
  if (impl_->listen_fd >= 0) ::close(impl_->listen_fd);
  if (impl_->wake_fd >= 0) ::close(impl_->wake_fd);
}

httplib::Server& Listener::http() { return impl_->http; }

base::Status Listener::Bind(std::string_view host, int port) {
  const std::string address = fmt::format("{}:{}", host, port);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, std::string(host).c_str(), &addr.sin_addr) != 1) {
    return base::Error(fmt::format("listen tcp {}: not an IPv4 address", address));
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::Error::from_errno(fmt::format("listen tcp {}", address), errno);
  // SO_REUSEADDR only: with SO_REUSEPORT a second process would bind the
  // shared port too and the kernel would split the connections between them.
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, impl_->limits.backlog) != 0) {
    const int err = errno;
    ::close(fd);
    return base::Error::from_errno(fmt::format("listen tcp {}", address), err);
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  impl_->listen_fd = fd;
  impl_->port = ntohs(addr.sin_port);
  impl_->http.SetListening(fd);
  return {};
}

int Listener::Port() const { return impl_->port; }

bool Listener::Serve() {
  Impl& m = *impl_;
  bool failed = m.listen_fd < 0 || m.wake_fd < 0;
  while (!failed && !m.stopping.load()) {
    pollfd fds[2] = {{m.listen_fd, POLLIN, 0}, {m.wake_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    if (m.stopping.load() || (fds[1].revents & POLLIN) != 0) break;
    if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) {
      failed = true;
      break;
    }
    if ((fds[0].revents & POLLIN) == 0) continue;
    std::unique_lock lock(m.mu);
    m.makeRoom(lock);
    if (m.stopping.load()) break;
    const int fd = ::accept4(m.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      continue;  // a connection that went away before it was taken, or a signal
    }
    auto c = std::make_shared<LiveConnection>();
    c->fd = fd;
    c->accepted = ListenClock::now();
    m.workers.push_back({c, std::thread([&m, c] { m.serve(c); })});
  }
  m.closeAll();
  // Connections still waiting in the backlog are refused now, not left open
  // until the listener is destroyed.
  if (m.listen_fd >= 0) ::close(m.listen_fd);
  m.listen_fd = -1;
  return !failed || m.stopping.load();
}

void Listener::Stop() {
  impl_->stopping.store(true);
  impl_->http.SetListening(INVALID_SOCKET);
  if (impl_->wake_fd >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(impl_->wake_fd, &one, sizeof one);
  }
  impl_->slot_freed.notify_all();
}

}  // namespace tarvo::dashboard
