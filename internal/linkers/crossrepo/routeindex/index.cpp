#include "internal/linkers/crossrepo/routeindex/index.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "internal/base/utf8.h"
#include "internal/linkers/crossrepo/routeindex/matcher.h"
#include "internal/linkers/crossrepo/routeindex/segments.h"

namespace tarvo::routeindex {

uint32_t RouteIndex::Hash(std::string_view key) {
  const uint64_t h = std::hash<std::string_view>()(key);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

void RouteIndex::Prefetch(uint32_t hash) const {
  if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
}

bool RouteIndex::PrefetchRecords(uint32_t hash) const {
  if (slots_.empty()) return false;
  const size_t mask = slots_.size() - 1;
  bool any = false;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.id == kNone) return any;
    if (s.hash != hash) continue;
    __builtin_prefetch(&records_[s.id]);
    __builtin_prefetch(s.text);
    any = true;
  }
}

bool RouteIndex::KeyIs(const Record& r, std::string_view key) const {
  if (key.size() != r.text_len) return false;
  if (r.text_off != kTextInRef) return std::string_view(arena_).substr(r.text_off, r.text_len) == key;
  const std::string_view path = r.first.full_path.view();
  const std::string_view method = r.first.method.view();
  const size_t tail = key.size() - 1 - method.size();
  return key.substr(0, tail) == path.substr(path.size() - tail) && key[tail] == '|' &&
         key.substr(tail + 1) == method;
}

uint32_t RouteIndex::Find(std::string_view key, uint32_t hash) const {
  if (slots_.empty()) return kNone;
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.id == kNone) return kNone;
    if (s.hash != hash) continue;
    const Record& r = records_[s.id];
    // Both texts of the first reference are read next (the key is checked
    // against one, a copy touches both): wait for them together.
    __builtin_prefetch(r.first.path.c_str());
    __builtin_prefetch(r.first.full_path.c_str());
    if (KeyIs(r, key)) return s.id;
  }
}

void RouteIndex::Grow(size_t n) {
  base::HugeVector<Slot> old = std::move(slots_);
  slots_.assign(n, Slot{});
  const size_t mask = n - 1;
  for (const Slot& s : old) {
    if (s.id == kNone) continue;
    size_t i = s.hash & mask;
    while (slots_[i].id != kNone) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void RouteIndex::Reserve(size_t n) {
  size_t cap = 16;
  while (cap < n * 3 * 2) cap *= 2;  // a few keys per reference, half full
  if (cap > slots_.size()) Grow(cap);
  // Reserved room that no key fills is never touched, so costs no memory.
  records_.reserve(n * 4);
}

base::Str RouteIndex::Intern(const base::Str& s) {
  if (s.empty()) return s;
  if (auto it = interned_.find(s.view()); it != interned_.end()) return *it;
  interned_.insert(s);
  return s;
}

uint32_t RouteIndex::FindOrAddFirst(std::string_view key, const RouteRef& ref, uint32_t version) {
  const uint32_t hash = Hash(key);
  if (uint32_t id = Find(key, hash); id != kNone) return id;
  if ((records_.size() + 1) * 2 > slots_.size()) Grow(std::max<size_t>(16, slots_.size() * 2));
  const auto id = static_cast<uint32_t>(records_.size());
  Record& r = records_.emplace_back();
  r.first = ref;
  r.version = version;
  r.text_len = static_cast<uint32_t>(key.size());
  const std::string_view path = ref.full_path.view();
  const std::string_view method = ref.method.view();
  const bool in_ref = key.size() > method.size() && key.size() - 1 - method.size() <= path.size() &&
                      key.ends_with(method) && key[key.size() - 1 - method.size()] == '|' &&
                      path.ends_with(key.substr(0, key.size() - 1 - method.size()));
  if (!in_ref) {
    r.text_off = static_cast<uint32_t>(arena_.size());
    arena_.append(key);
  }
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i].id != kNone) i = (i + 1) & mask;
  slots_[i] = Slot{id, hash, r.first.full_path.c_str()};
  return kNone;  // the reference is in place already
}

uint32_t RouteIndex::VersionID(std::string_view version) {
  for (size_t i = 0; i < versions_.size(); ++i) {
    if (versions_[i] == version) return static_cast<uint32_t>(i);
  }
  versions_.emplace_back(version);
  return static_cast<uint32_t>(versions_.size() - 1);
}

