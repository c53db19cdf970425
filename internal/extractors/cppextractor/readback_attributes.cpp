// The read-back finders of attributes and attribute macros the grammar
// cannot place: before or after a declarator, a function's name or its
// parameters, and in a typedef.
#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/cppextractor/cpp_ast.h"
#include "internal/extractors/cppextractor/kinds.h"
#include "internal/extractors/cppextractor/readback.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::cppextractor {

namespace {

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

}  // namespace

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

// An attribute the grammar could not place (`static const Mem nullMem
// __attribute__((aligned(8))) = {…};` in a function body, read as a
// declaration without its ";" and an attribute of nothing): an attribute
// declares nothing, so one an error node holds is left out, and the
// declaration reads whole.
void strayAttributes(const nodeReader& r, TSNode root, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  tsutil::Preorder(root, [&](TSNode n) {
    if (!ts_node_has_error(n)) return tsutil::Visit::kSkipChildren;
    if (!ts_node_is_error(n)) return tsutil::Visit::kDescend;
    for (const TSNode c : tsutil::Children(n)) {
      if (r.kind(c) == "attribute_specifier") {
        bytes.emplace_back(ts_node_start_byte(c), ts_node_end_byte(c));
      }
    }
    return tsutil::Visit::kDescend;
  });
}

namespace {

// The words that may stand between a function's parameters and an
// attribute macro after them.
bool isQualifierWord(std::string_view w) {
  return w == "const" || w == "volatile" || w == "noexcept" || w == "override" || w == "final";
}

}  // namespace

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

namespace {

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
  const std::vector<TSNode> children = tsutil::Children(error);
  for (size_t i = 0; i < children.size(); ++i) {
    const TSNode c = children[i];
    if (r.kind(c) != "identifier") return;
    if (i > 0) {
      if (!isAttributeMacroWord(r.text(c))) return;
      macros.push_back(c);
    }
  }
  if (children.empty()) return;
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
  for (const TSNode c : tsutil::Children(decl)) {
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

}  // namespace

// The scopes of qualified names whose "::" the grammar made up (`int
// EBML_DLL_API CodedSizeLength(…);`, `explicit EIGEN_DEVICE_FUNC
// Inverse(…)`): a macro's name before the name is an attribute, not a
// scope. Any other word there is a type the grammar misplaced, and stays.
void madeUpScopes(const nodeReader& r, TSNode root, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  tsutil::Preorder(root, [&](TSNode n) {
    if (!ts_node_has_error(n)) return tsutil::Visit::kSkipChildren;
    if (r.kind(n) != "qualified_identifier") return tsutil::Visit::kDescend;
    const TSNode scope = r.field(n, r.fields().scope);
    if (ts_node_is_null(scope)) return tsutil::Visit::kDescend;
    for (const TSNode c : tsutil::Children(n)) {
      if (ts_node_is_missing(c) && ts_node_child_count(scope) == 0 && isMacroName(r.text(scope))) {
        bytes.emplace_back(ts_node_start_byte(scope), ts_node_end_byte(scope));
        return tsutil::Visit::kSkipChildren;
      }
    }
    return tsutil::Visit::kDescend;
  });
}

namespace {

bool isGnuAttributeWord(std::string_view w) { return w == "__attribute__" || w == "__attribute"; }

}  // namespace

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

namespace {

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
    // A macro's name in capitals before a word that is none is the macro,
    // the word the declared name (`Scalar* EIGEN_RESTRICT m_data;`,
    // `typedef int __ONCE_ALIGNMENT pthread_once_t;`), which the read-backs
    // of a macro before a variable's or a typedef's name leave out.
    if (isLoneMacroName(name) && !isLoneMacroName(macro)) continue;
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
  const std::vector<TSNode> children = tsutil::Children(n);
  for (size_t i = 0; i + 1 < children.size(); ++i) {
    const TSNode c = children[i];
    const TSNode next = children[i + 1];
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

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace tarvo::cppextractor
