// GraphQL servers written with SDL: whether a repository serves GraphQL at
// all (decided once per run), which .graphql/.gql documents are its schema,
// and the root fields (Query, Mutation, Subscription) of SDL held in
// template literals and schema documents, each a server route fact named
// like the client side names what it sends ("Query.users").
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/tsextractor/hooks.h"

namespace tarvo::tsextractor::graphql {

using FactVec = std::vector<facts::Fact>;

// The SDL template lead-in: a match ends with the backtick that opens the
// template (`const typeDefs = gql\``, `typeDefs: \``, `buildSchema(\``).
inline constexpr std::string_view sdlTemplateLeadInPattern =
    R"re((?:(?:\b(?:typeDefs|typeDefinitions|schema|[A-Za-z_$][A-Za-z0-9_$]*(?:TypeDefs|TypeDefinitions|Schema))\s*(?::\s*[^=\n]+)?\s*=)|(?:\b(?:typeDefs|schema)\s*:)|(?:\bbuildSchema\s*\())\s*(?:(?:gql|graphql)\s*)?`)re";
// A root type head; group 1 is the root type, a match ends past its "{".
inline constexpr std::string_view rootTypeHeadPattern =
    R"re((?m)^\s*(?:extend\s+)?type\s+(Query|Mutation|Subscription)\b[^{]*\{)re";

// The whole-repository decision: the files of the run (documents included)
// and the contents read for them.
graphqlServerContext detectGraphQLServerUsage(const std::vector<std::string>& files,
                                              const std::map<std::string, std::string, std::less<>>& contents);

// Whether the content mentions one of the server signal words.
bool possibleGraphQLServerSignal(std::string_view content);

struct serverSignals {
  bool server = false;
  std::vector<std::string> documents;  // schema documents the file imports, when it shows a server
};
// Parses the content and looks for server constructors, schema builders and
// GraphQL package imports.
serverSignals graphQLServerASTSignals(std::string_view content, std::string_view path);

// Whether the path lies under a hasura/metadata directory (any case).
bool isHasuraSDLPath(std::string_view path);

// The root fields of the SDL templates of one source file.
FactVec extractGraphQLServerSDL(std::string_view content, std::string_view path);

// The root fields of one SDL text whose first line is base_line of the file.
FactVec sdlRootFields(std::string_view sdl, std::string_view path, int base_line);

// The steps of the SDL reading.
// A copy with every byte of every comment node blanked (line breaks kept).
std::string blankTSComments(std::string_view content, std::string_view path);

struct templateSpan {
  std::string_view body;  // between the backticks; empty when the template never closes
  size_t end = 0;         // just past the closing backtick, or the text's length
};
templateSpan templateBody(std::string_view text, size_t backtick);
// Started just past a "${": just past its closing "}", or the text's length.
size_t skipInterpolation(std::string_view text, size_t start);
// Strings and "#" comments blanked (line breaks kept).
std::string blankSDLNonStructuralText(std::string_view sdl);
// Started just past a "{": the offset of its closing "}", or the text's length.
size_t matchingBrace(std::string_view text, size_t start);

struct sdlField {
  std::string name;
  int lineOffset = 0;  // line feeds between the body's start and the name
  friend bool operator==(const sdlField&, const sdlField&) = default;
};
std::vector<sdlField> sdlFieldNames(std::string_view body);
// Started on a `"`: just past the string or block string.
size_t skipSDLString(std::string_view text, size_t start);

}  // namespace tarvo::tsextractor::graphql
