// Symfony routes: attributes and annotations on controllers, and the YAML
// and XML route configuration files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/config/config.h"
#include "internal/engine/testutil.h"
#include "internal/engine/walk.h"
#include "internal/extractors/phpextractor/hooks.h"
#include "internal/extractors/phpextractor/php.h"
#include "internal/extractors/phpextractor/testutil.h"

namespace tarvo::phpextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using namespace testutil;

// Renders each fact as "METHOD path handler name" in the order the extractor gave them, so an
// ElementsAre on the result checks the order as well.
std::vector<std::string> Lines(const FactVec& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    std::string line = std::string(f.PropString("method").view()) + " " + std::string(f.name.view());
    for (const char* key : {"handler", "name"}) {
      // An empty prop adds no blank, so a single trailing word may be the handler ("ANY /attr
      // N::z") or the route name ("ANY /c c").
      if (const std::string_view v = f.PropString(key).view(); !v.empty()) line += " " + std::string(v);
    }
    out.push_back(line);
  }
  return out;
}

FactVec Symfony(std::string_view body) {
  const std::string src = "<?php\n" + std::string(body);
  const ParsedPHP p = ParsePHP(src);
  return extractSymfonyRoutes(p.root, src, "src/Controller/C.php");
}

// A class route is a prefix for its methods' paths: '/blog' and '/{slug}' give /blog/{slug}, and
// '/admin/' loses its trailing slash, so a bare #[Route] below it is /admin and '/x' is /admin/x.
// The class's route name is not joined on: 'blog_' above 'blog_show' still gives blog_show.
// Methods without a Route attribute, or with another one such as #[Other], give nothing.
TEST(SymfonyRoutes, AttributesAndAnnotations) {
  struct Case {
    const char* src;
    std::vector<std::string> want;
  };
  // A methods array gives one fact per entry, upper-cased, with Request::METHOD_POST read as POST,
  // while the string 'GET|POST' stays one method. A docblock @Route counts for the method right
  // below it: the one above $p is not carried on to y(), and z() takes its attribute over its
  // annotation. Handlers carry the namespace in force at their class, which changes halfway
  // through the last case.
  const std::vector<Case> cases = {
      {"namespace App\\Controller;\n#[Route('/blog', name: 'blog_')]\nclass BlogController {\n"
       "  #[Route('/{slug}', name: 'blog_show', methods: ['GET', 'HEAD'])]\n  public function show() {}\n"
       "  public function helper() {}\n}",
       {"GET /blog/{slug} App\\Controller\\BlogController::show blog_show",
        "HEAD /blog/{slug} App\\Controller\\BlogController::show blog_show"}},
      {"#[Symfony\\Component\\Routing\\Attribute\\Route('/admin/')]\nclass A {\n"
       "  #[Route] function bare() {}\n  #[Route('/x', methods: 'GET|POST')] function one() {}\n"
       "  #[Route(path: '/p', methods: [Request::METHOD_POST, 'get'])] function two() {}\n"
       "  #[Other('/no')] function other() {}\n}",
       {"ANY /admin A::bare", "GET|POST /admin/x A::one", "POST /admin/p A::two", "GET /admin/p A::two"}},
      {"class N {\n  /**\n   * @Route(\"/x\", name=\"x_route\", methods={\"GET\",\"POST\"})\n   */\n  function x() {}\n"
       "  /** @Route(\"/gone\") */\n  public $p;\n  function y() {}\n"
       "  /** @Route(\"/doc\") */\n  #[Route('/attr')]\n  function z() {}\n}",
       {"GET /x N::x x_route", "POST /x N::x x_route", "ANY /attr N::z"}},
      {"namespace First;\nclass A { #[Route('/a')] function a() {} }\nnamespace Second;\n"
       "class B { #[Route('/b')] function b() {} }",
       {"ANY /a First\\A::a", "ANY /b Second\\B::b"}},
  };
  for (const Case& c : cases) EXPECT_THAT(Lines(Symfony(c.src)), ElementsAreArray(c.want)) << c.src;
  const FactVec one = Symfony("class A {\n  #[Route('/a')]\n  function a() {}\n}");
  // A fatal assert, since the checks below index the first fact.
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].line, 3);
  EXPECT_EQ(one[0].PropString("framework").view(), "symfony");
}

