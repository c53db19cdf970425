// Receiver typing inside one file: constructor parameters and member
// properties per class, parameters and local values per function, so that
// a call on a receiver can carry the receiver's type symbol; and the type
// symbols a declaration's supertypes may stand for.
#include <string>
#include <string_view>

#include "internal/extractors/kotlinextractor/walker.h"

namespace tarvo::kotlinextractor {

// Gives the symbol a simple type name may stand for, or "" for none. Nothing checks that the
// symbol exists: with `dir` as `src`, `Int` gives `src.Int`.
std::string astWalker::typeCandidate(std::string_view name) const {
  if (name.empty() || name.find('.') != std::string_view::npos) return "";
  // An import wins over the built-in names and the directory, and its entry is returned as stored,
  // even when empty.
  if (auto it = imports.find(name); it != imports.end()) return it->second;
  if (kotlinBuiltinFunctions().count(name) > 0) return "";
  return dir + "." + std::string(name);
}

std::string astWalker::declaredType(TSNode node) const {
  // Only the type's own name counts: `Store<Item>?` gives `Store`.
  const std::string simple = lastTypeIdentifier(firstTypeChild(node), src);
  return simple.empty() ? "" : typeCandidate(simple);
}

std::string astWalker::constructedType(TSNode property) const {
  const kotlinKindSets& k = kotlinK();
  for (const TSNode c : kotlinNamedChildren(property)) {
    if (!k.call_expression.Has(c)) continue;
    const TSNode callee = firstNamedChild(c);
    // A constructor call looks like any other call, so the capital decides: `Cache(10)` gives a
    // type, `make()` does not.
    if (k.identifier.Has(callee) && isCapitalized(name(callee))) return typeCandidate(name(callee));
  }
  return "";
}

void astWalker::bindProperty(HashMap& into, TSNode property) const {
  const TSNode decl = findChildByKind(property, kotlinK().variable_declaration);
  const TSNode nameNode = firstIdentifierChild(decl);
  if (ts_node_is_null(decl) || ts_node_is_null(nameNode)) return;
  std::string typ = declaredType(decl);
  // The initializer is consulted only when no type is written. For `val y: Ext = Other()` with an
  // external `Ext`, the result must stay empty rather than become `Other`.
  if (typ.empty() && ts_node_is_null(firstTypeChild(decl))) typ = constructedType(property);
  const std::string_view key = name(nameNode);
  if (typ.empty()) {
    // The map is flat per function or class, so an earlier binding of the name would otherwise
    // type later calls wrongly.
    if (auto it = into.find(key); it != into.end()) into.erase(it);
  } else {
    into[std::string(key)] = std::move(typ);
  }
}

// Fills the innermost map of `fieldTypes`, so the class must have its map pushed before this call.
void astWalker::bindMembers(TSNode declaration) {
  if (fieldTypes.empty()) return;
  const kotlinKindSets& k = kotlinK();
  HashMap& members = fieldTypes.back();
  const TSNode params = findChildByKind(findChildByKind(declaration, k.primary_constructor), k.class_parameters);
  for (const TSNode p : kotlinNamedChildren(params)) {
    if (!k.class_parameter.Has(p)) continue;
    const TSNode nameNode = firstIdentifierChild(p);
    std::string typ = declaredType(p);
    if (!ts_node_is_null(nameNode) && !typ.empty()) members[std::string(name(nameNode))] = std::move(typ);
  }
  // Runs after the constructor parameters, so a body property of the same name replaces or removes
  // their entry. Only direct children of the body are read, which keeps a nested class's
  // properties out.
  for (const TSNode c : kotlinNamedChildren(findChildByKind(declaration, k.class_body))) {
    if (k.property_declaration.Has(c)) bindProperty(members, c);
  }
}

void astWalker::bindParameters(TSNode function) {
  if (!locals) return;
  const kotlinKindSets& k = kotlinK();
  for (const TSNode p : kotlinNamedChildren(findChildByKind(function, k.function_value_parameters))) {
    if (!k.parameter.Has(p)) continue;
    const TSNode nameNode = firstIdentifierChild(p);
    std::string typ = declaredType(p);
    if (!ts_node_is_null(nameNode) && !typ.empty()) (*locals)[std::string(name(nameNode))] = std::move(typ);
  }
}

std::string astWalker::receiverType(TSNode receiver) const {
  const kotlinKindSets& k = kotlinK();
  if (k.identifier.Has(receiver)) {
    const std::string_view used = name(receiver);
    // Bindings come first, so a capitalised variable is not mistaken for a type name.
    if (std::string typ = boundType(used); !typ.empty()) return typ;
    return isCapitalized(used) ? typeCandidate(used) : "";
  }
  if (k.navigation_expression.Has(receiver) && text(firstNamedChild(receiver)) == "this") {
    if (fieldTypes.empty()) return "";
    // `this.x` looks in the innermost class alone, unlike a bare `x`, which boundType also seeks
    // in outer classes.
    const HashMap& inner = fieldTypes.back();
    auto it = inner.find(name(lastNamedChild(receiver)));
    return it == inner.end() ? "" : it->second;
  }
  return "";
}

std::string astWalker::boundType(std::string_view name) const {
  if (locals) {
    if (auto it = locals->find(name); it != locals->end()) return it->second;
  }
  // Searched from the innermost class outwards, so an inner `other: Mine` hides the outer `other:
  // Other`.
  for (auto m = fieldTypes.rbegin(); m != fieldTypes.rend(); ++m) {
    if (auto it = m->find(name); it != m->end()) return it->second;
  }
  return "";
}

StringList astWalker::superCandidates(const StringList& names) const {
  StringList out;
  for (const std::string& n : names) {
    std::string c = typeCandidate(n);
    // Names that stand for no type are dropped, so positions in the result need not match those in
    // `names`.
    if (!c.empty()) out.push_back(std::move(c));
  }
  return out;
}

}  // namespace tarvo::kotlinextractor
