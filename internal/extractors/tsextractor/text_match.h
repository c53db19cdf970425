// What the textual route recognisers share: the options their patterns are
// compiled with, a walk over every match of a pattern, line numbers of byte
// offsets and the route fact they all emit.
#pragma once

#include <re2/re2.h>

#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "internal/facts/fact.h"

namespace tarvo::tsextractor::routes {

using FactList = std::vector<facts::Fact>;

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

// A "route" fact of the file with its "declares" relation to the file's
// directory; the props are the caller's to add.
facts::Fact newRouteFact(std::string_view name, std::string_view file, int line);

// Whether text holds one of the literals. A pattern that cannot match
// without one of them need not scan a text that holds none: most files
// hold no trace of most recognisers.
bool containsAny(std::string_view text, std::initializer_list<std::string_view> literals);

// ASCII upper case.
std::string upperASCII(std::string_view s);

}  // namespace tarvo::tsextractor::routes
