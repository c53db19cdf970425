/*
 * Works out the target name of a call from syntax and a few maps, without type checking.
 * classFieldTypes and fileReturnTypes build two of those maps from the tree, and resolveTSCall
 * later looks the callee up in them, so they must be filled first. Both builders send type names
 * through ResolveType, so a resolved target begins with an import binding or with the file's
 * directory. Where the syntax gives no answer, the result is empty and not a guess. The superclass
 * helpers read the extends clause independently of the maps.
 */
#include "internal/extractors/tsextractor/calls.h"

#include "internal/extractors/tsextractor/bodykinds.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::tsextractor {

namespace {

using tsutil::TextView;

// A type name as the file sees it: its import binding, else a name of the
// file's own directory.
std::string ResolveType(std::string_view type, std::string_view dir, const NameMap& imports) {
  // Whether the directory really declares the type is not checked: with dir "src", an unbound Repo
  // becomes src.Repo, and a global such as Date becomes src.Date.
  auto it = imports.find(type);
  if (it != imports.end()) return it->second;
  std::string out;
  out.reserve(dir.size() + 1 + type.size());
  out.append(dir).push_back('.');
  out.append(type);
  return out;
}

std::string Join(std::string_view a, std::string_view b) {
  std::string out;
  out.reserve(a.size() + 1 + b.size());
  out.append(a).push_back('.');
  out.append(b);
  return out;
}

// Looks at direct children and does not descend. The callback returns true, and so keeps going,
// while nothing has been found.
TSNode FirstChildOf(const tsBodyKinds& k, TSNode node, const tsutil::KindSet& set) {
  TSNode found{};
  tsForEachChild(node, [&](TSNode child) {
    if (k.Is(set, child)) found = child;
    return ts_node_is_null(found);
  });
  return found;
}

}  // namespace

// Handles five callee forms: name(), this.m(), root.m(), make().m() and this.field.m(). Any other
// form gives an empty string, which the caller must treat as unresolved.
std::string resolveTSCall(const tsutil::KindTable&, TSNode call, std::string_view source, std::string_view dir,
                          std::string_view class_name, const NameMap& imports, const NameMap* field_types,
                          const NameMap& member_roots, const NameMap& return_types) {
  if (ts_node_is_null(call)) return {};
  const tsBodyKinds& k = tsBodyKinds::Of(call);
  TSNode fn = k.Field(call, k.f_function);
  if (ts_node_is_null(fn)) return {};
  if (k.Is(k.identifier, fn)) {
    std::string_view name = TextView(fn, source);
    auto it = imports.find(name);
    if (it != imports.end()) return it->second;
    // The fallback is not checked against declarations, so save(u) in "src" gives src.save even if
    // save is a global.
    return Join(dir, name);
  }
  if (!k.Is(k.member_expression, fn)) return {};
  TSNode object = k.Field(fn, k.f_object);
  TSNode prop = k.Field(fn, k.f_property);
  if (ts_node_is_null(object) || ts_node_is_null(prop)) return {};
  std::string_view p = TextView(prop, source);
  // This test stands before the property_identifier check so that private names such as
  // this.#load() resolve too. Without a class name, this matches none of the later forms and the
  // result is empty.
  if (k.Is(k.this_kind, object) && !class_name.empty()) {
    std::string out;
    out.reserve(dir.size() + class_name.size() + p.size() + 2);
    out.append(dir).push_back('.');
    out.append(class_name).push_back('.');
    out.append(p);
    return out;
  }
  if (!k.Is(k.property_identifier, prop)) return {};
  if (k.Is(k.identifier, object)) {
    // The imports map is not asked here; a receiver resolves when the caller has put its name in
    // member_roots.
    auto it = member_roots.find(TextView(object, source));
    if (it != member_roots.end()) return Join(it->second, p);
    return {};
  }
  if (k.Is(k.call_expression, object)) {
    TSNode inner = k.Field(object, k.f_function);
    if (!k.Is(k.identifier, inner)) return {};
    // If make is recorded as returning src.Repo, make().run() gives src.Repo.run. Both the inner
    // callee and its return type have to be known by simple name.
    auto it = return_types.find(TextView(inner, source));
    if (it != return_types.end()) return Join(it->second, p);
    return {};
  }
  if (k.Is(k.member_expression, object) && field_types != nullptr) {
    // Allows exactly one field between this and the method. For this.a.b.run() the object of
    // this.a.b is this.a and not this, so there is no answer.
    if (!k.Is(k.this_kind, k.Field(object, k.f_object))) return {};
    auto it = field_types->find(TextView(k.Field(object, k.f_property), source));
    if (it != field_types->end()) return Join(it->second, p);
  }
  return {};
}

