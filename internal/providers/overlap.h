// How a provider's relations overlap with what the extractors found for
// the same sources, per relation kind: already resolved, respelled, in
// conflict, without an extractor symbol to attach to, or the provider's
// alone.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/facts/fact.h"
#include "internal/facts/name_table.h"
#include "internal/facts/snapshot.h"

namespace tarvo::providers {

// The extractors' facts indexed by name: what each name relates to, by
// relation kind, in fact order. Built once per accounting and only read
// while it lasts; the facts must outlive it.
class extractorRelations {
 public:
  explicit extractorRelations(std::span<const facts::Fact> extracted);
  ~extractorRelations();
  extractorRelations(const extractorRelations&) = delete;
  extractorRelations& operator=(const extractorRelations&) = delete;

  // Counts one provider relation from source in the overlap.
  void Count(std::string_view source, const facts::Relation& rel, const facts::Fact& provider_fact,
             facts::RelationOverlap& overlap) const;

 private:
  struct Rel {
    std::string_view kind;
    std::string_view target;
  };
  struct BigSlot;
  const BigSlot& Big(uint32_t slot) const;

  facts::NameTable slots_;               // name -> slot
  std::vector<std::string_view> names_;  // of each slot
  std::vector<uint32_t> begin_;          // per slot, into rels_; one more at the end
  std::vector<Rel> rels_;
  // Look-up tables of the slots with many relations, made when first asked.
  mutable std::unordered_map<uint32_t, std::unique_ptr<BigSlot>> big_;
};

extractorRelations extractorIndex(std::span<const facts::Fact> extracted);

// The name under which a fact's relations are looked up: its name, and for
// a dependency without what precedes the first ": " and follows the last
// " -> ".
std::string_view relationSource(const facts::Fact& fact);
// The comparison form of a target: without "<" and ">", one leading "::"
// dropped, every "#" as ".".
std::string spelling(std::string_view target);

// The overlap of one provider's facts with the extractors'.
std::map<std::string, facts::RelationOverlap> Overlap(std::span<const facts::Fact> extracted,
                                                      std::span<const facts::Fact> provider);
std::map<std::string, facts::RelationOverlap> Overlap(const extractorRelations& index,
                                                      std::span<const facts::Fact* const> provider);

}  // namespace tarvo::providers
