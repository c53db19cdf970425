// Outgoing HTTP calls read from a file's text: fetch and makeRequest, verb
// methods on anything that is not an Express-style server object, the
// upper-case verbs of openapi-fetch clients, and request-option objects
// with a `url:` key. Each becomes a client route fact with source
// "ts-http-client". A call that hands over a handler function (an argument
// that is one, or a `handler` key of its options) declares a route of a
// server and is no client call.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "internal/extractors/tsextractor/text_scan.h"

namespace tarvo::tsextractor::routes {

// Name to a path literal ("/...") assigned to it; a name given two
// different literals is left out.
using BaseLiterals = std::map<std::string, std::string, std::less<>>;

// The file's client route facts in emission order; of two recognisers that
// find the same method, path and line, the first wins.
FactList extractHTTPClientFacts(std::string_view src, std::string_view file);

// One call site another recogniser reads: the line and the method.
using ClientCallSites = std::set<std::pair<int, std::string>, std::less<>>;

// Leaves out the client routes of extractHTTPClientFacts (source
// "ts-http-client", framework other than "angular") that lie at a call site
// a more specific recogniser reads, so one call site gives one fact.
void dropShadowedClientCalls(FactList& facts, const ClientCallSites& sites);

// The request path a raw path text stands for, or nothing when it is not
// one: absolute URLs are refused, the query is cut (a "?" inside a
// placeholder is part of its expression), placeholders become "{}" and a
// leading placeholder is replaced by its base literal (when bases has one)
// or dropped; a text whose path holds a line feed or another control byte,
// or whose placeholder never closes, is none. bases may be null.
std::optional<std::string> cleanTSPath(std::string_view raw, const BaseLiterals* bases);

// The HTTP verb a verb word names ("QUERY" is a GET), or "".
std::string mapClientVerb(std::string_view word);
// Whether the file lies in a mock-server tree (mirage, msw, __mocks__).
bool testDoublePath(std::string_view file);
// The service a leading placeholder names (`${ORDERS_API_URL}/x` gives
// "orders"), or "".
std::string tsBaseHint(std::string_view raw);
// The file's base name less its last extension.
std::string tsAPIHint(std::string_view file);
BaseLiterals fileBaseLiterals(std::string_view src);

// The options object literal that follows pos after a comma, or nothing.
std::optional<std::string_view> optionsObjectAfter(std::string_view src, size_t pos);
// The innermost brace block around [start, end), or nothing.
std::optional<std::string_view> enclosingObject(std::string_view src, size_t start, size_t end);

}  // namespace tarvo::tsextractor::routes
