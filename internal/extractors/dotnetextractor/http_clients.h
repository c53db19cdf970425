// The string resolver of one C# file, shared by the HTTP-client scan and the
// conventional-route scan (both in this package): the file's table of
// literal fields, constants, properties and top-level variables, the local
// bindings of a function body, and the resolution of an argument expression
// (literals, names, "+" chains, interpolations) into text. Also the client
// path normaliser. Defined in http_clients.cpp.
#pragma once

#include <tree_sitter/api.h>

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/dotnetextractor/scaffold.h"
#include "internal/extractors/dotnetextractor/walker.h"

namespace tarvo::dotnetextractor {

// One of the six node kinds that open a scope of local bindings (methods,
// constructors, accessors, local functions, lambdas, operators).
bool isFunctionScope(TSNode node);

// The per-file state of the client scan; the conventional scan uses its
// resolver part (literals, localsOf, resolve, interpolated).
struct httpClientScan {
  std::string_view src;
  std::string file;
  std::string dir;
  StringMap literals;  // variable or property name to text
  StringSet clients;   // names the file declares with the type HttpClient
  std::vector<clientCall> calls;

  // Fills the literal table from a depth-first pass that does not enter
  // function scopes; a later entry for a name replaces an earlier one.
  void collectLiterals(TSNode node);
  // Fills clients: every field, property, parameter or local of the file
  // whose declared type is HttpClient.
  void collectClientNames(TSNode root);
  // Whether the receiver of a client method is an HTTP client: a name the
  // file declares as HttpClient, a name that says so ("http" or "client" in
  // it: _httpClient, Http, apiClient) or the result of a call that makes one
  // (factory.CreateClient("x")). A static call (SecureStorage.GetAsync) or
  // any other object that happens to have such a method is none.
  bool clientReceiver(TSNode receiver) const;
  // The variables of the whole scope node (nested functions included) that
  // resolve, each against the bindings found before it.
  StringMap localsOf(TSNode scope) const;
  // (text, found) of an expression; locals may be null. A long "+" chain is
  // evaluated with an explicit stack.
  std::pair<std::string, bool> resolve(TSNode expr, const StringMap* locals) const;
  std::pair<std::string, bool> interpolated(TSNode node, const StringMap* locals) const;
  // Visits every invocation with the bindings of its innermost function.
  void walk(TSNode node, const StringMap* locals);
  void registration(TSNode invocation, const StringMap* locals);
};

// The bindings of one function scope, computed on first use: most scopes
// hold no call that needs them, and computing each nested scope's table up
// front would cost the square of the nesting depth.
struct lazyScopeLocals {
  const httpClientScan* scan = nullptr;
  TSNode scope{};                  // absent: the bindings are outer
  const StringMap* outer = nullptr;
  mutable std::optional<StringMap> table;
  const StringMap* get() const {
    if (ts_node_is_null(scope)) return outer;
    if (!table) table = scan->localsOf(scope);
    return &*table;
  }
};

// Walks the tree from root, giving fn every node together with the lazy
// bindings of its innermost function scope (outside any function: locals).
// No recursion.
template <class Fn>
void walkWithScopes(const httpClientScan& scan, TSNode root, const StringMap* locals, Fn&& fn) {
  if (ts_node_is_null(root)) return;
  std::deque<lazyScopeLocals> store;
  store.push_back(lazyScopeLocals{&scan, TSNode{}, locals, std::nullopt});
  std::vector<std::pair<TSNode, const lazyScopeLocals*>> stack{{root, &store.back()}};
  while (!stack.empty()) {
    auto [node, bound] = stack.back();
    stack.pop_back();
    if (isFunctionScope(node)) {
      store.push_back(lazyScopeLocals{&scan, node, nullptr, std::nullopt});
      bound = &store.back();
    }
    fn(node, *bound);
    std::vector<TSNode> kids = csNamedChildren(node);
    for (size_t i = kids.size(); i > 0; --i) stack.emplace_back(kids[i - 1], bound);
  }
}

// (path, usable): scheme and host dropped, query and fragment cut, one
// leading "/" ensured and one trailing "/" dropped; a path of placeholders
// only (or "/") is not usable.
std::pair<std::string, bool> normalizeClientPath(std::string_view text);

}  // namespace tarvo::dotnetextractor
