// Outbound HTTP calls as client routes, and WordPress hooks as routes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/phpextractor/hooks.h"
#include "internal/extractors/phpextractor/testutil.h"

namespace tarvo::phpextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using namespace testutil;

template <class Fn>
FactVec RunOn(Fn fn, std::string_view body, std::string_view rel) {
  const std::string src = "<?php\n" + std::string(body);
  const ParsedPHP p = ParsePHP(src);
  return fn(p.root, src, rel);
}

std::vector<std::string> Lines(const FactVec& facts, std::initializer_list<const char*> keys) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    std::string line(f.name.view());
    for (const char* key : keys) line += " " + std::string(f.PropString(key).view());
    out.push_back(line);
  }
  return out;
}

TEST(PHPHTTPClients, CallsAndFrameworks) {
  struct Case {
    const char* src;
    std::vector<std::string> want;  // path method framework
  };
  const std::vector<Case> cases = {
      {"$this->client->get('/api/users');", {"/api/users GET guzzle"}},
      {"$httpClient->request('POST', '/orders'); $client->request('post', '/o'); $client->request('FETCH', '/f');",
       {"/orders POST symfony-httpclient", "/o POST guzzle"}},
      {"$request->get('/x'); $response->post('/y'); $guzzle?->put('/z');", {}},
      {"Http::post('/login'); Http::withToken($t)->acceptJson()->get('/me'); Http::fetch('/no');",
       {"/login POST laravel-http", "/me GET laravel-http"}},
      {"$c = curl_init('/api/items'); curl_setopt($c, CURLOPT_URL, '/api/items'); curl_setopt($c, CURLOPT_POST, '/n');"
       "\\curl_init('/q'); file_get_contents('data.json');",
       {"/api/items GET curl", "/api/items GET curl", "data.json GET file-get-contents"}},
      {"$client->get(path: '/named'); $client->get(\"/users/$id\"); $client->get($url);", {}},
      // The receiver at the call must be the client, not what one of its
      // methods returns.
      {"$client->getContainer()->get('doctrine'); $client?->getContainer()->get('/x'); $this->client->get('/ok');",
       {"/ok GET guzzle"}},
      // A receiver's name in any case is a client's, also where the file
      // holds no other word a client call needs.
      {"$GUZZLE->post('/b');", {"/b POST guzzle"}},
      {"$this->HttpClient->get('/a');", {"/a GET guzzle"}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(Lines(RunOn(extractPHPHTTPClientFacts, c.src, "app/Api.php"), {"method", "framework"}),
                ElementsAreArray(c.want))
        << c.src;
  }
}

TEST(PHPHTTPClients, PathsAreCleanedAndNeverAbsolute) {
  struct Case {
    const char* raw;
    const char* want;  // "" when unusable
  };
  for (const Case& c : std::vector<Case>{{"/users/{id}", "/users/{}"},
                                         {" /users?page=2 ", "/users"},
                                         {"https://user:secret@api.example.com/v1", ""},
                                         {"http://x/y", ""},
                                         {"/", ""},
                                         {"/{id}", ""},
                                         {"users/{id}/posts", "users/{}/posts"},
                                         {"?q=1", ""}}) {
    const auto [path, ok] = cleanPHPPath(c.raw);
    EXPECT_EQ(ok ? path : "", c.want) << c.raw;
    EXPECT_EQ(ok, *c.want != '\0') << c.raw;
  }
}

TEST(PHPHTTPClients, TargetAndAPIHints) {
  EXPECT_EQ(phpTargetHintPattern(),
            R"((?:getenv\s*\(\s*|[\$]?env\s*\(\s*|\$_ENV\s*\[\s*|\$_SERVER\s*\[\s*)["']([A-Za-z_][A-Za-z0-9_]*)["'])");
  struct Case {
    const char* text;
    const char* hint;
  };
  for (const Case& c : std::vector<Case>{{"$u = env('PAYMENTS_SERVICE_URL');", "payments"},
                                         {"getenv(\"_URL\")", "url"},
                                         {"$_SERVER['BILLING_API_HOST'] . $_ENV['X_URL']", "billingapi"},
                                         {"$e = $env('ORDERS_HTTP_CLIENT_BASE_URL');", "orders"},
                                         {"nothing here", ""}}) {
    EXPECT_EQ(phpEnvHint(c.text), c.hint) << c.text;
  }
  const FactVec facts = RunOn(extractPHPHTTPClientFacts, "$base = env('BILLING_URL');\n$client->get('/invoices');",
                            "app/Clients/BillingClient.php");
  EXPECT_THAT(Lines(facts, {"api", "target_hint", "source", "role"}),
              ElementsAre("/invoices BillingClient billing php-http-client client"));
  EXPECT_EQ(facts[0].line, 3);
}

TEST(WordPressHooks, HookCallsBecomeRoutes) {
  const FactVec facts = RunOn(extractHooks,
                            "add_action('init', 'my_plugin_init');\n"
                            "add_filter('the_content', function ($c) { return $c; });\n"
                            "add_action('save_post', [$this, 'save']);\n"
                            "class P { function boot() { if (true) { do_action('p_boot', 'ignored'); } } }\n"
                            "apply_filters_ref_array('f', [$a]);\n"
                            "register_activation_hook(__FILE__, 'act'); register_activation_hook('p.php', 'act');\n"
                            "register_rest_route('myplugin/v1', '/items');\n"
                            "do_action(\"x_$id\"); \\add_action('q', 'r'); WP\\add_action('q', 'r');",
                            "wp-content/plugins/p/p.php");
  EXPECT_THAT(Lines(facts, {"hook", "callback"}),
              ElementsAre("ACTION init add_action my_plugin_init", "FILTER the_content add_filter ",
                          "ACTION save_post add_action ", "ACTION p_boot do_action ",
                          "FILTER f apply_filters_ref_array ", "ACTIVATION p.php register_activation_hook ",
                          "REST myplugin/v1 register_rest_route "));
  EXPECT_EQ(FactLines({facts[0]}),
            R"({"kind":"route","name":"ACTION init","file":"wp-content/plugins/p/p.php","line":2,"props":{)"
            R"("callback":"my_plugin_init","framework":"wordpress","hook":"add_action","language":"php","method":"ACTION"},)"
            R"("relations":[{"kind":"declares","target":"wp-content/plugins/p"}]})" "\n");
}

}  // namespace
}  // namespace tarvo::phpextractor
