// Receiver typing inside one file: the declared types of locals, parameters
// and fields, and the return types of the enclosing classes' own methods,
// so that a call on a receiver can carry the receiver's qualified type.
#include <string>
#include <string_view>

#include "internal/base/unicode_case.h"
#include "internal/base/utf8.h"
#include "internal/extractors/javaextractor/walker.h"

namespace tarvo::javaextractor {

// Finds the type name of a call's receiver from declarations in the same file, with an empty
// string for unknown. Types come from locals, which bindParameters and noteDeclaration fill as
// declarations are met, and from the fieldTypes maps, of the form collectFieldTypes builds;
// receiverType reads both. A declaration must therefore be noted before the calls that use it.
// Array types and null nodes count as unknown.
std::string astWalker::receiverTypeOf(TSNode typeNode) const {
  if (ts_node_is_null(typeNode) || javaK().array_type.Has(typeNode)) return "";
  return targetForType(typeNode);
}

// Binds each declarator of one declaration, since they share a type node but may differ in value.
void astWalker::bindDeclared(HashMap& into, TSNode typeNode, TSNode declaration) const {
  const javaKindSets& k = javaK();
  const javaFieldIds& F = javaF();
  const std::string declared = receiverTypeOf(typeNode);
  for (TSNode d : javaNamedChildren(declaration)) {
    if (!k.variable_declarator.Has(d)) continue;
    const TSNode name = javaField(d, F.name);
    if (!k.identifier.Has(name)) continue;
    std::string typ = declared;
    // With var the type can only come from the value, and only a new expression states it.
    if (typ.empty() && !ts_node_is_null(typeNode) && text(typeNode) == "var") {
      const TSNode value = javaField(d, F.value);
      if (k.object_creation_expression.Has(value)) typ = receiverTypeOf(javaField(value, F.type));
    }
    const std::string_view key = text(name);
    // An unknown type removes the entry: otherwise an earlier variable of the same name would lend
    // its type to this one.
    if (typ.empty()) {
      if (auto it = into.find(key); it != into.end()) into.erase(it);
    } else {
      into[std::string(key)] = std::move(typ);
    }
  }
}

// Fields are keyed by name and methods by name plus "()", so a field and a method both called
// owner do not collide. Only direct members of the body are read.
HashMap astWalker::collectFieldTypes(TSNode body) const {
  HashMap types;
  if (ts_node_is_null(body)) return types;
  const javaKindSets& k = javaK();
  const javaFieldIds& F = javaF();
  HashSet ambiguous;
  for (TSNode c : javaNamedChildren(body)) {
    if (k.field_declaration.Has(c)) {
      bindDeclared(types, javaField(c, F.type), c);
      continue;
    }
    if (!k.method_declaration.Has(c)) continue;
    const TSNode name = javaField(c, F.name);
    if (ts_node_is_null(name)) continue;
    std::string key = std::string(text(name)) + "()";
    std::string result = receiverTypeOf(javaField(c, F.type));
    auto bound = types.find(key);
    // Overloads keep an entry only while all their return types are known and equal. With A
    // find(), B find(int) and A find(String), the second erases the entry, and ambiguous stops the
    // third from putting it back.
    if (result.empty() || ambiguous.count(key) > 0 || (bound != types.end() && bound->second != result)) {
      if (bound != types.end()) types.erase(bound);
      ambiguous.insert(std::move(key));
    } else {
      types[std::move(key)] = std::move(result);
    }
  }
  return types;
}

// Does nothing unless locals has been set up beforehand. A parameter of unknown type adds no
// entry.
void astWalker::bindParameters(TSNode method) {
  if (!locals) return;
  const javaKindSets& k = javaK();
  const javaFieldIds& F = javaF();
  for (TSNode p : javaNamedChildren(javaField(method, F.parameters))) {
    if (!k.formal_parameter.Has(p)) continue;
    const TSNode name = javaField(p, F.name);
    if (ts_node_is_null(name)) continue;
    std::string typ = receiverTypeOf(javaField(p, F.type));
    if (!typ.empty()) (*locals)[std::string(text(name))] = std::move(typ);
  }
}

void astWalker::noteDeclaration(TSNode node, TSSymbol symbol) {
  if (!locals) return;
  const javaKindSets& k = javaK();
  const javaFieldIds& F = javaF();
  // An enhanced for carries its type and name itself, with no declarator below, so bindDeclared
  // cannot handle it.
  if (k.enhanced_for_statement.Has(symbol)) {
    const TSNode name = javaField(node, F.name);
    if (ts_node_is_null(name)) return;
    std::string typ = receiverTypeOf(javaField(node, F.type));
    const std::string_view key = text(name);
    if (typ.empty()) {
      if (auto it = locals->find(key); it != locals->end()) locals->erase(it);
    } else {
      (*locals)[std::string(key)] = std::move(typ);
    }
  } else if (k.local_variable_declaration.Has(symbol)) {
    bindDeclared(*locals, javaField(node, F.type), node);
  }
}

// An import wins over a java.lang type of the same name. A name found in neither is taken to be in
// the file's own package: Foo in package a.b gives a.b.Foo, and plain Foo without a package.
std::string astWalker::fqnForSimple(std::string_view name) const {
  if (auto it = imports.find(name); it != imports.end()) return it->second;
  if (javaLangTypes().count(name) > 0) return "";
  return pkg.empty() ? std::string(name) : pkg + "." + std::string(name);
}

std::string astWalker::receiverType(TSNode receiver) const {
  if (ts_node_is_null(receiver)) return "";
  const javaKindSets& k = javaK();
  const javaFieldIds& F = javaF();
  if (k.identifier.Has(receiver)) {
    const std::string_view name = text(receiver);
    if (locals) {
      if (auto it = locals->find(name); it != locals->end()) return it->second;
    }
    // Read from the back, as the last map is the innermost class; its fields hide those of outer
    // ones.
    for (auto m = fieldTypes.rbegin(); m != fieldTypes.rend(); ++m) {
      if (auto it = m->find(name); it != m->end()) return it->second;
    }
    // An unbound name may be a class, as in Foo.bar(). It is taken for one only if it starts with
    // an upper-case letter and is not written like a constant, such as MAX_SIZE.
    const base::DecodedRune first = base::decode_rune(name);
    if (first.width == 0 || !base::IsUpperRune(first.rune) || base::is_screaming_snake(name)) return "";
    return fqnForSimple(name);
  }
  if (k.field_access.Has(receiver)) {
    // Here this means the innermost class, so outer maps are not searched.
    if (!k.this_.Has(javaField(receiver, F.object)) || fieldTypes.empty()) return "";
    const HashMap& inner = fieldTypes.back();
    auto it = inner.find(text(javaField(receiver, F.field)));
    return it == inner.end() ? "" : it->second;
  }
  if (k.method_invocation.Has(receiver)) {
    const TSNode object = javaField(receiver, F.object);
    // Only calls without a receiver or on this can name an own method; any other object would need
    // its own type resolved first.
    if (!ts_node_is_null(object) && !k.this_.Has(object)) return "";
    const std::string key = std::string(text(javaField(receiver, F.name))) + "()";
    for (auto m = fieldTypes.rbegin(); m != fieldTypes.rend(); ++m) {
      if (auto it = m->find(key); it != m->end()) return it->second;
    }
  }
  return "";
}

}  // namespace tarvo::javaextractor
