// Code that macros hide from the grammar: declarations whose type is a
// macro call, macro calls read as declarations or statements at file
// scope, #define bodies, brace blocks without a function header and field
// assignments outside any function. Every name found becomes a function-
// pointer candidate, which the cross-file passes keep only when it names a
// known function. Also the initializer and template-default references.
#include <algorithm>
#include <utility>

#include "internal/base/unicode_case.h"
#include "internal/base/utf8.h"
#include "internal/extractors/cppextractor/texts.h"
#include "internal/extractors/cppextractor/walker.h"
#include "internal/extractors/tsutil/arguments.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::cppextractor {

namespace {

bool isRefSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\\'; }
bool isRefIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isRefIdentChar(char c) { return isRefIdentStart(c) || (c >= '0' && c <= '9'); }

// The identifier and type-identifier texts below the node in document
// order, not descending into them; the skipped node and its subtree are
// left out.
std::vector<std::string> identifierTexts(const nodeReader& r, TSNode root, TSNode skip = TSNode{}) {
  std::vector<std::string> out;
  tsutil::Preorder(root, [&](TSNode n) {
    if (!ts_node_is_null(skip) && ts_node_start_byte(n) == ts_node_start_byte(skip) &&
        ts_node_end_byte(n) == ts_node_end_byte(skip)) {
      return tsutil::Visit::kSkipChildren;
    }
    const std::string_view k = r.kind(n);
    if (k == "identifier" || k == "type_identifier") {
      out.emplace_back(r.text(n));
      return tsutil::Visit::kSkipChildren;
    }
    return tsutil::Visit::kDescend;
  });
  return out;
}

}  // namespace

bool isAllCapsConst(std::string_view s) {
  bool upper = false;
  while (!s.empty()) {
    const base::DecodedRune d = base::decode_rune(s);
    if (base::IsUpperRune(d.rune)) {
      upper = true;
    } else if (d.rune != '_' && !base::is_digit_rune(d.rune)) {
      return false;
    }
    s.remove_prefix(d.width == 0 ? 1 : d.width);
  }
  return upper;
}

bool precededByAssign(std::string_view text, size_t pos) {
  auto skipBack = [&](size_t& i) {
    while (i > 0 && isRefSpace(text[i - 1])) --i;
  };
  size_t i = pos;  // the character looked at is text[i - 1]
  skipBack(i);
  if (i == 0) return false;
  if (text[i - 1] == '&') {
    --i;
    skipBack(i);
    if (i == 0) return false;
  }
  if (text[i - 1] != '=') return false;
  if (i - 1 == 0) return true;
  const char before = text[i - 2];
  for (char c : std::string_view("!%&*+-/<=>^|~")) {
    if (before == c) return false;
  }
  return true;
}

std::vector<std::string> macroFuncRefIdents(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    if (!isRefIdentStart(text[i])) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < text.size() && isRefIdentChar(text[i])) ++i;
    size_t next = i;
    while (next < text.size() && isRefSpace(text[next])) ++next;
    if ((next < text.size() && text[next] == '(') || precededByAssign(text, start)) {
      out.emplace_back(text.substr(start, i - start));
    }
  }
  return out;
}

void astWalker::emitFuncPtrRef(const std::string& name, bool global) {
  if (name.empty() || isAllCapsConst(name) || (!global && shadowedName(name))) return;
  const std::string target = global ? resolveGlobalCall(name) : resolveCall(name);
  if (target.empty() || (global && target == funcName)) return;
  addOwnerRelation(cppT().funcPtrCandidate, global ? dir + std::string(globalCallMark) + name : target);
}

bool astWalker::functionMacroAt(std::string_view name, int line) {
  const macroDef* def = definitionAt(name, line).def;
  return def != nullptr && def->params.has_value();
}

void astWalker::emitArgRefs(TSNode args, const nameSet* kept) {
  const cppFieldIds& f = r.fields();
  const auto emit = [&](TSNode id) {
    std::string name(r.text(id));
    if (kept == nullptr || kept->contains(name)) emitFuncPtrRef(name);
  };
  for (TSNode c : tsutil::NamedChildren(args)) {
    const std::string_view k = r.kind(c);
    if (k == "identifier") {
      emit(c);
    } else if (k == "pointer_expression") {
      const TSNode arg = r.field(c, f.argument);
      if (r.kind(arg) == "identifier") emit(arg);
    }
  }
}

