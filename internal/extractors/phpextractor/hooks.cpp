// The recognisers of the frameworks that find nothing yet, and the reader of
// plain string literals.
#include "internal/extractors/phpextractor/hooks.h"

#include <tree_sitter/api.h>

#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::phpextractor {

std::string stringLiteral(TSNode node, std::string_view src) {
  const phpKindSets& k = phpK();
  if (!k.string.Has(node) && !k.encapsed_string.Has(node)) return {};
  std::string out;
  TSTreeCursor& cur = tsutil::ThreadCursorAt(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      const TSNode c = ts_tree_cursor_current_node(&cur);
      if (!ts_node_is_named(c)) continue;
      if (!k.string_content.Has(c)) return {};
      out += phpText(c, src);
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  return out;
}

bool mentionsRouteMount(std::string_view) { return false; }

std::vector<routeMount> extractLaravelMounts(TSNode, std::string_view, std::string_view) { return {}; }

phpMountStacks laravelMountStacks(const std::vector<std::string>&,
                                  const std::map<std::string, std::vector<routeMount>, std::less<>>&) {
  return {};
}

FactVec extractLaravelRoutes(TSNode, std::string_view, std::string_view, const std::vector<phpScopeStack>&) {
  return {};
}

FactVec extractPHPHTTPClientFacts(TSNode, std::string_view, std::string_view) { return {}; }
FactVec extractSymfonyRoutes(TSNode, std::string_view, std::string_view) { return {}; }
FactVec extractHooks(TSNode, std::string_view, std::string_view) { return {}; }

void recordEloquentTable(phpWalker&, TSNode) {}
void recordEloquentRelation(phpWalker&, TSNode, std::ptrdiff_t, std::string_view) {}

FactVec extractSymfonyConfigRoutes(std::string_view) { return {}; }
void bindLaravelHandlers(FactVec&) {}
FactVec eloquentFacts(const FactVec&) { return {}; }

}  // namespace tarvo::phpextractor
