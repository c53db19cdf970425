/*
 * Builds a lookup table from route keys to the server routes that answer them, and the Matcher
 * code that fills it. Each route fact becomes one or more paths, each path gets a count of leading
 * segments a client may leave out, and each resulting key is stored in an open-addressing hash
 * table. The first route of a key sits in its record, and further ones go to a side list. Hashes
 * of the places where parameters and literals compete are kept beside the table. These need two
 * passes, as literal places can only be found once the parameter parents of all routes are known.
 */
#include "internal/linkers/crossrepo/routeindex/index.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>

#include "internal/base/utf8.h"
#include "internal/facts/vocab.h"
#include "internal/linkers/crossrepo/routeindex/matcher.h"
#include "internal/linkers/crossrepo/routeindex/segments.h"

namespace tarvo::routeindex {

uint32_t RouteIndex::Hash(std::string_view key) {
  const uint64_t h = std::hash<std::string_view>()(key);
  // Folds the upper half into the lower one, so the 32 bits kept depend on all 64.
  return static_cast<uint32_t>(h ^ (h >> 32));
}

void RouteIndex::Prefetch(uint32_t hash) const {
  // The slot count is a power of two, so the mask picks the home slot without a division.
  if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
}

// Walks the key's probe chain and starts loading the record and path text of each slot with an
// equal hash. False means the hash is absent, so the key is too; true still needs the full
// comparison in Find, as different keys can share a hash.
bool RouteIndex::PrefetchRecords(uint32_t hash) const {
  if (slots_.empty()) return false;
  const size_t mask = slots_.size() - 1;
  bool any = false;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    // An empty slot ends the chain. The table is kept at most half full, so there is one to reach
    // and the loop ends.
    if (s.id == kNone) return any;
    if (s.hash != hash) continue;
    __builtin_prefetch(&records_[s.id]);
    __builtin_prefetch(s.text);
    any = true;
  }
}

// Compares a key with a record whose text is either in the arena or spelled by its first reference
// as a path tail, "|" and the method. For path "a/b/c" and method "GET", the key "b/c|GET" has 7
// characters, so tail is 7 - 1 - 3 = 3 and "b/c" is compared with the last 3 characters of the
// path. The length check must come first, as it keeps these subtractions in range.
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
    // Comparing the stored hash first avoids touching the record of most other keys on the chain.
    if (s.hash != hash) continue;
    const Record& r = records_[s.id];
    // Both texts of the first reference are read next (the key is checked
    // against one, a copy touches both): wait for them together.
    __builtin_prefetch(r.first.path.c_str());
    __builtin_prefetch(r.first.full_path.c_str());
    if (KeyIs(r, key)) return s.id;
  }
}

// Moves all slots into a table of n, which must be a power of two for the mask to work. The stored
// hashes are reused, so no key text is read, and record ids stay the same.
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
  // For 100 references the loop looks for at least 600 slots and stops at 1024, which takes 512
  // keys before the next growth.
  size_t cap = 16;
  while (cap < n * 3 * 2) cap *= 2;  // a few keys per reference, half full
  if (cap > slots_.size()) Grow(cap);
  // Reserved room that no key fills is never touched, so costs no memory.
  records_.reserve(n * 4);
}

// Returns the first string stored with this text, so that equal values share one copy.
base::Str RouteIndex::Intern(const base::Str& s) {
  if (s.empty()) return s;
  if (auto it = interned_.find(s.view()); it != interned_.end()) return *it;
  interned_.insert(s);
  return s;
}

