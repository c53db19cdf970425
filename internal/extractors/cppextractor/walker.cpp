#include "internal/extractors/cppextractor/walker.h"

#include <algorithm>
#include <memory>

#include <utility>

#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/extractors/cppextractor/texts.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::cppextractor {

namespace {

// Words that stand where a misread function name stands when the grammar
// takes a statement or macro use followed by a block for a definition.
bool isStatementKeyword(std::string_view name) {
  for (std::string_view k : {"if", "else", "for", "while", "do", "switch", "case", "return", "catch", "sizeof",
                             "defined"}) {
    if (name == k) return true;
  }
  return false;
}

bool isErrorRegionKind(std::string_view k) {
  for (std::string_view e : {"ERROR", "preproc_if", "preproc_ifdef", "preproc_elif", "preproc_elifdef", "preproc_else",
                             "preproc_include", "enum_specifier", "class_specifier", "struct_specifier",
                             "union_specifier", "function_definition", "namespace_definition",
                             "template_declaration", "linkage_specification"}) {
    if (k == e) return true;
  }
  return false;
}

bool isStructuralKind(std::string_view k) {
  for (std::string_view e : {"class_specifier", "struct_specifier", "union_specifier", "enum_specifier",
                             "function_definition", "namespace_definition", "template_declaration",
                             "linkage_specification"}) {
    if (k == e) return true;
  }
  return false;
}

}  // namespace

astWalker::astWalker(nodeReader reader, std::string_view f, const macroTable& m)
    : r(reader), file(f), dir(base::path::dir(f)), macros(m) {}

void astWalker::walkDeclList(TSNode node) {
  if (ts_node_is_null(node)) return;
  scheduleChildren(tsutil::Children(node), [&](TSNode c) { scheduleDecl(c); });
}

void astWalker::drain() {
  while (!steps_.empty()) {
    step s = std::move(steps_.back());
    steps_.pop_back();
    switch (s.what) {
      case step::op::decl: walkDecl(s.node); break;
      case step::op::member: walkClassMember(s.node); break;
      case step::op::calls: walkForCalls(s.node); break;
      case step::op::lambdaSubtree: walkCppLambdaSubtree(s.node, s.lambda); break;
      case step::op::leave: s.leave(); break;
    }
  }
}

void astWalker::walkTree(TSNode root) {
  fileMethods = r.buildFileMethodIndex(root);
  walkDeclList(root);
  drain();
  settleRecursion();
}

std::string astWalker::scopePrefix() const {
  std::string out;
  for (const std::string& n : namespaces) out += n + "::";
  for (const std::string& c : classes) out += c + "::";
  return out;
}

int astWalker::fileScopeOwner() {
  if (moduleIdx < 0) {
    const cppTexts& T = cppT();
    facts::Fact m;
    m.kind = T.module;
    m.name = dir;
    m.file = m.name;
    m.SetProp(T.language, base::Str(r.lang));
    moduleIdx = append(std::move(m));
  }
  return moduleIdx;
}

facts::Fact astWalker::newSymbol(std::string qualified, std::string_view symbolKind, TSNode node) const {
  const cppTexts& T = cppT();
  facts::Fact f;
  f.kind = T.symbol;
  f.name = dir + "." + qualified;
  f.file = file;
  f.line = nodeLine(node);
  f.SetProp(T.symbolKind, base::Str(symbolKind));
  f.SetProp(T.exported, true);
  f.SetProp(T.language, base::Str(r.lang));
  f.AddRelation(T.declares, base::Str(dir));
  return f;
}

int astWalker::append(facts::Fact f) {
  facts.push_back(std::move(f));
  return static_cast<int>(facts.size()) - 1;
}

void astWalker::walkDecl(TSNode node) {
  if (ts_node_is_null(node)) return;
  const std::string_view k = r.kind(node);
  if (errorDepth > 0) {
    if (k == "declaration" || k == "type_definition" || k == "alias_declaration" || k == "compound_statement" ||
        k == "expression_statement" || k == "static_assert_declaration") {
      return;
    }
    if (k == "function_definition" && isMisreadStatement(node, false)) return;
    if (isStructuralKind(k)) {
      // A whole definition inside a region that failed to parse is walked
      // as at file scope; the region's depth comes back once it is done.
      const int saved = errorDepth;
      errorDepth = 0;
      scheduleLeave([this, saved] { errorDepth = saved; });
      dispatch(node, k);
      return;
    }
  }
  dispatch(node, k);
}

