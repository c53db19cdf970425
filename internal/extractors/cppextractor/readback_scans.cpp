// The text and tree scans the read-back finders share: words, blanks,
// macro calls and the code outside function bodies.
#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/cppextractor/cpp_ast.h"
#include "internal/extractors/cppextractor/kinds.h"
#include "internal/extractors/cppextractor/readback.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::cppextractor {

bool isNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The specifiers that may stand before an attribute macro.
bool isSpecifierWord(std::string_view w) {
  return w == "inline" || w == "static" || w == "constexpr" || w == "virtual" || w == "explicit" ||
         w == "extern" || w == "friend";
}

size_t skipBlanks(std::string_view src, size_t at) {
  while (at < src.size() && (src[at] == ' ' || src[at] == '\t' || src[at] == '\r' || src[at] == '\n')) ++at;
  return at;
}

// The word of name bytes that begins at `at` (empty when none does).
std::string_view wordAt(std::string_view src, size_t at) {
  size_t end = at;
  while (end < src.size() && isNameByte(src[end])) ++end;
  return src.substr(at, end - at);
}

// The end of `NAME(…)` at `at` when its parentheses close within `lines`
// lines (strings, characters and comments skipped); npos otherwise.
size_t callEnd(std::string_view src, size_t at, int lines) {
  size_t end = at;
  while (end < src.size() && isNameByte(src[end])) ++end;
  if (end == at) return std::string_view::npos;
  end = skipBlanks(src, end);
  if (end >= src.size() || src[end] != '(') return std::string_view::npos;
  int depth = 0;
  for (; end < src.size(); ++end) {
    const char c = src[end];
    if (c == '\n' && --lines == 0) return std::string_view::npos;
    if (c == '"' || c == '\'') {
      ++end;
      while (end < src.size() && src[end] != c && src[end] != '\n') end += src[end] == '\\' ? 2 : 1;
      if (end >= src.size() || src[end] != c) return std::string_view::npos;
    } else if (c == '/' && src.substr(end, 2) == "/*") {
      const size_t close = src.find("*/", end + 2);
      if (close == std::string_view::npos) return std::string_view::npos;
      lines -= static_cast<int>(std::count(src.begin() + static_cast<std::ptrdiff_t>(end), src.begin() + static_cast<std::ptrdiff_t>(close), '\n'));
      if (lines <= 0) return std::string_view::npos;
      end = close + 1;
    } else if (c == '/' && src.substr(end, 2) == "//") {
      end = std::min(src.find('\n', end), src.size()) - 1;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return end + 1;
    }
  }
  return std::string_view::npos;
}

// callEnd, when NAME is a macro's name (by `isMacro`).
size_t macroCallEnd(std::string_view src, size_t at, int lines,
                    bool (*isMacro)(std::string_view)) {
  return isMacro(wordAt(src, at)) ? callEnd(src, at, lines) : std::string_view::npos;
}

// A name that after a parameter list can only be an attribute macro: a
// macro's name, or one reserved to the implementation (glibc's `__THROW`,
// `__wur`, `__nonnull ((1))`, `__attribute_pure__`).
bool isTrailingMacroName(std::string_view name) {
  return isMacroName(name) || (name.size() > 2 && name.starts_with("__"));
}

// The words C++ writes after a parameter list.
bool isDeclaratorWord(std::string_view w) {
  return w == "const" || w == "volatile" || w == "override" || w == "final" || w == "noexcept" || w == "throw" ||
         w == "requires" || w == "try" || w == "mutable";
}

// A macro's name, or a reserved one in capitals (`__BEGIN_DECLS`,
// `__END_DECLS`), which alone on a line is a macro too.
bool isLoneMacroName(std::string_view name) {
  if (name.size() > 2 && name.starts_with("__") && name[2] >= 'A' && name[2] <= 'Z') name.remove_prefix(2);
  return isMacroName(name);
}

// The macros alone on the line that holds `at` (its first non-blank byte):
// one or several in a row (`EIGEN_DEVICE_FUNC EIGEN_CONSTEXPR`), the last
// one maybe called, with nothing after them but a comment. Their end, and
// the end of the line they end on (a call may run on); npos when the line
// holds something else.
std::pair<size_t, size_t> loneMacros(std::string_view src, size_t at, size_t nl) {
  constexpr auto none = std::pair<size_t, size_t>{std::string_view::npos, std::string_view::npos};
  size_t end = at;
  size_t callLine = nl;
  for (size_t name = at;;) {
    size_t nameEnd = name;
    while (nameEnd < callLine && isNameByte(src[nameEnd])) ++nameEnd;
    if (nameEnd == name || !isLoneMacroName(src.substr(name, nameEnd - name))) return none;
    end = nameEnd;
    if (const size_t call = macroCallEnd(src, name, kLoneMacroLines); call != std::string_view::npos) {
      end = call;
      callLine = std::min(src.find('\n', call), src.size());
    }
    name = end;
    while (name < callLine && (src[name] == ' ' || src[name] == '\t' || src[name] == '\r')) ++name;
    if (name == end || name == callLine || src.substr(name, 2) == "//") break;
  }
  size_t rest = end;
  while (rest < callLine && (src[rest] == ' ' || src[rest] == '\t' || src[rest] == '\r')) ++rest;
  if (rest != callLine && src.substr(rest, 2) != "//") return none;
  return {end, callLine};
}

