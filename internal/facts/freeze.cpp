#include "internal/facts/freeze.h"

#include <functional>
#include <mutex>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "internal/base/format.h"
#include "internal/facts/chunks.h"
#include "internal/facts/store.h"

namespace tarvo::facts {

namespace {

void AppendLenString(std::string& out, std::string_view s) {
  out += std::to_string(s.size());
  out += ':';
  out += s;
}

bool AppendPropValue(std::string& out, const Value& v) {
  switch (v.type()) {
    case Value::Type::Null:
      out += 'z';
      return true;
    case Value::Type::Bool:
      out += *v.as_bool() ? 'T' : 'F';
      return true;
    case Value::Type::Int:
      out += 'i';
      out += std::to_string(*v.as_int());
      return true;
    case Value::Type::Float:
      out += 'f';
      out += base::format_float_v(*v.as_float());
      return true;
    case Value::Type::String:
      out += 's';
      AppendLenString(out, *v.as_string());
      return true;
    case Value::Type::StringList: {
      const base::StringList& l = *v.as_string_list();
      out += 'S';
      out += std::to_string(l.size());
      out += ':';
      for (const Str& s : l) AppendLenString(out, s);
      return true;
    }
    case Value::Type::List: {
      const ValueList& l = *v.as_list();
      out += 'A';
      out += std::to_string(l.size());
      out += ':';
      for (const Value& e : l) {
        if (!AppendPropValue(out, e)) return false;
      }
      return true;
    }
    case Value::Type::Map:
      out += 'm';
      return AppendProps(out, *v.as_map());
    case Value::Type::StringMap:
      return false;
  }
  return false;
}

}  // namespace

bool AppendProps(std::string& out, const ValueMap& props) {
  out += std::to_string(props.size());
  out += ':';
  // The map keeps its keys in ascending byte order already.
  for (const auto& [key, value] : props) {
    AppendLenString(out, key);
    if (!AppendPropValue(out, value)) return false;
  }
  return true;
}

void AppendRelations(std::string& out, const RelationList& relations) {
  out += std::to_string(relations.size());
  out += ':';
  for (const Relation& r : relations) {
    AppendLenString(out, r.kind);
    AppendLenString(out, r.target);
  }
}

namespace {

// The first position that showed each distinct value, by the value's hash:
// open addressing over twice as many slots as there are facts, so it never
// grows. A slot keeps 32 bits of the hash and the position plus one (zero
// marks a free slot); a hash match is confirmed by the caller's comparison.
class FirstSeen {
 public:
  static constexpr uint32_t kAdded = UINT32_MAX;

  explicit FirstSeen(size_t n) {
    size_t cap = 16;
    while (cap < 2 * n) cap *= 2;
    slots_.assign(cap, Slot{});
  }

  // The position of an earlier value that same(position) accepts, or kAdded
  // after entering pos as the first of a new value.
  template <class Same>
  uint32_t FindOrAdd(uint64_t hash, uint32_t pos, const Same& same) {
    const size_t mask = slots_.size() - 1;
    const auto tag = static_cast<uint32_t>(hash >> 32);
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.pos == 0) {
        s = Slot{tag, pos + 1};
        return kAdded;
      }
      if (s.tag == tag && same(s.pos - 1)) return s.pos - 1;
    }
  }

  // Starts loading the first slot of a hash.
  void Prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }

 private:
  struct Slot {
    uint32_t tag = 0;
    uint32_t pos = 0;
  };
  std::vector<Slot> slots_;
};

uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
  return h * 0xFF51AFD7ED558CCDULL;
}

// Equal lists hash alike; equal lists are those with equal encodings, since
// the encoding spells out every kind and target with its length.
uint64_t RelationsHash(const RelationList& relations) {
  const std::hash<std::string_view> hash;
  uint64_t h = Mix(0, relations.size());
  for (const Relation& r : relations) {
    h = Mix(h, hash(r.kind.view()));
    h = Mix(h, hash(r.target.view()));
  }
  return h;
}

}  // namespace

void Store::Freeze() { Freeze(1); }

