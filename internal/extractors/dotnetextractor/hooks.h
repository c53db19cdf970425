// The service recognisers of the .NET extractor, called at their fixed
// places in a run: the walker's notes of controllers, actions, storage
// classes and Refit methods (declared on astWalker in walker.h), the three
// scans of a whole C# file after its declaration walk, the scanners of the
// Razor, XAML, VB.NET and F# passes, and the compositions the driver runs
// once over the merged facts and scaffold. Each is defined in the file of
// its recogniser (controllers, minimal_api, http_clients, conventional,
// storage, razor, xaml, vbnet, fsharp).
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/dotnetextractor/scaffold.h"
#include "internal/extractors/dotnetextractor/walker.h"
#include "internal/facts/fact.h"

namespace tarvo::dotnetextractor {

// --- the scans of one C# file, run by extractFileASTFull after the walk.

// Minimal-API endpoints (MapGet and its kin, through route groups), and the
// calls of methods on route groups (calls may be null).
std::vector<minimalRoute> collectMinimalRoutes(TSNode root, std::string_view src, std::string_view file,
                                               std::string_view dir, std::vector<minimalGroupCall>* calls = nullptr);
// Outgoing calls on HTTP client objects.
std::vector<clientCall> collectHTTPClientCalls(TSNode root, std::string_view src, std::string_view file,
                                               std::string_view dir);
// Conventional route registrations, and the number left generic.
std::pair<std::vector<conventionalRoute>, int64_t> collectConventionalRoutes(TSNode root, std::string_view src,
                                                                             std::string_view file,
                                                                             std::string_view dir);

// --- the scanners of the driver's language passes; none of them fails.

FactVec razorFacts(std::string_view src, std::string_view path);
// The path a Razor page is served at: its path below the Pages directory
// (an area's below "/<area>"), without its extension and without a final
// Index; none for a file outside every Pages directory.
std::optional<std::string> razorPagePath(std::string_view path);
FactVec xamlFacts(std::string_view src, std::string_view path);
// A generated VB.NET file gets no facts and counts as not read.
bool isGeneratedVB(std::string_view path, std::string_view text);
FactVec scanVB(std::string_view text, std::string_view path);
FactVec scanFSharp(std::string_view text, std::string_view path);

// --- the compositions the driver runs once per extraction.

// Minimal-API routes first, then the controllers' attribute routes.
FactVec composeControllerRoutes(const FactVec& facts, const aspnetScaffold& scaffold);
FactVec composeStorageFacts(const FactVec& facts, const std::vector<storageDecl>& decls,
                            const entityMap& entities);
FactVec clientRouteFacts(const std::vector<clientCall>& calls);
FactVec conventionalRouteFacts(const std::vector<conventionalRoute>& routes,
                               const std::set<std::string, std::less<>>& symbolNames);

}  // namespace tarvo::dotnetextractor
