// The read-back finders of preprocessor directives and conditionals: a
// directive inside a construct or a braced list, a conditional whose
// branches the grammar reads all at once, and branches no compiler of
// the file's language reads.
#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/cppextractor/cpp_ast.h"
#include "internal/extractors/cppextractor/kinds.h"
#include "internal/extractors/cppextractor/readback.h"
#include "internal/extractors/tsutil/conditionals.h"
#include "internal/extractors/tsutil/contain.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::cppextractor {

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

namespace {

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

}  // namespace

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
void spannedConditionals(TSNode root, std::string_view src,
                         const std::vector<std::vector<std::pair<uint32_t, uint32_t>>>& conditionals,
                         const std::vector<std::pair<uint32_t, uint32_t>>& loneCalls,
                         std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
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
  std::vector<std::pair<uint32_t, uint32_t>> calls = loneCalls;
  std::sort(calls.begin(), calls.end());
  auto held = [&](const std::pair<uint32_t, uint32_t>& line) {
    auto it = std::upper_bound(errors.begin(), errors.end(), line.first,
                               [](uint32_t at, const std::pair<uint32_t, uint32_t>& e) { return at < e.first; });
    return it != errors.begin() && std::prev(it)->second >= line.second;
  };
  for (const auto& directives : conditionals) {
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

namespace {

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

}  // namespace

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
                    const std::vector<std::vector<std::pair<uint32_t, uint32_t>>>& conditionals,
                    std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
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

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

directiveScans scanDirectives(TSNode root, std::string_view src, std::string_view lang) {
  directiveScans out;
  commentsInDirectives(root, src, out.fromText);
  innerDirectives(root, src, lang, out.fromText);
  neverCompiledBranches(root, src, lang, out.fromText);
  out.conditionals = tsutil::ConditionalDirectives(src);
  return out;
}

}  // namespace tarvo::cppextractor