void astWalker::dispatch(TSNode node, std::string_view k) {
  if (k == "ERROR") {
    walkErrorRegion(node);
  } else if (k == "preproc_if" || k == "preproc_ifdef" || k == "preproc_elif" || k == "preproc_elifdef" ||
             k == "preproc_else") {
    walkGuardChildren(node);
  } else if (k == "preproc_include") {
    handleInclude(node);
  } else if (k == "namespace_definition") {
    handleNamespace(node);
  } else if (k == "linkage_specification") {
    // A function defined with a linkage of its own (`extern "C" int
    // LLVMFuzzerTestOneInput(…) {…}`, a C callback of a C++ library) is
    // this repository's function; a lone prototype so is one of another
    // library and declares nothing.
    if (const TSNode def = findChildByKind(r.kinds, node, "function_definition"); !ts_node_is_null(def)) {
      scheduleDecl(def);
    } else {
      walkDeclList(findChildByKind(r.kinds, node, "declaration_list"));
    }
  } else if (k == "friend_declaration") {
    // A friend under a template head (`template <typename A> friend S&
    // operator+=(S& s, A const& a) {…}`) is read as one without it.
    walkFriend(node);
  } else if (k == "class_specifier") {
    handleClassLike(node, "class");
  } else if (k == "struct_specifier" || k == "union_specifier") {
    handleClassLike(node, "struct");
  } else if (k == "enum_specifier") {
    handleEnum(node);
  } else if (k == "type_definition") {
    handleTypedef(node);
  } else if (k == "alias_declaration") {
    handleUsing(node);
  } else if (k == "function_definition") {
    handleFunctionDefinition(node);
  } else if (k == "template_declaration") {
    handleTemplate(node);
  } else if (k == "declaration") {
    handleDeclaration(node);
  } else if (k == "preproc_def" || k == "preproc_function_def") {
    handleMacroBodyCalls(node);
  } else if (k == "compound_statement") {
    handleDetachedBody(node);
  } else if (k == "expression_statement") {
    handleFileScopeMacroCall(node);
  } else if (k == "static_assert_declaration") {
    owners.push_back(fileScopeOwner());
    scheduleLeave([this] { popOwner(); });
    scheduleCalls(node);
  }
}

void astWalker::walkErrorRegion(TSNode node) {
  const std::vector<TSNode> children = tsutil::Children(node);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (!isErrorRegionKind(r.kind(*it))) continue;
    scheduleLeave([this] { --errorDepth; });
    scheduleDecl(*it);
    scheduleLeave([this] { ++errorDepth; });
  }
}

void astWalker::walkGuardChildren(TSNode node, bool members) {
  const cppFieldIds& f = r.fields();
  const TSNode name = r.field(node, f.name), condition = r.field(node, f.condition);
  std::vector<TSNode> kept;
  for (TSNode c : tsutil::Children(node)) {
    if ((!ts_node_is_null(name) && ts_node_eq(c, name)) || (!ts_node_is_null(condition) && ts_node_eq(c, condition))) {
      continue;
    }
    kept.push_back(c);
  }
  if (members) {
    scheduleChildren(kept, [&](TSNode c) { scheduleMember(c); });
  } else {
    scheduleChildren(kept, [&](TSNode c) { scheduleDecl(c); });
  }
}