void RouteIndex::Append(const std::vector<Key>& keys, const RouteRef& ref) {
  if (keys.empty()) return;
  const RouteRef shared{Intern(ref.repo), Intern(ref.method), ref.path, ref.full_path, ref.document,
                        ref.ignore_case};
  caseless_ = caseless_ || ref.ignore_case;
  documents_ = documents_ || ref.document;
  for (const Key& k : keys) {
    const uint32_t version = k.version.empty() ? 0 : VersionID(k.version);
    const uint32_t id = FindOrAddFirst(k.key, shared, version);
    if (id == kNone) continue;  // a new key, holding the reference as its first
    Record& r = records_[id];
    if (r.more == kNone) {
      r.more = static_cast<uint32_t>(more_.size());
      more_.emplace_back().version_counts.emplace_back(r.version, 1);
    }
    More& more = more_[r.more];
    more.entries.push_back(Entry{shared, version});
    auto c = std::find_if(more.version_counts.begin(), more.version_counts.end(),
                          [&](const auto& vc) { return vc.first == version; });
    if (c == more.version_counts.end()) {
      more.version_counts.emplace_back(version, 1);
    } else {
      ++c->second;
    }
  }
}

std::vector<RouteRef> RouteIndex::Get(uint32_t id) const {
  std::vector<RouteRef> out;
  if (id == kNone) return out;
  const Record& r = records_[id];
  if (r.more == kNone) {
    out.push_back(r.first);
    return out;
  }
  const More& more = more_[r.more];
  out.reserve(1 + more.entries.size());
  out.push_back(r.first);
  for (const Entry& e : more.entries) out.push_back(e.ref);
  return out;
}

bool RouteIndex::HasVersion(const Record& r, uint32_t want) const {
  if (r.more == kNone) return r.version == 0 || r.version == want;
  for (const auto& [v, count] : more_[r.more].version_counts) {
    if (v == 0 || v == want) return true;
  }
  return false;
}

std::vector<RouteRef> RouteIndex::GetSameVersion(uint32_t id, std::string_view version) const {
  if (version.empty() || id == kNone) return Get(id);
  std::vector<RouteRef> out;
  const Record& r = records_[id];
  // A version no server names leaves only the references without one.
  uint32_t want = kNone;
  for (size_t i = 1; i < versions_.size(); ++i) {
    if (versions_[i] == version) want = static_cast<uint32_t>(i);
  }
  if (!HasVersion(r, want)) return out;
  if (r.version == 0 || r.version == want) out.push_back(r.first);
  if (r.more == kNone) return out;
  for (const Entry& e : more_[r.more].entries) {
    if (e.version == 0 || e.version == want) out.push_back(e.ref);
  }
  return out;
}

namespace detail {

std::string paramKey(size_t segments, std::string_view method) {
  std::string key("\0param\0", 7);
  key += std::to_string(segments);
  key += '|';
  key += method;
  return key;
}

}  // namespace detail

void Matcher::suffixKeys(std::string_view path, std::string_view method, std::vector<RouteIndex::Key>& keys) const {
  std::vector<std::string> suffixes = pathSuffixes(path);
  const bool exact = suffixes.empty();  // looked up without the version guard
  if (exact) suffixes.emplace_back(path);
  for (std::string& suffix : suffixes) {
    std::string version = exact ? "" : detail::versionIn(detail::TrimSuffix(path, suffix));
    suffix += '|';
    suffix += method;
    keys.push_back({std::move(suffix), std::move(version)});
  }
}

void Matcher::IndexServerRef(RouteIndex& index, RouteRef ref) const {
  std::vector<RouteIndex::Key> keys;
  suffixKeys(ref.full_path, ref.method, keys);
  if (ref.ignore_case) {
    suffixKeys(base::ascii_lower(ref.full_path), std::string(detail::kCaselessSpace) + ref.method.str(), keys);
  }
  if (v_->match_literal_against_params) {
    std::vector<std::string_view> segs = detail::splitSegments(ref.full_path);
    if (!segs.empty() && segs[0] != detail::kParam) {
      size_t params = 0;
      for (std::string_view s : segs) params += s == detail::kParam;
      const size_t literals = segs.size() - params;
      if (params >= 1 && literals >= 2) keys.push_back({detail::paramKey(segs.size(), ref.method), ""});
    }
  }
  index.Append(keys, ref);
}

namespace {

// The mount prefix of one repository's routes: the leading segments that
// every route shares with at least one segment of its own below them (such
// as /api), and the routes that stop right below it, while they still can.
struct repoMount {
  base::Str first;                       // the first route's path, which prefix points into
  std::vector<std::string_view> prefix;
  size_t min_segments = SIZE_MAX;
  std::vector<RouteRef> shallow;  // routes of min_segments segments