// Returns the id of an existing key, leaving ref for the caller to add, or kNone after storing ref
// as the first reference of a new key.
uint32_t RouteIndex::FindOrAddFirst(std::string_view key, const RouteRef& ref, uint32_t version) {
  const uint32_t hash = Hash(key);
  if (uint32_t id = Find(key, hash); id != kNone) return id;
  // Growing before the insert keeps the table at most half full: 16 slots hold 8 keys, and the
  // ninth doubles them to 32. The slot index must be worked out after this, since the mask
  // changes.
  if ((records_.size() + 1) * 2 > slots_.size()) Grow(std::max<size_t>(16, slots_.size() * 2));
  const auto id = static_cast<uint32_t>(records_.size());
  Record& r = records_.emplace_back();
  r.first = ref;
  r.version = version;
  r.text_len = static_cast<uint32_t>(key.size());
  const std::string_view path = ref.full_path.view();
  const std::string_view method = ref.method.view();
  // The first test guards the subtractions after it, which are unsigned and would wrap for a key
  // no longer than its method.
  const bool in_ref = key.size() > method.size() && key.size() - 1 - method.size() <= path.size() &&
                      key.ends_with(method) && key[key.size() - 1 - method.size()] == '|' &&
                      path.ends_with(key.substr(0, key.size() - 1 - method.size()));
  if (!in_ref) {
    // An offset is kept rather than a pointer, because the arena may move as it grows.
    r.text_off = static_cast<uint32_t>(arena_.size());
    arena_.append(key);
  }
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i].id != kNone) i = (i + 1) & mask;
  slots_[i] = Slot{id, hash, r.first.full_path.c_str()};
  return kNone;  // the reference is in place already
}

// Version ids are positions in versions_, with 0 standing for no version. The linear search suits
// a short list of distinct versions.
uint32_t RouteIndex::VersionID(std::string_view version) {
  for (size_t i = 0; i < versions_.size(); ++i) {
    if (versions_[i] == version) return static_cast<uint32_t>(i);
  }
  versions_.emplace_back(version);
  return static_cast<uint32_t>(versions_.size() - 1);
}

