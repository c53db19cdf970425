// What the textual recognisers of the extractors share around RE2: the
// options their patterns are compiled with and a walk over every match of
// a pattern. Include it from .cpp files only; line numbers of offsets,
// which need no RE2, are in line_index.h.
#pragma once

#include <re2/re2.h>

#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string_view>

namespace tarvo::textmatch {

// Every byte is one character (Latin-1), so a file that is not valid UTF-8
// still matches byte by byte, and every offset is a byte offset.
RE2::Options textOptions();

// One match of a pattern in a text; group 0 is the whole match.
class ReMatch {
 public:
  static constexpr int kMaxGroups = 8;

  // Whether group i took part in the match.
  bool took(int i) const { return groups_[i].data() != nullptr; }
  // The text of group i, empty when it did not take part.
  std::string_view group(int i) const { return std::string_view(groups_[i].data(), groups_[i].size()); }
  // Byte offsets of group i in the text (meaningful only when it took part).
  size_t start(int i) const { return static_cast<size_t>(groups_[i].data() - text_.data()); }
  size_t end(int i) const { return start(i) + groups_[i].size(); }
  // The text of the first listed group that took part with a non-empty text.
  std::string_view firstNonEmpty(std::initializer_list<int> groups) const;

 private:
  friend void forEachMatch(const RE2&, std::string_view, const std::function<void(const ReMatch&)>&);
  std::string_view text_;
  std::array<re2::StringPiece, kMaxGroups> groups_{};
};

// Calls fn for every non-overlapping match of re in text, left to right;
// the search after a match resumes where it ended. Anchors and word
// boundaries see the whole text, not just the part still to search.
void forEachMatch(const RE2& re, std::string_view text, const std::function<void(const ReMatch&)>& fn);

}  // namespace tarvo::textmatch
