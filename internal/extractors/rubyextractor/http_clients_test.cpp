/*
 * Checks how Ruby client code is turned into route facts, from the single-string readers up to the
 * full scan of a file. Tables feed receivers, environment reads and path literals straight to the
 * readers, while the scan tests pass Ruby snippets through extractRubyHTTPClientFactsCounted.
 * Their facts are squeezed into one-line strings, so an expectation shows line, verb, path and
 * derivation together, in order. One shared Ruby class serves the wrapper-method tests, which
 * append to it or edit copies of it, so its line numbers matter.
 */
#include "internal/extractors/rubyextractor/http_clients.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <vector>

#include "internal/extractors/rubyextractor/hooks.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::rubyextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// One client fact in a line: line, method, path, framework, then the hint
// and the derivation when present.
std::string httpTestBrief(const facts::Fact& f) {
  std::string out = std::to_string(f.line) + " " + f.PropString("method").str() + " " + f.name.str() + " " +
                    f.PropString("framework").str();
  // The hint is tested for content because the property is set even when empty; the two below are
  // set only with a value, so presence is enough.
  if (!f.PropString("target_hint").empty()) out += " hint=" + f.PropString("target_hint").str();
  if (f.Prop("derived") != nullptr) out += " derived=" + f.PropString("derived").str();
  if (f.Prop("via_method") != nullptr) out += " via=" + f.PropString("via_method").str();
  return out;
}

std::vector<std::string> httpTestScan(std::string_view src, std::string_view path = "app/clients/api.rb") {
  std::vector<std::string> out;
  // The loop binds to a member of the returned temporary, which keeps the whole result alive until
  // the loop ends.
  for (const facts::Fact& f : extractRubyHTTPClientFactsCounted(src, path).facts) out.push_back(httpTestBrief(f));
  return out;
}

TEST(HttpClientPatterns, AllCompileAndBuiltOnesQuoteTheirNames) {
  // RE2 reports a bad pattern through ok() and does not throw, so a broken one would otherwise
  // just fail to match.
  for (std::string_view p : clientre::kAll) {
    RE2 re(p, textmatch::textOptions());
    EXPECT_TRUE(re.ok()) << p << ": " << re.error();
  }
  // A name with pattern characters stays literal.
  RE2 wrapper(clientre::wrapperCallPattern("save!"), textmatch::textOptions());
  ASSERT_TRUE(wrapper.ok());
  EXPECT_TRUE(RE2::PartialMatch("save!(x)", wrapper));
  RE2 dotted(clientre::wrapperCallPattern("a.b"), textmatch::textOptions());
  // An unquoted dot would match the x here, so this fails if the name is not escaped.
  EXPECT_FALSE(RE2::PartialMatch("axb(x)", dotted));
  RE2 base(clientre::baseVarAssignPattern("base_url"), textmatch::textOptions());
  EXPECT_TRUE(RE2::PartialMatch("@base_url = ENV['X']", base));
  RE2 caller(clientre::parameterCallerPattern("fetch?"), textmatch::textOptions());
  std::string args;
  ASSERT_TRUE(RE2::PartialMatch("  fetch?(\"/a\", 1)", caller, &args));
  // The captured text runs to the end of the line, closing parenthesis included.
  EXPECT_EQ(args, "\"/a\", 1)");
  EXPECT_FALSE(RE2::PartialMatch("fetchx(\"/a\")", caller));
}

