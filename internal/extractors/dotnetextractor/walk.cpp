// Grammar access for the C# walk, the typed-call prop, and the walker's work
// stack: every walk of the package runs through push and drain, so a deep
// tree costs heap, never call stack.
#include <algorithm>
#include <unordered_map>
#include <string>
#include <utility>

#include "internal/base/value.h"
#include "internal/extractors/dotnetextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/grammars/grammars.h"

namespace tarvo::dotnetextractor {

namespace {

// Field name -> id, read once from the grammar's own table: tree-sitter's
// lookup by name compares against every field name in turn.
// Keys view the grammar's static name strings.
const std::unordered_map<std::string_view, TSFieldId>& walkFieldIds() {
  static const auto ids = [] {
    std::unordered_map<std::string_view, TSFieldId> m;
    const TSLanguage* lang = csLanguage();
    const uint32_t count = ts_language_field_count(lang);
    for (TSFieldId id = 1; id <= count; ++id) {
      if (const char* name = ts_language_field_name_for_id(lang, id)) m.emplace(name, id);
    }
    return m;
  }();
  return ids;
}

}  // namespace

const TSLanguage* csLanguage() { return grammars::c_sharp(); }

const tsutil::KindTable& csKinds() {
  static const tsutil::KindTable& kinds = tsutil::KindsFor(csLanguage());
  return kinds;
}

std::string_view csText(TSNode node, std::string_view src) { return tsutil::TextView(node, src); }

TSFieldId csFieldId(std::string_view field) {
  const auto& ids = walkFieldIds();
  auto it = ids.find(field);
  return it == ids.end() ? TSFieldId{0} : it->second;
}

TSNode csField(TSNode node, std::string_view field) {
  if (ts_node_is_null(node)) return node;
  const TSFieldId id = csFieldId(field);
  if (id == 0) return TSNode{};
  return ts_node_child_by_field_id(node, id);
}

std::vector<TSNode> csChildren(TSNode node) { return tsutil::Children(node); }
std::vector<TSNode> csNamedChildren(TSNode node) { return tsutil::NamedChildren(node); }

std::string csDirOf(std::string_view rel) {
  size_t slash = rel.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return ".";
  return std::string(rel.substr(0, slash));
}

void csLoopScope::add(std::string_view name) {
  if (name.empty() || name == "_") return;
  vars.emplace(name);
}

base::Value typedCallsValue(const std::vector<typedCall>& calls) {
  base::ValueList list;
  list.reserve(calls.size());
  for (const typedCall& c : calls) {
    base::ValueMap m;
    m.set("written", base::Value(c.written));
    m.set("typ", base::Value(c.typ));
    m.set("method", base::Value(c.method));
    m.set("base", base::Value(c.base));
    list.push_back(base::Value(std::move(m)));
  }
  return base::Value(std::move(list));
}

std::vector<typedCall> typedCallsOf(const base::Value& value) {
  std::vector<typedCall> out;
  const base::ValueList* list = value.as_list();
  if (list == nullptr) return out;
  out.reserve(list->size());
  for (const base::Value& item : *list) {
    const base::ValueMap* m = item.as_map();
    if (m == nullptr) continue;
    auto str = [&](std::string_view key) -> std::string {
      const base::Value* v = m->find(key);
      const base::Str* s = v != nullptr ? v->as_string() : nullptr;
      return s != nullptr ? std::string(s->view()) : std::string();
    };
    typedCall c;
    c.written = str("written");
    c.typ = str("typ");
    c.method = str("method");
    const base::Value* b = m->find("base");
    c.base = b != nullptr && b->as_bool() != nullptr && *b->as_bool();
    out.push_back(std::move(c));
  }
  return out;
}

void astWalker::push(csVisit visit, TSNode node, TSNode other) {
  csWork w;
  w.visit = visit;
  w.node = node;
  w.other = other;
  work.push_back(std::move(w));
}

void astWalker::pushRun(std::function<void()> action) {
  csWork w;
  w.visit = csVisit::run;
  w.action = std::move(action);
  work.push_back(std::move(w));
}

void astWalker::pushChildren(csVisit visit, TSNode node) {
  if (ts_node_is_null(node)) return;
  // Straight from a cursor in source order, then reversed in place, so no
  // list of children is built per node.
  const size_t first = work.size();
  TSTreeCursor& cur = tsutil::ThreadCursorAt(node);
  if (ts_tree_cursor_goto_first_child(&cur)) {
    do {
      csWork& w = work.emplace_back();
      w.visit = visit;
      w.node = ts_tree_cursor_current_node(&cur);
    } while (ts_tree_cursor_goto_next_sibling(&cur));
  }
  std::reverse(work.begin() + static_cast<std::ptrdiff_t>(first), work.end());
}

void astWalker::drain() {
  while (!work.empty()) {
    // Only an action is moved off the stack; a visit copies its two nodes.
    csWork& top = work.back();
    const csVisit visit = top.visit;
    const TSNode node = top.node;
    const TSNode other = top.other;
    if (visit == csVisit::run) {
      std::function<void()> action = std::move(top.action);
      work.pop_back();
      if (action) action();
      continue;
    }
    work.pop_back();
    switch (visit) {
      case csVisit::topLevel: walkTopLevel(node); break;
      case csVisit::members: walkMember(node); break;
      case csVisit::calls: visitCalls(node); break;
      case csVisit::childrenExcept: visitChildrenExcept(node, other); break;
      case csVisit::run: break;
    }
  }
}

}  // namespace tarvo::dotnetextractor
