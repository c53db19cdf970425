// The declaration walk: types, protocols, adopted-protocol extensions,
// functions, properties and type aliases become symbol facts, imports
// become dependency facts. Type bodies are walked from an explicit stack of
// declaration lists, so nesting depth costs no native stack.
#include <re2/re2.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/utf8.h"
#include "internal/extractors/callsite/callsite.h"
#include "internal/extractors/swiftextractor/ios.h"
#include "internal/extractors/swiftextractor/walker.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/extractors/tsutil/syntax_errors.h"
#include "internal/facts/annotations.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::swiftextractor {

// One declaration list being walked: the file's top level or a type body.
// A type body's entry undoes the stacks its type pushed once it is done.
struct astWalker::pendingType {
  std::vector<TSNode> children;
  // Index of the next child to handle, kept here so the list resumes where it stopped once a
  // nested body is finished.
  size_t next = 0;
  bool fileLevel = false;
  // The ios_component value of the type whose body this is; empty at file level, in extensions and
  // outside iOS projects.
  std::string component;
  // Set for class-like bodies only. An extension pushes no owner, so popping one for it would
  // unbalance ownerStack_.
  bool popsOwner = false;
  // Covers typeStack_, methodSets_ and typeTyped_ together; the three are pushed and popped as
  // one.
  bool popsType = false;
};

// conditionalLines is held by pointer, so the vector must outlive the walker. Null turns off the
// conditional marking in appendFact.
astWalker::astWalker(std::string_view src, std::string_view path, std::string_view dir, bool iosProject,
                     const std::vector<bool>* conditionalLines)
    : src_(src), path_(path), dir_(dir), dirStr_(dir), iosProject_(iosProject), conditionalLines_(conditionalLines) {}

void astWalker::walkSourceFile(TSNode root) {
  walkDeclarations(root);
  walkFileScopeCalls(root);
}

// Handling a type pushes its body on top of the work stack, so the body is walked to its end
// before the type's next sibling. Members therefore see the right enclosing types on typeStack_,
// and facts come out in source order with a type ahead of its members.
void astWalker::walkDeclarations(TSNode root) {
  const swiftKindSets& K = swiftK();
  std::vector<pendingType> work;
  work.push_back({swiftChildren(root), 0, true, {}, false, false});
  while (!work.empty()) {
    pendingType& top = work.back();
    if (top.next >= top.children.size()) {
      if (top.popsOwner) ownerStack_.pop_back();
      if (top.popsType) {
        typeStack_.pop_back();
        methodSets_.pop_back();
        typeTyped_.pop_back();
      }
      work.pop_back();
      continue;
    }
    // The cursor moves on before the child is handled, because handling a type may grow work and
    // leave top dangling.
    const TSNode child = top.children[top.next++];
    const bool fileLevel = top.fileLevel;
    const std::string component = top.component;  // `top` dies when a body is pushed
    if (K.class_declaration.Has(child)) {
      handleClassDeclaration(child, work);
    } else if (K.function_declaration.Has(child)) {
      handleFunction(child);
    } else if (K.property_declaration.Has(child)) {
      handleProperty(child);
      // Injection and type names are read only from properties inside a type or extension body,
      // not from file-level ones.
      if (!fileLevel) {
        handlePropertyInjection(child, component);
        handlePropertyTypeNames(child);
      }
    } else if (K.protocol_declaration.Has(child)) {
      // Unlike a class or extension, a protocol does not push its body, so its requirements yield
      // no facts of their own.
      handleProtocol(child);
    } else if (K.typealias_declaration.Has(child)) {
      handleTypeAlias(child);
    } else if (fileLevel && K.import_declaration.Has(child)) {
      handleImport(child);
    } else if (!fileLevel && K.init_declaration.Has(child)) {
      handleInit(child);
    }
  }
}

size_t astWalker::appendFact(facts::Fact f) {
  if (f.kind == swiftT().symbol && conditionalLines_ != nullptr && f.line > 0 &&
      static_cast<size_t>(f.line - 1) < conditionalLines_->size() && (*conditionalLines_)[f.line - 1]) {
    f.SetProp(swiftT().conditional.view(), true);
  }
  facts_.push_back(std::move(f));
  return facts_.size() - 1;
}

std::string astWalker::joinedTypes() const { return swiftJoin(typeStack_, "."); }

// With dir_ "A" and types Outer and Inner on the stack, "x" gives "A.Outer.Inner.x". A type's own
// name must be qualified before it is pushed, or it would appear twice.
std::string astWalker::qualified(std::string_view own) const {
  std::string q = dir_ + ".";
  for (const std::string& t : typeStack_) q += t + ".";
  q += own;
  return q;
}

