// The declaration walk of one Kotlin file: imports, classes, interfaces,
// objects, functions, top-level properties and type aliases become facts,
// with their supertypes and injections; bodies go to the body walk.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/utf8.h"
#include "internal/extractors/jvmsrc/jvmsrc.h"
#include "internal/extractors/kotlinextractor/pipeline.h"
#include "internal/extractors/kotlinextractor/walker.h"
#include "internal/facts/annotations.h"

namespace tarvo::kotlinextractor {

namespace {

bool declHas(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

bool declWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The word stands in the text with no word character on either side.
bool declHasWord(std::string_view text, std::string_view word) {
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool before = at > 0 && declWordChar(text[at - 1]);
    const size_t end = at + word.size();
    const bool after = end < text.size() && declWordChar(text[end]);
    if (!before && !after) return true;
  }
  return false;
}

// A declaration's modifiers text and annotation names.
struct declModifiers {
  std::string_view text;
  StringList annotations;
};

declModifiers declModifiersOf(TSNode declaration, std::string_view src) {
  const TSNode mods = findChildByKind(declaration, kotlinK().modifiers);
  return declModifiers{kotlinText(mods, src), annotationNames(mods, src)};
}

bool declHasAnnotation(const StringList& annotations, std::string_view name) {
  for (const std::string& a : annotations) {
    if (a == name) return true;
  }
  return false;
}

std::string declJoinComma(const StringList& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

}  // namespace

bool kotlinHidden(std::string_view modifiersText) {
  return declHasWord(modifiersText, "private") || declHasWord(modifiersText, "internal");
}

std::string astWalker::classPath(std::string_view name) const {
  std::string out = kotlinJoinDots(classStack);
  if (!out.empty()) out += '.';
  out += name;
  return out;
}

facts::Fact astWalker::symbolFact(std::string_view name, TSNode node, std::string_view modifiersText) const {
  const kotlinTexts& T = kotlinT();
  facts::Fact f;
  f.kind = T.symbol;
  f.name = dir + "." + std::string(name);
  f.file = fileText;
  f.line = kotlinLine(node);
  f.AddRelation(T.declares, dirText);
  kotlinSetProp(f, T.exported, !kotlinHidden(modifiersText));
  kotlinSetProp(f, T.language, T.kotlin);
  return f;
}

void astWalker::addRelation(const base::Str& kind, std::string_view target) {
  if (!owners.empty()) facts[owners.back()].AddRelation(kind, target);
}

void astWalker::walkSourceFile(TSNode root) {
  pushChildren(kotlinStep::topLevel, root, false);
  drain();
}

void astWalker::dispatchTopLevel(TSNode node) {
  const kotlinKindSets& k = kotlinK();
  const TSSymbol sym = ts_node_symbol(node);
  if (!ts_node_is_named(node)) return;
  std::optional<carriedAnnotations> pending = std::move(carried);
  carried.reset();
  // The grammar sometimes reads the annotations of a declaration as an
  // expression of their own before it (@Module then @InstallIn(X::class)
  // on the lines above an object): they are handed to the declaration that
  // follows.
  if (k.annotated_expression.Has(sym)) {
    // Only annotations, nested, with at most the argument list of the last
    // one left over: anything else is code the grammar took in with them,
    // which the read-back parse could not recover, and no declaration
    // follows to take them.
    annotationChain chain = readAnnotationChain(node, src);
    if (ts_node_is_null(chain.code) && !chain.names.empty()) {
      // Annotations read as several such expressions, one a line, all go
      // to the declaration after the last, from the first one's line.
      if (pending) {
        chain.names.insert(chain.names.begin(), pending->names.begin(), pending->names.end());
        carried = carriedAnnotations{std::move(chain.names), pending->line};
      } else {
        carried = carriedAnnotations{std::move(chain.names), kotlinLine(node)};
      }
    }
    return;
  }
  if (pending && (k.class_declaration.Has(sym) || k.object_declaration.Has(sym) || k.function_declaration.Has(sym))) {
    carried = std::move(pending);
  }
  // What the parser could not place stays in an error node: its imports
  // and intact declarations are dispatched as the file's own.
  if (ts_node_is_error(node)) {
    pushChildren(kotlinStep::topLevel, node, false);
  } else if (k.import.Has(sym)) {
    handleImport(node);
  } else if (k.type_alias.Has(sym)) {
    handleTypeAlias(node);
  } else if (k.class_declaration.Has(sym)) {
    handleClassDeclaration(node);
  } else if (k.object_declaration.Has(sym)) {
    handleObjectDeclaration(node);
  } else if (k.function_declaration.Has(sym)) {
    handleFunctionDeclaration(node);
  } else if (k.property_declaration.Has(sym)) {
    handlePropertyDeclaration(node);
  }
}

void astWalker::handleImport(TSNode node) {
  const kotlinTexts& T = kotlinT();
  const TSNode qualified = findChildByKind(node, kotlinK().qualified_identifier);
  if (ts_node_is_null(qualified)) return;
  const std::string importText = kotlinQualifiedName(qualified, src);
  auto [target, external] =
      resolveKotlinImport(importText, *probes.pkgIndex, probes.sourceRoot, probes.basePackage, probes.pkgLayout, dir);
  facts::Fact f;
  f.kind = T.dependency;
  f.name = dir + " -> " + target;
  f.file = fileText;
  f.line = kotlinLine(node);
  kotlinSetProp(f, T.language, T.kotlin);
  kotlinSetProp(f, T.source, external ? T.external : T.internal);
  f.AddRelation(T.imports, target);
  if (!external) internalImports.push_back(importOf{facts.size(), importText});
  facts.push_back(std::move(f));
  if (hasToken(node, "*")) return;
  const std::string_view simple = lastDotted(importText);
  if (simple.empty()) return;
  imports[std::string(simple)] = external ? std::string() : symbolNameFromResolvedPath(target);
}

void astWalker::takeCarriedAnnotations(TSNode node, StringList& annotations, facts::Fact& sym) {
  if (!carried && carriedByStart != nullptr) {
    if (const auto it = carriedByStart->find(ts_node_start_byte(node)); it != carriedByStart->end()) {
      carried = it->second;
    }
  }
  if (carried) {
    annotations.insert(annotations.begin(), carried->names.begin(), carried->names.end());
    sym.line = carried->line;
    carried.reset();
  }
  facts::SetAnnotations(sym, annotations);
}

std::optional<size_t> astWalker::openClassLike(TSNode node, bool object) {
  const kotlinKindSets& k = kotlinK();
  const kotlinTexts& T = kotlinT();
  const TSNode nameNode = kotlinField(node, kotlinF().name);
  if (ts_node_is_null(nameNode)) return std::nullopt;
  const std::string simple(name(nameNode));
  auto [modText, annotations] = declModifiersOf(node, src);
  const StringList supertypes = supertypeNamesFromDelegationSpecifiers(node, src);

  facts::Fact sym = symbolFact(classPath(simple), node, modText);
  takeCarriedAnnotations(node, annotations, sym);
  if (object) {
    kotlinSetProp(sym, T.symbolKind, T.classKind);
    kotlinSetProp(sym, "object", true);
  } else {
    const bool isInterface = hasToken(node, "interface");
    kotlinSetProp(sym, T.symbolKind, isInterface ? base::Str("interface") : T.classKind);
    if (declHas(modText, "data")) kotlinSetProp(sym, "data_class", true);
    if (declHas(modText, "sealed")) {
      kotlinSetProp(sym, "sealed", true);
      kotlinSetProp(sym, "abstract", true);
    }
    if (declHas(modText, "enum")) kotlinSetProp(sym, "enum", true);
    if (declHas(modText, "abstract")) kotlinSetProp(sym, "abstract", true);
    if (declHas(modText, "annotation")) kotlinSetProp(sym, "annotation_class", true);
  }
  for (const std::string& s : supertypes) sym.AddRelation(T.implements, s);
  StringList candidates = superCandidates(supertypes);
  if (probes.android) {
    addAndroidProps(sym, simple, annotations, declJoinComma(supertypes));
    if (!object) {
      if (std::optional<facts::Fact> storage = detectRoomStorage(simple, annotations, fileText, sym.line, dirText)) {
        facts.push_back(std::move(*storage));
      }
    }
  }
  facts.push_back(std::move(sym));
  const size_t index = facts.size() - 1;
  if (!candidates.empty()) supers.push_back(superCandidatesOf{index, std::move(candidates)});
  owners.push_back(index);

  TSNode body = findChildByKind(node, k.class_body);
  if (!object && ts_node_is_null(body)) body = findChildByKind(node, k.enum_class_body);
  classStack.push_back(simple);
  methodSets.push_back(collectMethodNames(body, src));
  fieldTypes.emplace_back();
  bindMembers(node);

  // Run order: constructor parameters, body, supertype constructor
  // arguments, then the pops.
  push(kotlinStep::endClass);
  const TSNode delegation = findChildByKind(node, k.delegation_specifiers);
  if (!ts_node_is_null(delegation)) walkForCalls(delegation);
  if (!ts_node_is_null(body)) walkForCalls(body);
  if (!object) {
    bool injectAll = declHasAnnotation(annotations, "Inject");
    const TSNode ctor = findChildByKind(node, k.primary_constructor);
    if (!ts_node_is_null(ctor)) {
      injectAll = injectAll || declHasAnnotation(annotationNames(findChildByKind(ctor, k.modifiers), src), "Inject");
      handleClassParameters(ctor, injectAll);
    }
  }
  return index;
}

void astWalker::handleClassDeclaration(TSNode node) { openClassLike(node, false); }

void astWalker::handleObjectDeclaration(TSNode node) { openClassLike(node, true); }

void astWalker::handleClassParameters(TSNode primaryConstructor, bool injectAll) {
  const kotlinKindSets& k = kotlinK();
  const TSNode params = findChildByKind(primaryConstructor, k.class_parameters);
  if (ts_node_is_null(params) || owners.empty()) return;
  std::vector<TSNode> walked;
  for (const TSNode p : kotlinChildren(params)) {
    if (!k.class_parameter.Has(p)) continue;
    const bool injected =
        injectAll || declHasAnnotation(annotationNames(findChildByKind(p, k.modifiers), src), "Inject");
    const std::string type = lastTypeIdentifier(firstTypeChild(p), src);
    if (injected && !type.empty()) addRelation(kotlinT().injects, type);
    walked.push_back(p);
  }
  // The default values are walked before anything pushed earlier.
  for (auto it = walked.rbegin(); it != walked.rend(); ++it) walkForCalls(*it);
}

void astWalker::handleFunctionDeclaration(TSNode node) {
  const kotlinKindSets& k = kotlinK();
  const kotlinTexts& T = kotlinT();
  const TSNode nameNode = kotlinField(node, kotlinF().name);
  if (ts_node_is_null(nameNode)) return;
  const std::string simple(name(nameNode));
  auto [modText, annotations] = declModifiersOf(node, src);
  facts::Fact fn = symbolFact(classPath(simple), node, modText);
  takeCarriedAnnotations(node, annotations, fn);
  kotlinSetProp(fn, T.symbolKind, classStack.empty() ? T.function : T.method);
  if (!classStack.empty()) kotlinSetProp(fn, T.receiver, classStack.back());
  if (declHas(modText, "override")) kotlinSetProp(fn, "override", true);
  if (declHasAnnotation(annotations, "Provides") || declHasAnnotation(annotations, "Binds")) {
    kotlinSetProp(fn, "di_provider", true);
  }
  for (const std::string& a : annotations) {
    if (jvmsrc::FrameworkInvokedAnnotation(a)) {
      kotlinSetProp(fn, "framework_registered", true);
      break;
    }
  }
  if (declHas(modText, "suspend")) kotlinSetProp(fn, "suspend", true);
  if (probes.android && declHasAnnotation(annotations, "Composable")) {
    kotlinSetProp(fn, "android_component", "composable");
    kotlinSetProp(fn, "framework", "android");
  }
  for (const std::string& a : annotations) {
    if (kotlinIOAnnotations().count(a) > 0) {
      kotlinSetProp(fn, "io_direct", true);
      kotlinSetProp(fn, "performs_io", true);
      break;
    }
  }
  const std::string symName(fn.name.view());
  facts.push_back(std::move(fn));
  const size_t index = facts.size() - 1;
  owners.push_back(index);

  functionFrame frame;
  frame.fact = index;
  frame.metrics = std::move(metrics);
  frame.loopNesting = loopNesting;
  frame.scalingNesting = scalingNesting;
  frame.repeatNesting = repeatNesting;
  frame.selfName = std::move(selfName);
  frame.selfSimple = std::move(selfSimple);
  frame.selfParams = selfParams;
  frame.paramNames = std::move(paramNames);
  frame.reactive = reactive;
  frame.loopScopes = std::move(loopScopes);
  frame.locals = std::move(locals);
  functionFrames.push_back(std::move(frame));

  loopScopes.clear();
  metrics = std::make_unique<kotlinBodyMetrics>();
  locals.emplace();
  bindParameters(node);
  loopNesting = scalingNesting = repeatNesting = 0;
  selfName = symName;
  selfSimple = simple;
  selfParams = kotlinParamCount(node);
  paramNames = kotlinParamNames(node, src);
  const TSNode body = findChildByKind(node, k.function_body);
  reactive = detectReactiveContext(kotlinReturnType(node, src), text(body));

  push(kotlinStep::endFunction);
  const TSNode params = findChildByKind(node, k.function_value_parameters);
  if (!ts_node_is_null(params)) walkForCalls(params);
  if (!ts_node_is_null(body)) walkForCalls(body);
}

void astWalker::finishFunction() {
  functionFrame& frame = functionFrames.back();
  if (!metrics->typedCalls.empty()) typed.push_back(typedCallsOf{frame.fact, std::move(metrics->typedCalls)});
  writeMetrics(facts[frame.fact], *metrics);
  metrics = std::move(frame.metrics);
  loopNesting = frame.loopNesting;
  scalingNesting = frame.scalingNesting;
  repeatNesting = frame.repeatNesting;
  selfName = std::move(frame.selfName);
  selfSimple = std::move(frame.selfSimple);
  selfParams = frame.selfParams;
  paramNames = std::move(frame.paramNames);
  reactive = frame.reactive;
  loopScopes = std::move(frame.loopScopes);
  locals = std::move(frame.locals);
  functionFrames.pop_back();
  owners.pop_back();
}

void astWalker::handlePropertyDeclaration(TSNode node) {
  const kotlinTexts& T = kotlinT();
  const TSNode decl = findChildByKind(node, kotlinK().variable_declaration);
  const TSNode nameNode = findFirstIdentifier(decl);
  if (ts_node_is_null(decl) || ts_node_is_null(nameNode)) return;
  const std::string_view declared = name(nameNode);
  if (declared == "_") return;
  const auto [modText, annotations] = declModifiersOf(node, src);
  facts::Fact f = symbolFact(declared, node, modText);
  kotlinSetProp(f, T.symbolKind, hasToken(node, "val") ? base::Str("constant") : base::Str("variable"));
  facts.push_back(std::move(f));
  owners.push_back(facts.size() - 1);
  push(kotlinStep::endOwner);
  walkForCalls(node);
}

void astWalker::handleTypeAlias(TSNode node) {
  const TSNode nameNode = kotlinField(node, kotlinF().type);
  if (ts_node_is_null(nameNode)) return;
  const auto [modText, annotations] = declModifiersOf(node, src);
  facts::Fact f = symbolFact(name(nameNode), node, modText);
  kotlinSetProp(f, kotlinT().symbolKind, "type");
  facts.push_back(std::move(f));
}

StringList annotationNames(TSNode modifiers, std::string_view src) {
  const kotlinKindSets& k = kotlinK();
  StringList out;
  for (const TSNode a : kotlinChildren(modifiers)) {
    if (!k.annotation.Has(a)) continue;
    for (const TSNode c : kotlinChildren(a)) {
      TSNode type{};
      if (k.user_type.Has(c) || k.nullable_type.Has(c) || k.non_nullable_type.Has(c)) {
        type = c;
      } else if (k.constructor_invocation.Has(c)) {
        type = firstTypeChild(c);
      } else {
        continue;
      }
      std::string name = lastTypeIdentifier(type, src);
      if (!name.empty()) out.push_back(std::move(name));
      break;
    }
  }
  return out;
}

StringList supertypeNamesFromDelegationSpecifiers(TSNode declaration, std::string_view src) {
  const kotlinKindSets& k = kotlinK();
  StringList out;
  const TSNode specifiers = findChildByKind(declaration, k.delegation_specifiers);
  for (const TSNode spec : kotlinChildren(specifiers)) {
    if (!k.delegation_specifier.Has(spec)) continue;
    for (const TSNode c : kotlinChildren(spec)) {
      TSNode type{};
      if (k.typeNode.Has(c)) {
        type = c;
      } else if (k.explicit_delegation.Has(c) || k.constructor_invocation.Has(c)) {
        type = firstTypeChild(c);
      } else {
        continue;
      }
      std::string name = lastTypeIdentifier(type, src);
      if (!name.empty()) out.push_back(std::move(name));
      break;
    }
  }
  return out;
}

TSNode firstTypeChild(TSNode node) { return findChildByKind(node, kotlinK().typeNode); }

std::string lastTypeIdentifier(TSNode typeNode, std::string_view src) {
  const kotlinKindSets& k = kotlinK();
  TSNode n = typeNode;
  if (k.nullable_type.Has(n)) n = firstTypeChild(n);
  if (ts_node_is_null(n)) return "";
  if (k.user_type.Has(n)) {
    TSNode last{};
    for (const TSNode c : kotlinChildren(n)) {
      if (k.identifier.Has(c)) last = c;
    }
    return std::string(kotlinName(last, src));
  }
  std::string_view t = kotlinText(n, src);
  t = t.substr(0, t.find_first_of("<?"));
  t = lastDotted(t);
  return std::string(base::trim_space(t));
}

HashSet collectMethodNames(TSNode body, std::string_view src) {
  const kotlinKindSets& k = kotlinK();
  HashSet names;
  for (const TSNode c : kotlinChildren(body)) {
    if (!k.function_declaration.Has(c)) continue;
    const TSNode name = kotlinField(c, kotlinF().name);
    if (!ts_node_is_null(name)) names.emplace(kotlinName(name, src));
  }
  return names;
}

std::string symbolNameFromResolvedPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string(path);
  std::string out(path);
  out[slash] = '.';
  return out;
}

}  // namespace tarvo::kotlinextractor
