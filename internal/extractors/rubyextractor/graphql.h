// The GraphQL-ruby scans (graphql.cpp): the patterns they compile and the
// helpers their tests reach. The scans themselves are declared in hooks.h.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::rubyextractor {

// A root type class, namespaced or not: group 1 is the root name.
inline constexpr std::string_view graphqlRootTypePattern =
    R"re(class\s+(?:[A-Z]\w*::)*(Query|Mutation|Subscription)Type\b)re";
// A field declaration line: group 1 is the field symbol.
inline constexpr std::string_view graphqlFieldPattern = R"re((?m)^\s*field\s+:([a-z_][a-z0-9_]*))re";
// An operation opening inside a string literal: group 1 is the keyword.
inline constexpr std::string_view graphqlStringOpPattern =
    R"re(["'][ \t]*(query|mutation|subscription)\b[ \t]*(?:[A-Za-z_]\w*)?[ \t]*(?:\([^)]*\))?\s*\{)re";
// A heredoc opening: group 1 is the tag.
inline constexpr std::string_view graphqlHeredocOpenPattern = R"re(<<[~-]?["']?([A-Z_][A-Z0-9_]*)["']?)re";

// The pattern of the line that closes the heredoc of this tag.
std::string graphqlHeredocEndPattern(std::string_view tag);

// snake_case to lowerCamel: user_profile gives userProfile, user__id userId.
std::string graphqlCamelize(std::string_view name);

}  // namespace tarvo::rubyextractor
