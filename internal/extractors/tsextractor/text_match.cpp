#include "internal/extractors/tsextractor/text_match.h"

#include <algorithm>
#include <cstring>

#include "internal/factpath/factpath.h"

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

facts::Fact newRouteFact(std::string_view name, std::string_view file, int line) {
  facts::Fact f;
  f.kind = "route";
  f.name = name;
  f.file = file;
  f.line = line;
  f.AddRelation("declares", factpath::Dir(file));
  return f;
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> literals) {
  for (std::string_view lit : literals) {
    if (text.find(lit) != std::string_view::npos) return true;
  }
  return false;
}

std::string upperASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace tarvo::tsextractor::routes
