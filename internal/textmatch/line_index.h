// Line numbers of byte offsets in a text, for the textual recognisers.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tarvo::textmatch {

// Line numbers of byte offsets: one plus the line feeds before the offset.
// The feeds are found on the first question, since most texts hold no
// match and are never asked. Not for use from several threads at once.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text) : text_(text) {}
  int lineAt(size_t pos) const;

 private:
  std::string_view text_;
  mutable bool built_ = false;
  mutable std::vector<size_t> feeds_;
};

}  // namespace tarvo::textmatch