void RouteIndex::Append(const std::vector<Key>& keys, const RouteRef& ref) {
  if (keys.empty()) return;
  // Repository and method repeat over many routes, so they are interned; the path strings are
  // taken as they come.
  const RouteRef shared{Intern(ref.repo), Intern(ref.method), ref.path, ref.full_path, ref.document,
                        ref.ignore_case};
  caseless_ = caseless_ || ref.ignore_case;
  documents_ = documents_ || ref.document;
  any_method_ = any_method_ || ref.method == "*";
  for (const Key& k : keys) {
    const uint32_t version = k.version.empty() ? 0 : VersionID(k.version);
    const uint32_t id = FindOrAddFirst(k.key, shared, version);
    if (id == kNone) continue;  // a new key, holding the reference as its first
    Record& r = records_[id];
    // The second reference to a key opens its side list. The count starts with the version of the
    // first reference, which stays in the record and is not among the entries, so that HasVersion
    // can rely on the counts alone.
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

void RouteIndex::AddRepo(const base::Str& repo) {
  // Comparing addresses is a cheap test for a run of facts sharing one label. The same label at
  // another address is only normalised again, and the set ignores the repeat.
  if (repo.empty() || repo.c_str() == last_repo_) return;
  last_repo_ = repo.c_str();
  repo_labels_.insert(facts::NormalizeRepoLabel(repo.view()));
}

// Gives the references in the order they were added, the one in the record first.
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

// Tells from the version counts whether any reference would pass, so that a key with many entries
// need not be walked in vain.
bool RouteIndex::HasVersion(const Record& r, uint32_t want) const {
  if (r.more == kNone) return r.version == 0 || r.version == want;
  for (const auto& [v, count] : more_[r.more].version_counts) {
    if (v == 0 || v == want) return true;
  }
  return false;
}

// Keeps references of the wanted version and those without one: asked for "v2", entries with "v1",
// none and "v2" give the last two. An empty version means no filter.
std::vector<RouteRef> RouteIndex::GetSameVersion(uint32_t id, std::string_view version) const {
  if (version.empty() || id == kNone) return Get(id);
  std::vector<RouteRef> out;
  const Record& r = records_[id];
  // A version no server names leaves only the references without one.
  uint32_t want = kNone;
  // Starts at 1 because id 0 means no version and passes the filter anyway.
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

// Masks are grouped by segment count, and each distinct mask is stored once however many routes
// share it.
void RouteIndex::AddParamMask(size_t segments, uint64_t mask) {
  if (param_masks_.size() <= segments) param_masks_.resize(segments + 1);
  std::vector<uint64_t>& masks = param_masks_[segments];
  if (std::find(masks.begin(), masks.end(), mask) == masks.end()) masks.push_back(mask);
}

void RouteIndex::AddParamParent(uint64_t hash) {
  // The bit array is allocated on first use, so an index without parameters pays nothing for it.
  if (parent_bits_.empty()) parent_bits_.assign(kParentBits / 64, 0);
  const uint64_t bit = (hash ^ (hash >> 29)) & (kParentBits - 1);
  parent_bits_[bit / 64] |= uint64_t{1} << (bit % 64);
  // Different hashes can fall on the same bit, so the full hash is kept as well.
  param_parents_.insert(hash);
}

const std::vector<uint64_t>& RouteIndex::ParamMasks(size_t segments) const {
  static const std::vector<uint64_t> kNoMasks;
  return segments < param_masks_.size() ? param_masks_[segments] : kNoMasks;
}

namespace {

// The parameter mask of a key path's segments, when a literal client
// segment may meet one of its parameters: a literal first, a parameter,
// and two literals at least.
std::optional<uint64_t> ParamMask(std::span<const std::string_view> segs) {
  // One bit per segment limits the mask to 64 segments; longer paths get none.
  if (segs.empty() || segs.size() > 64 || segs[0] == detail::kParam) return std::nullopt;
  uint64_t mask = 0;
  size_t params = 0;
  for (size_t i = 0; i < segs.size(); ++i) {
    if (segs[i] != detail::kParam) continue;
    mask |= uint64_t{1} << i;
    ++params;
  }
  // With P as a parameter, "a/P/b" has two literals and gives mask 2 (bit 1), while "a/P" has only
  // one and gives none.
  if (params == 0 || segs.size() - params < 2) return std::nullopt;
  return mask;
}

}  // namespace

void Matcher::serverKeys(std::string_view path, size_t prefix_segments, std::string_view space,
                         std::string_view method, std::vector<RouteIndex::Key>& keys) const {
  const std::vector<std::string_view> segs = detail::splitSegments(path);
  for (KeyPath& k : keyPaths(path, prefix_segments)) {
    // The version the left-out segments name, for the version guard.
    std::string version = k.taken == 0 ? "" : detail::versionIn(detail::joinSegments(std::span(segs).first(k.taken)));
    if (space.empty()) {
      if (auto [bare, had] = detail::withoutVersions(k.path); had) {
        // This extra key carries no version, so it gets id 0 and passes the version filter.
        keys.push_back({detail::keyText(bare, detail::kVersionlessSpace, method), ""});
      }
    }
    keys.push_back({detail::keyText(k.path, space, method), std::move(version)});
  }
}

// Adds one route under all its keys and records where its parameters stand. Keys that differ only
// in leading segments left out have their own positions, so masks and parents are worked out for
// each of them.
void Matcher::IndexServerRef(RouteIndex& index, RouteRef ref, size_t prefix_segments) const {
  std::vector<RouteIndex::Key> keys;
  serverKeys(ref.full_path, prefix_segments, "", ref.method, keys);
  if (ref.ignore_case) {
    // A route that ignores case gets a second set of keys in lower case, in a key space of its own
    // so they do not mix with the exact ones.
    serverKeys(base::ascii_lower(ref.full_path), prefix_segments, detail::kCaselessSpace, ref.method, keys);
  }
  if (ref.full_path.view().find(detail::kParam) != std::string_view::npos) {
    const std::vector<std::string_view> segs = detail::splitSegments(ref.full_path);
    for (size_t taken : keyTakes(segs, prefix_segments)) {
      const std::span<const std::string_view> key = std::span(segs).subspan(taken);
      const std::optional<uint64_t> mask = ParamMask(key);
      if (!mask) continue;
      index.AddParamMask(key.size(), *mask);
      // A route that ignores case is a parent in lower case too.
      uint64_t h = detail::kPathHashStart, lower = h;
      for (size_t i = 0; i < key.size(); ++i) {
        if (i > 0 && key[i] == detail::kParam) {
          // At this point h covers only the segments before the parameter, which is the parent;
          // extending it first would record the wrong place.
          index.AddParamParent(h);
          if (ref.ignore_case) index.AddParamParent(lower);
        }
        h = detail::extendPathHash(h, key[i]);
        if (ref.ignore_case) lower = detail::extendPathHash(lower, base::ascii_lower(key[i]));
      }
    }
  }
  index.Append(keys, ref);
}

// Records literal segments that stand where another route has a parameter. With "a/P/b" and
// "a/x/b", the hash of "a" is a parameter parent, so the hash of "a/x" is added. Each key starts
// hashing at its own first segment, as the parents did, or the two would not meet.
void Matcher::indexLiteralPlaces(RouteIndex& index, std::span<const KeyedRef> refs) const {
  if (!index.HasParamParents()) return;
  for (const KeyedRef& r : refs) {
    const std::vector<std::string_view> segs = detail::splitSegments(r.ref.full_path);
    for (size_t taken : keyTakes(segs, r.prefix)) {
      uint64_t h = detail::kPathHashStart;
      for (size_t i = taken; i < segs.size(); ++i) {
        const uint64_t next = detail::extendPathHash(h, segs[i]);
        if (i > taken && segs[i] != detail::kParam && index.HasParamParent(h)) index.AddLiteralPlace(next);
        h = next;
      }
    }
  }
}

namespace {

// A route's path with the segments of its known prefix.
struct prefixedRef {
  RouteRef ref;
  size_t prefix = 0;
};

// How many leading segments of path the prefix names: all of its segments
// when they lead the path (and leave one below), else none; only up to a
// parameter, which no client's base stands for.
size_t PrefixSegments(std::string_view prefix, std::string_view path) {
  if (prefix.empty()) return 0;
  const std::vector<std::string_view> want = detail::splitSegments(prefix);
  const std::vector<std::string_view> segs = detail::splitSegments(path);
  // An equally long prefix is refused, since it would leave no segment for the route itself.
  if (want.empty() || want.size() >= segs.size()) return 0;
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i] != segs[i]) return 0;
  }
  size_t literal = 0;
  while (literal < want.size() && want[literal] != detail::kParam) ++literal;
  // The whole prefix had to match, but only its literal start counts: "a/P/b" leading "a/P/b/c"
  // gives 1.
  return literal;
}

// The mount prefix every route of one repository shares: the leading
// literal segments common to all its paths but the root, each path keeping
// one segment below them. One route alone shares nothing.
size_t SharedPrefix(const std::vector<prefixedRef>& refs, const std::vector<size_t>& members) {
  std::vector<std::string_view> common;
  size_t seen = 0;
  for (size_t i : members) {
    const std::vector<std::string_view> segs = detail::splitSegments(refs[i].ref.full_path);
    if (segs.empty()) continue;  // the root route is below no prefix
    if (seen++ == 0) common = segs;
    size_t n = 0;
    while (n < common.size() && n < segs.size() && common[n] == segs[n] && segs[n] != detail::kParam) ++n;
    // Capping at one less than the path's length keeps a segment below the prefix. "a/b/c" and
    // "a/b/d" share 2 segments, and a further route "a/b" lowers that to 1.
    common.resize(std::min(n, segs.empty() ? size_t{0} : segs.size() - 1));
    if (common.empty()) return 0;
  }
  return seen < 2 ? 0 : common.size();
}

}  // namespace

