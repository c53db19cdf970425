// The read-back finders of shapes only C++ has: templates, access
// labels, member pointers, braced initializers and C++/CX's handle types.
#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/cppextractor/cpp_ast.h"
#include "internal/extractors/cppextractor/kinds.h"
#include "internal/extractors/cppextractor/readback.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::cppextractor {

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

namespace {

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

}  // namespace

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
// trailing return type, `return typename ExtendedType<D>::Type(…);`,
// `typename C::template formatter_type<T>()`), where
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
      if (src.substr(next, 2) == "::") {
        next = skipBlanks(src, next + 2);
        // A dependent template's name (`C::template formatter_type<T>()`).
        if (wordAt(src, next) == "template") next = skipBlanks(src, next + 8);
      }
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

// A comma expression in a decltype (`-> decltype(f(x), true)`, SFINAE's
// usual way to ask that an expression compiles and name the type of the
// last operand), which the grammar reads with one operand only, erring at
// the rest and taking the declarations after it along. In a tree with an
// error that begins past the decltype's first comma outside brackets (a
// `<` right after a name opens template arguments), the operands from
// that comma to the closing ")" are left out: the type reads as the
// decltype of the first, which no fact records.
void decltypeCommaOperands(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  constexpr std::string_view kWord = "decltype";
  std::vector<uint32_t> errors;  // where error and missing nodes begin, in order
  for (size_t at = src.find(kWord); at != std::string_view::npos; at = src.find(kWord, at + kWord.size())) {
    const size_t end = at + kWord.size();
    if ((at > 0 && isNameByte(src[at - 1])) || end >= src.size() || isNameByte(src[end])) continue;
    const size_t open = skipBlanks(src, end);
    if (open >= src.size() || src[open] != '(') continue;
    size_t comma = std::string_view::npos;
    size_t close = std::string_view::npos;
    std::vector<char> closers;
    for (size_t i = open + 1; i < src.size() && close == std::string_view::npos; ++i) {
      const char c = src[i];
      if (c == '"' || c == '\'') {
        for (++i; i < src.size() && src[i] != c; ++i) {
          if (src[i] == '\\') ++i;
        }
      } else if (c == '(' || c == '[' || c == '{') {
        closers.push_back(c == '(' ? ')' : c == '[' ? ']' : '}');
      } else if (c == '<' && isNameByte(src[i - 1])) {
        closers.push_back('>');
      } else if (!closers.empty() && c == closers.back()) {
        closers.pop_back();
      } else if (closers.empty() && c == ')') {
        close = i;
      } else if (closers.empty() && c == ',' && comma == std::string_view::npos) {
        comma = i;
      } else if (c == ';' || c == '{' || c == '}') {
        break;
      }
    }
    if (comma == std::string_view::npos || close == std::string_view::npos) continue;
    if (errors.empty()) {
      tsutil::Preorder(root, [&](TSNode n) {
        if (ts_node_is_error(n) || ts_node_is_missing(n)) {
          errors.push_back(ts_node_start_byte(n));
          return tsutil::Visit::kSkipChildren;
        }
        return ts_node_has_error(n) ? tsutil::Visit::kDescend : tsutil::Visit::kSkipChildren;
      });
      std::sort(errors.begin(), errors.end());
    }
    const auto after = std::lower_bound(errors.begin(), errors.end(), static_cast<uint32_t>(comma));
    if (after == errors.end() || *after > close + 1) continue;
    bytes.emplace_back(static_cast<uint32_t>(comma), static_cast<uint32_t>(close));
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

}  // namespace tarvo::cppextractor
