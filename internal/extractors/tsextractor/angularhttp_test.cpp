/*
 * Drives the extraction of HttpClient requests from TypeScript source text to client route facts.
 * The tests before the last two go through composeAngularFiles, which enriches the sources one
 * file at a time, gathers the request records and composes them in a single call, because
 * constants are settled over the whole run. The last two skip that path and hand parts to the
 * resolver, or a parsed expression to the part reader, directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "internal/extractors/tsextractor/angular.h"
#include "internal/extractors/tsextractor/angular_testutil.h"

namespace tarvo::tsextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The files (path, source) through the per-file pass and the composition.
angularComposed composeAngularFiles(const std::vector<std::pair<std::string, std::string>>& files) {
  // The records keep the order of the files, and the composition emits its facts record by record,
  // so the ordered expectations below depend on the order in which a test lists its files.
  std::vector<angularHTTPFile> records;
  for (const auto& [path, src] : files) {
    testing::AngularEnriched e = testing::EnrichAngular(src, path);
    // A file whose enrichment yields no http record takes no part in the composition, neither with
    // requests nor with constants.
    if (e.out.http) records.push_back(std::move(*e.out.http));
  }
  return composeAngularRequests(records);
}

// Each request fact as "METHOD path file:line caller".
std::vector<std::string> requestLines(const angularComposed& composed) {
  std::vector<std::string> out;
  for (const facts::Fact& f : composed.facts) {
    // The line is that of the whole call expression, and the caller is the qualified name of the
    // class member holding it, such as src/app.UserService.getUsers.
    out.push_back(f.PropString("method").str() + " " + f.name.str() + " " + f.file.str() + ":" +
                  std::to_string(f.line) + " " + f.PropString("caller").str());
  }
  return out;
}

// A service whose client member http makes the given calls in method m.
std::string service(std::string_view name, std::string_view body, std::string_view fields = "") {
  return "import { HttpClient } from '@angular/common/http';\n"
         "@Injectable({ providedIn: 'root' })\n"
         "export class " +
         std::string(name) + " {\n" + std::string(fields) +
         "  constructor(private http: HttpClient) {}\n"
         "  m() {\n" +
         std::string(body) + "  }\n}\n";
}

// Both a method and a field holding an arrow function count as callers. The outer pipe call is
// visited as well but does not end in a client verb, so it adds nothing. The backtick path `users`
// loses its quotes and gains the leading slash.
TEST(AngularHTTP, ConstructorClientRequest) {
  angularComposed c = composeAngularFiles({{"src/app/user.service.ts",
                                            "import { HttpClient } from '@angular/common/http';\n"
                                            "@Injectable()\n"
                                            "export class UserService {\n"
                                            "  constructor(private http: HttpClient) {}\n"
                                            "  getUsers() {\n"
                                            "    return this.http.get<User[]>('/api/users').pipe(map(x => x));\n"
                                            "  }\n"
                                            "  save = (u: User) => this.http.post(`users`, u);\n"
                                            "}\n"}});
  EXPECT_THAT(requestLines(c), ElementsAre("GET /api/users src/app/user.service.ts:6 src/app.UserService.getUsers",
                                           "POST /users src/app/user.service.ts:8 src/app.UserService.save"));
  const facts::Fact& f = c.facts.front();
  EXPECT_EQ(f.PropString("role").view(), "client");
  EXPECT_EQ(f.PropString("framework").view(), "angular");
  EXPECT_EQ(f.PropString("language").view(), "typescript");
  EXPECT_EQ(f.PropString("source").view(), "ts-http-client");
  EXPECT_EQ(f.PropString("api").view(), "angular-httpclient");
  // The single relation ties the route to the directory of the file, not to the file or the class.
  ASSERT_EQ(f.Rels().size(), 1u);
  EXPECT_TRUE(f.HasRelation("declares", "src/app"));
  EXPECT_EQ(c.counts.resolved, 2);
  EXPECT_THAT(c.counts.unresolved, IsEmpty());
}

// Two requests survive. A field that merely has the client type, without inject or a constructor
// parameter, is no receiver, and neither is a member of another type. The name request is missing
// from the verb table, GET fails its exact lower-case match, and the class without a decorator
// gives no requests.
TEST(AngularHTTP, Receivers) {
  angularComposed c = composeAngularFiles({{"src/a.ts",
                                            "@Injectable() export class A {\n"
                                            "  private api = inject(HttpClient);\n"
                                            "  typed: HttpClient;\n"
                                            "  constructor(other: Other) {}\n"
                                            "  m() {\n"
                                            "    this.api.get('/injected');\n"
                                            "    this.typed.get('/typed');\n"
                                            "    this.other.get('/other');\n"
                                            "    this.api.request('GET', '/general');\n"
                                            "    this.api.GET('/upper');\n"
                                            "    (await this.api!).delete('/wrapped');\n"
                                            "  }\n"
                                            "}\n"
                                            "export class Undecorated { constructor(private http: HttpClient) {}\n"
                                            "  m() { this.http.get('/plain'); } }\n"}});
  // The wrapped call must come from the member-expression reading: in its text the characters `!)`
  // stand between api and delete, which the fallback pattern does not allow.
  EXPECT_THAT(requestLines(c), ElementsAre("GET /injected src/a.ts:6 src.A.m", "DELETE /wrapped src/a.ts:11 src.A.m"));
}

// Each call runs in a service with three fields, so the cases cover literals, class constants and
// names without a known value.
TEST(AngularHTTP, Paths) {
  struct Case {
    std::string call;
    std::string want;  // "" when the path is dynamic
  };
  // For '/users/' + id the parts are a literal and an unknown name, and the name becomes {}
  // because it is not the first part. For config.base the full key is unknown, so the piece after
  // the last dot, base, supplies /api. An unknown name in first place makes the path dynamic, and
  // an absolute URL ends the same way when the joined text is rooted.
  const std::vector<Case> cases = {
      {"this.http.get('users')", "/users"},
      {"this.http.get('./users')", "/users"},
      {"this.http.get(this.base + '/users')", "/api/users"},
      {"this.http.get(this.tpl + '/users')", "/api/base/users"},
      {"this.http.get(UserService.base + '/x')", "/api/x"},
      {"this.http.get(this.mixed + '/y')", "/lit/y"},
      {"this.http.get(`${environment.api}/users`)", "/{}/users"},
      {"this.http.get('/users/' + id)", "/users/{}"},
      {"this.http.get('/users/' + id + '/posts?x=1')", "/users/{}/posts"},
      {"this.http.get(config.base + '/cfg')", "/api/cfg"},
      {"this.http.get(id)", ""},
      {"this.http.get('https://example.com/users')", ""},
  };
  for (const Case& tc : cases) {
    angularComposed c = composeAngularFiles({{"src/user.service.ts", service("UserService", "    " + tc.call + ";\n",
                                                                             "  base = '/api';\n  tpl = `/api/base`;\n"
                                                                             "  mixed = prefix() + '/lit';\n")}});
    if (tc.want.empty()) {
      EXPECT_THAT(c.facts, IsEmpty()) << tc.call;
      // Comparing the whole map also shows that no other cause was counted.
      EXPECT_EQ(c.counts.unresolved, (CauseCounts{{"dynamic_request_path", 1}})) << tc.call;
    } else {
      ASSERT_EQ(c.facts.size(), 1u) << tc.call;
      EXPECT_EQ(c.facts[0].name.view(), tc.want) << tc.call;
    }
  }
  // A function call on either side of a plus is no request at all.
  angularComposed none = composeAngularFiles(
      {{"src/s.ts", service("S", "    this.http.get(url() + '/x');\n    this.http.get('/x' + url());\n")}});
  // The part reader returns nothing when an operand is a call, so no pending request is stored.
  // That is why even the unresolved count stays at zero here, unlike for get(id).
  EXPECT_THAT(none.facts, IsEmpty());
  EXPECT_EQ(none.counts.total(), 0);
}

// Classes without a client matter here too: their constants are recorded before the receivers are
// looked for, so they can confirm or spoil a key used in another file.
TEST(AngularHTTP, ConstantsAcrossTheRun) {
  const std::string uses = service("UserService", "    this.http.get(this.base + '/users');\n", "  base = '/api';\n");
  // Another class giving base the same value keeps it.
  EXPECT_THAT(requestLines(composeAngularFiles({{"src/a.ts", uses},
                                                {"src/b.ts",
                                                 "export class B { base = '/api'; }\n"
                                                 "@Injectable() export class C {\n"
                                                 "  base = '/api';\n}\n"}})),
              ElementsAre("GET /api/users src/a.ts:7 src.UserService.m"));
  // A different value anywhere drops the key from the run's table.
  angularComposed conflict = composeAngularFiles({{"src/a.ts", uses},
                                                  {"src/b.ts",
                                                   "@Injectable() export class B {\n"
                                                   "  base = '/other';\n}\n"}});
  // With base gone from the table, this.base fails both as a full key and by its last piece, and
  // as the first part it leaves no path.
  EXPECT_THAT(conflict.facts, IsEmpty());
  EXPECT_EQ(conflict.counts.unresolved, (CauseCounts{{"dynamic_request_path", 1}}));
}

// Duplicates are tracked per file, so the second GET of /x is dropped within a file while the same
// request in the other file is kept.
TEST(AngularHTTP, OneFactPerVerbAndPathOfAFile) {
  const std::string twice = service("S",
                                    "    this.http.get('/x');\n    this.http.get('/x');\n"
                                    "    this.http.post('/x', {});\n");
  angularComposed c = composeAngularFiles({{"src/a.ts", twice}, {"src/b.ts", twice}});
  EXPECT_THAT(requestLines(c), ElementsAre("GET /x src/a.ts:6 src.S.m", "POST /x src/a.ts:8 src.S.m",
                                           "GET /x src/b.ts:6 src.S.m", "POST /x src/b.ts:8 src.S.m"));
  // Two files with two facts each make 4. The dropped repeats count neither as resolved nor as
  // unresolved.
  EXPECT_EQ(c.counts.total(), 4);
}

TEST(AngularHTTP, ResolvePieces) {
  const NameMap constants = {{"apiUrl", "/api"}, {"this.base", "/b"}};
  using P = angularPathPart;
  // env.config.apiUrl is no key, so the text after its last dot, apiUrl, is looked up instead.
  EXPECT_EQ(angularResolveParts({P{"", "env.config.apiUrl"}, P{"/x", ""}}, constants), "/api/x");
  // An unknown name after the first part keeps its place as {}.
  EXPECT_EQ(angularResolveParts({P{"", "this.base"}, P{"", "id"}}, constants), "/b{}");
  EXPECT_EQ(angularResolveParts({P{"", "id"}, P{"/x", ""}}, constants), std::nullopt);
}

// Plus groups to the left, so 20000 operators nest 20000 levels deep. A reader that called itself
// for each left operand could exhaust the call stack.
TEST(AngularHTTP, DeepConcatenationDoesNotRecurse) {
  std::string url = "'/a'";
  for (int i = 0; i < 20000; ++i) url += " + '/a'";
  testing::ParsedTS parsed = testing::ParseTS("x = " + url + ";\n");
  TSNode expr = testing::FirstOfKind(parsed, "binary_expression");
  // 20000 operators join 20001 operands, each of which gives one part.
  EXPECT_EQ(angularRequestParts(*parsed.kinds, expr, parsed.source).size(), 20001u);
}

}  // namespace
}  // namespace tarvo::tsextractor
