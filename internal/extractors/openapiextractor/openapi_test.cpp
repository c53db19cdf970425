/*
 * Tests the extractor's name and base-path rules directly, and Detect and Extract through small
 * repositories written into a temporary directory. A fixture test writes its documents below
 * root_, runs the extractor there and compares the routes as "METHOD path" texts or picks facts by
 * position. Positions hold because facts follow the walk's file order, then ascending path keys,
 * then ascending method keys as written. Skipped documents show only in the log, so the test for
 * them captures stderr around the run.
 */
#include "internal/extractors/openapiextractor/openapi.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/base/temp_tree_test.h"
#include "internal/facts/fact_json.h"

namespace tarvo::openapiextractor {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

TEST(OpenAPIServers, TheBasePathOfTheServersUrlsIsWhatOperationsAreServedUnder) {
  struct Case {
    const char* what;
    std::vector<std::string> urls;
    std::optional<std::string> base_path;
    const char* want;
  };
  // The agreeing servers differ in scheme, host, port and trailing slash, and match only once both
  // are reduced to "/api". A case with both servers and basePath shows that the latter is not
  // consulted when a URL is present.
  const Case cases[] = {
      {"absolute URL", {"http://localhost:3000/api"}, std::nullopt, "/api"},
      {"path alone, trailing slash", {"/api/v2/"}, std::nullopt, "/api/v2"},
      {"host alone", {"https://api.example.com"}, std::nullopt, "/"},
      {"query and fragment dropped", {"https://h/api?x=1#y"}, std::nullopt, "/api"},
      {"every server agrees", {"https://a/api", "http://localhost:8080/api/"}, std::nullopt, "/api"},
      {"servers disagree: open", {"https://a/api", "https://b/v2"}, std::nullopt, "/"},
      {"server variable: open", {"https://h/{basePath}"}, std::nullopt, "/"},
      {"relative URL: open", {"api"}, std::nullopt, "/"},
      {"Swagger basePath", {}, "/v1/", "/v1"},
      {"servers win over basePath", {"https://h/api"}, "/v1", "/api"},
      {"nothing", {}, std::nullopt, "/"},
  };
  for (const Case& c : cases) {
    Spec spec;
    spec.server_urls = c.urls;
    spec.base_path = c.base_path;
    EXPECT_EQ(servedBasePath(spec), c.want) << c.what;
  }
}

// A scratch directory; the repository lies at base/<sub> so that tests can
// choose the names above it.
class OpenAPITest : public ::testing::Test {
 protected:
  // Assigned here and not in the member's initializer because a test may point root_ elsewhere
  // before writing. The directory is made at once so that an empty repository can be walked.
  void SetUp() override {
    root_ = base_ / "repo";
    fs::create_directories(root_);
  }
  void Write(const std::string& rel, const std::string& body) { WriteAt(root_ / rel, body); }
  // Makes missing parent directories and replaces a file already there. Binary mode keeps line
  // ends as given, so byte offsets in a test hold on every platform.
  static void WriteAt(const fs::path& p, const std::string& body) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << body;
  }
  plugin::FactList Extract() {
    OpenAPIExtractor x;
    auto got = x.Extract(base::Context(), root_.string(), {});
    // The streamed message is evaluated only when the check fails, so error() is not asked of a
    // good result.
    EXPECT_TRUE(got.ok()) << got.error().message();
    return got.ok() ? *got : plugin::FactList{};
  }
  bool Detect() {
    OpenAPIExtractor x;
    auto got = x.Detect(root_.string());
    EXPECT_TRUE(got.ok());
    return got.ok() && *got;
  }
  // "METHOD path" of each route, in output order.
  static std::vector<std::string> Routes(const plugin::FactList& facts) {
    std::vector<std::string> out;
    for (const auto& f : facts) out.push_back(std::string(f.PropString("method").view()) + " " + std::string(f.name.view()));
    return out;
  }
  static std::string Json(const facts::Fact& f) {
    std::string out;
    base::JsonWriter w(out);
    facts::WriteFact(w, f);
    return out;
  }

  // Must stay declared before base_: members are initialized in declaration order, and base_ takes
  // its path from this one.
  const base::TempTree tmp_{"openapi-x"};
  const fs::path base_ = tmp_.path();
  fs::path root_;
};

