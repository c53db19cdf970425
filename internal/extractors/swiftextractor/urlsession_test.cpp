// URLSession-style and endpoint-type client routes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "internal/extractors/swiftextractor/pipeline.h"
#include "internal/extractors/swiftextractor/testutil.h"
#include "internal/extractors/swiftextractor/urlsession.h"

namespace tarvo::swiftextractor {
namespace {

using namespace testutil;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Feeds small Swift sources, held as string literals with made-up paths, to the route extractors
// and compares the facts they return. This helper flattens facts to "METHOD path @line" in their
// original order, so one ElementsAre pins order, verb, normalised path and line together. The
// first tests cover segments appended to a base URL and the callers those routes are attributed
// to. The later ones cover enum endpoint types, their prefixes and the text helpers.
std::vector<std::string> ClientRoutes(const FactVec& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    out.push_back(std::string(f.PropString("method").view()) + " " + std::string(f.name.view()) + " @" +
                  std::to_string(f.line));
  }
  return out;
}

TEST(SwiftURLSession, AppendedSegmentsWithTheirNearbyMethod) {
  const std::string src = R"sw(import Foundation
final class UserService {
  let baseURL = URL(string: "https://api.example.com/v1")!
  func create() {
    var request = URLRequest(url: baseURL.appendingPathComponent("users"))
    request.httpMethod = "POST"
    let a = baseURL.appendingPathComponent("avatar.png")
    let b = FileManager.default.temporaryDirectory.appendingPathComponent("cache")
    let c = baseURL.appendingPathComponent("search?q=1")
    let d = baseURL.appendingPathComponent("users/\(id)/posts")
    let e = rawURL.appendingPathComponent("CHANGES.md")
  }
}
)sw";
  const FactVec facts = extractURLSessionFactsWithDir(src, "Sources/Net/UserService.swift", "Sources/Net");
  EXPECT_THAT(ClientRoutes(facts), ElementsAre("POST users @5", "POST search @9", "POST users/{}/posts @10"));
  const facts::Fact& f = facts.front();
  EXPECT_EQ(f.PropString("source"), "urlsession");
  EXPECT_EQ(f.PropString("api"), "UserService");
  EXPECT_EQ(f.PropString("host"), "api.example.com");
  EXPECT_TRUE(Flag(f, "external"));
  EXPECT_THAT(Targets(f, "declares"), ElementsAre("Sources/Net"));
  // An append with no request anywhere in the text gives nothing, and neither does the full source
  // under a test file's path. With a URLRequest nearby but no httpMethod the verb is GET, and the
  // line is that of the append (2), not of the request (1).
  EXPECT_THAT(extractURLSessionFactsWithDir("x.appendingPathComponent(\"users\")", "A.swift", "."), IsEmpty());
  EXPECT_THAT(extractURLSessionFactsWithDir(src, "Tests/UserServiceTests.swift", "."), IsEmpty());
  EXPECT_THAT(ClientRoutes(extractURLSessionFactsWithDir("let r = URLRequest(url: u)\nu.appendingPathComponent(\"a\")\n",
                                                   "A.swift", ".")),
              ElementsAre("GET a @2"));
}

// The caller of a route is the innermost function around it; a closure
// that initialises a property counts for the property.
TEST(SwiftURLSession, RoutesAreAttributedToTheirCallers) {
  const std::string src = R"sw(import Foundation
final class Feed {
  func load() {
    let r = URLRequest(url: base.appendingPathComponent("feed"))
  }
  lazy var refresher: () -> Void = {
    let r = URLRequest(url: self.base.appendingPathComponent("refresh"))
  }
}
)sw";
  // The client facts are extracted first and handed in without a caller to check; the caller is
  // read from the combined result, as module prefix, type and member.
  const FactVec facts = extractFileWithClients(src, "Core/Feed.swift", false, "Core",
                                               extractURLSessionFactsWithDir(src, "Core/Feed.swift", "Core"));
  EXPECT_EQ(ExpectFact(facts, "route", "feed").PropString("caller"), "Core.Feed.load");
  EXPECT_EQ(ExpectFact(facts, "route", "refresh").PropString("caller"), "Core.Feed.refresher");
}

