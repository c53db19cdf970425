// Functions, prototypes, initialised variables and templates.
#include <memory>
#include <optional>
#include <utility>

#include "internal/extractors/cppextractor/calls.h"
#include "internal/extractors/cppextractor/texts.h"
#include "internal/extractors/cppextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::cppextractor {

namespace {

std::string joinScopes(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += "::";
    out += p;
  }
  return out;
}

// The parts of a qualified function name: the namespaces around it, then
// its written scopes and its name.
std::vector<std::string> scopedParts(const std::vector<std::string>& namespaces, const nodeReader::qualifiedName& q) {
  std::vector<std::string> parts = namespaces;
  parts.insert(parts.end(), q.scopes.begin(), q.scopes.end());
  parts.push_back(q.leaf);
  return parts;
}

bool isWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The text holds the word with no letter, digit or "_" on either side.
bool holdsWord(std::string_view text, std::string_view word) {
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const size_t end = at + word.size();
    if ((at == 0 || !isWordByte(text[at - 1])) && (end == text.size() || !isWordByte(text[end]))) return true;
  }
  return false;
}

}  // namespace

void astWalker::handleFunctionDefinition(TSNode node) {
  const cppTexts& T = cppT();
  const cppFieldIds& f = r.fields();
  const auto [fd, d] = r.findFunctionHead(r.field(node, f.declarator));
  if (ts_node_is_null(fd)) {
    // A brace block after something that declares no function.
    const TSNode body = r.field(node, f.body);
    if (!ts_node_is_null(body)) handleDetachedBody(body);
    return;
  }
  if (ts_node_is_null(d)) return;
  std::string qualified, receiver, leaf;
  std::vector<std::string> scopes;
  if (r.kind(d) == "qualified_identifier") {
    nodeReader::qualifiedName q = r.splitQualified(d);
    if (q.leaf.empty()) return;
    qualified = joinScopes(scopedParts(namespaces, q));
    if (!q.scopes.empty()) receiver = q.scopes.back();
    leaf = std::move(q.leaf);
    scopes = std::move(q.scopes);
  } else {
    std::optional<std::string> written = macroWrittenName(d);
    if (written && written->empty()) {
      // A macro writes a name no one can tell: no function of a made-up
      // name, the body's references stay the file's.
      const TSNode body = r.field(node, f.body);
      if (!ts_node_is_null(body)) handleDetachedBody(body);
      return;
    }
    leaf = written ? std::move(*written) : r.declaratorLeafName(d);
    if (leaf.empty() || isReservedWord(leaf, r.lang)) return;
    qualified = scopePrefix() + leaf;
    if (!classes.empty()) receiver = classes.back();
  }
  facts::Fact sym = newSymbol(std::move(qualified), receiver.empty() ? "function" : "method", node);
  sym.SetProp(T.hasBody, true);
  if (!receiver.empty()) sym.SetProp(T.receiver, base::Str(receiver));
  applyFuncQualifiers(sym, node, fd);
  const std::string fullName(sym.name);
  const int index = append(std::move(sym));
  noteParameters(fullName, fd);
  owners.push_back(index);
  // While the body of an out-of-line definition is walked, the written
  // scopes are its classes, so unqualified calls to sibling methods of the
  // last scope resolve into it.
  for (size_t i = 0; i < scopes.size(); ++i) {
    classes.push_back(scopes[i]);
    std::optional<nameSet> methods;
    if (i + 1 == scopes.size()) {
      if (auto it = fileMethods.find(scopes[i]); it != fileMethods.end()) methods = it->second;
    }
    classMethods.push_back(std::move(methods));
  }
  // The enclosing body's state comes back once this body is done.
  struct savedBody {
    std::shared_ptr<cppBodyMetrics> metrics;
    int loopDepth, scalingDepth, nonConstDepth;
    std::string funcName, funcShort;
    receiverTypeMap receiverTypes;
    std::vector<TSNode> pendingFuncs;
    int localClassDepth;
    std::vector<nameSet> localScopes;
  };
  auto saved = std::make_shared<savedBody>(savedBody{std::move(metrics), loopDepth, scalingDepth, nonConstDepth,
                                                     std::move(funcName), std::move(funcShort),
                                                     std::move(receiverTypes), std::move(pendingFuncs),
                                                     localClassDepth, std::move(localScopes)});
  metrics = std::make_shared<cppBodyMetrics>();
  loopDepth = scalingDepth = nonConstDepth = 0;
  funcName = fullName;
  funcShort = std::move(leaf);
  receiverTypes.clear();
  pendingFuncs.clear();
  localClassDepth = 0;
  localScopes.clear();
  declareParameters(fd);
  const size_t pushedScopes = scopes.size();
  scheduleLeave([this, saved, index, pushedScopes, own = parametersOf(r, fd)] {
    std::vector<TSNode> pending = std::move(pendingFuncs);
    pendingFuncs = std::move(saved->pendingFuncs);
    localClassDepth = saved->localClassDepth;
    writeMetrics(facts[static_cast<size_t>(index)], *metrics);
    if (!metrics->selfCallArities.empty()) {
      pendingRecursion_.push_back({index, funcName, own, std::move(metrics->selfCallArities)});
    }
    metrics = std::move(saved->metrics);
    loopDepth = saved->loopDepth;
    scalingDepth = saved->scalingDepth;
    nonConstDepth = saved->nonConstDepth;
    funcName = std::move(saved->funcName);
    funcShort = std::move(saved->funcShort);
    receiverTypes = std::move(saved->receiverTypes);
    localScopes = std::move(saved->localScopes);
    classes.resize(classes.size() - pushedScopes);
    classMethods.resize(classMethods.size() - pushedScopes);
    popOwner();
    // Definitions the parser nested in this body come out at the scope
    // enclosing it, after it.
    scheduleChildren(pending, [&](TSNode p) { scheduleDecl(p); });
  });
  const TSNode body = r.field(node, f.body);
  if (!ts_node_is_null(body)) {
    receiverTypes = collectExplicitReceiverTypes(r, fd, body);
    scheduleCalls(body);
  }
}

