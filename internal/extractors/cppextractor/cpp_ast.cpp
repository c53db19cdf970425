/*
 * Parses one C or C++ source and turns its tree-sitter tree into facts. extractFileAST is the way
 * in: it parses, lets an astWalker walk the tree, adds what the C++-only branches of a C file
 * yield, and moves the walker's facts out. The nodeReader methods answer questions about single
 * nodes; most names come from findFunctionHead, which goes down a declarator to the function's
 * name node, and splitQualified, which takes a qualified name apart. A reader's kind table, source
 * and language must all belong to the tree it reads, because node offsets index that source and
 * field ids come from that language's grammar.
 */
#include "internal/extractors/cppextractor/cpp_ast.h"

#include <unordered_set>
#include <utility>

#include "internal/base/path.h"
#include "internal/base/unicode_case.h"
#include "internal/base/utf8.h"
#include "internal/extractors/cppextractor/kinds.h"
#include "internal/extractors/cppextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/extractors/tsutil/parse.h"

namespace tarvo::cppextractor {

namespace {

// Six ASCII blanks compared directly. No byte of a multi-byte UTF-8 character equals one of them,
// so trimming cannot cut a character in half.
bool isSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

// The result is a view into the caller's bytes, so those must outlive it. Text of blanks alone
// gives an empty view.
std::string_view trimmedText(std::string_view s) {
  while (!s.empty() && isSpaceByte(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpaceByte(s.back())) s.remove_suffix(1);
  return s;
}

namespace {

bool isIdentKind(std::string_view k) { return k == "identifier" || k == "type_identifier" || k == "field_identifier"; }
// Kinds that wrap a name together with its template arguments. Their name field gives the name
// without the arguments.
bool isTemplateKind(std::string_view k) {
  return k == "template_type" || k == "template_method" || k == "template_function";
}

// The declarator a parenthesized or reference declarator of the C++
// grammar holds as a plain child; a calling convention before it
// (`void (__stdcall *cb)(int)`) is none.
TSNode innerDeclarator(const nodeReader& r, TSNode n) {
  TSNode inner = firstNamedChild(n);
  if (r.kind(inner) == "ms_call_modifier") inner = ts_node_next_named_sibling(inner);
  return inner;
}

}  // namespace

// ---- node functions ----

std::string_view nodeReader::text(TSNode n) const { return nodeText(n, src); }
const cppFieldIds& nodeReader::fields() const { return grammarFor(lang).fields; }
TSNode nodeReader::field(TSNode n, TSFieldId id) const { return fieldOf(n, id); }

std::vector<TSNode> nodeReader::fieldChildren(TSNode n, TSFieldId id) const {
  std::vector<TSNode> out;
  // Id 0 is tree-sitter's value for "no field", and the cursor reports it for unlabelled children.
  // Without this test an unknown field would match all of those.
  if (ts_node_is_null(n) || id == 0) return out;
  TSTreeCursor& cursor = tsutil::ThreadCursorAt(n);
  if (!ts_tree_cursor_goto_first_child(&cursor)) return out;
  do {
    if (ts_tree_cursor_current_field_id(&cursor) == id) out.push_back(ts_tree_cursor_current_node(&cursor));
  } while (ts_tree_cursor_goto_next_sibling(&cursor));
  return out;
}

// The blank is written at the start of a run, so leading and trailing runs also shrink to one
// blank and are not removed; castOperatorName trims afterwards for that reason.
std::string collapseSpace(std::string_view text) {
  std::string out;
  bool inSpace = false;
  for (char c : text) {
    if (isSpaceByte(c)) {
      if (!inSpace) out.push_back(' ');
      inSpace = true;
      continue;
    }
    inSpace = false;
    out.push_back(c);
  }
  return out;
}

// The template arguments must go before the last "::" is sought: "a::B<c::D>" is cut to "a::B" and
// gives "B", while the other order would find the "::" inside the arguments.
std::string simpleTypeName(std::string_view text) {
  const size_t lt = text.find('<');
  if (lt != std::string_view::npos) text = text.substr(0, lt);
  text = trimmedText(text);
  const size_t colons = text.rfind("::");
  if (colons != std::string_view::npos) text = text.substr(colons + 2);
  return std::string(trimmedText(text));
}

// Peels one declarator layer per turn until a node that is a name: `*a[3]` goes from the pointer
// to the array declarator to the identifier and gives "a". Running out of nodes gives an empty
// string.
std::string nodeReader::declaratorLeafName(TSNode n) const {
  const cppFieldIds& f = fields();
  while (!ts_node_is_null(n)) {
    const std::string_view k = kind(n);
    if (isIdentKind(k)) return std::string(text(n));
    // Operator names may be written with blanks or line breaks inside; collapsing them gives
    // differently spaced declarations of one operator the same name.
    if (k == "operator_name" || k == "destructor_name") return collapseSpace(text(n));
    if (k == "operator_cast") return castOperatorName(n);
    if (k == "qualified_identifier") {
      qualifiedName q = splitQualified(n);
      // Without a leaf the scopes alone would come back as a name ending in "::", so the result is
      // empty instead.
      if (q.leaf.empty()) return {};
      std::string out;
      for (const std::string& s : q.scopes) out += s + "::";
      return out + q.leaf;
    }
    if (k == "init_declarator" || k == "array_declarator" || k == "pointer_declarator" ||
        k == "function_declarator") {
      n = field(n, f.declarator);
      continue;
    }
    // A reference declarator of the C++ grammar holds its inner declarator
    // as a plain child.
    if (k == "reference_declarator") {
      const TSNode d = field(n, f.declarator);
      n = ts_node_is_null(d) ? firstNamedChild(n) : d;
      continue;
    }
    if (k == "parenthesized_declarator") {
      const TSNode d = field(n, f.declarator);
      n = ts_node_is_null(d) ? innerDeclarator(*this, n) : d;
      continue;
    }
    // Other kinds are looked through by their first named child. A node without one gives a null
    // node, which ends the loop.
    n = firstNamedChild(n);
  }
  return {};
}

// The grammar nests qualified names to the right: `a::b::c` is scope a with the name `b::c`, so
// the loop collects the scopes a and b, outermost first, and leaves c as the leaf. A name that is
// not qualified gives no scopes and only a leaf.
nodeReader::qualifiedName nodeReader::splitQualified(TSNode n) const {
  const cppFieldIds& f = fields();
  qualifiedName out;
  while (kind(n) == "qualified_identifier") {
    const TSNode scope = field(n, f.scope);
    // A scope with template arguments over lines (`basic_executor_type<A,\n    B>::run`)
    // names the same scope as on one line.
    if (!ts_node_is_null(scope)) out.scopes.emplace_back(collapseSpace(text(scope)));
    n = field(n, f.name);
    // The scopes found so far are kept with an empty leaf, so callers test the leaf before using
    // the result.
    if (ts_node_is_null(n)) return out;
  }
  const std::string_view k = kind(n);
  if (k == "operator_name" || k == "destructor_name") {
    out.leaf = collapseSpace(text(n));
  } else if (k == "operator_cast") {
    out.leaf = castOperatorName(n);
  } else if (isTemplateKind(k)) {
    // The leaf loses its template arguments and a scope keeps them: `A<int>::get<int>` gives the
    // scope "A<int>" and the leaf "get".
    const TSNode name = field(n, f.name);
    out.leaf = std::string(text(ts_node_is_null(name) ? n : name));
  } else {
    out.leaf = std::string(text(n));
  }
  return out;
}

// Preorder visits a parent before its children and the children in source order, so the leftmost
// identifier wins. Unnamed tokens are passed over.
TSNode nodeReader::findFirstIdentifier(TSNode n) const {
  if (ts_node_is_null(n)) return TSNode{};
  TSNode found{};
  tsutil::Preorder(n, [&](TSNode c) {
    if (!ts_node_is_named(c)) return tsutil::Visit::kSkipChildren;
    if (isIdentKind(kind(c))) {
      found = c;
      return tsutil::Visit::kStop;
    }
    return tsutil::Visit::kDescend;
  });
  return found;
}

// Template arguments are dropped first, so `get<int>` gives "get"; a qualified callee such as
// `a::b::f` gives "f". Other expressions give the first identifier below them in source order.
std::string nodeReader::identifierLeaf(TSNode n) const {
  const cppFieldIds& f = fields();
  while (isTemplateKind(kind(n))) {
    const TSNode name = field(n, f.name);
    if (ts_node_is_null(name)) break;
    n = name;
  }
  const std::string_view k = kind(n);
  if (isIdentKind(k)) return std::string(text(n));
  if (k == "qualified_identifier") return splitQualified(n).leaf;
  return std::string(text(findFirstIdentifier(n)));
}

// Stops at the outermost function declarator. `*f(int)` gives the name node f, but for
// `(*cb)(int)` the name node is the whole parenthesized declarator, so a caller must not assume
// that it is an identifier.
nodeReader::functionHead nodeReader::findFunctionHead(TSNode n) const {
  const cppFieldIds& f = fields();
  while (!ts_node_is_null(n)) {
    const std::string_view k = kind(n);
    if (k == "function_declarator") return {n, field(n, f.declarator)};
    if (k == "operator_cast" || k == "qualified_identifier") {
      const TSNode cast = castOperatorOf(n);
      // A qualified name reached without a function declarator around it, as in `int S::x = 1`,
      // declares no function unless it ends in a conversion operator.
      if (ts_node_is_null(cast)) return {};
      // The name is n and not the cast below it, so `S::operator int()` keeps its scope S for
      // declaratorLeafName and splitQualified.
      return {castParameters(cast), n};
    }
    if (k != "init_declarator" && k != "pointer_declarator" && k != "reference_declarator" &&
        k != "array_declarator" && k != "parenthesized_declarator") {
      return {};
    }
    TSNode next = field(n, f.declarator);
    // A parenthesised or reference declarator of the C++ grammar holds its
    // inner declarator as a plain child.
    if (ts_node_is_null(next) && (k == "parenthesized_declarator" || k == "reference_declarator")) {
      next = innerDeclarator(*this, n);
    }
    n = next;
  }
  return {};
}

TSNode nodeReader::castOperatorOf(TSNode n) const {
  while (kind(n) == "qualified_identifier") n = field(n, fields().name);
  return kind(n) == "operator_cast" ? n : TSNode{};
}

// For `operator const T&()` the cast's declarator is the reference, and the abstract function
// declarator lies beneath it. The result is null when there is none, and castOperatorName then
// gives an empty name.
TSNode nodeReader::castParameters(TSNode cast) const {
  TSNode n = field(cast, fields().declarator);
  while (!ts_node_is_null(n) && kind(n) != "abstract_function_declarator") {
    // A reference declarator holds its inner declarator as a plain child.
    const TSNode next = field(n, fields().declarator);
    n = ts_node_is_null(next) ? firstNamedChild(n) : next;
  }
  return n;
}

std::string nodeReader::castOperatorName(TSNode cast) const {
  // The type converted to, as written up to the parameters, blanks
  // collapsed: "operator const T&", "operator basic_string_view<char_type>".
  const TSNode fd = castParameters(cast);
  const TSNode params = field(fd, fields().parameters);
  if (ts_node_is_null(params)) return {};
  const uint32_t from = ts_node_start_byte(cast);
  const uint32_t to = ts_node_start_byte(params);
  // The offsets are unsigned, so a reversed pair would wrap in the subtraction, and substr throws
  // when its start lies past the end.
  if (to <= from || to > src.size()) return {};
  // Trimming drops the blank left before the parameters in `operator int ()`. The view points into
  // a temporary that lives until the end of this statement, so it has to be copied into a string
  // here.
  return std::string(trimmedText(collapseSpace(src.substr(from, to - from))));
}

// Bases come in source order, without access specifiers, scopes or template arguments: `public
// net::Base<T>` gives "Base". Two bases with the same simple name are both kept.
std::vector<std::string> nodeReader::baseClassNames(TSNode classNode) const {
  std::vector<std::string> out;
  const TSNode clause = findChildByKind(kinds, classNode, "base_class_clause");
  for (TSNode c : tsutil::Children(clause)) {
    const std::string_view k = kind(c);
    if (k != "type_identifier" && k != "template_type" && k != "qualified_identifier" && k != "qualified_type") {
      continue;
    }
    std::string name = simpleTypeName(text(c));
    if (!name.empty()) out.push_back(std::move(name));
  }
  return out;
}

// Looks only at the direct children of the body, so a nested class's methods are not mixed in.
// Overloads share one entry, and plain data members drop out because findFunctionHead finds no
// name for them.
nameSet nodeReader::collectMethodNames(TSNode body) const {
  nameSet out;
  const cppFieldIds& f = fields();
  for (TSNode c : tsutil::Children(body)) {
    const std::string_view k = kind(c);
    if (k != "field_declaration" && k != "function_definition") continue;
    const TSNode name = findFunctionHead(field(c, f.declarator)).name;
    if (ts_node_is_null(name)) continue;
    std::string leaf = declaratorLeafName(name);
    if (!leaf.empty()) out.insert(std::move(leaf));
  }
  return out;
}

bool nodeReader::isScopedEnum(TSNode n) const {
  for (TSNode c : tsutil::Children(n)) {
    // The `class` or `struct` keyword is an unnamed token of the enum node; skipping named
    // children keeps the enum's own name and body out of the comparison.
    if (ts_node_is_named(c)) continue;
    const std::string_view t = text(c);
    if (t == "class" || t == "struct") return true;
  }
  return false;
}

// Runs from the start of the declaration to the end of its type, so specifiers written before the
// type are included: `static const int x = 1;` gives "static const int".
std::string_view nodeReader::declTypePrefix(TSNode n) const {
  const TSNode type = field(n, fields().type);
  if (ts_node_is_null(type)) return {};
  const uint32_t start = ts_node_start_byte(n), end = ts_node_end_byte(type);
  if (end <= start || end > src.size()) return {};
  return src.substr(start, end - start);
}

// Merges two sources under one simple class name: methods declared in class bodies and functions
// defined outside them. Classes of the same simple name in different namespaces therefore share an
// entry.
methodIndex nodeReader::buildFileMethodIndex(TSNode root) const {
  methodIndex out;
  const cppFieldIds& f = fields();
  auto add = [&](const std::string& cls, const std::string& method) {
    if (cls.empty() || method.empty()) return;
    out[cls].insert(method);
  };
  tsutil::Preorder(root, [&](TSNode n) {
    const std::string_view k = kind(n);
    if (k == "class_specifier" || k == "struct_specifier" || k == "union_specifier") {
      const TSNode name = field(n, f.name);
      if (!ts_node_is_null(name)) {
        const std::string cls = simpleTypeName(text(name));
        for (const std::string& m : collectMethodNames(field(n, f.body))) add(cls, m);
      }
    } else if (k == "function_definition") {
      const TSNode d = findFunctionHead(field(n, f.declarator)).name;
      if (kind(d) == "qualified_identifier") {
        const qualifiedName q = splitQualified(d);
        // Only the innermost scope is the key: `net::Socket::open` files "open" under "Socket". A
        // function defined as `net::start` is filed under "net", since the syntax does not tell a
        // namespace from a class.
        if (!q.scopes.empty()) add(q.scopes.back(), q.leaf);
      }
    }
    // Descends even below a class or function already handled, so that nested and local classes
    // are indexed too.
    return tsutil::Visit::kDescend;
  });
  return out;
}

bool isCapitalized(std::string_view s) {
  if (s.empty()) return false;
  return base::IsUpperRune(base::decode_rune(s).rune);
}

bool isTypeName(std::string_view s) {
  if (!isCapitalized(s)) return false;
  while (!s.empty()) {
    const base::DecodedRune d = base::decode_rune(s);
    if (d.rune != '_' && !base::is_letter_rune(d.rune) && !base::is_digit_rune(d.rune)) return false;
    // A width of 0 would leave the view unchanged and the loop endless, so at least one byte is
    // taken.
    s.remove_prefix(d.width == 0 ? 1 : d.width);
  }
  return true;
}

// Matches the whole word and its case. The set is built on the first call and only read
// afterwards, and its views point to string literals, which last as long as the program.
bool isReservedWord(std::string_view s) {
  static const std::unordered_set<std::string_view> words = {
      // Built-in types and the standard C library's basic typedefs.
      "void", "char", "short", "int", "long", "float", "double", "signed", "unsigned", "bool", "_Bool", "wchar_t",
      "char8_t", "char16_t", "char32_t", "size_t", "ssize_t", "ptrdiff_t", "intptr_t", "uintptr_t", "int8_t",
      "int16_t", "int32_t", "int64_t", "uint8_t", "uint16_t", "uint32_t", "uint64_t", "auto",
      // Statements, operators and declaration keywords.
      "if", "else", "for", "while", "do", "switch", "case", "default", "break", "continue", "return", "goto",
      "sizeof", "alignof", "_Alignof", "typeof", "decltype", "static_assert", "_Static_assert", "const", "volatile",
      "static", "extern", "register", "inline", "struct", "union", "enum", "class", "typedef", "template",
      "typename", "namespace", "using", "new", "delete", "throw", "try", "catch", "operator", "this", "true",
      "false", "nullptr", "public", "private", "protected", "virtual", "explicit", "friend", "constexpr",
      "noexcept", "static_cast", "dynamic_cast", "const_cast", "reinterpret_cast", "co_await", "co_return",
      "co_yield"};
  return words.contains(s);
}

// A word has to be in the general list first, so adding one to cppOnly alone changes nothing.
// "try" is reserved for "cpp" and free for "c", while "sizeof" is reserved in both. Any language
// other than "c" counts as C++.
bool isReservedWord(std::string_view s, std::string_view lang) {
  static const std::unordered_set<std::string_view> cppOnly = {
      "class", "template", "typename", "namespace", "using", "new", "delete", "throw", "try", "catch", "operator",
      "this", "nullptr", "public", "private", "protected", "virtual", "explicit", "friend", "noexcept",
      "static_cast", "dynamic_cast", "const_cast", "reinterpret_cast", "co_await", "co_return", "co_yield",
      "decltype"};
  return isReservedWord(s) && (lang != "c" || !cppOnly.contains(s));
}

// ---- the walk ----

namespace {

// The branches of a C file that only a C++ compiler reads, which the C
// parse left out (cppBranchesLeftOut), parsed alone with the C++ grammar
// and walked as C++ code of the file: a C header's class for its C++
// includers keeps its members and methods.
void appendCppBranches(TSNode cRoot, std::string_view src, std::string_view file, const macroTable& macros,
                       tsutil::SyntaxErrorFiles* syntaxErrors, FactVec& out) {
  const std::vector<TSRange> branches = cppBranchesLeftOut(cRoot, src);
  if (branches.empty()) return;
  std::vector<std::pair<uint32_t, uint32_t>> rest;  // everything else, left out of the C++ parse
  uint32_t at = 0;
  // Collects the gaps between the branches, which must come in order. With 100 bytes and branches
  // at 20–40 and 60–70, the gaps are 0–20, 40–60 and 70–100.
  for (const TSRange& b : branches) {
    if (b.start_byte > at) rest.emplace_back(at, b.start_byte);
    at = b.end_byte;
  }
  if (at < src.size()) rest.emplace_back(at, static_cast<uint32_t>(src.size()));
  const cppGrammar& g = grammarFor("cpp");
  const tsutil::ParsedSource tree = tsutil::ParseWithout(g.language, src, tsutil::RangesOfBytes(src, std::move(rest)));
  if (!tree.ok()) return;
  if (syntaxErrors != nullptr) syntaxErrors->Note(file, tree);
  // The reader gets the whole source and not the branch text, because node offsets are used as
  // positions in the file.
  astWalker w(nodeReader{*g.kinds, src, "cpp"}, file, macros);
  w.walkTree(tree.root());
  for (facts::Fact& f : w.facts) out.push_back(std::move(f));
}

}  // namespace

FactVec extractFileAST(std::string_view src, std::string_view file, std::string_view lang, const macroTable& macros,
                       tsutil::SyntaxErrorFiles* syntaxErrors) {
  const cppGrammar& g = grammarFor(lang);
  // The language is narrowed to "c" or "cpp" here and for the reader below, so the two agree on
  // how the file is read.
  const tsutil::ParsedSource tree = parseCppSource(g, src, lang == "c" ? "c" : "cpp");
  if (!tree.ok()) return {};
  if (syntaxErrors != nullptr) syntaxErrors->Note(file, tree);
  astWalker w(nodeReader{*g.kinds, src, lang == "c" ? "c" : "cpp"}, file, macros);
  w.walkTree(tree.root());
  w.salvageMacroStructAssigns(tree.root());
  // Needs the C tree still alive and runs last, so the facts of the C++ branches follow those the
  // walker already holds.
  if (lang == "c") appendCppBranches(tree.root(), src, file, macros, syntaxErrors, w.facts);
  // The facts are a member of the walker and not a local variable, so without the move a return
  // would copy them.
  return std::move(w.facts);
}

}  // namespace tarvo::cppextractor
