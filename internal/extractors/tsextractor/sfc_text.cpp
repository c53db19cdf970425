/*
 * Cuts attribute values, quoted strings and bracketed spans out of raw text by scanning bytes,
 * without a parser, and builds a component's symbol fact. The bracket scan hands each opening
 * quote to the quote scan and resumes after its close, so brackets inside strings never count. A
 * search that fails gives npos or an empty string.
 */
#include "internal/extractors/tsextractor/sfc_text.h"

#include "internal/base/path.h"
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

size_t quotedEnd(std::string_view text, size_t open) {
  const char quote = text[open];
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      // Steps over the escaped byte, so the middle quote of 'it\'s' does not close the string.
      ++i;
    } else if (text[i] == quote) {
      return i;
    }
  }
  return std::string_view::npos;
}

size_t balancedEnd(std::string_view text, size_t start, char open, char close) {
  int depth = 0;
  for (size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'' || c == '`') {
      i = quotedEnd(text, i);
      // Without this exit the loop's ++i would wrap npos to 0 and restart the scan.
      if (i == std::string_view::npos) break;
    } else if (c == open) {
      ++depth;
    } else if (c == close) {
      // Depth 1 pairs with start: in (a(b)c) the close at 4 lowers 2 to 1, the one at 6 returns.
      if (depth == 1) return i;
      --depth;
    }
  }
  return std::string_view::npos;
}

facts::Fact sfcComponentSymbol(std::string_view name, std::string_view file, std::string_view framework) {
  facts::Fact symbol;
  symbol.kind = "symbol";
  symbol.name = name;
  symbol.file = file;
  symbol.line = 1;
  symbol.SetProp("symbol_kind", "function");
  symbol.SetProp("exported", true);
  symbol.SetProp("language", "typescript");
  symbol.SetProp("web_component", "component");
  symbol.SetProp("framework", framework);
  symbol.AddRelation("declares", base::path::dir(file));
  return symbol;
}

}  // namespace tarvo::tsextractor
