// The declaration walk of one Java file: imports, class-like declarations,
// methods, constructors and fields become facts, with their supertypes and
// injections; members the walk does not declare go to the body walk.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/utf8.h"
#include "internal/extractors/javaextractor/walker.h"
#include "internal/extractors/tsutil/contain.h"

namespace tarvo::javaextractor {

namespace {

// Turns one Java syntax tree into a flat list of facts. extractFileAST prepares a walker and
// drains its own work stack, so nesting in the source costs no call depth; each node goes to a
// handler that appends facts. Names are built from the classes currently open, and type targets
// from the package and the imports seen so far, so both must be known before the types that use
// them. Scopes opened by a class or method stay open until an end step pushed beneath its members
// comes up. Owners are kept as indexes into the fact list, because references would not survive
// its growth.
bool declHas(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

facts::Fact declFact(const base::Str& kind, std::string_view name, const base::Str& file, int line) {
  facts::Fact f;
  f.kind = kind;
  f.name = name;
  f.file = file;
  f.line = line;
  return f;
}

// A declaration's modifier text (annotations and their arguments
// included; empty without a modifiers node) and its annotations.
struct declModifiers {
  std::string_view text;
  Annotations annotations;
};

// The text is a view into src, so the result must not outlive the source bytes; the annotations
// are parsed from the same node.
declModifiers declModifiersOf(TSNode declaration, std::string_view src) {
  const TSNode mods = findChildByKind(declaration, javaK().modifiers);
  return declModifiers{javaText(mods, src), parseAnnotations(mods, src)};
}

}  // namespace

// Simple names that targetForType resolves to no target. It looks at the imports first, so a file
// that imports its own Process still gets a target; a name missing from this set is taken as a
// type of the file's package.
const std::unordered_set<std::string_view>& javaLangTypes() {
  static const std::unordered_set<std::string_view> names = {
      "Object",
      "String",
      "Integer",
      "Long",
      "Short",
      "Byte",
      "Character",
      "Boolean",
      "Float",
      "Double",
      "Number",
      "Math",
      "System",
      "Thread",
      "Runnable",
      "Exception",
      "RuntimeException",
      "Throwable",
      "Error",
      "IllegalArgumentException",
      "IllegalStateException",
      "NullPointerException",
      "UnsupportedOperationException",
      "Class",
      "Enum",
      "Iterable",
      "Comparable",
      "CharSequence",
      "StringBuilder",
      "StringBuffer",
      "Void",
      "Override",
      "Deprecated",
      "SuppressWarnings",
      "FunctionalInterface",
      "AutoCloseable",
      "Cloneable",
      "ClassLoader",
      "Process",
  };
  return names;
}

javaFileFacts extractFileAST(std::string_view content, std::string_view rel, const HashSet* optionalMethods) {
  javaFileFacts out;
  const tsutil::ParsedSource tree = tsutil::ParseContained(javaLanguage(), content);
  // Without a usable tree the result stays empty, with no syntax-error information either. A tree
  // with errors in it does go on and is walked.
  if (!tree.ok()) return out;
  astWalker w;
  w.src = content;
  w.file = std::string(rel);
  w.dir = javaDirOf(rel);
  w.fileText = w.file;
  w.dirText = w.dir;
  const TSNode root = tree.root();
  out.syntaxErrors = tsutil::DamageOf(tree);
  // The package has to be set before the walk: class fqns and same-package targets are built from
  // it while nodes are handled.
  w.pkg = findPackage(root, content);
  w.optionalMethods = optionalMethods;
  collectReturnKinds(root, content, out.optionalReturns, out.otherReturns);
  w.walkProgram(root);
  out.facts = std::move(w.facts);
  out.typed = std::move(w.typed);
  out.pendingOptional = std::move(w.pendingOptional);
  return out;
}

// Returns an empty string for a file in the unnamed package. Callers test for that and leave out
// the prefix, so class A gets the fqn "A" and not ".A".
std::string findPackage(TSNode root, std::string_view src) {
  const javaKindSets& k = javaK();
  const TSNode decl = findChildByKind(root, k.package_declaration);
  if (ts_node_is_null(decl)) return "";
  for (TSNode c : javaChildren(decl)) {
    if (k.scoped_identifier.Has(c) || k.identifier.Has(c)) return std::string(javaText(c, src));
  }
  return "";
}

void astWalker::walkProgram(TSNode root) {
  pushChildren(javaStep::topLevel, root);
  drain();
}

// Other top-level nodes are dropped here, whereas walkClassMember hands unknown members on to
// visitCalls.
void astWalker::walkTopLevel(TSNode node) {
  const TSSymbol sym = ts_node_symbol(node);
  if (javaK().import_declaration.Has(sym)) {
    handleImport(node);
  } else if (const std::string_view kind = javaClassLikeKind(sym, true); !kind.empty()) {
    handleClassLike(node, kind);
  }
}

void astWalker::handleImport(TSNode node) {
  const javaKindSets& k = javaK();
  bool isStatic = false;
  bool wildcard = false;
  TSNode nameNode{};
  for (TSNode c : javaChildren(node)) {
    // The static keyword is an unnamed token of the grammar, so it is recognised by its kind text,
    // not through the kind sets.
    if (!ts_node_is_named(c) && javaKind(c) == "static") {
      isStatic = true;
    } else if (k.asterisk.Has(c)) {
      wildcard = true;
    } else if (k.identifier.Has(c) || k.scoped_identifier.Has(c)) {
      nameNode = c;
    }
  }
  if (ts_node_is_null(nameNode)) return;
  const std::string_view imported = text(nameNode);
  const javaTexts& T = javaT();
  // The asterisk is a node of its own and not part of the name, so "import java.util.*;" in
  // directory src gives "src -> java.util" with the wildcard flag.
  facts::Fact f = declFact(T.dependency, dir + " -> " + std::string(imported), fileText, javaLine(node));
  const base::Str importText(imported);
  javaSetProp(f, T.language, T.java);
  javaSetProp(f, T.importKey, importText);
  javaSetProp(f, T.source, T.external);
  if (isStatic) javaSetProp(f, T.isStatic, true);
  if (wildcard) javaSetProp(f, T.wildcard, true);
  f.AddRelation(T.imports, importText);
  facts.push_back(std::move(f));
  // Only single-type imports bind a simple name: com.acme.base.Base is stored under "Base".
  // Assignment lets a later import win, so a.List followed by b.List leaves List meaning b.List.
  if (!isStatic && !wildcard) imports[std::string(lastTypeComponent(imported))] = std::string(imported);
}

// Joins the open classes and the name: with Outer and Inner open, "run" becomes "Outer.Inner.run".
// Methods are not on classStack, so a class local to Outer.work is named Outer.Local.
std::string astWalker::classPath(std::string_view name) const {
  std::string out = javaJoinDots(classStack);
  if (!out.empty()) out += '.';
  out += name;
  return out;
}

std::optional<size_t> astWalker::currentOwner() const {
  if (owners.empty()) return std::nullopt;
  return owners.back();
}

const routeScope* astWalker::currentRoute() const { return routeScopes.empty() ? nullptr : &routeScopes.back(); }

void astWalker::addRelation(size_t owner, const base::Str& kind, std::string_view target) {
  facts[owner].AddRelation(kind, target);
}

// Emits the symbol of one class, interface, enum, record or annotation type, then opens its scopes
// for the members. The path is computed before the class joins classStack; the other way round its
// own name would appear twice. A declaration without a name is skipped together with its body.
void astWalker::handleClassLike(TSNode node, std::string_view symbolKind) {
  const javaKindSets& k = javaK();
  const javaFieldIds& F = javaF();
  const TSNode nameNode = javaField(node, F.name);
  if (ts_node_is_null(nameNode)) return;
  const std::string simple(text(nameNode));
  const auto [modText, annotations] = declModifiersOf(node, src);
  const std::string path = classPath(simple);
  const int line = javaLine(node);

  const javaTexts& T = javaT();
  facts::Fact sym = declFact(T.symbol, dir + "." + path, fileText, line);
  javaSetProp(sym, T.symbolKind, symbolKind == "class" ? T.classKind : base::Str(symbolKind));
  // A written public wins, then a written private; with neither, a nested type counts as exported
  // and a top-level one does not. So "static class Plain" inside Outer is exported, while a
  // top-level "class Helper" is not.
  const bool exported = declHas(modText, "public") ? true : declHas(modText, "private") ? false : !classStack.empty();
  javaSetProp(sym, T.exported, exported);
  javaSetProp(sym, T.language, T.java);
  javaSetProp(sym, T.fqn, pkg.empty() ? path : pkg + "." + path);
  if (declHas(modText, "abstract")) sym.SetProp("abstract", true);
  if (k.record_declaration.Has(node)) sym.SetProp("record", true);
  if (k.annotation_type_declaration.Has(node)) sym.SetProp("annotation_class", true);
  setAnnotationNames(sym, annotations);
  sym.AddRelation(T.declares, dirText);
  for (const std::string& t : supertypeTargets(node)) sym.AddRelation(T.implements, t);
  // The framework checks compare simple names as written, so these keep types that
  // supertypeTargets drops or rewrites to full names.
  const StringList superNames = supertypeSimpleNames(node);
  classifyComponent(sym, annotations, superNames);
  if (std::optional<facts::Fact> storage = detectJpaStorage(simple, annotations, file, line, dir)) {
    facts.push_back(std::move(*storage));
  }
  const bool repository = anySpringDataRepository(superNames);
  if (hasAnnotation(annotations, {"FeignClient", "Dao"}) || repository) sym.SetProp("io_type", true);
  facts.push_back(std::move(sym));
  // The index is taken only now because a storage fact may have been appended just before the
  // class. Any push between these two lines would make relations land on the wrong fact.
  const size_t owner = facts.size() - 1;
  owners.push_back(owner);

  const TSNode body = javaField(node, F.body);
  classStack.push_back(simple);
  // Field types and method names are gathered from the whole body before any member is walked, so
  // they already cover members declared further down.
  fieldTypes.push_back(collectFieldTypes(body));
  methodSets.push_back(collectMethodNames(body, src));
  routeScope scope;
  scope.isController = hasAnnotation(annotations, {"RestController", "Controller"});
  scope.isFeignClient = hasAnnotation(annotations, {"FeignClient"});
  scope.feignHint = feignServiceHint(annotations);
  scope.basePath = requestMappingPath(annotations);
  scope.isRepository = repository;
  scope.isDao = hasAnnotation(annotations, {"Dao"});
  routeScopes.push_back(std::move(scope));

  handleConstructorInjection(node, body, owner, annotations);
  // Pushed before the body's children so that it is reached after them, and pushed even without a
  // body, since the scopes above were opened either way.
  push(javaStep::endClass);
  if (!ts_node_is_null(body)) walkBody(body);
}

void astWalker::walkBody(TSNode body) { pushChildren(javaStep::classMember, body); }

void astWalker::walkClassMember(TSNode node) {
  const javaKindSets& k = javaK();
  const TSSymbol sym = ts_node_symbol(node);
  if (const std::string_view kind = javaClassLikeKind(sym, true); !kind.empty()) {
    handleClassLike(node, kind);
  } else if (k.field_declaration.Has(sym)) {
    handleField(node, currentOwner());
  } else if (k.method_declaration.Has(sym) || k.constructor_declaration.Has(sym)) {
    handleMethod(node);
  } else {
    // Whatever is not declared, such as an initializer block, an enum's member section or an
    // interface constant, is only searched for calls. With no method open, what it finds belongs
    // to the enclosing type.
    visitCalls(node);
  }
}

// Handles methods and constructors alike. Parameters are not part of the name, so run() and
// run(int) give two facts with the same name that differ by line.
void astWalker::handleMethod(TSNode node) {
  const javaFieldIds& F = javaF();
  const TSNode nameNode = javaField(node, F.name);
  if (ts_node_is_null(nameNode)) return;
  const std::string simple(text(nameNode));
  auto [modText, annotations] = declModifiersOf(node, src);
  const std::string symName = dir + "." + classPath(simple);
  const int line = javaLine(node);

  const javaTexts& T = javaT();
  facts::Fact m = declFact(T.symbol, symName, fileText, line);
  javaSetProp(m, T.symbolKind, T.method);
  javaSetProp(m, T.exported, declHas(modText, "public"));
  javaSetProp(m, T.language, T.java);
  if (!classStack.empty()) javaSetProp(m, T.receiver, javaJoinDots(classStack));
  if (declHas(modText, "static")) javaSetProp(m, T.isStatic, true);
  if (frameworkInvokedMethod(annotations)) m.SetProp("framework_registered", true);
  setAnnotationNames(m, annotations);
  m.AddRelation(T.declares, dirText);

  // Route facts go in ahead of the method's own fact, so the index below must be read after both.
  // A class that is both a Feign client and a controller is treated as a Feign client.
  if (const routeScope* scope = currentRoute()) {
    FactVec routes;
    if (scope->isFeignClient) {
      routes = feignClientFacts(scope->basePath, scope->feignHint, annotations, file, line, dir, symName);
    } else if (scope->isController) {
      routes = springRouteFacts(scope->basePath, annotations, file, line, dir, symName);
    }
    for (facts::Fact& r : routes) facts.push_back(std::move(r));
  }
  facts.push_back(std::move(m));
  const size_t index = facts.size() - 1;
  owners.push_back(index);

  // A method can start while another is still open, through a local class in its body. The outer
  // method's counters, locals and identity are therefore parked in a frame and come back in
  // finishMethod; state added to the walker per method needs saving, resetting and restoring in
  // the same three places.
  methodFrame frame;
  frame.fact = index;
  frame.annotations = std::move(annotations);
  frame.metrics = std::move(metrics);
  frame.loopNesting = loopNesting;
  frame.scalingNesting = scalingNesting;
  frame.repeatNesting = repeatNesting;
  frame.loopScopes = std::move(loopScopes);
  frame.locals = std::move(locals);
  frame.selfName = std::move(selfName);
  frame.selfSimple = std::move(selfSimple);
  frame.selfParams = selfParams;
  methodFrames.push_back(std::move(frame));

  metrics = std::make_unique<javaBodyMetrics>();
  loopScopes.clear();
  // The moved-from value is replaced by a fresh, empty one. This has to precede bindParameters,
  // which would otherwise have its bindings wiped.
  locals.emplace();
  bindParameters(node);
  loopNesting = scalingNesting = repeatNesting = 0;
  selfName = symName;
  selfSimple = simple;
  selfParams = javaParamCount(node);

  // Abstract and interface methods have no body but still need this step, because it writes their
  // metrics and undoes the state set up above.
  push(javaStep::endMethod);
  const TSNode body = javaField(node, F.body);
  if (!ts_node_is_null(body)) walkForCalls(body);
}

// Closes the innermost method. Its metrics must be used before the outer ones overwrite them, and
// the frame is popped last because the code reads it by reference until then.
void astWalker::finishMethod() {
  methodFrame& frame = methodFrames.back();
  facts::Fact& m = facts[frame.fact];
  if (!metrics->typedCalls.empty()) typed.push_back(typedCallsOf{frame.fact, std::move(metrics->typedCalls)});
  writeMetrics(m, *metrics);
  if (methodPerformsIO(frame.annotations)) {
    m.SetProp("io_direct", true);
    m.SetProp("performs_io", true);
  }
  metrics = std::move(frame.metrics);
  loopNesting = frame.loopNesting;
  scalingNesting = frame.scalingNesting;
  repeatNesting = frame.repeatNesting;
  loopScopes = std::move(frame.loopScopes);
  locals = std::move(frame.locals);
  selfName = std::move(frame.selfName);
  selfSimple = std::move(frame.selfSimple);
  selfParams = frame.selfParams;
  methodFrames.pop_back();
  owners.pop_back();
}

// Each variable gets its own fact, so "int count, total;" makes two, but an injection is recorded
// once per declaration and on the class: "@Autowired OrderRepo a, b;" adds one relation.
void astWalker::handleField(TSNode node, std::optional<size_t> owner) {
  const javaKindSets& k = javaK();
  const javaFieldIds& F = javaF();
  const auto [modText, annotations] = declModifiersOf(node, src);
  const TSNode typeNode = javaField(node, F.type);
  const std::string target = targetForType(typeNode);
  const javaTexts& T = javaT();
  const bool injected = hasAnnotation(annotations, {"Autowired", "Inject", "Resource", "Reference"});
  // The type must be written plainly as String; java.lang.String does not match. A value is then
  // recorded per variable, so in "A = \"a\", b = \"b\"" only A gets one, b not being in upper
  // case.
  const bool constants =
      declHas(modText, "static") && declHas(modText, "final") && typeFullName(typeNode, src) == "String";
  for (TSNode c : javaNamedChildren(node)) {
    if (!k.variable_declarator.Has(c)) continue;
    const TSNode nameNode = javaField(c, F.name);
    if (ts_node_is_null(nameNode)) continue;
    const std::string_view varName = text(nameNode);
    facts::Fact f = declFact(T.symbol, dir + "." + classPath(varName), fileText, javaLine(c));
    javaSetProp(f, T.symbolKind, declHas(modText, "final") ? T.constant : T.variable);
    javaSetProp(f, T.exported, declHas(modText, "public"));
    javaSetProp(f, T.language, T.java);
    if (constants && base::is_screaming_snake(varName)) {
      auto [value, ok] = stringLiteralValue(javaField(c, F.value), src);
      if (ok) f.SetProp("value", value);
    }
    f.AddRelation(T.declares, dirText);
    facts.push_back(std::move(f));
  }
  if (injected && !target.empty() && owner) addRelation(*owner, T.injects, target);
  // Initialisers are searched with the class still as owner, so "Helper h = new Helper();" is
  // recorded on the class and not on the field.
  walkForCalls(node);
}

// Records what the container would pass to constructors, written or generated, as injects
// relations of the class. It relies on the class fact already being in the list at the owner's
// index.
void astWalker::handleConstructorInjection(TSNode node, TSNode body, std::optional<size_t> owner,
                                           const Annotations& annotations) {
  const javaKindSets& k = javaK();
  const javaFieldIds& F = javaF();
  const bool generated = hasAnnotation(annotations, {"RequiredArgsConstructor", "AllArgsConstructor"});
  if (k.record_declaration.Has(node) && generated) {
    const TSNode params = javaField(node, F.parameters);
    if (!ts_node_is_null(params)) injectParams(params, owner);
  }
  if (ts_node_is_null(body)) return;
  const std::vector<TSNode> members = javaChildren(body);
  // Both generated-constructor annotations are treated alike: only final fields are taken, so a
  // plain "Cache cache;" is left out even under AllArgsConstructor.
  if (generated) {
    for (TSNode c : members) {
      if (!k.field_declaration.Has(c)) continue;
      const TSNode mods = findChildByKind(c, k.modifiers);
      if (ts_node_is_null(mods) || !declHas(text(mods), "final")) continue;
      const std::string target = targetForType(javaField(c, F.type));
      if (!target.empty() && owner) addRelation(*owner, javaT().injects, target);
    }
  }
  // Constructors are collected first because the rule below depends on how many there are.
  std::vector<TSNode> ctors;
  for (TSNode c : members) {
    if (k.constructor_declaration.Has(c)) ctors.push_back(c);
  }
  for (TSNode c : ctors) {
    const Annotations ctorAnnotations = parseAnnotations(findChildByKind(c, k.modifiers), src);
    // An annotated constructor always injects. An unannotated one does so only when it is the sole
    // constructor and none is generated, so "T() {} T(Mailer m) {}" injects nothing.
    if (hasAnnotation(ctorAnnotations, {"Autowired", "Inject"}) || (ctors.size() == 1 && !generated)) {
      injectParams(javaField(c, F.parameters), owner);
    }
  }
}

void astWalker::injectParams(TSNode parameters, std::optional<size_t> owner) {
  if (!owner) return;
  const javaKindSets& k = javaK();
  for (TSNode c : javaNamedChildren(parameters)) {
    // A spread parameter is a different node kind, so in "T(OrderRepo o, UserRepo... rest)" only
    // OrderRepo is injected.
    if (!k.formal_parameter.Has(c)) continue;
    const std::string target = targetForType(javaField(c, javaF().type));
    if (!target.empty()) addRelation(*owner, javaT().injects, target);
  }
}

// Resolves a written type to a full name, or to an empty string when it should not be linked. A
// dotted name stays as written, then an import decides, then java.lang names are dropped, and the
// rest is placed in the file's package: in package p, Order becomes "p.Order". Moving the
// java.lang test above the import lookup would lose imported classes that share such a name.
std::string astWalker::targetForType(TSNode typeNode) const {
  if (ts_node_is_null(typeNode)) return "";
  std::string name = typeFullName(typeNode, src);
  if (name.empty() || isPrimitiveType(name)) return "";
  if (name.find('.') != std::string::npos) return name;
  if (auto it = imports.find(name); it != imports.end()) return it->second;
  if (javaLangTypes().count(name) > 0) return "";
  return pkg.empty() ? name : pkg + "." + name;
}

// The order, superclass first and then interfaces, becomes the order of the implements relations.
// An interface's own extends clause is found by node kind, the other two through fields.
std::vector<TSNode> astWalker::supertypeNodes(TSNode node) const {
  const javaFieldIds& F = javaF();
  std::vector<TSNode> out;
  const TSNode superclass = javaField(node, F.superclass);
  if (!ts_node_is_null(superclass)) {
    const TSNode t = firstTypeChild(superclass);
    if (!ts_node_is_null(t)) out.push_back(t);
  }
  for (TSNode t : typeListChildren(javaField(node, F.interfaces))) out.push_back(t);
  for (TSNode t : typeListChildren(findChildByKind(node, javaK().extends_interfaces))) out.push_back(t);
  return out;
}

StringList astWalker::supertypeTargets(TSNode node) const {
  StringList out;
  for (TSNode t : supertypeNodes(node)) {
    std::string target = targetForType(t);
    if (!target.empty()) out.push_back(std::move(target));
  }
  return out;
}

StringList astWalker::supertypeSimpleNames(TSNode node) const {
  StringList out;
  for (TSNode t : supertypeNodes(node)) {
    const std::string written = typeFullName(t, src);
    const std::string_view simple = lastTypeComponent(written);
    if (!simple.empty()) out.emplace_back(simple);
  }
  return out;
}

std::string typeFullName(TSNode typeNode, std::string_view src) {
  const javaKindSets& k = javaK();
  // Follows the one chain of element, generic and annotated types down to
  // the written name.
  TSNode n = typeNode;
  // For "List<Order>[]" the loop steps from the array to its element, then to the generic type's
  // first child, and returns "List". Primitives match no branch and leave the loop for the text
  // cut below.
  while (!ts_node_is_null(n)) {
    TSNode next{};
    if (k.array_type.Has(n)) {
      next = javaField(n, javaF().element);
    } else if (k.generic_type.Has(n)) {
      next = firstNamedChild(n);
    } else if (k.annotated_type.Has(n)) {
      for (TSNode c : javaNamedChildren(n)) {
        if (!k.annotation.Has(c) && !k.marker_annotation.Has(c)) {
          next = c;
          break;
        }
      }
    } else if (k.type_identifier.Has(n) || k.scoped_type_identifier.Has(n)) {
      return std::string(javaText(n, src));
    } else {
      break;
    }
    if (ts_node_is_null(next)) break;
    n = next;
  }
  std::string_view t = javaText(n, src);
  const size_t cut = t.find_first_of("<[ ");
  if (cut != std::string_view::npos) t = t.substr(0, cut);
  return std::string(base::trim_space(t));
}

std::vector<TSNode> typeListChildren(TSNode node) {
  const javaKindSets& k = javaK();
  std::vector<TSNode> out;
  const TSNode list = findChildByKind(node, k.type_list);
  if (ts_node_is_null(list)) return out;
  for (TSNode c : javaNamedChildren(list)) {
    if (!k.annotation.Has(c) && !k.marker_annotation.Has(c)) out.push_back(c);
  }
  return out;
}

// Returns a null node when there are only annotations or nothing at all; callers have to test for
// it.
TSNode firstTypeChild(TSNode node) {
  const javaKindSets& k = javaK();
  for (TSNode c : javaNamedChildren(node)) {
    if (!k.annotation.Has(c) && !k.marker_annotation.Has(c)) return c;
  }
  return TSNode{};
}

HashSet collectMethodNames(TSNode body, std::string_view src) {
  HashSet names;
  const javaKindSets& k = javaK();
  for (TSNode c : javaNamedChildren(body)) {
    if (!k.method_declaration.Has(c)) continue;
    const TSNode name = javaField(c, javaF().name);
    if (!ts_node_is_null(name)) names.emplace(javaText(name, src));
  }
  return names;
}

// The flag tells an empty literal from no literal: \"\" gives an empty string and true, while
// PREFIX + "orders" gives false. Escape sequences stay as written in the source.
std::pair<std::string, bool> stringLiteralValue(TSNode node, std::string_view src) {
  if (!javaK().string_literal.Has(node)) return {"", false};
  std::string_view t = javaText(node, src);
  while (t.starts_with('"')) t.remove_prefix(1);
  while (t.ends_with('"')) t.remove_suffix(1);
  return {std::string(t), true};
}

}  // namespace tarvo::javaextractor
