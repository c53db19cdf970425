// Whether a class is an Eloquent model: it reaches one of the Eloquent base
// classes through parents that are repository classes or traits.
#include <string>
#include <vector>

#include "internal/extractors/phpextractor/passes.h"

namespace tarvo::phpextractor {

namespace {

bool phpEloquentBase(std::string_view name) {
  if (name.starts_with('\\')) name.remove_prefix(1);
  return name == "Illuminate\\Database\\Eloquent\\Model" || name == "Illuminate\\Database\\Eloquent\\Relations\\Pivot" ||
         name == "Illuminate\\Database\\Eloquent\\Relations\\MorphPivot" ||
         name == "Illuminate\\Foundation\\Auth\\User" || name == "Illuminate\\Notifications\\DatabaseNotification";
}

}  // namespace

// Reachability over the parent graph: any order of the search gives the
// same answer, so an explicit stack replaces the recursion.
bool classIndex::extendsEloquent(std::string_view cls, HashSet& visited) const {
  std::vector<std::string> stack{std::string(cls)};
  while (!stack.empty()) {
    const std::string c = std::move(stack.back());
    stack.pop_back();
    if (!visited.insert(c).second) continue;
    const auto it = parents.find(c);
    if (it == parents.end()) continue;
    for (const std::string& p : it->second) {
      if (phpEloquentBase(p)) return true;
    }
    for (auto p = it->second.rbegin(); p != it->second.rend(); ++p) {
      if (std::string r = resolve(c, *p); !r.empty() && !visited.contains(r)) stack.push_back(std::move(r));
    }
  }
  return false;
}

}  // namespace tarvo::phpextractor