// Runs three independent readers over the same receivers. self.client is no client yet still
// yields the hint self, because hintFromReceiver does not ask whether the receiver counts; the
// line scan checks that first.
TEST(HttpClientReaders, ReceiverFrameworkAndHint) {
  struct Case {
    std::string_view recv;
    bool client;
    std::string_view framework;
    std::string_view hint;
  };
  const Case cases[] = {
      {"conn", true, "faraday", ""},
      {"Faraday", true, "faraday", ""},
      {"connection", true, "faraday", ""},
      {"Net::HTTP", true, "net-http", ""},
      {"http", true, "net-http", ""},
      {"Typhoeus", true, "typhoeus", ""},
      {"client", true, "http-client", ""},
      {"request", true, "http-client", ""},
      {"PaymentsClient", true, "http-client", "payments"},
      {"Billing::InvoiceClient", true, "http-client", "invoice"},
      {"Billing::InvoiceClient.connection", true, "http-client", "invoice"},
      {"StripeService.client", true, "http-client", "stripeservice"},
      {"Client", true, "http-client", ""},
      {"self.client", false, "http-client", "self"},
      {"api", false, "http-client", ""},
      {"Users", false, "http-client", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isHTTPClientReceiver(c.recv), c.client) << c.recv;
    EXPECT_EQ(rubyFramework(c.recv), c.framework) << c.recv;
    EXPECT_EQ(hintFromReceiver(c.recv), c.hint) << c.recv;
  }
}

