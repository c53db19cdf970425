// One TypeScript-family file: the route by file kind, one parse, and the
// recognisers in their fixed order over the same source and tree.
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/path.h"
#include "internal/extractors/tsextractor/calls.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/filerefs.h"
#include "internal/extractors/tsextractor/fsroutes.h"
#include "internal/extractors/tsextractor/imports.h"
#include "internal/extractors/tsextractor/io.h"
#include "internal/extractors/tsextractor/walk.h"
#include "internal/extractors/tsutil/contain.h"
#include "internal/extractors/tsutil/parse.h"
#include "internal/facts/vocab.h"

namespace tarvo::tsextractor {
namespace {

// A plain text test ahead of a tree walk: one of these substrings anywhere is enough, so broad
// ones such as "enum " also pass files that declare no routes.
constexpr std::string_view kAngularRouterMarkers[] = {
    "@angular/router", "forRoot(", "forChild(", "provideRouter(", "loadChildren", "NgModule", "as const", "enum "};

// An empty target takes over the whole buffer; otherwise the facts are moved one by one onto the
// end, so earlier facts keep their order.
void append(FactVec& to, FactVec from) {
  if (to.empty()) {
    to = std::move(from);
    return;
  }
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// The grammar reads an import type's member (`import("../fp.js").Interval`)
// but not type arguments after it (`import("../fp.js").Interval<Date>`):
// the declaration around them is lost to an error. Where a tree holds an
// error, the file is read again without such type arguments (the brackets
// matched in the text); a type argument states no fact, but an import type
// inside one is kept.
void importTypeArguments(TSNode root, std::string_view src, std::vector<std::pair<uint32_t, uint32_t>>& bytes) {
  if (!ts_node_has_error(root)) return;
  auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$'; };
  // The search resumes right after "import(", not after a cut, so an import nested in skipped type
  // arguments gets its own turn.
  for (size_t at = src.find("import("); at != std::string_view::npos; at = src.find("import(", at + 7)) {
    // Refuses longer identifiers such as reimport( and method calls such as x.import(.
    if (at > 0 && (isWord(src[at - 1]) || src[at - 1] == '.')) continue;
    size_t i = at + 7;
    if (i >= src.size() || (src[i] != '"' && src[i] != '\'')) continue;
    const size_t close = src.find(src[i], i + 1);
    if (close == std::string_view::npos || close + 1 >= src.size() || src[close + 1] != ')') continue;
    i = close + 2;
    bool member = false;
    while (i + 1 < src.size() && src[i] == '.' && isWord(src[i + 1])) {
      for (++i; i < src.size() && isWord(src[i]); ++i) {
      }
      member = true;
    }
    if (!member || i >= src.size() || src[i] != '<') continue;
    int depth = 0;
    // Brackets are counted: in <Map<K, V>> the depth runs 1, 2, 1, 0 and the scan stops at the
    // last bracket. A semicolon or brace ends it early, and then nothing is cut.
    size_t end = i;
    for (; end < src.size(); ++end) {
      if (src[end] == '<') ++depth;
      if (src[end] == '>' && --depth == 0) break;
      if (src[end] == ';' || src[end] == '{' || src[end] == '}') break;
    }
    // Type arguments that hold an import type themselves stay: the import
    // inside is a dependency, and its own arguments are taken out.
    if (end < src.size() && src[end] == '>' && depth == 0 &&
        src.substr(i, end - i).find("import(") == std::string_view::npos) {
      // A half-open byte range that takes in both brackets: import("a").B<C> has its brackets at
      // 13 and 15, which gives 13 to 16.
      bytes.emplace_back(i, end + 1);
    }
  }
}

}  // namespace

// Component, GraphQL and Handlebars files go to their own readers and return early. The rest pass
// through the text recognisers, one parse, the tree recognisers, and then steps that take the
// whole fact list and give back a changed one, so a fact must be in the list before the step that
// is to enrich it. Test paths skip the HTTP client and server recognisers but still give symbols,
// imports and references.
tsFileResult TSExtractor::extractFile(std::string_view src, const std::string& file, const tsRunContext& run,
                                      const AliasTable* aliases) const {
  tsFileResult out;
  FactVec& facts = out.facts;
  const std::string dir = base::path::dir(file);
  const bool tsx = tsxFile(file);
  const tsutil::KindTable& kinds = tsKindsFor(tsx);
  const bool test = facts::IsTestPath(file);

  if (isVueFile(file)) {
    facts = extractVueSFC(src, file, run.nuxt, aliases, run.file_index, run.nuxt_components);
    return out;
  }
  if (isSvelteFile(file)) {
    facts = extractSvelteSFC(src, file, run.sveltekit, aliases, run.file_index);
    return out;
  }
  if (file.ends_with(".graphql") || file.ends_with(".gql")) {
    if (test) return out;
    // A listed schema document without root fields falls through and is read as client operations
    // instead.
    if (run.graphql.sdlDocuments.contains(file)) {
      FactVec schema = sdlRootFields(src, file, 1);
      if (!schema.empty()) {
        facts = std::move(schema);
        return out;
      }
    }
    facts = extractGraphQLClientOps(src, file, "graphql-operation-file");
    return out;
  }
  if (isHbsFile(file)) {
    if (run.ember) facts = extractEmberHbs(src, file, run.ts_files);
    return out;
  }

  // TypeScript/JavaScript source. Template tags of .gts/.gjs files are
  // blanked first; every later step reads the blanked copy.
  std::string blanked;
  std::vector<emberTemplateSegment> blocks;
  const bool template_tags = isEmberTemplateTagFile(file);
  if (template_tags) {
    blanked = blankEmberTemplates(src, blocks);
    // From here src is a view into blanked, which must stay unchanged and outlive each later use,
    // ctx.source included.
    src = blanked;
  }

  // The recognisers up to the parse need only the text, so their facts survive when the parse
  // fails.
  append(facts, extractOpenAPITypescriptFacts(src, file));
  if (!test) {
    if (run.graphql.enabled) append(facts, extractGraphQLServerSDL(src, file));
    append(facts, extractHTTPClientFacts(src, file));
    append(facts, extractServerRouteFacts(src, file));
  }
  append(facts, extractGRPCClientFacts(src, file, run.grpc_stubs));

  // The callback gets the parsed root and appends the byte ranges to leave out, keeping those
  // already in ranges. It captures src after any blanking, so the offsets agree with the parsed
  // text.
  const tsutil::ParsedSource tree = tsutil::ParseContained(tsGrammarLanguage(tsx), src, 1, [src](TSNode root, std::vector<TSRange>& ranges) {
    std::vector<std::pair<uint32_t, uint32_t>> bytes;
    importTypeArguments(root, src, bytes);
    if (bytes.empty()) return;
    std::vector<TSRange> more = tsutil::RangesOfBytes(src, std::move(bytes));
    ranges.insert(ranges.end(), more.begin(), more.end());
  });
  if (!tree.ok()) return out;
  const TSNode root = tree.root();
  out.syntax_errors = tsutil::DamageOf(tree);

  if (!test) {
    append(facts, extractGraphQLTagFactsAST(src, file, kinds, root));
    const bool fetch_candidate = hasGraphQLFetchBodyCandidate(src);
    const bool graphql_request = src.find("graphql-request") != std::string_view::npos;
    graphqlImportBindings gql_bindings;
    // Gathered once for both readers below, under the union of their conditions, so neither runs
    // with bindings that were not collected.
    if (fetch_candidate || graphql_request || run.graphql.enabled) {
      gql_bindings = collectGraphQLImportBindings(kinds, root, src);
    }
    if (fetch_candidate || graphql_request) {
      append(facts, extractGraphQLClientCallFactsAST(src, file, kinds, root, fetch_candidate, gql_bindings));
    }
    if (run.graphql.enabled) append(facts, extractGraphQLCodeFirstAST(src, file, kinds, root, gql_bindings));
    append(facts, extractTSKafkaFacts(kinds, root, src, file));
  }

  append(facts, extractImports(kinds, root, src, file, aliases, run.sveltekit, run.file_index));

  // The parts of bindings are used up at different points: default_imports is moved out first, all
  // goes into ctx once the return types are read, and local is still needed for handler_scope.
  ImportBindings bindings = buildImportBindings(kinds, root, src, file, aliases, &run.ts_files, run.file_index);
  out.default_export = defaultExportName(kinds, root, src);
  out.default_imports = std::move(bindings.default_imports);
  tsFileContext ctx;
  ctx.member_roots = memberCallRoots(kinds, root, src, dir, bindings.local);
  ctx.return_types = fileReturnTypes(kinds, root, src, dir, bindings.all);
  ctx.ember = buildEmberImportBindings(kinds, root, src, file, aliases);
  ctx.io_bindings = buildIOImportBindings(kinds, root, src);

  ctx.source = src;
  ctx.file = file;
  ctx.dir = dir;
  ctx.tsx = tsx;
  ctx.nextjs = run.nextjs;
  ctx.vue = run.vue;
  ctx.nuxt = run.nuxt;
  ctx.sveltekit = run.sveltekit;
  ctx.typeorm = run.orm.typeORM;
  ctx.drizzle = run.orm.drizzle;
  ctx.all_bindings = std::move(bindings.all);
  ctx.ts_files = &run.ts_files;
  ctx.aliases = aliases;

  FactVec symbols = extractStatements(kinds, root, ctx, 2);
  // Compares short names, so the directory prefix of a symbol plays no part; symbols outside the
  // set are left as they were.
  if (const NameSet exported = collectExportedLocalNames(kinds, root, src); !exported.empty()) {
    for (facts::Fact& f : symbols) {
      if (f.kind == "symbol" && exported.contains(facts::ShortName(f.name))) f.SetProp("exported", true);
    }
  }
  if (!test && routes::containsAny(src, {"Router", "express", "fastify", "Fastify", "Hono", "Koa"})) {
    out.handler_scope = bindings.local;
    const std::string prefix = std::string(dir) + ".";
    for (const facts::Fact& f : symbols) {
      if (f.kind != "symbol" || !f.name.view().starts_with(prefix)) continue;
      // With dir src/api, the symbol src/api.getUser gives the local name getUser, while
      // src/api.Users.list still holds a dot and is left out.
      const std::string_view local = f.name.view().substr(prefix.size());
      // try_emplace keeps a name that bindings.local already bound, so a symbol of the file does
      // not replace it.
      if (local.find('.') == std::string_view::npos) out.handler_scope.try_emplace(std::string(local), f.name.str());
    }
  }
  append(facts, std::move(symbols));

  if (auto ref = collectTSFileRefs(kinds, root, ctx, aliases, "file_ref", &out.file_symbols)) facts.push_back(std::move(*ref));

  if (auto route = detectRoute(file, run.next_projects)) facts.push_back(std::move(*route));
  // Template tag files take this step even when the run is not an Ember one.
  if (template_tags || run.ember) facts = emberEnrich(kinds, std::move(facts), root, src, aliases, file, blocks);
  if (run.react_navigation && !test) {
    // Screens go in first, so the list handed to attachReactNavLinks holds them.
    append(facts, extractReactNavScreens(kinds, root, src, file, aliases));
    facts = attachReactNavLinks(kinds, std::move(facts), root, src, file);
  }
  if (run.ember) {
    const std::string base = base::path::base(file);
    if (base == "router.ts" || base == "router.js") append(facts, extractEmberRoutes(kinds, root, src, file));
    if (auto engine = isEmberEngineRoutesFile(file)) {
      append(facts, extractEmberEngineRoutes(kinds, root, src, file, *engine));
    }
  }
  if (run.angular) {
    // The move empties facts, which must be refilled from the result before the next append.
    angularEnrichment enriched = angularEnrich(kinds, std::move(facts), root, ctx, aliases);
    facts = std::move(enriched.facts);
    out.angular = std::move(enriched.counts);
    out.angularInline = std::move(enriched.inline_templates);
    out.angularHTTP = std::move(enriched.http);
    if (!test) {
      for (std::string_view marker : kAngularRouterMarkers) {
        if (src.find(marker) != std::string_view::npos) {
          out.angularRouter = collectAngularRouterFile(kinds, root, ctx, aliases);
          // One marker settles it; going on would collect the file again for each further match.
          break;
        }
      }
    }
  }
  if (!clients_.empty() && !test) {
    configuredClientResult configured = configuredClientFacts(kinds, root, ctx, clients_);
    append(facts, std::move(configured.facts));
    out.clients = std::move(configured.counts);
  }
  if ((run.vue || run.nuxt) && containsCreateRouterCall(kinds, root, src)) {
    facts::Fact config;
    config.kind = "route";
    config.name = file;
    config.file = file;
    config.line = 1;
    config.SetProp("type", "router_config");
    config.SetProp("language", "typescript");
    config.SetProp("framework", "vue");
    facts.push_back(std::move(config));
    append(facts, extractVueRouterRoutes(kinds, root, src, file, aliases));
  }
  if (run.nuxt) {
    if (auto route = detectNuxtRoute(file)) facts.push_back(std::move(*route));
  }
  // One call site, one fact: the text recogniser gives way to the ones that
  // read the call from the tree.
  routes::ClientCallSites sites;
  if (out.angularHTTP) {
    for (const angularPendingRequest& r : out.angularHTTP->pending) sites.emplace(r.site_line, r.verb);
  }
  for (const facts::Fact& f : facts) {
    if (f.kind == "route" && f.PropString("source").view() == "configured-http-client") {
      sites.emplace(f.line, std::string(f.PropString("method").view()));
    }
  }
  routes::dropShadowedClientCalls(facts, sites);
  // Comes after the dropping, so callers are attributed only to facts that remain.
  attributeClientCallers(kinds, root, facts);
  return out;
}

}  // namespace tarvo::tsextractor
