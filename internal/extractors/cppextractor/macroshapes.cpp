// Code that macros hide from the grammar: declarations whose type is a
// macro call, macro calls read as declarations or statements at file
// scope, #define bodies, brace blocks without a function header and field
// assignments outside any function. Every name found becomes a function-
// pointer candidate, which the cross-file passes keep only when it names a
// known function. Also the initializer and template-default references.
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
  if (name.empty() || isAllCapsConst(name)) return;
  const std::string target = global ? resolveGlobalCall(name) : resolveCall(name);
  if (target.empty() || (global && target == funcName)) return;
  addOwnerRelation(cppT().funcPtrCandidate, global ? dir + std::string(globalCallMark) + name : target);
}

void astWalker::emitArgRefs(TSNode args) {
  const cppFieldIds& f = r.fields();
  for (TSNode c : tsutil::NamedChildren(args)) {
    const std::string_view k = r.kind(c);
    if (k == "identifier") {
      emitFuncPtrRef(std::string(r.text(c)));
    } else if (k == "pointer_expression") {
      const TSNode arg = r.field(c, f.argument);
      if (r.kind(arg) == "identifier") emitFuncPtrRef(std::string(r.text(arg)));
    }
  }
}

void astWalker::emitExpandedMacroRefs(std::string_view name, const std::vector<std::string>& args,
                                      std::unordered_set<std::string>* globalNames, bool writtenGlobal) {
  const std::optional<tokenList> tokens = expandCall(name, args, macros);
  if (!tokens) return;
  // A leading "::" (one that follows no name or closing bracket, or the
  // one written before the macro) puts the name after it in the global
  // namespace.
  const tokenList& ts = *tokens;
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
  std::string text;
  for (const token& t : ts) text += t.text;
  for (const std::string& id : allIdents(text)) emitFuncPtrRef(id, global.contains(id));
  if (globalNames != nullptr) globalNames->merge(global);
}

// A function-like macro called in a body (REGISTER_API(Alloc) standing for
// a registration of RM_ ## name): the functions its expansion names are
// used by the function that calls it, and an argument calling a name the
// expansion puts behind "::" calls the global function.
void astWalker::emitMacroCallRefs(TSNode call, std::string_view name, bool writtenGlobal) {
  const auto it = macros.find(name);
  if (it == macros.end() || !it->second.params) return;
  std::vector<std::string> texts;
  std::vector<TSNode> args;
  for (TSNode c : tsutil::NamedChildren(r.field(call, r.fields().arguments))) {
    texts.emplace_back(r.text(c));
    args.push_back(c);
  }
  std::unordered_set<std::string> global;
  emitExpandedMacroRefs(name, texts, &global, writtenGlobal);
  if (global.empty()) return;
  for (TSNode a : args) {
    if (r.kind(a) != "call_expression") continue;
    const TSNode fn = r.field(a, r.fields().function);
    if (r.kind(fn) == "identifier" && global.contains(std::string(r.text(fn)))) {
      globalCallStarts.insert(ts_node_start_byte(a));
    }
  }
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
    if (!ts_node_is_null(name)) emitExpandedMacroRefs(r.text(name), args);
  });
}

bool astWalker::expandMacroDeclaration(TSNode type, TSNode declarator) {
  if (ts_node_is_null(type) || ts_node_is_null(declarator)) return false;
  const auto it = macros.find(r.text(type));
  if (it == macros.end() || !it->second.params) return false;
  const std::string_view k = r.kind(declarator);
  if (k != "parenthesized_declarator" && k != "function_declarator") return false;
  std::vector<std::string> args;
  for (TSNode c : tsutil::Children(declarator)) {
    for (std::string& t : identifierTexts(r, c)) args.push_back(std::move(t));
  }
  withFileScopeOwner([&] { emitExpandedMacroRefs(r.text(type), args); });
  return true;
}

void astWalker::handleFileScopeMacroCall(TSNode stmt) {
  const cppFieldIds& f = r.fields();
  const TSNode call = findChildByKind(r.kinds, stmt, "call_expression");
  const TSNode args = r.field(call, f.arguments);
  if (ts_node_is_null(args)) return;
  withFileScopeOwner([&] {
    emitArgRefs(args);
    const TSNode fn = r.field(call, f.function);
    if (r.kind(fn) != "identifier") return;
    std::vector<std::string> texts;
    for (TSNode c : tsutil::Arguments(args)) texts.emplace_back(r.text(c));
    emitExpandedMacroRefs(r.text(fn), texts);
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