// Each Route attribute on a method makes its own fact with its own name and methods, and the path
// '/' below a class prefix gives the prefix itself, /blog.
TEST(SymfonyRoutes, EveryRouteAttributeOfAMethodAndInvokableControllers) {
  EXPECT_THAT(Lines(Symfony("#[Route('/blog')]\nclass B {\n"
                            "  #[Route('/', name: 'index')]\n  #[Route('/page/{page}', name: 'paged', methods: ['GET'])]\n"
                            "  function index() {}\n}")),
              ElementsAre("ANY /blog B::index index", "GET /blog/page/{page} B::index paged"));
  // A class routed on itself whose methods are not is served by __invoke,
  // at each of its routes.
  EXPECT_THAT(Lines(Symfony("#[Route('/hook', name: 'hook', methods: ['POST'])]\n#[Route('/hook/{id}')]\n"
                            "class Hook {\n  public function __invoke() {}\n  function helper() {}\n}")),
              ElementsAre("POST /hook Hook::__invoke hook", "ANY /hook/{id} Hook::__invoke"));
  // With a routed method in the class, the class route is a prefix again: x() is served at /c/x
  // and __invoke gets no route at /c.
  EXPECT_THAT(Lines(Symfony("#[Route('/c')]\nclass C {\n  public function __invoke() {}\n"
                            "  #[Route('/x')] function x() {}\n}")),
              ElementsAre("ANY /c/x C::x"));
}

// Routes as the whole extractor gives them for a Symfony repository.
std::vector<std::string> SymfonyRepoRoutes(const engine::testing::TempDir& t) {
  const config::Config cfg = config::Default();
  // The walk supplies the file list as it does for a real repository, under the default ignore and
  // test globs, so these tests cover the extractor's passes together.
  const engine::WalkResult walked = engine::WalkRepo(base::Context(), t.path(), cfg.ignore, cfg.test_globs, cfg.output.dir);
  PHPExtractor ex;
  auto facts = ex.Extract(base::Context(), t.path(), walked.files);
  // A failed extraction is reported here without ending the helper, and the loop then runs over an
  // empty list instead of reading a result that is not there.
  EXPECT_TRUE(facts.ok());
  std::vector<std::string> out;
  for (const facts::Fact& f : facts.ok() ? *facts : plugin::FactList{}) {
    if (f.kind != "route") continue;
    std::string line = std::string(f.PropString("method").view()) + " " + std::string(f.name.view());
    // The mount is shown when there is one, so a line without "mount=" also asserts that no import
    // prefix was applied.
    if (const std::string_view mp = f.PropString("mount_prefix").view(); !mp.empty()) line += " mount=" + std::string(mp);
    out.push_back(line);
  }
  // Sorting frees the expected list from the order of files and passes. By byte value '{' comes
  // after the letters, so /{_locale}/blog is last.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SymfonyConfig, ImportsPrefixTheRoutesTheyLoad) {
  engine::testing::TempDir t;
  t.Write("composer.json", R"({"require": {"symfony/framework-bundle": "6.4"}})");
  // The controllers directory under the locale; a nested directory imported
  // on its own is served below its own import only (the most specific).
  t.Write("config/routes.yaml",
          "controllers:\n  resource: {path: ../src/Controller/, namespace: App\\Controller}\n  type: attribute\n"
          "  prefix: /{_locale}\n"
          "api:\n  resource: routes/api.yaml\n  prefix: /api\n"
          "localized:\n  resource: ../src/Localized/\n  prefix: {en: /en, nl: /nl}\n"
          "param:\n  resource: ../src/Param/\n  prefix: '%app.prefix%'\n"
          "bundle:\n  resource: '@FrameworkBundle/config/routing/errors.xml'\n  prefix: /_error\n"
          "outside:\n  resource: ../../elsewhere/\n  prefix: /x\n"
          "kernel:\n  resource: App\\Kernel::loadRoutes\n  type: service\n  prefix: /k\n");
  // A route file imported with a prefix, importing controllers in turn.
  t.Write("config/routes/api.yaml", "v1:\n  resource: ../../src/Api/*Controller.php\n  type: attribute\n  prefix: /v1\n"
                                    "ping: {path: /ping}\n");
  // The PHP configurator, written after __DIR__ or plain; a prefix that is
  // no literal leaves the import open. Two files importing each other end.
  t.Write("config/routes.php",
          "<?php\nreturn static function (RoutingConfigurator $routes): void {\n"
          "    $routes->import(__DIR__.'/../src/Admin/', 'attribute')\n        ->prefix('/admin')->namePrefix('admin_');\n"
          "    $routes->import('../src/Dyn/', 'attribute')->prefix($prefix);\n};\n");
  // loop_b imports loop_a below /a, so /in-a is expected once, as /a/in-a. Going round the cycle
  // again would add paths such as /a/b/a/in-a.
  t.Write("config/routes/loop_a.yaml", "b: {resource: loop_b.yaml, prefix: /b}\na: {path: /in-a}\n");
  t.Write("config/routes/loop_b.yaml", "a: {resource: loop_a.yaml, prefix: /a}\n");
  // Each controller file holds the same class C with one routed method, so just its directory
  // decides which import applies to it.
  const auto controller = [&](const std::string& rel, const std::string& path) {
    t.Write(rel, "<?php\nclass C {\n  #[Route('" + path + "')]\n  function f() {}\n}\n");
  };
  controller("src/Controller/BlogController.php", "/blog");
  // Prefixes add up through nested imports: /api from routes.yaml, then /v1 from api.yaml, give
  // /api/v1/users.
  controller("src/Api/UserController.php", "/users");
  // The path '/' below the prefix /admin gives /admin, with no trailing slash.
  controller("src/Admin/Dashboard.php", "/");
  // The prefix here is the variable $prefix, so the route keeps its own path and gets no mount.
  controller("src/Dyn/D.php", "/dyn");
  // A prefix given per locale is a map and not one path, so /loc stays as written.
  controller("src/Localized/L.php", "/loc");
  // '%app.prefix%' is a parameter reference and is not taken as a literal prefix.
  controller("src/Param/P.php", "/param");
  // No import names src/Free, and its route is still reported, unprefixed.
  controller("src/Free/F.php", "/free");
  // The bundle, outside and kernel imports match none of the files written above, so their
  // prefixes /_error, /x and /k must not turn up.
  EXPECT_THAT(SymfonyRepoRoutes(t),
              ElementsAre("ANY /a/in-a mount=/a", "ANY /admin mount=/admin", "ANY /api/ping mount=/api",
                          "ANY /api/v1/users mount=/api/v1", "ANY /dyn", "ANY /free", "ANY /loc", "ANY /param",
                          "ANY /{_locale}/blog mount=/{_locale}"));
}

