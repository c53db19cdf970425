// The recognisers the pipeline and the per-file extraction call at their
// fixed places in a run, by name. Those of the text and GraphQL recognisers
// are the recognisers' own functions (pulled in below); ORM, Kafka,
// configured clients and GraphQL servers forward to theirs
// (recognisers.cpp). The Angular, Ember, Vue, Nuxt, Svelte, SvelteKit,
// React Navigation and Stimulus ones live in their own files (angular*.cpp,
// ember*.cpp, vue_*.cpp, nuxt.cpp, svelte*.cpp, react_navigation.cpp,
// stimulus.cpp).
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/clientspec/spec.h"
#include "internal/extractors/tsextractor/angularroutes.h"
#include "internal/extractors/tsextractor/angulartemplates.h"
#include "internal/extractors/tsextractor/context.h"
#include "internal/extractors/tsextractor/express_routes.h"
#include "internal/extractors/tsextractor/graphql_client.h"
#include "internal/extractors/tsextractor/graphql_codefirst.h"
#include "internal/extractors/tsextractor/grpcweb.h"
#include "internal/extractors/tsextractor/http_clients.h"
#include "internal/extractors/tsextractor/openapi_clients.h"
#include "internal/extractors/tsextractor/router_mounts.h"
#include "internal/extractors/tsutil/kinds.h"
#include "internal/facts/fact.h"

namespace tarvo::tsextractor {

using FactVec = std::vector<facts::Fact>;

// The recognisers that read a file's text: server routes and router mounts,
// HTTP, gRPC-web and openapi-typescript clients.
using routes::buildGRPCStubIndex;
using routes::collectRouterFile;
using routes::composeRouterMounts;
using routes::extractGRPCClientFacts;
using routes::extractHTTPClientFacts;
using routes::extractOpenAPITypescriptFacts;
using routes::extractServerRouteFacts;
using routes::grpcStubIndex;
using routes::routerFile;

// GraphQL client operations and code-first schemas.
using graphql::collectGraphQLImportBindings;
using graphql::extractGraphQLClientCallFactsAST;
using graphql::extractGraphQLClientOps;
using graphql::extractGraphQLCodeFirstAST;
using graphql::extractGraphQLTagFactsAST;
using graphql::graphqlImportBindings;
using graphql::hasGraphQLFetchBodyCandidate;
using CauseCounts = std::map<std::string, int64_t, std::less<>>;

// Resolved and unresolved Angular references of a file or a run.
struct angularCounts {
  int64_t resolved = 0;
  CauseCounts unresolved;

