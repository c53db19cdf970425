// Declarations the grammars misread because of a macro they cannot expand.
// A macro that stands where the grammar expects a type or a class name
// (`class EXPORT_API Status {…}`, `LUA_API size_t (lua_objlen) (…)`,
// `JEMALLOC_EXPORT void *je_malloc(…)`) shifts every token after it into
// the wrong place: the class becomes a function named Status whose body is
// the class body, and the function is named after its return type. The
// file is parsed again without such macros, so the declarations parse as
// the compiler sees them once the macro has expanded to an attribute, a
// storage class or nothing. So are macros with arguments that stand for an
// attribute before a function's name (`CURL_EXTERN CURLMcode
// CURL_DEPRECATED(7.19.5, "msg") f(…);`) or after its parameters (`int
// g(const char *fmt, ...) CURL_TEMP_PRINTF(1, 2);`), which the grammar
// reads as calls, losing the prototype. A line that holds only a macro,
// bare or called, without a ";" (Qt's `Q_OBJECT`,
// `MTX_DECLARE_PRIVATE(Private)` in a class body, `FMT_BEGIN_NAMESPACE` at
// file scope; a call whose arguments run on over the next lines), which
// the grammar joins to the declaration after it, is left
// out too, and so is a bare macro at the start of a line that a name
// follows (`FMT_CONSTEXPR typed_node(…)`, `FMT_API void f();`) where the
// grammar reads it as the type and loses the declaration, and a
// conditional directive inside a class head or another construct. System
// headers add their own shapes: attribute macros of any case after a
// prototype's parameters (`__THROW __nonnull ((1))`, `attribute_hidden`),
// calls of lowercase macros between declarations without a ";"
// (`libc_hidden_proto (fopen)`), a macro between a function's type and its
// name, and include guards or conditionals that error recovery takes whole.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/cppextractor/cpp_ast.h"
#include "internal/extractors/cppextractor/kinds.h"
#include "internal/extractors/tsutil/conditionals.h"
#include "internal/extractors/tsutil/contain.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::cppextractor {

namespace {

// A macro hidden in a macro is uncovered by the next parse; two more
// rounds bound the work.
constexpr int kReadBackRounds = 3;

// The lines a called macro may span when it stands alone: its arguments
// continued on the lines after it (`GTEST_DISABLE_MSC_WARNINGS_PUSH_(4251
// \n /* why */)`). A bound, so the pass stays linear.
constexpr int kLoneMacroLines = 32;

TSRange rangeOf(TSNode n) { return {ts_node_start_point(n), ts_node_end_point(n), ts_node_start_byte(n), ts_node_end_byte(n)}; }

// The leaf of a declarator, following the declarator chain.
TSNode declaratorLeaf(const nodeReader& r, TSNode n) {
  const cppFieldIds& f = r.fields();
  while (!ts_node_is_null(n)) {
    const std::string_view k = r.kind(n);
    if (k == "identifier" || k == "primitive_type") return n;
    if (k != "function_declarator" && k != "pointer_declarator" && k != "init_declarator" &&
        k != "reference_declarator" && k != "array_declarator") {
      return TSNode{};
    }
    n = r.field(n, f.declarator);
  }
  return n;
}

// A class head whose name is a macro: a function definition whose
// declarator is a bare name (no function is declared so) and whose return
// type is a class, struct or union that names itself and has no body.
TSNode classHeadMacro(const nodeReader& r, TSNode def) {
  const cppFieldIds& f = r.fields();
  const TSNode declarator = r.field(def, f.declarator);
  const std::string_view dk = r.kind(declarator);
  if (dk != "identifier" && dk != "field_identifier") return TSNode{};
  const TSNode type = r.field(def, f.type);
  const std::string_view k = r.kind(type);
  if (k != "class_specifier" && k != "struct_specifier" && k != "union_specifier") return TSNode{};
  if (!ts_node_is_null(r.field(type, f.body))) return TSNode{};
  return r.field(type, f.name);
}

// A macro in the type's place: the declarator is named after a built-in
// type (`void`, `size_t`), which is what the real type becomes when a
// macro before it takes the type's place.
TSNode typeSlotMacro(const nodeReader& r, TSNode decl) {
  const cppFieldIds& f = r.fields();
  const TSNode type = r.field(decl, f.type);
  if (r.kind(type) != "type_identifier") return TSNode{};
  const TSNode leaf = declaratorLeaf(r, r.field(decl, f.declarator));
  if (ts_node_is_null(leaf) || !isReservedWord(r.text(leaf))) return TSNode{};
  return type;
}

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

// Whether `at` stands on a preprocessor directive's line, its first or one
// a backslash continues it onto. Error recovery may hold a directive's
// tokens loose (`#if GTEST_HAS_EXCEPTIONS` as an error's `#if` and a name),
// and a name there is the directive's, never a declaration's macro.
bool onDirectiveLine(std::string_view src, size_t at) {
  constexpr int kBodyLines = 256;  // how far back a directive's first line is looked for
  size_t start = at;
  for (int n = 0; n < kBodyLines; ++n) {
    while (start > 0 && src[start - 1] != '\n') --start;
    size_t first = start;
    while (first < at && (src[first] == ' ' || src[first] == '\t')) ++first;
    if (first < src.size() && src[first] == '#') return true;
    // The line before goes on to this one only when it ends with a backslash.
    if (start == 0) return false;
    size_t end = start - 1;
    while (end > 0 && (src[end - 1] == ' ' || src[end - 1] == '\t' || src[end - 1] == '\r')) --end;
    if (end == 0 || src[end - 1] != '\\') return false;
    start = end - 1;
  }
  return false;
}

// A class head whose name is a macro and whose real name follows it, with
// a base clause the grammar could not place (`class FMT_API format_error :
// public std::runtime_error {`, read as a function of a class named
// FMT_API; `struct BOOST_SYMBOL_VISIBLE utree_exception : std::exception
// {};`, read as a variable with a braced initializer): a class, struct or
// union without a body in a definition or declaration with an error, named
// by a macro that a name follows.
TSNode classHeadMacroBeforeName(const nodeReader& r, TSNode def, std::string_view src) {
  if (!ts_node_has_error(def)) return TSNode{};
  const cppFieldIds& f = r.fields();
  const TSNode type = r.field(def, f.type);
  const std::string_view k = r.kind(type);
  if (k != "class_specifier" && k != "struct_specifier" && k != "union_specifier") return TSNode{};
  if (!ts_node_is_null(r.field(type, f.body))) return TSNode{};
  const TSNode name = r.field(type, f.name);
  if (ts_node_is_null(name) || !isMacroName(r.text(name))) return TSNode{};
  const size_t after = skipBlanks(src, ts_node_end_byte(name));
  return after < src.size() && isNameByte(src[after]) ? name : TSNode{};
}

// The word of name bytes that begins at `at` (empty when none does).
std::string_view wordAt(std::string_view src, size_t at) {
  size_t end = at;
  while (end < src.size() && isNameByte(src[end])) ++end;
  return src.substr(at, end - at);
}

// The end of `NAME(…)` at `at` when its parentheses close within `lines`
// lines (strings, characters and comments skipped); npos otherwise.
size_t callEnd(std::string_view src, size_t at, int lines = 1) {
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
size_t macroCallEnd(std::string_view src, size_t at, int lines = 1,
                    bool (*isMacro)(std::string_view) = isMacroName) {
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

// Whether `at` is the first byte of code on its line.
bool startsLine(std::string_view src, size_t at) {
  while (at > 0 && (src[at - 1] == ' ' || src[at - 1] == '\t')) --at;
  return at == 0 || src[at - 1] == '\n';
}

// The end of the attribute macros, bare or called, that follow a parameter
// list from `at` on (`__THROW __nonnull ((1)) __wur`, glibc's
// `attribute_hidden`); `at` when there are none. A name of any other shape
// is a macro only when bare, with a "_" (a call there is the function's
// own head after a macro the grammar took for one), and where the macros
// end after it (a ";" or a body follows,
// a macro of the shapes above, or a name with "_" like the macros of
// glibc's `internal_function attribute_hidden`): `f (a, b) my_t a;` is a
// K&R parameter's type. A conditional whose directives the macros hold whole (`#ifndef
// SHARED weak_function #endif`) goes with them.
size_t trailingMacrosEnd(std::string_view src, size_t at) {
  size_t end = at;
  int depth = 0;  // the conditionals opened among the macros and not closed
  for (size_t name = at; name < src.size();) {
    // A comment among them (`/* Why.  */ attribute_hidden`) is blank.
    if (src.substr(name, 2) == "/*" || src.substr(name, 2) == "//") {
      const bool block = src[name + 1] == '*';
      const size_t close = block ? src.find("*/", name + 2) : std::min(src.find('\n', name), src.size());
      if (close == std::string_view::npos) break;
      name = skipBlanks(src, close + (block ? 2 : 0));
      continue;
    }
    if (src[name] == '#' && startsLine(src, name)) {
      size_t d = name + 1;
      while (d < src.size() && (src[d] == ' ' || src[d] == '\t')) ++d;
      const std::string_view word = src.substr(d, 5);
      if (word.starts_with("if")) ++depth;
      else if (word == "endif") --depth;
      else if (!word.starts_with("el")) break;
      if (depth < 0) break;
      size_t lineEnd = name;
      while (lineEnd < src.size() && src[lineEnd] != '\n') {
        lineEnd = std::min(src.find('\n', lineEnd), src.size());
        if (lineEnd > name && src[lineEnd - 1] == '\\' && lineEnd < src.size()) ++lineEnd;
      }
      if (depth == 0) end = lineEnd;
      name = skipBlanks(src, lineEnd);
      continue;
    }
    size_t nameEnd = name;
    while (nameEnd < src.size() && isNameByte(src[nameEnd])) ++nameEnd;
    if (nameEnd == name) break;
    const std::string_view word = src.substr(name, nameEnd - name);
    const bool shaped = isTrailingMacroName(word);
    if (!shaped && (word.find('_') == std::string_view::npos || isReservedWord(word) || isDeclaratorWord(word))) break;
    // The C library's own (`__warnattr ("…"\n "…")`) may run on over lines.
    const int lines = word.starts_with("__") ? kLoneMacroLines : 1;
    const size_t call = shaped ? macroCallEnd(src, name, lines, isTrailingMacroName) : std::string_view::npos;
    const size_t wordEnd = call != std::string_view::npos ? call : nameEnd;
    const size_t next = skipBlanks(src, wordEnd);
    if (!shaped) {
      size_t nextEnd = next;
      while (nextEnd < src.size() && isNameByte(src[nextEnd])) ++nextEnd;
      const bool ends = next < src.size() && (src[next] == ';' || src[next] == '{' || src[next] == '#');
      const std::string_view after = src.substr(next, nextEnd - next);
      if (!ends && !isTrailingMacroName(after) && after.find('_') == std::string_view::npos) break;
    }
    if (depth == 0) end = wordEnd;
    name = next;
  }
  return end;
}

// Whether a parameter list is the arguments of a GCC attribute the grammar
// took for a function (`char * __attribute__ ((const))\nf (void)`, see
// attributesBeforeFunctionNames): the name after it is the function's own.
bool attributeArguments(const nodeReader& r, TSNode list) {
  const TSNode fd = ts_node_parent(list);
  if (ts_node_is_null(fd) || r.kind(fd) != "function_declarator") return false;
  const std::string_view name = r.text(r.field(fd, r.fields().declarator));
  return name == "__attribute__" || name == "__attribute";
}

// Attribute macros around a prototype, inside a subtree with an error: a
// macro call followed by a name and "(", and the macros after a parameter
// list, or an asm label after it, that only ";" or a body follows.
void attributeMacros(const nodeReader& r, TSNode root, std::string_view src,
                     std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  tsutil::Preorder(root, [&](TSNode n) {
    const std::string_view k = r.kind(n);
    // The declarators around a parameter list hold no error themselves.
    if (!ts_node_has_error(n) && k != "function_declarator" && k != "parameter_list" && k != "call_expression") {
      return tsutil::Visit::kSkipChildren;
    }
    if (k == "call_expression") {
      const uint32_t at = ts_node_start_byte(n);
      // A conditional's condition (`#if SHLIB_COMPAT (libc, …)`) is no attribute.
      const bool condition = r.kind(ts_node_parent(n)).starts_with("preproc_");
      const size_t end = condition ? std::string_view::npos : macroCallEnd(src, at);
      if (end != std::string_view::npos) {
        size_t name = skipBlanks(src, end);
        const size_t nameStart = name;
        while (name < src.size() && isNameByte(src[name])) ++name;
        if (name > nameStart && skipBlanks(src, name) < src.size() && src[skipBlanks(src, name)] == '(') {
          bytes.emplace_back(at, static_cast<uint32_t>(end));
          return tsutil::Visit::kSkipChildren;
        }
      }
    } else if (k == "parameter_list" && !attributeArguments(r, n)) {
      size_t at = skipBlanks(src, ts_node_end_byte(n));
      // The macros may follow an asm label (`asm ("__restore_rt") attribute_hidden`).
      if (const std::string_view w = wordAt(src, at); w == "asm" || w == "__asm" || w == "__asm__") {
        if (const size_t label = callEnd(src, at); label != std::string_view::npos) at = skipBlanks(src, label);
      }
      const size_t end = trailingMacrosEnd(src, at);
      if (end != at) {
        const size_t after = skipBlanks(src, end);
        if (after < src.size() && (src[after] == ';' || src[after] == '{')) {
          bytes.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(end));
        }
      }
      return tsutil::Visit::kSkipChildren;
    }
    return tsutil::Visit::kDescend;
  });
}

// Whether a name in capitals is the type of a variable whose declarator
// follows it and reads whole up to its "=", and whose value holds the error (`TST_WCSWIDTH
// tst_wcswidth_loc [] = {…};`, a typedef's name): without the type no
// variable would be declared, so the name is no macro that expands to an
// attribute.
bool typeOfInitializedVariable(const nodeReader& r, TSNode type) {
  const cppFieldIds& f = r.fields();
  const TSNode decl = ts_node_parent(type);
  if (ts_node_is_null(decl) || r.kind(decl) != "declaration" || !ts_node_eq(r.field(decl, f.type), type)) return false;
  const TSNode init = r.field(decl, f.declarator);
  if (r.kind(init) != "init_declarator" || !ts_node_eq(ts_node_next_sibling(type), init)) return false;
  const TSNode name = r.field(init, f.declarator);
  if (ts_node_is_null(name) || ts_node_has_error(name) || ts_node_is_null(r.field(init, f.value))) return false;
  const TSNode equals = ts_node_next_sibling(name);
  return !ts_node_is_null(equals) && r.kind(equals) == "=";
}

std::pair<size_t, size_t> loneMacros(std::string_view src, size_t at, size_t nl);
bool beginsFunctionHead(std::string_view src, size_t at);

// Whether the bare macro alone on the line at `at` (column 0, up to `end`)
// is a function's return type (`DL_FIXUP_VALUE_TYPE\n__attribute
// ((noinline))\nDL_ARCH_FIXUP_ATTRIBUTE\n_dl_profile_fixup (`): within a
// few lines, past lines of other macros alone or of an attribute alone, a
// function's head begins a line, named in lowercase, with no type between.
bool returnTypeMacroLine(std::string_view src, size_t at, size_t end) {
  if (at > 0 && src[at - 1] != '\n') return false;
  if (wordAt(src, at).size() != end - at) return false;  // one bare name
  const size_t nl = std::min(src.find('\n', end), src.size());
  for (size_t i = end; i < nl; ++i) {
    if (src[i] != ' ' && src[i] != '\t' && src[i] != '\r') return false;
  }
  size_t line = nl + 1;
  for (int lines = 0; line < src.size() && lines < 4; ++lines) {
    const size_t nl = std::min(src.find('\n', line), src.size());
    size_t code = line;
    while (code < nl && (src[code] == ' ' || src[code] == '\t')) ++code;
    const std::string_view word = wordAt(src, code);
    if (word == "__attribute" || word == "__attribute__") {
      const size_t attr = callEnd(src, code);
      if (attr == std::string_view::npos || skipBlanks(src, attr) <= nl) return false;
    } else if (loneMacros(src, code, nl).first == std::string_view::npos) {
      if (code != line || !beginsFunctionHead(src, code)) return false;
      return std::any_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    }
    line = nl + 1;
  }
  return false;
}

// A bare macro that begins a line inside a subtree with an error and is
// followed by a name (`FMT_CONSTEXPR typed_node(const Arg& arg) : …`,
// `FMT_API void f();`, `BOOST_ASIO_DECL ~reactor();`), where the grammar takes it for the type: an
// attribute or a specifier once expanded.
void bareMacros(const nodeReader& r, TSNode root, std::string_view src,
                std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  tsutil::Preorder(root, [&](TSNode n) {
    if (!ts_node_has_error(n)) return tsutil::Visit::kSkipChildren;
    const uint32_t count = ts_node_child_count(n);
    for (uint32_t i = 0; i < count; ++i) {
      const TSNode c = ts_node_child(n, i);
      if (ts_node_child_count(c) != 0) continue;
      const std::string_view k = r.kind(c);
      if (k != "type_identifier" && k != "identifier" && k != "field_identifier") continue;
      const uint32_t from = ts_node_start_byte(c);
      const uint32_t to = ts_node_end_byte(c);
      if (!isMacroName(src.substr(from, to - from)) || onDirectiveLine(src, from) || typeOfInitializedVariable(r, c)) {
        continue;
      }
      // Only blanks, other bare macros and specifiers between it and the
      // line's start (`EIGEN_DEVICE_FUNC static const T f();`, `inline
      // EIGEN_DEVICE_FUNC const T g();`) or a template head
      // (`template <typename T> EIGEN_DEVICE_FUNC`); a name after it, maybe
      // on the next line.
      size_t before = from;
      for (;;) {
        while (before > 0 && (src[before - 1] == ' ' || src[before - 1] == '\t')) --before;
        size_t word = before;
        while (word > 0 && isNameByte(src[word - 1])) --word;
        const std::string_view w = src.substr(word, before - word);
        if (word == before || !(isMacroName(w) || isSpecifierWord(w))) break;
        before = word;
      }
      const size_t after = skipBlanks(src, to);
      if (before > 0 && src[before - 1] != '\n' && src[before - 1] != '>') {
        // Elsewhere only before a function's name (`void EIGEN_ALWAYS_INLINE
        // launch(…)`).
        size_t name = after;
        while (name < src.size() && isNameByte(src[name])) ++name;
        if (name == after || isMacroName(src.substr(after, name - after))) continue;
        name = skipBlanks(src, name);
        if (name >= src.size() || src[name] != '(') continue;
      }
      if (after < src.size() && (isNameByte(src[after]) || src[after] == '~') && !returnTypeMacroLine(src, from, to)) {
        bytes.emplace_back(from, to);
      }
    }
    return tsutil::Visit::kDescend;
  });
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

// Calls visit on every node of the kind inside a subtree with an error,
// the nodes inside it not entered.
template <typename Visit>
void eachInError(const nodeReader& r, TSNode root, std::string_view kind, Visit visit) {
  tsutil::Preorder(root, [&](TSNode n) {
    if (!ts_node_has_error(n)) return tsutil::Visit::kSkipChildren;
    if (r.kind(n) != kind) return tsutil::Visit::kDescend;
    visit(n);
    return tsutil::Visit::kSkipChildren;
  });
}

// An attribute the grammar could not place (`static const Mem nullMem
// __attribute__((aligned(8))) = {…};` in a function body, read as a
// declaration without its ";" and an attribute of nothing): an attribute
// declares nothing, so one an error node holds is left out, and the
// declaration reads whole.
void strayAttributes(const nodeReader& r, TSNode root, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  tsutil::Preorder(root, [&](TSNode n) {
    if (!ts_node_has_error(n)) return tsutil::Visit::kSkipChildren;
    if (!ts_node_is_error(n)) return tsutil::Visit::kDescend;
    const uint32_t count = ts_node_child_count(n);
    for (uint32_t i = 0; i < count; ++i) {
      const TSNode c = ts_node_child(n, i);
      if (r.kind(c) == "attribute_specifier") {
        bytes.emplace_back(ts_node_start_byte(c), ts_node_end_byte(c));
      }
    }
    return tsutil::Visit::kDescend;
  });
}

// A bare macro between a function's type and its name (`double
// attribute_hidden y1l (double x)`, the macro often alone on its line):
// the grammar takes the macro for the function's name and the name for an
// error before the parameters. Its identifier is left out.
void macroBeforeFunctionName(const nodeReader& r, TSNode root, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  const cppFieldIds& f = r.fields();
  eachInError(r, root, "function_declarator", [&](TSNode n) {
    const TSNode name = r.field(n, f.declarator);
    const TSNode params = r.field(n, f.parameters);
    // A built-in type read as the name is a macro's doing in the type's
    // place (typeSlotMacro).
    if (r.kind(name) != "identifier" || ts_node_is_null(params) || isReservedWord(r.text(name))) return;
    const TSNode error = ts_node_next_sibling(name);
    if (ts_node_is_null(error) || !ts_node_is_error(error) || ts_node_child_count(error) != 1 ||
        r.kind(ts_node_child(error, 0)) != "identifier" || !ts_node_eq(ts_node_next_sibling(error), params)) {
      return;
    }
    bytes.emplace_back(ts_node_start_byte(name), ts_node_end_byte(name));
  });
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

// The lines of a tree with an error that hold only a call at the start of
// the line, with no ";" after it, where a declaration may begin (the code
// before ends one: ";", "}", or another such line): glibc's
// `libc_hidden_proto (fopen)`, `weak_alias (__open, open)` and
// `libm_alias_double (__sin, sin)`, macros of any case that expand to a
// declaration of their own or to nothing. Without the ";" the grammar joins
// the call to the declaration after it, or takes a macro on the next line
// for the function's name. Of a run of such lines, a function's head stays
// with the return type on the line before it (`ElfW(Addr)\nf (int x)\n{`):
// the last two when a body or a K&R parameter list (an indented line)
// follows, the last one when a function's head follows (`ElfW(Addr)\nf
// (int x,\n  int y);`).
void loneCallLines(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  char lastCode = ';';  // the last byte of code before the line: ";" at the start
  bool continued = false;  // the line before ended with a backslash
  bool inComment = false;  // inside a block comment
  std::vector<std::pair<uint32_t, uint32_t>> run;  // the call lines in a row so far
  // The run ends before the code at `at` (npos at the end of the file).
  auto endRun = [&](size_t at, bool indented) {
    size_t keep = 0;
    if (at != std::string_view::npos) {
      if (src[at] == '{' || indented) keep = 2;
      else if (beginsFunctionHead(src, at)) keep = 1;
    }
    for (size_t i = 0; i + std::min(keep, run.size()) < run.size(); ++i) bytes.push_back(run[i]);
    run.clear();
  };
  for (size_t line = 0; line < src.size();) {
    const size_t nl = std::min(src.find('\n', line), src.size());
    size_t back = nl;
    while (back > line && (src[back - 1] == ' ' || src[back - 1] == '\t' || src[back - 1] == '\r')) --back;
    const bool wasContinued = continued;
    continued = back > line && src[back - 1] == '\\';
    size_t at = line;
    while (at < back && (src[at] == ' ' || src[at] == '\t')) ++at;
    const bool directive = !inComment && !wasContinued && at < back && src[at] == '#';
    const bool comment = inComment || src.substr(at, 2) == "//" || src.substr(at, 2) == "/*";
    if (wasContinued || directive || at == back || comment) {
      // No code for this reading; a block comment may open or close here.
      for (size_t i = at; !wasContinued && !directive && i + 1 < back; ++i) {
        if (!inComment && src.substr(i, 2) == "//") break;
        if (!inComment && src.substr(i, 2) == "/*") inComment = true, ++i;
        else if (inComment && src.substr(i, 2) == "*/") inComment = false, ++i;
      }
      line = nl + 1;
      continue;
    }
    if (at == line && (lastCode == ';' || lastCode == '}' || !run.empty())) {
      const size_t end = macroCallEnd(src, at, kLoneMacroLines, isCalledName);
      if (end != std::string_view::npos) {
        const size_t callLine = std::min(src.find('\n', end), src.size());
        size_t rest = end;
        while (rest < callLine && (src[rest] == ' ' || src[rest] == '\t' || src[rest] == '\r')) ++rest;
        if (rest == callLine || src.substr(rest, 2) == "//" || src.substr(rest, 2) == "/*") {
          run.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(end));
          lastCode = ')';
          line = callLine + 1;
          continue;
        }
      }
    }
    if (!run.empty()) endRun(at, at != line);
    // The last byte of code on the line, a comment after it left out.
    size_t last = back;
    for (size_t i = at; i < back; ++i) {
      if (src.substr(i, 2) == "//") {
        last = i;
        break;
      }
      if (src.substr(i, 2) == "/*") {
        const size_t close = src.find("*/", i + 2);
        if (close == std::string_view::npos || close >= back) {
          last = i;
          inComment = close == std::string_view::npos || close >= nl;
          break;
        }
        i = close + 1;
      }
    }
    while (last > at && (src[last - 1] == ' ' || src[last - 1] == '\t')) --last;
    if (last > at) lastCode = src[last - 1];
    line = nl + 1;
  }
  endRun(std::string_view::npos, false);
}

// A macro alone between a body's braces on one line (`struct char_ {
// BOOST_SPIRIT_IS_TAG() };`), which expands to members with their own ";":
// the grammar takes it for a declaration that misses one and loses the
// bodies after it. Only a brace the tree holds as a token that opens a
// body, so none in a comment, a literal, a directive's body or an
// initializer (`= { PTHREAD_MUTEX_INITIALIZER }`).
void bracedMacros(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  auto blanks = [&](size_t at) {
    while (at < src.size() && (src[at] == ' ' || src[at] == '\t')) ++at;
    return at;
  };
  for (size_t open = src.find('{'); open != std::string_view::npos; open = src.find('{', open + 1)) {
    const size_t at = blanks(open + 1);
    size_t end = at;
    for (size_t name = at;;) {
      size_t nameEnd = name;
      while (nameEnd < src.size() && isNameByte(src[nameEnd])) ++nameEnd;
      if (nameEnd == name || !isMacroName(src.substr(name, nameEnd - name))) break;
      end = nameEnd;
      if (const size_t call = macroCallEnd(src, name); call != std::string_view::npos) end = call;
      name = blanks(end);
      if (name == end) break;
    }
    if (end == at || blanks(end) >= src.size() || src[blanks(end)] != '}') continue;
    const TSNode brace = ts_node_descendant_for_byte_range(root, static_cast<uint32_t>(open), static_cast<uint32_t>(open + 1));
    if (std::string_view(ts_node_type(brace)) != "{") continue;
    const std::string_view body = ts_node_type(ts_node_parent(brace));
    if (body != "field_declaration_list" && body != "declaration_list" && body != "compound_statement" && body != "ERROR") continue;
    bytes.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(end));
  }
}

// The words that may stand between a function's parameters and an
// attribute macro after them.
bool isQualifierWord(std::string_view w) {
  return w == "const" || w == "volatile" || w == "noexcept" || w == "override" || w == "final";
}

// Macros after a function's parameters that expand to a specifier, an
// attribute or `= delete` (`mutable_buffer() BOOST_ASIO_NOEXCEPT : data_(0)`,
// `void* data() const BOOST_ASIO_NOEXCEPT {`, `T(const T&) BOOST_ASIO_DELETED;`,
// `f() BOOST_NOEXCEPT_IF(x) override;`), which the grammar takes for a name
// or a type and loses the member, often its class with it: after the ")" of
// a parameter list (or of an argument list the grammar made of one inside
// an error) and its qualifiers, bare or called, several in a row, before
// what ends a declarator (`{`, `:`, `;`, `=`, `->`, a qualifier).
void trailingMacros(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  const auto blanks = [&](size_t at) { return skipBlanks(src, at); };
  const auto word = [&](size_t at) {
    size_t end = at;
    while (end < src.size() && isNameByte(src[end])) ++end;
    return src.substr(at, end - at);
  };
  // A ")" that closes parameters: the tree's own token, in a parameter list
  // or in an argument list with an error around it or of a statement whose
  // ";" is missing (`S::~S() LOCK_EXCLUDED_(&mu) {`, read as a call).
  const auto closesParameters = [&](size_t at) {
    const TSNode close = ts_node_descendant_for_byte_range(root, static_cast<uint32_t>(at), static_cast<uint32_t>(at + 1));
    if (std::string_view(ts_node_type(close)) != ")") return false;
    const TSNode list = ts_node_parent(close);
    const std::string_view k = ts_node_type(list);
    if (k == "parameter_list") return true;
    if (k != "argument_list") return false;
    for (TSNode up = ts_node_parent(list); !ts_node_is_null(up); up = ts_node_parent(up)) {
      const std::string_view u = ts_node_type(up);
      if (ts_node_is_error(up)) return true;
      if (u == "expression_statement" && ts_node_is_missing(ts_node_child(up, ts_node_child_count(up) - 1))) return true;
      if (u == "compound_statement" || u == "field_declaration_list" || u == "declaration_list" || u == "translation_unit") break;
    }
    return false;
  };
  for (size_t close = src.find(')'); close != std::string_view::npos; close = src.find(')', close + 1)) {
    size_t at = blanks(close + 1);
    std::vector<std::pair<uint32_t, uint32_t>> found;
    for (;;) {
      if (src.substr(at, 2) == "&&") {
        at = blanks(at + 2);
        continue;
      }
      if (at < src.size() && src[at] == '&') {
        at = blanks(at + 1);
        continue;
      }
      const std::string_view w = word(at);
      if (w.empty()) break;
      if (isQualifierWord(w)) {
        at = blanks(at + w.size());
        continue;
      }
      if (!isMacroName(w)) break;
      size_t end = at + w.size();
      if (const size_t call = macroCallEnd(src, at, kLoneMacroLines); call != std::string_view::npos) end = call;
      found.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(end));
      at = blanks(end);
    }
    if (found.empty() || at >= src.size()) continue;
    const char next = src[at];
    const bool ends = next == '{' || next == ';' || next == '=' || (next == ':' && src.substr(at, 2) != "::") ||
                      src.substr(at, 2) == "->";
    if (!ends || !closesParameters(close)) continue;
    bytes.insert(bytes.end(), found.begin(), found.end());
  }
}

// A called macro that stands for a parameter's type, its arguments the
// type (`void f(BOOST_ASIO_MOVE_ARG(Handler) handler, int n)`, `Handler&&`
// once expanded), which the grammar reads as a call and, with more than one
// parameter, takes the function for a variable whose initializer swallows
// the members after it: inside an error, a macro call after a "(" or ","
// that a name follows, maybe after "&" or "*", and then what ends a parameter (`,`, `)`, `=`, `[` or
// a macro, as a default argument's `BOOST_ASIO_DEFAULT_COMPLETION_TOKEN(E)`).
// Its name and parentheses are left out, so the parameter reads `Handler
// handler`.
void parameterTypeMacros(const nodeReader& r, TSNode root, std::string_view src,
                         std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  auto leaveOut = [&](TSNode n) {
    const TSNode fn = r.field(n, r.fields().function);
    const TSNode args = r.field(n, r.fields().arguments);
    if (r.kind(fn) != "identifier" || !isMacroName(r.text(fn)) || ts_node_child_count(args) < 2) return false;
    size_t before = ts_node_start_byte(n);
    while (before > 0 && (src[before - 1] == ' ' || src[before - 1] == '\t' || src[before - 1] == '\n' || src[before - 1] == '\r')) --before;
    if (before == 0 || (src[before - 1] != '(' && src[before - 1] != ',')) return false;
    // A reference or pointer to the type or a pack's "..." may come first
    // (`BOOST_SCOPED_ENUM(pass_flags)& pass`, `BOOST_ASIO_MOVE_ARG(Args)...
    // args`), and after "&" or "*" the name may be
    // left out (`void (*pf)(Iterator&, BOOST_SCOPED_ENUM(pass_flags)&)`).
    const size_t type = skipBlanks(src, ts_node_end_byte(n));
    size_t name = type;
    for (;;) {
      if (name < src.size() && (src[name] == '&' || src[name] == '*')) {
        name = skipBlanks(src, name + 1);
      } else if (src.substr(name, 3) == "...") {
        name = skipBlanks(src, name + 3);
      } else {
        break;
      }
    }
    size_t nameEnd = name;
    while (nameEnd < src.size() && isNameByte(src[nameEnd])) ++nameEnd;
    const bool unnamed = name > type && nameEnd == name && name < src.size() && (src[name] == ',' || src[name] == ')');
    if (!unnamed && (nameEnd == name || (src[name] >= '0' && src[name] <= '9') ||
                     isMacroName(src.substr(name, nameEnd - name)))) {
      return false;
    }
    const size_t after = skipBlanks(src, nameEnd);
    const char next = after < src.size() ? src[after] : '\0';
    size_t macroEnd = after;
    while (macroEnd < src.size() && isNameByte(src[macroEnd])) ++macroEnd;
    if (next != ',' && next != ')' && next != '=' && next != '[' && !isMacroName(src.substr(after, macroEnd - after))) {
      return false;
    }
    const TSNode open = ts_node_child(args, 0);
    const TSNode close = ts_node_child(args, ts_node_child_count(args) - 1);
    bytes.emplace_back(ts_node_start_byte(n), ts_node_end_byte(open));
    bytes.emplace_back(ts_node_start_byte(close), ts_node_end_byte(close));
    return true;
  };
  tsutil::Preorder(root, [&](TSNode n) {
    if (r.kind(n) == "call_expression") return leaveOut(n) ? tsutil::Visit::kSkipChildren : tsutil::Visit::kDescend;
    if (ts_node_has_error(n)) {
      // With "&" or "*" after it the grammar reads the call as a product's
      // or a conjunction's left side, with "..." as a pack's pattern.
      for (const TSNode c : tsutil::NamedChildren(n)) {
        if (ts_node_has_error(c)) continue;
        const std::string_view k = r.kind(c);
        const TSNode call = k == "binary_expression"         ? r.field(c, r.fields().left)
                            : k == "parameter_pack_expansion" ? ts_node_named_child(c, 0)
                                                              : TSNode{};
        if (!ts_node_is_null(call) && r.kind(call) == "call_expression") leaveOut(call);
      }
    }
    return ts_node_has_error(n) ? tsutil::Visit::kDescend : tsutil::Visit::kSkipChildren;
  });
}

// An MSVC attribute with arguments (`__declspec(deprecated("…" "…"))`),
// which the grammar reads only around a bare name and otherwise takes for a
// call that loses the declaration after it, often the class around it: an
// attribute declares nothing, so inside an error it is left out whole (its
// parentheses closing within a few lines, literals skipped).
void declspecAttributes(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  constexpr std::string_view kDeclspec = "__declspec";
  for (size_t from = src.find(kDeclspec); from != std::string_view::npos; from = src.find(kDeclspec, from + 1)) {
    const TSNode word = ts_node_descendant_for_byte_range(root, static_cast<uint32_t>(from), static_cast<uint32_t>(from + kDeclspec.size()));
    if (ts_node_start_byte(word) != from || ts_node_end_byte(word) != from + kDeclspec.size() ||
        !ts_node_has_error(ts_node_parent(word))) {
      continue;
    }
    size_t at = skipBlanks(src, from + kDeclspec.size());
    if (at >= src.size() || src[at] != '(') continue;
    int depth = 0;
    int lines = kLoneMacroLines;
    for (; at < src.size() && lines > 0; ++at) {
      const char ch = src[at];
      if (ch == '\n') {
        --lines;
      } else if (ch == '"' || ch == '\'') {
        for (++at; at < src.size() && src[at] != ch && src[at] != '\n'; ++at) at += src[at] == '\\' ? 1 : 0;
      } else if (ch == '(') {
        ++depth;
      } else if (ch == ')' && --depth == 0) {
        break;
      }
    }
    if (at < src.size() && depth == 0 && lines > 0) bytes.emplace_back(static_cast<uint32_t>(from), static_cast<uint32_t>(at + 1));
  }
}

// The class of a pointer to member in a declarator (`typedef RT
// (ClassT::*mf)();`, `typedef T ClassT::*mem_ptr_t;`), which the grammar
// does not read: it takes the class for the declared name. Inside an error,
// the scope before "::*" is left out, so the declarator reads as a pointer
// with its own name; a "const" after its parameters, a member function's,
// goes with it.
void memberPointerScopes(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  for (size_t star = src.find("::*"); star != std::string_view::npos; star = src.find("::*", star + 3)) {
    size_t from = star;
    for (;;) {
      size_t name = from;
      while (name > 0 && isNameByte(src[name - 1])) --name;
      if (name == from || (src[name] >= '0' && src[name] <= '9')) break;
      from = name;
      if (from < 2 || src.substr(from - 2, 2) != "::") break;
      from -= 2;
    }
    if (from == star) continue;
    const TSNode leaf = ts_node_descendant_for_byte_range(root, static_cast<uint32_t>(from), static_cast<uint32_t>(star + 2));
    const std::string_view k = ts_node_type(leaf);
    if (k == "comment" || k.find("string") != std::string_view::npos || k == "char_literal" || k == "preproc_arg" ||
        !ts_node_has_error(ts_node_parent(leaf))) {
      continue;
    }
    bytes.emplace_back(static_cast<uint32_t>(from), static_cast<uint32_t>(star + 2));
    // `(C::*f)(int) const`: the parameters' ")" and the "const" after it.
    size_t at = skipBlanks(src, star + 3);
    while (at < src.size() && isNameByte(src[at])) ++at;
    at = skipBlanks(src, at);
    if (at >= src.size() || src[at] != ')') continue;
    at = skipBlanks(src, at + 1);
    if (at >= src.size() || src[at] != '(') continue;
    int depth = 0;
    for (; at < src.size() && src[at] != ';' && src[at] != '{'; ++at) {
      if (src[at] == '(') ++depth;
      if (src[at] == ')' && --depth == 0) break;
    }
    if (at >= src.size() || src[at] != ')') continue;
    const size_t word = skipBlanks(src, at + 1);
    if (src.substr(word, 5) == "const" && (word + 5 >= src.size() || !isNameByte(src[word + 5]))) {
      bytes.emplace_back(static_cast<uint32_t>(word), static_cast<uint32_t>(word + 5));
    }
  }
}

// A macro called as a statement of a class body (`BOOST_SPIRIT_ASSERT_MSG((N
// < size::value), out_of_bounds, ());`, `BOOST_STATIC_ASSERT((…));`), which
// the grammar reads as a member whose declarator holds an error, making a
// name up from its arguments, or joins to the members after it: a line that
// begins with a macro's call and ends it with its ";", in an error inside a
// class body (never in a function body, whose macro calls are calls), is
// left out whole. So is one of a reserved name in capitals, which stands
// for members (`__FLT_EORDER2 (uint64_t, msw, lsw);`), and one that writes
// the members' ";" itself, without its own before the body's "}" (`struct
// { __FLT_EORDER6 (unsigned int, negative:1, …) } ieee;`).
// Whether the innermost brace open at `at` opens a class body, told from the
// text where the tree gives no body (an error took its braces): its head, the
// code between it and the ";", "{" or "}" before, names a struct, class or
// union and ends with no ")" (a function's body) or "=" outside angle
// brackets (an initializer).
bool openedByClassHead(std::string_view src, size_t at) {
  int depth = 0;
  size_t open = at;
  while (open > 0) {
    --open;
    const char c = src[open];
    if ((c == '{' || c == '}') && open > 0 && src[open - 1] == '\'') continue;  // a character literal
    if (c == '}') ++depth;
    if (c == '{' && depth-- == 0) break;
  }
  if (src[open] != '{') return false;
  size_t head = open;
  while (head > 0 && src[head - 1] != ';' && src[head - 1] != '{' && src[head - 1] != '}') --head;
  std::string_view text = src.substr(head, open - head);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  if (text.empty() || text.back() == ')') return false;
  // An "=" between angle brackets is a template parameter's default
  // (`template <int ID_, typename T1 = unused_type> struct subrule`).
  int angles = 0;
  for (const char c : text) {
    if (c == '<') ++angles;
    if (c == '>' && angles > 0) --angles;
    if (c == '=' && angles == 0) return false;
  }
  for (const std::string_view word : {"struct", "class", "union"}) {
    for (size_t w = text.find(word); w != std::string_view::npos; w = text.find(word, w + 1)) {
      const size_t end = w + word.size();
      if ((w == 0 || !isNameByte(text[w - 1])) && (end == text.size() || !isNameByte(text[end]))) return true;
    }
  }
  return false;
}

void macroStatements(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  for (size_t line = 0; line < src.size();) {
    const size_t nl = std::min(src.find('\n', line), src.size());
    size_t at = line;
    while (at < nl && (src[at] == ' ' || src[at] == '\t')) ++at;
    line = nl + 1;
    if (at >= nl || !((src[at] >= 'A' && src[at] <= 'Z') || src[at] == '_')) continue;
    const size_t end = macroCallEnd(src, at, kLoneMacroLines, isLoneMacroName);
    if (end == std::string_view::npos) continue;
    size_t semicolon = skipBlanks(src, end);
    if (semicolon < src.size() && src[semicolon] == '}') semicolon = end - 1;
    else if (semicolon >= src.size() || src[semicolon] != ';') continue;
    bool inError = false;
    bool inClass = false;
    for (TSNode up = ts_node_descendant_for_byte_range(root, static_cast<uint32_t>(at), static_cast<uint32_t>(at + 1));
         !ts_node_is_null(up); up = ts_node_parent(up)) {
      const std::string_view k = ts_node_type(up);
      inError = inError || ts_node_has_error(up);
      if (k == "compound_statement" || k == "declaration_list" || k == "translation_unit") break;
      if (k == "field_declaration_list") {
        inClass = true;
        break;
      }
      // An error that took the body's braces: the text tells.
      if (ts_node_is_error(up)) {
        inClass = openedByClassHead(src, at);
        break;
      }
    }
    if (!inError || !inClass) continue;
    bytes.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(semicolon + 1));
    line = std::min(src.find('\n', semicolon), src.size()) + 1;
  }
}