// Only builds the fact. The caller adds its own properties and then hands it to appendFact, which
// is where the conditional mark is set.
facts::Fact astWalker::newSymbol(TSNode decl, std::string name, std::string_view symbolKind, bool exported) {
  const swiftTexts& T = swiftT();
  facts::Fact f;
  f.kind = T.symbol;
  f.name = base::Str(name);
  f.file = path_;
  f.line = swiftLine(decl);
  f.SetProp(T.symbolKind.view(), symbolKind);
  f.SetProp(T.exported.view(), exported);
  f.SetProp(T.language.view(), T.swift);
  f.AddRelation(T.declares, dirStr_);
  return f;
}

// Credits the target to the innermost owner. A negative index stands for no owner, and a relation
// already present is not repeated, so calling this twice for one target is harmless.
void astWalker::addToOwner(const base::Str& kind, std::string_view target) {
  if (ownerStack_.empty() || ownerStack_.back() < 0 || target.empty()) return;
  facts::Fact& owner = facts_[static_cast<size_t>(ownerStack_.back())];
  if (owner.HasRelation(kind.view(), target)) return;
  owner.AddRelation(kind, base::Str(target));
}

void astWalker::handleImport(TSNode decl) {
  static const RE2 importPattern(R"re(^\s*import\s+(\w+))re", textmatch::textOptions());
  std::string module;
  // Only the first word after import is taken, so "import UIKit.UIView" records UIKit. Text that
  // does not fit the pattern produces no fact.
  if (!RE2::PartialMatch(swiftText(decl, src_), importPattern, &module)) return;
  const swiftTexts& T = swiftT();
  facts::Fact f;
  f.kind = T.dependency;
  f.name = base::Str(dir_ + " -> " + module);
  f.file = path_;
  f.line = swiftLine(decl);
  f.SetProp(T.language.view(), T.swift);
  f.AddRelation(T.imports, base::Str(module));
  appendFact(std::move(f));
  // extendedTypeName consults this set, so a module counts as a known prefix only for extensions
  // that follow its import. The move comes last because module is read above.
  importedModules_.insert(std::move(module));
}

// The grammar uses this one node kind for classes, structs, enums, actors and extensions, so the
// keyword decides. A struct keeps its own symbol kind; enums and actors are recorded as "class"
// and told apart by the enum and concurrency properties.
void astWalker::handleClassDeclaration(TSNode decl, std::vector<pendingType>& work) {
  const std::string_view kw = declKeyword(decl, src_);
  if (kw == "extension") {
    handleExtension(decl, work);
    return;
  }
  const std::string name = simpleTypeName(swiftField(decl, swiftF().name), src_);
  // Without a name nothing is pushed, so the members are skipped along with the type.
  if (name.empty()) return;
  const TSNode modifiers = findChildByKind(decl, swiftK().modifiers);
  const std::string_view modText = swiftText(modifiers, src_);
  const StringList attrs = attributeNames(modifiers, src_);
  const StringList inherits = inheritanceNames(decl, src_);
  facts::Fact f = newSymbol(decl, qualified(name), kw == "struct" ? "struct" : "class", !isPrivateAccess(modText));
  if (kw == "enum") f.SetProp("enum", true);
  if (kw == "actor") f.SetProp("concurrency", "actor");
  if (modText.find("final") != std::string_view::npos) f.SetProp("final", true);
  if (std::find(attrs.begin(), attrs.end(), "MainActor") != attrs.end()) f.SetProp("main_actor", true);
  facts::SetAnnotations(f, attrs);
  for (const std::string& i : inherits) f.AddRelation(swiftT().implements, base::Str(i));
  const TSNode body = typeBody(decl);
  const typeSignature sig = computeSignature(body, src_);
  if (!sig.text.empty()) f.SetProp("signature", sig.text);
  if (!sig.published.empty()) {
    f.SetProp("reactive", true);
    f.SetProp("published_properties", swiftJoin(sig.published, ","));
  }
  std::string component;
  if (iosProject_) {
    addIOSProps(f, name, attrs, swiftJoin(inherits, ", "));
    // Read now because f is moved away by appendFact below. It travels with the body for
    // handlePropertyInjection.
    component = std::string(f.PropString("ios_component").view());
  }
  const size_t index = appendFact(std::move(f));
  ownerStack_.push_back(static_cast<long>(index));
  typeStack_.push_back(name);
  // Collected from the whole body before any member is walked, so methods and properties declared
  // further down are known from the start.
  methodSets_.push_back(collectMethodNames(body, src_));
  typeTyped_.push_back(propertyTypes(body, src_));
  // The two true flags match the owner and type pushes just above; a new push here needs its pop
  // in walkDeclarations.
  work.push_back({swiftChildren(body), 0, false, std::move(component), true, true});
}