// Covers the suffix order and the cases without a hint: ORDERS_HTTP_CLIENT_BASE_URL must lose its
// longest suffix to leave orders, and LOG_LEVEL has no known suffix at all.
TEST(HttpClientReaders, EnvironmentHints) {
  struct Case {
    std::string_view text;
    std::string_view hint;
  };
  const Case cases[] = {
      {R"(base = ENV["PAYMENTS_SERVICE_URL"])", "payments"},
      {R"(ENV['USER_API_BASE_URL'])", "userapi"},
      {R"(ENV.fetch("SEARCH_HOST"))", "search"},
      {R"(ENV.fetch('BILLING_SERVICE_URL', 'http://x'))", "billing"},
      {R"(ENV["ORDERS_HTTP_CLIENT_BASE_URL"])", "orders"},
      {R"(ENV["LOG_LEVEL"])", ""},
      {R"(ENV["_URL"])", ""},  // nothing left before the suffix
      {R"(ENV["LOG_LEVEL"]; ENV["A_URL"])", ""},  // only the first read counts
      {"no environment here", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(envVarHint(c.text), c.hint) << c.text;
}

// An empty optional means the literal is rejected. "?q=1" is empty once the query is cut,
// "#{base}/#{path}" becomes {}/{} with no fixed segment, and an unclosed interpolation is never
// replaced, so its #{ remains.
TEST(HttpClientReaders, CleanPath) {
  struct Case {
    std::string_view literal;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"/users/#{id}/orders?active=1", "/users/{}/orders"},
      {"  /status  ", "/status"},
      {"users/#{id}", "users/{}"},
      {"/#{a}/x/#{b}", "/{}/x/{}"},
      {"https://api.example.com/x", std::nullopt},
      {"http", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"?q=1", std::nullopt},
      {"#{base}/#{path}", std::nullopt},
      {"/a b", std::nullopt},
      {"/a\tb", std::nullopt},
      {"/x/${id}", std::nullopt},
      {"/x/#{unclosed", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(cleanRubyPath(c.literal), c.want) << c.literal;
  EXPECT_EQ(rubyAPIHint("app/clients/payments_client.rb"), "payments_client");
  EXPECT_EQ(rubyAPIHint("lib/tasks/x.y.rake"), "x.y");
  EXPECT_EQ(rubyAPIHint("bin/tool"), "tool");
}

// An empty list means no fact. headers: h after a literal is allowed because it is neither a quote
// nor an upper-case constant. @client fails in the pattern itself, while self.client matches it
// and is dropped by the receiver check.
TEST(HttpClientLineScan, OneLineCalls) {
  struct Case {
    std::string_view line;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {R"(conn.get "/users/#{id}/orders?active=1")", {"1 GET /users/{}/orders faraday"}},
      {R"(Faraday.get("/status"))", {"1 GET /status faraday"}},
      {R"(Net::HTTP.get('/ping'))", {"1 GET /ping net-http"}},
      {R"(PaymentsClient.post("/charges", body))", {"1 POST /charges http-client hint=payments"}},
      {R"(client.delete('/a', params))", {"1 DELETE /a http-client"}},
      {R"(Api::Paths.client.head("/h"))", {"1 HEAD /h http-client hint=paths"}},
      {R"(conn.get("/x", headers: h) if ENV["ORDERS_API_URL"])", {"1 GET /x faraday hint=orders"}},
      {R"(client.get(api_path("/wrapped")))", {"1 GET /wrapped http-client derived=wrapper-literal"}},
      // Skipped: a second string or a constant after the literal, no
      // client receiver, no usable path.
      {R"(client.get("/a", "b"))", {}},
      {R"(client.get('/a', PAGE_SIZE))", {}},
      {R"(@client.get("/x"))", {}},
      {R"(self.client.get("/x"))", {}},
      {R"(cache.get("/x"))", {}},
      {R"(conn.get("https://example.com/x"))", {}},
      {R"(conn.get("/"))", {}},
      {R"(conn.get("#{base}/#{path}"))", {}},
      {R"(conn.get("/a b"))", {}},
      {R"(client.get(api_path("/")))", {}},
      {R"(client.get(api_path(x, "/two")))", {}},
  };
  for (const Case& c : cases) EXPECT_THAT(httpTestScan(c.line), ElementsAreArray(c.want)) << c.line;
}

TEST(HttpClientLineScan, CallsAcrossLinesAndFileHint) {
  // The arguments of a call opened at the end of a line are read with it.
  EXPECT_THAT(httpTestScan("x = 1\nhttp.post(\n  \"/orders\",\n  body: payload)\n"),
              ElementsAre("2 POST /orders net-http"));
  // The file's first environment read is the hint of calls that have none
  // of their own.
  EXPECT_THAT(httpTestScan("BASE = ENV.fetch(\"BILLING_SERVICE_URL\")\n"
                           "conn.get(\"/invoices\")\n"
                           "conn.get(\"/x\") # ENV['SEARCH_HOST']\n"
                           "PaymentsClient.get(\"/charges\")\n"),
              ElementsAre("2 GET /invoices faraday hint=billing", "3 GET /x faraday hint=search",
                          "4 GET /charges http-client hint=payments"));
  // A carriage return stays on its line and does not hide a call.
  EXPECT_THAT(httpTestScan("conn.get(\"/a\")\r\nconn.get(\"/b\")"),
              ElementsAre("1 GET /a faraday", "2 GET /b faraday"));
}

TEST(HttpClientLineScan, FactShape) {
  rubyClientScan scan = extractRubyHTTPClientFactsCounted("PaymentsClient.post(\"/charges\", body)\n",
                                                          "app/clients/payments_client.rb");
  ASSERT_EQ(scan.facts.size(), 1u);
  const facts::Fact& f = scan.facts[0];
  EXPECT_EQ(f.kind, "route");
  EXPECT_EQ(f.name, "/charges");
  EXPECT_EQ(f.file, "app/clients/payments_client.rb");
  EXPECT_EQ(f.line, 1);
  // The client scans set no column, so it keeps its default.
  EXPECT_EQ(f.column, 0);
  EXPECT_EQ(f.PropString("role"), "client");
  EXPECT_EQ(f.PropString("language"), "ruby");
  EXPECT_EQ(f.PropString("source"), "ruby-http-client");
  EXPECT_EQ(f.PropString("api"), "payments_client");
  EXPECT_EQ(f.PropString("target_hint"), "payments");
  EXPECT_EQ(f.Prop("derived"), nullptr);
  // Counts role, method, framework, language, source, api and target_hint, so a property added to
  // every client fact fails here.
  EXPECT_EQ(f.PropCount(), 7u);
  ASSERT_EQ(f.Rels().size(), 1u);
  EXPECT_EQ(f.Rels()[0], (facts::Relation{"declares", "app/clients"}));

  // A top-level file declares its route in "."; an empty hint is kept.
  rubyClientScan top = extractRubyHTTPClientFactsCounted("conn.get('/x')", "client.rb");
  ASSERT_EQ(top.facts.size(), 1u);
  EXPECT_EQ(top.facts[0].Rels()[0].target, ".");
  // Presence is checked apart from the value, as PropString alone could not tell an empty hint
  // from an unset one.
  ASSERT_NE(top.facts[0].Prop("target_hint"), nullptr);
  EXPECT_EQ(top.facts[0].PropString("api"), "client");
}

constexpr std::string_view kHttpTestWrapper = R"(class OrdersClient
  def initialize
    @base_url = ENV["ORDERS_API_URL"]
  end

  def call_api(path:, body: nil)
    Typhoeus::Request.new(
      "#{@base_url}#{path}",
      method: :post,
      body: body
    ).run
  end

  def create(id)
    call_api(path: "/orders/#{id}")
  end

  def cancel(id)
    call_api(
      body: nil,
      path: "/orders/#{id}/cancel"
    )
  end

  def bad
    call_api(path: "https://elsewhere/x")
  end
end
)";

// The sample has no verb after a dot, so it passes the early exit solely through its Typhoeus
// request. The absolute URL in bad gives nothing, as the keyword pattern wants a leading slash.
TEST(HttpClientWrapperMethod, CallersOfTheTyphoeusWrapper) {
  EXPECT_THAT(httpTestScan(kHttpTestWrapper), ElementsAre("15 POST /orders/{} typhoeus hint=orders derived=wrapper-method",
                                                          "21 POST /orders/{}/cancel typhoeus hint=orders "
                                                          "derived=wrapper-method"));
  std::vector<facts::Fact> direct =
      extractWrapperMethodClientFacts(kHttpTestWrapper, "app/clients/orders_client.rb", "orders_client", "");
  ASSERT_EQ(direct.size(), 2u);
  EXPECT_EQ(direct[0].PropString("api"), "orders_client");

  // What disables the step: a second request builder anywhere, a path
  // variable the method does not take, no verb option near the builder.
  std::string twice(kHttpTestWrapper);
  twice += "Typhoeus::Request.new(\"/other\")\n";
  EXPECT_THAT(httpTestScan(twice), IsEmpty());
  std::string otherParam(kHttpTestWrapper);
  // 26 is the length of the text being replaced. The URL still interpolates path, but the nearest
  // definition now takes route, so the wrapper is refused.
  otherParam.replace(otherParam.find("call_api(path:, body: nil)"), 26, "call_api(route:, body: nil)");
  EXPECT_THAT(httpTestScan(otherParam), IsEmpty());
  std::string noVerb(kHttpTestWrapper);
  // 13 is the length of "method: :post"; without that option no verb is found in the lines after
  // the builder.
  noVerb.replace(noVerb.find("method: :post"), 13, "verb: :post");
  EXPECT_THAT(httpTestScan(noVerb), IsEmpty());
}

TEST(HttpClientScan, DerivationsInOrder) {
  // Wrapper-method facts come first, then parameter facts, then the calls
  // read at their own line.
  std::string src(kHttpTestWrapper);
  src += "def fetch(path)\n  conn.get(path)\nend\nfetch(\"/users\")\nconn.get(\"/direct\")\n";
  rubyClientScan scan = extractRubyHTTPClientFactsCounted(src, "app/clients/orders_client.rb");
  std::vector<std::string> got;
  for (const facts::Fact& f : scan.facts) got.push_back(httpTestBrief(f));
  EXPECT_THAT(got, ElementsAre("15 POST /orders/{} typhoeus hint=orders derived=wrapper-method",
                               "21 POST /orders/{}/cancel typhoeus hint=orders derived=wrapper-method",
                               "32 GET /users faraday hint=orders derived=parameter via=fetch",
                               "33 GET /direct faraday hint=orders"));
  // One parameter path was resolved; the wrapper and direct facts do not enter this count.
  EXPECT_EQ(scan.resolved, 1);
  EXPECT_THAT(scan.unresolved, IsEmpty());
}

}  // namespace
}  // namespace tarvo::rubyextractor