TEST(OpenAPINames, CandidatesAndClientDocuments) {
  struct Case {
    const char* rel;
    bool candidate;
  };
  // "Api/OpenAPI.YAML" passes because the file name is lower-cased before the test, while
  // "openapi/notes.md" fails on its extension despite its directory.
  for (const Case& c : std::vector<Case>{
           {"api/openapi.yaml", true},
           {"docs/petstore-swagger.json", true},
           {"specs/openapi/orders.yml", true},
           {"Api/OpenAPI.YAML", true},
           {"api/openapi.gen.yaml", false},
           {"api/openapi.partial.yaml", false},
           {"api/spec.yaml", false},
           {"openapi/notes.md", false},
           {"OpenAPI/orders.yaml", false},  // the directory name is compared exactly
       }) {
    EXPECT_EQ(isOpenAPICandidate(c.rel), c.candidate) << c.rel;
  }
  EXPECT_TRUE(isClientSpec("openapi/clients/billing.yaml"));
  EXPECT_TRUE(isClientSpec("x/openapi/client/billing.yaml"));
  // Whole path segments are compared, so "client.yaml" is not "client"; in the next case
  // "internal" stands between the two names, which must be neighbours.
  EXPECT_FALSE(isClientSpec("openapi/client.yaml"));
  EXPECT_FALSE(isClientSpec("openapi/internal/clients/billing.yaml"));
  EXPECT_TRUE(skipDir("backstage"));
  // Names must match in full: ".git" being skipped does not cover ".github".
  EXPECT_FALSE(skipDir(".github"));
}

TEST_F(OpenAPITest, DetectSniffsTheFirst512Bytes) {
  EXPECT_FALSE(Detect());
  // The run of # is a YAML comment, so the document stays valid while its version key starts at
  // byte 618: 17 bytes of info, 600 of filler and a line end.
  Write("api/openapi.yaml", "info:\n  title: x\n" + std::string(600, '#') + "\nopenapi: 3.0.3\n");
  EXPECT_FALSE(Detect()) << "the version lies beyond the first 512 bytes";
  // The blank before the colon is deliberate: the sniff must find the quoted key without it.
  Write("api/swagger.json", R"({"swagger" : "2.0", "paths": {}})");
  EXPECT_TRUE(Detect());
  // With the JSON file gone, only the next document can make Detect true, and it is a candidate
  // through its directory, not its name.
  fs::remove(root_ / "api/swagger.json");
  Write("v1/openapi/orders.yml", "openapi: 3.0.3\n");
  EXPECT_TRUE(Detect());
}

TEST_F(OpenAPITest, RoutesCarryOperationsAndGatewaySettings) {
  // Keys that are no methods (parameters, summary) must yield no route, and an upper-case GET
  // must. The empty description and the tag 7 are dropped. "get: 3" is still a route, though no
  // mapping, only without details.
  Write("api/openapi.yaml", R"(openapi: 3.0.3
info:
  x-gateway-config:
    at-gateway-prefix: /edge/
paths:
  /users/{id}:
    parameters: [{name: id, in: path}]
    summary: not an operation
    GET:
      operationId: getUser
      summary: One user
      description: ""
      tags: [users, 7, admin]
      x-gateway-capabilities:
        exposed: true
        auth:
          mode: jwt
    post: {}
  /health:
    get: 3
)");
  const plugin::FactList facts = Extract();
  // "/health" comes first although written last, and GET precedes post because upper-case letters
  // sort before lower-case ones.
  ASSERT_THAT(Routes(facts), ElementsAre("GET /health", "GET /users/{id}", "POST /users/{id}"));
  // The whole text is compared, so an added, lost or renamed property fails here. No mount_prefix
  // appears, since without servers the base path is "/".
  EXPECT_EQ(Json(facts[1]),
            R"({"kind":"route","name":"/users/{id}","file":"api/openapi.yaml","props":{"auth_mode":"jwt",)"
            R"("exposed":true,"framework":"openapi","gateway_path":"/edge/users/{id}","gateway_prefix":"/edge",)"
            R"("language":"openapi","method":"GET","operationId":"getUser","role":"server","source":"openapi",)"
            R"("spec_file":"api/openapi.yaml","summary":"One user","tags":["users","admin"]},)"
            R"("relations":[{"kind":"declares","target":"api"}]})");
  // An operation without these details leaves the properties out altogether and does not set them
  // empty.
  EXPECT_EQ(facts[2].Prop("operationId"), nullptr);
  EXPECT_EQ(facts[2].Prop("tags"), nullptr);
}