std::string astWalker::extendedTypeName(TSNode decl) const {
  std::string_view text = base::trim_space(swiftText(swiftField(decl, swiftF().name), src_));
  // Cutting the generic arguments first keeps their dots out of the loop below: "Box<Foo.Bar>"
  // becomes "Box".
  if (const size_t cut = text.find_first_of("<( \t\n\r\v\f"); cut != std::string_view::npos) text = text.substr(0, cut);
  // Strips leading module names only. "Swift.Array" gives "Array", and with UIKit imported
  // "UIKit.UIView" gives "UIView", while "Outer.Inner" stays whole because its head is a type and
  // not an import. Each pass shortens the text, so the loop ends.
  for (size_t dot = text.find('.'); dot != std::string_view::npos; dot = text.find('.')) {
    const std::string_view head = text.substr(0, dot);
    if (head != "Swift" && !importedModules_.contains(head)) break;
    text.remove_prefix(dot + 1);
  }
  return std::string(tsutil::WithoutBackticks(text));
}

// Each adopted protocol becomes its own fact: "extension Foo: P, Q" in A gives "A.Foo+P" and
// "A.Foo+Q". Without protocols the extension itself leaves no fact, but its members are still
// walked and named after Foo.
void astWalker::handleExtension(TSNode decl, std::vector<pendingType>& work) {
  const std::string name = extendedTypeName(decl);
  // A dot at either end means part of the qualified name is absent, and it would put an empty
  // segment into every member's name.
  if (name.empty() || name.front() == '.' || name.back() == '.') return;
  for (const std::string& p : inheritanceNames(decl, src_)) {
    facts::Fact f = newSymbol(decl, dir_ + "." + name + "+" + p, "extension", true);
    f.AddRelation(swiftT().implements, base::Str(p));
    appendFact(std::move(f));
  }
  const TSNode body = typeBody(decl);
  // A dotted name such as "Outer.Inner" goes in as one entry; joined, it reads the same as two
  // nested types.
  typeStack_.push_back(name);
  methodSets_.push_back(collectMethodNames(body, src_));
  typeTyped_.push_back(propertyTypes(body, src_));
  work.push_back({swiftChildren(body), 0, false, {}, false, true});
}

void astWalker::handleProtocol(TSNode decl) {
  const std::string name = simpleTypeName(swiftField(decl, swiftF().name), src_);
  if (name.empty()) return;
  const TSNode modifiers = findChildByKind(decl, swiftK().modifiers);
  const StringList attrs = attributeNames(modifiers, src_);
  const StringList inherits = inheritanceNames(decl, src_);
  facts::Fact f = newSymbol(decl, qualified(name), "interface", !isPrivateAccess(swiftText(modifiers, src_)));
  facts::SetAnnotations(f, attrs);
  // Inherited protocols use the same relation as a class's supertypes, so both can be followed in
  // the same way.
  for (const std::string& i : inherits) f.AddRelation(swiftT().implements, base::Str(i));
  if (iosProject_) addIOSProps(f, name, attrs, swiftJoin(inherits, ", "));
  appendFact(std::move(f));
}

void astWalker::handleFunction(TSNode decl) {
  const std::string name(swiftName(swiftField(decl, swiftF().name), src_));
  if (name.empty()) return;
  const TSNode modifiers = findChildByKind(decl, swiftK().modifiers);
  const std::string_view modText = swiftText(modifiers, src_);
  const StringList attrs = attributeNames(modifiers, src_);
  const TSNode body = findChildByKind(decl, swiftK().function_body);
  const std::string_view header = headerText(decl, body, src_);
  const std::string owner = joinedTypes();
  // An empty type stack means file scope and a plain function; otherwise it is a method whose
  // receiver is the dotted path of enclosing types.
  facts::Fact f = newSymbol(decl, qualified(name), owner.empty() ? "function" : "method", !isPrivateAccess(modText));
  if (!owner.empty()) f.SetProp(swiftT().receiver.view(), owner);
  if (modText.find("override") != std::string_view::npos) f.SetProp("override", true);
  // These are sought in the header text, not the modifiers, because Swift writes them after the
  // parameters, as in "func load() async throws".
  if (header.find(" async") != std::string_view::npos) f.SetProp("async", true);
  if (header.find(" throws") != std::string_view::npos) f.SetProp("throws", true);
  if (header.find("nonisolated") != std::string_view::npos) f.SetProp("nonisolated", true);
  if (header.find("@MainActor") != std::string_view::npos ||
      std::find(attrs.begin(), attrs.end(), "MainActor") != attrs.end()) {
    f.SetProp("main_actor", true);
  }
  facts::SetAnnotations(f, attrs);
  std::string factName(f.name.view());
  const size_t index = appendFact(std::move(f));
  // While the body is walked the function is the innermost owner, so addToOwner credits it and not
  // the enclosing type. The push, the metrics start and their two counterparts below must stay
  // paired.
  ownerStack_.push_back(static_cast<long>(index));
  startMetrics(std::move(factName), name, parameterLabels(decl));
  walkForCalls(body);
  // The fact is looked up again by index, which stays valid even if facts_ has grown since it was
  // appended.
  finishMetrics(facts_[index]);
  ownerStack_.pop_back();
}

