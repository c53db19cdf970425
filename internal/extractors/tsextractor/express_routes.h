// Server routes declared on Express-style application and router objects
// (Express, Fastify, Hono, Koa and Express routers), read from a file's
// text: which identifiers name an application or a router, which routers
// are mounted onto an application within the file, and the verb calls with
// a literal path on the objects an application reaches.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/tsextractor/text_scan.h"

namespace tarvo::tsextractor::routes {

// What one identifier of a file denotes.
struct serverBinding {
  std::string framework;  // "express", "fastify", "hono" or "koa"
  bool is_router = false;
  std::string prefix;    // where its routes are reachable; empty for an application
  bool mounted = false;  // reachable from an application of the file
};

// Declared variable name (case-sensitive) to what it denotes.
using ServerBindings = std::map<std::string, serverBinding, std::less<>>;

// Applications (also one held in an object's property, `app: express()`,
// `this.app = express()`, and a name taken from such a property, `const app
// = server.app`), then routers, then the mounts in one pass in text order: a
// router mounted onto a router that is not (yet) mounted stays unmounted,
// and only a router's first effective mount counts.
ServerBindings serverBindings(std::string_view src);

// One route a file declares on an Express-style object: `recv.get(path, ...)`,
// or one verb of `recv.route(path).get(...).post(...)`.
struct routeCall {
  size_t pos = 0;  // of the receiver, or of the chained verb's "."
  std::string receiver;
  std::string verb;     // upper case
  std::string path;     // the raw literal
  std::string handler;  // the last argument when it names a function (`getFlows`, `users.list`); "" otherwise
};

// The file's route calls in text order (a chain's verbs in their order).
std::vector<routeCall> collectRouteCalls(std::string_view src);

// The path a route call serves below prefix: a router's own root ("/") is
// the prefix itself; none when the result is only the root.
std::optional<std::string> servedRoutePath(std::string_view prefix, std::string_view raw);

// The server route facts of the file's mounted objects, in match order.
FactList extractServerRouteFacts(std::string_view src, std::string_view file);

// The trimmed path when it is a route path worth recording: it begins with
// "/" and is more than slashes and asterisks.
std::optional<std::string> cleanServerPath(std::string_view raw);

}  // namespace tarvo::tsextractor::routes
