#include "internal/extractors/callsite/callsite.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "internal/facts/vocab.h"

namespace tarvo::callsite {
namespace {

bool IsClientRoute(const facts::Fact& f) {
  if (f.kind != "route" || f.line <= 0) return false;
  const base::Value* role = f.Prop("role");
  if (role == nullptr || role->as_string() == nullptr || *role->as_string() != "client") return false;
  const auto& sources = facts::ClientCallSources();
  return sources.find(f.PropString("source").view()) != sources.end();
}

// The symbol names starting on a row: only "none", "exactly this one" and
// "several" matter.
struct RowSymbols {
  base::Str first;
  int count = 0;
};

struct CursorDeleter {
  void operator()(TSTreeCursor* c) const {
    ts_tree_cursor_delete(c);
    delete c;
  }
};

std::vector<Span> SpansFromTree(const tsutil::KindSet& span_kinds, const tsutil::KindSet& wrapper_kinds,
                                TSNode root, std::span<const facts::Fact> facts) {
  std::unordered_map<uint32_t, RowSymbols> rows;
  for (const facts::Fact& f : facts) {
    if (f.kind != "symbol" || f.line <= 0) continue;
    RowSymbols& r = rows[static_cast<uint32_t>(f.line - 1)];
    if (r.count++ == 0) r.first = f.name;
  }

  std::vector<Span> spans;
  // Every node taken, with the index of its parent among them (-1 for the
  // root): a wrapper is climbed through these, since asking the tree for a
  // node's parent walks down from the root every time.
  struct seenNode {
    TSNode node;
    int64_t parent;
  };
  std::vector<seenNode> seen;
  std::vector<seenNode> stack{{root, -1}};
  std::unique_ptr<TSTreeCursor, CursorDeleter> cursor(new TSTreeCursor(ts_tree_cursor_new(root)));
  while (!stack.empty()) {
    const seenNode entry = stack.back();
    stack.pop_back();
    const TSNode node = entry.node;
    const auto self = static_cast<int64_t>(seen.size());
    seen.push_back(entry);
    if (span_kinds.Has(node)) {
      int64_t probe = self;
      while (true) {
        auto it = rows.find(ts_node_start_point(seen[static_cast<size_t>(probe)].node).row);
        if (it == rows.end()) {
          const int64_t parent = seen[static_cast<size_t>(probe)].parent;
          if (parent < 0 || !wrapper_kinds.Has(seen[static_cast<size_t>(parent)].node)) break;
          probe = parent;
          continue;
        }
        if (it->second.count == 1) {
          spans.push_back({ts_node_start_point(node).row, ts_node_end_point(node).row, it->second.first});
        }
        break;
      }
    }
    // Children first to last onto the stack, so the last child is handled
    // next; a cursor walks siblings without rescanning the parent each time.
    ts_tree_cursor_reset(cursor.get(), node);
    if (ts_tree_cursor_goto_first_child(cursor.get())) {
      do {
        stack.push_back({ts_tree_cursor_current_node(cursor.get()), self});
      } while (ts_tree_cursor_goto_next_sibling(cursor.get()));
    }
  }
  return spans;
}

}  // namespace

void AttributeSpans(std::span<const Span> spans, std::span<facts::Fact> facts) {
  if (spans.empty()) return;
  for (facts::Fact& f : facts) {
    if (!IsClientRoute(f)) continue;
    const uint32_t row = static_cast<uint32_t>(f.line - 1);
    const Span* best = nullptr;
    for (const Span& s : spans) {
      if (s.start > row || s.end < row) continue;
      if (best == nullptr || s.end - s.start < best->end - best->start) best = &s;
    }
    if (best != nullptr) f.SetProp("caller", best->symbol);
  }
}

void Attribute(const tsutil::KindSet& span_kinds, const tsutil::KindSet& wrapper_kinds, TSNode root,
               std::span<facts::Fact> facts) {
  if (ts_node_is_null(root)) return;
  bool any = false;
  for (const facts::Fact& f : facts) {
    if (IsClientRoute(f)) {
      any = true;
      break;
    }
  }
  if (!any) return;
  std::vector<Span> spans = SpansFromTree(span_kinds, wrapper_kinds, root, facts);
  AttributeSpans(spans, facts);
}

}  // namespace tarvo::callsite