// A called macro that stands for a function's return type, its one
// argument the type (`static BOOST_ASIO_AUTO_RETURN_TYPE_PREFIX2(\n
// typename A<H>::type)\n get(…)`, `auto` or the type once expanded), which
// the grammar reads as a declaration without its ";" before the function:
// in a tree with an error, a macro's call that begins a line (after
// specifiers) and runs on over lines, a name and "(" after it, and an
// argument that reads as a type (a name or "typename" first, no "," or
// literal) keeps its argument.
void returnTypeMacros(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  for (size_t line = 0; line < src.size();) {
    const size_t nl = std::min(src.find('\n', line), src.size());
    size_t at = line;
    line = nl + 1;
    for (;;) {
      while (at < nl && (src[at] == ' ' || src[at] == '\t')) ++at;
      size_t end = at;
      while (end < nl && isNameByte(src[end])) ++end;
      if (end == at || !isSpecifierWord(src.substr(at, end - at))) break;
      at = end;
    }
    if (at >= nl || !(src[at] >= 'A' && src[at] <= 'Z')) continue;
    const size_t call = macroCallEnd(src, at, kLoneMacroLines);
    if (call == std::string_view::npos || src.find('\n', at) > call) continue;  // one line: attributeMacros
    const size_t open = src.find('(', at);
    const std::string_view arg = src.substr(open + 1, call - 1 - (open + 1));
    const size_t first = skipBlanks(arg, 0);
    if (first >= arg.size() || !(isNameByte(arg[first]) || arg[first] == ':') || (arg[first] >= '0' && arg[first] <= '9') ||
        arg.find('"') != std::string_view::npos || arg.find('\'') != std::string_view::npos) {
      continue;
    }
    int depth = 0;
    bool comma = false;
    for (const char c : arg) {
      depth += (c == '(' || c == '<') ? 1 : (c == ')' || c == '>') ? -1 : 0;
      comma = comma || (c == ',' && depth == 0);
    }
    if (comma) continue;
    const size_t name = skipBlanks(src, call);
    size_t nameEnd = name;
    while (nameEnd < src.size() && isNameByte(src[nameEnd])) ++nameEnd;
    if (nameEnd == name || isMacroName(src.substr(name, nameEnd - name)) || isReservedWord(src.substr(name, nameEnd - name))) continue;
    const size_t paren = skipBlanks(src, nameEnd);
    if (paren >= src.size() || src[paren] != '(') continue;
    bytes.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(open + 1));
    bytes.emplace_back(static_cast<uint32_t>(call - 1), static_cast<uint32_t>(call));
    line = std::min(src.find('\n', call), src.size()) + 1;
  }
}

