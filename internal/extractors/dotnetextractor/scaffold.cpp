// The merge of the per-file scaffolds and the storage evidence they carry.
#include "internal/extractors/dotnetextractor/scaffold.h"

#include "internal/extractors/dotnetextractor/services.h"

namespace tarvo::dotnetextractor {

bool isEntityName(std::string_view name) {
  if (name.size() < 2) return false;
  if (name[0] < 'A' || name[0] > 'Z') return false;
  if (name[0] == 'T' && name[1] >= 'A' && name[1] <= 'Z') return false;
  return razorKeywords().count(name) == 0;
}

void storageScaffold::noteEntity(std::string_view name, std::string_view framework, std::string_view table,
                                 std::string_view dir, const csNameScope& scope) {
  if (!isEntityName(name)) return;
  auto it = entities.find(name);
  if (it == entities.end()) it = entities.emplace(std::string(name), entityEvidence{}).first;
  entityEvidence& ev = it->second;
  if (ev.fromDir.empty()) {
    ev.fromDir = std::string(dir);
    ev.fromScope = scope;
  }
  if (ev.framework.empty() || (ev.table.empty() && !table.empty())) {
    if (!table.empty()) ev.table = std::string(table);
    if (ev.framework.empty()) ev.framework = std::string(framework);
  }
}

void storageScaffold::merge(const std::vector<storageDecl>& otherDecls, const entityMap& otherEntities) {
  decls.insert(decls.end(), otherDecls.begin(), otherDecls.end());
  for (const auto& [name, ev] : otherEntities) noteEntity(name, ev.framework, ev.table, ev.fromDir, ev.fromScope);
}

void aspnetScaffold::merge(const aspnetScaffold& other) {
  controllers.insert(controllers.end(), other.controllers.begin(), other.controllers.end());
  actions.insert(actions.end(), other.actions.begin(), other.actions.end());
  minimal.insert(minimal.end(), other.minimal.begin(), other.minimal.end());
  minimalCalls.insert(minimalCalls.end(), other.minimalCalls.begin(), other.minimalCalls.end());
  storage.merge(other.storage.decls, other.storage.entities);
  clients.insert(clients.end(), other.clients.begin(), other.clients.end());
  conventional.insert(conventional.end(), other.conventional.begin(), other.conventional.end());
  conventionalSkipped += other.conventionalSkipped;
}

}  // namespace tarvo::dotnetextractor