void astWalker::handleDeclaration(TSNode node) {
  const cppFieldIds& f = r.fields();
  const TSNode type = r.field(node, f.type);
  const std::string_view tk = r.kind(type);
  declareFileVariables(node);
  auto rest = [this, node] {
    if (handleVarInitializers(node)) return;
    // Each prototype of the declaration (`extern int f (void), g (void);`),
    // the first at the declaration's line, the others at their own; of a
    // declaration with an error only the first, as error recovery makes
    // declarators of what follows (macro calls in an initializer).
    const std::vector<TSNode> declarators = r.fieldChildren(node, r.fields().declarator);
    for (size_t i = 0; i < declarators.size() && (i == 0 || !ts_node_has_error(node)); ++i) {
      handlePrototype(node, declarators[i], i == 0 ? node : declarators[i]);
    }
  };
  // A definition nested in the declaration is walked first, its members
  // included; the declaration's own declarators follow it.
  if (tk == "enum_specifier") {
    handleEnum(type);
  } else if (tk == "macro_type_specifier") {
    handleMacroTypeSpecifier(type);
  } else if (tk == "type_identifier" && expandMacroDeclaration(type, r.field(node, f.declarator))) {
    return;
  } else if (tk == "class_specifier" || tk == "struct_specifier" || tk == "union_specifier") {
    scheduleLeave(std::move(rest));
    handleClassLike(type, tk == "class_specifier" ? "class" : "struct");
    return;
  }
  rest();
}

