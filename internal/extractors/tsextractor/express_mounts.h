// The mounts an Express-style file writes: `parent.use(path, child)`, the
// same without a path (which mounts at the parent's own path, as Express
// defines), a router factory called in place of the child, and the `.use`
// calls chained onto a router's construction (`Router().use(a).use('/b', b)`),
// including a router made where it is exported (`export default Router()`).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::tsextractor::routes {

// One `parent.use(...)` that can mount a router.
struct mountCall {
  size_t pos = 0;  // byte offset of the call, for text order
  std::string parent;
  std::string prefix;       // the raw path argument, not cleaned; empty without one
  std::string child;        // the mounted router, or the called factory
  bool child_call = false;  // written as `child()`
};

struct fileMounts {
  std::vector<mountCall> plain;    // children named as such, in text order
  std::vector<mountCall> factory;  // children written as factory calls, in text order
  // The names given to routers made in an export statement, in text order.
  // They are no identifiers of the file, so they never meet one.
  std::vector<std::string> exported_routers;
};

// The top-level arguments of a call's argument text (between its
// parentheses), each trimmed: commas inside brackets, strings and templates
// do not split.
std::vector<std::string_view> splitArguments(std::string_view args);

// Every mount of the file. A `use` with a path mounts every router among
// its arguments there (`router.use('/v1', checkAuth, apiToken, v1Router)`:
// middleware before a router is no router, and resolves to none). `app.use('/x', make())` is in both lists, as the
// call can mount the router make returns or a router named make.
fileMounts collectMounts(std::string_view src);

}  // namespace tarvo::tsextractor::routes
