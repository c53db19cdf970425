/*
 * Renames Python gRPC client routes in two passes over one snapshot of the store's routes. The
 * first pass indexes the server routes by short service name and by full name; the second looks
 * each client route up in those tables and builds its replacement. Only then is the store changed,
 * by one removal and one add. Finishing the index first lets a client match a server stored after
 * it.
 */
#include "internal/linkers/binders/grpcclientfqn/grpcclientfqn.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tarvo::binders::grpcclientfqn {

namespace {

using base::Str;
using StrSet = std::unordered_set<Str, base::StrHash, base::StrEq>;
template <class V>
using StrMap = std::unordered_map<Str, V, base::StrHash, base::StrEq>;

bool IsRewrittenSource(std::string_view source) { return source == "python-grpc-client"; }

// A name without a dot comes back whole, so a service with no package is its own short name.
std::string_view AfterLastDot(std::string_view s) {
  const size_t dot = s.rfind('.');
  return dot == std::string_view::npos ? s : s.substr(dot + 1);
}

}  // namespace

base::Status Binder::Bind(const base::Context&, facts::Store& store) {
  const std::vector<facts::Fact> routes = store.ByKind("route");

  StrMap<Str> service_by_short;
  StrSet ambiguous;
  StrMap<StrSet> methods_by_service;
  for (const facts::Fact& f : routes) {
    if (f.PropString("type") != "grpc" || f.PropString("role") != "server") continue;
    const Str& qualified = f.PropString("rpc_service");
    if (qualified.empty()) continue;
    const Str short_name(AfterLastDot(qualified));
    auto [it, fresh] = service_by_short.try_emplace(short_name, qualified);
    // Only a different full name makes a short name ambiguous: acme.users.UserService and
    // acme.admin.UserService clash on UserService, while one service with several routes does not.
    if (!fresh && it->second != qualified) ambiguous.insert(short_name);
    const Str& method = f.PropString("rpc_method");
    if (!method.empty()) methods_by_service[qualified].insert(method);
  }

  std::vector<facts::Fact> replacements;
  for (const facts::Fact& f : routes) {
    if (!IsRewrittenSource(f.PropString("source"))) continue;
    facts::Fact copy = f;
    const Str& short_name = f.PropString("grpc_service_short");
    const Str& method = f.PropString("rpc_method");
    if (!short_name.empty() && !method.empty() && !ambiguous.contains(short_name)) {
      const auto svc = service_by_short.find(short_name);
      if (svc != service_by_short.end()) {
        const auto methods = methods_by_service.find(svc->second);
        if (methods != methods_by_service.end() && methods->second.contains(method)) {
          // SetProp copies the shared props table first, so the stored fact
          // being replaced keeps its own.
          copy.name = "/" + svc->second.str() + "/" + method.str();
          copy.SetProp("rpc_service", svc->second);
        }
      }
    }
    // Copies that keep their name are added too, because the removal below drops every route of
    // this source.
    replacements.push_back(std::move(copy));
  }
  if (replacements.empty()) return {};

  store.RemoveWhere(
      [](const facts::Fact& f) { return f.kind == "route" && IsRewrittenSource(f.PropString("source")); });
  store.Add(std::move(replacements));
  return {};
}

}  // namespace tarvo::binders::grpcclientfqn
