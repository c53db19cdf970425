// Name resolution of the walk (names as written to fully qualified PHP
// names) and the classes a class body or a file names outside callables.
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "internal/extractors/phpextractor/php_ast.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::phpextractor {

namespace {

// The match is exact and case-sensitive, so callers pass text that is already trimmed.
bool phpRelativeWord(std::string_view t) { return t == "self" || t == "parent" || t == "static"; }

}  // namespace

// The result carries no leading backslash, and an import is applied to the first segment only.
// With Lib\Money imported as Money, "Money\Fmt" has head "Money" and gives "Lib\Money\Fmt". A name
// without an import comes back as written, with no namespace put before it.
std::string phpWalker::resolveRef(std::string_view written) const {
  const std::string_view t = phpTrim(written);
  if (t.empty()) return {};
  // This test comes before the import lookup, so the relative words are never taken for aliases.
  // Outside a class the word itself is returned.
  if (phpRelativeWord(t)) return classStack.empty() ? std::string(t) : classStack.back();
  if (t.starts_with('\\')) return std::string(t.substr(1));
  const size_t slash = t.find('\\');
  const std::string_view head = slash == std::string_view::npos ? t : t.substr(0, slash);
  if (const auto it = uses.find(head); it != uses.end()) {
    // The suffix starts at the backslash, so the two parts join without an extra separator.
    return it->second + std::string(slash == std::string_view::npos ? std::string_view() : t.substr(slash));
  }
  return std::string(t);
}

std::string phpWalker::classRef(std::string_view written) const {
  const std::string_view t = phpTrim(written);
  if (phpRelativeWord(t)) return resolveRef(t);
  return className(t);
}

// A scope that is not a name node, such as an expression, goes to resolveRef and so is not handled
// as a class name by className.
std::string phpWalker::scopeRef(TSNode scope) const {
  if (phpK().nameOrQual.Has(scope)) return classRef(text(scope));
  return resolveRef(text(scope));
}

// An empty result means the node names no class: it is another kind of node, its scope is
// computed, or it uses a relative word.
std::string phpWalker::namedClass(TSNode node) const {
  const phpKindSets& k = phpK();
  if (!k.class_constant_access_expression.Has(node) && !k.scoped_property_access_expression.Has(node)) return {};
  const TSNode first = phpFirstNamed(node);
  if (!k.nameOrQual.Has(first)) return {};
  const std::string_view t = text(first);
  if (phpRelativeWord(t)) return {};
  return className(t);
}

// Pre-order over named children on an explicit stack; leaves are never
// pushed, since no node that names a class is one.
StringList phpWalker::namedClasses(TSNode node, bool skipClassLikes, HashSet& seen) const {
  const phpKindSets& k = phpK();
  StringList out;
  if (ts_node_is_null(node)) return out;
  std::vector<TSNode> stack{node};
  while (!stack.empty()) {
    const TSNode n = stack.back();
    stack.pop_back();
    // The test runs before the node is named or expanded, so a callable passed as the root yields
    // nothing either.
    if (k.callable.Has(n) || (skipClassLikes && k.classLike.Has(n))) continue;
    // The set belongs to the caller, so a name found by an earlier call with the same set is not
    // listed again.
    if (std::string name = namedClass(n); !name.empty() && seen.insert(name).second) out.push_back(std::move(name));
    const size_t first = stack.size();
    TSTreeCursor& cur = tsutil::ThreadCursorAt(n);
    if (ts_tree_cursor_goto_first_child(&cur)) {
      do {
        const TSNode c = ts_tree_cursor_current_node(&cur);
        if (ts_node_is_named(c) && ts_node_child_count(c) > 0) stack.push_back(c);
      } while (ts_tree_cursor_goto_next_sibling(&cur));
    }
    // Children were pushed left to right; reversing just this node's share makes the leftmost pop
    // first, which keeps the names in source order.
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
  }
  return out;
}

void phpWalker::noteNamedClasses(TSNode node, bool whole) {
  const bool fileScope = classFrames_.empty();
  HashSet& seen = fileScope ? fileSeen_ : classFrames_.back().seen;
  StringList& names = fileScope ? fileNames_ : classFrames_.back().names;
  if (whole) {
    // At file scope class-likes are skipped, because the names in their bodies belong to the class
    // and not to the file.
    for (std::string& n : namedClasses(node, fileScope, seen)) names.push_back(std::move(n));
  } else if (std::string n = namedClass(node); !n.empty() && seen.insert(n).second) {
    names.push_back(std::move(n));
  }
}

void phpWalker::emitFileScopeNames() {
  if (fileNames_.empty()) return;
  const phpTexts& T = phpT();
  facts::Fact f;
  f.kind = T.fileRef;
  f.name = base::Str(file);
  f.file = f.name;
  f.props.mut().set(T.language, T.php);
  // The names keep the order of first mention.
  for (const std::string& n : fileNames_) f.AddRelation(T.names, base::Str(n));
  facts.push_back(std::move(f));
}

}  // namespace tarvo::phpextractor
