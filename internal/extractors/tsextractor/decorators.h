// Readers of decorators: which decorators a class or member carries, their
// names and the literal arguments they are given. Shared by the ORM entity
// reader, the decorator routes, the "decorators" prop of symbols and the
// code-first GraphQL schema reader.
#pragma once

#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/tsutil/kinds.h"

namespace tarvo::tsextractor {

// A decorator's name and its argument list (a null node when the decorator
// is written without a call).
struct DecoratorNameArgs {
  std::string name;
  TSNode arguments{};
};

// The decorator's name: the text of its identifier, or of the callee of its
// call; empty for any other shape (`@ns.X` written without a call).
DecoratorNameArgs decoratorNameArgs(const tsutil::KindTable& kinds, TSNode decorator, std::string_view source);

// A decorator looked up by its exact name. `arguments` is null for a bare
// decorator.
struct DecoratorArgs {
  TSNode arguments{};
  bool found = false;
};

// Among the node's own decorators, the first that is the bare name or a call
// of exactly that name (a qualified callee does not match).
DecoratorArgs decoratorArgsIn(const tsutil::KindTable& kinds, TSNode node, std::string_view source,
                              std::string_view name);

// A decorator found by name with its first string argument ("" for a bare
// decorator or one without a string argument).
struct FoundDecorator {
  std::string name;
  std::string first_string;
  bool found = false;
};

FoundDecorator decoratorIn(const tsutil::KindTable& kinds, TSNode node, std::string_view source,
                           std::string_view name);
// decoratorIn of the class, then of its export statement: decorators written
// before `export` hang on the statement.
FoundDecorator classDecorator(const tsutil::KindTable& kinds, TSNode class_node, std::string_view source,
                              std::string_view name);

// The first string argument with its quotes trimmed, or "".
std::string firstStringArg(const tsutil::KindTable& kinds, TSNode arguments, std::string_view source);

// The class's decorator of that name (by decoratorNameArgs), looked up on
// the class and then on its export statement.
DecoratorArgs classDecoratorArgs(const tsutil::KindTable& kinds, TSNode class_node, std::string_view source,
                                 std::string_view name);

// The path a decorator's arguments carry: the first non-empty string
// argument, else the "path" of the first object argument that has one.
std::string decoratorPathArg(const tsutil::KindTable& kinds, TSNode arguments, std::string_view source);

// The string (or template) value of the object's first pair with that key,
// quotes trimmed; "" when there is none.
std::string objectStringProp(const tsutil::KindTable& kinds, TSNode object, std::string_view source,
                             std::string_view name);

// The member's name when it is a plain property identifier, else "".
std::string methodDecoratorName(const tsutil::KindTable& kinds, TSNode member, std::string_view source);

// The non-empty names of the node's own decorators, in order.
std::vector<std::string> ownDecoratorNames(const tsutil::KindTable& kinds, TSNode node, std::string_view source);
// The "decorators" prop of a class, its export statement's decorators
// included ("" when it has none).
std::string classDecoratorNames(const tsutil::KindTable& kinds, TSNode class_node, std::string_view source);
// The distinct names without white space, sorted and joined by one space.
std::string decoratorSetProp(const std::vector<std::string>& names);

// A method definition written as a get accessor.
bool isGetterDefinition(const tsutil::KindTable& kinds, TSNode node);

}  // namespace tarvo::tsextractor
