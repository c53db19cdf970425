/*
 * Turns reference names into ids and records, for each key, who referred to it. refSources gives
 * every source name and owner a dense id, and refIndex folds those ids into a summary per key.
 * wantAll fixes the key set, sizes the table and closes it; later references pass the sketch, wait
 * in refAdder, and are sorted by region before entryFor finds their slot and addAt updates the
 * summary. Results read from a closed index are complete only once the adder has been flushed.
 */
#include "internal/orphans/refindex.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "internal/parallel/map_files.h"

namespace tarvo::orphans {

void refSources::reserve(size_t n) {
  ids_.Reserve(n);
  texts_.reserve(n);
  owners_.reserve(n);
}

uint32_t refSources::enterOwner(std::string_view name) {
  // A member is written after a "." (Java, Python, Go), a "#" (a Ruby
  // instance method) or a "::" (a PHP, C++ or Ruby class's member).
  size_t cut = name.find_last_of(".#");
  // The later separator wins: "a.b::c" has its "." at 1 and its "::" at 3, so the owner is "a.b",
  // while "A::b.c" is cut at the "." and gives "A::b".
  if (const size_t colons = name.rfind("::"); colons != std::string_view::npos &&
                                             (cut == std::string_view::npos || colons > cut)) {
    cut = colons;
  }
  if (cut == std::string_view::npos || cut == 0) return refSource::kNoOwner;
  const std::string_view owner = name.substr(0, cut);
  // An owner is never empty here, as a cut at 0 has already returned, so the initial empty
  // lastOwner_ cannot match by accident.
  if (owner == lastOwner_) return lastOwnerId_;
  bool fresh = false;
  // The id offered is the current size of ownerTexts_, which starts at 1 because id 0 is taken. A
  // fresh owner must therefore be pushed before the next look-up, which reads texts by id.
  const uint32_t id =
      ownerIds_.FindOrInsert(owner, facts::NameTable::Hash(owner), static_cast<uint32_t>(ownerTexts_.size()),
                             [this](uint32_t i) { return ownerTexts_[i]; }, fresh);
  if (fresh) ownerTexts_.push_back(owner);
  lastOwner_ = owner;
  lastOwnerId_ = id;
  return id;
}

refSource refSources::add(const base::Str& name, uint32_t hash, bool& fresh) {
  const uint32_t id = ids_.FindOrInsert(name.view(), hash, static_cast<uint32_t>(texts_.size()),
                                        [this](uint32_t i) { return texts_[i]->view(); }, fresh);
  // Both vectors grow together, so one id indexes the text and its owner. A name seen again keeps
  // the owner id stored at its first entry.
  if (fresh) {
    texts_.push_back(&name);
    owners_.push_back(enterOwner(name.view()));
  }
  return {id, owners_[id]};
}

uint32_t refSources::find(std::string_view name, uint32_t hash) const {
  return ids_.Find(name, hash, [this](uint32_t i) { return texts_[i]->view(); });
}

uint32_t refSources::ownerId(std::string_view owner) const {
  if (owner.empty()) return refSource::kNoOwner;
  return ownerIds_.Find(owner, facts::NameTable::Hash(owner), [this](uint32_t i) { return ownerTexts_[i]; });
}

namespace {

constexpr size_t kRefSketchBits = size_t{1} << 16;

// Copies recs into out ordered by region (regionOf gives one below
// regions), stably; counts is scratch.
template <class Rec, class RegionOf>
void refSortByRegion(std::span<const Rec> recs, size_t regions, const RegionOf& regionOf, base::HugeVector<Rec>& out,
                     std::vector<uint32_t>& counts) {
  // Tallies are shifted by one so that the running sums give each region's start. With 2, 0 and 3
  // records, counts goes from 0,2,0,3 to 0,2,2,5; placing the records moves each start on to its
  // region's end, leaving 2,2,5,5. flush relies on those ends.
  counts.assign(regions + 1, 0);
  for (const Rec& r : recs) ++counts[regionOf(r) + 1];
  for (size_t i = 1; i <= regions; ++i) counts[i] += counts[i - 1];
  out.resize(recs.size());
  for (const Rec& r : recs) out[counts[regionOf(r)]++] = r;
}

}  // namespace

size_t refIndex::slotFor(std::string_view key, uint32_t hash) const {
  for (size_t i = home(hash);;) {
    const entry& e = table_[i];
    // The probe has no other way out, so the table must keep at least one free slot; the load
    // limit in growTo and entryFor ensures it.
    if (e.key.size == 0 || (e.hash == hash && e.key.view() == key)) return i;
    if (++i == table_.size()) i = 0;
  }
}

void refIndex::growTo(size_t n) {
  // At most three quarters full: a look-up reads a few entries, nearly
  // always from the region it starts in.
  const size_t capacity = std::max<size_t>(16, n + n / 3 + 1);
  if (capacity <= table_.size()) return;
  const base::HugeVector<entry> old = std::exchange(table_, base::HugeVector<entry>(capacity));
  for (const entry& e : old) {
    if (e.key.size != 0) table_[slotFor(e.key.view(), e.hash)] = e;
  }
}

uint32_t refIndex::entryFor(std::string_view key, uint32_t hash) {
  if (table_.empty()) {
    if (closed_) return kNoEntry;
    growTo(1);
  }
  size_t i = slotFor(key, hash);
  if (table_[i].key.size != 0) return static_cast<uint32_t>(i);
  if (closed_) return kNoEntry;
  // With 16 slots the 13th key triggers growth, since 13 * 4 exceeds 48; growTo(26) then allocates
  // 35 slots.
  if ((used_ + 1) * 4 > table_.size() * 3) {
    growTo(2 * (used_ + 1));
    // Slots depend on the table size, so the one found before growing no longer applies.
    i = slotFor(key, hash);
  }
  table_[i].hash = hash;
  table_[i].key.set(key);
  ++used_;
  return static_cast<uint32_t>(i);
}

// The key must not be empty, as its first and last bytes are read. "total" and "tidal" agree in
// length and both ends, so they share a bit: a set bit means only that the key may be present, and
// entryFor decides.
size_t refIndex::sketchBit(std::string_view key) {
  const uint32_t mix = static_cast<uint32_t>(key.size()) << 16 ^
                       static_cast<uint32_t>(static_cast<uint8_t>(key.front())) << 8 ^
                       static_cast<uint8_t>(key.back());
  return (mix * 2654435761u) >> 16 & (kRefSketchBits - 1);
}

void refIndex::wantAll(std::span<const refKey> keys, std::span<uint32_t> entries) {
  // Room for every key is made first, because growing later would move entries and spoil both the
  // numbers already handed out and the region order sorted below.
  growTo(used_ + keys.size());
  sketch_.assign(kRefSketchBits / 64, 0);
  for (const entry& e : used_ == 0 ? std::span<const entry>() : std::span<const entry>(table_)) {
    if (e.key.size != 0) sketchKey(e.key.view());
  }
  // The keys' numbers in the order of the regions their hashes lead to.
  struct numbered {
    uint32_t hash = 0;
    uint32_t at = 0;
  };
  base::HugeVector<numbered> given(keys.size()), sorted;
  for (size_t i = 0; i < keys.size(); ++i) given[i] = {keys[i].hash, static_cast<uint32_t>(i)};
  std::vector<uint32_t> counts;
  refSortByRegion(std::span<const numbered>(given), regions(), [this](const numbered& n) { return region(n.hash); },
                  sorted, counts);
  base::HugeVector<numbered>().swap(given);
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < sorted.size(); ++i) {
    // Sorting by region scatters the reads of keys, so a key's record is fetched 16 steps ahead
    // and its home slot 8 ahead; the slot needs only the hash held in sorted.
    if (i + 2 * kAhead < sorted.size()) __builtin_prefetch(&keys[sorted[i + 2 * kAhead].at]);
    if (i + kAhead < sorted.size()) prefetchHome(sorted[i + kAhead].hash);
    const numbered& n = sorted[i];
    const std::string_view key = keys[n.at].bytes.view();
    if (key.empty()) {
      entries[n.at] = kNoEntry;
      continue;
    }
    entries[n.at] = entryFor(key, n.hash);
    sketchKey(key);
  }
  // Closing comes last, since entryFor refuses new keys from here on.
  closed_ = true;
}

