// Server routes of Spring controllers, client routes of Feign interfaces and
// RestTemplate call sites, and the path, verb and hint readers behind them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/engine/testutil.h"
#include "internal/extractors/javaextractor/java.h"
#include "internal/extractors/javaextractor/testutil.h"
#include "internal/facts/testing.h"

namespace tarvo::javaextractor {
namespace {

using testutil::FileFacts;
using testutil::Find;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

using routesNamed = std::map<std::string, std::string, std::less<>>;

constexpr std::string_view kRoutesRel = "src/main/java/com/acme/OrderApi.java";
constexpr std::string_view kRoutesDir = "src/main/java/com/acme";

// "METHOD path" of every route fact, in order.
std::vector<std::string> routesOf(const FactVec& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    if (f.kind == "route") out.push_back(std::string(f.PropString("method").view()) + " " + std::string(f.name.view()));
  }
  return out;
}

std::vector<std::string> routesOf(std::string_view src) { return routesOf(FileFacts(src, kRoutesRel).facts); }

// A class of the given annotations holding one method of the given
// annotations.
std::string routesController(std::string_view classAnnotations, std::string_view methodAnnotations) {
  return "package com.acme;\n" + std::string(classAnnotations) + "\npublic class OrderApi {\n  " +
         std::string(methodAnnotations) + "\n  public Order get(long id) { return null; }\n}\n";
}

// A method whose body is the given statements, in a plain class.
std::string routesCaller(std::string_view body) {
  return "package com.acme;\nclass OrderApi {\n  void call(String base, Object entity, HttpMethod verb) {\n    " +
         std::string(body) + "\n  }\n}\n";
}

TEST(JavaRoutes, ControllerMethodServesARoute) {
  const std::string src =
      "package com.acme;\n"
      "@RestController\n"
      "@RequestMapping(\"/api\")\n"
      "public class OrderApi {\n"
      "  @GetMapping(\"/orders/{id}\")\n"
      "  public Order get(@PathVariable long id) { return null; }\n"
      "}\n";
  const FactVec facts = FileFacts(src, kRoutesRel).facts;
  const facts::Fact* r = Find(facts, "route", "/api/orders/{id}");
  ASSERT_NE(r, nullptr);
  const std::string handler = std::string(kRoutesDir) + ".OrderApi.get";
  EXPECT_EQ(facts::testing::FactLines({*r}),
            R"({"kind":"route","name":"/api/orders/{id}","file":"src/main/java/com/acme/OrderApi.java","line":5,"props":{"framework":"spring","handler":"src/main/java/com/acme.OrderApi.get","language":"java","method":"GET"},"relations":[{"kind":"declares","target":"src/main/java/com/acme"},{"kind":"handled_by","target":"src/main/java/com/acme.OrderApi.get"}]}
)");
  // The route comes right before its handler's symbol.
  for (size_t i = 0; i < facts.size(); ++i) {
    if (facts[i].kind == "route") {
      ASSERT_LT(i + 1, facts.size());
      EXPECT_EQ(facts[i + 1].name, handler);
    }
  }
}

TEST(JavaRoutes, VerbsAndPathsOfMappingAnnotations) {
  struct Case {
    std::string name;
    std::string classAnnotations;
    std::string methodAnnotations;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"request mapping without a method", "@Controller", "@RequestMapping(\"/orders\")", {"ALL /orders"}},
      {"marker request mapping", "@Controller", "@RequestMapping", {"ALL /"}},
      {"request mapping with two methods", "@RestController",
       "@RequestMapping(value = \"/orders\", method = {RequestMethod.GET, RequestMethod.POST})",
       {"GET /orders", "POST /orders"}},
      {"request mapping with one method", "@RestController",
       "@RequestMapping(path = \"/orders\", method = RequestMethod.PUT)", {"PUT /orders"}},
      {"every mapping annotation", "@RestController",
       "@GetMapping(\"/a\") @PostMapping(\"/b\") @PutMapping(\"/c\") @DeleteMapping(\"/d\") @PatchMapping(\"/e\")",
       {"GET /a", "POST /b", "PUT /c", "DELETE /d", "PATCH /e"}},
      {"qualified mapping annotation", "@RestController", "@org.springframework.web.bind.annotation.GetMapping(\"/q\")",
       {"GET /q"}},
      {"path without a leading slash under a base", "@RestController @RequestMapping(\"/api\")",
       "@PostMapping(path = \"orders\")", {"POST /api/orders"}},
      {"no arguments and no class mapping", "@RestController", "@GetMapping", {"GET /"}},
      {"no arguments under a base", "@RestController @RequestMapping(value = \"/api/\")", "@GetMapping()",
       {"GET /api"}},
      {"only the first of several paths", "@RestController", "@GetMapping({\"/one\", \"/two\"})", {"GET /one"}},
      {"the first of several class paths", "@RestController @RequestMapping(path = {\"/v1\", \"/v2\"})",
       "@GetMapping(\"x\")", {"GET /v1/x"}},
      {"positional before value before path", "@RestController",
       "@GetMapping(value = \"/value\", path = \"/path\")", {"GET /value"}},
      {"path when value is empty", "@RestController", "@GetMapping(value = \"\", path = \"/path\")",
       {"GET /path"}},
      {"slashes collapse", "@RestController @RequestMapping(\"//api//\")", "@GetMapping(\"//x//y/\")",
       {"GET /api/x/y"}},
      {"placeholders stay as written", "@RestController", "@GetMapping(\"/o/{id:[0-9]+}\")",
       {"GET /o/{id:[0-9]+}"}},
      {"other annotations give nothing", "@RestController", "@Transactional @Override", {}},
      {"a service is no controller", "@Service @RequestMapping(\"/api\")", "@GetMapping(\"/orders\")", {}},
      {"a plain class is no controller", "", "@GetMapping(\"/orders\")", {}},
      // A Feign client's methods are client routes, even when it is a
      // controller too.
      {"feign before controller", "@RestController @FeignClient(\"svc\")", "@GetMapping(\"/x\")", {"GET /x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(routesOf(routesController(c.classAnnotations, c.methodAnnotations)), c.want);
  }
}

TEST(JavaRoutes, OnlyTheInnermostClassDecides) {
  const std::string src =
      "package com.acme;\n"
      "@RestController\n"
      "class OrderApi {\n"
      "  @GetMapping(\"/outer\") void outer() {\n"
      "    class Local { @GetMapping(\"/local\") void m() {} }\n"
      "  }\n"
      "  static class Helper { @GetMapping(\"/helper\") void m() {} }\n"
      "  @GetMapping(\"/after\") void after() {}\n"
      "}\n";
  const FactVec facts = FileFacts(src, kRoutesRel).facts;
  EXPECT_THAT(routesOf(facts), ElementsAre("GET /outer", "GET /after"));
  EXPECT_EQ(Find(facts, "route", "/after")->PropString("handler"), std::string(kRoutesDir) + ".OrderApi.after");
}

TEST(JavaRoutes, FeignClientMethodsAreClientRoutes) {
  const std::string src =
      "package com.acme;\n"
      "@FeignClient(name = \"orders-service\", path = \"/ignored\")\n"
      "@RequestMapping(\"/orders\")\n"
      "public interface OrderApi {\n"
      "  @GetMapping(\"/{id}?expand=lines\")\n"
      "  Order get(@PathVariable(\"id\") long id);\n"
      "  @RequestMapping(method = {RequestMethod.PUT, RequestMethod.PATCH})\n"
      "  void update(Order o);\n"
      "  void plain();\n"
      "}\n";
  const FactVec facts = FileFacts(src, kRoutesRel).facts;
  EXPECT_THAT(routesOf(facts), ElementsAre("GET /orders/{id}", "PUT /orders", "PATCH /orders"));
  const facts::Fact* r = Find(facts, "route", "/orders/{id}");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(facts::testing::FactLines({*r}),
            R"({"kind":"route","name":"/orders/{id}","file":"src/main/java/com/acme/OrderApi.java","line":5,"props":{"api":"OrderApi","caller":"src/main/java/com/acme.OrderApi.get","framework":"feign","language":"java","method":"GET","role":"client","source":"feign","target_hint":"orders-service"},"relations":[{"kind":"declares","target":"src/main/java/com/acme"}]}
)");
}

TEST(JavaRoutes, FeignHints) {
  struct Case {
    std::string annotation;
    std::optional<std::string> hint;  // nullopt: no target_hint prop
  };
  const std::vector<Case> cases = {
      {"@FeignClient(name = \"by-name\", value = \"by-value\", url = \"http://by-url\")", "by-name"},
      {"@FeignClient(value = \"by-value\", url = \"http://by-url\")", "by-value"},
      {"@FeignClient(\"positional\")", "positional"},
      {"@FeignClient(name = \"\", value = \"by-value\")", "by-value"},
      {"@FeignClient(url = \"https://payments:8443/api\")", "payments"},
      {"@FeignClient(url = \"http://payments.internal/api\")", "payments.internal"},
      {"@FeignClient(url = \"payments:8443\")", "payments"},
      {"@FeignClient(url = \"${payments.url}\")", std::nullopt},
      {"@FeignClient(url = \"http://${payments.host}:80\")", std::nullopt},
      {"@FeignClient(url = \"https://:8443/x\")", std::nullopt},
      {"@FeignClient(configuration = Conf.class)", std::nullopt},
      {"@FeignClient", std::nullopt},
      {"@FeignClient(name = Clients.PAYMENTS)", "PAYMENTS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.annotation);
    const FactVec facts = FileFacts(routesController(c.annotation, "@GetMapping(\"/x\")"), kRoutesRel).facts;
    const facts::Fact* r = Find(facts, "route", "/x");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->PropString("framework"), "feign");
    EXPECT_EQ(r->Prop("target_hint") != nullptr, c.hint.has_value());
    if (c.hint) {
      EXPECT_EQ(r->PropString("target_hint"), *c.hint);
    }
  }
}

// User info in a client URL is a credential: it must never become the hint
// or reach any fact.
TEST(JavaRoutes, FeignURLCredentialsNeverReachFacts) {
  const std::string src = routesController("@FeignClient(url = \"https://user:secret@payments:8443/api\")",
                                           "@GetMapping(\"/charges\")");
  const FactVec facts = FileFacts(src, kRoutesRel).facts;
  const facts::Fact* r = Find(facts, "route", "/charges");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->PropString("target_hint"), "payments");
  EXPECT_THAT(facts::testing::FactLines(facts), Not(HasSubstr("secret")));
  EXPECT_THAT(facts::testing::FactLines(facts), Not(HasSubstr("user")));
}

TEST(JavaRoutes, FeignURLHost) {
  const struct {
    std::string_view url, want;
  } cases[] = {
      {"https://payments:8443/api", "payments"},
      {"http://payments/api", "payments"},
      {"https://payments", "payments"},
      {"payments.svc.cluster.local/api", "payments.svc.cluster.local"},
      {"https://user:secret@payments:8443/api", "payments"},
      {"http://user@payments/api", "payments"},
      {"https://a@b:c@payments:1/x", "payments"},
      {"https://user:secret@payments", "payments"},
      {"https://payments/a@b", "payments"},
      {"https://user:secret@${host}/x", ""},
      {"https://user:secret@/x", ""},
      {"${feign.url}", ""},
      {"", ""},
      {"https://", ""},
      {"/relative", ""},
      {":8080", ""},
      // Only the one scheme prefix of each kind is dropped, https first.
      {"https://http://inner/x", "inner"},
      {"ftp://files/x", "ftp"},
  };
  for (const auto& c : cases) EXPECT_EQ(feignURLHost(c.url), c.want) << c.url;
}

TEST(JavaRoutes, RestTemplateCallSites) {
  struct Case {
    std::string name;
    std::string body;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"query dropped", "rest.getForObject(\"/orders/{id}?expand=lines\", Order.class, id);", {"GET /orders/{id}"}},
      {"literal after a base variable", "rest.exchange(base + \"/orders\", HttpMethod.POST, entity, Order.class);",
       {"POST /orders"}},
      {"verb held in a variable", "rest.exchange(base + \"/orders\", verb, entity, Order.class);", {}},
      {"no literal", "rest.getForObject(url, Order.class);", {}},
      {"root literal", "rest.delete(\"/\");", {}},
      {"slashes only", "rest.delete(\"///\");", {}},
      {"absolute URL literal", "rest.getForObject(\"http://shop/orders\", Order.class);", {}},
      {"relative literal", "rest.getForObject(\"orders\", Order.class);", {}},
      {"first path literal wins", "rest.postForObject(\"orders\", \"/first\", \"/second\");", {"POST /first"}},
      {"literal inside a nested call", "rest.getForEntity(url(base, \"/nested\"), Order.class);", {"GET /nested"}},
      {"only the query", "rest.getForObject(\"/?page=1\", Order.class);", {}},
      {"any receiver, by name alone", "map.put(\"/key\", entity);", {"PUT /key"}},
      {"unqualified call", "put(\"/bare\", entity);", {"PUT /bare"}},
      {"request method constant", "rest.execute(\"/run\", RequestMethod.get, null, null);", {"GET /run"}},
      {"method constant inside a call", "rest.exchange(\"/in\", of(HttpMethod.DELETE), entity, T.class);",
       {"DELETE /in"}},
      {"every table verb",
       "rest.getForObject(\"/a\"); rest.getForEntity(\"/b\"); rest.postForObject(\"/c\"); "
       "rest.postForEntity(\"/d\"); rest.postForLocation(\"/e\"); rest.put(\"/f\"); rest.delete(\"/g\"); "
       "rest.patchForObject(\"/h\"); rest.headForHeaders(\"/i\"); rest.optionsForAllow(\"/j\");",
       {"GET /a", "GET /b", "POST /c", "POST /d", "POST /e", "PUT /f", "DELETE /g", "PATCH /h", "HEAD /i",
        "OPTIONS /j"}},
      {"other method names", "rest.get(\"/x\"); rest.GetForObject(\"/y\"); rest.post(\"/z\");", {}},
      {"trailing blanks trimmed", "rest.delete(\"/orders/1 \");", {"DELETE /orders/1"}},
      {"a leading blank is no path", "rest.delete(\" /orders/1\");", {}},
      {"placeholders kept", "rest.put(\"/orders/{id}/lines/{n}\", entity, id, n);", {"PUT /orders/{id}/lines/{n}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(routesOf(routesCaller(c.body)), c.want);
  }
}

TEST(JavaRoutes, RestTemplateFactShapeAndCaller) {
  const std::string src =
      "package com.acme;\n"
      "class OrderApi {\n"
      "  private final Order fetched = rest.getForObject(\"/field/{id}\", Order.class, 1);\n"
      "  OrderApi(RestTemplate rest) {\n"
      "    rest.delete(\"/ctor\");\n"
      "  }\n"
      "  static { rest.put(\"/static\", null); }\n"
      "  void call() {\n"
      "    Runnable r = () -> rest.put(\"/lambda\", null);\n"
      "    rest\n"
      "        .getForObject(\"/orders\", Order.class);\n"
      "  }\n"
      "}\n";
  const FactVec facts = FileFacts(src, kRoutesRel).facts;
  const facts::Fact* r = Find(facts, "route", "/orders");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(facts::testing::FactLines({*r}),
            R"({"kind":"route","name":"/orders","file":"src/main/java/com/acme/OrderApi.java","line":10,"props":{"api":"OrderApi","caller":"src/main/java/com/acme.OrderApi.call","framework":"resttemplate","language":"java","method":"GET","role":"client","source":"java-http-client"},"relations":[{"kind":"declares","target":"src/main/java/com/acme"}]}
)");
  const std::string dir(kRoutesDir);
  EXPECT_EQ(Find(facts, "route", "/ctor")->PropString("caller"), dir + ".OrderApi.OrderApi");
  EXPECT_EQ(Find(facts, "route", "/lambda")->PropString("caller"), dir + ".OrderApi.call");
  // Outside a method or constructor the owner is the class: no caller.
  ASSERT_NE(Find(facts, "route", "/field/{id}"), nullptr);
  EXPECT_EQ(Find(facts, "route", "/field/{id}")->Prop("caller"), nullptr);
  ASSERT_NE(Find(facts, "route", "/static"), nullptr);
  EXPECT_EQ(Find(facts, "route", "/static")->Prop("caller"), nullptr);
}

// The literal and the verb sit at the far end of a very long
// concatenation: both searches keep their own stack.
TEST(JavaRoutes, LongConcatenationsAreSearchedWithoutRecursion) {
  constexpr int kTerms = 200000;
  std::string args;
  args.reserve(kTerms * 4);
  for (int i = 0; i < kTerms; ++i) args += "a + ";
  args += "\"/deep\"";
  const std::string src = routesCaller("rest.exchange(" + args + ", HttpMethod.PATCH, entity, T.class);");
  EXPECT_THAT(routesOf(src), ElementsAre("PATCH /deep"));
}

// An annotation record as the parser builds it; a marker without a map.
javaAnnotation routesAnnotation(std::string name, StringList positional = {},
                                std::optional<routesNamed> named = std::nullopt) {
  javaAnnotation a;
  a.name = std::move(name);
  a.positional = std::move(positional);
  a.named = std::move(named);
  return a;
}

// The argument list of the snippet's first call.
struct routesArgs {
  testutil::ParsedJava parsed;
  TSNode args{};
};

routesArgs routesArgsOf(std::string_view call) {
  routesArgs out;
  out.parsed = testutil::ParseJava("class C { void m() { " + std::string(call) + "; } }");
  const TSNode invocation = testutil::FirstOfKind(out.parsed, "method_invocation");
  EXPECT_FALSE(ts_node_is_null(invocation)) << call;
  out.args = javaField(invocation, javaF().arguments);
  return out;
}

TEST(JavaRoutes, FirstPathLiteral) {
  const struct {
    std::string_view call, want;
  } cases[] = {
      {"f(\"/a\")", "/a"},
      {"f(\"/a?x=1\")", "/a?x=1"},
      {"f(x, \"/b\", \"/c\")", "/b"},
      {"f(base + \"/d\")", "/d"},
      {"f(g(h(\"/deep\")), \"/later\")", "/deep"},
      {"f(\"/\", \"//\", \"/e/\")", "/e/"},
      {"f(\"a/b\", \"https://x/y\")", ""},
      {"f()", ""},
      {"f(x)", ""},
      {"f(\"\\\"/quoted\\\"\")", ""},
  };
  for (const auto& c : cases) {
    const routesArgs a = routesArgsOf(c.call);
    EXPECT_EQ(firstPathLiteral(a.args, a.parsed.source), c.want) << c.call;
  }
}

TEST(JavaRoutes, HttpMethodArg) {
  const struct {
    std::string_view call, want;
  } cases[] = {
      {"f(\"/x\", HttpMethod.POST)", "POST"},
      {"f(\"/x\", RequestMethod.delete)", "DELETE"},
      {"f(\"/x\", org.springframework.http.HttpMethod.GET)", ""},
      {"f(\"/x\", wrap(HttpMethod.PUT))", "PUT"},
      {"f(HttpMethod.GET, HttpMethod.POST)", "GET"},
      {"f(\"/x\", method)", ""},
      {"f()", ""},
  };
  for (const auto& c : cases) {
    const routesArgs a = routesArgsOf(c.call);
    EXPECT_EQ(httpMethodArg(a.args, a.parsed.source), c.want) << c.call;
  }
}

TEST(JavaRoutes, CleanClientPathAndAPIHint) {
  const struct {
    std::string_view in, want;
  } paths[] = {
      {"/orders", "/orders"},     {"/orders?x=1", "/orders"}, {"  /orders\t", "/orders"},
      {"?only", ""},              {"", ""},                   {"/a?b?c", "/a"},
      {"/o/{id} ?x", "/o/{id} "},
  };
  for (const auto& c : paths) EXPECT_EQ(cleanJavaClientPath(c.in), c.want) << c.in;

  const struct {
    std::string_view file, want;
  } hints[] = {
      {"src/main/java/com/acme/OrderClient.java", "OrderClient"},
      {"OrderClient.java", "OrderClient"},
      {"a/b/Client.gen.java", "Client.gen"},
      {"a.b/Client", "Client"},
      {"a/b/.java", ""},
      {"", ""},
  };
  for (const auto& c : hints) EXPECT_EQ(javaAPIHint(c.file), c.want) << c.file;
}

TEST(JavaRoutes, MappingPathVerbsAndFirstPath) {
  const javaAnnotation marker = routesAnnotation("RequestMapping");
  EXPECT_EQ(mappingPath(marker), "");
  EXPECT_THAT(requestMappingVerbs(marker), ElementsAre("ALL"));

  const struct {
    StringList positional;
    routesNamed named;
    std::string_view path;
  } paths[] = {
      {{"/pos"}, {{"value", "/value"}, {"path", "/path"}}, "/pos"},
      {{}, {{"value", "/value"}, {"path", "/path"}}, "/value"},
      {{}, {{"value", ""}, {"path", "/path"}}, "/path"},
      {{}, {{"method", "GET"}}, ""},
      {{"/a,/b"}, {}, "/a"},
      {{}, {{"path", "/p,/q"}}, "/p"},
  };
  for (const auto& c : paths) {
    const javaAnnotation a = routesAnnotation("GetMapping", c.positional, c.named);
    EXPECT_EQ(mappingPath(a), c.path);
  }

  const struct {
    std::string_view method;
    std::vector<std::string> verbs;
  } verbs[] = {
      {"GET", {"GET"}},
      {"GET,POST", {"GET", "POST"}},
      {" GET , ,POST,", {"GET", "POST"}},
      {"get", {"get"}},
      {"", {"ALL"}},
      {" , ", {"ALL"}},
  };
  for (const auto& c : verbs) {
    const javaAnnotation a = routesAnnotation("RequestMapping", {}, routesNamed{{"method", std::string(c.method)}});
    EXPECT_EQ(requestMappingVerbs(a), c.verbs) << c.method;
  }

  EXPECT_EQ(firstPath("/a,/b"), "/a");
  EXPECT_EQ(firstPath("/a"), "/a");
  EXPECT_EQ(firstPath(",/b"), "");
  EXPECT_EQ(firstPath(""), "");

  EXPECT_EQ(requestMappingPath({routesAnnotation("GetMapping", {"/g"}),
                                routesAnnotation("RequestMapping", {"/first"}),
                                routesAnnotation("RequestMapping", {"/second"})}),
            "/first");
  EXPECT_EQ(requestMappingPath({routesAnnotation("GetMapping", {"/g"})}), "");
}

// Each service's Spring routes below the context path its own
// configuration, or the shared configuration directory's file named after
// it, sets; a placeholder, a profile document or another service's value
// changes nothing.
TEST(JavaSpringContextPath, RoutesAreServedBelowTheirServicesContextPath) {
  engine::testing::TempDir t;
  const auto controller = [&](const std::string& service, const std::string& path) {
    const std::string rel = service + "src/main/java/app/C.java";
    t.Write(rel, "package app;\n@RestController\n@RequestMapping(\"/api\")\nclass C {\n"
                 "  @GetMapping(\"" + path + "\")\n  String get() { return \"\"; }\n}\n");
    return rel;
  };
  std::vector<std::string> files;
  files.push_back(controller("account-service/", "/{name}"));
  files.push_back("account-service/src/main/resources/bootstrap.yml");
  t.Write(files.back(), "spring:\n  application:\n    name: account-service\n");
  files.push_back("config/src/main/resources/shared/account-service.yml");
  t.Write(files.back(), "server:\n  servlet:\n    context-path: /accounts\n  port: 6000\n");
  files.push_back(controller("auth/", "/users"));
  files.push_back("auth/src/main/resources/application.properties");
  t.Write(files.back(), "# service\nserver.servlet.contextPath = /uaa\n");
  files.push_back(controller("stats/", "/s"));
  files.push_back("stats/src/main/resources/application.yaml");
  t.Write(files.back(), "server.context-path: ${CONTEXT:/stats}\n");
  files.push_back(controller("", "/root"));
  files.push_back("src/main/resources/application.yml");
  t.Write(files.back(), "server:\n  port: 80\n---\nspring.config.activate.on-profile: dev\n"
                        "server.servlet.context-path: /dev\n");
  JavaExtractor x;
  auto got = x.Extract(base::Context::background(), t.path(), files);
  ASSERT_TRUE(got.ok());
  std::vector<std::string> routes;
  for (const facts::Fact& f : *got) {
    if (f.kind != "route") continue;
    routes.push_back(f.file.str() + " " + f.name.str() + " mount=" + f.PropString("mount_prefix").str());
  }
  EXPECT_THAT(routes, ::testing::UnorderedElementsAre(
                          "account-service/src/main/java/app/C.java /accounts/api/{name} mount=/accounts",
                          "auth/src/main/java/app/C.java /uaa/api/users mount=/uaa",
                          "stats/src/main/java/app/C.java /api/s mount=", "src/main/java/app/C.java /api/root mount="));
}

}  // namespace
}  // namespace tarvo::javaextractor
