// The merge of the per-file scaffolds and the storage evidence they carry.
#include "internal/extractors/dotnetextractor/scaffold.h"

#include <algorithm>

#include "internal/extractors/dotnetextractor/services.h"

namespace tarvo::dotnetextractor {

bool isEntityName(std::string_view name) {
  // This check comes first because the next ones read name[0] and name[1].
  if (name.size() < 2) return false;
  if (name[0] < 'A' || name[0] > 'Z') return false;
  // "TEntity" fails here, while "Tag" and "T1" pass since their second character is no capital.
  if (name[0] == 'T' && name[1] >= 'A' && name[1] <= 'Z') return false;
  return razorKeywords().count(name) == 0;
}

void storageScaffold::noteEntity(std::string_view name, std::string_view framework, std::string_view table,
                                 std::string_view dir, const csNameScope& scope) {
  if (!isEntityName(name)) return;
  // The map's transparent comparator lets find take the string_view; a key string is built only
  // for a new name.
  auto it = entities.find(name);
  if (it == entities.end()) it = entities.emplace(std::string(name), std::vector<entityEvidence>{}).first;
  std::vector<entityEvidence>& places = it->second;
  // A place matches only if the directory, the namespace and the using list, order included, are
  // all equal.
  auto at = std::find_if(places.begin(), places.end(),
                         [&](const entityEvidence& e) { return e.fromDir == dir && e.fromScope == scope; });
  if (at == places.end()) {
    places.push_back(entityEvidence{std::string(framework), std::string(table), std::string(dir), scope});
    return;
  }
  // Each field is completed on its own: "efcore" without a table, then "dapper" with "orders",
  // ends as "efcore" with "orders".
  if (at->framework.empty()) at->framework = std::string(framework);
  if (at->table.empty()) at->table = std::string(table);
}

void storageScaffold::merge(const std::vector<storageDecl>& otherDecls, const entityMap& otherEntities) {
  // The arguments must not be this object's own lists, as a vector cannot insert a range of
  // itself.
  decls.insert(decls.end(), otherDecls.begin(), otherDecls.end());
  for (const auto& [name, places] : otherEntities) {
    // Going through noteEntity keeps one entry per place, and earlier merged files win.
    for (const entityEvidence& ev : places) noteEntity(name, ev.framework, ev.table, ev.fromDir, ev.fromScope);
  }
}

void aspnetScaffold::merge(const aspnetScaffold& other) {
  // List order follows the order of the merge calls, so callers decide it.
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