bool astWalker::isMisreadStatement(TSNode fn, bool defaultAnswer) const {
  const cppFieldIds& f = r.fields();
  const auto [fd, nameNode] = r.findFunctionHead(r.field(fn, f.declarator));
  if (ts_node_is_null(fd)) return defaultAnswer;
  // A conversion operator has no return type.
  if (!ts_node_is_null(r.castOperatorOf(nameNode))) return false;
  const std::string name = r.declaratorLeafName(nameNode);
  if (isStatementKeyword(name)) return true;
  const TSNode type = r.field(fn, f.type);
  if (ts_node_is_null(type)) return name.find("::") == std::string::npos;
  if (r.kind(type) == "macro_type_specifier") return true;
  const TSNode params = r.field(fd, f.parameters);
  if (ts_node_is_null(params)) return false;
  bool oldStyle = false;
  for (TSNode c : tsutil::Children(fn)) {
    if (r.kind(c) == "declaration") oldStyle = true;
  }
  int real = 0, bare = 0;
  for (TSNode c : tsutil::Children(params)) {
    const std::string_view k = r.kind(c);
    if (k == "comment" || k == "variadic_parameter" || k == "optional_parameter_declaration" ||
        k == "variadic_parameter_declaration") {
      ++real;
    } else if (k == "identifier" && ts_node_is_named(c)) {
      if (!oldStyle) return true;
      ++real;
    } else if (k == "parameter_declaration") {
      if (ts_node_is_null(r.field(c, f.declarator)) && r.kind(r.field(c, f.type)) == "type_identifier") {
        ++bare;
      } else {
        ++real;
      }
    } else if (ts_node_is_named(c)) {
      return true;
    }
  }
  return bare > 0 && real == 0;
}

void astWalker::handleNamespace(TSNode node) {
  const cppFieldIds& f = r.fields();
  size_t pushed = 0;
  const std::string_view name = r.text(r.field(node, f.name));
  size_t start = 0;
  while (start <= name.size() && !name.empty()) {
    const size_t sep = name.find("::", start);
    const std::string part(trimmedText(name.substr(start, sep == std::string_view::npos ? sep : sep - start)));
    if (!part.empty()) {
      namespaces.push_back(part);
      ++pushed;
    }
    if (sep == std::string_view::npos) break;
    start = sep + 2;
  }
  scheduleLeave([this, pushed] { namespaces.resize(namespaces.size() - pushed); });
  walkDeclList(r.field(node, f.body));
}

void astWalker::handleClassLike(TSNode node, std::string_view kind) {
  const cppTexts& T = cppT();
  const cppFieldIds& f = r.fields();
  const TSNode nameNode = r.field(node, f.name);
  if (ts_node_is_null(nameNode)) return;
  std::string name = simpleTypeName(r.text(nameNode));
  const TSNode body = r.field(node, f.body);
  if (name.empty() || ts_node_is_null(body)) return;
  // A macro after the class's name (`class scheduler_operation
  // BOOST_ASIO_INHERIT_TRACKED_HANDLER {`) is taken for the name; the
  // word before it is the name. An object-like macro the repository
  // defines as no name (empty, an attribute) is never the name (`struct
  // PACKED_STRUCTURE { … } v1;` is anonymous).
  const macroDef* defined = definitionAt(name, nodeLine(nameNode)).def;
  bool attribute = defined != nullptr && !defined->params;
  if (attribute) {
    const std::string_view body = trimmedText(defined->body);
    // An expression in parentheses (glibc's `#define rpc_createerr
    // (*__rpc_thread_createerr ())`, for the variable of the struct's name)
    // is no attribute.
    attribute = body.empty() || (body[0] != '(' && !std::all_of(body.begin(), body.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }));
  }
  if (attribute || isMacroName(name)) {
    const std::string macro = name;
    std::string_view head = r.src.substr(ts_node_start_byte(node), ts_node_start_byte(nameNode) - ts_node_start_byte(node));
    while (!head.empty() && (head.back() == ' ' || head.back() == '\t' || head.back() == '\n' || head.back() == '\r')) {
      head.remove_suffix(1);
    }
    size_t word = head.size();
    auto nameByte = [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    while (word > 0 && nameByte(head[word - 1])) --word;
    const std::string_view before = head.substr(word);
    if (!before.empty() && !isReservedWord(before) && before != "class" && before != "struct" && before != "union" &&
        !(before[0] >= '0' && before[0] <= '9') && !isMacroName(before)) {
      name = std::string(before);
    }
    if (attribute && name == macro) return;
  }
  facts::Fact sym = newSymbol(scopePrefix() + name, kind, node);
  if (r.kind(node) == "union_specifier") sym.SetProp(T.unionKey, true);
  for (const std::string& b : r.baseClassNames(node)) sym.AddRelation(T.implements, base::Str(b));
  owners.push_back(append(std::move(sym)));
  classes.push_back(name);
  classMethods.emplace_back(r.collectMethodNames(body));
  scheduleLeave([this] {
    classes.pop_back();
    classMethods.pop_back();
    popOwner();
  });
  walkClassBody(body);
}

