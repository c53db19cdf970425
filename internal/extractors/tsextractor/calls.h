// Call resolution: a call expression to the symbol name it calls, the field
// types of a class, the return types of a file's functions and superclasses.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>

#include "internal/extractors/tsextractor/context.h"
#include "internal/extractors/tsutil/kinds.h"

namespace tarvo::tsextractor {

// The target name, or "" when unresolved. field_types may be null.
std::string resolveTSCall(const tsutil::KindTable& kinds, TSNode call, std::string_view source,
                          std::string_view dir, std::string_view class_name, const NameMap& imports,
                          const NameMap* field_types, const NameMap& member_roots, const NameMap& return_types);

// The field types of a class body; nothing for a null body.
std::optional<NameMap> classFieldTypes(const tsutil::KindTable& kinds, TSNode class_body, std::string_view source,
                                       std::string_view dir, const NameMap& imports);

// Whether a constructor parameter declares a class field (an accessibility
// or override modifier, or readonly).
bool isParameterProperty(const tsutil::KindTable& kinds, TSNode parameter);

// The simple type name of a type annotation (Repository<User> gives
// Repository); "" for array, union, qualified and built-in types.
std::string annotatedTypeName(const tsutil::KindTable& kinds, TSNode type_annotation, std::string_view source);

// The type a field initializer constructs (new T()) or injects (inject(T)).
std::string initializerTypeName(const tsutil::KindTable& kinds, TSNode field, std::string_view source);

// Top-level function name to the resolved name of its declared return type.
NameMap fileReturnTypes(const tsutil::KindTable& kinds, TSNode root, std::string_view source, std::string_view dir,
                        const NameMap& imports);

// The node named in the class's extends clause, or a null node.
TSNode tsExtendsValue(const tsutil::KindTable& kinds, TSNode class_decl);

// The superclass when the extends clause names a plain identifier, else "".
std::string tsSuperclassName(const tsutil::KindTable& kinds, TSNode class_decl, std::string_view source);

}  // namespace tarvo::tsextractor
