/*
 * Copies the store's facts into a shared immutable vector and passes it, with a matcher built from
 * the vocabulary, to the caller finder that the endpoint analysis uses.
 */
#include "internal/linkers/crossrepo/signals/http/endpoint.h"

#include <memory>

#include "internal/linkers/crossrepo/signals/http/verdicts.h"

namespace tarvo::signals::http {

endpoint::Impact AnalyzeEndpoint(const facts::Store& store, const vocab::Set& v, std::string_view endpoint,
                                 int max_routes) {
  auto all = std::make_shared<const std::vector<facts::Fact>>(store.All());
  return endpoint::Analyze(store, endpoint, max_routes, NewCallerFinder(routeindex::Matcher(v), std::move(all)));
}

}  // namespace tarvo::signals::http
