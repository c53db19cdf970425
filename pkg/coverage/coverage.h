// Which cross-repository edges the linker resolved and which it could not,
// per service, and what the declared in-house clients matched: reports that
// tell a genuinely isolated service from one whose calls could not be
// followed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/format.h"

namespace tarvo::facts {
class Store;
}

namespace tarvo::coverage {

struct EdgeCoverage {
  std::string EdgeType;
  int64_t Detected = 0;
  int64_t Resolved = 0;
  int64_t Unresolved = 0;
  int64_t External = 0;  // left out of JSON when 0
};

struct Service {
  std::string Name;            // "service"
  std::string Classification;  // "connected", "coverage_gap" or "isolated"
  int64_t OutboundEdges = 0;
  std::vector<EdgeCoverage> Edges;  // "edge_coverage", left out when empty
  int64_t UnresolvedTotal = 0;
  int64_t ExternalTotal = 0;  // left out when 0

  int64_t Detected() const;
  int64_t Resolved() const;
};

// Services sorted by name.
struct Report {
  std::vector<Service> Services;

  int64_t Gaps() const;
  std::string RenderText() const;
  std::string RenderMarkdown() const;
  // A plain array indented by two blanks; "null" for an empty report.
  std::string JSON() const;
};

// The service facts of the store (only the one named filter when it is not
// empty), classified.
Report Build(const facts::Store& store, std::string_view filter);

// "%d %s" with the singular only for exactly 1.
using base::plural;

// The totals of one client specification.
struct Client {
  std::string Spec;
  int64_t Receivers = 0;
  int64_t CallSites = 0;
  int64_t Routes = 0;
  std::optional<std::map<std::string, int64_t>> Skipped;  // absent when nothing was skipped

  int64_t SkippedTotal() const;
};

// The extraction facts of client specifications, summed per
// specification, sorted by name.
std::vector<Client> BuildClients(const facts::Store& store);
// Both empty for an empty list.
std::string RenderClientsText(const std::vector<Client>& clients);
std::string RenderClientsMarkdown(const std::vector<Client>& clients);

}  // namespace tarvo::coverage
