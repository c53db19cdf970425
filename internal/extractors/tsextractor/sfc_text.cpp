#include "internal/extractors/tsextractor/sfc_text.h"

#include "internal/base/utf8.h"

namespace tarvo::tsextractor {

std::string extractAttr(std::string_view tag, std::string_view name) {
  for (const char quote : {'"', '\''}) {
    std::string needle(name);
    needle += '=';
    needle += quote;
    const size_t at = base::ascii_ifind(tag, needle);
    if (at == std::string_view::npos) continue;
    const size_t start = at + needle.size();
    const size_t end = tag.find(quote, start);
    if (end == std::string_view::npos) continue;
    return std::string(tag.substr(start, end - start));
  }
  return {};
}

}  // namespace tarvo::tsextractor