TEST(SymfonyConfig, YAMLShapes) {
  const auto yaml = [](std::string_view text) { return Lines(parseSymfonyYAMLRoutes(text, "config/routes.yaml")); };
  // An entry that has a resource is an import and makes no route fact of its own.
  EXPECT_THAT(yaml("controllers:\n  resource: ../src/Controller/\n  type: attribute\n"), IsEmpty());
  // Facts come out ordered by route name (a, b, blog_list, c), not in file order. The path "a"
  // gains a leading slash and "/b/" keeps its trailing one. Methods may be a list or a string
  // split at commas or bars, and an empty list means ANY. The entries d, e and f, with a
  // per-locale path, a number and nothing at all, are left out without failing the file.
  EXPECT_THAT(yaml("blog_list: {path: /blog, controller: App\\Controller\\BlogController::list, methods: [GET, HEAD]}\n"
                   "a: {path: a, methods: 'get, post'}\nb: {path: /b/, methods: 'GET|POST'}\nc: {path: /c, methods: []}\n"
                   "d: {path: {en: /about, nl: /over-ons}}\ne: {path: 5}\nf:\n"),
              ElementsAre("GET /a a", "POST /a a", "GET /b/ b", "POST /b/ b",
                          "GET /blog App\\Controller\\BlogController::list blog_list",
                          "HEAD /blog App\\Controller\\BlogController::list blog_list", "ANY /c c"));
  const FactVec facts = parseSymfonyYAMLRoutes("x: {path: /x}\n", "config/routes.yaml");
  ASSERT_EQ(facts.size(), 1u);
  // Pins the whole serialised fact: there is no line and no handler when the entry names no
  // controller, and the declares target is the file's directory.
  EXPECT_EQ(FactLines(facts),
            R"({"kind":"route","name":"/x","file":"config/routes.yaml","props":{"framework":"symfony","language":"php",)"
            R"("method":"ANY","name":"x","path":"/x","role":"server","source":"symfony-config"},)"
            R"("relations":[{"kind":"declares","target":"config"}]})" "\n");
  // One malformed part fails the whole file: a list or plain text at the top, a list as
  // controller, an unclosed brace, a repeated key, or an entry that is text. No routes are kept
  // from it, not even the valid /x before the repeated key.
  for (const char* bad : {"- a\n- b\n", "just text\n", "x: {path: /x, controller: [a, b]}\n", "x: {path: /x\n",
                          "x: {path: /x}\nx: {path: /y}\n", "x: text\n"}) {
    ::testing::internal::CaptureStderr();
    EXPECT_THAT(yaml(bad), IsEmpty()) << bad;
    // GoogleTest allows one stderr capture at a time, so each round must end its own here before
    // the next begins.
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("[php-extractor] skipping Symfony routes in config/routes.yaml: "))
        << bad;
  }
}