// A block comment inside a directive's body continued over lines (`#define
// ABS(t) \` … `/* well-defined for one's complement */ \`), which ends the
// directive for the grammar, so the rest of the body reads as code and
// takes the declarations around it: in a tree with an error, such a comment
// is left out, also one that runs over lines (`/* … the \` then `… kernel.
// */ \`), where the body goes on after it.
void commentsInDirectives(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  // Whether the line that ends at `nl` ends with a backslash.
  const auto goesOn = [&](size_t nl) {
    while (nl > 0 && (src[nl - 1] == ' ' || src[nl - 1] == '\t' || src[nl - 1] == '\r')) --nl;
    return nl > 0 && src[nl - 1] == '\\';
  };
  constexpr int kBodyLines = 256;  // how far back a directive's first line is looked for
  for (size_t open = src.find("/*"); open != std::string_view::npos; open = src.find("/*", open + 2)) {
    const size_t start = src.rfind('\n', open);
    const size_t close = src.find("*/", open + 2);
    if (start == std::string_view::npos || close == std::string_view::npos) continue;
    // The body goes on after the comment, which may itself run over lines.
    const size_t nl = std::min(src.find('\n', close), src.size());
    if (!goesOn(nl)) continue;
    // The lines before go on to this one, back to a directive's.
    bool directive = false;
    size_t lineEnd = start;
    for (int n = 0; n < kBodyLines && goesOn(lineEnd); ++n) {
      const size_t before = lineEnd == 0 ? std::string_view::npos : src.rfind('\n', lineEnd - 1);
      const size_t first = skipBlanks(src.substr(0, lineEnd), before == std::string_view::npos ? 0 : before + 1);
      if (first < lineEnd && src[first] == '#') {
        directive = true;
        break;
      }
      if (before == std::string_view::npos) break;
      lineEnd = before;
    }
    if (!directive) continue;
    bytes.emplace_back(static_cast<uint32_t>(open), static_cast<uint32_t>(close + 2));
    open = close;
  }
}

// The conditionals whose directives split a construct, in a tree with an
// error (tsutil::SplittingConditionals): a line of macros alone is left out
// (loneMacroLines) and is no code (`__END_DECLS` before an #endif). An
// attribute under a conditional belongs to the declaration after it: MSVC's
// in either language, GCC's in C++ (`f(…)\n#if GCC\n __attribute__((x))\n
// #endif\n{`); C headers write GCC's between a prototype's parameters and
// its ";", where the attribute macros around a prototype read them. In
// C++ a trailing return type under a conditional (`auto f(…)\n#if !DOC\n
// -> decltype(…)\n#endif\n{`) goes on the function's head.
void innerDirectives(TSNode root, std::string_view src, std::string_view lang,
                     std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  tsutil::ConditionalSyntax syntax;
  syntax.bracketed_lists = true;
  syntax.attributes = {"__declspec"};
  if (lang != "c") {
    syntax.attributes.insert(syntax.attributes.end(), {"__attribute__", "__attribute"});
    syntax.continuing_tokens = {"->"};
  }
  syntax.codeless = [&](size_t at, size_t nl) {
    const auto [end, callLine] = loneMacros(src, at, nl);
    return end == std::string_view::npos ? std::string_view::npos : callLine;
  };
  tsutil::SplittingConditionals(src, bytes, syntax);
}

// A word after a variable's name that can only be an attribute macro: a
// macro's name, a reserved one, or one with a "_" that is no keyword
// (`attribute_hidden`, `libio_vtable`).
bool isAttributeMacroWord(std::string_view word) {
  return !word.empty() && !(word[0] >= '0' && word[0] <= '9') &&
         (isTrailingMacroName(word) || (word.find('_') != std::string_view::npos && !isReservedWord(word)));
}

// Whether the code at `at` ends a variable's declarator: its "=" or ";".
bool endsVariable(std::string_view src, size_t at) { return at < src.size() && (src[at] == '=' || src[at] == ';'); }

// A bare macro after a function's type on the line before its name (`int
// attribute_compat_text_section\n__pthread_yield (void)\n{`): the grammar
// ends a declaration of the macro there, its ";" missing, and reads the
// function's name as a type. The macro is left out where a function's head
// follows it, and so are the macros after a variable's name on its line
// that "=" or ";" follows: one shape of a declaration the grammar ended at
// its name, told apart by the line break.
void macroEndingTypeLine(const nodeReader& r, TSNode n, std::string_view src,
                         const std::vector<std::string_view>& specifierNames,
                         std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  const cppFieldIds& f = r.fields();
  const TSNode name = r.field(n, f.declarator);
  // The name, also a pointer's for the macros after it on its line (`void
  // *tst_tls5mod attribute_hidden = r;`).
  TSNode leaf = name;
  while (r.kind(leaf) == "pointer_declarator") leaf = r.field(leaf, f.declarator);
  if (r.kind(leaf) != "identifier" || isReservedWord(r.text(leaf))) return;
  const TSNode last = ts_node_child(n, ts_node_child_count(n) - 1);
  if (!ts_node_is_missing(last) || !ts_node_eq(ts_node_prev_sibling(last), name) ||
      ts_node_end_byte(leaf) != ts_node_end_byte(name)) {
    return;
  }
  const size_t next = skipBlanks(src, ts_node_end_byte(name));
  if (next >= src.size()) return;
  if (src.substr(ts_node_end_byte(name), next - ts_node_end_byte(name)).find('\n') != std::string_view::npos) {
    if (ts_node_eq(leaf, name) && beginsFunctionHead(src, next)) {
      bytes.emplace_back(ts_node_start_byte(name), ts_node_end_byte(name));
    }
    return;
  }
  // A variable's attribute macros after its name (`long int
  // __x86_shared_cache_size attribute_hidden = 1024;`, `const struct
  // _IO_jump_t _IO_obstack_jumps libio_vtable attribute_hidden =`).
  // After a specifier macro read as the type (`EXTERN fpu_control_t
  // _dl_fpu_control;`) the word is the name.
  if (std::find(specifierNames.begin(), specifierNames.end(), r.text(r.field(n, f.type))) != specifierNames.end()) {
    return;
  }
  size_t wordEnd = next;
  size_t after = next;
  for (;;) {
    const std::string_view word = wordAt(src, after);
    if (!isAttributeMacroWord(word)) break;
    wordEnd = after + word.size();
    after = skipBlanks(src, wordEnd);
  }
  // A declared name in capitals with "_" that an initialised name follows
  // is the macro itself, the word after it the variable
  // (macroBeforeVariableName: `static LONG SQLITE_WIN32_VOLATILE x = 0;`).
  if (isMacroName(r.text(name)) && !isTrailingMacroName(wordAt(src, next)) && endsVariable(src, after) &&
      src[after] == '=') {
    return;
  }
  if (wordEnd > next && endsVariable(src, after)) {
    bytes.emplace_back(static_cast<uint32_t>(next), static_cast<uint32_t>(wordEnd));
  }
}

// Attribute macros the grammar takes for a variable's name, the name before
// them an error (`struct gmonparam _gmonparam attribute_hidden = {…};`,
// `int x attribute_hidden = 1;`): in a declaration with an error, an error
// of names alone between a built-in, struct, union or enum type and a
// declarator with a value, whose own name and the error's names after the
// first are attribute macros, has those left out.
void attributeMacrosTakenForNames(const nodeReader& r, TSNode decl, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  const cppFieldIds& f = r.fields();
  const TSNode declarator = r.field(decl, f.declarator);
  if (r.kind(declarator) != "init_declarator") return;
  // A type no macro can stand for, after which no type may come: with a
  // named type, the error may be the type a macro before it displaced
  // (`SQLITE_API int x = 0;`).
  const TSNode type = r.field(decl, f.type);
  const std::string_view tk = r.kind(type);
  if (tk != "primitive_type" && tk != "sized_type_specifier" && tk != "struct_specifier" && tk != "union_specifier" &&
      tk != "enum_specifier") {
    return;
  }
  const TSNode error = ts_node_prev_sibling(declarator);
  if (ts_node_is_null(error) || !ts_node_is_error(error) || !ts_node_eq(ts_node_prev_sibling(error), type)) return;
  const TSNode name = r.field(declarator, f.declarator);
  if (r.kind(name) != "identifier" || !isAttributeMacroWord(r.text(name))) return;
  std::vector<TSNode> macros;
  const uint32_t count = ts_node_child_count(error);
  for (uint32_t i = 0; i < count; ++i) {
    const TSNode c = ts_node_child(error, i);
    if (r.kind(c) != "identifier") return;
    if (i > 0) {
      if (!isAttributeMacroWord(r.text(c))) return;
      macros.push_back(c);
    }
  }
  if (count == 0) return;
  macros.push_back(name);
  for (const TSNode m : macros) bytes.emplace_back(ts_node_start_byte(m), ts_node_end_byte(m));
}

// A GCC attribute after a variable's name whose type ends with `long` or
// another size word (`const unsigned long long __fe_dfl_env __attribute__
// ((aligned (8))) = 0xfff8000000000000ULL;`): the grammar takes the name
// for the type a size word may have (`unsigned long size_t`) and finds no
// declarator, with no error node to leave the attribute out by. In a tree
// with an error, an attribute of a declaration whose declarator is missing
// is left out, so the name reads as the declarator it is.
void attributesBeforeMissingDeclarator(const nodeReader& r, TSNode decl,
                                       std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  const cppFieldIds& f = r.fields();
  TSNode name = r.field(decl, f.declarator);
  if (r.kind(name) == "init_declarator") name = r.field(name, f.declarator);
  if (ts_node_is_null(name) || !ts_node_is_missing(name) || r.kind(r.field(decl, f.type)) != "sized_type_specifier") {
    return;
  }
  const uint32_t count = ts_node_child_count(decl);
  for (uint32_t i = 0; i < count; ++i) {
    const TSNode c = ts_node_child(decl, i);
    if (r.kind(c) == "attribute_specifier") bytes.emplace_back(ts_node_start_byte(c), ts_node_end_byte(c));
  }
}

// An attribute macro after an array's brackets (`struct __locale_data
// *const _nl_C[] attribute_hidden = {…};`, `const char path[]
// attribute_hidden = DIR;`): no name stands after a declarator's "]" before
// its "=" or ";" but a macro's, which the grammar takes for the declared
// name or loses the declaration at. In a declaration with an error, that
// word is left out.
void attributeMacrosAfterArrays(const nodeReader& r, TSNode decl, std::string_view src,
                                std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  tsutil::Preorder(decl, [&](TSNode n) {
    if (r.kind(n) != "array_declarator") return tsutil::Visit::kDescend;
    const size_t word = skipBlanks(src, ts_node_end_byte(n));
    const std::string_view w = wordAt(src, word);
    if (isAttributeMacroWord(w) && !isReservedWord(w) && endsVariable(src, skipBlanks(src, word + w.size()))) {
      bytes.emplace_back(static_cast<uint32_t>(word), static_cast<uint32_t>(word + w.size()));
    }
    return tsutil::Visit::kSkipChildren;
  });
}

// A macro that stands for members and is written without a ";" on the
// line of the body's brace or its closing one (`typedef union {
// __SOCKADDR_ALLTYPES } __SOCKADDR_ARG;`): the grammar reads a member of
// that type whose ";" is missing, and may keep reading the rest of the file
// as members of the body. The macro is left out.
void memberListMacros(const nodeReader& r, TSNode root, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  const cppFieldIds& f = r.fields();
  eachInError(r, root, "field_declaration", [&](TSNode n) {
    const TSNode type = r.field(n, f.type);
    if (r.kind(type) != "type_identifier" || !ts_node_is_null(r.field(n, f.declarator)) ||
        !isLoneMacroName(r.text(type))) {
      return;
    }
    const uint32_t count = ts_node_child_count(n);
    for (uint32_t i = 0; i < count; ++i) {
      if (ts_node_is_missing(ts_node_child(n, i))) {
        bytes.emplace_back(ts_node_start_byte(type), ts_node_end_byte(type));
        return;
      }
    }
  });
}

// Whether the code of [from, to) reads as a run of whole constructs: it
// closes every bracket it opens, and only those, and its last code ends
// one (";", "}" or the "," of a list), or there is none. Comments, literals,
// directive lines and the ranges of noCode (sorted) are no code.
bool wholeConstructs(std::string_view src, size_t from, size_t to,
                     const std::vector<std::pair<uint32_t, uint32_t>>& noCode) {
  auto skip = std::lower_bound(noCode.begin(), noCode.end(), std::pair<uint32_t, uint32_t>{static_cast<uint32_t>(from), 0});
  int depth = 0;
  char last = ';';
  bool lineStart = true;
  int nested = 0;   // the conditionals opened inside the range
  int skipped = 0;  // the nesting whose later branch is being skipped, 0 for none
  for (size_t i = from; i < to; ++i) {
    const char c = src[i];
    if (c == '\n') {
      lineStart = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f') continue;
    if (c == '#' && lineStart) {
      // A conditional inside is read by its first branch, as a
      // preprocessor would read it. A directive runs to its line's end,
      // backslashes continuing it.
      size_t d = i + 1;
      while (d < to && (src[d] == ' ' || src[d] == '\t')) ++d;
      const std::string_view word = src.substr(d, std::min<size_t>(5, to - d));
      if (word.starts_with("if")) {
        ++nested;
      } else if (word == "endif") {
        if (skipped == nested) skipped = 0;
        --nested;
      } else if (word.starts_with("el") && skipped == 0 && nested > 0) {
        skipped = nested;
      }
      while (i < to && !(src[i] == '\n' && src[i - 1] != '\\')) ++i;
      continue;
    }
    if (skipped != 0) continue;
    lineStart = false;
    while (skip != noCode.end() && skip->second <= i) ++skip;
    if (skip != noCode.end() && skip->first <= i) {
      i = skip->second - 1;
      continue;
    }
    if (c == '/' && i + 1 < to && src[i + 1] == '/') {
      i = std::min(src.find('\n', i), to) - 1;
      continue;
    }
    if (c == '/' && i + 1 < to && src[i + 1] == '*') {
      i = std::min(src.find("*/", i + 2), to - 1) + 1;
      continue;
    }
    last = c;
    if (c == '"' || c == '\'') {
      for (++i; i < to && src[i] != c && src[i] != '\n'; ++i) i += src[i] == '\\' ? 1 : 0;
    } else if (c == '{' || c == '(' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ')' || c == ']') && --depth < 0) {
      return false;
    }
  }
  return depth == 0 && (last == ';' || last == '}' || last == ',');
}

// Whether a directive line is `#if 0`.
bool isIfZero(std::string_view line) {
  size_t at = 1;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (line.substr(at, 2) != "if") return false;
  at += 2;
  const size_t zero = at;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (at == zero || at >= line.size() || line[at] != '0') return false;
  ++at;
  return at == line.size() || line[at] == ' ' || line[at] == '\t' || line[at] == '/';
}

// The directive lines of every conditional one error node holds a branch
// of whole. The grammar reads a conditional as a construct of its own, which must close
// at its #endif; error recovery inside one (an include guard, an #ifdef
// group) may find no way back into it and take the conditional whole, and
// the layout, which reads directive lines as comments, has no unit to cut
// it by. Without its directives the conditional's branches read as the code
// around them, where an error stays within the declaration that holds it.
// Branches that are not whole constructs each (`#ifdef A\n if (a)
// {\n#else\n if (b) {\n#endif`, a function's head written once per
// branch) would be read as one broken construct in a row: such a
// conditional keeps only its first branch, as a preprocessor would read it.
void spannedConditionals(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  std::vector<std::pair<uint32_t, uint32_t>> errors;  // the outermost error nodes, by their start
  tsutil::Preorder(root, [&](TSNode n) {
    if (!ts_node_has_error(n)) return tsutil::Visit::kSkipChildren;
    if (!ts_node_is_error(n)) return tsutil::Visit::kDescend;
    errors.emplace_back(ts_node_start_byte(n), ts_node_end_byte(n));
    return tsutil::Visit::kSkipChildren;
  });
  if (errors.empty()) return;
  // The lines of macro calls alone are left out too: a branch may end with one.
  std::vector<std::pair<uint32_t, uint32_t>> calls;
  loneCallLines(root, src, calls);
  std::sort(calls.begin(), calls.end());
  auto held = [&](const std::pair<uint32_t, uint32_t>& line) {
    auto it = std::upper_bound(errors.begin(), errors.end(), line.first,
                               [](uint32_t at, const std::pair<uint32_t, uint32_t>& e) { return at < e.first; });
    return it != errors.begin() && std::prev(it)->second >= line.second;
  };
  for (const auto& directives : tsutil::ConditionalDirectives(src)) {
    // One error node holds a branch whole, from its directive to the next
    // one: an error that only runs on over a directive (a broken macro
    // body before an #endif) says nothing of the conditional.
    bool spanned = false;
    for (size_t i = 0; !spanned && i + 1 < directives.size(); ++i) {
      spanned = held({directives[i].first, directives[i + 1].second});
    }
    if (!spanned) continue;
    // Code under `#if 0` is never compiled: it goes with its directives.
    if (isIfZero(src.substr(directives.front().first, directives.front().second - directives.front().first))) {
      if (directives.size() < 2) continue;
      bytes.emplace_back(directives[0].first, directives[1].second);
      if (directives.size() > 2) bytes.push_back(directives.back());
      continue;
    }
    bool whole = true;
    for (size_t i = 0; whole && i + 1 < directives.size(); ++i) {
      whole = wholeConstructs(src, directives[i].second, directives[i + 1].first, calls);
    }
    if (whole || directives.size() <= 2) {
      bytes.insert(bytes.end(), directives.begin(), directives.end());
    } else {
      bytes.push_back(directives.front());
      bytes.emplace_back(directives[1].first, directives.back().second);
    }
  }
}

// A macro that stands for a template parameter (`template <typename T,
// FMT_ENABLE_IF(is_integral<T>::value)>`, a defaulted enable_if once
// expanded), which the grammar reads as a broken parameter: left out with
// the comma before it, or after it when it comes first.
void templateParameterMacros(const nodeReader& r, TSNode root, std::string_view src,
                             std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  tsutil::Preorder(root, [&](TSNode n) {
    if (!ts_node_has_error(n)) return tsutil::Visit::kSkipChildren;
    if (r.kind(n) != "template_parameter_list") return tsutil::Visit::kDescend;
    const size_t from = ts_node_start_byte(n);
    const size_t to = ts_node_end_byte(n);
    char prev = '\0';  // the last character of code before the name
    size_t prevAt = from;
    for (size_t at = from; at < to; ++at) {
      const char c = src[at];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
      if ((prev == ',' || prev == '<') && isNameByte(c) && !(c >= '0' && c <= '9')) {
        const size_t end = macroCallEnd(src, at, kLoneMacroLines);
        if (end != std::string_view::npos && end <= to) {
          const size_t after = skipBlanks(src, end);
          const char next = after < src.size() ? src[after] : '\0';
          if (prev == ',' && (next == '>' || next == ',')) {
            bytes.emplace_back(static_cast<uint32_t>(prevAt), static_cast<uint32_t>(end));
          } else if (prev == '<' && next == ',') {
            bytes.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(after + 1));
          } else if (prev == '<' && next == '>') {
            bytes.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(end));
          }
          at = end - 1;
          prev = ')';
          continue;
        }
      }
      // A name runs on to its end.
      if (isNameByte(c)) {
        while (at + 1 < to && isNameByte(src[at + 1])) ++at;
      }
      prev = c;
      prevAt = at;
    }
    return tsutil::Visit::kSkipChildren;
  });
}

// The scopes of qualified names whose "::" the grammar made up (`int
// EBML_DLL_API CodedSizeLength(…);`, `explicit EIGEN_DEVICE_FUNC
// Inverse(…)`): a macro's name before the name is an attribute, not a
// scope. Any other word there is a type the grammar misplaced, and stays.
void madeUpScopes(const nodeReader& r, TSNode root, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  tsutil::Preorder(root, [&](TSNode n) {
    if (!ts_node_has_error(n)) return tsutil::Visit::kSkipChildren;
    if (r.kind(n) != "qualified_identifier") return tsutil::Visit::kDescend;
    const TSNode scope = r.field(n, r.fields().scope);
    const uint32_t count = ts_node_child_count(n);
    for (uint32_t i = 0; i < count && !ts_node_is_null(scope); ++i) {
      const TSNode c = ts_node_child(n, i);
      if (ts_node_is_missing(c) && ts_node_child_count(scope) == 0 && isMacroName(r.text(scope))) {
        bytes.emplace_back(ts_node_start_byte(scope), ts_node_end_byte(scope));
        return tsutil::Visit::kSkipChildren;
      }
    }
    return tsutil::Visit::kDescend;
  });
}

// Whether the code before the line that begins at `line` ends with an
// operator that wants an operand (`static const size_t n =` then a
// conditional whose branch is a macro alone, pugixml's
// `PUGIXML_MEMORY_XPATH_PAGE_SIZE`): a macro alone there is the value, not
// a declaration's macro. Blank lines, directives, the lines a backslash
// continues and comments on lines of their own are passed over, a few
// dozen lines at most.
bool afterOperator(std::string_view src, size_t line) {
  constexpr int kLines = 32;
  size_t end = line;
  for (int n = 0; n < kLines && end > 0; ++n) {
    // The line before spans [start, end - 1), its "\n" at end - 1.
    const size_t before = end < 2 ? std::string_view::npos : src.rfind('\n', end - 2);
    const size_t start = before == std::string_view::npos ? 0 : before + 1;
    std::string_view text = src.substr(start, end - 1 - start);
    end = start;
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) continue;
    text.remove_prefix(first);
    if (text[0] == '#' || text.starts_with("//") || text.starts_with("/*") || text[0] == '*') continue;
    if (const size_t comment = text.find("//"); comment != std::string_view::npos) text = text.substr(0, comment);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    if (text.ends_with("*/")) {
      const size_t open = text.rfind("/*");
      if (open == std::string_view::npos) return false;
      text = text.substr(0, open);
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    }
    if (text.empty()) continue;
    if (text.back() == '\\') continue;  // a directive's body goes on
    return std::string_view("=?+-|^!~/%(").find(text.back()) != std::string_view::npos;
  }
  return false;
}

