/*
 * Checks how HTTP client facts are derived from wrapper methods, where a Ruby method passes one of
 * its parameters to a client call and its callers supply the path. The first tests pin the text
 * readers that the scan's results depend on: a parameter's position, the argument at that
 * position, and the method enclosing a line. The later tests run whole sources through clientLines
 * and extractParameterClientFacts, then compare facts, the resolved count and the causes of
 * unresolved callers. Expected line numbers are one-based and belong to the caller, not to the
 * client call inside the wrapper.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/rubyextractor/http_clients.h"

namespace tarvo::rubyextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// Flattens one scan into plain values so that a table row can state its expectation as strings; "4
// GET /users/{} fetch" is the caller's line, the verb, the path and the wrapper it went through.
struct paramsTestRun {
  std::vector<std::string> facts;  // "line METHOD path via"
  int64_t resolved = 0;
  CauseCounts causes;
};

// Scans with a fixed file and directory and an empty last argument, so the table cases depend on
// the source text alone. The derived property is checked here for every fact because the flattened
// string leaves it out.
paramsTestRun paramsTestScan(std::string_view src) {
  const std::vector<std::string_view> lines = clientLines(src);
  parameterClientResult r = extractParameterClientFacts(lines, "app/clients/api.rb", "api", "");
  paramsTestRun out{{}, r.resolved, r.unresolved};
  for (const facts::Fact& f : r.facts) {
    EXPECT_EQ(f.PropString("derived"), "parameter");
    out.facts.push_back(std::to_string(f.line) + " " + f.PropString("method").str() + " " + f.name.str() + " " +
                        f.PropString("via_method").str());
  }
  return out;
}

// Positions count only parameters a caller fills by order: in "&blk, id, path" the block is passed
// over, so path is 1, and the empty piece in "id,, path" takes no position either. A keyword
// parameter or an unknown name gives -1.
TEST(ClientParamsReaders, PositionalIndex) {
  struct Case {
    std::string_view params;
    std::string_view name;
    int want;
  };
  const Case cases[] = {
      {"path", "path", 0},
      {"id, path, opts = {}", "path", 1},
      {"id, path = '/x', opts = {}", "opts", 2},
      {"path:", "path", -1},
      {"path: '/x'", "path", -1},
      {"*args, path", "path", 0},
      {"&blk, id, path", "path", 1},
      {"id,, path", "path", 1},
      {"opts = {}, x = [1, 2], path", "path", 3},  // the plain comma split cuts the default in two
      {"opts = {a: 1}, path", "path", 0},          // and a cut piece holding ": " is no position
      {"id", "path", -1},
      {"", "path", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(positionalIndex(c.params, c.name), c.want) << c.params;
}

// The argument text starts after the call's opening parenthesis and may run past the closing one,
// as in `1, "/orders") if x)`, where position 1 still ends at the quote. Commas nested in
// parentheses, brackets, braces or strings do not split, so `foo(1, 2), "/b")` has "/b" at
// position 1.
TEST(ClientParamsReaders, PositionalArg) {
  struct Case {
    std::string_view args;
    int position;
    std::string_view want;
  };
  const Case cases[] = {
      {R"("/a", timeout: 5))", 0, R"("/a")"},
      {R"(timeout: 5, "/a"))", 0, R"("/a")"},
      {R"(1, "/orders") if x)", 1, R"("/orders")"},
      {R"(foo(1, 2), "/b"))", 1, R"("/b")"},
      {R"({a: 1}, ["x", "y"], '/c'))", 2, "'/c'"},
      {R"("/a,b", x))", 0, R"("/a,b")"},  // a comma inside a string is no separator
      {R"("/a(", x))", 1, "x"},
      {R"("/a")", 1, ""},
      {R"(url)", 0, "url"},
      {R"(, , "/z")", 0, R"("/z")"},
      {"", 0, ""},
      {"key => 1", 0, "key => 1"},
      {"a:, b", 0, "b"},
  };
  for (const Case& c : cases) EXPECT_EQ(positionalArg(c.args, c.position), c.want) << c.args;
  // Both keyword pieces are dropped before counting, leaving a and b, so index 1 is b. An index
  // beyond the remaining pieces gives an empty text instead of failing.
  EXPECT_EQ(pick({"timeout: 5", "x:", "a", "b"}, 1), "b");
  EXPECT_EQ(pick({"a"}, 3), "");
}

TEST(ClientParamsReaders, EnclosingDef) {
  // Line indexes passed to enclosingDef are zero-based: index 0 precedes any definition, 1 and 3
  // are the two def lines.
  const std::vector<std::string_view> lines = clientLines(
      "client.get(x)\n"
      "def fetch(id, path)\n"
      "  conn.get(path)\n"
      "def list path, opts # a comment\n"
      "  conn.get path\n");
  // The blanks after an unparenthesised name go to the "\s*" before the
  // optional group, which then cannot start: such a method shows no
  // parameters.
  EXPECT_EQ(enclosingDef(lines, 0), (std::pair<std::string, std::string>{}));
  // A def line counts as inside its own method, so index 1 and the body line at index 2 give the
  // same answer.
  EXPECT_EQ(enclosingDef(lines, 1), (std::pair<std::string, std::string>{"fetch", "id, path"}));
  EXPECT_EQ(enclosingDef(lines, 2), (std::pair<std::string, std::string>{"fetch", "id, path"}));
  EXPECT_EQ(enclosingDef(lines, 4), (std::pair<std::string, std::string>{"list", ""}));
}

TEST(ClientParamsScan, CallersOfPathWrappers) {
  struct Case {
    std::string_view name;
    std::string_view src;
    std::vector<std::string> facts;
    int64_t resolved;
    std::map<std::string, int64_t> causes;
  };
  const Case cases[] = {
      {"interpolated literal",
       "def fetch(path)\n  client.get(path)\nend\nfetch(\"/users/#{id}\")\n",
       {"4 GET /users/{} fetch"},
       1,
       {}},
      {"second positional parameter",
       "def fetch(id, path, opts = {})\n  conn.post(path, body)\nend\nfetch(1, \"/orders\")\n",
       {"4 POST /orders fetch"},
       1,
       {}},
      {"keyword arguments take no position",
       "def fetch(path)\n  conn.get(path)\nend\nfetch(\"/a\", timeout: 5)\nfetch(timeout: 5, '/b')\n",
       {"4 GET /a fetch", "5 GET /b fetch"},
       2,
       {}},
      {"unparenthesised call and caller",
       "def fetch(path)\n  conn.get path,\n    headers\nend\nx = fetch \"/plain\"\n",
       {"5 GET /plain fetch"},
       1,
       {}},
      {"unparenthesised definition shows no parameters",
       "def fetch path\n  conn.get(path)\nend\nfetch(\"/plain\")\n", {}, 0, {}},
      {"inside a one-argument wrapper call",
       "def fetch(path)\n  conn.get(url_for(path))\nend\nfetch('/w')\n",
       {"4 GET /w fetch"},
       1,
       {}},
      {"keyword parameter is no sink", "def fetch(path:)\n  conn.get(path)\nend\nfetch(path: \"/x\")\n", {}, 0, {}},
      {"non-literal and unusable callers",
       "def fetch(path)\n  conn.get(path)\nend\nfetch(url)\nfetch(\"https://x.io/a\")\nfetch(\"/a b\")\nfetch()\n",
       {},
       0,
       {{"parameter-non-literal", 3}}},
      {"defined twice",
       "class A\n  def fetch(path)\n    conn.get(path)\n  end\nend\nclass B\n  def fetch(path)\n    conn.get(path)\n  "
       "end\nend\nfetch(\"/x\")\n",
       {},
       0,
       {{"parameter-ambiguous", 1}}},
      {"callers with a receiver are not seen",
       "def fetch(path)\n  conn.get(path)\nend\nself.fetch(\"/x\")\napi.fetch(\"/y\")\nrefetch(\"/z\")\n",
       {},
       0,
       {}},
      {"not a client receiver", "def fetch(path)\n  cache.get(path)\nend\nfetch(\"/x\")\n", {}, 0, {}},
      {"no enclosing definition", "conn.get(path)\nfetch(\"/x\")\n", {}, 0, {}},
      {"two sinks in file order",
       "def a(p)\n  conn.get(p)\nend\ndef b(q)\n  PaymentsClient.delete(q)\nend\nb('/two')\na('/one')\n",
       {"8 GET /one a", "7 DELETE /two b"},
       2,
       {}},
  };
  for (const Case& c : cases) {
    paramsTestRun got = paramsTestScan(c.src);
    EXPECT_THAT(got.facts, ElementsAreArray(c.facts)) << c.name;
    EXPECT_EQ(got.resolved, c.resolved) << c.name;
    // Copied into the map type the cases use, so the comparison does not depend on the container
    // behind CauseCounts.
    const std::map<std::string, int64_t> causes(got.causes.begin(), got.causes.end());
    EXPECT_EQ(causes, c.causes) << c.name;
  }
}

// The receiver at the sink decides the hints: PaymentsClient gives its own target, while the plain
// conn takes the "billing" passed to the scan.
TEST(ClientParamsScan, FactCarriesHintsOfTheSink) {
  const std::vector<std::string_view> lines =
      clientLines("def fetch(path)\n  PaymentsClient.get(path)\nend\ndef list(path)\n  conn.get(path)\nend\n"
                  "fetch('/charges')\nlist('/items')\n");
  parameterClientResult r = extractParameterClientFacts(lines, "lib/api.rb", "api", "billing");
  // Stops the test on a wrong count, since the lines below index both facts.
  ASSERT_EQ(r.facts.size(), 2u);
  EXPECT_EQ(r.facts[0].PropString("target_hint"), "payments");
  EXPECT_EQ(r.facts[0].PropString("framework"), "http-client");
  EXPECT_EQ(r.facts[1].PropString("target_hint"), "billing");
  EXPECT_EQ(r.facts[1].PropString("framework"), "faraday");
  EXPECT_EQ(r.facts[1].PropString("api"), "api");
  EXPECT_EQ(r.facts[1].file, "lib/api.rb");
  EXPECT_EQ(r.facts[1].Rels()[0], (facts::Relation{"declares", "lib"}));
}

}  // namespace
}  // namespace tarvo::rubyextractor
