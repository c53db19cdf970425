// Parsing one source with a grammar: the parser and the tree are owned, so
// both are released on every way out of the caller.
#pragma once

#include <tree_sitter/api.h>

#include <memory>
#include <string_view>

namespace tarvo::tsutil {

// A tree parsed afresh from a source that the caller keeps alive while the
// tree is read (node texts are read from it). Move-only.
class ParsedSource {
 public:
  ParsedSource() = default;
  // Absent when the grammar is refused, the source is longer than the
  // parser's 32-bit lengths, or the parser gives no tree.
  bool ok() const { return tree_ != nullptr; }
  TSNode root() const { return ok() ? ts_tree_root_node(tree_.get()) : TSNode{}; }

 private:
  friend ParsedSource Parse(const TSLanguage* language, std::string_view src);
  struct TreeDeleter {
    void operator()(TSTree* tree) const { ts_tree_delete(tree); }
  };
  std::unique_ptr<TSTree, TreeDeleter> tree_;
};

ParsedSource Parse(const TSLanguage* language, std::string_view src);

}  // namespace tarvo::tsutil
