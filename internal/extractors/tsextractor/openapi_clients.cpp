/*
 * Turns a TypeScript file generated from an OpenAPI schema into client route facts, one for each
 * path and HTTP verb found. It works line by line with regular expressions and a running brace
 * depth instead of a syntax tree. A marker near the top decides whether the file is read at all, a
 * leading comment may supply the API name, and the scan then remembers the current path while it
 * collects the verbs below it.
 */
#include "internal/extractors/tsextractor/openapi_clients.h"

#include <algorithm>
#include <string>
#include <vector>

#include "internal/base/str.h"
#include "internal/base/utf8.h"
#include "internal/extractors/tsextractor/route_patterns.h"
#include "internal/extractors/tsextractor/text_match.h"

namespace tarvo::tsextractor::routes {
namespace {

struct OpenAPIClientPatterns {
  RE2 apiComment{patterns::apiCommentPattern, textOptions()};
  RE2 pathKey{patterns::pathKeyPattern, textOptions()};
  RE2 operationVerb{patterns::operationVerbPattern, textOptions()};
};

// The patterns are compiled on the first call and shared by later ones; initialization of a local
// static is thread-safe in C++.
const OpenAPIClientPatterns& openAPIClientPatterns() {
  static const OpenAPIClientPatterns c;
  return c;
}

// The result points into the given line, so it must not outlive the source text. No match gives
// nullopt, which differs from a group that matched empty text.
std::optional<std::string_view> group1(const RE2& re, std::string_view line) {
  re2::StringPiece groups[2];
  if (!re.Match(re2::StringPiece(line.data(), line.size()), 0, line.size(), RE2::UNANCHORED, groups, 2)) {
    return std::nullopt;
  }
  return std::string_view(groups[1].data(), groups[1].size());
}

}  // namespace

bool isOpenAPITypescriptFile(std::string_view src) {
  std::string_view head = src.substr(0, std::min<size_t>(src.size(), 512));
  for (std::string_view marker : {"export type paths", "oapi-ts-codegen", "openapi-typescript"}) {
    if (head.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

FactList extractOpenAPITypescriptFacts(std::string_view src, std::string_view file) {
  FactList out;
  if (!isOpenAPITypescriptFile(src)) return out;
  const OpenAPIClientPatterns& re = openAPIClientPatterns();
  const std::vector<std::string_view> lines = base::split_views(src, '\n');

  std::string api;
  for (std::string_view line : lines) {
    std::string_view trimmed = base::trim_space(line);
    if (trimmed.empty()) continue;
    // The name is looked for only in the leading run of line comments and blank lines; the first
    // line of code ends the search.
    if (!trimmed.starts_with("//")) break;
    if (std::optional<std::string_view> name = group1(re.apiComment, line)) {
      api = std::string(*name);
      break;
    }
  }

  bool in_paths = false;
  // Depth 1 is the body of the paths type, 2 the body of one path, and anything deeper belongs to
  // an operation.
  int depth = 0;
  std::string current;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const int opens = static_cast<int>(std::count(line.begin(), line.end(), '{'));
    const int closes = static_cast<int>(std::count(line.begin(), line.end(), '}'));
    if (!in_paths) {
      if (line.find("export type paths") != std::string_view::npos && opens > 0) {
        in_paths = true;
        depth = 1;
      }
      continue;
    }
    if (depth == 1) {
      if (std::optional<std::string_view> key = group1(re.pathKey, line)) current = std::string(*key);
      // Braces inside the key count as well, but they balance: '/pets/{petId}': { has two opening
      // and one closing, so depth becomes 1 + 2 - 1 = 2.
      depth = 1 + opens - closes;
      if (depth <= 0) in_paths = false;
    } else if (depth == 2) {
      if (!current.empty()) {
        // The verb is tested before this line's braces are counted, so an operation that opens its
        // own block here is still seen at depth 2.
        if (std::optional<std::string_view> verb = group1(re.operationVerb, line)) {
          facts::Fact f = newRouteFact(current, file, static_cast<int>(i + 1));
          f.SetProp("method", base::ascii_upper(*verb));
          f.SetProp("source", "openapi-typescript");
          f.SetProp("role", "client");
          f.SetProp("framework", "openapi");
          f.SetProp("language", "typescript");
          f.SetProp("spec_file", file);
          if (!api.empty()) f.SetProp("api", api);
          out.push_back(std::move(f));
        }
      }
      depth = 2 + opens - closes;
      // Leaving the path's body forgets the path, so later verbs are not credited to it.
      if (depth < 2) current.clear();
    } else {
      depth += opens - closes;
    }
  }
  return out;
}

}  // namespace tarvo::tsextractor::routes