// Whether the code at `at`, on the line that begins at `line`, lies inside
// a declaration the tree reads whole that begins on an earlier line: a
// macro there is a part of it (`typedef\nTEX_ERRET_REC (int)\n
// TEX_ISWCTYPE_REC;`, a macro that stands for the type), never one the
// grammar joined to the declaration after it.
bool insideWholeDeclaration(TSNode root, size_t line, size_t at) {
  for (TSNode up = ts_node_descendant_for_byte_range(root, static_cast<uint32_t>(at), static_cast<uint32_t>(at + 1));
       !ts_node_is_null(up); up = ts_node_parent(up)) {
    if (ts_node_start_byte(up) >= line) continue;
    const std::string_view k = ts_node_type(up);
    return !ts_node_has_error(up) && (k == "type_definition" || k == "declaration" || k == "field_declaration");
  }
  return false;
}

// The lines of a tree with an error that hold a macro alone, bare or
// called, with no ";" after it, and no operator before it that wants it for
// an operand: one pass over the source.
void loneMacroLines(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  bool continued = false;  // the line before ended with a backslash: a directive's body goes on
  for (size_t line = 0; line < src.size();) {
    size_t nl = std::min(src.find('\n', line), src.size());
    size_t at = line;
    while (at < nl && (src[at] == ' ' || src[at] == '\t')) ++at;
    size_t back = nl;
    while (back > at && (src[back - 1] == ' ' || src[back - 1] == '\t' || src[back - 1] == '\r')) --back;
    const bool wasContinued = continued;
    continued = back > at && src[back - 1] == '\\';
    if (wasContinued) {
      line = nl + 1;
      continue;
    }
    if (const auto [end, callLine] = loneMacros(src, at, nl);
        end != std::string_view::npos && !insideWholeDeclaration(root, line, at)) {
      if (!afterOperator(src, line) && !returnTypeMacroLine(src, at, end)) {
        bytes.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(end));
      }
      nl = callLine;
    }
    line = nl + 1;
  }
}

// The built-in type names a word may stand before only as a qualifier or a
// macro the grammar cannot expand.
bool isBuiltinTypeWord(std::string_view w) {
  return w == "void" || w == "char" || w == "short" || w == "int" || w == "long" || w == "float" ||
         w == "double" || w == "signed" || w == "unsigned" || w == "bool" || w == "wchar_t";
}

// Whether the word at [from, after) stands between a built-in type and a
// function's name on its line (`unsigned int __stdcall f(void* arg);`): a
// calling convention or an attribute macro, which the grammar cannot place
// once the macro before the type is read back.
bool betweenBuiltinTypeAndName(std::string_view src, size_t from, size_t after) {
  size_t before = from;
  while (before > 0 && (src[before - 1] == ' ' || src[before - 1] == '\t')) --before;
  size_t word = before;
  while (word > 0 && isNameByte(src[word - 1])) --word;
  if (before == from || !isBuiltinTypeWord(src.substr(word, before - word))) return false;
  const std::string_view name = wordAt(src, after);
  if (name.empty() || isReservedWord(name) || (name[0] >= '0' && name[0] <= '9')) return false;
  const size_t open = skipBlanks(src, after + name.size());
  return open < src.size() && src[open] == '(';
}

// Words before a built-in type on its line, inside a subtree with an error
// (`typedef __vector float Packet4f;`, `__vector __bool int`,
// `EIGEN_STRONG_INLINE short int predux(…)`, `EIGEN_ALIGN16 float x;`): no
// type, specifier or name comes right before one, so each is a vector
// qualifier or a macro that expands to an attribute, which the grammar takes
// for the type and so loses the declaration. The words are left out, and
// so is a word between a built-in type and a function's name; a keyword
// the grammar knows stays, and so does a function body.
// C99's complex and imaginary types (`_Complex double`, `complex double`
// with <complex.h>), which the grammar reads as a type named by the word.
bool isComplexWord(std::string_view w) {
  return w == "_Complex" || w == "complex" || w == "_Imaginary" || w == "imaginary";
}

void wordsBeforeBuiltinTypes(const nodeReader& r, TSNode root, std::string_view src,
                             std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  // C has no vector qualifiers; its attribute macros in lower case
  // (`__fortify_function __wur char *`) go with declarators the grammar
  // reads no better without them. Its complex types' words go too.
  const bool inC = r.lang == "c";
  const auto cWord = [](std::string_view w) { return isLoneMacroName(w) || isComplexWord(w); };
  tsutil::Preorder(root, [&](TSNode n) {
    // A function body declares nothing the walk records.
    if (!ts_node_has_error(n) || r.kind(n) == "compound_statement") return tsutil::Visit::kSkipChildren;
    const uint32_t count = ts_node_child_count(n);
    for (uint32_t i = 0; i < count; ++i) {
      TSNode c = ts_node_child(n, i);
      // The grammar joins the word to a sized type after it (`__vector
      // unsigned`), which holds no error itself.
      while (r.kind(c) == "sized_type_specifier" || r.kind(c) == "type_descriptor") c = ts_node_child(c, 0);
      if (ts_node_child_count(c) != 0) continue;
      const std::string_view k = r.kind(c);
      if (k != "type_identifier" && k != "identifier" && k != "field_identifier") continue;
      const uint32_t from = ts_node_start_byte(c);
      const uint32_t to = ts_node_end_byte(c);
      if (isReservedWord(src.substr(from, to - from)) || (inC && !cWord(src.substr(from, to - from)))) continue;
      size_t after = to;
      while (after < src.size() && (src[after] == ' ' || src[after] == '\t')) ++after;
      if (after > to && betweenBuiltinTypeAndName(src, from, after)) {
        bytes.emplace_back(from, to);
        continue;
      }
      if (after == to || !isBuiltinTypeWord(wordAt(src, after))) continue;
      // Other such words right before it on the line go with it.
      size_t start = from;
      for (;;) {
        size_t before = start;
        while (before > 0 && (src[before - 1] == ' ' || src[before - 1] == '\t')) --before;
        size_t word = before;
        while (word > 0 && isNameByte(src[word - 1])) --word;
        const std::string_view w = src.substr(word, before - word);
        if (word == before || before == start || isReservedWord(w) || isSpecifierWord(w) ||
            (src[word] >= '0' && src[word] <= '9') || (inC && !cWord(w))) {
          break;
        }
        start = word;
      }
      bytes.emplace_back(static_cast<uint32_t>(start), to);
    }
    return tsutil::Visit::kDescend;
  });
}

// Specifiers before a called macro that stands for a declaration, inside a
// subtree with an error (`static _EIGEN_DECLARE_CONST_FAST_Packet4f(ZERO,
// 0);`, `const DECLARE_MASK(mask, N);` in a body): the grammar reads a
// declaration whose declarator cannot hold the arguments and loses what
// follows. Without the specifiers the line reads as the call it is; the
// name has a capital and an underscore, so a declaration of a variable
// in parentheses (`static Foo (x);`) stays.
void specifiersBeforeDeclarationMacros(const nodeReader& r, TSNode root, std::string_view src,
                                       std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  auto macroLike = [](std::string_view w) {
    return w.find('_') != std::string_view::npos &&
           std::any_of(w.begin(), w.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  };
  tsutil::Preorder(root, [&](TSNode n) {
    if (!ts_node_has_error(n)) return tsutil::Visit::kSkipChildren;
    const uint32_t count = ts_node_child_count(n);
    for (uint32_t i = 0; i < count; ++i) {
      const TSNode c = ts_node_child(n, i);
      const uint32_t from = ts_node_start_byte(c);
      if (!isSpecifierWord(r.text(c)) && r.text(c) != "const" && r.text(c) != "volatile") continue;
      size_t name = from;
      for (std::string_view w = wordAt(src, name);
           isSpecifierWord(w) || w == "const" || w == "volatile"; w = wordAt(src, name)) {
        name = skipBlanks(src, name + w.size());
      }
      const std::string_view macro = wordAt(src, name);
      if (!macroLike(macro) || (macro[0] >= '0' && macro[0] <= '9')) continue;
      const size_t end = callEnd(src, name, kLoneMacroLines);
      if (end == std::string_view::npos) continue;
      const size_t semi = skipBlanks(src, end);
      if (semi < src.size() && src[semi] == ';') bytes.emplace_back(from, static_cast<uint32_t>(name));
    }
    return tsutil::Visit::kDescend;
  });
}

// The argument of a called macro that stands for a type (`const
// __UNPACK_TYPE__(Packet)* from`, a `typename traits<Packet>::type` once
// expanded), which the grammar reads as a type followed by a parameter
// list it cannot place, or as the first operand of a product that makes
// the function's parameters a variable's initialiser (`void
// pstore(__UNPACK_TYPE__(Packet)* to, …)`): left out, the macro's name
// reads as the type.
void typeMacroArguments(const nodeReader& r, TSNode root, std::string_view src,
                        std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  const cppFieldIds& f = r.fields();
  // A macro whose name an earlier finder already leaves out
  // (parameterTypeMacros reads `MACRO(T)& name` as `T& name`) keeps its
  // argument: leaving out both would leave no type at all.
  const size_t earlier = bytes.size();
  auto nameLeftOut = [&](TSNode name) {
    const uint32_t at = ts_node_start_byte(name);
    return std::any_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(earlier),
                       [at](const std::pair<uint32_t, uint32_t>& b) { return b.first <= at && at < b.second; });
  };
  tsutil::Preorder(root, [&](TSNode n) {
    if (!ts_node_has_error(n)) return tsutil::Visit::kSkipChildren;
    const uint32_t count = ts_node_child_count(n);
    for (uint32_t i = 0; i < count; ++i) {
      const TSNode c = ts_node_child(n, i);
      if (r.kind(c) == "binary_expression") {
        const TSNode call = r.field(c, f.left);
        const std::string_view op = r.text(r.field(c, f.op));
        if (r.kind(call) != "call_expression" || (op != "*" && op != "&") ||
            r.kind(r.field(c, f.right)) != "identifier") {
          continue;
        }
        const TSNode args = r.field(call, f.arguments);
        if (!isLoneMacroName(r.text(r.field(call, f.function))) || ts_node_named_child_count(args) != 1 ||
            r.kind(ts_node_named_child(args, 0)) != "identifier" || nameLeftOut(r.field(call, f.function))) {
          continue;
        }
        bytes.emplace_back(ts_node_start_byte(args), ts_node_end_byte(args));
        continue;
      }
      if (i == 0) continue;
      const TSNode type = ts_node_child(n, i - 1);
      if (!ts_node_is_error(c) || r.kind(type) != "type_identifier" || !isLoneMacroName(r.text(type)) ||
          nameLeftOut(type)) {
        continue;
      }
      // One type in the parentheses, and a declarator after them.
      const TSNode params = ts_node_named_child(c, 0);
      if (r.kind(params) != "parameter_list" || ts_node_named_child_count(c) != 1 ||
          ts_node_named_child_count(params) != 1 || ts_node_named_child_count(ts_node_named_child(params, 0)) != 1) {
        continue;
      }
      const size_t after = skipBlanks(src, ts_node_end_byte(c));
      if (skipBlanks(src, ts_node_end_byte(type)) != ts_node_start_byte(c) || after >= src.size() ||
          !(src[after] == '*' || src[after] == '&' || isNameByte(src[after]))) {
        continue;
      }
      bytes.emplace_back(ts_node_start_byte(c), ts_node_end_byte(c));
    }
    return tsutil::Visit::kDescend;
  });
}

// Whether one of the arguments of the call `(…)` at `open` is empty, an
// empty pair of parentheses or begins with a built-in type: no expression
// and, with another argument beside it that is no parameter, no parameter
// list either. With `parenthesized`, an argument in parentheses of its own
// counts instead of a built-in type: no parameter begins with "(".
bool hasTypeOrEmptyArgument(std::string_view src, size_t open, size_t end, bool parenthesized = false) {
  int depth = 0;
  bool start = false;  // at the start of an argument of the call itself
  bool comma = false;  // the call has more than one argument
  for (size_t at = open; at < end; ++at) {
    const char c = src[at];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (depth == 1 && start) {
      if (c == ',' || (c == ')' && comma)) return true;
      if (!parenthesized && isBuiltinTypeWord(wordAt(src, at))) return true;
      // An empty pair of parentheses (`MOCK_METHOD(int, Get, (), (const))`).
      if (c == '(' && (parenthesized || (skipBlanks(src, at + 1) < end && src[skipBlanks(src, at + 1)] == ')'))) {
        return true;
      }
      start = false;
    }
    if (c == '"' || c == '\'') {
      for (++at; at < end && src[at] != c; at += src[at] == '\\' ? 2 : 1) {
      }
    } else if (c == '(' || c == '[' || c == '{') {
      start = ++depth == 1;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 1) {
      start = comma = true;
    } else if (isNameByte(c)) {
      at += wordAt(src, at).size() - 1;
    }
  }
  return false;
}

// A called macro alone in a statement outside a function body, one of
// whose arguments is empty or a built-in type, so the grammar can read
// them neither as parameters nor as expressions
// (`GMOCK_DEFINE_DEFAULT_ACTION_FOR_RETURN_TYPE_(unsigned char, '\0');`,
// a macro that defines a specialisation per type; `TYPED_TEST_SUITE(Suite,
// int);`, `MOCK_METHOD((std::map<int, int>), Get, (), ());`): an error inside it spreads over the declarations after it. The
// statement is left out whole; no declaration the walk reads is written in
// it, and a call with expressions for arguments stays.
void brokenMacroStatements(const nodeReader& r, TSNode root, std::string_view src,
                           std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  size_t lastEnd = 0;  // the end of the last statement left out: its other errors need no look
  tsutil::Preorder(root, [&](TSNode n) {
    if (!ts_node_has_error(n) || r.kind(n) == "compound_statement") return tsutil::Visit::kSkipChildren;
    if (!ts_node_is_error(n) && !ts_node_is_missing(n)) return tsutil::Visit::kDescend;
    const size_t err = ts_node_start_byte(n);
    if (err < lastEnd) return tsutil::Visit::kDescend;
    size_t line = src.rfind('\n', err == 0 ? 0 : err - 1);
    line = line == std::string_view::npos ? 0 : line + 1;
    size_t at = line;
    while (at < err && (src[at] == ' ' || src[at] == '\t')) ++at;
    if (!isLoneMacroName(wordAt(src, at))) return tsutil::Visit::kDescend;
    // At file scope, where such statements begin their line, or in a class
    // body; an error may have taken a function's body apart, whose
    // statements with type arguments (`EXPECT_ERROR("{", "msg", int);`) the
    // containment reads better.
    if (at != line) {
      TSNode up = ts_node_parent(n);
      while (!ts_node_is_null(up) && r.kind(up) != "field_declaration_list") up = ts_node_parent(up);
      if (ts_node_is_null(up)) return tsutil::Visit::kDescend;
    }
    const size_t end = callEnd(src, at, kLoneMacroLines);
    if (end == std::string_view::npos) return tsutil::Visit::kDescend;
    const size_t semi = skipBlanks(src, end);
    if (semi >= src.size() || src[semi] != ';' || err > semi) return tsutil::Visit::kDescend;
    if (!hasTypeOrEmptyArgument(src, skipBlanks(src, at + wordAt(src, at).size()), end)) return tsutil::Visit::kDescend;
    bytes.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(semi + 1));
    lastEnd = semi + 1;
    return tsutil::Visit::kDescend;
  });
}

// The directive a line holds: its name (`if`, `endif`) and the text after
// it, or an empty name when the line is no directive.
std::pair<std::string_view, std::string_view> directiveOf(std::string_view line) {
  size_t at = 0;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (at >= line.size() || line[at] != '#') return {};
  ++at;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  const std::string_view name = wordAt(line, at);
  return {name, line.substr(at + name.size())};
}

// Whether a conditional's directive opens a branch no compiler of the
// file's language reads: `#if 0`, and the branch of the other language
// (`#ifdef __cplusplus` in C, `#ifndef __cplusplus` in C++).
bool neverCompiled(std::string_view name, std::string_view rest, std::string_view lang) {
  const size_t comment = std::min(rest.find("/*"), rest.find("//"));
  const std::string_view cond = trimmedText(rest.substr(0, comment));
  const bool c = lang == "c";
  if (name == "if") {
    return cond == "0" || cond == (c ? "defined(__cplusplus)" : "!defined(__cplusplus)") ||
           cond == (c ? "defined __cplusplus" : "!defined __cplusplus");
  }
  return cond == "__cplusplus" && name == (c ? "ifdef" : "ifndef");
}

// The braces a text opens less those it closes, comments and literals
// skipped.
int braceBalance(std::string_view text) {
  int balance = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '/' && at + 1 < text.size() && text[at + 1] == '/') {
      at = std::min(text.find('\n', at), text.size());
    } else if (c == '/' && at + 1 < text.size() && text[at + 1] == '*') {
      at = std::min(text.find("*/", at + 2), text.size()) + 1;
    } else if (c == '"' || c == '\'') {
      for (++at; at < text.size() && text[at] != c && text[at] != '\n'; at += text[at] == '\\' ? 2 : 1) {
      }
    } else if (c == '{') {
      ++balance;
    } else if (c == '}') {
      --balance;
    }
  }
  return balance;
}

// Calls visit(rest, from, to) for each branch of a conditional no compiler
// of lang reads (neverCompiled; `rest` the text of its directive after the
// name), [from, to) its text up to its `#elif`, `#else` or `#endif`, the
// conditionals inside it skipped. One pass over the lines.
template <typename Visit>
void eachNeverCompiledBranch(std::string_view src, std::string_view lang, Visit visit) {
  size_t from = std::string_view::npos;  // where the branch's text begins
  std::string_view test;                 // its directive's text
  int depth = 0;                         // conditionals opened inside it
  for (size_t line = 0; line < src.size();) {
    const size_t nl = std::min(src.find('\n', line), src.size());
    const auto [name, rest] = directiveOf(src.substr(line, nl - line));
    if (from == std::string_view::npos) {
      if (neverCompiled(name, rest, lang)) {
        from = nl + 1;
        test = rest;
        depth = 0;
      }
    } else if (name == "if" || name == "ifdef" || name == "ifndef") {
      ++depth;
    } else if (name == "endif" && depth > 0) {
      --depth;
    } else if (depth == 0 && (name == "endif" || name == "else" || name == "elif")) {
      if (line > from) visit(test, from, line);
      from = std::string_view::npos;
    }
    line = nl + 1;
  }
}

// A conditional whose branches all open, or all close, braces, some more
// than others (`# if STD\nnamespace std {\n# else\nnamespace std { namespace
// experimental {\n# endif`, closed the same way further down), in a tree
// with an error: the grammar reads every branch, so the namespaces nest
// once too often and their closing braces no longer match. A preprocessor
// reads one branch; the first is kept and the rest goes with the
// directives, as a conditional that splits a construct does. A branch's
// braces are counted with the conditionals inside it read by their first
// branch. One under `#if 0` or another branch no compiler reads is left to
// neverCompiledBranches.
void unevenBranches(TSNode root, std::string_view src, std::string_view lang,
                    std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  const auto conditionals = tsutil::ConditionalDirectives(src);
  // The braces of [from, to), the later branches of the conditionals that
  // begin inside it left out (conditionals come in the order of their #if).
  auto balance = [&](size_t first, uint32_t from, uint32_t to) {
    int n = braceBalance(src.substr(from, to - from));
    uint32_t skipUntil = from;
    for (size_t i = first; i < conditionals.size() && conditionals[i].front().first < to; ++i) {
      const auto& inner = conditionals[i];
      if (inner.front().first < skipUntil || inner.size() < 3 || inner.back().first > to) continue;
      n -= braceBalance(src.substr(inner[1].first, inner.back().first - inner[1].first));
      skipUntil = inner.back().first;
    }
    return n;
  };
  for (size_t c = 0; c < conditionals.size(); ++c) {
    const auto& directives = conditionals[c];
    if (directives.size() < 3) continue;
    const std::string_view ifLine = src.substr(directives[0].first, directives[0].second - directives[0].first);
    const auto [name, rest] = directiveOf(ifLine);
    if (neverCompiled(name, rest, lang)) continue;
    // Every branch opens braces, or every one closes them, some more than
    // others: a branch that opens none stands for a configuration with no
    // block there (`#ifndef SHARED … #else … struct rtld_global {
    // #endif`), whose other branch must stay.
    const int firstBalance = balance(c + 1, directives[0].second, directives[1].first);
    bool uneven = false;
    bool oneWay = firstBalance != 0;
    for (size_t i = 1; oneWay && i + 1 < directives.size(); ++i) {
      const int b = balance(c + 1, directives[i].second, directives[i + 1].first);
      oneWay = (b > 0) == (firstBalance > 0) && b != 0;
      uneven = uneven || b != firstBalance;
    }
    if (!uneven || !oneWay) continue;
    bytes.push_back(directives.front());
    bytes.emplace_back(directives[1].first, directives.back().second);
  }
}

bool codeOutsideBodies(TSNode root, size_t from, size_t to);

// The directives that stand inside a braced list, which no C or C++
// grammar reads there: the error they make may take the declaration the
// list belongs to, and those after it, along. Read once a file, from the
// text alone; which of them a tree leaves out is `directivesInLists`'.
struct listDirectives {
  // Inside an initializer's braces (a "{" after "=", and every brace
  // inside one): every directive, and of a conditional the branches a
  // preprocessor skips with its directive lines.
  std::vector<std::pair<uint32_t, uint32_t>> initializer;
  // A `#define` or `#undef` inside an enumerator list (a "{" after `enum`
  // or its name, and a "{" after a "," or "{" inside one) that holds more
  // than directives and an `#include`: from its "#", left out outside a
  // function body.
  std::vector<std::pair<uint32_t, uint32_t>> enumerators;
  // A `#define` or `#undef` whose code before ends with "{", "(", "," or
  // "=" and another directive does not follow: from its line's start, left
  // out inside an error node.
  struct afterOpener {
    uint32_t line, hash, end;
  };
  std::vector<afterOpener> afterOpeners;
};

// Whether the name ending at `last` is `enum` or the name after it.
bool endsEnumHead(std::string_view src, size_t last) {
  if (!isNameByte(src[last])) return false;
  size_t word = last + 1;
  while (word > 0 && isNameByte(src[word - 1])) --word;
  size_t before = word;
  while (before > 0 && (src[before - 1] == ' ' || src[before - 1] == '\t' || src[before - 1] == '\n')) --before;
  size_t prev = before;
  while (prev > 0 && isNameByte(src[prev - 1])) --prev;
  return src.substr(word, last + 1 - word) == "enum" || src.substr(prev, before - prev) == "enum";
}

