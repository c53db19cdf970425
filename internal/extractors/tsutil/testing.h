// Parsing snippets in extractor tests: an owned tree over its own copy of
// the source, the nodes of a kind under a root, and text repeated to build
// the deep sources that test the walks' limits.
#pragma once

#include <pthread.h>
#include <tree_sitter/api.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/tsutil/kinds.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::tsutil::testing {

// A captured log without the lines that name files parsed with syntax
// errors, for fixtures that hold such files on purpose.
inline std::string WithoutSyntaxErrorLines(std::string_view log) {
  std::string out;
  for (size_t at = 0; at < log.size();) {
    size_t nl = log.find('\n', at);
    nl = nl == std::string_view::npos ? log.size() : nl + 1;
    const std::string_view line = log.substr(at, nl - at);
    if (line.find(" file(s) parsed with syntax errors; ") == std::string_view::npos) out.append(line);
    at = nl;
  }
  return out;
}

struct TreeDeleter {
  void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};

// A parsed snippet: its own copy of the source (node texts are read from
// it), the tree and its root.
struct Parsed {
  std::string source;
  std::unique_ptr<TSTree, TreeDeleter> tree;
  TSNode root{};
};

inline Parsed Parse(const TSLanguage* language, std::string_view src) {
  Parsed parsed;
  parsed.source = std::string(src);
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, language);
  parsed.tree.reset(
      ts_parser_parse_string(parser, nullptr, parsed.source.data(), static_cast<uint32_t>(parsed.source.size())));
  ts_parser_delete(parser);
  if (parsed.tree) parsed.root = ts_tree_root_node(parsed.tree.get());
  return parsed;
}

// Every node of the kind in pre-order.
inline std::vector<TSNode> AllOfKind(const KindTable& kinds, TSNode root, std::string_view kind) {
  std::vector<TSNode> out;
  Preorder(root, [&](TSNode n) {
    if (kinds.Of(n) == kind) out.push_back(n);
    return Visit::kDescend;
  });
  return out;
}

// The first node of the kind in pre-order; absent when there is none.
inline TSNode FirstOfKind(const KindTable& kinds, TSNode root, std::string_view kind) {
  TSNode found{};
  Preorder(root, [&](TSNode n) {
    if (kinds.Of(n) != kind) return Visit::kDescend;
    found = n;
    return Visit::kStop;
  });
  return found;
}

// text repeated n times.
inline std::string Repeated(std::string_view text, int n) {
  std::string out;
  out.reserve(text.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

// Runs fn on a thread of its own whose stack holds only stack_bytes, so a
// walk that recurses on the input fails at a depth a test can afford.
inline void RunOnStack(size_t stack_bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  auto call = [](void* f) -> void* {
    (*static_cast<const std::function<void()>*>(f))();
    return nullptr;
  };
  if (pthread_create(&thread, &attr, call, const_cast<std::function<void()>*>(&fn)) == 0) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace tarvo::tsutil::testing
