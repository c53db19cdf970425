#include <algorithm>
#include <array>
#include <cstdint>
#include <set>

#include "internal/base/utf8.h"

#include "internal/linkers/crossrepo/routeindex/matcher.h"
#include "internal/linkers/crossrepo/routeindex/segments.h"

namespace tarvo::routeindex {

namespace {

// What a client's "*" is tried against, in this order.
constexpr std::array<std::string_view, 6> kAllMethods = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD"};

}  // namespace

namespace {

std::string SuffixKey(std::string_view suffix, std::string_view method) {
  std::string key;
  key.reserve(suffix.size() + 1 + method.size());
  key += suffix;
  key += '|';
  key += method;
  return key;
}

// The methods tried for each key, in order: the client's, "*", and for a
// client "*" every concrete one.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::vector<std::string_view> CascadeMethods(std::string_view method) {
  std::vector<std::string_view> out{method, "*"};
  if (method == "*") out.insert(out.end(), kAllMethods.begin(), kAllMethods.end());
  return out;
}

}  // namespace

Lookup Matcher::suffixClientMatches(const RouteIndex& index, std::string_view path, std::string_view method,
                                    bool version_guard, std::string_view space) const {
  // The suffix keys are the tails of the path's segments joined by "/",
  // starting at a segment; followed by "|" and a method, each is a tail of
  // one text per method, so no key needs a text of its own.
  size_t segments = 0;
  for (size_t i = 0; i < path.size(); ++i) segments += path[i] != '/' && (i == 0 || path[i - 1] == '/');
  const size_t min_segments = MinSharedSegments();
  if (segments < min_segments) return exactClientMatches(index, path, method, space);
  const size_t suffixes = segments - min_segments + 1;

  std::array<std::string_view, 2 + kAllMethods.size()> methods{method, "*"};
  size_t method_count = 2;
  if (method == "*") {
    for (std::string_view m : kAllMethods) methods[method_count++] = m;
  }
  std::array<std::string, methods.size()> spaced;  // the methods behind a key space's marker
  if (!space.empty()) {
    for (size_t j = 0; j < method_count; ++j) {
      spaced[j] = std::string(space) + std::string(methods[j]);
      methods[j] = spaced[j];
    }
  }

  // One text per method, "<joined segments>|<method>", side by side; on the
  // stack unless the path is long.
  size_t need = 0;
  for (size_t j = 0; j < method_count; ++j) need += path.size() + 2 + methods[j].size();
  std::array<char, 512> text_inline;
  std::string text_heap;
  char* text = text_inline.data();
  if (need > text_inline.size()) {
    text_heap.resize(need);
    text = text_heap.data();
  }
  std::array<uint32_t, 16> starts_inline;
  std::vector<uint32_t> starts_heap;
  uint32_t* starts = starts_inline.data();
  if (suffixes > starts_inline.size()) {
    starts_heap.resize(suffixes);
    starts = starts_heap.data();
  }
  size_t len = 0, seg = 0;
  for (size_t i = 0; i < path.size();) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    const size_t end = std::min(path.find('/', i), path.size());
    if (seg < suffixes) starts[seg] = static_cast<uint32_t>(len);
    ++seg;
    text[len++] = '/';
    path.copy(text + len, end - i, i);
    len += end - i;
    i = end;
  }
  const std::string_view joined(text, len);
  std::array<std::pair<uint32_t, uint32_t>, methods.size()> spans;  // offset and length in text
  for (size_t j = 0, at = 0; j < method_count; ++j) {
    if (j > 0) joined.copy(text + at, joined.size());
    text[at + joined.size()] = '|';
    methods[j].copy(text + at + joined.size() + 1, methods[j].size());
    spans[j] = {static_cast<uint32_t>(at), static_cast<uint32_t>(joined.size() + 1 + methods[j].size())};
    at += spans[j].second;
  }
  const std::string_view all(text, spans[method_count - 1].first + spans[method_count - 1].second);
  auto key = [&](size_t k, size_t j) {
    return all.substr(spans[j].first + starts[k], spans[j].second - starts[k]);
  };

  // Every key's slot is requested before the first is read, so that the
  // probes of one lookup wait for memory together rather than in turn; then
  // the records of the longest suffix that has any, which is nearly always
  // the one that answers (the shorter suffixes of a path are mostly held
  // too, and are read only when it does not).
  std::array<uint32_t, 16 * methods.size()> hashes_inline;
  std::vector<uint32_t> hashes_heap;
  uint32_t* hashes = hashes_inline.data();
  if (suffixes * method_count > hashes_inline.size()) {
    hashes_heap.resize(suffixes * method_count);
    hashes = hashes_heap.data();
  }
  for (size_t k = 0; k < suffixes; ++k) {
    for (size_t j = 0; j < method_count; ++j) {
      const uint32_t hash = RouteIndex::Hash(key(k, j));
      index.Prefetch(hash);
      hashes[k * method_count + j] = hash;
    }
  }
  for (size_t k = 0; k < suffixes; ++k) {
    bool any = false;
    for (size_t j = 0; j < method_count; ++j) any = index.PrefetchRecords(hashes[k * method_count + j]) || any;
    if (any) break;
  }

  for (size_t k = 0; k < suffixes; ++k) {
    const std::string_view suffix = joined.substr(starts[k]);
    // The references whose version before the matched suffix agrees with
    // the client's, or that carry none; all of them when the client names
    // none. The servers' versions were worked out when they were indexed.
    std::string client_version;
    bool version_known = !version_guard;
    for (size_t j = 0; j < method_count; ++j) {
      const uint32_t id = index.Find(key(k, j), hashes[k * method_count + j]);
      if (id == RouteIndex::kNone) continue;
      if (!version_known) {
        client_version = detail::versionIn(detail::TrimSuffix(path, suffix));
        version_known = true;
      }
      if (auto refs = index.GetSameVersion(id, client_version); !refs.empty()) {
        return {std::move(refs), std::string(suffix), false};
      }
    }
  }
  return {{}, std::string(path), false};
}