// Whether the directive on the line at `line`, ending at `end`, follows
// code that opens a list or an entry of one ("{", "(", "," or "=") and
// comes before code that is no directive.
bool definesListEntry(std::string_view src, size_t line, size_t end) {
  size_t before = line;
  while (before > 0 && (src[before - 1] == ' ' || src[before - 1] == '\t' || src[before - 1] == '\n' ||
                        src[before - 1] == '\r')) {
    --before;
  }
  const char last = before > 0 ? src[before - 1] : ';';
  const size_t next = skipBlanks(src, end);
  return (last == '{' || last == '(' || last == ',' || last == '=') && (next >= src.size() || src[next] != '#');
}

// One pass over the text, comments and literals skipped; the braces of an
// initializer's branch left out are not counted.
listDirectives scanListDirectives(std::string_view src) {
  listDirectives out;
  struct conditional {
    bool inInitializer = false;  // its #if stands in an initializer
    size_t kept = 0;             // the branch kept
    std::vector<std::pair<uint32_t, uint32_t>> lines;  // its directive lines
  };
  struct brace {
    bool initializer = false;  // an initializer's, or inside one
    bool enumerators = false;  // an enumerator list's, or a list's inside one
    bool code = false, include = false;
    std::vector<std::pair<uint32_t, uint32_t>> defines;
  };
  std::vector<conditional> open;  // the conditionals open
  std::vector<brace> braces;      // the braces open
  bool live = true;               // the text is in the branches kept
  bool inComment = false;
  size_t lastCode = std::string_view::npos;  // the last byte of code
  auto inInitializer = [&] { return !braces.empty() && braces.back().initializer; };
  for (size_t line = 0; line < src.size();) {
    const size_t nl = std::min(src.find('\n', line), src.size());
    size_t at = line;
    while (at < nl && (src[at] == ' ' || src[at] == '\t')) ++at;
    if (!inComment && at < nl && src[at] == '#') {
      // A directive runs on over the lines its backslashes continue.
      size_t end = nl;
      for (;;) {
        size_t back = end;
        while (back > at && (src[back - 1] == ' ' || src[back - 1] == '\t' || src[back - 1] == '\r')) --back;
        if (back == at || src[back - 1] != '\\' || end >= src.size()) break;
        end = std::min(src.find('\n', end + 1), src.size());
      }
      const auto [name, rest] = directiveOf(src.substr(at, nl - at));
      const std::pair<uint32_t, uint32_t> range{static_cast<uint32_t>(at), static_cast<uint32_t>(end)};
      const bool defines = name == "define" || name == "undef";
      if (name == "if" || name == "ifdef" || name == "ifndef") {
        const bool zero = isIfZero(src.substr(at, nl - at));
        open.push_back({live && inInitializer(), zero ? 1u : 0u, {range}});
      } else if ((name == "elif" || name == "else" || name == "endif") && !open.empty()) {
        conditional& c = open.back();
        c.lines.push_back(range);
        if (name == "endif") {
          const auto& d = c.lines;
          if (!c.inInitializer) {
          } else if (c.kept + 1 >= d.size()) {
            out.initializer.emplace_back(d.front().first, d.back().second);  // `#if 0` alone
          } else {
            out.initializer.emplace_back(d.front().first, d[c.kept].second);
            out.initializer.emplace_back(d[c.kept + 1].first, d.back().second);
          }
          open.pop_back();
        }
      } else if (live && inInitializer()) {
        out.initializer.push_back(range);
      }
      if (!braces.empty() && braces.back().enumerators) {
        if (name == "include") braces.back().include = true;
        if (defines) braces.back().defines.push_back(range);
      }
      if (defines && definesListEntry(src, line, end)) {
        out.afterOpeners.push_back({static_cast<uint32_t>(line), range.first, range.second});
      }
      live = std::all_of(open.begin(), open.end(),
                         [](const conditional& c) { return !c.inInitializer || c.lines.size() == c.kept + 1; });
      line = end + 1;
      continue;
    }
    for (size_t i = at; i < nl; ++i) {
      const char c = src[i];
      if (inComment) {
        if (c == '*' && i + 1 < nl && src[i + 1] == '/') {
          inComment = false;
          ++i;
        }
        continue;
      }
      if (c == '/' && i + 1 < nl && src[i + 1] == '/') break;
      if (c == '/' && i + 1 < nl && src[i + 1] == '*') {
        inComment = true;
        ++i;
        continue;
      }
      if (!live || static_cast<unsigned char>(c) <= ' ') continue;
      if (!braces.empty() && c != ',' && c != '}') braces.back().code = true;
      if (c == '"' || c == '\'') {
        lastCode = i;
        for (++i; i < nl && src[i] != c; ++i) i += src[i] == '\\' ? 1 : 0;
        continue;
      }
      if (c == '{') {
        const bool initializer = inInitializer() || (lastCode != std::string_view::npos && src[lastCode] == '=');
        const bool enumerators =
            !initializer && lastCode != std::string_view::npos &&
            (((src[lastCode] == ',' || src[lastCode] == '{') && !braces.empty() && braces.back().enumerators) ||
             endsEnumHead(src, lastCode));
        braces.push_back({initializer, enumerators, false, false, {}});
      } else if (c == '}' && !braces.empty()) {
        const brace& b = braces.back();
        if (b.enumerators && (b.code || !b.include)) {
          out.enumerators.insert(out.enumerators.end(), b.defines.begin(), b.defines.end());
        }
        braces.pop_back();
      }
      lastCode = i;
    }
    line = nl + 1;
  }
  return out;
}

// The directives inside a braced list (`listDirectives`) that a tree with
// an error leaves out: every one inside an initializer, with the branches
// of its conditionals a preprocessor skips (X-macro tables: `= {\n#define
// DEFINE_CATEGORY(c, …) [c] = &_nl_C_##c,\n#include "categories.def"\n#undef
// DEFINE_CATEGORY\n};`, the `#line` of generated code, `#ifdef NO_WAIVER …
// #else … #endif` choosing entries), a `#define` or `#undef` inside an
// enumerator list outside a function body (`enum nss_database
// {\n#define DEFINE_DATABASE(name) …,\n#include "databases.def"\n#undef
// DEFINE_DATABASE …};`), but in a list of directives and an `#include`
// alone, which reads no better without them (the include stays a
// dependency), and one inside an error node after a list's "{", "(", ","
// or "=" (an argument list's). Macros are collected from the text, so no
// definition is lost.
void directivesInLists(TSNode root, const listDirectives& found, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  bytes.insert(bytes.end(), found.initializer.begin(), found.initializer.end());
  for (const auto& d : found.enumerators) {
    if (codeOutsideBodies(root, d.first, d.first + 1)) bytes.push_back(d);
  }
  for (const listDirectives::afterOpener& d : found.afterOpeners) {
    for (TSNode up = ts_node_descendant_for_byte_range(root, d.hash, d.hash + 1); !ts_node_is_null(up);
         up = ts_node_parent(up)) {
      if (ts_node_is_error(up)) {
        bytes.emplace_back(d.line, d.end);
        break;
      }
    }
  }
}

// The branch of a conditional no compiler reads whose braces do not
// balance, in a tree with an error: the grammar reads it, and it closes a
// block that was never opened (`#if 0\n}  /* end of extern "C" */\n#endif`)
// or opens one for the other language (`#ifdef __cplusplus\nextern "C"
// {\n#endif` in C). A branch of whole declarations stays, read as in a file
// without an error; so do the directive lines.
void neverCompiledBranches(TSNode root, std::string_view src, std::string_view lang,
                           std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  eachNeverCompiledBranch(src, lang, [&](std::string_view, size_t from, size_t to) {
    if (braceBalance(src.substr(from, to - from)) != 0) {
      bytes.emplace_back(static_cast<uint32_t>(from), static_cast<uint32_t>(to));
    }
  });
}

// The branches of a C file that only a C++ compiler reads (`#ifdef
// __cplusplus`, `#if defined __cplusplus`) and that hold whole constructs:
// the code C++ includers of a C header see (glibc's pthread.h defines a
// cleanup class there); never a branch that opens a block or writes a part
// of a construct (a function's head per language). Calls visit(from, to)
// for each.
template <typename Visit>
void eachCppBranchOfC(std::string_view src, Visit visit) {
  if (src.find("__cplusplus") == std::string_view::npos) return;
  eachNeverCompiledBranch(src, "c", [&](std::string_view test, size_t from, size_t to) {
    if (test.find("__cplusplus") != std::string_view::npos && wholeConstructs(src, from, to, {})) visit(from, to);
  });
}

// A branch of a C file only a C++ compiler reads (eachCppBranchOfC), at
// file scope, that holds an error of the C grammar: C++ code the C grammar
// cannot read (a class with its members), whose error takes the
// declarations around it along. Left out of the C parse; the walk reads it
// with the C++ grammar (cppBranchesLeftOut).
void cppBranchesOfC(TSNode root, std::string_view src, std::string_view lang,
                    std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (lang != "c" || !ts_node_has_error(root)) return;
  std::vector<uint32_t> errors;  // where the error and missing nodes begin, in order
  tsutil::Preorder(root, [&](TSNode n) {
    if (!ts_node_has_error(n)) return tsutil::Visit::kSkipChildren;
    if (ts_node_is_error(n) || ts_node_is_missing(n)) errors.push_back(ts_node_start_byte(n));
    return tsutil::Visit::kDescend;
  });
  std::sort(errors.begin(), errors.end());
  eachCppBranchOfC(src, [&](size_t from, size_t to) {
    const auto err = std::lower_bound(errors.begin(), errors.end(), static_cast<uint32_t>(from));
    if (err == errors.end() || *err >= to) return;
    for (TSNode up = ts_node_descendant_for_byte_range(root, static_cast<uint32_t>(from), static_cast<uint32_t>(from));
         !ts_node_is_null(up); up = ts_node_parent(up)) {
      const std::string_view k = ts_node_type(up);
      if (k == "field_declaration_list" || k == "compound_statement" || k == "enumerator_list" ||
          k == "parameter_list" || k == "argument_list" || k == "initializer_list") {
        return;
      }
    }
    bytes.emplace_back(static_cast<uint32_t>(from), static_cast<uint32_t>(to));
  });
}

// A macro alone on the line before an access specifier in a class body
// (`Q_OBJECT` then `protected:`), which the grammar reads without an error
// as a bit-field named after the keyword, so the member after it is lost
// (`Q_OBJECT protected : std::unique_ptr<Ui::Dialog> ui;`): left out, also
// in a tree without an error. Only the nodes that may hold a class body are
// entered.
void macrosBeforeAccessSpecifiers(const nodeReader& r, TSNode root, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  tsutil::Preorder(root, [&](TSNode n) {
    const std::string_view k = r.kind(n);
    if (k != "field_declaration") {
      // Only what may hold a class body is entered: no initialiser, body
      // or expression.
      const bool holds = ts_node_is_error(n) || k == "translation_unit" || k == "namespace_definition" ||
                         k == "declaration_list" || k == "linkage_specification" || k == "template_declaration" ||
                         k == "class_specifier" || k == "struct_specifier" || k == "union_specifier" ||
                         k == "field_declaration_list" || k == "declaration" || k == "type_definition" ||
                         k == "preproc_if" || k == "preproc_ifdef" || k == "preproc_else" || k == "preproc_elif" ||
                         k == "preproc_elifdef";
      return holds ? tsutil::Visit::kDescend : tsutil::Visit::kSkipChildren;
    }
    const TSNode type = r.field(n, r.fields().type);
    if (r.kind(type) != "type_identifier" || !isLoneMacroName(r.text(type))) return tsutil::Visit::kSkipChildren;
    for (TSNode c : tsutil::Children(n)) {
      const std::string_view name = r.text(c);
      if (r.kind(c) == "field_identifier" && (name == "public" || name == "protected" || name == "private")) {
        bytes.emplace_back(ts_node_start_byte(type), ts_node_end_byte(type));
        break;
      }
    }
    return tsutil::Visit::kSkipChildren;
  });
}

// An access label written with a macro on the line that starts at `at`
// (its first non-blank byte): `MACRO:` or `public MACRO:` (Qt's
// `Q_SIGNALS:`, `protected Q_SLOTS:`, `public slots:`;
// `JSON_PRIVATE_UNLESS_TESTED:`, which expands to an access keyword), with
// nothing after the ":" but a comment. The macro's range and the label's
// end; a macro at npos when the line holds something else.
struct macroLabel {
  size_t macro = std::string_view::npos;
  size_t macroEnd = 0;
  size_t end = 0;  // past the ":"
};
macroLabel macroLabelAt(std::string_view src, size_t at, size_t nl) {
  std::string_view word = wordAt(src, at);
  size_t macro = at;
  if (word == "public" || word == "protected" || word == "private") macro = skipBlanks(src, at + word.size());
  if (macro >= nl) return {};
  word = wordAt(src, macro);
  // Qt's lowercase keywords are macros too (`signals:`, `public slots:`).
  if (!isLoneMacroName(word) && word != "signals" && word != "slots") return {};
  const size_t colon = skipBlanks(src, macro + word.size());
  if (colon >= nl || src[colon] != ':' || (colon + 1 < src.size() && src[colon + 1] == ':')) return {};
  const size_t rest = skipBlanks(src, colon + 1);
  if (rest < nl && src.substr(rest, 2) != "//" && src.substr(rest, 2) != "/*") return {};
  return {macro, macro + word.size(), colon + 1};
}

// Whether an error of the tree sits at the macro at [from, to) of a label
// that begins at `line`: the macro is inside an error node, or inside a construct with an error that begins
// on its line, in a class body (or a body the error took apart), not in a
// function body.
bool errorAtLabel(const nodeReader& r, TSNode root, size_t line, size_t from, size_t to) {
  bool error = false;
  for (TSNode n = ts_node_descendant_for_byte_range(root, static_cast<uint32_t>(from), static_cast<uint32_t>(to));
       !ts_node_is_null(n); n = ts_node_parent(n)) {
    const std::string_view k = r.kind(n);
    if (k == "compound_statement" || k == "translation_unit" || k == "declaration_list") return false;
    if (k == "field_declaration_list") return error;
    if (ts_node_is_error(n)) return true;
    if (ts_node_has_error(n) && ts_node_start_byte(n) >= line) error = true;
  }
  return false;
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

bool isGnuAttributeWord(std::string_view w) { return w == "__attribute__" || w == "__attribute"; }

// GCC's attribute between a declaration's type and its declarator
// (`typedef HEADER __attribute__ ((__aligned__(1))) UHEADER;`, `static
// void *\n__attribute__ ((noinline))\nf (…)`), which the grammar reads only
// among the specifiers before a pointer's "*" and outside a typedef: the
// code before it ends with a name or "*", a name, "*" or "(" follows it.
// It names nothing, so where an error lies in it, outside a function body,
// it is left out.
void attributesBeforeDeclarators(TSNode root, std::string_view src,
                                 std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  for (size_t at = src.find("__attribute"); at != std::string_view::npos; at = src.find("__attribute", at + 1)) {
    if ((at > 0 && isNameByte(src[at - 1])) || !isGnuAttributeWord(wordAt(src, at))) continue;
    const size_t end = callEnd(src, at, kLoneMacroLines);
    if (end == std::string_view::npos) continue;
    size_t before = at;
    while (before > 0 && (src[before - 1] == ' ' || src[before - 1] == '\t' || src[before - 1] == '\r' ||
                          src[before - 1] == '\n')) {
      --before;
    }
    const size_t next = skipBlanks(src, end);
    if (before == 0 || next >= src.size() || !(isNameByte(src[before - 1]) || src[before - 1] == '*') ||
        !(isNameByte(src[next]) || src[next] == '*' || src[next] == '(')) {
      continue;
    }
    if (codeOutsideBodies(root, at, end) && errorWithin(root, at, end)) {
      bytes.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(end));
    }
  }
}

// One piece of a function's head before its name: a word, a "*", a
// called name (`ATTRIBUTE_FORMAT ((printf, 1, 0))`), a GCC attribute or a
// tag with its name (`struct link_map`).
struct headPiece {
  enum kindOf { word, star, call, attribute, tag } kind;
  size_t from, to;
};

// The pieces of the line [from, to); false when it holds anything else.
bool headPieces(std::string_view src, size_t from, size_t to, std::vector<headPiece>& out) {
  for (size_t at = from;;) {
    while (at < to && (src[at] == ' ' || src[at] == '\t' || src[at] == '\r')) ++at;
    if (at >= to) return true;
    if (src[at] == '*') {
      out.push_back({headPiece::star, at, at + 1});
      ++at;
      continue;
    }
    const std::string_view w = wordAt(src, at);
    if (w.empty() || (w[0] >= '0' && w[0] <= '9')) return false;
    const size_t after = skipBlanks(src, at + w.size());
    if (w == "struct" || w == "union" || w == "enum") {
      const std::string_view name = wordAt(src, after);
      if (name.empty() || after + name.size() > to) return false;
      out.push_back({headPiece::tag, at, after + name.size()});
      at = after + name.size();
    } else if (after < to && src[after] == '(') {
      const size_t end = callEnd(src, at);
      if (end == std::string_view::npos || end > to) return false;
      out.push_back({isGnuAttributeWord(w) ? headPiece::attribute : headPiece::call, at, end});
      at = end;
    } else {
      out.push_back({headPiece::word, at, at + w.size()});
      at += w.size();
    }
  }
}

// The words a function's head keeps wherever they stand.
bool isHeadSpecifier(std::string_view w) {
  return isSpecifierWord(w) || w == "const" || w == "volatile" || w == "register" || w == "__inline" ||
         w == "__inline__" || w == "_Noreturn" || w == "restrict" || w == "__restrict" || w == "_Thread_local" ||
         w == "__thread";
}

// A type word of the language or of its library (`int`, `ssize_t`).
bool isHeadTypeWord(std::string_view w) {
  return isBuiltinTypeWord(w) || w == "_Bool" || (isReservedWord(w) && w.ends_with("_t"));
}

// Attributes and attribute macros in the head of a function whose name
// begins a line, the return type on the lines above (`static void
// ATTRIBUTE_FORMAT ((printf, 1, 0))\nverror (…)`, `__fortify_function
// __fortified_attr_access (__write_only__, 1, 2) int\npoll (…)`, `FILE
// *\nattribute_compat_text_section\nf (…)`, `int * weak_function\nf
// (…)`): the grammar takes a macro there for the type or the name and
// loses the function. Where the head holds its type (a type word or a
// tag), every call and every other word but a specifier is such a macro;
// where it holds only a "*", the name before the first one is the type
// and what stands after the last one is macros. GCC attributes go
// always. The head is the lines above the name that hold only such pieces
// (a line of one call alone is a statement-like macro of its own); only
// outside a function body and where an error lies in the head.
void functionHeadAttributeMacros(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  constexpr int kHeadLines = 3;
  std::vector<headPiece> pieces;
  for (size_t line = 0; line < src.size();) {
    const size_t nl = std::min(src.find('\n', line), src.size());
    const size_t next = nl + 1;
    const size_t at = line;
    const std::string_view name = wordAt(src, at);
    const size_t open = skipBlanks(src, at + name.size());
    if (name.empty() || line == 0 || (name[0] >= '0' && name[0] <= '9') || isReservedWord(name) ||
        open >= src.size() || src[open] != '(') {
      line = next;
      continue;
    }
    // The lines above, nearest first, while each holds head pieces alone.
    pieces.clear();
    size_t headFrom = line;
    size_t firstLinePieces = 0;  // the pieces of the head's first line
    for (int n = 0; n < kHeadLines && headFrom > 0; ++n) {
      const size_t to = headFrom - 1;
      size_t from = to;
      while (from > 0 && src[from - 1] != '\n') --from;
      std::vector<headPiece> linePieces;
      if (!headPieces(src, from, to, linePieces) || linePieces.empty() ||
          (linePieces.size() == 1 && linePieces[0].kind == headPiece::call)) {
        break;
      }
      pieces.insert(pieces.begin(), linePieces.begin(), linePieces.end());
      firstLinePieces = linePieces.size();
      headFrom = from;
    }
    line = next;
    if (pieces.empty()) continue;
    bool typed = false;
    bool statement = false;
    size_t firstStar = pieces.size();
    size_t lastStar = pieces.size();
    for (size_t i = 0; i < pieces.size(); ++i) {
      const headPiece& p = pieces[i];
      const std::string_view w = src.substr(p.from, p.to - p.from);
      if (p.kind == headPiece::tag || (p.kind == headPiece::word && isHeadTypeWord(w))) typed = true;
      if (p.kind == headPiece::word && isReservedWord(w) && !isHeadTypeWord(w) && !isHeadSpecifier(w) &&
          w != "struct" && w != "union" && w != "enum") {
        statement = true;
      }
      if (p.kind == headPiece::star) {
        if (firstStar == pieces.size()) firstStar = i;
        lastStar = i;
      }
    }
    if (statement) continue;
    // Without a type word, the type is the last word or call before the first "*".
    size_t type = pieces.size();
    if (!typed && firstStar < pieces.size()) {
      for (size_t i = firstStar; i-- > 0;) {
        if (pieces[i].kind == headPiece::word || pieces[i].kind == headPiece::call) {
          if (pieces[i].kind == headPiece::word && isHeadSpecifier(src.substr(pieces[i].from, pieces[i].to - pieces[i].from))) continue;
          type = i;
          break;
        }
      }
    }
    std::vector<std::pair<uint32_t, uint32_t>> dropped;
    for (size_t i = 0; i < pieces.size(); ++i) {
      const headPiece& p = pieces[i];
      const std::string_view w = src.substr(p.from, p.to - p.from);
      bool drop = p.kind == headPiece::attribute;
      if ((p.kind == headPiece::word && !isHeadSpecifier(w) && !isHeadTypeWord(w)) || p.kind == headPiece::call) {
        drop = typed || (type < pieces.size() && i != type && (i < type || (lastStar < pieces.size() && i > lastStar)));
      }
      // A word alone on the head's first line (`SECTION\ndouble\n__expm1 (double x)`, a section or
      // specifier macro) stays: the declaration keeps its first line, and the grammar reads it there.
      if (i == 0 && firstLinePieces == 1 && p.kind == headPiece::word) drop = false;
      if (drop) dropped.emplace_back(static_cast<uint32_t>(p.from), static_cast<uint32_t>(p.to));
    }
    if (dropped.empty()) continue;
    // A function's definition: its parameters close, then its body.
    const size_t close = callEnd(src, at, kLoneMacroLines);
    const size_t after = close == std::string_view::npos ? close : skipBlanks(src, close);
    if (after >= src.size() || src[after] != '{') continue;
    // A macro that wraps the declarator (`__NTH (f (long double x))`) is no function's name.
    const size_t inner = skipBlanks(src, open + 1);
    const size_t innerEnd = callEnd(src, inner, kLoneMacroLines);
    if (innerEnd != std::string_view::npos && skipBlanks(src, innerEnd) + 1 == close) continue;
    if (!codeOutsideBodies(root, at, at + name.size()) || !errorWithin(root, headFrom, close)) continue;
    bytes.insert(bytes.end(), dropped.begin(), dropped.end());
  }
}

