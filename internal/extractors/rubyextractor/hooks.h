// The passes of the route, HTTP-client, URL-constant, GraphQL-ruby, Grape,
// Turbo and Stimulus support, called by Extract at their fixed places; each
// is defined in the file of its concern (routes, http_clients,
// client_constants, graphql, grape, stimulus).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/extractors/rubyextractor/walker.h"
#include "internal/railsnames/railsnames.h"

namespace tarvo::rubyextractor {

// A string constant assignment of a file.
struct rubyConstAssign {
  std::string file;
  int line = 0;
  std::string name;
  std::string value;
};

// An HTTP-client call whose path is a constant.
struct rubyConstSink {
  std::string file;
  int line = 0;
  std::string scope;
  std::string name;
  std::string verb;
  std::string recv;
  std::string api;
  std::string hint;
};

struct rubyClientScan {
  FactVec facts;
  int64_t resolved = 0;
  CauseCounts unresolved;
};

struct rubyConstScan {
  std::vector<rubyConstAssign> assigns;
  std::vector<rubyConstSink> sinks;
};

struct rubyConstResolution {
  FactVec facts;
  int64_t resolved = 0;
  CauseCounts unresolved;
};

// The Stimulus controllers of a repository, built once before the template
// pass and only read by its tasks.
struct stimulusControllerIndex {
  // Base name to the sorted paths of the controller files with that name.
  std::map<std::string, std::vector<std::string>, std::less<>> byBase;
};

bool isRouteFile(std::string_view path);
FactVec extractAllRoutes(std::string_view root, const std::vector<std::string>& files,
                         const railsnames::Acronyms* acronyms = nullptr);
FactVec extractBroadcasts(std::string_view root, const std::vector<std::string>& files);
rubyClientScan extractRubyHTTPClientFactsCounted(std::string_view src, std::string_view path);
rubyConstScan scanRubyClientConstants(std::string_view src, std::string_view path);
FactVec extractGraphQLRubyRoutes(std::string_view src, std::string_view path);
FactVec extractGraphQLRubyClientOps(std::string_view src, std::string_view path);
void sortConstInputs(std::vector<rubyConstAssign>& assigns, std::vector<rubyConstSink>& sinks);
rubyConstResolution resolveRubyClientConstants(const FactVec& facts, const std::vector<rubyConstAssign>& assigns,
                                               const std::vector<rubyConstSink>& sinks);
FactVec extractGrapeRoutes(const base::Context& ctx, std::string_view root, const FactVec& facts);
stimulusControllerIndex newStimulusControllerIndex(const std::vector<std::string>& files);
FactVec extractStimulusBindings(std::string_view root, std::string_view path, std::string_view src,
                                const stimulusControllerIndex& index);
FactVec extractTurboFrames(std::string_view path, std::string_view src);

}  // namespace tarvo::rubyextractor
