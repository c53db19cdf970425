/*
 * Runs an HTTPS server on its own thread for the life of a Server object. The constructor writes
 * the certificate and key to a temporary directory, binds a port, starts the accept loop and waits
 * until it runs. Each GET request goes through Impl::Answer, which records it and calls the
 * handler stored for its path. Tests register handlers and read the records from their own thread,
 * so both containers are guarded by one mutex. The destructor ends stalled replies, joins the
 * thread and removes the directory.
 */
#include "internal/download/httpstest/server.h"

#include <httplib.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "internal/base/utf8.h"
#include "internal/download/httpstest/cert.h"

namespace tarvo::httpstest {
namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "httpstest: %s\n", what.c_str());
  std::abort();
}

std::string WriteFile(const std::string& dir, const char* name, const std::string& bytes) {
  const std::string path = dir + "/" + name;
  // The temporary stream is closed at the end of this statement, so the file is fully written
  // before its path is returned.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

}  // namespace

struct Server::Impl {
  std::string dir;
  std::string ca_file;
  std::unique_ptr<httplib::SSLServer> http;
  std::thread loop;
  int port = 0;
  // Atomic because the destructor sets it while stalled replies poll it on server threads, without
  // taking mu.
  std::atomic<bool> stopping{false};

  // Guards handlers and requests. The other members are set up before the accept loop starts.
  mutable std::mutex mu;
  std::map<std::string, Handler> handlers;
  std::vector<Request> requests;

  void Answer(const httplib::Request& in, httplib::Response& out) {
    Request req;
    req.path = in.path;
    req.host = in.get_header_value("Host");
    for (const auto& [name, value] : in.headers) req.headers.emplace(base::ascii_lower(name), value);
    Handler handler;
    {
      std::lock_guard lock(mu);
      requests.push_back(req);
      // The handler is copied out and called after the lock is released. It may therefore call
      // Handle or Requests itself without deadlock, and a slow handler does not hold up other
      // requests.
      if (auto it = handlers.find(req.path); it != handlers.end()) handler = it->second;
    }
    Reply reply = handler ? handler(req) : Reply{404, "not found\n", {}, {}};
    out.status = reply.status;
    for (const auto& [name, value] : reply.headers) out.set_header(name, value);
    if (reply.stall.count() > 0) {
      const auto until = std::chrono::steady_clock::now() + reply.stall;
      // A provider is used so that the headers can go out before any body exists. Returning false
      // makes httplib give up on the response, so the client sees a broken transfer; reply.body is
      // not sent on this path.
      out.set_chunked_content_provider("application/octet-stream", [this, until](size_t, httplib::DataSink&) {
        while (!stopping && std::chrono::steady_clock::now() < until) {
          // Short sleeps let a stall of many seconds end within about 10 ms once stopping is set.
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
      });
      return;
    }
    out.set_content(reply.body, "application/octet-stream");
  }
};

Server::Server() : impl_(std::make_unique<Impl>()) {
  // mkdtemp replaces the six X characters in place, so it needs this writable string, which then
  // holds the real path.
  std::string tmpl = (std::filesystem::temp_directory_path() / "tarvo-httpstest-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) Fail("cannot make a temporary directory");
  impl_->dir = tmpl;
  const Certificate cert = MakeLoopbackCertificate();
  impl_->ca_file = WriteFile(impl_->dir, "cert.pem", cert.cert_pem);
  const std::string key_file = WriteFile(impl_->dir, "key.pem", cert.key_pem);

  impl_->http = std::make_unique<httplib::SSLServer>(impl_->ca_file.c_str(), key_file.c_str());
  if (!impl_->http->is_valid()) Fail("the TLS server does not accept its certificate");
  // One pattern takes the GET paths and Answer looks them up per request, so a test can register
  // handlers after the server has started.
  impl_->http->Get(".*", [impl = impl_.get()](const httplib::Request& in, httplib::Response& out) {
    impl->Answer(in, out);
  });
  // Binding happens here, before the thread starts, so the port is known by the time the
  // constructor returns.
  impl_->port = impl_->http->bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) Fail("cannot listen on 127.0.0.1");
  impl_->loop = std::thread([impl = impl_.get()] { impl->http->listen_after_bind(); });
  // stop() only reaches a server whose accept loop runs.
  while (!impl_->http->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Server::~Server() {
  // Set before stop() and join(): a reply still stalling would otherwise keep its thread, and so
  // this destructor, waiting for the rest of the stall.
  impl_->stopping = true;
  impl_->http->stop();
  impl_->loop.join();
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  std::filesystem::remove_all(impl_->dir, ec);
}

int Server::port() const { return impl_->port; }

std::string Server::URL(std::string_view path) const { return URLAt("127.0.0.1", path); }

std::string Server::URLAt(std::string_view host, std::string_view path) const {
  return fmt::format("https://{}:{}{}", host, impl_->port, path);
}

const std::string& Server::ca_file() const { return impl_->ca_file; }

download::Options Server::ClientOptions() const {
  download::Options o;
  o.ca_file = impl_->ca_file;
  return o;
}

void Server::Handle(const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mu);
  // Registering a path again replaces its handler for later requests.
  impl_->handlers[path] = std::move(handler);
}

void Server::Serve(const std::string& path, std::string body, int status) {
  Handle(path, [body = std::move(body), status](const Request&) { return Reply{status, body, {}, {}}; });
}

void Server::Redirect(const std::string& path, std::string location, int status) {
  Handle(path, [location = std::move(location), status](const Request&) {
    return Reply{status, "", {{"Location", location}}, {}};
  });
}

std::vector<Request> Server::Requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

std::vector<Request> Server::RequestsFor(std::string_view path) const {
  std::vector<Request> out;
  // Requests() returns a copy, so its elements can be moved from without touching the server's
  // record.
  for (auto& r : Requests()) {
    if (r.path == path) out.push_back(std::move(r));
  }
  return out;
}

}  // namespace tarvo::httpstest
