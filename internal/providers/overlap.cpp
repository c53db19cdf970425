/*
 * Compares provider relations with those the extractors found under the same source name and
 * counts each one in exactly one class. The index gives every extracted name a slot and lays the
 * relations out in one array, grouped by slot. Count scans a small slot directly and uses look-up
 * tables for a large one; both ways must give the same answer. Overlap gathers the counts per
 * relation kind, and Account runs it for each provider record that was not skipped, over one
 * shared index.
 */
#include "internal/providers/overlap.h"

#include <algorithm>
#include <unordered_set>

#include "internal/providers/providers.h"

namespace tarvo::providers {
namespace {

// Limits the example pairs kept per kind and class; the counters themselves go on past it.
constexpr size_t kMaxPairs = 10;
// Slots with more relations than this get look-up tables instead of scans.
constexpr size_t kScanLimit = 32;

// Only these kinds can end in a conflict. A differing target of another kind, such as "calls",
// counts as the provider's alone.
bool Inheritance(std::string_view kind) { return kind == "implements" || kind == "depends_on"; }

// The characters of a target's spelling one by one, without making it.
class SpellingCursor {
 public:
  // For "<::Foo>" the marker is skipped, both colons are found and reading starts at "F". A single
  // leading colon leaves the start at 0, and of "::::A" only the first two colons go.
  explicit SpellingCursor(std::string_view s) : s_(s) {
    // The leading "::" that goes is the one the text starts with once its
    // markers are deleted.
    size_t i = Skip(0);
    if (i < s_.size() && s_[i] == ':') {
      const size_t j = Skip(i + 1);
      if (j < s_.size() && s_[j] == ':') at_ = j + 1;
    }
  }
  // The next character, or -1 at the end.
  int Next() {
    // Skipping before the end check makes trailing markers read as the end of the text.
    at_ = Skip(at_);
    if (at_ >= s_.size()) return -1;
    const char c = s_[at_++];
    // The cast keeps bytes above 127 from becoming negative, which callers would take for the end.
    return c == '#' ? '.' : static_cast<unsigned char>(c);
  }