void astWalker::walkClassBody(TSNode body) {
  scheduleChildren(tsutil::Children(body), [&](TSNode c) { scheduleMember(c); });
}

void astWalker::walkClassMember(TSNode node) {
  const std::string_view k = r.kind(node);
  if (k == "field_declaration") {
    handleFieldDeclaration(node);
  } else if (k == "declaration" && !ts_node_is_null(r.castOperatorOf(r.field(node, r.fields().declarator)))) {
    // The grammar reads a conversion operator's prototype in a class body
    // (`operator std::string() const;`) as a declaration.
    handleFieldDeclaration(node);
  } else if (k == "friend_declaration") {
    walkFriend(node);
  } else if (k == "preproc_if" || k == "preproc_ifdef" || k == "preproc_elif" || k == "preproc_elifdef" ||
             k == "preproc_else") {
    // Members under a conditional are members like the others (`#ifdef
    // __USE_XOPEN2K8 struct timespec st_atim; #else __time_t st_atime;
    // #endif`): every branch is read, as at file scope.
    walkGuardChildren(node, true);
  } else if (k == "function_definition" || k == "template_declaration" || k == "class_specifier" ||
             k == "struct_specifier" || k == "union_specifier" || k == "enum_specifier" || k == "type_definition" ||
             k == "alias_declaration") {
    // Definitions in a class body are handled as at namespace scope;
    // everything else there (access specifiers, declarations, static
    // assertions) is not.
    dispatch(node, k);
  }
}

void astWalker::handleEnum(TSNode node) {
  // A table its enumerators are read from (`#include "databases.def"`).
  includesInList(r.field(node, r.fields().body));
  const std::string name = simpleTypeName(r.text(r.field(node, r.fields().name)));
  if (name.empty()) return;
  facts::Fact sym = newSymbol(scopePrefix() + name, "enum", node);
  if (r.isScopedEnum(node)) sym.SetProp(cppT().scoped, true);
  append(std::move(sym));
}

// A function a class befriends is no member: defined in the class body
// (`friend Expr operator+(Index a, const Expr& b) { … }`), it is a free
// function of the enclosing namespace, and its body has no object whose
// methods a bare call would reach.
void astWalker::walkFriend(TSNode node) {
  auto outer = std::make_shared<std::vector<std::string>>(std::move(classes));
  classes.clear();
  classMethods.emplace_back();
  scheduleLeave([this, outer] {
    classes = std::move(*outer);
    classMethods.pop_back();
  });
  walkDeclList(node);
}

void astWalker::handleFieldDeclaration(TSNode node) {
  const cppTexts& T = cppT();
  const cppFieldIds& f = r.fields();
  const std::string receiver = classes.empty() ? std::string() : classes.back();
  if (!ts_node_is_null(r.findFunctionHead(r.field(node, f.declarator)).declarator)) {
    // Each method of the member (`int (*open) (void), (*close) (void);`),
    // the first at the member's line, the others at their own; of a member
    // with an error only the first (see handleDeclaration).
    const std::vector<TSNode> declarators = r.fieldChildren(node, f.declarator);
    for (size_t i = 0; i < declarators.size() && (i == 0 || !ts_node_has_error(node)); ++i) {
      const auto [fd, name] = r.findFunctionHead(declarators[i]);
      const std::string leaf = ts_node_is_null(fd) ? std::string() : r.declaratorLeafName(name);
      if (leaf.empty() || isReservedWord(leaf, r.lang)) continue;
      facts::Fact sym = newSymbol(scopePrefix() + leaf, "method", i == 0 ? node : declarators[i]);
      sym.SetProp(T.receiver, base::Str(receiver));
      applyFuncQualifiers(sym, node, fd);
      noteParameters(std::string(sym.name), fd);
      append(std::move(sym));
    }
    return;
  }
  auto members = [this, node, receiver] {
    const cppTexts& T = cppT();
    const bool isConst = r.declTypePrefix(node).find("const") != std::string_view::npos;
    const std::vector<TSNode> declarators = r.fieldChildren(node, r.fields().declarator);
    for (TSNode d : declarators) {
      const std::string leaf = r.declaratorLeafName(d);
      if (leaf.empty() || isReservedWord(leaf, r.lang)) continue;
      facts::Fact sym = newSymbol(scopePrefix() + leaf, isConst ? "constant" : "variable", node);
      sym.SetProp(T.receiver, base::Str(receiver));
      append(std::move(sym));
    }
  };
  // A type defined in the member (`enum op_types { … };`, `struct node
  // { … } head;`) is the class's nested type, walked with its members
  // before the data members it declares.
  const TSNode type = r.field(node, f.type);
  const std::string_view tk = r.kind(type);
  if (tk == "enum_specifier") {
    handleEnum(type);
  } else if ((tk == "class_specifier" || tk == "struct_specifier" || tk == "union_specifier") &&
             !ts_node_is_null(r.field(type, f.body))) {
    // The members of an anonymous union or struct that declares nothing
    // (`union { int int_value; double double_value; };`) are the class's.
    if (ts_node_is_null(r.field(type, f.name)) && r.fieldChildren(node, f.declarator).empty()) {
      walkClassBody(r.field(type, f.body));
      return;
    }
    scheduleLeave(std::move(members));
    handleClassLike(type, tk == "class_specifier" ? "class" : "struct");
    return;
  }
  members();
}

