// The positional argument readers every recogniser of literal arguments
// shares: named arguments are neither returned nor counted.
#include <tree_sitter/api.h>

#include "internal/extractors/phpextractor/hooks.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::phpextractor {

TSNode argValue(TSNode argument) {
  if (ts_node_is_null(argument)) return TSNode{};
  const TSFieldId nameField = phpF().name;
  TSTreeCursor& cur = tsutil::ThreadCursorAt(argument);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      const TSNode c = ts_tree_cursor_current_node(&cur);
      if (ts_node_is_named(c) && ts_tree_cursor_current_field_id(&cur) != nameField) return c;
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  return TSNode{};
}

TSNode positionalArg(TSNode arguments, size_t n) {
  if (ts_node_is_null(arguments)) return TSNode{};
  const phpKindSets& k = phpK();
  size_t seen = 0;
  for (const TSNode c : phpChildren(arguments)) {
    if (!k.argument.Has(c) || !ts_node_is_null(phpField(c, phpF().name))) continue;
    const TSNode value = argValue(c);
    if (ts_node_is_null(value)) continue;
    if (seen++ == n) return value;
  }
  return TSNode{};
}

std::string positionalString(TSNode arguments, size_t n, std::string_view src) {
  return stringLiteral(positionalArg(arguments, n), src);
}

std::string positionalText(TSNode arguments, size_t n, std::string_view src) {
  return std::string(phpText(positionalArg(arguments, n), src));
}

}  // namespace tarvo::phpextractor
