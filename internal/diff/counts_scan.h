// How the counted delta reads a side: each fact reduced to the few texts the
// count hashes, over one or more ranges read on threads of their own. A
// facts.jsonl file is read this way without decoding whole facts; any other
// source hands its decoded facts over one range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/error.h"
#include "internal/facts/fact.h"

namespace tarvo::diff {

class FactSource;

namespace counting {

using RelationText = std::pair<std::string_view, std::string_view>;  // kind, target

// What the count reads of one fact; the texts stay valid during the visit.
struct CountFact {
  std::string_view kind, name, file, repo;
  int32_t line = 0;
  // The text values of the discriminator props (empty when absent or not text).
  std::string_view method, operation, storage_kind;
  // The props text of the fact key builders (read only when asked for).
  std::string_view props;
  std::span<const RelationText> relations;
};

// What a range will hold, when known before it is read (0: not known).
struct RangeHint {
  size_t facts = 0;
  size_t relations = 0;
};

class FactReader {
 public:
  using Begin = std::function<void(size_t range, RangeHint hint)>;
  using Visit = std::function<void(size_t range, const CountFact& fact)>;
  virtual ~FactReader() = default;
  virtual size_t Ranges() const = 0;
  // Calls begin once for each range, then visit for each of its facts in
  // order; ranges may run at once. Returns the first error in fact order.
  virtual base::Status Each(bool with_props, const Begin& begin, const Visit& visit) const = 0;
};

// The reader of a whole facts.jsonl file; a malformed line is an error
// naming the path and the line number.
std::unique_ptr<FactReader> ReadJSONLFile(const std::string& path);

// Scratch space that a decoded fact's CountFact points into.
struct FactScratch {
  std::string props;
  std::vector<RelationText> relations;
};
// The CountFact of a decoded fact; with_props fills the props text.
void FromFact(const facts::Fact& f, bool with_props, FactScratch& scratch, CountFact& out);

// The number of ranges worth splitting n items of work into.
size_t RangesFor(size_t n, size_t min_per_range);

}  // namespace counting
}  // namespace tarvo::diff