void refIndex::sketchKey(std::string_view key) {
  const size_t bit = sketchBit(key);
  sketch_[bit / 64] |= uint64_t{1} << (bit % 64);
}

bool refIndex::mayHold(std::string_view key) const {
  if (!closed_) return true;
  const size_t bit = sketchBit(key);
  return (sketch_[bit / 64] >> (bit % 64) & 1) != 0;
}

void refIndex::add(std::string_view key, refSource source) {
  if (!key.empty() && mayHold(key)) addHashed(key, hashOf(key), source);
}

void refIndex::addHashed(std::string_view key, uint32_t hash, refSource source) {
  const uint32_t at = entryFor(key, hash);
  if (at != kNoEntry && addAt(at, source)) ++referenced_;
}

bool refIndex::addAt(uint32_t at, refSource source) {
  refSummary& s = table_[at].summary;
  if (s.n == 0) {
    s.n = 1;
    s.folded = 1;
    s.fold[0] = source;
    return true;
  }
  // This must precede the owner check below: "pkg.Again" after "pkg.Loop" raises n to 2, although
  // their common owner keeps it out of the fold list.
  if (s.n == 1 && source.id != s.one().id) s.n = 2;
  if (s.folded == s.fold.size()) return false;
  for (uint8_t i = 0; i < s.folded; ++i) {
    if (s.fold[i].id == source.id || s.fold[i].owner == source.owner) return false;
  }
  s.fold[s.folded++] = source;
  return false;
}