TEST_F(OpenAPITest, OperationsAreServedBelowTheServersBasePath) {
  // The entry whose url is 7 is passed over, so the first server alone decides the base path
  // "/api".
  Write("api/openapi.yaml", R"(openapi: 3.0.3
info:
  x-gateway-config:
    at-gateway-prefix: /edge
servers:
  - url: http://localhost:3000/api
    description: local
  - {url: 7}
paths:
  /v1/apps:
    get: {}
)");
  Write("docs/swagger.json", R"({"swagger": "2.0", "basePath": "/v2", "paths": {"/pets": {"get": {}}}})");
  const plugin::FactList facts = Extract();
  ASSERT_THAT(Routes(facts), ElementsAre("GET /api/v1/apps", "GET /v2/pets"));
  EXPECT_EQ(facts[0].PropString("mount_prefix"), "/api");
  // The gateway prefix stands before the path as served, base path included, not before the key
  // "/v1/apps".
  EXPECT_EQ(facts[0].PropString("gateway_path"), "/edge/api/v1/apps");
  EXPECT_EQ(facts[1].PropString("mount_prefix"), "/v2");
}

TEST_F(OpenAPITest, RolesPrefixesAndRootDocuments) {
  // One text serves two places, so the differing roles below can only come from where the files
  // lie.
  const std::string doc = "swagger: '2.0'\ninfo: {x-gateway-config: {at-gateway-prefix: /}}\npaths:\n  /pay:\n    put: {}\n";
  Write("openapi/clients/billing.yaml", doc);
  Write("openapi/internal/clients/billing.yaml", doc);
  Write("swagger.yml", "openapi: 3.1.0\npaths:\n  /x:\n    delete: {}\n");
  const plugin::FactList facts = Extract();
  ASSERT_EQ(facts.size(), 3u);
  EXPECT_EQ(facts[0].file, "openapi/clients/billing.yaml");
  EXPECT_EQ(facts[0].PropString("role"), "client");
  EXPECT_EQ(facts[0].Prop("gateway_prefix"), nullptr) << "a prefix of / alone is no prefix";
  EXPECT_EQ(facts[1].PropString("role"), "server");
  EXPECT_EQ(facts[2].file, "swagger.yml");
  // A document at the top of the repository has no directory name; its relation points to "."
  // instead.
  EXPECT_TRUE(facts[2].HasRelation("declares", "."));
}

// Where the checkout lies must not matter: skipped names and the openapi
// directory are looked for below the root only.
TEST_F(OpenAPITest, TheCheckoutsOwnPlaceDoesNotCount) {
  const std::string spec = "openapi: 3.0.0\npaths:\n  /a:\n    get: {}\n";
  // Both names lie above the root. If "openapi" counted, conf/app.yaml would become a candidate;
  // if "build" counted, nothing would be found. Below the root, build/ and sub/backstage/ must
  // still be skipped, which leaves one document.
  root_ = base_ / "openapi" / "build";
  WriteAt(root_ / "conf/app.yaml", spec);
  WriteAt(root_ / "api/openapi.yaml", spec);
  WriteAt(root_ / "build/openapi.yaml", spec);
  WriteAt(root_ / "sub/backstage/openapi.yaml", spec);
  EXPECT_TRUE(Detect());
  const plugin::FactList facts = Extract();
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[0].file, "api/openapi.yaml");
}

