#include <algorithm>
#include <array>
#include <set>

#include "internal/base/utf8.h"
#include "internal/facts/vocab.h"

#include "internal/linkers/crossrepo/routeindex/matcher.h"
#include "internal/linkers/crossrepo/routeindex/segments.h"

namespace tarvo::routeindex {

namespace {

// What a client's "*" is tried against, in this order.
constexpr std::array<std::string_view, 6> kAllMethods = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD"};

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The methods tried for each key, in order: the client's, "*", and for a
// client "*" every concrete one.
std::vector<std::string_view> CascadeMethods(std::string_view method) {
  std::vector<std::string_view> out{method, "*"};
  if (method == "*") out.insert(out.end(), kAllMethods.begin(), kAllMethods.end());
  return out;
}

// The path keyed as the index keys server paths: its segments joined by
// single slashes (the path itself when it has none).
std::string KeyPathOf(std::string_view path) {
  const std::vector<std::string_view> segs = detail::splitSegments(path);
  return segs.empty() ? std::string(path) : detail::joinSegments(segs);
}

}  // namespace

Lookup Matcher::wholeClientMatches(const RouteIndex& index, std::string_view path, std::string_view method,
                                   std::string_view version, std::string_view space) const {
  const std::string key_path = KeyPathOf(path);
  for (std::string_view m : CascadeMethods(method)) {
    const uint32_t id = index.Find(detail::keyText(key_path, space, m));
    if (id == RouteIndex::kNone) continue;
    // The references whose left-out segments name no version, or the one
    // the client's base names.
    if (auto refs = index.GetSameVersion(id, version); !refs.empty()) return {std::move(refs), key_path, false};
  }
  return {{}, std::string(path), false};
}

Lookup Matcher::paramClientMatches(const RouteIndex& index, std::string_view path,
                                   std::string_view method) const {
  std::vector<std::string_view> methods;
  if (method == "*") {
    methods.push_back("*");
    methods.insert(methods.end(), kAllMethods.begin(), kAllMethods.end());
  } else {
    methods = {method, "*"};
  }
  const std::vector<std::string_view> client = detail::splitSegments(path);
  if (client.empty()) return {{}, std::string(path), false};
  for (std::string_view m : methods) {
    std::vector<RouteRef> matched;
    std::set<std::string_view> templates;
    for (const RouteRef& c : index.Get(detail::paramKey(client.size(), m))) {
      // The reference is keyed by its whole path or by what is left below
      // part of its known prefix: the tail as long as the client's path.
      const std::vector<std::string_view> all = detail::splitSegments(c.full_path);
      if (all.size() < client.size()) continue;
      const std::span<const std::string_view> server = std::span(all).last(client.size());
      if (server[0] == detail::kParam) continue;
      size_t literal_hits = 0;
      bool ok = true;
      for (size_t i = 0; i < server.size() && ok; ++i) {
        if (server[i] == detail::kParam) continue;
        ok = c.ignore_case ? sameIgnoringCase(server[i], client[i]) : server[i] == client[i];
        literal_hits += ok;
      }
      if (!ok || literal_hits < 2) continue;
      matched.push_back(c);
      templates.insert(c.full_path.view());
    }
    // Two templates fit the same call: never guess between them.
    if (templates.size() > 1) return {{}, std::string(path), false};
    if (!matched.empty()) return {std::move(matched), KeyPathOf(path), true};
  }
  return {{}, std::string(path), false};
}

Lookup Matcher::lookupPath(const RouteIndex& index, std::string_view path, std::string_view method,
                           std::string_view version) const {
  Lookup found = wholeClientMatches(index, path, method, version, "");
  // Routes that ignore case are found again by the lower-cased path, among
  // themselves only.
  if (found.refs.empty() && index.HasCaseless()) {
    found = wholeClientMatches(index, base::ascii_lower(path), method, version, detail::kCaselessSpace);
  }
  if (found.refs.empty() && v_->match_literal_against_params) found = paramClientMatches(index, path, method);
  return found;
}

Lookup Matcher::LookupClientCall(const RouteIndex& index, std::string_view path, std::string_view base,
                                 std::string_view method) const {
  Lookup found;
  if (!base.empty()) found = lookupPath(index, KeyPathOf(base) + KeyPathOf(path), method, "");
  if (found.refs.empty()) found = lookupPath(index, path, method, base.empty() ? "" : detail::versionIn(base));
  if (found.refs.empty()) return {{}, std::string(path), false};
  // A route that code serves outranks the same route that only an API
  // document declares (a client keeping its server's document to generate
  // its calls from is no second server).
  if (index.HasDocuments() && std::any_of(found.refs.begin(), found.refs.end(),
                                          [](const RouteRef& r) { return !r.document; })) {
    std::erase_if(found.refs, [](const RouteRef& r) { return r.document; });
  }
  return found;
}

Lookup Matcher::LookupClientMatchesDetailed(const RouteIndex& index, std::string_view path,
                                            std::string_view method) const {
  return LookupClientCall(index, path, "", method);
}

std::pair<std::vector<RouteRef>, std::string> Matcher::LookupClientMatches(const RouteIndex& index,
                                                                           std::string_view path,
                                                                           std::string_view method) const {
  Lookup found = LookupClientMatchesDetailed(index, path, method);
  return {std::move(found.refs), std::move(found.key)};
}

bool Matcher::ServedAtAnotherVersion(const RouteIndex& index, std::string_view path, std::string_view method,
                                     std::string_view base) const {
  if (!LookupClientCall(index, path, base, method).refs.empty()) return false;
  std::vector<std::string> forms{KeyPathOf(path)};
  if (!base.empty()) forms.insert(forms.begin(), KeyPathOf(base) + KeyPathOf(path));
  for (const std::string& form : forms) {
    const std::string bare = detail::withoutVersions(form).first;
    if (bare.empty()) continue;
    for (std::string_view m : CascadeMethods(method)) {
      if (index.Find(detail::keyText(bare, "", m)) != RouteIndex::kNone ||
          index.Find(detail::keyText(bare, detail::kVersionlessSpace, m)) != RouteIndex::kNone) {
        return true;
      }
    }
  }
  return false;
}

bool Matcher::ServesHost(const RouteIndex& index, std::string_view raw) const {
  std::string host = base::ascii_lower(base::trim_space(raw));
  if (host.starts_with('[')) {
    host = host.substr(1, host.find(']') == std::string::npos ? std::string::npos : host.find(']') - 1);
  } else if (const size_t colon = host.find(':'); colon != std::string::npos && host.find(':', colon + 1) == std::string::npos) {
    host.resize(colon);  // the port
  }
  if (host.empty()) return false;
  if (host == "localhost" || host.ends_with(".localhost") || host == "::1" || host == "0.0.0.0" ||
      host.starts_with("127.") || host == "host.docker.internal") {
    return true;
  }
  const std::string_view label = std::string_view(host).substr(0, host.find('.'));
  for (std::string_view name : {std::string_view(host), label}) {
    if (ServiceAlias(name).second || index.HasRepoLabel(facts::NormalizeRepoLabel(name))) return true;
  }
  return false;
}

}  // namespace tarvo::routeindex
