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
constexpr int kLoneMacroLines = 8;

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

// A class head whose name is a macro and whose real name follows it, with
// a base clause the grammar could not place (`class FMT_API format_error :
// public std::runtime_error {`, read as a function of a class named
// FMT_API): a class, struct or union without a body in a definition with
// an error, named by a macro that a name follows.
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
    const size_t call = shaped ? macroCallEnd(src, name, 1, isTrailingMacroName) : std::string_view::npos;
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

// Attribute macros around a prototype, inside a subtree with an error: a
// macro call followed by a name and "(", and the macros after a parameter
// list that only ";" or a body follows.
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
      const size_t end = macroCallEnd(src, at);
      if (end != std::string_view::npos) {
        size_t name = skipBlanks(src, end);
        const size_t nameStart = name;
        while (name < src.size() && isNameByte(src[name])) ++name;
        if (name > nameStart && skipBlanks(src, name) < src.size() && src[skipBlanks(src, name)] == '(') {
          bytes.emplace_back(at, static_cast<uint32_t>(end));
          return tsutil::Visit::kSkipChildren;
        }
      }
    } else if (k == "parameter_list") {
      const size_t at = skipBlanks(src, ts_node_end_byte(n));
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
      if (!isMacroName(src.substr(from, to - from))) continue;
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
      if (after < src.size() && (isNameByte(src[after]) || src[after] == '~')) bytes.emplace_back(from, to);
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

// The conditionals whose directives split a construct, in a tree with an
// error (tsutil::SplittingConditionals): a line of macros alone is left out
// (loneMacroLines) and is no code (`__END_DECLS` before an #endif).
void innerDirectives(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  tsutil::ConditionalSyntax syntax;
  syntax.codeless = [&](size_t at, size_t nl) {
    const auto [end, callLine] = loneMacros(src, at, nl);
    return end == std::string_view::npos ? std::string_view::npos : callLine;
  };
  tsutil::SplittingConditionals(src, bytes, syntax);
}

// A bare macro after a function's type on the line before its name (`int
// attribute_compat_text_section\n__pthread_yield (void)\n{`): the grammar
// ends a declaration of the macro there, its ";" missing, and reads the
// function's name as a type. The macro is left out where a function's head
// follows it, and so is one after a variable's name that "=" or ";"
// follows.
void macroEndingTypeLine(const nodeReader& r, TSNode root, std::string_view src,
                         std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  const cppFieldIds& f = r.fields();
  eachInError(r, root, "declaration", [&](TSNode n) {
    const TSNode name = r.field(n, f.declarator);
    if (r.kind(name) != "identifier" || isReservedWord(r.text(name))) return;
    const TSNode last = ts_node_child(n, ts_node_child_count(n) - 1);
    if (!ts_node_is_missing(last) || !ts_node_eq(ts_node_prev_sibling(last), name)) return;
    const size_t next = skipBlanks(src, ts_node_end_byte(name));
    if (next >= src.size()) return;
    if (src.substr(ts_node_end_byte(name), next - ts_node_end_byte(name)).find('\n') != std::string_view::npos) {
      if (beginsFunctionHead(src, next)) bytes.emplace_back(ts_node_start_byte(name), ts_node_end_byte(name));
      return;
    }
    // A variable's attribute macro after its name (`long int
    // __x86_shared_cache_size attribute_hidden = 1024;`).
    size_t wordEnd = next;
    while (wordEnd < src.size() && isNameByte(src[wordEnd])) ++wordEnd;
    const std::string_view word = src.substr(next, wordEnd - next);
    const size_t after = skipBlanks(src, wordEnd);
    if ((isTrailingMacroName(word) || (word.find('_') != std::string_view::npos && !isReservedWord(word))) &&
        after < src.size() && (src[after] == '=' || src[after] == ';')) {
      bytes.emplace_back(static_cast<uint32_t>(next), static_cast<uint32_t>(wordEnd));
    }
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

// The lines of a tree with an error that hold a macro alone, bare or
// called, with no ";" after it: one pass over the source.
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
    if (const auto [end, callLine] = loneMacros(src, at, nl); end != std::string_view::npos) {
      bytes.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(end));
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
void wordsBeforeBuiltinTypes(const nodeReader& r, TSNode root, std::string_view src,
                             std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  // C has no vector qualifiers; its attribute macros in lower case
  // (`__fortify_function __wur char *`) go with declarators the grammar
  // reads no better without them.
  const bool inC = r.lang == "c";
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
      if (isReservedWord(src.substr(from, to - from)) || (inC && !isLoneMacroName(src.substr(from, to - from)))) continue;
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
            (src[word] >= '0' && src[word] <= '9') || (inC && !isLoneMacroName(w))) {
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
            r.kind(ts_node_named_child(args, 0)) != "identifier") {
          continue;
        }
        bytes.emplace_back(ts_node_start_byte(args), ts_node_end_byte(args));
        continue;
      }
      if (i == 0) continue;
      const TSNode type = ts_node_child(n, i - 1);
      if (!ts_node_is_error(c) || r.kind(type) != "type_identifier" || !isLoneMacroName(r.text(type))) continue;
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
// list either.
bool hasTypeOrEmptyArgument(std::string_view src, size_t open, size_t end) {
  int depth = 0;
  bool start = false;  // at the start of an argument of the call itself
  bool comma = false;  // the call has more than one argument
  for (size_t at = open; at < end; ++at) {
    const char c = src[at];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (depth == 1 && start) {
      if (c == ',' || (c == ')' && comma)) return true;
      if (isBuiltinTypeWord(wordAt(src, at))) return true;
      // An empty pair of parentheses (`MOCK_METHOD(int, Get, (), (const))`).
      if (c == '(' && skipBlanks(src, at + 1) < end && src[skipBlanks(src, at + 1)] == ')') return true;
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

// The branch of a conditional no compiler reads (neverCompiled; up to its
// `#elif`, `#else` or `#endif`, the conditionals inside it skipped) whose
// braces do not balance, in a tree with an error: the grammar reads it, and
// it closes a block that was never opened (`#if 0\n}  /* end of extern "C"
// */\n#endif`) or opens one for the other language (`#ifdef
// __cplusplus\nextern "C" {\n#endif` in C). A branch of whole declarations
// stays, read as in a file without an error; so do the directive lines.
// One pass over the lines.
void neverCompiledBranches(TSNode root, std::string_view src, std::string_view lang,
                           std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  size_t from = std::string_view::npos;  // where the branch's text begins
  int depth = 0;                         // conditionals opened inside it
  for (size_t line = 0; line < src.size();) {
    const size_t nl = std::min(src.find('\n', line), src.size());
    const auto [name, rest] = directiveOf(src.substr(line, nl - line));
    if (from == std::string_view::npos) {
      if (neverCompiled(name, rest, lang)) {
        from = nl + 1;
        depth = 0;
      }
    } else if (name == "if" || name == "ifdef" || name == "ifndef") {
      ++depth;
    } else if (name == "endif" && depth > 0) {
      --depth;
    } else if (depth == 0 && (name == "endif" || name == "else" || name == "elif")) {
      if (line > from && braceBalance(src.substr(from, line - from)) != 0) {
        bytes.emplace_back(static_cast<uint32_t>(from), static_cast<uint32_t>(line));
      }
      from = std::string_view::npos;
    }
    line = nl + 1;
  }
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

}  // namespace

bool isMacroName(std::string_view name) {
  if (name.empty() || name.find('_') == std::string_view::npos || !(name[0] >= 'A' && name[0] <= 'Z')) return false;
  for (const char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

tsutil::ParsedSource parseCppSource(const cppGrammar& g, std::string_view src, std::string_view lang) {
  const nodeReader r{*g.kinds, src, lang};
  return tsutil::ParseContained(g.language, src, kReadBackRounds, [&](TSNode root, std::vector<TSRange>& ranges) {
    // Function bodies hold no declarations of interest and are not
    // entered; a class body misread as one is entered once the next parse
    // reads it as a class body.
    tsutil::Preorder(root, [&](TSNode n) {
      const std::string_view k = r.kind(n);
      if (k != "function_definition" && k != "declaration") return tsutil::Visit::kDescend;
      TSNode macro = k == "function_definition" ? classHeadMacro(r, n) : TSNode{};
      if (ts_node_is_null(macro) && k == "function_definition") macro = classHeadMacroBeforeName(r, n, src);
      if (ts_node_is_null(macro)) macro = typeSlotMacro(r, n);
      if (!ts_node_is_null(macro)) ranges.push_back(rangeOf(macro));
      return tsutil::Visit::kSkipChildren;
    });
    std::vector<std::pair<uint32_t, uint32_t>> bytes;
    attributeMacros(r, root, src, bytes);
    loneMacroLines(root, src, bytes);
    loneCallLines(root, src, bytes);
    bareMacros(r, root, src, bytes);
    innerDirectives(root, src, bytes);
    spannedConditionals(root, src, bytes);
    memberListMacros(r, root, bytes);
    macroBeforeFunctionName(r, root, bytes);
    macroEndingTypeLine(r, root, src, bytes);
    strayAttributes(r, root, bytes);
    madeUpScopes(r, root, bytes);
    templateParameterMacros(r, root, src, bytes);
    wordsBeforeBuiltinTypes(r, root, src, bytes);
    specifiersBeforeDeclarationMacros(r, root, src, bytes);
    typeMacroArguments(r, root, src, bytes);
    brokenMacroStatements(r, root, src, bytes);
    neverCompiledBranches(root, src, lang, bytes);
    macrosBeforeAccessSpecifiers(r, root, bytes);
    for (const TSRange& range : tsutil::RangesOfBytes(src, std::move(bytes))) ranges.push_back(range);
  });
}

}  // namespace tarvo::cppextractor
