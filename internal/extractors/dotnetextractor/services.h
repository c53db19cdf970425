// What the service recognisers of the .NET extractor share: the attribute
// and string-literal readers of the ASP.NET code (controllers.cpp; read by
// the minimal-API, client and conventional-route scans), the minimal-API
// route facts that the controller composition emits first
// (minimal_api.cpp), the keyword table and list helper of the Razor scanner
// (razor.cpp; read by the storage and XAML code) and the test references of
// one C# file (testrefs.cpp). Their entry points at fixed places of a run
// are declared in hooks.h.
#pragma once

#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/dotnetextractor/scaffold.h"
#include "internal/extractors/dotnetextractor/walker.h"

namespace tarvo::dotnetextractor {

// --- attributes and string literals (controllers.cpp)

struct csAttribute {
  std::string Name;  // simple type name without a trailing "Attribute"
  std::string Arg;   // first string literal of the first argument
  bool HasArg = false;
  bool Present = false;
};

std::vector<csAttribute> parseAttributes(TSNode declaration, std::string_view src);
// Records the declaration's attribute names (as parseAttributes gives them)
// as `annotations`.
void setAttributeNames(facts::Fact& symbol, TSNode declaration, std::string_view src);
// (text, found) of the attribute's first string argument.
std::pair<std::string, bool> firstStringArgument(TSNode attribute, std::string_view src);
// (text, found) of a regular or verbatim string literal without delimiters.
std::pair<std::string, bool> stringLiteralText(TSNode node, std::string_view src);

// --- minimal-API routes (minimal_api.cpp)

FactVec minimalRouteFacts(const std::vector<minimalRoute>& routes, const StringSet& symbolNames);
// The endpoints an extension method maps on its route-group parameter, one
// copy under each prefix of the groups it is called on (through other such
// methods too); a method no call reaches keeps its paths.
std::vector<minimalRoute> composeMinimalGroups(std::vector<minimalRoute> routes,
                                               const std::vector<minimalGroupCall>& calls);

// --- Razor names (razor.cpp)

// The 80 words that are never references (case-sensitive).
const StringSet& razorKeywords();
// Empty and repeated names dropped, the rest sorted bytewise.
StringList dedupeSorted(StringList names);

// --- test references (testrefs.cpp)

// At most one test_ref fact for the file.
FactVec testRefsFromFile(std::string_view src, std::string_view path);

}  // namespace tarvo::dotnetextractor
