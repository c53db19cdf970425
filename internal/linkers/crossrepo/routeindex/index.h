// The route index: server routes of every repository, each stored under the
// path-suffix keys of its path and its method, so that a client call is
// answered with a handful of hash look-ups; the shapes of its paths with
// parameters let the parameter stage find a template without a list to
// scan. An index is built for one pass over the
// facts and belongs to whoever built it.
//
// Keys are "<path key>|<method>". The table is open addressing over ids and
// hashes; each key's record holds its first reference inline (most keys have
// exactly one), and a suffix key's text is read back from that reference's
// path and method rather than from a copy of its own, so that a lookup that
// hits waits for the slot, then for the record and the reference's texts
// together. The slots and records sit on huge pages where the system allows
// it, which saves a page-table walk per read on tables of millions of keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/base/huge_pages.h"
#include "internal/base/str.h"

namespace tarvo::routeindex {

// One indexed path of one server route.
struct RouteRef {
  base::Str repo;       // the server route's repository label
  base::Str method;     // normalised method
  base::Str path;       // the route fact's name as extracted
  base::Str full_path;  // the normalised path it was indexed under
  // Only an API document declares the route; no code of its repository is
  // known to serve it.
  bool document = false;
  // The route's framework matches literal segments without regard to case.
  bool ignore_case = false;
  friend bool operator==(const RouteRef&, const RouteRef&) = default;
};

class RouteIndex {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // One key of a reference, with the version that the reference's path
  // names before the key's path suffix ("" for none, or for keys the
  // version guard never reads).
  struct Key {
    std::string key;
    std::string version;
  };
  // Appends ref to the list under each of keys, in order.
  void Append(const std::vector<Key>& keys, const RouteRef& ref);
  // Room for about n references, each under a few keys.
  void Reserve(size_t n);

  static uint32_t Hash(std::string_view key);
  // Starts loading the slot where a key of this hash is looked for.
  void Prefetch(uint32_t hash) const;
  // Starts loading the records of the keys of this hash, and tells whether
  // there were any; their slot should have been requested first.
  bool PrefetchRecords(uint32_t hash) const;
  // The id of the key, or kNone.
  uint32_t Find(std::string_view key, uint32_t hash) const;
  uint32_t Find(std::string_view key) const { return Find(key, Hash(key)); }

  // The list under the key id, in insertion order; empty for kNone.
  std::vector<RouteRef> Get(uint32_t id) const;
  std::vector<RouteRef> Get(std::string_view key) const { return Get(Find(key)); }
  // The same list without the references whose version differs from the
  // given one (references without a version stay); all of it for "".
  std::vector<RouteRef> GetSameVersion(uint32_t id, std::string_view version) const;

  size_t KeyCount() const { return records_.size(); }

  // The parameter stage. The shapes of the indexed paths a literal client
  // segment may meet a parameter of, by their number of segments: bit i of
  // a mask set when segment i is a parameter (never the first; at least
  // two literal segments; at most 64 segments).
  void AddParamMask(size_t segments, uint64_t mask);
  const std::vector<uint64_t>& ParamMasks(size_t segments) const;
  // The leading parts of indexed paths that a parameter segment follows
  // (by extendPathHash).
  void AddParamParent(uint64_t hash);
  bool HasParamParent(uint64_t hash) const {
    // Most client paths miss: a bit array that stays in cache answers
    // them before the set is read.
    const uint64_t bit = (hash ^ (hash >> 29)) & (kParentBits - 1);
    return (parent_bits_[bit / 64] >> (bit % 64) & 1) != 0 && param_parents_.contains(hash);
  }
  bool HasParamParents() const { return !param_parents_.empty(); }
  // The places where an indexed path has a literal segment right below a
  // parameter's parent: the hash of the parent extended by that literal.
  void AddLiteralPlace(uint64_t hash) { literal_places_.insert(hash); }
  bool HasLiteralPlace(uint64_t hash) const { return literal_places_.contains(hash); }
  // The repositories whose routes the index holds, by their normalised
  // labels (facts::NormalizeRepoLabel).
  void AddRepo(const base::Str& repo);
  bool HasRepoLabel(std::string_view normalised) const { return repo_labels_.contains(normalised); }
  // Whether any reference ignores case, or is declared by a document only:
  // lookups skip the steps these need when none does.
  bool HasCaseless() const { return caseless_; }
  bool HasDocuments() const { return documents_; }
  // Whether any reference is indexed under the method "*" (any method).
  bool HasAnyMethod() const { return any_method_; }

 private:
  struct Entry {
    RouteRef ref;
    uint32_t version;  // into versions_; 0 is ""
  };
  // The references of a key after its first, and how many of all its
  // references name each version: a list holding none of the wanted
  // version is passed over without reading its entries, which matters for
  // the short suffixes thousands of routes share.
  struct More {
    std::vector<Entry> entries;
    std::vector<std::pair<uint32_t, uint32_t>> version_counts;
  };
  static constexpr uint32_t kTextInRef = UINT32_MAX;
  struct Record {
    RouteRef first;
    uint32_t version = 0;  // of first
    uint32_t more = kNone;  // into more_
    // The key's text in arena_, or kTextInRef when it is the end of
    // first.full_path, "|" and first.method.
    uint32_t text_off = kTextInRef;
    uint32_t text_len = 0;
  };
  struct Slot {
    uint32_t id = kNone;
    uint32_t hash = 0;
    // The bytes of the record's first.full_path, which the key is checked
    // against: loaded together with the record rather than after it.
    const char* text = nullptr;
  };
  bool KeyIs(const Record& r, std::string_view key) const;
  bool HasVersion(const Record& r, uint32_t want) const;
  uint32_t VersionID(std::string_view version);
  // The id of the key when it is present; otherwise adds it with ref as
  // its first reference and returns kNone.
  uint32_t FindOrAddFirst(std::string_view key, const RouteRef& ref, uint32_t version);
  void Grow(size_t slots);
  base::Str Intern(const base::Str& s);

  base::HugeVector<Slot> slots_;
  base::HugeVector<Record> records_;  // by id
  std::vector<More> more_;
  std::string arena_;  // the key texts that are not read from their first reference
  std::vector<std::string> versions_{""};
  // Repository labels and methods repeat across thousands of references;
  // sharing one text for each keeps copies of them from touching memory
  // of their own.
  std::unordered_set<base::Str, std::hash<base::Str>, base::StrEq> interned_;
  std::unordered_set<std::string, base::StrHash, base::StrEq> repo_labels_;
  const char* last_repo_ = nullptr;  // the text AddRepo saw last, so runs of one label cost nothing
  bool caseless_ = false;
  bool documents_ = false;
  bool any_method_ = false;
  std::vector<std::vector<uint64_t>> param_masks_;  // by segment count
  static constexpr uint64_t kParentBits = uint64_t{1} << 19;
  std::vector<uint64_t> parent_bits_;  // kParentBits bits once a parent is added
  std::unordered_set<uint64_t> param_parents_;
  std::unordered_set<uint64_t> literal_places_;
};

// Path keys (no methods) of every server route that has a method; tells
// whether any server at all serves a path under some method.
using PathSuffixSet = std::unordered_set<std::string, base::StrHash, base::StrEq>;

}  // namespace tarvo::routeindex