void astWalker::handlePrototype(TSNode node, TSNode declarator, TSNode at) {
  const cppTexts& T = cppT();
  const auto [fd, d] = r.findFunctionHead(declarator);
  if (ts_node_is_null(d)) return;
  std::string qualified, receiver;
  if (r.kind(d) == "qualified_identifier") {
    nodeReader::qualifiedName q = r.splitQualified(d);
    if (q.leaf.empty()) return;
    const std::vector<std::string> parts = scopedParts(namespaces, q);
    if (parts.size() > 1) receiver = parts[parts.size() - 2];
    qualified = joinScopes(parts);
  } else {
    std::optional<std::string> written = macroWrittenName(d);
    const std::string leaf = written ? std::move(*written) : r.declaratorLeafName(d);
    if (leaf.empty() || isReservedWord(leaf, r.lang)) return;
    qualified = scopePrefix() + leaf;
    if (!classes.empty()) receiver = classes.back();
  }
  facts::Fact sym = newSymbol(std::move(qualified), receiver.empty() ? "function" : "method", at);
  if (!receiver.empty()) sym.SetProp(T.receiver, base::Str(receiver));
  applyFuncQualifiers(sym, node, fd);
  noteParameters(std::string(sym.name), fd);
  append(std::move(sym));
}

bool astWalker::handleVarInitializers(TSNode node) {
  const cppFieldIds& f = r.fields();
  const bool isConst = r.declTypePrefix(node).find("const") != std::string_view::npos;
  bool any = false;
  const std::vector<TSNode> declarators = r.fieldChildren(node, f.declarator);
  for (TSNode d : declarators) {
    if (r.kind(d) != "init_declarator" || ts_node_is_null(r.field(d, f.value))) continue;
    any = true;
    // A name a macro call writes (`__thread int CONCAT (v, N) = 4;`), read
    // as a function declarator with a value.
    const TSNode target = r.field(d, f.declarator);
    std::optional<std::string> written = macroWrittenName(target);
    if (written && written->empty()) {
      // No one can tell the name: the value's references stay the file's.
      withFileScopeOwner([&] { walkInitializerRefs(r.field(d, f.value)); });
      continue;
    }
    const std::string leaf = written ? std::move(*written) : r.declaratorLeafName(target);
    if (leaf.empty() || isReservedWord(leaf, r.lang)) continue;
    owners.push_back(append(newSymbol(scopePrefix() + leaf, isConst ? "constant" : "variable", node)));
    walkInitializerRefs(r.field(d, f.value));
    popOwner();
  }
  return any;
}

void astWalker::handleTemplate(TSNode node) {
  TSNode decl{};
  for (TSNode c : tsutil::NamedChildren(node)) {
    if (r.kind(c) == "template_parameter_list") {
      emitTemplateDefaultRefs(c);
    } else {
      decl = c;
    }
  }
  if (ts_node_is_null(decl)) return;
  const size_t before = facts.size();
  scheduleLeave([this, before] {
    for (size_t i = before; i < facts.size(); ++i) facts[i].SetProp(cppT().templated, true);
  });
  scheduleDecl(decl);
}

std::string_view astWalker::signatureText(TSNode node) const {
  const TSNode body = r.field(node, r.fields().body);
  const uint32_t start = ts_node_start_byte(node);
  const uint32_t end = ts_node_is_null(body) ? ts_node_end_byte(node) : ts_node_start_byte(body);
  if (end <= start || end > r.src.size()) return {};
  return r.src.substr(start, end - start);
}

void astWalker::applyFuncQualifiers(facts::Fact& sym, TSNode node, TSNode fd) const {
  const cppTexts& T = cppT();
  const std::string_view sig = signatureText(node);
  // The words, not a name holding them (`uv__static_assert`, `static_cast`).
  if (holdsWord(sig, "static")) {
    sym.SetProp(T.staticKey, true);
    if (r.lang == "c") sym.SetProp(T.exported, false);
  }
  if (holdsWord(sig, "virtual")) sym.SetProp(T.virtualKey, true);
  if (ts_node_is_null(fd)) return;
  const TSNode params = r.field(fd, r.fields().parameters);
  if (ts_node_is_null(params)) return;
  const uint32_t after = ts_node_end_byte(params);
  for (TSNode c : tsutil::Children(fd)) {
    if (r.kind(c) == "type_qualifier" && ts_node_start_byte(c) >= after && r.text(c) == "const") {
      sym.SetProp(T.constKey, true);
    }
  }
}

}  // namespace tarvo::cppextractor
