// Shapes the grammar cannot read, left out of the parse so that what
// follows them reads as Rust does (tsutil::ParseContained's read-back).
#include <tree_sitter/api.h>

#include <cctype>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/rustextractor/grammar.h"
#include "internal/extractors/tsutil/contain.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::rustextractor {
namespace {

// Each read-back finds only text a parse without it reads again whole, so
// two rounds are plenty.
constexpr int kRustReadBackRounds = 2;

bool rustWordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Whether the text is the head of a type declared without a definition:
// an optional visibility (`pub`, `pub(crate)`), `type` and a name.
bool declaresAnExternType(std::string_view text) {
  size_t at = 0;
  const auto blanks = [&] {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) ++at;
  };
  const auto word = [&](std::string_view w) {
    if (!text.substr(at).starts_with(w) || (at + w.size() < text.size() && rustWordByte(text[at + w.size()]))) {
      return false;
    }
    at += w.size();
    return true;
  };
  blanks();
  if (word("pub")) {
    blanks();
    if (at < text.size() && text[at] == '(') {
      const size_t close = text.find(')', at);
      if (close == std::string_view::npos) return false;
      at = close + 1;
    }
    blanks();
  }
  if (!word("type")) return false;
  blanks();
  const size_t name = at;
  while (at < text.size() && rustWordByte(text[at])) ++at;
  if (at == name) return false;
  blanks();
  return at == text.size();
}

// A type declared in an extern block (`#[wasm_bindgen] extern "C" { pub
// type Modal; … }`, an extern type), which the grammar reads as an error
// that can take the items after it and the rest of the file: the
// declaration, up to its ";", is left out. The items of an extern block
// are another library's and give no symbols.
void externTypes(TSNode root, std::string_view src, std::vector<TSRange>& ranges) {
  const rustKindSets& K = rustK();
  std::vector<std::pair<uint32_t, uint32_t>> bytes;
  tsutil::Preorder(root, [&](TSNode n) {
    if (!ts_node_has_error(n)) return tsutil::Visit::kSkipChildren;
    if (!K.foreign_mod_item.Has(n)) return tsutil::Visit::kDescend;
    for (const TSNode list : tsutil::NamedChildren(n)) {
      if (!K.declaration_list.Has(list)) continue;
      for (const TSNode item : tsutil::NamedChildren(list)) {
        if (!ts_node_is_error(item) || !declaresAnExternType(tsutil::Text(item, src))) continue;
        size_t end = ts_node_end_byte(item);
        while (end < src.size() && std::isspace(static_cast<unsigned char>(src[end])) != 0) ++end;
        if (end < src.size() && src[end] == ';') bytes.emplace_back(ts_node_start_byte(item), end + 1);
      }
    }
    return tsutil::Visit::kSkipChildren;
  });
  if (bytes.empty()) return;
  const std::vector<TSRange> more = tsutil::RangesOfBytes(src, std::move(bytes));
  ranges.insert(ranges.end(), more.begin(), more.end());
}

}  // namespace

tsutil::ParsedSource parseRust(std::string_view src) {
  return tsutil::ParseContained(rustLanguage(), src, kRustReadBackRounds,
                                [&](TSNode root, std::vector<TSRange>& ranges) { externTypes(root, src, ranges); });
}

}  // namespace tarvo::rustextractor