// Turns the facts that pass keep into references with their count of leading segments that may be
// left out. That count needs two steps, as the shared prefix of a repository is known only after
// all its routes have been read.
std::vector<Matcher::KeyedRef> Matcher::keyedRefs(std::span<const facts::Fact> facts,
                                                  const std::function<bool(const facts::Fact&)>& keep) const {
  std::vector<prefixedRef> refs;
  // Per repository, the name paths of its routes (a gateway path is a
  // second address, not one of the service's own routes).
  std::unordered_map<std::string_view, std::vector<size_t>> by_repo;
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
      const base::Str& declared = f.PropString(first ? "mount_prefix" : "gateway_prefix");
      const size_t own = PrefixSegments(NormalizePath(declared), full_path);
      // refs.size() is the index the new reference is about to get, so this line must come before
      // the push_back.
      if (first && !f.repo.empty()) by_repo[f.repo.view()].push_back(refs.size());
      refs.push_back({RouteRef{f.repo, method, name, full_path, document, ignore_case}, own});
      first = false;
    }
  }
  for (const auto& [repo, members] : by_repo) {
    const size_t shared = SharedPrefix(refs, members);
    // The longer of the declared and the shared prefix wins. Each repository changes only its own
    // members, so the hash map's order has no effect.
    for (size_t i : members) refs[i].prefix = std::max(refs[i].prefix, shared);
  }
  std::vector<KeyedRef> out;
  out.reserve(refs.size());
  for (prefixedRef& r : refs) {
    // A version segment right below a known prefix belongs to the base a
    // client is configured with, as the prefix does.
    const std::vector<std::string_view> segs = detail::splitSegments(r.ref.full_path);
    size_t p = r.prefix;
    // For "a/v1/users" with prefix 1, a version segment "v1" raises it to 2. For "a/v1" it stays
    // 1, as a segment must remain below.
    if (p + 1 < segs.size() && detail::IsVersionSegment(segs[p])) ++p;
    // The views in segs point into this reference, so it is moved only after their last use.
    out.push_back({std::move(r.ref), p});
  }
  return out;
}

