// The reference index of the dead-code finder: every name some fact refers
// to, with who referred to it, over the sources of those references.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "internal/base/huge_pages.h"
#include "internal/base/str.h"
#include "internal/facts/name_table.h"

namespace tarvo::orphans {

// The source of a reference: the fact that holds it, known by the text of
// its name (two facts of one name are one source) and by the text of its
// owner, the name before its last ".", "#" or "::" (none without one after
// the first byte). Both are ids, so that comparing sources never reads their texts.
struct refSource {
  uint32_t id = 0;
  uint32_t owner = 0;  // kNoOwner when the name has none
  static constexpr uint32_t kNoOwner = 0;
  friend bool operator==(const refSource&, const refSource&) = default;
};

// Source names -> refSource, ids dense from 0 in order of first entry.
// Names are pointers to texts that must outlive the table.
//
// The prefetching helpers here are always inlined: a call to a function
// that only prefetches counts as free of effects, and the optimiser drops
// it.
class refSources {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  static uint32_t hashOf(std::string_view name) { return facts::NameTable::Hash(name); }
  void reserve(size_t n);
  // The source of the name, entered under the next id when it is new
  // (fresh says which).
  refSource add(const base::Str& name, uint32_t hash, bool& fresh);
  refSource add(const base::Str& name) {
    bool fresh = false;
    return add(name, hashOf(name), fresh);
  }
  // The id of a name entered, or kNone.
  uint32_t find(std::string_view name) const { return find(name, hashOf(name)); }
  uint32_t find(std::string_view name, uint32_t hash) const;
  // The owner id of a text as some source's owner, or kNone.
  uint32_t ownerId(std::string_view owner) const;
  // The owner id of a source, and the text of an owner id.
  uint32_t ownerOf(uint32_t id) const { return owners_[id]; }
  std::string_view ownerText(uint32_t owner) const { return ownerTexts_[owner]; }
  // Owner ids run below this.
  size_t owners() const { return ownerTexts_.size(); }
  [[gnu::always_inline]] void prefetch(uint32_t hash) const { ids_.PrefetchSlot(hash); }
  const base::Str& text(uint32_t id) const { return *texts_[id]; }
  size_t size() const { return texts_.size(); }

 private:
  uint32_t enterOwner(std::string_view name);

  facts::BasicNameTable<base::HugePageAllocator> ids_;
  base::HugeVector<const base::Str*> texts_;
  base::HugeVector<uint32_t> owners_;  // by source id
  // Owner texts by owner id; 0 is the empty owner, which the table never
  // holds.
  facts::BasicNameTable<base::HugePageAllocator> ownerIds_;
  std::vector<std::string_view> ownerTexts_{std::string_view()};
  // The sources of one owner mostly come together: its id is kept.
  std::string_view lastOwner_;
  uint32_t lastOwnerId_ = refSource::kNoOwner;
};

// Who referenced one key: a saturating count of distinct sources (1 or 2)
// and up to four sources with pairwise different owners, the first source
// first.
struct refSummary {
  uint8_t n = 0;
  uint8_t folded = 0;
  std::array<refSource, 4> fold{};

  const refSource& one() const { return fold[0]; }
  // Whether a source other than self (a source id) referenced the key.
  bool referenced(uint32_t self) const { return n >= 2 || one().id != self; }
};

// A key's bytes as the index keeps them: inline when short, else where
// they are (copied in as a pointer, so that the record keeps an alignment
// of 4). Keys are never empty, so a size of 0 marks no key.
struct refKeyBytes {
  static constexpr size_t kInline = 20;
  uint32_t size = 0;
  char bytes[kInline] = {};

  void set(std::string_view k) {
    size = static_cast<uint32_t>(k.size());
    if (k.size() <= kInline) {
      std::memcpy(bytes, k.data(), k.size());
    } else {
      const char* p = k.data();
      std::memcpy(bytes, &p, sizeof p);
    }
  }
  std::string_view view() const {
    if (size <= kInline) return {bytes, size};
    const char* p = nullptr;
    std::memcpy(&p, bytes, sizeof p);
    return {p, size};
  }
};

// A key with its hash, as the index is given keys in bulk.
struct refKey {
  uint32_t hash = 0;
  refKeyBytes bytes;
};

// Reference key -> refSummary: an open-addressing table whose slots are
// the entries themselves, each one cache line holding the key's hash and
// bytes beside its summary; sources are compared by id, never by text.
// Keys that do not fit inline are views of texts that must outlive the
// index.
//
// A large store has millions of references and as many keys, and the
// table is far larger than the caches: a look-up at random costs a wait
// for memory. So keys and references come in bulk (wantAll, refAdder) and
// are applied in the order of the table's regions, each small enough to
// stay in the cache while its share is applied; the references to one key
// keep their order.
//
// An index that has been told the keys it will be asked for (wantAll)
// keeps only those: every other reference could never change an answer,
// so it costs a look-up and no room.
class refIndex {
 public:
  static constexpr uint32_t kNoEntry = UINT32_MAX;

