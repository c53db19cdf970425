// Endpoint wrappers and stored-method endpoint types paired with their
// call sites across files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "internal/engine/testutil.h"
#include "internal/extractors/swiftextractor/pipeline.h"
#include "internal/extractors/swiftextractor/testutil.h"

namespace tarvo::swiftextractor {
namespace {

using namespace testutil;
using engine::testing::TempDir;
using ::testing::ElementsAre;

// Writes Swift files to a temporary directory and checks the routes obtained by pairing endpoint
// definitions with calls in other files. This helper renders a fact as verb, path, file:line and
// its first "declares" target, which must exist since front() is taken unchecked.
std::vector<std::string> SiteRoutes(const FactVec& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    out.push_back(std::string(f.PropString("method").view()) + " " + std::string(f.name.view()) + " " +
                  std::string(f.file.view()) + ":" + std::to_string(f.line) + " " + Targets(f, "declares").front());
  }
  return out;
}

TEST(SwiftWrappers, CallSitesGiveTheRoutesOfStoredMethodTypesAndWrappers) {
  TempDir t;
  // UsersRequest qualifies through its stored method and single path; Switching does not, because
  // its path comes from a switch.
  t.Write("Api/UsersRequest.swift", R"sw(struct UsersRequest {
  let method: HTTPMethod
  var path: String { return "/users" }
}
struct Switching {
  let method: HTTPMethod
  var path: String { switch self { case .a: return "/a" } }
}
)sw");
  t.Write("Api/Request.swift", R"sw(struct APIRequest {
  let urlPathComponent: String
  let urlPrefixComponent = "/api/v1"
  var method: HTTPMethod = .get
}
)sw");
  t.Write("Feature/A.swift", R"sw(func a() {
  send(UsersRequest(method: .post))
  send(UsersRequest(method: .get))
  send(UsersRequest())
  send(Switching(method: .put))
  send(APIRequest(urlPathComponent: "users", method: .delete))
  send(APIRequest(urlPathComponent: "users", method: .delete))
  send(APIRequest(urlPathComponent: path))
  send(APIRequest(body: Body(urlPathComponent: "nested")))
  send(APIRequest(
    urlPathComponent: "profile"))
}
)sw");
  t.Write("Other/B.swift", "func b() { send(APIRequest(urlPathComponent: \"users\", method: .delete)) }\n");
  // This call would give a route of its own if test files were not skipped.
  t.Write("Tests/CTests.swift", "func c() { send(APIRequest(urlPathComponent: \"test\")) }\n");
  const ModuleOf moduleOf = [](std::string_view p) { return slashDir(p); };
  const FactVec facts = extractCallSiteEndpointFacts(
      base::Context(), t.path(),
      {"Api/UsersRequest.swift", "Api/Request.swift", "Feature/A.swift", "Other/B.swift", "Tests/CTests.swift"}, "",
      moduleOf);
  // UsersRequest yields one route per verb used, both at its definition. The DELETE route appears
  // twice because Feature and Other are different modules.
  EXPECT_THAT(SiteRoutes(facts), ElementsAre("POST /users Api/UsersRequest.swift:1 Api", "GET /users Api/UsersRequest.swift:1 Api",
                                         "DELETE api/v1/users Feature/A.swift:6 Feature",
                                         "GET api/v1/profile Feature/A.swift:10 Feature",
                                         "DELETE api/v1/users Other/B.swift:1 Other"));
  EXPECT_EQ(facts.front().PropString("source"), "swift-endpoint");
}

TEST(SwiftWrappers, AWrapperWithoutPrefixNeedsAVerbSignal) {
  TempDir t;
  // Neither a prefix nor a verb is declared, so the call gives nothing despite its literal path.
  t.Write("A.swift", "struct Req {\n  let urlPathComponent: String\n}\nfunc f() { Req(urlPathComponent: \"x\") }\n");
  EXPECT_TRUE(extractCallSiteEndpointFacts(base::Context(), t.path(), {"A.swift"}, "",
                                           [](std::string_view p) { return slashDir(p); })
                  .empty());
}

}  // namespace
}  // namespace tarvo::swiftextractor
