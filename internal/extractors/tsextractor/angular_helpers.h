// Class readers shared by the Angular HttpClient support and the
// configured-client recogniser: the file's top-level classes, the members
// typed with a given client type, the string constants of a class, the
// member a `this.member...` expression reaches and the normalised form of a
// request path.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/tsextractor/context.h"
#include "internal/extractors/tsutil/kinds.h"

namespace tarvo::tsextractor {

// The root's class declarations (abstract ones and class expressions too),
// and the class an export statement declares, in document order. Classes
// nested in other statements or functions are not returned.
std::vector<TSNode> angularClassNodes(const tsutil::KindTable& kinds, TSNode root);

// Member name to type name for the members holding one of types: the
// constructor's parameters typed with one (accessibility modifiers not
// needed) and the fields initialised through `inject(Type)`. A field merely
// annotated with the type does not count.
NameMap typedReceivers(const tsutil::KindTable& kinds, TSNode class_body, std::string_view src,
                       const NameSet& types);

// The folded string value of every field initialised with a string, a
// template or a concatenation of them, under the field name,
// "<Class>.<field>" and "this.<field>".
NameMap angularClassConstants(const tsutil::KindTable& kinds, TSNode class_body, std::string_view src,
                              std::string_view class_name);

// The literal string an expression folds to: strings, templates without
// their placeholders, and concatenations of them (a side that is no literal
// adds nothing); "" for anything else.
std::string angularLiteralConcat(const tsutil::KindTable& kinds, TSNode expr, std::string_view src);

// The type names of the `inject(Type)` calls in a field's value, outermost
// first.
std::vector<std::string> injectCallTypes(const tsutil::KindTable& kinds, TSNode field, std::string_view src);

// The member of `this` an expression reaches (`this.a.b` gives "a"),
// looking through await, non-null assertions and parentheses, within four
// steps.
std::optional<std::string> angularThisMember(const tsutil::KindTable& kinds, TSNode expr, std::string_view src);

// The path in root form ("users" and "./users" give "/users"), cleaned as a
// client request path; nothing when it is no usable request path.
std::optional<std::string> rootRequestPath(std::string_view path);

}  // namespace tarvo::tsextractor