void astWalker::emitExpandedMacroRefs(std::string_view name, const std::vector<std::string>& args, int line,
                                      std::unordered_set<std::string>* globalNames, bool writtenGlobal) {
  const std::optional<tokenList> tokens = expandCall(name, args, definitionsAt(*this, line));
  if (tokens) emitExpansionRefs(*tokens, globalNames, writtenGlobal);
}

namespace {

bool isPlainName(std::string_view s) {
  return !s.empty() && isRefIdentStart(s.front()) && std::all_of(s.begin(), s.end(), isRefIdentChar);
}

// Words that begin a statement, so the name after them is declared by none.
bool beginsStatement(std::string_view word) {
  for (std::string_view k : {"return", "goto", "case", "else", "do", "sizeof", "typeof", "__typeof", "__typeof__",
                             "if", "while", "for", "switch", "throw", "co_return", "delete"}) {
    if (word == k) return true;
  }
  return false;
}

// The names the expansion's own statements declare (`({ struct
// hurd_userlink __link; … &__link … })`): a statement's words, maybe
// pointers, then the name and what ends a declarator. Inside the
// expansion they are its locals, no function's.
nameSet declaredInExpansion(const tokenList& all) {
  std::vector<const token*> ts;
  for (const token& t : all) {
    if (t.kind != tokKind::tokSpace) ts.push_back(&t);
  }
  nameSet out;
  for (size_t i = 0; i + 1 < ts.size(); ++i) {
    const token& name = *ts[i];
    if (name.kind != tokKind::tokIdent) continue;
    const token& next = *ts[i + 1];
    const bool assigns = isPunct(next, "=") && !(i + 2 < ts.size() && isPunct(*ts[i + 2], "="));
    if (!assigns && !isPunct(next, ";") && !isPunct(next, ",") && !isPunct(next, "[")) continue;
    size_t j = i;
    while (j > 0 && isPunct(*ts[j - 1], "*")) --j;
    size_t words = 0;
    bool statement = false;
    while (j > 0 && ts[j - 1]->kind == tokKind::tokIdent) {
      statement = statement || beginsStatement(ts[j - 1]->text);
      --j;
      ++words;
    }
    const bool starts = j == 0 || isPunct(*ts[j - 1], "{") || isPunct(*ts[j - 1], ";") || isPunct(*ts[j - 1], "}");
    if (words > 0 && !statement && starts) out.insert(name.text);
  }
  return out;
}

}  // namespace

void astWalker::emitExpansionRefs(const tokenList& ts, std::unordered_set<std::string>* globalNames,
                                  bool writtenGlobal) {
  // A leading "::" (one that follows no name or closing bracket, or the
  // one written before the macro) puts the name after it in the global
  // namespace.
  std::unordered_set<std::string> global;
  if (writtenGlobal) {
    size_t first = 0;
    while (first < ts.size() && ts[first].kind == tokKind::tokSpace) ++first;
    if (first < ts.size() && ts[first].kind == tokKind::tokIdent) global.insert(ts[first].text);
  }
  const auto isColon = [&](size_t i) { return i < ts.size() && ts[i].kind == tokKind::tokPunct && ts[i].text == ":"; };
  for (size_t i = 0; i + 1 < ts.size(); ++i) {
    if (!isColon(i) || !isColon(i + 1) || isColon(i + 2) || (i > 0 && isColon(i - 1))) continue;
    size_t before = i;
    while (before > 0 && ts[before - 1].kind == tokKind::tokSpace) --before;
    if (before > 0) {
      const token& b = ts[before - 1];
      if (b.kind == tokKind::tokIdent || b.text == ">" || b.text == ")") continue;
    }
    size_t after = i + 2;
    while (after < ts.size() && ts[after].kind == tokKind::tokSpace) ++after;
    if (after < ts.size() && ts[after].kind == tokKind::tokIdent) global.insert(ts[after].text);
  }
  // The names of the expansion, not the words of its literals (`Y(s)`
  // standing for `gettext(u8##s)`): a string names no function, nor does
  // a local the expansion declares, nor a member it reaches through an
  // object (`FormatFileLocation(file, line).c_str()`).
  const nameSet locals = declaredInExpansion(ts);
  const token* before = nullptr;  // the last token but blanks
  const token* twoBefore = nullptr;
  for (const token& t : ts) {
    if (t.kind == tokKind::tokSpace) continue;
    const bool member = before != nullptr && (isPunct(*before, ".") || (isPunct(*before, ">") && twoBefore != nullptr &&
                                                                        isPunct(*twoBefore, "-")));
    if (t.kind == tokKind::tokIdent && isPlainName(t.text) && !locals.contains(t.text) && !member) {
      emitFuncPtrRef(t.text, global.contains(t.text));
    }
    twoBefore = before;
    before = &t;
  }
  if (globalNames != nullptr) globalNames->merge(global);
}

