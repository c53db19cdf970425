// The route matcher: decides which server routes of the store serve an HTTP
// client call. Methods and paths are normalised; a call links to a route only
// when its whole path matches once known bases are taken off: the client's
// own base (when the call records one) and the server's known prefix (the
// prefix a route records it was mounted under, or the one all the routes of
// its repository share, each with a version segment right below it). A
// literal segment never meets a different literal: a call with extra
// leading segments, or one that shares only the route's tail, links to
// nothing. The cascade: the plain keys under a version guard, the
// lower-cased keys of routes that ignore case, then literal client segments
// against parameter segments of server routes, which a literal meets only
// where no server route has that literal at that place (`/auth/oauth/APPLE`
// meets `/auth/oauth/:provider` unless some route is `/auth/oauth/APPLE…`;
// the vocabulary's match_literal_against_params lifts that condition), and
// never when two templates fit.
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
  // The routes of facts that keep accepts, each under its whole path and
  // under what is left of it below each leading segment of its known prefix.
  RouteIndex IndexRoutesWhere(std::span<const facts::Fact> facts,
                              const std::function<bool(const facts::Fact&)>& keep) const;
  // prefix_segments: how many leading segments of the reference's path are
  // a known prefix that a client's base may stand for.
  void IndexServerRef(RouteIndex& index, RouteRef ref, size_t prefix_segments = 0) const;
  PathSuffixSet IndexServerPathSuffixes(std::span<const facts::Fact> facts) const;
  bool ClientPathHasServer(const PathSuffixSet& set, std::string_view path) const;

  // The key paths of a server path: the whole path, then what is left below
  // each of its first prefix_segments segments (never nothing, never a
  // parameter first).
  std::vector<std::string> ServerKeyPaths(std::string_view path, size_t prefix_segments) const;

  // Lookups take the client path normalised and slash-prefixed and the
  // method normalised.
  Lookup LookupClientMatchesDetailed(const RouteIndex& index, std::string_view path,
                                     std::string_view method) const;
  // The same for a call whose client records its base (normalised, ""
  // for none): the base and the path first, then the path alone, under the
  // version the base names.
  Lookup LookupClientCall(const RouteIndex& index, std::string_view path, std::string_view base,
                          std::string_view method) const;
  std::pair<std::vector<RouteRef>, std::string> LookupClientMatches(const RouteIndex& index,
                                                                    std::string_view path,
                                                                    std::string_view method) const;
  // Nothing matches, but something would with every version segment left
  // out on both sides.
  bool ServedAtAnotherVersion(const RouteIndex& index, std::string_view path, std::string_view method,
                              std::string_view base = "") const;

  // Whether an absolute URL's host may be one of the cluster's services: a
  // loopback name, a name whose first label is a repository of the index,
  // or a name the vocabulary aliases. A call to any other host calls a
  // service outside the cluster.
  bool ServesHost(const RouteIndex& index, std::string_view host) const;

  // The repository label configured for a service name, and true; "" and
  // false for an empty name or a missing or empty alias.
  std::pair<std::string, bool> ServiceAlias(std::string_view name) const;

 private:
  struct KeyPath {
    std::string path;
    size_t taken = 0;  // the leading segments it leaves out
  };
  std::vector<KeyPath> keyPaths(std::string_view path, size_t prefix_segments) const;
  // The leading segments each key path of a path leaves out: none, then
  // each of its known prefix's that leaves a literal first.
  static std::vector<size_t> keyTakes(std::span<const std::string_view> segs, size_t prefix_segments);
  // A route's reference and the segments of its known prefix.
  struct KeyedRef {
    RouteRef ref;
    size_t prefix = 0;
  };
  // Records, once every route's parameter parents are known, where a
  // route has a literal segment right below one of them.
  void indexLiteralPlaces(RouteIndex& index, std::span<const KeyedRef> refs) const;
  std::vector<KeyedRef> keyedRefs(std::span<const facts::Fact> facts,
                                  const std::function<bool(const facts::Fact&)>& keep) const;
  // The keys of path under method in one key space ("" for the plain one),
  // each with the version of the segments it leaves out.
  void serverKeys(std::string_view path, size_t prefix_segments, std::string_view space, std::string_view method,
                  std::vector<RouteIndex::Key>& keys) const;
  // One client path in one key space: the references of the first method
  // of the cascade that has any under the client's version.
  Lookup wholeClientMatches(const RouteIndex& index, std::string_view path, std::string_view method,
                            std::string_view version, std::string_view space) const;
  // The parameter stage: the client path with the parameters of one of
  // the index's path shapes of its length put over its literals, looked
  // up whole; a literal where a server route has it is never a parameter's.
  // No references (and no key) when nothing fits.
  Lookup paramClientMatches(const RouteIndex& index, std::string_view path, std::string_view method,
                            std::string_view version) const;
  // The cascade for one client path.
  Lookup lookupPath(const RouteIndex& index, std::string_view path, std::string_view method,
                    std::string_view version) const;

  std::shared_ptr<const vocab::Set> v_;
};

}  // namespace tarvo::routeindex
