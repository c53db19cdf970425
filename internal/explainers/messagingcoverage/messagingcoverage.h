// The messaging-coverage explainer: the gaps between messaging code and the
// AsyncAPI contracts of a snapshot, per repository. It matches nothing
// itself; it reads the verdicts the messaging-contract binder left on the
// storage facts (call sites no declaration covers, declarations no code
// implements, operations declared twice with different content).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pkg/plugin/plugin.h"

namespace tarvo::explainers::messagingcoverage {

class Explainer : public plugin::Explainer {
 public:
  base::Result<plugin::InsightList> Explain(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "messaging-coverage"; }
};

// One reported case.
struct item {
  std::string name;    // the storage fact's name
  std::string file;
  std::string symbol;  // the code symbol of an undeclared call site
  std::string detail;
  int64_t line = 0;    // an undeclared call site's line
};

// Repository label -> item key -> item.
using group = std::map<std::string, std::map<std::string, item>>;

// Files the item under its key (file, line, name, symbol), replacing an
// earlier item of the same key.
void addItem(group& g, const std::string& repo, item it);
// By file, name, line, then symbol.
std::vector<item> sortedItems(const std::map<std::string, item>& items);
// The details of the first 25 items joined by "; ", then " (+N more)" for
// the rest.
std::string samples(const std::vector<item>& sorted);

}  // namespace tarvo::explainers::messagingcoverage
