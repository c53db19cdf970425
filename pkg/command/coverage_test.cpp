/*
 * Runs the coverage command in-process on small repositories written to a temporary directory and
 * compares both output streams and the exit status with literal text. The fixture's coverage()
 * clears the streams before each run, so every check sees the latest call alone. writeCluster()
 * supplies one resolved call, one unresolved call and one call through a declared client, and the
 * expected counts in the cluster test follow from those sources. Changing a source string there
 * therefore means recounting the tables.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/json_reader.h"
#include "internal/base/value.h"
#include "pkg/command/engine_factory_test.h"
#include "pkg/command/runner.h"

namespace tarvo::command {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The flags appear here in alphabetical order, json, repo, unresolved, although the command
// registers repo first and json last.
constexpr std::string_view kCoverageUsage =
    "Usage: tarvo coverage [flags] [repo_path|config_path]\n\n"
    "Report which cross-repo edges tarvo resolved and which it could not, per service.\n"
    "Tells a genuinely isolated service apart from one whose outbound edges tarvo simply\n"
    "failed to follow — a distinction the graph alone cannot express.\n\n"
    "Needs two or more repositories in one graph; point it at a config with `repos:`.\n\n"
    "Flags:\n"
    "  -json\n"
    "    \temit the report as JSON\n"
    "  -repo string\n"
    "    \treport on one service instead of all of them\n"
    "  -unresolved\n"
    "    \tlist only services with unresolved outbound call sites\n";

// Compared for equality with the whole output, so it also proves that no client table follows when
// the graph has no services.
constexpr std::string_view kCoverageNoServicesText =
    "No services in this graph, so there are no cross-repo edges to report on.\n\n"
    "Coverage compares repositories against each other, so it needs at least two loaded\n"
    "in one graph. Index a cluster and re-run:\n\n"
    "    tarvo --generate ci/cluster.yaml   # a config listing several repos under `repos:`\n"
    "    tarvo coverage ci/cluster.yaml\n";

class CoverageCommandTest : public testing::RunnerTest {
 protected:
  // Clearing first lets one test make several calls and still compare out_ and err_ for equality.
  int coverage(std::vector<std::string> args) {
    clearStreams();
    return r_.Coverage(base::Context::background(), args);
  }

  // A backend serving GET /api/users, and a frontend calling it, calling a
  // route nobody serves, and calling through a declared in-house client.
  std::string writeCluster() {
    // The only route in the cluster. This service makes no outbound call, which is why the report
    // lists it as isolated with zeros.
    t_.Write("cluster/backend/src/server.ts",
             "import express from 'express';\n"
             "const app = express();\n"
             "export function listUsers() { return []; }\n"
             "app.get('/api/users', listUsers);\n");
    // The first fetch matches the backend's route and makes the frontend connected; the second has
    // no server and is the one unresolved site.
    t_.Write("cluster/frontend/src/users.ts",
             "export async function loadUsers() {\n"
             "  const res = await fetch('/api/users');\n"
             "  return res.json();\n"
             "}\n"
             "export async function loadOrders() {\n"
             "  const res = await fetch('/api/orders');\n"
             "  return res.json();\n"
             "}\n");
    // The field's type, ApiClient, is what ties this call to the declared client, and the path is
    // its argument 0, as path_arg says.
    t_.Write("cluster/frontend/src/shop.ts",
             "export class Shop {\n"
             "  constructor(private api: ApiClient) {}\n"
             "  async load() {\n"
             "    return this.api.get('/api/users');\n"
             "  }\n"
             "}\n");
    // Repository names are relative to the config file's directory. The client named pay is there
    // to trigger the notice about an unsupported language; no source in the cluster uses it.
    return t_.Write("cluster/cluster.yaml",
                    "repos:\n"
                    "  - backend\n"
                    "  - frontend\n"
                    "clients:\n"
                    "  - name: api\n"
                    "    language: typescript\n"
                    "    receiver_types: [ApiClient]\n"
                    "    methods:\n"
                    "      - name: get\n"
                    "        path_arg: 0\n"
                    "  - name: pay\n"
                    "    language: golang\n"
                    "    receiver_types: [Client]\n"
                    "    methods:\n"
                    "      - name: Do\n"
                    "        path_arg: 0\n");
  }
};

TEST_F(CoverageCommandTest, FlagErrorsAndHelpPrintTheUsage) {
  EXPECT_EQ(coverage({"--bogus"}), 2);
  // The message names the flag with a single dash even though it was passed with two.
  EXPECT_EQ(err_, "flag provided but not defined: -bogus\n" + std::string(kCoverageUsage));
  EXPECT_EQ(coverage({"-h"}), 0);
  EXPECT_EQ(err_, kCoverageUsage);
  EXPECT_EQ(coverage({"--repo"}), 2);
  // Only the start and the end are matched here: the error comes first and the full usage closes
  // the output.
  EXPECT_THAT(err_, StartsWith("flag needs an argument: -repo\n"));
  EXPECT_THAT(err_, EndsWith(kCoverageUsage));
  EXPECT_EQ(out_, "");
  // Flags are parsed before the target is resolved, so none of these calls builds an engine.
  EXPECT_EQ(engines_, 0);
}

// One repository alone yields no services, even though its source makes an outbound fetch.
TEST_F(CoverageCommandTest, ASingleRepositoryHasNoServices) {
  const std::string repo = t_.Mkdir("solo");
  t_.Write("solo/src/a.ts", "export function a() { return fetch('/api/x'); }\n");

  EXPECT_EQ(coverage({repo}), 0);
  EXPECT_EQ(out_, kCoverageNoServicesText);
  EXPECT_THAT(err_, HasSubstr("tarvo coverage: repo " + repo + " (built-in default config)\n"));

  EXPECT_EQ(coverage({"--json", repo}), 0);
  // An empty report is written as null plus the newline the command appends.
  EXPECT_EQ(out_, "null\n");

  EXPECT_EQ(coverage({"--unresolved", repo}), 0);
  EXPECT_EQ(out_, kCoverageNoServicesText);

  // Naming a service turns the empty report into an error with status 2, where the calls above end
  // with 0.
  EXPECT_EQ(coverage({"--repo", "x", repo}), 2);
  EXPECT_EQ(out_, "");
  EXPECT_THAT(err_, EndsWith("\ntarvo coverage: no service named \"x\" in this graph\n"));
}

TEST_F(CoverageCommandTest, AFailedSnapshotIsFatal) {
  // Only backend is created, so the first snapshot succeeds and the second, for missing, fails.
  // The message must name the absolute path of the failing member; what follows the colon is the
  // engine's own text and is not matched.
  t_.Mkdir("cluster/backend");
  const std::string config = t_.Write("cluster/bad.yaml", "repos:\n  - backend\n  - missing\n");
  EXPECT_EQ(coverage({config}), 2);
  EXPECT_EQ(out_, "");
  EXPECT_THAT(err_, HasSubstr("\ntarvo coverage: snapshot generation failed for " + t_.path() + "/cluster/missing: "));
}

TEST_F(CoverageCommandTest, AClusterReportsResolvedAndUnresolvedEdgesAndTheDeclaredClients) {
  const std::string config = writeCluster();

  ASSERT_EQ(coverage({config}), 0) << err_;
  EXPECT_THAT(err_, HasSubstr("tarvo coverage: config " + config + "\n"));
  // The match stops after the frontend's classification, so its detected and resolved counts are
  // not pinned here.
  EXPECT_THAT(out_, StartsWith("Cross-repo edge coverage\n\n"
                               "  service   classification  detected  resolved  unresolved\n"
                               "  backend   isolated              0         0           0\n"
                               "  frontend  connected  "));
  // The call to /api/orders, which no loaded repository serves.
  EXPECT_THAT(out_, HasSubstr("\nUnresolved outbound call sites (1 across 1 service):\n"
                              "  frontend                     http_client ×1\n"));
  // The api row reads one receiver type, one call site in shop.ts, one route and nothing skipped.
  // The notice follows that row directly, so pay gets no row of its own, and its language golang
  // is shown as go.
  EXPECT_THAT(out_, HasSubstr("\n\nDeclared clients (clients: in the config)\n\n"
                              "  client  receivers call_sites  routes  skipped\n"
                              "  api             1          1       1        0\n"
                              "\nCustom clients are not implemented for go yet, so clients \"pay\" was skipped"));

  // The backend has 0 unresolved sites and is erased; the frontend keeps its place through
  // /api/orders. The client table and the notice disappear with the filter.
  EXPECT_EQ(coverage({"--unresolved", config}), 0);
  EXPECT_THAT(out_, HasSubstr("\n  frontend  connected "));
  EXPECT_THAT(out_, Not(HasSubstr("backend")));
  EXPECT_THAT(out_, Not(HasSubstr("Declared clients")));
  EXPECT_THAT(out_, Not(HasSubstr("Custom clients")));

  // Flags may be combined, and the config path has to be the word left over after them.
  EXPECT_EQ(coverage({"--json", "--repo", "frontend", config}), 0);
  auto doc = base::parse_json(out_);
  ASSERT_TRUE(doc.ok()) << out_;
  const base::ValueList* list = doc->as_list();
  ASSERT_NE(list, nullptr) << out_;
  // Asserted before indexing: --repo must leave exactly one element in the list.
  ASSERT_EQ(list->size(), 1u);
  const base::ValueMap* frontend = (*list)[0].as_map();
  ASSERT_NE(frontend, nullptr);
  EXPECT_EQ(frontend->find("service")->as_string()->view(), "frontend");
  EXPECT_EQ(frontend->find("classification")->as_string()->view(), "connected");
  EXPECT_NE(frontend->find("edge_coverage"), nullptr);
  // The raw text is checked as well, since parsing would hide the two-space indentation, the key
  // order and the final newline.
  EXPECT_THAT(out_, StartsWith("[\n  {\n    \"service\": \"frontend\",\n"));
  EXPECT_THAT(out_, EndsWith("\n]\n"));
}

}  // namespace
}  // namespace tarvo::command
