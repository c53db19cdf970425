/*
 * Checks the HCL extractor in the order its work is done: file selection, header and local
 * scanning, brace matching, reference collection, then whole extractions. The lower tests pass
 * literal text to the free functions and compare complete results, so an extra block or reference
 * fails as surely as a missing one. The extraction tests use temporary trees, and the last one
 * compares a Terraform fixture with its golden file before checking single facts and relations by
 * name.
 */
#include "internal/extractors/hclextractor/hcl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/base/golden_test.h"
#include "internal/base/temp_tree_test.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/facts/testing.h"

namespace tarvo::hclextractor {
namespace {

using facts::testing::FactLines;
using facts::testing::FindFact;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kHclTestdata = TARVO_TESTDATA;

TEST(HclFiles, ExtensionDecidesAndTerraformCacheDoesNotDetect) {
  // Only the last extension counts, in either case: ".terraform.lock.hcl" passes by its ".hcl".
  for (const char* yes : {"main.tf", "infra/main.TF", "x/.terraform.lock.hcl", "a.b/c.hcl"}) {
    EXPECT_TRUE(isHCLFile(yes)) << yes;
  }
  // "main.tf.bak" ends in another extension, "a.tf/README" has its dot in the directory, and "tf"
  // has no dot.
  for (const char* no : {"terraform.tfvars", "main.tf.bak", "a.tf/README", "tf", "main.tfx"}) {
    EXPECT_FALSE(isHCLFile(no)) << no;
  }
  Extractor x;
  // The root is left empty because DetectFiles judges the listed paths alone and never touches the
  // disk.
  EXPECT_TRUE(*x.DetectFiles("", {"README.md", "infra/main.tf"}));
  EXPECT_FALSE(*x.DetectFiles("", {".terraform/modules/m/main.tf", "infra/terraform.tfvars"}));
}

TEST(HclScan, HeadersGiveAddressesAndKeywordLines) {
  const std::string text =
      "\n\n  resource \"aws_s3_bucket\" \"logs\" {\n}\n"
      "data \"aws_caller_identity\" \"me\" {}\n"
      "variable \"region\" {}\noutput \"bucket\" {}\nprovider \"aws\" {}\nmodule \"vpc\" {}\n"
      "terraform {}\nresource \"no_name\" {}\n";
  std::vector<std::string> got;
  for (const hclBlock& b : scanHCLBlocks(text, "infra/main.tf")) {
    got.push_back(b.kind + " " + b.address + " " + std::to_string(b.line));
  }
  EXPECT_THAT(got, ElementsAre("resource aws_s3_bucket.logs 3", "data data.aws_caller_identity.me 5",
                               "variable var.region 6", "output output.bucket 7", "provider provider.aws 8",
                               "module module.vpc 9"));
}

TEST(HclScan, LocalsAreTwoSpaceAttributesAndComeFirst) {
  const std::string text =
      "resource \"a\" \"b\" {}\n"
      "locals {\n  tags = {\n    team = \"x\"\n  }\n    deep = 1\n\ttab = 2\n  name = \"x\"\n}\n"
      "locals {\n  other = 1\n}\n";
  std::vector<std::string> got;
  for (const hclBlock& b : scanHCLBlocks(text, "f.tf")) {
    // The brackets make the empty body of a local value visible in the comparison.
    got.push_back(b.kind + " " + b.address + " " + std::to_string(b.line) + " [" + std::string(b.body) + "]");
  }
  EXPECT_THAT(got, ElementsAre("local local.tags 3 []", "local local.name 8 []", "local local.other 11 []",
                               "resource a.b 1 []"));
}

TEST(HclScan, BodyScannerSkipsStringsAndHashCommentsOnly) {
  struct Case {
    const char* text;
    const char* body;
  };
  // In the first two cases a brace inside a string, once after an escaped quote, must not close
  // the block. A brace after "#" is skipped too, but one after "//" counts, so that body is just "
  // // ". The nested case ends at the brace that matches the first one and leaves " d }" out.
  const Case cases[] = {
      {"x { a = \"}\" }", " a = \"}\" "},
      {"x { a = \"\\\"}\" }", " a = \"\\\"}\" "},
      {"x { # }\n b }", " # }\n b "},
      {"x { // }\n b }", " // "},
      {"x { a { b } c } d }", " a { b } c "},
      {"x { never closes", " never closes"},
      {"x { \"unterminated }", " \"unterminated }"},
      {"no brace", ""},
  };
  // The search starts at offset 0, so each case also covers finding the first opening brace.
  for (const Case& c : cases) EXPECT_EQ(hclBlockBody(c.text, 0), c.body) << c.text;
}

TEST(HclReferences, WrittenReferencesAlwaysKnownAddressesOnlyWhenDeclared) {
  const std::vector<std::string> known = {"aws_iam_role.worker", "aws_s3_bucket.logs"};
  // Here var.region appears twice but is returned once, data.x lacks its second name, and
  // aws_s3_bucket.other is not among the declared addresses. Trailing attributes such as .arn and
  // .id are cut off.
  EXPECT_THAT(hclReferences("a = var.region\nb = local.tags\nc = module.vpc.id\n"
                            "d = data.aws_caller_identity.me.account_id\ne = data.x\n"
                            "f = aws_s3_bucket.logs.arn\ng = aws_s3_bucket.other.arn\nh = var.region\n",
                            known),
              ElementsAre("aws_s3_bucket.logs", "data.aws_caller_identity.me", "local.tags", "module.vpc",
                          "var.region"));
  // Listing an address in depends_on does not exempt it from being declared: absent is dropped.
  EXPECT_THAT(hclReferences("depends_on = [\n  aws_iam_role.worker,\n  aws_iam_role.absent,\n]", known),
              ElementsAre("aws_iam_role.worker"));
  EXPECT_THAT(hclReferences("x = \"plain\"", known), IsEmpty());
}

TEST(HclExtract, RootFileUsesBareNamesAndUnreadableFilesAreSkipped) {
  const auto root_tree = base::TempTree("hcl-root", {
                                                     {"main.tf", "resource \"aws_s3_bucket\" \"logs\" {}\n"},
                                                     {"empty.tf", "# nothing here\n"},
                                                     {"none/x.tf", "terraform {}\n"},
                                                     {".terraform/m/main.tf", "module \"m\" { source = \"./sub\" }\n"},
                                                 });
  const std::string& root = root_tree.path();
  Extractor x;
  EXPECT_TRUE(*x.Detect(root));
  const auto cache_only = base::TempTree("hcl-cache-only", {{".terraform/m/main.tf", "resource \"a\" \"b\" {}\n"}});
  EXPECT_FALSE(*x.Detect(cache_only.path()));
  // The list is passed by hand, so it can contain a missing file and a path under .terraform,
  // which Extract still reads. The files empty.tf and none/x.tf hold no recognised block, so the
  // directory none gets no module fact.
  auto facts = x.Extract(base::Context(), root,
                         {"empty.tf", "main.tf", "missing.tf", "none/x.tf", ".terraform/m/main.tf"});
  ASSERT_TRUE(facts.ok());
  std::vector<std::string> names;
  for (const facts::Fact& f : *facts) names.push_back(f.kind + " " + std::string(f.name));
  // Directories in bytewise order: ".terraform/m" sorts before ".".
  EXPECT_THAT(names, ElementsAre("module .", "symbol aws_s3_bucket.logs", "module .terraform/m",
                                 "dependency .terraform/m -> .terraform/m/sub", "symbol .terraform/m.module.m"));
  const facts::Fact* sym = FindFact(*facts, "symbol", "aws_s3_bucket.logs");
  ASSERT_NE(sym, nullptr);
  // In the root directory the symbol has no prefix, but the relation still names the directory as
  // ".".
  EXPECT_TRUE(sym->HasRelation("declares", "."));
  EXPECT_EQ(sym->line, 1);
}

TEST(HclGolden, TerraformFixture) {
  const std::string root = kHclTestdata + "/terraform";
  std::vector<std::string> files = detectnames::Walk(root);
  // The golden file is stored in the directory being walked and must not count as input.
  std::erase(files, "expected.jsonl");
  Extractor x;
  ASSERT_TRUE(*x.DetectFiles(root, files));
  auto facts = x.Extract(base::Context(), root, files);
  ASSERT_TRUE(facts.ok());
  base::testing::ExpectGoldenFile(root + "/expected.jsonl", FactLines(*facts));

  const facts::Fact* logs = FindFact(*facts, "symbol", "infra.aws_s3_bucket.logs");
  ASSERT_NE(logs, nullptr);
  EXPECT_EQ(logs->PropString("hcl_block"), "resource");
  EXPECT_FALSE(logs->PropBool("exported"));
  // References are stored with the directory prefix, so local.name in infra becomes
  // infra.local.name and matches the name of the symbol it points to.
  EXPECT_TRUE(logs->HasRelation("depends_on", "infra.local.name"));
  const facts::Fact* policy = FindFact(*facts, "symbol", "infra.aws_s3_bucket_policy.logs");
  ASSERT_NE(policy, nullptr);
  EXPECT_TRUE(policy->HasRelation("depends_on", "infra.aws_s3_bucket.logs"));
  // Only addresses a block's own body names become relations, so not every declared address may
  // show up here.
  EXPECT_FALSE(policy->HasRelation("depends_on", "infra.aws_iam_role.worker"));
  // The name joins the calling directory and the resolved target, with the relative source already
  // worked into a repository path.
  const facts::Fact* dep = FindFact(*facts, "dependency", "infra/prod -> infra/modules/vpc");
  ASSERT_NE(dep, nullptr);
  EXPECT_TRUE(dep->HasRelation("imports", "infra/modules/vpc"));
  const facts::Fact* dns = FindFact(*facts, "symbol", "infra/prod.module.dns");
  ASSERT_NE(dns, nullptr);
  // A source without a relative prefix stays on the symbol as written and marks it external.
  EXPECT_EQ(dns->PropString("module_source"), "team/dns/aws");
  EXPECT_TRUE(dns->PropBool("external"));
  EXPECT_TRUE(dns->HasRelation("depends_on", "infra/prod.module.vpc"));
}

}  // namespace
}  // namespace tarvo::hclextractor
