// Where a word occurs in a file's text, found once. A recogniser that acts
// only on nodes whose text holds a keyword (an import statement holds
// "import", a call of require holds "require") passes over every subtree
// that holds none of it.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarvo::tsutil {

class WordSpans {
 public:
  WordSpans() = default;
  // Every occurrence of word in src, inside other words too.
  WordSpans(std::string_view src, std::string_view word);
  // Whether an occurrence lies wholly inside the node's bytes; false for
  // an absent node.
  bool In(TSNode node) const;

 private:
  std::vector<uint32_t> at_;
  uint32_t len_ = 0;
};

}  // namespace tarvo::tsutil
