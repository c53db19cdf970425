// Outbound calls as client routes: HTTP requests through requests, httpx and
// aiohttp (httpclient.cpp; the walker's members are declared with pyWalker)
// and calls through generated gRPC stubs (grpcpy.cpp).
#pragma once

#include <tree_sitter/api.h>

#include <string>
#include <string_view>

#include "internal/extractors/pythonextractor/walker.h"

namespace tarvo::pythonextractor {

// "requests", "httpx", "aiohttp".
const StringSet& pyHTTPLibraries();
// The qualified names of the client constructors.
const StringSet& pyHTTPClientConstructors();
// Attribute name to HTTP method.
const StringMap& pyHTTPVerbs();

// The part of a qualified name before its first ".".
std::string_view libraryOf(std::string_view qualified);

// The request path of a URL expression, "{}" for every piece not written in
// the source, and the host with its port (user info dropped) when the URL has
// a scheme.
struct pyRequestTarget {
  std::string path;
  std::string host;
  bool found = false;
};
pyRequestTarget pyRequestPath(TSNode node, std::string_view src);

// The gRPC client route facts of one file: calls on variables bound to a
// generated stub.
FactVec extractPyGRPCClientFacts(std::string_view src, std::string_view relFile);

}  // namespace tarvo::pythonextractor
