#include "internal/explainers/common/symbols.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <string_view>

namespace tarvo::explainers::common {

// Read from the store's own list (no copy of a million facts) into a flat
// table of name hashes (no million small allocations to insert and free).
std::vector<const facts::Fact*> FirstSymbolOfEachName(const facts::FactList& facts) {
  struct Slot {
    size_t hash = 0;
    const facts::Fact* fact = nullptr;
  };
  const size_t cap = std::bit_ceil(std::max<size_t>(16, facts.size() * 2));
  std::vector<Slot> slots(cap);
  std::vector<const facts::Fact*> out;
  for (const facts::Fact& f : facts) {
    if (f.kind != "symbol") continue;
    const size_t h = std::hash<std::string_view>()(f.name.view());
    for (size_t i = h & (cap - 1);; i = (i + 1) & (cap - 1)) {
      Slot& s = slots[i];
      if (s.fact == nullptr) {
        s = {h, &f};
        out.push_back(&f);
        break;
      }
      if (s.hash == h && s.fact->name == f.name) break;
    }
  }
  return out;
}

}  // namespace tarvo::explainers::common
