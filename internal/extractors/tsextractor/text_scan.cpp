#include "internal/extractors/tsextractor/text_scan.h"

#include <algorithm>
#include <cstring>

#include "internal/factpath/factpath.h"

namespace tarvo::tsextractor::routes {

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

}  // namespace tarvo::tsextractor::routes