// A name a statement-like line at file scope may call: any but a keyword.
bool isCalledName(std::string_view name) {
  return !name.empty() && !(name[0] >= '0' && name[0] <= '9') && !isReservedWord(name);
}

// Whether the code at `at` begins a function's head: a name, maybe after
// "*", and "(".
bool beginsFunctionHead(std::string_view src, size_t at) {
  while (at < src.size() && (src[at] == '*' || src[at] == ' ' || src[at] == '\t')) ++at;
  const size_t name = at;
  while (at < src.size() && isNameByte(src[at])) ++at;
  if (at == name || !isCalledName(src.substr(name, at - name))) return false;
  while (at < src.size() && (src[at] == ' ' || src[at] == '\t')) ++at;
  return at < src.size() && src[at] == '(';
}

// The built-in type names a word may stand before only as a qualifier or a
// macro the grammar cannot expand.
bool isBuiltinTypeWord(std::string_view w) {
  return w == "void" || w == "char" || w == "short" || w == "int" || w == "long" || w == "float" ||
         w == "double" || w == "signed" || w == "unsigned" || w == "bool" || w == "wchar_t";
}

// Whether [from, to) is code outside every function body: not in a comment,
// a literal or a directive's text, and under no compound statement.
bool codeOutsideBodies(TSNode root, size_t from, size_t to) {
  for (TSNode up = ts_node_descendant_for_byte_range(root, static_cast<uint32_t>(from), static_cast<uint32_t>(to));
       !ts_node_is_null(up); up = ts_node_parent(up)) {
    const std::string_view k = ts_node_type(up);
    if (k == "compound_statement" || k == "comment" || k == "preproc_arg" || k.find("string") != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Whether an error or a missing node of the tree lies within [from, to).
bool errorWithin(TSNode root, size_t from, size_t to) {
  std::vector<TSNode> stack{root};
  while (!stack.empty()) {
    const TSNode n = stack.back();
    stack.pop_back();
    if (ts_node_is_error(n) || ts_node_is_missing(n)) return true;
    if (!ts_node_has_error(n)) continue;
    // A cursor, as sibling steps pass over a missing node.
    TSTreeCursor& cursor = tsutil::ThreadCursorAt(n);
    if (ts_tree_cursor_goto_first_child_for_byte(&cursor, static_cast<uint32_t>(from)) < 0) continue;
    do {
      const TSNode c = ts_tree_cursor_current_node(&cursor);
      if (ts_node_start_byte(c) > to) break;
      if (ts_node_end_byte(c) >= from) stack.push_back(c);
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  return false;
}

// A type word of the language or of its library (`int`, `ssize_t`).
bool isHeadTypeWord(std::string_view w) {
  return isBuiltinTypeWord(w) || w == "_Bool" || (isReservedWord(w) && w.ends_with("_t"));
}

// The byte after the code before `at`: skipBlanks backwards.
size_t blanksBefore(std::string_view src, size_t at) {
  while (at > 0 && (src[at - 1] == ' ' || src[at - 1] == '\t' || src[at - 1] == '\r' || src[at - 1] == '\n')) --at;
  return at;
}

// Whether the code before `at` ends a declaration's type: a type word of
// the language or its library (not a sign or a size alone), a tag's name
// (`struct res_sym`), a "*" or a macro's call.
bool afterDeclarationType(std::string_view src, size_t at) {
  const auto back = [&](size_t from) { return blanksBefore(src, from); };
  size_t end = back(at);
  // Qualifiers of a pointer (`struct __locale_data *const _nl_C[]`).
  for (;;) {
    size_t q = end;
    while (q > 0 && isNameByte(src[q - 1])) --q;
    const std::string_view w = src.substr(q, end - q);
    if (w != "const" && w != "volatile" && w != "restrict" && w != "__restrict") break;
    end = back(q);
  }
  if (end == 0) return false;
  if (src[end - 1] == '*') return true;
  // A macro called for the type (`const STRUCT_CTYPE_CLASS(1, 1) name`).
  if (src[end - 1] == ')') {
    const size_t open = src.rfind('(', end - 1);
    if (open == std::string_view::npos || src.substr(open, end - open).find_first_of("\n;") != std::string_view::npos) {
      return false;
    }
    const size_t nameEnd = back(open);
    size_t name = nameEnd;
    while (name > 0 && isNameByte(src[name - 1])) --name;
    return isMacroName(src.substr(name, nameEnd - name));
  }
  size_t word = end;
  while (word > 0 && isNameByte(src[word - 1])) --word;
  if (word == end) return false;
  // A sign or a size may come before a macro that stands for the type
  // (`typedef unsigned SQLITE_INT64_TYPE sqlite_uint64;`).
  const std::string_view w = src.substr(word, end - word);
  if (w == "unsigned" || w == "signed" || w == "long" || w == "short") return false;
  if (isHeadTypeWord(w)) return true;
  const size_t tagEnd = back(word);
  size_t tag = tagEnd;
  while (tag > 0 && isNameByte(src[tag - 1])) --tag;
  const std::string_view t = src.substr(tag, tagEnd - tag);
  return t == "struct" || t == "union" || t == "enum";
}

bool isMacroName(std::string_view name) {
  if (name.empty() || name.find('_') == std::string_view::npos || !(name[0] >= 'A' && name[0] <= 'Z')) return false;
  for (const char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

}  // namespace tarvo::cppextractor
