// Compilation directives blanked before parsing. The pinned grammar closes
// a type body at a directive inside it, so the members after it would land
// at file level; with the directive lines blanked the members stay in
// their type, and the open "#if" ranges mark them conditional instead.
#include <string>
#include <string_view>

#include "internal/base/utf8.h"
#include "internal/extractors/swiftextractor/walker.h"

namespace tarvo::swiftextractor {

blankedSource blankDirectives(std::string_view src) {
  blankedSource out;
  out.text.assign(src);
  int depth = 0;
  size_t start = 0;
  while (start <= src.size()) {
    size_t end = src.find('\n', start);
    if (end == std::string_view::npos) end = src.size();
    const std::string_view line = src.substr(start, end - start);
    const std::string_view trimmed = base::trim_ascii_space(line);
    const bool directive = trimmed.starts_with("#if") || trimmed.starts_with("#elseif") ||
                           trimmed.starts_with("#else") || trimmed.starts_with("#endif");
    if (directive) {
      for (size_t i = start; i < end; ++i) {
        if (out.text[i] != '\r') out.text[i] = ' ';
      }
      // The first word decides, as for a directive node: "#if" opens,
      // "#endif" closes an open one, "#else" and "#elseif" keep the range.
      const std::string_view word = trimmed.substr(0, trimmed.find_first_of(" \t\v\f\r"));
      if (word == "#if") {
        ++depth;
      } else if (word == "#endif" && depth > 0) {
        --depth;
      }
    }
    out.conditionalLines.push_back(depth > 0 && !directive);
    if (end == src.size()) break;
    start = end + 1;
  }
  return out;
}

}  // namespace tarvo::swiftextractor