TEST_F(OpenAPITest, BrokenDocumentsAreSkippedWithALine) {
  Write("openapi/config.yaml", "name: not a spec\npaths:\n  /a:\n    get: {}\n");
  // The version key is present but holds a list, so reading the typed top level fails, unlike the
  // file above, which parses and lacks the key.
  Write("api/openapi.yaml", "openapi: [3]\n");
  Write("api/swagger.yaml", "swagger: '2.0'\npaths:\n  /a: [get]\n");
  Write("api/openapi-empty.yaml", "openapi: 3.0.0\n");
  Write("api/openapi-bad.json", "{\"openapi\": \"3.0.0\", \"paths\": {");
  // Ten thousand open brackets must end as an ordinary parse error for this one file, not bring
  // down the run.
  Write("api/openapi-deep.yaml", "openapi: 3.0.0\nx: " + std::string(10000, '[') + "\npaths:\n  /a:\n    get: {}\n");
  // Each level holds ten of the one before, so f stands for 10^6 values. Its direct elements are
  // lists, not texts, so the route comes out without tags.
  Write("api/openapi-bomb.yaml", "openapi: 3.0.0\na: &a [x, x, x, x, x, x, x, x, x, x]\nb: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
                                 "c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b, *b]\nd: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c, *c]\n"
                                 "e: &e [*d, *d, *d, *d, *d, *d, *d, *d, *d, *d]\nf: &f [*e, *e, *e, *e, *e, *e, *e, *e, *e, *e]\n"
                                 "paths: {/bomb: {get: {tags: *f}}}\n");
  Write("big/openapi.yaml", "");
  // One byte past 256 MiB. The parentheses are needed, since + binds tighter than <<.
  fs::resize_file(root_ / "big/openapi.yaml", (size_t{256} << 20) + 1);  // sparse: nothing is written
  ::testing::internal::CaptureStderr();
  // An alias that stands for a million values is never expanded: the
  // document is read as any other.
  EXPECT_THAT(Routes(Extract()), ElementsAre("GET /bomb"));
  // Reading the capture also ends it, so this must come after the run whose lines are checked.
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("[openapi-extractor] skipping openapi/config.yaml: not an OpenAPI spec (missing "
                             "openapi/swagger field)\n"));
  // Only the start is compared here; the reader's own wording after it may change.
  EXPECT_THAT(log, HasSubstr("[openapi-extractor] skipping api/openapi.yaml: parsing yaml: line 1: openapi: "));
  EXPECT_THAT(log, HasSubstr("[openapi-extractor] skipping api/swagger.yaml: parsing yaml: line 3: paths./a: "
                             "expected a mapping, got a list\n"));
  EXPECT_THAT(log, HasSubstr("[openapi-extractor] skipping api/openapi-bad.json: parsing yaml: "));
  EXPECT_THAT(log, HasSubstr("[openapi-extractor] skipping big/openapi.yaml: file \"big/openapi.yaml\": file too large\n"));
  EXPECT_THAT(log, HasSubstr("[openapi-extractor] skipping api/openapi-deep.yaml: parsing yaml: "));
  // A spec without paths is a success with no facts, so it must leave no line in the log.
  EXPECT_THAT(log, Not(HasSubstr("openapi-empty")));
}

TEST_F(OpenAPITest, JsonAndYamlCopiesGiveTheSameFacts) {
  Write("a/openapi.yaml", R"(openapi: "3.0.0"
info: {x-gateway-config: {at-gateway-prefix: /gw}}
paths:
  /b: {$ref: "#/x-items/b"}
  /a:
    get: {operationId: listA, tags: [t, 1, true], x-gateway-capabilities: {exposed: false, auth: {mode: key}}}
x-items:
  b: {patch: {summary: s, description: d}}
)");
  const std::string json = R"({"openapi": "3.0.0",
 "info": {"x-gateway-config": {"at-gateway-prefix": "/gw"}},
 "paths": {"/b": {"$ref": "#/x-items/b"},
           "/a": {"get": {"operationId": "listA", "tags": ["t", 1, true],
                  "x-gateway-capabilities": {"exposed": false, "auth": {"mode": "key"}}}}},
 "x-items": {"b": {"patch": {"summary": "s", "description": "d"}}}})";
  Write("b/openapi.json", json);
  // The same JSON under a YAML name: the leading brace, not the extension, has it tried as JSON
  // first.
  Write("c/openapi.yaml", json);  // read as JSON too
  const plugin::FactList facts = Extract();
  // Three documents with two routes each: index 0 and 1 belong to a/, 2 and 3 to b/, 4 and 5 to
  // c/.
  ASSERT_EQ(facts.size(), 6u);
  // The fact's text with its document's directory and name blotted out.
  auto blot = [](const facts::Fact& f) {
    std::string s = Json(f);
    // One character is enough only because the directories here are named a, b and c.
    const std::string dir = std::string(f.file.view()).substr(0, 1);
    // The directory is matched together with its key; replacing the bare letter would eat into
    // every other word of the text.
    for (const std::string& from : {std::string(f.file.view()), "\"target\":\"" + dir + "\""}) {
      // Ends because "X" contains neither of the searched texts, so each pass leaves one match
      // fewer.
      for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), "X");
    }
    return s;
  };
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(facts[i].file, "a/openapi.yaml");
    EXPECT_EQ(blot(facts[i]), blot(facts[i + 2]));
    EXPECT_EQ(blot(facts[i]), blot(facts[i + 4]));
  }
  // A reference within the same document counts as followed, so the document itself is named as
  // the item's file.
  EXPECT_EQ(facts[1].PropString("path_item_file"), "a/openapi.yaml");
  EXPECT_EQ(facts[1].PropString("summary"), "s");
}

