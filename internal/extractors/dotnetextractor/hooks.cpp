// The service recognisers' entry points, each finding nothing until its
// recogniser is built.
#include "internal/extractors/dotnetextractor/hooks.h"

namespace tarvo::dotnetextractor {

// Gives each entry point a body that ignores its arguments and hands back an empty value. The
// walker notes return without touching the scaffold, and the scans, scanners and compositions
// return empty collections, so a caller can merge the results with no special case. No state is
// kept between calls, so their order does not matter.
void astWalker::noteController(TSNode, std::string_view, std::string_view) {}
void astWalker::noteAction(TSNode, std::string_view, std::string_view, std::string_view) {}
void astWalker::noteStorage(std::string_view, std::string_view, const StringList&, int) {}
void astWalker::noteRefit(TSNode, int) {}

std::vector<minimalRoute> collectMinimalRoutes(TSNode, std::string_view, std::string_view, std::string_view) {
  return {};
}
std::vector<clientCall> collectHTTPClientCalls(TSNode, std::string_view, std::string_view, std::string_view) {
  return {};
}
// The pair holds no routes and a count of zero, so a sum of generic registrations stays as it was.
std::pair<std::vector<conventionalRoute>, int64_t> collectConventionalRoutes(TSNode, std::string_view,
                                                                             std::string_view, std::string_view) {
  return {{}, 0};
}

FactVec razorFacts(std::string_view, std::string_view) { return {}; }
FactVec xamlFacts(std::string_view, std::string_view) { return {}; }
// False keeps a VB.NET file out of the generated group, so this check alone does not mark it as
// not read.
bool isGeneratedVB(std::string_view, std::string_view) { return false; }
FactVec scanVB(std::string_view, std::string_view) { return {}; }
FactVec scanFSharp(std::string_view, std::string_view) { return {}; }

FactVec composeControllerRoutes(const FactVec&, const aspnetScaffold&) { return {}; }
FactVec composeStorageFacts(const FactVec&, const std::vector<storageDecl>&, const entityMap&) { return {}; }
FactVec clientRouteFacts(const std::vector<clientCall>&) { return {}; }
FactVec conventionalRouteFacts(const std::vector<conventionalRoute>&, const std::set<std::string, std::less<>>&) {
  return {};
}

}  // namespace tarvo::dotnetextractor
