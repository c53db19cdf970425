// The query-loops explainer: Ruby code that talks to the database once per
// iteration of a loop. Three shapes are found, from the Ruby extractor's
// per-method props alone: a class-level query on a model inside a loop, a
// write on a model instance inside a loop, and an association read on each
// element of a collection that was not eager-loaded. Model classes, the
// association index and the preload index are kept per repository, so one
// repository's models never type another's locals.
//
// The performance analysis reads the same findings through All and
// ClaimedSymbols.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "pkg/plugin/plugin.h"

namespace tarvo::facts {
class Store;
}

namespace tarvo::explainers::queryloops {

class Explainer : public plugin::Explainer {
 public:
  base::Result<plugin::InsightList> Explain(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "query-loops"; }
};

// One query-in-loop finding.
struct Finding {
  std::string Symbol;
  std::string File;
  std::string Repo;
  std::string Call;     // the call as written
  int Depth = 0;        // the loops around the call
  std::string Element;  // the model of the loop's element; may be empty
  std::string Target;   // what each read loads; may be empty
  bool Write = false;   // the call writes
  double Confidence = 0;
  bool OneOff = false;  // the file's surface is marked one-off
  bool Listed = false;  // among the findings listed one by one
};

// The findings whose file's surface is not set aside (test code), in the
// explainer's order, before the per-repository cap.
std::vector<Finding> All(const facts::Store& store);

// The names (without repository) of the functions the explainer lists a
// query in a loop for, one insight each.
std::set<std::string, std::less<>> ClaimedSymbols(const facts::Store& store);

}  // namespace tarvo::explainers::queryloops