  int64_t total() const;
  void merge(const angularCounts& other);
};

// Per configured client specification: what a file or a run found.
struct clientCount {
  int64_t receivers = 0;
  int64_t calls = 0;
  int64_t routes = 0;
  CauseCounts skipped;
};
using clientCounts = std::map<std::string, clientCount, std::less<>>;
void mergeClientCounts(clientCounts& into, const clientCounts& from);

// Records the later recognisers fill; they are opaque to the pipeline,
// which only carries them from the per-file pass to the cross-file passes.
// The router-file and template records are in angularroutes.h and
// angulartemplates.h.

// The HttpClient requests of one file, pending until the run's class
// constants are known: a request's URL is a list of pieces, each a literal
// text or a reference (`ref` non-empty) to a constant.
struct angularPathPart {
  std::string literal;
  std::string ref;
};
struct angularPendingRequest {
  std::string verb;
  int line = 0;
  int site_line = 0;  // the line of the called member, where the text recognisers see the call
  std::vector<angularPathPart> parts;
  std::string caller;  // the symbol of the member holding the call, or ""
};
struct angularHTTPFile {
  std::string relFile;
  std::string dir;
  NameMap constants;
  std::vector<angularPendingRequest> pending;
};
using AngularTemplates = std::map<std::string, angularTemplate, std::less<>>;

struct ormFlags {
  bool typeORM = false;
  bool drizzle = false;
  bool prisma = false;
};

struct graphqlServerContext {
  bool enabled = false;
  NameSet sdlDocuments;
};

// A <template>...</template> block of a .gts/.gjs file: the text between
// the tags and the offset of the opening "<" in the file.
struct emberTemplateSegment {
  std::string Content;
  size_t Start = 0;
};



// Framework and ORM detection on the repository root.
bool detectVue(std::string_view root);
bool detectNuxt(std::string_view root);
bool detectSvelteKit(std::string_view root);
bool detectEmber(std::string_view root);
bool detectReactNavigation(std::string_view root);
bool detectAngular(std::string_view root);
ormFlags detectORMs(std::string_view root);

// Repository-wide indexes of the pipeline.
std::vector<tsAliasRoot> withSvelteKitAliasFallbacks(std::string_view root, std::vector<tsAliasRoot> roots);
NameMap nuxtAutoComponentIndex(const NameSet& ts_files);
graphqlServerContext detectGraphQLServerUsage(const std::vector<std::string>& ts_files,
                                              const std::map<std::string, std::string, std::less<>>& contents);
std::map<std::string, std::string, std::less<>> angularProjectNames(std::string_view root);
std::optional<angularTemplate> scanAngularTemplate(std::string_view src, std::string_view file);

// Per file, before and around the parse.
bool isVueFile(std::string_view file);
bool isSvelteFile(std::string_view file);
bool isHbsFile(std::string_view file);
bool isEmberTemplateTagFile(std::string_view file);
FactVec extractVueSFC(std::string_view src, std::string_view file, bool nuxt, const AliasTable* aliases,
                      const tsFileIndex* index, const NameMap& nuxt_components);
FactVec extractSvelteSFC(std::string_view src, std::string_view file, bool sveltekit, const AliasTable* aliases,
                         const tsFileIndex* index);
FactVec sdlRootFields(std::string_view sdl, std::string_view file, int base_line);
FactVec extractEmberHbs(std::string_view src, std::string_view file, const NameSet& ts_files);
// The copy of src with every template block blanked (newlines kept), and
// the blocks in source order.
std::string blankEmberTemplates(std::string_view src, std::vector<emberTemplateSegment>& segments);
FactVec extractGraphQLServerSDL(std::string_view src, std::string_view file);

// Per file, over the tree.
FactVec extractTSKafkaFacts(const tsutil::KindTable& kinds, TSNode root, std::string_view src, std::string_view file);
EmberBindings buildEmberImportBindings(const tsutil::KindTable& kinds, TSNode root, std::string_view src,
                                       std::string_view file, const AliasTable* aliases);
FactVec emberEnrich(const tsutil::KindTable& kinds, FactVec facts, TSNode root, std::string_view src,
                    const AliasTable* aliases, std::string_view file,
                    const std::vector<emberTemplateSegment>& segments);
FactVec extractReactNavScreens(const tsutil::KindTable& kinds, TSNode root, std::string_view src,
                               std::string_view file, const AliasTable* aliases);
FactVec attachReactNavLinks(const tsutil::KindTable& kinds, FactVec facts, TSNode root, std::string_view src,
                            std::string_view file);
FactVec extractEmberRoutes(const tsutil::KindTable& kinds, TSNode root, std::string_view src, std::string_view file);
// The engine's name when the path is an Ember engine's routes file.
std::optional<std::string> isEmberEngineRoutesFile(std::string_view file);
FactVec extractEmberEngineRoutes(const tsutil::KindTable& kinds, TSNode root, std::string_view src,
                                 std::string_view file, std::string_view engine);

struct angularEnrichment {
  FactVec facts;
  angularCounts counts;
  AngularTemplates inline_templates;
  std::optional<angularHTTPFile> http;
};
angularEnrichment angularEnrich(const tsutil::KindTable& kinds, FactVec facts, TSNode root,
                                const tsFileContext& ctx, const AliasTable* aliases);
std::optional<angularRouterFile> collectAngularRouterFile(const tsutil::KindTable& kinds, TSNode root,
                                                            const tsFileContext& ctx, const AliasTable* aliases);

struct configuredClientResult {
  FactVec facts;
  clientCounts counts;
};
configuredClientResult configuredClientFacts(const tsutil::KindTable& kinds, TSNode root, const tsFileContext& ctx,
                                             const clientspec::SpecList& specs);
bool containsCreateRouterCall(const tsutil::KindTable& kinds, TSNode node, std::string_view src);
FactVec extractVueRouterRoutes(const tsutil::KindTable& kinds, TSNode root, std::string_view src,
                               std::string_view file, const AliasTable* aliases);
std::optional<facts::Fact> detectNuxtRoute(std::string_view file);
void attributeClientCallers(const tsutil::KindTable& kinds, TSNode root, FactVec& facts);

// Whether the object-literal member walk reaches a member function from the
// node; a top-level object that holds one roots the calls on its members.
bool hasObjectMembers(const tsutil::KindTable& kinds, TSNode node, std::string_view src);


// Cross-file passes over the run's facts.
void resolveNuxtAutoComposableCalls(FactVec& facts);
void composeEngineMounts(FactVec& facts);
struct angularComposed {
  FactVec facts;
  angularCounts counts;
};
angularComposed composeAngularRoutes(const std::vector<angularRouterFile>& routers);
angularCounts attachAngularTemplates(FactVec& facts, const AngularTemplates& templates,
                                     const AngularTemplates& inline_templates);
angularComposed composeAngularRequests(const std::vector<angularHTTPFile>& requests);
angularCounts reconcileAngularEdges(FactVec& facts, const std::vector<std::string>& relation_kinds);
angularCounts resolveAngularLazyComponents(FactVec& facts);
FactVec clientCoverageFacts(std::string_view root, const clientspec::SpecList& specs, const clientCounts& counts);
FactVec extractPrismaStorage(std::string_view root);

}  // namespace tarvo::tsextractor
