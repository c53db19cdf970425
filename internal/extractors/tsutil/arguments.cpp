#include "internal/extractors/tsutil/arguments.h"

#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::tsutil {

std::vector<TSNode> Arguments(TSNode list) {
  std::vector<TSNode> out = NamedChildren(list);
  std::erase_if(out, [](TSNode n) { return ts_node_is_extra(n); });
  return out;
}

TSNode FirstArgument(TSNode list) {
  if (ts_node_is_null(list)) return TSNode{};
  // Comments before the first argument are few: indexed access is cheap here.
  for (const TSNode c : tsutil::NamedChildren(list)) {
    if (!ts_node_is_extra(c)) return c;
  }
  return TSNode{};
}

}  // namespace tarvo::tsutil
