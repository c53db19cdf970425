// What a user sees after a full snapshot of a repository described by its
// contracts and manifests: an AsyncAPI document whose send operation a
// KafkaJS producer implements (and one no code sends), an OpenAPI document,
// a .proto service, Terraform, an Ansible role including another, package
// manifests of four ecosystems, a Markdown guide and an ADR page with an
// intent block.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cmd/tarvo/e2e_util.h"
#include "internal/base/json_reader.h"
#include "internal/engine/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::cmd {
namespace {

namespace fs = std::filesystem;
using engine::testing::Slurp;
using engine::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

struct docE2ERun {
  std::string log;
  facts::Store store;
};

// Copies the fixture to <tmp>/shop (the repository's name in the insights),
// lets `prepare` change the copy, and runs a full snapshot over it.
template <typename Prepare>
void docE2EGenerate(TempDir& t, docE2ERun& out, Prepare prepare) {
  const std::string root = e2e::CopyFixture(TARVO_TESTDATA_DIR "/documents-e2e", t.path() + "/shop");
  prepare(root);
  e2e::Generated run = e2e::Generate(root, t.path() + "/home");
  out.log = std::move(run.log);
  ASSERT_EQ(run.exit_code, 0) << out.log;
  EXPECT_THAT(run.out, IsEmpty());
  ASSERT_TRUE(out.store.ReadJSONLFile(root + "/.tarvo/facts.jsonl").ok());
}

// The one fact of the kind and name declared in the file.
const facts::Fact* docE2EIn(const std::vector<facts::Fact>& found, std::string_view file) {
  const facts::Fact* hit = nullptr;
  for (const facts::Fact& f : found) {
    if (f.file.view() != file) continue;
    EXPECT_EQ(hit, nullptr) << "two facts in " << file;
    hit = &f;
  }
  EXPECT_NE(hit, nullptr) << "no fact in " << file;
  return hit;
}

// "name=version pinned|-" for each dependency fact of an ecosystem.
std::vector<std::string> docE2EPackages(const facts::Store& store, std::string_view ecosystem) {
  std::vector<std::string> out;
  for (const facts::Fact& f : store.ByKind("dependency")) {
    if (f.PropString("ecosystem").view() != ecosystem) continue;
    out.push_back(f.name.str() + " " + f.PropString("constraint").str() + " resolved=" +
                  f.PropString("resolved_version").str() + (f.PropBool("pinned") ? " pinned" : "") +
                  (f.PropBool("dev") ? " dev" : ""));
  }
  return out;
}

TEST(DocumentsEndToEnd, ASnapshotBindsTheProducerToItsContractAndCarriesEveryDescribedArtifact) {
  TempDir t;
  docE2ERun r;
  docE2EGenerate(t, r, [](const std::string&) {});
  if (HasFatalFailure()) return;
  const facts::Store& store = r.store;

  // The contract's topic carries the digest of the payload it references in
  // another file; the producer's call site is bound to the operation, and
  // the operation knows the code that implements it.
  const std::vector<facts::Fact> created = e2e::FactsOf(store, "storage", "orders.created");
  const facts::Fact* op = docE2EIn(created, "asyncapi/orders.yaml");
  const facts::Fact* call = docE2EIn(created, "src/producer.ts");
  ASSERT_TRUE(op != nullptr && call != nullptr);
  EXPECT_EQ(op->PropString("storage_kind").view(), "topic");
  EXPECT_EQ(op->PropString("operationId").view(), "sendOrderCreated");
  EXPECT_EQ(op->PropString("messaging").view(), "kafka");
  EXPECT_EQ(op->PropString("message_schema_digest").size(), 64u);
  EXPECT_EQ(op->PropString("messaging_implementation_status").view(), "implemented");
  EXPECT_THAT(e2e::Targets(*op, "implemented_by"), ElementsAre("src.publishOrderCreated"));
  EXPECT_EQ(call->PropString("messaging_contract_status").view(), "bound");
  EXPECT_EQ(call->PropString("messaging_contract_operation_id").view(), "sendOrderCreated");
  EXPECT_EQ(call->PropString("messaging_contract_file").view(), "asyncapi/orders.yaml");
  EXPECT_THAT(r.log, HasSubstr("[binder:messaging-contract] bound 1 messaging call site(s) to AsyncAPI operations"));

  const std::vector<facts::Fact> cancelled = e2e::FactsOf(store, "storage", "orders.cancelled");
  ASSERT_EQ(cancelled.size(), 1u);
  EXPECT_EQ(cancelled[0].PropString("messaging_implementation_status").view(), "unimplemented");
  EXPECT_THAT(e2e::Targets(cancelled[0], "implemented_by"), IsEmpty());
  EXPECT_THAT(e2e::InsightTitles(Slurp(t.path() + "/shop/.tarvo/insights.json"), "messaging-coverage"),
              ElementsAre("Unimplemented messaging contract candidates: 1 AsyncAPI operation(s) in shop have no "
                          "detected code"));

  // OpenAPI: a served route named by its operation.
  const std::vector<facts::Fact> order = e2e::FactsOf(store, "route", "/orders/{id}");
  ASSERT_EQ(order.size(), 1u);
  EXPECT_EQ(order[0].PropString("role").view(), "server");
  EXPECT_EQ(order[0].PropString("method").view(), "GET");
  EXPECT_EQ(order[0].PropString("operationId").view(), "getOrder");

  // .proto: the directory's module, its messages and service, and the wire
  // path of the method as a served route.
  ASSERT_EQ(e2e::FactsOf(store, "module", "api").size(), 1u);
  for (const char* name : {"api.GetRequest", "api.Order", "api.Orders", "api.Orders.Get"}) {
    EXPECT_EQ(e2e::FactsOf(store, "symbol", name).size(), 1u) << name;
  }
  const std::vector<facts::Fact> rpc = e2e::FactsOf(store, "route", "/shop.api.Orders/Get");
  ASSERT_EQ(rpc.size(), 1u);
  EXPECT_EQ(rpc[0].PropString("role").view(), "server");
  EXPECT_EQ(rpc[0].PropString("rpc_service").view(), "shop.api.Orders");

  // Terraform: the explicit depends_on of the policy names the bucket.
  const std::vector<facts::Fact> policy = e2e::FactsOf(store, "symbol", "infra.aws_s3_bucket_policy.logs");
  ASSERT_EQ(policy.size(), 1u);
  EXPECT_THAT(e2e::Targets(policy[0], "depends_on"), ElementsAre("infra.aws_s3_bucket.logs"));
  EXPECT_EQ(e2e::FactsOf(store, "symbol", "infra.aws_s3_bucket.logs").size(), 1u);

  // Ansible: the included role is a dependency of the including one.
  const std::vector<facts::Fact> web = e2e::FactsOf(store, "symbol", "roles/web.web");
  ASSERT_EQ(web.size(), 1u);
  EXPECT_THAT(e2e::Targets(web[0], "depends_on"), ElementsAre("roles/db.db"));

  // Manifests: the lock pins what it lists; a Python name is normalised;
  // Cargo keeps dev dependencies and drops the comment after a version;
  // go.mod leaves indirect requirements out.
  EXPECT_THAT(docE2EPackages(store, "npm"),
              UnorderedElementsAre("pkg:npm/kafkajs ^2.2.4 resolved=2.2.4 pinned", "pkg:npm/lodash ^4.17.21 resolved="));
  EXPECT_THAT(docE2EPackages(store, "pypi"),
              ElementsAre("pkg:pypi/django-rest-framework ==3.15.1 resolved=3.15.1 pinned"));
  EXPECT_THAT(docE2EPackages(store, "cargo"),
              UnorderedElementsAre("pkg:cargo/serde 1.0 resolved= pinned", "pkg:cargo/criterion ^0.5 resolved= dev"));
  EXPECT_THAT(docE2EPackages(store, "go"),
              ElementsAre("pkg:golang/github.com/segmentio/kafka-go v0.4.47 resolved=v0.4.47 pinned"));

  // Markdown: the guide and its sections, each naming the files it links or
  // quotes, and the links' coverage.
  const std::vector<facts::Fact> guide = e2e::FactsOf(store, "symbol", "docs/guide.md");
  ASSERT_EQ(guide.size(), 1u);
  EXPECT_EQ(guide[0].PropString("symbol_kind").view(), "document");
  const std::vector<facts::Fact> intro = e2e::FactsOf(store, "symbol", "docs/guide.md#guide");
  const std::vector<facts::Fact> setup = e2e::FactsOf(store, "symbol", "docs/guide.md#setup");
  ASSERT_EQ(intro.size(), 1u);
  ASSERT_EQ(setup.size(), 1u);
  EXPECT_EQ(setup[0].PropString("symbol_kind").view(), "section");
  EXPECT_THAT(e2e::Targets(intro[0], "names"), ElementsAre("api/openapi.yaml"));
  EXPECT_THAT(e2e::Targets(setup[0], "names"), UnorderedElementsAre("asyncapi/orders.yaml", "src/producer.ts"));
  const std::vector<facts::Fact> links = e2e::FactsOf(store, "extraction", "mdintent:links");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].PropString("extractor").view(), "mdintent");

  // The ADR's intent block compiles to intent facts, and its log line
  // reports the page.
  std::vector<std::string> intents;
  for (const facts::Fact& f : store.ByKind("intent")) {
    if (f.file.view() == "docs/adr/001.md") intents.push_back(f.PropString("intent_kind").str() + " " + f.name.str());
  }
  EXPECT_THAT(intents, UnorderedElementsAre("page page: docs/adr/001.md",
                                            "relation docs/adr/001.md supersedes docs/adr/000.md",
                                            "claim claim: shop route = 2"));
  EXPECT_THAT(r.log, HasSubstr("[mdintent] docs/adr/001.md: page=true 1 relation(s), 0 seam(s), 0 layer set(s), "
                               "1 claim(s)"));
}

