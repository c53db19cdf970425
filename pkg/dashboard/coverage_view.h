// The cross-repository coverage tables behind the quality panel: one row per
// service with its resolved dependencies and the edge-coverage figures the
// linker recorded on it, and one row per client call site that no loaded
// server route matched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::facts {
class Store;
}

namespace tarvo::dashboard {

struct coverageRow {
  std::string Service;
  int64_t Resolved = 0;  // its "depends_on" relations
  int64_t Detected = 0;  // sums over its edge coverage
  int64_t Unresolved = 0;
  int64_t External = 0;
  std::string_view Status;  // "connected", "coverage_gap" or "isolated"
};

struct routeRow {
  std::string Method;
  std::string Path;
  std::string Repo;
  std::string Reason;
  std::string File;
  int64_t Line = 0;
};

struct coverageDetailsResult {
  std::vector<coverageRow> Coverage;        // by service name
  std::vector<routeRow> UnresolvedRoutes;   // by repository, path, line
};

// "connected" with a resolved dependency; else "coverage_gap" when edges
// were both detected and left unresolved; else "isolated".
std::string_view classifyService(int64_t resolved, int64_t detected, int64_t unresolved);

// Both tables of the store, read in place; empty without a store.
coverageDetailsResult coverageDetails(const facts::Store* store);

}  // namespace tarvo::dashboard
