// Parsing C# snippets in the package's tests: an owned tree, the first node
// of a kind, and the walker set up for a snippet.
#pragma once

#include <gtest/gtest.h>

#include <tree_sitter/api.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/dotnetextractor/walker.h"

namespace tarvo::dotnetextractor::testutil {

// The package's fixture repositories.
inline const std::string kTestdata = TARVO_TESTDATA;

struct TreeDeleter {
  void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};

// A parsed snippet: its own copy of the source (node texts are read from
// it), the tree and its root.
struct ParsedCs {
  std::string source;
  std::unique_ptr<TSTree, TreeDeleter> tree;
  TSNode root{};
};

inline ParsedCs ParseCs(std::string_view src) {
  ParsedCs parsed;
  parsed.source = std::string(src);
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, csLanguage());
  parsed.tree.reset(
      ts_parser_parse_string(parser, nullptr, parsed.source.data(), static_cast<uint32_t>(parsed.source.size())));
  ts_parser_delete(parser);
  if (parsed.tree) parsed.root = ts_tree_root_node(parsed.tree.get());
  return parsed;
}

// Every node of the kind in pre-order (an explicit stack, no recursion).
inline std::vector<TSNode> AllOfKind(TSNode root, std::string_view kind) {
  std::vector<TSNode> out;
  if (ts_node_is_null(root)) return out;
  std::vector<TSNode> stack{root};
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    if (csKind(n) == kind) out.push_back(n);
    for (uint32_t i = ts_node_child_count(n); i > 0; --i) stack.push_back(ts_node_child(n, i - 1));
  }
  return out;
}

// The first node of the kind in pre-order; absent when there is none.
inline TSNode FirstOfKind(TSNode root, std::string_view kind) {
  TSNode found{};
  if (ts_node_is_null(root)) return found;
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  for (;;) {
    TSNode n = ts_tree_cursor_current_node(&cursor);
    if (csKind(n) == kind) {
      found = n;
      break;
    }
    if (ts_tree_cursor_goto_first_child(&cursor)) continue;
    bool moved = false;
    while (!(moved = ts_tree_cursor_goto_next_sibling(&cursor))) {
      if (!ts_tree_cursor_goto_parent(&cursor)) break;
    }
    if (!moved) break;
  }
  ts_tree_cursor_delete(&cursor);
  return found;
}
inline TSNode FirstOfKind(const ParsedCs& parsed, std::string_view kind) { return FirstOfKind(parsed.root, kind); }

// A walker over the snippet as the file rel: src, file and dir set,
// fileRefIndex -1, everything else empty (as extractFileASTFull makes it).
inline astWalker WalkerFor(const ParsedCs& parsed, std::string rel = "src/App/A.cs") {
  astWalker w;
  w.src = parsed.source;
  w.dir = csDirOf(rel);
  w.file = std::move(rel);
  w.fileRefIndex = -1;
  return w;
}

// Runs one walk operation (which only pushes work) and drains the stack.
template <class Op>
void RunWalk(astWalker& w, Op&& op) {
  op(w);
  w.drain();
}

}  // namespace tarvo::dotnetextractor::testutil
