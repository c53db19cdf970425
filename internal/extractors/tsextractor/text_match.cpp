#include "internal/extractors/tsextractor/text_match.h"

#include <algorithm>

namespace tarvo::tsextractor::routes {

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
  const int n = std::min(1 + re.NumberOfCapturingGroups(), ReMatch::kMaxGroups);
  const re2::StringPiece whole(text.data(), text.size());
  ReMatch m;
  m.text_ = text;
  size_t pos = 0;
  while (pos <= text.size()) {
    m.groups_.fill(re2::StringPiece());
    if (!re.Match(whole, pos, text.size(), RE2::UNANCHORED, m.groups_.data(), n)) return;
    fn(m);
    size_t end = m.end(0);
    // An empty match would find itself again; none of the recognisers'
    // patterns can match empty, but a loop must never hang on one.
    pos = m.groups_[0].empty() ? end + 1 : end;
  }
}

}  // namespace tarvo::tsextractor::routes