// Whether a name is written in capitals (digits and "_" aside), as macros
// are: `EIGEN_RESTRICT`, `__ONCE_ALIGNMENT`.
bool inCapitals(std::string_view name) {
  bool letter = false;
  for (const char c : name) {
    if (c >= 'a' && c <= 'z') return false;
    letter = letter || (c >= 'A' && c <= 'Z');
  }
  return letter;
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

// An attribute macro after a declarator's name or its array bounds,
// before the ";", "=" or "," that ends it (glibc's `char ut_id[4]\n
// __attribute_nonstring__;`, `unsigned char pc_begin __flexarr;`, `const
// char name[] attribute_hidden = "messages";`): no C declarator holds a
// word there, and the grammar takes the macro for the declared name or
// loses the declaration. Only after a type word, a tag or a "*", where an
// error lies in it, outside a function body; the macro's shape is that of
// the attribute macros after a variable's name.
void macrosAfterDeclarators(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  const auto back = [&](size_t at) { return blanksBefore(src, at); };
  // From each ";", "=" or "," back to the macro, its bounds and the name.
  for (size_t end = src.find_first_of(";=,"); end != std::string_view::npos; end = src.find_first_of(";=,", end + 1)) {
    const size_t macroEnd = back(end);
    size_t macroAt = macroEnd;
    while (macroAt > 0 && isNameByte(src[macroAt - 1])) --macroAt;
    const std::string_view macro = src.substr(macroAt, macroEnd - macroAt);
    if (isDeclaratorWord(macro) || !isAttributeMacroWord(macro)) continue;
    size_t nameEnd = back(macroAt);
    if (nameEnd == macroAt && macroAt > 0) continue;  // no blank between the name and the macro
    while (nameEnd > 0 && src[nameEnd - 1] == ']') {
      const size_t open = src.find_last_of("[\n", nameEnd - 1);
      if (open == std::string_view::npos || src[open] != '[') break;
      nameEnd = back(open);
    }
    size_t nameAt = nameEnd;
    while (nameAt > 0 && isNameByte(src[nameAt - 1])) --nameAt;
    const std::string_view name = src.substr(nameAt, nameEnd - nameAt);
    if (name.empty() || (name[0] >= '0' && name[0] <= '9') || isReservedWord(name) || !afterDeclarationType(src, nameAt)) {
      continue;
    }
    // A name in capitals before a word that is not is the macro, the word
    // the declared name (`Scalar* EIGEN_RESTRICT m_data;`, `typedef int
    // __ONCE_ALIGNMENT pthread_once_t;`), which the read-backs of a macro
    // before a variable's or a typedef's name leave out.
    if (inCapitals(name) && !inCapitals(macro)) continue;
    if (codeOutsideBodies(root, macroAt, macroEnd) && errorWithin(root, nameAt, end)) {
      bytes.emplace_back(static_cast<uint32_t>(macroAt), static_cast<uint32_t>(macroEnd));
    }
  }
}

// Attribute macros or GCC attributes between a variable's declarator and
// its "=" or ";" (`char name[60] attribute_hidden = { 26 };`, `static const
// char v[] __attribute_used__ = VERSION;`, `__thread struct test_s s
// __attribute__ ((tls_model ("initial-exec"))) = {…};`), which the grammar
// does not read after an array declarator or before an initializer: it
// ends the declaration at the declarator, or takes the macro for the
// declared name. In a declaration with an error outside a function body,
// where the declarator (a name or an array) is followed by a missing node
// or ends an error node, the words after it up to the "=" or ";" are left
// out when each is a macro's name, a GCC attribute, a reserved name that is
// not called or, last before the "=" or ";", a bare name with "_".
void attributesBeforeValue(const nodeReader& r, TSNode root, TSNode n, std::string_view src,
                           std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  const auto isDeclarator = [&](TSNode d) {
    const std::string_view k = r.kind(d);
    return (k == "identifier" && !isReservedWord(r.text(d))) || k == "array_declarator";
  };
  // A type the grammar made of a macro's call (`libc_hidden_def (f)` on
  // the line before) or of a macro's name (`static BOOST_ASIO_CONSTEXPR
  // const T v = …;`) is a declaration another finder reads back.
  const TSNode typeNode = r.field(n, r.fields().type);
  const std::string_view type = r.kind(typeNode);
  if (type.empty() || type == "macro_type_specifier" || isLoneMacroName(r.text(typeNode))) return;
  const uint32_t count = ts_node_child_count(n);
  for (uint32_t i = 0; i + 1 < count; ++i) {
    const TSNode c = ts_node_child(n, i);
    const TSNode next = ts_node_child(n, i + 1);
    // The declarator the grammar left without its attributes, which c
    // is or ends.
    TSNode d = c;
    if (ts_node_is_error(c)) {
      const uint32_t inside = ts_node_named_child_count(c);
      d = inside > 0 ? ts_node_named_child(c, inside - 1) : TSNode{};
    } else if (!ts_node_is_missing(next)) {
      continue;
    }
    if (ts_node_is_null(d) || !isDeclarator(d)) continue;
    const size_t at = skipBlanks(src, ts_node_end_byte(c));
    size_t end = at;
    bool bare = false;  // the last word is a bare name of no macro's shape
    for (size_t name = at; !bare;) {
      const std::string_view word = wordAt(src, name);
      const bool shaped = isTrailingMacroName(word);
      if (word.empty() || isReservedWord(word) || isDeclaratorWord(word) ||
          (!shaped && word.find('_') == std::string_view::npos)) {
        break;
      }
      // A reserved name called there may be a function's (`extern int
      // x\n__f (int);` read in a round that lost the ";"): only a macro's
      // name in capitals or a GCC attribute is called.
      const size_t call = isMacroName(word) || word.starts_with("__attribute")
                              ? macroCallEnd(src, name, 1, isTrailingMacroName)
                              : std::string_view::npos;
      if (call == std::string_view::npos && skipBlanks(src, name + word.size()) < src.size() &&
          src[skipBlanks(src, name + word.size())] == '(') {
        break;
      }
      end = call != std::string_view::npos ? call : name + word.size();
      bare = !shaped;
      name = skipBlanks(src, end);
    }
    const size_t after = skipBlanks(src, end);
    if (end == at || after >= src.size() || (src[after] != '=' && src[after] != ';')) continue;
    // A type's name the grammar took for the declarator may stand before
    // a bare name: after a name whose ";" is missing, the words must hold
    // a macro's, and a name in an error needs the type on its line (not
    // a directive's name read as one).
    if (bare && r.kind(d) == "identifier" && end == at + wordAt(src, at).size() &&
        (!ts_node_is_error(c) ||
         ts_node_end_point(r.field(n, r.fields().type)).row != ts_node_start_point(d).row)) {
      continue;
    }
    if (codeOutsideBodies(root, at, end)) bytes.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(end));
    return;
  }
}

// The attribute macros and GCC attributes written after a variable's or a
// member's declarator, where no C declarator holds a word (glibc's
// `attribute_hidden`, `__attribute_nonstring__`, `__flexarr`): the grammar
// takes one for the declared name or ends the declaration at it. The
// shapes it leaves in a declaration are read in one walk of the
// declarations with an error (macros on the name's line, macros taken for
// the name, an attribute before a lost declarator, a macro after an
// array's "]", macros before the "=" or ";"); a member's, whose
// declaration the grammar may not build at all, from each end of a
// declarator back (macrosAfterDeclarators). A macro before the name is
// macroBeforeVariableName's.
void variableAttributeMacros(const nodeReader& r, TSNode root, std::string_view src,
                             const std::vector<std::string_view>& specifierNames,
                             std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  eachInError(r, root, "declaration", [&](TSNode n) {
    macroEndingTypeLine(r, n, src, specifierNames, bytes);
    attributeMacrosTakenForNames(r, n, bytes);
    attributesBeforeMissingDeclarator(r, n, bytes);
    attributeMacrosAfterArrays(r, n, src, bytes);
    attributesBeforeValue(r, root, n, src, bytes);
  });
  macrosAfterDeclarators(root, src, bytes);
}

// A bare macro before a declarator in parentheses (glibc's `void
// weak_variable (*__after_morecore_hook) (void) = NULL;`): the grammar
// takes the macro for a function's name and the pointer for its
// parameter. After a type word, a tag or a "*", where an error lies
// there, outside a function body, a name with "_" right before "(*name)"
// is left out.
void macrosBeforeDeclaratorParens(TSNode root, std::string_view src,
                                  std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  for (size_t open = src.find("(*"); open != std::string_view::npos; open = src.find("(*", open + 2)) {
    size_t end = open;
    while (end > 0 && (src[end - 1] == ' ' || src[end - 1] == '\t')) --end;
    size_t at = end;
    while (at > 0 && isNameByte(src[at - 1])) --at;
    const std::string_view macro = src.substr(at, end - at);
    if (macro.empty() || macro.find('_') == std::string_view::npos || isReservedWord(macro) || isHeadTypeWord(macro) ||
        (macro[0] >= '0' && macro[0] <= '9') || !afterDeclarationType(src, at)) {
      continue;
    }
    const size_t name = skipBlanks(src, open + 2);
    const size_t close = skipBlanks(src, name + wordAt(src, name).size());
    if (wordAt(src, name).empty() || close >= src.size() || src[close] != ')') continue;
    if (codeOutsideBodies(root, at, end) && errorWithin(root, at, close)) {
      bytes.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(end));
    }
  }
}

// A called macro in a tag's place before a body (glibc's `struct
// __ctxt(fpchip_state)\n {`, which expands to the tag or to nothing): the
// grammar reads a struct named by the macro and a parenthesized
// declarator, and loses the type around it. Where an error lies there,
// outside a function body, the call is left out and the type reads as
// anonymous.
void calledTagMacros(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  for (const std::string_view tag : {"struct", "union", "enum"}) {
    for (size_t at = src.find(tag); at != std::string_view::npos; at = src.find(tag, at + tag.size())) {
      if ((at > 0 && isNameByte(src[at - 1])) || wordAt(src, at).size() != tag.size()) continue;
      const size_t name = skipBlanks(src, at + tag.size());
      if (wordAt(src, name).empty()) continue;
      const size_t end = callEnd(src, name);
      if (end == std::string_view::npos) continue;
      const size_t body = skipBlanks(src, end);
      if (body >= src.size() || src[body] != '{') continue;
      if (codeOutsideBodies(root, name, end) && errorWithin(root, at, body)) {
        bytes.emplace_back(static_cast<uint32_t>(name), static_cast<uint32_t>(end));
      }
    }
  }
}

// GCC's `__extension__` before a declaration (`__extension__ struct
// sigcontext {…};`, `__extension__ typedef long long int __quad_t;`), which
// only silences a pedantic warning and which the grammar does not read
// there: it loses the declaration after it. In a tree with an error, the
// word where it begins a line's code outside a function body, a name after
// it, is left out.
void extensionKeywords(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  constexpr std::string_view kWord = "__extension__";
  for (size_t at = src.find(kWord); at != std::string_view::npos; at = src.find(kWord, at + kWord.size())) {
    size_t line = at;
    while (line > 0 && (src[line - 1] == ' ' || src[line - 1] == '\t')) --line;
    const size_t end = at + kWord.size();
    if ((line > 0 && src[line - 1] != '\n') || end >= src.size() || isNameByte(src[end])) continue;
    const size_t next = skipBlanks(src, end);
    if (next >= src.size() || !isNameByte(src[next])) continue;
    if (codeOutsideBodies(root, at, end)) bytes.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(end));
  }
}

// Calls visit(at, end) on every GCC attribute of src (`__attribute__
// ((…))`, `__attribute ((…))`) whose parentheses close within a few lines;
// visit says whether it left the attribute out.
template <typename Visit>
void eachGccAttribute(std::string_view src, Visit visit) {
  constexpr std::string_view kWord = "__attribute";
  for (size_t at = src.find(kWord); at != std::string_view::npos; at = src.find(kWord, at + kWord.size())) {
    const std::string_view word = wordAt(src, at);
    if ((word != "__attribute" && word != "__attribute__") || (at > 0 && isNameByte(src[at - 1]))) continue;
    const size_t end = callEnd(src, at, kLoneMacroLines);
    if (end != std::string_view::npos && visit(at, end)) at = end;
  }
}

// A GCC attribute after the "*" of a pointer declarator (`static void *\n
// __attribute__ ((noinline, noclone))\ndo_memcpy (…)`, `Elf32_Addr *
// __attribute__ ((const)) ppc_got (void)`), which the grammar reads only
// among the specifiers or after the parameters: one outside a function
// body that a name follows.
bool attributeAfterPointer(TSNode root, std::string_view src, size_t at, size_t end) {
  const size_t star = blanksBefore(src, at);
  if (star == 0 || src[star - 1] != '*') return false;
  const size_t next = skipBlanks(src, end);
  return next < src.size() && isNameByte(src[next]) && codeOutsideBodies(root, star - 1, star);
}

// A GCC attribute, its parentheses closed within four lines, that a
// function's head follows (a name and "(", maybe after attribute macros:
// `inhibit_stack_protector` on a line of its own), outside a function body
// (`static inline char *\n__attribute ((always_inline))\nguard_position
// (…)`, `const char * __attribute__ ((unused))\n_hurd_tls_init (…)`).
bool attributeBeforeFunctionHead(TSNode root, std::string_view src, size_t at, size_t end) {
  if (callEnd(src, at, 4) != end) return false;
  size_t head = skipBlanks(src, end);
  for (std::string_view macro = wordAt(src, head);
       (isTrailingMacroName(macro) || (macro.find('_') != std::string_view::npos && !isReservedWord(macro))) &&
       head + macro.size() < src.size() && isNameByte(src[skipBlanks(src, head + macro.size())]);
       macro = wordAt(src, head)) {
    head = skipBlanks(src, head + macro.size());
  }
  return beginsFunctionHead(src, head) && codeOutsideBodies(root, at, end);
}

// A GCC attribute the tree takes for a function's name (`static inline
// char * __attribute__ ((unused, always_inline))\nupstr (char *dst, …)`:
// the function named `__attribute__`, its arguments the parameters and the
// real head a call; C++ reads the attribute as a declarator of its own,
// the function's head after it), inside an error: left out with its
// arguments.
void attributeTakenForFunctionName(const nodeReader& r, TSNode n, std::string_view src,
                                   std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  TSNode name = r.field(n, r.fields().declarator);
  while (r.kind(name) == "function_declarator") name = r.field(name, r.fields().declarator);
  if (r.kind(name) != "identifier" || !isGnuAttributeWord(r.text(name))) return;
  const size_t end = callEnd(src, ts_node_start_byte(name), kLoneMacroLines);
  if (end != std::string_view::npos) bytes.emplace_back(ts_node_start_byte(name), static_cast<uint32_t>(end));
}

// The attributes and attribute macros between a function's return type
// and its name, which the grammar reads nowhere there (GCC's short
// spelling nowhere at all): it names the function after them or loses it.
// In a tree with an error: each GCC attribute of the source after a
// pointer's "*" or before a function's head, one the tree took for a
// function's name, and the attribute macros of a definition's head whose
// name begins a line (functionHeadAttributeMacros).
void attributesBeforeFunctionNames(const nodeReader& r, TSNode root, std::string_view src,
                                   std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  eachInError(r, root, "function_declarator", [&](TSNode n) { attributeTakenForFunctionName(r, n, src, bytes); });
  eachGccAttribute(src, [&](size_t at, size_t end) {
    if (!attributeAfterPointer(root, src, at, end) && !attributeBeforeFunctionHead(root, src, at, end)) return false;
    bytes.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(end));
    return true;
  });
  functionHeadAttributeMacros(root, src, bytes);
}

// A prototype whose parameter list a compatibility macro wraps (`void
// mpf_sub _PROTO ((mpf_ptr, mpf_srcptr));`, zlib's `int deflate OF((z_streamp
// strm, int flush));`, `__P ((…))`, `PARAMS ((…))`), which expands to the
// list for an ISO compiler and to `()` for a K&R one: the grammar takes the
// macro for the declarator and loses the prototype. In a tree with an error,
// a name in capitals called with a list in its own parentheses right after a
// function's name and before the ";", outside a function body, has its name
// and outer parentheses left out, so the list reads as the function's
// parameters.
void prototypeListMacros(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  auto capitals = [](std::string_view w) {
    bool letter = false;
    for (const char c : w) {
      if (c >= 'A' && c <= 'Z') letter = true;
      else if (!(c == '_' || (c >= '0' && c <= '9'))) return false;
    }
    return letter;
  };
  for (size_t inner = src.find("(("); inner != std::string_view::npos; inner = src.find("((", inner + 2)) {
    // `NAME MACRO ((`: the macro's word just before, a name before it.
    size_t wordEnd = inner;
    while (wordEnd > 0 && (src[wordEnd - 1] == ' ' || src[wordEnd - 1] == '\t')) --wordEnd;
    size_t word = wordEnd;
    while (word > 0 && isNameByte(src[word - 1])) --word;
    if (word == wordEnd || !capitals(src.substr(word, wordEnd - word))) continue;
    size_t nameEnd = word;
    while (nameEnd > 0 && (src[nameEnd - 1] == ' ' || src[nameEnd - 1] == '\t')) --nameEnd;
    if (nameEnd == word) continue;
    size_t name = nameEnd;
    while (name > 0 && isNameByte(src[name - 1])) --name;
    const std::string_view fn = src.substr(name, nameEnd - name);
    if (fn.empty() || (fn[0] >= '0' && fn[0] <= '9') || isReservedWord(fn)) continue;
    const size_t outerEnd = callEnd(src, word, kLoneMacroLines);
    if (outerEnd == std::string_view::npos) continue;
    // The list's own ")" closes just before the macro's.
    size_t last = outerEnd - 1;
    while (last > inner && (src[last - 1] == ' ' || src[last - 1] == '\t' || src[last - 1] == '\n')) --last;
    if (last <= inner + 1 || src[last - 1] != ')') continue;
    const size_t after = skipBlanks(src, outerEnd);
    if (after >= src.size() || src[after] != ';') continue;
    // A prototype, never a statement of a function body (`x = f MACRO ((a));`).
    if (!codeOutsideBodies(root, name, nameEnd)) continue;
    bytes.emplace_back(static_cast<uint32_t>(word), static_cast<uint32_t>(inner + 1));
    bytes.emplace_back(static_cast<uint32_t>(outerEnd - 1), static_cast<uint32_t>(outerEnd));
    inner = outerEnd;
  }
}

// Calls visit(line, at, nl) for each line of src: where it begins, its
// first byte after blanks and its end.
template <typename Visit>
void eachLineCode(std::string_view src, Visit visit) {
  for (size_t line = 0; line < src.size();) {
    const size_t nl = std::min(src.find('\n', line), src.size());
    size_t at = line;
    while (at < nl && (src[at] == ' ' || src[at] == '\t')) ++at;
    visit(line, at, nl);
    line = nl + 1;
  }
}

// A macro the file defines as a storage class or as nothing (glibc's
// `# define EXTERN extern` / `# define EXTERN`, which declares the same
// members as a struct's fields or as globals), written before a
// declaration's type (`EXTERN struct link_map *_dl_initfirst;`): the
// grammar takes it for the type and the type for the name. In a tree with
// an error, such a macro where it begins a line's code outside a function
// body, a name after it on that line, is left out. Only an object-like
// macro each of whose definitions in the file is empty or specifier words
// is read so (specifierMacroNames).
std::vector<std::string_view> specifierMacroNames(std::string_view src) {
  auto specifier = [](std::string_view w) {
    return isSpecifierWord(w) || w == "register" || w == "const" || w == "volatile" || w == "__inline";
  };
  std::map<std::string_view, bool> defined;  // name -> every definition is a specifier
  for (size_t line = 0; line < src.size();) {
    const size_t nl = std::min(src.find('\n', line), src.size());
    const auto [directive, rest] = directiveOf(src.substr(line, nl - line));
    line = nl + 1;
    if (directive != "define") continue;
    size_t at = skipBlanks(rest, 0);
    const std::string_view name = wordAt(rest, at);
    if (name.empty() || !(name[0] < '0' || name[0] > '9')) continue;
    at += name.size();
    bool ok = at >= rest.size() || rest[at] == ' ' || rest[at] == '\t';  // object-like
    for (size_t w = skipBlanks(rest, at); ok && w < rest.size() && rest[w] != '\r'; w = skipBlanks(rest, w)) {
      const std::string_view word = wordAt(rest, w);
      ok = specifier(word);
      w += std::max<size_t>(word.size(), 1);
    }
    auto [it, fresh] = defined.try_emplace(name, ok);
    if (!fresh) it->second = it->second && ok;
  }
  std::vector<std::string_view> out;
  for (const auto& [name, ok] : defined) {
    if (ok) out.push_back(name);
  }
  return out;
}

void specifierMacros(TSNode root, std::string_view src, const std::vector<std::string_view>& names,
                     std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  for (const std::string_view name : names) {
    for (size_t at = src.find(name); at != std::string_view::npos; at = src.find(name, at + name.size())) {
      const size_t end = at + name.size();
      size_t line = at;
      while (line > 0 && (src[line - 1] == ' ' || src[line - 1] == '\t')) --line;
      if ((line > 0 && src[line - 1] != '\n') || (end < src.size() && isNameByte(src[end]))) continue;
      // A name after it on its line: one alone on the line before a
      // declaration stays, so the declaration keeps its first line.
      size_t next = end;
      while (next < src.size() && (src[next] == ' ' || src[next] == '\t')) ++next;
      if (next >= src.size() || !isNameByte(src[next]) || !codeOutsideBodies(root, at, end)) continue;
      bytes.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(end));
    }
  }
}

