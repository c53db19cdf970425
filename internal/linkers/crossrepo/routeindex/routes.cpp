/*
 * Decides which facts count as server routes, names them, and holds the vocabulary those decisions
 * use. One shared test covers kind, role, type and method; the public predicates add a repository,
 * a path that is not generic, or both. A route can therefore be indexed without being linkable.
 */
#include <algorithm>
#include <array>

#include "internal/linkers/crossrepo/routeindex/matcher.h"

namespace tarvo::routeindex {

namespace {

// Route types that never serve HTTP calls.
constexpr std::array<std::string_view, 6> kNonRoutableTypes = {
    "page", "layout", "error", "loading", "router_config", "engine_mount"};

// An unlisted type passes, and so does an empty one, so a route with no type is routable.
bool IsRoutableType(std::string_view type) {
  if (type == "graphql") return false;
  for (std::string_view t : kNonRoutableTypes) {
    if (t == type) return false;
  }
  return true;
}

// Frameworks whose routing compares literal segments without regard to case.
constexpr std::array<std::string_view, 2> kCaselessFrameworks = {"aspnetcore", "razorpages"};

// Kind, role, type and method: what every server-side test shares. A mock
// server's route (a test double) serves no real call.
bool IsServerSideRoute(const facts::Fact& fact) {
  // A missing method normalizes to empty and fails here, as USE or ALL do.
  return fact.kind == "route" && fact.PropString("role") != "client" && !fact.PropBool("test_double") &&
         IsRoutableType(fact.PropString("type")) && !NormalizeMethod(fact.PropString("method")).empty();
}

}  // namespace

Matcher::Matcher(vocab::Set v) : v_(std::make_shared<const vocab::Set>(std::move(v))) {}
// The pointer must not be null, since the methods dereference it without a check.
Matcher::Matcher(std::shared_ptr<const vocab::Set> v) : v_(std::move(v)) {}

// The method is used as given, so callers must normalize it first to get equal identities. NUL
// separators keep the three parts apart.
std::string RouteIdentity(std::string_view repo, std::string_view method, std::string_view name) {
  std::string id;
  id.reserve(repo.size() + method.size() + name.size() + 2);
  id += repo;
  id += '\0';
  id += method;
  id += '\0';
  id += name;
  return id;
}

std::string RouteIdentity(const facts::Fact& fact) {
  return RouteIdentity(fact.repo, NormalizeMethod(fact.PropString("method")), fact.name);
}

// Returns a view into identity, which must outlive it. Without a separator, find gives npos and
// the whole text is returned.
std::string_view RepoFromIdentity(std::string_view identity) {
  return identity.substr(0, identity.find('\0'));
}

bool IsDocumentRoute(const facts::Fact& fact) { return fact.PropString("source") == "openapi"; }

bool IgnoresCase(const facts::Fact& fact) {
  // The comparison is exact, so a framework name in another case is treated as case-sensitive
  // routing.
  const std::string_view framework = fact.PropString("framework").view();
  return std::find(kCaselessFrameworks.begin(), kCaselessFrameworks.end(), framework) != kCaselessFrameworks.end();
}

bool IsIndexedServerRoute(const facts::Fact& fact) { return !fact.repo.empty() && IsServerSideRoute(fact); }

bool Matcher::IsServableRoute(const facts::Fact& fact) const {
  // Only the route's own name is judged here; a gateway path does not make a generic route
  // servable.
  return IsServerSideRoute(fact) && !IsGenericPath(NormalizePath(fact.name));
}

bool Matcher::IsLinkable(const facts::Fact& fact) const { return !fact.repo.empty() && IsServableRoute(fact); }

// The path from the name comes first, and a gateway path follows only if one is set. Equal paths
// are not merged.
std::vector<std::string> Matcher::ServerPaths(const facts::Fact& fact) const {
  std::vector<std::string> out{NormalizePath(fact.name)};
  const base::Str& gateway = fact.PropString("gateway_path");
  if (!gateway.empty()) out.push_back(NormalizePath(gateway));
  return out;
}

std::pair<std::string, bool> Matcher::ServiceAlias(std::string_view name) const {
  if (name.empty()) return {"", false};
  auto it = v_->service_aliases.find(std::string(name));
  if (it == v_->service_aliases.end() || it->second.empty()) return {"", false};
  return {it->second, true};
}

}  // namespace tarvo::routeindex