// One modifier is enough: private r: R and readonly r: R both declare a field, while a plain r: R
// is just a parameter. A null node gives false.
bool isParameterProperty(const tsutil::KindTable&, TSNode parameter) {
  if (ts_node_is_null(parameter)) return false;
  const tsBodyKinds& k = tsBodyKinds::Of(parameter);
  bool found = false;
  tsForEachChild(parameter, [&](TSNode child) {
    if (k.Is(k.modifier, child) || (!ts_node_is_named(child) && k.tok_readonly.Has(child))) found = true;
    return !found;
  });
  return found;
}

// Reads the annotation's direct children. Repo and Repo<User> both give Repo, while string, Repo[]
// and Repo | null give an empty name, because the type identifier is absent or lies deeper.
std::string annotatedTypeName(const tsutil::KindTable&, TSNode type_annotation, std::string_view source) {
  if (ts_node_is_null(type_annotation)) return {};
  const tsBodyKinds& k = tsBodyKinds::Of(type_annotation);
  std::string name;
  bool hit = false;
  tsForEachChild(type_annotation, [&](TSNode child) {
    if (k.Is(k.generic_type, child)) {
      TSNode id = FirstChildOf(k, child, k.type_identifier);
      if (!ts_node_is_null(id)) {
        name = TextView(id, source);
        hit = true;
      }
    } else if (k.Is(k.type_identifier, child)) {
      name = TextView(child, source);
      hit = true;
    }
    return !hit;
  });
  return name;
}

// Recognises new Repo() and inject(Repo), both giving Repo. With new ns.Repo() the constructor is
// not a plain identifier, so the search moves on and the name stays empty.
std::string initializerTypeName(const tsutil::KindTable&, TSNode field, std::string_view source) {
  if (ts_node_is_null(field)) return {};
  const tsBodyKinds& k = tsBodyKinds::Of(field);
  std::string name;
  tsForEachChild(field, [&](TSNode child) {
    if (k.Is(k.new_expression, child)) {
      TSNode ctor = k.Field(child, k.f_constructor);
      if (k.Is(k.identifier, ctor)) {
        name = TextView(ctor, source);
        return false;
      }
    } else if (k.Is(k.call_expression, child)) {
      TSNode fn = k.Field(child, k.f_function);
      TSNode args = k.Field(child, k.f_arguments);
      if (k.Is(k.identifier, fn) && TextView(fn, source) == "inject" && !ts_node_is_null(args)) {
        // Takes the first plain identifier among the arguments, so options passed after the token
        // do not matter.
        TSNode token = FirstChildOf(k, args, k.identifier);
        if (!ts_node_is_null(token)) {
          name = TextView(token, source);
          return false;
        }
      }
    }
    return true;
  });
  return name;
}

// A null body gives nullopt, whereas a class without typed fields gives an empty map. If a field
// name comes up twice, the later member replaces the earlier entry.
std::optional<NameMap> classFieldTypes(const tsutil::KindTable& kinds, TSNode class_body, std::string_view source,
                                       std::string_view dir, const NameMap& imports) {
  if (ts_node_is_null(class_body)) return std::nullopt;
  const tsBodyKinds& k = tsBodyKinds::Of(class_body);
  NameMap types;
  tsForEachChild(class_body, [&](TSNode member) {
    if (k.Is(k.method_definition, member)) {
      // Parameters declare fields in the constructor alone, so other methods are skipped.
      if (TextView(k.Field(member, k.f_name), source) != "constructor") return;
      tsForEachChild(k.Field(member, k.f_parameters), [&](TSNode param) {
        if (!k.Is(k.parameter, param) || !isParameterProperty(kinds, param)) return;
        std::string_view field = TextView(FirstChildOf(k, param, k.identifier), source);
        std::string type = annotatedTypeName(kinds, FirstChildOf(k, param, k.type_annotation), source);
        if (field.empty() || type.empty()) return;
        types.insert_or_assign(std::string(field), ResolveType(type, dir, imports));
      });
    } else if (k.Is(k.public_field_definition, member)) {
      TSNode name = FirstChildOf(k, member, k.property_identifier);
      if (ts_node_is_null(name)) return;
      std::string field(TextView(name, source));
      std::string type = annotatedTypeName(kinds, FirstChildOf(k, member, k.type_annotation), source);
      // The annotation wins: http: Client = new FakeClient() is recorded as Client. The
      // initialiser is asked when the annotation is missing or gives no simple name.
      if (type.empty()) type = initializerTypeName(kinds, member, source);
      if (!type.empty()) types.insert_or_assign(std::move(field), ResolveType(type, dir, imports));
    }
  });
  return types;
}

