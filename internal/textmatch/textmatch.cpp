/*
 * Walks the matches of an RE2 pattern over a text and turns byte offsets into line numbers. Both
 * work on views, so the text must outlive the index and the walk.
 */
#include <algorithm>
#include <cstring>

#include "internal/textmatch/line_index.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::textmatch {

RE2::Options textOptions() {
  RE2::Options opts;
  opts.set_encoding(RE2::Options::EncodingLatin1);
  opts.set_log_errors(false);
  return opts;
}

std::string_view ReMatch::firstNonEmpty(std::initializer_list<int> groups) const {
  for (int i : groups) {
    if (took(i) && !groups_[i].empty()) return group(i);
  }
  return {};
}

void forEachMatch(const RE2& re, std::string_view text, const std::function<void(const ReMatch&)>& fn) {
  // Groups that do not fit the array are not captured: ten groups give min(11, 8) = 8, the whole
  // match and groups 1 to 7.
  const int n = std::min(1 + re.NumberOfCapturingGroups(), ReMatch::kMaxGroups);
  const re2::StringPiece whole(text.data(), text.size());
  ReMatch m;
  m.text_ = text;
  size_t pos = 0;
  // The end itself is searched too: `x*` on `abc` matches empty at 0, 1, 2 and 3, then pos 4 ends
  // the loop.
  while (pos <= text.size()) {
    m.groups_.fill(re2::StringPiece());
    if (!re.Match(whole, pos, text.size(), RE2::UNANCHORED, m.groups_.data(), n)) return;
    fn(m);
    size_t end = m.end(0);
    // An empty match would find itself again: step past it so the loop
    // always ends.
    pos = m.groups_[0].empty() ? end + 1 : end;
  }
}

int LineIndex::lineAt(size_t pos) const {
  if (!built_) {
    built_ = true;
    const char* p = text_.data();
    const char* end = p + text_.size();
    while (p < end) {
      const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
      if (nl == nullptr) break;
      const char* at = static_cast<const char*>(nl);
      feeds_.push_back(static_cast<size_t>(at - text_.data()));
      p = at + 1;
    }
  }
  return 1 + static_cast<int>(std::lower_bound(feeds_.begin(), feeds_.end(), pos) - feeds_.begin());
}

}  // namespace tarvo::textmatch
