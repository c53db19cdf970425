// A loopback HTTPS server for tests of code that downloads: it listens on
// 127.0.0.1 at a free port with a certificate made for it when it starts
// (valid for 127.0.0.1 and localhost, trusted by nothing but the CA file it
// hands out), answers the paths a test registers and records every request.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/download/download.h"

namespace tarvo::httpstest {

struct Request {
  std::string path;  // without the query
  std::string host;  // the Host header
  // Header names lower-cased; a repeated header keeps its first value.
  std::map<std::string, std::string> headers;

  bool Has(const std::string& lower_name) const { return headers.contains(lower_name); }
  std::string Header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct Reply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // When set, the status and headers are sent and the body is held back
  // this long (or until the server stops), then the connection is dropped:
  // a stalled transfer.
  std::chrono::milliseconds stall{0};
};

using Handler = std::function<Reply(const Request&)>;

class Server {
 public:
  // Starts listening; a server that cannot start fails the test that made it.
  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const;
  // "https://127.0.0.1:<port>" followed by path.
  std::string URL(std::string_view path = "") const;
  // The same server under another name of this host ("localhost").
  std::string URLAt(std::string_view host, std::string_view path = "") const;
  // The PEM file of the server's certificate.
  const std::string& ca_file() const;
  // Client options that trust this server and nothing else.
  download::Options ClientOptions() const;

  // Answers an exact path (the query is not part of it). A path nobody
  // registered answers 404.
  void Handle(const std::string& path, Handler handler);
  void Serve(const std::string& path, std::string body, int status = 200);
  void Redirect(const std::string& path, std::string location, int status = 302);

  // Every request so far, in the order they arrived.
  std::vector<Request> Requests() const;
  // The requests for one path.
  std::vector<Request> RequestsFor(std::string_view path) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarvo::httpstest