Lookup Matcher::exactClientMatches(const RouteIndex& index, std::string_view path, std::string_view method,
                                   std::string_view space) const {
  for (std::string_view m : CascadeMethods(method)) {
    if (auto refs = index.Get(SuffixKey(path, std::string(space) + std::string(m))); !refs.empty()) {
      return {std::move(refs), std::string(path), false};
    }
  }
  return {{}, std::string(path), false};
}

Lookup Matcher::mountClientMatches(const RouteIndex& index, std::string_view path, std::string_view method) const {
  if (method == "*" || !SingleSegmentPath(path)) return {{}, std::string(path), false};
  const std::string space = std::string(detail::kMountSpace) + std::string(method);
  std::vector<RouteRef> refs = index.Get(SuffixKey(path, space));
  if (refs.empty() && index.HasCaseless()) {
    refs = index.Get(SuffixKey(base::ascii_lower(path), std::string(detail::kCaselessSpace) + space));
  }
  // The segment alone says nothing of which service is meant when two
  // services mount it.
  for (const RouteRef& r : refs) {
    if (r.repo != refs.front().repo) return {{}, std::string(path), false};
  }
  return {std::move(refs), std::string(path), false};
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
  for (const std::string& suffix : pathSuffixes(path)) {
    const std::vector<std::string_view> client = detail::splitSegments(suffix);
    for (std::string_view m : methods) {
      std::vector<RouteRef> matched;
      std::set<std::string_view> templates;
      const std::vector<RouteRef> candidates = index.Get(detail::paramKey(client.size(), m));
      for (const RouteRef& c : candidates) {
        const std::vector<std::string_view> server = detail::splitSegments(c.full_path);
        if (server.size() != client.size() || server.empty() || server[0] == detail::kParam) continue;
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
      if (!matched.empty()) return {std::move(matched), suffix, true};
    }
  }
  return {{}, std::string(path), false};
}

Lookup Matcher::LookupClientMatchesDetailed(const RouteIndex& index, std::string_view path,
                                            std::string_view method) const {
  Lookup found = suffixClientMatches(index, path, method, true, "");
  // Routes that ignore case are found again by the lower-cased path, among
  // themselves only.
  if (found.refs.empty() && index.HasCaseless()) {
    found = suffixClientMatches(index, base::ascii_lower(path), method, true, detail::kCaselessSpace);
  }
  if (found.refs.empty()) found = mountClientMatches(index, path, method);
  if (found.refs.empty() && v_->match_literal_against_params) found = paramClientMatches(index, path, method);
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

std::pair<std::vector<RouteRef>, std::string> Matcher::LookupClientMatches(const RouteIndex& index,
                                                                           std::string_view path,
                                                                           std::string_view method) const {
  Lookup found = LookupClientMatchesDetailed(index, path, method);
  return {std::move(found.refs), std::move(found.key)};
}

bool Matcher::ServedAtAnotherVersion(const RouteIndex& index, std::string_view path,
                                     std::string_view method) const {
  return suffixClientMatches(index, path, method, true, "").refs.empty() &&
         !suffixClientMatches(index, path, method, false, "").refs.empty();
}

}  // namespace tarvo::routeindex