// A function-like macro called (REGISTER_API(Alloc) standing for a
// registration of RM_ ## name): the functions its expansion names are used
// by the code that calls it, and an argument calling a name the expansion
// puts behind "::" calls the global function. A name passed is one where
// the expansion keeps it, or makes a string of it (an alias's
// `.symver __aio_error, …`), not where it only makes part of another name
// (`XX(MKDTEMP, mkdtemp)` pasting `fs__##lc`); where the expansion read a
// definition the repository gives in several ways, every name passed is.
bool astWalker::emitMacroCallRefs(TSNode call, std::string_view name, bool writtenGlobal) {
  const int line = nodeLine(call);
  if (!functionMacroAt(name, line)) return false;
  const TSNode argList = r.field(call, r.fields().arguments);
  std::vector<std::string> texts;
  std::vector<TSNode> args;
  for (TSNode c : tsutil::Arguments(argList)) {
    texts.emplace_back(r.text(c));
    args.push_back(c);
  }
  const definitionsAt inForce(*this, line);
  const std::optional<tokenList> tokens = expandCall(name, texts, inForce);
  if (!tokens) return true;
  nameSet passed;
  for (const token& t : *tokens) {
    if (t.kind == tokKind::tokIdent) {
      passed.insert(t.text);
    } else if (t.kind == tokKind::tokString && t.text.size() > 2 && t.text.front() == '"' && t.text.back() == '"') {
      passed.insert(t.text.substr(1, t.text.size() - 2));
    }
  }
  emitArgRefs(argList, inForce.guessed() ? nullptr : &passed);
  std::unordered_set<std::string> global;
  emitExpansionRefs(*tokens, &global, writtenGlobal);
  if (global.empty()) return true;
  for (TSNode a : args) {
    if (r.kind(a) != "call_expression") continue;
    const TSNode fn = r.field(a, r.fields().function);
    if (r.kind(fn) == "identifier" && global.contains(std::string(r.text(fn)))) {
      globalCallStarts.insert(ts_node_start_byte(a));
    }
  }
  return true;
}

void astWalker::withFileScopeOwner(const std::function<void()>& work) {
  owners.push_back(fileScopeOwner());
  work();
  popOwner();
}

void astWalker::handleMacroTypeSpecifier(TSNode node) {
  withFileScopeOwner([&] {
    const TSNode name = r.field(node, r.fields().name);
    const std::vector<std::string> args = identifierTexts(r, node, name);
    for (const std::string& a : args) emitFuncPtrRef(a);
    if (!ts_node_is_null(name)) emitExpandedMacroRefs(r.text(name), args, nodeLine(node));
  });
}

bool astWalker::expandMacroDeclaration(TSNode type, TSNode declarator) {
  if (ts_node_is_null(type) || ts_node_is_null(declarator)) return false;
  const macroDef* def = definitionAt(r.text(type), nodeLine(type)).def;
  if (def == nullptr || !def->params) return false;
  const std::string_view k = r.kind(declarator);
  if (k != "parenthesized_declarator" && k != "function_declarator") return false;
  std::vector<std::string> args;
  for (TSNode c : tsutil::Children(declarator)) {
    for (std::string& t : identifierTexts(r, c)) args.push_back(std::move(t));
  }
  withFileScopeOwner([&] { emitExpandedMacroRefs(r.text(type), args, nodeLine(type)); });
  return true;
}