TEST_F(OpenAPITest, PathItemReferences) {
  Write("paths/users.yaml", "users:\n  get: {operationId: fromFile}\n/u/{id}:\n  put: {}\nlist: [{get: {}}]\n");
  Write("other.yaml", "openapi: 3.0.0\nitem: {get: {}}\n");
  // The file really exists, so the missing route for /outside comes from the check on the root and
  // not from a failed read. The link below leads to the same file from inside the repository.
  Write("../outside.yaml", "item: {get: {}}\n");
  fs::create_symlink(base_ / "outside.yaml", root_ / "linked.yaml");
  // These references name only a sibling file, so they resolve only if each is taken relative to
  // chain/ and not to api/.
  Write("chain/c1.yaml", "n: {$ref: 'c2.yaml#/n'}\n");
  Write("chain/c2.yaml", "n: {$ref: 'c3.yaml#/n'}\n");
  Write("chain/c3.yaml", "n: {$ref: 'c4.yaml#/n'}\n");
  Write("chain/c4.yaml", "n: {$ref: 'c5.yaml#/n'}\n");
  Write("chain/c5.yaml", "n: {get: {}}\n");
  // /four follows c2, c3, c4 and c5 and just fits the limit; /five starts one file earlier and is
  // still referring onward after four steps. The two loops run into the same limit, and having no
  // methods of their own they yield nothing.
  Write("api/openapi.yaml", R"(openapi: 3.0.0
paths:
  /file: {$ref: '../paths/users.yaml#/users'}
  /escaped: {$ref: '../paths/users.yaml#/~1u~1{id}'}
  /list: {$ref: '../paths/users.yaml#/list/0'}
  /url: {$ref: 'https://example.com/users.yaml#/users'}
  /outside: {$ref: '../../outside.yaml#/item'}
  /link: {$ref: '../linked.yaml#/item'}
  /complete: {$ref: '../other.yaml#/item'}
  /four: {$ref: '../chain/c2.yaml#/n'}
  /five: {$ref: '../chain/c1.yaml#/n'}
  /loop-a: {$ref: '#/paths/~1loop-b'}
  /loop-b: {$ref: '#/paths/~1loop-a'}
  /kept: {$ref: 'missing.yaml', head: {}}
)");
  const plugin::FactList facts = Extract();
  // Four of the twelve paths give a route. The others fall back to their own item, which holds a
  // reference and no operation.
  ASSERT_THAT(Routes(facts), ElementsAre("PUT /escaped", "GET /file", "GET /four", "HEAD /kept"));
  EXPECT_EQ(facts[1].PropString("path_item_file"), "paths/users.yaml");
  EXPECT_EQ(facts[1].PropString("operationId"), "fromFile");
  EXPECT_EQ(facts[2].PropString("path_item_file"), "chain/c5.yaml");
  EXPECT_EQ(facts[3].Prop("path_item_file"), nullptr) << "a broken chain keeps the item it began with";
}

TEST_F(OpenAPITest, CancellationEndsTheRun) {
  // The document is needed: cancellation is checked inside the loop over files, so a run over an
  // empty repository would succeed.
  Write("api/openapi.yaml", "openapi: 3.0.0\npaths:\n  /a:\n    get: {}\n");
  base::Context ctx = base::Context().child();
  ctx.cancel();
  OpenAPIExtractor x;
  EXPECT_FALSE(x.Extract(ctx, root_.string(), {}).ok());
}

}  // namespace
}  // namespace tarvo::openapiextractor
