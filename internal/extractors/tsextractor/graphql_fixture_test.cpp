// The GraphQL recognisers over the Apollo fixture repositories (a server
// with an SDL schema document and SDL templates, a client with operation
// documents, tagged templates, graphql-request and fetch bodies), run in
// the order the per-file extraction runs them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/tsextractor/configured_clients.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsextractor/graphql_client.h"
#include "internal/extractors/tsextractor/graphql_codefirst.h"
#include "internal/extractors/tsextractor/graphql_server.h"
#include "internal/extractors/tsextractor/testutil.h"
#include "internal/extractors/tsextractor/walk.h"
#include "internal/facts/vocab.h"

namespace tarvo::tsextractor::graphql {
namespace {

using ::testing::ElementsAre;

// "file:line name role source caller" of every GraphQL fact of the
// repository, files in walk order.
std::vector<std::string> graphqlFacts(const std::string& root) {
  std::vector<std::string> files;
  for (const std::string& file : detectnames::Walk(root)) {
    // A name ending in .tsx does not end in .ts, so such files are left out here, as are .gql
    // documents.
    if (file.ends_with(".ts") || file.ends_with(".graphql")) files.push_back(file);
  }
  // The expected lists are compared in order, so the files are sorted to make the result
  // independent of the directory walk.
  std::sort(files.begin(), files.end());
  std::map<std::string, std::string, std::less<>> contents;
  for (const std::string& file : files) {
    auto src = base::read_file(root + "/" + file);
    // A file that cannot be read gets no entry. Unless it is a test path, contents.at below then
    // throws for it, so an unreadable fixture does not pass as one without facts.
    if (src.ok()) contents.emplace(file, std::move(*src));
  }
  // Detection needs the whole repository before the first file is extracted: a .graphql file can
  // sort ahead of the .ts file whose import makes it a schema document.
  const graphqlServerContext server = detectGraphQLServerUsage(files, contents);

  std::vector<std::string> out;
  for (const std::string& file : files) {
    if (facts::IsTestPath(file)) continue;
    const std::string& src = contents.at(file);
    FactVec found;
    if (file.ends_with(".graphql")) {
      if (server.sdlDocuments.contains(file)) found = sdlRootFields(src, file, 1);
      // A document that is no schema, or a schema that yields no root fields, is read as client
      // operations. In the server fixture src/unused.graphql takes this way and comes out with the
      // client role.
      if (found.empty()) found = extractGraphQLClientOps(src, file, "graphql-operation-file");
    } else {
      if (server.enabled) found = extractGraphQLServerSDL(src, file);
      const testing::ParsedTS parsed = testing::ParseTS(src);
      // Appending in call order fixes the order of the facts within a file, which the expected
      // lists rely on.
      auto append = [&](FactVec more) { found.insert(found.end(), more.begin(), more.end()); };
      append(extractGraphQLTagFactsAST(parsed.source, file, *parsed.kinds, parsed.root));
      // Two plain text searches decide whether the client call pass runs at all. The fetch result
      // is also handed on, so that pass knows whether to consider fetch bodies.
      const bool fetch = hasGraphQLFetchBodyCandidate(parsed.source);
      const bool request = parsed.source.find("graphql-request") != std::string::npos;
      const graphqlImportBindings bindings = collectGraphQLImportBindings(*parsed.kinds, parsed.root, parsed.source);
      if (fetch || request) {
        append(extractGraphQLClientCallFactsAST(parsed.source, file, *parsed.kinds, parsed.root, fetch, bindings));
      }
      if (server.enabled) append(extractGraphQLCodeFirstAST(parsed.source, file, *parsed.kinds, parsed.root, bindings));
      tsFileContext ctx;
      ctx.source = parsed.source;
      ctx.file = file;
      ctx.dir = base::path::dir(file);
      // Callers are attributed by looking at the symbols of the file, so the statement facts go
      // first and the GraphQL facts are put behind them in one vector.
      FactVec all = extractStatements(*parsed.kinds, parsed.root, ctx, 2);
      const size_t symbols = all.size();
      all.insert(all.end(), found.begin(), found.end());
      clients::attributeClientCallers(*parsed.kinds, parsed.root, all);
      // Takes back the part behind the symbols, now with callers. This relies on
      // attributeClientCallers leaving the order and the number of the facts ahead of that point
      // unchanged.
      found.assign(all.begin() + static_cast<std::ptrdiff_t>(symbols), all.end());
    }
    for (const facts::Fact& f : found) {
      // A fact without a caller ends in a space, because the separator is written before the empty
      // property. The expected strings below keep that trailing space.
      out.push_back(f.file.str() + ":" + std::to_string(f.line) + " " + f.name.str() + " " +
                    f.PropString("role").str() + " " + f.PropString("source").str() + " " +
                    f.PropString("caller").str());
    }
  }
  return out;
}

TEST(GraphQLFixtures, ApolloServerServesSchemaDocumentAndTemplates) {
  // Query.books appears once as served and once as sent under the same name; role and source tell
  // the two apart.
  EXPECT_THAT(graphqlFacts(testing::kTestdata + "/apollo/server"),
              ElementsAre("src/reviews.ts:7 Query.reviews server graphql-sdl ",
                          "src/reviews.ts:11 Subscription.reviewAdded server graphql-sdl ",
                          "src/schema.graphql:5 Query.books server graphql-sdl ",
                          "src/schema.graphql:6 Query.book server graphql-sdl ",
                          "src/schema.graphql:11 Mutation.addBook server graphql-sdl ",
                          "src/unused.graphql:1 Query.books client graphql-operation-file "));
}

TEST(GraphQLFixtures, ApolloClientSendsOperations) {
  // The two client calls carry the function they stand in as caller, while the tagged template and
  // the operation documents have none.
  EXPECT_THAT(graphqlFacts(testing::kTestdata + "/apollo/client"),
              ElementsAre("src/mutations.graphql:1 Mutation.addBook client graphql-operation-file ",
                          "src/mutations.graphql:7 Subscription.reviewAdded client graphql-operation-file ",
                          "src/queries.ts:12 Query.books client graphql-tag ",
                          "src/reviews.ts:6 Query.reviews client graphql-client-call src.reviewsFor",
                          "src/reviews.ts:12 Query.book client graphql-client-call src.rawBook"));
}

}  // namespace
}  // namespace tarvo::tsextractor::graphql