// A JSON copy of the contract, read by the faster JSON path, gives the same
// payload digest as the YAML document.
TEST(DocumentsEndToEnd, AJsonContractGivesTheSameSchemaDigestAsItsYamlForm) {
  TempDir yaml_dir;
  docE2ERun yaml;
  docE2EGenerate(yaml_dir, yaml, [](const std::string&) {});
  if (HasFatalFailure()) return;

  TempDir json_dir;
  docE2ERun json;
  docE2EGenerate(json_dir, json, [](const std::string& root) {
    fs::remove(root + "/asyncapi/orders.yaml");
    std::ofstream(root + "/asyncapi/orders.json") << R"({
  "asyncapi": "3.0.0",
  "info": {"title": "Orders", "version": "1.0.0"},
  "servers": {"kafka": {"host": "kafka:9092", "protocol": "kafka"}},
  "channels": {
    "created": {"address": "orders.created",
                "messages": {"OrderCreated": {"payload": {"$ref": "../schemas/order.json"}}}},
    "cancelled": {"address": "orders.cancelled",
                  "messages": {"OrderCancelled": {"payload": {"type": "object"}}}}
  },
  "operations": {
    "sendOrderCreated": {"action": "send", "channel": {"$ref": "#/channels/created"},
                         "messages": [{"$ref": "#/channels/created/messages/OrderCreated"}]},
    "sendOrderCancelled": {"action": "send", "channel": {"$ref": "#/channels/cancelled"}}
  }
})";
  });
  if (HasFatalFailure()) return;

  const std::vector<facts::Fact> from_yaml = e2e::FactsOf(yaml.store, "storage", "orders.created");
  const std::vector<facts::Fact> from_json = e2e::FactsOf(json.store, "storage", "orders.created");
  const facts::Fact* a = docE2EIn(from_yaml, "asyncapi/orders.yaml");
  const facts::Fact* b = docE2EIn(from_json, "asyncapi/orders.json");
  ASSERT_TRUE(a != nullptr && b != nullptr);
  EXPECT_FALSE(a->PropString("message_schema_digest").empty());
  EXPECT_EQ(a->PropString("message_schema_digest").view(), b->PropString("message_schema_digest").view());
  const facts::Fact* call = docE2EIn(from_json, "src/producer.ts");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->PropString("messaging_contract_status").view(), "bound");
}

}  // namespace
}  // namespace tarvo::cmd
