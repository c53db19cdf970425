// The read-back finders of macros that stand for a name, a type, a
// declaration or a statement, and of macros alone on their line.
#include <algorithm>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/cppextractor/cpp_ast.h"
#include "internal/extractors/cppextractor/kinds.h"
#include "internal/extractors/cppextractor/readback.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::cppextractor {

namespace {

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

}  // namespace

// A bare macro that begins a line inside a subtree with an error and is
// followed by a name (`FMT_CONSTEXPR typed_node(const Arg& arg) : …`,
// `FMT_API void f();`, `BOOST_ASIO_DECL ~reactor();`), where the grammar takes it for the type: an
// attribute or a specifier once expanded.
void bareMacros(const nodeReader& r, TSNode root, std::string_view src,
                std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  tsutil::Preorder(root, [&](TSNode n) {
    if (!ts_node_has_error(n)) return tsutil::Visit::kSkipChildren;
    for (const TSNode c : tsutil::Children(n)) {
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

namespace {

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

}  // namespace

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
    for (const TSNode c : tsutil::Children(n)) {
      if (ts_node_is_missing(c)) {
        bytes.emplace_back(ts_node_start_byte(type), ts_node_end_byte(type));
        return;
      }
    }
  });
}

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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
    for (TSNode c : tsutil::Children(n)) {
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
    for (const TSNode c : tsutil::Children(n)) {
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
    const std::vector<TSNode> children = tsutil::Children(n);
    for (size_t i = 0; i < children.size(); ++i) {
      const TSNode c = children[i];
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
      const TSNode type = children[i - 1];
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

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

namespace {

// A class head with a macro between the keyword and the name and a base
// clause or a body after the name (`class GTEST_INTERNAL_EMPTY_BASE_CLASS
// NiceMock\n    : private internal::NiceMockImpl<MockClass>,\n      public
// MockClass {`, `class FMT_VISIBILITY("default") format_error : public
// std::runtime_error {`), where the macro expands to an attribute or nothing: the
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
  // A called one (`class FMT_VISIBILITY("default") format_error`) goes with
  // its arguments.
  size_t macroEnd = macro + macroName.size();
  if (const size_t open = skipBlanks(src, macroEnd); open < src.size() && src[open] == '(') {
    int depth = 0;
    size_t i = open;
    for (; i < src.size(); ++i) {
      const char c = src[i];
      if (c == '"' || c == '\'') {
        for (++i; i < src.size() && src[i] != c && src[i] != '\n'; ++i) {
          if (src[i] == '\\') ++i;
        }
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        break;
      } else if (c == ';' || c == '{' || c == '}') {
        return;
      }
    }
    if (i >= src.size()) return;
    macroEnd = i + 1;
  }
  const size_t name = skipBlanks(src, macroEnd);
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
  const auto to = static_cast<uint32_t>(macroEnd);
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

}  // namespace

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

}  // namespace tarvo::cppextractor
