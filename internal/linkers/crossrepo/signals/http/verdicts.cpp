/*
 * Joins client calls to server routes by two paths. ClientRouteMatches and
 * UnmatchedClientRouteKeys run resolveCall against the index of server routes and split on its
 * outcome, while ServerRouteVerdicts and CallersOf go through routesCalledBy and an index of
 * servable routes. Both paths compare route identity strings, so RefIdentity has to build the same
 * text from an index reference as RouteIdentity builds from the route's own fact. Nothing is kept
 * between calls.
 */
#include "internal/linkers/crossrepo/signals/http/verdicts.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "internal/linkers/crossrepo/signals/http/resolve.h"

namespace tarvo::signals::http {

using routeindex::RouteRef;

namespace {

std::string RefIdentity(const RouteRef& r) { return routeindex::RouteIdentity(r.repo, r.method, r.path); }

// An empty path stays empty and a rooted one is untouched; "users/list" becomes "/users/list".
std::string SlashPrefixed(std::string path) {
  if (!path.empty() && path[0] != '/') path.insert(0, "/");
  return path;
}

// The references narrowed to the provider a configured client declares,
// when it declares one and it is among them; all of them otherwise.
std::vector<RouteRef> declaredMatches(const routeindex::Matcher& m, std::vector<RouteRef> refs,
                                      const facts::Fact& call) {
  if (!declaredProvider(m, call).second) return refs;
  // The certain flag is not consulted, so an uncertain pick narrows the list too. When no provider
  // is picked the references stay whole.
  const auto [provider, certain] = pickProvider(m, refs, call);
  if (provider.empty()) return refs;
  std::erase_if(refs, [&](const RouteRef& r) { return r.repo != provider; });
  return refs;
}

// The server references a client fact calls; nothing for any other fact.
std::vector<RouteRef> routesCalledBy(const routeindex::Matcher& m, const routeindex::RouteIndex& index,
                                     const facts::Fact& f) {
  if (f.kind != "route" || f.PropString("role") != "client" || f.PropBool("test_double")) return {};
  const std::string method = routeindex::NormalizeMethod(f.PropString("method"));
  if (method.empty()) return {};
  std::string path = m.NormalizePath(f.name);
  // The generic test sees the path as NormalizePath leaves it; the leading slash is added
  // afterwards, for the lookup.
  if (m.IsGenericPath(path)) return {};
  routeindex::Lookup found = lookupCall(m, index, f, SlashPrefixed(std::move(path)), method);
  return declaredMatches(m, std::move(found.refs), f);
}

// An index of the servable routes only (no generic paths), and their
// identities.
std::pair<routeindex::RouteIndex, IdentitySet> servableIndex(const routeindex::Matcher& m,
                                                             std::span<const facts::Fact> facts, bool require_repo) {
  // One predicate feeds both the index and the identity set, so the two describe the same routes.
  // ServerRouteVerdicts sets require_repo because it groups routes by repository; CallersOf does
  // not, so a target without a repository can still be looked up.
  const auto servable = [&](const facts::Fact& f) { return m.IsServableRoute(f) && !(require_repo && f.repo.empty()); };
  IdentitySet ids;
  for (const facts::Fact& f : facts) {
    if (servable(f)) ids.insert(routeindex::RouteIdentity(f));
  }
  return {m.IndexRoutesWhere(facts, servable), std::move(ids)};
}

}  // namespace

std::string ClientCallKey(const facts::Fact& call) {
  std::string key = routeindex::RouteIdentity(call);
  // Appended as a char: += with the literal "\0" would stop at the zero byte and add nothing.
  key += '\0';
  key += call.file;
  key += '\0';
  key += std::to_string(call.line);
  return key;
}

std::unordered_map<std::string, std::vector<RouteMatch>> ClientRouteMatches(const routeindex::Matcher& m,
                                                                           std::span<const facts::Fact> facts) {
  std::unordered_map<std::string, std::vector<RouteMatch>> out;
  if (!HasTwoRepos(facts)) return out;
  const routeindex::RouteIndex index = m.IndexServerRoutes(facts);
  const SoleTargets sole = soleDeclaredHTTPTargets(facts);
  std::unordered_map<std::string, std::vector<base::Str>> files;
  for (const facts::Fact& f : facts) {
    // A file is listed once per declaring fact, so it can repeat here; the repeats are dropped
    // when the matches are built.
    if (routeindex::IsIndexedServerRoute(f)) files[routeindex::RouteIdentity(f)].push_back(f.file);
  }
  for (const facts::Fact& call : facts) {
    if (!IsClientCall(call)) continue;
    const callResolution r = resolveCall(m, index, sole, call);
    if (r.outcome != outcomeResolved) continue;
    // These conditions belong to the call as a whole; each reference must also have a full path
    // equal to the matched key to count as verified.
    const bool exact_call = !r.via_param && r.certain && r.path.find("{}") == std::string::npos;
    // Identity → (the reference that named it, verified).
    std::map<std::string, std::pair<const RouteRef*, bool>> kept;
    for (const RouteRef& ref : r.candidates) {
      if (ref.repo != r.provider) continue;
      const bool verified = exact_call && ref.full_path == r.matched_key;
      // References can share an identity and differ in full path. The first one names the route,
      // and a later verified one raises the flag without replacing it, so candidate order does not
      // affect the confidence. The pointers stay valid because r outlives kept.
      auto [it, fresh] = kept.emplace(RefIdentity(ref), std::pair{&ref, verified});
      if (!fresh && verified) it->second.second = true;
    }
    std::vector<RouteMatch> matches;
    for (const auto& [id, entry] : kept) {
      const RouteRef& ref = *entry.first;
      std::vector<base::Str> seen;
      auto it = files.find(id);
      if (it == files.end()) continue;
      for (const base::Str& file : it->second) {
        if (std::find(seen.begin(), seen.end(), file) != seen.end()) continue;
        seen.push_back(file);
        matches.push_back(RouteMatch{ref.repo.str(), ref.method.str(), ref.path.str(), file.str(),
                                     entry.second ? "verified" : "probable"});
      }
    }
    std::sort(matches.begin(), matches.end(), [](const RouteMatch& a, const RouteMatch& b) {
      return std::tie(a.repo, a.name, a.method, a.file) < std::tie(b.repo, b.name, b.method, b.file);
    });
    // Stored even when matches is empty, so a resolved call has an entry either way. Two facts
    // with the same identity, file and line share a key, and the later one wins.
    out[ClientCallKey(call)] = std::move(matches);
  }
  return out;
}

std::pair<IdentitySet, IdentitySet> ServerRouteVerdicts(const routeindex::Matcher& m,
                                                        std::span<const facts::Fact> facts) {
  if (!HasTwoRepos(facts)) return {};
  auto [index, servable] = servableIndex(m, facts, true);
  IdentitySet called;
  std::unordered_set<std::string> called_from_other;
  for (const facts::Fact& f : facts) {
    // A call without a repository would differ from every route's repository and so pass for
    // cross-repository traffic.
    if (f.repo.empty()) continue;
    for (const RouteRef& ref : routesCalledBy(m, index, f)) {
      // A call from the route's own repository counts as a call, but does not make that repository
      // eligible. A repository called only by itself therefore yields no verdicts, not even for
      // its uncalled routes.
      called.insert(RefIdentity(ref));
      if (ref.repo != f.repo) called_from_other.insert(ref.repo.str());
    }
  }
  IdentitySet eligible, unmatched;
  for (const std::string& id : servable) {
    if (!called_from_other.contains(std::string(routeindex::RepoFromIdentity(id)))) continue;
    eligible.insert(id);
    if (!called.contains(id)) unmatched.insert(id);
  }
  return {std::move(eligible), std::move(unmatched)};
}

std::unordered_map<std::string, std::string> UnmatchedClientRouteKeys(const routeindex::Matcher& m,
                                                                      std::span<const facts::Fact> facts) {
  std::unordered_map<std::string, std::string> out;
  if (!HasTwoRepos(facts)) return out;
  const routeindex::RouteIndex index = m.IndexServerRoutes(facts);
  const routeindex::PathSuffixSet suffixes = m.IndexServerPathSuffixes(facts);
  const SoleTargets sole = soleDeclaredHTTPTargets(facts);
  for (const facts::Fact& call : facts) {
    if (!IsClientCall(call)) continue;
    const callResolution r = resolveCall(m, index, sole, call);
    if (r.outcome != outcomeUnresolved && r.outcome != outcomeDeclared) continue;
    std::string reason = r.reason;
    // A reason given by the resolver wins; the checks below only fill in a missing one.
    if (reason.empty()) {
      // The order decides the reason when several would fit: another version first, then the path
      // under another method. The suffix check is given no method, so a GET to a route served only
      // as POST ends as "method_mismatch".
      if (m.ServedAtAnotherVersion(index, r.lookup_path, r.method, callBase(m, call))) {
        reason = "version_mismatch";
      } else if (m.ClientPathHasServer(suffixes, r.lookup_path)) {
        reason = "method_mismatch";
      } else {
        reason = "path_unknown";
      }
    }
    out[routeindex::RouteIdentity(call)] = std::move(reason);
  }
  return out;
}

std::vector<facts::Fact> CallersOf(const routeindex::Matcher& m, std::span<const facts::Fact> facts,
                                   const std::vector<facts::Fact>& targets) {
  std::vector<facts::Fact> out;
  if (targets.empty()) return out;
  IdentitySet wanted;
  for (const facts::Fact& t : targets) wanted.insert(routeindex::RouteIdentity(t));
  auto [index, servable] = servableIndex(m, facts, false);
  for (const facts::Fact& f : facts) {
    for (const RouteRef& ref : routesCalledBy(m, index, f)) {
      // One wanted reference is enough, and the break keeps a call that reaches several targets
      // from being listed twice.
      if (wanted.contains(RefIdentity(ref))) {
        out.push_back(f);
        break;
      }
    }
  }
  return out;
}

CallerFinder NewCallerFinder(routeindex::Matcher m, std::shared_ptr<const std::vector<facts::Fact>> facts) {
  // The closure owns the matcher and shares the facts, so it may outlive the caller's copies. Each
  // invocation with targets indexes the facts again, and facts must not be null by then.
  return [m = std::move(m), facts = std::move(facts)](const std::vector<facts::Fact>& targets) {
    return CallersOf(m, *facts, targets);
  };
}

}  // namespace tarvo::signals::http
