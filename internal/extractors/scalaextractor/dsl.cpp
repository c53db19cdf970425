// The entry of the DSL recognisers and what their facts share: the node
// text, the fact with its declares relation and the repeated texts.
#include "internal/extractors/scalaextractor/dsl.h"

#include <utility>

#include "internal/extractors/scalaextractor/pipeline.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::scalaextractor {

// The reference is to the calling thread's own copy, so it must not be kept beyond that thread's
// life.
const dslTexts& dslT() {
  thread_local const dslTexts texts;
  return texts;
}

// The returned reference points into out, and the next emit may reallocate that vector, so a
// caller sets its further properties before emitting again.
facts::Fact& dslWalker::emit(const base::Str& kind, std::string_view name, int line) {
  facts::Fact& f = out.emplace_back();
  f.kind = kind;
  f.name = name;
  f.file = relFile;
  f.line = line;
  f.AddRelation(scalaT().declares, dir);
  return f;
}

void dslChildren(TSNode node, bool namedOnly, std::vector<TSNode>& kids) {
  // Cleared before the early returns, so an absent node or a leaf leaves no children of an earlier
  // call in the buffer.
  kids.clear();
  if (ts_node_is_null(node)) return;
  TSTreeCursor& cur = tsutil::ThreadCursorAt(node);
  if (!ts_tree_cursor_goto_first_child(&cur)) return;
  do {
    const TSNode child = ts_tree_cursor_current_node(&cur);
    if (!namedOnly || ts_node_is_named(child)) kids.push_back(child);
  } while (ts_tree_cursor_goto_next_sibling(&cur));
}

// Strips every quote at both ends, so """a""" gives a, and a text of quotes alone ends up empty.
// The result is a view into the same bytes.
std::string_view dslTrimQuotes(std::string_view text) {
  while (text.starts_with('"')) text.remove_prefix(1);
  while (text.ends_with('"')) text.remove_suffix(1);
  return text;
}

namespace {

void dslAppend(FactVec& out, FactVec more) {
  // With nothing gathered yet, the whole vector is taken over instead of moving its facts one by
  // one.
  if (out.empty()) {
    out = std::move(more);
    return;
  }
  for (facts::Fact& f : more) out.push_back(std::move(f));
}

}  // namespace

FactVec dslFactsFrom(TSNode root, std::string_view src, std::string_view rel) {
  const std::string dir = scalaDir(rel);
  FactVec out = extractPekkoRoutes(root, src, rel, dir);
  dslAppend(out, extractHTTP4sRoutes(root, src, rel, dir));
  dslAppend(out, extractHTTPClients(root, src, rel, dir));
  dslAppend(out, extractStorage(root, src, rel, dir));
  return out;
}

}  // namespace tarvo::scalaextractor
