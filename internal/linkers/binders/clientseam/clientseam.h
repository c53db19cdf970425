// The client-seam binder: Go services reach other services through small
// wrapper functions of their own that build requests with the standard HTTP
// library. Every Go function that reaches an HTTP primitive, directly or
// through functions of its own repository, is a seam; each recorded call
// with a literal path into a seam becomes an HTTP client route.
//
// The extractor leaves the recorded calls on the calling symbol as the
// transient prop `client_path_calls` (callee, path and the method the call
// states, joined by zero bytes), and on a function that sets one method on
// the requests it makes that method as the transient prop `sets_method`; a
// call that states no method calls its seam's, else GET. This binder
// removes both from every symbol, so they never reach the written facts.
#pragma once

#include <string>
#include <unordered_set>

#include "pkg/plugin/plugin.h"

namespace tarvo::binders::clientseam {

// The calls that perform a request.
bool IsHTTPPrimitive(std::string_view target);

// Key of a symbol in the reaching set: repository label, a zero byte, name.
std::string SymbolKey(std::string_view repo, std::string_view name);

// Every symbol that reaches an HTTP primitive through a chain of "calls"
// relations inside its repository, as SymbolKey texts.
std::unordered_set<std::string> reachesHTTP(const facts::FactList& facts);

class Binder : public plugin::Binder {
 public:
  base::Status Bind(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "client-seam"; }
  plugin::BindStage Stage() override { return plugin::kBindPreLink; }
};

}  // namespace tarvo::binders::clientseam
