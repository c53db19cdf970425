// Annotations the Dart grammar misreads before a record type. The grammar
// lets an annotation take any parenthesis after it as its arguments, so
// `@override` followed on the next line by a method returning a record
// `(double? l, double? t) g()` becomes an annotation with arguments that are
// no expressions, and the error swallows every declaration of the file. The
// Dart parser reads a parenthesis after white space as no argument list;
// the file is parsed again without such annotations.
#include <string_view>
#include <vector>

#include "internal/extractors/dartextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::dartextractor {

std::vector<TSRange> annotationsBeforeRecords(TSNode root, std::string_view src,
                                              std::unordered_map<uint32_t, Names>& carried) {
  std::vector<TSRange> out;
  if (ts_node_is_null(root) || !ts_node_has_error(root)) return out;
  std::vector<TSNode> leaves;
  tsutil::Preorder(root, [&](TSNode n) {
    if (ts_node_child_count(n) == 0) leaves.push_back(n);
    return tsutil::Visit::kDescend;
  });
  const auto is = [](TSNode n, std::string_view type) { return std::string_view(ts_node_type(n)) == type; };
  for (size_t i = 0; i + 2 < leaves.size(); ++i) {
    if (!is(leaves[i], "@") || !dartK().identifierLike.Has(leaves[i + 1])) continue;
    // "@", a name with its dotted parts, then "(" after white space.
    size_t j = i + 1;
    while (j + 2 < leaves.size() && is(leaves[j + 1], ".") && dartK().identifierLike.Has(leaves[j + 2])) j += 2;
    if (j + 1 >= leaves.size() || !is(leaves[j + 1], "(")) continue;
    const TSNode name = leaves[j];
    const TSNode paren = leaves[j + 1];
    if (ts_node_start_byte(paren) == ts_node_end_byte(name)) continue;
    out.push_back({ts_node_start_point(leaves[i]), ts_node_end_point(name), ts_node_start_byte(leaves[i]),
                   ts_node_end_byte(name)});
    carried[ts_node_start_byte(paren)].push_back(std::string(nodeText(name, src)));
    i = j;
  }
  return out;
}

}  // namespace tarvo::dartextractor
