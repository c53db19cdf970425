// The pieces of the Play routes reader that the tests drive apart from the
// file system: the reading of one routes file from any byte source, and the
// path, handler and router-name rules the route facts are built with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/io.h"

namespace tarvo::scalaextractor {

struct playRoute {
  std::string method;   // as written
  std::string path;     // as written
  std::string handler;  // the rest of the line, trimmed
  int line = 0;
};

struct playInclude {
  std::string prefix;  // as written
  std::string router;  // the router class, such as admin.Routes
  int line = 0;
};

struct playRoutesFile {
  std::string rel;  // conf/routes or conf/<name>.routes
  std::vector<playRoute> routes;
  std::vector<playInclude> includes;
};

// The routes and includes of one routes file, line by line. A read error
// ends the read: it is logged under rel and what was read before it is
// kept.
playRoutesFile parsePlayRoutes(base::ByteSource& source, std::string_view rel);

// The key a router class mounts: admin.Routes and controllers.admin.Routes
// give "admin", api.routes gives "api".
std::string playRouterStem(std::string_view router);
// Typed parameters ($id<[0-9]+>) and wildcards (*file) in the shared ":name"
// form, with a leading "/".
std::string normalizePlayPath(std::string_view path);
// The handler without its parameter list.
std::string normalizePlayHandler(std::string_view handler);
// The path under a mount prefix, unless it already starts with the prefix's
// segments.
std::string composePlayPath(std::string_view prefix, std::string_view path);

}  // namespace tarvo::scalaextractor
