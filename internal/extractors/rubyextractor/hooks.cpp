// The passes of the support still to come: each detects nothing and returns
// nothing.
#include "internal/extractors/rubyextractor/hooks.h"

namespace tarvo::rubyextractor {

bool isRouteFile(std::string_view) { return false; }
FactVec extractAllRoutes(std::string_view, const std::vector<std::string>&) { return {}; }
FactVec extractBroadcasts(std::string_view, const std::vector<std::string>&) { return {}; }
rubyClientScan extractRubyHTTPClientFactsCounted(std::string_view, std::string_view) { return {}; }
rubyConstScan scanRubyClientConstants(std::string_view, std::string_view) { return {}; }
FactVec extractGraphQLRubyRoutes(std::string_view, std::string_view) { return {}; }
FactVec extractGraphQLRubyClientOps(std::string_view, std::string_view) { return {}; }
void sortConstInputs(std::vector<rubyConstAssign>&, std::vector<rubyConstSink>&) {}
rubyConstResolution resolveRubyClientConstants(const FactVec&, const std::vector<rubyConstAssign>&,
                                               const std::vector<rubyConstSink>&) {
  return {};
}
FactVec extractGrapeRoutes(const base::Context&, std::string_view, const FactVec&) { return {}; }
stimulusControllerIndex newStimulusControllerIndex(const std::vector<std::string>&) { return {}; }
FactVec extractStimulusBindings(std::string_view, std::string_view, std::string_view,
                                const stimulusControllerIndex&) {
  return {};
}
FactVec extractTurboFrames(std::string_view, std::string_view) { return {}; }

}  // namespace tarvo::rubyextractor
