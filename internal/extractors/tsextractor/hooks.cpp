#include "internal/extractors/tsextractor/hooks.h"

#include "internal/base/str.h"
#include "internal/extractors/tsextractor/fsroutes.h"

namespace tarvo::tsextractor {

int64_t angularCounts::total() const {
  int64_t sum = resolved;
  for (const auto& [cause, n] : unresolved) sum += n;
  return sum;
}

void angularCounts::merge(const angularCounts& other) {
  resolved += other.resolved;
  for (const auto& [cause, n] : other.unresolved) unresolved[cause] += n;
}

void mergeClientCounts(clientCounts& into, const clientCounts& from) {
  for (const auto& [name, c] : from) {
    clientCount& to = into[name];
    to.receivers += c.receivers;
    to.calls += c.calls;
    to.routes += c.routes;
    for (const auto& [cause, n] : c.skipped) to.skipped[cause] += n;
  }
}

bool detectVue(std::string_view) { return false; }
bool detectNuxt(std::string_view) { return false; }
bool detectSvelteKit(std::string_view) { return false; }
bool detectEmber(std::string_view) { return false; }
bool detectReactNavigation(std::string_view) { return false; }
bool detectAngular(std::string_view) { return false; }
std::vector<tsAliasRoot> withSvelteKitAliasFallbacks(std::string_view, std::vector<tsAliasRoot> roots) {
  return roots;
}
NameMap nuxtAutoComponentIndex(const NameSet&) { return {}; }
std::map<std::string, std::string, std::less<>> angularProjectNames(std::string_view) { return {}; }
std::optional<angularTemplateRecord> scanAngularTemplate(std::string_view, std::string_view) { return std::nullopt; }

// The file-kind predicates are plain name tests, so they hold already: the
// pipeline routes these files away from the TypeScript parse even while
// their extraction yields nothing.
bool isVueFile(std::string_view file) { return lowerExtension(file) == ".vue"; }
bool isSvelteFile(std::string_view file) { return lowerExtension(file) == ".svelte"; }
bool isHbsFile(std::string_view file) { return lowerExtension(file) == ".hbs"; }
bool isEmberTemplateTagFile(std::string_view file) {
  std::string ext = lowerExtension(file);
  return ext == ".gts" || ext == ".gjs";
}

FactVec extractVueSFC(std::string_view, std::string_view, bool, const AliasTable*, const tsFileIndex*,
                      const NameMap&) {
  return {};
}
FactVec extractSvelteSFC(std::string_view, std::string_view, bool, const AliasTable*, const tsFileIndex*) {
  return {};
}
FactVec extractEmberHbs(std::string_view, std::string_view, const NameSet&) { return {}; }
std::string blankEmberTemplates(std::string_view src, std::vector<emberTemplateBlock>& blocks) {
  blocks.clear();
  return std::string(src);
}
EmberBindings buildEmberImportBindings(const tsutil::KindTable&, TSNode, std::string_view, std::string_view,
                                       const AliasTable*) {
  return {};
}
FactVec emberEnrich(const tsutil::KindTable&, FactVec facts, TSNode, std::string_view, const AliasTable*,
                    std::string_view, const std::vector<emberTemplateBlock>&) {
  return facts;
}
FactVec extractReactNavScreens(const tsutil::KindTable&, TSNode, std::string_view, std::string_view,
                               const AliasTable*) {
  return {};
}
FactVec attachReactNavLinks(const tsutil::KindTable&, FactVec facts, TSNode, std::string_view, std::string_view) {
  return facts;
}
FactVec extractEmberRoutes(const tsutil::KindTable&, TSNode, std::string_view, std::string_view) { return {}; }
std::optional<std::string> isEmberEngineRoutesFile(std::string_view) { return std::nullopt; }
FactVec extractEmberEngineRoutes(const tsutil::KindTable&, TSNode, std::string_view, std::string_view,
                                 std::string_view) {
  return {};
}
angularEnrichment angularEnrich(const tsutil::KindTable&, FactVec facts, TSNode, const tsFileContext&,
                                const AliasTable*) {
  angularEnrichment out;
  out.facts = std::move(facts);
  return out;
}
std::optional<angularRouterRecord> collectAngularRouterFile(const tsutil::KindTable&, TSNode, const tsFileContext&,
                                                            const AliasTable*) {
  return std::nullopt;
}
bool containsCreateRouterCall(const tsutil::KindTable&, TSNode, std::string_view) { return false; }
FactVec extractVueRouterRoutes(const tsutil::KindTable&, TSNode, std::string_view, std::string_view,
                               const AliasTable*) {
  return {};
}
std::optional<facts::Fact> detectNuxtRoute(std::string_view) { return std::nullopt; }

void resolveNuxtAutoComposableCalls(FactVec&) {}
void composeEngineMounts(FactVec&) {}
angularComposed composeAngularRoutes(const std::vector<angularRouterRecord>&) { return {}; }
angularCounts attachAngularTemplates(FactVec&, const AngularTemplates&, const AngularTemplates&) { return {}; }
angularComposed composeAngularRequests(const std::vector<angularHTTPRecord>&) { return {}; }
angularCounts reconcileAngularEdges(FactVec&, const std::vector<std::string>&) { return {}; }
angularCounts resolveAngularLazyComponents(FactVec&) { return {}; }
}  // namespace tarvo::tsextractor
