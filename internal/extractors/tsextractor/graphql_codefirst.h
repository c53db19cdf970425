// GraphQL schemas built in code: @Query/@Mutation/@Subscription decorators
// of @nestjs/graphql and type-graphql, nexus type and field builders, and
// the queryField-style methods of @pothos/core schema builders. Each root
// field becomes a server route fact named like the SDL reader names it.
// A style counts only in a file that imports its package.
#pragma once

#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/tsextractor/context.h"
#include "internal/extractors/tsextractor/graphql_client.h"
#include "internal/extractors/tsutil/kinds.h"
#include "internal/facts/fact.h"

namespace tarvo::tsextractor::graphql {

// A field declared inside a builder callback and the 1-based line of the
// call declaring it.
struct graphqlNamedLine {
  std::string name;
  int line = 0;
  friend bool operator==(const graphqlNamedLine&, const graphqlNamedLine&) = default;
};

// The code-first root fields of one file, each fact name at most once.
FactVec extractGraphQLCodeFirstAST(std::string_view src, std::string_view file, const tsutil::KindTable& kinds,
                                   TSNode root, const graphqlImportBindings& bindings);

// Local variables holding `new X(...)` of a default import X of @pothos/core.
NameSet collectPothosBuilders(const tsutil::KindTable& kinds, TSNode root, std::string_view src,
                              const graphqlImportBindings& bindings);

// The method of `receiver.method` when the receiver is one of receivers; "".
std::string importedReceiverCall(const tsutil::KindTable& kinds, TSNode callee, std::string_view src,
                                 const NameSet& receivers);

// What a root decorator's arguments say about the field name: undecided (the
// member name is used), a name, or decided on no name at all.
struct decoratorFieldName {
  bool decided = false;
  std::string name;  // empty with decided: no field
};
decoratorFieldName graphqlDecoratorFieldName(const tsutil::KindTable& kinds, TSNode arguments,
                                             std::string_view src);

std::vector<graphqlNamedLine> nexusDefinitionFields(const tsutil::KindTable& kinds, TSNode object,
                                                    std::string_view src);
std::vector<graphqlNamedLine> nexusCallbackFields(const tsutil::KindTable& kinds, TSNode arguments,
                                                  std::string_view src);
std::vector<graphqlNamedLine> nexusFieldsInFunction(const tsutil::KindTable& kinds, TSNode function,
                                                    std::string_view src);

// The first node of the kind, the node itself included, parents first.
TSNode firstDescendantOfKind(const tsutil::KindTable& kinds, TSNode node, std::string_view kind);

}  // namespace tarvo::tsextractor::graphql
