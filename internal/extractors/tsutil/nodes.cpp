/*
 * Reads children, source text and query matches out of a syntax tree. Child lists come from the
 * thread's child index when it covers the node, otherwise from a walk with a cursor each thread
 * keeps and reuses. Queries are compiled on first use into a cache shared by all threads, while
 * each run gets a query cursor of its own.
 */
#include "internal/extractors/tsutil/nodes.h"

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace tarvo::tsutil {

// The reference is to the thread's single cursor, which the next call on that thread moves. Finish
// a walk before calling anything that may come back here, such as Children.
TSTreeCursor& ThreadCursorAt(TSNode node) {
  struct held {
    TSTreeCursor cursor{};
    bool live = false;
    ~held() {
      if (live) ts_tree_cursor_delete(&cursor);
    }
  };
  thread_local held h;
  if (h.live) {
    ts_tree_cursor_reset(&h.cursor, node);
  } else {
    h.cursor = ts_tree_cursor_new(node);
    h.live = true;
  }
  return h.cursor;
}

namespace {

std::vector<TSNode> nodesChildrenOf(TSNode node, bool namedOnly) {
  std::vector<TSNode> out;
  if (ts_node_is_null(node)) return out;
  if (std::span<const TSNode> kids; IndexedChildren(node, kids)) {
    out.reserve(kids.size());
    for (TSNode c : kids) {
      if (!namedOnly || ts_node_is_named(c)) out.push_back(c);
    }
    return out;
  }
  // The count includes anonymous children, so for named ones it is an upper bound.
  out.reserve(ts_node_child_count(node));
  TSTreeCursor& cur = ThreadCursorAt(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      TSNode c = ts_tree_cursor_current_node(&cur);
      if (!namedOnly || ts_node_is_named(c)) out.push_back(c);
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  return out;
}

}  // namespace

std::vector<TSNode> Children(TSNode node) { return nodesChildrenOf(node, false); }
std::vector<TSNode> NamedChildren(TSNode node) { return nodesChildrenOf(node, true); }

std::string_view TextView(TSNode node, std::string_view source) {
  if (ts_node_is_null(node)) return {};
  size_t start = ts_node_start_byte(node);
  size_t end = ts_node_end_byte(node);
  // Both ends are clamped to the source: with 10 bytes, a node at 8 to 12 gives bytes 8 and 9, and
  // one at 12 to 15 gives an empty view.
  if (end > source.size()) end = source.size();
  if (start > end) start = end;
  return source.substr(start, end - start);
}

std::string Text(TSNode node, std::string_view source) {
  return std::string(TextView(node, source));
}

namespace {

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
};

struct QueryCache {
  std::shared_mutex mu;
  // Null marks a query that failed to compile. Compiled queries are never
  // freed: workers may still run them while the process exits.
  std::unordered_map<std::string, TSQuery*, StringHash, std::equal_to<>> queries;
};

QueryCache& CompiledQueryCache() {
  static QueryCache* cache = new QueryCache();
  return *cache;
}

const TSQuery* CompiledQuery(std::string_view language_name, const TSLanguage* language,
                             std::string_view query) {
  std::string key;
  key.reserve(language_name.size() + 1 + query.size());
  // The NUL keeps the two parts apart: "a" with "bc" and "ab" with "c" would otherwise share a
  // key.
  key.append(language_name).push_back('\0');
  key.append(query);
  QueryCache& cache = CompiledQueryCache();
  {
    std::shared_lock lock(cache.mu);
    auto it = cache.queries.find(key);
    if (it != cache.queries.end()) return it->second;
  }
  uint32_t error_offset = 0;
  TSQueryError error_type = TSQueryErrorNone;
  // Compiled with no lock held, so a slow query doesn't block other look-ups. Two threads may
  // compile the same one; the first to insert wins and the other's copy is deleted below.
  TSQuery* compiled = ts_query_new(language, query.data(), static_cast<uint32_t>(query.size()),
                                   &error_offset, &error_type);
  std::unique_lock lock(cache.mu);
  auto [it, inserted] = cache.queries.try_emplace(std::move(key), compiled);
  if (!inserted && compiled != nullptr) ts_query_delete(compiled);
  return it->second;
}

struct CursorDeleter {
  void operator()(TSQueryCursor* c) const { ts_query_cursor_delete(c); }
};

}  // namespace

std::vector<TSNode> QueryNodes(std::string_view language_name, const TSLanguage* language,
                               std::string_view query, TSNode root) {
  std::vector<TSNode> nodes;
  if (ts_node_is_null(root) || language == nullptr) return nodes;
  const TSQuery* compiled = CompiledQuery(language_name, language, query);
  if (compiled == nullptr) return nodes;
  std::unique_ptr<TSQueryCursor, CursorDeleter> cursor(ts_query_cursor_new());
  ts_query_cursor_exec(cursor.get(), compiled, root);
  TSQueryMatch match;
  while (ts_query_cursor_next_match(cursor.get(), &match)) {
    // Nodes come match by match, so a node captured by two matches appears twice.
    for (uint16_t i = 0; i < match.capture_count; ++i) nodes.push_back(match.captures[i].node);
  }
  return nodes;
}

// A dotted name stays whole, since stripping `a`.`b` at its ends would leave a`.`b; a bare pair of
// backticks stays too.
std::string_view WithoutBackticks(std::string_view name) {
  if (name.size() > 2 && name.front() == '`' && name.back() == '`' && name.find('.') == std::string_view::npos) {
    return name.substr(1, name.size() - 2);
  }
  return name;
}

}  // namespace tarvo::tsutil
