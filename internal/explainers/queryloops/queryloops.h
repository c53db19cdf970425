// What the query-loops explainer reports: queries made inside loops. The
// explainer itself arrives with the Ruby analyses; until then it finds
// nothing and claims nothing.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tarvo::facts {
class Store;
}

namespace tarvo::explainers::queryloops {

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

// The findings whose file's surface is not set aside, in the explainer's
// order.
std::vector<Finding> All(const facts::Store& store);

// The names (without repository) of the functions the explainer reports a
// query in a loop for.
std::set<std::string, std::less<>> ClaimedSymbols(const facts::Store& store);

}  // namespace tarvo::explainers::queryloops