// Whether the code after a ":" at `at` (comments skipped) is a
// constructor's initializer list, `base(x)` or `member{x}` before a "," or
// the body's "{", rather than the statement or the label after a label.
bool beginsInitializerList(std::string_view src, size_t at) {
  for (;;) {
    at = skipBlanks(src, at);
    if (src.substr(at, 2) == "//") {
      at = std::min(src.find('\n', at), src.size());
    } else if (src.substr(at, 2) == "/*") {
      const size_t close = src.find("*/", at + 2);
      if (close == std::string_view::npos) return false;
      at = close + 2;
    } else {
      break;
    }
  }
  // A name, maybe qualified, maybe with template arguments.
  size_t name = at;
  for (;;) {
    const std::string_view word = wordAt(src, name);
    if (word.empty()) return false;
    name = skipBlanks(src, name + word.size());
    if (name < src.size() && src[name] == '<') {
      int depth = 0;
      for (; name < src.size() && src[name] != ';' && src[name] != '{'; ++name) {
        if (src[name] == '<') ++depth;
        if (src[name] == '>' && --depth == 0) break;
      }
      if (name >= src.size() || src[name] != '>') return false;
      name = skipBlanks(src, name + 1);
    }
    if (src.substr(name, 2) != "::") break;
    name = skipBlanks(src, name + 2);
  }
  if (name >= src.size() || (src[name] != '(' && src[name] != '{')) return false;
  if (src[name] == '{') return true;
  int depth = 0;
  size_t end = name;
  for (; end < src.size() && src[end] != ';'; ++end) {
    if (src[end] == '(') ++depth;
    if (src[end] == ')' && --depth == 0) break;
  }
  if (end >= src.size() || src[end] != ')') return false;
  const size_t after = skipBlanks(src, end + 1);
  return after < src.size() && (src[after] == ',' || src[after] == '{');
}

// A label written as a macro call in a function body (glibc's printf
// jump tables: `LABEL (form_percent):`, which expands to `do_form_percent:`),
// which the grammar reads as a call before a stray ":" and whose error may
// end the function early, the rest of its body read as declarations (a
// function named LABEL): the call's arguments are left out, so the line
// reads as a label. Only a line whose code is the call and the ":", where
// an error node inside a function body holds the ":", and a goto to such a label (`goto LABEL
// (number);`) where the statement holds an error.
void macroLabels(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  for (size_t line = 0; line < src.size();) {
    const size_t nl = std::min(src.find('\n', line), src.size());
    const size_t at = skipBlanks(src.substr(0, nl), line);
    line = nl + 1;
    std::string_view name = wordAt(src, at);
    if (name == "goto") {
      // `goto LABEL (number);`, which the grammar reads as a goto whose ";"
      // is missing and a parenthesized expression.
      const size_t label = skipBlanks(src.substr(0, nl), at + name.size());
      name = wordAt(src, label);
      const size_t end = name.empty() ? std::string_view::npos : callEnd(src, label);
      if (end == std::string_view::npos || end > nl) continue;
      const TSNode n = ts_node_descendant_for_byte_range(root, static_cast<uint32_t>(at), static_cast<uint32_t>(end));
      if (ts_node_has_error(n) || ts_node_has_error(ts_node_parent(n))) {
        bytes.emplace_back(static_cast<uint32_t>(label + name.size()), static_cast<uint32_t>(end));
      }
      continue;
    }
    if (name.empty() || (name[0] >= '0' && name[0] <= '9') || isReservedWord(name)) continue;
    const size_t end = callEnd(src, at);
    if (end == std::string_view::npos || end > nl) continue;
    const size_t colon = skipBlanks(src.substr(0, nl), end);
    if (colon >= nl || src[colon] != ':' || (colon + 1 < nl && src[colon + 1] == ':')) continue;
    const size_t rest = skipBlanks(src.substr(0, nl), colon + 1);
    if (rest < nl && src.substr(rest, 2) != "/*" && src.substr(rest, 2) != "//") continue;
    if (beginsInitializerList(src, colon + 1)) continue;
    // In a function body: a constructor's head before its initializer
    // list (`no_actions_action_policy():` then `BaseT()`) stands in a class
    // body or at file scope.
    bool inError = false;
    bool inBody = false;
    for (TSNode n = ts_node_descendant_for_byte_range(root, static_cast<uint32_t>(colon), static_cast<uint32_t>(colon + 1));
         !ts_node_is_null(n) && !inBody; n = ts_node_parent(n)) {
      inError = inError || ts_node_is_error(n);
      inBody = std::string_view(ts_node_type(n)) == "compound_statement";
    }
    if (inError && inBody) bytes.emplace_back(static_cast<uint32_t>(at + name.size()), static_cast<uint32_t>(end));
  }
}

// The attributes around a typedef's name, where the grammar reads none.
// Where it ended a typedef at the name, its ";" missing, and so named the
// typedef after a word of its type or after a macro: a macro for a
// qualifier before the type (gmp's `typedef __gmp_const __mpz_struct
// *mpz_srcptr;`, `__gmp_const` being `const`, read with the type for the
// alias: the type's word is left out where the alias is a bare name that
// a name, "*" or "&" follows), or an attribute macro between the type and
// the name or after the name (`typedef int __ONCE_ALIGNMENT
// pthread_once_t;`, `typedef int __libc_lock_t __LIBC_LOCK_ALIGNMENT;`:
// where one other name and ";" follow the name, outside a function body,
// the one of the two in capitals, a macro's name maybe reserved, is left
// out). And a GCC attribute between a typedef's type and its name
// (`typedef uint32_t __attribute__ ((may_alias, aligned (1)))
// unaligned_uint32_t;`), which the grammar reads only among a
// declaration's specifiers and loses the typedef at: one on a line that
// begins with `typedef`, outside a function body, with a name and ";"
// after it, is left out. Only in a tree with an error.
void typedefAttributes(const nodeReader& r, TSNode root, std::string_view src,
                       std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  const cppFieldIds& f = r.fields();
  eachInError(r, root, "type_definition", [&](TSNode n) {
    const TSNode name = r.field(n, f.declarator);
    const uint32_t count = ts_node_child_count(n);
    if (r.kind(name) != "type_identifier" || count == 0) return;
    const TSNode last = ts_node_child(n, count - 1);
    if (!ts_node_is_missing(last)) return;
    const size_t next = skipBlanks(src, ts_node_end_byte(name));
    // A qualifier's macro before the type.
    const TSNode type = r.field(n, f.type);
    if (r.kind(type) == "type_identifier" && ts_node_start_byte(last) == ts_node_end_byte(name) && next < src.size() &&
        (isNameByte(src[next]) || src[next] == '*' || src[next] == '&')) {
      bytes.emplace_back(ts_node_start_byte(type), ts_node_end_byte(type));
    }
    // An attribute macro before or after the name.
    const std::string_view word = wordAt(src, next);
    const size_t after = skipBlanks(src, next + word.size());
    if (word.empty() || isReservedWord(word) || after >= src.size() || src[after] != ';') return;
    if (!codeOutsideBodies(root, next, next + word.size())) return;
    const bool nameIsMacro = isLoneMacroName(r.text(name));
    if (nameIsMacro && !isLoneMacroName(word)) {
      bytes.emplace_back(ts_node_start_byte(name), ts_node_end_byte(name));
    } else if (!nameIsMacro && isLoneMacroName(word)) {
      bytes.emplace_back(static_cast<uint32_t>(next), static_cast<uint32_t>(next + word.size()));
    }
  });
  eachGccAttribute(src, [&](size_t at, size_t end) {
    size_t line = src.rfind('\n', at);
    line = line == std::string_view::npos ? 0 : line + 1;
    const size_t code = skipBlanks(src.substr(0, at), line);
    if (wordAt(src, code) != "typedef" || src.substr(code, at - code).find(';') != std::string_view::npos) return false;
    const size_t name = skipBlanks(src, end);
    const std::string_view declared = wordAt(src, name);
    if (declared.empty() || isReservedWord(declared)) return false;
    const size_t after = skipBlanks(src, name + declared.size());
    if (after >= src.size() || src[after] != ';' || !codeOutsideBodies(root, code, code + 7)) return false;
    bytes.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(end));
    return true;
  });
}

// A macro used as, or inside, an access label in a class body, which the
// grammar reads as a bit-field whose ";" is missing or as an error, taking
// the members after it along: the macro is left out, so that `public
// Q_SLOTS:` reads as `public:`, and a label of a macro alone is left out
// whole (the members after it keep the access before it; the facts record
// no access). Only a line at an error is read so.
void macroAccessLabels(const nodeReader& r, TSNode root, std::string_view src,
                       std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  eachLineCode(src, [&](size_t line, size_t at, size_t nl) {
    if (const macroLabel label = macroLabelAt(src, at, nl);
        label.macro != std::string_view::npos && errorAtLabel(r, root, line, label.macro, label.macroEnd)) {
      bytes.emplace_back(static_cast<uint32_t>(label.macro),
                         static_cast<uint32_t>(label.macro == at ? label.end : label.macroEnd));
    }
  });
}

// A macro between a variable's type and its name that expands to a
// qualifier, a reference or nothing (`Scalar* EIGEN_RESTRICT m_data;`,
// `const Device EIGEN_DEVICE_REF m_device;`, sqlite's `static sqlite3_vfs *
// SQLITE_WSD vfsList = 0;`): the grammar takes the macro for the declared
// name and the name for an error, or ends the declaration at the macro. In
// a tree with an error, a declarator's name in capitals with an underscore
// that another name follows on its line, then what ends a declarator, is
// left out where that name is no part of the declaration's intact code (a
// lowercase attribute macro after a name that ends a declaration stays
// macroEndingTypeLine's).
void macroBeforeVariableName(const nodeReader& r, TSNode root, std::string_view src,
                             std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  const cppFieldIds& f = r.fields();
  tsutil::Preorder(root, [&](TSNode n) {
    const std::string_view k = r.kind(n);
    if (!ts_node_has_error(n) || k == "compound_statement") return tsutil::Visit::kSkipChildren;
    if (k != "declaration" && k != "field_declaration") return tsutil::Visit::kDescend;
    TSNode leaf = r.field(n, f.declarator);
    for (std::string_view lk = r.kind(leaf); lk == "pointer_declarator" || lk == "reference_declarator" ||
                                             lk == "init_declarator" || lk == "array_declarator";
         lk = r.kind(leaf)) {
      // The C++ grammar's reference declarator holds its declarator as a plain child.
      const TSNode d = r.field(leaf, f.declarator);
      leaf = ts_node_is_null(d) ? ts_node_named_child(leaf, 0) : d;
    }
    const std::string_view lk = r.kind(leaf);
    if ((lk != "identifier" && lk != "field_identifier") || !isMacroName(r.text(leaf))) {
      return tsutil::Visit::kDescend;
    }
    size_t name = ts_node_end_byte(leaf);
    while (name < src.size() && (src[name] == ' ' || src[name] == '\t')) ++name;
    const std::string_view word = wordAt(src, name);
    if (name == ts_node_end_byte(leaf) || word.empty() || (word[0] >= '0' && word[0] <= '9') ||
        isReservedWord(word) || isTrailingMacroName(word)) {
      return tsutil::Visit::kDescend;
    }
    const size_t after = skipBlanks(src, name + word.size());
    if (after >= src.size() || std::string_view("=;,[:").find(src[after]) == std::string_view::npos) {
      return tsutil::Visit::kDescend;
    }
    // A lowercase word with "_" that ends the declaration after a plain
    // name is glibc's attribute macro after the name (`extern __typeof (f)
    // WCSRCHR_Z13 attribute_hidden;`), which macroEndingTypeLine leaves out.
    if (src[after] == ';' && k == "declaration" && ts_node_eq(ts_node_parent(leaf), n) &&
        word.find('_') != std::string_view::npos &&
        std::none_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
      return tsutil::Visit::kDescend;
    }
    // The name is an error of the declaration, or after its end.
    bool lost = name >= ts_node_end_byte(n);
    for (TSNode at = ts_node_descendant_for_byte_range(n, static_cast<uint32_t>(name),
                                                       static_cast<uint32_t>(name + word.size()));
         !lost && !ts_node_is_null(at) && !ts_node_eq(at, n); at = ts_node_parent(at)) {
      lost = ts_node_is_error(at);
    }
    if (lost) bytes.emplace_back(ts_node_start_byte(leaf), ts_node_end_byte(leaf));
    return tsutil::Visit::kDescend;
  });
}

// A called macro that stands for the type of a typedef or a variable, with
// any number of arguments (`typedef
// EIGEN_EXPR_BINARYOP_SCALAR_RETURN_TYPE(SumReturnType, Scalar, quotient)
// MeanReturnType;`, `BOOST_SCOPED_ENUM(skip_flag) const post_skip;`):
// the grammar reads the arguments as a declarator's parameters and the name
// after them as an error, and loses the declaration. In a tree with an
// error, where a declaration begins (after `typedef`, specifiers and
// qualifiers) with a macro's name called with arguments, and a name
// follows them on the line, maybe after `*`, `&` or `const`, then what ends
// a declarator, the arguments are left out, so the macro's name reads as
// the type. After a typedef the name may stand on a later line. (A
// function's return type is attributeMacros' and returnTypeMacros'.)
void calledTypeMacros(const nodeReader& r, TSNode root, std::string_view src,
                      std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  tsutil::Preorder(root, [&](TSNode n) {
    const std::string_view k = r.kind(n);
    if (!ts_node_has_error(n) || k == "compound_statement") return tsutil::Visit::kSkipChildren;
    if (k != "type_definition" && k != "declaration" && k != "field_declaration") return tsutil::Visit::kDescend;
    size_t at = ts_node_start_byte(n);
    bool typedefed = false;
    for (std::string_view w = wordAt(src, at);
         w == "typedef" || w == "const" || w == "volatile" || isSpecifierWord(w); w = wordAt(src, at)) {
      typedefed = typedefed || w == "typedef";
      at = skipBlanks(src, at + w.size());
    }
    if (!isLoneMacroName(wordAt(src, at))) return tsutil::Visit::kDescend;
    const size_t open = skipBlanks(src, at + wordAt(src, at).size());
    const size_t end = callEnd(src, at, kLoneMacroLines);
    if (end == std::string_view::npos || open + 1 >= end - 1) return tsutil::Visit::kDescend;
    size_t name = end;
    for (;;) {
      const size_t next = typedefed ? skipBlanks(src, name) : name;
      size_t blank = next;
      while (blank < src.size() && (src[blank] == ' ' || src[blank] == '\t')) ++blank;
      if (blank < src.size() && (src[blank] == '*' || src[blank] == '&')) {
        name = blank + 1;
      } else if (wordAt(src, blank) == "const") {
        name = blank + 5;
      } else {
        name = blank;
        break;
      }
    }
    const std::string_view word = wordAt(src, name);
    if (word.empty() || (word[0] >= '0' && word[0] <= '9') || isReservedWord(word)) return tsutil::Visit::kDescend;
    const size_t after = skipBlanks(src, name + word.size());
    if (after >= src.size() || std::string_view(";=,[").find(src[after]) == std::string_view::npos) {
      return tsutil::Visit::kDescend;
    }
    // The name is the one declared, no attribute macro after a parameter
    // list (attributeMacros reads `f(a, b) attribute_hidden;` so).
    std::erase_if(bytes, [&](const std::pair<uint32_t, uint32_t>& b) { return b.first == name; });
    bytes.emplace_back(static_cast<uint32_t>(open), static_cast<uint32_t>(end));
    return tsutil::Visit::kSkipChildren;
  });
}

// A comparison with ">=" in a template argument (`conditional<n>=4, A,
// B>::type`, `conditional<\n  s == 0 || s >= max, D, E>::type`), which a
// compiler reads whole, as ">=" is one token, but the grammar ends the
// argument list at its ">" and loses the declaration. In a tree with an
// error, where a template argument list outside a function body ends at
// the ">" of a ">=", the operator and its right operand, up to the next ","
// or ">" outside brackets, are left out: what is compared declares
// nothing.
void comparisonsInTemplateArguments(const nodeReader& r, TSNode root, std::string_view src,
                                    std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  for (size_t close = src.find(">="); close != std::string_view::npos; close = src.find(">=", close + 2)) {
    if (close + 2 < src.size() && src[close + 2] == '=') continue;
    const TSNode gt = ts_node_descendant_for_byte_range(root, static_cast<uint32_t>(close), static_cast<uint32_t>(close + 1));
    const TSNode list = ts_node_parent(gt);
    if (ts_node_is_null(list) || r.kind(list) != "template_argument_list" || ts_node_end_byte(list) != close + 1 ||
        !codeOutsideBodies(root, close, close + 1)) {
      continue;
    }
    int depth = 0;
    int lines = kLoneMacroLines;
    for (size_t end = close + 2; end < src.size() && lines > 0; ++end) {
      const char c = src[end];
      if (c == '\n') --lines;
      if (c == ';' || c == '{' || c == '}') break;
      if (c == '(' || c == '[' || c == '<') ++depth;
      if ((c == ')' || c == ']') && --depth < 0) break;
      if (c == '>' && depth > 0) {
        --depth;
      } else if (depth == 0 && (c == ',' || c == '>')) {
        bytes.emplace_back(static_cast<uint32_t>(close), static_cast<uint32_t>(end));
        break;
      }
    }
  }
}

// `typename` before a dependent type called as a function, a functional
// cast in an expression (`seqN(typename cleanup<T>::type(f), …)` in a
// trailing return type, `return typename ExtendedType<D>::Type(…);`), where
// the grammar reads `typename` only in a type and errs, taking the
// declarations after it along. In a tree with an error, the word inside an
// error or read as a name, followed by a qualified name (maybe with
// template arguments) and "(" or "{", is left out: the cast reads as the
// call it is spelled as.
void typenameCasts(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  constexpr std::string_view kWord = "typename";
  for (size_t at = src.find(kWord); at != std::string_view::npos; at = src.find(kWord, at + kWord.size())) {
    const size_t end = at + kWord.size();
    if ((at > 0 && isNameByte(src[at - 1])) || end >= src.size() || isNameByte(src[end])) continue;
    // A qualified name: names, template arguments and "::", then "(" or "{".
    size_t next = skipBlanks(src, end);
    bool qualified = false;
    for (;;) {
      if (src.substr(next, 2) == "::") next = skipBlanks(src, next + 2);
      const std::string_view name = wordAt(src, next);
      if (name.empty() || (name[0] >= '0' && name[0] <= '9')) break;
      next = skipBlanks(src, next + name.size());
      if (next < src.size() && src[next] == '<') {
        int depth = 0;
        size_t close = next;
        for (; close < src.size(); ++close) {
          const char c = src[close];
          if (c == ';' || c == '{' || c == '}') break;
          if (c == '<') ++depth;
          if (c == '>' && --depth == 0) break;
        }
        if (close >= src.size() || src[close] != '>') break;
        next = skipBlanks(src, close + 1);
      }
      if (src.substr(next, 2) != "::") {
        // Not a declarator in parentheses (`typename T::type (*fp)(int)`).
        const size_t inner = skipBlanks(src, next + 1);
        qualified = qualified && next < src.size() && (src[next] == '(' || src[next] == '{') &&
                    !(src[next] == '(' && inner < src.size() && (src[inner] == '*' || src[inner] == '&'));
        break;
      }
      qualified = true;
    }
    if (!qualified) continue;
    // Inside an error, or read as a name (`return typename E<O>::Type(…)`
    // as a template named typename).
    const TSNode word = ts_node_descendant_for_byte_range(root, static_cast<uint32_t>(at), static_cast<uint32_t>(end));
    bool misread = ts_node_is_named(word) && ts_node_end_byte(word) == end;
    for (TSNode up = word; !misread && !ts_node_is_null(up); up = ts_node_parent(up)) misread = ts_node_is_error(up);
    if (misread) bytes.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(end));
  }
}

// C++/CX's handle types and `ref new` (`Platform::String^ string(const
// char* from)`, `void sync(IAsyncAction^ action)`, `auto b = ref new
// Buffer(n);`, in headers written for Windows Runtime), which no C++
// grammar reads: the grammar makes an error of the "^" or the "ref", or an
// exclusive or of the "^" that leaves the declaration without its ";" or
// makes a variable of a function, and loses the declarations around, often
// the rest of the class. In a tree with an error, a "^" written right after
// a name or a ">" (a type), with a blank and a name or a ">", ")" or ","
// after it, where the construct around it holds an error or, outside a
// function body, in a parenthesized initializer, and a "ref" before "new"
// that begins an error node are left out, so the type reads as the plain
// type and the expression as a new-expression.
void handleTypes(TSNode root, std::string_view src, std::string_view lang,
                 std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (lang == "c" || !ts_node_has_error(root)) return;
  // Whether the token at [at, at + 1) is code in a construct with an error
  // (the nodes above it, up to the body or list that holds the construct),
  // or, outside a function body, in a declarator the grammar read as a
  // variable's parenthesized initializer (`T get(IAsyncOperation<T>^ op);`
  // as `get` initialized with an exclusive or).
  auto inBrokenConstruct = [&](size_t at) {
    TSNode n = ts_node_descendant_for_byte_range(root, static_cast<uint32_t>(at), static_cast<uint32_t>(at + 1));
    if (ts_node_is_null(n) || ts_node_start_byte(n) != at) return false;
    bool initializer = false;
    for (; !ts_node_is_null(n); n = ts_node_parent(n)) {
      const std::string_view k = ts_node_type(n);
      if (k == "comment" || k.find("string") != std::string_view::npos || k == "char_literal" ||
          k == "compound_statement") {
        return false;
      }
      if (k == "field_declaration_list" || k == "declaration_list" || k == "translation_unit") return initializer;
      if (ts_node_has_error(n)) return true;
      const TSNode parent = ts_node_parent(n);
      initializer = initializer || (k == "argument_list" && !ts_node_is_null(parent) &&
                                    std::string_view(ts_node_type(parent)) == "init_declarator");
    }
    return false;
  };
  for (size_t at = src.find('^'); at != std::string_view::npos; at = src.find('^', at + 1)) {
    if (at == 0 || !(isNameByte(src[at - 1]) || src[at - 1] == '>')) continue;
    const char next = at + 1 < src.size() ? src[at + 1] : '\0';
    const size_t afterAt = skipBlanks(src, at + 1);
    const char after = afterAt < src.size() ? src[afterAt] : '\0';
    if (next == '=' || next == '^' || !(isNameByte(after) || after == '>' || after == ')' || after == ',')) {
      continue;
    }
    size_t word = at;
    while (word > 0 && isNameByte(src[word - 1])) --word;
    if (src.substr(word, at - word) == "operator" || !inBrokenConstruct(at)) continue;
    bytes.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(at + 1));
  }
  tsutil::Preorder(root, [&](TSNode n) {
    if (!ts_node_has_error(n)) return tsutil::Visit::kSkipChildren;
    if (!ts_node_is_error(n)) return tsutil::Visit::kDescend;
    const size_t at = ts_node_start_byte(n);
    if (wordAt(src, at) == "ref" && wordAt(src, skipBlanks(src, at + 3)) == "new") {
      bytes.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(at + 3));
    }
    return tsutil::Visit::kDescend;
  });
}