 private:
  size_t Skip(size_t i) const {
    while (i < s_.size() && (s_[i] == '<' || s_[i] == '>')) ++i;
    return i;
  }
  std::string_view s_;
  size_t at_ = 0;
};

// Walks both texts in step without allocating. "::Foo#a" and "Foo.a" agree at each step and then
// both return -1; if one ends first, its -1 differs from the other's character.
bool SameSpelling(std::string_view a, std::string_view b) {
  SpellingCursor x(a), y(b);
  for (;;) {
    const int c = x.Next();
    if (c != y.Next()) return false;
    if (c < 0) return true;
  }
}

// The NUL keeps the parts apart, so kind "ab" with text "c" and kind "a" with text "bc" make
// different keys.
std::string KindKey(std::string_view kind, std::string_view text) {
  std::string key(kind);
  key.push_back('\0');
  key.append(text);
  return key;
}

// Whether the provider fact says its ancestor lies further up than a
// direct parent, where a differing extractor parent is no contradiction.
bool BeyondParent(const facts::Fact& f) {
  // The distance may be held as a float or an integer. A missing one, or one of another type, is
  // treated as a direct parent, so a conflict stays possible.
  const base::Value& v = f.PropAny("ancestor_distance");
  if (const double* d = v.as_float()) return *d > 1;
  if (const int64_t* i = v.as_int()) return *i > 1;
  return false;
}

}  // namespace

// What a scan of a small slot finds, as tables.
struct extractorRelations::BigSlot {
  std::unordered_set<std::string> exact;                         // kind, NUL, target
  std::unordered_map<std::string, std::string_view> spelled;     // kind, NUL, spelling -> first target
  std::unordered_map<std::string_view, std::string_view> least;  // kind -> smallest target
};

extractorRelations::extractorRelations(std::span<const facts::Fact> extracted) {
  slots_.Reserve(extracted.size());
  std::vector<uint32_t> slot_of(extracted.size());
  std::vector<uint32_t> counts;
  const auto name_of = [this](uint32_t slot) { return names_[slot]; };
  for (size_t i = 0; i < extracted.size(); ++i) {
    const facts::Fact& f = extracted[i];
    bool fresh = false;
    // A new name takes the next slot number, names_.size(), so names_ and counts must grow
    // together whenever fresh is set.
    const uint32_t slot = slots_.FindOrInsert(f.name, facts::NameTable::Hash(f.name),
                                              static_cast<uint32_t>(names_.size()), name_of, fresh);
    if (fresh) {
      names_.push_back(f.name);
      counts.push_back(0);
    }
    slot_of[i] = slot;
    counts[slot] += static_cast<uint32_t>(f.Rels().size());
  }
  // Running sums turn counts into ranges: counts 2, 0, 3 give 0, 2, 2, 5, and slot s owns the
  // relations from begin_[s] up to but not including begin_[s + 1]. With no facts a single 0
  // remains.
  begin_.resize(counts.size() + 1);
  for (size_t s = 0; s < counts.size(); ++s) begin_[s + 1] = begin_[s] + counts[s];
  rels_.resize(begin_.back());
  // Holds the next free place of each slot. The second walk goes in fact order again, so relations
  // of one name keep that order, and with it which respelling counts as the first.
  std::vector<uint32_t> fill(begin_.begin(), begin_.end() - 1);
  for (size_t i = 0; i < extracted.size(); ++i) {
    for (const facts::Relation& r : extracted[i].Rels()) rels_[fill[slot_of[i]]++] = Rel{r.kind, r.target};
  }
}

// Defined here because destroying the unique_ptrs needs the complete BigSlot, which the header
// only declares.
extractorRelations::~extractorRelations() = default;

// Builds the tables on the first request and reuses them afterwards. This writes to the mutable
// big_ from a const method, so calls on one index must not run at the same time.
const extractorRelations::BigSlot& extractorRelations::Big(uint32_t slot) const {
  auto& big = big_[slot];
  if (big) return *big;
  big = std::make_unique<BigSlot>();
  for (uint32_t i = begin_[slot]; i < begin_[slot + 1]; ++i) {
    const Rel& r = rels_[i];
    big->exact.insert(KindKey(r.kind, r.target));
    // try_emplace keeps the first target for a spelling, as the scan does.
    big->spelled.try_emplace(KindKey(r.kind, spelling(r.target)), r.target);
    auto [least, fresh] = big->least.try_emplace(r.kind, r.target);
    if (!fresh && r.target < least->second) least->second = r.target;
  }
  return *big;
}

// The classes are tried in a fixed order: unknown source, exact match, respelling, conflict,
// provider's alone. An earlier class wins even when a later one would fit too.
void extractorRelations::Count(std::string_view source, const facts::Relation& rel, const facts::Fact& provider_fact,
                               facts::RelationOverlap& overlap) const {
  const uint32_t slot =
      slots_.Find(source, facts::NameTable::Hash(source), [this](uint32_t s) { return names_[s]; });
  if (slot == facts::NameTable::kNone) {
    ++overlap.no_extractor_symbol;
    return;
  }
  const std::string_view kind = rel.kind, target = rel.target;
  bool exact = false;
  // A null data pointer, not a length of zero, is what marks "none" in the tests below.
  std::string_view respelled, least;  // empty: none
  bool any = false;
  if (begin_[slot + 1] - begin_[slot] <= kScanLimit) {
    // The scan stops at an exact match, which leaves least and any incomplete; that does no harm,
    // since exact is tested first below.
    for (uint32_t i = begin_[slot]; i < begin_[slot + 1] && !exact; ++i) {
      const Rel& r = rels_[i];
      if (r.kind != kind) continue;
      any = true;
      exact = r.target == target;
      if (respelled.data() == nullptr && SameSpelling(r.target, target)) respelled = r.target;
      if (least.data() == nullptr || r.target < least) least = r.target;
    }
  } else {
    const BigSlot& big = Big(slot);
    exact = big.exact.contains(KindKey(kind, target));
    if (auto s = big.spelled.find(KindKey(kind, spelling(target))); s != big.spelled.end()) respelled = s->second;
    if (auto l = big.least.find(kind); l != big.least.end()) {
      any = true;
      least = l->second;
    }
  }
  if (exact) {
    ++overlap.already_resolved;
  } else if (respelled.data() != nullptr) {
    ++overlap.respelled;
    if (overlap.respellings.size() < kMaxPairs) {
      overlap.respellings.push_back({std::string(source), std::string(target), std::string(respelled)});
    }
  } else if (Inheritance(kind) && any && !BeyondParent(provider_fact)) {
    ++overlap.conflict;
    if (overlap.conflicts.size() < kMaxPairs) {
      overlap.conflicts.push_back({std::string(source), std::string(target), std::string(least)});
    }
  } else {
    ++overlap.provider_only;
  }
}

extractorRelations extractorIndex(std::span<const facts::Fact> extracted) { return extractorRelations(extracted); }

// The result is a view into the fact's name and lives no longer than that name does.
std::string_view relationSource(const facts::Fact& fact) {
  std::string_view source = fact.name;
  if (fact.kind != "dependency") return source;
  // "rubydex-call: A::B -> C -> D" first loses its prefix; the "::" is no match, having no blank
  // after it. Cutting at the last arrow then leaves "A::B -> C".
  if (const size_t colon = source.find(": "); colon != std::string_view::npos) source.remove_prefix(colon + 2);
  if (const size_t arrow = source.rfind(" -> "); arrow != std::string_view::npos) source = source.substr(0, arrow);
  return source;
}

// Uses the same cursor as SameSpelling, so table keys and the scan follow one set of rules.
std::string spelling(std::string_view target) {
  SpellingCursor c(target);
  std::string out;
  out.reserve(target.size());
  for (int ch = c.Next(); ch >= 0; ch = c.Next()) out.push_back(static_cast<char>(ch));
  return out;
}

std::map<std::string, facts::RelationOverlap> Overlap(const extractorRelations& index,
                                                      std::span<const facts::Fact* const> provider) {
  std::map<std::string, facts::RelationOverlap> out;
  // Points into the map; it stays valid while further kinds are added, because std::map does not
  // move its elements.
  facts::RelationOverlap* last = nullptr;
  std::string_view last_kind;
  for (const facts::Fact* f : provider) {
    const facts::RelationList& rels = f->Rels();
    // A fact without relations adds no entry, so a provider without any relations yields an empty
    // map.
    if (rels.empty()) continue;
    const std::string_view source = relationSource(*f);
    for (const facts::Relation& r : rels) {
      // Relations of one kind tend to follow each other.
      if (last == nullptr || r.kind.view() != last_kind) {
        last_kind = r.kind.view();
        last = &out[std::string(last_kind)];
      }
      index.Count(source, r, *f, *last);
    }
  }
  return out;
}

std::map<std::string, facts::RelationOverlap> Overlap(std::span<const facts::Fact> extracted,
                                                      std::span<const facts::Fact> provider) {
  std::vector<const facts::Fact*> facts;
  facts.reserve(provider.size());
  for (const facts::Fact& f : provider) facts.push_back(&f);
  // The temporary index lasts until the call returns, and the result owns its strings.
  return Overlap(extractorRelations(extracted), facts);
}

void Account(std::vector<facts::ProviderRecord>& records, std::span<const facts::Fact> provider_facts,
             std::span<const facts::Fact> extracted, const facts::GitInfo* git) {
  std::unordered_map<std::string_view, std::vector<const facts::Fact*>> by_provider;
  for (const facts::Fact& f : provider_facts) by_provider[f.PropString("provider").view()].push_back(&f);
  // When every record was skipped, the cost of building the index is saved and the records stay as
  // they were.
  const bool any_ran = std::any_of(records.begin(), records.end(), [](const auto& r) { return !r.skipped; });
  if (!any_ran) return;
  // One index for every provider of the run.
  const extractorRelations index(extracted);
  const bool committed = git != nullptr && !git->commit.empty();
  for (facts::ProviderRecord& record : records) {
    if (record.skipped) continue;
    if (auto it = by_provider.find(record.name); it != by_provider.end()) {
      record.overlap = Overlap(index, it->second);
    } else {
      // A provider that ran but left no facts gets an empty overlap, replacing whatever the record
      // held.
      record.overlap.clear();
    }
    if (committed) {
      record.commit = git->commit;
      record.dirty = git->dirty;
      record.commit_source = "git at merge";
    }
  }
}

}  // namespace tarvo::providers
