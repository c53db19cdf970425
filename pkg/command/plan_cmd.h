// What the plan command decides before it builds anything: which of its
// positional arguments picks the repository or configuration, and which
// are path targets.
#pragma once

#include <string>
#include <vector>

namespace tarvo::command {

struct PlanPositionals {
  std::string target;              // a directory or a .yaml/.yml file; "" when none
  std::vector<std::string> paths;  // every other argument, in order
};

// The first argument that names an existing directory, or an existing file
// whose name ends in ".yaml" or ".yml", is the target; every other one,
// later directories and configuration files included, is a path target.
PlanPositionals splitPlanPositionals(const std::vector<std::string>& args);

}  // namespace tarvo::command
