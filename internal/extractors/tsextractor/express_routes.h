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

// Applications, then routers, then the mounts in one pass in text order: a
// router mounted onto a router that is not (yet) mounted stays unmounted,
// and only a router's first effective mount counts.
ServerBindings serverBindings(std::string_view src);

// The server route facts of the file's mounted objects, in match order.
FactList extractServerRouteFacts(std::string_view src, std::string_view file);

// The trimmed path when it is a route path worth recording: it begins with
// "/" and is more than slashes and asterisks.
std::optional<std::string> cleanServerPath(std::string_view raw);

}  // namespace tarvo::tsextractor::routes
