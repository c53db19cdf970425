// The recognisers that the pipeline and the per-file extraction call by
// name (hooks.h), forwarded to the packages' own namespaces.
#include "internal/extractors/tsextractor/hooks.h"
#include "internal/extractors/tsextractor/configured_clients.h"
#include "internal/extractors/tsextractor/graphql_server.h"
#include "internal/extractors/tsextractor/kafka.h"
#include "internal/extractors/tsextractor/object_members.h"
#include "internal/extractors/tsextractor/orm.h"

namespace tarvo::tsextractor {

// The qualifier matters here and in the forwarders below that share their target's name: without
// it the call would find the function being defined and recurse.
ormFlags detectORMs(std::string_view root) { return orm::detectORMs(root); }

FactVec extractPrismaStorage(std::string_view root) { return orm::extractPrismaStorage(root); }

// The source must be the text that root was parsed from, because a tree-sitter node carries byte
// offsets and not the text itself.
FactVec extractTSKafkaFacts(const tsutil::KindTable& kinds, TSNode root, std::string_view src, std::string_view file) {
  return kafka::extractTSKafkaFacts(kinds, root, src, file);
}

bool hasObjectMembers(const tsutil::KindTable& kinds, TSNode node, std::string_view src) {
  return members::hasObjectMembers(kinds, node, src);
}

// The map's std::less<> comparator allows lookups by string_view without building a string for the
// key.
graphqlServerContext detectGraphQLServerUsage(const std::vector<std::string>& ts_files,
                                              const std::map<std::string, std::string, std::less<>>& contents) {
  return graphql::detectGraphQLServerUsage(ts_files, contents);
}

FactVec sdlRootFields(std::string_view sdl, std::string_view file, int base_line) {
  return graphql::sdlRootFields(sdl, file, base_line);
}

FactVec extractGraphQLServerSDL(std::string_view src, std::string_view file) {
  return graphql::extractGraphQLServerSDL(src, file);
}

configuredClientResult configuredClientFacts(const tsutil::KindTable& kinds, TSNode root, const tsFileContext& ctx,
                                             const clientspec::SpecList& specs) {
  return clients::configuredClientFacts(kinds, root, ctx, specs);
}

// Works in place on the caller's list, unlike the other forwarders here, which return their
// result; the facts must therefore have been gathered before this call.
void attributeClientCallers(const tsutil::KindTable& kinds, TSNode root, FactVec& facts) {
  clients::attributeClientCallers(kinds, root, facts);
}

FactVec clientCoverageFacts(std::string_view root, const clientspec::SpecList& specs, const clientCounts& counts) {
  return clients::clientCoverageFacts(root, specs, counts);
}

}  // namespace tarvo::tsextractor