// Covers the statements directly under the root; functions nested in others or inside classes are
// not recorded.
NameMap fileReturnTypes(const tsutil::KindTable&, TSNode root, std::string_view source, std::string_view dir,
                        const NameMap& imports) {
  NameMap types;
  if (ts_node_is_null(root)) return types;
  const tsBodyKinds& k = tsBodyKinds::Of(root);
  auto record = [&](std::string_view name, TSNode function) {
    if (name.empty()) return;
    TSNode ret = k.Field(function, k.f_return_type);
    if (ts_node_is_null(ret) || ts_node_named_child_count(ret) != 1) return;
    TSNode type = ts_node_named_child(ret, 0);
    // A plain name is required. Promise<Repo> is a generic type and is left out, since a member
    // called on that result belongs to the promise and not to Repo.
    if (!k.Is(k.type_identifier, type)) return;
    std::string_view text = TextView(type, source);
    if (text.empty()) return;
    types.insert_or_assign(std::string(name), ResolveType(text, dir, imports));
  };
  tsForEachChild(root, [&](TSNode stmt) {
    if (k.Is(k.export_statement, stmt)) {
      TSNode decl = k.Field(stmt, k.f_declaration);
      // Unwraps export function f() so that it is handled like the unexported form. An export
      // without a declaration stays as it is and matches neither branch below.
      if (!ts_node_is_null(decl)) stmt = decl;
    }
    if (k.Is(k.function_declaration, stmt)) {
      TSNode name = k.Field(stmt, k.f_name);
      if (!ts_node_is_null(name)) record(TextView(name, source), stmt);
    } else if (k.Is(k.declaration_list, stmt)) {
      tsForEachChild(stmt, [&](TSNode decl) {
        if (!k.Is(k.variable_declarator, decl)) return;
        TSNode name = k.Field(decl, k.f_name);
        TSNode value = k.Field(decl, k.f_value);
        // The function must be the value itself: const f = (): Repo => x is recorded, const f =
        // memo((): Repo => x) is not.
        if (k.Is(k.identifier, name) && k.Is(k.function_value, value)) record(TextView(name, source), value);
      });
    }
  });
  return types;
}

// Descends from the class to its heritage and on to the extends clause, where each level stops
// once value is set. For class A extends B<T> it returns B; a class that merely implements
// interfaces gives a null node.
TSNode tsExtendsValue(const tsutil::KindTable&, TSNode class_decl) {
  if (ts_node_is_null(class_decl)) return TSNode{};
  const tsBodyKinds& k = tsBodyKinds::Of(class_decl);
  TSNode value{};
  tsForEachChild(class_decl, [&](TSNode heritage) {
    if (!k.Is(k.class_heritage, heritage)) return true;
    tsForEachChild(heritage, [&](TSNode clause) {
      if (!k.Is(k.extends_clause, clause)) return true;
      tsForEachChild(clause, [&](TSNode child) {
        if (ts_node_is_named(child) && !k.Is(k.comment, child)) value = child;
        return ts_node_is_null(value);
      });
      return ts_node_is_null(value);
    });
    return ts_node_is_null(value);
  });
  return value;
}

std::string tsSuperclassName(const tsutil::KindTable& kinds, TSNode class_decl, std::string_view source) {
  TSNode value = tsExtendsValue(kinds, class_decl);
  // tsBodyKinds::Of must not be given a null node, so this return has to come first.
  if (ts_node_is_null(value)) return {};
  const tsBodyKinds& k = tsBodyKinds::Of(value);
  // An expression such as mixin(Base) or ns.Base has no simple name and gives an empty string.
  if (!k.Is(k.identifier, value)) return {};
  return std::string(TextView(value, source));
}

}  // namespace tarvo::tsextractor
