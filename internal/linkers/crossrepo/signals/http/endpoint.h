// Endpoint impact analysis with the callers found through the route
// matcher: the entry point of the endpoint_impact tool and the endpoint
// command.
#pragma once

#include <string_view>

#include "internal/endpoint/endpoint.h"
#include "internal/facts/store.h"
#include "internal/linkers/vocab/vocab.h"

namespace tarvo::signals::http {

// The endpoint chain for the text over a copy of the store's facts taken
// once; at most max_routes routes are followed.
endpoint::Impact AnalyzeEndpoint(const facts::Store& store, const vocab::Set& v, std::string_view endpoint,
                                 int max_routes);

}  // namespace tarvo::signals::http
