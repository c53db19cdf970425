// The "domain" explainer: observations about a repository's domain model
// and its edges. Model hubs (models that unusually many other models'
// associations point at), routes whose handler names a controller the
// repository does not define, tables mapped by models of more than one
// namespace, and components calling several HTTP endpoints that no route of
// the repository serves. The first three read Rails declarations; the
// fourth reads the client routes of every language.
//
// Each repository of a union is examined on its own facts, so one
// repository's classes never resolve another's handlers and its models never
// count towards another's hubs; the findings of all repositories are then
// ranked together and capped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pkg/plugin/plugin.h"

namespace tarvo::explainers::domain {

class Explainer : public plugin::Explainer {
 public:
  base::Result<plugin::InsightList> Explain(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "domain"; }
};

// The key under which a client call and a served route meet: the method
// upper-cased, a blank and the path with every parameter segment ("{}",
// ":x", "*x", "{x}") written ":param" and one final "/" removed.
// get /users/{id}/ and GET /users/:id give the same key.
std::string endpointKey(std::string_view method, std::string_view path);

// The sample standard deviation (divisor n - 1); 0 for fewer than two
// values. The root is taken by at most 40 Newton steps from the variance.
double stdDev(const std::vector<double>& values);

}  // namespace tarvo::explainers::domain
