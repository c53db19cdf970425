// The receiver types of a member body: which type a call's receiver was
// declared with, as far as the file states it (parameters, locals, fields,
// properties, primary-constructor parameters). The body walk asks
// receiverType for every member-access call and records a typed call when it
// gets an answer; the cross-file pass resolves those later.
//
// Two kinds of maps: one per open type (memberTypes, innermost last) and one
// for the member body being walked (localTypes). A later binding of a name
// replaces the earlier one and a binding without a type removes the name, so
// `Order x = Load(); var x = Build();` leaves x untyped.
#include <tree_sitter/api.h>

#include <string>
#include <string_view>

#include "internal/extractors/dotnetextractor/walker.h"

namespace tarvo::dotnetextractor {

namespace {

struct receiversKindSets {
  tsutil::KindSet parameter;
  tsutil::KindSet arrayType;
  tsutil::KindSet implicitType;
  tsutil::KindSet variableDeclarator;
  tsutil::KindSet variableDeclaration;
  tsutil::KindSet identifier;
  tsutil::KindSet objectCreation;
  tsutil::KindSet fieldDeclaration;
  tsutil::KindSet propertyDeclaration;
  tsutil::KindSet localDeclaration;  // local declarations and using statements
  tsutil::KindSet foreachStatement;
  tsutil::KindSet memberAccess;
  tsutil::KindSet thisToken;
};

const receiversKindSets& receiversKinds() {
  static const receiversKindSets sets = [] {
    const tsutil::KindTable& k = csKinds();
    receiversKindSets s;
    s.parameter = k.Set({"parameter"});
    s.arrayType = k.Set({"array_type"});
    s.implicitType = k.Set({"implicit_type"});
    s.variableDeclarator = k.Set({"variable_declarator"});
    s.variableDeclaration = k.Set({"variable_declaration"});
    s.identifier = k.Set({"identifier"});
    s.objectCreation = k.Set({"object_creation_expression"});
    s.fieldDeclaration = k.Set({"field_declaration"});
    s.propertyDeclaration = k.Set({"property_declaration"});
    s.localDeclaration = k.Set({"local_declaration_statement", "using_statement"});
    s.foreachStatement = k.Set({"foreach_statement"});
    s.memberAccess = k.Set({"member_access_expression"});
    s.thisToken = k.Set({"this"});
    return s;
  }();
  return sets;
}

// The first direct child of a kind in the set; absent when none.
TSNode receiversFirstChild(TSNode node, const tsutil::KindSet& kinds) {
  if (ts_node_is_null(node)) return TSNode{};
  for (TSNode child : csChildren(node)) {
    if (kinds.Has(child)) return child;
  }
  return TSNode{};
}

// Binds the name, or removes it when the type gave no target.
void receiversBind(StringMap& types, std::string_view name, std::string type) {
  if (type.empty()) {
    auto it = types.find(name);
    if (it != types.end()) types.erase(it);
    return;
  }
  auto it = types.find(name);
  if (it != types.end()) {
    it->second = std::move(type);
  } else {
    types.emplace(std::string(name), std::move(type));
  }
}

}  // namespace

std::string astWalker::receiverTypeOf(TSNode typeNode) const {
  if (ts_node_is_null(typeNode)) return {};
  const receiversKindSets& k = receiversKinds();
  // An array has none of its element type's methods.
  if (k.arrayType.Has(typeNode)) return {};
  return targetForType(typeNode);
}

void astWalker::bindParameterList(StringMap& types, TSNode parameterList) const {
  if (ts_node_is_null(parameterList)) return;
  const receiversKindSets& k = receiversKinds();
  for (TSNode param : csNamedChildren(parameterList)) {
    if (!k.parameter.Has(param)) continue;
    TSNode name = csField(param, "name");
    if (ts_node_is_null(name)) continue;
    receiversBind(types, text(name), receiverTypeOf(csField(param, "type")));
  }
}

TSNode astWalker::findCreation(TSNode declarator) const {
  if (ts_node_is_null(declarator)) return TSNode{};
  // The grammar has no node for "= value": the initializer is the
  // declarator's named child after the "=" token, so the first object
  // creation among the named children is it (the name is an identifier).
  const receiversKindSets& k = receiversKinds();
  for (TSNode child : csNamedChildren(declarator)) {
    if (k.objectCreation.Has(child)) return child;
  }
  return TSNode{};
}

void astWalker::bindVariableDeclaration(StringMap& types, TSNode declaration) const {
  if (ts_node_is_null(declaration)) return;
  const receiversKindSets& k = receiversKinds();
  TSNode typeNode = csField(declaration, "type");
  const bool implicit = k.implicitType.Has(typeNode);
  const std::string declared = implicit ? std::string() : receiverTypeOf(typeNode);
  for (TSNode declarator : csNamedChildren(declaration)) {
    if (!k.variableDeclarator.Has(declarator)) continue;
    TSNode name = csField(declarator, "name");
    if (ts_node_is_null(name)) name = firstNamedChild(declarator);
    if (!k.identifier.Has(name)) continue;
    std::string type = declared;
    if (implicit) {
      // var x = new OrderService(...) has the created type; anything else
      // (var x = Build()) states none.
      TSNode creation = findCreation(declarator);
      type = ts_node_is_null(creation) ? std::string() : receiverTypeOf(csField(creation, "type"));
    }
    receiversBind(types, text(name), std::move(type));
  }
}

StringMap astWalker::collectMemberTypes(TSNode typeDecl, TSNode body) const {
  StringMap types;
  const receiversKindSets& k = receiversKinds();
  // Primary-constructor parameters of a record or class.
  TSNode params = findChildByKind(typeDecl, "parameter_list");
  if (!ts_node_is_null(params)) bindParameterList(types, params);
  if (ts_node_is_null(body)) return types;
  for (TSNode member : csNamedChildren(body)) {
    if (k.fieldDeclaration.Has(member)) {
      TSNode declaration = receiversFirstChild(member, k.variableDeclaration);
      if (!ts_node_is_null(declaration)) bindVariableDeclaration(types, declaration);
    } else if (k.propertyDeclaration.Has(member)) {
      TSNode name = csField(member, "name");
      if (ts_node_is_null(name)) continue;
      std::string type = receiverTypeOf(csField(member, "type"));
      // A property without a usable type leaves an earlier binding alone.
      if (!type.empty()) receiversBind(types, text(name), std::move(type));
    }
  }
  return types;
}

void astWalker::noteDeclaration(TSNode node, std::string_view) {
  if (!localTypes) return;
  const receiversKindSets& k = receiversKinds();
  if (k.localDeclaration.Has(node)) {
    TSNode declaration = receiversFirstChild(node, k.variableDeclaration);
    if (!ts_node_is_null(declaration)) bindVariableDeclaration(*localTypes, declaration);
    return;
  }
  if (k.foreachStatement.Has(node)) {
    TSNode left = csField(node, "left");
    if (!k.identifier.Has(left)) return;
    receiversBind(*localTypes, text(left), receiverTypeOf(csField(node, "type")));
  }
}

std::string astWalker::receiverType(TSNode receiver) const {
  const receiversKindSets& k = receiversKinds();
  if (k.identifier.Has(receiver)) {
    std::string_view name = text(receiver);
    if (localTypes) {
      auto it = localTypes->find(name);
      if (it != localTypes->end()) return it->second;
    }
    for (auto map = memberTypes.rbegin(); map != memberTypes.rend(); ++map) {
      auto it = map->find(name);
      if (it != map->end()) return it->second;
    }
    return {};
  }
  if (k.memberAccess.Has(receiver)) {
    // this.repo: the grammar keeps "this" as an anonymous token in the
    // expression field. Only the innermost type's own members count.
    TSNode object = csField(receiver, "expression");
    if (ts_node_is_null(object) || memberTypes.empty()) return {};
    if (!k.thisToken.Has(object) && text(object) != "this") return {};
    TSNode name = csField(receiver, "name");
    if (ts_node_is_null(name)) return {};
    const StringMap& inner = memberTypes.back();
    auto it = inner.find(text(name));
    return it != inner.end() ? it->second : std::string();
  }
  return {};
}

}  // namespace tarvo::dotnetextractor