void astWalker::handleProperty(TSNode decl) {
  const TSNode nameNode = propertyNameNode(decl);
  if (ts_node_is_null(nameNode)) return;
  const std::string name(swiftName(nameNode, src_));
  // A "_" pattern binds no name, so there is nothing to record.
  if (name.empty() || name == "_") return;
  const TSNode binding = findChildByKind(decl, swiftK().value_binding_pattern);
  const bool isLet =
      !ts_node_is_null(binding) && swiftText(binding, src_).find("let") != std::string_view::npos;
  const TSNode modifiers = findChildByKind(decl, swiftK().modifiers);
  facts::Fact f =
      newSymbol(decl, qualified(name), isLet ? "constant" : "variable", !isPrivateAccess(swiftText(modifiers, src_)));
  std::string factName(f.name.view());
  const size_t index = appendFact(std::move(f));
  // Only a computed property or one with willSet or didSet has code to measure; a stored one is
  // walked for calls but gets no metrics.
  const bool hasBody = !ts_node_is_null(findChildByKind(decl, swiftK().computed_property)) ||
                       !ts_node_is_null(findChildByKind(decl, swiftK().willset_didset_block));
  if (hasBody) startMetrics(std::move(factName), name, {});
  // At file level and in extensions there is no owner, so the property stands in for the length of
  // the walk. Inside a class, struct, enum or actor the else branch leaves the type as owner, and
  // what the property uses is credited to the type.
  if (ownerStack_.empty() || ownerStack_.back() < 0) {
    ownerStack_.push_back(static_cast<long>(index));
    walkForCalls(decl);
    ownerStack_.pop_back();
  } else {
    walkForCalls(decl);
  }
  if (hasBody) finishMetrics(facts_[index]);
}

void astWalker::handleTypeAlias(TSNode decl) {
  const std::string name(swiftName(swiftField(decl, swiftF().name), src_));
  if (name.empty()) return;
  const TSNode modifiers = findChildByKind(decl, swiftK().modifiers);
  facts::Fact f = newSymbol(decl, qualified(name), "type", !isPrivateAccess(swiftText(modifiers, src_)));
  const std::string aliased = simpleTypeName(swiftField(decl, swiftF().value), src_);
  // The alias is linked to its target only when that is a type name and not a system type; the
  // alias's own fact is recorded either way.
  if (!aliased.empty() && !isSystemType(aliased) && isTypeName(aliased)) {
    f.AddRelation(swiftT().instantiates, base::Str(aliased));
  }
  appendFact(std::move(f));
}

// The text, the tree and the walker are locals here and live only for the callback, so fn must
// move or copy out what it wants to keep. If parsing gives no usable tree, fn is not called at
// all.
void withTree(std::string_view src, std::string_view path, bool iosProject, std::string_view modulePrefix,
              const std::function<void(const tsutil::ParsedSource& tree, FactVec& facts)>& fn) {
  const blankedSource blanked = blankDirectives(src);
  const tsutil::ParsedSource tree = parseSwiftSource(blanked.text);
  if (!tree.ok()) return;
  astWalker w(blanked.text, path, modulePrefix, iosProject, &blanked.conditionalLines);
  w.walkSourceFile(tree.root());
  fn(tree, w.facts());
}

FactVec extractFileWithClients(std::string_view src, std::string_view path, bool iosProject,
                               std::string_view modulePrefix, FactVec clientFacts,
                               tsutil::SyntaxErrorFiles* syntaxErrors) {
  FactVec result;
  // Tells a file that parsed but held no declarations from one that did not parse, as both leave
  // result empty.
  bool parsed = false;
  withTree(src, path, iosProject, modulePrefix, [&](const tsutil::ParsedSource& tree, FactVec& facts) {
    parsed = true;
    const TSNode root = tree.root();
    if (syntaxErrors != nullptr) syntaxErrors->Note(path, tree);
    result = std::move(facts);
    // The client facts join the list before Attribute runs, so it receives them along with the
    // declarations.
    for (facts::Fact& f : clientFacts) result.push_back(std::move(f));
    callsite::Attribute(swiftK().functionKinds, swiftK().propertyKinds, root, result);
  });
  // When parsing fails the callback has not run, so clientFacts has not been moved from and is
  // returned whole.
  return parsed ? result : clientFacts;
}

}  // namespace tarvo::swiftextractor