// A calling convention in a function pointer's declarator (`typedef LONG
// (NTAPI *nt_set_info_fn)(HANDLE, ULONG);`, `void (__stdcall *cb)(int);`),
// a macro the grammar cannot place there: it makes an error of the word
// and loses the declarator's name. An error node that holds one name alone
// right after the "(" of a parenthesized declarator, a pointer or
// reference declarator after it, is left out.
void declaratorConventions(const nodeReader& r, TSNode root, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  eachInError(r, root, "parenthesized_declarator", [&](TSNode n) {
    const TSNode error = ts_node_named_child(n, 0);
    if (ts_node_is_null(error) || !ts_node_is_error(error) || ts_node_named_child_count(error) != 1) return;
    const std::string_view name = r.kind(ts_node_named_child(error, 0));
    const std::string_view next = r.kind(ts_node_next_named_sibling(error));
    if ((name != "identifier" && name != "type_identifier") ||
        (next != "pointer_declarator" && next != "reference_declarator")) {
      return;
    }
    bytes.emplace_back(ts_node_start_byte(error), ts_node_end_byte(error));
  });
}

// A called macro that stands for a function's whole parameter list
// (Boost.Preprocessor's `operator()(BOOST_PP_ENUM_BINARY_PARAMS(N, A,
// const& f)) const {`, in a file a class body includes once per arity),
// whose arguments are no expression: the grammar reads the head as a
// variable with an initializer that errs, and the function as one named
// after its qualifier. Inside an error, a call of a macro alone between a
// name's parentheses, with the qualifiers and macros of a head and then a
// body, an initializer list or a trailing return type after them,
// is left out, so the head reads with an empty parameter list.
void parameterListMacros(const nodeReader& r, TSNode root, std::string_view src,
                         std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  const cppFieldIds& f = r.fields();
  auto readBack = [&](TSNode n) {
    const std::string_view name = r.kind(r.field(n, f.declarator));
    const TSNode args = r.field(n, f.value);
    if ((name != "identifier" && name != "field_identifier" && name != "operator_name" &&
         name != "destructor_name" && name != "qualified_identifier") ||
        r.kind(args) != "argument_list" || ts_node_named_child_count(args) != 1) {
      return;
    }
    const TSNode call = ts_node_named_child(args, 0);
    if (r.kind(call) != "call_expression") return;
    const TSNode fn = r.field(call, f.function);
    if (r.kind(fn) != "identifier" || !isMacroName(r.text(fn))) return;
    size_t at = skipBlanks(src, ts_node_end_byte(args));
    for (std::string_view w = wordAt(src, at); !w.empty(); w = wordAt(src, at)) {
      if (!isDeclaratorWord(w) && !isMacroName(w)) return;
      at = skipBlanks(src, at + w.size());
    }
    if (at >= src.size() || (src[at] != '{' && src[at] != ':' && src.substr(at, 2) != "->")) return;
    bytes.emplace_back(ts_node_start_byte(call), ts_node_end_byte(call));
  };
  // The declarator is an error's child, or holds the error itself.
  tsutil::Preorder(root, [&](TSNode n) {
    if (!ts_node_has_error(n)) return tsutil::Visit::kSkipChildren;
    if (!ts_node_is_error(n)) {
      if (r.kind(n) == "init_declarator") readBack(n);
      return tsutil::Visit::kDescend;
    }
    for (const TSNode c : tsutil::NamedChildren(n)) {
      if (r.kind(c) == "init_declarator" && !ts_node_has_error(c)) readBack(c);
    }
    return tsutil::Visit::kDescend;
  });
}

// An access label outside any class body: a file of members that a class
// includes into its body (Eigen's plugins, `protected:` then member
// templates), which the grammar reads as a type named by the keyword and
// errs at, losing the declaration after it. In a tree with an error, a line
// that begins with `public:`, `protected:` or `private:` where the grammar
// read no label and no class or function body holds it is left out; the
// facts record no access.
void accessLabelsOutsideClasses(const nodeReader& r, TSNode root, std::string_view src,
                                std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  eachLineCode(src, [&](size_t, size_t at, size_t) {
    const std::string_view word = wordAt(src, at);
    if (word != "public" && word != "protected" && word != "private") return;
    const size_t colon = skipBlanks(src, at + word.size());
    if (colon >= src.size() || src[colon] != ':' || (colon + 1 < src.size() && src[colon + 1] == ':')) return;
    bool label = false;
    for (TSNode up = ts_node_descendant_for_byte_range(root, static_cast<uint32_t>(at),
                                                       static_cast<uint32_t>(at + word.size()));
         !label && !ts_node_is_null(up); up = ts_node_parent(up)) {
      const std::string_view k = r.kind(up);
      label = k == "access_specifier" || k == "field_declaration_list" || k == "compound_statement";
    }
    if (!label) bytes.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(colon + 1));
  });
}

// A class head with a macro between the keyword and the name and a base
// clause or a body after the name (`class GTEST_INTERNAL_EMPTY_BASE_CLASS
// NiceMock\n    : private internal::NiceMockImpl<MockClass>,\n      public
// MockClass {`), where the macro expands to an attribute or nothing: the
// grammar takes the macro for the class's name and loses the class with its
// members, often the classes after it too. Where the error sits at the head
// (outside function bodies), the macro is left out. `keyword` is the
// class's `class`, `struct` or `union`.
void macroBeforeClassName(TSNode root, TSNode keyword, std::string_view src,
                          std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  const size_t end = ts_node_end_byte(keyword);
  const size_t macro = skipBlanks(src, end);
  const std::string_view macroName = wordAt(src, macro);
  if (macro == end || !isMacroName(macroName)) return;
  const size_t name = skipBlanks(src, macro + macroName.size());
  const std::string_view className = wordAt(src, name);
  if (className.empty() || (className[0] >= '0' && className[0] <= '9') || isReservedWord(className) ||
      isMacroName(className) || className == "final") {
    return;
  }
  const size_t after = skipBlanks(src, name + className.size());
  if (after >= src.size() ||
      !((src[after] == ':' && src.substr(after, 2) != "::") || src[after] == '{' || wordAt(src, after) == "final")) {
    return;
  }
  const auto from = static_cast<uint32_t>(macro);
  const auto to = static_cast<uint32_t>(macro + macroName.size());
  if (!codeOutsideBodies(root, from, to)) return;
  for (TSNode n = ts_node_descendant_for_byte_range(root, from, to); !ts_node_is_null(n); n = ts_node_parent(n)) {
    const std::string_view k = ts_node_type(n);
    if (k == "translation_unit" || k == "declaration_list" || k == "field_declaration_list") return;
    if (ts_node_is_error(n) || ts_node_has_error(n)) {
      bytes.emplace_back(from, to);
      return;
    }
  }
}

// An attribute macro after a variable's or a data member's name (`static
// bool dummy GTEST_ATTRIBUTE_UNUSED_ = f();`, `int m ATTR_X;`), which the C++
// grammar reads as the declarator, the real name an error before it: the
// variable would be named after the macro. Where an error holds the name
// alone and the declarator on its line is a macro's name, the macro is left
// out. `decl` is a declaration or a field declaration with an error.
void variableNameMacro(const nodeReader& r, TSNode decl, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  const cppFieldIds& f = r.fields();
  TSNode declarator = r.field(decl, f.declarator);
  if (r.kind(declarator) == "init_declarator") declarator = r.field(declarator, f.declarator);
  const std::string_view dk = r.kind(declarator);
  if (dk != "identifier" && dk != "field_identifier") return;
  // The node that holds the declarator in the declaration: it, or its
  // init_declarator.
  const TSNode held = ts_node_eq(ts_node_parent(declarator), decl) ? declarator : ts_node_parent(declarator);
  const TSNode before = ts_node_prev_sibling(held);
  if (ts_node_is_null(before) || !ts_node_is_error(before) || ts_node_named_child_count(before) != 1 ||
      r.kind(ts_node_named_child(before, 0)) != "identifier" ||
      ts_node_end_point(before).row != ts_node_start_point(declarator).row || !isMacroName(r.text(declarator))) {
    return;
  }
  bytes.emplace_back(ts_node_start_byte(declarator), ts_node_end_byte(declarator));
}

// A typedef whose type is a called macro (`typedef
// GTEST_REMOVE_REFERENCE_AND_CONST_(Container) RawContainer;`, `typedef
// typename GTEST_BIND_(TestSel, Type) TestClass;`): the grammar reads the
// macro as the type and its arguments as a declarator in parentheses, so
// the typedef would declare the argument's name and the real name is lost.
// Where such a typedef holds an error and a name and ";" or "," follow the
// arguments, the arguments are left out: the macro's name reads as the
// type. `def` is a type definition with an error.
void typedefMacroType(const nodeReader& r, TSNode def, std::string_view src,
                      std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  const cppFieldIds& f = r.fields();
  TSNode type = r.field(def, f.type);
  if (r.kind(type) == "dependent_type") type = ts_node_named_child(type, 0);
  const TSNode args = r.field(def, f.declarator);
  if (r.kind(type) != "type_identifier" || !isLoneMacroName(r.text(type)) || r.kind(args) != "parenthesized_declarator" ||
      skipBlanks(src, ts_node_end_byte(type)) != ts_node_start_byte(args)) {
    return;
  }
  const size_t name = skipBlanks(src, ts_node_end_byte(args));
  const std::string_view word = wordAt(src, name);
  if (word.empty() || (word[0] >= '0' && word[0] <= '9') || isReservedWord(word)) return;
  const size_t after = skipBlanks(src, name + word.size());
  if (after < src.size() && (src[after] == ';' || src[after] == ',')) {
    bytes.emplace_back(ts_node_start_byte(args), ts_node_end_byte(args));
  }
}

// An MSVC calling convention between a function's type and its name (`int
// __stdcall WriteConsoleW(void*, dword*);`), which the grammar knows as a
// keyword but not in that place: the error it leaves takes the declaration
// after it along (the definition of write_console in fmt, then read from
// the prototype's line). One in a subtree with an error that a name and
// "(" follow is left out. `modifier` is its node.
void callingConvention(TSNode modifier, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  const size_t name = skipBlanks(src, ts_node_end_byte(modifier));
  const std::string_view word = wordAt(src, name);
  const size_t open = skipBlanks(src, name + word.size());
  if (!word.empty() && !isReservedWord(word) && !(word[0] >= '0' && word[0] <= '9') && open < src.size() &&
      src[open] == '(') {
    bytes.emplace_back(ts_node_start_byte(modifier), ts_node_end_byte(modifier));
  }
}

// The read-backs above of one node each, in one walk of the subtrees with
// an error.
void errorNodeShapes(const nodeReader& r, TSNode root, std::string_view src,
                     std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  tsutil::Preorder(root, [&](TSNode n) {
    const std::string_view k = r.kind(n);
    if (k == "ms_call_modifier") {
      callingConvention(n, src, bytes);
      return tsutil::Visit::kSkipChildren;
    }
    // A class's keyword, which an error node may hold loose.
    if (k == "class_specifier" || k == "struct_specifier" || k == "union_specifier") {
      macroBeforeClassName(root, ts_node_child(n, 0), src, bytes);
    } else if ((k == "class" || k == "struct" || k == "union") && ts_node_is_error(ts_node_parent(n))) {
      macroBeforeClassName(root, n, src, bytes);
    }
    if (!ts_node_has_error(n)) return tsutil::Visit::kSkipChildren;
    if (k == "declaration" || k == "field_declaration") variableNameMacro(r, n, bytes);
    else if (k == "type_definition") typedefMacroType(r, n, src, bytes);
    return tsutil::Visit::kDescend;
  });
}

// A called macro that stands for a function's head, its return type, name
// and parameters among its arguments (glibc's `__m81_defun (double,
// __ieee754_fmod, (double __x, double __y),)` on the line before the
// body): the grammar reads a call whose arguments run on over the bodies
// after it and takes the next function along. In a tree with an error, a
// call that begins a line outside a function body, a "{" after it, one of
// whose arguments is empty or in parentheses of its own, so that it is no
// parameter list, is left out; the body reads as a block, which declares
// nothing.
void functionHeadMacros(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  for (size_t line = 0, nl = 0; line < src.size(); line = nl + 1) {
    nl = std::min(src.find('\n', line), src.size());
    size_t at = line;
    while (at < src.size() && (src[at] == ' ' || src[at] == '\t')) ++at;
    if (at >= src.size() || !isCalledName(wordAt(src, at))) continue;
    const size_t end = callEnd(src, at, kLoneMacroLines);
    if (end == std::string_view::npos) continue;
    const size_t body = skipBlanks(src, end);
    if (body >= src.size() || src[body] != '{') continue;
    const size_t open = skipBlanks(src, at + wordAt(src, at).size());
    if (!hasTypeOrEmptyArgument(src, open, end, true) || !codeOutsideBodies(root, at, end)) continue;
    const TSNode call = ts_node_descendant_for_byte_range(root, static_cast<uint32_t>(at), static_cast<uint32_t>(end));
    if (ts_node_has_error(call)) bytes.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(end));
  }
}

}  // namespace

bool isMacroName(std::string_view name) {
  if (name.empty() || name.find('_') == std::string_view::npos || !(name[0] >= 'A' && name[0] <= 'Z')) return false;
  for (const char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// A declaration in a function body whose braced initializer runs over
// lines (`vectors_type vectors{\n typename A<I>::type(\n alloc(a))...};`),
// which the grammar takes for a function defined in the body and whose
// "}" it loses to an error, so that the braces after it no longer match
// and the enclosing namespaces go: a definition in a compound statement
// declared by a bare name, whose "{" closes within a few lines with
// brackets balanced and no ";" between, before a ";" or ",", has its
// initializer read as blank. Only a body's locals are read so, and none
// of them is a declaration of interest.
void bracedInitializers(const nodeReader& r, TSNode root, std::string_view src,
                        std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  const cppFieldIds& f = r.fields();
  tsutil::Preorder(root, [&](TSNode n) {
    if (!ts_node_has_error(n)) return tsutil::Visit::kSkipChildren;
    if (r.kind(n) != "function_definition") return tsutil::Visit::kDescend;
    const TSNode parent = ts_node_parent(n);
    const TSNode body = r.field(n, f.body);
    if (ts_node_is_null(parent) || r.kind(parent) != "compound_statement" || ts_node_is_null(body) ||
        r.kind(r.field(n, f.declarator)) != "identifier") {
      return tsutil::Visit::kDescend;
    }
    const size_t open = ts_node_start_byte(body);
    if (open >= src.size() || src[open] != '{') return tsutil::Visit::kDescend;
    int depth = 0;
    int lines = kLoneMacroLines;
    size_t close = std::string_view::npos;
    for (size_t at = open; at < src.size() && lines > 0; ++at) {
      const char c = src[at];
      if (c == '\n') {
        --lines;
      } else if (c == '"' || c == '\'') {
        ++at;
        while (at < src.size() && src[at] != c && src[at] != '\n') at += src[at] == '\\' ? 2 : 1;
        if (at >= src.size() || src[at] != c) break;
      } else if (c == '/' && src.substr(at, 2) == "/*") {
        const size_t end = src.find("*/", at + 2);
        if (end == std::string_view::npos) break;
        at = end + 1;
      } else if (c == '/' && src.substr(at, 2) == "//") {
        at = std::min(src.find('\n', at), src.size()) - 1;
      } else if (c == ';' || c == '#') {
        break;
      } else if (c == '(' || c == '[' || c == '{') {
        ++depth;
      } else if (c == ')' || c == ']' || c == '}') {
        if (--depth < 0) break;
        if (depth == 0) {
          if (c == '}') close = at;
          break;
        }
      }
    }
    if (close == std::string_view::npos || close == open + 1) return tsutil::Visit::kDescend;
    const size_t after = skipBlanks(src, close + 1);
    if (after >= src.size() || (src[after] != ';' && src[after] != ',')) return tsutil::Visit::kDescend;
    bytes.emplace_back(static_cast<uint32_t>(open + 1), static_cast<uint32_t>(close));
    return tsutil::Visit::kSkipChildren;
  });
}

std::vector<TSRange> cppBranchesLeftOut(TSNode root, std::string_view src) {
  std::vector<TSRange> out;
  if (ts_node_is_null(root) || src.find("__cplusplus") == std::string_view::npos) return out;
  uint32_t count = 0;
  TSRange* included = ts_tree_included_ranges(root.tree, &count);
  if (count > 1) {
    std::vector<std::pair<uint32_t, uint32_t>> bytes;
    eachCppBranchOfC(src, [&](size_t from, size_t to) {
      // The first included range that ends after the branch begins, in
      // ranges sorted and apart, must begin after it.
      const TSRange* next = std::partition_point(included, included + count, [&](const TSRange& r) { return r.end_byte <= from; });
      if (next != included + count && next->start_byte < to) return;
      bytes.emplace_back(static_cast<uint32_t>(from), static_cast<uint32_t>(to));
    });
    if (!bytes.empty()) out = tsutil::RangesOfBytes(src, std::move(bytes));
  }
  free(included);
  return out;
}

tsutil::ParsedSource parseCppSource(const cppGrammar& g, std::string_view src, std::string_view lang) {
  const nodeReader r{*g.kinds, src, lang};
  // The file's specifier macros, read once, on the first tree with an error.
  std::optional<std::vector<std::string_view>> specifierNames;
  static const std::vector<std::string_view> kNone;
  // The directives inside braced lists, which depend on the source alone:
  // found on the first tree with an error.
  std::optional<listDirectives> listScan;
  return tsutil::ParseContained(g.language, src, kReadBackRounds, [&](TSNode root, std::vector<TSRange>& ranges) {
    // Function bodies hold no declarations of interest and are not
    // entered; a class body misread as one is entered once the next parse
    // reads it as a class body.
    tsutil::Preorder(root, [&](TSNode n) {
      const std::string_view k = r.kind(n);
      if (k != "function_definition" && k != "declaration") return tsutil::Visit::kDescend;
      TSNode macro = k == "function_definition" ? classHeadMacro(r, n) : TSNode{};
      if (ts_node_is_null(macro)) macro = classHeadMacroBeforeName(r, n, src);
      if (ts_node_is_null(macro)) macro = typeSlotMacro(r, n);
      if (!ts_node_is_null(macro)) ranges.push_back(rangeOf(macro));
      return tsutil::Visit::kSkipChildren;
    });
    std::vector<std::pair<uint32_t, uint32_t>> bytes;
    if (!specifierNames && ts_node_has_error(root)) specifierNames = specifierMacroNames(src);
    attributeMacros(r, root, src, bytes);
    loneMacroLines(root, src, bytes);
    bracedMacros(root, src, bytes);
    trailingMacros(root, src, bytes);
    parameterTypeMacros(r, root, src, bytes);
    declspecAttributes(root, src, bytes);
    memberPointerScopes(root, src, bytes);
    macroStatements(root, src, bytes);
    returnTypeMacros(root, src, bytes);
    commentsInDirectives(root, src, bytes);
    bracedInitializers(r, root, src, bytes);
    loneCallLines(root, src, bytes);
    bareMacros(r, root, src, bytes);
    innerDirectives(root, src, lang, bytes);
    spannedConditionals(root, src, bytes);
    memberListMacros(r, root, bytes);
    macroBeforeFunctionName(r, root, bytes);
    strayAttributes(r, root, bytes);
    madeUpScopes(r, root, bytes);
    templateParameterMacros(r, root, src, bytes);
    wordsBeforeBuiltinTypes(r, root, src, bytes);
    specifiersBeforeDeclarationMacros(r, root, src, bytes);
    typeMacroArguments(r, root, src, bytes);
    brokenMacroStatements(r, root, src, bytes);
    neverCompiledBranches(root, src, lang, bytes);
    if (!listScan && ts_node_has_error(root)) listScan = scanListDirectives(src);
    if (listScan) directivesInLists(root, *listScan, bytes);
    macrosBeforeAccessSpecifiers(r, root, bytes);
    macroAccessLabels(r, root, src, bytes);
    prototypeListMacros(root, src, bytes);
    extensionKeywords(root, src, bytes);
    handleTypes(root, src, lang, bytes);
    declaratorConventions(r, root, bytes);
    unevenBranches(root, src, lang, bytes);
    parameterListMacros(r, root, src, bytes);
    macroBeforeVariableName(r, root, src, bytes);
    calledTypeMacros(r, root, src, bytes);
    // Templates and access labels are C++'s alone.
    if (lang != "c") {
      comparisonsInTemplateArguments(r, root, src, bytes);
      typenameCasts(root, src, bytes);
      accessLabelsOutsideClasses(r, root, src, bytes);
    }
    errorNodeShapes(r, root, src, bytes);
    functionHeadMacros(root, src, bytes);
    cppBranchesOfC(root, src, lang, bytes);
    variableAttributeMacros(r, root, src, specifierNames ? *specifierNames : kNone, bytes);
    attributesBeforeFunctionNames(r, root, src, bytes);
    specifierMacros(root, src, specifierNames ? *specifierNames : kNone, bytes);
    macroLabels(root, src, bytes);
    typedefAttributes(r, root, src, bytes);
    attributesBeforeDeclarators(root, src, bytes);
    macrosBeforeDeclaratorParens(root, src, bytes);
    calledTagMacros(root, src, bytes);
    for (const TSRange& range : tsutil::RangesOfBytes(src, std::move(bytes))) ranges.push_back(range);
  });
}

}  // namespace tarvo::cppextractor
