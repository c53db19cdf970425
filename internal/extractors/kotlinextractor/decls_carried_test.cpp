// The grammar sometimes reads a declaration's annotations as an expression
// of their own on the lines above it; they still reach the declaration,
// and only when nothing else was taken in with them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "internal/extractors/kotlinextractor/testutil.h"

namespace tarvo::kotlinextractor {
namespace {

using testutil::FileFacts;
using testutil::Find;
using testutil::Flag;

kotlinProbes carriedAndroid() {
  kotlinProbes p;
  p.android = true;
  return p;
}

TEST(KotlinCarriedAnnotations, AModuleObjectFollowedByMoreCodeKeepsItsAnnotations) {
  const std::string src =
      "package a\n"
      "\n"
      "@Module\n"
      "@InstallIn(SingletonComponent::class)\n"
      "object NetworkModule {\n"
      "  @Provides fun x(): Int = 1\n"
      "}\n"
      "\n"
      "class After\n";
  // The shape that makes the rule matter: a top-level annotated expression.
  const testutil::ParsedKotlin parsed = testutil::ParseKotlin(src);
  ASSERT_FALSE(ts_node_is_null(testutil::FirstOfKind(parsed.root, "annotated_expression")));

  const kotlinFileFacts r = FileFacts(src, "src/N.kt", carriedAndroid());
  const facts::Fact* module = Find(r.facts, "symbol", "src.NetworkModule");
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(Flag(*module, "di_module"));
  EXPECT_EQ(module->PropString("android_component").view(), "di_module");
  EXPECT_EQ(module->line, 3) << "the line of its first annotation, as when the grammar keeps them together";
  const facts::Fact* after = Find(r.facts, "symbol", "src.After");
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->Prop("framework"), nullptr) << "the annotations go to the next declaration only";
}

TEST(KotlinCarriedAnnotations, AnnotationsThatSwallowedCodeReachNothing) {
  // `annotation class Stable` is read as an expression beside its
  // annotation: the enum class after it must not take the annotation.
  const kotlinFileFacts r = FileFacts(
      "package a\n"
      "\n"
      "@Target(AnnotationTarget.CLASS)\n"
      "annotation class Stable\n"
      "\n"
      "enum class Level { LOW, HIGH }\n",
      "src/S.kt", carriedAndroid());
  const facts::Fact* level = Find(r.facts, "symbol", "src.Level");
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->line, 6);
}

}  // namespace
}  // namespace tarvo::kotlinextractor
