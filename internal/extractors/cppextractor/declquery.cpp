/*
 * Finds declarations by handing one fixed tree-sitter query to the shared helper.
 */
#include "internal/extractors/cppextractor/declquery.h"

#include "internal/extractors/cppextractor/kinds.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::cppextractor {

std::vector<TSNode> queryDeclarations(std::string_view lang, TSNode node) {
  // Any language other than "c" uses the "cpp" key.
  const std::string_view key = lang == "c" ? "c" : "cpp";
  return tsutil::QueryNodes(key, grammarFor(lang).language, "(declaration) @d", node);
}

}  // namespace tarvo::cppextractor
