// The contract store: the snapshot's measured facts under the declaration as
// it stands now, so a plan never answers from rules the working tree has
// since changed.
#include <optional>
#include <utility>

#include "internal/facts/store.h"
#include "internal/intent/intent.h"
#include "pkg/plan/plan.h"

namespace tarvo::plan {

base::Result<std::shared_ptr<facts::Store>> ContractStore(const std::string& root,
                                                          const std::vector<facts::Fact>& facts,
                                                          const intent::Declaration* cluster_declaration) {
  // Read even when the configuration's declaration wins: a broken working
  // tree declaration is still a fault the user must hear about, and whether
  // it declares anything marks the override.
  auto loaded = intent::LoadRepoFile(root);
  if (!loaded) {
    return base::Error::wrap(
        "the working tree's declaration is invalid \xe2\x80\x94 fix it or run `tarvo constraints lint`",
        loaded.error());
  }
  std::optional<intent::Declaration> in_force = std::move(*loaded);
  if (cluster_declaration != nullptr) {
    intent::Declaration copy = *cluster_declaration;
    copy.source = "cluster-config";
    copy.overridden = in_force.has_value();
    in_force = std::move(copy);
  }

  std::vector<facts::Fact> kept;
  kept.reserve(facts.size());
  for (const facts::Fact& f : facts) {
    if (f.kind.view() != "intent") kept.push_back(f);
  }
  std::vector<facts::Fact> declared = intent::CompileFacts(in_force ? &*in_force : nullptr);
  kept.insert(kept.end(), std::make_move_iterator(declared.begin()), std::make_move_iterator(declared.end()));

  auto store = std::make_shared<facts::Store>();
  store->Add(std::move(kept));
  return store;
}

}  // namespace tarvo::plan