  void add(const RouteRef& ref) {
    if (min_segments == SIZE_MAX) first = ref.full_path;
    const std::string_view path = ref.full_path.view();
    size_t n = 0, common = 0;
    for (size_t start = 0; start <= path.size();) {
      size_t end = path.find('/', start);
      if (end == std::string_view::npos) end = path.size();
      if (end > start) {
        const std::string_view seg = path.substr(start, end - start);
        if (min_segments == SIZE_MAX) {
          prefix.push_back(first.view().substr(start, end - start));
          common = prefix.size();
        } else if (common == n && n < prefix.size() && prefix[n] == seg) {
          ++common;
        }
        ++n;
      }
      start = end + 1;
    }
    if (n == 0) return;  // a root route: no one-segment call can mean it, nor is it mounted
    prefix.resize(std::min({prefix.size(), common, n - 1}));
    if (n < min_segments) {
      min_segments = n;
      shallow.clear();
    }
    // Only a route one segment below the prefix can be answered by it.
    if (n == min_segments && prefix.size() + 1 == n) {
      shallow.push_back(ref);
    } else if (prefix.size() + 1 < min_segments) {
      shallow.clear();
    }
  }
};

}  // namespace

void Matcher::indexMountKeys(RouteIndex& index, std::span<const RouteRef> shallow) const {
  for (const RouteRef& ref : shallow) {
    const std::string_view path = ref.full_path.view();
    const std::string_view last = path.substr(path.rfind('/') + 1);
    if (last.empty() || last == detail::kParam || IsGenericPath(last)) continue;
    std::vector<RouteIndex::Key> keys;
    const auto add = [&](std::string_view segment, std::string_view space) {
      std::string key = "/";
      key += segment;
      key += '|';
      key += space;
      key += detail::kMountSpace;
      key += ref.method;
      keys.push_back(RouteIndex::Key{std::move(key), ""});
    };
    add(last, "");
    if (ref.ignore_case) add(base::ascii_lower(last), detail::kCaselessSpace);
    index.Append(keys, ref);
  }
}

RouteIndex Matcher::IndexRoutesWhere(std::span<const facts::Fact> facts,
                                     const std::function<bool(const facts::Fact&)>& keep) const {
  RouteIndex index;
  size_t n = 0;
  for (const facts::Fact& f : facts) n += f.kind == "route";
  index.Reserve(n);
  std::unordered_map<std::string_view, repoMount> mounts;
  repoMount* mount = nullptr;
  std::string_view mount_repo;
  for (const facts::Fact& f : facts) {
    if (!keep(f)) continue;
    const base::Str method(NormalizeMethod(f.PropString("method")));
    const bool document = IsDocumentRoute(f), ignore_case = IgnoresCase(f);
    bool first = true;
    for (std::string& path : ServerPaths(f)) {
      // The name's text is copied right after the path's, so that the two
      // lie side by side for lookups, which touch both; a name that is
      // already normalised shares the path's text.
      const base::Str full_path(path);
      const base::Str name = path == f.name ? full_path : base::Str(f.name.view());
      const RouteRef ref{f.repo, method, name, full_path, document, ignore_case};
      IndexServerRef(index, ref);
      if (!first || f.repo.empty()) continue;
      first = false;
      if (mount == nullptr || mount_repo != f.repo.view()) {
        mount_repo = f.repo.view();
        mount = &mounts[mount_repo];
      }
      mount->add(ref);
    }
  }
  for (auto& [repo, m] : mounts) {
    if (!m.prefix.empty() && m.prefix.size() + 1 == m.min_segments) indexMountKeys(index, m.shallow);
  }
  return index;
}

RouteIndex Matcher::IndexServerRoutes(std::span<const facts::Fact> facts) const {
  return IndexRoutesWhere(facts, IsIndexedServerRoute);
}

PathSuffixSet Matcher::IndexServerPathSuffixes(std::span<const facts::Fact> facts) const {
  PathSuffixSet set;
  for (const facts::Fact& f : facts) {
    if (f.kind != "route" || f.repo.empty() || f.PropString("role") == "client" ||
        NormalizeMethod(f.PropString("method")).empty()) {
      continue;
    }
    for (const std::string& path : ServerPaths(f)) {
      for (std::string& key : PathMatchKeys(path)) set.insert(std::move(key));
    }
  }
  return set;
}

bool Matcher::ClientPathHasServer(const PathSuffixSet& set, std::string_view path) const {
  for (const std::string& key : PathMatchKeys(path)) {
    if (set.contains(key)) return true;
  }
  return false;
}

}  // namespace tarvo::routeindex