const char* kEndpoint = R"sw(enum UserEndpoint {
  case users
  case user(id: String)
  var path: String {
    switch self {
    case .users: return "/users"
    case .user(let id): return "/users/\(id)"
    }
  }
  var method: HTTPMethod {
    switch self {
    case .users: return .get
    default: return .post
    }
  }
}
)sw";

TEST(SwiftEndpoints, OneRoutePerCaseWithItsMethodAndPrefix) {
  // The last argument is the default prefix. When it is empty the path keeps its leading slash
  // ("/users"); when it is "api" the two are joined and the slash goes ("api/users").
  EXPECT_THAT(ClientRoutes(extractEndpointFacts(kEndpoint, "Api/UserEndpoint.swift", "Api", "")),
              ElementsAre("GET /users @4", "POST /users/{} @4"));
  EXPECT_THAT(ClientRoutes(extractEndpointFacts(kEndpoint, "Api/UserEndpoint.swift", "Api", "api")),
              ElementsAre("GET api/users @4", "POST api/users/{} @4"));
  // A prefix declared in an extension of the enum applies too: "/api/\(API.v2)" contributes the
  // last name of the interpolated member, giving api/v2.
  const std::string prefixed = std::string(kEndpoint) +
                               "extension UserEndpoint {\n  var urlPrefixComponent: String {\n    return \"/api/\\(API.v2)\"\n  }\n}\n";
  EXPECT_THAT(ClientRoutes(extractEndpointFacts(prefixed, "Api/UserEndpoint.swift", "Api", "")),
              ElementsAre("GET api/v2/users @4", "POST api/v2/users/{} @4"));
  // Two cases returning "/a" collapse into one route, the `default` arm's path gives none, and a
  // `method` without a switch applies its verb to the whole type.
  const std::string single = R"sw(enum E {
  var path: String {
    switch self { case .a: return "/a"
    case .b: return "/a"
    default: return "/never" }
  }
  var method: HTTPMethod { return .put }
}
)sw";
  EXPECT_THAT(ClientRoutes(extractEndpointFacts(single, "E.swift", ".", "")), ElementsAre("PUT /a @2"));
  EXPECT_THAT(extractEndpointFacts(kEndpoint, "Api/UserEndpointSpec.swift", "Api", ""), IsEmpty());
}

TEST(SwiftEndpoints, DefaultPrefixComesFromAProtocolExtensionLiteral) {
  // The requirement `{ get }` comes first but holds no literal, so the extension's value must be
  // the one found. Its outer slashes are kept here; joinURLPath is what trims them.
  const std::string proto = R"sw(protocol Endpoint {
  var urlPrefixComponent: String { get }
}
extension Endpoint {
  var urlPrefixComponent: String { "/api/\(Config.v3)/" }
}
)sw";
  EXPECT_EQ(defaultPrefixLiteral(proto), "/api/v3/");
  EXPECT_EQ(defaultPrefixLiteral("var urlPrefixComponent: String { get }"), "");
}

TEST(SwiftEndpoints, TextHelpers) {
  // The interpolation ends at its balancing parenthesis, so the inner x(1) does not cut it short.
  // One that never closes swallows the rest of the text.
  EXPECT_EQ(collapseSwiftInterpolation("a/\\(x(1))/b"), "a/{}/b");
  EXPECT_EQ(collapseSwiftInterpolation("a/\\(x"), "a/{}");
  EXPECT_EQ(joinURLPath("/api/", "/users/"), "api/users");
  EXPECT_EQ(mapSwiftMethod("Delete"), "DELETE");
  EXPECT_EQ(mapSwiftMethod("fetch"), "");
  // The extension is compared without regard to case, and a dot in an earlier segment, as in
  // "v1.2/users", does not count as one.
  EXPECT_TRUE(hasNonAPIExtension("media/clip.MOV"));
  EXPECT_FALSE(hasNonAPIExtension("v1.2/users"));
  EXPECT_TRUE(hasNonAPIExtension("CHANGES.md"));
  EXPECT_TRUE(hasNonAPIExtension("docs/guide.html"));
  EXPECT_FALSE(hasNonAPIExtension("users.json"));  // a format a route serves
  EXPECT_EQ(methodInLine("req.method = HTTPMethod.patch.rawValue"), "PATCH");
  EXPECT_EQ(swiftExternalHost("static let baseURLString = \"https://x.io/api\""), "x.io");
}

}  // namespace
}  // namespace tarvo::swiftextractor
