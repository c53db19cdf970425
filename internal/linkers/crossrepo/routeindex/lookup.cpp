#include <algorithm>
#include <array>
#include <bit>

#include "internal/base/utf8.h"
#include "internal/facts/vocab.h"

#include "internal/linkers/crossrepo/routeindex/matcher.h"
#include "internal/linkers/crossrepo/routeindex/segments.h"

namespace tarvo::routeindex {

namespace {

// What a client's "*" is tried against, in this order.
constexpr std::array<std::string_view, 6> kAllMethods = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD"};

// The methods tried for each key, in order: the client's, "*", and for a
// client "*" every concrete one. A key under "*" exists only when some
// route is indexed under it: an index without one is not asked (a miss
// there costs a probe of the table, the most a lookup waits for).
struct Cascade {
  std::array<std::string_view, 1 + kAllMethods.size()> methods;
  size_t n = 0;
  const std::string_view* begin() const { return methods.data(); }
  const std::string_view* end() const { return methods.data() + n; }
};
Cascade CascadeMethods(const RouteIndex& index, std::string_view method) {
  Cascade out;
  if (method != "*") out.methods[out.n++] = method;
  if (index.HasAnyMethod()) out.methods[out.n++] = "*";
  if (method == "*") {
    for (std::string_view m : kAllMethods) out.methods[out.n++] = m;
  }
  return out;
}

// The path keyed as the index keys server paths: its segments joined by
// single slashes (the path itself when it has none).
std::string KeyPathOf(std::string_view path) {
  // Most paths are in that form already.
  if (path.starts_with('/') && !path.ends_with('/') && path.find("//") == std::string_view::npos) {
    return std::string(path);
  }
  const std::vector<std::string_view> segs = detail::splitSegments(path);
  return segs.empty() ? std::string(path) : detail::joinSegments(segs);
}

}  // namespace

Lookup Matcher::wholeClientMatches(const RouteIndex& index, std::string_view path, std::string_view method,
                                   std::string_view version, std::string_view space) const {
  const std::string key_path = KeyPathOf(path);
  // One key text for every method: the path and the space, then the method.
  std::string key;
  key.reserve(key_path.size() + 1 + space.size() + 8);
  key += key_path;
  key += '|';
  key += space;
  const size_t stem = key.size();
  for (std::string_view m : CascadeMethods(index, method)) {
    key.resize(stem);
    key += m;
    const uint32_t id = index.Find(key);
    if (id == RouteIndex::kNone) continue;
    // The references whose left-out segments name no version, or the one
    // the client's base names.
    if (auto refs = index.GetSameVersion(id, version); !refs.empty()) return {std::move(refs), key_path, false};
  }
  return {{}, std::string(path), false};
}

Lookup Matcher::paramClientMatches(const RouteIndex& index, std::string_view path, std::string_view method,
                                   std::string_view version) const {
  // Nothing found is told by no references; the caller keeps its own key.
  const auto none = [] { return Lookup{}; };
  if (!index.HasParamParents()) return none();
  // One pass over the path, without a copy: its segments and where its
  // own placeholders ("{}") are.
  constexpr size_t kMax = 64;
  std::array<std::string_view, kMax> segs;
  size_t n = 0;
  uint64_t placeholders = 0;
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) {
      if (n == kMax) return none();
      segs[n] = path.substr(start, end - start);
      if (segs[n] == detail::kParam) placeholders |= uint64_t{1} << n;
      ++n;
    }
    start = end + 1;
  }
  const bool caseless = index.HasCaseless();
  // The hash of the first count segments, as written or lower-cased.
  auto head = [&](size_t count, bool lower) {
    uint64_t h = detail::kPathHashStart;
    for (size_t i = 0; i < count; ++i) {
      h = lower ? detail::extendPathHash(h, base::ascii_lower(segs[i])) : detail::extendPathHash(h, segs[i]);
    }
    return h;
  };
  std::vector<RouteRef> refs;
  std::string matched_template;
  for (uint64_t mask : index.ParamMasks(n)) {
    // A placeholder meets only a parameter, and some literal must meet one
    // (else the plain keys had the path); the leading part before the first
    // parameter, all literal, must be one a route's parameter follows.
    if ((placeholders & ~mask) != 0 || (mask & ~placeholders) == 0) continue;
    const size_t first = static_cast<size_t>(std::countr_zero(mask));
    uint64_t h = head(first, false);
    if (!index.HasParamParent(h) && !(caseless && index.HasParamParent(head(first, true)))) continue;
    // The shape: the client's segments with the parameters put over them;
    // a literal where a route has that literal is no parameter's value.
    std::array<std::string_view, kMax> shape = segs;
    bool known_literal = false;
    for (size_t i = first; i < n && !known_literal; ++i) {
      if ((mask >> i) & 1) {
        known_literal = shape[i] != detail::kParam && !v_->match_literal_against_params &&
                        index.HasLiteralPlace(detail::extendPathHash(h, shape[i]));
        shape[i] = detail::kParam;
      }
      h = detail::extendPathHash(h, shape[i]);
    }
    if (known_literal) continue;
    const std::string shaped = detail::joinSegments(std::span(shape).first(n));
    Lookup got = wholeClientMatches(index, shaped, method, version, "");
    if (got.refs.empty() && caseless) {
      got = wholeClientMatches(index, base::ascii_lower(shaped), method, version, detail::kCaselessSpace);
    }
    if (got.refs.empty()) continue;
    // Two templates fit the same call: never guess between them.
    if (!matched_template.empty() && matched_template != got.key) return none();
    matched_template = std::move(got.key);
    refs = std::move(got.refs);
  }
  if (refs.empty()) return none();
  return {std::move(refs), KeyPathOf(path), true};
}

Lookup Matcher::lookupPath(const RouteIndex& index, std::string_view path, std::string_view method,
                           std::string_view version) const {
  Lookup found = wholeClientMatches(index, path, method, version, "");
  // Routes that ignore case are found again by the lower-cased path, among
  // themselves only.
  if (found.refs.empty() && index.HasCaseless()) {
    found = wholeClientMatches(index, base::ascii_lower(path), method, version, detail::kCaselessSpace);
  }
  if (found.refs.empty()) {
    if (Lookup param = paramClientMatches(index, path, method, version); !param.refs.empty()) found = std::move(param);
  }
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
    for (std::string_view m : CascadeMethods(index, method)) {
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
