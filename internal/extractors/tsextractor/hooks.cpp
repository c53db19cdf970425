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
bool detectReactNavigation(std::string_view) { return false; }
std::vector<tsAliasRoot> withSvelteKitAliasFallbacks(std::string_view, std::vector<tsAliasRoot> roots) {
  return roots;
}
NameMap nuxtAutoComponentIndex(const NameSet&) { return {}; }

// The file-kind predicates are plain name tests, so they hold already: the
// pipeline routes these files away from the TypeScript parse even while
// their extraction yields nothing.
bool isVueFile(std::string_view file) { return lowerExtension(file) == ".vue"; }
bool isSvelteFile(std::string_view file) { return lowerExtension(file) == ".svelte"; }

FactVec extractVueSFC(std::string_view, std::string_view, bool, const AliasTable*, const tsFileIndex*,
                      const NameMap&) {
  return {};
}
FactVec extractSvelteSFC(std::string_view, std::string_view, bool, const AliasTable*, const tsFileIndex*) {
  return {};
}
FactVec extractReactNavScreens(const tsutil::KindTable&, TSNode, std::string_view, std::string_view,
                               const AliasTable*) {
  return {};
}
FactVec attachReactNavLinks(const tsutil::KindTable&, FactVec facts, TSNode, std::string_view, std::string_view) {
  return facts;
}
bool containsCreateRouterCall(const tsutil::KindTable&, TSNode, std::string_view) { return false; }
FactVec extractVueRouterRoutes(const tsutil::KindTable&, TSNode, std::string_view, std::string_view,
                               const AliasTable*) {
  return {};
}
std::optional<facts::Fact> detectNuxtRoute(std::string_view) { return std::nullopt; }

void resolveNuxtAutoComposableCalls(FactVec&) {}
}  // namespace tarvo::tsextractor
