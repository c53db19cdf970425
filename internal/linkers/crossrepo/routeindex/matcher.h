// The route matcher: decides which server routes of the store serve an HTTP
// client call. Methods and paths are normalised, server routes are indexed by
// path suffix and method, and a client call is looked up through a fixed
// cascade: suffix keys from the longest to the shortest under a version
// guard, then, when the vocabulary allows it, literal client segments
// against parameter segments of server routes.
//
// A Matcher holds only the linking vocabulary, which nothing changes after
// start-up, so one value may serve several threads; the indexes it builds
// belong to their callers.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/facts/fact.h"
#include "internal/linkers/crossrepo/routeindex/index.h"
#include "internal/linkers/vocab/vocab.h"

namespace tarvo::routeindex {

// The method upper-cased and trimmed; "" for the empty text and for "ALL",
// "USE", "DRAW" and "MIDDLEWARE", which name no concrete verb. "*" means any
// method.
std::string NormalizeMethod(std::string_view method);

// Repository label, zero byte, normalised method, zero byte, raw name: names
// a route regardless of file and line, alike for client calls and servers.
std::string RouteIdentity(const facts::Fact& fact);
std::string RouteIdentity(std::string_view repo, std::string_view method, std::string_view name);
// The text up to the first zero byte (all of it when there is none).
std::string_view RepoFromIdentity(std::string_view identity);

// Whether the fact may enter the route index: a server-side route with a
// repository and a concrete method, of a type that serves HTTP calls.
bool IsIndexedServerRoute(const facts::Fact& fact);

// Whether only an API document declares the route (source "openapi").
bool IsDocumentRoute(const facts::Fact& fact);
// Whether the route's framework matches literal segments without regard to
// case: ASP.NET controllers, minimal APIs and Razor pages.
bool IgnoresCase(const facts::Fact& fact);

// True for a normalised path of exactly one segment and no parameter.
bool SingleSegmentPath(std::string_view path);

// The matched server references of a lookup, the key that matched (the
// client path itself when nothing did), and whether the parameter stage
// found them.
struct Lookup {
  std::vector<RouteRef> refs;
  std::string key;
  bool via_param = false;
};

class Matcher {
 public:
  explicit Matcher(vocab::Set v);
  explicit Matcher(std::shared_ptr<const vocab::Set> v);

  const vocab::Set& Vocab() const { return *v_; }

  // Trimmed; trailing slashes dropped (a lone "/" kept); a format extension
  // stripped from the last segment; parameter segments (":id", "{id}",
  // "<id>", "[id]") become "{}". Case, query strings and inner repeated
  // slashes are kept.
  std::string NormalizePath(std::string_view path) const;
  // The normalised name, then the normalised gateway path when there is one.
  std::vector<std::string> ServerPaths(const facts::Fact& fact) const;

  // A server-side route that can serve a client call: like an indexed
  // route, but with no repository test and never on a generic path.
  bool IsServableRoute(const facts::Fact& fact) const;
  // A servable route with a repository.
  bool IsLinkable(const facts::Fact& fact) const;
  // The root, the empty path, or one segment the vocabulary calls generic;
  // never a path with a parameter.
  bool IsGenericPath(std::string_view path) const;

  // The indexed server routes of facts (IsIndexedServerRoute).
  RouteIndex IndexServerRoutes(std::span<const facts::Fact> facts) const;
  // The routes of facts that keep accepts, under their suffix keys, and
  // each repository's routes right below its mount prefix (the leading
  // segments all its routes share, such as /api) under their last segment,
  // for one-segment client paths.
  RouteIndex IndexRoutesWhere(std::span<const facts::Fact> facts,
                              const std::function<bool(const facts::Fact&)>& keep) const;
  void IndexServerRef(RouteIndex& index, RouteRef ref) const;
  PathSuffixSet IndexServerPathSuffixes(std::span<const facts::Fact> facts) const;
  bool ClientPathHasServer(const PathSuffixSet& set, std::string_view path) const;

  // The suffix keys of the path, longest first, down to the vocabulary's
  // minimum of shared segments; the path alone when it is shorter.
  std::vector<std::string> PathMatchKeys(std::string_view path) const;

  // Lookups take the client path normalised and slash-prefixed and the
  // method normalised.
  Lookup LookupClientMatchesDetailed(const RouteIndex& index, std::string_view path,
                                     std::string_view method) const;
  std::pair<std::vector<RouteRef>, std::string> LookupClientMatches(const RouteIndex& index,
                                                                    std::string_view path,
                                                                    std::string_view method) const;
  // Nothing matches under the version guard, but something would without it.
  bool ServedAtAnotherVersion(const RouteIndex& index, std::string_view path,
                              std::string_view method) const;

  // The repository label configured for a service name, and true; "" and
  // false for an empty name or a missing or empty alias.
  std::pair<std::string, bool> ServiceAlias(std::string_view name) const;

 private:
  std::vector<std::string> pathSuffixes(std::string_view path) const;
  // The suffix keys of path under method, each with its version.
  void suffixKeys(std::string_view path, std::string_view method, std::vector<RouteIndex::Key>& keys) const;
  void indexMountKeys(RouteIndex& index, std::span<const RouteRef> shallow) const;
  // space: the marker of the key space looked in ("" for the plain one).
  Lookup suffixClientMatches(const RouteIndex& index, std::string_view path, std::string_view method,
                             bool version_guard, std::string_view space) const;
  Lookup exactClientMatches(const RouteIndex& index, std::string_view path, std::string_view method,
                            std::string_view space) const;
  // A one-segment path against the routes one segment below their
  // repository's mount prefix, under the very method, from one repository.
  Lookup mountClientMatches(const RouteIndex& index, std::string_view path, std::string_view method) const;
  Lookup paramClientMatches(const RouteIndex& index, std::string_view path,
                            std::string_view method) const;
  size_t MinSharedSegments() const;

  std::shared_ptr<const vocab::Set> v_;
};

}  // namespace tarvo::routeindex
