/*
 * Finds where the far end of an edge lands by asking the constraints evaluator's own index, name
 * set and grounding. The constructor builds all three once from the store, and the queries only
 * read them. For a path-valued edge, groundedPaths reports the file the target resolves to, then
 * the class file and its directory where there are any.
 */
#include "internal/mining/placement.h"

#include "internal/explainers/constraints/grounding.h"
#include "internal/explainers/constraints/records.h"
#include "internal/facts/store.h"

namespace tarvo::mining {

namespace constraints = explainers::constraints;

struct placement::state {
  explicit state(const facts::Store& store)
      : index(store),
        measured(index, {"module", "symbol", "route", "storage", "service"}),
        ground(constraints::newGrounding(index, {})) {}

  // Must stay the first member: members are initialized in declaration order, and the two below
  // are built from it.
  const constraints::factIndex index;
  const constraints::kindNames measured;
  const constraints::grounding ground;
};

placement::placement(const facts::Store& store) : state_(std::make_unique<state>(store)) {}
placement::~placement() = default;

bool placement::measured(std::string_view name) const { return state_->measured.contains(name); }

bool placement::groundedPaths(std::string_view kind, std::string_view target, const facts::Fact& fact,
                              const std::function<void(std::string_view)>& land) const {
  const constraints::grounding& ground = state_->ground;
  if (!constraints::pathTargetEdge(kind, fact)) return false;
  bool any = false;
  if (const std::optional<std::string>& file = ground.resolvedRef(target, fact.repo.view())) {
    land(*file);
    any = true;
  }
  const auto [file, dir] = ground.importedClassPaths(kind, target, fact);
  for (std::string_view path : {file, dir}) {
    if (path.empty()) continue;
    land(path);
    any = true;
  }
  return any;
}

}  // namespace tarvo::mining