void astWalker::handleTypedef(TSNode node) {
  TSNode declarator = r.field(node, r.fields().declarator);
  std::string leaf = r.declaratorLeafName(declarator);
  // The grammar knows the usual names of the C library as built-in types,
  // so the header that defines one (`typedef __ssize_t ssize_t;`, `typedef
  // unsigned int uint32_t;`) names it by a primitive type.
  while (leaf.empty() && (r.kind(declarator) == "pointer_declarator" || r.kind(declarator) == "array_declarator")) {
    declarator = r.field(declarator, r.fields().declarator);
  }
  if (leaf.empty() && r.kind(declarator) == "primitive_type") leaf = std::string(r.text(declarator));
  if (!leaf.empty()) emitTypeAlias(leaf, node);
}

void astWalker::handleUsing(TSNode node) {
  const std::string name = simpleTypeName(r.text(r.field(node, r.fields().name)));
  if (!name.empty()) emitTypeAlias(name, node);
}

void astWalker::emitTypeAlias(const std::string& name, TSNode node) {
  append(newSymbol(scopePrefix() + name, "type", node));
}

void astWalker::handleInclude(TSNode node) {
  const TSNode path = r.field(node, r.fields().path);
  const std::string_view k = r.kind(path);
  if (k == "string_literal") {
    emitInclude(node, r.text(path), "quoted");
  } else if (k == "system_lib_string") {
    emitInclude(node, r.text(path), "angle");
  }
}

void astWalker::includesInList(TSNode list) {
  for (TSNode c : tsutil::NamedChildren(list)) {
    if (std::string_view(ts_node_type(c)) != "preproc_call" || ts_node_named_child_count(c) != 2) continue;
    std::string_view directive = r.text(ts_node_named_child(c, 0));
    directive.remove_prefix(std::min<size_t>(1, directive.size()));  // "#", maybe blanks before the name
    const std::string_view arg = base::trim_space(r.text(ts_node_named_child(c, 1)));
    if (base::trim_space(directive) != "include" || arg.size() < 2) continue;
    if (arg.front() == '"' && arg.back() == '"') emitInclude(c, arg, "quoted");
    if (arg.front() == '<' && arg.back() == '>') emitInclude(c, arg, "angle");
  }
}

void astWalker::emitInclude(TSNode node, std::string_view include, std::string_view style) {
  const cppTexts& T = cppT();
  auto isQuote = [](char c) { return c == '"' || c == '<' || c == '>'; };
  while (!include.empty() && isQuote(include.front())) include.remove_prefix(1);
  while (!include.empty() && isQuote(include.back())) include.remove_suffix(1);
  if (include.empty()) return;
  facts::Fact dep;
  dep.kind = T.dependency;
  dep.name = dir + " -> " + std::string(include);
  dep.file = file;
  dep.line = nodeLine(node);
  dep.SetProp(T.language, base::Str(r.lang));
  dep.SetProp(T.include, include);
  dep.SetProp(T.includeStyle, style);
  dep.SetProp(T.source, T.internal);
  dep.AddRelation(T.imports, base::Str(include));
  append(std::move(dep));
}

}  // namespace tarvo::cppextractor
