#include "internal/orphans/annotations.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/facts/store.h"
#include "internal/orphans/orphans.h"
#include "internal/orphans/testutil.h"

namespace tarvo::orphans {
namespace {

using testing::Listed;
TEST(AnnotationRegisters, OnlyTheInertOnesOfEachLanguageRegisterNothing) {
  struct Case {
    std::string language, name;
    bool registers;
  };
  const std::vector<Case> cases = {
      {"java", "Deprecated", false},
      {"java", "SuppressWarnings", false},
      {"java", "Tool", true},  // Spring AI
      {"java", "Benchmark", true},
      {"java", "Override", false},  // an override marker, judged by the override rule
      {"kotlin", "Preview", true},
      {"kotlin", "Composable", false},  // the compiler rewrites it; nothing finds it by the mark
      {"kotlin", "TypeConverter", true},  // Room
      {"kotlin", "JvmStatic", false},
      {"kotlin", "kotlin.internal.InlineOnly", false},
      {"kotlin", "get:JvmName", false},
      {"swift", "main", true},
      {"swift", "objc", true},
      {"swift", "available", false},
      {"swift", "discardableResult", false},
      {"csharp", "Obsolete", false},
      {"csharp", "Test", true},
      {"rust", "derive", false},
      {"rust", "cfg", false},
      {"rust", "cfg(test)", true},
      {"rust", "clippy::too_many_arguments", false},
      {"rust", "function_component", true},  // Yew
      {"rust", "tokio::main", true},
      {"rust", "no_mangle", true},
      {"python", "property", false},
      {"python", "name.setter", false},
      {"python", "functools.lru_cache", false},
      {"python", "BaseSpatialField.register_lookup", true},
      {"python", "pytest.fixture", true},
      {"php", "Deprecated", false},
      {"php", "Route", true},
      {"scala", "tailrec", false},
      {"scala", "main", true},
      {"dart", "visibleForTesting", false},
      {"dart", "pragma", true},
      {"typescript", "autobind", false},
      {"typescript", "Component", true},
      // A language without a list of inert annotations: each one registers.
      {"go", "anything", true},
      {"java", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(annotationRegisters(c.language, c.name), c.registers) << c.language << " " << c.name;
  }
}

TEST(AnnotationMarksOverride, TheMarkerOfEachLanguage) {
  EXPECT_TRUE(annotationMarksOverride("java", "Override"));
  EXPECT_TRUE(annotationMarksOverride("java", "java.lang.Override"));
  EXPECT_TRUE(annotationMarksOverride("php", "\\Override"));
  EXPECT_TRUE(annotationMarksOverride("python", "typing.override"));
  EXPECT_TRUE(annotationMarksOverride("dart", "override"));
  EXPECT_FALSE(annotationMarksOverride("java", "override"));
  EXPECT_FALSE(annotationMarksOverride("kotlin", "Override"));  // Kotlin marks it with a modifier
}

facts::Fact Annotated(const char* name, const char* kind, const char* language, base::Value annotations,
                      const char* key = "annotations") {
  facts::Fact f = testing::Sym(name, kind, "src/a.x");
  f.SetProp("language", language);
  f.SetProp(key, std::move(annotations));
  return f;
}

// A registering annotation keeps its declaration off the list in each form
// a store holds (a run's lists, a snapshot's lists read back, TypeScript's
// text of decorator names); a dead declaration whose annotations are all
// inert is still listed.
TEST(Detect, ARegisteringAnnotationIsAUseAndInertOnesAreNone) {
  const auto list = [](std::initializer_list<const char*> names) {
    base::StringList out;
    for (const char* n : names) out.emplace_back(n);
    return base::Value(std::move(out));
  };
  const auto readBack = [](std::initializer_list<const char*> names) {
    base::ValueList out;
    for (const char* n : names) out.emplace_back(base::Str(n));
    return base::Value(std::move(out));
  };
  EXPECT_THAT(Listed({
                  Annotated("ui.GreetingPreview", "function", "kotlin", list({"Preview", "Composable"})),
                  Annotated("ui.Legacy", "function", "kotlin", list({"Deprecated", "Suppress"})),
                  Annotated("ui.StaleChip", "function", "kotlin", list({"Composable"})),
                  Annotated("ai.Weather.forecast", "method", "java", readBack({"Tool"})),
                  Annotated("ai.Weather.old", "method", "java", readBack({"Deprecated"})),
                  Annotated("web.Card", "class", "typescript", base::Value(base::Str("Component Input")), "decorators"),
                  Annotated("web.Bound", "class", "typescript", base::Value(base::Str("autobind")),
                            "decorators"),
                  Annotated("src.Point", "struct", "rust", list({"derive", "cfg"})),
                  Annotated("src.counter", "function", "rust", list({"function_component"})),
                  testing::Sym("src.plain", "function", "src/a.x"),
              }),
              ::testing::UnorderedElementsAre("ui.Legacy", "ui.StaleChip", "ai.Weather.old", "web.Bound", "src.Point", "src.plain"));
}

// A framework implements an interface that an annotation registers with
// it (a COM import, a Room DAO) and calls each of its members; an
// interface with inert annotations alone has members as dead as any.
TEST(Detect, TheMembersOfARegisteredInterfaceAreTheFrameworks) {
  const auto list = [](std::initializer_list<const char*> names) {
    base::StringList out;
    for (const char* n : names) out.emplace_back(n);
    return base::Value(std::move(out));
  };
  EXPECT_THAT(Listed({
                  Annotated("ui.ITaskbarList3", "interface", "csharp", list({"ComImport", "Guid"})),
                  Annotated("ui.ITaskbarList3.AddTab", "method", "csharp", list({})),
                  Annotated("ui.ILegacy", "interface", "csharp", list({"Obsolete"})),
                  Annotated("ui.ILegacy.Old", "method", "csharp", list({})),
              }),
              ::testing::UnorderedElementsAre("ui.ILegacy", "ui.ILegacy.Old"));
}

}  // namespace
}  // namespace tarvo::orphans