void Store::Freeze(size_t threads) {
  std::unique_lock<std::shared_mutex> lock(mu_);
  std::vector<Fact>& list = *facts_;
  const size_t n = list.size();
  // The hash of each fact's props encoding and relation list, worked out in
  // ranges that may run on threads of their own; kNoHash marks none (no
  // props or relations, or props without an encoding).
  constexpr uint64_t kNoHash = 0;
  std::vector<uint64_t> props_hash(n, kNoHash), relations_hash(n, kNoHash);
  // Hashing a fact takes about a microsecond, starting a thread tens of
  // them: ranges of fewer facts than this are not worth one.
  constexpr size_t kMinChunk = 2048;
  ForEachChunk(n, n < 2 * kMinChunk ? 1 : threads, [&](size_t, size_t begin, size_t end) {
    const std::hash<std::string_view> hash;
    std::string key;
    key.reserve(1024);
    constexpr size_t kAhead = 8;
    for (size_t p = begin; p < end; p++) {
      if (p + 2 * kAhead < end) __builtin_prefetch(list[p + 2 * kAhead].relations.get());
      if (p + kAhead < end) {
        if (const RelationList* ahead = list[p + kAhead].relations.get(); ahead && !ahead->empty()) {
          __builtin_prefetch(ahead->data());
          __builtin_prefetch((*ahead)[0].target.data());
        }
      }
      const Fact& f = list[p];
      if (f.PropCount() > 0) {
        key.clear();
        // A hash of 0 is taken as 1: the one value then stands for two.
        if (AppendProps(key, *f.props)) props_hash[p] = std::max<uint64_t>(hash(key), 1);
      }
      if (!f.Rels().empty()) relations_hash[p] = std::max<uint64_t>(RelationsHash(*f.relations), 1);
    }
  });

  // The tables know the first fact that showed each encoding by its hash; a
  // hit is confirmed by encoding both facts (a relation list by comparing the
  // lists), so the tables never hold the encodings themselves.
  FirstSeen props_seen(n), relations_seen(n);
  std::string key, other;
  key.reserve(1024);
  other.reserve(1024);
  // The encoding in other is that of the fact at other_of.
  size_t other_of = SIZE_MAX;
  constexpr size_t kAhead = 16;
  for (size_t p = 0; p < n; p++) {
    if (p + kAhead < n) {
      // The slots lie anywhere in the tables; the hashes are known ahead.
      if (props_hash[p + kAhead] != kNoHash) props_seen.Prefetch(props_hash[p + kAhead]);
      if (relations_hash[p + kAhead] != kNoHash) relations_seen.Prefetch(relations_hash[p + kAhead]);
    }
    Fact& f = list[p];
    const auto pos = static_cast<uint32_t>(p);
    if (props_hash[p] != kNoHash) {
      bool encoded = false;
      const uint32_t first = props_seen.FindOrAdd(props_hash[p], pos, [&](uint32_t q) {
        if (list[q].props.get() == f.props.get()) return true;
        if (!encoded) {
          key.clear();
          AppendProps(key, *f.props);
          encoded = true;
        }
        if (other_of != q) {
          other.clear();
          AppendProps(other, *list[q].props);
          other_of = q;
        }
        return other == key;
      });
      if (first != FirstSeen::kAdded) f.props.share(list[first].props);
    }
    if (relations_hash[p] != kNoHash) {
      const RelationList& rels = *f.relations;
      const uint32_t first = relations_seen.FindOrAdd(relations_hash[p], pos, [&](uint32_t q) {
        return *list[q].relations == rels;
      });
      if (first != FirstSeen::kAdded) {
        f.relations.share(list[first].relations);
      } else if (f.relations.unique()) {
        // The list that a group will share gives back its spare room.
        f.relations.mut().shrink_to_fit();
      }
    }
  }
  // A frozen store takes no more facts in practice: its index lists give
  // back the room they kept for growth.
  for (auto* index : {&by_kind_, &by_file_, &by_repo_}) {
    for (auto& [_, positions] : *index) positions.shrink_to_fit();
  }
  for (auto& positions : by_name_dup_) positions.shrink_to_fit();
  by_name_.entries.shrink_to_fit();
  frozen_ = true;
}

bool Store::Frozen() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  return frozen_;
}

}  // namespace tarvo::facts
