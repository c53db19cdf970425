// GraphQL operations a TypeScript/JavaScript codebase sends: operation
// documents (.graphql/.gql), gql/graphql tagged templates, and strings
// handed to graphql-request or carried as the `query:` of a fetch body.
// Every root field an operation selects becomes one client route fact named
// like the server side names what it serves ("Query.users").
//
// Also the per-file record of what a file imports from GraphQL packages,
// which the client-call and the code-first server recognisers share.
#pragma once

#include <tree_sitter/api.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/tsextractor/context.h"
#include "internal/extractors/tsutil/kinds.h"
#include "internal/facts/fact.h"

namespace tarvo::tsextractor::graphql {

using FactVec = std::vector<facts::Fact>;

// What one file imports from GraphQL packages, keyed by package base name.
// Every package in `packages` has an entry, maybe empty, in the other maps.
struct graphqlImportBindings {
  NameSet packages;
  std::map<std::string, NameMap, std::less<>> named;       // local name to exported name
  std::map<std::string, NameSet, std::less<>> namespaces;  // `import * as x`
  std::map<std::string, NameSet, std::less<>> defaults;    // `import x from`

  // The export of package_base a callee names: an identifier bound by a
  // named import of the package, or `ns.name` on one of its namespace
  // imports; empty otherwise.
  std::string callExport(const tsutil::KindTable& kinds, TSNode callee, std::string_view src,
                         std::string_view package_base) const;
};

// The GraphQL server and schema packages whose imports are recorded (and
// which mark a GraphQL server), in table order.
const std::vector<std::string_view>& graphqlPackageTable();
bool isGraphQLPackage(std::string_view package_base);

// "@scope/name" of a scoped specifier, else its first "/"-separated part.
std::string graphqlPackageBase(std::string_view specifier);

// The client facts of the operations in one GraphQL text, lines counted
// from 1 at its start; a root field is reported once per call.
FactVec extractGraphQLClientOps(std::string_view text, std::string_view file, std::string_view source_label);

// The operations of the file's gql`...` and graphql`...` tagged templates.
FactVec extractGraphQLTagFactsAST(std::string_view src, std::string_view file, const tsutil::KindTable& kinds,
                                  TSNode root);

// Whether the text holds both "fetch(" and "query:".
bool hasGraphQLFetchBodyCandidate(std::string_view src);

// The top-level static imports of GraphQL packages and of graphql-request.
graphqlImportBindings collectGraphQLImportBindings(const tsutil::KindTable& kinds, TSNode root,
                                                   std::string_view src);

// Operations in strings and templates handed to GraphQL clients: any string
// of a file that imports graphql-request, else the `query:` strings of a
// fetch-body candidate. Tagged templates are left to the tagged-template
// recogniser.
FactVec extractGraphQLClientCallFactsAST(std::string_view src, std::string_view file, const tsutil::KindTable& kinds,
                                         TSNode root, bool fetch_candidate, const graphqlImportBindings& bindings);

}  // namespace tarvo::tsextractor::graphql