RouteIndex Matcher::IndexRoutesWhere(std::span<const facts::Fact> facts,
                                     const std::function<bool(const facts::Fact&)>& keep) const {
  RouteIndex index;
  size_t n = 0;
  // Counts all route facts, including those keep will drop; the number only sizes the table, which
  // can still grow.
  for (const facts::Fact& f : facts) n += f.kind == "route";
  index.Reserve(n);
  const std::vector<KeyedRef> refs = keyedRefs(facts, keep);
  for (const KeyedRef& r : refs) {
    index.AddRepo(r.ref.repo);
    IndexServerRef(index, r.ref, r.prefix);
  }
  // This must follow the loop: a literal route indexed before the parameter route it competes with
  // would otherwise be missed.
  indexLiteralPlaces(index, refs);
  return index;
}

RouteIndex Matcher::IndexServerRoutes(std::span<const facts::Fact> facts) const {
  return IndexRoutesWhere(facts, IsIndexedServerRoute);
}

// Collects only the key paths, without method or version, so it can tell whether a path is served
// but not by which route. Client routes and routes without a repository or a usable method are
// left out.
PathSuffixSet Matcher::IndexServerPathSuffixes(std::span<const facts::Fact> facts) const {
  PathSuffixSet set;
  const auto keep = [](const facts::Fact& f) {
    return f.kind == "route" && !f.repo.empty() && f.PropString("role") != "client" &&
           !NormalizeMethod(f.PropString("method")).empty();
  };
  for (const KeyedRef& r : keyedRefs(facts, keep)) {
    for (std::string& key : ServerKeyPaths(r.ref.full_path, r.prefix)) set.insert(std::move(key));
  }
  return set;
}

bool Matcher::ClientPathHasServer(const PathSuffixSet& set, std::string_view path) const {
  // The client path goes through the same function as the server paths, so both are spelled alike;
  // with prefix 0 only its first form is looked up.
  return set.contains(ServerKeyPaths(path, 0).front());
}

}  // namespace tarvo::routeindex
