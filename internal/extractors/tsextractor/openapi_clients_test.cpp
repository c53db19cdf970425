/*
 * Checks the routes read from generated OpenAPI type files, first with a fixture and then with a
 * small inline body. The facts are flattened to lines of verb, path, position and framework, and
 * single properties are read where that form leaves them out.
 */
#include "internal/extractors/tsextractor/openapi_clients.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/extractors/tsextractor/routes_testutil.h"

namespace tarvo::tsextractor::routes {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tsextractor::testing::readTestdata;
using tsextractor::testing::routeLines;

TEST(OpenAPITypescript, PathsAndVerbsOfAGeneratedFile) {
  FactList facts = extractOpenAPITypescriptFacts(readTestdata("openapi-types/src/schema.d.ts"), "src/schema.d.ts");
  EXPECT_THAT(routeLines(facts),
              ElementsAre("GET /pets src/schema.d.ts:11 openapi", "POST /pets src/schema.d.ts:12 openapi",
                          "GET /pets/{petId} src/schema.d.ts:15 openapi"));
  const facts::Fact& f = facts[0];
  EXPECT_EQ(f.PropString("source").view(), "openapi-typescript");
  EXPECT_EQ(f.PropString("role").view(), "client");
  EXPECT_EQ(f.PropString("spec_file").view(), "src/schema.d.ts");
  EXPECT_EQ(f.PropString("api").view(), "petstore");
  // The extractor adds no relation itself, so this one comes from the shared route fact
  // constructor.
  EXPECT_TRUE(f.HasRelation("declares", "src"));
}

TEST(OpenAPITypescript, MarkerMustBeInTheFirst512Bytes) {
  const std::string body = "export type paths = {\n  '/a': {\n    get: operations[\"a\"];\n  };\n};\n";
  EXPECT_THAT(routeLines(extractOpenAPITypescriptFacts(body, "s.ts")), ElementsAre("GET /a s.ts:3 openapi"));
  // The 600 line feeds push the marker past the 512 bytes that are searched.
  EXPECT_THAT(extractOpenAPITypescriptFacts(std::string(600, '\n') + body, "s.ts"), IsEmpty());
  // The leading comment holds no API name, so the property is left out instead of being set to an
  // empty string.
  EXPECT_EQ(extractOpenAPITypescriptFacts("// not generated\n" + body, "s.ts")[0].Prop("api"), nullptr);
}

}  // namespace
}  // namespace tarvo::tsextractor::routes
