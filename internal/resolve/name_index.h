// The lower-cased names and file base names of one store's facts, laid out
// once so that case-insensitive name searches run over one contiguous
// buffer instead of lower-casing every name on every query. Built from a
// store that no longer changes (a published one) and immutable afterwards:
// any number of threads may read it at once.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/facts/fact.h"

namespace tarvo::facts {
class Store;
}

namespace tarvo::resolve {

class NameIndex {
 public:
  static std::shared_ptr<const NameIndex> Build(const facts::Store& store);

  // The facts the index was built over, in store order; positions index it.
  const facts::FactList& Facts() const { return facts_; }
  // Whether the store still holds exactly the facts the index was built over.
  bool Covers(const facts::Store& store) const;

  // Ascending positions of the facts whose lower-cased name contains
  // lower_needle (already lower-cased; not empty).
  std::vector<uint32_t> NameContains(std::string_view lower_needle) const;

  // Ascending positions of the symbols with a file whose lower-cased base
  // name is key, or is key plus a source extension.
  std::span<const uint32_t> SymbolsWithFileBase(std::string_view key) const;

  // Ascending positions of the facts whose file starts with prefix (not
  // empty) or equals one of files.
  std::vector<uint32_t> FilePositions(std::string_view prefix, std::span<const std::string> files) const;

 private:
  facts::FactList facts_;
  std::string lower_;          // every name lower-cased, back to back, in store order
  std::vector<size_t> ends_;   // the end of fact p's name in lower_
  std::unordered_map<std::string, std::vector<uint32_t>> by_file_base_;
  // Distinct files in byte order, with the ascending positions of their facts.
  std::vector<std::string> files_;
  std::vector<std::vector<uint32_t>> file_positions_;
};

}  // namespace tarvo::resolve
