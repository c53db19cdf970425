// The gathering half of the dead-code finder: one input record per symbol
// name and an index of every name some fact refers to. References are
// unresolved names, so everything here matches by name and leans towards
// "used".
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/huge_pages.h"
#include "internal/base/str.h"
#include "internal/facts/fact.h"

namespace tarvo::facts {
class Store;
}

namespace tarvo::orphans {

// One distinct symbol name. Facts of one name, from any repository, merge:
// position and repository come from the first, a flag is set when any fact
// sets it, and the first non-empty text wins.
struct symInput {
  base::Str Name;
  base::Str Kind;
  base::Str File;
  int32_t Line = 0;
  base::Str Repo;
  base::Str Package;
  bool Exported = false;
  bool UsageOut = false;
  bool Claimed = false;
  bool Override = false;
  bool DIProvider = false;
  base::Str AndroidComponent;
  base::Str IOSComponent;
  base::Str WebComponent;
  base::Str Language;
  bool CLICommand = false;
  bool FrameworkReg = false;
  bool ObjectMember = false;
  bool Generated = false;
  bool CompileTime = false;
  base::Str SpringComponent;
  bool DubboActivate = false;
  bool ScannedPlugin = false;
};

// Who referenced one key: a saturating count of distinct sources (1 or 2)
// and up to four sources with pairwise different owners, the first source
// first. A source is the name of the fact that holds the reference.
struct refSummary {
  uint8_t n = 0;
  uint8_t folded = 0;
  std::array<const base::Str*, 4> fold{};

  const base::Str& one() const { return *fold[0]; }
  // Whether a source other than name referenced the key.
  bool referenced(std::string_view name) const { return n >= 2 || one() != name; }
};

// Reference key -> refSummary, an open-addressing table: a large store
// has millions of references, and a node per key would cost more than the
// rest of the finder. Keys are views and sources pointers into texts that
// must outlive the index.
//
// An index that has been told the keys it will be asked for (`want`, then
// `close`) keeps only those: every other reference could never change an
// answer, so it costs a look-up and no room.
class refIndex {
 public:
  void reserve(size_t n);
  // Makes room for the key without counting it as referenced, and gives
  // the key's entry (kNoEntry for an empty key, or a new key once closed).
  uint32_t want(std::string_view key);
  static constexpr uint32_t kNoEntry = UINT32_MAX;
  // The entry of a key want was told, or kNoEntry.
  uint32_t entryOf(std::string_view key) const;
  // From now on add ignores keys that were not wanted.
  void close();
  // An empty key is ignored.
  void add(std::string_view key, const base::Str& source);
  // The key's fold list; empty for a key nothing referenced. Valid until
  // the next add.
  std::span<const base::Str* const> sources(std::string_view key) const;
  // Null for a key nothing referenced. Valid until the next add.
  const refSummary* find(std::string_view key) const;
  // The same for an entry want gave; entries never move to another number.
  const refSummary* at(uint32_t entry) const {
    if (entry >= entries_.size()) return nullptr;
    const refSummary& s = entries_[entry].summary;
    return s.n == 0 ? nullptr : &s;
  }
  // The number of keys referenced.
  size_t size() const { return referenced_; }

 private:
  friend class refAdder;
  // The hash is kept so that growing never hashes a key again.
  struct entry {
    std::string_view key;
    uint64_t hash = 0;
    refSummary summary;
  };
  void addHashed(std::string_view key, uint64_t hash, const base::Str& source);
  // Once closed: false for most keys that were never wanted, without
  // hashing them (most references name no symbol of interest).
  bool mayHold(std::string_view key) const;
  static size_t sketchBit(std::string_view key);
  void prefetchSlot(uint64_t hash) const;
  void prefetchEntry(std::string_view key, uint64_t hash) const;
  static uint64_t hashOf(std::string_view key);
  // The slot holding the key, or the empty slot where it belongs.
  size_t slotFor(std::string_view key, uint64_t hash) const;
  // The entry of the key, made when it is new and the index is open;
  // kNoEntry otherwise.
  uint32_t entryIndexFor(std::string_view key, uint64_t hash);
  void grow();

  // Both are read at random: huge pages keep their few TLB entries warm.
  // A slot holds the key's hash in its high half and its entry index + 1
  // in the low half (0: empty), so a probe rarely reads an entry in vain.
  base::HugeVector<uint64_t> slots_;
  base::HugeVector<entry> entries_;
  size_t referenced_ = 0;
  bool closed_ = false;
  // A bit for each wanted key's length and first and last bytes.
  std::vector<uint64_t> sketch_;
};

// Adds to an index in the order given, a few adds behind: each add's slot
// and entry are fetched from memory while the ones before it are applied,
// so a pass over millions of references is not one memory wait after
// another. Look-ups of the index see every add only after flush.
class refAdder {
 public:
  explicit refAdder(refIndex& index) : index_(index) {}
  ~refAdder() { flush(); }
  refAdder(const refAdder&) = delete;
  refAdder& operator=(const refAdder&) = delete;

  void add(std::string_view key, const base::Str& source);
  void flush();

 private:
  static constexpr size_t kDepth = 16;  // adds in flight
  static constexpr size_t kEntryAt = 8;  // how far behind the entry is fetched
  struct pending {
    std::string_view key;
    uint64_t hash = 0;
    const base::Str* source = nullptr;
  };
  void applyOldest();

  refIndex& index_;
  std::array<pending, kDepth> ring_{};
  size_t head_ = 0;  // the oldest add
  size_t size_ = 0;
};

// The source of references made by dynamic dispatch: it starts with a zero
// byte, so no symbol name equals it.
const base::Str& DynamicDispatchSource();

// The inputs in order of first appearance and the index. `facts` keeps the
// store's texts that the index views alive, `names` the candidate names
// that are no substring of a symbol name.
struct collected {
  collected() = default;
  ~collected();
  collected(collected&&) = default;
  collected& operator=(collected&&) = default;
  // A copy's index would view the original's names.
  collected(const collected&) = delete;
  collected& operator=(const collected&) = delete;

  std::vector<symInput> inputs;
  refIndex index;
  // The index entries of input i's candidate names, in the order
  // candidateNames gives them, are keys[keyBegin[i]] to keys[keyBegin[i+1]]:
  // the finder reads them instead of hashing every name again.
  std::vector<uint32_t> keyBegin;
  std::vector<uint32_t> keys;
  facts::FactList facts;
  std::deque<std::string> names;
};

collected collect(const facts::Store& store);

// Whether something other than the symbol itself references one of its
// candidate names.
bool referencedByOther(const refIndex& index, const symInput& in);
// The same for input i of c, through its remembered entries.
bool referencedByOther(const collected& c, size_t i);

// The keys a symbol is looked up under.
std::vector<std::string> candidateNames(std::string_view name, std::string_view kind);

// The text after the last "." or "#", or the whole name.
std::string_view bareName(std::string_view name);

// Keys a call such as Billing::Invoice.total adds for its constant
// receiver (Billing::Invoice and Invoice), and the member name a call on
// self, this or cls adds. Absent keys are empty views.
std::array<std::string_view, 2> constReceiverRefs(std::string_view target);
std::string_view selfReceiverRefs(std::string_view target);

}  // namespace tarvo::orphans