TEST(SymfonyConfig, XMLRoutesAndEntities) {
  const auto xml = [](std::string_view text) {
    return Lines(parseSymfonyXMLRoutes(text, "config/routes/dev/framework.xml"));
  };
  // Methods split at blanks, and &amp; is decoded before the leading slash is added, giving /a&b.
  // The import and the route without a path are passed over while the rest of the file is kept.
  EXPECT_THAT(xml("<?xml version=\"1.0\"?>\n<routes xmlns=\"http://symfony.com/schema/routing\">\n"
                  "  <route id=\"x\" path=\"/x\" controller=\"App\\Controller\\X\" methods=\"GET HEAD\"/>\n"
                  "  <route id=\"amp\" path=\"a&amp;b\"><default key=\"k\">v</default></route>\n"
                  "  <import resource=\"other.xml\"/>\n  <route id=\"nopath\"/>\n</routes>\n"),
              ElementsAre("GET /x App\\Controller\\X x", "HEAD /x App\\Controller\\X x", "ANY /a&b amp"));
  // The declares target is the directory of the file, here a nested one. The root element's name
  // does not matter: <r> serves as well as <routes>.
  EXPECT_EQ(parseSymfonyXMLRoutes("<r><route path=\"/x\"/></r>", "config/routes/dev/framework.xml")[0].Rels()[0].target.view(),
            "config/routes/dev");
  // A declared entity is never expanded (nor an external one loaded): the
  // file fails as a strict reader fails it.
  for (const char* bad : {"<!DOCTYPE r [<!ENTITY e \"/boom\">]>\n<r>\n<route id=\"x\" path=\"&e;\"/></r>",
                          "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r><route path=\"/&e;\"/></r>",
                          "<r><route path=\"/x\"></r>"}) {
    ::testing::internal::CaptureStderr();
    EXPECT_THAT(xml(bad), IsEmpty()) << bad;
    // The logged reason starts with "line ", so the message points at the place in the XML where
    // reading stopped.
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("[php-extractor] skipping Symfony routes in config/routes/dev/framework.xml: line "));
  }
}

TEST(SymfonyConfig, DiscoveryFollowsNoLink) {
  engine::testing::TempDir t;
  t.Write("config/routes.yaml", "a: {path: /a}\n");
  t.Write("config/routes.yml", "b: {path: /b}\n");
  // The extension is matched whatever its case, and directories below config/routes are searched
  // as well.
  t.Write("config/routes/dev/web.XML", "<r><route path=\"/c\"/></r>");
  t.Write("config/routes/notes.txt", "");
  engine::testing::TempDir outside;
  outside.Write("routes/evil.yaml", "e: {path: /evil}\n");
  // The same outside file is offered twice, through a linked directory and through a linked file,
  // so both kinds of link are covered.
  std::filesystem::create_directory_symlink(outside.path() + "/routes", t.path() + "/config/routes/linked");
  std::filesystem::create_symlink(outside.path() + "/routes/evil.yaml", t.path() + "/config/routes/evil.yaml");
  // Paths come back relative to the repository root, and notes.txt is left out by its extension.
  EXPECT_THAT(discoverSymfonyRouteConfigs(t.path()),
              ElementsAre("config/routes.yaml", "config/routes.yml", "config/routes/dev/web.XML"));
  // The XML route has no id, so its line ends after the path.
  EXPECT_THAT(Lines(extractSymfonyConfigRoutes(t.path())), ElementsAre("ANY /a a", "ANY /b b", "ANY /c"));
}

}  // namespace
}  // namespace tarvo::phpextractor
