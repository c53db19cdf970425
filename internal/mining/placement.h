// Where the constraints evaluator places the far end of an edge. The edge
// families count exactly the edges an adopted rule judges, placed as the
// evaluator places them, so they ask the evaluator's own indexes rather
// than a copy of its rules.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

namespace tarvo::facts {
class Store;
struct Fact;
}  // namespace tarvo::facts

namespace tarvo::mining {

class placement {
 public:
  // Reads the store, which must outlive the placement and not change.
  explicit placement(const facts::Store& store);
  ~placement();
  placement(const placement&) = delete;
  placement& operator=(const placement&) = delete;

  // Whether a fact of a measured kind (module, symbol, route, storage,
  // service) anywhere in the store bears the name.
  bool measured(std::string_view name) const;
  // Calls land with each measured path (as recorded) a path-valued edge of
  // the fact (an import, a dependency its markup declares) lands on: the
  // file its target names, and for an import of a named class the file
  // declaring the class and its directory. Returns whether there was one;
  // other edges land on no path.
  bool groundedPaths(std::string_view kind, std::string_view target, const facts::Fact& fact,
                     const std::function<void(std::string_view)>& land) const;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace tarvo::mining
