/*
 * Runs the endpoint command in process against a small cluster written to a scratch directory, and
 * checks the status, both streams and the files left behind. The fixture wires a Runner to string
 * sinks and to the real engine factory, and its helper empties the streams before each run, so an
 * assertion sees the latest run alone. Full reports are compared with golden files, messages with
 * exact text or fragments. A separate test feeds a hand-made impact to the text renderer, without
 * runner or engine.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "internal/base/golden_test.h"
#include "internal/base/io.h"
#include "internal/base/json_reader.h"
#include "internal/base/scoped_env.h"
#include "internal/engine/testutil.h"
#include "pkg/command/endpoint_cmd.h"
#include "pkg/command/engine_factory_test.h"
#include "pkg/command/runner.h"

namespace tarvo::command {
namespace {

namespace fs = std::filesystem;
using engine::testing::TempDir;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string endpointGolden(const std::string& name) { return std::string(TARVO_TESTDATA) + "/endpoint/" + name; }

// A runner with captured streams over the real engine, and a cluster of an
// Express backend and a frontend that calls it.
class EndpointCommandTest : public ::testing::Test {
 protected:
  // HOME points into the scratch directory before a command runs, so a lookup of it finds the
  // empty "home" made here.
  EndpointCommandTest() : home_("HOME", t_.Mkdir("home").c_str()) {
    r_.out = &out_sink_;
    r_.err = &err_sink_;
    r_.spawn_update_refresh = [] {};
    r_.new_engine = testing::RealEngineFactory(&engines_, notes_);
    // Two verbs share one path, so a query with "GET" can be told from one with the bare path, and
    // the health route is there to stay unmatched.
    t_.Write("cluster/backend/src/server.ts",
             "import express from 'express';\n"
             "const app = express();\n"
             "export function listUsers() { return []; }\n"
             "app.get('/api/users', listUsers);\n"
             "app.post('/api/users', listUsers);\n"
             "app.get('/api/health', listUsers);\n");
    t_.Write("cluster/frontend/src/users.ts",
             "export async function loadUsers() {\n"
             "  const res = await fetch('/api/users');\n"
             "  return res.json();\n"
             "}\n");
    t_.Write("cluster/cluster.yaml", "repos:\n  - backend\n  - frontend\n");
    config_ = t_.path() + "/cluster/cluster.yaml";
  }
  // std::tmpfile may return null, which std::fclose must not be given.
  ~EndpointCommandTest() override {
    if (notes_) std::fclose(notes_);
  }

  int endpoint(std::vector<std::string> args) {
    out_.clear();
    err_.clear();
    return r_.Endpoint(base::Context::background(), args);
  }

  // Declaration order matters: home_ is built from t_, the sinks refer to the strings before them,
  // and r_ points at the sinks.
  TempDir t_;
  base::ScopedEnv home_;
  std::string out_, err_, config_;
  base::StringSink out_sink_{out_}, err_sink_{err_};
  Runner r_;
  int engines_ = 0;
  std::FILE* notes_ = std::tmpfile();
};

TEST_F(EndpointCommandTest, BadFlagsAndAMissingEndpointPrintTheUsage) {
  const std::string usage =
      "Usage: tarvo endpoint [flags] <endpoint> [repo_path|config_path]\n\n"
      "Report what changing an HTTP endpoint reaches: the controller serving it, the\n"
      "models that controller touches, the models associated with those, the tables\n"
      "behind them, and the callers — including the frontend screen a calling route\n"
      "module implements.\n\n"
      "The endpoint is matched as a substring of the path, optionally prefixed with a\n"
      "verb: 'GET /v1/candidates' or just '/v1/candidates'.\n\n"
      "Client call sites and mock-server routes are excluded: this answers about what\n"
      "the application serves.\n\n"
      "Flags:\n"
      "  -json\n    \temit the result as JSON\n"
      "  -max-routes int\n    \thow many matched endpoints to follow (default 25)\n";
  // The letter "m" has the digit value 22, which is no decimal digit, so this is a parse error and
  // not a range error.
  EXPECT_EQ(endpoint({"-max-routes", "many"}), 2);
  EXPECT_EQ(err_, "invalid value \"many\" for flag -max-routes: parse error\n" + usage);
  EXPECT_EQ(endpoint({"--verbose", "/api"}), 2);
  EXPECT_EQ(err_, "flag provided but not defined: -verbose\n" + usage);
  EXPECT_EQ(endpoint({}), 2);
  EXPECT_EQ(err_, usage);
  EXPECT_EQ(endpoint({"-h"}), 0);
  EXPECT_EQ(err_, usage);
  EXPECT_EQ(out_, "");
  // The cases above all end before a target is resolved, so no engine is built.
  EXPECT_EQ(engines_, 0);
}

TEST_F(EndpointCommandTest, BothMembersOfAClusterFormOneGraph) {
  ASSERT_EQ(endpoint({"GET /api/users", config_}), 0) << err_;
  base::testing::ExpectGoldenFile(endpointGolden("cluster.txt"), out_);
  // The caller lives in the second member: it was indexed into the same graph.
  EXPECT_THAT(out_, HasSubstr("\ncallers:\n  frontend/src/users.ts\n"));
  EXPECT_EQ(err_, "tarvo endpoint: config " + config_ + "\n");
  // Nothing is written into the members, not even the extractor cache.
  EXPECT_FALSE(fs::exists(t_.path() + "/cluster/backend/.tarvo"));
  EXPECT_FALSE(fs::exists(t_.path() + "/cluster/frontend/.tarvo"));

  // A value below 1 follows as many routes as the default does.
  ASSERT_EQ(endpoint({"--max-routes", "0", "/api/users", config_}), 0) << err_;
  // Copied because the next run clears out_.
  const std::string zero = out_;
  ASSERT_EQ(endpoint({"/api/users", config_}), 0) << err_;
  EXPECT_EQ(zero, out_);

  ASSERT_EQ(endpoint({"--json", "GET /api/users", config_}), 0) << err_;
  base::testing::ExpectGoldenFile(endpointGolden("cluster.json"), out_);
}

TEST_F(EndpointCommandTest, AQueryMatchingNoRouteIsNoFailure) {
  ASSERT_EQ(endpoint({"/api/nowhere", config_}), 0) << err_;
  EXPECT_EQ(out_, "No server route matches \"/api/nowhere\".\n");

  ASSERT_EQ(endpoint({"-json", "/api/nowhere", config_}), 0) << err_;
  auto doc = base::parse_json(out_);
  ASSERT_TRUE(doc.ok()) << out_;
  // With no route the list is null, not an empty array; the prefix also pins the order of the
  // first keys and the two-blank indentation.
  EXPECT_THAT(out_, StartsWith("{\n  \"query\": \"/api/nowhere\",\n  \"routes\": null,\n"));
  EXPECT_THAT(out_, HasSubstr("\"stopped_at\": \"route\""));
  EXPECT_THAT(out_, EndsWith("}\n"));
}

TEST_F(EndpointCommandTest, AFailedSnapshotOrVocabularyIsOneLineWithoutTheProgramName) {
  // The first member exists, so the failure arises in the second pass of the loop. The newline
  // that opens the expected text shows that the message starts its own line, after the one with
  // the target's label.
  t_.Write("cluster/bad.yaml", "repos:\n  - backend\n  - missing\n");
  EXPECT_EQ(endpoint({"/api/users", t_.path() + "/cluster/bad.yaml"}), 2);
  EXPECT_THAT(err_, HasSubstr("\nsnapshot generation failed for " + t_.path() + "/cluster/missing: "));
  EXPECT_EQ(out_, "");

  // The zero threshold does not stop the snapshot; it is turned down when the vocabulary is read,
  // so its message is the last thing in err.
  t_.Write("cluster/vocab.yaml", "repos:\n  - backend\nlinking:\n  thresholds:\n    min_shared_segments: 0\n");
  EXPECT_EQ(endpoint({"/api/users", t_.path() + "/cluster/vocab.yaml"}), 2);
  EXPECT_THAT(err_,
              EndsWith("\ninvalid linking vocabulary: linking.thresholds.min_shared_segments = 0, must be >= 1\n"));
  EXPECT_EQ(out_, "");
}

TEST(EndpointText, SectionsFollowTheChainAndShowOnlyWhatIsKnown) {
  endpoint::Impact impact;
  impact.summary = "GET /v1/candidates reaches 1 controller.";
  // The second route has neither method nor handler, so its line must show no leading blank and no
  // arrow.
  impact.routes = {{"GET", "/v1/candidates", "candidates#index", "config/routes.rb"},
                   {"", "/v1/candidates/:id", "", ""}};
  impact.controllers = {"CandidatesController"};
  // Filled while models stays empty, to show that each section is dropped on its own.
  impact.associated = {"Resume"};
  impact.tables = {"candidates"};
  impact.callers = {{"app/routes/candidates.js", "candidates"}, {"lib/api.ts", ""}};
  EXPECT_EQ(renderEndpointText(impact),
            "GET /v1/candidates reaches 1 controller.\n"
            "\nroutes:\n"
            "  GET /v1/candidates  -> candidates#index\n"
            "  /v1/candidates/:id\n"
            "\ncontrollers:\n  CandidatesController\n"
            "\nassociated models:\n  Resume\n"
            "\ntables:\n  candidates\n"
            "\ncallers:\n"
            "  app/routes/candidates.js  (screen candidates)\n"
            "  lib/api.ts\n");
}

}  // namespace
}  // namespace tarvo::command