void astWalker::handleFileScopeMacroCall(TSNode stmt) {
  const cppFieldIds& f = r.fields();
  const TSNode call = findChildByKind(r.kinds, stmt, "call_expression");
  const TSNode args = r.field(call, f.arguments);
  if (ts_node_is_null(args)) return;
  withFileScopeOwner([&] {
    const TSNode fn = r.field(call, f.function);
    if (r.kind(fn) != "identifier" || !emitMacroCallRefs(call, r.text(fn))) emitArgRefs(args);
  });
}

void astWalker::handleMacroBodyCalls(TSNode def) {
  const TSNode value = r.field(def, r.fields().value);
  if (r.kind(value) != "preproc_arg") return;
  withFileScopeOwner([&] {
    for (const std::string& name : macroFuncRefIdents(r.text(value))) emitFuncPtrRef(name);
  });
}

void astWalker::handleDetachedBody(TSNode block) {
  withFileScopeOwner([&] {
    for (const std::string& name : macroFuncRefIdents(r.text(block))) emitFuncPtrRef(name);
  });
}

void astWalker::emitAssignFuncPtrRef(TSNode assign) {
  const cppFieldIds& f = r.fields();
  if (r.text(r.field(assign, f.op)) != "=") return;
  const TSNode right = r.field(assign, f.right);
  const std::string_view k = r.kind(right);
  if (k == "identifier") {
    emitFuncPtrRef(std::string(r.text(right)));
  } else if (k == "pointer_expression") {
    const TSNode arg = r.field(right, f.argument);
    if (r.kind(arg) == "identifier") emitFuncPtrRef(std::string(r.text(arg)));
  }
}

void astWalker::salvageMacroStructAssigns(TSNode root) {
  const cppFieldIds& f = r.fields();
  std::vector<TSNode> found;
  tsutil::Preorder(root, [&](TSNode n) {
    const std::string_view k = r.kind(n);
    if (k == "function_definition") return tsutil::Visit::kSkipChildren;
    if (k == "assignment_expression" && r.kind(r.field(n, f.left)) == "field_expression") found.push_back(n);
    return tsutil::Visit::kDescend;
  });
  if (found.empty()) return;
  withFileScopeOwner([&] {
    for (TSNode a : found) emitAssignFuncPtrRef(a);
  });
}

void astWalker::walkInitializerRefs(TSNode node) {
  const cppFieldIds& f = r.fields();
  std::vector<TSNode> stack{node};
  while (!stack.empty()) {
    const TSNode n = stack.back();
    stack.pop_back();
    if (ts_node_is_null(n)) continue;
    const std::string_view k = r.kind(n);
    if (k == "identifier") {
      emitFuncPtrRef(std::string(r.text(n)));
      continue;
    }
    if (k == "char_literal" || k == "number_literal" || k == "string_literal" || k == "concatenated_string" ||
        k == "field_designator" || k == "field_identifier" || k == "subscript_designator") {
      continue;
    }
    if (k == "initializer_pair") {
      stack.push_back(r.field(n, f.value));
    } else if (k == "pointer_expression") {
      stack.push_back(r.field(n, f.argument));
    } else {
      const std::vector<TSNode> children = tsutil::Children(n);
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
  }
}

void astWalker::emitTemplateDefaultRefs(TSNode params) {
  const cppFieldIds& f = r.fields();
  withFileScopeOwner([&] {
    tsutil::Preorder(params, [&](TSNode n) {
      if (r.kind(n) != "optional_parameter_declaration") return tsutil::Visit::kDescend;
      tsutil::Preorder(r.field(n, f.defaultValue), [&](TSNode d) {
        if (r.kind(d) == "identifier") emitFuncPtrRef(std::string(r.text(d)));
        return tsutil::Visit::kDescend;
      });
      return tsutil::Visit::kSkipChildren;
    });
  });
}

}  // namespace tarvo::cppextractor
