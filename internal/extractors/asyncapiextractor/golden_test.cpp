// The extractor over the small repository under testdata/orders, as the
// engine drives it; the whole output is compared with expected.jsonl (run
// with TARVO_UPDATE_GOLDEN=1 to rewrite it after an intended change).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/golden_test.h"
#include "internal/extractors/asyncapiextractor/asyncapi.h"
#include "internal/facts/testing.h"

namespace tarvo::asyncapiextractor {
namespace {

using facts::testing::FactLines;

using ::testing::HasSubstr;

const std::string kAsyncGoldenRoot = std::string(TARVO_TESTDATA) + "/orders";

TEST(AsyncGolden, OrdersRepositoryMatchesExpected) {
  Extractor x;
  auto detected = x.Detect(kAsyncGoldenRoot);
  ASSERT_TRUE(detected.ok());
  EXPECT_TRUE(*detected);
  ::testing::internal::CaptureStderr();
  auto facts = x.Extract(base::Context(), kAsyncGoldenRoot, {});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(facts.ok()) << facts.error().message();
  // build/ is not walked; the prose file is sniffed, read and refused.
  EXPECT_THAT(log, HasSubstr("[asyncapi-extractor] skipping docs/prose.yaml: not an AsyncAPI spec (missing asyncapi field)"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("build/")));
  base::testing::ExpectGoldenFile(kAsyncGoldenRoot + "/expected.jsonl", FactLines(*facts));
}

// A JSON copy of the YAML document, keys in other orders and its payload in
// YAML, gives the same facts: same props, same schema digest.
TEST(AsyncGolden, YamlAndJsonCopiesGiveTheSameFacts) {
  auto yaml = parseFile(kAsyncGoldenRoot, "asyncapi/orders.yaml");
  auto json = parseFile(kAsyncGoldenRoot, "copy/orders.json");
  ASSERT_TRUE(yaml.ok() && json.ok());
  ASSERT_EQ(yaml->size(), 3u);
  ASSERT_EQ(json->size(), yaml->size());
  for (size_t i = 0; i < yaml->size(); ++i) {
    facts::Fact a = (*yaml)[i], b = (*json)[i];
    EXPECT_EQ(a.name, b.name);
    for (facts::Fact* f : {&a, &b}) {
      f->DelProp("spec_file");
      f->DelProp("message_schema");  // names the payload's own file
      f->file = "";
      f->relations = {};
    }
    EXPECT_EQ(a.CloneProps(), b.CloneProps()) << a.name.view();
  }
  const facts::Fact& send = (*yaml)[2];
  EXPECT_EQ(send.PropString("operationId"), "sendOrderCreated");
  EXPECT_EQ(send.PropString("messaging"), "kafka");
  EXPECT_EQ(send.PropString("message_schema"), "schemas/order.json#/messages/OrderCreated");
  EXPECT_EQ(send.PropString("message_schema_digest").size(), 64u);
  EXPECT_EQ((*json)[2].PropString("message_schema"), "copy/order.yaml#/messages/OrderCreated");
}

}  // namespace
}  // namespace tarvo::asyncapiextractor