  // A hash for short keys, inlined: it is worked out for millions of
  // references.
  static uint32_t hashOf(std::string_view key) {
    const char* p = key.data();
    size_t n = key.size();
    uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
    for (; n >= 8; p += 8, n -= 8) {
      uint64_t v = 0;
      std::memcpy(&v, p, 8);
      h = (h ^ v) * 0xbf58476d1ce4e5b9ull;
      h ^= h >> 31;
    }
    uint64_t tail = 0;
    for (size_t i = 0; i < n; ++i) tail |= uint64_t{static_cast<uint8_t>(p[i])} << (8 * i);
    h = (h ^ tail) * 0x94d049bb133111ebull;
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ull;
    return static_cast<uint32_t>(h >> 32);
  }
  static refKey keyOf(std::string_view key) {
    refKey k{hashOf(key), {}};
    k.bytes.set(key);
    return k;
  }
  // Enters the keys the finder will look up, on an index that holds none
  // yet, gives each its entry in entries (the same for the same key;
  // kNoEntry for an empty one) and closes the index: from then on add
  // ignores every other key.
  void wantAll(std::span<const refKey> keys, std::span<uint32_t> entries);
  // An empty key is ignored.
  void add(std::string_view key, refSource source);
  // The key's fold list; empty for a key nothing referenced. Valid until
  // the next add.
  std::span<const refSource> sources(std::string_view key) const;
  // Null for a key nothing referenced. Valid until the next add.
  const refSummary* find(std::string_view key) const;
  // The same for an entry wantAll gave.
  const refSummary* at(uint32_t entry) const {
    if (entry >= table_.size()) return nullptr;
    const refSummary& s = table_[entry].summary;
    return s.n == 0 ? nullptr : &s;
  }
  // Starts loading an entry, for a pass that reads many at random.
  [[gnu::always_inline]] void prefetchEntry(uint32_t entry) const {
    if (entry < table_.size()) __builtin_prefetch(&table_[entry]);
  }
  // The number of keys referenced.
  size_t size() const { return referenced_; }

 private:
  friend class refAdder;
  friend class refBatch;
  // One cache line.
  struct entry {
    uint32_t hash = 0;
    refKeyBytes key;
    refSummary summary;
  };
  static_assert(sizeof(entry) == 64);

  // The slot a key's probe starts from: the hash scaled to the table.
  size_t home(uint32_t hash) const { return static_cast<size_t>((uint64_t{hash} * table_.size()) >> 32); }
  // Slots of one region: 128 KiB of entries, which stay in the cache while
  // the region's share of a batch is applied.
  static constexpr int kRegionBits = 11;
  // The region of the table a hash's key lies in (or starts from).
  size_t region(uint32_t hash) const { return home(hash) >> kRegionBits; }
  size_t regions() const { return (table_.size() >> kRegionBits) + 1; }
  [[gnu::always_inline]] void prefetchHome(uint32_t hash) const { __builtin_prefetch(&table_[home(hash)]); }
  // The slot holding the key, or the free slot where it belongs.
  size_t slotFor(std::string_view key, uint32_t hash) const;
  // The entry of the key, entered when it is new unless the index is
  // closed; kNoEntry otherwise.
  uint32_t entryFor(std::string_view key, uint32_t hash);
  // Room for n keys in all.
  void growTo(size_t n);
  // Whether the key had no reference before.
  bool addAt(uint32_t at, refSource source);
  void addHashed(std::string_view key, uint32_t hash, refSource source);
  // Once closed: false for most keys that were never wanted, without
  // hashing them (most references name no symbol of interest).
  bool mayHold(std::string_view key) const;
  static size_t sketchBit(std::string_view key);
  void sketchKey(std::string_view key);

  // Huge pages keep the TLB entries of a large table few.
  base::HugeVector<entry> table_;
  size_t used_ = 0;
  size_t referenced_ = 0;
  bool closed_ = false;
  // Once closed, a bit for each key's length and first and last bytes.
  std::vector<uint64_t> sketch_;
};

// References worked out away from the adder, on a worker: those whose keys
// the index may hold, hashed, in the order given. An adder takes them in
// that order, as if each had been added to it there. The index must be
// closed and not change while the batch is filled; a key must stay valid
// until the adder is flushed.
class refBatch {
 public:
  explicit refBatch(const refIndex& index) : index_(index) {}
  void add(std::string_view key, refSource source);

 private:
  friend class refAdder;
  struct pending {
    refKey key;
    refSource source;
  };
  const refIndex& index_;
  std::vector<pending> items_;
};

// Adds to a closed index in the order given, in batches: the references
// of a batch are applied region by region of the index, so that a pass
// over millions of them is not one wait for memory after another. Look-ups
// of the index see every add only after flush, and a key must stay valid
// until then. Adds to an index that is still open are applied at once.
class refAdder {
 public:
  static constexpr size_t kBatch = size_t{1} << 19;
  // References applied on one worker at least: a smaller batch is applied
  // on the calling thread.
  static constexpr size_t kParallelRun = size_t{1} << 15;
  // batch: how many adds are applied together.
  explicit refAdder(refIndex& index, size_t batch = kBatch) : index_(index), batch_size_(batch) {}
  ~refAdder() { flush(); }
  refAdder(const refAdder&) = delete;
  refAdder& operator=(const refAdder&) = delete;

  void add(std::string_view key, refSource source);
  // The references of a batch filled for this adder's index, in order.
  void add(const refBatch& batch);
  void flush();

 private:
  using pending = refBatch::pending;

  refIndex& index_;
  size_t batch_size_;
  base::HugeVector<pending> batch_;
  base::HugeVector<pending> sorted_;
  std::vector<uint32_t> counts_;
};

}  // namespace tarvo::orphans
