// The endpoint chain: given an HTTP endpoint as a user types it ("GET
// /v1/candidates", or a bare path fragment), the server routes that match,
// the controller classes that handle them, the model classes those reach,
// the models associated with those, the tables behind them, and the client
// call sites that call the routes, with the frontend screen of each where
// one is known. It follows the conventions of Rails applications as the Ruby
// extraction records them. A pure function over a linked store: every
// outcome, no match included, is an Impact with a summary sentence.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/facts/store.h"
#include "internal/railsnames/railsnames.h"

namespace tarvo::endpoint {

struct Route {
  std::string method;   // "method", left out when empty
  std::string path;     // "path": the route fact's name
  std::string handler;  // "handler", left out when empty
  std::string file;     // "file", left out when empty
};

struct Caller {
  std::string file;    // "file": a client call site's file
  std::string screen;  // "screen": its frontend route, left out when unknown
};

struct Impact {
  std::string query;                    // the query as given
  std::vector<Route> routes;            // null in JSON when none matched
  std::vector<std::string> controllers; // ascending
  std::vector<std::string> models;      // ascending
  std::vector<std::string> associated;  // "associated_models": ascending, at most 25
  int64_t associated_total = 0;         // before the cut
  std::vector<std::string> tables;      // ascending
  std::vector<Caller> callers;          // ascending by file
  std::string stopped_at;               // "route", "controller", "model" or empty
  std::string summary;
};

// The client facts that call the given server route facts; may be empty
// (absent), in which case no callers are listed.
using CallerFinder = std::function<std::vector<facts::Fact>(const std::vector<facts::Fact>& routes)>;

// At most max_routes routes are followed; below 1 means 25.
Impact Analyze(const facts::Store& store, std::string_view query, int max_routes, const CallerFinder& finder);

// The key under which a controller class (Api::V1::UserRolesController) and
// a handler's controller part (api/v1/user_roles) meet: api/v1/userroles.
using railsnames::ControllerKey;

// The class part of a member name: before the first "#", else before the
// last "::" found past the first character, else empty.
std::string_view ownerOf(std::string_view name);

// The type a method symbol is declared in (its `receiver`), as the part of
// its name before the member: src/api.OrdersApi for the method
// src/api.OrdersApi.list. Empty for any other symbol or a name of another
// shape.
std::string_view declaringType(const facts::Fact& symbol);

// The word, then at most one singular form of it.
std::vector<std::string> singularCandidates(std::string_view word);

// The frontend screen of a client file: the Ember route whose dotted name,
// with "/" for ".", is the file's path after "/routes/" without extension.
// emberRoutes maps that slash form to the Ember route fact's name.
std::string screenFor(std::string_view file,
                      const std::unordered_map<std::string, std::string>& emberRoutes);

void WriteJSON(base::JsonWriter& w, const Route& r);
void WriteJSON(base::JsonWriter& w, const Caller& c);
void WriteJSON(base::JsonWriter& w, const Impact& impact);

}  // namespace tarvo::endpoint