std::span<const refSource> refIndex::sources(std::string_view key) const {
  const refSummary* s = find(key);
  if (s == nullptr) return {};
  return {s->fold.data(), s->folded};
}

const refSummary* refIndex::find(std::string_view key) const {
  if (key.empty() || table_.empty()) return nullptr;
  const size_t i = slotFor(key, hashOf(key));
  // A key that was wanted but never referenced has an entry too; at() turns it into null because
  // its n is 0.
  return table_[i].key.size == 0 ? nullptr : at(static_cast<uint32_t>(i));
}

void refAdder::add(std::string_view key, refSource source) {
  if (key.empty() || !index_.mayHold(key)) return;
  const uint32_t hash = refIndex::hashOf(key);
  if (!index_.closed_) {
    index_.addHashed(key, hash, source);
    return;
  }
  if (batch_.empty()) batch_.reserve(batch_size_);
  pending& p = batch_.emplace_back();
  p.key.hash = hash;
  p.key.bytes.set(key);
  p.source = source;
  if (batch_.size() == batch_size_) flush();
}

void refBatch::add(std::string_view key, refSource source) {
  if (key.empty() || !index_.mayHold(key)) return;
  pending& p = items_.emplace_back();
  p.key.hash = refIndex::hashOf(key);
  p.key.bytes.set(key);
  p.source = source;
}

// The keys were already sketched and hashed when the batch was filled. A flush may fall in the
// middle of it without changing the result, as flushes apply references in arrival order.
void refAdder::add(const refBatch& batch) {
  for (const pending& p : batch.items_) {
    if (batch_.empty()) batch_.reserve(batch_size_);
    batch_.push_back(p);
    if (batch_.size() == batch_size_) flush();
  }
}

void refAdder::flush() {
  if (batch_.empty()) return;
  if (!index_.table_.empty()) {
    const size_t regions = index_.regions();
    refSortByRegion(std::span<const pending>(batch_), regions,
                    [this](const pending& p) { return index_.region(p.key.hash); }, sorted_, counts_);
    // The references of one key share its hash, so they all lie in one
    // region, in the order given; a closed index enters no key, so a
    // reference changes only its own key's entry. Runs of whole regions
    // are then applied on the workers, each in order, with the answer of
    // one thread. counts_[r] is now where region r ends.
    const auto apply = [this](size_t begin, size_t end) {
      constexpr size_t kAhead = 8;
      size_t fresh = 0;
      for (size_t i = begin; i < end; ++i) {
        if (i + kAhead < end) index_.prefetchHome(sorted_[i + kAhead].key.hash);
        const pending& p = sorted_[i];
        const uint32_t at = index_.entryFor(p.key.bytes.view(), p.key.hash);
        if (at != refIndex::kNoEntry && index_.addAt(at, p.source)) ++fresh;
      }
      return fresh;
    };
    const size_t runSize = std::max(kParallelRun, sorted_.size() / (parallel::Parallelism() * 4));
    if (!index_.closed_ || sorted_.size() < 2 * runSize) {
      index_.referenced_ += apply(0, sorted_.size());
    } else {
      std::vector<size_t> cuts{0};
      // A run ends at the first region end that gives it runSize references. For a runSize of
      // 32768 and region ends 20000, 45000, 60000 and 80000, the cuts are 0, 45000 and 80000.
      for (size_t r = 0; r < regions; ++r) {
        if (counts_[r] - cuts.back() >= runSize) cuts.push_back(counts_[r]);
      }
      if (cuts.back() != sorted_.size()) cuts.push_back(sorted_.size());
      std::vector<size_t> fresh(cuts.size() - 1, 0);
      // A probe may stray into a region of another run, but it reads only hashes and keys, which a
      // closed index no longer writes. Each run counts its fresh keys in its own slot, and
      // referenced_ is updated after all have finished.
      parallel::ForEachChunk(fresh.size(), 1, [&](size_t run, size_t) { fresh[run] = apply(cuts[run], cuts[run + 1]); });
      for (const size_t n : fresh) index_.referenced_ += n;
    }
  }
  batch_.clear();
}

}  // namespace tarvo::orphans
